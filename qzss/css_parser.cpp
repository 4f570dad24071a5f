#include "qzss/css_parser.h"

#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "qzss/css_token_scan.h"

namespace QZSS {
namespace CSSTreeLib {

namespace {

// A grammar symbol as written in the productions below.
struct Symbol {
  enum Kind { kTerminal, kNonTerminal, kReduce, kAttach, kEmpty } kind;
  const char* name;  // terminal or node name
  int number;        // non-terminal number or reduce count
};

// The id of a name of the grammar below; every one has an id.
NameId NameOf(const char* text) {
  const NameId id = NodeName::Find(text);
  if (id == kNoName) std::abort();
  return id;
}

// Production builders, so that the grammar below reads like its table.
Symbol T(const char* literal) { return {Symbol::kTerminal, literal, 0}; }
Symbol N(int type) { return {Symbol::kNonTerminal, "", type}; }
Symbol R(const char* name, int count) { return {Symbol::kReduce, name, count}; }
Symbol Attach() { return {Symbol::kAttach, "", 0}; }
Symbol E() { return {Symbol::kEmpty, "", 0}; }

using Names = std::vector<const char*>;

Names Join(Names a, const Names& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Non-terminal numbers.
enum : int {
  kDeclarationListTail = 1,
  kInnerSelector = 2,
  kRuleListTail = 3,
  kAttrValueAfterPipe = 4,
  kPseudo = 5,
  kNthExpressionTail = 6,
  kAttrAfterTilde = 7,
  kDeclaration = 8,
  kSelectorListTail = 9,
  kRuleList = 10,
  kAttrValueAfterEq = 11,
  kRuleItem = 12,
  kAttrValueAfterCaret = 13,
  kAttrValueAfterDollar = 14,
  kImportEnd = 15,
  kPseudoArgs = 16,
  kAttrValueAfterStar = 17,
  kCharsetEnd = 18,
  kAttrValueAfterTildeEq = 19,
  kBlock = 20,
  kSelector = 21,
  kSelectorList = 22,
  kStylesheet = 23,
  kDeclarationEnd = 24,
  kSelectorAfterName = 25,
  kAttrOp = 26,
  kNthExpression = 27,
  kDeclarationAfterColon = 28,
  kDeclarationAfterName = 29,
  kSelectorComma = 31,
};

}  // namespace

TransitTable& TransitTable::GetInstance() {
  static TransitTable instance;
  // Filled once; a local static's guard keeps that safe across threads.
  static const bool filled = (instance.Init(), true);
  (void)filled;
  return instance;
}

void TransitTable::Init() {
  if (initialized) return;
  initialized = true;
  for (auto& row : table) {
    for (int16_t& entry : row) entry = -1;
  }

  // The first production added for a pair is the one used.
  auto add = [this](int nt, const Names& lookaheads, std::initializer_list<Symbol> symbols) {
    std::vector<Step> steps;
    // Last first, up to an empty marker.
    for (auto it = symbols.end(); it != symbols.begin();) {
      const Symbol& symbol = *--it;
      if (symbol.kind == Symbol::kEmpty) break;
      switch (symbol.kind) {
        case Symbol::kTerminal:
          steps.push_back({Step::kTerminal, 0, uint8_t(NameOf(symbol.name))});
          break;
        case Symbol::kNonTerminal:
          steps.push_back({Step::kNonTerminal, 0, uint8_t(symbol.number)});
          break;
        case Symbol::kReduce:
          steps.push_back({Step::kReduce, uint8_t(symbol.number), uint8_t(NameOf(symbol.name))});
          break;
        case Symbol::kAttach:
          steps.push_back({Step::kAttach, 0, 0});
          break;
        case Symbol::kEmpty:
          break;
      }
    }
    const int16_t index = int16_t(productions.size());
    productions.push_back(std::move(steps));
    for (const char* la : lookaheads) {
      int16_t& entry = table[nt][NameOf(la)];
      if (entry < 0) entry = index;
    }
  };

  const Names ruleStart = {"$ID", "$NAME", ":", "["};
  const Names blocks = {"@media", "@keyframes", "@-webkit-keyframes"};
  const Names atRules = {"@-webkit-keyframes", "@charset", "@import", "@keyframes", "@media"};
  const Names nth = {"nth-child", "nth-last-child", "nth-of-type", "nth-last-of-type"};
  const Names afterSimple = {"$", "$ID", "$NAME", ")", ",", ":", "[", "{"};

  add(kStylesheet, {"$"}, {E()});
  add(kStylesheet, Join(ruleStart, atRules), {N(kRuleList)});

  add(kRuleList, ruleStart, {N(kSelectorList), T("{"), N(kBlock), R("RULES", 1), N(kRuleListTail)});
  add(kRuleItem, ruleStart, {N(kSelectorList), T("{"), N(kBlock)});
  for (const char* block : blocks) {
    add(kRuleList, {block},
        {T(block), T("$MULTI_EXPR"), T("{"), N(kRuleList), T("}"), R("MULTIRULE", 5), R("RULES", 1),
         N(kRuleListTail)});
    add(kRuleItem, {block},
        {T(block), T("$MULTI_EXPR"), T("{"), N(kRuleList), T("}"), R("MULTIRULE", 5)});
  }
  add(kRuleList, {"@import"},
      {T("@import"), T("$VALUE"), N(kImportEnd), R("RULES", 1), N(kRuleListTail)});
  add(kRuleItem, {"@import"}, {T("@import"), T("$VALUE"), N(kImportEnd)});
  add(kRuleList, {"@charset"},
      {T("@charset"), T("$VALUE"), N(kCharsetEnd), R("RULES", 1), N(kRuleListTail)});
  add(kRuleItem, {"@charset"}, {T("@charset"), T("$VALUE"), N(kCharsetEnd)});

  add(kRuleListTail, {"$", "}"}, {E()});
  add(kRuleListTail, Join(ruleStart, atRules), {N(kRuleItem), Attach(), N(kRuleListTail)});

  for (int end : {kImportEnd, kCharsetEnd}) {
    add(end, {";"}, {T(";"), R("DIRECTIVE", 3)});
    add(end, Join({"$", "$ID", "$NAME", ":", "[", "}"}, atRules), {E(), R("DIRECTIVE", 2)});
  }

  add(kSelectorList, ruleStart, {N(kSelector), R("SELECTORS", 1), N(kSelectorListTail)});
  add(kSelectorListTail, {"$", "{"}, {E()});
  add(kSelectorListTail, ruleStart, {N(kSelector), Attach(), N(kSelectorListTail)});

  add(kSelector, {"$ID"}, {T("$ID"), R("SELECTOR", 1), N(kSelectorComma)});
  add(kSelector, {"$NAME"}, {T("$NAME"), N(kSelectorAfterName), N(kSelectorComma)});
  add(kSelector, {":"}, {T(":"), N(kPseudo), N(kSelectorComma)});
  add(kSelector, {"["}, {T("["), T("$NAME"), N(kAttrOp), N(kSelectorComma)});

  add(kSelectorComma, {","}, {T(","), Attach()});
  add(kSelectorComma, {"$", "$ID", "$NAME", ":", "[", "{"}, {E()});

  for (const char* combinator : {"+", ">", "~"}) {
    add(kSelectorAfterName, {combinator}, {T(combinator), T("$NAME"), R("SELECTOR", 3)});
  }
  add(kSelectorAfterName, afterSimple, {E(), R("SELECTOR", 1)});

  add(kPseudo, {"$NAME"}, {T("$NAME"), N(kPseudoArgs)});
  add(kPseudo, {":"}, {T(":"), T("$NAME"), R("F_SELECTOR", 3)});
  for (const char* keyword : nth) {
    add(kPseudo, {keyword}, {T(keyword), T("("), N(kNthExpression), T(")"), R("F_SELECTOR", 5)});
  }
  add(kPseudoArgs, {"("}, {T("("), N(kInnerSelector), T(")"), R("F_SELECTOR", 5)});
  add(kPseudoArgs, afterSimple, {E(), R("F_SELECTOR", 2)});

  add(kInnerSelector, {"$ID"}, {T("$ID"), R("SELECTOR", 1)});
  add(kInnerSelector, {"$NAME"}, {T("$NAME"), N(kSelectorAfterName)});
  add(kInnerSelector, {":"}, {T(":"), N(kPseudo)});
  add(kInnerSelector, {"["}, {T("["), T("$NAME"), N(kAttrOp)});

  add(kAttrOp, {"]"}, {T("]"), R("U_SELECTOR", 3)});
  add(kAttrOp, {"="}, {T("="), N(kAttrValueAfterEq)});
  add(kAttrOp, {"~"}, {T("~"), N(kAttrAfterTilde)});
  add(kAttrOp, {"|"}, {T("|"), T("="), N(kAttrValueAfterPipe)});
  add(kAttrOp, {"^"}, {T("^"), T("="), N(kAttrValueAfterCaret)});
  add(kAttrOp, {"$$"}, {T("$$"), T("="), N(kAttrValueAfterDollar)});
  add(kAttrOp, {"*"}, {T("*"), T("="), N(kAttrValueAfterStar)});
  for (const char* value : {"$NAME", "$VALUE"}) {
    add(kAttrValueAfterEq, {value}, {T(value), T("]"), R("U_SELECTOR", 5)});
    add(kAttrAfterTilde, {value}, {T(value), T("]"), R("U_SELECTOR", 5)});
    for (int nt : {kAttrValueAfterPipe, kAttrValueAfterCaret, kAttrValueAfterDollar,
                   kAttrValueAfterStar, kAttrValueAfterTildeEq}) {
      add(nt, {value}, {T(value), T("]"), R("U_SELECTOR", 6)});
    }
    add(kNthExpression, {value}, {T(value), R("EXPRESS", 1), N(kNthExpressionTail)});
  }
  add(kAttrAfterTilde, {"="}, {T("="), N(kAttrValueAfterTildeEq)});

  add(kNthExpressionTail, {"+"}, {T("+"), T("$VALUE"), R("EXPRESS", 3), N(kNthExpressionTail)});
  add(kNthExpressionTail, {"$", ")"}, {E()});

  add(kBlock, {"$NAME"},
      {T("$NAME"), N(kDeclarationAfterName), R("ATTRS", 1), N(kDeclarationListTail), T("}"),
       R("RULE", 4)});
  add(kBlock, {"}"}, {T("}"), R("RULE", 3)});
  add(kDeclarationListTail, {"$NAME"}, {N(kDeclaration), Attach(), N(kDeclarationListTail)});
  add(kDeclarationListTail, {"$", "}"}, {E()});
  add(kDeclaration, {"$NAME"}, {T("$NAME"), N(kDeclarationAfterName)});
  add(kDeclarationAfterName, {":"}, {T(":"), N(kDeclarationAfterColon)});
  add(kDeclarationAfterName, {";"}, {T(";"), R("ATTR", 2)});
  add(kDeclarationAfterName, {"$", "$NAME", "}"}, {E(), R("ATTR", 1)});
  add(kDeclarationAfterColon, {"$VALUE"}, {T("$VALUE"), N(kDeclarationEnd)});
  add(kDeclarationAfterColon, {";"}, {T(";"), R("ATTR", 3)});
  add(kDeclarationEnd, {";"}, {T(";"), R("ATTR", 4)});
  add(kDeclarationEnd, {"$", "$NAME", "}"}, {E(), R("ATTR", 3)});

  // A non-terminal that comes on top of the stack is expanded at once with
  // the same lookahead, so each entry's steps already include those
  // expansions, up to the first other step or a missing entry (where the
  // parse fails as before). The grammar has no left recursion; the bound is
  // a guard only.
  const size_t written = productions.size();
  for (int nt = 0; nt < kNonTerminalCount; ++nt) {
    for (int la = 0; la < kNameCount; ++la) {
      const int16_t index = table[nt][la];
      if (index < 0) continue;
      std::vector<Step> steps = productions[size_t(index)];
      bool expanded = false;
      for (int guard = 0; guard < 64 && !steps.empty() && steps.back().kind == Step::kNonTerminal;
           ++guard) {
        const int16_t inner = table[steps.back().value][la];
        if (inner < 0 || size_t(inner) >= written) break;
        steps.pop_back();
        const std::vector<Step>& more = productions[size_t(inner)];
        steps.insert(steps.end(), more.begin(), more.end());
        expanded = true;
      }
      if (!expanded) continue;
      table[nt][la] = int16_t(productions.size());
      productions.push_back(std::move(steps));
    }
  }
}

}  // namespace CSSTreeLib

namespace {

using namespace CSSTreeLib;

std::string Position(const std::string& fileName, const Token& token) {
  return fileName + "(" + std::to_string(token.line) + ":" + std::to_string(token.column) + "): ";
}

// The grammar names of one-byte literals, by byte; kNoName for bytes the
// grammar does not use.
const NameId* NamesOfBytes() {
  static const NameId* const kByByte = [] {
    static NameId byByte[256] = {};
    for (int id = 1; id < kNameCount; ++id) {
      const std::string_view name = NodeName::Text(NameId(id));
      if (name.size() == 1) byByte[uint8_t(name[0])] = NameId(id);
    }
    byByte[uint8_t('$')] = kNoName;  // "$" is the end, never a literal
    return byByte;
  }();
  return kByByte;
}

// The grammar name of the literal of `length` bytes at `chars` other than a
// single byte: a keyword's name, else kNoName.
NameId KeywordName(const char* chars, size_t length) {
  const std::string_view text(chars, length);
  for (NameId id : {kImportKeyword, kCharsetKeyword, kMediaKeyword, kKeyframesKeyword,
                    kWebkitKeyframesKeyword, kNthChildKeyword, kNthLastChildKeyword,
                    kNthOfTypeKeyword, kNthLastOfTypeKeyword}) {
    if (text == NodeName::Text(id)) return id;
  }
  return kNoName;
}

// The grammar name of `token` as a NameId; kNoName for a name the grammar
// does not use, which no terminal and no table entry matches. `byByte` is
// NamesOfBytes().
inline NameId LookaheadOf(const Token& token, const NameId* byByte) {
  // Most tokens are names, values and one-byte literals.
  if (token.kind == Token::kName) return kNameToken;
  if (token.kind == Token::kValue) return kValueToken;
  if (token.kind == Token::kLiteral && token.length == 1 && token.chars) {
    return byByte[uint8_t(token.chars[0])];
  }
  switch (token.kind) {
    case Token::kLiteral: {
      const std::string_view text = token.GetLiteral();
      if (text.size() == 1) return byByte[uint8_t(text[0])];
      return KeywordName(text.data(), text.size());
    }
    case Token::kValue:
      return kValueToken;
    case Token::kString:
      return kNoName;
    case Token::kName:
      return kNameToken;
    case Token::kId:
      return kIdToken;
    case Token::kMultiExpr:
      return kMultiExprToken;
    case Token::kDollar:
      return kDollarToken;
    case Token::kEnd:
      return kEndOfInput;
  }
  return kEndOfInput;  // any other number reads as the end of input
}


// The direct-coded parser: the grammar of the table above written out as
// functions, one per non-terminal, that branch on the lookahead exactly where
// the table has entries. It builds the tree the table-driven parser builds
// (the same nodes with the same names, children, ranges and tokens), without
// the symbol stack, and it hands every input it does not accept back to the
// table-driven parser, which then produces the message.
class DirectParser {
 public:
  // Nesting of @media blocks and of selectors inside pseudo-class
  // parentheses, and the length of one nth expression, accepted here. At
  // these limits a tree stays far below Parser::kMaxTreeDepth (two levels
  // per block, one per parenthesis, one per "+"), so that check can never
  // fail on a tree accepted here, and the recursion stays shallow. Deeper
  // input goes to the table-driven parser.
  static constexpr int kNestingLimit = 200;
  static constexpr int kChainLimit = 200;

