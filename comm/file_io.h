// Whole-file input and atomic output shared by both command-line programs.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "comm/byte_sink.h"

namespace QzaAppComm {

// Reads the file at `path` (standard input when null) into `content`, turning
// every CR LF pair into one line feed so sources compile the same whatever
// line ends they use. Returns 0, or -1 with `content` empty when the file
// cannot be opened.
int ReadFile(const char* path, std::string& content);

// ReadFile of each of the `count` files `paths` names into the string
// `contents` points to at the same index, on several threads when there are
// many files: opening and reading a file costs the kernel more than the copy.
// Returns the index of the first file that cannot be opened, or `count` when
// every file was read.
size_t ReadFiles(const std::string* const* paths, std::string* const* contents, size_t count);

// Files named to be read later, each on whichever thread asks for it: a
// compiler can read a file on the thread that compiles it, so that reading
// overlaps compiling and a text is freed by the thread that made it.
class UnreadFiles {
 public:
  // `paths`, each once, in the order they were named; they outlive this.
  explicit UnreadFiles(std::vector<const std::string*> paths);
  size_t Count() const { return paths.size(); }
  // For a path of the set, reads it into `content` as ReadFile does and
  // returns 1, or -1 when it cannot be opened; returns 0 for any other path.
  // Different paths may be read on different threads at once.
  int Read(const std::string& path, std::string& content);
  // The first path, in the order named, that could not be opened; null
  // when none of those read failed.
  const std::string* FirstMissing() const;

 private:
  std::vector<const std::string*> paths;
  std::unordered_map<std::string_view, size_t> index;
  std::vector<char> missing;
};

// Writes `text` to `path` through a temporary file beside it that is renamed
// into place, so a failed run never leaves a truncated output. Returns true on
// success; otherwise `error` holds the path and the reason.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error);

// Writes a file a piece at a time through a temporary file beside it, renamed
// into place by Commit: a program can pass its output on while it makes it,
// and a failed run still never leaves a truncated file. Dropping the writer
// without a successful Commit removes the temporary file. A destination that
// exists and is not a regular file (a device, a pipe) is not replaced: the
// pieces are kept and written to it at Commit, and IsOpen is false.
class AtomicFileWriter : public ByteSink {
 public:
  // Creates the temporary file; IsOpen says whether that worked.
  explicit AtomicFileWriter(const std::string& path);
  ~AtomicFileWriter() override;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  bool IsOpen() const { return file != nullptr; }
  // Appends `size` bytes; after a failure, writes nothing more.
  void Write(const char* data, size_t size) override;
  // Starts the writing out of the temporary file's data (where the system
  // can), so that less of it is left for the rename at Commit.
  void StartWriteOut() override;
  // Closes the temporary file and renames it into place. Returns true on
  // success; otherwise the temporary file is gone and `error` holds the
  // path and the reason of the first failure (creating, writing, closing or
  // renaming).
  bool Commit(std::string& error);

 private:
  const std::string path;
  const std::string temp;
  FILE* file = nullptr;
  int fd = -1;          // the temporary file's descriptor while open
  int failure = 0;      // errno of the first failure
  bool direct = false;  // the destination is written in place at Commit
  std::string pending;  // what a direct destination receives at Commit
};

}  // namespace QzaAppComm
