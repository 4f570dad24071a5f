#include "exprparser/expr_syntax_tree.h"

namespace DEDU2 {
namespace EXPRLib {

// Depth is bounded by the parser's tree-depth limit.
void DumpTree(const ExprSyntaxTree& tree, std::string& out) {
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

}  // namespace EXPRLib
}  // namespace DEDU2
