/*
 * Turns the NSToken stream into trees of ns_node, all allocated in the NSGod, by recursive
 * descent. top_down reads statements until end of input, each through ast_expression: ast_dispatch
 * looks at one token to pick a production, and operator_chain then folds any operators using the
 * shared pending stack. The productions share the token reader (peek, next, pass, push), the
 * marker set when an operator has just been read, the break, continue and function depth counters
 * that decide whether break, continue, return and arguments are legal, and the nesting count kept
 * by NestingGuard. Errors go through tokens.err, with a position relative to the reader or one
 * taken from here().
 */
#include "orrin/ns_parser.h"

#include <utility>
#include <vector>

#include "comm/path_combine.h"
#include "comm/rewritor.h"

namespace orrin {

namespace str {

// Any nonzero result of PathCombine is passed through. The combined path must end in ".qzs": the
// result is 1 when it is shorter than 4 bytes and 2 for another ending. out is written only on
// success, with the rewritten form of the path.
int path_combine(const std::string& base, const std::string& relative, std::string& out) {
  std::string combined;
  const int result = QzaAppComm::PathCombine(base, relative, combined);
  if (result != 0) return result;
  if (combined.size() < 4) return 1;
  if (combined.compare(combined.size() - 4, 4, ".qzs") != 0) return 2;
  out = DEDU2::Rewrite::ToStringCode(combined);
  return 0;
}

}  // namespace str

namespace {

// Bit flags, combined by traits_of.
enum : unsigned char {
  kExp = 1,           // may stand as an operand
  kNeedsLineEnd = 2,  // at top level must be followed by ";" or a new line
};

// What a node kind is as a statement or operand. A "kw" node is an operand
// only for some values; that is decided in is_exp.
constexpr unsigned char traits_of(NodeKind kind) {
  // The switch names every enumerator and has no default, so a kind added to NodeKind must be
  // placed in one of these groups.
  switch (kind) {
    case NodeKind::bool_:
    case NodeKind::var:
    case NodeKind::str:
    case NodeKind::num:
    case NodeKind::builtin_type:
    case NodeKind::op_self:
    case NodeKind::binary:
    case NodeKind::assign:
    case NodeKind::ternary:
    case NodeKind::obj_dot:
    case NodeKind::obj_property:
    case NodeKind::obj_self_op:
    case NodeKind::array:
    case NodeKind::bracket:
    case NodeKind::call:
      // An operand statement such as "a+b" at top level must be followed by ";" or a line feed.
      return kExp | kNeedsLineEnd;
    case NodeKind::kw:
      // A kw statement such as break needs a line end; it counts as an operand only for the words
      // accepted in is_exp.
      return kNeedsLineEnd;
    case NodeKind::obj_block:
    case NodeKind::prog_no_sem_require:
    case NodeKind::function:
      // Object literals, require and function nodes are operands, but anything may follow them on
      // the same line.
      return kExp;
    case NodeKind::skip:
    case NodeKind::punc:
    case NodeKind::op:
    case NodeKind::k_v:
    case NodeKind::if_:
    case NodeKind::for_:
    case NodeKind::while_:
    case NodeKind::do_while:
    case NodeKind::switch_:
    case NodeKind::prog:
    case NodeKind::prog_no_sem:
    case NodeKind::unknown:
      return 0;
  }
  return 0;
}

// Null gives false in these helpers, so they can take the result of peek at end of input.
bool is_type(const ns_node* node, NodeKind kind) { return node && node->kind == kind; }

bool is_token(const ns_node* node, NodeKind kind, std::string_view value) {
  return node && node->kind == kind && node->value == value;
}

// A one-byte punctuation or operator token `c`.
bool is_char_token(const ns_node* node, NodeKind kind, char c) {
  return node && node->kind == kind && node->value.size() == 1 && node->value[0] == c;
}

bool is_keyword(const ns_node* node, Keyword keyword) {
  return node && node->kind == NodeKind::kw && node->keyword == keyword;
}

// The whitespace before a token is a few bytes: a loop beats a call of memchr.
bool has_line_feed(const ns_node* node) {
  // A line feed in the whitespace before the next token ends a statement.
  for (char c : node->pre_space) {
    if (c == '\n') return true;
  }
  return false;
}

// True for a non-empty text of "~" and "!" only.
static_assert(NS_BUILTIN_OP_SELF.size() == 2, "two always-unary operators");
bool only_not_ops(std::string_view text) {
  // The empty text is rejected, so an empty operator never counts as unary.
  if (text.empty()) return false;
  for (char c : text) {
    if (c != NS_BUILTIN_OP_SELF[0] && c != NS_BUILTIN_OP_SELF[1]) return false;
  }
  return true;
}

bool is_update_op(std::string_view text) { return text == "++" || text == "--"; }

std::string unexpected_token(std::string_view text) {
  std::string message = "Unexpected token `";
  message += text;
  message += '`';
  return message;
}

}  // namespace

// Counts one nesting level for as long as a production is active and fails
// the parse beyond kMaxNestingDepth.
class NSASTParse::NestingGuard {
 public:
  // The count goes up before the check and is undone before fail, because a guard whose
  // constructor does not complete never runs its destructor.
  explicit NestingGuard(NSASTParse& parser) : parser_(parser) {
    if (++parser_.nesting > kMaxNestingDepth) {
      --parser_.nesting;
      parser_.fail("nesting too deep");
    }
  }
  ~NestingGuard() { --parser_.nesting; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  NSASTParse& parser_;
};

// Room for the pending operators of a usual expression nesting, so that the
// stack does not grow step by step in every module.
NSASTParse::NSASTParse(std::string path_, NSToken& tokens_, NSGod& god_)
    : path(std::move(path_)), god(god_), tokens(tokens_) {
  // 32 entries cover the pending operators of a usual expression.
  pending.reserve(32);
}

// Offsets 0, 0 are relative, so the error is reported at the position the token reader has
// reached.
void NSASTParse::fail(const std::string& message) const { tokens.err(message, 0, 0, false); }

void NSASTParse::fail_at(const std::string& message, Pos at) const {
  // The position is absolute, usually one taken earlier with here().
  tokens.err(message, at.row, at.col, true);
}

void NSASTParse::fail_unexpected(const ns_node* token) const {
  fail(unexpected_token(token->value));
}

ns_node* NSASTParse::punc_node(std::string_view text) {
  ns_node* node = god.gen_son(NodeKind::punc);
  node->value = text;
  return node;
}

// A missing token means the input ended in the middle of a production.
ns_node* NSASTParse::take_or_eof() {
  ns_node* token = tokens.next();
  if (!token) fail("End of file");
  return token;
}

// ---------------------------------------------------------------- module

ns_node* NSASTParse::top_down() {
  ns_nodes* statements = god.gen_nodes();
  while (ns_node* statement = next_statement()) statements->push_back(statement);
  ns_node* prog = god.gen_son(NodeKind::prog);
  prog->progs = statements;
  return prog;
}

ns_node* NSASTParse::next_statement() {
  // Empty input gives a prog with an empty statement list.
  if (tokens.eof()) return nullptr;
  ns_node* statement = ast_expression();
  if (traits_of(statement->kind) & kNeedsLineEnd) {
    const ns_node* next = tokens.peek();
    // "a b" on one line fails with Expected LineFeed; "a\nb" and "a;b" pass. At end of input
    // nothing needs to follow.
    if (next && !is_char_token(next, NodeKind::punc, ';') && !has_line_feed(next)) {
      fail_at("Expected LineFeed", here());
    }
  }
  while (is_punctuation(';')) tokens.pass();
  return statement;
}

// ---------------------------------------------------------------- look-ahead

ns_node* NSASTParse::is_punctuation(std::string_view s) {
  ns_node* t = tokens.peek();
  return is_token(t, NodeKind::punc, s) ? t : nullptr;
}

ns_node* NSASTParse::is_buildin_keywords(std::string_view s) {
  ns_node* t = tokens.peek();
  return is_token(t, NodeKind::kw, s) ? t : nullptr;
}

ns_node* NSASTParse::is_buildin_keywords(Keyword keyword) {
  ns_node* t = tokens.peek();
  return is_keyword(t, keyword) ? t : nullptr;
}

ns_node* NSASTParse::is_op(std::string_view s) {
  ns_node* t = tokens.peek();
  if (!is_type(t, NodeKind::op)) return nullptr;
  return s.empty() || t->value == s ? t : nullptr;
}

ns_node* NSASTParse::is_op_or_comma(std::string_view s) {
  ns_node* t = tokens.peek();
  if (is_char_token(t, NodeKind::punc, ',')) {
    // The comma token itself becomes an op, so every later look at it, and the operator chain,
    // treat it as a binary operator.
    t->kind = NodeKind::op;
    return t;
  }
  if (!is_type(t, NodeKind::op)) return nullptr;
  return s.empty() || t->value == s ? t : nullptr;
}

// End of input counts as a line end.
bool NSASTParse::end_line() {
  const ns_node* t = tokens.peek();
  return !t || has_line_feed(t);
}

bool NSASTParse::is_obj_op_self(bool check_line) {
  const ns_node* t = tokens.peek();
  // With check_line false, a "++" or "--" on the next line still counts; ast_obj_op calls it that
  // way after "]".
  if (!t || t->kind != NodeKind::op || !is_update_op(t->value)) return false;
  return !check_line || !has_line_feed(t);
}

bool NSASTParse::is_exp(const ns_node* node) {
  if (!node) return false;
  const NodeKind kind = node->kind;
  // Of the keywords, only null, undefined, NaN and Infinity stand as operands. true and false
  // reach here as bool nodes, built by ast_trans_kw.
  if (kind == NodeKind::kw) {
    switch (node->keyword) {
      case Keyword::null_:
      case Keyword::undefined_:
      case Keyword::NaN_:
      case Keyword::Infinity_:
        return true;
      default:
        return false;
    }
  }
  return (traits_of(kind) & kExp) != 0;
}

// ---------------------------------------------------------------- consumers

ns_node* NSASTParse::ignore_punc(std::string_view s) {
  if (ns_node* t = is_punctuation(s)) {
    tokens.pass();
    return t;
  }
  // On a mismatch the error comes from fail_punc.
  fail_punc();
}

ns_node* NSASTParse::ignore_punc(char c) {
  if (ns_node* t = is_punctuation(c)) {
    tokens.pass();
    return t;
  }
  fail_punc();
}

void NSASTParse::fail_punc() {
  // The message names the offending text as written (without the identifier
  // prefix) and points at its first byte; the stream is just past it.
  const ns_node* t = tokens.peek();
  // At end of input the text reported is a single blank.
  std::string text = t ? std::string(t->value) : std::string(" ");
  // "nv_foo" is reported as "foo"; the bare three bytes "nv_" are left as they are. The column
  // offset of minus the text's length points back at its first byte, e.g. -3 for "foo".
  if (text.size() >= 4 && text.compare(0, nsv_.size(), nsv_) == 0) text.erase(0, nsv_.size());
  tokens.err("Unexpected identifier `" + text + "`", 0, -static_cast<int>(text.size()), false);
}

ns_node* NSASTParse::ignore_punc_pass_sem(std::string_view s) {
  // A missing ";" is allowed: null is returned and nothing is read.
  if (s == ";" && !is_punctuation(s)) return nullptr;
  return ignore_punc(s);
}

ns_node* NSASTParse::ignore_punc_pass_sem(char c) {
  if (c == ';' && !is_punctuation(c)) return nullptr;
  return ignore_punc(c);
}

ns_node* NSASTParse::ignore_buildin_kw(std::string_view s) {
  if (ns_node* t = is_buildin_keywords(s)) {
    tokens.pass();
    return t;
  }
  fail("Expected `" + std::string(s) + "`");
}

// ---------------------------------------------------------------- expressions

inline ns_node* NSASTParse::make_call_or_just_expression(ns_node* node) {
  // Null passes through unchanged.
  if (!node) return node;
  switch (node->kind) {
    // These kinds never take a following "(" as a call: a named function declaration is not called
    // at once, but an anonymous one is.
    case NodeKind::prog:
    case NodeKind::builtin_type:
    case NodeKind::kw:
      return node;
    case NodeKind::function:
      if (!node->name.empty()) return node;
      break;
    case NodeKind::skip:
    case NodeKind::bool_:
    case NodeKind::var:
    case NodeKind::str:
    case NodeKind::num:
    case NodeKind::punc:
    case NodeKind::op:
    case NodeKind::op_self:
    case NodeKind::binary:
    case NodeKind::assign:
    case NodeKind::ternary:
    case NodeKind::k_v:
    case NodeKind::obj_dot:
    case NodeKind::obj_property:
    case NodeKind::obj_self_op:
    case NodeKind::obj_block:
    case NodeKind::array:
    case NodeKind::bracket:
    case NodeKind::if_:
    case NodeKind::for_:
    case NodeKind::while_:
    case NodeKind::do_while:
    case NodeKind::switch_:
    case NodeKind::prog_no_sem:
    case NodeKind::prog_no_sem_require:
    case NodeKind::call:
    case NodeKind::unknown:
      break;
  }
  return is_punctuation('(') ? ast_call(node) : node;
}

// ast_dispatch has already taken the calls that follow its operand (every way
// out of it ends in make_call_or_just_expression, which a second time finds
// no "(" and changes nothing), so only a node that operators built can still
// take one.
ns_node* NSASTParse::operators_then_call(ns_node* left, bool no_comma) {
  // When the result is still `left`, no operator was applied, and ast_dispatch has already taken
  // any call.
  ns_node* node = make_binary_or_just_value(left, no_comma);
  return node == left ? node : make_call_or_just_expression(node);
}

ns_node* NSASTParse::ast_expression() { return operators_then_call(ast_dispatch(), false); }

ns_node* NSASTParse::ast_expression_no_comma() {
  return operators_then_call(ast_dispatch(), true);
}

ns_node* NSASTParse::ast_expression_no_binary() { return ast_dispatch(); }


// Every operator takes everything to its right as its right operand, so
// a - b - c is a - (b - c). The chain is built with an explicit stack of
// pending operators rather than one call level per operator, so that a long
// run of operators costs no stack depth; each pending right operand starts
// with ast_dispatch, exactly where the recursive form would start it.
ns_node* NSASTParse::make_binary_or_just_value(ns_node* left, bool no_comma) {
  // Most operands are followed by no operator at all.
  const ns_node* next = tokens.peek();
  // Nothing follows at end of input.
  if (!next) return left;
  // A comma continues the chain only when commas are allowed.
  if (next->kind != NodeKind::op && (no_comma || !is_char_token(next, NodeKind::punc, ','))) {
    return left;
  }
  return operator_chain(left, no_comma);
}

ns_node* NSASTParse::operator_chain(ns_node* left, bool no_comma) {
  // The pending operators of this call sit on top of the shared stack, above
  // those of the calls that are still active further out.
  const std::size_t base = pending.size();
  ns_node* current = left;
  for (;;) {
    ns_node* op = no_comma ? is_op("") : is_op_or_comma("");
    // "!", "~", "++" and "--" never act as binary operators, and the left side must be an operand;
    // a statement such as an if followed by an operator ends the chain.
    if (op && !only_not_ops(op->value) && !is_update_op(op->value) && is_exp(current)) {
      tokens.pass();
      const Pos after_op = here();
      // "?" is not pushed: "b:c" is read at once as a ternary, and a is joined to it by a binary
      // "?". So "a?b:c" gives binary(?, a, ternary(b, c)), and the loop goes on after c.
      if (op->value == "?") {
        ns_node* choice = ast_ternary_expression();
        if (!is_exp(choice)) fail_at("Expected exp", after_op);
        ns_node* node = god.gen_son(NodeKind::binary);
        node->op = "?";
        node->left = current;
        node->right = choice;
        current = node;
        continue;
      }
      // marker tells ast_dispatch whether the operand it reads next follows "=", which decides how
      // a "{" is read.
      marker = op->value == "=" ? Marker::assign : Marker::other_op;
      pending.push_back(Pending{current, op, after_op});
      // Only one operand is read, so the next operator comes back to this loop instead of a deeper
      // call.
      current = ast_dispatch();
      continue;
    }
    // Stop once the operators pushed by this call are all folded.
    if (pending.size() == base) return current;
    // Folding from the top makes the chain right-associative. For a-b-c: (a,-) and (b,-) are
    // pushed and current is c; popping gives b-c, then a-(b-c).
    const Pending p = pending.back();
    pending.pop_back();
    if (!is_exp(current)) fail_at("Expected exp", p.after_op);
    // Only "=" builds an assign node; compound forms such as "+=" build binary nodes.
    ns_node* node = god.gen_son(p.op->value == "=" ? NodeKind::assign : NodeKind::binary);
    node->op = p.op->value;
    node->left = p.left;
    node->right = current;
    current = node;
  }
}

ns_node* NSASTParse::ast_ternary_expression() {
  NestingGuard guard(*this);
  // Commas are not allowed in the two branches, so a comma after the false branch goes back to the
  // outer chain.
  ns_node* if_true = ast_expression_no_comma();
  ignore_punc(':');
  ns_node* if_false = ast_expression_no_comma();
  ns_node* node = god.gen_son(NodeKind::ternary);
  node->left = if_true;
  node->right = if_false;
  return node;
}

// "[" index or "." property after `node`, then a call when "(" follows.
inline ns_node* NSASTParse::member_step(ns_node* node) {
  const ns_node* t = tokens.peek();
  if (is_char_token(t, NodeKind::punc, '[')) {
    node = ast_obj_op(node);
  } else if (is_char_token(t, NodeKind::punc, '.')) {
    node = ast_obj_dot(node);
  }
  return make_call_or_just_expression(node);
}

// "[" index or "." property after `node`, when present.
ns_node* NSASTParse::member_access(ns_node* node) {
  if (is_punctuation('[')) return ast_obj_op(node);
  if (is_punctuation('.')) return ast_obj_dot(node);
  return node;
}

ns_node* NSASTParse::ast_dispatch() {
  NestingGuard guard(*this);
  // One look at the next token picks the production: the tests below are
  // exclusive, so a token that none of them takes is read as an operand.
  ns_node* const next = tokens.peek();
  // The inner expression must be an operand or an assignment, so "(if ...)" fails at the first
  // byte after "(".
  if (is_char_token(next, NodeKind::punc, '(')) {
    tokens.pass();
    const Pos at = here();
    ns_node* inner = ast_expression();
    if (!is_exp(inner) && inner->kind != NodeKind::assign) {
      fail_at("Unexpected statement[" + std::string(inner->type()) + "]", at);
    }
    ns_node* close = ignore_punc(')');
    // The bracket node keeps the tokens "(", inner, ")" in order.
    ns_node* bracket = god.gen_son(NodeKind::bracket);
    bracket->progs = god.gen_nodes();
    bracket->progs->push_back(punc_node("("));
    bracket->progs->push_back(inner);
    bracket->progs->push_back(close);
    return member_step(bracket);
  }

  // The marker is read once here and cleared, so nested productions do not see it.
  const Marker saved_marker = marker;
  marker = Marker::none;
  const NodeKind next_kind = next ? next->kind : NodeKind::unknown;
  if (next_kind == NodeKind::punc && next->value.size() == 1) {
    switch (next->value[0]) {
      case '{': {
        // Three tokens decide between an object literal and a code block;
        // they go back onto the stream in their order.
        ns_node* first = tokens.next();
        ns_node* second = tokens.next();
        ns_node* third = tokens.next();
        tokens.push(third);
        tokens.push(second);
        tokens.push(first);
        const bool object =
            ((is_type(second, NodeKind::var) || is_type(second, NodeKind::str)) &&
             is_char_token(third, NodeKind::punc, ':')) ||
            is_char_token(second, NodeKind::punc, '}');
        if (object) return ast_obj_block();
        // On the right of "=" a brace must open an object literal; the rules
        // below then reject it.
        if (saved_marker != Marker::assign) return ast_code_block();
        break;
      }
      case '[':
        return ast_new_array();
      case ';':
        // An empty statement is a skip node; the ";" stays for the caller to pass.
        return make_call_or_just_expression(god.gen_son(NodeKind::skip));
      default:
        break;
    }
  } else if (next_kind == NodeKind::op) {
    const std::string_view op = next->value;
    // A leading "++" or "--" is the prefix form.
    if (is_update_op(op)) return make_call_or_just_expression(ast_obj_op_self(nullptr));
    // The unary node takes one dispatched operand, so "-a+b" gives (-a)+b through the caller's
    // operator chain.
    if (only_not_ops(op) || op == "-" || op == "+") {
      return make_call_or_just_expression(ast_op_self());
    }
  } else if (next_kind == NodeKind::kw) {
    ns_node* result = nullptr;
    // else, case and default, and a kw without a keyword, fall through to the token switch, which
    // rejects them.
    switch (next->keyword) {
      case Keyword::if_:
        result = ast_if();
        break;
      case Keyword::for_:
        result = ast_for();
        break;
      case Keyword::while_:
        result = ast_while();
        break;
      case Keyword::do_:
        result = ast_do_while();
        break;
      case Keyword::switch_:
        result = ast_switch();
        break;
      case Keyword::true_:
      case Keyword::false_:
      case Keyword::null_:
      case Keyword::undefined_:
      case Keyword::NaN_:
      case Keyword::Infinity_:
      case Keyword::return_:
      case Keyword::delete_:
      case Keyword::void_:
      case Keyword::typeof_:
      case Keyword::this_:
      case Keyword::arguments_:
      case Keyword::break_:
      case Keyword::continue_:
        result = ast_trans_kw();
        break;
      case Keyword::require_:
        result = ast_require();
        break;
      case Keyword::var_:
        result = ast_var();
        break;
      case Keyword::function_:
        result = ast_function();
        break;
      case Keyword::none:
      case Keyword::else_:
      case Keyword::case_:
      case Keyword::default_:
        break;
    }
    if (result) return make_call_or_just_expression(result);
  }

  // member_step and make_call_or_just_expression end with the calls taken.
  ns_node* token = take_or_eof();
  ns_node* result = nullptr;
  switch (token->kind) {
    case NodeKind::var:
    case NodeKind::num:
    case NodeKind::str:
      // One look at the token after the operand.
      if (const ns_node* after = tokens.peek(); is_char_token(after, NodeKind::punc, '[') ||
                                                 is_char_token(after, NodeKind::punc, '.')) {
        return member_step(token);
      } else if (is_type(after, NodeKind::op) && is_update_op(after->value) &&
                 !has_line_feed(after)) {
        result = ast_obj_op_self(token);
      } else {
        return make_call_or_just_expression(token);
      }
      break;
    case NodeKind::builtin_type:
      return member_step(token);
    // Any other token fails with its own text, e.g. a lone else gives Unexpected token `else`.
    case NodeKind::skip:
    case NodeKind::bool_:
    case NodeKind::kw:
    case NodeKind::punc:
    case NodeKind::op:
    case NodeKind::op_self:
    case NodeKind::binary:
    case NodeKind::assign:
    case NodeKind::ternary:
    case NodeKind::k_v:
    case NodeKind::obj_dot:
    case NodeKind::obj_property:
    case NodeKind::obj_self_op:
    case NodeKind::obj_block:
    case NodeKind::array:
    case NodeKind::bracket:
    case NodeKind::if_:
    case NodeKind::for_:
    case NodeKind::while_:
    case NodeKind::do_while:
    case NodeKind::switch_:
    case NodeKind::prog:
    case NodeKind::prog_no_sem:
    case NodeKind::prog_no_sem_require:
    case NodeKind::function:
    case NodeKind::call:
    case NodeKind::unknown:
      fail_unexpected(token);
  }
  // Reached only after a postfix "++" or "--".
  return make_call_or_just_expression(result);
}

// ---------------------------------------------------------------- unary

ns_node* NSASTParse::ast_op_self() {
  ns_node* op = take_or_eof();
  ns_node* node = god.gen_son(NodeKind::op_self);
  node->op = op->value;
  node->obj = ast_dispatch();
  return node;
}

ns_node* NSASTParse::ast_obj_op_self(ns_node* obj) {
  ns_node* node = god.gen_son(NodeKind::obj_self_op);
  node->after = obj == nullptr;
  ns_node* op = take_or_eof();
  node->op = op->value;
  // The whitespace before the operator goes to the node.
  node->pre_space = op->pre_space;
  if (obj) {
    node->obj = obj;
    return node;
  }
  const ns_node* next = tokens.peek();
  if (!next) fail("End of file");
  // A prefix operand must start with a name, so "++1" fails.
  if (next->kind != NodeKind::var) fail_unexpected(next);
  ns_node* operand = ast_expression_no_comma();
  // In "++a--" the operand is read as a--. The "--" is rebuilt as an op token and pushed back for
  // the next read, and "++" applies to a.
  if (operand->kind == NodeKind::obj_self_op) {
    // ++a-- : the postfix operator goes back to the stream for whoever
    // comes next, and the prefix one applies to the bare operand.
    ns_node* back = god.gen_son(NodeKind::op);
    back->value = operand->op;
    back->pre_space = operand->pre_space;
    tokens.push(back);
    node->obj = operand->obj;
  } else {
    node->obj = operand;
  }
  return node;
}

// ---------------------------------------------------------------- members and calls

ns_node* NSASTParse::ast_obj_op(ns_node* obj) {
  // Consecutive indexes collect in one node: "a[1][2]" gives two entries.
  ns_node* node = god.gen_son(NodeKind::obj_property);
  node->obj = obj;
  node->propertys = god.gen_nodes();
  do {
    ignore_punc('[');
    node->propertys->push_back(ast_expression());
    ignore_punc(']');
  } while (is_punctuation('['));
  // A "++" or "--" after "]" is postfix even when a line feed comes between them.
  if (is_obj_op_self(false)) return ast_obj_op_self(node);
  if (is_punctuation('.')) return ast_obj_dot(node);
  return node;
}

ns_node* NSASTParse::ast_obj_dot(ns_node* obj) {
  ns_node* node = god.gen_son(NodeKind::obj_dot);
  node->obj = obj;
  node->propertys = god.gen_nodes();
  do {
    ignore_punc('.');
    // The error position is just past the ".", where the property name should start.
    const Pos at = here();
    const ns_node* name = tokens.peek();
    if (!name) fail("End of file");
    if (name->kind != NodeKind::var) fail_at(unexpected_token(name->value), at);
    node->propertys->push_back(ast_expression_no_comma());
  } while (is_punctuation('.'));
  return node;
}

ns_node* NSASTParse::ast_call(ns_node* func) {
  const ns_node* open = tokens.peek();
  if (!open) fail("End of file");
  if (!is_char_token(open, NodeKind::punc, '(')) fail_unexpected(open);
  ns_node* call = god.gen_son(NodeKind::call);
  call->func = func;
  call->argss = god.gen_node_lists();
  // Consecutive argument lists collect in one call node: "f(1)(2)" gives two lists.
  do {
    call->argss->push_back(
        make_list_by_parser('(', ')', ',', &NSASTParse::ast_expression_no_comma, false, -1, ""));
  } while (is_punctuation('('));
  ns_node* result;
  if (is_punctuation('[')) {
    result = ast_obj_op(call);
  } else if (is_punctuation('.')) {
    result = ast_obj_dot(call);
  } else {
    return call;
  }
  // In f()[0](), the member step wraps the first call, and the recursion makes a new call around
  // it.
  if (!is_punctuation('(')) return result;
  // f()[0]() nests the earlier call inside the later one: one level per link.
  NestingGuard guard(*this);
  return ast_call(result);
}

// ---------------------------------------------------------------- lists and literals

ns_nodes* NSASTParse::make_list_by_parser(char open, char close, char sep, ItemParser item,
                                          bool optional_sep, int count, std::string_view caller) {
  ignore_punc(open);
  ns_nodes* items = god.gen_nodes();
  // The caller's text turns on holes for arrays only: "[1,,2]" gives a skip element between 1 and
  // 2.
  const bool holes = caller == "ast_new_array";
  int separators = 0;
  bool first = true;
  // The loop also stops at end of input; the close check below then reports it.
  while (!tokens.eof() && !is_punctuation(close)) {
    if (!first) {
      if (optional_sep) {
        // With optional separators, as in code blocks, a missing ";" between items is allowed.
        ignore_punc_pass_sem(sep);
      } else {
        ignore_punc(sep);
      }
      ++separators;
      // A trailing separator is allowed, as in "[1,]".
      if (is_punctuation(close)) break;  // a trailing separator
    }
    first = false;
    if (holes && is_punctuation(sep)) {
      items->push_back(god.gen_son(NodeKind::skip));
    } else {
      items->push_back((this->*item)());
    }
  }
  // When a count is given, the separators must match it exactly; on a mismatch null is returned
  // before the close is read.
  if (count != -1 && count != separators) return nullptr;
  ignore_punc(close);
  return items;
}

// The block holds "{", a prog of the statements when there are any, and "}".
ns_node* NSASTParse::ast_code_block() {
  ns_nodes* statements =
      make_list_by_parser('{', '}', ';', &NSASTParse::ast_expression, true, -1, "");
  ns_node* block = god.gen_son(NodeKind::prog_no_sem);
  block->progs = god.gen_nodes();
  block->progs->push_back(punc_node("{"));
  if (!statements->empty()) {
    ns_node* prog = god.gen_son(NodeKind::prog);
    prog->progs = statements;
    block->progs->push_back(prog);
  }
  block->progs->push_back(punc_node("}"));
  return make_call_or_just_expression(block);
}

ns_node* NSASTParse::ast_new_array() {
  ns_nodes* elements = make_list_by_parser('[', ']', ',', &NSASTParse::ast_expression_no_comma,
                                           false, -1, "ast_new_array");
  ns_node* array = god.gen_son(NodeKind::array);
  array->progs = god.gen_nodes();
  array->progs->push_back(punc_node("["));
  if (!elements->empty()) {
    ns_node* prog = god.gen_son(NodeKind::prog);
    prog->progs = elements;
    // The prog's separator is ",".
    prog->punc = ",";
    array->progs->push_back(prog);
  }
  array->progs->push_back(punc_node("]"));
  return member_step(array);
}

ns_node* NSASTParse::ast_obj_block() {
  ns_node* open = ignore_punc('{');
  ns_node* block = god.gen_son(NodeKind::obj_block);
  block->progs = god.gen_nodes();
  block->progs->push_back(open);
  if (!is_punctuation('}')) {
    for (;;) {
      ns_node* key = tokens.next();
      // Keys must be names or strings. A string key's body gets the nv_ prefix, so 'x' becomes
      // nv_x.
      if (!is_type(key, NodeKind::var) && !is_type(key, NodeKind::str))
        fail("Expected variable|string");
      if (key->kind == NodeKind::str) key->value = god.keep(nsv_, key->value);
      ignore_punc(':');
      ns_node* entry = god.gen_son(NodeKind::k_v);
      entry->key = key;
      entry->obj = ast_expression_no_comma();
      block->progs->push_back(entry);
      // A trailing comma before "}" is allowed.
      if (is_punctuation('}')) break;
      if (is_punctuation(',')) {
        tokens.pass();
        if (is_punctuation('}')) break;
      }
      // Anything else starts the next key: a missing comma is tolerated.
    }
  }
  // The closing "}" token is kept as the last entry.
  block->progs->push_back(ignore_punc('}'));
  return member_step(block);
}

// ---------------------------------------------------------------- statements

ns_node* NSASTParse::ast_if() {
  ignore_buildin_kw("if");
  ns_node* node = god.gen_son(NodeKind::if_);
  // No parentheses are required: "(x)" is read as a bracket operand.
  node->cond = ast_expression_no_comma();
  node->ifd = ast_expression_no_comma();
  // A ";" after a branch that is not a block is passed and recorded, so "if(a) b; else c" still
  // finds the else.
  if (node->ifd->kind != NodeKind::prog_no_sem && is_punctuation(';')) {
    tokens.pass();
    node->punc = ";";
  }
  if (is_buildin_keywords(Keyword::else_)) {
    tokens.pass();
    node->elsed = ast_expression_no_comma();
  }
  return node;
}

ns_node* NSASTParse::ast_for() {
  tokens.pass();
  // Exactly two ";" are required. In "for(;;)" each empty part is read as a skip node before its
  // ";", which gives two items and two separators; the line below adds the third part.
  ns_nodes* parts = make_list_by_parser('(', ')', ';', &NSASTParse::ast_expression, false, 2, "");
  if (!parts) fail("Expected `for(xxx;xxx;xxx)`");
  if (parts->size() == 2) parts->push_back(god.gen_son(NodeKind::skip));
  if (parts->size() != 3) fail("Expected `for(xxx;xxx;xxx)`");
  ns_node* node = god.gen_son(NodeKind::for_);
  node->progs = parts;
  // The counters are raised for the body only, making break and continue legal inside it.
  ++break_depth;
  ++continue_depth;
  node->body = ast_expression();
  --break_depth;
  --continue_depth;
  return node;
}

ns_node* NSASTParse::ast_while() {
  tokens.pass();
  ns_node* node = god.gen_son(NodeKind::while_);
  ignore_punc('(');
  node->cond = ast_expression();
  ignore_punc(')');
  ++break_depth;
  ++continue_depth;
  node->body = ast_expression();
  --break_depth;
  --continue_depth;
  return node;
}

ns_node* NSASTParse::ast_do_while() {
  tokens.pass();
  const Pos at = here();
  // The body of a do loop must start with "{".
  if (!is_punctuation('{')) fail_at("Expected `{`", at);
  ns_node* node = god.gen_son(NodeKind::do_while);
  ++break_depth;
  ++continue_depth;
  node->body = ast_expression();
  --break_depth;
  --continue_depth;
  ignore_buildin_kw("while");
  ignore_punc('(');
  node->cond = ast_expression();
  ignore_punc(')');
  return node;
}

// Statements of one switch clause, each followed by any number of ";", up to
// "}" (or, for a case clause, the next label).
ns_nodes* NSASTParse::ast_clause_statements(bool stop_at_labels) {
  ns_nodes* statements = god.gen_nodes();
  for (;;) {
    if (tokens.eof()) fail("End of file");
    if (is_punctuation('}')) break;
    // A case clause also ends at the next case or default label.
    if (stop_at_labels && (is_buildin_keywords(Keyword::case_) || is_buildin_keywords(Keyword::default_))) break;
    statements->push_back(ast_expression());
    while (is_punctuation(';')) tokens.pass();
  }
  return statements;
}

ns_node* NSASTParse::ast_switch() {
  tokens.pass();
  ns_node* node = god.gen_son(NodeKind::switch_);
  ignore_punc('(');
  node->cond = ast_expression();
  ignore_punc(')');
  ignore_punc('{');
  // Only break becomes legal inside a switch; continue keeps the depth of any enclosing loop.
  ++break_depth;
  node->cases = god.gen_nodes();
  node->case_progs = god.gen_node_lists();
  // default_ is an empty list when there is no default clause, never null.
  node->default_ = god.gen_nodes();
  while (is_buildin_keywords(Keyword::case_)) {
    tokens.pass();
    const Pos at = here();
    ns_node* label = take_or_eof();
    const bool valid = is_type(label, NodeKind::var) || is_type(label, NodeKind::num) ||
                       is_type(label, NodeKind::str) || is_keyword(label, Keyword::true_) ||
                       is_keyword(label, Keyword::false_);
    if (!valid) fail_at("Expected variable|numer|boolean|string", at);
    node->cases->push_back(label);
    ignore_punc(':');
    ns_nodes* statements = ast_clause_statements(true);
    // An empty clause gets a skip node, so each label has at least one statement.
    if (statements->empty()) statements->push_back(god.gen_son(NodeKind::skip));
    node->case_progs->push_back(statements);
  }
  // Only one default clause, after all cases, is read; any label after it is then rejected by the
  // check for "}".
  if (is_buildin_keywords(Keyword::default_)) {
    tokens.pass();
    ignore_punc(':');
    node->default_ = ast_clause_statements(false);
  }
  --break_depth;
  ignore_punc('}');
  return node;
}

ns_node* NSASTParse::ast_var() {
  tokens.pass();
  ns_nodes* items = god.gen_nodes();
  for (;;) {
    const Pos at = here();
    ns_node* name = tokens.peek();
    if (!name) fail("End of file");
    if (name->kind != NodeKind::var) fail_at("Expected variable name", at);
    tokens.pass();
    name->flag = true;
    // The initializer is read without commas, so "var a = 1, b" gives assign(a, 1) and then b.
    items->push_back(is_op("=") ? make_binary_or_just_value(name, true) : name);
    const ns_node* next = tokens.peek();
    if (!next || is_char_token(next, NodeKind::punc, ';')) break;
    const bool comma = is_char_token(next, NodeKind::punc, ',');
    // A line feed ends the statement without a comma; any other token on the same line fails,
    // reported at the start of the current name.
    if (!comma && has_line_feed(next)) break;
    if (!comma) fail_at(unexpected_token(next->value), at);
    tokens.pass();
  }
  ns_node* prog = god.gen_son(NodeKind::prog);
  prog->progs = items;
  return prog;
}

ns_node* NSASTParse::ast_function() {
  tokens.pass();
  ns_node* node = god.gen_son(NodeKind::function);
  if (const ns_node* name = tokens.peek(); is_type(name, NodeKind::var)) {
    tokens.pass();
    node->name = name->value;
    node->raw_name = name->raw_name;
    node->row = name->row;
    node->col = name->col;
  }
  // Parameters are names, with or without a default value (see ast_varname).
  node->fargs = make_list_by_parser('(', ')', ',', &NSASTParse::ast_varname, false, -1, "");
  // A loop or switch around the function does not reach into its body:
  // break and continue there would end up outside any loop.
  const int outer_break = break_depth;
  const int outer_continue = continue_depth;
  break_depth = 0;
  continue_depth = 0;
  ++func_depth;
  // The body must be a brace block, since ast_code_block requires "{".
  node->body = ast_code_block();
  --func_depth;
  break_depth = outer_break;
  continue_depth = outer_continue;
  return node;
}

ns_node* NSASTParse::ast_varname() {
  const Pos at = here();
  ns_node* e = ast_expression_no_comma();
  // A parameter is a plain name or an assignment to a name, as in "a = 1".
  if (is_type(e, NodeKind::var) || (is_type(e, NodeKind::assign) && is_type(e->left, NodeKind::var))) {
    return e;
  }
  fail_at("Expected variable", at);
}

ns_node* NSASTParse::ast_trans_kw() {
  const Pos at = here();
  ns_node* kw = take_or_eof();
  const std::string_view v = kw->value;
  // true and false become bool nodes that keep their position.
  if (v == "true" || v == "false") {
    ns_node* node = god.gen_son(NodeKind::bool_);
    node->value = kw->value;
    node->raw_name = kw->raw_name;
    node->row = kw->row;
    node->col = kw->col;
    return member_access(node);
  }
  // These stay kw nodes, which is_exp accepts as operands.
  if (v == "null" || v == "undefined" || v == "NaN" || v == "Infinity") return kw;
  if (v == "return" || v == "delete" || v == "void") {
    if (v == "return" && func_depth <= 0) fail_at("Illegal return statement", at);
    // return, delete and void become a call of a var node named by the word itself, with no nv_
    // prefix.
    ns_node* call = god.gen_son(NodeKind::call);
    call->func = god.gen_son(NodeKind::var);
    call->func->value = v;
    call->argss = god.gen_node_lists();
    ns_nodes* args;
    // At a line end there are no arguments. "return;" is not a line end: the full expression that
    // follows reads the ";" as a skip node, so it takes one argument.
    if (end_line()) {
      args = god.gen_nodes();
    } else if (is_punctuation('(')) {
      args =
          make_list_by_parser('(', ')', ',', &NSASTParse::ast_expression_no_comma, false, -1, "");
    } else {
      args = god.gen_nodes();
      // One full expression, commas included, is the single argument.
      args->push_back(ast_expression());
    }
    call->argss->push_back(args);
    return call;
  }
  if (v == "typeof") {
    ns_node* node = god.gen_son(NodeKind::op_self);
    // The operator text includes a trailing blank.
    node->op = "typeof ";
    // No binary operators are read, so "typeof a + b" is (typeof a) + b.
    node->obj = ast_expression_no_binary();
    if (!is_exp(node->obj)) {
      fail_at("Unexpected statement[" + std::string(node->obj->type()) + "]", at);
    }
    return node;
  }
  if (v == "this") return member_access(kw);
  if (v == "arguments") {
    if (func_depth <= 0) fail_at("Illegal arguments statement", at);
    return member_access(kw);
  }
  if (v == "break" || v == "continue") {
    const int depth = v == "break" ? break_depth : continue_depth;
    if (depth <= 0) fail_at("Illegal " + std::string(v) + " statement", at);
    // break or continue must be followed by a line end, ";" or "}".
    if (!end_line() && !is_punctuation(';') && !is_punctuation('}')) {
      fail_at("Unexpected token after `" + std::string(v) + "`", at);
    }
    return kw;
  }
  fail_unexpected(kw);
}

ns_node* NSASTParse::ast_require() {
  ns_node* kw = take_or_eof();
  // The keyword's value is replaced by the prefixed name.
  kw->value = "nv_require";
  ns_node* node = god.gen_son(NodeKind::prog_no_sem_require);
  node->progs = god.gen_nodes();
  node->progs->push_back(kw);
  node->progs->push_back(punc_node("("));
  tokens.pass();  // the "(" (not checked)
  const Pos at = here();
  ns_node* target = tokens.next();
  if (!is_type(target, NodeKind::str)) fail_at("Expected string", at);
  std::string resolved;
  // The target resolves against this module's path and must name a .qzs file.
  if (str::path_combine(path, std::string(target->value), resolved) != 0) {
    fail_at("Expected qzs file", at);
  }
  // The resolved path, with the prefix "p_", replaces the string's body.
  target->value = god.keep("p_", resolved);
  node->progs->push_back(target);
  node->progs->push_back(punc_node(")"));
  tokens.pass();  // the ")" (not checked)
  // The node reads as kw, "(", target, ")", "(", ")": the resolved result is called with no
  // arguments.
  node->progs->push_back(punc_node("("));
  node->progs->push_back(punc_node(")"));
  return member_step(node);
}

}  // namespace orrin
