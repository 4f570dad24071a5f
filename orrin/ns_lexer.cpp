// The lexer classifies each byte through one 256-entry table and reads every
// token in a single forward pass; a token's text is cut out of the source in
// one piece rather than built byte by byte.
#include "orrin/ns_lexer.h"

#include <cstdint>
#include <unordered_set>
#include <utility>

#include "comm/rewritor.h"

namespace orrin {

namespace str {
std::string uint2str(unsigned value) { return std::to_string(value); }
}  // namespace str

namespace {

enum : std::uint8_t {
  kDigit = 1,
  kIdStart = 2,
  kSpace = 4,
  kPunc = 8,
  kOpStart = 16,
};

struct CharClasses {
  std::uint8_t of[256] = {};
  constexpr CharClasses() {
    for (int c = '0'; c <= '9'; ++c) of[c] |= kDigit;
    for (int c = 'a'; c <= 'z'; ++c) of[c] |= kIdStart;
    for (int c = 'A'; c <= 'Z'; ++c) of[c] |= kIdStart;
    of[int('_')] |= kIdStart;
    for (char c : NS_BUILTIN_SPACE) of[std::uint8_t(c)] |= kSpace;
    for (char c : NS_BUILTIN_PUNC) of[std::uint8_t(c)] |= kPunc;
    for (char c : NS_BUILTIN_OP) of[std::uint8_t(c)] |= kOpStart;
  }
};
constexpr CharClasses kClasses;

bool has(char c, std::uint8_t cls) { return (kClasses.of[std::uint8_t(c)] & cls) != 0; }

// Consumes bytes while `pred` holds and returns them.
template <typename Pred>
std::string read_while(NSStream& s, Pred pred) {
  const std::size_t start = s.pos;
  while (!s.eof() && pred(s.peek().ch)) s.next();
  return s.text.substr(start, s.pos - start);
}

// Skips bytes while `pred` holds.
template <typename Pred>
void skip_while(NSStream& s, Pred pred) {
  while (!s.eof() && pred(s.peek().ch)) s.next();
}

bool is_space(char c) { return has(c, kSpace); }
bool is_id_part(char c) { return has(c, kIdStart | kDigit); }

// The word lists as sets: a word is in a blank-framed list exactly when
// " " + word + " " occurs in it.
std::unordered_set<std::string_view> words_of(std::string_view list) {
  std::unordered_set<std::string_view> words;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(' ', start);
    if (end == std::string_view::npos) end = list.size();
    if (end > start) words.insert(list.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

bool is_builtin_type(std::string_view word) {
  static const std::unordered_set<std::string_view> words = words_of(NS_BUILTIN_TYPE);
  return words.count(word) != 0;
}

bool is_keyword(std::string_view word) {
  static const std::unordered_set<std::string_view> words = words_of(NS_BUILTIN_KW);
  return words.count(word) != 0;
}

}  // namespace

NSStream::NSStream(std::string path_, std::string text_, int first_row)
    : path(std::move(path_)), text(std::move(text_)), row(first_row) {}

ns_symbol NSStream::next() {
  if (pos >= text.size()) return ns_symbol();
  ns_symbol s{text[pos], row, col};
  ++pos;
  if (s.ch == '\n') {
    ++row;
    col = 1;
  } else {
    ++col;
  }
  return s;
}

ns_symbol NSStream::peek() const {
  if (pos >= text.size()) return ns_symbol();
  return ns_symbol{text[pos], row, col};
}

ns_symbol NSStream::peek_2() const {
  if (pos + 1 >= text.size()) return ns_symbol();
  return ns_symbol{text[pos + 1], 0, 0};
}

void NSStream::err(const std::string& message, int r, int c, bool absolute) const {
  if (!absolute) {
    r += row;
    c += col;
  }
  std::string text_out;
  text_out.reserve(path.size() + message.size() + 24);
  text_out += path;
  text_out += ':';
  text_out += std::to_string(r);
  text_out += ':';
  text_out += std::to_string(c);
  text_out += ':';
  text_out += message;
  throw text_out;
}

NSToken::NSToken(NSStream& stream_, NSGod& god_) : god(god_), stream(stream_) {}

ns_node* NSToken::peek() {
  if (!peeked) peeked = read_next();
  return peeked;
}

ns_node* NSToken::next() {
  ns_node* t = peeked;
  peeked = nullptr;
  return t ? t : read_next();
}

void NSToken::push(ns_node* node) {
  if (peeked) {
    pushed.push_back(peeked);
    peeked = nullptr;
  }
  if (node) pushed.push_back(node);
}

ns_node* NSToken::read_next() {
  if (!pushed.empty()) {
    ns_node* t = pushed.back();
    pushed.pop_back();
    return t;
  }
  std::string space = read_while(stream, is_space);
  if (stream.eof()) return nullptr;
  skip_comment(space);
  if (stream.eof()) return nullptr;

  const char c = stream.peek().ch;
  ns_node* token;
  if (c == '"' || c == '\'') {
    token = read_string(c);
  } else if (has(c, kDigit)) {
    token = read_number();
  } else if (has(c, kIdStart)) {
    token = read_var();
  } else if (has(c, kPunc)) {
    token = god.gen_son(NS_TYPE_PUNC);
    token->value.assign(1, stream.next().ch);
  } else if (has(c, kOpStart)) {
    token = read_op();
  } else {
    stream.err("Unexpected token `" + std::string(1, c) + "`", 0, 0, false);
  }
  token->pre_space = std::move(space);
  return token;
}

// Only the whitespace after the last comment is kept: whitespace before a
// comment is dropped with it.
void NSToken::skip_comment(std::string& space) {
  while (stream.peek().ch == '/' && !stream.eof_2()) {
    const char second = stream.peek_2().ch;
    if (second == '/') {
      stream.next();
      stream.next();
      skip_while(stream, [](char ch) { return ch != '\n'; });
    } else if (second == '*') {
      stream.next();
      stream.next();
      // An unterminated block comment runs to the end of the input.
      while (!stream.eof() && !(stream.peek().ch == '*' && stream.peek_2().ch == '/'))
        stream.next();
      stream.next();
      stream.next();
    } else {
      break;
    }
    space = read_while(stream, is_space);
  }
}

// The body keeps every escape as written; the encoder makes it safe inside a
// generated literal of either quote.
ns_node* NSToken::read_string(char quote) {
  stream.next();
  const std::size_t start = stream.pos;
  std::size_t end = start;
  bool escaped = false;
  while (!stream.eof()) {
    const char ch = stream.next().ch;
    if (ch == '\n') {
      if (!escaped) stream.err("Unexpected `\\n`", 0, 0, false);
      escaped = false;
    } else if (escaped) {
      escaped = false;
    } else if (ch == '\\') {
      escaped = true;
    } else if (ch == quote) {
      break;
    }
    end = stream.pos;
  }
  // `end` stops before the closing quote, or at the end of the input when the
  // literal is left open.
  ns_node* token = god.gen_son(NS_TYPE_STR);
  DEDU2::Rewrite::AppendStringCode(stream.text.data() + start, end - start, token->value);
  token->punc.assign(1, quote);
  return token;
}

ns_node* NSToken::read_number() {
  bool seen_point = false;
  std::string digits = read_while(stream, [&seen_point](char ch) {
    if (has(ch, kDigit)) return true;
    if (ch == '.' && !seen_point) {
      seen_point = true;
      return true;
    }
    return false;
  });
  const char after = stream.peek().ch;
  if (has(after, kIdStart))
    stream.err("Unexpected token `" + std::string(1, after) + "`", 0, 0, false);
  ns_node* token = god.gen_son(NS_TYPE_NUM);
  token->value = std::move(digits);
  return token;
}

ns_node* NSToken::read_var() {
  const int row = stream.getRow();
  const int col = stream.getCol();
  std::string word = read_while(stream, is_id_part);
  ns_node* token;
  if (is_builtin_type(word)) {
    token = god.gen_son(NS_TYPE_B_TYPE);
    token->value = std::move(word);
    return token;
  }
  if (is_keyword(word)) {
    token = god.gen_son(NS_TYPE_KW);
    token->value = word;
  } else {
    token = god.gen_son(NS_TYPE_VAR);
    token->value.reserve(nsv_.size() + word.size());
    token->value.append(nsv_.data(), nsv_.size());
    token->value += word;
  }
  token->raw_name = std::move(word);
  token->row = row;
  token->col = col;
  return token;
}

// Longest listed operator: every run of operator bytes inside the list is
// itself an operator, so extending while the text stays a substring suffices.
ns_node* NSToken::read_op() {
  char acc[8];
  std::size_t len = 0;
  while (len < sizeof acc && has(stream.peek().ch, kOpStart)) {
    acc[len] = stream.peek().ch;
    if (NS_BUILTIN_ALL_OP.find(std::string_view(acc, len + 1)) == std::string_view::npos) break;
    stream.next();
    ++len;
  }
  ns_node* token = god.gen_son(NS_TYPE_OP);
  token->value.assign(acc, len);
  return token;
}

}  // namespace orrin
