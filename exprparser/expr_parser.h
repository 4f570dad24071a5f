// Table-driven LL(1) parser of {{ }} expressions. It expands the productions of
// the parse table (structure.h) on a symbol stack and builds the expression
// tree on a second stack whenever it pops an action symbol, so neither the
// parse nor the tree building recurses.
//
// A parser keeps its buffers between parses; reusing one parser for many
// expressions avoids all allocation once they have grown.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "comm/shared_ptr.h"
#include "exprparser/expr_syntax_tree.h"
#include "exprparser/structure.h"

namespace DEDU2 {
namespace EXPRLib {

class Parser {
 public:
  // Deepest expression tree accepted. Printing and freeing a tree recurse over
  // its depth, so the limit keeps the stack small; it still allows 1000 nested
  // arrays or calls (two tree levels each) and chains of 2000 operators.
  static const int kMaxTreeDepth = 2048;

  // Parses `source` as an expression, or with `attrListForm` as the inside of
  // an object literal ("a: 1, ...b"). `fileName`, `line` and `column` are
  // accepted for the caller's convenience and not used. Returns 0 (see
  // GetParsed), -1 with `error` set on a token, syntax or nesting error, or
  // 1003/1004 on an internal inconsistency.
  int Parse(const std::string& source, const std::string& fileName, int line, int column,
            std::string& error, bool attrListForm = false);
  // The same; the text ends at the end of `source` or at its first NUL.
  int Parse(std::string_view source, std::string& error, bool attrListForm = false);
  // The same, reading `source` where it is instead of a copy of it: its bytes
  // must stay as they are while the results of the parse are used (RenderOps,
  // GetParsed). Spares the copy of every text when the caller holds it anyway.
  int ParseInPlace(std::string_view source, std::string& error, bool attrListForm = false);

  // The same, always through the parse table, without trying the direct
  // parse first; for tests that hold the two against each other.
  int ParseByTable(std::string_view source, std::string& error, bool attrListForm = false);
  // The tree of the last successful Parse; null after a failure.
  ozk::shared_ptr<ExprSyntaxTree> GetParsed() const;
  // Appends the op-code array of the last successful Parse to `out` (see
  // ExprSyntaxTree::RenderAsOps); writes nothing after a failure.
  void RenderOps(std::string& out, bool& dataDependent) const;
  // Writes the same into `buffer` from byte `at` on (see EXPRLib::RenderOpsAt);
  // returns the end of what it wrote, `at` after a failure.
  size_t RenderOpsAt(std::string& buffer, size_t at, bool& dataDependent) const;

 private:
  // Builds the node of `action` from the top trees; returns 0, 1003 when the
  // stack holds too few trees, or -1 when the node is too deep.
  int Reduce(const Action& action, std::string& error);
  // Pushes a leaf for `lexeme`.
  void Leaf(const Lexeme& lexeme);
  // Sets up the text and its lexemes for a parse; returns 0, 1 when the text
  // holds no token (the tree is then made), or the tokenizer's failure.
  // With `copy`, the text is copied into `ownText` first.
  int Prepare(std::string_view source, std::string& error, bool copy = true);
  // Parse and ParseInPlace.
  int ParseText(std::string_view source, std::string& error, bool attrListForm, bool copy);
  // The parse through the table, over the prepared lexemes.
  int ParseLexemes(std::string& error, bool attrListForm);
  // The parse of a valid text by recursive descent (see expr_parser.cpp).
  // Returns false, with the tree half made, on any input it does not take;
  // the table parse then runs from the start.
  bool ParseDirect(bool attrListForm);
  friend class DirectParse;
  // Sets `error` to `what`, the token's text and a closing backquote; returns -1.
  int Unexpected(const char* what, const Lexeme& token, std::string& error) const;

  static constexpr size_t kInitialStack = 256;

  std::string_view text;  // the parsed text; the tree's views point into it
  std::string ownText;    // the copy `text` views, unless parsed in place
  std::vector<Lexeme> lexemes;  // the first lexemeCount are the text's, the end last
  size_t lexemeCount = 0;
  std::vector<SymbolCode> symbols;  // the symbol stack's storage
  // A node of `tree` not yet taken as a child, with its depth.
  struct Pending {
    int32_t node;
    int32_t depth;
  };
  std::vector<Pending> trees;
  FlatExprTree tree;
  bool parsed = false;
  mutable ozk::shared_ptr<ExprSyntaxTree> result;  // made from `tree` on request
  mutable std::string scratch;                     // RenderOps writes here first
};

}  // namespace EXPRLib
}  // namespace DEDU2
