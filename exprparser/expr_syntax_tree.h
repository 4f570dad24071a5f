// The expression tree built by the expression parser. Leaves are named after
// their token ("$VAR", "$STRING", "$DECIMAL", "$KEYWORD"); inner nodes after
// the grammar action that built them ("+", "?:", "OP_PATH", "OP_FUNC" ...).
//
// The parser builds a FlatExprTree: nodes in one array, children in another,
// names and literals as views into the parsed text and the grammar, so a parse
// allocates nothing once its buffers have grown. ExprSyntaxTree, a node per
// allocation, is made from it on request for callers that walk trees.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "comm/shared_ptr.h"
#include "exprparser/expr_tokenizer.h"

namespace DEDU2 {
namespace EXPRLib {

// What a node writes as op code, decided from its name.
enum ExprNodeKind : int16_t {
  kVarLeaf,
  kStringLeaf,
  kDecimalLeaf,
  kKeywordLeaf,
  kPathNode,
  kListNode,
  kListConcatNode,
  kDictConcatNode,
  kMakeDictNode,
  kExpandNode,
  kDictNode,
  kFuncNode,
  kNamedNodeKindCount,
  kOtherLeaf = kNamedNodeKindCount,  // an unknown "$" name: empty body
  kOtherStructural,                  // an unknown "OP_" name: empty body
  kOperatorNode,                     // everything else: [2,'<op>'],<operands>
};

// The node kinds that have a name of their own, by name.
struct NamedNodeKind {
  std::string_view name;
  ExprNodeKind kind;
};
inline constexpr NamedNodeKind kNodeNames[] = {
    {"$VAR", kVarLeaf},
    {"$STRING", kStringLeaf},
    {"$DECIMAL", kDecimalLeaf},
    {"$KEYWORD", kKeywordLeaf},
    {"OP_PATH", kPathNode},
    {"OP_LIST", kListNode},
    {"OP_LIST_CONCAT", kListConcatNode},
    {"OP_DICT_CONCAT", kDictConcatNode},
    {"OP_MAKE_DICT", kMakeDictNode},
    {"OP_EXPAND", kExpandNode},
    {"OP_DICT", kDictNode},
    {"OP_FUNC", kFuncNode},
};
static_assert(sizeof(kNodeNames) / sizeof(kNodeNames[0]) == kNamedNodeKindCount,
              "one name per node kind");

// The kind of a node called `name`. Usable in constant expressions, for the
// parse table's actions.
constexpr ExprNodeKind NodeKindOf(std::string_view name) {
  if (name.empty() || (name[0] != '$' && name.compare(0, 3, "OP_") != 0)) return kOperatorNode;
  for (const NamedNodeKind& entry : kNodeNames) {
    if (name == entry.name) return entry.kind;
  }
  return name[0] == '$' ? kOtherLeaf : kOtherStructural;
}

struct FlatExprTree {
  struct Node {
    ExprNodeKind kind;
    std::string_view name;     // node name; for an operator node its operator
    std::string_view literal;  // the token text of a leaf; empty for inner nodes
    int32_t firstChild;        // index in `children` of the first child
    int32_t childCount;
    int32_t depth;  // 1 for a leaf
  };
  std::vector<Node> nodes;        // children always before their parent
  std::vector<int32_t> children;  // node indices, each node's run in source order
  int32_t root = -1;
  // At least the bytes of all the literals together, when the maker knows it
  // (the parser: its literals are parts of one text), else kUnknownBytes. It
  // lets the op-code printer size its output without a pass over the nodes.
  static constexpr size_t kUnknownBytes = size_t(-1);
  size_t literalBytes = kUnknownBytes;

  void Clear() {
    nodes.clear();
    children.clear();
    root = -1;
    literalBytes = kUnknownBytes;
  }
};

// Appends the op-code array of `node` to `out` and sets `dataDependent` when
// the text reads the data (a name other than true/false). Defined with the
// op-code printer (expr_op_printer.cpp).
void RenderOps(const FlatExprTree& tree, int32_t node, std::string& out, bool& dataDependent);
// The same, written first into `scratch` (whose contents it replaces) and then
// appended to `out` in one piece; a scratch string kept between calls spares
// `out` the growing and cutting back of each expression.
void RenderOps(const FlatExprTree& tree, int32_t node, std::string& out, bool& dataDependent,
               std::string& scratch);
// The same, written into `buffer` from byte `at` on, for a caller that puts
// the text together with others: the bytes before `at` are kept, and the
// buffer is lengthened as needed and may stay longer than the text (the bytes
// past it are of no use). Returns the end of the text in `buffer`.
size_t RenderOpsAt(const FlatExprTree& tree, int32_t node, std::string& buffer, size_t at,
                   bool& dataDependent);

class ExprSyntaxTree {
 public:
  std::string name;
  Token token;  // the token of a leaf; a default token for inner nodes
  std::vector<ozk::shared_ptr<ExprSyntaxTree>> children;  // source order

  // Appends this tree's op-code array to `out` and sets `dataDependent` when
  // the text reads the data (a name other than true/false); returns 0.
  // Defined with the op-code printer (expr_op_printer.cpp).
  int RenderAsOps(std::stringstream& out, bool& dataDependent) const;
  int RenderAsOps(std::string& out, bool& dataDependent) const;
};

// Appends a compact dump of `tree` to `out`: a leaf as its source text, an
// inner node as name(child,child...). For tests and debugging.
void DumpTree(const ExprSyntaxTree& tree, std::string& out);

// Builds the node-per-allocation form of `tree`.
ozk::shared_ptr<ExprSyntaxTree> MakeSyntaxTree(const FlatExprTree& tree);

}  // namespace EXPRLib
}  // namespace DEDU2
