// The QZSS grammar and its table-driven LL(1) parser. A process-wide table maps
// a non-terminal and the grammar name of the next token to one production, a
// sequence of terminals, non-terminals and tree-building actions (reduce the
// top n trees into a named node, or attach the top tree to the one below).
#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comm/shared_ptr.h"
#include "qzss/css_tokenizer.h"
#include "qzss/structure.h"

namespace QZSS {
namespace CSSTreeLib {

// A grammar symbol.
class Base {
 public:
  enum SymbolClass : int { kTerminal = 1, kNonTerminal = 2, kAction = 3, kEmpty = 4 };
  virtual ~Base();
  // 1 terminal, 2 non-terminal, 3 action, 4 empty.
  virtual int GetClass() const = 0;
};
using SymbolPtr = ozk::shared_ptr<Base>;

// Matches a token by its grammar name.
class Terminal : public Base {
 public:
  // Returns 1.
  int GetClass() const override { return kTerminal; }
  // Sets the grammar name this terminal matches.
  void SetLiteral(const std::string& s) { literal = s; }
  // The grammar name this terminal matches.
  const std::string& GetLiteral() const { return literal; }

 private:
  std::string literal;
};

class NonTerminal : public Base {
 public:
  // Returns 2.
  int GetClass() const override { return kNonTerminal; }
  // Sets the non-terminal's number.
  void SetType(int t) { type = t; }
  // The non-terminal's number.
  int GetType() const { return type; }

 private:
  int type = 0;
};

// A tree-building step: kind 0 reduces the top `count` trees into a node
// `name`; kind 2 attaches the top tree to the one below it.
class Action : public Base {
 public:
  enum Kind : int { kReduce = 0, kAttach = 2 };
  Action(const std::string& name, int kind, int count) : name(name), kind(kind), count(count) {}
  // Returns 3.
  int GetClass() const override { return kAction; }

  std::string name;
  int kind;
  int count;
};

// The empty-production marker.
class EPS : public Base {
 public:
  // Returns 4.
  int GetClass() const override { return kEmpty; }
};

// One production.
class BNF {
 public:
  std::vector<SymbolPtr> symbols;
};

// Non-terminal number -> lookahead grammar name -> productions (always one).
class TransitTable {
 public:
  using Row = std::map<std::string, std::vector<BNF>, std::less<>>;

  // The process-wide table, filled on first use.
  static TransitTable& GetInstance();
  // The number of the start symbol (23).
  static int GetTopType() { return 23; }
  // Fills the table on its first call; later calls do nothing.
  void Init();
  // The production for `nonTerminal` on `lookahead`, or null when there is none.
  const BNF* Find(int nonTerminal, std::string_view lookahead) const;

  std::map<int, Row> table;

 private:
  bool initialized = false;
};

}  // namespace CSSTreeLib

class Parser {
 public:
  // Trees may nest no deeper than this many levels (a nested @media block
  // costs two). Every recursive walk over a tree (rendering, dumps, rules,
  // destruction) relies on it; 2048 leaves room for a thousand nested blocks.
  static constexpr int kMaxTreeDepth = 2048;

  // Parses `text` of `fileName`; returns 0, -1 with a positioned message in
  // `errorText`, or an internal code 1001-1004. `classPrefix` is stored on
  // every node made.
  int Parse(const std::string& text, const std::string& fileName, std::string& errorText,
            const std::string& classPrefix);
  // The root ("RULES") of the last successful parse.
  CSSTreeLib::TreePtr GetParsed() const { return parsed; }

 private:
  // A tree on the stack with the number of levels it spans.
  struct StackTree {
    CSSTreeLib::TreePtr tree;
    int height;
  };

  CSSTreeLib::TreePtr parsed;
  std::vector<CSSTreeLib::SymbolPtr> symbols;
  std::vector<StackTree> trees;
};

}  // namespace QZSS
