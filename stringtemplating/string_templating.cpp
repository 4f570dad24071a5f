#include "stringtemplating/string_templating.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace DEDU2 {
namespace StringTemplating {

namespace {

// Bytes that stop the scan of an expression: the closing braces and quotes.
struct ExpressionStops {
  bool stop[256] = {};
  ExpressionStops() {
    for (unsigned char c : {'}', '"', '\''}) stop[c] = true;
  }
};
const ExpressionStops kExpressionStops;
const bool* const kExpressionStop = kExpressionStops.stop;

// The position of the first byte at or after `i` that may end an expression
// or open a string in it, or `len`. Sixteen bytes at a time where the machine
// has SSE2.
size_t SkipExpressionBytes(const char* text, size_t i, size_t len) {
#ifdef __SSE2__
  const __m128i brace = _mm_set1_epi8('}');
  const __m128i dq = _mm_set1_epi8('"'), sq = _mm_set1_epi8('\'');
  while (i + 16 <= len) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(x, brace),
                                     _mm_or_si128(_mm_cmpeq_epi8(x, dq), _mm_cmpeq_epi8(x, sq)));
    const unsigned mask = unsigned(_mm_movemask_epi8(hit));
    if (mask) return i + size_t(__builtin_ctz(mask));
    i += 16;
  }
#endif
  while (i < len && !kExpressionStop[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Appends the expression source text[first, last) without the spaces and tabs
// around it; a blank source appends nothing.
void AppendExpression(const char* text, size_t first, size_t last, std::vector<Part>& parts,
                      bool& hasExpression) {
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  if (first == last) return;
  parts.push_back(Part{1, std::string_view(text + first, last - first)});
  hasExpression = true;
}

}  // namespace

int Deal(const char* text, std::vector<Token>& parts, bool& hasExpression) {
  std::vector<Part> views;
  const int result = Split(text, views, hasExpression);
  parts.reserve(parts.size() + views.size());
  for (const Part& part : views) parts.push_back(Token{part.kind, std::string(part.text)});
  return result;
}

int Split(std::string_view view, std::vector<Part>& parts, bool& hasExpression) {
  const void* nul = std::memchr(view.data(), '\0', view.size());
  const size_t len = nul ? size_t(static_cast<const char*>(nul) - view.data()) : view.size();
  const char* text = view.data();
  size_t start = 0;  // first byte of the pending literal
  size_t i = 0;
  while (i < len) {
    // Literal text: only "{{" ends it, so look for the '{' bytes alone.
    const void* brace = std::memchr(text + i, '{', len - i);
    if (!brace) break;
    i = size_t(static_cast<const char*>(brace) - text);
    if (i + 1 >= len || text[i + 1] != '{') {
      ++i;
      continue;
    }
    if (start < i) parts.push_back(Part{0, std::string_view(text + start, i - start)});
    // The expression runs to the first "}}" outside a quoted string; inside
    // one, a backslash escapes the byte after it.
    const size_t first = i + 2;
    i = first;
    for (;;) {
      i = SkipExpressionBytes(text, i, len);
      if (i >= len) return 1;
      const char c = text[i];
      if (c == '}') {
        if (i + 1 < len && text[i + 1] == '}') break;
        ++i;
        continue;
      }
      // A quote: skip to its closing quote.
      ++i;
      while (i < len && text[i] != c) i += text[i] == '\\' ? 2 : 1;
      if (i >= len) return 1;
      ++i;
    }
    AppendExpression(text, first, i, parts, hasExpression);
    i += 2;
    start = i;
  }
  if (start < len) parts.push_back(Part{0, std::string_view(text + start, len - start)});
  return 0;
}

}  // namespace StringTemplating
}  // namespace DEDU2