  // `leaves` are the `count` tokens' leaves, then a node named kEndOfInput;
  // the grammar name of each is its node name. `stack` has room for `count`
  // trees.
  DirectParser(CSSSyntaxTree* const* leaves, size_t count, ParsedFile* file, CSSSyntaxTree** stack)
      : leaves(leaves), count(count), la(leaves[0]->name.Id()), file(file), top(stack) {}

  // The root of the whole input, or null when the input is not accepted.
  CSSSyntaxTree* Run() {
    if (!RuleList() || pos != count) return nullptr;
    return top[-1];
  }

 private:
  static bool IsRuleStart(NameId name) {
    return name == kIdToken || name == kNameToken || name == kColon || name == kOpenBracket;
  }
  static bool IsAtRule(NameId name) {
    return name == kMediaKeyword || name == kKeyframesKeyword ||
           name == kWebkitKeyframesKeyword || name == kImportKeyword ||
           name == kCharsetKeyword;
  }
  // What may follow a simple selector or a pseudo-class without arguments.
  static bool FollowsSimple(NameId name) {
    switch (name) {
      case kEndOfInput:
      case kIdToken:
      case kNameToken:
      case kCloseParen:
      case kComma:
      case kColon:
      case kOpenBracket:
      case kOpenBrace:
        return true;
      default:
        return false;
    }
  }

