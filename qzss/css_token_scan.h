// The direct scan of the style tokenizer: the machine of the transition table
// from state 1 written out as byte loops. Runs of one state are scanned with
// class tables (made from the table's character sets), sixteen-byte compares
// and memchr, and each token goes to a sink where the table would emit it,
// with the same kind, text and position. A template over the sink, so that
// the token list and the parser's leaves are each filled without a copy in
// between.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "qzss/css_tokenizer.h"

namespace QZSS {
namespace TokenScan {

// The character sets of the machine.
constexpr char kNameChars[] = ".abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-";
constexpr char kDigits[] = "0123456789";
constexpr char kBlanks[] = " \n\t\r";
constexpr char kPunctuation[] = "#*,{}[]:()~=|>\"+^@;";

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Bytes trimmed from both ends of values and preludes.
inline bool IsTrimmed(char c) { return c == ' ' || c == '\r' || c == '\n'; }

// The keyword `name` spells, as an index of Tokenizer::DIRECTIVES, or -1;
// `prelude` tells whether the at-rule prelude is read after the name.
inline int Keyword(std::string_view name, bool& prelude) {
  // Keywords are words of letters and dashes starting with "@" or "n".
  if (name.size() < 6 || (name[0] != '@' && LowerAscii(name[0]) != 'n')) return -1;
  prelude = EqualsIgnoreCase(name, "@media") || EqualsIgnoreCase(name, "@keyframes") ||
            EqualsIgnoreCase(name, "@-webkit-keyframes");
  for (int k = 0; k < Tokenizer::DIRECTIVES_COUNT; ++k) {
    if (EqualsIgnoreCase(name, Tokenizer::DIRECTIVES[k])) return k;
  }
  return -1;
}

// Byte classes of the states the direct scan writes out, from the same
// character sets as the table.
struct ByteClasses {
  enum : uint8_t {
    kOther,      // no transition: unexpected
    kBlank,      // skipped
    kNameStart,  // starts a name (a property name inside a block)
    kDigit,      // starts a number
    kPunct,      // a one-byte literal
    kOpen,       // "{": a literal that opens a block
    kClose,      // "}" in a block: a literal that closes it
    kColon,      // ":" in a block: a literal before a value
    kSemicolon,  // ";" in a block: a literal
    kQuote,      // a quoted string
    kHash,       // "#" and a name
    kAt,         // "@", alone or starting a name
    kDollar,     // "$"
    kSlash,      // "/": a comment or a dropped byte
  };
  uint8_t rules[256] = {};      // between rules
  uint8_t block[256] = {};      // in a declaration block
  bool blank[256] = {};         // skipped between tokens
  bool nameStart[256] = {};     // name characters
  bool name[256] = {};          // name characters and digits
  bool propertyEnd[256] = {};   // what may follow a property name
  bool valueStop[256] = {};     // bytes a value does not simply take
  bool parenStop[256] = {};     // the same inside parentheses

