#include "exprparser/structure.h"

#include <initializer_list>

namespace DEDU2 {
namespace EXPRLib {

namespace {

using Symbol = ozk::shared_ptr<Base>;

// Tokens that can begin an expression (any level from the conditional down to
// the unary operators).
const char kExprFirst[] = "! $DECIMAL $KEYWORD $STRING $VAR ( - [ { ~";
// Tokens that can begin a primary expression.
const char kPrimaryFirst[] = "$DECIMAL $KEYWORD $STRING $VAR ( [ {";

Symbol T(const char* literal) { return Symbol(new Terminal(literal)); }
Symbol N(int nonTerminal) { return Symbol(new NonTerminal(nonTerminal)); }
Symbol A(const char* name, int mode, int count) { return Symbol(new Action(name, mode, count)); }

// Writes the grammar into a table; every lookahead list is space-separated.
class GrammarWriter {
 public:
  explicit GrammarWriter(TransitTable& t) : table(t) {}

  // `nonTerminal` expands to `rhs` on each token of `lookaheads`.
  void Rule(int nonTerminal, const char* lookaheads, std::initializer_list<Symbol> rhs) {
    const BNF bnf(rhs);
    const char* p = lookaheads;
    while (*p) {
      while (*p == ' ') ++p;
      const char* q = p;
      while (*q && *q != ' ') ++q;
      if (q > p) table.table[nonTerminal][std::string(p, q)].push_back(bnf);
      p = q;
    }
  }

  // `nonTerminal` derives nothing on each token of `lookaheads`.
  void Empty(int nonTerminal, const char* lookaheads) {
    Rule(nonTerminal, lookaheads, {Symbol(new EPS)});
  }

  // A left-associative binary level: Tail -> op Operand <op 2> Tail for each
  // operator, or nothing on `follow`.
  void BinaryTail(int tail, std::initializer_list<const char*> ops, int operand,
                  const char* follow) {
    for (const char* op : ops) Rule(tail, op, {T(op), N(operand), A(op, 0, 2), N(tail)});
    Empty(tail, follow);
  }

