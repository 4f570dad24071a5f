#include "exprparser/expr_op_printer.h"

#include <sstream>

#include "comm/rewritor.h"

namespace DEDU2 {
namespace EXPRLib {

namespace {

enum NodeKind {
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
  kNodeKindCount,
  kOtherLeaf = kNodeKindCount,  // an unknown "$" name: empty body
  kOtherStructural,             // an unknown "OP_" name: empty body
  kOperatorNode,                // everything else: [2,'<op>'],<operands>
};

struct NamedKind {
  const char* name;
  NodeKind kind;
};

const NamedKind kNodeNames[] = {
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
static_assert(sizeof(kNodeNames) / sizeof(kNodeNames[0]) == kNodeKindCount,
              "one name per node kind");

NodeKind KindOf(const std::string& name) {
  if (name.empty() || (name[0] != '$' && name.compare(0, 3, "OP_") != 0)) return kOperatorNode;
  for (const NamedKind& entry : kNodeNames) {
    if (name == entry.name) return entry.kind;
  }
  return name[0] == '$' ? kOtherLeaf : kOtherStructural;
}

// Writes the body of a string constant: the bytes between the quotes of the
// source literal, encoded for a single-quoted JavaScript literal. A string cut
// at a newline has no closing quote; an escaped quote never closes.
void WriteStringBody(const std::string& literal, std::stringstream& out) {
  if (literal.empty()) return;
  const char quote = literal[0];
  size_t i = 1;
  while (i < literal.size() && literal[i] != quote) i += literal[i] == '\\' ? 2 : 1;
  const size_t end = i < literal.size() ? i : literal.size();
  DEDU2::Rewrite::ToStringCode(literal.c_str() + 1, int(end - 1), out);
}

// Writes "," and the op-code array of each child.
void WriteChildren(const ExprSyntaxTree& node, std::stringstream& out, bool& dataDependent) {
  for (const auto& child : node.children) {
    out << ',';
    child->RenderAsOps(out, dataDependent);
  }
}

}  // namespace

void OutputAsStringOrKeyWord(std::stringstream& out, const std::string& name, bool& dataDependent) {
  if (name == "true" || name == "false") {
    out << OPShort::CONST << ',' << name;
    return;
  }
  dataDependent = true;
  if (name == "$global") {
    out << OPShort::CS_GLOBAL;
    return;
  }
  // Names hold only letters, digits, '$' and '_', so they need no encoding.
  out << OPShort::NAME << ",'" << name << '\'';
}

// Recursion follows the tree depth, which the parser bounds.
int ExprSyntaxTree::RenderAsOps(std::stringstream& out, bool& dataDependent) const {
  out << '[';
  switch (KindOf(name)) {
    case kVarLeaf:
      OutputAsStringOrKeyWord(out, token.GetLiteral(), dataDependent);
      break;
    case kStringLeaf:
      out << OPShort::CONST << ",'";
      if (token.literal) WriteStringBody(*token.literal, out);
      out << '\'';
      break;
    case kDecimalLeaf:
    case kKeywordLeaf:
      out << OPShort::CONST << ',' << token.GetLiteral();
      break;
    case kPathNode:
      if (children.size() == 1) {
        out << '[' << OPShort::GET_FROM_ENV << "],";
        children[0]->RenderAsOps(out, dataDependent);
      }
      break;
    case kListNode:
      out << '[' << OPShort::MAKE_LIST << "],";
      if (!children.empty()) children[0]->RenderAsOps(out, dataDependent);
      break;
    case kListConcatNode:
      out << '[' << OPShort::CON_LIST << ']';
      WriteChildren(*this, out, dataDependent);
      break;
    case kDictConcatNode:
      out << '[' << OPShort::UNION_KV << ']';
      WriteChildren(*this, out, dataDependent);
      break;
    case kMakeDictNode:
      out << '[' << OPShort::MAKE_KV << ']';
      if (children.empty()) break;
      // The key is a name leaf, written raw; a shorthand key is also its value.
      out << ",'" << children[0]->token.GetLiteral() << "',";
      if (children.size() > 1) {
        children[1]->RenderAsOps(out, dataDependent);
      } else {
        out << "[[" << OPShort::GET_FROM_ENV << "],";
        children[0]->RenderAsOps(out, dataDependent);
        out << ']';
      }
      break;
    case kExpandNode:
      out << '[' << OPShort::EX_DICT << "],";
      if (!children.empty()) children[0]->RenderAsOps(out, dataDependent);
      break;
    case kDictNode:
      out << '[' << OPShort::GET_NAME << ']';
      WriteChildren(*this, out, dataDependent);
      break;
    case kFuncNode:
      out << '[' << OPShort::DO_FUNC << ']';
      WriteChildren(*this, out, dataDependent);
      break;
    case kOtherLeaf:
    case kOtherStructural:
      break;
    case kOperatorNode:
      out << '[' << OPShort::AOP << ",'" << name << "'],";
      for (size_t i = 0; i < children.size(); ++i) {
        if (i) out << ',';
        children[i]->RenderAsOps(out, dataDependent);
      }
      break;
  }
  out << ']';
  return 0;
}

}  // namespace EXPRLib
}  // namespace DEDU2
