#include "comm/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace QzaAppComm {

namespace {

// Appends `n` bytes to `out`, dropping the CR of every CR LF pair. A CR that
// ends one chunk is held back in `pendingCR` until the next byte is known.
void AppendTranslated(const char* p, size_t n, bool& pendingCR, std::string& out) {
  size_t i = 0;
  if (pendingCR && n > 0) {
    if (p[0] != '\n') out.push_back('\r');
    pendingCR = false;
  }
  while (i < n) {
    const void* cr = std::memchr(p + i, '\r', n - i);
    if (!cr) {
      out.append(p + i, n - i);
      return;
    }
    size_t at = size_t(static_cast<const char*>(cr) - p);
    out.append(p + i, at - i);
    if (at + 1 == n) {
      pendingCR = true;
      return;
    }
    if (p[at + 1] != '\n') out.push_back('\r');
    i = at + 1;
  }
}

}  // namespace

int ReadFile(const char* path, std::string& content) {
  content.clear();
  FILE* f = path ? std::fopen(path, "rb") : stdin;
  if (!f) return -1;
  char buffer[65536];
  bool pendingCR = false;
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    AppendTranslated(buffer, n, pendingCR, content);
  }
  if (pendingCR) content.push_back('\r');
  if (path) std::fclose(f);
  return 0;
}

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error) {
  std::string temp = path + ".tmp" + std::to_string(long(getpid()));
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  int writeErrno = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    writeErrno = errno;
  }
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    writeErrno = errno;
  }
  if (!ok) {
    std::remove(temp.c_str());
    error = path + ": " + std::strerror(writeErrno);
  }
  return ok;
}

}  // namespace QzaAppComm
