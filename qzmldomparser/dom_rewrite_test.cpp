#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qzmldomparser/dom_parser.h"
#include "qzmldomparser/qzml_dom.h"

namespace DEDU2 {
namespace DOMLib {
namespace {

// One line per node: tag, "/sourceTag" when it differs, "@line:column" of its
// token, then its attributes (name=raw value) or, for a text node, its text.
void Dump(const QZMLDom& node, int level, std::string& out) {
  out.append(2 * level, ' ');
  out += node.tag;
  const std::string_view sourceTag = node.SourceTag();
  if (!sourceTag.empty() && sourceTag != node.tag) out += "/" + std::string(sourceTag);
  out += "@" + std::to_string(node.token.line) + ":" + std::to_string(node.token.column);
  if (node.tag == "TEXTNODE") out += " " + node.token.ToString();
  for (const auto& attr : node.attributes) out += " " + attr.first + "=" + attr.second.ToString();
  out += "\n";
  for (const auto& child : node.children) Dump(*child, level + 1, out);
}

std::string Rewritten(const char* input) {
  Parser parser;
  std::string error;
  std::vector<Token> scripts;
  if (parser.Parse(input, error, "r.qzml", scripts) != 0) return "error: " + error;
  ozk::shared_ptr<QZMLDom> root = parser.GetParsed();
  EXPECT_EQ(root->RewriteTree(), 0);
  std::string out;
  Dump(*root, 0, out);
  return out;
}

struct RewriteCase {
  const char* input;
  const char* tree;
};

const RewriteCase kCases[] = {
    // Conditions: each sibling of a chain gets its own qz-block at its position.
    {"<a qz:if=\"{{x}}\"/><b qz:elif=\"{{y}}\"/><c qz:else/>",
     "root@0:0\n"
     "  qz-block/a@1:2 qz:if=\"{{x}}\"\n"
     "    a@1:2\n"
     "  qz-block/b@1:20 qz:elif=\"{{y}}\"\n"
     "    b@1:20\n"
     "  qz-block/c@1:40 qz:else=\n"
     "    c@1:40\n"},
    {"<a qz-if=\"{{x}}\" k=\"v\">t</a>",
     "root@0:0\n"
     "  qz-block/a@1:2 qz-if=\"{{x}}\"\n"
     "    a@1:2 k=\"v\"\n"
     "      TEXTNODE@1:24 t\n"},
    // Conditions deeper in the tree are rewritten too.
    {"<v><t qz:if=\"{{x}}\"/></v>",
     "root@0:0\n"
     "  v@1:2\n"
     "    qz-block/t@1:5 qz:if=\"{{x}}\"\n"
     "      t@1:5\n"},
    // One condition moves per level; the one left behind is wrapped when the
    // recursion reaches the element.
    {"<a qz:if=\"{{x}}\" qz:else/>",
     "root@0:0\n"
     "  qz-block/a@1:2 qz:if=\"{{x}}\"\n"
     "    qz-block/a@1:2 qz:else=\n"
     "      a@1:2\n"},
    // Loops: qz:for becomes qz:for-items and moves with its companions.
    {"<a qz:for=\"{{l}}\" qz:for-item=\"it\" qz:for-index=\"i\" qz:key=\"id\" c=\"k\"/>",
     "root@0:0\n"
     "  qz-repeat/a@1:2 qz:for-index=\"i\" qz:for-item=\"it\" qz:for-items=\"{{l}}\" qz:key=\"id\"\n"
     "    a@1:2 c=\"k\"\n"},
    {"<a qz:for=\"{{p}}\" qz:for-items=\"{{q}}\"/>",
     "root@0:0\n"
     "  qz-repeat/a@1:2 qz:for-items=\"{{q}}\"\n"
     "    a@1:2\n"},
    // A loop with a condition tests the condition per item.
    {"<a qz:for=\"{{l}}\" qz:if=\"{{x}}\"/>",
     "root@0:0\n"
     "  qz-repeat/a@1:2 qz:for-items=\"{{l}}\"\n"
     "    qz-block/a@1:2 qz:if=\"{{x}}\"\n"
     "      a@1:2\n"},
    // block elements keep their own condition.
    {"<block qz:if=\"{{x}}\"><a/></block>",
     "root@0:0\n"
     "  qz-block/block@1:2 qz:if=\"{{x}}\"\n"
     "    a@1:23\n"},
    {"<block qz:for=\"{{l}}\"><a/></block>",
     "root@0:0\n"
     "  qz-repeat/block@1:2 qz:for-items=\"{{l}}\"\n"
     "    qz-block/block@1:2\n"
     "      a@1:24\n"},
    // Templates: a call has "is" and no "name"; everything else defines.
    {"<template is=\"t\"/><template is=\"t\" name=\"n\"/><template/><template name=\"n\"/>",
     "root@0:0\n"
     "  qz-template/template@1:2 is=\"t\"\n"
     "  qz-define/template@1:20 is=\"t\" name=\"n\"\n"
     "  qz-define/template@1:47\n"
     "  qz-define/template@1:58 name=\"n\"\n"},
    {"<template is=\"t\" qz:for=\"{{l}}\"/><template is=\"t\" qz:if=\"{{x}}\"/>",
     "root@0:0\n"
     "  qz-repeat/template@1:2 qz:for-items=\"{{l}}\"\n"
     "    qz-template/template@1:2 is=\"t\"\n"
     "  qz-block/template@1:35 qz:if=\"{{x}}\"\n"
     "    qz-template/template@1:35 is=\"t\"\n"},
    // Definitions and imports keep a loop attribute instead of being wrapped.
    {"<template name=\"n\" qz:for=\"{{l}}\"/><import qz:for=\"{{l}}\" src=\"a\"/>",
     "root@0:0\n"
     "  qz-define/template@1:2 name=\"n\" qz:for-items=\"{{l}}\"\n"
     "  import@1:37 qz:for-items=\"{{l}}\" src=\"a\"\n"},
};

TEST(RewriteTree, Shapes) {
  for (const RewriteCase& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Rewritten(c.input), c.tree);
  }
}

}  // namespace
}  // namespace DOMLib
}  // namespace DEDU2
