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
  int n = counter;
  name = prefix;
  name += initials[size_t(n) % initials.size()];
  while (n != 0) {
    name += ALPAHBET[n % ALPAHBETLEN];
    n /= ALPAHBETLEN;
  }
  ++counter;
}

}  // namespace DEDU2
