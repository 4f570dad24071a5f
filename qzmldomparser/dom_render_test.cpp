#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "comm/name_allocator.h"
#include "qzmldomparser/dom_ops.h"
#include "qzmldomparser/dom_parser.h"
#include "qzmldomparser/qzml_dom.h"

namespace DEDU2 {
namespace DOMLib {
namespace {

// How the values of a test tree get their rows.
enum class Rows {
  kRecorded,  // the real op recording
  kMarked,    // RowNumbering: a value containing "BAD" fails with "boom"
  kNone,      // no rows at all
};

// Gives every value the row the op recording would: depth first, attributes
// of an element by name before its children, attributes of import and include
// elements skipped, identical values (per attribute/text kind) sharing a row.
// A value containing "BAD" stands for one that fails to compile, so failure
// messages do not depend on the expression parser's wording.
class RowNumbering {
 public:
  void Walk(QZMLDom& node) {
    if (node.tag == "TEXTNODE") {
      Assign(node.token, true);
      return;
    }
    if (node.tag != "import" && node.tag != "include") {
      for (auto& attr : node.attributes) {
        if (attr.second.length != 0) Assign(attr.second, false);
      }
    }
    for (auto& child : node.children) Walk(*child);
  }

 private:
  void Assign(Token& token, bool isText) {
    const std::string text = isText ? token.ToString() : token.ToAttrContent();
    if (text.find("BAD") != std::string::npos) {
      token.opIndex = kOpIndexFailed;
      token.SetOpError("boom");
      ++next;  // the failed statement still takes its row
      return;
    }
    const std::string key = (isText ? "t_" : "nt_") + text;
    auto it = rows.find(key);
    if (it == rows.end()) it = rows.emplace(key, next++).first;
    token.opIndex = it->second;
  }

