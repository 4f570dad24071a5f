/*
 * Tests the expression parser through Parse, GetParsed, DumpTree, ParseByTable and RenderOps.
 * Table-driven cases check the dumped tree for precedence, associativity, postfix chains, lists,
 * objects and the attribute-list form, and they check the error messages and the depth limit. A
 * failed Parse must leave GetParsed null, including after an earlier success on the same parser. A
 * seeded random test builds grammar expressions, cut and spliced variants, and token soup, and
 * requires the direct parse and the table parse to agree on the result, the message, the dump and
 * the rendered ops.
 */
#include "exprparser/expr_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using DEDU2::EXPRLib::DumpTree;
using DEDU2::EXPRLib::Parser;

// One tree case: the text, whether it is parsed as an attribute list (items such as `a: 1`, `b`
// and `...c` separated by commas, with no braces), and the exact DumpTree output expected.
struct TreeCase {
  const char* source;
  bool attrListForm;
  const char* tree;
};

TEST(ExprParser, BuildsTrees) {
  // The dumps show binary operators nesting to the left ("a - b - c") and `?:` nesting to the
  // right. Argument and list items build a left-nested OP_LIST_CONCAT chain whose innermost node
  // holds the first item. An empty text or one holding only a comment dumps as "()".
  const TreeCase cases[] = {
      {"a", false, "OP_PATH(a)"},
      {"1", false, "1"},
      {"a + b * c", false, "+(OP_PATH(a),*(OP_PATH(b),OP_PATH(c)))"},
      {"a - b - c", false, "-(-(OP_PATH(a),OP_PATH(b)),OP_PATH(c))"},
      {"(a + b) * c", false, "*(+(OP_PATH(a),OP_PATH(b)),OP_PATH(c))"},
      {"a ? b : c ? d : e", false,
       "?:(OP_PATH(a),OP_PATH(b),?:(OP_PATH(c),OP_PATH(d),OP_PATH(e)))"},
      {"a ? b ? c : d : e", false,
       "?:(OP_PATH(a),?:(OP_PATH(b),OP_PATH(c),OP_PATH(d)),OP_PATH(e))"},
      {"a.b[c](d, e)", false,
       "OP_FUNC(OP_DICT(OP_DICT(OP_PATH(a),b),OP_PATH(c)),"
       "OP_LIST_CONCAT(OP_LIST_CONCAT(OP_PATH(d)),OP_PATH(e)))"},
      {"f()", false, "OP_FUNC(OP_PATH(f),OP_LIST_CONCAT())"},
      {"[]", false, "OP_LIST(OP_LIST_CONCAT())"},
      {"[a ? b : c, d]", false,
       "OP_LIST(OP_LIST_CONCAT(OP_LIST_CONCAT(?:(OP_PATH(a),OP_PATH(b),OP_PATH(c))),OP_PATH(d)))"},
      {"[1][0]", false, "OP_DICT(OP_LIST(OP_LIST_CONCAT(1)),0)"},
      {"{a, b: 1, ...c}", false,
       "OP_DICT_CONCAT(OP_DICT_CONCAT(OP_MAKE_DICT(a),OP_MAKE_DICT(b,1)),OP_EXPAND(OP_PATH(c)))"},
      {"a: 1, b", true, "OP_DICT_CONCAT(OP_MAKE_DICT(a,1),OP_MAKE_DICT(b))"},
      {"...a", true, "OP_EXPAND(OP_PATH(a))"},
      {"!-a", false, "!(-(OP_PATH(a)))"},
      {"--a", false, "-(-(OP_PATH(a)))"},
      {"!~!a", false, "!(~(!(OP_PATH(a))))"},
      {"a || b && c | d ^ e & f == g < h << i + j * k", false,
       "||(OP_PATH(a),&&(OP_PATH(b),|(OP_PATH(c),^(OP_PATH(d),&(OP_PATH(e),==(OP_PATH(f),"
       "<(OP_PATH(g),<<(OP_PATH(h),+(OP_PATH(i),*(OP_PATH(j),OP_PATH(k)))))))))))"},
      {"a * b + c << d > e === f & g ^ h | i && j || k", false,
       "||(&&(|(^(&(===(>(<<(+(*(OP_PATH(a),OP_PATH(b)),OP_PATH(c)),OP_PATH(d)),OP_PATH(e)),"
       "OP_PATH(f)),OP_PATH(g)),OP_PATH(h)),OP_PATH(i)),OP_PATH(j)),OP_PATH(k))"},
      {"a <= b >= c", false, ">=(<=(OP_PATH(a),OP_PATH(b)),OP_PATH(c))"},
      {"a != b !== c", false, "!==(!=(OP_PATH(a),OP_PATH(b)),OP_PATH(c))"},
      {"a >> b << c", false, "<<(>>(OP_PATH(a),OP_PATH(b)),OP_PATH(c))"},
      {"a / b % c", false, "%(/(OP_PATH(a),OP_PATH(b)),OP_PATH(c))"},
      {"/* only */", false, "()"},
      {"", true, "()"},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.source);
    Parser parser;
    std::string error;
    // Parse returns 0 on success, and the message is streamed out on failure. ASSERT_EQ returns
    // from the whole test, so a failing case also skips every case after it.
    ASSERT_EQ(parser.Parse(c.source, "", 1, 1, error, c.attrListForm), 0) << error;
    std::string dump;
    // GetParsed is dereferenced only after the assertion above, because it is null after a
    // failure.
    DumpTree(*parser.GetParsed(), dump);
    EXPECT_EQ(dump, c.tree);
  }
}

