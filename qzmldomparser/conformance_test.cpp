// Templates at the edges of the markup language, compiled whole: the message a
// user sees for a malformed file, the page code written for the less common
// element forms, and which failure wins when several files fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qzmldomparser/compiler.h"
#include "qzmldomparser/dom_parser.h"
#include "qzmldomparser/dom_tokenizer.h"

namespace {

using DEDU2::Compiler::FileMap;

struct Outcome {
  int code = 0;
  std::string message;
  std::string output;
};

Outcome CompileFiles(const FileMap& files) {
  Outcome r;
  r.code = DEDU2::Compiler::Compile(files, r.message, r.output, "$gqz", false, true, false, false,
                                    '\n', "e", "s", "gg", "e_", "d_", "p_", "", "boxofchocolate",
                                    "f_");
  return r;
}

// The text between a file's empty definition table and the line after its
// entry: its page function and its entry line.
std::string PageOf(const std::string& output, const std::string& file) {
  const std::string head = "d_['" + file + "']={}\n";
  const size_t start = output.find(head);
  if (start == std::string::npos) return "no page";
  const size_t entry = output.find("e_[\"" + file + "\"]=", start);
  if (entry == std::string::npos) return "no entry";
  const size_t end = output.find('\n', entry);
  return output.substr(start + head.size(), end + 1 - start - head.size());
}

// The op-code statements of the compilation, without the debug records.
std::string OpsOf(const std::string& output) {
  const std::string head = "function Z(ops){z.push(ops)}\n";
  const size_t start = output.find(head);
  const size_t end = output.find("})(z);", start);
  if (start == std::string::npos || end == std::string::npos) return "no ops";
  std::string ops = output.substr(start + head.size(), end - start - head.size());
  for (size_t at; (at = ops.find("debugInfo.push(")) != std::string::npos;) {
    ops.erase(at, ops.find(");", at) + 2 - at);
  }
  return ops;
}

struct MessageCase {
  const char* source;
  int code;
  const char* message;
};

TEST(MarkupConformance, MessagesForMalformedTemplates) {
  const MessageCase cases[] = {
      // A "<" followed by a blank takes the next token as the element name,
      // whatever it is; the file then ends inside its attribute list.
      {"< >", -1, "a.qzml:1:3: end tag missing, near `>`"},
      {"< />", -1, "a.qzml:1:3: end tag missing, near `/>`"},
      {"<a x=\"1\"=\"2\">", -1, "a.qzml:1:9: unexpected attribute name, near `=`"},
      {"<a></a/>", -1, "a.qzml:1:7: unexpected token, near `/>`"},
      {"<a>\n</b>", -1, "a.qzml:2:3: expect end-tag `a`., near `b`"},
      {"<a\n>x</a\n   x>", -1, "a.qzml:3:4: unexpected token, near `x`"},
      {"<a/>   </a>", -1, "a.qzml:1:8: get tag end without start, near `</`"},
      {"</ a>", -1, "a.qzml:1:1: get tag end without start, near `</`"},
      // Tokenizer failures at the end of the input.
      {"<a x=\"1\"/><b", -1, "a.qzml:1:13: unexpected end"},
      {"<a x='a\n'/>", -1, "a.qzml:2:4: unexpected end"},
      // An unquoted value runs to the next double quote, here past the end.
      {"<a x=b/>", -1, "a.qzml:1:9: unexpected end"},
      // A template call's data must hold exactly one expression; the failure
      // carries no message of its own.
      {"<template is=\"t\" data=\"x\"/>", 2, "a.qzml:1:23: Bad attr `data` with message: ."},
      {"<template is=\"t\" data=\"{{a}} {{b}}\"/>", 2,
       "a.qzml:1:23: Bad attr `data` with message: ."},
      // A chain is ended by a text between its members, not by a comment, and
      // by its own qz:else.
      {"<a qz:if=\"{{x}}\"/>t<b qz:else/>", 2,
       "a.qzml:1:21: Bad attr `qz:else` with message: `qz:if not found, then something must be "
       "wrong`."},
      {"<a qz:if=\"{{x}}\"/><b qz:else/><c qz:elif=\"{{y}}\"/>", 2,
       "a.qzml:1:32: Bad attr `qz:elif` with message: `qz:if not found, then something must be "
       "wrong`."},
      // Script-tag sources resolve against the template's own folder.
      {"\n  <qzs module=\"u\" src=\"u.qzs\"/>", 1, "a.qzml:2:3:u.qzs not found from a.qzml"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.source);
    const Outcome r = CompileFiles({{"a.qzml", c.source}});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.output, "");
  }
}

