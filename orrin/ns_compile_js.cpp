// Every construct is appended to one output buffer in source order with fixed
// separators. Recursion follows the tree, whose depth the parser bounds; runs
// of binary operators, which the parser nests to the right without limit,
// are printed by a loop.
#include "orrin/ns_compile_js.h"

#include <algorithm>
#include <cstring>

namespace orrin {

namespace {

bool is_kind(const ns_node* node, NodeKind kind) { return node && node->kind == kind; }

bool starts_with_prefix(std::string_view text) { return text.substr(0, nsv_.size()) == nsv_; }

// True for a "var" node, or an "=" whose left side is one, that a var
// statement declares.
bool is_declaration(const ns_node* item) {
  if (is_kind(item, NodeKind::var)) return item->flag;
  return is_kind(item, NodeKind::assign) && is_kind(item->left, NodeKind::var) && item->left->flag;
}

constexpr std::string_view kStatementSeparator = ";";

// Printing room larger than this is given back after the statement.
constexpr std::size_t kKeptRoom = 256 << 10;

}  // namespace

// Bytes are written through a cursor into a buffer of room made ahead, so
// that a piece costs a bounds check and a copy rather than a call into a
// string. The buffer keeps its size from one statement to the next, so that
// its room is made (and cleared) once, not for every statement.
class NSCompileJs::Out {
 public:
  // Writes from the start of `room`, whose whole size is room.
  explicit Out(std::string& room) : s_(room) { reset(0); }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  Out& operator+=(std::string_view t) {
    if (static_cast<std::size_t>(end_ - cur_) < t.size()) grow(t.size());
    QzaAppComm::CopyBytes(cur_, t.data(), t.size());
    cur_ += t.size();
    return *this;
  }
  Out& operator+=(char c) {
    if (cur_ == end_) grow(1);
    *cur_++ = c;
    return *this;
  }
  std::size_t size() const { return static_cast<std::size_t>(cur_ - begin_); }
  char back() const { return cur_[-1]; }
  char operator[](std::size_t i) const { return begin_[i]; }
  // True when "arguments" occurs in what was written from `from` on. The
  // search runs over its "g", a byte much rarer in printed code than its
  // first one.
  bool contains_arguments(std::size_t from) const {
    constexpr std::string_view word = "arguments";
    constexpr std::size_t g = 2;  // where the "g" stands in the word
    static_assert(word[g] == 'g', "the search byte");
    const char* const first = begin_ + from;
    if (static_cast<std::size_t>(cur_ - first) < word.size()) return false;
    const char* at = first + g;
    const char* const last = cur_ - (word.size() - g);  // the last place of the "g"
    while (at <= last) {
      const void* hit = std::memchr(at, 'g', static_cast<std::size_t>(last - at) + 1);
      if (!hit) return false;
      at = static_cast<const char*>(hit);
      if (std::memcmp(at - g, word.data(), word.size()) == 0) return true;
      ++at;
    }
    return false;
  }
  void insert(std::size_t at, std::string_view t) {
    if (static_cast<std::size_t>(end_ - cur_) < t.size()) grow(t.size());
    std::memmove(begin_ + at + t.size(), begin_ + at, size() - at);
    std::memcpy(begin_ + at, t.data(), t.size());
    cur_ += t.size();
  }
  void erase(std::size_t at, std::size_t n) {
    std::memmove(begin_ + at, begin_ + at + n, size() - at - n);
    cur_ -= n;
  }

 private:
  // Makes room for `n` more bytes: at least as much again as this writer has
  // written, so that growing stays linear. Out of line, so that a piece
  // written inline costs no more than the bounds check and the copy.
  [[gnu::noinline]] void grow(std::size_t n) {
    const std::size_t used = size();
    s_.resize(used + std::max(n, used + 256));
    reset(used);
  }
  void reset(std::size_t used) {
    begin_ = &s_[0];
    cur_ = begin_ + used;
    end_ = begin_ + s_.size();
  }

