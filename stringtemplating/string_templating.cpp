#include "stringtemplating/string_templating.h"

#include <cstring>

namespace DEDU2 {
namespace StringTemplating {

namespace {

enum Mode { kLiteral = 0, kExpression = 1, kDoubleQuoted = 2, kSingleQuoted = 4 };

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
  size_t start = 0;
  Mode mode = kLiteral;
  for (size_t i = 0; i < len; ++i) {
    const char c = text[i];
    const char d = i + 1 < len ? text[i + 1] : '\0';
    switch (mode) {
      case kLiteral:
        if (c == '{' && d == '{') {
          if (start < i) parts.push_back(Part{0, std::string_view(text + start, i - start)});
          mode = kExpression;
          start = i + 2;
          ++i;
        }
        break;
      case kExpression:
        if (c == '}' && d == '}') {
          AppendExpression(text, start, i, parts, hasExpression);
          mode = kLiteral;
          start = i + 2;
          ++i;
        } else if (c == '"') {
          mode = kDoubleQuoted;
        } else if (c == '\'') {
          mode = kSingleQuoted;
        }
        break;
      case kDoubleQuoted:
      case kSingleQuoted:
        if (c == '\\') {
          ++i;
        } else if (c == (mode == kDoubleQuoted ? '"' : '\'')) {
          mode = kExpression;
        }
        break;
    }
  }
  if (mode != kLiteral) return 1;
  if (start < len) parts.push_back(Part{0, std::string_view(text + start, len - start)});
  return 0;
}

}  // namespace StringTemplating
}  // namespace DEDU2