  // Pushes the lookahead token's leaf and moves past it.
  void Take() {
    *top++ = leaves[pos];
    la = leaves[++pos]->name.Id();
  }
  bool Expect(NameId name) {
    if (la != name) return false;
    Take();
    return true;
  }
  // Replaces the trees from `first` to the top by one node named `name`.
  // Inlined everywhere: the call cost a fifth of the reduction.
  [[gnu::always_inline]] void Reduce(NameId name, CSSSyntaxTree** first) {
    CSSSyntaxTree* node = file->NewParent(name, first, size_t(top - first));
    top = first;
    *top++ = node;
  }

  // RULES: one or more rules and at-rules, up to "}" or the end.
  bool RuleList() {
    CSSSyntaxTree** first = top;
    do {
      if (!RuleItem()) return false;
    } while (la != kEndOfInput && la != kCloseBrace);
    Reduce(kRulesNode, first);
    return true;
  }

  bool RuleItem() {
    CSSSyntaxTree** first = top;
    switch (la) {
      case kIdToken:
      case kNameToken:
      case kColon:
      case kOpenBracket:
        return SelectorList() && Expect(kOpenBrace) && Block(first);
      case kMediaKeyword:
      case kKeyframesKeyword:
      case kWebkitKeyframesKeyword:
        Take();
        if (!Expect(kMultiExprToken) || !Expect(kOpenBrace)) return false;
        if (++depth > kNestingLimit || !RuleList()) return false;
        --depth;
        if (!Expect(kCloseBrace)) return false;
        Reduce(kMultiRuleNode, first);
        return true;
      case kImportKeyword:
      case kCharsetKeyword:
        Take();
        if (!Expect(kValueToken)) return false;
        if (la == kSemicolon) {
          Take();
        } else if (!IsRuleStart(la) && !IsAtRule(la) && la != kEndOfInput && la != kCloseBrace) {
          return false;
        }
        Reduce(kDirectiveNode, first);
        return true;
      default:
        return false;
    }
  }

