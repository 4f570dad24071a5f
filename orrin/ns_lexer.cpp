// The lexer classifies each byte through one 256-entry table and reads every
// token in a single forward pass over the source. A token's texts are views:
// into the source where the text is written there as it is (numbers,
// punctuation, operators, names as written, most strings), otherwise into the
// arena (prefixed names, strings that need encoding). Reading a token thus
// allocates nothing of its own.
#include "orrin/ns_lexer.h"

#include <cstdint>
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
  kEncoded = 32,  // changed by the string-literal encoder
  kSkip = 64,     // starts blanks or a comment
  kNul = 128,     // ends the input
};
// Bytes that a string literal's body is not simply copied over.
constexpr std::uint8_t kStringStop = kEncoded | kNul;

struct CharClasses {
  std::uint8_t of[256] = {};
  constexpr CharClasses() {
    for (int c = '0'; c <= '9'; ++c) of[c] |= kDigit;
    for (int c = 'a'; c <= 'z'; ++c) of[c] |= kIdStart;
    for (int c = 'A'; c <= 'Z'; ++c) of[c] |= kIdStart;
    of[int('_')] |= kIdStart;
    for (char c : NS_BUILTIN_SPACE) of[std::uint8_t(c)] |= kSpace | kSkip;
    of[int('/')] |= kSkip;
    for (char c : NS_BUILTIN_PUNC) of[std::uint8_t(c)] |= kPunc;
    for (char c : NS_BUILTIN_OP) of[std::uint8_t(c)] |= kOpStart;
    for (char c : std::string_view("\n\r\"&'<=>\\")) of[std::uint8_t(c)] |= kEncoded;
    of[0] |= kNul;
  }
};
constexpr CharClasses kClasses;

// What a token that starts with the byte is.
enum class Start : std::uint8_t { none, quote, digit, name, punc, op };

struct StartTable {
  Start of[256] = {};
  constexpr StartTable() {
    // A byte of several classes takes the first that applies, in this order.
    for (int c = 0; c < 256; ++c) {
      const std::uint8_t cls = kClasses.of[c];
      if (c == '"' || c == '\'') {
        of[c] = Start::quote;
      } else if (cls & kDigit) {
        of[c] = Start::digit;
      } else if (cls & kIdStart) {
        of[c] = Start::name;
      } else if (cls & kPunc) {
        of[c] = Start::punc;
      } else if (cls & kOpStart) {
        of[c] = Start::op;
      }
    }
  }
};
constexpr StartTable kStarts;

// The first look at a token: kStarts, except that a byte that starts blanks
// or a comment is `blank` (a "/" is an operator only once no comment starts
// there). A NUL byte, which ends the input, is `none`.
enum class First : std::uint8_t { none, quote, digit, name, punc, op, blank };

struct FirstTable {
  First of[256] = {};
  constexpr FirstTable() {
    for (int c = 0; c < 256; ++c) {
      of[c] = (kClasses.of[c] & kSkip) ? First::blank : First(kStarts.of[c]);
    }
  }
};
constexpr FirstTable kFirst;
static_assert(std::uint8_t(First::op) == std::uint8_t(Start::op) &&
                  std::uint8_t(First::quote) == std::uint8_t(Start::quote),
              "a token start reads the same in both tables");

bool has(char c, std::uint8_t cls) { return (kClasses.of[std::uint8_t(c)] & cls) != 0; }

// True when s[0, len) is a listed operator; s[0] is an operator start, and
// every operator-start byte alone is one.
bool is_operator(const char* s, std::size_t len) {
  switch (len) {
    case 1:
      return true;
    case 2: {
      const char b = s[1];
      switch (s[0]) {
        case '+':
        case '-':
        case '<':
        case '>':
        case '&':
        case '|':
          return b == s[0] || b == '=';
        case '*':
        case '/':
        case '%':
        case '^':
        case '=':
        case '!':
          return b == '=';
        default:
          return false;
      }
    }
    case 3: {
      const std::string_view op(s, 3);
      return op == ">>>" || op == "===" || op == "!==" || op == "<<=" || op == ">>=";
    }
    case 4:
      return std::string_view(s, 4) == ">>>=";
    default:
      return false;
  }
}

// Kept out of line so that the token readers need no room for the message.
[[noreturn, gnu::noinline, gnu::cold]] void unexpected_byte(const NSStream& stream, char c) {
  stream.err("Unexpected token `" + std::string(1, c) + "`", 0, 0, false);
}

bool is_builtin_type(std::string_view word) {
  return word == "Math" || word == "Date" || word == "Number";
}

}  // namespace

NSStream::NSStream(std::string path_, std::string_view text_, int first_row)
    : path(std::move(path_)), text(text_), row(first_row) {}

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