struct FirstFailureCase {
  const char* what;
  FileMap files;
  int code;
  const char* message;
};

// Reading and parsing every file comes first, then the op-codes of all files,
// then the pages: the failure of the earliest step wins over earlier files.
TEST(MarkupConformance, WhichFailureIsReported) {
  const FirstFailureCase cases[] = {
      {"a parse error in a later file beats a bad expression in an earlier one",
       {{"a.qzml", "<view class=\"{{a +}}\"/>"}, {"b.qzml", "<b>"}},
       -1,
       "b.qzml:1:2: end tag missing, near `b`"},
      {"an unterminated value in a later file beats a bad expression in an earlier one",
       {{"a.qzml", "<view class=\"{{a +}}\"/>"}, {"b.qzml", "<view class=\"{{a\"/>"}},
       2,
       "b.qzml:1:13: Bad value with message: did you forget }}, ' or \"."},
      {"a script module that does not compile beats a bad expression",
       {{"a.qzml", "<view class=\"{{a +}}\"/>"}, {"z.qzs", "x y"}},
       141,
       "z.qzs:1:4:Expected LineFeed"},
      {"the first of two parse errors in name order",
       {{"b.qzml", "<b>"}, {"a.qzml", "<a><c></a>"}},
       -1,
       "a.qzml:1:9: expect end-tag `c`., near `a`"},
      {"a module that does not compile beats a parse error in a later file",
       {{"a.qzs", "x y"}, {"b.qzml", "<b>"}},
       141,
       "a.qzs:1:4:Expected LineFeed"},
      {"an inline module that does not compile beats a bad tag after it",
       {{"a.qzml", "<qzs module=\"m\">x y</qzs><qzs></qzs>"}},
       141,
       "a.qzml:1:4:Expected LineFeed"},
      {"a bad tag beats an inline module after it and a later module",
       {{"a.qzml", "<qzs></qzs><qzs module=\"m\">x y</qzs>"}, {"b.qzs", "x y"}},
       1,
       "a.qzml:1:1: module expected in qzs tag"},
      {"a missing src beats a module that does not compile in a later file",
       {{"a.qzml", "<qzs module=\"m\" src=\"none.qzs\"/>"}, {"b.qzs", "x y"}},
       1,
       "a.qzml:1:1:none.qzs not found from a.qzml"},
      {"a module that does not compile beats a missing src in a later file",
       {{"a.qzs", "x y"}, {"b.qzml", "<qzs module=\"m\" src=\"none.qzs\"/>"}},
       141,
       "a.qzs:1:4:Expected LineFeed"},
  };
  for (const FirstFailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome r = CompileFiles(c.files);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.message, c.message);
  }
}

struct PageCase {
  const char* what;
  const char* source;
  const char* ops;   // the op-code statements, without debug records
  const char* page;  // the page function and its entry line
};

