// Resolution of a path written inside a source file against that file's name,
// on strings only, with "/" as the one separator.
#pragma once
#include <string>
#include <vector>

namespace QzaAppComm {

// Appends every non-empty segment of `path` between slashes to `out`.
void SplitBySlash(const std::string& path, std::vector<std::string>& out);

// Sets `out` to `path` resolved against the directory of `base`; returns 0.
// ".." drops a segment when there is one, "." is skipped; the result starts
// with "/" when either input does.
int PathCombine(const std::string& base, const std::string& path, std::string& out);

}  // namespace QzaAppComm
