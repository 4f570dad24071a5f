// Splits a template value ("a {{ b }} c") into literal parts and expression
// sources, in one pass over the bytes.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace DEDU2 {
namespace StringTemplating {

// One part of a split value: literal text (kind 0) or the source of one {{ }}
// expression with its surrounding spaces and tabs removed (kind 1).
struct Token {
  int kind = 0;
  std::string text;
};

// Appends the parts of `text` to `parts` and sets `hasExpression` when an
// expression part is appended (never clears it); returns 0, or 1 when the text
// ends inside an unterminated {{ (the open expression is not appended).
int Deal(const char* text, std::vector<Token>& parts, bool& hasExpression);

// One part as Deal makes it, its text a view into the split text.
struct Part {
  int kind = 0;
  std::string_view text;
};

// Deal over `text` up to its end or its first NUL, appending views instead of
// copies; the form the op recording uses, which splits every value.
int Split(std::string_view text, std::vector<Part>& parts, bool& hasExpression);

}  // namespace StringTemplating
}  // namespace DEDU2