TEST(MarkupConformance, Pages) {
  const PageCase cases[] = {
      {"a loop written with items, item and index",
       "<qz-repeat items=\"{{l}}\" item=\"it\" index=\"ix\"><text/></qz-repeat>",
       "Z([3,'ix']);Z([3,'it']);Z([[7],[3,'l']]);",
       "var m0=function(e,s,r,gg){\n"
       "var oB=_v()\n"
       "_(r,oB)\n"
       "var xC=function(fE,oD,cF,gg){\n"
       "var oH=_n('text')\n"
       "_(cF,oH)\n"
       "return cF\n"
       "}\n"
       "_2(2,xC,e,s,gg,oB,'it','ix','')\n"
       "return r\n"
       "}\n"
       "e_[\"a.qzml\"]={f:m0,j:[],i:[],ti:[],ic:[]}\n"},
      {"a loop without a collection writes only its node", "<qz-repeat item=\"it\"><text/></qz-repeat>",
       "Z([3,'it']);",
       "var m0=function(e,s,r,gg){\n"
       "var oB=_v()\n"
       "_(r,oB)\n"
       "return r\n"
       "}\n"
       "e_[\"a.qzml\"]={f:m0,j:[],i:[],ti:[],ic:[]}\n"},
      {"empty loop names fall back to item and index",
       "<view qz:for=\"{{l}}\" qz:for-index=\"\" qz:for-item=\"\">{{index}}</view>",
       "Z([3,'']);Z([[7],[3,'l']]);Z([a,[[7],[3,'index']]]);",
       "var m0=function(e,s,r,gg){\n"
       "var oB=_v()\n"
       "_(r,oB)\n"
       "var xC=function(fE,oD,cF,gg){\n"
       "var oH=_n('view')\n"
       "var cI=_o(2,fE,oD,gg)\n"
       "_(oH,cI)\n"
       "_(cF,oH)\n"
       "return cF\n"
       "}\n"
       "_2(1,xC,e,s,gg,oB,'item','index','')\n"
       "return r\n"
       "}\n"
       "e_[\"a.qzml\"]={f:m0,j:[],i:[],ti:[],ic:[]}\n"},
      {"an empty data value passes an empty object", "<template is=\"t\" data=\"\"/>",
       "Z([3,'t']);",
       "var m0=function(e,s,r,gg){\n"
       "var oB=_v()\n"
       "_(r,oB)\n"
       "var xC=_o(0,e,s,gg)\n"
       "var oD=_gd('a.qzml',xC,e_,d_)\n"
       "if(oD){\n"
       "var fE={}\n"
       "var cur_globalf=gg.f\n"
       "oD(fE,fE,oB,gg)\n"
       "gg.f=cur_globalf\n"
       "}\n"
       "else _w(xC,'a.qzml',1,14)\n"
       "return r\n"
       "}\n"
       "e_[\"a.qzml\"]={f:m0,j:[],i:[],ti:[],ic:[]}\n"},
      {"a template name that does not compile warns with its encoded text",
       "<template is=\"{{a ==}}\"/>", "Z();",
       "var m0=function(e,s,r,gg){\n"
       "var oB=_v()\n"
       "_(r,oB)\n"
       "console.warn(\"RIDIZU:a.qzml:template:1:2: `{{a \\x3d\\x3d}}` is not a valid expression "
       "for a template.\")\n"
       "return r\n"
       "}\n"
       "e_[\"a.qzml\"]={f:m0,j:[],i:[],ti:[],ic:[]}\n"},
      {"qz: and qz- attributes are not counted or written; other names are camel-cased",
       "<view qz:ref=\"x\" class=\"c\"/><view qz-foo=\"x\" id=\"y\" Foo-bar=\"z\"/>",
       "Z([3,'c']);Z([3,'x']);Z([3,'z']);Z([3,'y']);",
       "var m0=function(e,s,r,gg){\n"
       "var oB=_n('view')\n"
       "_r(oB,'class',0,e,s,gg)\n"
       "_(r,oB)\n"
       "var xC=_m('view',['FooBar',2,'id',1],e,s,gg)\n"
       "_(r,xC)\n"
       "return r\n"
       "}\n"
       "e_[\"a.qzml\"]={f:m0,j:[],i:[],ti:[],ic:[]}\n"},
      {"valueless attributes only", "<input a b/>", "",
       "var m0=function(e,s,r,gg){\n"
       "var oB=_m('input',['a',-1,'b',-1],e,s,gg)\n"
       "_(r,oB)\n"
       "return r\n"
       "}\n"
       "e_[\"a.qzml\"]={f:m0,j:[],i:[],ti:[],ic:[]}\n"},
      {"a comment does not end a condition chain",
       "<a qz:if=\"{{x}}\"/><!-- c --><b qz:else/>", "Z([[7],[3,'x']]);",
       "var m0=function(e,s,r,gg){\n"
       "var oB=_v()\n"
       "_(r,oB)\n"
       "if(_o(0,e,s,gg)){oB.qzVkey=1\n"
       "var xC=_n('a')\n"
       "_(oB,xC)\n"
       "}\n"
       "else{oB.qzVkey=2\n"
       "var oD=_n('b')\n"
       "_(oB,oD)\n"
       "}\n"
       "return r\n"
       "}\n"
       "e_[\"a.qzml\"]={f:m0,j:[],i:[],ti:[],ic:[]}\n"},
      // Only imports and includes that are still children of the root after
      // rewriting are listed in the entry: a condition wraps them, a loop
      // wraps an include but not an import. Both chain variables (xC, oD) are
      // drawn before the first child renders.
      {"imports and includes under a condition or a loop",
       "<import src=\"x\" qz:if=\"{{a}}\"/><include src=\"y\" qz:for=\"{{l}}\"/>"
       "<import src=\"v\" qz:for=\"{{l}}\"/><include src=\"w\" qz:if=\"{{a}}\"/>",
       "Z([[7],[3,'a']]);Z([[7],[3,'l']]);",
       "var m0=function(e,s,r,gg){\n"
       "var oB=e_['a.qzml'].i\n"
       "var xC=_v()\n"
       "_(r,xC)\n"
       "if(_o(0,e,s,gg)){xC.qzVkey=1\n"
       "var fE=e_['a.qzml'].i\n"
       "_ai(fE,'x',e_,'a.qzml',1,2)\n"
       "fE.pop()\n"
       "}\n"
       "var cF=_v()\n"
       "_(r,cF)\n"
       "var hG=function(cI,oH,oJ,gg){\n"
       "var aL=e_['a.qzml'].j\n"
       "_ic('y',e_,'a.qzml',cI,oH,oJ,gg)\n"
       "aL.pop()\n"
       "return oJ\n"
       "}\n"
       "_2(1,hG,e,s,gg,cF,'item','index','')\n"
       "_ai(oB,'v',e_,'a.qzml',1,66)\n"
       "var oD=_v()\n"
       "_(r,oD)\n"
       "if(_o(0,e,s,gg)){oD.qzVkey=1\n"
       "var tM=e_['a.qzml'].j\n"
       "_ic('w',e_,'a.qzml',e,s,oD,gg)\n"
       "tM.pop()\n"
       "}\n"
       "oB.pop()\n"
       "return r\n"
       "}\n"
       "e_[\"a.qzml\"]={f:m0,j:[],i:[],ti:['v'],ic:[]}\n"},
      {"an import nested in an element renders there and is not listed",
       "<view><import src=\"x\"/></view>", "",
       "var m0=function(e,s,r,gg){\n"
       "var oB=_n('view')\n"
       "var xC=e_['a.qzml'].i\n"
       "_ai(xC,'x',e_,'a.qzml',1,8)\n"
       "xC.pop()\n"
       "_(r,oB)\n"
       "return r\n"
       "}\n"
       "e_[\"a.qzml\"]={f:m0,j:[],i:[],ti:[],ic:[]}\n"},
      // The children of import and include elements are never rendered, so
      // a bad expression there is no failure.
      {"children of imports and includes",
       "<import src=\"x\"><view class=\"{{a +}}\"/></import><include src=\"y\">{{a +}}</include>",
       "Z();Z([a,]);",
       "var m0=function(e,s,r,gg){\n"
       "var oB=e_['a.qzml'].i\n"
       "var xC=e_['a.qzml'].j\n"
       "_ai(oB,'x',e_,'a.qzml',1,2)\n"
       "_ic('y',e_,'a.qzml',e,s,r,gg)\n"
       "oB.pop()\n"
       "xC.pop()\n"
       "return r\n"
       "}\n"
       "e_[\"a.qzml\"]={f:m0,j:[],i:[],ti:['x'],ic:['y']}\n"},
      {"entry lists are encoded", "<import src=\"x'y\"/><include src=\"p<q\"/>", "",
       "var m0=function(e,s,r,gg){\n"
       "var oB=e_['a.qzml'].i\n"
       "var xC=e_['a.qzml'].j\n"
       "_ai(oB,'x\\x27y',e_,'a.qzml',1,2)\n"
       "_ic('p\\x3cq',e_,'a.qzml',e,s,r,gg)\n"
       "oB.pop()\n"
       "xC.pop()\n"
       "return r\n"
       "}\n"
       "e_[\"a.qzml\"]={f:m0,j:[],i:[],ti:['x\\x27y'],ic:['p\\x3cq']}\n"},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome r = CompileFiles({{"a.qzml", c.source}});
    ASSERT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(OpsOf(r.output), c.ops);
    EXPECT_EQ(PageOf(r.output, "a.qzml"), c.page);
  }
}