// One error case: the text, the form it is parsed in, and the exact message Parse must leave in
// `error`.
struct ErrorCase {
  std::string source;
  bool attrListForm;
  std::string message;
};

TEST(ExprParser, ReportsErrors) {
  // Grammar errors read "unexpected token `x`" or "error at token `x`", and `$` stands for the end
  // of the text. Byte-level errors read "unexpected `c` at posN" with a zero-based offset, so for
  // "x = 1" the space after the lone `=` is reported at pos3.
  const ErrorCase cases[] = {
      {"a: 1, b", false, "error at token `:`"},    {"(a).b", false, "unexpected token `.`"},
      {"{}", false, "unexpected token `}`"},       {"[a,]", false, "unexpected token `]`"},
      {"a b", false, "unexpected token `b`"},      {"a +", false, "unexpected token `$`"},
      {"a.true", false, "error at token `true`"},  {"-!a", false, "unexpected token `!`"},
      {"1(2)", false, "unexpected token `(`"},     {"'s'.length", false, "unexpected token `.`"},
      {"{a: 1}.a", false, "unexpected token `.`"}, {"(a", false, "error at token `$`"},
      {"a ? b", false, "error at token `$`"},      {"{'a': 1}", false, "unexpected token `'a'`"},
      {"a, b", false, "error at token `,`"},       {"a b", true, "unexpected token `b`"},
      {"1", true, "unexpected token `1`"},         {"f(a,)", false, "unexpected token `)`"},
      {"x = 1", false, "unexpected ` ` at pos3"},  {"a #", false, "unexpected `#` at pos2"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.source);
    Parser parser;
    std::string error;
    // Every error case must return -1 and leave no parsed tree behind.
    EXPECT_EQ(parser.Parse(c.source, "", 1, 1, error, c.attrListForm), -1);
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(static_cast<void*>(parser.GetParsed()), nullptr);
  }
}

// One parser is reused here: the failed second Parse must drop the tree of the first one rather
// than keep it.
TEST(ExprParser, FailureClearsAnEarlierResult) {
  Parser parser;
  std::string error;
  ASSERT_EQ(parser.Parse("a", "", 1, 1, error), 0);
  EXPECT_EQ(parser.Parse("a +", "", 1, 1, error), -1);
  EXPECT_EQ(static_cast<void*>(parser.GetParsed()), nullptr);
}

// Concatenates `n` copies of `s`; n of zero or less gives an empty string.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One depth case: a label for the trace, the text, and the expected Parse result (0 or -1).
struct NestingCase {
  const char* what;
  std::string source;
  int result;
};

