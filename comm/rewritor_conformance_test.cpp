// Edge cases of the string-literal encoders and of path combination, one row
// each.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "comm/path_combine.h"
#include "comm/rewritor.h"

namespace {

struct EncodeCase {
  std::string input;
  std::string code;   // ToStringCode
  std::string code2;  // ToStringCode2
};

TEST(StringCodeEdges, Table) {
  const EncodeCase kCases[] = {
      {"\\\"", "\\\"", "\\\\\\x22"},
      {"a\\rb", "a\\rb", "a\\\\rb"},
      {"a\\nb", "a\\nb", "a\\\\nb"},
      // A backslash before a line feed byte is not an escape of the first kind.
      {"\\\n", "\\x5c\\n", "\\x5c\\n"},
      {"a\rb", "a\\rb", "a\\rb"},
      {"\\x", "\\x5cx", "\\x5cx"},
      // The byte after a passed-through pair is encoded in its own turn.
      {"\\\\<", "\\\\\\x3c", "\\\\\\x5c\\x3c"},
      {"\\'\\'", "\\'\\'", "\\\\\\x27\\\\\\x27"},
      {"%%?1rpx?%%", "%%?1rpx?%%", "%%?1rpx?%%"},
      {"\x01\x7f\x80\xff", "\x01\x7f\x80\xff", "\x01\x7f\x80\xff"},
      {"==", "\\x3d\\x3d", "\\x3d\\x3d"},
  };
  for (const EncodeCase& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(DEDU2::Rewrite::ToStringCode(c.input), c.code);
    EXPECT_EQ(QZML::Rewrite::ToStringCode2(c.input), c.code2);
    EXPECT_EQ(QZML::Rewrite::ToStringCode2(c.input.c_str(), int(c.input.size())), c.code2);

    std::stringstream stream;
    stream << ">";
    DEDU2::Rewrite::ToStringCode(c.input, stream);
    EXPECT_EQ(stream.str(), ">" + c.code);

    std::string replaced = "stale";
    DEDU2::Rewrite::ToStringCode(c.input, replaced);
    EXPECT_EQ(replaced, c.code);
  }
}

// A count shorter than the text: only that many bytes are encoded.
TEST(StringCodeEdges, CountedPrefix) {
  const struct {
    const char* text;
    int count;
    const char* code;
    const char* code2;
  } kCases[] = {
      {"a<b", 2, "a\\x3c", "a\\x3c"},
      {"ab", 0, "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    std::stringstream stream;
    DEDU2::Rewrite::ToStringCode(c.text, c.count, stream);
    EXPECT_EQ(stream.str(), c.code);
    EXPECT_EQ(QZML::Rewrite::ToStringCode2(c.text, c.count), c.code2);
  }
}

TEST(PathCombineEdges, Table) {
  const struct {
    const char* base;
    const char* path;
    const char* expected;
  } kCases[] = {
      {"/a.qzss", "../x", "/x"},
      {"./pages/a.qzss", "../../../x", "x"},
      {"./a.qzss", "../b", "b"},
      {"", "x", "x"},
      {"", "", ""},
      {"/", "x", "/x"},
      {"/", "", "/"},
      {"pages/a.qzml", "/", "/"},
      {"pages/a.qzml", "x/", "pages/x"},
      {"pages/a.qzml", "./x/../y", "pages/y"},
      // The base is not normalised; a later ".." of the path can remove its segments.
      {"a/../b.qzml", "c", "a/../c"},
      {"a/../b.qzml", "../c", "a/c"},
      {"./pages/a.qzss", "/common/b", "/common/b"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.path);
    std::string out = "stale";
    EXPECT_EQ(QzaAppComm::PathCombine(c.base, c.path, out), 0);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(PathCombineEdges, SplitBySlashOfNothing) {
  const char* kPaths[] = {"", "/", "///"};
  for (const char* path : kPaths) {
    SCOPED_TRACE(path);
    std::vector<std::string> parts{"kept"};
    QzaAppComm::SplitBySlash(path, parts);
    EXPECT_EQ(parts, std::vector<std::string>{"kept"});
  }
}

}  // namespace
