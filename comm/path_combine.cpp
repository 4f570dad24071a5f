#include "comm/path_combine.h"

#include <string_view>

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

namespace {

// Appends every non-empty segment of `path` between slashes to `out`, as views.
void SplitViews(std::string_view path, std::vector<std::string_view>& out) {
  size_t start = 0;
  const size_t n = path.size();
  while (start < n) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = n;
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

int PathCombine(const std::string& base, const std::string& path, std::string& out) {
  // Every script `require` and style `@import` comes through here: the
  // segments are views into the inputs and the scratch space is kept per
  // thread, so a resolution allocates nothing once warm. The result is built
  // apart from `out`, which may be one of the inputs.
  thread_local std::vector<std::string_view> segments;
  thread_local std::string result;
  segments.clear();
  const bool pathAbsolute = !path.empty() && path[0] == '/';
  if (!pathAbsolute) {
    SplitViews(base, segments);
    if (!base.empty() && base.back() != '/' && !segments.empty()) segments.pop_back();
  }
  const size_t baseCount = segments.size();
  SplitViews(path, segments);
  // Resolve the path's segments in place, after the directory's.
  size_t kept = baseCount;
  for (size_t i = baseCount; i < segments.size(); ++i) {
    const std::string_view part = segments[i];
    if (part == "..") {
      if (kept > 0) --kept;
    } else if (part != ".") {
      segments[kept++] = part;
    }
  }
  result.clear();
  if ((!base.empty() && base[0] == '/') || pathAbsolute) result += '/';
  for (size_t i = 0; i < kept; ++i) {
    if (i) result += '/';
    result.append(segments[i].data(), segments[i].size());
  }
  out.assign(result);
  return 0;
}

}  // namespace QzaAppComm