  // After the selectors and "{": the declarations and "}" of a RULE, each
  // declaration an ATTR: a name, then perhaps ":", a value and ";".
  // Declarations are most of the tokens, so they are read with the position,
  // the top and the lookahead in locals: as members, every node written
  // would send them back to memory and load them again.
  bool Block(CSSSyntaxTree** first) {
    CSSSyntaxTree* const* at = leaves + pos;  // the lookahead's leaf
    CSSSyntaxTree** sp = top;
    NameId next = la;
    // Pushes the lookahead's leaf and moves past it.
    auto take = [&]() __attribute__((always_inline)) {
      *sp++ = *at;
      next = (*++at)->name.Id();
    };
    auto reduce = [&](NameId name, CSSSyntaxTree** from) __attribute__((always_inline)) {
      CSSSyntaxTree* node = file->NewParent(name, from, size_t(sp - from));
      sp = from;
      *sp++ = node;
    };
    if (next == kNameToken) {
      CSSSyntaxTree** attrs = sp;
      do {
        CSSSyntaxTree** declaration = sp;
        take();
        if (next == kColon) {
          take();
          if (next == kValueToken) {
            take();
            if (next == kSemicolon) {
              take();
            } else if (next != kNameToken && next != kCloseBrace && next != kEndOfInput) {
              return false;
            }
          } else if (next == kSemicolon) {
            take();
          } else {
            return false;
          }
        } else if (next == kSemicolon) {
          take();
        } else if (next != kNameToken && next != kCloseBrace && next != kEndOfInput) {
          return false;
        }
        reduce(kAttrNode, declaration);
      } while (next == kNameToken);
      reduce(kAttrsNode, attrs);
    }
    if (next != kCloseBrace) return false;
    take();
    reduce(kRuleNode, first);
    pos = size_t(at - leaves);
    top = sp;
    la = next;
    return true;
  }

