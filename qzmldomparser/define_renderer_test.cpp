#include "qzmldomparser/define_renderer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "qzmldomparser/dom_ops.h"
#include "qzmldomparser/dom_parser.h"

namespace DEDU2 {
namespace Compiler {
namespace {

using DOMLib::QZMLDom;

// Parses, optionally rewrites, records the op rows and writes every
// definition of `file`. Returns the text, or the render failure's message.
std::string Definitions(const std::string& file, const char* source, bool rewrite = true) {
  DOMLib::Parser parser;
  std::string error;
  std::vector<DOMLib::Token> scripts;
  EXPECT_EQ(0, parser.Parse(source, error, file, scripts)) << error;
  ozk::shared_ptr<QZMLDom> root = parser.GetParsed();
  if (rewrite) root->RewriteTree();
  std::stringstream ops;
  DOMLib::RVMOpCache cache;
  DOMLib::RVMOpCodePositionRecorder recorder;
  EXPECT_EQ(0, root->RenderAllOpsAndRecord(file, error, ops, cache, recorder, false));
  std::stringstream out;
  try {
    EXPECT_EQ(0, RenderDefine(root, file, error, out, false, '\n', "e", "s", "gg", "e_", "d_", "p_",
                              "", "boxofchocolate"));
  } catch (const DOMLib::RenderException& e) {
    return e.message;
  }
  return out.str();
}

// The fixed frame around a definition body of file a.qzml.
std::string Frame(const std::string& name, const std::string& body) {
  return "d_[\"a.qzml\"][\"" + name + "\"]=function(e,s,r,gg){\n" +
         "var b='a.qzml:" + name + "'\n" +
         "r.qzVkey=b\n"
         "gg.f=f_[\"a.qzml\"]\n"
         "if(p_[b]){_wl(b,'a.qzml');return}\n"
         "p_[b]=true\n"
         "try{\n" +
         body +
         "}catch(err){\n"
         "p_[b]=false\n"
         "throw err\n"
         "}\n"
         "p_[b]=false\n"
         "return r\n"
         "}\n";
}

TEST(DefineRendererTest, ItemExample) {
  // Rows: the name "item" 0, the text 1.
  EXPECT_EQ(
      "d_[\"a.qzml\"][\"item\"]=function(e,s,r,gg){\n"
      "var b='a.qzml:item'\n"
      "r.qzVkey=b\n"
      "gg.f=f_[\"a.qzml\"]\n"
      "if(p_[b]){_wl(b,'a.qzml');return}\n"
      "p_[b]=true\n"
      "try{\n"
      "var oB=_n('view')\n"
      "var xC=_o(1,e,s,gg)\n"
      "_(oB,xC)\n"
      "_(r,oB)\n"
      "}catch(err){\n"
      "p_[b]=false\n"
      "throw err\n"
      "}\n"
      "p_[b]=false\n"
      "return r\n"
      "}\n",
      Definitions("a.qzml", "<template name=\"item\"><view>{{x}}</view></template>"));
}

struct DefineCase {
  const char* name;
  const char* source;
  bool rewrite;
  std::string expected;
};

TEST(DefineRendererTest, Placement) {
  const DefineCase cases[] = {
      {"no definitions", "<view><template is=\"{{t}}\"/></view>", true, ""},
      // Definitions inside a condition, a loop and another definition are all
      // written, in start-tag order, each with names starting again at b; an
      // enclosing body writes nothing for a nested one.
      {"nested and conditional",
       "<view qz:if=\"{{c}}\"><template name=\"a\"><text/>"
       "<template name=\"b\"><view/></template></template></view>"
       "<view qz:for=\"{{l}}\"><template><icon/></template></view>"
       "<template is=\"{{x}}\" name=\"c\"><p/></template>",
       true,
       Frame("a", "var oB=_n('text')\n_(r,oB)\n") + Frame("b", "var oB=_n('view')\n_(r,oB)\n") +
           Frame("", "var oB=_n('icon')\n_(r,oB)\n") + Frame("c", "var oB=_n('p')\n_(r,oB)\n")},
      // A tree that was not rewritten: a named template is taken as a
      // definition, an unnamed one is not.
      {"unrewritten template", "<template name=\"t\"><p/></template><template><q/></template>",
       false, Frame("t", "var oB=_n('p')\n_(r,oB)\n")},
      // Same name twice: both are written; the later assignment wins at run time.
      {"repeated name", "<template name=\"t\"><p/></template><template name=\"t\"/>", true,
       Frame("t", "var oB=_n('p')\n_(r,oB)\n") + Frame("t", "")},
      {"failure in a body", "<template name=\"t\"><view qz:if>x</view></template>", true,
       "a.qzml:1:21: Bad attr `qz:if` with message: value not set."},
  };
  for (const DefineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, Definitions("a.qzml", c.source, c.rewrite));
  }
}

// The file and template names are encoded wherever they reach a literal,
// the recursion warning included.
TEST(DefineRendererTest, EncodedNames) {
  EXPECT_EQ(
      "d_[\"o\\x27k.qzml\"][\"it\\x22em\"]=function(e,s,r,gg){\n"
      "var b='o\\x27k.qzml:it\\x22em'\n"
      "r.qzVkey=b\n"
      "gg.f=f_[\"o\\x27k.qzml\"]\n"
      "if(p_[b]){_wl(b,'o\\x27k.qzml');return}\n"
      "p_[b]=true\n"
      "try{\n"
      "}catch(err){\n"
      "p_[b]=false\n"
      "throw err\n"
      "}\n"
      "p_[b]=false\n"
      "return r\n"
      "}\n",
      Definitions("o'k.qzml", "<template name='it\"em'/>"));
}

}  // namespace
}  // namespace Compiler
}  // namespace DEDU2
