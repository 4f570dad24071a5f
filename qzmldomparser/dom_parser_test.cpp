/*
 * Tests for the QZML parser, mostly run end to end: each case parses a string and compares either
 * the whole dump that Print writes from the root or the error message that Parse returns. Each
 * tree case runs twice, once with plain nodes and once with pooled ones, and both must print the
 * same. Some tests fill a Parser's tokens straight from a Tokenizer and call Error directly,
 * setting position and endToken by hand as Parse would. The last tests check Token's
 * attribute-content and predicate helpers and QZMLDom::ToCamelStyle on their own.
 */
#include "qzmldomparser/dom_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "qzmldomparser/dom_tokenizer.h"

namespace DEDU2 {
namespace DOMLib {
namespace {

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The source holds the text plus a trailing NUL, as Parse's own copy of strlen+1 bytes does, while
// length counts only the text.
Token MakeToken(const std::string& text) {
  Token t;
  t.source = ozk::shared_ptr<std::string>(new std::string(text + '\0'));
  t.length = static_cast<int>(text.size());
  return t;
}

// With poolNodes set, the nodes come from the thread's NodePool, whose blocks are never given
// back, so each pooled call here keeps its memory until the test process ends.
std::string DumpOf(const char* input, const char* prefix = "", bool poolNodes = false) {
  Parser parser;
  parser.poolNodes = poolNodes;
  std::string error;
  std::vector<Token> scripts;
  // A failed parse yields the message instead of a dump, so a tree case that unexpectedly fails
  // still shows why in the mismatch.
  if (parser.Parse(input, error, "f.qzml", scripts) != 0) return "error: " + error;
  std::ostringstream out;
  parser.GetParsed()->Print(0, prefix, out);
  return out.str();
}

std::string ErrorOf(const std::string& input) {
  Parser parser;
  std::string error;
  std::vector<Token> scripts;
  if (parser.Parse(input.c_str(), error, "f.qzml", scripts) == 0) return "no error";
  return error;
}

// Every dump starts with this line for the synthetic root at position 0, 0; an input that yields
// no nodes prints only it.
const char kRoot[] = "pos: 0, 0 tag: root, attr: icn:, icc: 0, ivwn: \n";

struct TreeCase {
  const char* input;
  std::string dump;  // Print of the root, level 0, empty prefix
};

const TreeCase kTreeCases[] = {
    {"", kRoot},
    // Blank text and comments make no node.
    {" \n\t<!-- c -->\r\n", kRoot},
    {"<a x y=\"1\" x='2'/>",
     std::string(kRoot) + "  pos: 1, 2 tag: a, attr: x->'2' -1 y->\"1\" -1 icn:, icc: 0, ivwn: \n"},
    {"<a z></a>", std::string(kRoot) + "  pos: 1, 2 tag: a, attr: z-> -1 icn:, icc: 0, ivwn: \n"},
    // Attributes come out in name order; a repeated name keeps its last value,
    // with a short list and with one long enough to be sorted another way.
    {"<a c=\"1\" b a=\"2\" c=\"3\" b=\"4\"/>",
     std::string(kRoot) +
         "  pos: 1, 2 tag: a, attr: a->\"2\" -1 b->\"4\" -1 c->\"3\" -1 icn:, icc: 0, ivwn: \n"},
    {"<a r=\"1\" q p o n m l k j i h g f e d c b a r=\"2\"/>",
     std::string(kRoot) +
         "  pos: 1, 2 tag: a, attr: a-> -1 b-> -1 c-> -1 d-> -1 e-> -1 f-> -1 g-> -1 h-> -1 "
         "i-> -1 j-> -1 k-> -1 l-> -1 m-> -1 n-> -1 o-> -1 p-> -1 q-> -1 r->\"2\" -1 icn:, icc: 0, "
         "ivwn: \n"},
    // '=' without a quoted value loses the attribute.
    {"<a x= y=\"1\"/>",
     std::string(kRoot) + "  pos: 1, 2 tag: a, attr: y->\"1\" -1 icn:, icc: 0, ivwn: \n"},
    {"<a aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/>",
     std::string(kRoot) +
         "  pos: 1, 2 tag: a, attr: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-> -1 icn:, icc: 0, ivwn: \n"},
    {"<a>\n  <b/>\n  t {{x}}\n</a>",
     std::string(kRoot) + "  pos: 1, 2 tag: a, attr: icn:, icc: 0, ivwn: \n" +
         "    pos: 2, 4 tag: b, attr: icn:, icc: 0, ivwn: \n" +
         "    pos: 2, 7 tag: TEXTNODE, pos: 2, 7, len: 11, \n  t {{x}}\nicn:, icc: 0, ivwn: \n"},
    {"x<a/>y", std::string(kRoot) + "  pos: 1, 1 tag: TEXTNODE, pos: 1, 1, len: 1, xicn:, icc: 0, ivwn: \n" +
                   "  pos: 1, 3 tag: a, attr: icn:, icc: 0, ivwn: \n" +
                   "  pos: 1, 6 tag: TEXTNODE, pos: 1, 6, len: 1, yicn:, icc: 0, ivwn: \n"},
    // A value cut at a newline keeps its opening quote.
    {"<a x=\"1\n y/>",
     std::string(kRoot) + "  pos: 1, 2 tag: a, attr: x->\"1 -1 y-> -1 icn:, icc: 0, ivwn: \n"},
    // Script elements leave the tree.
    {"<qzs>var a;</qzs><b/>", std::string(kRoot) + "  pos: 1, 19 tag: b, attr: icn:, icc: 0, ivwn: \n"},
};

TEST(Parser, Trees) {
  for (const TreeCase& c : kTreeCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(DumpOf(c.input), c.dump);
    // The same expected dump for the pooled run proves that pooling changes only where nodes live,
    // not the tree.
    EXPECT_EQ(DumpOf(c.input, "", true), c.dump);
  }
}

// Nodes made in pooled blocks make the same tree, across many blocks too.
TEST(Parser, PooledNodesMakeTheSameTree) {
  // Each repeat makes three nodes (a, b and the text), so 2000 repeats give 6000 node lines plus
  // the root line counted below.
  const std::string many = Repeat("<a k=\"v\"><b/>text</a>", 2000);
  const std::string dump = DumpOf(many.c_str());
  // The root, then an element, its child and its text per repeat.
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 1 + 3 * 2000);
  EXPECT_EQ(DumpOf(many.c_str(), "", true), dump);
}

TEST(Parser, DumpWithPrefix) {
  EXPECT_EQ(DumpOf("<view class=\"c\">Hi {{name}}</view>", "//"),
            "//pos: 0, 0 tag: root, attr: icn:, icc: 0, ivwn: \n"
            "//  pos: 1, 2 tag: view, attr: class->\"c\" -1 icn:, icc: 0, ivwn: \n"
            "//    pos: 1, 17 tag: TEXTNODE, pos: 1, 17, len: 11, Hi {{name}}icn:, icc: 0, ivwn: \n");
}

// Line breaks inside texts and values are followed by the prefix again, so a
// dump written behind "//" stays a comment whatever the template holds.
TEST(Parser, DumpKeepsPrefixAfterLineBreaks) {
  // The text node's length is 14: "l1\nl2\r\nl3" is 9 bytes, the three-byte sequence after l3 adds
  // 3 and "l4" adds 2; the prefix follows each of the three breaks, and CRLF counts as one.
  EXPECT_EQ(DumpOf("<a x=\"1\r2\">l1\nl2\r\nl3" "\xE2\x80\xA8" "l4</a>", "//"),
            "//pos: 0, 0 tag: root, attr: icn:, icc: 0, ivwn: \n"
            "//  pos: 1, 2 tag: a, attr: x->\"1\r//2\" -1 icn:, icc: 0, ivwn: \n"
            "//    pos: 1, 12 tag: TEXTNODE, pos: 1, 12, len: 14, l1\n//l2\r\n//l3"
            "\xE2\x80\xA8" "//l4icn:, icc: 0, ivwn: \n");
}

struct ErrorCase {
  std::string input;
  std::string message;
};

// When the input ends inside an element, Error is given that element's name token, so "<a><b>"
// reports column 5, the `b`, rather than the end of input.
const ErrorCase kErrorCases[] = {
    {"<a><b></a>", "f.qzml:1:9: expect end-tag `b`., near `a`"},
    {"<a>", "f.qzml:1:2: end tag missing, near `a`"},
    {"<a><b>", "f.qzml:1:5: end tag missing, near `b`"},
    {"<a>\n  text", "f.qzml:1:2: end tag missing, near `a`"},
    {"</a>", "f.qzml:1:1: get tag end without start, near `</`"},
    {"<a></a></b>", "f.qzml:1:8: get tag end without start, near `</`"},
    {"<a></a x>", "f.qzml:1:8: unexpected token, near `x`"},
    {"<a " + Repeat("a", 32) + "/>", "f.qzml:1:4: unexpected attribute name, near `aaaaaaa...`"},
    {"<a \"x\">", "f.qzml:1:4: unexpected attribute name, near `\"x\"`"},
    {"<a!b>", "f.qzml:1:3: unexpected attribute name, near `!b`"},
    // "b" ends at the '.', which starts the next, unusable name.
    {"<a\n  b.c=\"1\">", "f.qzml:2:4: unexpected attribute name, near `.c`"},
    // Tokenizer failures come back with the tokenizer's message.
    {"<h1>", "f.qzml:1:3: unexpected character `1`"},
};

TEST(Parser, Errors) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(ErrorOf(c.input), c.message);
  }
}

