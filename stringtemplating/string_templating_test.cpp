/*
 * Tests the template splitter through both entry points. Deal's table checks the result code, the
 * parts and the expression flag for quoted "}}", escaped quotes, extra braces, blank expressions
 * and unterminated openings. Split's table checks that the scan ends at the first NUL wherever it
 * falls, with some inputs longer than sixteen bytes. The last test checks that Deal appends to
 * existing parts and leaves a set flag set. Each outcome is rendered as one "L:"/"E:" string
 * joined by "|", so a single comparison covers both kinds and texts.
 */
#include "stringtemplating/string_templating.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using DEDU2::StringTemplating::Deal;
using DEDU2::StringTemplating::Part;
using DEDU2::StringTemplating::Split;
using DEDU2::StringTemplating::Token;

// Parts written as "L:text" for literal and "E:text" for expression parts,
// joined by "|".
std::string Describe(const std::vector<Token>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '|';
    // Any kind other than 1 prints as "L:", so only kind 1 shows as an expression.
    out += parts[i].kind == 1 ? "E:" : "L:";
    out += parts[i].text;
  }
  return out;
}

struct SplitCase {
  const char* text;
  int result;
  const char* parts;
  bool hasExpression;
};

TEST(Deal, SplitsTextIntoParts) {
  // For example, "x{{ }}y" gives two adjacent literals "L:x|L:y" with the flag false: the blank
  // expression appends nothing, yet it still splits the literal.
  const SplitCase cases[] = {
      {"", 0, "", false},
      {"abc", 0, "L:abc", false},
      {"a{{ b }}c", 0, "L:a|E:b|L:c", true},
      {"{{ '}}' }}", 0, "E:'}}'", true},
      {"{{ \"}}\" }}", 0, "E:\"}}\"", true},
      {"{{ 'a\\'}}' }}", 0, "E:'a\\'}}'", true},
      {"{{{a}}", 0, "E:{a", true},
      {"{{a}}}", 0, "E:a|L:}", true},
      {"x{{ }}y", 0, "L:x|L:y", false},
      {"x{{}}y", 0, "L:x|L:y", false},
      {"ab{{c", 1, "L:ab", false},
      {"a{{b}}c{{ 'd", 1, "L:a|E:b|L:c", true},
      {"{{ 'a\\", 1, "", false},
      {"{{\ta \t}}", 0, "E:a", true},
      {"{{\na\n}}", 0, "E:\na\n", true},
      {"{a} }", 0, "L:{a} }", false},
      {"}}", 0, "L:}}", false},
      {"{{a}}{{b}}", 0, "E:a|E:b", true},
      {"{{", 1, "", false},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<Token> parts;
    bool hasExpression = false;
    EXPECT_EQ(Deal(c.text, parts, hasExpression), c.result);
    EXPECT_EQ(Describe(parts), c.parts);
    EXPECT_EQ(hasExpression, c.hasExpression);
  }
}

// A value ends at its first NUL, wherever it falls: in literal text, between
// the braces, inside an expression or a string in one, after a backslash.
TEST(Split, EndsAtTheFirstNul) {
  using namespace std::string_view_literals;
  struct NulCase {
    std::string_view text;
    int result;
    const char* parts;
  };
  // In "a{{'b\\\0'}}" the backslash would step over the NUL, but the length is cut at the NUL
  // first, so the string never closes and the result is 1 with only "L:a".
  const NulCase cases[] = {
      {"\0"sv, 0, ""},
      {"ab\0{{c}}"sv, 0, "L:ab"},
      {"x{{a}}y\0z"sv, 0, "L:x|E:a|L:y"},
      {"{{a}}\0{{"sv, 0, "E:a"},
      {"a{\0{b}}"sv, 0, "L:a{"},
      {"a{{\0b}}"sv, 1, "L:a"},
      {"a{{b\0}}"sv, 1, "L:a"},
      {"a{{b}\0}"sv, 1, "L:a"},
      {"a{{'b\0'}}"sv, 1, "L:a"},
      {"a{{'b\\\0'}}"sv, 1, "L:a"},
      {"a{{\"b\\\0\"}}"sv, 1, "L:a"},
      {"0123456789abcdefghij\0{{"sv, 0, "L:0123456789abcdefghij"},
      {"0123456789abcdefghij{\0{"sv, 0, "L:0123456789abcdefghij{"},
      {"0123456789abcdef{{ 0123456789abcdef\0 }}"sv, 1, "L:0123456789abcdef"},
      {"{{ 0123456789abcdefghij }}0123456789abcdefghij\0}}"sv, 0,
       "E:0123456789abcdefghij|L:0123456789abcdefghij"},
      {"{{ '0123456789abcdefghij\0' }}"sv, 1, ""},
  };
  for (const NulCase& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    std::vector<Part> parts;
    bool hasExpression = false;
    EXPECT_EQ(Split(c.text, parts, hasExpression), c.result);
    // This builds the same form as Describe, since Split yields Part views, not Tokens.
    std::string described;
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i) described += '|';
      described += parts[i].kind == 1 ? "E:" : "L:";
      described += parts[i].text;
    }
    EXPECT_EQ(described, c.parts);
  }
}

TEST(Deal, AppendsAndNeverClearsTheFlag) {
  std::vector<Token> parts{Token{0, "old"}};
  // The flag starts true and plain text adds no expression, so it must still be true afterwards.
  bool hasExpression = true;
  EXPECT_EQ(Deal("plain", parts, hasExpression), 0);
  EXPECT_EQ(Describe(parts), "L:old|L:plain");
  EXPECT_TRUE(hasExpression);
}

}  // namespace
