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

// Leaf and Reduce run for every node, from the one loop in Parse; inlined
// there they cost a third less than as calls.
#if defined(__GNUC__)
#define QZ_EXPR_INLINE inline __attribute__((always_inline))
#else
#define QZ_EXPR_INLINE inline
#endif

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

QZ_EXPR_INLINE void Parser::Leaf(const Lexeme& lexeme) {
  trees.push_back(Pending{int32_t(tree.nodes.size()), 1});
  tree.nodes.push_back(FlatExprTree::Node{
      kLeafKinds[lexeme.kind], kLeafNames[lexeme.kind],
      std::string_view(text.data() + lexeme.offset, lexeme.length), 0, 0, 1});
}

QZ_EXPR_INLINE int Parser::Reduce(const Action& action, std::string& error) {
  const size_t count = action.count < 0 ? 0 : size_t(action.count);
  const size_t end = trees.size();
  if (end < count) return InternalError(kTooFewTrees, text, error);
  const size_t first = end - count;
  const Pending* taken = trees.data();
  int32_t depth = 0;
  for (size_t i = first; i < end; ++i) depth = std::max(depth, taken[i].depth);
  ++depth;
  if (depth > kMaxTreeDepth) {
    error = "nesting too deep";
    return -1;
  }
  const int32_t firstChild = int32_t(tree.children.size());
  if (action.mode == 1) {
    for (size_t i = end; i > first; --i) tree.children.push_back(taken[i - 1].node);
  } else {
    for (size_t i = first; i < end; ++i) tree.children.push_back(taken[i].node);
  }
  const Pending made{int32_t(tree.nodes.size()), depth};
  tree.nodes.push_back(
      FlatExprTree::Node{action.kind, action.name, {}, firstChild, int32_t(count), depth});
  if (count != 0) {
    trees[first] = made;
    trees.resize(first + 1);
  } else {
    trees.push_back(made);
  }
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
  // vector pushes and pops. It keeps room for one copy block past its top.
  if (symbols.size() < kInitialStack) symbols.resize(kInitialStack);
  SymbolCode* stack = symbols.data();
  size_t depth = 0;
  stack[depth++] = kEndSymbol;
  stack[depth++] = SymbolCode(kNonTerminalBase + (attrListForm ? TransitTable::GetAttrListNTType()
                                                               : TransitTable::GetExprNTType()));

  // The end terminal sits at the bottom of the stack, so the read position
  // never passes the end token while symbols remain. `steps` is the table
  // column of the token at the read position.
  const Lexeme* token = lexemes.data();
  const Lexeme* const endToken = token + (lexemes.size() - 1);
  const uint32_t* steps = table.Steps(token->symbol);
  while (depth) {
    const uint32_t step = steps[stack[--depth]];
    switch (step & TransitTable::kStepKindMask) {
      case TransitTable::kExpandStep: {
        const size_t length = TransitTable::LengthOf(step);
        if (depth + length + TransitTable::kCopyBlock > symbols.size()) {
          symbols.resize(2 * (depth + length + TransitTable::kCopyBlock));
          stack = symbols.data();
        }
        // Whole blocks: the symbols past the length are overwritten later or
        // never read.
        const SymbolCode* rhs = table.RhsOf(step);
        for (size_t i = 0; i < length; i += TransitTable::kCopyBlock) {
          std::memcpy(stack + depth + i, rhs + i, TransitTable::kCopyBlock * sizeof(SymbolCode));
        }
        depth += length;
        break;
      }
      case TransitTable::kEmptyStep:
        break;
      case TransitTable::kMatchStep:
        if (token->kind >= kNumberToken && token->kind <= kKeywordToken) Leaf(*token);
        if (token != endToken) {
          ++token;
          steps = table.Steps(token->symbol);
        }
        break;
      case TransitTable::kReduceStep: {
        const int reduced = Reduce(table.ActionOf(step), error);
        if (reduced != 0) return reduced;
        break;
      }
      case TransitTable::kMismatchStep:
        return Unexpected("error at token `", *token, error);
      default:
        return Unexpected("unexpected token `", *token, error);
    }
  }
  if (trees.empty()) return InternalError(kNoTreeAtEnd, text, error);
  tree.root = trees.back().node;
  parsed = true;
  return 0;
}

ozk::shared_ptr<ExprSyntaxTree> Parser::GetParsed() const {
  if (parsed && !result) result = MakeSyntaxTree(tree);
  return result;
}

void Parser::RenderOps(std::string& out, bool& dataDependent) const {
  if (parsed) EXPRLib::RenderOps(tree, tree.root, out, dataDependent, scratch);
}

}  // namespace EXPRLib
}  // namespace DEDU2
