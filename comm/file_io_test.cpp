#include "comm/file_io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include <dirent.h>
#include <sys/stat.h>

#include <unistd.h>

#include "comm/stack_thread.h"

namespace {

// A file in the temporary folder holding `text`, removed at the end of the test.
class TempFile {
 public:
  explicit TempFile(const std::string& text) {
    char name[] = "/tmp/qz_file_io_XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    path = name;
    EXPECT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
  }
  ~TempFile() { std::remove(path.c_str()); }
  std::string path;
};

struct ReadCase {
  const char* name;
  std::string text;
  std::string expected;
};

TEST(ReadFile, LineEndsAndSizes) {
  const std::string big(200000, 'x');
  const ReadCase cases[] = {
      {"empty", "", ""},
      {"plain", "a{b:c}\n", "a{b:c}\n"},
      {"crlf", "a\r\nb\r\n", "a\nb\n"},
      {"lone cr kept", "a\rb", "a\rb"},
      {"cr at the end kept", "ab\r", "ab\r"},
      {"cr before crlf", "\r\r\n", "\r\n"},
      {"only crlf", "\r\n\r\n", "\n\n"},
      {"large, cr lf at the old chunk seam", big.substr(0, 65535) + "\r\n" + big,
       big.substr(0, 65535) + "\n" + big},
      {"large plain", big, big},
  };
  for (const ReadCase& c : cases) {
    TempFile file(c.text);
    std::string content = "stale";
    EXPECT_EQ(QzaAppComm::ReadFile(file.path.c_str(), content), 0) << c.name;
    EXPECT_EQ(content, c.expected) << c.name;
    // Callers end texts with a NUL without a copy.
    EXPECT_GT(content.capacity(), content.size()) << c.name;
  }
}

TEST(ReadFile, MissingFileAndFolder) {
  std::string content = "stale";
  EXPECT_EQ(QzaAppComm::ReadFile("/tmp/qz_file_io_no_such_file", content), -1);
  EXPECT_EQ(content, "");
  content = "stale";
  EXPECT_EQ(QzaAppComm::ReadFile("/tmp", content), 0);  // opens, reads nothing
  EXPECT_EQ(content, "");
}

// Many files, read on several threads: each text lands in its own slot, CR LF
// turned into LF as by ReadFile; the first name that cannot be opened is the
// one reported.
TEST(ReadFiles, EveryFileInItsSlotAndTheFirstMissingOne) {
  char name[] = "/tmp/qz_read_files_XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string folder = name;
  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i) {
    paths.push_back(folder + "/f" + std::to_string(i));
    FILE* f = std::fopen(paths.back().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string text = "file " + std::to_string(i) + "\r\n" + std::string(size_t(i), 'x');
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  std::vector<const std::string*> names;
  for (const std::string& path : paths) names.push_back(&path);
  std::vector<std::string> contents(names.size() + 2);
  std::vector<std::string*> slots;
  for (std::string& content : contents) slots.push_back(&content);
  ASSERT_EQ(QzaAppComm::ReadFiles(names.data(), slots.data(), names.size()), names.size());
  for (int i = 0; i < 300; ++i) {
    const std::string expected = "file " + std::to_string(i) + "\n" + std::string(size_t(i), 'x');
    ASSERT_EQ(contents[size_t(i)], expected);
  }

  const std::string missing1 = folder + "/missing1", missing2 = folder + "/missing2";
  names.insert(names.begin() + 250, &missing2);
  names.insert(names.begin() + 120, &missing1);
  EXPECT_EQ(QzaAppComm::ReadFiles(names.data(), slots.data(), names.size()), 120u);
  EXPECT_EQ(QzaAppComm::ReadFiles(names.data(), slots.data(), 0), 0u);

  for (const std::string& path : paths) std::remove(path.c_str());
  rmdir(folder.c_str());
}

// Files read one by one as asked for, on several threads: only the named
// ones are read, and the first missing one in the order named is reported.
TEST(UnreadFiles, ReadWhenAskedAndTheFirstMissingInNamedOrder) {
  char name[] = "/tmp/qz_unread_XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string folder = name;
  const std::string a = folder + "/a", b = folder + "/b";
  const std::string gone1 = folder + "/z-missing", gone2 = folder + "/a-missing";
  const std::string other = folder + "/other";
  for (const std::string* path : {&a, &b, &other}) {
    FILE* f = std::fopen(path->c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(("text of " + *path + "\r\n").c_str(), f);
    std::fclose(f);
  }
  QzaAppComm::UnreadFiles unread({&a, &gone1, &b, &gone2});
  EXPECT_EQ(unread.Count(), 4u);
  EXPECT_EQ(unread.FirstMissing(), nullptr);
  const std::string* order[] = {&gone2, &b, &other, &a, &gone1};
  const int expected[] = {-1, 1, 0, 1, -1};
  std::string texts[5];
  QzaAppComm::RunEachOnThreads(5, 3, size_t(1) << 20, [&](size_t i, unsigned) {
    EXPECT_EQ(unread.Read(*order[i], texts[i]), expected[i]) << *order[i];
  });
  EXPECT_EQ(texts[1], "text of " + b + "\n");
  EXPECT_EQ(texts[2], "");  // not of the set: not read
  EXPECT_EQ(texts[3], "text of " + a + "\n");
  ASSERT_NE(unread.FirstMissing(), nullptr);
  EXPECT_EQ(*unread.FirstMissing(), gone1);
  for (const std::string* path : {&a, &b, &other}) std::remove(path->c_str());
  rmdir(folder.c_str());
}

// The names in `folder` that start with `prefix`.
int CountEntries(const std::string& folder, const std::string& prefix) {
  int count = 0;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return -1;
  while (dirent* entry = readdir(dir)) {
    if (std::string(entry->d_name).compare(0, prefix.size(), prefix) == 0) ++count;
  }
  closedir(dir);
  return count;
}

class AtomicFileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/qz_writer_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder = name;
  }
  void TearDown() override {
    std::remove((folder + "/out.js").c_str());
    std::remove((folder + "/pipe").c_str());
    rmdir(folder.c_str());
  }
  std::string folder;
};

TEST_F(AtomicFileWriterTest, PiecesCommittedTogether) {
  const std::string path = folder + "/out.js";
  {
    QzaAppComm::AtomicFileWriter writer(path);
    ASSERT_TRUE(writer.IsOpen());
    writer.Write("var a", 5);
    writer.Write("", 0);
    EXPECT_EQ(CountEntries(folder, "out.js"), 1);  // only the temporary file
    writer.StartWriteOut();  // a hint: changes nothing written
    writer.Write("=1\n", 3);
    std::string error;
    EXPECT_TRUE(writer.Commit(error));
    EXPECT_EQ(error, "");
  }
  std::string content;
  ASSERT_EQ(QzaAppComm::ReadFile(path.c_str(), content), 0);
  EXPECT_EQ(content, "var a=1\n");
  EXPECT_EQ(CountEntries(folder, "out.js"), 1);
}

// An existing output is replaced by a new file, not written over: another
// name of the old file keeps the old text, and no temporary file is left.
TEST_F(AtomicFileWriterTest, ExistingFileReplaced) {
  const std::string path = folder + "/out.js";
  const std::string other = folder + "/out.js.old";
  std::string error;
  ASSERT_TRUE(QzaAppComm::WriteFileAtomically(path, "old", error)) << error;
  ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
  EXPECT_TRUE(QzaAppComm::WriteFileAtomically(path, "new", error)) << error;
  std::string content;
  ASSERT_EQ(QzaAppComm::ReadFile(path.c_str(), content), 0);
  EXPECT_EQ(content, "new");
  ASSERT_EQ(QzaAppComm::ReadFile(other.c_str(), content), 0);
  EXPECT_EQ(content, "old");
  EXPECT_EQ(CountEntries(folder, "out.js"), 2);  // out.js and out.js.old
  std::remove(other.c_str());
}

TEST_F(AtomicFileWriterTest, DroppedWithoutCommitLeavesNothing) {
  {
    QzaAppComm::AtomicFileWriter writer(folder + "/out.js");
    writer.Write("partial", 7);
  }
  EXPECT_EQ(CountEntries(folder, "out.js"), 0);
}

// A destination that is not a regular file (here a pipe; /dev/null is one
// too) is written in place, never replaced by a renamed regular file.
TEST_F(AtomicFileWriterTest, PipeWrittenInPlace) {
  const std::string path = folder + "/pipe";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { QzaAppComm::ReadFile(path.c_str(), received); });
  std::string error;
  {
    QzaAppComm::AtomicFileWriter writer(path);
    EXPECT_FALSE(writer.IsOpen());
    writer.Write("var a", 5);
    writer.Write("=1\n", 3);
    EXPECT_TRUE(writer.Commit(error));
  }
  reader.join();
  EXPECT_EQ(error, "");
  EXPECT_EQ(received, "var a=1\n");
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(CountEntries(folder, "pipe"), 1);  // no temporary file left
}

TEST_F(AtomicFileWriterTest, FolderAsDestination) {
  std::string error;
  EXPECT_FALSE(QzaAppComm::WriteFileAtomically(folder, "x", error));
  EXPECT_EQ(error, folder + ": Is a directory");
  struct stat info;
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST_F(AtomicFileWriterTest, FolderMissing) {
  const std::string path = folder + "/no/out.js";
  QzaAppComm::AtomicFileWriter writer(path);
  EXPECT_FALSE(writer.IsOpen());
  writer.Write("x", 1);
  std::string error;
  EXPECT_FALSE(writer.Commit(error));
  EXPECT_EQ(error, path + ": No such file or directory");
  std::string whole;
  EXPECT_FALSE(QzaAppComm::WriteFileAtomically(path, "x", whole));
  EXPECT_EQ(whole, error);
}

}  // namespace
