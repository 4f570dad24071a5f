#include "qzss/css_parser.h"

#include <initializer_list>

namespace QZSS {
namespace CSSTreeLib {

Base::~Base() = default;

namespace {

// Production builders, so that the grammar below reads like its table.
SymbolPtr T(const char* literal) {
  Terminal* t = new Terminal;
  t->SetLiteral(literal);
  return SymbolPtr(t);
}

SymbolPtr N(int type) {
  NonTerminal* n = new NonTerminal;
  n->SetType(type);
  return SymbolPtr(n);
}

SymbolPtr R(const char* name, int count) {
  return SymbolPtr(new Action(name, Action::kReduce, count));
}

SymbolPtr Attach() { return SymbolPtr(new Action("", Action::kAttach, 0)); }

SymbolPtr E() { return SymbolPtr(new EPS); }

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
  instance.Init();
  return instance;
}

const BNF* TransitTable::Find(int nonTerminal, std::string_view lookahead) const {
  auto row = table.find(nonTerminal);
  if (row == table.end()) return nullptr;
  auto entry = row->second.find(lookahead);
  if (entry == row->second.end() || entry->second.empty()) return nullptr;
  return &entry->second.front();
}

void TransitTable::Init() {
  if (initialized) return;
  initialized = true;

  auto add = [this](int nt, const Names& lookaheads, std::initializer_list<SymbolPtr> symbols) {
    for (const char* la : lookaheads) {
      BNF production;
      production.symbols.assign(symbols.begin(), symbols.end());
      table[nt][la].push_back(production);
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
}

}  // namespace CSSTreeLib

namespace {

using CSSTreeLib::TreePtr;

std::string Position(const std::string& fileName, const Token& token) {
  return fileName + "(" + std::to_string(token.line) + ":" + std::to_string(token.column) + "): ";
}

}  // namespace

int Parser::Parse(const std::string& text, const std::string& fileName, std::string& errorText,
                  const std::string& classPrefix) {
  std::vector<Token> tokens;
  Tokenizer tokenizer(text.c_str(), fileName);
  int rc = tokenizer.GetTokens(tokens, errorText, -1);
  if (rc != 0) return rc;

  symbols.clear();
  trees.clear();
  const CSSTreeLib::TransitTable& table = CSSTreeLib::TransitTable::GetInstance();
  parsed = TreePtr(new CSSTreeLib::CSSSyntaxTree);
  parsed->name = "RULES";
  if (tokens.empty()) return 0;

  Token endToken;
  endToken.kind = Token::kEnd;
  endToken.line = tokens.back().line;
  endToken.column = tokens.back().column;
  tokens.push_back(endToken);

  // Values shared by every node of this file.
  ozk::shared_ptr<std::string> sharedFileName(new std::string(fileName));
  ozk::shared_ptr<std::string> sharedPrefix(new std::string(classPrefix));
  ozk::shared_ptr<Token> fileToken(new Token);
  fileToken->offset = -1;
  fileToken->text = sharedFileName;
  auto stamp = [&](CSSTreeLib::CSSSyntaxTree& node) {
    node.fileName = sharedFileName;
    node.classPrefix = sharedPrefix;
    node.fileToken = fileToken;
  };

  symbols.push_back(CSSTreeLib::T("$"));
  symbols.push_back(CSSTreeLib::N(CSSTreeLib::TransitTable::GetTopType()));
  size_t current = 0;
  while (!symbols.empty() && current < tokens.size()) {
    const Token& token = tokens[current];
    const CSSTreeLib::SymbolPtr top = symbols.back();
    switch (static_cast<CSSTreeLib::Base::SymbolClass>(top->GetClass())) {
      case CSSTreeLib::Base::kTerminal: {
        const auto& terminal = static_cast<const CSSTreeLib::Terminal&>(*top);
        if (terminal.GetLiteral() != token.GetTokenName()) {
          if (token.kind == Token::kEnd) {
            errorText = Position(fileName, token) + "unexpected end of input or bad input";
          } else {
            errorText = Position(fileName, token) + "error at token `" +
                        std::string(token.GetLiteral()) + "`";
          }
          return -1;
        }
        symbols.pop_back();
        ++current;
        if (token.kind != Token::kEnd) {
          TreePtr leaf(new CSSTreeLib::CSSSyntaxTree);
          leaf->name = std::string(token.GetTokenName());
          leaf->token = token;
          leaf->start = token.offset;
          leaf->end = token.offset + token.length;
          stamp(*leaf);
          trees.push_back({leaf, 1});
        }
        break;
      }
      case CSSTreeLib::Base::kAction: {
        const auto& action = static_cast<const CSSTreeLib::Action&>(*top);
        symbols.pop_back();
        int height = 0;
        if (action.kind == CSSTreeLib::Action::kAttach) {
          if (trees.empty()) {
            errorText = "interal error: 1001";
            return 1001;
          }
          StackTree child = trees.back();
          trees.pop_back();
          if (trees.empty()) {
            errorText = "interal error: 1002";
            return 1002;
          }
          StackTree& parent = trees.back();
          if (parent.tree->children.empty()) parent.tree->start = child.tree->start;
          parent.tree->end = child.tree->end;
          parent.tree->children.push_back(child.tree);
          if (child.height + 1 > parent.height) parent.height = child.height + 1;
          height = parent.height;
        } else {
          TreePtr node(new CSSTreeLib::CSSSyntaxTree);
          node->name = action.name;
          if (size_t(action.count) > trees.size()) {
            errorText = "interal error: 1003";
            return 1003;
          }
          const size_t first = trees.size() - size_t(action.count);
          height = 1;
          node->children.reserve(size_t(action.count));
          for (size_t i = first; i < trees.size(); ++i) {
            node->children.push_back(trees[i].tree);
            if (trees[i].height + 1 > height) height = trees[i].height + 1;
          }
          trees.resize(first);
          if (action.count > 0) {
            node->start = node->children.front()->start;
            node->end = node->children.back()->end;
            stamp(*node);
          }
          trees.push_back({node, height});
        }
        if (height > kMaxTreeDepth) {
          errorText = Position(fileName, token) + "nesting too deep";
          return -1;
        }
        break;
      }
      case CSSTreeLib::Base::kNonTerminal: {
        const auto& nonTerminal = static_cast<const CSSTreeLib::NonTerminal&>(*top);
        const CSSTreeLib::BNF* production = table.Find(nonTerminal.GetType(), token.GetTokenName());
        if (!production) {
          errorText = Position(fileName, token) + "unexpected token `" +
                      std::string(token.GetLiteral()) + "`";
          return -1;
        }
        symbols.pop_back();
        for (size_t i = production->symbols.size(); i-- > 0;) {
          const CSSTreeLib::SymbolPtr& symbol = production->symbols[i];
          if (symbol->GetClass() == CSSTreeLib::Base::kEmpty) break;
          symbols.push_back(symbol);
        }
        break;
      }
      case CSSTreeLib::Base::kEmpty:
        // An empty marker is never pushed; drop it should one appear.
        symbols.pop_back();
        break;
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