  // SELECTORS: simple selectors, each perhaps with a ",", up to "{".
  bool SelectorList() {
    CSSSyntaxTree** first = top;
    do {
      CSSSyntaxTree** selector = top;
      NameId name = kNoName;
      if (!Selector(name)) return false;
      // A "," joins the selector before it.
      if (la == kComma) Take();
      Reduce(name, selector);
    } while (IsRuleStart(la));
    if (la != kOpenBrace && la != kEndOfInput) return false;
    Reduce(kSelectorsNode, first);
    return true;
  }

  // Pushes the parts of one simple selector and sets the name of the node
  // they make, which the caller reduces (a "," may join them first).
  bool Selector(NameId& name) {
    switch (la) {
      case kIdToken:
        Take();
        name = kSelectorNode;
        return true;
      case kNameToken:
        Take();
        name = kSelectorNode;
        if (la == kPlus || la == kGreater || la == kTilde) {
          Take();
          return Expect(kNameToken);
        }
        return FollowsSimple(la);
      case kColon:
        Take();
        name = kFSelectorNode;
        return Pseudo();
      case kOpenBracket:
        Take();
        name = kUSelectorNode;
        return Expect(kNameToken) && AttrOp();
      default:
        return false;
    }
  }

  // After ":": a pseudo-class, perhaps with arguments, or a pseudo-element.
  bool Pseudo() {
    switch (la) {
      case kNameToken:
        Take();
        if (la == kOpenParen) {
          Take();
          if (++depth > kNestingLimit) return false;
          CSSSyntaxTree** inner = top;
          NameId name = kNoName;
          if (!Selector(name)) return false;
          Reduce(name, inner);
          --depth;
          return Expect(kCloseParen);
        }
        return FollowsSimple(la);
      case kColon:
        Take();
        return Expect(kNameToken);
      case kNthChildKeyword:
      case kNthLastChildKeyword:
      case kNthOfTypeKeyword:
      case kNthLastOfTypeKeyword:
        Take();
        return Expect(kOpenParen) && NthExpression() && Expect(kCloseParen);
      default:
        return false;
    }
  }