 private:
  TransitTable& table;
};

}  // namespace

TransitTable& TransitTable::GetInstance() {
  static TransitTable instance;
  instance.Init();
  return instance;
}

const BNF* TransitTable::Find(int nonTerminal, const char* tokenName) const {
  const auto row = table.find(nonTerminal);
  if (row == table.end()) return nullptr;
  const auto entry = row->second.find(tokenName);
  if (entry == row->second.end() || entry->second.empty()) return nullptr;
  return &entry->second.front();
}

void TransitTable::Init() {
  if (initialised) return;
  initialised = true;
  GrammarWriter g(*this);

  g.Rule(kExpr, kExprFirst, {N(kOrExpr), N(kCondTail)});
  g.Rule(kCondTail, "?",
         {T("?"), N(kOrExpr), N(kCondTail), T(":"), N(kOrExpr), N(kCondTail), A("?:", 0, 3)});
  g.Empty(kCondTail, "$ ) , : ] }");

  g.Rule(kOrExpr, kExprFirst, {N(kAndExpr), N(kOrTail)});
  g.BinaryTail(kOrTail, {"||"}, kAndExpr, "$ ) , : ? ] }");
  g.Rule(kAndExpr, kExprFirst, {N(kBitOrExpr), N(kAndTail)});
  g.BinaryTail(kAndTail, {"&&"}, kBitOrExpr, "$ ) , : ? ] || }");
  g.Rule(kBitOrExpr, kExprFirst, {N(kBitXorExpr), N(kBitOrTail)});
  g.BinaryTail(kBitOrTail, {"|"}, kBitXorExpr, "$ && ) , : ? ] || }");
  g.Rule(kBitXorExpr, kExprFirst, {N(kBitAndExpr), N(kBitXorTail)});
  g.BinaryTail(kBitXorTail, {"^"}, kBitAndExpr, "$ && ) , : ? ] | || }");
  g.Rule(kBitAndExpr, kExprFirst, {N(kEqualityExpr), N(kBitAndTail)});
  g.BinaryTail(kBitAndTail, {"&"}, kEqualityExpr, "$ && ) , : ? ] ^ | || }");
  g.Rule(kEqualityExpr, kExprFirst, {N(kRelationalExpr), N(kEqualityTail)});
  g.BinaryTail(kEqualityTail, {"==", "!=", "===", "!=="}, kRelationalExpr,
               "$ & && ) , : ? ] ^ | || }");
  g.Rule(kRelationalExpr, kExprFirst, {N(kShiftExpr), N(kRelationalTail)});
  g.BinaryTail(kRelationalTail, {"<", "<=", ">", ">="}, kShiftExpr,
               "!= !== $ & && ) , : == === ? ] ^ | || }");
  g.Rule(kShiftExpr, kExprFirst, {N(kMulExpr), N(kAddTail), N(kShiftTail)});
  g.BinaryTail(kShiftTail, {"<<", ">>"}, kAddExpr,
               "!= !== $ & && ) , : < <= == === > >= ? ] ^ | || }");
  g.Rule(kAddExpr, kExprFirst, {N(kMulExpr), N(kAddTail)});
  g.BinaryTail(kAddTail, {"+", "-"}, kMulExpr,
               "!= !== $ & && ) , : < << <= == === > >= >> ? ] ^ | || }");
  g.Rule(kMulExpr, kExprFirst, {N(kUnaryExpr), N(kMulTail)});
  g.BinaryTail(kMulTail, {"*", "/", "%"}, kUnaryExpr,
               "!= !== $ & && ) + , - : < << <= == === > >= >> ? ] ^ | || }");

  g.Rule(kUnaryExpr, "!", {T("!"), N(kUnaryExpr), A("!", 1, 1)});
  g.Rule(kUnaryExpr, "~", {T("~"), N(kUnaryExpr), A("~", 1, 1)});
  g.Rule(kUnaryExpr, "-", {N(kNegExpr)});
  g.Rule(kUnaryExpr, kPrimaryFirst, {N(kNegExpr)});
  g.Rule(kNegExpr, "-", {T("-"), N(kNegExpr), A("-", 1, 1)});
  g.Rule(kNegExpr, kPrimaryFirst, {N(kPrimary)});

  g.Rule(kPrimary, "$DECIMAL", {T("$DECIMAL")});
  g.Rule(kPrimary, "$KEYWORD", {T("$KEYWORD")});
  g.Rule(kPrimary, "$STRING", {T("$STRING")});
  g.Rule(kPrimary, "$VAR [", {N(kPath)});
  g.Rule(kPrimary, "(", {T("("), N(kExpr), T(")")});
  g.Rule(kPrimary, "{", {T("{"), N(kDictItems), T("}")});

  g.Rule(kPath, "$VAR", {T("$VAR"), A("OP_PATH", 0, 1), N(kPostfixTail)});
  g.Rule(kPath, "[", {T("["), N(kListItems), T("]"), A("OP_LIST", 0, 1), N(kPostfixTail)});
  g.Rule(kPostfixTail, "(", {T("("), N(kListItems), T(")"), A("OP_FUNC", 0, 2), N(kPostfixTail)});
  g.Rule(kPostfixTail, ".", {T("."), T("$VAR"), A("OP_DICT", 0, 2), N(kPostfixTail)});
  g.Rule(kPostfixTail, "[", {T("["), N(kExpr), T("]"), A("OP_DICT", 0, 2), N(kPostfixTail)});
  g.Empty(kPostfixTail, "!= !== $ % & && ) * + , - / : < << <= == === > >= >> ? ] ^ | || }");

  g.Rule(kListItems, kExprFirst,
         {N(kOrExpr), N(kCondTail), A("OP_LIST_CONCAT", 0, 1), N(kListTail)});
  g.Rule(kListItems, "$ ) ]", {A("OP_LIST_CONCAT", 0, 0), N(kListTail)});
  g.Rule(kListTail, ",", {T(","), N(kExpr), A("OP_LIST_CONCAT", 0, 2), N(kListTail)});
  g.Empty(kListTail, "$ ) ]");

  g.Rule(kDictItems, "$VAR", {T("$VAR"), N(kDictValue), N(kDictTail)});
  g.Rule(kDictItems, "...", {T("..."), N(kExpr), A("OP_EXPAND", 1, 1), N(kDictTail)});
  g.Rule(kDictItem, "$VAR", {T("$VAR"), N(kDictValue)});
  g.Rule(kDictItem, "...", {T("..."), N(kExpr), A("OP_EXPAND", 1, 1)});
  g.Rule(kDictValue, ":", {T(":"), N(kExpr), A("OP_MAKE_DICT", 0, 2)});
  g.Rule(kDictValue, "$ , }", {A("OP_MAKE_DICT", 0, 1)});
  g.Rule(kDictTail, ",", {T(","), N(kDictItem), A("OP_DICT_CONCAT", 0, 2), N(kDictTail)});
  g.Empty(kDictTail, "$ }");
}

}  // namespace EXPRLib
}  // namespace DEDU2
