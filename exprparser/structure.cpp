#include "exprparser/structure.h"

#include <cstdlib>
#include <initializer_list>

namespace DEDU2 {
namespace EXPRLib {

namespace {

// Tokens that can begin an expression (any level from the conditional down to
// the unary operators).
constexpr char kExprFirst[] = "! $DECIMAL $KEYWORD $STRING $VAR ( - [ { ~";
// Tokens that can begin a primary expression.
constexpr char kPrimaryFirst[] = "$DECIMAL $KEYWORD $STRING $VAR ( [ {";

constexpr size_t Length(const char* s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

constexpr bool IsNonTerminal(SymbolCode code) {
  return code >= kNonTerminalBase && code < kActionBase;
}

}  // namespace

// Builds the parse table from the grammar. Everything here runs in the
// compiler (see kInstance below), so it works on fixed arrays; a grammar edit
// that outgrows one of them makes the build fail where the limit is checked.
class TableBuilder {
 public:
  constexpr TransitTable Build() {
    WriteGrammar();
    ComposeChains();
    FillSteps();
    return table;
  }

 private:
  // Rules as written, and later the chains composed from them.
  static constexpr size_t kMaxRules = 1024;
  static constexpr size_t kMaxRuleSymbols = 4096;
  // Non-terminals in all runs.
  static constexpr size_t kMaxRunSymbols = 1024;
  // Symbols of one chain or one run expansion.
  static constexpr size_t kMaxSymbols = 64;

  constexpr SymbolCode T(const char* name) const { return SymbolCode(SymbolOfName(name, Length(name))); }
  constexpr SymbolCode N(int nonTerminal) const { return SymbolCode(kNonTerminalBase + nonTerminal); }
  // The action symbol for (name, mode, count), made on first use.
  constexpr SymbolCode A(const char* name, int mode, int count) {
    size_t i = 0;
    while (i < actionCount && !(table.actions[i].name == std::string_view(name) &&
                                table.actions[i].mode == mode && table.actions[i].count == count)) {
      ++i;
    }
    if (i == actionCount) {
      if (actionCount == size_t(TransitTable::kMaxActions)) std::abort();
      table.actions[actionCount++] = Action{name, NodeKindOf(name), mode, count};
    }
    return SymbolCode(kActionBase + int(i));
  }

  // `nonTerminal` expands to `rhs` on each token of `lookaheads`; where a
  // token already has a right-hand side, the first one written stays.
  constexpr void Rule(int nonTerminal, const char* lookaheads,
                      std::initializer_list<SymbolCode> symbols) {
    if (ruleCount == kMaxRules || ruleStart[ruleCount] + symbols.size() > kMaxRuleSymbols) {
      std::abort();
    }
    const int16_t rule = int16_t(ruleCount);
    uint32_t end = ruleStart[ruleCount];
    for (auto it = symbols.end(); it != symbols.begin();) rhs[end++] = *--it;
    ruleStart[++ruleCount] = end;
    const char* p = lookaheads;
    while (*p) {
      while (*p == ' ') ++p;
      const char* q = p;
      while (*q && *q != ' ') ++q;
      if (q > p) {
        const int symbol = SymbolOfName(p, size_t(q - p));
        if (symbol >= 0 && entries[nonTerminal][symbol] < 0) entries[nonTerminal][symbol] = rule;
      }
      p = q;
    }
  }

  // `nonTerminal` derives nothing on each token of `lookaheads`.
  constexpr void Empty(int nonTerminal, const char* lookaheads) {
    Rule(nonTerminal, lookaheads, {});
  }

  // A left-associative binary level: Tail -> op Operand <op 2> Tail for each
  // operator, or nothing on `follow`.
  constexpr void BinaryTail(int tail, std::initializer_list<const char*> ops, int operand,
                            const char* follow) {
    for (const char* op : ops) Rule(tail, op, {T(op), N(operand), A(op, 0, 2), N(tail)});
    Empty(tail, follow);
  }

