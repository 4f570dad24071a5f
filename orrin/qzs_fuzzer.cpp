// libFuzzer entry point for the script-module compiler: the input is one QZS
// module, compiled by orrin::compile_ns as the file "m.qzs". Every module must
// end with a function text or a message, and the same module must compile to
// the same bytes twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "orrin/compile_ns.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string source(reinterpret_cast<const char*>(data), size);
  std::string out;
  const int rc = orrin::compile_ns("m.qzs", "np_0", source, 1, out);
  Check(rc == 0 || rc == 121 || rc == 141);
  Check(!out.empty());
  if (rc == 0) Check(out.compare(0, 13, "function np_0") == 0);

  std::string again;
  Check(orrin::compile_ns("m.qzs", "np_0", source, 1, again) == rc && again == out);
  return 0;
}
