// Whole-file input and atomic output shared by both command-line programs.
#pragma once
#include <string>

namespace QzaAppComm {

// Reads the file at `path` (standard input when null) into `content`, turning
// every CR LF pair into one line feed so sources compile the same whatever
// line ends they use. Returns 0, or -1 with `content` empty when the file
// cannot be opened.
int ReadFile(const char* path, std::string& content);

// Writes `text` to `path` through a temporary file beside it that is renamed
// into place, so a failed run never leaves a truncated output. Returns true on
// success; otherwise `error` holds the path and the reason.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error);

}  // namespace QzaAppComm