TEST(Parser, NestingLimit) {
  const int limit = static_cast<int>(Parser::kMaxNesting);
  // Exactly kMaxNesting open elements are accepted, because the check runs before the new name is
  // pushed.
  EXPECT_EQ(ErrorOf(Repeat("<a>", limit) + Repeat("</a>", limit)), "no error");
  // With limit 1024, the 1025th "<a>" starts at column 3073 and its name, the token current when
  // the check throws, is at 3074.
  const std::string tooDeep = "f.qzml:1:" + std::to_string(3 * limit + 2) +
                              ": nesting too deep, near `a`";
  EXPECT_EQ(ErrorOf(Repeat("<a>", limit + 1) + Repeat("</a>", limit + 1)), tooDeep);
  // Without any end tags, the depth check still throws before the input runs out, so the message
  // is the same.
  EXPECT_EQ(ErrorOf(Repeat("<a>", 4 * limit)), tooDeep);
}

// The near snippet shows 7 bytes, CR and LF escaped, and "..." when cut.
TEST(Parser, NearSnippet) {
  struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"x\r\nhello", "f:1:1: m, near `x\\r\\nhell...`"},
      {"1234567", "f:1:1: m, near `1234567`"},
      {"12345678", "f:1:1: m, near `1234567...`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Parser parser;
    parser.fileName = "f";
    std::string error;
    std::vector<Token> scripts;
    Tokenizer tokenizer(c.text, "f");
    // Parse is bypassed, so position stays 0 and Error quotes the first token; the Tokenizer's
    // message goes unused once it returns 0.
    ASSERT_EQ(tokenizer.GetTokens(parser.tokens, error, scripts), 0);
    EXPECT_EQ(parser.Error("m").message, c.message);
  }
}

