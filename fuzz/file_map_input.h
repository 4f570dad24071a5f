// Turns one fuzzer input into a set of named source files, so that a single
// byte string can exercise everything that spans files (imports, script
// sources, includes). The input is cut at every line that starts with "==> ":
// the rest of that line names the file that follows it. The bytes before the
// first such line form the file `firstName`. A name given twice keeps its
// last content.
//
//   <view>{{a}}</view>            -> page.qzml
//   ==> m.qzs
//   module.exports.a = 1          -> m.qzs
#pragma once
#include <cstddef>
#include <map>
#include <string>

namespace qzfuzz {

inline std::map<std::string, std::string> SplitFiles(const char* data, size_t size,
                                                     const std::string& firstName) {
  static const std::string kMark = "==> ";
  const std::string input(data, size);
  std::map<std::string, std::string> files;
  std::string name = firstName;
  size_t start = 0;
  size_t search = 0;
  for (;;) {
    // A mark counts only at the start of the input or of a line.
    size_t mark = input.find(kMark, search);
    while (mark != std::string::npos && mark != 0 && input[mark - 1] != '\n') {
      mark = input.find(kMark, mark + 1);
    }
    if (mark == std::string::npos) break;
    files[name] = input.substr(start, mark > start ? mark - start : 0);
    const size_t nameStart = mark + kMark.size();
    size_t lineEnd = input.find('\n', nameStart);
    if (lineEnd == std::string::npos) lineEnd = input.size();
    name = input.substr(nameStart, lineEnd - nameStart);
    start = lineEnd < input.size() ? lineEnd + 1 : lineEnd;
    search = start;
  }
  files[name] = input.substr(start);
  return files;
}

}  // namespace qzfuzz
