#include "exprparser/structure.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace DEDU2 {
namespace EXPRLib {

namespace {

// Tokens that can begin an expression (any level from the conditional down to
// the unary operators).
const char kExprFirst[] = "! $DECIMAL $KEYWORD $STRING $VAR ( - [ { ~";
// Tokens that can begin a primary expression.
const char kPrimaryFirst[] = "$DECIMAL $KEYWORD $STRING $VAR ( [ {";

}  // namespace

// Writes the grammar into a table; every lookahead list is space-separated.
class GrammarWriter {
 public:
  explicit GrammarWriter(TransitTable& t) : table(t) {}

  SymbolCode T(const char* name) { return SymbolCode(SymbolOfName(name, std::strlen(name))); }
  SymbolCode N(int nonTerminal) { return SymbolCode(kNonTerminalBase + nonTerminal); }
  // The action symbol for (name, mode, count), made on first use.
  SymbolCode A(const char* name, int mode, int count) {
    std::vector<Action>& actions = table.actions;
    size_t i = 0;
    while (i < actions.size() && !(actions[i].name == name &&
                                   actions[i].mode == mode && actions[i].count == count)) {
      ++i;
    }
    if (i == actions.size()) actions.push_back(Action{name, NodeKindOf(name), mode, count});
    return SymbolCode(kActionBase + int(i));
  }

  // `nonTerminal` expands to `rhs` on each token of `lookaheads`; where a
  // token already has a right-hand side, the first one written stays.
  void Rule(int nonTerminal, const char* lookaheads, std::initializer_list<SymbolCode> rhs) {
    const int16_t rule = int16_t(table.rhsStart.size() - 1);
    for (auto it = rhs.end(); it != rhs.begin();) table.rhs.push_back(*--it);
    table.rhsStart.push_back(uint32_t(table.rhs.size()));
    const char* p = lookaheads;
    while (*p) {
      while (*p == ' ') ++p;
      const char* q = p;
      while (*q && *q != ' ') ++q;
      if (q > p) {
        const int symbol = SymbolOfName(p, size_t(q - p));
        if (symbol >= 0 && table.entries[nonTerminal][symbol] < 0) {
          table.entries[nonTerminal][symbol] = rule;
        }
      }
      p = q;
    }
  }

