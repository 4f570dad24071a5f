// Short, distinct JavaScript identifiers for generated render functions, drawn
// from a counter so the generated text is deterministic.
#pragma once
#include <string>

namespace DEDU2 {

class NameAllocator {
 public:
  // Digits of the counter, least significant first: A-Z, then 1-9, then 0.
  static const char* const ALPAHBET;
  static int ALPAHBETLEN;

  // `initials` must not be empty.
  NameAllocator(const std::string& prefix, const std::string& initials);

  // Replaces `name` with the next name: prefix, the initial at counter modulo
  // the initials' length, then the counter's base-36 digits.
  void GetNextName(std::string& name);
  // The same name as a new string, made with its bytes in one step; the
  // form above is written through this one.
  std::string GetNextName();

 private:
  // Writes the initial and the counter's digits (at most 8 bytes) to `tail`
  // and moves the counter on; returns the byte count.
  size_t WriteTail(char* tail);

  int counter;
  std::string prefix;
  std::string initials;
};

}  // namespace DEDU2
