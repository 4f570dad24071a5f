// A memcpy for the short texts the compilers move most (names, operators,
// tokens): up to 16 bytes take two overlapping fixed-size copies, which
// compile to plain loads and stores instead of a call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace QzaAppComm {

// Copies n bytes from `from` to `to` like memcpy; `from` may be null when n is 0.
inline void CopyBytes(char* to, const char* from, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::uint64_t head;
    std::uint64_t tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n < 4) {
    // One to three bytes: the first, the middle and the last cover them.
    if (n) {
      const char first = from[0];
      const char middle = from[n >> 1];
      const char last = from[n - 1];
      to[0] = first;
      to[n >> 1] = middle;
      to[n - 1] = last;
    }
  } else {
    std::memcpy(to, from, n);
  }
}

}  // namespace QzaAppComm
