// Small byte helpers of the expression stages: copying op-code pieces into a
// buffer sized beforehand, and the keyword test on a name. The op-code
// printer, the one-pass writer of common shapes and the tokenizer share them,
// so that the three agree on what a keyword is and how a piece is written.
#pragma once
#include <cstddef>
#include <cstring>
#include <string_view>

namespace DEDU2 {
namespace EXPRLib {
namespace optext {

// Copies a literal's bytes; the size is known to the compiler.
template <size_t N>
inline char* Put(char* p, const char (&text)[N]) {
  std::memcpy(p, text, N - 1);
  return p + (N - 1);
}

// Copies N bytes through a register.
template <size_t N>
inline void Move(char* to, const char* from) {
  char word[N];
  std::memcpy(word, from, N);
  std::memcpy(to, word, N);
}

// Copies a text of any length. Names, numbers and operators are a few bytes
// long: they are copied in line by two overlapping moves, where a call to
// memcpy costs more than the copy. An empty text may come with a null
// pointer, which memcpy must not see.
inline char* Put(char* p, const char* from, size_t n) {
  if (n >= 8 && n <= 16) {
    Move<8>(p, from);
    Move<8>(p + n - 8, from + n - 8);
  } else if (n >= 4 && n < 8) {
    Move<4>(p, from);
    Move<4>(p + n - 4, from + n - 4);
  } else if (n != 0 && n < 4) {
    p[0] = from[0];
    p[n / 2] = from[n / 2];
    p[n - 1] = from[n - 1];
  } else if (n != 0) {
    std::memcpy(p, from, n);
  }
  return p + n;
}

inline char* Put(char* p, std::string_view text) { return Put(p, text.data(), text.size()); }

// Whether a name is one of the keywords true, false, undefined and null. In
// line: it runs for every name, and most names are of none of these lengths.
inline bool IsKeyword(const char* bytes, size_t n) {
  if (n != 4 && n != 5 && n != 9) return false;
  switch (n) {
    case 4:
      return std::memcmp(bytes, "true", 4) == 0 || std::memcmp(bytes, "null", 4) == 0;
    case 5:
      return std::memcmp(bytes, "false", 5) == 0;
    case 9:
      return std::memcmp(bytes, "undefined", 9) == 0;
    default:
      return false;
  }
}

}  // namespace optext
}  // namespace EXPRLib
}  // namespace DEDU2