  ByteClasses() {
    auto set = [](uint8_t* row, const char* chars, uint8_t value) {
      for (const char* p = chars; *p; ++p) row[uint8_t(*p)] = value;
    };
    auto mark = [](bool* row, const char* chars) {
      for (const char* p = chars; *p; ++p) row[uint8_t(*p)] = true;
    };
    set(rules, kPunctuation, kPunct);
    set(rules, kBlanks, kBlank);
    set(rules, kNameChars, kNameStart);
    set(rules, kDigits, kDigit);
    set(rules, "\"'", kQuote);
    set(rules, "#", kHash);
    set(rules, "@", kAt);
    set(rules, "$", kDollar);
    set(rules, "/", kSlash);
    set(rules, "{", kOpen);
    set(block, kBlanks, kBlank);
    set(block, kNameChars, kNameStart);
    set(block, "/", kSlash);
    set(block, ":", kColon);
    set(block, ";", kSemicolon);
    set(block, "}", kClose);
    mark(blank, kBlanks);
    mark(nameStart, kNameChars);
    mark(name, kNameChars);
    mark(name, kDigits);
    mark(propertyEnd, kBlanks);
    mark(propertyEnd, ":;}");
    mark(valueStop, "\"'(;}");
    mark(parenStop, "\"')");
  }
};

inline const ByteClasses& Classes() {
  static const ByteClasses classes;
  return classes;
}

// The first position from `pos` whose byte is in `table`, or len; four bytes
// a turn while four remain.
inline size_t FindIn(const bool* table, const char* data, size_t pos, size_t len) {
  while (pos + 4 <= len) {
    if (table[uint8_t(data[pos])]) return pos;
    if (table[uint8_t(data[pos + 1])]) return pos + 1;
    if (table[uint8_t(data[pos + 2])]) return pos + 2;
    if (table[uint8_t(data[pos + 3])]) return pos + 3;
    pos += 4;
  }
  while (pos < len && !table[uint8_t(data[pos])]) ++pos;
  return pos;
}

// The first position from `pos` whose byte is not in `table`, or len.
inline size_t SkipIn(const bool* table, const char* data, size_t pos, size_t len) {
  while (pos + 4 <= len) {
    if (!table[uint8_t(data[pos])]) return pos;
    if (!table[uint8_t(data[pos + 1])]) return pos + 1;
    if (!table[uint8_t(data[pos + 2])]) return pos + 2;
    if (!table[uint8_t(data[pos + 3])]) return pos + 3;
    pos += 4;
  }
  while (pos < len && table[uint8_t(data[pos])]) ++pos;
  return pos;
}

// SkipIn for ByteClasses::name (`digits`) or nameStart: ASCII letters, ".",
// "_", "-" and perhaps digits, sixteen bytes at a time where the machine has
// SSE2.
inline size_t SkipName(const ByteClasses& classes, bool digits, const char* data, size_t pos,
                       size_t len) {
#ifdef __SSE2__
  const __m128i caseBit = _mm_set1_epi8(0x20), a = _mm_set1_epi8('a'), z = _mm_set1_epi8(25);
  const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
  const __m128i dot = _mm_set1_epi8('.'), under = _mm_set1_epi8('_'), dash = _mm_set1_epi8('-');
  for (; pos + 16 <= len; pos += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    // Letters: with the case bit set, at most 25 above "a" (unsigned).
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(x, caseBit), a);
    __m128i ok = _mm_cmpeq_epi8(_mm_min_epu8(letter, z), letter);
    if (digits) {  // at most 9 above "0"
      const __m128i digit = _mm_sub_epi8(x, zero);
      ok = _mm_or_si128(ok, _mm_cmpeq_epi8(_mm_min_epu8(digit, nine), digit));
    }
    ok = _mm_or_si128(ok, _mm_or_si128(_mm_cmpeq_epi8(x, dot), _mm_cmpeq_epi8(x, under)));
    ok = _mm_or_si128(ok, _mm_cmpeq_epi8(x, dash));
    const unsigned miss = ~unsigned(_mm_movemask_epi8(ok)) & 0xFFFFu;
    if (miss) return pos + size_t(__builtin_ctz(miss));
  }
#endif
  return SkipIn(digits ? classes.name : classes.nameStart, data, pos, len);
}

// FindIn for ByteClasses::valueStop (`paren` false) or parenStop (true):
// values are the longest runs, so sixteen bytes at a time where the machine
// has SSE2, one compare per byte of the set.
inline size_t FindValueStop(const ByteClasses& classes, bool paren, const char* data, size_t pos,
                            size_t len) {
#ifdef __SSE2__
  const __m128i dq = _mm_set1_epi8('"'), sq = _mm_set1_epi8('\'');
  const __m128i first = _mm_set1_epi8(paren ? ')' : '('), semi = _mm_set1_epi8(paren ? ')' : ';');
  const __m128i close = _mm_set1_epi8(paren ? ')' : '}');
  for (; pos + 16 <= len; pos += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(x, dq), _mm_cmpeq_epi8(x, sq));
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(x, first), _mm_cmpeq_epi8(x, semi)));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, close));
    const unsigned mask = unsigned(_mm_movemask_epi8(hit));
    if (mask) return pos + size_t(__builtin_ctz(mask));
  }
#endif
  return FindIn(paren ? classes.parenStop : classes.valueStop, data, pos, len);
}

// Lines and columns of byte offsets that never go back: tokens in order, then
// perhaps the error. The next line break is found once per line; an offset
// before it needs one compare. Moving to a later line is out of line, so
// that each of the scan's many token sites keeps only that compare.
class LineIndex {
 public:
  LineIndex(const char* data, size_t len) : data(data), len(len), lineEnd(NextBreak(0)) {}

  [[gnu::always_inline]] void Locate(size_t at, int& atLine, int& atColumn) {
    if (lineEnd < at) Advance(at);
    atLine = line;
    atColumn = int(at - lineStart) + 1;
  }

 private:
  // Moves to the line holding `at`, which is past lineEnd.
  [[gnu::noinline]] void Advance(size_t at) {
    do {
      ++line;
      lineStart = lineEnd + 1;
      lineEnd = NextBreak(lineStart);
    } while (lineEnd < at);
  }

