#include "comm/rewritor.h"

#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Per byte: the escape to write and its length, or null and 0 when the byte
// passes through.
// Built at compile time, so that it is ready before any initializer of
// another file's statics asks the encoder what it rewrites.
struct EscapeTable {
  const char* escape[256] = {};
  uint8_t length[256] = {};
  char padded[256][4] = {};  // the escape in four bytes, for fixed-size copies
  constexpr EscapeTable() {
    Set('\n', "\\n");
    Set('\r', "\\r");
    Set('"', "\\x22");
    Set('&', "\\x26");
    Set('\'', "\\x27");
    Set('<', "\\x3c");
    Set('=', "\\x3d");
    Set('>', "\\x3e");
    Set('\\', "\\x5c");
  }
  constexpr void Set(char c, const char* text) {
    const uint8_t at = uint8_t(c);
    escape[at] = text;
    uint8_t n = 0;
    for (; text[n]; ++n) padded[at][n] = text[n];
    length[at] = n;
  }
};
constexpr EscapeTable kEscapes;

// The byte set the header gives out is the one the table escapes.
constexpr bool EscapesMatchHeader() {
  for (int b = 0; b < 256; ++b) {
    if ((kEscapes.length[b] != 0) != DEDU2::Rewrite::kEscapedBytes.of[b]) return false;
  }
  return true;
}
static_assert(EscapesMatchHeader(), "kEscapedBytes must list the bytes kEscapes rewrites");

bool StartsFamiliarEscape(char next) {
  return next == '\\' || next == 'n' || next == 'r' || next == 't' || next == '\'' || next == '"';
}

// Encodes text[0, len) onto out. `passEscapes` selects the ToStringCode
// behaviour for a backslash that starts a familiar escape. The look-ahead past
// the last byte is never taken: a final backslash has nothing after it. Runs
// of bytes that pass through are found with the length table and appended in
// one piece: style sheets and programs are mostly such runs.
template <typename Out>
void EncodeTo(const char* text, size_t len, bool passEscapes, Out& out) {
  const uint8_t* length = kEscapes.length;
  size_t runStart = 0;
  size_t i = 0;
  for (;;) {
    while (i + 4 <= len && !(length[uint8_t(text[i])] | length[uint8_t(text[i + 1])] |
                             length[uint8_t(text[i + 2])] | length[uint8_t(text[i + 3])])) {
      i += 4;
    }
    while (i < len && !length[uint8_t(text[i])]) ++i;
    if (i == len) break;
    const uint8_t c = uint8_t(text[i]);
    out.append(text + runStart, i - runStart);
    if (c == '\\' && i + 1 < len && StartsFamiliarEscape(text[i + 1])) {
      if (passEscapes) {
        out.append(text + i, 2);
        ++i;
      } else {
        out.append("\\\\", 2);
      }
    } else {
      out.append(kEscapes.escape[c], length[c]);
    }
    runStart = ++i;
  }
  out.append(text + runStart, len - runStart);
}

// The position of the first byte at or after `i` that needs an escape, or
// `len`. Sixteen bytes at a time where the machine has SSE2: one compare per
// escaped byte value, the three adjacent values < = > as one range.
size_t SkipPlain(const char* text, size_t i, size_t len) {
  const uint8_t* length = kEscapes.length;
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  const __m128i dq = _mm_set1_epi8('"'), amp = _mm_set1_epi8('&');
  const __m128i sq = _mm_set1_epi8('\''), bs = _mm_set1_epi8('\\');
  const __m128i lt = _mm_set1_epi8('<'), two = _mm_set1_epi8(2);
  while (i + 16 <= len) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const __m128i fromLt = _mm_sub_epi8(x, lt);  // < = > become 0 1 2
    __m128i hit = _mm_cmpeq_epi8(_mm_min_epu8(fromLt, two), fromLt);
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, cr)));
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(x, dq), _mm_cmpeq_epi8(x, amp)));
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(x, sq), _mm_cmpeq_epi8(x, bs)));
    const unsigned mask = unsigned(_mm_movemask_epi8(hit));
    if (mask) return i + size_t(__builtin_ctz(mask));
    i += 16;
  }