// Module functions are numbered in file order, the loader's table lists them
// in key order, and a module file's code stands at its own place in file order.
TEST(MarkupConformance, ModuleTableOrder) {
  const Outcome r = CompileFiles(
      {{"a.qzs", "x = 1"},
       {"b.qzml", "<qzs module=\"m\">y = 2</qzs><qzs module=\"k\" src=\"a.qzs\"/>"}});
  ASSERT_EQ(r.code, 0) << r.message;
  EXPECT_NE(r.output.find("var nv_require=function(){var nnm={\"m_b.qzml:m\":np_1,\"p_a.qzs\":np_0,};"),
            std::string::npos);
  EXPECT_NE(r.output.find("\n}}}()\n"
                          "function np_0(){var nv_module={nv_exports:{}};nv_x = 1;return "
                          "nv_module.nv_exports;}\n\n"
                          "f_['b.qzml']={};\n"
                          "f_['b.qzml']['m'] = nv_require(\"m_b.qzml:m\");\n"
                          "function np_1(){var nv_module={nv_exports:{}};nv_y = 2;return "
                          "nv_module.nv_exports;}\n"
                          "f_['b.qzml']['k'] = nv_require(\"p_a.qzs\");nv_require(\"p_a.qzs\")();\n"
                          "\n"
                          "d_['b.qzml']={}\n"),
            std::string::npos);
}