  // EXPRESS: a name or value, then "+" and a value any number of times, each
  // nesting the expression before it.
  bool NthExpression() {
    CSSSyntaxTree** first = top;
    if (la != kNameToken && la != kValueToken) return false;
    Take();
    Reduce(kExpressNode, first);
    for (int chain = 0; la == kPlus; ++chain) {
      if (chain == kChainLimit) return false;
      Take();
      if (!Expect(kValueToken)) return false;
      Reduce(kExpressNode, first);
    }
    return la == kCloseParen || la == kEndOfInput;
  }

  // After "[" and the attribute name: "]", or an operator, a value and "]".
  bool AttrOp() {
    switch (la) {
      case kCloseBracket:
        Take();
        return true;
      case kEqualsSign:
        Take();
        break;
      case kTilde:
        Take();
        if (la == kEqualsSign) Take();
        break;
      case kPipe:
      case kCaret:
      case kDollarToken:
      case kStar:
        Take();
        if (!Expect(kEqualsSign)) return false;
        break;
      default:
        return false;
    }
    if (la != kNameToken && la != kValueToken) return false;
    Take();
    return Expect(kCloseBracket);
  }

  CSSSyntaxTree* const* leaves;
  size_t count;
  size_t pos = 0;
  NameId la;
  ParsedFile* file;
  CSSSyntaxTree** top;
  int depth = 0;
};

// The leaves of a parse as the sink of a scan: a leaf of `file` per token,
// named by its grammar name, written to an array with room for them all.
struct LeafList {
  ParsedFile* file;
  CSSSyntaxTree** leaves;
  const NameId* byByte;

