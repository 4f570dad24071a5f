#include "comm/name_allocator.h"

#include <cstring>

namespace DEDU2 {

const char* const NameAllocator::ALPAHBET = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";
int NameAllocator::ALPAHBETLEN = 0;

NameAllocator::NameAllocator(const std::string& prefix, const std::string& initials)
    : counter(0), prefix(prefix), initials(initials) {
  if (ALPAHBETLEN == 0) ALPAHBETLEN = int(std::strlen(ALPAHBET));
}

void NameAllocator::GetNextName(std::string& name) {
  // The initial and the digits are put together in place and written with
  // one call; a counter of int range has at most seven base-36 digits.
  char tail[16];
  size_t n = 0;
  int value = counter;
  tail[n++] = initials[size_t(value) % initials.size()];
  while (value != 0) {
    tail[n++] = ALPAHBET[value % ALPAHBETLEN];
    value /= ALPAHBETLEN;
  }
  name.reserve(prefix.size() + n);
  name.assign(prefix);
  name.append(tail, n);
  ++counter;
}

}  // namespace DEDU2