// Each array or call level adds two tree levels, an object or unary minus one,
// a parenthesis none; the innermost path adds two (OP_PATH and its name).
TEST(ExprParser, LimitsTreeDepth) {
  const int limit = Parser::kMaxTreeDepth;
  // Array levels cost two each and the innermost path two more, so `arrays` levels reach
  // 2*arrays+2, which is at most the limit. If the limit were 100, 49 arrays reach exactly 100,
  // while 50 reach 102 and fail.
  const int arrays = (limit - 2) / 2;
  // The other cases follow the same count. limit-1 objects reach limit+1. limit-2 minus signs
  // reach exactly the limit. limit-1 left-nested sums reach limit+1. 5000 parentheses still parse,
  // because they add no level.
  const NestingCase cases[] = {
      {"arrays at the limit", Repeat("[", arrays) + "a" + Repeat("]", arrays), 0},
      {"arrays past the limit", Repeat("[", arrays + 1) + "a" + Repeat("]", arrays + 1), -1},
      {"calls at the limit", Repeat("f(", arrays) + "a" + Repeat(")", arrays), 0},
      {"calls past the limit", Repeat("f(", arrays + 1) + "a" + Repeat(")", arrays + 1), -1},
      {"objects past the limit", Repeat("{a:", limit - 1) + "b" + Repeat("}", limit - 1), -1},
      {"minus at the limit", Repeat("-", limit - 2) + "a", 0},
      {"minus past the limit", Repeat("-", limit - 1) + "a", -1},
      {"sums past the limit", "a" + Repeat("+a", limit - 1), -1},
      {"parentheses add no depth", Repeat("(", 5000) + "a" + Repeat(")", 5000), 0},
  };
  for (const NestingCase& c : cases) {
    SCOPED_TRACE(c.what);
    Parser parser;
    std::string error;
    EXPECT_EQ(parser.Parse(c.source, "", 1, 1, error), c.result);
    // The error stays empty on success; every rejection here must be reported as "nesting too
    // deep".
    EXPECT_EQ(error, c.result ? "nesting too deep" : "");
  }
}

// A random expression of the grammar, at most `depth` levels deep.
std::string RandomExpr(std::mt19937& rng, int depth) {
  // Returns a value in [0, n).
  auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
  static const char* const kLeaves[] = {"a", "b1", "$x", "_y", "1", "2.5", ".5", "'s'",
                                        "\"t\"", "true", "null", "undefined", "false"};
  static const char* const kBinary[] = {"||", "&&", "|", "^", "&", "==", "!=", "===", "!==",
                                        "<", "<=", ">", ">=", "<<", ">>", "+", "-", "*",
                                        "/", "%"};
  if (depth <= 0) return kLeaves[pick(13)];
  const int d = depth - 1;
  // Only 2 of the 14 picks make a binary operator; picks 9 to 13 fall to the default and give a
  // leaf, so trees are often shallower than `depth`.
  switch (pick(14)) {
    case 0:
    case 1:
      return RandomExpr(rng, d) + " " + kBinary[pick(20)] + " " + RandomExpr(rng, d);
    case 2:
      return RandomExpr(rng, d) + " ? " + RandomExpr(rng, d) + " : " + RandomExpr(rng, d);
    case 3:
      // "!" is chosen half the time, "~" and "-" a quarter each.
      return std::string(pick(2) ? "!" : pick(2) ? "~" : "-") + RandomExpr(rng, d);
    case 4:
      return "(" + RandomExpr(rng, d) + ")";
    case 5:
      return "a.b" + std::string(pick(2) ? "[" + RandomExpr(rng, d) + "]" : ".c");
    case 6: {
      std::string call = "f(";
      // Makes zero to two arguments, with commas between them and none after the last.
      for (int i = pick(3); i > 0; --i) call += RandomExpr(rng, d) + (i > 1 ? ", " : "");
      return call + ")";
    }
    case 7: {
      std::string list = "[";
      for (int i = pick(3); i > 0; --i) list += RandomExpr(rng, d) + (i > 1 ? "," : "");
      // The list is sometimes followed by an index "[0]".
      return list + "]" + (pick(2) ? "[0]" : "");
    }
    case 8: {
      std::string dict = "{";
      for (int i = pick(3) + 1; i > 0; --i) {
        // Makes one to three items. Each is a spread a third of the time, otherwise a shorthand
        // key "k" or a "k: value" pair with equal odds.
        dict += pick(3) == 0 ? "..." + RandomExpr(rng, d) : pick(2) ? "k" : "k: " + RandomExpr(rng, d);
        if (i > 1) dict += ", ";
      }
      return dict + "}";
    }
    default:
      return kLeaves[pick(13)];
  }
}

