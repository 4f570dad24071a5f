// Whole-compilation tests of qzmc against hostile input: templates nested to
// and past the limits, deep expressions and script modules, bytes that are no
// text, and sizes far beyond real templates. Every compilation must end with a
// program or with its positioned message, inside the stack the program gets on
// its target platform, and the same files must always give the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "exprparser/expr_parser.h"
#include "exprparser/expr_tokenizer.h"
#include "orrin/ns_parser.h"
#include "qzmldomparser/compiler.h"
#include "qzmldomparser/dom_parser.h"
#include "tests/support/stack_budget.h"

namespace {

using DEDU2::Compiler::FileMap;
using DEDU2::DOMLib::Parser;

struct Outcome {
  int code = 0;
  std::string message;
  std::string output;
};

Outcome CompileFiles(const FileMap& files, bool debug = false,
                     size_t stack = qztest::StackBudget()) {
  Outcome r;
  qztest::RunWithStack(
      [&] {
        r.code = DEDU2::Compiler::Compile(files, r.message, r.output, "$gqz", debug, true, debug,
                                          debug, '\n', "e", "s", "gg", "e_", "d_", "p_", "",
                                          "boxofchocolate", "f_");
      },
      stack);
  return r;
}

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::string Col(size_t column) { return std::to_string(column); }

const size_t kDepth = Parser::kMaxNesting;

// One template in, one code and message out. An empty message means success
// (and then a program must have been written).
struct Case {
  const char* name;
  std::string source;
  int code;
  std::string message;
};

void RunCases(const Case* cases, size_t count, bool debug = false,
              size_t stack = qztest::StackBudget()) {
  for (size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const Outcome r = CompileFiles({{"p.qzml", c.source}}, debug, stack);
    EXPECT_EQ(c.code, r.code);
    EXPECT_EQ(c.message, r.message);
    if (c.code == 0) {
      EXPECT_NE(std::string::npos, r.output.find("e_[\"p.qzml\"]={f:m0,"));
    } else {
      EXPECT_EQ("", r.output);
    }
  }
}

TEST(CompileRobustness, ElementNesting) {
  const Case cases[] = {
      {"elements at the limit", Repeat("<a>", kDepth) + Repeat("</a>", kDepth), 0, ""},
      {"self-closed innermost element at the limit",
       Repeat("<a>", kDepth - 1) + "<b/>" + Repeat("</a>", kDepth - 1), 0, ""},
      {"text at the limit", Repeat("<a>", kDepth) + "{{x}}" + Repeat("</a>", kDepth), 0, ""},
      {"blocks at the limit", Repeat("<block>", kDepth) + "x" + Repeat("</block>", kDepth), 0, ""},
      {"elements past the limit", Repeat("<a>", kDepth + 1) + Repeat("</a>", kDepth + 1), -1,
       "p.qzml:1:" + Col(3 * kDepth + 2) + ": nesting too deep, near `a`"},
      {"unclosed elements far past the limit", Repeat("<a>", 100000), -1,
       "p.qzml:1:" + Col(3 * kDepth + 2) + ": nesting too deep, near `a`"},
      {"nesting on separate lines", Repeat("<view>\n", kDepth + 1), -1,
       "p.qzml:" + Col(kDepth + 1) + ":2: nesting too deep, near `view`"},
  };
  RunCases(cases, sizeof(cases) / sizeof(cases[0]));
  // With debugging statements and the tree dump appended.
  RunCases(cases, sizeof(cases) / sizeof(cases[0]), true);
}

// Control attributes wrap an element in condition and loop nodes, so the tree
// that is rendered is deeper than the nesting the parser counted, and the
// deepest such tree needs more than a 1 MiB stack (loops take about 2 KiB a
// level). qzmc therefore gives the compilation a stack of its own; these
// trees must fit in it, in every build.
TEST(CompileRobustness, ControlAttributeNesting) {
  const std::string loop = "<a qz:for=\"{{l}}\">";
  const std::string cond = "<a qz:if=\"{{c}}\">";
  const std::string chain = "<a qz:if=\"{{c}}\">x</a><a qz:elif=\"{{d}}\">y</a><a qz:else>";
  const Case cases[] = {
      {"loops at the limit", Repeat(loop, kDepth) + Repeat("</a>", kDepth), 0, ""},
      {"conditions at the limit", Repeat(cond, kDepth) + Repeat("</a>", kDepth), 0, ""},
      {"else chains at the limit", Repeat(chain, kDepth) + Repeat("</a>", kDepth), 0, ""},
      {"template definitions at the limit",
       "<template name=\"t\">" + Repeat(loop, kDepth - 1) + Repeat("</a>", kDepth - 1) +
           "</template>",
       0, ""},
      {"loops past the limit", Repeat(loop, kDepth + 1) + Repeat("</a>", kDepth + 1), -1,
       "p.qzml:1:" + Col(loop.size() * kDepth + 2) + ": nesting too deep, near `a`"},
  };
  // The budget scales like the other tests' for instrumented builds.
  const size_t stack = DEDU2::Compiler::kCompileStackBytes / (size_t(1) << 20) *
                       qztest::StackBudget() / 8;
  RunCases(cases, sizeof(cases) / sizeof(cases[0]), false, stack);
  RunCases(cases, sizeof(cases) / sizeof(cases[0]), true, stack);
}

// Expressions are parsed without recursion; what nests deeply in the tree
// (arrays, calls, objects, unary operators) is bounded by the expression
// parser and reported at the value that holds it.
TEST(CompileRobustness, ExpressionNesting) {
  const size_t arrays = DEDU2::EXPRLib::Parser::kMaxTreeDepth / 2 + 1;
  const size_t steps = DEDU2::EXPRLib::Tokenizer::kMaxSteps;
  const Case cases[] = {
      {"parentheses add no depth", "<a>{{" + Repeat("(", 4000) + "x" + Repeat(")", 4000) + "}}</a>",
       0, ""},
      {"arrays at 1000 levels", "<a>{{" + Repeat("[", 1000) + "x" + Repeat("]", 1000) + "}}</a>", 0,
       ""},
      {"arrays too deep in a text",
       "<a>{{" + Repeat("[", arrays) + "x" + Repeat("]", arrays) + "}}</a>", 2,
       "p.qzml:1:4: Bad value with message: nesting too deep."},
      {"calls too deep in an attribute",
       "<a b=\"{{" + Repeat("f(", arrays) + "x" + Repeat(")", arrays) + "}}\"/>", 2,
       "p.qzml:1:6: Bad attr `b` with message: nesting too deep."},
      {"objects too deep in a condition",
       "<a qz:if=\"{{" + Repeat("{a:", 2 * arrays) + "x" + Repeat("} ", 2 * arrays) + "}}\"/>", 2,
       "p.qzml:1:10: Bad attr `qz:if` with message: nesting too deep."},
      {"unary operators too deep", "<a>{{" + Repeat("!", 2 * arrays) + "x}}</a>", 2,
       "p.qzml:1:4: Bad value with message: nesting too deep."},
      {"expression longer than the tokenizer runs",
       "<a>{{" + Repeat("(", steps) + "x" + Repeat(")", steps) + "}}</a>", 2,
       "p.qzml:1:4: Bad value with message: something must be wrong."},
      {"unterminated expression", "<a b=\"{{" + Repeat("[", 100000) + "\"/>", 2,
       "p.qzml:1:6: Bad value with message: did you forget }}, ' or \"."},
  };
  RunCases(cases, sizeof(cases) / sizeof(cases[0]));
}

// Inline script modules: the module compiler bounds its own nesting and
// reports it with the module's position in the template.
TEST(CompileRobustness, ScriptNesting) {
  const size_t deep = orrin::NSASTParse::kMaxNestingDepth + 1;
  const Case cases[] = {
      {"long operator chain", "<qzs module=\"m\">\nx = " + Repeat("1 + ", 100000) + "1\n</qzs>", 0,
       ""},
      {"brackets too deep",
       "<qzs module=\"m\">\nx = " + Repeat("(", deep) + "1" + Repeat(")", deep) + "\n</qzs>", 141,
       "p.qzml:2:" + Col(4 + deep) + ":nesting too deep"},
      {"blocks too deep", "<qzs module=\"m\">\n" + Repeat("{", deep) + Repeat("}", deep) + "</qzs>",
       141, "p.qzml:2:" + Col(deep + 2) + ":nesting too deep"},
  };
  RunCases(cases, sizeof(cases) / sizeof(cases[0]));
}

// Bytes that are not template text: each either compiles or fails with a
// positioned message, never anything else.
TEST(CompileRobustness, NonTextInput) {
  const Case cases[] = {
      {"empty file", "", 0, ""},
      {"text after a NUL byte is not read", std::string("<a>hi</a>\0<b", 12), 0, ""},
      {"NUL inside a tag ends the input", std::string("<a\0>", 4), -1,
       "p.qzml:1:3: unexpected end"},
      {"NUL inside a value ends the input", std::string("<a b=\"x\0\"/>", 11), -1,
       "p.qzml:1:8: unexpected end"},
      {"invalid UTF-8 in text and values", "<a b=\"\xff\xfe\xc0\">\x80\xbf{{'\xed\xa0\x80'}}</a>",
       0, ""},
      {"invalid UTF-8 as a name", "<a \xff=\"1\"/>", -1, "p.qzml:1:4: unexpected character `\xff`"},
      {"invalid UTF-8 in an expression", "<a>{{x\xff}}</a>", 2,
       "p.qzml:1:4: Bad value with message: unexpected `\xff` at pos1."},
      {"invalid UTF-8 in a script module", "<qzs module=\"m\">\nx = \xc3\x28\n</qzs>", 141,
       "p.qzml:2:5:Unexpected token `\xc3`"},
  };
  RunCases(cases, sizeof(cases) / sizeof(cases[0]));
}

// Random bytes drawn from the markup's own punctuation (and from all 256
// values): a program, or a message that starts with the file's position.
TEST(CompileRobustness, RandomBytes) {
  const char markup[] = "<</>/>=\"'\\{{}}<!-- -->qzs module=\"m\" src=\"\" a qz:if qz:for \n\xff";
  uint32_t x = 2463534242u;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (int i = 0; i < 300; ++i) {
    std::string source;
    const size_t length = 16 + next() % 512;
    for (size_t k = 0; k < length; ++k) {
      source += i % 2 ? static_cast<char>(next() & 0xff) : markup[next() % (sizeof(markup) - 1)];
    }
    const Outcome r = CompileFiles({{"p.qzml", source}});
    SCOPED_TRACE(source);
    if (r.code == 0) {
      EXPECT_EQ("", r.message);
      EXPECT_FALSE(r.output.empty());
    } else {
      EXPECT_EQ(0u, r.message.find("p.qzml:")) << r.message;
      EXPECT_EQ("", r.output);
    }
  }
}

TEST(CompileRobustness, LargeInput) {
  const std::string big(3 << 20, 'x');
  const Case cases[] = {
      {"a 3 MiB text", big, 0, ""},
      {"a 3 MiB attribute value", "<a b=\"" + big + "\"/>", 0, ""},
      {"a 3 MiB comment", "<!--" + big + "-->", 0, ""},
      {"a 3 MiB tag name", "<" + big + "/>", 0, ""},
      {"a 3 MiB line of elements", Repeat("<a></a>", 500000), 2,
       "Interal error: generated code (>10M) will be too heavy to fly in a narrow wind."},
      {"a 3 MiB script module", "<qzs module=\"m\">\nx = '" + big + "'\n</qzs>", 0, ""},
  };
  RunCases(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(CompileRobustness, HundredThousandElements) {
  std::string source;
  for (int i = 0; i < 100000; ++i) source += "<v class=\"c" + std::to_string(i % 100) + "\"/>\n";
  const Outcome r = CompileFiles({{"p.qzml", source}});
  EXPECT_EQ(0, r.code) << r.message;
  EXPECT_EQ("", r.message);
  // 100 distinct class values share their rows.
  EXPECT_NE(std::string::npos, r.output.find("Z([3,'c99'])"));
  EXPECT_EQ(std::string::npos, r.output.find("z[100]"));
}

// One script tag per line, each re-read on its own: 50,000 of them compile,
// and a malformed one at the end is reported at its place.
TEST(CompileRobustness, ManyScriptTags) {
  std::string source;
  for (int i = 0; i < 50000; ++i)
    source += "<qzs module=\"m" + std::to_string(i) + "\" src=\"a.qzs\"/>\n";
  const Outcome r = CompileFiles({{"p.qzml", source}, {"a.qzs", "x = 1"}});
  EXPECT_EQ(0, r.code) << r.message;
  const Outcome bad = CompileFiles({{"p.qzml", source + "  <qzs module=\"m\" 1/>"}, {"a.qzs", ""}});
  EXPECT_EQ(-1, bad.code);
  EXPECT_EQ("p.qzml:50001:19: unexpected character `1`", bad.message);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The example application, compiled twice in one process with every option
// that adds output, gives identical bytes.
TEST(CompileRobustness, Deterministic) {
  const std::string app = std::string(QZ_SOURCE_DIR) + "/examples/app/";
  FileMap files;
  for (const char* name : {"pages/index.qzml", "pages/about.qzml", "common/header.qzml",
                           "common/item.qzml", "utils/format.qzs", "utils/fixed.qzs"}) {
    files[name] = ReadFile(app + name);
    ASSERT_FALSE(files[name].empty()) << name;
  }
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    const Outcome first = CompileFiles(files, debug);
    ASSERT_EQ(0, first.code) << first.message;
    const Outcome second = CompileFiles(files, debug);
    EXPECT_EQ(first.code, second.code);
    EXPECT_TRUE(first.output == second.output);
  }
}

}  // namespace