// One line per token: kind, line, column and the text in brackets.
std::string Dump(const std::vector<DEDU2::DOMLib::Token>& tokens) {
  std::string out;
  for (const DEDU2::DOMLib::Token& t : tokens) {
    out += std::to_string(t.kind) + " " + std::to_string(t.line) + ":" +
           std::to_string(t.column) + " [" + t.ToString() + "]\n";
  }
  return out;
}

TEST(MarkupConformance, Tokens) {
  const struct {
    const char* input;
    const char* markup;
    const char* script;
  } cases[] = {
      // "<!" followed by ">" does not end the comment; one dash before ">"
      // does not either.
      {"<!>x", "", ""},
      {"<!->x-->y", "1 1:9 [y]\n", ""},
      {"<qzs\tmodule=\"m\">x</qzs>", "", "3 1:1 [<qzs\tmodule=\"m\">x]\n"},
      // A partial closing tag inside a script body is body text.
      {"<qzs>a</q</qzs>b", "1 1:16 [b]\n", "3 1:1 [<qzs>a</q]\n"},
      {"<qzs>a</qzs\n>b", "1 2:2 [b]\n", "3 1:1 [<qzs>a]\n"},
      // "<qzs" right before a slash is an ordinary element.
      {"<qzs/>", "0 1:1 [<]\n0 1:2 [qzs]\n0 1:5 [/>]\n", ""},
      // An escaped quote inside an expression string does not end it.
      {"<a>{{ \"a\\\"}}\" }}</a>",
       "0 1:1 [<]\n0 1:2 [a]\n0 1:3 [>]\n1 1:4 [{{ \"a\\\"}}\" }}]\n0 1:17 [</]\n0 1:19 [a]\n"
       "0 1:20 [>]\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::vector<DEDU2::DOMLib::Token> tokens, scripts;
    std::string error;
    DEDU2::DOMLib::Tokenizer tokenizer(c.input, "t.qzml");
    ASSERT_EQ(tokenizer.GetTokens(tokens, error, scripts), 0) << error;
    EXPECT_EQ(Dump(tokens), c.markup);
    EXPECT_EQ(Dump(scripts), c.script);
  }
}

}  // namespace