// At most a few tokens are pushed back at a time.
NSToken::NSToken(NSStream& stream_, NSGod& god_) : god(god_), stream(stream_) {
  pushed.reserve(8);
}

void NSToken::recycle() {
  // Tokens hold no nodes; of their texts only `value` may live in the arena.
  // The copies go to scratch kept across statements.
  saved_nodes.clear();
  saved_text.clear();
  const auto save = [this](const ns_node* t) {
    saved_nodes.push_back(*t);
    saved_text.append(t->value.data(), t->value.size());
  };
  for (const ns_node* t : pushed) save(t);
  if (peeked) save(peeked);
  god.rewind();
  if (saved_nodes.empty()) return;
  std::size_t i = 0;
  std::size_t at = 0;
  const auto restore = [&]() {
    const ns_node& s = saved_nodes[i++];
    ns_node* t = god.gen_son(s.kind);
    *t = s;
    t->value = god.keep(std::string_view(saved_text).substr(at, s.value.size()));
    at += s.value.size();
    return t;
  };
  for (ns_node*& t : pushed) t = restore();
  if (peeked) peeked = restore();
}

inline ns_node* NSToken::read_var() {
  const char* p = stream.text.data();
  const std::size_t n = stream.text.size();
  const std::size_t start = stream.pos;
  const int row = stream.row;
  const int col = stream.col;
  std::size_t i = start;
  while (i < n && has(p[i], kIdStart | kDigit)) ++i;
  stream.pos = i;
  stream.col += static_cast<int>(i - start);
  const std::string_view word(p + start, i - start);
  ns_node* token;
  if (is_builtin_type(word)) {
    token = god.gen_son(NodeKind::builtin_type);
    token->value = word;
    return token;
  }
  const Keyword keyword = keyword_of(word);
  if (keyword != Keyword::none) {
    token = god.gen_son(NodeKind::kw);
    token->keyword = keyword;
    token->value = word;
  } else {
    token = god.gen_son(NodeKind::var);
    token->value = god.keep_prefixed(word);
  }
  token->raw_name = word;
  token->row = row;
  token->col = col;
  return token;
}

ns_node* NSToken::read_next() {
  if (!pushed.empty()) {
    ns_node* t = pushed.back();
    pushed.pop_back();
    return t;
  }
  // Most tokens follow another directly or after one blank: those cases
  // are decided here by one table look at each byte, the rest by skip_space.
  const char* p = stream.text.data();
  const std::size_t n = stream.text.size();
  std::size_t at = stream.pos;
  if (at >= n) return nullptr;
  std::string_view space(p + at, 0);
  Start start;
  if (const First first = kFirst.of[std::uint8_t(p[at])]; first != First::blank) {
    start = Start(first);
  } else if (at + 1 < n && p[at] == ' ' && kFirst.of[std::uint8_t(p[at + 1])] != First::blank) {
    space = std::string_view(p + at, 1);
    stream.pos = ++at;
    ++stream.col;
    start = kStarts.of[std::uint8_t(p[at])];
  } else {
    space = skip_space();
    at = stream.pos;
    if (at >= n) return nullptr;
    start = kStarts.of[std::uint8_t(p[at])];
  }

  const char c = p[at];
  ns_node* token;
  switch (start) {
    case Start::name:
      token = read_var();
      break;
    case Start::punc:
      token = god.gen_son(NodeKind::punc);
      token->value = std::string_view(p + at, 1);
      stream.pos = at + 1;
      ++stream.col;
      break;
    case Start::op:
      token = read_op();
      break;
    case Start::digit:
      token = read_number();
      break;
    case Start::quote:
      token = read_string(c);
      break;
    case Start::none:
    default:
      // A NUL byte ends the input like its end.
      if (c == 0) return nullptr;
      unexpected_byte(stream, c);
  }
  token->pre_space = space;
  return token;
}

