#include "comm/name_allocator.h"

#include <cstring>

namespace DEDU2 {

const char* const NameAllocator::ALPAHBET = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";
int NameAllocator::ALPAHBETLEN = 0;

NameAllocator::NameAllocator(const std::string& prefix, const std::string& initials)
    : counter(0), prefix(prefix), initials(initials) {
  if (ALPAHBETLEN == 0) ALPAHBETLEN = int(std::strlen(ALPAHBET));
}

namespace {

// The digits of the counter are divided out by this; the alphabet never
// changes, so the divisions are by a constant.
constexpr int kAlphabetLength = 36;

}  // namespace

size_t NameAllocator::WriteTail(char* tail) {
  // A counter of int range has at most seven base-36 digits.
  size_t n = 0;
  int value = counter;
  tail[n++] = initials[size_t(value) % initials.size()];
  while (value != 0) {
    tail[n++] = ALPAHBET[value % kAlphabetLength];
    value /= kAlphabetLength;
  }
  ++counter;
  return n;
}

void NameAllocator::GetNextName(std::string& name) { name = GetNextName(); }

std::string NameAllocator::GetNextName() {
  // Names are drawn for every render function: with a prefix of usual
  // length the whole name is put together on the stack and the string made
  // from it in one step; a counter of int range takes at most eight bytes
  // after the prefix.
  char whole[48];
  const size_t p = prefix.size();
  if (p <= sizeof(whole) - 16) {
    for (size_t i = 0; i < p; ++i) whole[i] = prefix[i];
    const size_t n = WriteTail(whole + p);
    return std::string(whole, p + n);
  }
  char tail[16];
  const size_t n = WriteTail(tail);
  std::string name;
  name.reserve(p + n);
  name.assign(prefix);
  name.append(tail, n);
  return name;
}

}  // namespace DEDU2
