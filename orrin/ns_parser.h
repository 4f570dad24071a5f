// The script parser: recursive descent over NSToken, building a tree of
// ns_node records in the module's arena. Operators are recorded in the order
// met with no precedence (each takes everything to its right), since the
// printed text is re-read by a JavaScript engine that applies its own.
// Every error is thrown through NSToken::err as one message string.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "orrin/ns_lexer.h"
#include "orrin/ns_node.h"

namespace orrin {

namespace str {
// Resolves the module path `relative` against `base`; on success stores the
// literal-encoded result in `out` and returns 0; returns 1 when the result is
// shorter than 4 bytes, 2 when it does not end in ".qzs".
int path_combine(const std::string& base, const std::string& relative, std::string& out);
}  // namespace str

class NSASTParse {
 public:
  // Nesting levels one statement may hold before the parser gives up with
  // "nesting too deep". A level is one expression or statement inside another
  // (a bracket, block, array, object, body, operand of a unary operator,
  // index, argument, property step or else-branch), one conditional operator
  // inside another, or one more link of a chain like f()[0](). The limit
  // bounds the recursion of the parser and of the printer, whose depth
  // follows the tree.
  static constexpr int kMaxNestingDepth = 2048;

  // Parses the module at `path` from `tokens`, allocating in `god`.
  NSASTParse(std::string path, NSToken& tokens, NSGod& god);

  // Parses the whole module; returns a "prog" of its statements.
  ns_node* top_down();
  // Parses the next statement of the module with the ";" after it; returns
  // null at the end. Statement by statement, a module can be printed while
  // it is parsed and its arena reused (NSToken::recycle).
  ns_node* next_statement();

  // Look-ahead tests; none consumes a token.
  // Returns the next token if it is the punctuation `s`, else null.
  ns_node* is_punctuation(std::string_view s);
  ns_node* is_punctuation(char c) {
    ns_node* t = tokens.peek();
    return t && t->kind == NodeKind::punc && t->value.size() == 1 && t->value[0] == c ? t
                                                                                      : nullptr;
  }
  // Returns the next token if it is the keyword `s`, else null.
  ns_node* is_buildin_keywords(std::string_view s);
  ns_node* is_buildin_keywords(Keyword keyword);
  // Returns the next token if it is an operator equal to `s` (any when empty).
  ns_node* is_op(std::string_view s);
  // As is_op, but a "," is re-typed to an operator and returned.
  ns_node* is_op_or_comma(std::string_view s);
  // Returns true when no token follows or the next one starts a new line.
  bool end_line();
  // Returns true when the next token is "++"/"--" (on the same line when
  // `check_line`).
  bool is_obj_op_self(bool check_line);
  // Returns true when `node` can stand as an operand.
  static bool is_exp(const ns_node* node);

  // Consumers; each fails with its message when the expected token is absent.
  // Consumes and returns the punctuation `s`.
  ns_node* ignore_punc(std::string_view s);
  ns_node* ignore_punc(char c);
  // As ignore_punc, but a missing ";" is accepted (returns null).
  ns_node* ignore_punc_pass_sem(std::string_view s);
  ns_node* ignore_punc_pass_sem(char c);
  // Consumes and returns the keyword `s`.
  ns_node* ignore_buildin_kw(std::string_view s);

  // Productions; each returns the node it built and throws on a syntax error.
  // Parses an expression or statement, "," included as an operator.
  ns_node* ast_expression();
  // Parses an expression or statement that stops before a ",".
  ns_node* ast_expression_no_comma();
  // Parses a primary with its member accesses and calls, no binary operator.
  ns_node* ast_expression_no_binary();
  // Parses one primary: literal, name, bracket, block, unary or statement.
  ns_node* ast_dispatch();
  // Parses the operators (and their right operands) that follow `left`.
  ns_node* make_binary_or_just_value(ns_node* left, bool no_comma);
  // Returns a call of `node` when "(" follows and `node` can be called.
  // Inline: every operand passes here.
  inline ns_node* make_call_or_just_expression(ns_node* node);
  // Parses "a : b" after a "?".
  ns_node* ast_ternary_expression();
  // Parses a unary "!", "~", "-" or "+" and its operand.
  ns_node* ast_op_self();
  // Parses "++"/"--": postfix on `obj`, or prefix (with its operand) when null.
  ns_node* ast_obj_op_self(ns_node* obj);
  // Parses the "[index]" accesses on `obj`.
  ns_node* ast_obj_op(ns_node* obj);
  // Parses the ".name" steps on `obj`.
  ns_node* ast_obj_dot(ns_node* obj);
  // Parses the argument lists of a call of `func` and what follows them.
  ns_node* ast_call(ns_node* func);
  // Parses "{ statements }".
  ns_node* ast_code_block();
  // Parses an array literal.
  ns_node* ast_new_array();
  // Parses an object literal.
  ns_node* ast_obj_block();
  // Parses an if statement.
  ns_node* ast_if();
  // Parses a for statement.
  ns_node* ast_for();
  // Parses a while statement.
  ns_node* ast_while();
  // Parses a do-while statement.
  ns_node* ast_do_while();
  // Parses a switch statement.
  ns_node* ast_switch();
  // Parses a var statement; returns a "prog" of its declarations.
  ns_node* ast_var();
  // Parses one formal parameter (a name, or a name with a default).
  ns_node* ast_varname();
  // Parses a function.
  ns_node* ast_function();
  // Parses a keyword value or keyword statement (true, return, this, ...).
  ns_node* ast_trans_kw();
  // Parses require('path.qzs') and what follows it.
  ns_node* ast_require();

  using ItemParser = ns_node* (NSASTParse::*)();
  // Parses open item (sep item)* [sep] close; with `optional_sep` a missing
  // ";" separator is accepted; for caller "ast_new_array" a separator in item
  // position is a hole. Returns null when `count` is not -1 and differs from
  // the number of separators read.
  ns_nodes* make_list_by_parser(char open, char close, char sep, ItemParser item, bool optional_sep,
                                int count, std::string_view caller);

 private:
  struct Pos {
    int row;
    int col;
  };
  class NestingGuard;

  Pos here() const { return Pos{tokens.getRow(), tokens.getCol()}; }
  [[noreturn]] void fail(const std::string& message) const;
  [[noreturn]] void fail_at(const std::string& message, Pos at) const;
  [[noreturn]] void fail_unexpected(const ns_node* token) const;
  [[noreturn]] void fail_punc();
  ns_node* punc_node(std::string_view text);
  inline ns_node* member_step(ns_node* node);
  // make_binary_or_just_value once an operator (or a "," that may be one)
  // follows `left`.
  ns_node* operator_chain(ns_node* left, bool no_comma);
  // The operators after `left`, an operand from ast_dispatch, then a call of
  // what they built.
  ns_node* operators_then_call(ns_node* left, bool no_comma);
  ns_node* member_access(ns_node* node);
  ns_node* take_or_eof();
  ns_nodes* ast_clause_statements(bool stop_at_labels);

  std::string path;
  NSGod& god;
  NSToken& tokens;
  int func_depth = 0;
  int break_depth = 0;
  int continue_depth = 0;
  // What the operator before the primary being parsed was: on the right of
  // "=" a brace can only open an object literal.
  enum class Marker : unsigned char { none, assign, other_op };
  Marker marker = Marker::none;
  int nesting = 0;
  // Operators waiting for their right operand (make_binary_or_just_value),
  // shared by all active calls so that an expression allocates nothing.
  struct Pending {
    ns_node* left;
    ns_node* op;
    Pos after_op;
  };
  std::vector<Pending> pending;
};

}  // namespace orrin