// Only the whitespace after the last comment is kept: whitespace before a
// comment is dropped with it. A NUL byte ends the input like its end, except
// that the two bytes that close a block comment are taken whatever they are.
std::string_view NSToken::skip_space() {
  const char* p = stream.text.data();
  const std::size_t n = stream.text.size();
  std::size_t i = stream.pos;
  int row = stream.row;
  int col = stream.col;
  const auto take = [&](char ch) {
    ++i;
    if (ch == '\n') {
      ++row;
      col = 1;
    } else {
      ++col;
    }
  };
  // Columns of a run of blanks follow from where its last line starts.
  const auto blanks = [&]() {
    const std::size_t start = i;
    std::size_t line_start = 0;
    bool new_line = false;
    while (i < n && has(p[i], kSpace)) {
      if (p[i] == '\n') {
        ++row;
        new_line = true;
        line_start = i + 1;
      }
      ++i;
    }
    if (new_line) {
      col = 1 + static_cast<int>(i - line_start);
    } else {
      col += static_cast<int>(i - start);
    }
    return std::string_view(p + start, i - start);
  };

  std::string_view space = blanks();
  while (i + 1 < n && p[i] == '/' && p[i + 1] != 0) {
    if (p[i + 1] == '/') {
      i += 2;
      col += 2;
      while (i < n && p[i] != '\n' && p[i] != 0) {
        ++i;
        ++col;
      }
    } else if (p[i + 1] == '*') {
      i += 2;
      col += 2;
      // An unterminated block comment runs to the end of the input.
      while (i < n && p[i] != 0 && !(p[i] == '*' && i + 1 < n && p[i + 1] == '/')) take(p[i]);
      for (int k = 0; k < 2 && i < n; ++k) take(p[i]);
    } else {
      break;
    }
    space = blanks();
  }
  stream.pos = i;
  stream.row = row;
  stream.col = col;
  return space;
}

// The body keeps every escape as written; the encoder makes it safe inside a
// generated literal of either quote. Most bodies need no encoding and stay a
// view of the source.
ns_node* NSToken::read_string(char quote) {
  const char* p = stream.text.data();
  const std::size_t n = stream.text.size();
  const std::size_t open = stream.pos;
  std::size_t i = open + 1;
  int row = stream.row;
  int col = stream.col + 1;
  std::size_t end = i;
  std::uint8_t seen = 0;
  // Runs of bytes that need no care are skipped by one table test each;
  // only the stop bytes (those the encoder changes, and NUL) are looked at.
  // Both quotes are stop bytes.
  for (;;) {
    std::size_t j = i;
    while (j < n && !(kClasses.of[std::uint8_t(p[j])] & kStringStop)) ++j;
    if (j > i) {
      col += static_cast<int>(j - i);
      i = j;
      end = i;
    }
    if (i >= n || p[i] == 0) break;
    const char ch = p[i++];
    if (ch == '\n') {
      stream.pos = i;
      stream.row = row + 1;
      stream.col = 1;
      stream.err("Unexpected `\\n`", 0, 0, false);
    }
    ++col;
    if (ch == quote) break;
    seen |= kClasses.of[std::uint8_t(ch)];
    end = i;
    if (ch != '\\') continue;
    // The byte after a backslash is taken whatever it is, a line feed too.
    if (i >= n || p[i] == 0) break;
    const char escaped = p[i++];
    if (escaped == '\n') {
      ++row;
      col = 1;
    } else {
      ++col;
    }
    seen |= kClasses.of[std::uint8_t(escaped)];
    end = i;
  }
  stream.pos = i;
  stream.row = row;
  stream.col = col;
  // `end` stops before the closing quote, or at the end of the input when the
  // literal is left open.
  ns_node* token = god.gen_son(NodeKind::str);
  const std::string_view body(p + open + 1, end - open - 1);
  if (seen & kEncoded) {
    encoded.clear();
    DEDU2::Rewrite::AppendStringCode(body.data(), body.size(), encoded);
    token->value = god.keep(encoded);
  } else {
    token->value = body;
  }
  token->punc = std::string_view(p + open, 1);
  return token;
}

ns_node* NSToken::read_number() {
  const char* p = stream.text.data();
  const std::size_t n = stream.text.size();
  const std::size_t start = stream.pos;
  std::size_t i = start;
  bool seen_point = false;
  while (i < n) {
    if (has(p[i], kDigit)) {
      ++i;
    } else if (p[i] == '.' && !seen_point) {
      seen_point = true;
      ++i;
    } else {
      break;
    }
  }
  stream.pos = i;
  stream.col += static_cast<int>(i - start);
  const char after = i < n ? p[i] : 0;
  if (has(after, kIdStart)) unexpected_byte(stream, after);
  ns_node* token = god.gen_son(NodeKind::num);
  token->value = std::string_view(p + start, i - start);
  return token;
}

// Longest listed operator: every run of operator bytes inside the list is
// itself an operator, so extending while the text stays one suffices.
ns_node* NSToken::read_op() {
  const char* p = stream.text.data() + stream.pos;
  const std::size_t left = stream.text.size() - stream.pos;
  std::size_t len = 1;
  while (len < left && has(p[len], kOpStart) && is_operator(p, len + 1)) ++len;
  stream.pos += len;
  stream.col += static_cast<int>(len);
  ns_node* token = god.gen_son(NodeKind::op);
  token->value = std::string_view(p, len);
  return token;
}

}  // namespace orrin
