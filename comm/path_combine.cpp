#include "comm/path_combine.h"

namespace QzaAppComm {

void SplitBySlash(const std::string& path, std::vector<std::string>& out) {
  size_t start = 0;
  const size_t n = path.size();
  while (start < n) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = n;
    if (end > start) out.emplace_back(path, start, end - start);
    start = end + 1;
  }
}

int PathCombine(const std::string& base, const std::string& path, std::string& out) {
  std::vector<std::string> segments;
  const bool pathAbsolute = !path.empty() && path[0] == '/';
  if (!pathAbsolute) {
    SplitBySlash(base, segments);
    if (!base.empty() && base.back() != '/' && !segments.empty()) segments.pop_back();
  }
  std::vector<std::string> parts;
  SplitBySlash(path, parts);
  for (const std::string& part : parts) {
    if (part == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (part != ".") {
      segments.push_back(part);
    }
  }
  std::string result;
  if ((!base.empty() && base[0] == '/') || pathAbsolute) result = "/";
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i) result += '/';
    result += segments[i];
  }
  out.swap(result);
  return 0;
}

}  // namespace QzaAppComm
