// Whole compilations of qzsc against hostile input: nested blocks to and past
// the parser's limit, long flat lists, bytes that are no style text and files
// around the tokenizer's size limit. Every output form must end with its text
// or with a positioned message and an error count, inside the stack of the
// target platform, and the same files must always give the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qzss/qzsslib.h"
#include "tests/support/stack_budget.h"

namespace QZSS {
namespace {

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct Outcome {
  int code = 0;
  int errorCount = 0;
  std::string errorText;
  std::string output;
};

enum class Form { kCss, kJs, kTree, kPage };

Outcome Compile(const FileTable& files, Form form, bool debug = false) {
  Outcome r;
  qztest::RunWithStack([&] {
    if (form == Form::kPage) {
      std::vector<std::string> pages{"./a.qzss"};
      FileTable table = files;
      table.emplace(kAppFileName, "");
      r.code = NewLintAndParseCSSList(table, pages, r.output, r.errorText, r.errorCount, debug, "");
    } else {
      r.code = LintAndParseCSSList(files, "./a.qzss", r.output, r.errorText, r.errorCount,
                                   form == Form::kJs, debug, form == Form::kTree, "");
    }
  });
  return r;
}

const Form kForms[] = {Form::kCss, Form::kJs, Form::kTree, Form::kPage};

// One root file in; `error` empty means every output form succeeds, otherwise
// every form fails with this error text and one error.
struct Case {
  const char* name;
  std::string source;
  std::string error;
};

void RunCases(const Case* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    for (Form form : kForms) {
      SCOPED_TRACE(static_cast<int>(form));
      const Outcome r = Compile({{"./a.qzss", c.source}}, form, form == Form::kJs);
      if (c.error.empty()) {
        EXPECT_EQ(0, r.code) << r.errorText;
        EXPECT_EQ(0, r.errorCount);
        if (form != Form::kCss) {
          EXPECT_FALSE(r.output.empty());
        }
      } else {
        EXPECT_NE(0, r.code);
        EXPECT_EQ(1, r.errorCount);
        EXPECT_EQ(c.error, r.errorText);
      }
    }
  }
}

std::string Media(size_t n) {
  return Repeat("@media screen {\n", n) + ".a{top:1rpx}" + Repeat("}", n);
}

// The deepest @media nesting that parses; the parser's answer is monotonic.
size_t DeepestMedia() {
  size_t lo = 1, hi = 4096;
  while (lo + 1 < hi) {
    const size_t mid = (lo + hi) / 2;
    std::string output, errorText;
    int errorCount = 0;
    (LintAndParseCSSList({{"./a.qzss", Media(mid)}}, "./a.qzss", output, errorText, errorCount,
                         false, false, false, "") == 0
         ? lo
         : hi) = mid;
  }
  return lo;
}

TEST(QzssRobustness, MediaNesting) {
  const size_t deepest = DeepestMedia();
  EXPECT_GE(deepest, 1000u);
  // The nesting is noticed where the blocks close: at the last closing brace.
  const size_t lastLine = deepest + 2;
  const Case cases[] = {
      {"@media at the limit", Media(deepest), ""},
      {"@media past the limit", Media(deepest + 1),
       "./a.qzss(" + std::to_string(lastLine) + ":" + std::to_string(12 + deepest + 1) +
           "): nesting too deep\n"},
  };
  RunCases(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(QzssRobustness, LongFlatLists) {
  const Case cases[] = {
      {"5000 selectors in one list", Repeat(".a,", 5000) + ".a{}", ""},
      {"5000 declarations", ".a{" + Repeat("top:1rpx;", 5000) + "}", ""},
      {"5000 compound steps", ".a" + Repeat(" .b", 5000) + "{}", ""},
      {"5000 pseudo classes", ".a" + Repeat(":hover", 5000) + "{}", ""},
      {"5000 keyframes", "@keyframes k {" + Repeat("from{top:0}", 5000) + "}", ""},
      {"5000 rules in one @media", "@media screen {" + Repeat(".a{top:1rpx}", 5000) + "}", ""},
      {"50000 rules", Repeat(".a{color:red}\n", 50000), ""},
      {"5000 imports of one file", Repeat("@import './b.qzss';\n", 5000), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (Form form : kForms) {
      const Outcome r =
          Compile({{"./a.qzss", c.source}, {"./b.qzss", ".b{left:2rpx}"}}, form, true);
      EXPECT_EQ(0, r.code) << r.errorText;
      EXPECT_FALSE(r.output.empty());
    }
  }
}

// A chain of imports as long as the file table allows is walked without
// recursion trouble, and so is a long cycle.
TEST(QzssRobustness, LongImportChains) {
  const int n = 3000;
  FileTable chain;
  for (int i = 0; i < n; ++i) {
    const std::string next = i + 1 < n ? "@import './f" + std::to_string(i + 1) + ".qzss';\n" : "";
    chain[i == 0 ? "./a.qzss" : "./f" + std::to_string(i) + ".qzss"] = next + ".x{top:1rpx}";
  }
  for (Form form : kForms) {
    const Outcome r = Compile(chain, form);
    EXPECT_EQ(0, r.code) << r.errorText;
  }
  chain["./f" + std::to_string(n - 1) + ".qzss"] = "@import './a.qzss';";
  for (Form form : kForms) {
    const Outcome r = Compile(chain, form);
    EXPECT_EQ(4, r.code);
    EXPECT_EQ("I don't know what if a snake eats its tail, but a file can not import itself.",
              r.errorText);
  }
}

// Every file imports the next one twice, so the inlined CSS doubles per
// link: 40 links would be terabytes. The single output stops at its size
// limit with a message; the page mode shares such files and stays small.
TEST(QzssRobustness, ImportsThatDoubleTheOutput) {
  const int n = 40;
  FileTable doubling;
  for (int i = 0; i < n; ++i) {
    const std::string next = "./f" + std::to_string(i + 1) + ".qzss";
    const std::string imports =
        i + 1 < n ? "@import '" + next + "';\n@import '" + next + "';\n" : "";
    doubling[i == 0 ? "./a.qzss" : "./f" + std::to_string(i) + ".qzss"] = imports + ".x{top:1rpx}";
  }
  for (Form form : {Form::kCss, Form::kJs}) {
    const Outcome r = Compile(doubling, form);
    EXPECT_EQ(XCompiler::kCompiledTooLarge, r.code);
    EXPECT_EQ(1, r.errorCount);
    EXPECT_EQ("./a.qzss: the compiled style is larger than 32 MiB; are files imported many times "
              "over?\n",
              r.errorText);
    EXPECT_EQ("", r.output);
  }
  const Outcome page = Compile(doubling, Form::kPage);
  EXPECT_EQ(0, page.code) << page.errorText;
  EXPECT_LT(page.output.size(), size_t(1) << 20);
}

TEST(QzssRobustness, NonTextInput) {
  const Case cases[] = {
      {"empty file", "", ""},
      {"a NUL byte ends the text", std::string(".a{top:1rpx}\0#", 14), ""},
      {"a NUL byte inside a block", std::string(".a{top:\0", 8),
       "./a.qzss(1:7): unexpected token `$`\n"},
      {"invalid UTF-8 in a value", ".a{content:\"\xff\xc0\";font-family:\xed\xa0\x80}", ""},
      {"invalid UTF-8 as a selector", "\xff{}",
       "./a.qzss(1:1): unexpected `\xff` at pos 1 (shoud you "
       "check if there's any BOM at the begin of file)\n"},
      {"UTF-8 byte order mark", "\xef\xbb\xbf.a{}", "./a.qzss(1:1): unexpected `\xef` at pos 1\n"},
      {"a control byte", ".a\x01{}", "./a.qzss(1:3): unexpected `\x01` at pos 3\n"},
  };
  RunCases(cases, sizeof(cases) / sizeof(cases[0]));
}

// Random bytes, drawn from the language's punctuation and from all 256
// values: an output, or error text with a count.
TEST(QzssRobustness, RandomBytes) {
  const char style[] = "{}:;,.#>+~[]()=|^$*@'\"/ \n\t@media @import './b.qzss' a 1rpx url(x) ";
  uint32_t x = 2463534242u;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (int i = 0; i < 500; ++i) {
    std::string source;
    const size_t length = 1 + next() % 200;
    for (size_t k = 0; k < length; ++k) {
      source += i % 4 == 3 ? static_cast<char>(next() & 0xff) : style[next() % (sizeof(style) - 1)];
    }
    SCOPED_TRACE(source);
    for (Form form : kForms) {
      const Outcome r = Compile({{"./a.qzss", source}, {"./b.qzss", ".b{}"}}, form, i % 2 == 1);
      if (r.code == 0) {
        EXPECT_EQ("", r.errorText);
        EXPECT_EQ(0, r.errorCount);
      } else {
        EXPECT_GE(r.errorCount, 1);
        EXPECT_EQ(0u, r.errorText.find("./a.qzss(")) << r.errorText;
      }
    }
  }
}

// The tokenizer stops after 2^20 steps (one per byte of a comment, plus the
// end), so a file of 2^20 - 1 bytes compiles and one more byte does not.
TEST(QzssRobustness, SizeLimit) {
  const size_t steps = size_t(1) << 20;
  const std::string fits = "/*" + std::string(steps - 5, 'x') + "*/";
  const Case cases[] = {
      {"a comment that just fits", fits, ""},
      {"a comment one byte too long", fits + " ", "something must be wrong\n"},
      {"a 3 MiB value", ".a{content:'" + std::string(3 << 20, 'x') + "'}",
       "something must be wrong\n"},
      {"a 3 MiB selector", std::string(3 << 20, 'a') + "{}", "something must be wrong\n"},
  };
  RunCases(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(QzssRobustness, Deterministic) {
  const FileTable files = {
      {"./a.qzss",
       "@import './b.qzss';\n@media screen { .a, .b > .c { width: 10rpx } }\n"
       ".d::after { content: 'x'; background: url(./i.png) }\nview { top: 1rpx }"},
      {"./b.qzss", "@import '/c.qzss';\n.b { margin: 0 -2rpx 3.5rpx }"},
      {"./c.qzss", "@keyframes k { from { top: 0 } to { top: 10rpx } }"},
  };
  for (Form form : kForms) {
    for (bool debug : {false, true}) {
      SCOPED_TRACE(static_cast<int>(form) * 2 + debug);
      const Outcome first = Compile(files, form, debug);
      ASSERT_EQ(0, first.code) << first.errorText;
      const Outcome second = Compile(files, form, debug);
      EXPECT_EQ(first.code, second.code);
      EXPECT_TRUE(first.output == second.output);
    }
  }
}

}  // namespace
}  // namespace QZSS
