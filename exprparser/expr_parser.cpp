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

int Parser::Unexpected(const char* what, const Lexeme& token, std::string& error) const {
  error = what;
  if (token.kind == kEndToken) {
    error += '$';
  } else {
    error.append(text.data() + token.offset, token.length);
  }
  error += '`';
  return -1;
}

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
  // The symbol stack is the front of `symbols`, which only ever grows; a plain
  // array with its own depth costs half as many instructions per step as
  // vector pushes and pops.
  if (symbols.size() < kInitialStack) symbols.resize(kInitialStack);
  SymbolCode* stack = symbols.data();
  size_t depth = 0;
  stack[depth++] = kEndSymbol;
  stack[depth++] = SymbolCode(kNonTerminalBase + (attrListForm ? TransitTable::GetAttrListNTType()
                                                               : TransitTable::GetExprNTType()));

  // The end terminal sits at the bottom of the stack, so the read position
  // never passes the end token while symbols remain.
  const Lexeme* token = lexemes.data();
  const Lexeme* const endToken = token + (lexemes.size() - 1);
  while (depth) {
    const SymbolCode top = stack[--depth];
    switch (ClassOf(top)) {
      case kTerminalClass:
        if (top != token->symbol) return Unexpected("error at token `", *token, error);
        if (token->kind >= kNumberToken && token->kind <= kKeywordToken) Leaf(*token);
        if (token != endToken) ++token;
        break;
      case kActionClass: {
        const int reduced = Reduce(table.GetAction(top), error);
        if (reduced != 0) return reduced;
        break;
      }
      case kNonTerminalClass: {
        const SymbolCode* end = nullptr;
        const SymbolCode* rhs = table.Find(top - kNonTerminalBase, token->symbol, &end);
        if (!rhs) return Unexpected("unexpected token `", *token, error);
        const size_t length = size_t(end - rhs);
        if (depth + length > symbols.size()) {
          symbols.resize(2 * (depth + length));
          stack = symbols.data();
        }
        for (size_t i = 0; i < length; ++i) stack[depth + i] = rhs[i];
        depth += length;
        break;
      }
      case kEpsClass:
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
