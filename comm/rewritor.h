// Encoders for text placed inside generated JavaScript string literals. The
// output is safe between ' or " quotes, holds no raw line break and none of
// < > & =, so a generated program can itself sit inside markup.
//
// ToStringCode lets a backslash that starts a familiar escape (\\ \n \r \t \'
// \") through, so escapes written in a template act in the generated literal;
// ToStringCode2 doubles it, so the literal reproduces the source bytes exactly.
#pragma once
#include <sstream>
#include <string>
#include <string_view>

namespace DEDU2 {
namespace Rewrite {

// Appends the encoding of `len` bytes at `text`; text[len] must be readable
// (a string's terminating NUL serves) for the look-ahead after a backslash.
void ToStringCode(const char* text, int len, std::stringstream& out);
void ToStringCode(const std::string& text, std::stringstream& out);
void ToStringCode(const std::string& text, std::string& out);
std::string ToStringCode(const std::string& text);

// Appends the encoding of `text` to `out`; the form the generators use on
// their output buffer.
void AppendStringCode(const char* text, size_t len, std::string& out);

// The bytes that both encodings rewrite: the line breaks, both quotes, & < = >
// and the backslash. A constant, so that other tables can be built from it
// at compile time.
struct EscapedBytes {
  bool of[256] = {};
  constexpr EscapedBytes() {
    for (const char* p = "\n\r\"&'<=>\\"; *p; ++p) of[static_cast<unsigned char>(*p)] = true;
  }
};
inline constexpr EscapedBytes kEscapedBytes{};

// PlainPrefixLength for texts of sixteen bytes or more, sixteen at a time.
size_t LongPlainPrefixLength(const char* text, size_t len);

// The number of leading bytes of text[0, len) that both encodings pass through
// unchanged: `len` when the encoding of the text is the text itself. Names
// and other short texts are looked up a byte at a time in line.
inline size_t PlainPrefixLength(const char* text, size_t len) {
  if (len >= 16) return LongPlainPrefixLength(text, len);
  size_t i = 0;
  while (i < len && !kEscapedBytes.of[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

}  // namespace Rewrite
}  // namespace DEDU2

namespace QZML {
namespace Rewrite {

std::string ToStringCode2(const char* text, int len);
std::string ToStringCode2(const std::string& text);
// Appends the ToStringCode2 encoding of `text` to `out`.
void AppendStringCode2(const char* text, size_t len, std::string& out);
void AppendStringCode2(std::string_view text, std::string& out);

}  // namespace Rewrite
}  // namespace QZML
