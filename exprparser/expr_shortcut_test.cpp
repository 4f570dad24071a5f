/*
 * Checks RenderCommonOpsAt against the full parser. For each row of a table, the shortcut writes
 * into a buffer after a two-byte prefix. A row marked common must then parse without error, and
 * the parser's RenderOps output, prefix included, must equal the shortcut's bytes up to the
 * returned end, with the same data flag. A row not marked common must return kNotCommon. A second
 * test checks that an over-long text is refused.
 */
#include "exprparser/expr_shortcut.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "exprparser/expr_parser.h"

namespace {

using DEDU2::EXPRLib::kNotCommon;
using DEDU2::EXPRLib::Parser;
using DEDU2::EXPRLib::RenderCommonOpsAt;

// One row of the table: the text, whether the shortcut must take it, and whether both sides read
// it as the inside of an object literal.
struct ShapeCase {
  std::string_view source;
  bool common;  // written by the shortcut; otherwise left to the parser
  // With it, "k: 'v'" is taken and "1" is refused; without it, "a: 1" is left to the parser.
  bool attrListForm = false;
};

// Every text the shortcut takes gets the very bytes of a parse and print, and
// the data flag with them; the texts it leaves include all the parser refuses.
TEST(ExprShortcut, WritesWhatTheParserWrites) {
  using namespace std::string_view_literals;
  // The sv suffix on "a\0b" keeps the NUL inside the view; a plain literal would convert to a view
  // that ends before it.
  const ShapeCase cases[] = {
      // Names, member paths and literals.
      {"a", true},
      {" a ", true},
      {"\ta\r\n", true},
      {"_a$1", true},
      {"$global", true},
      {"$global.x", true},
      {"a.$global", true},
      {"a.b.c", true},
      {" a.b.c\n", true},
      {"a.b .c", true},
      {"$global.$global", true},
      {"a1.b2.c3_", true},
      {"a . b", true},
      {"a[0].b", true},
      {"a[i]", true},
      {"a[b.c][0]", true},
      {"a['k']", true},
      {"a[true]", true},
      {"true", true},
      {"null", true},
      {"undefined", true},
      {"3", true},
      {"1.5", true},
      {"1.", true},
      {".5", true},
      {"'s'", true},
      {"\"s\"", true},
      {"''", true},
      // Unary and binary operators, conditionals.
      {"-a", true},
      {"-a.b", true},
      {"!a[0]", true},
      {"-1", true},
      {"a - -b", true},
      {"a * !b", true},
      {"a+b", true},
      {"a.b % 2", true},
      {"a === 'x'", true},
      {"a !== null", true},
      {"a != b", true},
      {"a == b", true},
      {"a <= b", true},
      {"a << b", true},
      {"a >> b", true},
      {"a >= b", true},
      {"a && b", true},
      {"a || 0.5", true},
      {"a & b", true},
      {"a | b", true},
      {"a ^ b", true},
      {"a / b", true},
      {"a < b", true},
      {"a > b", true},
      {"a ? 'x' : ''", true},
      {"a.b > 1 ? 'x' : b", true},
      {"!a ? -b : c", true},
      {"a[b ? 0 : 1]", true},
      // Precedence, brackets, calls and lists.
      {"a + b * c", true},
      {"a * b - c", true},
      {"a - b - c", true},
      {"(a + b) / 2", true},
      {"a || b && c | d ^ e & f == g < h << i + j * k", true},
      {"a * b + c << d > e != f & g ^ h | i && j || k", true},
      {"a === b || c !== d", true},
      {"(a)", true},
      {"((a.b))", true},
      {"f(a)", true},
      {"f()", true},
      {"a.b()", true},
      {"f(a, 'b')(c)", true},
      {"a.b((c + d) / 2)", true},
      {"f(-a)", true},
      {"~a", true},
      {"!!a", true},
      {"!-a", true},
      {"- -a", true},
      {"!~a", true},
      {"[1]", true},
      {"[]", true},
      {"[1, a][i ? 0 : 1]", true},
      {"[1].length", true},
      {"a ? b ? c : d : e", true},
      {"a ? b : c ? d : e", true},
      {"a ? b : c ? d : e ? f : g", true},
      {"(a || b % 2 == 0) ? 'x' : ''", true},
      // Objects, and the inside of an object literal.
      {"{a: 1}", true},
      {"f({a})", true},
      {"{$global}", true},
      {"{a, b: c.d, ...e}", true},
      {"{...{k: 'v'}}", true},
      {"a, b: 1 + 2, ...c", true, true},
      {"k: 'v'", true, true},
      {"k", true, true},
      {"$global: 1", true, true},
      {"...a ? b : c", true, true},
      // Left to the parser: shapes it does not take.
      {"((((((((((((((((((a))))))))))))))))))", false},
      {"'x<y'", false},
      {"'it\\'s'", false},
      {"\"it's\"", false},
      {"a /* note */", false},
      {"", false},
      {"  ", false},
      // Left to the parser: texts it refuses or words a message for.
      {"a.true.b", false},
      {"null.x", false},
      {"'s'.length", false},
      {"a.5", false},
      {"a..b", false},
      {"...a", false},
      {"1a", false},
      {"a b", false},
      {"a.", false},
      {"a.b.", false},
      {".a", false},
      {"a.b.null", false},
      {"a[", false},
      {"a[0", false},
      {"a = b", false},
      {"a <<= b", false},
      {"a ?", false},
      {"a ? b", false},
      {"-", false},
      {"a +", false},
      {"'open", false},
      {"'cut\n", false},
      {"a, b", false},
      {"a(", false},
      {"a(b", false},
      {"a(b,)", false},
      {"[1,]", false},
      {"(a", false},
      {"()", false},
      {"a)", false},
      {"-!a", false},
      {"a ? b :", false},
      {"a[1,2]", false},
      {"a.b.(c)", false},
      {"{a: 1}.b", false},
      {"{1: a}", false},
      {"{true}", false},
      {"{a b}", false},
      {"{a: }", false},
      {"{..a}", false},
      {"[...a]", false},
      {"a ... b", false},
      {"a ...$^ c", false},
      {"{a: b ... c}", false},
      {"a: b ... c", false, true},
      {"{a,}", false},
      {"a: 1", false},
      {"k:", false, true},
      {"...", false, true},
      {"a: 1,", false, true},
      {"1", false, true},
      {"a # b", false},
      {"a\0b"sv, false},
      {"\xe4\xb8\xad", false},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(std::string(c.source));
    // The prefix and an `at` of 2 test that the bytes before `at` are kept: the expected text
    // starts with the same prefix, so an overwritten prefix fails the comparison.
    std::string buffer = "Z(";
    bool shortcutData = false;
    const size_t end = RenderCommonOpsAt(c.source, c.attrListForm, buffer, 2, shortcutData);
    // For a refused text only the return value is checked, since the bytes past `at` may have been
    // written over.
    if (!c.common) {
      EXPECT_EQ(end, kNotCommon);
      continue;
    }
    // A failed ASSERT returns from the whole test, so the rows after it are not run.
    ASSERT_NE(end, kNotCommon);
    Parser parser;
    std::string error;
    // Every text the shortcut takes must also be accepted by the parser; its message is shown on
    // failure.
    ASSERT_EQ(parser.Parse(c.source, error, c.attrListForm), 0) << error;
    std::string expected = "Z(";
    bool parsedData = false;
    parser.RenderOps(expected, parsedData);
    // Only up to `end`: the shortcut may leave the buffer longer than its text, and those extra
    // bytes are of no use.
    EXPECT_EQ(buffer.substr(0, end), expected);
    EXPECT_EQ(shortcutData, parsedData);
  }
}

// A text past the length the shortcut takes is left to the parser.
TEST(ExprShortcut, LeavesLongTexts) {
  std::string buffer;
  bool dataDependent = false;
  // 403 bytes: "a", 200 spaces, ".b", 200 spaces. The same path with single spaces, "a . b", is
  // taken in the table above, so the refusal here comes from the length.
  const std::string path = "a" + std::string(200, ' ') + ".b" + std::string(200, ' ');
  EXPECT_EQ(RenderCommonOpsAt(path, false, buffer, 0, dataDependent), kNotCommon);
}

}  // namespace
