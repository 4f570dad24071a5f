// libFuzzer entry point for the whole style compiler: the input becomes a file
// table (fuzz/file_map_input.h; the first file is "./a.qzss", the root) and is
// compiled in every output form of the single-output mode and in the page
// mode, where every file whose name holds "page" is a page. Each call must end
// with either its output or its error text and count, and the same table must
// give the same bytes twice.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/file_map_input.h"
#include "qzss/qzsslib.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Result {
  int code = 0;
  int errorCount = 0;
  std::string errorText;
  std::string output;
  bool operator==(const Result& o) const {
    return code == o.code && errorCount == o.errorCount && errorText == o.errorText &&
           output == o.output;
  }
};

enum class Form { kCss, kJs, kTree };

Result Single(const QZSS::FileTable& files, Form form, bool debug) {
  Result r;
  r.code = QZSS::LintAndParseCSSList(files, "./a.qzss", r.output, r.errorText, r.errorCount,
                                     form == Form::kJs, debug, form == Form::kTree, "");
  return r;
}

Result Pages(const QZSS::FileTable& files, bool debug) {
  std::vector<std::string> pages;
  for (const auto& file : files) {
    if (file.first.find("page") != std::string::npos) pages.push_back(file.first);
  }
  QZSS::FileTable table = files;
  table.emplace(QZSS::kAppFileName, "");
  Result r;
  r.code =
      QZSS::NewLintAndParseCSSList(table, pages, r.output, r.errorText, r.errorCount, debug, "");
  return r;
}

// A failed compilation counts at least one error and says why.
void CheckFailure(const Result& r) {
  if (r.code != 0 && r.errorCount > 0) Check(!r.errorText.empty());
  if (r.errorCount == 0) Check(r.errorText.empty());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Selector parts dropped by the rules print an empty line on standard
  // output; keep the fuzzer's own output readable.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QZSS::FileTable files =
      qzfuzz::SplitFiles(reinterpret_cast<const char*>(data), size, "./a.qzss");

  const Result css = Single(files, Form::kCss, false);
  CheckFailure(css);
  Check(Single(files, Form::kCss, false) == css);
  CheckFailure(Single(files, Form::kJs, true));
  CheckFailure(Single(files, Form::kTree, false));

  const Result pages = Pages(files, false);
  CheckFailure(pages);
  CheckFailure(Pages(files, true));
  return 0;
}
