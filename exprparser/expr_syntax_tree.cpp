/*
 * Converts the parser's flat tree into linked ExprSyntaxTree nodes and prints those nodes back as
 * a compact text dump.
 */
#include "exprparser/expr_syntax_tree.h"

namespace DEDU2 {
namespace EXPRLib {

// Depth is bounded by the parser's tree-depth limit.
void DumpTree(const ExprSyntaxTree& tree, std::string& out) {
  // A "$" name marks a leaf, which is printed as its token's text instead of its name.
  if (!tree.name.empty() && tree.name[0] == '$') {
    out += tree.token.GetLiteral();
    return;
  }
  out += tree.name;
  out += '(';
  for (size_t i = 0; i < tree.children.size(); ++i) {
    if (i) out += ',';
    DumpTree(*tree.children[i], out);
  }
  out += ')';
}

ozk::shared_ptr<ExprSyntaxTree> MakeSyntaxTree(const FlatExprTree& tree) {
  // Children come before their parents, so one pass in index order suffices.
  std::vector<ozk::shared_ptr<ExprSyntaxTree>> made(tree.nodes.size());
  for (size_t i = 0; i < tree.nodes.size(); ++i) {
    const FlatExprTree::Node& node = tree.nodes[i];
    ozk::shared_ptr<ExprSyntaxTree> out(new ExprSyntaxTree);
    out->name.assign(node.name.data(), node.name.size());
    // Only a childless "$" node gets a token; kVarLeaf and unknown leaf kinds become name tokens.
    if (node.childCount == 0 && !node.name.empty() && node.name[0] == '$') {
      switch (node.kind) {
        case kDecimalLeaf:
          out->token.kind = kNumberToken;
          break;
        case kStringLeaf:
          out->token.kind = kStringToken;
          break;
        case kKeywordLeaf:
          out->token.kind = kKeywordToken;
          break;
        default:
          out->token.kind = kNameToken;
          break;
      }
      out->token.literal.assign(node.literal.data(), node.literal.size());
    }
    out->children.reserve(size_t(node.childCount));
    for (int32_t c = 0; c < node.childCount; ++c) {
      // firstChild + c indexes `children`, which holds node indices; made[] already holds those
      // nodes because they come before their parent.
      out->children.push_back(made[size_t(tree.children[size_t(node.firstChild + c)])]);
    }
    made[i] = out;
  }
  // A tree with no root, as after Clear, gives a null pointer.
  if (tree.root < 0) return ozk::shared_ptr<ExprSyntaxTree>();
  return made[size_t(tree.root)];
}

}  // namespace EXPRLib
}  // namespace DEDU2