// Past the end, the message names "end tag missing" at the last consumed
// token unless a token is given.
TEST(Parser, ErrorAtEnd) {
  Parser parser;
  parser.fileName = "f";
  // Only Parse normally sets this kind; without it, Peek past the end would not look like the end
  // of input to Error.
  parser.endToken.kind = kTokenEnd;
  std::string error;
  std::vector<Token> scripts;
  Tokenizer tokenizer("<a>\nbc", "f");
  ASSERT_EQ(tokenizer.GetTokens(parser.tokens, error, scripts), 0);
  // Past the last token, Peek returns endToken, which makes Error switch to "end tag missing" and
  // quote a fallback token.
  parser.position = static_cast<int>(parser.tokens.size());
  EXPECT_EQ(parser.Error("unexpected token").message, "f:1:4: end tag missing, near `\\nbc`");
  EXPECT_EQ(parser.Error("unexpected token", &parser.tokens[1]).message,
            "f:1:2: end tag missing, near `a`");
}

// A parser serves several files; nothing of a failed parse leaks into the next.
TEST(Parser, ReuseAfterFailure) {
  Parser parser;
  std::string error;
  std::vector<Token> scripts;
  EXPECT_EQ(parser.Parse("<a><b>", error, "one.qzml", scripts), -1);
  EXPECT_EQ(parser.Parse("<qzs>s</qzs><c/>", error, "two.qzml", scripts), 0);
  std::ostringstream out;
  parser.GetParsed()->Print(0, "", out);
  EXPECT_EQ(out.str(), std::string(kRoot) + "  pos: 1, 14 tag: c, attr: icn:, icc: 0, ivwn: \n");
  // Parse appends to scripts rather than clearing it; the failed first input has no script
  // element, so only the second parse's tag is here.
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].ToString(), "<qzs>s");
}

