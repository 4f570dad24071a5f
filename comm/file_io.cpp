#include "comm/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "comm/stack_thread.h"

namespace QzaAppComm {

namespace {

// Turns every CR LF pair of `text` into one line feed, in place; a lone CR
// stays. The first CR is found with memchr, so a text without one is not
// touched.
void DropCarriageReturnsBeforeLineFeeds(std::string& text) {
  char* const begin = &text[0];
  const size_t size = text.size();
  const void* first = std::memchr(begin, '\r', size);
  if (!first) return;
  size_t read = size_t(static_cast<const char*>(first) - begin);
  size_t write = read;
  while (read < size) {
    const char c = begin[read++];
    if (c == '\r' && read < size && begin[read] == '\n') continue;
    begin[write++] = c;
  }
  text.resize(write);
}

}  // namespace

int ReadFile(const char* path, std::string& content) {
  content.clear();
  const int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : STDIN_FILENO;
  if (fd < 0) return -1;
  // A regular file is read straight into the string, sized from its length
  // plus one byte: callers may end the text with a NUL without a copy, and a
  // short read is the end of the file. Anything else is read until it ends.
  struct stat info;
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  size_t room = regular && info.st_size > 0 ? size_t(info.st_size) + 1 : size_t(65536);
  size_t used = 0;
  for (;;) {
    if (content.size() < used + room) content.resize(used + room);
    const ssize_t n = read(fd, &content[used], room);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end, or an error: keep what was read
    used += size_t(n);
    if (regular && size_t(n) < room) break;
    room = used < 65536 ? size_t(65536) : used;  // the file grew, or no length
  }
  content.resize(used);
  if (path) close(fd);
  DropCarriageReturnsBeforeLineFeeds(content);
  return 0;
}

size_t ReadFiles(const std::string* const* paths, std::string* const* contents, size_t count) {
  // A thread is worth starting for this many files; a few threads keep the
  // file system busy enough.
  constexpr size_t kFilesPerThread = 64;
  constexpr unsigned kMaxThreads = 4;
  std::vector<char> failed(count, 0);
  const unsigned threads =
      unsigned(std::min<size_t>({UsableProcessors(), kMaxThreads, count / kFilesPerThread + 1}));
  RunEachOnThreads(count, threads, size_t(1) << 20, [&](size_t i, unsigned) {
    failed[i] = ReadFile(paths[i]->c_str(), *contents[i]) != 0;
  });
  for (size_t i = 0; i < count; ++i) {
    if (failed[i]) return i;
  }
  return count;
}

UnreadFiles::UnreadFiles(std::vector<const std::string*> named)
    : paths(std::move(named)), missing(paths.size(), 0) {
  index.reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) index.emplace(*paths[i], i);
}

int UnreadFiles::Read(const std::string& path, std::string& content) {
  const auto it = index.find(path);
  if (it == index.end()) return 0;
  if (ReadFile(path.c_str(), content) == 0) return 1;
  missing[it->second] = 1;
  return -1;
}

const std::string* UnreadFiles::FirstMissing() const {
  for (size_t i = 0; i < paths.size(); ++i) {
    if (missing[i]) return paths[i];
  }
  return nullptr;
}

AtomicFileWriter::AtomicFileWriter(const std::string& path)
    : path(path), temp(path + ".tmp" + std::to_string(long(getpid()))) {
  // A destination that exists and is not a regular file (a device such as
  // /dev/null, a pipe, a folder) is never replaced: renaming a file over it
  // would put a regular file in its place. Its text is written to it as it
  // stands at Commit.
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    direct = true;
    return;
  }
  file = std::fopen(temp.c_str(), "wb");
  if (!file) {
    failure = errno;
    return;
  }
  // Pieces come large: written straight, not copied through a buffer first.
  std::setvbuf(file, nullptr, _IONBF, 0);
  fd = fileno(file);
}

AtomicFileWriter::~AtomicFileWriter() {
  if (!file) return;
  std::fclose(file);
  std::remove(temp.c_str());
}

void AtomicFileWriter::Write(const char* data, size_t size) {
  if (direct) {
    pending.append(data, size);
    return;
  }
  if (!file || failure != 0 || size == 0) return;
  if (std::fwrite(data, 1, size, file) != size) failure = errno ? errno : EIO;
}

void AtomicFileWriter::StartWriteOut() {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
  // A hint: whatever it returns, Commit's rename finishes the job.
  if (fd >= 0) sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

bool AtomicFileWriter::Commit(std::string& error) {
  if (direct) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
      failure = errno;
    } else {
      if (std::fwrite(pending.data(), 1, pending.size(), f) != pending.size()) {
        failure = errno ? errno : EIO;
      }
      if (std::fclose(f) != 0 && failure == 0) failure = errno ? errno : EIO;
    }
    std::string().swap(pending);
  } else if (file) {
    FILE* f = file;
    file = nullptr;
    fd = -1;
    if (std::fclose(f) != 0 && failure == 0) failure = errno ? errno : EIO;
    // Renamed over an existing file rather than swapped with it and the old
    // one unlinked: a rename over a file makes ext4 start writing the new
    // data at once and, in its default ordered mode, commit the rename only
    // after it, so that after a crash the output is whole or as it was. A
    // swap saved 3-5 ms on a 5 MB record but could leave an empty file.
    if (failure == 0 && std::rename(temp.c_str(), path.c_str()) != 0) failure = errno;
    if (failure != 0) std::remove(temp.c_str());
  }
  if (failure == 0) return true;
  error = path + ": " + std::strerror(failure);
  return false;
}

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error) {
  AtomicFileWriter writer(path);
  writer.Write(text.data(), text.size());
  return writer.Commit(error);
}

}  // namespace QzaAppComm