  constexpr void WriteGrammar();
  // Replaces each right-hand side by its chain of leftmost expansions: while
  // it starts with a non-terminal, that non-terminal is expanded on the same
  // token, down to the first terminal or action. The parser then takes one
  // step where the grammar's twelve precedence levels would take twelve; the
  // trees and messages are the same, as the steps skipped neither read a
  // token nor build a node, and a chain that meets a missing expansion
  // becomes a missing entry, reported the same way.
  constexpr void ComposeChains();
  // Fills the steps from the entries and the right-hand sides. Two or more
  // non-terminals in a row on the stack (mostly the tails of the precedence
  // levels, which derive nothing before most tokens) become one stack symbol,
  // a run: on a token, a run expands to the expansion of its first
  // non-terminal that derives something there, followed by the rest of the
  // run, or to nothing. The parser takes one step where it took one per
  // non-terminal; the skipped steps read no token and build no node, and a
  // non-terminal without an expansion on the token makes the run's entry
  // missing too, reported the same way.
  constexpr void FillSteps();
  // The step that pushes symbols[0, n) (push order, plain non-terminals),
  // each run of two or more non-terminals replaced by its run symbol.
  constexpr uint32_t Expand(const SymbolCode* symbols, size_t n);

  TransitTable table;
  size_t actionCount = 0;
  // Rule number by non-terminal and token symbol, or -1.
  int16_t entries[kNonTerminalLimit][kSymbolCount] = {};
  // Every rule's symbols, reversed: rule r is rhs[ruleStart[r], ruleStart[r+1]).
  SymbolCode rhs[kMaxRuleSymbols] = {};
  uint32_t ruleStart[kMaxRules + 1] = {};
  size_t ruleCount = 0;
  size_t stepSymbols = 0;  // used length of table.stepRhs