  [[gnu::always_inline]] void Emit(int kind, const char* chars, size_t offset, size_t length,
                                   int line, int column) {
    // LookaheadOf for a kind the scan passes as a constant.
    NameId name;
    switch (kind) {
      case Token::kName:
        name = kNameToken;
        break;
      case Token::kValue:
        name = kValueToken;
        break;
      case Token::kId:
        name = kIdToken;
        break;
      case Token::kLiteral:
        name = length == 1 ? byByte[uint8_t(chars[0])] : KeywordName(chars, length);
        break;
      case Token::kMultiExpr:
        name = kMultiExprToken;
        break;
      case Token::kDollar:
        name = kDollarToken;
        break;
      default: {
        Token token;
        token.kind = kind;
        token.chars = chars;
        token.length = int(length);
        name = LookaheadOf(token, byByte);
        break;
      }
    }
    *leaves++ = file->NewLeaf(name, kind, chars, int(offset), int(length), line, column);
  }
};

}  // namespace

int Parser::Parse(const std::string& text, const std::string& fileName, std::string& errorText,
                  const std::string& classPrefix) {
  // The tokens and the leaves view one copy of the text, which the tree's
  // file keeps alive.
  ozk::shared_ptr<std::string> source(new std::string(text, 0, text.find('\0')));
  return Run(*source, source, fileName, errorText, classPrefix);
}

int Parser::ParseInPlace(std::string_view text, const std::string& fileName,
                         std::string& errorText, const std::string& classPrefix) {
  return Run(text, ozk::shared_ptr<std::string>(), fileName, errorText, classPrefix);
}

bool Parser::RunDirect(std::string_view text, const ozk::shared_ptr<std::string>& source,
                       const std::string& fileName, const std::string& classPrefix) {
  text = text.substr(0, text.find('\0'));  // as the tokenizer reads it
  if (text.size() > size_t(Tokenizer::kDirectLimit)) return false;
  CSSTreeLib::ParsedFile* file = new CSSTreeLib::ParsedFile;
  // The file lives while a node of it has a handle: here its first node,
  // the root of an empty sheet.
  TreePtr first(file->NewNode());
  first->name = CSSTreeLib::kRulesNode;
  file->source = source;
  // Every token takes at least one byte; the end takes a node.
  if (leaves.size() <= text.size()) leaves.resize(text.size() + 1);
  LeafList sink{file, leaves.data(), NamesOfBytes()};
  TokenScan::ScanError error;
  if (TokenScan::Scan(text, sink, error) != 0) return false;
  const size_t count = size_t(sink.leaves - leaves.data());
  if (count == 0) {
    parsed = first;
    return true;
  }
  // The end of input, as a lookahead only: no tree holds it.
  CSSTreeLib::CSSSyntaxTree* end = file->NewNode();
  end->name = CSSTreeLib::kEndOfInput;
  *sink.leaves = end;

  // Values shared by every node of this file.
  file->fileName = ozk::shared_ptr<std::string>(new std::string(fileName));
  file->classPrefix = ozk::shared_ptr<std::string>(new std::string(classPrefix));
  file->fileToken = ozk::shared_ptr<Token>(new Token);
  file->fileToken->offset = -1;
  file->fileToken->text = file->fileName;

  // One tree per token at most: every reduction replaces one or more.
  if (stack.size() < count) stack.resize(count);
  DirectParser parser(leaves.data(), count, file, stack.data());
  CSSTreeLib::CSSSyntaxTree* root = parser.Run();
  if (!root) return false;
  parsed = root;
  return true;
}

int Parser::Run(std::string_view text, const ozk::shared_ptr<std::string>& source,
                const std::string& fileName, std::string& errorText,
                const std::string& classPrefix) {
  if (direct && RunDirect(text, source, fileName, classPrefix)) return 0;
  tokens.clear();
  // About one token per six bytes of style text.
  tokens.reserve(text.size() / 5 + 16);
  Tokenizer tokenizer(text, fileName);
  int rc = tokenizer.GetTokens(tokens, errorText, -1);
  if (rc != 0) return rc;

  symbols.clear();
  trees.clear();
  const CSSTreeLib::TransitTable& table = CSSTreeLib::TransitTable::GetInstance();
  // Every node of this parse belongs to `file`, which the root handle keeps
  // alive; the nodes of an earlier parse go with the old root.
  CSSTreeLib::ParsedFile* file = new CSSTreeLib::ParsedFile;
  parsed = TreePtr(file->NewNode());
  parsed->name = CSSTreeLib::kRulesNode;
  file->source = source;
  if (tokens.empty()) return 0;

  Token endToken;
  endToken.kind = Token::kEnd;
  endToken.line = tokens.back().line;
  endToken.column = tokens.back().column;
  tokens.push_back(endToken);

  // Values shared by every node of this file.
  file->fileName = ozk::shared_ptr<std::string>(new std::string(fileName));
  file->classPrefix = ozk::shared_ptr<std::string>(new std::string(classPrefix));
  file->fileToken = ozk::shared_ptr<Token>(new Token);
  file->fileToken->offset = -1;
  file->fileToken->text = file->fileName;

  using CSSTreeLib::Step;
  symbols.push_back({Step::kTerminal, 0, CSSTreeLib::kEndOfInput});
  symbols.push_back({Step::kNonTerminal, 0, uint8_t(CSSTreeLib::TransitTable::GetTopType())});
  const CSSTreeLib::NameId* byByte = NamesOfBytes();
  const size_t tokenCount = tokens.size();
  size_t current = 0;
  CSSTreeLib::NameId lookahead = LookaheadOf(tokens[0], byByte);
  while (!symbols.empty() && current < tokenCount) {
    const Token& token = tokens[current];
    const Step top = symbols.back();
    switch (top.kind) {
      case Step::kNonTerminal: {
        const std::vector<Step>* production = table.Find(top.value, lookahead);
        if (!production) {
          errorText = Position(fileName, token) + "unexpected token `" +
                      std::string(token.GetLiteral()) + "`";
          return -1;
        }
        symbols.pop_back();
        const size_t steps = production->size();
        const Step* step = production->data();
        // A production that starts with the lookahead's own terminal has it
        // taken right here instead of pushed and popped on the next turn.
        const bool takesLookahead = steps > 0 && step[steps - 1].kind == Step::kTerminal &&
                                    step[steps - 1].value == lookahead;
        // Productions are a few steps: a plain loop, not a call to memmove.
        for (size_t i = 0; i + (takesLookahead ? 1 : 0) < steps; ++i) symbols.push_back(step[i]);
        if (!takesLookahead) break;
        [[fallthrough]];
      }
      case Step::kTerminal: {
        if (top.kind == Step::kTerminal) {  // not taken with its production
          if (top.value != lookahead) {
            if (token.kind == Token::kEnd) {
              errorText = Position(fileName, token) + "unexpected end of input or bad input";
            } else {
              errorText = Position(fileName, token) + "error at token `" +
                          std::string(token.GetLiteral()) + "`";
            }
            return -1;
          }
          symbols.pop_back();
        }
        if (token.kind != Token::kEnd) {
          CSSTreeLib::CSSSyntaxTree* leaf = file->NewNode();
          leaf->name = lookahead;
          // Field by field: a tokenizer token never owns its text.
          leaf->token.kind = token.kind;
          leaf->token.chars = token.chars;
          if (token.text) leaf->token.text = token.text;
          leaf->token.offset = token.offset;
          leaf->token.length = token.length;
          leaf->token.line = token.line;
          leaf->token.column = token.column;
          leaf->start = token.offset;
          leaf->end = token.offset + token.length;
          trees.push_back({leaf, 1});
        }
        ++current;
        if (current < tokenCount) lookahead = LookaheadOf(tokens[current], byByte);
        break;
      }
      case Step::kAttach:
      case Step::kReduce: {
        symbols.pop_back();
        int height = 0;
        if (top.kind == Step::kAttach) {
          if (trees.empty()) {
            errorText = "interal error: 1001";
            return 1001;
          }
          StackTree child = std::move(trees.back());
          trees.pop_back();
          if (trees.empty()) {
            errorText = "interal error: 1002";
            return 1002;
          }
          StackTree& parent = trees.back();
          if (parent.tree->children.empty()) parent.tree->start = child.tree->start;
          parent.tree->end = child.tree->end;
          parent.tree->AddChild(child.tree);
          if (child.height + 1 > parent.height) parent.height = child.height + 1;
          height = parent.height;
        } else {
          CSSTreeLib::CSSSyntaxTree* node = file->NewNode();
          node->name = CSSTreeLib::NameId(top.value);
          if (size_t(top.count) > trees.size()) {
            errorText = "interal error: 1003";
            return 1003;
          }
          const size_t first = trees.size() - size_t(top.count);
          height = 1;
          CSSTreeLib::CSSSyntaxTree** slot = node->AppendChildSlots(size_t(top.count));
          for (size_t i = first, n = trees.size(); i < n; ++i) {
            *slot++ = trees[i].tree;
            if (trees[i].height + 1 > height) height = trees[i].height + 1;
          }
          trees.resize(first);
          if (top.count > 0) {
            node->start = node->children.front()->start;
            node->end = node->children.back()->end;
          }
          trees.push_back({node, height});
        }
        if (height > kMaxTreeDepth) {
          errorText = Position(fileName, token) + "nesting too deep";
          return -1;
        }
        break;
      }
    }
  }
  if (trees.empty()) {
    errorText = "interal error: 1004";
    return 1004;
  }
  parsed = trees.back().tree;
  return 0;
}

}  // namespace QZSS