  std::map<std::string, int> rows;
  int next = 0;
};

ozk::shared_ptr<QZMLDom> Build(const std::string& file, const char* source, Rows rows) {
  Parser parser;
  std::string error;
  std::vector<Token> scripts;
  EXPECT_EQ(0, parser.Parse(source, error, file, scripts)) << error;
  ozk::shared_ptr<QZMLDom> root = parser.GetParsed();
  root->RewriteTree();
  switch (rows) {
    case Rows::kRecorded: {
      std::stringstream ops;
      RVMOpCache cache;
      RVMOpCodePositionRecorder recorder;
      EXPECT_EQ(0, root->RenderAllOpsAndRecord(file, error, ops, cache, recorder, false));
      break;
    }
    case Rows::kMarked:
      RowNumbering().Walk(*root);
      break;
    case Rows::kNone:
      break;
  }
  return root;
}

struct PageRun {
  std::string code;     // the page function, on success
  std::string failure;  // the RenderException message, on failure
};

PageRun RenderPage(const char* source, bool debug = false, const std::string& file = "a.qzml",
                   Rows rows = Rows::kRecorded) {
  ozk::shared_ptr<QZMLDom> root = Build(file, source, rows);
  std::stringstream out;
  NameAllocator names("", "boxofchocolate");
  std::string error;
  PageRun run;
  try {
    EXPECT_EQ(0, root->RenderMeAsFunction(file, "e_", error, "m0", out, names, "e", "s", "gg",
                                          "r", "d_", '\n', "p_", false, debug));
    run.code = out.str();
  } catch (const RenderException& e) {
    run.failure = e.message;
  }
  return run;
}

// The three-element page that the rendering documentation walks through.
TEST(DomRenderTest, ThreeElementExample) {
  const char* source =
      "<view class=\"c\">Hi {{name}}</view>\n"
      "<view qz:if=\"{{ok}}\">yes</view>\n"
      "<view qz:for=\"{{list}}\">{{item}}</view>\n";
  const char* expected =
      "var m0=function(e,s,r,gg){\n"
      "var xC=_n('view')\n"
      "_r(xC,'class',0,e,s,gg)\n"
      "var oD=_o(1,e,s,gg)\n"
      "_(xC,oD)\n"
      "_(r,xC)\n"
      "var oB=_v()\n"
      "_(r,oB)\n"
      "if(_o(2,e,s,gg)){oB.qzVkey=1\n"
      "var fE=_n('view')\n"
      "var cF=_o(3,e,s,gg)\n"
      "_(fE,cF)\n"
      "_(oB,fE)\n"
      "}\n"
      "var hG=_v()\n"
      "_(r,hG)\n"
      "var oH=function(oJ,cI,lK,gg){\n"
      "var tM=_n('view')\n"
      "var eN=_o(5,oJ,cI,gg)\n"
      "_(tM,eN)\n"
      "_(lK,tM)\n"
      "return lK\n"
      "}\n"
      "_2(4,oH,e,s,gg,hG,'item','index','')\n"
      "return r\n"
      "}\n";
  PageRun run = RenderPage(source);
  EXPECT_EQ("", run.failure);
  EXPECT_EQ(expected, run.code);
}

struct GoldenCase {
  const char* name;
  const char* source;
  bool debug;
  const char* file;
  const char* expected;
};

const GoldenCase kGoldenCases[] = {
    {"valueless attribute", "<input disabled/>", false, "a.qzml",
     "var m0=function(e,s,r,gg){\n"
     "var oB=_n('input')\n"
     "oB.attr['disabled']=true\n"
     "_(r,oB)\n"
     "return r\n"
     "}\n"},
    // Rows: aria-label 0, bind-tap 1, class 2, data-user-id 3, qz:ref 4,
    // xlink:href 5. The base stays 0 after row 0 and becomes 1 after bind-tap.
    {"attribute list with base encoding",
     "<view bind-tap=\"{{t}}\" data-user-id=\"{{u}}\" aria-label=\"x\" disabled class=\"c\" "
     "qz:ref=\"z\" xlink:href=\"h\"></view>",
     false, "a.qzml",
     "var m0=function(e,s,r,gg){\n"
     "var oB=_m('view',['disabled',-1,'ariaLabel',0,'bindTap',1,'class',1,'data-user-id',2,"
     "'xlink:href',4],e,s,gg)\n"
     "_(r,oB)\n"
     "return r\n"
     "}\n"},
    {"two attributes, one valueless", "<input value=\"v\" disabled/>", false, "a.qzml",
     "var m0=function(e,s,r,gg){\n"
     "var oB=_m('input',['disabled',-1,'value',0],e,s,gg)\n"
     "_(r,oB)\n"
     "return r\n"
     "}\n"},
    {"condition chain ended by a plain element",
     "<view qz:if=\"{{a}}\">A</view>\n<view qz:elif=\"{{b}}\">B</view>\n"
     "<view qz:else>C</view>\n<text>D</text>",
     false, "a.qzml",
     "var m0=function(e,s,r,gg){\n"
     "var oB=_v()\n"
     "_(r,oB)\n"
     "if(_o(0,e,s,gg)){oB.qzVkey=1\n"
     "var xC=_n('view')\n"
     "var oD=_o(1,e,s,gg)\n"
     "_(xC,oD)\n"
     "_(oB,xC)\n"
     "}\n"
     "else if(_o(2,e,s,gg)){oB.qzVkey=2\n"
     "var fE=_n('view')\n"
     "var cF=_o(3,e,s,gg)\n"
     "_(fE,cF)\n"
     "_(oB,fE)\n"
     "}\n"
     "else{oB.qzVkey=3\n"
     "var hG=_n('view')\n"
     "var oH=_o(4,e,s,gg)\n"
     "_(hG,oH)\n"
     "_(oB,hG)\n"
     "}\n"
     "var cI=_n('text')\n"
     "var oJ=_o(5,e,s,gg)\n"
     "_(cI,oJ)\n"
     "_(r,cI)\n"
     "return r\n"
     "}\n"},
    // Two chains in a row: the second qz:if starts a new chain variable.
    {"back-to-back chains", "<a qz:if=\"{{x}}\"/>\n<b qz:if=\"{{y}}\"/>\n<c qz:else/>", false,
     "a.qzml",
     "var m0=function(e,s,r,gg){\n"
     "var oB=_v()\n"
     "_(r,oB)\n"
     "if(_o(0,e,s,gg)){oB.qzVkey=1\n"
     "var oD=_n('a')\n"
     "_(oB,oD)\n"
     "}\n"
     "var xC=_v()\n"
     "_(r,xC)\n"
     "if(_o(1,e,s,gg)){xC.qzVkey=1\n"
     "var fE=_n('b')\n"
     "_(xC,fE)\n"
     "}\n"
     "else{xC.qzVkey=2\n"
     "var cF=_n('c')\n"
     "_(xC,cF)\n"
     "}\n"
     "return r\n"
     "}\n"},
    // Import and include lists, template calls with and without data, an
    // include nested in a view, a definition that writes nothing here.
    // Rows: data 0, is 1 (first call), is 2 (second call); the definition's
    // name 3.
    {"imports, includes and template calls",
     "<import src=\"b.qzml\"/>\n"
     "<import src=\"c.qzml\"/>\n"
     "<include src=\"d.qzml\"/>\n"
     "<template is=\"{{n}}\" data=\"{{x}}\"/>\n"
     "<template is=\"{{m}}\"/>\n"
     "<view><include src=\"e.qzml\"/></view>\n"
     "<template name=\"t\"><view/></template>\n"
     "<import/>",
     false, "a.qzml",
     "var m0=function(e,s,r,gg){\n"
     "var oB=e_['a.qzml'].i\n"
     "var xC=e_['a.qzml'].j\n"
     "_ai(oB,'b.qzml',e_,'a.qzml',1,2)\n"
     "_ai(oB,'c.qzml',e_,'a.qzml',2,2)\n"
     "_ic('d.qzml',e_,'a.qzml',e,s,r,gg)\n"
     "var oD=_v()\n"
     "_(r,oD)\n"
     "var fE=_o(1,e,s,gg)\n"
     "var cF=_gd('a.qzml',fE,e_,d_)\n"
     "if(cF){\n"
     "var hG=_1(0,e,s,gg)\n"
     "var cur_globalf=gg.f\n"
     "cF(hG,hG,oD,gg)\n"
     "gg.f=cur_globalf\n"
     "}\n"
     "else _w(fE,'a.qzml',4,14)\n"
     "var oH=_v()\n"
     "_(r,oH)\n"
     "var cI=_o(2,e,s,gg)\n"
     "var oJ=_gd('a.qzml',cI,e_,d_)\n"
     "if(oJ){\n"
     "var lK={}\n"
     "var cur_globalf=gg.f\n"
     "oJ(lK,lK,oH,gg)\n"
     "gg.f=cur_globalf\n"
     "}\n"
     "else _w(cI,'a.qzml',5,14)\n"
     "var aL=_n('view')\n"
     "var tM=e_['a.qzml'].j\n"
     "_ic('e.qzml',e_,'a.qzml',e,s,aL,gg)\n"
     "tM.pop()\n"
     "_(r,aL)\n"
     "oB.pop()\n"
     "oB.pop()\n"
     "xC.pop()\n"
     "return r\n"
     "}\n"},
    {"block writes into its parent", "<block><view/></block>", false, "a.qzml",
     "var m0=function(e,s,r,gg){\n"
     "var oB=_n('view')\n"
     "_(r,oB)\n"
     "return r\n"
     "}\n"},
    {"page with only a definition", "<template name=\"t\"><view/></template>", false, "a.qzml",
     "var m0=function(e,s,r,gg){\n"
     "return r\n"
     "}\n"},
    // A call whose name has no row, and a call without "is", warn or write
    // nothing at run time rather than fail.
    {"invalid template name", "<template is/>\n<qz-template data=\"{{d}}\"/>", false, "a.qzml",
     "var m0=function(e,s,r,gg){\n"
     "var oB=_v()\n"
     "_(r,oB)\n"
     "console.warn(\"RIDIZU:a.qzml:template:1:2: `` is not a valid expression for a "
     "template.\")\n"
     "var xC=_v()\n"
     "_(r,xC)\n"
     "return r\n"
     "}\n"},
    // Rows: qz:for-index 0, qz:for-item 1, qz:for-items 2, qz:key 3, text 4;
    // the second loop's collection shares row 2.
    {"loops with names, key and debug tracing",
     "<view qz:for=\"{{list}}\" qz:for-item=\"it\" qz:for-index=\"i\" "
     "qz:key=\"id\">{{it}}</view>\n"
     "<qz-repeat qz:for-items=\"{{list}}\"><text/></qz-repeat>",
     true, "a.qzml",
     "var m0=function(e,s,r,gg){\n"
     "var oB=_v()\n"
     "_(r,oB)\n"
     "cs.push(\"a.qzml:view:1:2\")\n"
     "var xC=function(fE,oD,cF,gg){\n"
     "cs.push(\"a.qzml:view:1:2\")\n"
     "var oH=_n('view')\n"
     "var cI=_o(4,fE,oD,gg)\n"
     "_(oH,cI)\n"
     "cs.pop()\n"
     "_(cF,oH)\n"
     "return cF\n"
     "}\n"
     "_2(2,xC,e,s,gg,oB,'it','i','id')\n"
     "cs.pop()\n"
     "var oJ=_v()\n"
     "_(r,oJ)\n"
     "cs.push(\"a.qzml:qz-repeat:2:2\")\n"
     "var lK=function(tM,aL,eN,gg){\n"
     "cs.push(\"a.qzml:text:2:37\")\n"
     "var oP=_n('text')\n"
     "cs.pop()\n"
     "_(eN,oP)\n"
     "return eN\n"
     "}\n"
     "console.warn('RIDIZU:a.qzml:qz-repeat:2:2: Now you can provide attr `qz:key` for a "
     "`qz:for` to improve performance.')\n"
     "_2(2,lK,e,s,gg,oJ,'item','index','')\n"
     "cs.pop()\n"
     "return r\n"
     "}\n"},
    // Template text that lands inside generated literals is encoded: the file
    // name, a tag given as a quoted token, import sources and loop names.
    {"encoded file, tag, source and loop names",
     "<import src=\"x'y\"/>\n"
     "< \"t'g\"></ \"t'g\">\n"
     "<view qz:for=\"{{l}}\" qz:for-item=\"a');alert(1);//\"/>\n"
     "<template is/>",
     true, "o'k.qzml",
     "var m0=function(e,s,r,gg){\n"
     "var oB=e_['o\\x27k.qzml'].i\n"
     "_ai(oB,'x\\x27y',e_,'o\\x27k.qzml',1,2)\n"
     "cs.push(\"o\\x27k.qzml:\\x22t\\x27g\\x22:2:3\")\n"
     "var xC=_n('\\x22t\\x27g\\x22')\n"
     "cs.pop()\n"
     "_(r,xC)\n"
     "var oD=_v()\n"
     "_(r,oD)\n"
     "cs.push(\"o\\x27k.qzml:view:3:2\")\n"
     "var fE=function(hG,cF,oH,gg){\n"
     "cs.push(\"o\\x27k.qzml:view:3:2\")\n"
     "var oJ=_n('view')\n"
     "cs.pop()\n"
     "_(oH,oJ)\n"
     "return oH\n"
     "}\n"
     "console.warn('RIDIZU:o\\x27k.qzml:view:3:2: Now you can provide attr `qz:key` for a "
     "`qz:for` to improve performance.')\n"
     "_2(1,fE,e,s,gg,oD,'a\\x27);alert(1);//','index','')\n"
     "cs.pop()\n"
     "var lK=_v()\n"
     "_(r,lK)\n"
     "cs.push(\"o\\x27k.qzml:template:4:2\")\n"
     "console.warn(\"RIDIZU:o\\x27k.qzml:template:4:2: `` is not a valid expression for a "
     "template.\")\n"
     "cs.pop()\n"
     "oB.pop()\n"
     "return r\n"
     "}\n"},
};

TEST(DomRenderTest, GoldenPages) {
  for (const GoldenCase& c : kGoldenCases) {
    SCOPED_TRACE(c.name);
    PageRun run = RenderPage(c.source, c.debug, c.file);
    EXPECT_EQ("", run.failure);
    EXPECT_EQ(c.expected, run.code);
  }
}

struct FailureCase {
  const char* source;
  Rows rows;
  const char* message;
};

const FailureCase kFailureCases[] = {
    {"<view qz:else>x</view>", Rows::kMarked,
     "a.qzml:1:2: Bad attr `qz:else` with message: `qz:if not found, then something must be "
     "wrong`."},
    {"<view/>\n<view qz:elif=\"{{a}}\"/>", Rows::kMarked,
     "a.qzml:2:2: Bad attr `qz:elif` with message: `qz:if not found, then something must be "
     "wrong`."},
    // qz:else stays on the element after the qz:if wrap and is wrapped alone
    // one level down, where no chain is open.
    {"<view qz:if=\"{{a}}\" qz:else>x</view>", Rows::kMarked,
     "a.qzml:1:2: Bad attr `qz:else` with message: `qz:if not found, then something must be "
     "wrong`."},
    {"<view qz:if>x</view>", Rows::kMarked, "a.qzml:1:2: Bad attr `qz:if` with message: value not set."},
    {"<view qz:if=\"{{a}}\"/><view qz:elif/>", Rows::kMarked,
     "a.qzml:1:23: Bad attr `qz:elif` with message: value not set."},
    {"<view qz:if=\"{{BAD}}\">x</view>", Rows::kMarked,
     "a.qzml:1:13: Bad attr `qz:if` with message: boom."},
    {"<view qz:if=\"{{a}}\"/><view qz:else=\"{{BAD}}\"/>", Rows::kMarked,
     "a.qzml:1:36: Bad attr `qz:else` with message: boom."},
    {"<view>{{BAD}}</view>", Rows::kMarked, "a.qzml:1:7: Bad value with message: boom."},
    {"<view>hi</view>", Rows::kNone, "a.qzml:1:7: Bad value with message: value not set."},
    {"<view class=\"{{BAD}}\"/>", Rows::kMarked, "a.qzml:1:13: Bad attr `class` with message: boom."},
    {"<view class=\"c\"/>", Rows::kNone,
     "a.qzml:1:13: Bad attr `class` with message: interal error(1010)."},
    {"<template is=\"{{n}}\" data=\"{{BAD}}\"/>", Rows::kMarked,
     "a.qzml:1:27: Bad attr `data` with message: boom."},
    {"<view qz:for=\"{{BAD}}\"/>", Rows::kMarked,
     "a.qzml:1:14: Bad attr `qz:for-items` with message: boom."},
    {"<view qz:for/>", Rows::kMarked, "a.qzml:1:2: Bad attr `qz:for-items` with message: value not set."},
    // The loop body renders before the collection is checked.
    {"<view qz:for=\"{{BAD}}\">{{BAD2}}</view>", Rows::kMarked,
     "a.qzml:1:24: Bad value with message: boom."},
    // Failures inside nested constructs surface unchanged.
    {"<block qz:if=\"{{a}}\"><view><text>{{BAD}}</text></view></block>", Rows::kMarked,
     "a.qzml:1:34: Bad value with message: boom."},
};

TEST(DomRenderTest, Failures) {
  for (const FailureCase& c : kFailureCases) {
    SCOPED_TRACE(c.source);
    PageRun run = RenderPage(c.source, false, "a.qzml", c.rows);
    EXPECT_EQ(c.message, run.failure);
  }
}

// The size guard looks at the whole stream, which already holds everything
// written before these children.
TEST(DomRenderTest, SizeGuard) {
  const size_t limit = 10 * 1024 * 1024;
  struct {
    size_t prefill;
    const char* failure;
  } cases[] = {
      {limit, ""},
      {limit + 1,
       "Interal error: generated code (>10M) will be too heavy to fly in a narrow wind."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefill);
    // A lone text child: the only check is the one on entering the root.
    ozk::shared_ptr<QZMLDom> root = Build("a.qzml", "hi", Rows::kRecorded);
    std::stringstream out;
    out << std::string(c.prefill, ' ');
    NameAllocator names("", "boxofchocolate");
    std::string error;
    std::string failure;
    try {
      root->RenderChildren("a.qzml", "e_", error, "r", out, names, "e", "s", "gg", "d_", '\n',
                           false);
    } catch (const RenderException& e) {
      failure = e.message;
    }
    EXPECT_EQ(c.failure, failure);
  }
}

// The deepest nesting the parser accepts, each level a loop around a
// condition (three nodes per element), renders without exhausting the stack.
TEST(DomRenderTest, DeepNesting) {
  const size_t depth = Parser::kMaxNesting - 1;
  std::string source;
  for (size_t i = 0; i < depth; ++i) source += "<v qz:for=\"{{l}}\" qz:if=\"{{c}}\">";
  for (size_t i = 0; i < depth; ++i) source += "</v>";
  PageRun run = RenderPage(source.c_str());
  EXPECT_EQ("", run.failure);
  EXPECT_NE(std::string::npos, run.code.find("_2(0,"));
}

TEST(DomRenderTest, ErrorMessageForms) {
  Token token;
  token.line = 3;
  token.column = 7;
  EXPECT_EQ("f.qzml:3:7: Bad attr `x` with message: m.",
            QZMLDom::Error("f.qzml", token, "x", "m").message);
  EXPECT_EQ("f.qzml:3:7: Bad value with message: .",
            QZMLDom::Error("f.qzml", token, "", "").message);
}

}  // namespace
}  // namespace DOMLib
}  // namespace DEDU2
