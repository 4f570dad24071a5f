// libFuzzer entry point for the whole markup compiler: the input becomes a
// file map (fuzz/file_map_input.h; the first file is "page.qzml") and goes
// through DEDU2::Compiler::Compile. Whatever the bytes, a compilation must end
// with either a program or a message, and compiling the same map twice must
// give the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/file_map_input.h"
#include "qzmldomparser/compiler.h"

namespace {

struct Result {
  int code = 0;
  std::string message;
  std::string output;
};

Result Run(const DEDU2::Compiler::FileMap& files, bool all) {
  Result r;
  r.code = DEDU2::Compiler::Compile(files, r.message, r.output, all ? "$alt" : "$gqz", all, true,
                                    all, all, '\n', "e", "s", "gg", "e_", "d_", "p_", "",
                                    "boxofchocolate", "f_");
  return r;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const DEDU2::Compiler::FileMap files =
      qzfuzz::SplitFiles(reinterpret_cast<const char*>(data), size, "page.qzml");

  const Result first = Run(files, false);
  // A failure carries its message and leaves the output alone; a success
  // always writes at least the program frame.
  if (first.code != 0) {
    Check(!first.message.empty() && first.output.empty());
  } else {
    Check(!first.output.empty());
  }
  const Result again = Run(files, false);
  Check(again.code == first.code && again.message == first.message && again.output == first.output);

  // The debug, tree-dump and tracing paths under another entry name.
  const Result all = Run(files, true);
  if (all.code != 0) Check(!all.message.empty() && all.output.empty());
  return 0;
}
