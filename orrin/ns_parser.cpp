#include "orrin/ns_parser.h"

#include <utility>
#include <vector>

#include "comm/path_combine.h"
#include "comm/rewritor.h"

namespace orrin {

namespace str {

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

enum : unsigned char {
  kExp = 1,           // may stand as an operand
  kNeedsLineEnd = 2,  // at top level must be followed by ";" or a new line
};

// What a node kind is as a statement or operand. A "kw" node is an operand
// only for some values; that is decided in is_exp.
constexpr unsigned char traits_of(NodeKind kind) {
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
      return kExp | kNeedsLineEnd;
    case NodeKind::kw:
      return kNeedsLineEnd;
    case NodeKind::obj_block:
    case NodeKind::prog_no_sem_require:
    case NodeKind::function:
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

bool is_type(const ns_node* node, std::string_view type) { return node && node->type == type; }

bool is_token(const ns_node* node, std::string_view type, std::string_view value) {
  return node && node->type == type && node->value == value;
}

bool has_line_feed(const ns_node* node) { return node->pre_space.find('\n') != std::string::npos; }

// True for a non-empty text of "~" and "!" only.
bool only_not_ops(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (NS_BUILTIN_OP_SELF.find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool is_update_op(const std::string& text) { return text == "++" || text == "--"; }

std::string unexpected_token(const std::string& text) { return "Unexpected token `" + text + "`"; }

}  // namespace

// Counts one nesting level for as long as a production is active and fails
// the parse beyond kMaxNestingDepth.
class NSASTParse::NestingGuard {
 public:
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

NSASTParse::NSASTParse(std::string path_, NSToken& tokens_, NSGod& god_)
    : path(std::move(path_)), god(god_), tokens(tokens_) {}

void NSASTParse::fail(const std::string& message) const { tokens.err(message, 0, 0, false); }

void NSASTParse::fail_at(const std::string& message, Pos at) const {
  tokens.err(message, at.row, at.col, true);
}

void NSASTParse::fail_unexpected(const ns_node* token) const {
  fail(unexpected_token(token->value));
}

ns_node* NSASTParse::punc_node(std::string_view text) {
  ns_node* node = god.gen_son(NS_TYPE_PUNC);
  node->value.assign(text.data(), text.size());
  return node;
}

ns_node* NSASTParse::take_or_eof() {
  ns_node* token = tokens.next();
  if (!token) fail("End of file");
  return token;
}

// ---------------------------------------------------------------- module

ns_node* NSASTParse::top_down() {
  ns_nodes* statements = god.gen_nodes();
  while (!tokens.eof()) {
    ns_node* statement = ast_expression();
    statements->push_back(statement);
    if (traits_of(statement->kind()) & kNeedsLineEnd) {
      const ns_node* next = tokens.peek();
      if (next && !is_token(next, NS_TYPE_PUNC, ";") && !has_line_feed(next)) {
        fail_at("Expected LineFeed", here());
      }
    }
    while (is_punctuation(";")) tokens.pass();
  }
  ns_node* prog = god.gen_son(NS_TYPE_PROG);
  prog->progs = statements;
  return prog;
}

// ---------------------------------------------------------------- look-ahead

ns_node* NSASTParse::is_punctuation(std::string_view s) {
  ns_node* t = tokens.peek();
  return is_token(t, NS_TYPE_PUNC, s) ? t : nullptr;
}

ns_node* NSASTParse::is_buildin_keywords(std::string_view s) {
  ns_node* t = tokens.peek();
  return is_token(t, NS_TYPE_KW, s) ? t : nullptr;
}

ns_node* NSASTParse::is_op(std::string_view s) {
  ns_node* t = tokens.peek();
  if (!is_type(t, NS_TYPE_OP)) return nullptr;
  return s.empty() || t->value == s ? t : nullptr;
}

ns_node* NSASTParse::is_op_or_comma(std::string_view s) {
  if (ns_node* comma = is_punctuation(",")) {
    comma->type.assign(NS_TYPE_OP.data(), NS_TYPE_OP.size());
    return comma;
  }
  return is_op(s);
}

bool NSASTParse::end_line() {
  const ns_node* t = tokens.peek();
  return !t || has_line_feed(t);
}

bool NSASTParse::is_op_self(bool allow_sign) {
  const ns_node* t = tokens.peek();
  if (!is_type(t, NS_TYPE_OP)) return false;
  return only_not_ops(t->value) || (allow_sign && (t->value == "-" || t->value == "+"));
}

bool NSASTParse::is_obj_op_self(bool check_line) {
  const ns_node* t = tokens.peek();
  if (!t) return false;
  if (check_line && has_line_feed(t)) return false;
  return t->type == NS_TYPE_OP && is_update_op(t->value);
}

bool NSASTParse::is_exp(const ns_node* node) {
  if (!node) return false;
  const NodeKind kind = node->kind();
  if (kind == NodeKind::kw) {
    const std::string& v = node->value;
    return v == "null" || v == "undefined" || v == "NaN" || v == "Infinity";
  }
  return (traits_of(kind) & kExp) != 0;
}

// ---------------------------------------------------------------- consumers

ns_node* NSASTParse::ignore_punc(std::string_view s) {
  if (ns_node* t = is_punctuation(s)) {
    tokens.pass();
    return t;
  }
  // The message names the offending text as written (without the identifier
  // prefix) and points at its first byte; the stream is just past it.
  const ns_node* t = tokens.peek();
  std::string text = t ? t->value : std::string(" ");
  if (text.size() >= 4 && text.compare(0, nsv_.size(), nsv_) == 0) text.erase(0, nsv_.size());
  tokens.err("Unexpected identifier `" + text + "`", 0, -static_cast<int>(text.size()), false);
}

ns_node* NSASTParse::ignore_punc_pass_sem(std::string_view s) {
  if (s == ";" && !is_punctuation(s)) return nullptr;
  return ignore_punc(s);
}

ns_node* NSASTParse::ignore_buildin_kw(std::string_view s) {
  if (ns_node* t = is_buildin_keywords(s)) {
    tokens.pass();
    return t;
  }
  fail("Expected `" + std::string(s) + "`");
}

// ---------------------------------------------------------------- expressions

ns_node* NSASTParse::ast_expression() {
  return make_call_or_just_expression(make_binary_or_just_value(ast_dispatch(), false));
}

ns_node* NSASTParse::ast_expression_no_comma() {
  return make_call_or_just_expression(make_binary_or_just_value(ast_dispatch(), true));
}

ns_node* NSASTParse::ast_expression_no_binary() {
  return make_call_or_just_expression(ast_dispatch());
}

ns_node* NSASTParse::make_call_or_just_expression(ns_node* node) {
  if (!node) return node;
  switch (node->kind()) {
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
  return is_punctuation("(") ? ast_call(node) : node;
}

// Every operator takes everything to its right as its right operand, so
// a - b - c is a - (b - c). The chain is built with an explicit stack of
// pending operators rather than one call level per operator, so that a long
// run of operators costs no stack depth; each pending right operand starts
// with ast_dispatch, exactly where the recursive form would start it.
ns_node* NSASTParse::make_binary_or_just_value(ns_node* left, bool no_comma) {
  struct Pending {
    ns_node* left;
    ns_node* op;
    Pos after_op;
  };
  std::vector<Pending> pending;
  ns_node* current = left;
  for (;;) {
    ns_node* op = no_comma ? is_op("") : is_op_or_comma("");
    if (op && !only_not_ops(op->value) && !is_update_op(op->value) && is_exp(current)) {
      tokens.pass();
      const Pos after_op = here();
      if (op->value == "?") {
        ns_node* choice = ast_ternary_expression();
        if (!is_exp(choice)) fail_at("Expected exp", after_op);
        ns_node* node = god.gen_son(NS_TYPE_BINARY);
        node->op = "?";
        node->left = current;
        node->right = choice;
        current = node;
        continue;
      }
      marker = op->value == "=" ? "=" : "op not=";
      pending.push_back(Pending{current, op, after_op});
      current = ast_dispatch();
      continue;
    }
    if (pending.empty()) return current;
    const Pending p = pending.back();
    pending.pop_back();
    if (!is_exp(current)) fail_at("Expected exp", p.after_op);
    ns_node* node = god.gen_son(p.op->value == "=" ? NS_TYPE_ASSIGN : NS_TYPE_BINARY);
    node->op = p.op->value;
    node->left = p.left;
    node->right = current;
    current = node;
  }
}

ns_node* NSASTParse::ast_ternary_expression() {
  NestingGuard guard(*this);
  ns_node* if_true = ast_expression_no_comma();
  ignore_punc(":");
  ns_node* if_false = ast_expression_no_comma();
  ns_node* node = god.gen_son(NS_TYPE_TERNARY);
  node->left = if_true;
  node->right = if_false;
  return node;
}

// "[" index or "." property after `node`, then a call when "(" follows.
ns_node* NSASTParse::member_step(ns_node* node) {
  if (is_punctuation("[")) {
    node = ast_obj_op(node);
  } else if (is_punctuation(".")) {
    node = ast_obj_dot(node);
  }
  return make_call_or_just_expression(node);
}

// "[" index or "." property after `node`, when present.
ns_node* NSASTParse::member_access(ns_node* node) {
  if (is_punctuation("[")) return ast_obj_op(node);
  if (is_punctuation(".")) return ast_obj_dot(node);
  return node;
}

ns_node* NSASTParse::ast_dispatch() {
  NestingGuard guard(*this);
  if (is_punctuation("(")) {
    tokens.pass();
    const Pos at = here();
    ns_node* inner = ast_expression();
    if (!is_exp(inner) && inner->type != NS_TYPE_ASSIGN) {
      fail_at("Unexpected statement[" + inner->type + "]", at);
    }
    ns_node* close = ignore_punc(")");
    ns_node* bracket = god.gen_son(NS_TYPE_BRACKET);
    bracket->progs = god.gen_nodes();
    bracket->progs->push_back(punc_node("("));
    bracket->progs->push_back(inner);
    bracket->progs->push_back(close);
    return make_call_or_just_expression(member_step(bracket));
  }

  std::string saved_marker;
  saved_marker.swap(marker);
  if (is_punctuation("{")) {
    // Three tokens decide between an object literal and a code block; they
    // go back onto the stream in their order.
    ns_node* first = tokens.next();
    ns_node* second = tokens.next();
    ns_node* third = tokens.next();
    tokens.push(third);
    tokens.push(second);
    tokens.push(first);
    const bool object = ((is_type(second, NS_TYPE_VAR) || is_type(second, NS_TYPE_STR)) &&
                         is_token(third, NS_TYPE_PUNC, ":")) ||
                        is_token(second, NS_TYPE_PUNC, "}");
    if (object) return make_call_or_just_expression(ast_obj_block());
    // On the right of "=" a brace must open an object literal; the rules
    // below then reject it.
    if (saved_marker != "=") return make_call_or_just_expression(ast_code_block());
  }
  if (is_punctuation("[")) return make_call_or_just_expression(ast_new_array());
  if (is_obj_op_self(false)) return make_call_or_just_expression(ast_obj_op_self(nullptr));
  if (is_op_self(true)) return make_call_or_just_expression(ast_op_self());

  if (const ns_node* kw = tokens.peek(); is_type(kw, NS_TYPE_KW)) {
    const std::string& v = kw->value;
    ns_node* result = nullptr;
    if (v == "if") {
      result = ast_if();
    } else if (v == "for") {
      result = ast_for();
    } else if (v == "while") {
      result = ast_while();
    } else if (v == "do") {
      result = ast_do_while();
    } else if (v == "switch") {
      result = ast_switch();
    } else if (v == "true" || v == "false" || v == "null" || v == "undefined" || v == "NaN" ||
               v == "Infinity" || v == "return" || v == "delete" || v == "void" || v == "typeof" ||
               v == "this" || v == "arguments" || v == "break" || v == "continue") {
      result = ast_trans_kw();
    } else if (v == "require") {
      result = ast_require();
    } else if (v == "var") {
      result = ast_var();
    } else if (v == "function") {
      result = ast_function();
    }
    if (result) return make_call_or_just_expression(result);
  }
  if (is_punctuation(";")) return make_call_or_just_expression(god.gen_son(NS_TYPE_SKIP));

  ns_node* token = take_or_eof();
  ns_node* result = nullptr;
  switch (token->kind()) {
    case NodeKind::var:
    case NodeKind::num:
    case NodeKind::str:
      if (is_punctuation("[") || is_punctuation(".")) {
        result = member_step(token);
      } else if (is_obj_op_self(true)) {
        result = ast_obj_op_self(token);
      } else {
        result = make_call_or_just_expression(token);
      }
      break;
    case NodeKind::builtin_type:
      result = member_step(token);
      break;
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
  return make_call_or_just_expression(result);
}

// ---------------------------------------------------------------- unary

ns_node* NSASTParse::ast_op_self() {
  ns_node* op = take_or_eof();
  ns_node* node = god.gen_son(NS_TYPE_OP_SELF);
  node->op = op->value;
  node->obj = ast_dispatch();
  return node;
}

ns_node* NSASTParse::ast_obj_op_self(ns_node* obj) {
  ns_node* node = god.gen_son(NS_TYPE_OBJ_SELF_OP);
  node->after = obj == nullptr;
  ns_node* op = take_or_eof();
  node->op = op->value;
  node->pre_space = op->pre_space;
  if (obj) {
    node->obj = obj;
    return node;
  }
  const ns_node* next = tokens.peek();
  if (!next) fail("End of file");
  if (next->type != NS_TYPE_VAR) fail_unexpected(next);
  ns_node* operand = ast_expression_no_comma();
  if (operand->type == NS_TYPE_OBJ_SELF_OP) {
    // ++a-- : the postfix operator goes back to the stream for whoever
    // comes next, and the prefix one applies to the bare operand.
    ns_node* back = god.gen_son(NS_TYPE_OP);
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
  ns_node* node = god.gen_son(NS_TYPE_OBJ_PROPERTY);
  node->obj = obj;
  node->propertys = god.gen_nodes();
  do {
    ignore_punc("[");
    node->propertys->push_back(ast_expression());
    ignore_punc("]");
  } while (is_punctuation("["));
  if (is_obj_op_self(false)) return ast_obj_op_self(node);
  if (is_punctuation(".")) return ast_obj_dot(node);
  return node;
}

ns_node* NSASTParse::ast_obj_dot(ns_node* obj) {
  ns_node* node = god.gen_son(NS_TYPE_OBJ_DOT);
  node->obj = obj;
  node->propertys = god.gen_nodes();
  do {
    ignore_punc(".");
    const Pos at = here();
    const ns_node* name = tokens.peek();
    if (!name) fail("End of file");
    if (name->type != NS_TYPE_VAR) fail_at(unexpected_token(name->value), at);
    node->propertys->push_back(ast_expression_no_comma());
  } while (is_punctuation("."));
  return node;
}

ns_node* NSASTParse::ast_call(ns_node* func) {
  const ns_node* open = tokens.peek();
  if (!open) fail("End of file");
  if (!is_token(open, NS_TYPE_PUNC, "(")) fail_unexpected(open);
  ns_node* call = god.gen_son(NS_TYPE_CALL);
  call->func = func;
  call->argss = god.gen_node_lists();
  do {
    call->argss->push_back(
        make_list_by_parser("(", ")", ",", &NSASTParse::ast_expression_no_comma, false, -1, ""));
  } while (is_punctuation("("));
  ns_node* result;
  if (is_punctuation("[")) {
    result = ast_obj_op(call);
  } else if (is_punctuation(".")) {
    result = ast_obj_dot(call);
  } else {
    return call;
  }
  if (!is_punctuation("(")) return result;
  // f()[0]() nests the earlier call inside the later one: one level per link.
  NestingGuard guard(*this);
  return ast_call(result);
}

// ---------------------------------------------------------------- lists and literals

ns_nodes* NSASTParse::make_list_by_parser(std::string_view open, std::string_view close,
                                          std::string_view sep, ItemParser item, bool optional_sep,
                                          int count, std::string_view caller) {
  ignore_punc(open);
  ns_nodes* items = god.gen_nodes();
  const bool holes = caller == "ast_new_array";
  int separators = 0;
  bool first = true;
  while (!tokens.eof() && !is_punctuation(close)) {
    if (!first) {
      if (optional_sep) {
        ignore_punc_pass_sem(sep);
      } else {
        ignore_punc(sep);
      }
      ++separators;
      if (is_punctuation(close)) break;  // a trailing separator
    }
    first = false;
    if (holes && is_punctuation(sep)) {
      items->push_back(god.gen_son(NS_TYPE_SKIP));
    } else {
      items->push_back((this->*item)());
    }
  }
  if (count != -1 && count != separators) return nullptr;
  ignore_punc(close);
  return items;
}

ns_node* NSASTParse::ast_code_block() {
  ns_nodes* statements =
      make_list_by_parser("{", "}", ";", &NSASTParse::ast_expression, true, -1, "");
  ns_node* block = god.gen_son(NS_TYPE_PROG_NO_SEM);
  block->progs = god.gen_nodes();
  block->progs->push_back(punc_node("{"));
  if (!statements->empty()) {
    ns_node* prog = god.gen_son(NS_TYPE_PROG);
    prog->progs = statements;
    block->progs->push_back(prog);
  }
  block->progs->push_back(punc_node("}"));
  return make_call_or_just_expression(block);
}

ns_node* NSASTParse::ast_new_array() {
  ns_nodes* elements = make_list_by_parser("[", "]", ",", &NSASTParse::ast_expression_no_comma,
                                           false, -1, "ast_new_array");
  ns_node* array = god.gen_son(NS_TYPE_ARRAY);
  array->progs = god.gen_nodes();
  array->progs->push_back(punc_node("["));
  if (!elements->empty()) {
    ns_node* prog = god.gen_son(NS_TYPE_PROG);
    prog->progs = elements;
    prog->punc = ",";
    array->progs->push_back(prog);
  }
  array->progs->push_back(punc_node("]"));
  return member_step(array);
}

ns_node* NSASTParse::ast_obj_block() {
  ns_node* open = ignore_punc("{");
  ns_node* block = god.gen_son(NS_TYPE_OBJ_BLOCK);
  block->progs = god.gen_nodes();
  block->progs->push_back(open);
  if (!is_punctuation("}")) {
    for (;;) {
      ns_node* key = tokens.next();
      if (!is_type(key, NS_TYPE_VAR) && !is_type(key, NS_TYPE_STR))
        fail("Expected variable|string");
      if (key->type == NS_TYPE_STR) key->value.insert(0, nsv_.data(), nsv_.size());
      ignore_punc(":");
      ns_node* entry = god.gen_son(NS_TYPE_K_V);
      entry->key = key;
      entry->obj = ast_expression_no_comma();
      block->progs->push_back(entry);
      if (is_punctuation("}")) break;
      if (is_punctuation(",")) {
        tokens.pass();
        if (is_punctuation("}")) break;
      }
      // Anything else starts the next key: a missing comma is tolerated.
    }
  }
  block->progs->push_back(ignore_punc("}"));
  return member_step(block);
}

// ---------------------------------------------------------------- statements

ns_node* NSASTParse::ast_if() {
  ignore_buildin_kw("if");
  ns_node* node = god.gen_son(NS_TYPE_IF);
  node->cond = ast_expression_no_comma();
  node->ifd = ast_expression_no_comma();
  if (node->ifd->type != NS_TYPE_PROG_NO_SEM && is_punctuation(";")) {
    tokens.pass();
    node->punc = ";";
  }
  if (is_buildin_keywords("else")) {
    tokens.pass();
    node->elsed = ast_expression_no_comma();
  }
  return node;
}

ns_node* NSASTParse::ast_for() {
  tokens.pass();
  ns_nodes* parts = make_list_by_parser("(", ")", ";", &NSASTParse::ast_expression, false, 2, "");
  if (!parts) fail("Expected `for(xxx;xxx;xxx)`");
  if (parts->size() == 2) parts->push_back(god.gen_son(NS_TYPE_SKIP));
  if (parts->size() != 3) fail("Expected `for(xxx;xxx;xxx)`");
  ns_node* node = god.gen_son(NS_TYPE_FOR);
  node->progs = parts;
  ++break_depth;
  ++continue_depth;
  node->body = ast_expression();
  --break_depth;
  --continue_depth;
  return node;
}

ns_node* NSASTParse::ast_while() {
  tokens.pass();
  ns_node* node = god.gen_son(NS_TYPE_WHILE);
  ignore_punc("(");
  node->cond = ast_expression();
  ignore_punc(")");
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
  if (!is_punctuation("{")) fail_at("Expected `{`", at);
  ns_node* node = god.gen_son(NS_TYPE_DO_WHILE);
  ++break_depth;
  ++continue_depth;
  node->body = ast_expression();
  --break_depth;
  --continue_depth;
  ignore_buildin_kw("while");
  ignore_punc("(");
  node->cond = ast_expression();
  ignore_punc(")");
  return node;
}

// Statements of one switch clause, each followed by any number of ";", up to
// "}" (or, for a case clause, the next label).
ns_nodes* NSASTParse::ast_clause_statements(bool stop_at_labels) {
  ns_nodes* statements = god.gen_nodes();
  for (;;) {
    if (tokens.eof()) fail("End of file");
    if (is_punctuation("}")) break;
    if (stop_at_labels && (is_buildin_keywords("case") || is_buildin_keywords("default"))) break;
    statements->push_back(ast_expression());
    while (is_punctuation(";")) tokens.pass();
  }
  return statements;
}

ns_node* NSASTParse::ast_switch() {
  tokens.pass();
  ns_node* node = god.gen_son(NS_TYPE_SWITCH);
  ignore_punc("(");
  node->cond = ast_expression();
  ignore_punc(")");
  ignore_punc("{");
  ++break_depth;
  node->cases = god.gen_nodes();
  node->case_progs = god.gen_node_lists();
  node->default_ = god.gen_nodes();
  while (is_buildin_keywords("case")) {
    tokens.pass();
    const Pos at = here();
    ns_node* label = take_or_eof();
    const bool valid = is_type(label, NS_TYPE_VAR) || is_type(label, NS_TYPE_NUM) ||
                       is_type(label, NS_TYPE_STR) || is_token(label, NS_TYPE_KW, "true") ||
                       is_token(label, NS_TYPE_KW, "false");
    if (!valid) fail_at("Expected variable|numer|boolean|string", at);
    node->cases->push_back(label);
    ignore_punc(":");
    ns_nodes* statements = ast_clause_statements(true);
    if (statements->empty()) statements->push_back(god.gen_son(NS_TYPE_SKIP));
    node->case_progs->push_back(statements);
  }
  if (is_buildin_keywords("default")) {
    tokens.pass();
    ignore_punc(":");
    node->default_ = ast_clause_statements(false);
  }
  --break_depth;
  ignore_punc("}");
  return node;
}

ns_node* NSASTParse::ast_var() {
  tokens.pass();
  ns_nodes* items = god.gen_nodes();
  for (;;) {
    const Pos at = here();
    ns_node* name = tokens.peek();
    if (!name) fail("End of file");
    if (name->type != NS_TYPE_VAR) fail_at("Expected variable name", at);
    tokens.pass();
    name->flag = true;
    items->push_back(is_op("=") ? make_binary_or_just_value(name, true) : name);
    const ns_node* next = tokens.peek();
    if (!next || is_token(next, NS_TYPE_PUNC, ";")) break;
    const bool comma = is_token(next, NS_TYPE_PUNC, ",");
    if (!comma && has_line_feed(next)) break;
    if (!comma) fail_at(unexpected_token(next->value), at);
    tokens.pass();
  }
  ns_node* prog = god.gen_son(NS_TYPE_PROG);
  prog->progs = items;
  return prog;
}

ns_node* NSASTParse::ast_function() {
  tokens.pass();
  ns_node* node = god.gen_son(NS_TYPE_FUNC);
  if (const ns_node* name = tokens.peek(); is_type(name, NS_TYPE_VAR)) {
    tokens.pass();
    node->name = name->value;
    node->raw_name = name->raw_name;
    node->row = name->row;
    node->col = name->col;
  }
  node->fargs = make_list_by_parser("(", ")", ",", &NSASTParse::ast_varname, false, -1, "");
  // A loop or switch around the function does not reach into its body:
  // break and continue there would end up outside any loop.
  const int outer_break = break_depth;
  const int outer_continue = continue_depth;
  break_depth = 0;
  continue_depth = 0;
  ++func_depth;
  node->body = ast_code_block();
  --func_depth;
  break_depth = outer_break;
  continue_depth = outer_continue;
  return node;
}

ns_node* NSASTParse::ast_varname() {
  const Pos at = here();
  ns_node* e = ast_expression_no_comma();
  if (is_type(e, NS_TYPE_VAR) || (is_type(e, NS_TYPE_ASSIGN) && is_type(e->left, NS_TYPE_VAR))) {
    return e;
  }
  fail_at("Expected variable", at);
}

ns_node* NSASTParse::ast_trans_kw() {
  const Pos at = here();
  ns_node* kw = take_or_eof();
  const std::string& v = kw->value;
  if (v == "true" || v == "false") {
    ns_node* node = god.gen_son(NS_TYPE_BOOL);
    node->value = kw->value;
    node->raw_name = kw->raw_name;
    node->row = kw->row;
    node->col = kw->col;
    return member_access(node);
  }
  if (v == "null" || v == "undefined" || v == "NaN" || v == "Infinity") return kw;
  if (v == "return" || v == "delete" || v == "void") {
    if (v == "return" && func_depth <= 0) fail_at("Illegal return statement", at);
    ns_node* call = god.gen_son(NS_TYPE_CALL);
    call->func = god.gen_son(NS_TYPE_VAR);
    call->func->value = v;
    call->argss = god.gen_node_lists();
    ns_nodes* args;
    if (end_line()) {
      args = god.gen_nodes();
    } else if (is_punctuation("(")) {
      args =
          make_list_by_parser("(", ")", ",", &NSASTParse::ast_expression_no_comma, false, -1, "");
    } else {
      args = god.gen_nodes();
      args->push_back(ast_expression());
    }
    call->argss->push_back(args);
    return call;
  }
  if (v == "typeof") {
    ns_node* node = god.gen_son(NS_TYPE_OP_SELF);
    node->op = "typeof ";
    node->obj = ast_expression_no_binary();
    if (!is_exp(node->obj)) fail_at("Unexpected statement[" + node->obj->type + "]", at);
    return node;
  }
  if (v == "this") return member_access(kw);
  if (v == "arguments") {
    if (func_depth <= 0) fail_at("Illegal arguments statement", at);
    return member_access(kw);
  }
  if (v == "break" || v == "continue") {
    const int depth = v == "break" ? break_depth : continue_depth;
    if (depth <= 0) fail_at("Illegal " + v + " statement", at);
    if (!end_line() && !is_punctuation(";") && !is_punctuation("}")) {
      fail_at("Unexpected token after `" + v + "`", at);
    }
    return kw;
  }
  fail_unexpected(kw);
}

ns_node* NSASTParse::ast_require() {
  ns_node* kw = take_or_eof();
  kw->value = "nv_require";
  ns_node* node = god.gen_son(NS_TYPE_PROG_NO_SEM_REQUIRE);
  node->progs = god.gen_nodes();
  node->progs->push_back(kw);
  node->progs->push_back(punc_node("("));
  tokens.pass();  // the "(" (not checked)
  const Pos at = here();
  ns_node* target = tokens.next();
  if (!is_type(target, NS_TYPE_STR)) fail_at("Expected string", at);
  std::string resolved;
  if (str::path_combine(path, target->value, resolved) != 0) fail_at("Expected qzs file", at);
  target->value = "p_" + resolved;
  node->progs->push_back(target);
  node->progs->push_back(punc_node(")"));
  tokens.pass();  // the ")" (not checked)
  node->progs->push_back(punc_node("("));
  node->progs->push_back(punc_node(")"));
  return member_step(node);
}

}  // namespace orrin