  std::string& s_;
  char* begin_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
};

std::string NSCompileJs::compile(const ns_node* node) {
  std::string out;
  append(node, out);
  return out;
}

bool NSCompileJs::append(const ns_node* node, std::string& text) {
  if (!gen_error.empty()) return false;
  // The room of the thread's printers, kept between modules unless one
  // statement needed much of it.
  thread_local std::string room;
  Out out(room);
  emit(node, out);
  const std::size_t size = out.size();
  if (gen_error.empty()) text.append(room.data(), size);
  if (room.size() > kKeptRoom) std::string().swap(room);
  return gen_error.empty();
}

// Leaves, most of the nodes, are printed here with little set-up; every
// other kind goes to emit_tree, whose frame is the larger one.
void NSCompileJs::emit(const ns_node* node, Out& out) {
  if (!gen_error.empty() || !node) return;
  switch (node->kind) {
    case NodeKind::skip:
      return;
    case NodeKind::num:
    case NodeKind::bool_:
    case NodeKind::builtin_type:
    case NodeKind::punc:
      out += node->value;
      return;
    case NodeKind::str:
      out += node->punc;
      out += node->value;
      out += node->punc;
      return;
    case NodeKind::var:
      if (starts_with_prefix(node->value)) {
        if (node->flag) out += "var ";
        out += node->value;
        return;
      }
      emit_var(node, true, out);
      return;
    default:
      emit_tree(node, out);
      return;
  }
}

void NSCompileJs::emit_tree(const ns_node* node, Out& out) {
  switch (node->kind) {
    case NodeKind::skip:
    case NodeKind::num:
    case NodeKind::bool_:
    case NodeKind::builtin_type:
    case NodeKind::punc:
    case NodeKind::str:
    case NodeKind::var:
      // Leaves, printed by emit.
      return;
    case NodeKind::kw:
      // Module code never sees the host's global object through `this`.
      out += node->value == "this" ? "(this.constructor===Window?{}:this)" : node->value;
      return;
    case NodeKind::k_v:
      emit(node->key, out);
      out += ':';
      emit(node->obj, out);
      out += ',';
      return;
    case NodeKind::binary:
    case NodeKind::assign:
      emit_operator_chain(node, out);
      return;
    case NodeKind::ternary:
      emit(node->left, out);
      out += ':';
      emit(node->right, out);
      return;
    case NodeKind::op_self:
      emit_op_self(node, out);
      return;
    case NodeKind::obj_self_op:
      if (node->after) {
        out += node->op;
        emit(node->obj, out);
      } else {
        emit(node->obj, out);
        out += node->op;
      }
      return;
    case NodeKind::obj_dot:
      emit(node->obj, out);
      if (node->propertys) {
        for (const ns_node* step : *node->propertys) {
          out += '.';
          emit(step, out);
        }
      }
      return;
    case NodeKind::obj_property:
      emit_obj_property(node, out);
      return;
    case NodeKind::call:
      emit_call(node, out);
      return;
    case NodeKind::function:
      emit_function(node, out);
      return;
    case NodeKind::if_:
      emit_if(node, out);
      return;
    case NodeKind::for_:
      emit_for(node, out);
      return;
    case NodeKind::while_:
      out += "while(";
      emit(node->cond, out);
      out += ')';
      emit_single(node->body, out);
      return;
    case NodeKind::do_while:
      out += "do";
      emit(node->body, out);
      out += "while(";
      emit(node->cond, out);
      out += ");";
      return;
    case NodeKind::switch_:
      emit_switch(node, out);
      return;
    case NodeKind::prog:
      emit_joined(node->progs, node->punc.empty() ? kStatementSeparator : node->punc, out);
      return;
    case NodeKind::prog_no_sem:
    case NodeKind::prog_no_sem_require:
    case NodeKind::array:
    case NodeKind::bracket:
      if (node->progs) {
        for (const ns_node* item : *node->progs) emit(item, out);
      }
      return;
    case NodeKind::obj_block:
      out += '(';
      if (node->progs) {
        for (const ns_node* item : *node->progs) emit(item, out);
      }
      out += ')';
      return;
    case NodeKind::op:
    case NodeKind::unknown:
      gen_error = node->kind == NodeKind::unknown ? "unknown" : std::string(node->type());
      return;
  }
}

void NSCompileJs::emit_var(const ns_node* node, bool with_keyword, Out& out) {
  const std::string_view v = node->value;
  // The parser prefixes every identifier; the three statement words are the
  // only bare names it creates.
  if (!starts_with_prefix(v) && v != "return" && v != "delete" && v != "void") {
    throw "error : sys error for compile_var `" + std::string(v) + "`";
  }
  if (with_keyword && node->flag) out += "var ";
  out += v;
}

// a - b - c is nested as a - (b - c): walk down the right operands instead of
// recursing into them.
void NSCompileJs::emit_operator_chain(const ns_node* node, Out& out) {
  while (is_kind(node, NodeKind::binary) || is_kind(node, NodeKind::assign)) {
    emit(node->left, out);
    out += ' ';
    out += node->op;
    out += ' ';
    node = node->right;
  }
  emit(node, out);
}

void NSCompileJs::emit_op_self(const ns_node* node, Out& out) {
  out += node->op;
  const std::size_t at = out.size();
  emit(node->obj, out);
  // "- -a" must not print as "--a" (a decrement), nor "+ +a" as "++a".
  if ((node->op == "-" || node->op == "+") && out.size() > at && out[at] == node->op[0]) {
    out.insert(at, " ");
  }
}

// Indices are rewritten to the prefixed property names: a string gets the
// prefix in front, a number stays, anything else is tested at run time.
void NSCompileJs::emit_obj_property(const ns_node* node, Out& out) {
  // The temporary's name, nst_ and the decimal node number, built in place:
  // most nodes never print it, so it must cost no allocation.
  char temp_text[nst_.size() + 10];
  char* digits_end = temp_text + sizeof temp_text;
  char* digits = digits_end;
  for (unsigned n = temp_count++;; n /= 10) {
    *--digits = static_cast<char>('0' + n % 10);
    if (n < 10) break;
  }
  const std::size_t temp_size = nst_.size() + static_cast<std::size_t>(digits_end - digits);
  char* temp_start = digits - nst_.size();
  for (std::size_t i = 0; i < nst_.size(); ++i) temp_start[i] = nst_[i];
  const std::string_view temp(temp_start, temp_size);
  emit(node->obj, out);
  if (!node->propertys) return;
  for (const ns_node* index : *node->propertys) {
    out += "[(";
    if (is_kind(index, NodeKind::str)) {
      out += "\"nv_\"+";
      emit(index, out);
    } else if (is_kind(index, NodeKind::num)) {
      emit(index, out);
    } else {
      out += '(';
      out += temp;
      out += "=(";
      emit(index, out);
      out += "),'Number'===";
      out += temp;
      out += ".nv_constructor?";
      out += temp;
      out += ":\"nv_\"+";
      out += temp;
      out += ')';
    }
    out += ")]";
  }
}

void NSCompileJs::emit_call(const ns_node* node, Out& out) {
  emit(node->func, out);
  const bool is_return = is_kind(node->func, NodeKind::var) && node->func->value == "return";
  if (!node->argss) return;
  for (const ns_nodes* args : *node->argss) {
    // A bare return prints no parentheses.
    if (is_return &&
        (!args || args->empty() || (args->size() == 1 && is_kind((*args)[0], NodeKind::skip)))) {
      continue;
    }
    out += '(';
    emit_joined(args, ",", out);
    out += ')';
  }
}

void NSCompileJs::emit_function(const ns_node* node, Out& out) {
  const bool named = !node->name.empty();
  if (named) {
    out += "function ";
    out += node->name;
  } else {
    out += "(function ";
  }
  out += '(';
  bool has_defaults = false;
  if (node->fargs) {
    bool first = true;
    for (const ns_node* param : *node->fargs) {
      if (!first) out += ',';
      first = false;
      if (is_kind(param, NodeKind::assign)) {
        has_defaults = true;
        emit_var(param->left, false, out);
      } else {
        emit(param, out);
      }
    }
  }
  out += ')';
  if (has_defaults) {
    out += '{';
    for (const ns_node* param : *node->fargs) {
      if (!is_kind(param, NodeKind::assign)) continue;
      const std::string_view name = param->left->value;
      out += name;
      out += "=undefined===";
      out += name;
      out += '?';
      emit(param->right, out);
      out += ':';
      out += name;
      out += ';';
    }
  }
  const std::size_t body_at = out.size();
  emit(node->body, out);
  if (out.size() > body_at) {
    // The body starts with its "{"; with defaults that brace is already open.
    const bool uses_arguments = out.contains_arguments(body_at);
    if (has_defaults) out.erase(body_at, 1);
    if (uses_arguments) {
      out.insert(has_defaults ? body_at : body_at + 1, "arguments.nv_length=arguments.length;");
    }
  }
  if (!named) out += ')';
}

void NSCompileJs::emit_if(const ns_node* node, Out& out) {
  out += "if ";
  emit(node->cond, out);
  const std::size_t then_at = out.size();
  emit_single(node->ifd, out);
  if (!node->elsed) {
    out += node->punc;
    return;
  }
  // Before " else " a then-branch that is not a block needs exactly one
  // terminator: a do-while prints its own, and one written without ";"
  // before a line break still needs it once everything stands on one line.
  if (!is_kind(node->ifd, NodeKind::prog_no_sem) && out.size() > then_at) {
    if (out.back() == ';') {
      // already terminated
    } else if (!node->punc.empty()) {
      out += node->punc;
    } else if (out.back() != '}') {
      out += ';';
    }
  } else {
    out += node->punc;
  }
  out += " else ";
  emit_single(node->elsed, out);
}

void NSCompileJs::emit_for(const ns_node* node, Out& out) {
  if (!node->progs || node->progs->size() != 3)
    throw std::string("error : sys error for compile_for");
  const ns_nodes& parts = *node->progs;
  out += "for(";
  emit_single(parts[0], out);
  out += ';';
  emit(parts[1], out);
  out += ';';
  emit(parts[2], out);
  out += ')';
  emit_single(node->body, out);
}

// A var statement with several declarations prints as one statement per
// declaration. Where only one statement may stand (a for header, the body of
// an if, else or loop without braces) they are joined by "," under the first
// "var" instead, so that they stay one statement.
void NSCompileJs::emit_single(const ns_node* statement, Out& out) {
  if (!is_kind(statement, NodeKind::prog) || !statement->punc.empty() || !statement->progs ||
      statement->progs->size() < 2 || !is_declaration((*statement->progs)[0])) {
    emit(statement, out);
    return;
  }
  bool first = true;
  for (const ns_node* item : *statement->progs) {
    if (first) {
      emit(item, out);
      first = false;
      continue;
    }
    out += ',';
    if (is_kind(item, NodeKind::var)) {
      emit_var(item, false, out);
    } else if (is_declaration(item)) {
      emit_var(item->left, false, out);
      out += ' ';
      out += item->op;
      out += ' ';
      emit(item->right, out);
    } else {
      emit(item, out);
    }
  }
}

void NSCompileJs::emit_switch(const ns_node* node, Out& out) {
  out += "switch(";
  emit(node->cond, out);
  out += "){";
  if (node->cases && node->case_progs) {
    const std::size_t n = std::min(node->cases->size(), node->case_progs->size());
    for (std::size_t i = 0; i < n; ++i) {
      out += "case ";
      emit((*node->cases)[i], out);
      out += ':';
      emit_statements((*node->case_progs)[i], out);
    }
  }
  if (node->default_ && !node->default_->empty()) {
    out += "default:";
    emit_statements(node->default_, out);
  }
  out += '}';
}

void NSCompileJs::emit_joined(const ns_nodes* items, std::string_view sep, Out& out) {
  if (!items) return;
  bool first = true;
  for (const ns_node* item : *items) {
    if (!first) out += sep;
    first = false;
    emit(item, out);
  }
}

// Each statement followed by ";".
void NSCompileJs::emit_statements(const ns_nodes* items, Out& out) {
  if (!items) return;
  for (const ns_node* item : *items) {
    emit(item, out);
    out += ';';
  }
}

}  // namespace orrin