  // The runs: each one's non-terminals in push order, packed one after the
  // other, and looked up by a key that packs the non-terminal numbers.
  struct RunKey {
    uint64_t low = 0;
    uint64_t high = 0;
    constexpr bool operator==(const RunKey& other) const {
      return low == other.low && high == other.high;
    }
  };
  struct RunSlot {
    RunKey key;
    SymbolCode code = 0;  // 0: the slot is free
  };
  // An open-addressed table twice the largest number of runs.
  static constexpr size_t kRunSlots = 2 * TransitTable::kMaxRuns;
  static_assert((kRunSlots & (kRunSlots - 1)) == 0, "a power of two");
  RunSlot runCodes[kRunSlots] = {};
  SymbolCode runSymbols[kMaxRunSymbols] = {};
  uint32_t runStart[TransitTable::kMaxRuns + 1] = {};
  size_t runCount = 0;
};

constexpr void TableBuilder::WriteGrammar() {
  for (auto& row : entries) {
    for (int16_t& entry : row) entry = -1;
  }
  Rule(kExpr, kExprFirst, {N(kOrExpr), N(kCondTail)});
  Rule(kCondTail, "?",
       {T("?"), N(kOrExpr), N(kCondTail), T(":"), N(kOrExpr), N(kCondTail), A("?:", 0, 3)});
  Empty(kCondTail, "$ ) , : ] }");

  Rule(kOrExpr, kExprFirst, {N(kAndExpr), N(kOrTail)});
  BinaryTail(kOrTail, {"||"}, kAndExpr, "$ ) , : ? ] }");
  Rule(kAndExpr, kExprFirst, {N(kBitOrExpr), N(kAndTail)});
  BinaryTail(kAndTail, {"&&"}, kBitOrExpr, "$ ) , : ? ] || }");
  Rule(kBitOrExpr, kExprFirst, {N(kBitXorExpr), N(kBitOrTail)});
  BinaryTail(kBitOrTail, {"|"}, kBitXorExpr, "$ && ) , : ? ] || }");
  Rule(kBitXorExpr, kExprFirst, {N(kBitAndExpr), N(kBitXorTail)});
  BinaryTail(kBitXorTail, {"^"}, kBitAndExpr, "$ && ) , : ? ] | || }");
  Rule(kBitAndExpr, kExprFirst, {N(kEqualityExpr), N(kBitAndTail)});
  BinaryTail(kBitAndTail, {"&"}, kEqualityExpr, "$ && ) , : ? ] ^ | || }");
  Rule(kEqualityExpr, kExprFirst, {N(kRelationalExpr), N(kEqualityTail)});
  BinaryTail(kEqualityTail, {"==", "!=", "===", "!=="}, kRelationalExpr,
             "$ & && ) , : ? ] ^ | || }");
  Rule(kRelationalExpr, kExprFirst, {N(kShiftExpr), N(kRelationalTail)});
  BinaryTail(kRelationalTail, {"<", "<=", ">", ">="}, kShiftExpr,
             "!= !== $ & && ) , : == === ? ] ^ | || }");
  Rule(kShiftExpr, kExprFirst, {N(kMulExpr), N(kAddTail), N(kShiftTail)});
  BinaryTail(kShiftTail, {"<<", ">>"}, kAddExpr,
             "!= !== $ & && ) , : < <= == === > >= ? ] ^ | || }");
  Rule(kAddExpr, kExprFirst, {N(kMulExpr), N(kAddTail)});
  BinaryTail(kAddTail, {"+", "-"}, kMulExpr,
             "!= !== $ & && ) , : < << <= == === > >= >> ? ] ^ | || }");
  Rule(kMulExpr, kExprFirst, {N(kUnaryExpr), N(kMulTail)});
  BinaryTail(kMulTail, {"*", "/", "%"}, kUnaryExpr,
             "!= !== $ & && ) + , - : < << <= == === > >= >> ? ] ^ | || }");

  Rule(kUnaryExpr, "!", {T("!"), N(kUnaryExpr), A("!", 1, 1)});
  Rule(kUnaryExpr, "~", {T("~"), N(kUnaryExpr), A("~", 1, 1)});
  Rule(kUnaryExpr, "-", {N(kNegExpr)});
  Rule(kUnaryExpr, kPrimaryFirst, {N(kNegExpr)});
  Rule(kNegExpr, "-", {T("-"), N(kNegExpr), A("-", 1, 1)});
  Rule(kNegExpr, kPrimaryFirst, {N(kPrimary)});

  Rule(kPrimary, "$DECIMAL", {T("$DECIMAL")});
  Rule(kPrimary, "$KEYWORD", {T("$KEYWORD")});
  Rule(kPrimary, "$STRING", {T("$STRING")});
  Rule(kPrimary, "$VAR [", {N(kPath)});
  Rule(kPrimary, "(", {T("("), N(kExpr), T(")")});
  Rule(kPrimary, "{", {T("{"), N(kDictItems), T("}")});

  Rule(kPath, "$VAR", {T("$VAR"), A("OP_PATH", 0, 1), N(kPostfixTail)});
  Rule(kPath, "[", {T("["), N(kListItems), T("]"), A("OP_LIST", 0, 1), N(kPostfixTail)});
  Rule(kPostfixTail, "(",
       {T("("), N(kListItems), T(")"), A("OP_FUNC", 0, 2), N(kPostfixTail)});
  Rule(kPostfixTail, ".", {T("."), T("$VAR"), A("OP_DICT", 0, 2), N(kPostfixTail)});
  Rule(kPostfixTail, "[", {T("["), N(kExpr), T("]"), A("OP_DICT", 0, 2), N(kPostfixTail)});
  Empty(kPostfixTail, "!= !== $ % & && ) * + , - / : < << <= == === > >= >> ? ] ^ | || }");

  Rule(kListItems, kExprFirst,
       {N(kOrExpr), N(kCondTail), A("OP_LIST_CONCAT", 0, 1), N(kListTail)});
  Rule(kListItems, "$ ) ]", {A("OP_LIST_CONCAT", 0, 0), N(kListTail)});
  Rule(kListTail, ",", {T(","), N(kExpr), A("OP_LIST_CONCAT", 0, 2), N(kListTail)});
  Empty(kListTail, "$ ) ]");

  Rule(kDictItems, "$VAR", {T("$VAR"), N(kDictValue), N(kDictTail)});
  Rule(kDictItems, "...", {T("..."), N(kExpr), A("OP_EXPAND", 1, 1), N(kDictTail)});
  Rule(kDictItem, "$VAR", {T("$VAR"), N(kDictValue)});
  Rule(kDictItem, "...", {T("..."), N(kExpr), A("OP_EXPAND", 1, 1)});
  Rule(kDictValue, ":", {T(":"), N(kExpr), A("OP_MAKE_DICT", 0, 2)});
  Rule(kDictValue, "$ , }", {A("OP_MAKE_DICT", 0, 1)});
  Rule(kDictTail, ",", {T(","), N(kDictItem), A("OP_DICT_CONCAT", 0, 2), N(kDictTail)});
  Empty(kDictTail, "$ }");
}

constexpr void TableBuilder::ComposeChains() {
  // Chains are built in push order, the order `rhs` stores: the symbol that
  // would be expanded first is the last one, and expanding it replaces it by
  // the stored right-hand side of its rule. The composed rules follow the
  // written ones in the same arrays and then take their numbers.
  const size_t written = ruleCount;
  int16_t composed[kNonTerminalLimit][kSymbolCount] = {};
  for (int nonTerminal = 0; nonTerminal < kNonTerminalLimit; ++nonTerminal) {
    for (int symbol = 0; symbol < kSymbolCount; ++symbol) {
      composed[nonTerminal][symbol] = -1;
      int rule = entries[nonTerminal][symbol];
      if (rule < 0) continue;
      SymbolCode chain[kMaxSymbols] = {};
      size_t n = 0;
      // The grammar has no left recursion, so the chain ends.
      for (;;) {
        const uint32_t first = ruleStart[rule];
        const uint32_t length = ruleStart[rule + 1] - first;
        if (n + length > kMaxSymbols) std::abort();  // a grammar edit made too long a chain
        for (uint32_t k = 0; k < length; ++k) chain[n + k] = rhs[first + k];
        n += length;
        if (n == 0 || !IsNonTerminal(chain[n - 1])) break;
        rule = entries[chain[n - 1] - kNonTerminalBase][symbol];
        if (rule < 0) break;  // a non-terminal in the chain has no expansion
        --n;
      }
      if (rule < 0) continue;
      if (ruleCount == kMaxRules || ruleStart[ruleCount] + n > kMaxRuleSymbols) std::abort();
      const uint32_t start = ruleStart[ruleCount];
      for (size_t k = 0; k < n; ++k) rhs[start + k] = chain[k];
      ruleStart[ruleCount + 1] = uint32_t(start + n);
      composed[nonTerminal][symbol] = int16_t(ruleCount - written);
      ++ruleCount;
    }
  }
  // Drop the written rules: the composed ones move to the front.
  const uint32_t offset = ruleStart[written];
  for (size_t r = written; r < ruleCount; ++r) {
    for (uint32_t k = ruleStart[r]; k < ruleStart[r + 1]; ++k) rhs[k - offset] = rhs[k];
  }
  for (size_t r = written; r <= ruleCount; ++r) ruleStart[r - written] = ruleStart[r] - offset;
  ruleCount -= written;
  for (int nonTerminal = 0; nonTerminal < kNonTerminalLimit; ++nonTerminal) {
    for (int symbol = 0; symbol < kSymbolCount; ++symbol) {
      entries[nonTerminal][symbol] = composed[nonTerminal][symbol];
    }
  }
}

constexpr uint32_t TableBuilder::Expand(const SymbolCode* symbols, size_t n) {
  constexpr int kKeyBits = 6;  // a non-terminal number in a run key
  static_assert(kNonTerminalLimit <= (1 << kKeyBits), "non-terminals fit the run keys");
  // Ten numbers in the first word, nine in the second below its length field.
  constexpr size_t kMaxRunLength = 19;
  if (n == 0) return TransitTable::kEmptyStep;
  const size_t first = stepSymbols;
  for (size_t i = 0; i < n;) {
    // One symbol and the copy-block padding behind it must fit.
    if (stepSymbols + 1 + TransitTable::kCopyBlock > TransitTable::kMaxStepSymbols) std::abort();
    size_t j = i;
    while (j < n && IsNonTerminal(symbols[j])) ++j;
    if (j - i < 2) {
      table.stepRhs[stepSymbols++] = symbols[i++];
      continue;
    }
    if (j - i > kMaxRunLength) std::abort();  // too long a run for the key
    RunKey key;
    for (size_t k = i; k < j; ++k) {
      const uint64_t number = uint64_t(symbols[k] - kNonTerminalBase);
      const size_t bit = (k - i) * kKeyBits;
      if (bit < 60) {
        key.low |= number << bit;
      } else {
        key.high |= number << (bit - 60);
      }
    }
    key.high |= uint64_t(j - i) << 58;  // the length tells runs with zero numbers apart
    size_t slot = size_t((key.low * 0x9E3779B97F4A7C15u ^ key.high) >> 40) & (kRunSlots - 1);
    while (runCodes[slot].code != 0 && !(runCodes[slot].key == key)) {
      slot = (slot + 1) & (kRunSlots - 1);
    }
    if (runCodes[slot].code == 0) {
      if (runCount == size_t(TransitTable::kMaxRuns)) std::abort();
      if (runStart[runCount] + (j - i) > kMaxRunSymbols) std::abort();
      runCodes[slot] = RunSlot{key, SymbolCode(TransitTable::kRunBase + int(runCount))};
      uint32_t end = runStart[runCount];
      for (size_t k = i; k < j; ++k) runSymbols[end++] = symbols[k];
      runStart[++runCount] = end;
    }
    table.stepRhs[stepSymbols++] = runCodes[slot].code;
    i = j;
  }
  const size_t length = stepSymbols - first;
  if (length >= (1u << TransitTable::kLengthBits)) std::abort();  // too long for the length field
  return TransitTable::kExpandStep | uint32_t(length) << TransitTable::kStepKindBits |
         uint32_t(first) << TransitTable::kOperandShift;
}

constexpr void TableBuilder::FillSteps() {
  // A rule expands to the same step on every token it is taken on, so each
  // rule's step is made once.
  uint32_t ruleSteps[kMaxRules] = {};
  bool ruleStepMade[kMaxRules] = {};
  for (int column = 0; column <= kSymbolCount; ++column) {
    const int symbol = column - 1;
    uint32_t* row = table.steps[column];
    for (int code = 0; code < TransitTable::kRunBase; ++code) {
      uint32_t step = TransitTable::kMismatchStep;
      if (code >= kActionBase) {
        step = TransitTable::kReduceStep | uint32_t(code - kActionBase)
                                               << TransitTable::kOperandShift;
      } else if (code >= kNonTerminalBase) {
        const int nonTerminal = code - kNonTerminalBase;
        const int rule = symbol >= 0 && nonTerminal < kNonTerminalLimit
                             ? entries[nonTerminal][symbol]
                             : -1;
        if (rule < 0) {
          step = TransitTable::kNoRuleStep;
        } else {
          if (!ruleStepMade[rule]) {
            ruleSteps[rule] = Expand(rhs + ruleStart[rule], ruleStart[rule + 1] - ruleStart[rule]);
            ruleStepMade[rule] = true;
          }
          step = ruleSteps[rule];
        }
      } else if (code == symbol) {
        step = TransitTable::kMatchStep;
      }
      row[code] = step;
    }
  }
  // Runs made while filling may make further runs; each is filled in turn.
  for (size_t r = 0; r < runCount; ++r) {
    const size_t runFirst = runStart[r];
    const size_t runLength = runStart[r + 1] - runFirst;
    // The steps made for this run so far, by where the expansion starts and
    // with which rule: the same pair gives the same step on another token.
    struct Made {
      size_t at;
      int rule;
      uint32_t step;
    };
    Made made[kSymbolCount + 1] = {};
    size_t madeCount = 0;
    for (int column = 0; column <= kSymbolCount; ++column) {
      const int symbol = column - 1;
      uint32_t step = TransitTable::kEmptyStep;
      // The run's first non-terminal is the last one pushed.
      for (size_t i = runLength; i-- > 0;) {
        const SymbolCode nonTerminal = runSymbols[runFirst + i];
        const int rule = symbol >= 0 ? entries[nonTerminal - kNonTerminalBase][symbol] : -1;
        if (rule < 0) {
          step = TransitTable::kNoRuleStep;
          break;
        }
        const size_t ruleLength = ruleStart[rule + 1] - ruleStart[rule];
        if (ruleLength == 0) continue;
        size_t m = 0;
        while (m < madeCount && !(made[m].at == i && made[m].rule == rule)) ++m;
        if (m == madeCount) {
          // The rest of the run goes below the expansion.
          if (i + ruleLength > kMaxSymbols) std::abort();
          SymbolCode buffer[kMaxSymbols] = {};
          for (size_t k = 0; k < i; ++k) buffer[k] = runSymbols[runFirst + k];
          for (size_t k = 0; k < ruleLength; ++k) buffer[i + k] = rhs[ruleStart[rule] + k];
          made[madeCount++] = Made{i, rule, Expand(buffer, i + ruleLength)};
        }
        step = made[m].step;
        break;
      }
      table.steps[column][TransitTable::kRunBase + int(r)] = step;
    }
  }
  for (int column = 0; column <= kSymbolCount; ++column) {
    for (size_t code = TransitTable::kRunBase + runCount; code < size_t(TransitTable::kCodeLimit);
         ++code) {
      table.steps[column][code] = TransitTable::kMismatchStep;  // never on the stack
    }
  }
  // The padding behind the last right-hand side is already there: the rest
  // of stepRhs is kEndSymbol (0), and Expand keeps room for it.
}

namespace {

constexpr TransitTable BuildTable() { return TableBuilder().Build(); }

}  // namespace

constexpr TransitTable TransitTable::kInstance = BuildTable();

}  // namespace EXPRLib
}  // namespace DEDU2
