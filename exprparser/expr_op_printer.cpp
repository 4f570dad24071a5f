#include "exprparser/expr_op_printer.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "comm/rewritor.h"

namespace DEDU2 {
namespace EXPRLib {

namespace {

// Writes the body of a string constant: the bytes between the quotes of the
// source literal, encoded for a single-quoted JavaScript literal. A string cut
// at a newline has no closing quote; an escaped quote never closes.
void WriteStringBody(std::string_view literal, std::string& out) {
  if (literal.empty()) return;
  const char quote = literal[0];
  size_t i = 1;
  while (i < literal.size() && literal[i] != quote) i += literal[i] == '\\' ? 2 : 1;
  const size_t end = i < literal.size() ? i : literal.size();
  DEDU2::Rewrite::AppendStringCode(literal.data() + 1, end - 1, out);
}

// Writes "[", the op code and `tail`.
void Bracketed(std::string& out, const char* op, const char* tail) {
  out += '[';
  out += op;
  out += tail;
}

// Writes "," and the op-code array of each child.
void WriteChildren(const FlatExprTree& tree, const FlatExprTree::Node& node, std::string& out,
                   bool& dataDependent) {
  for (int32_t i = 0; i < node.childCount; ++i) {
    out += ',';
    RenderOps(tree, tree.children[size_t(node.firstChild + i)], out, dataDependent);
  }
}

// Adds `node` and its subtree to `flat`; returns the index of its node. The
// views point into `node`, which must outlive `flat`.
int32_t Flatten(const ExprSyntaxTree& node, FlatExprTree& flat) {
  std::vector<int32_t> kids;
  kids.reserve(node.children.size());
  int32_t depth = 0;
  for (const auto& child : node.children) {
    kids.push_back(Flatten(*child, flat));
    depth = std::max(depth, flat.nodes[size_t(kids.back())].depth);
  }
  FlatExprTree::Node n;
  n.kind = NodeKindOf(node.name);
  n.name = node.name;
  n.literal = n.kind == kStringLeaf ? std::string_view(node.token.literal)
                                    : std::string_view(node.token.GetLiteral());
  n.firstChild = int32_t(flat.children.size());
  n.childCount = int32_t(kids.size());
  n.depth = depth + 1;
  flat.children.insert(flat.children.end(), kids.begin(), kids.end());
  flat.nodes.push_back(n);
  return int32_t(flat.nodes.size() - 1);
}

}  // namespace

void OutputAsStringOrKeyWord(std::string& out, std::string_view name, bool& dataDependent) {
  if (name == "true" || name == "false") {
    out += OPShort::CONST;
    out += ',';
    out += name;
    return;
  }
  dataDependent = true;
  if (name == "$global") {
    out += OPShort::CS_GLOBAL;
    return;
  }
  // Names hold only letters, digits, '$' and '_', so they need no encoding.
  out += OPShort::NAME;
  out += ",'";
  out += name;
  out += '\'';
}

void OutputAsStringOrKeyWord(std::stringstream& out, const std::string& name, bool& dataDependent) {
  std::string text;
  OutputAsStringOrKeyWord(text, name, dataDependent);
  out << text;
}

// Recursion follows the tree depth, which the parser bounds.
void RenderOps(const FlatExprTree& tree, int32_t index, std::string& out, bool& dataDependent) {
  const FlatExprTree::Node& node = tree.nodes[size_t(index)];
  auto child = [&](int32_t i) { return tree.children[size_t(node.firstChild + i)]; };
  out += '[';
  switch (node.kind) {
    case kVarLeaf:
      OutputAsStringOrKeyWord(out, node.literal, dataDependent);
      break;
    case kStringLeaf:
      out += OPShort::CONST;
      out += ",'";
      WriteStringBody(node.literal, out);
      out += '\'';
      break;
    case kDecimalLeaf:
    case kKeywordLeaf:
      out += OPShort::CONST;
      out += ',';
      out += node.literal;
      break;
    case kPathNode:
      if (node.childCount == 1) {
        Bracketed(out, OPShort::GET_FROM_ENV, "],");
        RenderOps(tree, child(0), out, dataDependent);
      }
      break;
    case kListNode:
      Bracketed(out, OPShort::MAKE_LIST, "],");
      if (node.childCount) RenderOps(tree, child(0), out, dataDependent);
      break;
    case kListConcatNode:
      Bracketed(out, OPShort::CON_LIST, "]");
      WriteChildren(tree, node, out, dataDependent);
      break;
    case kDictConcatNode:
      Bracketed(out, OPShort::UNION_KV, "]");
      WriteChildren(tree, node, out, dataDependent);
      break;
    case kMakeDictNode:
      Bracketed(out, OPShort::MAKE_KV, "]");
      if (!node.childCount) break;
      // The key is a name leaf, written raw; a shorthand key is also its value.
      out += ",'";
      out += tree.nodes[size_t(child(0))].literal;
      out += "',";
      if (node.childCount > 1) {
        RenderOps(tree, child(1), out, dataDependent);
      } else {
        out += '[';
        Bracketed(out, OPShort::GET_FROM_ENV, "],");
        RenderOps(tree, child(0), out, dataDependent);
        out += ']';
      }
      break;
    case kExpandNode:
      Bracketed(out, OPShort::EX_DICT, "],");
      if (node.childCount) RenderOps(tree, child(0), out, dataDependent);
      break;
    case kDictNode:
      Bracketed(out, OPShort::GET_NAME, "]");
      WriteChildren(tree, node, out, dataDependent);
      break;
    case kFuncNode:
      Bracketed(out, OPShort::DO_FUNC, "]");
      WriteChildren(tree, node, out, dataDependent);
      break;
    case kOtherLeaf:
    case kOtherStructural:
      break;
    case kOperatorNode:
      out += '[';
      out += OPShort::AOP;
      out += ",'";
      out += node.name;
      out += "'],";
      for (int32_t i = 0; i < node.childCount; ++i) {
        if (i) out += ',';
        RenderOps(tree, child(i), out, dataDependent);
      }
      break;
  }
  out += ']';
}

int ExprSyntaxTree::RenderAsOps(std::string& out, bool& dataDependent) const {
  FlatExprTree flat;
  flat.root = Flatten(*this, flat);
  RenderOps(flat, flat.root, out, dataDependent);
  return 0;
}

int ExprSyntaxTree::RenderAsOps(std::stringstream& out, bool& dataDependent) const {
  std::string text;
  RenderAsOps(text, dataDependent);
  out << text;
  return 0;
}

}  // namespace EXPRLib
}  // namespace DEDU2
