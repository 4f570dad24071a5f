// Grammar symbols of the expression language and its LL(1) parse table. The
// table maps (non-terminal, token name) to the right-hand side to expand; the
// parser pushes that right-hand side and builds tree nodes when it pops the
// action symbols embedded in it.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "comm/shared_ptr.h"

namespace DEDU2 {
namespace EXPRLib {

// Values of Base::GetClass.
enum SymbolClass { kTerminalClass = 1, kNonTerminalClass = 2, kActionClass = 3, kEpsClass = 4 };

// Non-terminal numbers of the expression grammar.
enum ExprNonTerminal {
  kShiftExpr = 1,
  kRelationalExpr = 2,
  kAndExpr = 3,
  kOrExpr = 4,
  kBitXorExpr = 5,
  kBitOrExpr = 6,
  kEqualityExpr = 7,
  kAndTail = 8,
  kCondTail = 9,
  kPath = 10,
  kShiftTail = 11,
  kDictItems = 12,  // start of the attribute-list form
  kDictItem = 13,
  kExpr = 14,  // start of the expression form
  kEqualityTail = 15,
  kBitXorTail = 16,
  kPostfixTail = 17,
  kOrTail = 18,
  kPrimary = 19,
  kRelationalTail = 20,
  kMulExpr = 21,
  kAddExpr = 22,
  kNegExpr = 23,
  kUnaryExpr = 24,
  kBitAndExpr = 25,
  kMulTail = 26,
  kDictTail = 27,
  kDictValue = 28,
  kAddTail = 29,
  kListItems = 30,
  kListTail = 31,
  kBitAndTail = 32,
  kBitOrTail = 33,
};

// A grammar symbol.
class Base {
 public:
  virtual ~Base() = default;
  // The SymbolClass of this symbol.
  virtual int GetClass() const = 0;
};

// Matches one token by its grammar name ("&&", "$VAR", "$" ...).
class Terminal : public Base {
 public:
  explicit Terminal(const std::string& text = "") : literal(text) {}
  int GetClass() const override { return kTerminalClass; }
  // Sets the token name this terminal matches.
  void SetLiteral(const std::string& text) { literal = text; }
  // The token name this terminal matches.
  const std::string& GetLiteral() const { return literal; }

 private:
  std::string literal;
};

class NonTerminal : public Base {
 public:
  explicit NonTerminal(int nonTerminal = 0) : type(nonTerminal) {}
  int GetClass() const override { return kNonTerminalClass; }
  // Sets the non-terminal number.
  void SetType(int nonTerminal) { type = nonTerminal; }
  // The non-terminal number (an ExprNonTerminal).
  int GetType() const { return type; }

 private:
  int type;
};

// Builds a tree node called `name` from the last `count` trees; mode 0 keeps
// them in source order, mode 1 in pop order.
class Action : public Base {
 public:
  Action(const std::string& nodeName, int childMode, int childCount)
      : name(nodeName), mode(childMode), count(childCount) {}
  int GetClass() const override { return kActionClass; }

  std::string name;
  int mode;
  int count;
};

// The empty right-hand side.
class EPS : public Base {
 public:
  int GetClass() const override { return kEpsClass; }
};

// One right-hand side, in grammar order.
using BNF = std::vector<ozk::shared_ptr<Base>>;

// The process-wide parse table.
class TransitTable {
 public:
  // The single table, filled on first use.
  static TransitTable& GetInstance();
  // Fills the table unless it is already filled.
  void Init();
  // The start symbol of the expression form (14).
  static int GetExprNTType() { return kExpr; }
  // The start symbol of the attribute-list form (12).
  static int GetAttrListNTType() { return kDictItems; }
  // The right-hand side for `nonTerminal` on the token named `tokenName`, or
  // null when the table has none.
  const BNF* Find(int nonTerminal, const char* tokenName) const;

  // Non-terminal -> token name -> right-hand sides (one in practice).
  std::map<int, std::map<std::string, std::vector<BNF>, std::less<>>> table;
  bool initialised = false;
};

}  // namespace EXPRLib
}  // namespace DEDU2