  // `nonTerminal` derives nothing on each token of `lookaheads`.
  void Empty(int nonTerminal, const char* lookaheads) { Rule(nonTerminal, lookaheads, {}); }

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

const TransitTable& TransitTable::GetInstance() {
  static const TransitTable instance;
  return instance;
}

TransitTable::TransitTable() {
  for (auto& row : entries) {
    for (int16_t& entry : row) entry = -1;
  }
  rhsStart.push_back(0);
  GrammarWriter g(*this);

  g.Rule(kExpr, kExprFirst, {g.N(kOrExpr), g.N(kCondTail)});
  g.Rule(kCondTail, "?",
         {g.T("?"), g.N(kOrExpr), g.N(kCondTail), g.T(":"), g.N(kOrExpr), g.N(kCondTail),
          g.A("?:", 0, 3)});
  g.Empty(kCondTail, "$ ) , : ] }");

  g.Rule(kOrExpr, kExprFirst, {g.N(kAndExpr), g.N(kOrTail)});
  g.BinaryTail(kOrTail, {"||"}, kAndExpr, "$ ) , : ? ] }");
  g.Rule(kAndExpr, kExprFirst, {g.N(kBitOrExpr), g.N(kAndTail)});
  g.BinaryTail(kAndTail, {"&&"}, kBitOrExpr, "$ ) , : ? ] || }");
  g.Rule(kBitOrExpr, kExprFirst, {g.N(kBitXorExpr), g.N(kBitOrTail)});
  g.BinaryTail(kBitOrTail, {"|"}, kBitXorExpr, "$ && ) , : ? ] || }");
  g.Rule(kBitXorExpr, kExprFirst, {g.N(kBitAndExpr), g.N(kBitXorTail)});
  g.BinaryTail(kBitXorTail, {"^"}, kBitAndExpr, "$ && ) , : ? ] | || }");
  g.Rule(kBitAndExpr, kExprFirst, {g.N(kEqualityExpr), g.N(kBitAndTail)});
  g.BinaryTail(kBitAndTail, {"&"}, kEqualityExpr, "$ && ) , : ? ] ^ | || }");
  g.Rule(kEqualityExpr, kExprFirst, {g.N(kRelationalExpr), g.N(kEqualityTail)});
  g.BinaryTail(kEqualityTail, {"==", "!=", "===", "!=="}, kRelationalExpr,
               "$ & && ) , : ? ] ^ | || }");
  g.Rule(kRelationalExpr, kExprFirst, {g.N(kShiftExpr), g.N(kRelationalTail)});
  g.BinaryTail(kRelationalTail, {"<", "<=", ">", ">="}, kShiftExpr,
               "!= !== $ & && ) , : == === ? ] ^ | || }");
  g.Rule(kShiftExpr, kExprFirst, {g.N(kMulExpr), g.N(kAddTail), g.N(kShiftTail)});
  g.BinaryTail(kShiftTail, {"<<", ">>"}, kAddExpr,
               "!= !== $ & && ) , : < <= == === > >= ? ] ^ | || }");
  g.Rule(kAddExpr, kExprFirst, {g.N(kMulExpr), g.N(kAddTail)});
  g.BinaryTail(kAddTail, {"+", "-"}, kMulExpr,
               "!= !== $ & && ) , : < << <= == === > >= >> ? ] ^ | || }");
  g.Rule(kMulExpr, kExprFirst, {g.N(kUnaryExpr), g.N(kMulTail)});
  g.BinaryTail(kMulTail, {"*", "/", "%"}, kUnaryExpr,
               "!= !== $ & && ) + , - : < << <= == === > >= >> ? ] ^ | || }");

  g.Rule(kUnaryExpr, "!", {g.T("!"), g.N(kUnaryExpr), g.A("!", 1, 1)});
  g.Rule(kUnaryExpr, "~", {g.T("~"), g.N(kUnaryExpr), g.A("~", 1, 1)});
  g.Rule(kUnaryExpr, "-", {g.N(kNegExpr)});
  g.Rule(kUnaryExpr, kPrimaryFirst, {g.N(kNegExpr)});
  g.Rule(kNegExpr, "-", {g.T("-"), g.N(kNegExpr), g.A("-", 1, 1)});
  g.Rule(kNegExpr, kPrimaryFirst, {g.N(kPrimary)});

  g.Rule(kPrimary, "$DECIMAL", {g.T("$DECIMAL")});
  g.Rule(kPrimary, "$KEYWORD", {g.T("$KEYWORD")});
  g.Rule(kPrimary, "$STRING", {g.T("$STRING")});
  g.Rule(kPrimary, "$VAR [", {g.N(kPath)});
  g.Rule(kPrimary, "(", {g.T("("), g.N(kExpr), g.T(")")});
  g.Rule(kPrimary, "{", {g.T("{"), g.N(kDictItems), g.T("}")});

  g.Rule(kPath, "$VAR", {g.T("$VAR"), g.A("OP_PATH", 0, 1), g.N(kPostfixTail)});
  g.Rule(kPath, "[",
         {g.T("["), g.N(kListItems), g.T("]"), g.A("OP_LIST", 0, 1), g.N(kPostfixTail)});
  g.Rule(kPostfixTail, "(",
         {g.T("("), g.N(kListItems), g.T(")"), g.A("OP_FUNC", 0, 2), g.N(kPostfixTail)});
  g.Rule(kPostfixTail, ".", {g.T("."), g.T("$VAR"), g.A("OP_DICT", 0, 2), g.N(kPostfixTail)});
  g.Rule(kPostfixTail, "[",
         {g.T("["), g.N(kExpr), g.T("]"), g.A("OP_DICT", 0, 2), g.N(kPostfixTail)});
  g.Empty(kPostfixTail, "!= !== $ % & && ) * + , - / : < << <= == === > >= >> ? ] ^ | || }");

  g.Rule(kListItems, kExprFirst,
         {g.N(kOrExpr), g.N(kCondTail), g.A("OP_LIST_CONCAT", 0, 1), g.N(kListTail)});
  g.Rule(kListItems, "$ ) ]", {g.A("OP_LIST_CONCAT", 0, 0), g.N(kListTail)});
  g.Rule(kListTail, ",", {g.T(","), g.N(kExpr), g.A("OP_LIST_CONCAT", 0, 2), g.N(kListTail)});
  g.Empty(kListTail, "$ ) ]");

  g.Rule(kDictItems, "$VAR", {g.T("$VAR"), g.N(kDictValue), g.N(kDictTail)});
  g.Rule(kDictItems, "...", {g.T("..."), g.N(kExpr), g.A("OP_EXPAND", 1, 1), g.N(kDictTail)});
  g.Rule(kDictItem, "$VAR", {g.T("$VAR"), g.N(kDictValue)});
  g.Rule(kDictItem, "...", {g.T("..."), g.N(kExpr), g.A("OP_EXPAND", 1, 1)});
  g.Rule(kDictValue, ":", {g.T(":"), g.N(kExpr), g.A("OP_MAKE_DICT", 0, 2)});
  g.Rule(kDictValue, "$ , }", {g.A("OP_MAKE_DICT", 0, 1)});
  g.Rule(kDictTail, ",", {g.T(","), g.N(kDictItem), g.A("OP_DICT_CONCAT", 0, 2), g.N(kDictTail)});
  g.Empty(kDictTail, "$ }");
  ComposeChains();
  FillSteps();
}

void TransitTable::ComposeChains() {
  // Chains are built in push order, the order `rhs` stores: the symbol that
  // would be expanded first is the last one, and expanding it replaces it by
  // the stored right-hand side of its rule. This runs once per process, so it
  // works in a fixed buffer instead of vectors.
  constexpr size_t kMaxChain = 64;
  SymbolCode chain[kMaxChain];
  int16_t composed[kNonTerminalLimit][kSymbolCount];
  std::vector<SymbolCode> composedRhs;
  std::vector<uint32_t> composedStart{0};
  composedRhs.reserve(size_t(kNonTerminalLimit) * kSymbolCount * 4);
  composedStart.reserve(size_t(kNonTerminalLimit) * kSymbolCount + 1);
  for (int nonTerminal = 0; nonTerminal < kNonTerminalLimit; ++nonTerminal) {
    for (int symbol = 0; symbol < kSymbolCount; ++symbol) {
      composed[nonTerminal][symbol] = -1;
      int rule = entries[nonTerminal][symbol];
      if (rule < 0) continue;
      size_t n = 0;
      // The grammar has no left recursion, so the chain ends.
      for (;;) {
        const uint32_t first = rhsStart[size_t(rule)];
        const uint32_t length = rhsStart[size_t(rule) + 1] - first;
        if (n + length > kMaxChain) std::abort();  // a grammar edit made too long a chain
        std::copy(rhs.begin() + long(first), rhs.begin() + long(first + length), chain + n);
        n += length;
        if (n == 0 || ClassOf(chain[n - 1]) != kNonTerminalClass) break;
        rule = entries[chain[n - 1] - kNonTerminalBase][symbol];
        if (rule < 0) break;  // a non-terminal in the chain has no expansion
        --n;
      }
      if (rule < 0) continue;
      composed[nonTerminal][symbol] = int16_t(composedStart.size() - 1);
      composedRhs.insert(composedRhs.end(), chain, chain + n);
      composedStart.push_back(uint32_t(composedRhs.size()));
    }
  }
  std::memcpy(entries, composed, sizeof entries);
  rhs.swap(composedRhs);
  rhsStart.swap(composedStart);
}

void TransitTable::FillSteps() {
  if (actions.size() > size_t(kMaxActions)) std::abort();  // a grammar edit outgrew the table
  auto isNonTerminal = [](SymbolCode code) {
    return code >= kNonTerminalBase && code < kActionBase;
  };
  // This runs once per process, before the first parse, so it works on
  // small fixed buffers and packed keys rather than vectors and maps of them.
  // Sequences here are in push order (the reverse of grammar order), like the
  // right-hand sides in `rhs`.
  constexpr size_t kMaxSymbols = 64;
  constexpr int kKeyBits = 6;  // a non-terminal number in a run key
  static_assert(kNonTerminalLimit <= (1 << kKeyBits), "non-terminals fit the run keys");
  // Ten numbers in the first word, nine in the second below its length field.
  constexpr size_t kMaxRunLength = 19;
  using RunKey = std::pair<uint64_t, uint64_t>;
  // The run symbols by key, in an open-addressed table twice the largest
  // number of runs; a slot with code 0 is free.
  struct RunSlot {
    RunKey key;
    SymbolCode code;
  };
  constexpr size_t kRunSlots = 2 * kMaxRuns;
  static_assert((kRunSlots & (kRunSlots - 1)) == 0, "a power of two");
  std::vector<RunSlot> runCodes(kRunSlots, RunSlot{{0, 0}, 0});
  // Each run's non-terminals in push order, packed one after the other.
  std::vector<SymbolCode> runSymbols;
  std::vector<uint32_t> runStart{0};
  stepRhs.reserve(rhs.size() * 2);

  // The step that pushes symbols[0, n) (push order, plain non-terminals),
  // each run of two or more non-terminals replaced by its run symbol.
  auto expand = [&](const SymbolCode* symbols, size_t n) -> uint32_t {
    if (n == 0) return kEmptyStep;
    const uint32_t first = uint32_t(stepRhs.size());
    for (size_t i = 0; i < n;) {
      size_t j = i;
      while (j < n && isNonTerminal(symbols[j])) ++j;
      if (j - i < 2) {
        stepRhs.push_back(symbols[i++]);
        continue;
      }
      if (j - i > kMaxRunLength) std::abort();  // too long a run for the key
      RunKey key{0, 0};
      for (size_t k = i; k < j; ++k) {
        const uint64_t number = uint64_t(symbols[k] - kNonTerminalBase);
        const size_t bit = (k - i) * kKeyBits;
        if (bit < 60) {
          key.first |= number << bit;
        } else {
          key.second |= number << (bit - 60);
        }
      }
      key.second |= uint64_t(j - i) << 58;  // the length tells runs with zero numbers apart
      size_t slot = size_t((key.first * 0x9E3779B97F4A7C15u ^ key.second) >> 40) & (kRunSlots - 1);
      while (runCodes[slot].code != 0 && runCodes[slot].key != key) {
        slot = (slot + 1) & (kRunSlots - 1);
      }
      if (runCodes[slot].code == 0) {
        if (runStart.size() > size_t(kMaxRuns)) std::abort();  // a grammar edit outgrew the table
        runCodes[slot] = RunSlot{key, SymbolCode(kRunBase + int(runStart.size() - 1))};
        runSymbols.insert(runSymbols.end(), symbols + i, symbols + j);
        runStart.push_back(uint32_t(runSymbols.size()));
      }
      stepRhs.push_back(runCodes[slot].code);
      i = j;
    }
    const size_t length = stepRhs.size() - first;
    if (length >= (1u << kLengthBits)) std::abort();  // too long for the length field
    return kExpandStep | uint32_t(length) << kStepKindBits | first << kOperandShift;
  };

  for (int column = 0; column <= kSymbolCount; ++column) {
    const int symbol = column - 1;
    uint32_t* row = steps[column];
    for (int code = 0; code < kRunBase; ++code) {
      uint32_t step = kMismatchStep;
      if (code >= kActionBase) {
        step = kReduceStep | uint32_t(code - kActionBase) << kOperandShift;
      } else if (code >= kNonTerminalBase) {
        const int nonTerminal = code - kNonTerminalBase;
        const int rule = symbol >= 0 && nonTerminal < kNonTerminalLimit
                             ? entries[nonTerminal][symbol]
                             : -1;
        step = rule < 0 ? uint32_t(kNoRuleStep)
                        : expand(rhs.data() + rhsStart[size_t(rule)],
                                 rhsStart[size_t(rule) + 1] - rhsStart[size_t(rule)]);
      } else if (code == symbol) {
        step = kMatchStep;
      }
      row[code] = step;
    }
  }
  // Runs made while filling may make further runs; each is filled in turn.
  SymbolCode buffer[kMaxSymbols];
  for (size_t r = 0; r + 1 < runStart.size(); ++r) {
    const size_t runFirst = runStart[r];
    const size_t runLength = runStart[r + 1] - runFirst;
    for (int column = 0; column <= kSymbolCount; ++column) {
      const int symbol = column - 1;
      uint32_t step = kEmptyStep;
      // The run's first non-terminal is the last one pushed.
      for (size_t i = runLength; i-- > 0;) {
        const SymbolCode nonTerminal = runSymbols[runFirst + i];
        const int rule = symbol >= 0 ? entries[nonTerminal - kNonTerminalBase][symbol] : -1;
        if (rule < 0) {
          step = kNoRuleStep;
          break;
        }
        const size_t ruleLength = rhsStart[size_t(rule) + 1] - rhsStart[size_t(rule)];
        if (ruleLength == 0) continue;
        // The rest of the run goes below the expansion.
        if (i + ruleLength > kMaxSymbols) std::abort();
        std::copy(runSymbols.begin() + long(runFirst), runSymbols.begin() + long(runFirst + i),
                  buffer);
        std::copy(rhs.begin() + long(rhsStart[size_t(rule)]),
                  rhs.begin() + long(rhsStart[size_t(rule) + 1]), buffer + i);
        step = expand(buffer, i + ruleLength);
        break;
      }
      steps[column][kRunBase + int(r)] = step;
    }
  }
  for (int column = 0; column <= kSymbolCount; ++column) {
    for (size_t code = kRunBase + runStart.size() - 1; code < size_t(kCodeLimit); ++code) {
      steps[column][code] = kMismatchStep;  // never on the stack
    }
  }
  stepRhs.resize(stepRhs.size() + kCopyBlock, kEndSymbol);
}

}  // namespace EXPRLib
}  // namespace DEDU2
