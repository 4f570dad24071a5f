// The expression engine against hostile input: every construct that nests in
// the tree is accepted to at least 1000 levels, rejected beyond the parser's
// limit with "nesting too deep", and its deepest accepted tree prints, dumps
// and frees inside the stack of the target platform; bytes that are no
// expression text end in a message.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>

#include "exprparser/expr_parser.h"
#include "exprparser/expr_tokenizer.h"
#include "tests/support/stack_budget.h"

namespace DEDU2 {
namespace EXPRLib {
namespace {

// Same as the other test file's helper, but the count is unsigned.
std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// What ParseAndPrint reports: the result, the message, and the rendered ops, which are empty on
// failure.
struct Parsed {
  int result = 0;
  std::string error;
  std::string ops;
};

// Parses, prints and drops the tree of `source` on a bounded stack.
Parsed ParseAndPrint(const std::string& source, bool attrListForm = false) {
  Parsed p;
  // The parse, the printing, the dump and the destruction of the tree all happen inside the
  // lambda, so each of them runs within the bounded stack.
  qztest::RunWithStack([&] {
    Parser parser;
    p.result = parser.Parse(source, "", 1, 1, p.error, attrListForm);
    if (p.result != 0) return;
    std::stringstream out;
    bool dataDependent = false;
    // RenderAsOps writes to a stream; the data-dependence flag is not checked here.
    parser.GetParsed()->RenderAsOps(out, dataDependent);
    std::string dump;
    // The dump itself is discarded and is made only so that DumpTree also runs on the deepest
    // tree.
    DumpTree(*parser.GetParsed(), dump);
    p.ops = out.str();
  });
  return p;
}

struct Shape {
  const char* name;
  // Takes a nesting count and returns the text nested that many times.
  std::function<std::string(size_t)> make;  // the construct nested n times
};

// The largest n for which `shape` parses; the parser's answer is monotonic.
size_t DeepestAccepted(const Shape& shape) {
  // Binary search that treats 1 as accepted and kMaxSteps as rejected, and keeps lo accepted and
  // hi rejected until the two are adjacent. These probes parse on the normal stack, without
  // RunWithStack.
  size_t lo = 1, hi = Tokenizer::kMaxSteps;
  while (lo + 1 < hi) {
    const size_t mid = (lo + hi) / 2;
    Parser parser;
    std::string error;
    (parser.Parse(shape.make(mid), "", 1, 1, error) == 0 ? lo : hi) = mid;
  }
  return lo;
}

TEST(ExprRobustness, NestingLimitsAndStack) {
  const Shape shapes[] = {
      {"arrays", [](size_t n) { return Repeat("[", n) + "a" + Repeat("]", n); }},
      {"calls", [](size_t n) { return Repeat("f(", n) + "a" + Repeat(")", n); }},
      {"call arguments", [](size_t n) { return Repeat("f(1,", n) + "a" + Repeat(")", n); }},
      {"objects", [](size_t n) { return Repeat("{a:", n) + "b" + Repeat("}", n); }},
      {"spreads", [](size_t n) { return Repeat("{...", n) + "b" + Repeat("}", n); }},
      {"indexes", [](size_t n) { return Repeat("a[", n) + "b" + Repeat("]", n); }},
      {"member chain", [](size_t n) { return "a" + Repeat(".b", n); }},
      {"call chain", [](size_t n) { return "f" + Repeat("()", n); }},
      {"unary minus", [](size_t n) { return Repeat("-", n) + "a"; }},
      {"not", [](size_t n) { return Repeat("!", n) + "a"; }},
      {"bitwise not", [](size_t n) { return Repeat("~", n) + "a"; }},
      {"sums", [](size_t n) { return "a" + Repeat("+a", n); }},
      {"conditionals", [](size_t n) { return Repeat("a?b:", n) + "c"; }},
      {"nested conditions", [](size_t n) { return Repeat("a?", n) + "b" + Repeat(":c", n); }},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const size_t deepest = DeepestAccepted(shape);
    // Every shape must reach at least 1000 levels before it is rejected.
    EXPECT_GE(deepest, 1000u);
    const Parsed at = ParseAndPrint(shape.make(deepest));
    EXPECT_EQ(0, at.result) << at.error;
    EXPECT_FALSE(at.ops.empty());
    // Past the step limit the tokenizer fails with a different message, so the past-the-limit
    // check runs only on texts shorter than kMaxSteps.
    if (shape.make(deepest + 1).size() < size_t(Tokenizer::kMaxSteps)) {
      const Parsed past = ParseAndPrint(shape.make(deepest + 1));
      EXPECT_EQ(-1, past.result);
      EXPECT_EQ("nesting too deep", past.error);
    }
  }
}

TEST(ExprRobustness, AttributeListNesting) {
  // With kMaxTreeDepth objects inside an attribute-list item, the depth limit must be crossed in
  // that form too.
  const size_t n = Parser::kMaxTreeDepth;
  const Parsed past = ParseAndPrint("a:" + Repeat("{a:", n) + "b" + Repeat("}", n), true);
  EXPECT_EQ(-1, past.result);
  EXPECT_EQ("nesting too deep", past.error);
  // A spread of 1000 nested arrays must still be accepted in attribute-list form.
  const Parsed spread = ParseAndPrint("..." + Repeat("[", 1000) + "b" + Repeat("]", 1000), true);
  EXPECT_EQ(0, spread.result) << spread.error;
}

struct ByteCase {
  const char* name;
  std::string source;
  int result;
  std::string error;
};

TEST(ExprRobustness, NonTextInput) {
  // One byte longer than the number of steps the tokenizer runs.
  const std::string steps(size_t(Tokenizer::kMaxSteps) + 1, 'a');
  // These cases pin the behaviour at byte level. A NUL ends the text, so "a\0+" parses as "a".
  // Invalid UTF-8 inside quotes is accepted, and bad bytes outside them are echoed raw in the
  // message.
  const ByteCase cases[] = {
      {"empty", "", 0, ""},
      {"only a comment", "/* x", 0, ""},
      {"a NUL byte ends the text", std::string("a\0+", 3), 0, ""},
      {"a NUL byte first", std::string("\0a", 2), 0, ""},
      {"byte 0xff", "\xff", -1, "unexpected `\xff` at pos0"},
      {"byte 0x80 after a name", "ab\x80", -1, "unexpected `\x80` at pos2"},
      {"invalid UTF-8 inside a string", "'\xc0\xff\xed\xa0\x80'", 0, ""},
      {"control byte", "a\x01", -1, "unexpected `\x01` at pos1"},
      {"a name longer than the tokenizer runs", steps, -1, "something must be wrong"},
      {"an unterminated string longer than the tokenizer runs", "'" + steps, -1,
       "something must be wrong"},
  };
  for (const ByteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = ParseAndPrint(c.source);
    EXPECT_EQ(c.result, p.result);
    EXPECT_EQ(c.error, p.error);
  }
}

// Every single byte and a few thousand random strings end in a tree or a
// message, in both forms.
TEST(ExprRobustness, EveryByteAndRandomBytes) {
  // Each of the 256 bytes is tried alone in both forms; it only has to give a tree or a non-empty
  // message.
  for (int b = 0; b < 256; ++b) {
    for (bool attrList : {false, true}) {
      const std::string source(1, static_cast<char>(b));
      const Parsed p = ParseAndPrint(source, attrList);
      EXPECT_TRUE(p.result == 0 || !p.error.empty()) << b;
    }
  }
  // sizeof minus one leaves out the array's terminating NUL when picking a byte.
  const char alphabet[] = "()[]{}.,:?!~-+*/%^&|<>=' \"\\ab1$\xff\n";
  // A fixed-seed xorshift sequence makes the random strings the same on every run.
  uint32_t x = 88172645u;
  for (int i = 0; i < 2000; ++i) {
    std::string source;
    // Lengths cycle from 1 to 40.
    const size_t length = 1 + i % 40;
    for (size_t k = 0; k < length; ++k) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      source += alphabet[x % (sizeof(alphabet) - 1)];
    }
    Parser parser;
    std::string error;
    // These parses run directly, outside RunWithStack, and odd iterations use the attribute-list
    // form.
    const int result = parser.Parse(source, "", 1, 1, error, i % 2 == 1);
    EXPECT_TRUE(result == 0 || result == -1) << source;
    // The error must be empty exactly when the parse succeeds.
    EXPECT_EQ(result == 0, error.empty()) << source;
  }
}

TEST(ExprRobustness, Deterministic) {
  // A text that mixes postfix chains, list and object literals, $global, unary operators and a
  // conditional; four parses of it must render identical ops.
  const std::string source = "a.b[c](d, e) + [x, {y: [1, z], ...w}][0] ? $global.g : !~-'s' * 1.5";
  const Parsed first = ParseAndPrint(source);
  ASSERT_EQ(0, first.result) << first.error;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(first.ops, ParseAndPrint(source).ops);
}

}  // namespace
}  // namespace EXPRLib
}  // namespace DEDU2
