#include "exprparser/expr_parser.h"

#include <algorithm>

namespace DEDU2 {
namespace EXPRLib {

namespace {

const int kTooFewTrees = 1003;
const int kNoTreeAtEnd = 1004;

int InternalError(int code, const std::string& source, std::string& error) {
  error = "interal error: " + std::to_string(code) + ", expr: `" + source + "`";
  return code;
}

}  // namespace

int Parser::Reduce(const Action& action, const std::string& source, std::string& error) {
  const size_t count = action.count < 0 ? 0 : size_t(action.count);
  if (trees.size() < count) return InternalError(kTooFewTrees, source, error);
  ozk::shared_ptr<ExprSyntaxTree> node(new ExprSyntaxTree);
  node->name = action.name;
  const size_t first = trees.size() - count;
  node->children.assign(trees.begin() + first, trees.end());
  if (action.mode == 1) std::reverse(node->children.begin(), node->children.end());
  const int depth = 1 + (count ? *std::max_element(depths.begin() + first, depths.end()) : 0);
  if (depth > kMaxTreeDepth) {
    error = "nesting too deep";
    return -1;
  }
  trees.resize(first);
  depths.resize(first);
  trees.push_back(node);
  depths.push_back(depth);
  return 0;
}

int Parser::Parse(const std::string& source, const std::string& fileName, int line, int column,
                  std::string& error, bool attrListForm) {
  symbols.clear();
  trees.clear();
  depths.clear();
  result = ozk::shared_ptr<ExprSyntaxTree>();

  std::vector<Token> tokens;
  Tokenizer tokenizer(source.c_str(), fileName.c_str(), line, column);
  const int tokenized = tokenizer.GetTokens(tokens, error);
  if (tokenized != 0) return tokenized;
  if (tokens.empty()) {
    // Nothing but blanks and comments.
    result = ozk::shared_ptr<ExprSyntaxTree>(new ExprSyntaxTree);
    return 0;
  }
  Token end;
  end.kind = kEndToken;
  tokens.push_back(end);

  const TransitTable& table = TransitTable::GetInstance();
  symbols.push_back(ozk::shared_ptr<Base>(new Terminal("$")));
  symbols.push_back(ozk::shared_ptr<Base>(new NonTerminal(
      attrListForm ? TransitTable::GetAttrListNTType() : TransitTable::GetExprNTType())));

  size_t position = 0;
  while (!symbols.empty()) {
    // The end terminal sits at the bottom of the stack, so the read position
    // never passes the end token while symbols remain.
    const Token& token = tokens[std::min(position, tokens.size() - 1)];
    ozk::shared_ptr<Base> top = symbols.back();
    switch (static_cast<SymbolClass>(top->GetClass())) {
      case kTerminalClass: {
        const Terminal& terminal = static_cast<const Terminal&>(*top);
        if (terminal.GetLiteral() != token.GetTokenName()) {
          error = std::string("error at token `") + token.GetLiteral() + "`";
          return -1;
        }
        symbols.pop_back();
        ++position;
        if (token.kind >= kNumberToken && token.kind <= kKeywordToken) {
          ozk::shared_ptr<ExprSyntaxTree> leaf(new ExprSyntaxTree);
          leaf->name = token.GetTokenName();
          leaf->token = token;
          trees.push_back(leaf);
          depths.push_back(1);
        }
        break;
      }
      case kActionClass: {
        symbols.pop_back();
        const int reduced = Reduce(static_cast<const Action&>(*top), source, error);
        if (reduced != 0) return reduced;
        break;
      }
      case kNonTerminalClass: {
        const int type = static_cast<const NonTerminal&>(*top).GetType();
        const BNF* rhs = table.Find(type, token.GetTokenName());
        if (!rhs) {
          error = std::string("unexpected token `") + token.GetLiteral() + "`";
          return -1;
        }
        symbols.pop_back();
        for (auto it = rhs->rbegin(); it != rhs->rend(); ++it) {
          if ((*it)->GetClass() == kEpsClass) break;
          symbols.push_back(*it);
        }
        break;
      }
      case kEpsClass:
        symbols.pop_back();
        break;
    }
  }
  if (trees.empty()) return InternalError(kNoTreeAtEnd, source, error);
  result = trees.back();
  return 0;
}

}  // namespace EXPRLib
}  // namespace DEDU2
