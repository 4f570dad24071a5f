// Grammar symbols of the expression language and its LL(1) parse table. The
// table maps (non-terminal, token symbol) to the right-hand side to expand; the
// parser pushes that right-hand side and builds tree nodes when it pops the
// action symbols embedded in it.
//
// Every symbol is a small integer (SymbolCode), and the table is a dense array
// indexed by non-terminal and token symbol, built from the grammar text in
// structure.cpp at compile time. A lookup is one array read; with string keys
// in ordered maps it was a third of all the work of compiling a template.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exprparser/expr_syntax_tree.h"
#include "exprparser/expr_tokenizer.h"

namespace DEDU2 {
namespace EXPRLib {

// The class of a SymbolCode.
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
  kNonTerminalLimit,  // one past the largest number
};

// One grammar symbol on the parser's stack or in a right-hand side: a
// terminal (a TokenSymbol), kNonTerminalBase plus an ExprNonTerminal, or
// kActionBase plus the index of an Action. The empty symbol of an empty
// right-hand side is never stored: that right-hand side has no symbols.
using SymbolCode = int16_t;
constexpr SymbolCode kNonTerminalBase = 64;
constexpr SymbolCode kActionBase = 128;
static_assert(kSymbolCount <= kNonTerminalBase, "terminals fit below the non-terminals");
static_assert(kNonTerminalBase + kNonTerminalLimit <= kActionBase,
              "non-terminals fit below the actions");

inline SymbolClass ClassOf(SymbolCode code) {
  if (code < kNonTerminalBase) return kTerminalClass;
  if (code < kActionBase) return kNonTerminalClass;
  return kActionClass;
}

// Builds a tree node called `name` from the last `count` trees; mode 0 keeps
// them in source order, mode 1 in pop order.
struct Action {
  std::string_view name;
  ExprNodeKind kind;  // NodeKindOf(name)
  int mode;
  int count;
};

// The parse table. It is built from the grammar by the compiler (see
// structure.cpp) and sits in read-only data: a process neither builds it nor
// dirties pages for it.
class TransitTable {
 public:
  // The single table.
  static const TransitTable& GetInstance() { return kInstance; }
  // The start symbol of the expression form (14).
  static int GetExprNTType() { return kExpr; }
  // The start symbol of the attribute-list form (12).
  static int GetAttrListNTType() { return kDictItems; }

  // What the parser does when it pops a stack symbol while the next token has
  // a given symbol: one entry per (token symbol, stack symbol) pair, so a step
  // of the parse is a single table read whatever the symbol's class. The low
  // bits hold a StepKind, the bits above it its operand.
  enum StepKind : uint32_t {
    kExpandStep,    // push the right-hand side: length in bits 3-7, offset above
    kEmptyStep,     // a non-terminal that derives nothing on this token
    kMatchStep,     // the terminal on top is the token
    kReduceStep,    // build a node: action index above the kind bits
    kMismatchStep,  // a terminal other than the token
    kNoRuleStep,    // a non-terminal with no expansion on this token
  };
  static constexpr int kStepKindBits = 3;
  static constexpr uint32_t kStepKindMask = (1u << kStepKindBits) - 1;
  static constexpr int kLengthBits = 5;
  static constexpr int kOperandShift = kStepKindBits + kLengthBits;
  // Stack symbols are below this: terminals, non-terminals, the actions, then
  // the runs (see TableBuilder::FillSteps).
  static constexpr int kMaxActions = 64;
  static constexpr int kRunBase = kActionBase + kMaxActions;
  static constexpr int kMaxRuns = 128;
  static constexpr int kCodeLimit = kRunBase + kMaxRuns;
  // A right-hand side is copied in blocks of this many symbols, so the rhs
  // array has at least that many symbols of padding after its end.
  static constexpr size_t kCopyBlock = 16;
  // Room for the right-hand sides of all expand steps, padding included.
  static constexpr size_t kMaxStepSymbols = 4096;

  // The steps for a token of symbol `symbol` (kNoSymbol included), indexed by
  // the stack symbol.
  const uint32_t* Steps(int symbol) const { return steps[symbol + 1]; }
  // The right-hand side of an expand step, in push order, and its length.
  const SymbolCode* RhsOf(uint32_t step) const { return stepRhs + (step >> kOperandShift); }
  static size_t LengthOf(uint32_t step) {
    return (step >> kStepKindBits) & ((1u << kLengthBits) - 1);
  }
  // The action of a reduce step.
  const Action& ActionOf(uint32_t step) const { return actions[step >> kOperandShift]; }

 private:
  friend class TableBuilder;
  constexpr TransitTable() = default;

  static const TransitTable kInstance;

  Action actions[kMaxActions] = {};
  uint32_t steps[kSymbolCount + 1][kCodeLimit] = {};  // by token symbol + 1, stack symbol
  SymbolCode stepRhs[kMaxStepSymbols] = {};  // right-hand sides of the expand steps, reversed
};

}  // namespace EXPRLib
}  // namespace DEDU2