TEST(Token, AttrContent) {
  struct {
    const char* raw;
    const char* content;
  } cases[] = {
      {"\"a\\\"b\"", "a\"b"},
      {"'x", "x"},
      {"\"\\n\"", "\n"},
      {"'\\t\\r\\q'", "\t\rq"},
      {"\"a\\", "a"},
      {"b c\"", "b c"},
      {"\"", ""},
      {"''", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    // ToAttrContent drops the surrounding quotes, even unbalanced ones, and resolves backslash
    // escapes, an unknown escape such as \q keeping just its letter.
    EXPECT_EQ(MakeToken(c.raw).ToAttrContent(), c.content);
  }
  // A token without a source gives empty content rather than failing.
  EXPECT_EQ(Token().ToAttrContent(), "");
}

TEST(Token, Predicates) {
  struct {
    std::string text;
    bool goodAttr;
    bool blank;
  } cases[] = {
      {"a", true, false},
      {"data-x_y:Z9", true, false},
      {Repeat("a", 31), true, false},
      {Repeat("a", 32), false, false},
      {"a.b", false, false},
      {"", false, true},
      {" \t\r\n", false, true},
      {" x ", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Names of 31 bytes pass and 32 fail, and a '.' makes a name unusable, matching the parser
    // test where "b.c" splits at the dot.
    EXPECT_EQ(MakeToken(c.text).IsGoodAttr(), c.goodAttr);
    EXPECT_EQ(MakeToken(c.text).IsBlank(), c.blank);
  }
  EXPECT_FALSE(Token().IsGoodAttr());
  EXPECT_TRUE(Token().IsBlank());
  EXPECT_TRUE(MakeToken("<").IsMatch("<"));
  EXPECT_FALSE(MakeToken("</").IsMatch("<"));
  EXPECT_FALSE(MakeToken("<").IsMatch("</"));
  // A token without a source matches nothing, not even the empty string.
  EXPECT_FALSE(Token().IsMatch(""));
}

TEST(QZMLDom, CamelStyle) {
  struct {
    std::string name;
    std::string camel;
  } cases[] = {
      {"data-foo-bar", "dataFooBar"}, {"a-1b", "a1B"},  {"a-Bc", "aBC"},
      {"bind:tap", "bindTap"},        {"x.y", "xY"},    {"-a", "A"},
      {"a-", "a"},                    {Repeat("ab", 20), Repeat("ab", 16)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Joiners '-', '.' and ':' are dropped and the following letter is upper-cased, or a digit
    // kept; a 40-byte name comes out cut to its first 32 bytes.
    EXPECT_EQ(QZMLDom::ToCamelStyle(c.name), c.camel);
  }
}

}  // namespace
}  // namespace DOMLib
}  // namespace DEDU2
