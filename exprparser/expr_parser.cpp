#include "exprparser/expr_parser.h"

#include <algorithm>
#include <cstring>

namespace DEDU2 {
namespace EXPRLib {

namespace {

const int kTooFewTrees = 1003;
const int kNoTreeAtEnd = 1004;

int InternalError(int code, std::string_view source, std::string& error) {
  error = "interal error: " + std::to_string(code) + ", expr: `";
  error.append(source.data(), source.size());
  error += '`';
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
  // Made in place: a node built aside was copied over in four moves.
  FlatExprTree::Node& node = tree.nodes.emplace_back();
  node.kind = kLeafKinds[lexeme.kind];
  node.name = kLeafNames[lexeme.kind];
  node.literal = std::string_view(text.data() + lexeme.offset, lexeme.length);
  node.firstChild = 0;
  node.childCount = 0;
  node.depth = 1;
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
  FlatExprTree::Node& node = tree.nodes.emplace_back();
  node.kind = action.kind;
  node.name = action.name;
  node.literal = {};
  node.firstChild = firstChild;
  node.childCount = int32_t(count);
  node.depth = depth;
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

namespace {

// Symbols, actions and binary operators of the direct parse below.

constexpr int Symbol(const char* name) {
  size_t n = 0;
  while (name[n] != '\0') ++n;
  return SymbolOfName(name, n);
}
constexpr Action Make(const char* name, int mode, int count) {
  return Action{name, NodeKindOf(name), mode, count};
}

// The binary operators by token symbol: precedence level (0 for other
// symbols, 1 binds loosest) and the action that builds the node.
struct Binary {
  int level = 0;
  Action action{};
};
struct BinaryTable {
  Binary of[kSymbolCount] = {};
};
constexpr BinaryTable MakeBinaryTable() {
  struct Level {
    const char* op;
    int level;
  };
  constexpr Level kLevels[] = {
      {"||", 1},  {"&&", 2},  {"|", 3},   {"^", 4},   {"&", 5},  {"==", 6}, {"!=", 6},
      {"===", 6}, {"!==", 6}, {"<", 7},   {"<=", 7},  {">", 7},  {">=", 7}, {"<<", 8},
      {">>", 8},  {"+", 9},   {"-", 9},   {"*", 10},  {"/", 10}, {"%", 10},
  };
  BinaryTable table;
  for (const Level& entry : kLevels) {
    table.of[Symbol(entry.op)] = Binary{entry.level, Make(entry.op, 0, 2)};
  }
  return table;
}
constexpr BinaryTable kBinary = MakeBinaryTable();

constexpr int kNot = Symbol("!");
constexpr int kTilde = Symbol("~");
constexpr int kMinus = Symbol("-");
constexpr int kQuestion = Symbol("?");
constexpr int kColon = Symbol(":");
constexpr int kComma = Symbol(",");
constexpr int kDot = Symbol(".");
constexpr int kSpread = Symbol("...");
constexpr int kOpenParen = Symbol("(");
constexpr int kCloseParen = Symbol(")");
constexpr int kOpenBracket = Symbol("[");
constexpr int kCloseBracket = Symbol("]");
constexpr int kOpenBrace = Symbol("{");
constexpr int kCloseBrace = Symbol("}");

constexpr Action kNotAction = Make("!", 1, 1);
constexpr Action kTildeAction = Make("~", 1, 1);
constexpr Action kNegAction = Make("-", 1, 1);
constexpr Action kCondAction = Make("?:", 0, 3);
constexpr Action kPathAction = Make("OP_PATH", 0, 1);
constexpr Action kListAction = Make("OP_LIST", 0, 1);
constexpr Action kFuncAction = Make("OP_FUNC", 0, 2);
constexpr Action kDictAction = Make("OP_DICT", 0, 2);
constexpr Action kConcatNone = Make("OP_LIST_CONCAT", 0, 0);
constexpr Action kConcatFirst = Make("OP_LIST_CONCAT", 0, 1);
constexpr Action kConcatNext = Make("OP_LIST_CONCAT", 0, 2);
constexpr Action kExpandAction = Make("OP_EXPAND", 1, 1);
constexpr Action kMakeDictKey = Make("OP_MAKE_DICT", 0, 1);
constexpr Action kMakeDictPair = Make("OP_MAKE_DICT", 0, 2);
constexpr Action kDictConcatAction = Make("OP_DICT_CONCAT", 0, 2);

}  // namespace

// The direct parse: the grammar of structure.cpp written out as recursive
// descent, with the binary levels taken by precedence climbing. It makes the
// leaves and nodes in the order the table parse makes them (each node right
// after its last operand), through the same Leaf and Reduce, so a parse it
// completes gives the very tree of the table parse, in a fifth of the steps.
// It takes only what the grammar takes: anything else, and anything deeper
// than it cares to recurse, it leaves to the table parse, which also words
// every message.
class DirectParse {
 public:
  explicit DirectParse(Parser& parser) : parser_(parser), token_(parser.lexemes.data()) {}

  // The whole text as an expression, or with `attrListForm` as the inside of
  // an object literal.
  bool Run(bool attrListForm) { return (attrListForm ? DictItems() : Expr()) && Is(kEndSymbol); }

 private:
  // Recursion deeper than this (nested brackets, chains of unary operators
  // or conditionals) goes to the table parse, which keeps its own stack.
  static constexpr int kMaxNesting = 128;

  // Counts one level of recursion for as long as it lives.
  class Nest {
   public:
    explicit Nest(int& nesting) : nesting_(++nesting) {}
    ~Nest() { --nesting_; }
    bool TooDeep() const { return nesting_ > kMaxNesting; }

   private:
    int& nesting_;
  };

  bool Is(int symbol) const { return token_->symbol == symbol; }
  bool Take(int symbol) {
    if (token_->symbol != symbol) return false;
    ++token_;
    return true;
  }
  bool Leaf() {
    parser_.Leaf(*token_++);
    return true;
  }
  bool Reduce(const Action& action) { return parser_.Reduce(action, error_) == 0; }

  // Expr -> OrExpr CondTail.
  bool Expr() {
    const Nest nest(nesting_);
    return !nest.TooDeep() && Operators(1) && CondTail();
  }
  // CondTail -> "?" OrExpr CondTail ":" OrExpr CondTail <?: 3> | nothing.
  bool CondTail() {
    if (!Is(kQuestion)) return true;
    const Nest nest(nesting_);
    if (nest.TooDeep()) return false;
    ++token_;
    return Operators(1) && CondTail() && Take(kColon) && Operators(1) && CondTail() &&
           Reduce(kCondAction);
  }
  // The binary levels from `minLevel` up: an operand, then each operator of
  // that level or above with the operand of the levels above it.
  bool Operators(int minLevel) {
    if (!Unary()) return false;
    for (;;) {
      const int symbol = token_->symbol;
      if (symbol < 0 || symbol >= kSymbolCount) return true;
      const Binary& op = kBinary.of[symbol];
      if (op.level < minLevel) return true;  // level 0: not an operator
      ++token_;
      if (!Operators(op.level + 1) || !Reduce(op.action)) return false;
    }
  }
  // UnaryExpr -> "!" UnaryExpr <!> | "~" UnaryExpr <~> | NegExpr.
  bool Unary() {
    const Action* action = Is(kNot) ? &kNotAction : Is(kTilde) ? &kTildeAction : nullptr;
    if (!action) return Neg();
    const Nest nest(nesting_);
    if (nest.TooDeep()) return false;
    ++token_;
    return Unary() && Reduce(*action);
  }
  // NegExpr -> "-" NegExpr <-> | Primary.
  bool Neg() {
    if (!Is(kMinus)) return Primary();
    const Nest nest(nesting_);
    if (nest.TooDeep()) return false;
    ++token_;
    return Neg() && Reduce(kNegAction);
  }
  // Primary -> literal | $VAR <OP_PATH> PostfixTail
  //          | "[" ListItems "]" <OP_LIST> PostfixTail | "(" Expr ")" | "{" DictItems "}".
  bool Primary() {
    const int symbol = token_->symbol;
    if (symbol == kDecimalSymbol || symbol == kStringSymbol || symbol == kKeywordSymbol) {
      return Leaf();
    }
    if (symbol == kVarSymbol) {
      Leaf();
      if (!Reduce(kPathAction)) return false;
      // Most names stand alone: the call is spared when no postfix follows.
      const int next = token_->symbol;
      return (next != kDot && next != kOpenParen && next != kOpenBracket) || PostfixTail();
    }
    const Nest nest(nesting_);
    if (nest.TooDeep()) return false;
    if (Take(kOpenBracket)) {
      return ListItems() && Take(kCloseBracket) && Reduce(kListAction) && PostfixTail();
    }
    if (Take(kOpenParen)) return Expr() && Take(kCloseParen);
    if (Take(kOpenBrace)) return DictItems() && Take(kCloseBrace);
    return false;
  }
  // PostfixTail -> "(" ListItems ")" <OP_FUNC> | "." $VAR <OP_DICT>
  //              | "[" Expr "]" <OP_DICT>, each followed by PostfixTail; or nothing.
  bool PostfixTail() {
    for (;;) {
      if (Take(kDot)) {
        if (!Is(kVarSymbol) || !Leaf() || !Reduce(kDictAction)) return false;
      } else if (Take(kOpenParen)) {
        if (!ListItems() || !Take(kCloseParen) || !Reduce(kFuncAction)) return false;
      } else if (Take(kOpenBracket)) {
        if (!Expr() || !Take(kCloseBracket) || !Reduce(kDictAction)) return false;
      } else {
        return true;
      }
    }
  }
  // ListItems -> Expr <OP_LIST_CONCAT 1> ListTail | <OP_LIST_CONCAT 0> ListTail (before
  // "$", ")" or "]"); ListTail -> "," Expr <OP_LIST_CONCAT 2> ListTail | nothing.
  bool ListItems() {
    const int symbol = token_->symbol;
    if (symbol == kEndSymbol || symbol == kCloseParen || symbol == kCloseBracket) {
      if (!Reduce(kConcatNone)) return false;
    } else if (StartsExpr(symbol)) {
      if (!Expr() || !Reduce(kConcatFirst)) return false;
    } else {
      return false;
    }
    while (Take(kComma)) {
      if (!Expr() || !Reduce(kConcatNext)) return false;
    }
    return true;
  }
  static bool StartsExpr(int symbol) {
    return symbol == kNot || symbol == kDecimalSymbol || symbol == kKeywordSymbol ||
           symbol == kStringSymbol || symbol == kVarSymbol || symbol == kOpenParen ||
           symbol == kMinus || symbol == kOpenBracket || symbol == kOpenBrace ||
           symbol == kTilde;
  }
  // DictItems -> DictItem DictTail; DictTail -> "," DictItem <OP_DICT_CONCAT> DictTail
  // | nothing.
  bool DictItems() {
    if (!DictItem()) return false;
    while (Take(kComma)) {
      if (!DictItem() || !Reduce(kDictConcatAction)) return false;
    }
    return true;
  }
  // DictItem -> $VAR DictValue | "..." Expr <OP_EXPAND>; DictValue -> ":" Expr
  // <OP_MAKE_DICT 2> | <OP_MAKE_DICT 1> (before "$", "," or "}").
  bool DictItem() {
    if (Take(kSpread)) return Expr() && Reduce(kExpandAction);
    if (!Is(kVarSymbol)) return false;
    Leaf();
    if (Take(kColon)) return Expr() && Reduce(kMakeDictPair);
    const int symbol = token_->symbol;
    if (symbol == kEndSymbol || symbol == kComma || symbol == kCloseBrace) {
      return Reduce(kMakeDictKey);
    }
    return false;
  }

  Parser& parser_;
  const Lexeme* token_;
  int nesting_ = 0;
  std::string error_;  // Reduce's message; the table parse words its own
};

bool Parser::ParseDirect(bool attrListForm) { return DirectParse(*this).Run(attrListForm); }

int Parser::Prepare(std::string_view source, std::string& error, bool copy) {
  const void* nul = std::memchr(source.data(), '\0', source.size());
  if (nul) source = source.substr(0, size_t(static_cast<const char*>(nul) - source.data()));
  if (copy) {
    ownText.assign(source.data(), source.size());
    text = ownText;
  } else {
    text = source;
  }
  trees.clear();
  tree.Clear();
  tree.literalBytes = text.size();
  parsed = false;
  if (result) result = ozk::shared_ptr<ExprSyntaxTree>();

  // A short text (every one in practice) is cut into `lexemes` as it stands,
  // which only ever grows: room for a lexeme per byte and the end.
  int tokenized;
  if (Tokenizer::IsShort(text.size())) {
    if (lexemes.size() < text.size() + 1) lexemes.resize(text.size() + 1);
    tokenized = Tokenizer::ScanShort(text.data(), text.size(), lexemes.data(), lexemeCount, error);
  } else {
    lexemes.clear();
    tokenized = Tokenizer::Scan(text.data(), text.size(), lexemes, error);
    lexemeCount = lexemes.size();
    lexemes.emplace_back();
  }
  if (tokenized != 0) return tokenized;
  if (lexemeCount == 0) {
    // Nothing but blanks and comments: one nameless node.
    tree.nodes.push_back(FlatExprTree::Node{kOperatorNode, {}, {}, 0, 0, 1});
    tree.root = 0;
    parsed = true;
    return 1;
  }
  lexemes[lexemeCount++] = Lexeme{kEndSymbol, kEndToken, uint32_t(text.size()), 0};
  return 0;
}

int Parser::Parse(std::string_view source, std::string& error, bool attrListForm) {
  return ParseText(source, error, attrListForm, true);
}

int Parser::ParseInPlace(std::string_view source, std::string& error, bool attrListForm) {
  return ParseText(source, error, attrListForm, false);
}

int Parser::ParseText(std::string_view source, std::string& error, bool attrListForm, bool copy) {
  const int prepared = Prepare(source, error, copy);
  if (prepared != 0) return prepared == 1 ? 0 : prepared;
  if (ParseDirect(attrListForm)) {
    tree.root = trees.back().node;
    parsed = true;
    return 0;
  }
  trees.clear();
  tree.Clear();
  tree.literalBytes = text.size();
  return ParseLexemes(error, attrListForm);
}

int Parser::ParseByTable(std::string_view source, std::string& error, bool attrListForm) {
  const int prepared = Prepare(source, error);
  if (prepared != 0) return prepared == 1 ? 0 : prepared;
  return ParseLexemes(error, attrListForm);
}

int Parser::ParseLexemes(std::string& error, bool attrListForm) {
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
  const Lexeme* const endToken = token + (lexemeCount - 1);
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

size_t Parser::RenderOpsAt(std::string& buffer, size_t at, bool& dataDependent) const {
  return parsed ? EXPRLib::RenderOpsAt(tree, tree.root, buffer, at, dataDependent) : at;
}

}  // namespace EXPRLib
}  // namespace DEDU2
