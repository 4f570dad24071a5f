#include "exprparser/expr_parser.h"

#include <algorithm>
#include <cstring>

namespace DEDU2 {
namespace EXPRLib {

namespace {

const int kTooFewTrees = 1003;
const int kNoTreeAtEnd = 1004;

int InternalError(int code, const std::string& source, std::string& error) {
  error = "interal error: " + std::to_string(code) + ", expr: `" + source + "`";
  return code;
}

// Grammar names of the leaf kinds, by token kind.
const std::string_view kLeafNames[] = {"", "$DECIMAL", "$STRING", "$VAR", "$KEYWORD"};
const ExprNodeKind kLeafKinds[] = {kOperatorNode, kDecimalLeaf, kStringLeaf, kVarLeaf,
                                   kKeywordLeaf};

}  // namespace

void Parser::Leaf(const Lexeme& lexeme) {
  FlatExprTree::Node node;
  node.kind = kLeafKinds[lexeme.kind];
  node.name = kLeafNames[lexeme.kind];
  node.literal = std::string_view(text.data() + lexeme.offset, lexeme.length);
  node.firstChild = 0;
  node.childCount = 0;
  node.depth = 1;
  trees.push_back(int32_t(tree.nodes.size()));
  tree.nodes.push_back(node);
}

int Parser::Reduce(const Action& action, std::string& error) {
  const size_t count = action.count < 0 ? 0 : size_t(action.count);
  if (trees.size() < count) return InternalError(kTooFewTrees, text, error);
  const size_t first = trees.size() - count;
  FlatExprTree::Node node;
  node.kind = action.kind;
  node.name = action.name;
  node.firstChild = int32_t(tree.children.size());
  node.childCount = int32_t(count);
  int32_t depth = 0;
  for (size_t i = first; i < trees.size(); ++i) {
    depth = std::max(depth, tree.nodes[size_t(trees[i])].depth);
  }
  node.depth = depth + 1;
  if (node.depth > kMaxTreeDepth) {
    error = "nesting too deep";
    return -1;
  }
  tree.children.insert(tree.children.end(), trees.begin() + long(first), trees.end());
  if (action.mode == 1) std::reverse(tree.children.end() - long(count), tree.children.end());
  trees.resize(first);
  trees.push_back(int32_t(tree.nodes.size()));
  tree.nodes.push_back(node);
  return 0;
}

int Parser::Parse(const std::string& source, const std::string& /*fileName*/, int /*line*/,
                  int /*column*/, std::string& error, bool attrListForm) {
  return Parse(std::string_view(source), error, attrListForm);
}

int Parser::Parse(std::string_view source, std::string& error, bool attrListForm) {
  const void* nul = std::memchr(source.data(), '\0', source.size());
  if (nul) source = source.substr(0, size_t(static_cast<const char*>(nul) - source.data()));
  text.assign(source.data(), source.size());
  lexemes.clear();
  symbols.clear();
  trees.clear();
  tree.Clear();
  parsed = false;
  result = ozk::shared_ptr<ExprSyntaxTree>();

  const int tokenized = Tokenizer::Scan(text.data(), text.size(), lexemes, error);
  if (tokenized != 0) return tokenized;
  if (lexemes.empty()) {
    // Nothing but blanks and comments: one nameless node.
    tree.nodes.push_back(FlatExprTree::Node{kOperatorNode, {}, {}, 0, 0, 1});
    tree.root = 0;
    parsed = true;
    return 0;
  }
  lexemes.push_back(Lexeme{kEndSymbol, kEndToken, uint32_t(text.size()), 0});

  const TransitTable& table = TransitTable::GetInstance();
  symbols.push_back(kEndSymbol);
  symbols.push_back(SymbolCode(kNonTerminalBase + (attrListForm ? TransitTable::GetAttrListNTType()
                                                                : TransitTable::GetExprNTType())));

  size_t position = 0;
  const size_t last = lexemes.size() - 1;
  while (!symbols.empty()) {
    // The end terminal sits at the bottom of the stack, so the read position
    // never passes the end token while symbols remain.
    const Lexeme& token = lexemes[std::min(position, last)];
    const SymbolCode top = symbols.back();
    switch (ClassOf(top)) {
      case kTerminalClass:
        if (top != token.symbol) {
          error = "error at token `";
          error.append(token.kind == kEndToken ? "$" : text.data() + token.offset,
                       token.kind == kEndToken ? 1 : token.length);
          error += '`';
          return -1;
        }
        symbols.pop_back();
        ++position;
        if (token.kind >= kNumberToken && token.kind <= kKeywordToken) Leaf(token);
        break;
      case kActionClass: {
        symbols.pop_back();
        const int reduced = Reduce(table.GetAction(top), error);
        if (reduced != 0) return reduced;
        break;
      }
      case kNonTerminalClass: {
        const SymbolCode* end = nullptr;
        const SymbolCode* rhs = table.Find(top - kNonTerminalBase, token.symbol, &end);
        if (!rhs) {
          error = "unexpected token `";
          error.append(token.kind == kEndToken ? "$" : text.data() + token.offset,
                       token.kind == kEndToken ? 1 : token.length);
          error += '`';
          return -1;
        }
        symbols.pop_back();
        symbols.insert(symbols.end(), rhs, end);
        break;
      }
      case kEpsClass:
        symbols.pop_back();
        break;
    }
  }
  if (trees.empty()) return InternalError(kNoTreeAtEnd, text, error);
  tree.root = trees.back();
  parsed = true;
  return 0;
}

ozk::shared_ptr<ExprSyntaxTree> Parser::GetParsed() const {
  if (parsed && !result) result = MakeSyntaxTree(tree);
  return result;
}

void Parser::RenderOps(std::string& out, bool& dataDependent) const {
  if (parsed) EXPRLib::RenderOps(tree, tree.root, out, dataDependent);
}

}  // namespace EXPRLib
}  // namespace DEDU2
