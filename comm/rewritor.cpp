#include "comm/rewritor.h"

#include <cstdint>

namespace {

// Per byte: the escape to write, or null when the byte passes through.
struct EscapeTable {
  const char* escape[256] = {};
  EscapeTable() {
    escape[uint8_t('\n')] = "\\n";
    escape[uint8_t('\r')] = "\\r";
    escape[uint8_t('"')] = "\\x22";
    escape[uint8_t('&')] = "\\x26";
    escape[uint8_t('\'')] = "\\x27";
    escape[uint8_t('<')] = "\\x3c";
    escape[uint8_t('=')] = "\\x3d";
    escape[uint8_t('>')] = "\\x3e";
    escape[uint8_t('\\')] = "\\x5c";
  }
};
const EscapeTable kEscapes;

bool StartsFamiliarEscape(char next) {
  return next == '\\' || next == 'n' || next == 'r' || next == 't' || next == '\'' || next == '"';
}

// Encodes text[0, len) onto out. `passEscapes` selects the ToStringCode
// behaviour for a backslash that starts a familiar escape. The look-ahead past
// the last byte is never taken: a final backslash has nothing after it.
template <typename Out>
void Encode(const char* text, size_t len, bool passEscapes, Out& out) {
  size_t runStart = 0;
  for (size_t i = 0; i < len; ++i) {
    const uint8_t c = uint8_t(text[i]);
    const char* esc = kEscapes.escape[c];
    if (!esc) continue;
    out.append(text + runStart, i - runStart);
    if (c == '\\' && i + 1 < len && StartsFamiliarEscape(text[i + 1])) {
      if (passEscapes) {
        out.append(text + i, 2);
        ++i;
      } else {
        out.append("\\\\", 2);
      }
    } else {
      out.append(esc);
    }
    runStart = i + 1;
  }
  out.append(text + runStart, len - runStart);
}

// Adapts a stringstream to the append interface used by Encode.
struct StreamOut {
  std::stringstream& s;
  void append(const char* p, size_t n) { s.write(p, std::streamsize(n)); }
  void append(const char* p) { s << p; }
};

}  // namespace

namespace DEDU2 {
namespace Rewrite {

void ToStringCode(const char* text, int len, std::stringstream& out) {
  StreamOut so{out};
  Encode(text, len < 0 ? 0 : size_t(len), true, so);
}

void ToStringCode(const std::string& text, std::stringstream& out) {
  StreamOut so{out};
  Encode(text.data(), text.size(), true, so);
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

}  // namespace Rewrite
}  // namespace DEDU2

namespace QZML {
namespace Rewrite {

std::string ToStringCode2(const char* text, int len) {
  std::string result;
  Encode(text, len < 0 ? 0 : size_t(len), false, result);
  return result;
}

std::string ToStringCode2(const std::string& text) {
  std::string result;
  result.reserve(text.size() + 8);
  Encode(text.data(), text.size(), false, result);
  return result;
}

}  // namespace Rewrite
}  // namespace QZML
