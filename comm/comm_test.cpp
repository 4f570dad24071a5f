/*
 * Unit tests of the shared helpers: ozk::shared_ptr counting and lifetimes, the two string
 * encoders of DEDU2::Rewrite and QZML::Rewrite, PathCombine and SplitBySlash, NameAllocator's name
 * sequence, and CopyBytes. The pointer tests observe deaths through Tracked's static counter. All
 * tests share that counter, so each test that reads it resets it first. The encoder tests check a
 * table of hand-written cases, then compare long pseudo-random texts with ReferenceCode, a
 * byte-at-a-time restatement of both encodings.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "comm/copy_bytes.h"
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
      // Assignment into an empty handle counts as a copy: a, b and c make 3, and the object dies
      // only when a, the last of them, leaves its scope.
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
    // A handle built from true is the unowned kind: assigning an owner to it leaves the owner's
    // count at 1.
    ozk::shared_ptr<Tracked> view(true);
    view = owner;
    EXPECT_EQ(owner.use_count(), 1);
    ozk::shared_ptr<Tracked> other(new Tracked);
    view = other;  // stays non-owning through later assignments
    EXPECT_EQ(other.use_count(), 1);
  }
  // One death after the scope: other's own handle freed its object, the view freed nothing, and
  // owner is still in scope.
  EXPECT_EQ(Tracked::destroyed, 1);  // `other` only
  EXPECT_EQ(owner.use_count(), 1);
}

TEST(SharedPtr, NullObjectHasRecordButTestsNull) {
  // A null pointer still gets a counting record, so use_count is 1 even though the handle converts
  // to null.
  ozk::shared_ptr<Tracked> a(static_cast<Tracked*>(nullptr));
  EXPECT_EQ(static_cast<Tracked*>(a), nullptr);
  EXPECT_EQ(a.use_count(), 1);
}

// An object made with its record in one block lives while any counting
// handle does, dies once, and a constructor that throws leaves nothing.
TEST(SharedPtr, MadeInOneBlock) {
  Tracked::destroyed = 0;
  {
    ozk::shared_ptr<Tracked> a = ozk::shared_ptr<Tracked>::make();
    ozk::shared_ptr<Tracked> b;
    b = a;
    EXPECT_EQ(a.use_count(), 2);
    a = ozk::shared_ptr<Tracked>();
    EXPECT_EQ(Tracked::destroyed, 0);
    EXPECT_NE(static_cast<Tracked*>(b), nullptr);
  }
  EXPECT_EQ(Tracked::destroyed, 1);

  struct Throws {
    explicit Throws(int value) {
      if (value < 0) throw value;
    }
  };
  // The int thrown by the constructor must come out of make unchanged.
  EXPECT_THROW(ozk::shared_ptr<Throws>::make(-1), int);
  EXPECT_EQ(ozk::shared_ptr<Throws>::make(1).use_count(), 1);
  EXPECT_EQ(ozk::shared_ptr<std::string>::make(3, 'x')->size(), 3u);
}

// An object made in memory its caller owns dies with its last counting
// handle, and the memory is left to the caller (who frees it here: a free by
// the handle too would be a double free).
TEST(SharedPtr, MadeInCallerMemory) {
  Tracked::destroyed = 0;
  void* memory = ::operator new(ozk::shared_ptr<Tracked>::block_bytes());
  {
    ozk::shared_ptr<Tracked> a = ozk::shared_ptr<Tracked>::make_in(memory);
    ozk::shared_ptr<Tracked> b(a);
    EXPECT_EQ(a.use_count(), 2);
    a = ozk::shared_ptr<Tracked>();
    EXPECT_EQ(Tracked::destroyed, 0);
  }
  EXPECT_EQ(Tracked::destroyed, 1);
  ::operator delete(memory);
}

// Filling an empty handle counts as a copy does, and an unowned one stays
// unowned.
TEST(SharedPtr, CopyIntoEmptyCountsAsCopy) {
  ozk::shared_ptr<Tracked> owner(new Tracked);
  {
    ozk::shared_ptr<Tracked> counted;
    counted.CopyIntoEmpty(owner);
    EXPECT_EQ(owner.use_count(), 2);
    ozk::shared_ptr<Tracked> view(true);
    view = owner;
    ozk::shared_ptr<Tracked> fromView;
    // Filling from the unowned view does not add to owner's count, which stays at 2.
    fromView.CopyIntoEmpty(view);
    EXPECT_EQ(owner.use_count(), 2);
  }
  EXPECT_EQ(owner.use_count(), 1);
}

struct EncodeCase {
  std::string input;
  std::string code;   // ToStringCode
  std::string code2;  // ToStringCode2
};

TEST(StringCode, Table) {
  // Where the encoders differ: a backslash followed by t, a quote or another backslash is kept
  // with that byte by ToStringCode but doubled by ToStringCode2, so the bytes a\tb stay a\tb in
  // the first and become a\\tb in the second. A backslash before any other byte, or at the end,
  // becomes \x5c in both; tabs and UTF-8 bytes pass through.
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

// The byte-at-a-time definition of both encodings, for texts long enough to
// take every path of the encoder (blocks of sixteen, escapes at each offset,
// an output that grows while it is written).
std::string ReferenceCode(const std::string& text, bool passEscapes) {
  const std::map<char, std::string> escapes = {
      {'\n', "\\n"},  {'\r', "\\r"},  {'"', "\\x22"}, {'&', "\\x26"},  {'\'', "\\x27"},
      {'<', "\\x3c"}, {'=', "\\x3d"}, {'>', "\\x3e"}, {'\\', "\\x5c"},
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool familiar =
        i + 1 < text.size() && std::string("\\nrt'\"").find(text[i + 1]) != std::string::npos;
    if (c == '\\' && familiar) {
      out += passEscapes ? text.substr(i++, 2) : "\\\\";
    } else if (escapes.count(c)) {
      out += escapes.at(c);
    } else {
      out += c;
    }
  }
  return out;
}

TEST(StringCode, LongTextsAndAppending) {
  // The explicit length 23 is needed because the alphabet holds a NUL byte, at which the pointer
  // constructor would stop; the alphabet also holds a byte above 0x7f.
  const std::string alphabet = std::string("ab;:{} \t\n\r\"&'<=>\\?nrt\xe4\0", 23);
  unsigned seed = 12345;
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const size_t size = size_t(round) % 97;
    for (size_t i = 0; i < size; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Mostly plain bytes, so that runs of every length occur.
      text += (seed >> 16) % 4 ? 'x' : alphabet[(seed >> 8) % alphabet.size()];
    }
    SCOPED_TRACE(text);
    EXPECT_EQ(DEDU2::Rewrite::ToStringCode(text), ReferenceCode(text, true));
    EXPECT_EQ(QZML::Rewrite::ToStringCode2(text), ReferenceCode(text, false));
    std::string appended = "head=";
    QZML::Rewrite::AppendStringCode2(text, appended);
    EXPECT_EQ(appended, "head=" + ReferenceCode(text, false));
    appended = "x";
    DEDU2::Rewrite::AppendStringCode(text.data(), text.size(), appended);
    EXPECT_EQ(appended, "x" + ReferenceCode(text, true));
  }
}

TEST(PathCombine, Table) {
  // The base's last segment is dropped and the path is applied to the rest: .. above a relative
  // base's top is discarded (a.qzml with ../../x.qzs gives x.qzs), an absolute path replaces the
  // base, an empty path yields the base's folder, and repeated slashes and . segments vanish.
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
      {"a/b.qzml", "c/../d", "a/d"},
      {"/a.qzml", "../../x", "/x"},
      {"a/b/c.qzml", "../x/../../y", "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.path);
    std::string out = "stale";
    EXPECT_EQ(QzaAppComm::PathCombine(c.base, c.path, out), 0);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(PathCombine, OutputMayBeAnInput) {
  std::string base = "pages/a/index.qzml";
  QzaAppComm::PathCombine(base, "../b/x.qzs", base);
  EXPECT_EQ(base, "pages/b/x.qzs");
  std::string path = "../c.qzs";
  QzaAppComm::PathCombine("pages/a/index.qzml", path, path);
  EXPECT_EQ(path, "pages/c.qzs");
}

TEST(SplitBySlash, AppendsNonEmptySegments) {
  std::vector<std::string> parts{"keep"};
  // Segments are appended after what the vector already holds; the empty ones around and between
  // the slashes are dropped.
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
  // These names and the indexed ones below pin the sequence exactly: names[35] has two characters
  // and names[36] three, the first draw at which names grow.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 16), first);
  EXPECT_EQ(names[35], "o0");
  EXPECT_EQ(names[36], "cAB");
  EXPECT_EQ(names[37], "oBB");
  EXPECT_EQ(names[1296], "cAAB");

  DEDU2::NameAllocator prefixed("p_", "x");
  prefixed.GetNextName(name);
  EXPECT_EQ(name, "p_x");
}

// Both ways of drawing give the same names, a prefix too long for the stack
// buffer included.
TEST(NameAllocator, ReturnedNamesMatch) {
  // Each pair of allocators draws 50,001 names and compares the filling form with the returning
  // form name by name; ASSERT stops at the first mismatch and reports its draw number.
  for (const std::string& prefix : {std::string(), std::string("p_"), std::string(40, 'x')}) {
    SCOPED_TRACE(prefix);
    DEDU2::NameAllocator filled(prefix, "boxofchocolate");
    DEDU2::NameAllocator returned(prefix, "boxofchocolate");
    std::string name = "old";
    for (int i = 0; i <= 50000; ++i) {
      filled.GetNextName(name);
      ASSERT_EQ(returned.GetNextName(), name) << i;
    }
  }
}

}  // namespace

TEST(CopyBytes, EveryShortLengthLikeMemcpy) {
  const std::string source = "0123456789abcdefghijklmnopqrstuvwxyz";
  // Lengths 0 to 36 reach every branch of CopyBytes: zero, one to three bytes, four to seven,
  // eight to sixteen, and the memcpy above that.
  for (size_t n = 0; n <= source.size(); ++n) {
    SCOPED_TRACE(n);
    // The destination has a '.' before and after the copy area, so any byte written outside the n
    // requested shows up as a mismatch.
    std::string to(source.size() + 2, '.');
    QzaAppComm::CopyBytes(&to[1], source.data(), n);
    // For n = 5 this is one dot, 01234, then 32 dots, 38 bytes in all.
    EXPECT_EQ(to, "." + source.substr(0, n) + std::string(source.size() + 1 - n, '.'));
  }
  QzaAppComm::CopyBytes(nullptr, nullptr, 0);
}
