// The expression tree built by the expression parser. Leaves are named after
// their token ("$VAR", "$STRING", "$DECIMAL", "$KEYWORD"); inner nodes after
// the grammar action that built them ("+", "?:", "OP_PATH", "OP_FUNC" ...).
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "comm/shared_ptr.h"
#include "exprparser/expr_tokenizer.h"

namespace DEDU2 {
namespace EXPRLib {

class ExprSyntaxTree {
 public:
  std::string name;
  Token token;  // the token of a leaf; a default token for inner nodes
  std::vector<ozk::shared_ptr<ExprSyntaxTree>> children;  // source order

  // Appends this tree's op-code array to `out` and sets `dataDependent` when
  // the text reads the data (a name other than true/false); returns 0.
  // Defined with the op-code printer (expr_op_printer.cpp).
  int RenderAsOps(std::stringstream& out, bool& dataDependent) const;
};

// Appends a compact dump of `tree` to `out`: a leaf as its source text, an
// inner node as name(child,child...). For tests and debugging.
void DumpTree(const ExprSyntaxTree& tree, std::string& out);

}  // namespace EXPRLib
}  // namespace DEDU2
