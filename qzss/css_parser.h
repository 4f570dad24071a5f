// The QZSS grammar and its table-driven LL(1) parser. A process-wide table maps
// a non-terminal and the grammar name of the next token to one production, a
// sequence of terminals, non-terminals and tree-building actions (reduce the
// top n trees into a named node, or attach the top tree to the one below).
// Grammar names are NameIds, so the table is a dense array and a production a
// few bytes. A direct-coded parser of the same grammar, fed leaves straight
// from the tokenizer's direct scan, builds the same trees in fewer steps and
// leaves every input it does not accept to the table.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "comm/shared_ptr.h"
#include "qzss/css_tokenizer.h"
#include "qzss/structure.h"

namespace QZSS {
namespace CSSTreeLib {

// One grammar symbol of a production.
struct Step {
  enum Kind : uint8_t { kTerminal, kNonTerminal, kReduce, kAttach };
  Kind kind;
  uint8_t count;  // kReduce: the number of trees reduced
  uint8_t value;  // kTerminal: a NameId; kNonTerminal: its number; kReduce: a NameId
};

// Non-terminal number x lookahead NameId -> production.
class TransitTable {
 public:
  static constexpr int kNonTerminalCount = 32;

  // The process-wide table, filled on first use.
  static TransitTable& GetInstance();
  // The number of the start symbol (23).
  static int GetTopType() { return 23; }
  // Fills the table on its first call; later calls do nothing.
  void Init();
  // The production for `nonTerminal` on `lookahead`, or null when there is
  // none; its steps are stored last first, the order they are pushed in. A
  // non-terminal it would leave on top is already replaced by its own
  // production for the same lookahead, when it has one.
  const std::vector<Step>* Find(int nonTerminal, NameId lookahead) const {
    const int16_t index = table[nonTerminal][lookahead];
    return index < 0 ? nullptr : &productions[size_t(index)];
  }

 private:
  bool initialized = false;
  std::vector<std::vector<Step>> productions;
  int16_t table[kNonTerminalCount][kNameCount];
};

}  // namespace CSSTreeLib

class Parser {
 public:
  // Trees may nest no deeper than this many levels (a nested @media block
  // costs two). Every recursive walk over a tree (rendering, dumps, rules)
  // relies on it; 2048 leaves room for a thousand nested blocks.
  static constexpr int kMaxTreeDepth = 2048;

  // Parses `text` of `fileName`; returns 0, -1 with a positioned message in
  // `errorText`, or an internal code 1001-1004. `classPrefix` is stored on
  // every node made.
  int Parse(const std::string& text, const std::string& fileName, std::string& errorText,
            const std::string& classPrefix);
  // Parse without a copy of `text`: the tokens and the tree view it, so the
  // caller keeps it alive and unchanged as long as the tree; the tree's file
  // has no `source`.
  int ParseInPlace(std::string_view text, const std::string& fileName, std::string& errorText,
                   const std::string& classPrefix);
  // The root ("RULES") of the last successful parse.
  CSSTreeLib::TreePtr GetParsed() const { return parsed; }
  // Whether the direct way tries first (the default): the tokenizer's direct
  // scan makes the leaves and a direct-coded parser of the same grammar
  // builds the same tree with fewer steps. Every text either does not accept
  // (and with it every message) goes to the token list and the table-driven
  // parser, which do all the work when this is off.
  void SetDirect(bool enabled) { direct = enabled; }

 private:
  // A tree on the stack with the number of levels it spans; the file of the
  // parse owns it.
  struct StackTree {
    CSSTreeLib::CSSSyntaxTree* tree;
    int height;
  };

  int Run(std::string_view text, const ozk::shared_ptr<std::string>& source,
          const std::string& fileName, std::string& errorText, const std::string& classPrefix);
  // Run by the direct scan straight into leaves and the direct-coded parser;
  // false, with `parsed` untouched, when either does not accept the text (or
  // it is too long for the scan), which then goes the table-driven way.
  bool RunDirect(std::string_view text, const ozk::shared_ptr<std::string>& source,
                 const std::string& fileName, const std::string& classPrefix);

  CSSTreeLib::TreePtr parsed;
  std::vector<CSSTreeLib::Step> symbols;
  std::vector<StackTree> trees;
  std::vector<Token> tokens;
  std::vector<CSSTreeLib::CSSSyntaxTree*> leaves;  // the direct parser's tokens, then the end
  std::vector<CSSTreeLib::CSSSyntaxTree*> stack;   // the direct parser's trees
  bool direct = true;
};

}  // namespace QZSS