#endif
  while (i < len && !length[uint8_t(text[i])]) ++i;
  return i;
}

// Encode onto a string, written in place: runs that pass through are copied
// in one piece and escapes stored as four bytes whatever their length. The
// output grows by the text's length and a little slack, and again whenever
// the slack left cannot hold an escape; the unused tail is cut off at the end.
// Against appending each piece (and scanning four bytes a step) this took
// the page-mode encoding of the style benchmark from 8.8M to 5.6M
// instructions, half of what is left being the growth of the output.
// A text with nothing to escape (most short ones: names, paths, plain words)
// is appended as it is, without growing the output ahead and cutting it back.
void Encode(const char* text, size_t len, bool passEscapes, std::string& out) {
  const uint8_t* length = kEscapes.length;
  size_t runStart = 0;
  size_t i = SkipPlain(text, 0, len);
  if (i == len) {
    if (len) out.append(text, len);
    return;
  }
  size_t w = out.size();
  out.resize(w + len + len / 16 + 16);
  for (;;) {
    // An empty text may come with a null pointer, which memcpy must not see.
    if (i > runStart) std::memcpy(&out[w], text + runStart, i - runStart);
    w += i - runStart;
    if (i == len) break;
    // The rest of the text and this escape must fit.
    if (out.size() - w < len - i + 4) out.resize(w + (len - i) + (len - i) / 16 + 64);
    char* p = &out[w];
    const uint8_t c = uint8_t(text[i]);
    if (c == '\\' && i + 1 < len && StartsFamiliarEscape(text[i + 1])) {
      if (passEscapes) {
        p[0] = '\\';
        p[1] = text[i + 1];
        ++i;
      } else {
        p[0] = p[1] = '\\';
      }
      w += 2;
    } else {
      std::memcpy(p, kEscapes.padded[c], 4);
      w += length[c];
    }
    runStart = ++i;
    i = SkipPlain(text, i, len);
  }
  out.resize(w);
}

// Adapts a stringstream to the append interface used by Encode.
struct StreamOut {
  std::stringstream& s;
  void append(const char* p, size_t n) { s.write(p, std::streamsize(n)); }
};

}  // namespace

namespace DEDU2 {
namespace Rewrite {

void ToStringCode(const char* text, int len, std::stringstream& out) {
  StreamOut so{out};
  EncodeTo(text, len < 0 ? 0 : size_t(len), true, so);
}

void ToStringCode(const std::string& text, std::stringstream& out) {
  StreamOut so{out};
  EncodeTo(text.data(), text.size(), true, so);
}

void ToStringCode(const std::string& text, std::string& out) {
  std::string result;
  result.reserve(text.size() + 8);
  Encode(text.data(), text.size(), true, result);
  out.swap(result);
}

std::string ToStringCode(const std::string& text) {
  std::string result;
  result.reserve(text.size() + 8);
  Encode(text.data(), text.size(), true, result);
  return result;
}

void AppendStringCode(const char* text, size_t len, std::string& out) {
  Encode(text, len, true, out);
}

size_t LongPlainPrefixLength(const char* text, size_t len) { return SkipPlain(text, 0, len); }

}  // namespace Rewrite
}  // namespace DEDU2

namespace QZML {
namespace Rewrite {

std::string ToStringCode2(const char* text, int len) {
  std::string result;
  Encode(text, len < 0 ? 0 : size_t(len), false, result);
  return result;
}

void AppendStringCode2(const char* text, size_t len, std::string& out) {
  Encode(text, len, false, out);
}

void AppendStringCode2(std::string_view text, std::string& out) {
  Encode(text.data(), text.size(), false, out);
}

std::string ToStringCode2(const std::string& text) {
  std::string result;
  result.reserve(text.size() + 8);
  Encode(text.data(), text.size(), false, result);
  return result;
}

}  // namespace Rewrite
}  // namespace QZML
