// A destination that takes a text a piece at a time, in order, while it is
// being made: the compilers pass their output on through it instead of
// holding all of it.
#pragma once
#include <cstddef>

namespace QzaAppComm {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // The next `size` bytes of the text.
  virtual void Write(const char* data, std::size_t size) = 0;
  // Asks for what was written so far to start going to storage now, while
  // the text is still being made; may be called from another thread while
  // Write runs. Does nothing by default.
  virtual void StartWriteOut() {}
};

}  // namespace QzaAppComm
