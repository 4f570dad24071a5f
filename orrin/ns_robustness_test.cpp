// The script-module compiler against hostile input: every construct that nests
// is accepted to at least 1000 levels and rejected beyond the parser's limit
// with a positioned "nesting too deep"; runs that need no nesting (operator
// chains, statement lists) compile at any length; everything compiles inside
// the stack of the target platform; bytes that are no script text end in a
// message.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "orrin/compile_ns.h"
#include "orrin/ns_parser.h"
#include "tests/support/stack_budget.h"

namespace orrin {
namespace {

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct Compiled {
  int result = 0;
  std::string out;
};

Compiled Compile(const std::string& source) {
  Compiled c;
  qztest::RunWithStack([&] { c.result = compile_ns("m.qzs", "np_0", source, 1, c.out); });
  return c;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

struct Shape {
  const char* name;
  std::function<std::string(size_t)> make;  // a module with the construct nested n times
  size_t least = 1000;                      // levels that must be accepted
};

// Constructs that nest in the syntax tree.
const Shape kNested[] = {
    {"brackets", [](size_t n) { return "x = " + Repeat("(", n) + "1" + Repeat(")", n); }},
    {"code blocks", [](size_t n) { return Repeat("{", n) + Repeat("}", n); }},
    {"arrays", [](size_t n) { return "x = " + Repeat("[", n) + "1" + Repeat("]", n); }},
    {"objects", [](size_t n) { return "x = " + Repeat("{a:", n) + "1" + Repeat("}", n); }},
    // A function and the return in its body count as two levels, and so do a
    // do-while loop and its block.
    {"functions",
     [](size_t n) { return "x = " + Repeat("function(){return ", n) + "1" + Repeat("}", n); }},
    {"ifs", [](size_t n) { return Repeat("if (a) ", n) + "b = 1"; }},
    {"else ifs", [](size_t n) { return "if (a) b = 1\n" + Repeat("else if (a) b = 1\n", n); }},
    {"whiles", [](size_t n) { return Repeat("while (a) ", n) + "break"; }},
    {"fors", [](size_t n) { return Repeat("for (;;) ", n) + "break"; }},
    {"do whiles", [](size_t n) { return Repeat("do {", n) + "break" + Repeat("} while (a)\n", n); }},
    {"switches",
     [](size_t n) { return Repeat("switch (a) { case 1: ", n) + "break" + Repeat("}", n); }},
    {"not", [](size_t n) { return "x = " + Repeat("!", n) + "a"; }},
    {"minus", [](size_t n) { return "x = " + Repeat("- ", n) + "a"; }},
    {"typeof", [](size_t n) { return "x = " + Repeat("typeof ", n) + "a"; }},
    {"member chain", [](size_t n) { return "x = a" + Repeat(".b", n); }},
    {"nested index", [](size_t n) { return "x = " + Repeat("a[", n) + "1" + Repeat("]", n); }},
    {"nested calls", [](size_t n) { return "x = " + Repeat("f(", n) + "1" + Repeat(")", n); }},
    {"conditionals", [](size_t n) { return "x = " + Repeat("a ? b : ", n) + "c"; }},
    {"nested conditions",
     [](size_t n) { return "x = " + Repeat("a ? ", n) + "b" + Repeat(" : c", n); }},
};

// The largest n up to `most` for which `shape` compiles.
size_t DeepestAccepted(const Shape& shape, size_t most) {
  std::string out;
  if (compile_ns("m.qzs", "np_0", shape.make(most), 1, out) == 0) return most;
  size_t lo = 0, hi = most;
  while (lo + 1 < hi) {
    const size_t mid = (lo + hi) / 2;
    (compile_ns("m.qzs", "np_0", shape.make(mid), 1, out) == 0 ? lo : hi) = mid;
  }
  return lo;
}

TEST(NsRobustness, NestingLimitsAndStack) {
  for (const Shape& shape : kNested) {
    SCOPED_TRACE(shape.name);
    const size_t deepest = DeepestAccepted(shape, 4 * NSASTParse::kMaxNestingDepth);
    EXPECT_GE(deepest, shape.least);
    const Compiled at = Compile(shape.make(deepest));
    EXPECT_EQ(0, at.result) << at.out.substr(0, 200);
    EXPECT_EQ(0u, at.out.find("function np_0(){"));
    const Compiled past = Compile(shape.make(deepest + 1));
    EXPECT_EQ(141, past.result);
    EXPECT_EQ(0u, past.out.find("m.qzs:")) << past.out;
    EXPECT_TRUE(EndsWith(past.out, ":nesting too deep")) << past.out;
  }
}

// Runs that the parser builds without nesting compile at any length.
TEST(NsRobustness, LongRuns) {
  const size_t n = 100000;
  const Shape runs[] = {
      {"sums", [](size_t k) { return "x = 1" + Repeat(" + 1", k); }},
      {"mixed operators", [](size_t k) { return "x = a" + Repeat(" * b - c / d % e", k / 4); }},
      {"assignments", [](size_t k) { return "x" + Repeat(" = x", k); }},
      {"index chain", [](size_t k) { return "x = a" + Repeat("[1]", k); }},
      {"call chain", [](size_t k) { return "x = f" + Repeat("()", k); }},
      {"comparisons", [](size_t k) { return "x = a" + Repeat(" < b || c >= d && e", k / 4); }},
      {"comma operators", [](size_t k) { return "x = (a" + Repeat(", a", k) + ")"; }},
      {"statements", [](size_t k) { return Repeat("x = 1\n", k); }},
      {"var declarations", [](size_t k) { return "var a0 = 1" + Repeat(", a = 1", k); }},
      {"array elements", [](size_t k) { return "x = [1" + Repeat(", 1", k) + "]"; }},
      {"object entries", [](size_t k) { return "x = {a: 1" + Repeat(", a: 1", k) + "}"; }},
      {"call arguments", [](size_t k) { return "f(1" + Repeat(", 1", k) + ")"; }},
      {"switch cases", [](size_t k) { return "switch (a) {" + Repeat(" case 1: b = 1", k) + "}"; }},
  };
  for (const Shape& shape : runs) {
    SCOPED_TRACE(shape.name);
    const Compiled c = Compile(shape.make(n));
    EXPECT_EQ(0, c.result) << c.out.substr(0, 200);
  }
}

struct ByteCase {
  const char* name;
  std::string source;
  int result;
  std::string out;  // the whole message, or a prefix of the function text
};

TEST(NsRobustness, NonTextInput) {
  const std::string big(3 << 20, 'a');
  const ByteCase cases[] = {
      {"empty module", "", 0,
       "function np_0(){var nv_module={nv_exports:{}};;return nv_module.nv_exports;}"},
      {"a NUL byte ends the module", std::string("x = 1\0#", 7), 0, "function np_0(){"},
      {"a NUL byte inside a string", std::string("x = '\0'", 7), 0, "function np_0(){"},
      {"invalid UTF-8 outside a string", "x = \xff", 141, "m.qzs:1:5:Unexpected token `\xff`"},
      {"invalid UTF-8 inside a string", "x = '\xc0\xff\xed\xa0\x80'", 0, "function np_0(){"},
      {"a control byte", "x = \x01", 141, "m.qzs:1:5:Unexpected token `\x01`"},
      {"a 3 MiB name", "x = " + big, 0, "function np_0(){"},
      {"a 3 MiB string", "x = '" + big + "'", 0, "function np_0(){"},
      {"a 3 MiB comment", "/*" + big, 0, "function np_0(){"},
      {"an unterminated string", "x = '" + big, 0, "function np_0(){"},
  };
  for (const ByteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Compiled r = Compile(c.source);
    EXPECT_EQ(c.result, r.result);
    if (c.result == 0) {
      EXPECT_EQ(0u, r.out.find(c.out)) << r.out.substr(0, 200);
    } else {
      EXPECT_EQ(c.out, r.out);
    }
  }
}

// Random bytes, drawn from the language's punctuation and from all 256
// values, end in a function text or a positioned message.
TEST(NsRobustness, RandomBytes) {
  const char script[] =
      "(){}[];,.:?=+-*/%&|^!~<>'\"\\ \n\tvar if else for while do function "
      "return break switch case typeof a 1 ";
  uint32_t x = 2463534242u;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (int i = 0; i < 2000; ++i) {
    std::string source;
    const size_t length = 1 + next() % 200;
    for (size_t k = 0; k < length; ++k) {
      source +=
          i % 4 == 3 ? static_cast<char>(next() & 0xff) : script[next() % (sizeof(script) - 1)];
    }
    std::string out;
    const int result = compile_ns("m.qzs", "np_0", source, 1, out);
    SCOPED_TRACE(source);
    if (result == 0) {
      EXPECT_EQ(0u, out.find("function np_0(){"));
    } else {
      EXPECT_EQ(141, result);
      EXPECT_EQ(0u, out.find("m.qzs:")) << out;
    }
  }
}

TEST(NsRobustness, Deterministic) {
  const std::string source =
      "var f = require('./util.qzs')\n"
      "function g(a, b) { var t = a[b] + a[b][1]; return arguments.length ? t : f.x(a) }\n"
      "for (var i = 0; i < 3; i++) { switch (i) { case 1: continue; default: break } }\n"
      "module.exports = { g: g, m: Math.max(1, 2), s: this.s }\n";
  const Compiled first = Compile(source);
  ASSERT_EQ(0, first.result) << first.out;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(first.out, Compile(source).out);
}

}  // namespace
}  // namespace orrin