// Token soup: any of the tokens in any order, mostly not an expression.
std::string RandomTokens(std::mt19937& rng) {
  static const char* const kTokens[] = {
      "a", "1", "'s'", "true", "!", "~", "-", "+", "*", "?", ":", ",", ".", "...", "(", ")",
      "[", "]", "{", "}", "==", "<", ">>", "&&", "||", "|", "^", "&", "/*c*/", " "};
  std::string text;
  // Joins one to eight tokens, each followed by a space.
  for (int i = int(rng() % 8u) + 1; i > 0; --i) text += kTokens[rng() % 30u] + std::string(" ");
  return text;
}

// Parse tries a direct parse before the table; whatever the text, the two
// must agree on the result, the message and the tree.
TEST(ExprParser, DirectParseAgreesWithTheTable) {
  // A fixed seed keeps the texts the same on every run; std::mt19937 is fully specified by the
  // standard.
  std::mt19937 rng(20261213);
  std::vector<std::pair<std::string, bool>> texts;
  for (int i = 0; i < 3000; ++i) {
    const std::string e = RandomExpr(rng, int(rng() % 5u));
    texts.emplace_back(e, false);
    // The same expression used as a value, a spread and a shorthand inside an attribute list.
    texts.emplace_back("k: " + e + ", ...k, j", true);
    // Cut or doubled somewhere: mostly invalid.
    std::string cut = e;
    // Removes up to three bytes at a position from 0 to size. A position equal to the size is
    // valid, and a count past the end only truncates.
    cut.erase(rng() % (cut.size() + 1), rng() % 4u);
    texts.emplace_back(cut, false);
    texts.emplace_back(cut, true);
    // Appends a suffix of the expression to itself, which is mostly invalid.
    texts.emplace_back(e + e.substr(rng() % (e.size() + 1)), false);
    texts.emplace_back(RandomTokens(rng), i % 2 == 0);
  }
  const int deep = 300;
  // Fixed deep and long texts compare the two paths well beyond the depth-4 random expressions.
  texts.emplace_back(Repeat("(", deep) + "a" + Repeat(")", deep), false);
  texts.emplace_back(Repeat("[", deep) + "a" + Repeat("]", deep), false);
  texts.emplace_back(Repeat("!", deep) + "a", false);
  texts.emplace_back(Repeat("-", 3000) + "a", false);
  texts.emplace_back(Repeat("a ? b : ", deep) + "c", false);
  texts.emplace_back(Repeat("a.", 3000) + "b", false);
  texts.emplace_back(Repeat("k: {", deep) + "a" + Repeat("}", deep), true);
  for (const auto& [text, attrListForm] : texts) {
    SCOPED_TRACE(text);
    Parser direct;
    Parser table;
    std::string directError;
    std::string tableError;
    // The shorter Parse overload omits the name and position arguments of the other tests.
    const int directResult = direct.Parse(text, directError, attrListForm);
    ASSERT_EQ(directResult, table.ParseByTable(text, tableError, attrListForm));
    ASSERT_EQ(directError, tableError);
    // Failed parses have no tree, so only the result and the message are compared for them.
    if (directResult != 0) continue;
    std::string directDump;
    std::string tableDump;
    DumpTree(*direct.GetParsed(), directDump);
    DumpTree(*table.GetParsed(), tableDump);
    ASSERT_EQ(directDump, tableDump);
    std::string directOps;
    std::string tableOps;
    bool directData = false;
    bool tableData = false;
    // RenderOps also reports whether the ops read data, and that flag must agree between the two
    // paths too.
    direct.RenderOps(directOps, directData);
    table.RenderOps(tableOps, tableData);
    ASSERT_EQ(directOps, tableOps);
    ASSERT_EQ(directData, tableData);
  }
}

}  // namespace