  // The first line break from `from`, or len. Lines are short, so sixteen
  // bytes at a time here rather than a call to memchr.
  size_t NextBreak(size_t from) const {
    size_t at = from;
#ifdef __SSE2__
    const __m128i newline = _mm_set1_epi8('\n');
    for (; at + 16 <= len; at += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, newline)));
      if (mask) return at + size_t(__builtin_ctz(mask));
    }
#endif
    while (at < len && data[at] != '\n') ++at;
    return at;
  }

  const char* data;
  size_t len;
  int line = 1;
  size_t lineStart = 0;  // first byte of `line`
  size_t lineEnd;        // the line break ending `line`, or len
};

// Where and on what byte a scan stopped.
struct ScanError {
  size_t pos = 0;
  uint8_t byte = 0;
  int line = 0;
  int column = 0;
};

// Reads `text` (no NUL bytes) from state 1 and hands each token to
// `sink.Emit(kind, chars, offset, length, line, column)`; returns 0, or -1
// with the unexpected byte in `error` (the tokens before it handed over).
// For texts up to Tokenizer::kDirectLimit bytes: no byte is read more than
// three times, so the step limit cannot be reached and no steps are counted.
template <class Sink>
[[gnu::always_inline]] inline int ScanInto(std::string_view text, Sink& sink, ScanError& error) {
  const char* data = text.data();
  const size_t len = text.size();
  const ByteClasses& classes = Classes();
  LineIndex lines(data, len);
  size_t pos = 0;
  // Hands the token of `kind` for the bytes [s, t) to the sink. Inlined, as
  // the sink's work is: a call per token cost a fifth of the scan.
  auto emit = [&](int kind, size_t s, size_t t) __attribute__((always_inline)) {
    int line = 0, column = 0;
    lines.Locate(s, line, column);
    sink.Emit(kind, data + s, s, t - s, line, column);
  };
  // Hands the name [s, t) to the sink, as a keyword literal when it is one;
  // returns whether the at-rule prelude is read next.
  auto emitName = [&](size_t s, size_t t) __attribute__((always_inline)) {
    bool prelude = false;
    const int keyword = Keyword(std::string_view(data + s, t - s), prelude);
    if (keyword < 0) {
      emit(Token::kName, s, t);
    } else {
      int line = 0, column = 0;
      lines.Locate(s, line, column);
      sink.Emit(Token::kLiteral, Tokenizer::DIRECTIVES[keyword], s, t - s, line, column);
    }
    return prelude;
  };
  // Records the unexpected byte `c` at `at`.
  auto fail = [&](size_t at, uint8_t c) {
    error.pos = at;
    error.byte = c;
    lines.Locate(at, error.line, error.column);
    return -1;
  };
  // The end of the name whose first byte is before `from`.
  auto nameEnd = [&](size_t from) {
    return SkipName(classes, true, data, from, len);
  };
  // After "/" at `slash`: the position after the comment it opens, or after
  // the byte it drops; past len when the text ends first.
  auto skipSlash = [&](size_t slash) -> size_t {
    if (slash + 1 >= len) return len + 1;
    if (data[slash + 1] != '*') return slash + 2;
    for (size_t at = slash + 2; at + 1 < len; ++at) {
      const void* star = std::memchr(data + at, '*', len - 1 - at);
      if (!star) break;
      at = size_t(static_cast<const char*>(star) - data);
      if (data[at + 1] == '/') return at + 2;
    }
    return len + 1;
  };
  // The text of [s, t) without spaces, CR and LF at either end.
  auto trim = [&](size_t& s, size_t& t) {
    while (s < t && IsTrimmed(data[s])) ++s;
    while (t > s && IsTrimmed(data[t - 1])) --t;
  };

rules:
  for (;;) {
    pos = SkipIn(classes.blank, data, pos, len);
    if (pos == len) return 0;
    const uint8_t c = uint8_t(data[pos]);
    switch (classes.rules[c]) {
      case ByteClasses::kPunct:
        emit(Token::kLiteral, pos, pos + 1);
        ++pos;
        continue;
      case ByteClasses::kOpen:
        emit(Token::kLiteral, pos, pos + 1);
        ++pos;
        goto block;
      case ByteClasses::kAt:
        if (pos + 1 == len || !classes.nameStart[uint8_t(data[pos + 1])]) {
          emit(Token::kLiteral, pos, pos + 1);
          ++pos;
          continue;
        }
        [[fallthrough]];
      case ByteClasses::kNameStart: {
        const size_t end = nameEnd(pos + 1);
        const bool prelude = emitName(pos, end);
        pos = end;
        if (prelude) goto prelude;
        continue;
      }
      case ByteClasses::kHash: {
        const size_t end = nameEnd(pos + 1);
        emit(Token::kId, pos, end);
        pos = end;
        continue;
      }
      case ByteClasses::kDigit: {
        const size_t end = nameEnd(pos + 1);
        // A number ending in "%" is a name.
        if (end < len && data[end] == '%') {
          emit(Token::kName, pos, end + 1);
          pos = end + 1;
        } else {
          emit(Token::kValue, pos, end);
          pos = end;
        }
        continue;
      }
      case ByteClasses::kDollar:
        emit(Token::kDollar, pos, pos + 1);
        ++pos;
        continue;
      case ByteClasses::kQuote: {
        // No escapes; an unterminated string is dropped.
        const void* quote = std::memchr(data + pos + 1, c, len - pos - 1);
        if (!quote) return 0;
        const size_t end = size_t(static_cast<const char*>(quote) - data) + 1;
        emit(Token::kValue, pos, end);
        pos = end;
        continue;
      }
      case ByteClasses::kSlash:
        pos = skipSlash(pos);
        if (pos > len) return 0;
        continue;
      default:
        return fail(pos, c);
    }
  }

block:
  for (;;) {
    pos = SkipIn(classes.blank, data, pos, len);
    if (pos == len) {
      return fail(len, 0);
    }
    const uint8_t c = uint8_t(data[pos]);
    switch (classes.block[c]) {
      case ByteClasses::kNameStart: {
        // Property names have no digits.
        const size_t end = SkipName(classes, false, data, pos + 1, len);
        const uint8_t after = end < len ? uint8_t(data[end]) : 0;
        if (!classes.propertyEnd[after]) {
          return fail(end, after);
        }
        const bool prelude = emitName(pos, end);
        pos = end;
        if (prelude) goto prelude;
        // Mostly the colon comes next: taken here rather than by the loop.
        if (after == ':') {
          emit(Token::kLiteral, pos, pos + 1);
          ++pos;
          goto value;
        }
        continue;
      }
      case ByteClasses::kColon:
        emit(Token::kLiteral, pos, pos + 1);
        ++pos;
        goto value;
      case ByteClasses::kSemicolon:
        emit(Token::kLiteral, pos, pos + 1);
        ++pos;
        continue;
      case ByteClasses::kClose:
        emit(Token::kLiteral, pos, pos + 1);
        ++pos;
        goto rules;
      case ByteClasses::kSlash:
        pos = skipSlash(pos);
        if (pos > len) return 0;
        continue;
      default:
        return fail(pos, c);
    }
  }

value: {
  // Up to ";" or "}" outside quotes and parentheses (which do not nest); a
  // value the input ends in is dropped.
  const size_t start = pos;
  for (;;) {
    pos = FindValueStop(classes, false, data, pos, len);
    if (pos == len) return 0;
    const char c = data[pos];
    if (c == ';' || c == '}') break;
    if (c == '(') {
      for (++pos;;) {
        pos = FindValueStop(classes, true, data, pos, len);
        if (pos == len) return 0;
        const char inner = data[pos];
        if (inner == ')') break;
        const void* quote = std::memchr(data + pos + 1, inner, len - pos - 1);
        if (!quote) return 0;
        pos = size_t(static_cast<const char*>(quote) - data) + 1;
      }
      ++pos;
      continue;
    }
    const void* quote = std::memchr(data + pos + 1, c, len - pos - 1);
    if (!quote) return 0;
    pos = size_t(static_cast<const char*>(quote) - data) + 1;
  }
  if (start < pos) {
    // Perhaps empty once trimmed, and made all the same.
    size_t s = start, t = pos;
    trim(s, t);
    emit(Token::kValue, s, t);
  }
  // The ";" or "}" the value stopped at, as the block would take it.
  emit(Token::kLiteral, pos, pos + 1);
  if (data[pos++] == '}') goto rules;
  goto block;
}

prelude: {
  // Up to "{", which must come.
  const void* brace = std::memchr(data + pos, '{', len - pos);
  if (!brace) {
    return fail(len, 0);
  }
  const size_t end = size_t(static_cast<const char*>(brace) - data);
  if (pos < end) {
    size_t s = pos, t = end;
    trim(s, t);
    emit(Token::kMultiExpr, s, t);
  }
  emit(Token::kLiteral, end, end + 1);
  pos = end + 1;
  goto rules;
}
}

// Scan over a copy of `sink` that the compiler may keep in registers (the
// sink's pointers otherwise go through memory around every leaf made).
template <class Sink>
int Scan(std::string_view text, Sink& sink, ScanError& error) {
  Sink local = sink;
  const int rc = ScanInto(text, local, error);
  sink = local;
  return rc;
}

}  // namespace TokenScan
}  // namespace QZSS
