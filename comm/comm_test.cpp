#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/name_allocator.h"
#include "comm/path_combine.h"
#include "comm/rewritor.h"
#include "comm/shared_ptr.h"

namespace {

// Counts destructions so the pointer tests can see exactly when objects die.
struct Tracked {
  static int destroyed;
  ~Tracked() { ++destroyed; }
};
int Tracked::destroyed = 0;

TEST(SharedPtr, EmptyCopiesFreeNothing) {
  Tracked::destroyed = 0;
  {
    ozk::shared_ptr<Tracked> a;
    ozk::shared_ptr<Tracked> b(a);
    EXPECT_EQ(static_cast<Tracked*>(b), nullptr);
  }
  EXPECT_EQ(Tracked::destroyed, 0);
}

TEST(SharedPtr, SelfAssignmentKeepsCount) {
  ozk::shared_ptr<Tracked> a(new Tracked);
  ozk::shared_ptr<Tracked>& alias = a;
  a = alias;
  EXPECT_EQ(a.use_count(), 1);
}

TEST(SharedPtr, LastOfThreeCopiesFreesOnce) {
  Tracked::destroyed = 0;
  {
    ozk::shared_ptr<Tracked> a(new Tracked);
    {
      ozk::shared_ptr<Tracked> b(a);
      ozk::shared_ptr<Tracked> c;
      c = b;
      EXPECT_EQ(a.use_count(), 3);
    }
    EXPECT_EQ(Tracked::destroyed, 0);
  }
  EXPECT_EQ(Tracked::destroyed, 1);
}

TEST(SharedPtr, UnownedHandleNeverCounts) {
  Tracked::destroyed = 0;
  ozk::shared_ptr<Tracked> owner(new Tracked);
  {
    ozk::shared_ptr<Tracked> view(true);
    view = owner;
    EXPECT_EQ(owner.use_count(), 1);
    ozk::shared_ptr<Tracked> other(new Tracked);
    view = other;  // stays non-owning through later assignments
    EXPECT_EQ(other.use_count(), 1);
  }
  EXPECT_EQ(Tracked::destroyed, 1);  // `other` only
  EXPECT_EQ(owner.use_count(), 1);
}

TEST(SharedPtr, NullObjectHasRecordButTestsNull) {
  ozk::shared_ptr<Tracked> a(static_cast<Tracked*>(nullptr));
  EXPECT_EQ(static_cast<Tracked*>(a), nullptr);
  EXPECT_EQ(a.use_count(), 1);
}

struct EncodeCase {
  std::string input;
  std::string code;   // ToStringCode
  std::string code2;  // ToStringCode2
};

TEST(StringCode, Table) {
  const EncodeCase cases[] = {
      {"", "", ""},
      {"a<b>", "a\\x3cb\\x3e", "a\\x3cb\\x3e"},
      {"x=1", "x\\x3d1", "x\\x3d1"},
      {"a&b\"c'd", "a\\x26b\\x22c\\x27d", "a\\x26b\\x22c\\x27d"},
      {"l1\r\nl2", "l1\\r\\nl2", "l1\\r\\nl2"},
      {"\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87"},
      {"end\\", "end\\x5c", "end\\x5c"},
      {"a\\tb", "a\\tb", "a\\\\tb"},
      {"\t", "\t", "\t"},
      {"it\\'s", "it\\'s", "it\\\\\\x27s"},
      {"\\\\a", "\\\\a", "\\\\\\x5ca"},
      {"\\q", "\\x5cq", "\\x5cq"},
      {"\\\\\\n", "\\\\\\n", "\\\\\\\\\\\\n"},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(DEDU2::Rewrite::ToStringCode(c.input), c.code);
    EXPECT_EQ(QZML::Rewrite::ToStringCode2(c.input), c.code2);
    std::stringstream ss;
    DEDU2::Rewrite::ToStringCode(c.input.c_str(), int(c.input.size()), ss);
    EXPECT_EQ(ss.str(), c.code);
  }
}

TEST(PathCombine, Table) {
  struct Case {
    const char* base;
    const char* path;
    const char* expected;
  } cases[] = {
      {"pages/index/index.qzml", "../common/util.qzs", "pages/common/util.qzs"},
      {"./pages/a.qzml", "b.qzs", "./pages/b.qzs"},
      {"pages/a.qzml", "/lib/x.qzs", "/lib/x.qzs"},
      {"/root/a.qzml", "x.qzs", "/root/x.qzs"},
      {"a.qzml", "../../x.qzs", "x.qzs"},
      {"pages/", "x", "pages/x"},
      {"pages/a.qzml", "", "pages"},
      {"a//b.qzml", "./c/./d", "a/c/d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.path);
    std::string out = "stale";
    EXPECT_EQ(QzaAppComm::PathCombine(c.base, c.path, out), 0);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(SplitBySlash, AppendsNonEmptySegments) {
  std::vector<std::string> parts{"keep"};
  QzaAppComm::SplitBySlash("//a///b/", parts);
  EXPECT_EQ(parts, (std::vector<std::string>{"keep", "a", "b"}));
}

TEST(NameAllocator, Sequence) {
  DEDU2::NameAllocator alloc("", "boxofchocolate");
  std::vector<std::string> names;
  std::string name;
  for (int i = 0; i <= 1296; ++i) {
    alloc.GetNextName(name);
    names.push_back(name);
  }
  const std::vector<std::string> first{"b", "oB", "xC", "oD", "fE", "cF", "hG", "oH",
                                       "cI", "oJ", "lK", "aL", "tM", "eN", "bO", "oP"};
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 16), first);
  EXPECT_EQ(names[35], "o0");
  EXPECT_EQ(names[36], "cAB");
  EXPECT_EQ(names[37], "oBB");
  EXPECT_EQ(names[1296], "cAAB");

  DEDU2::NameAllocator prefixed("p_", "x");
  prefixed.GetNextName(name);
  EXPECT_EQ(name, "p_x");
}

}  // namespace
