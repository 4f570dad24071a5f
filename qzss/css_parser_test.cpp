/*
 * Tests the style-sheet parser by comparing its status, error message and tree against expected
 * outcomes. Compact and Describe turn a tree into text, so that one string compare checks a whole
 * parse. Other tests check node ranges and the per-file record that nodes share, in-place parsing
 * of the caller's text, and how long handles keep a file alive. The remaining tests check the
 * nesting cap and that the direct-coded parser matches the table-driven one on fixed inputs, on
 * inputs at its limits and on thousands of randomly mutated sheets.
 */
#include "qzss/css_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using QZSS::CSSTreeLib::TreePtr;

// Inner nodes as NAME(children ...), leaves as their token text.
void Compact(const TreePtr& node, std::string& out) {
  // A childless node that is not a literal prints its text alone, so a name leaf "a" gives "a".
  if (node->children.empty() && node->token.kind != QZSS::Token::kLiteral) {
    out += std::string(node->GetText());
    return;
  }
  // A childless literal with empty text falls through to the inner-node form, which is how an
  // empty rule list prints as "RULES()" rather than as nothing.
  if (node->children.empty() && !node->GetText().empty()) {
    out += std::string(node->GetText());
    return;
  }
  // The node name is followed by its children, separated by single spaces, in parentheses.
  out += node->name + "(";
  for (size_t i = 0; i < node->children.size(); ++i) {
    if (i) out += ' ';
    Compact(node->children[i], out);
  }
  out += ")";
}

// One input with its expected status (0 or -1) and message; the compact tree is compared only when
// the status is 0.
struct Case {
  const char* text;
  const char* tree;   // Compact form on success
  int rc;
  const char* error;
};

// Error positions are line:column from 1. For example, in "a > b > c{}" column 7 is the second
// ">", and in "@import url(a.qzss);" column 9 is the "u" after the 7-byte keyword and a space.
// "a{1}" reports pos 3, because the tokenizer's 0-based position 2 is printed plus one.
const Case kCases[] = {
    {"", "RULES()", 0, ""},
    {"/* only a comment */", "RULES()", 0, ""},
    {"a{}", "RULES(RULE(SELECTORS(SELECTOR(a)) { }))", 0, ""},
    {"a, b.c > d {color:red;top}",
     "RULES(RULE(SELECTORS(SELECTOR(a ,) SELECTOR(b.c > d)) { ATTRS(ATTR(color : red ;) "
     "ATTR(top)) }))",
     0, ""},
    {"div.a:hover .b{}",
     "RULES(RULE(SELECTORS(SELECTOR(div.a) F_SELECTOR(: hover) SELECTOR(.b)) { }))", 0, ""},
    {":not(.a){}", "RULES(RULE(SELECTORS(F_SELECTOR(: not ( SELECTOR(.a) ))) { }))", 0, ""},
    {"a::after{}", "RULES(RULE(SELECTORS(SELECTOR(a) F_SELECTOR(: : after)) { }))", 0, ""},
    {":nth-child(2n+1+3){}",
     "RULES(RULE(SELECTORS(F_SELECTOR(: nth-child ( EXPRESS(EXPRESS(EXPRESS(2n) + 1) + 3) ))) { "
     "}))",
     0, ""},
    {"[x]{} [y=z]{} [y~=z]{} [y^=\"z\"]{}",
     "RULES(RULE(SELECTORS(U_SELECTOR([ x ])) { }) RULE(SELECTORS(U_SELECTOR([ y = z ])) { }) "
     "RULE(SELECTORS(U_SELECTOR([ y ~ = z ])) { }) RULE(SELECTORS(U_SELECTOR([ y ^ = \"z\" ])) { "
     "}))",
     0, ""},
    {"#main{a;b:;}", "RULES(RULE(SELECTORS(SELECTOR(#main)) { ATTRS(ATTR(a ;) ATTR(b : ;)) }))", 0,
     ""},
    {"@import 'a.qzss';@charset \"u\"",
     "RULES(DIRECTIVE(@import 'a.qzss' ;) DIRECTIVE(@charset \"u\"))", 0, ""},
    {"@media screen { a{} @media print { b{} } }",
     "RULES(MULTIRULE(@media screen { RULES(RULE(SELECTORS(SELECTOR(a)) { }) MULTIRULE(@media "
     "print { RULES(RULE(SELECTORS(SELECTOR(b)) { })) })) }))",
     0, ""},
    {"@font-face { src: x }",
     "RULES(RULE(SELECTORS(SELECTOR(@font-face)) { ATTRS(ATTR(src : x)) }))", 0, ""},
    {"a > b > c{}", "", -1, "f.qzss(1:7): unexpected token `>`"},
    {"*{}", "", -1, "f.qzss(1:1): unexpected token `*`"},
    {"@media screen {}", "", -1, "f.qzss(1:16): unexpected token `}`"},
    {"@import url(a.qzss);", "", -1, "f.qzss(1:9): error at token `url`"},
    {"a{color:", "", -1, "f.qzss(1:8): unexpected token `$`"},
    {"a{}\nb", "", -1, "f.qzss(2:1): unexpected end of input or bad input"},
    {"a{b:c}}", "", -1, "f.qzss(1:7): error at token `}`"},
    {"a{1}", "", -1, "f.qzss(1:3): unexpected `1` at pos 3"},
};

// Each case gets a fresh parser, so no state carries from one input to the next; SCOPED_TRACE
// names the failing input.
TEST(ParserTest, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    QZSS::Parser parser;
    std::string error;
    // The fourth argument is the class prefix stored in the file record (see "p-" below); these
    // cases use none.
    EXPECT_EQ(parser.Parse(c.text, "f.qzss", error, ""), c.rc);
    EXPECT_EQ(error, c.error);
    if (c.rc == 0) {
      std::string tree;
      Compact(parser.GetParsed(), tree);
      EXPECT_EQ(tree, c.tree);
    }
  }
}

// Positions, shared per-file values and the source ranges of reduced nodes.
TEST(ParserTest, NodeRangesAndFileValues) {
  QZSS::Parser parser;
  std::string error;
  // "a , b{c:d}" is 10 bytes: the rule spans 0-10, the selector list "a , b" spans 0-5, and the
  // first selector ends at 3 because it includes its comma.
  ASSERT_EQ(parser.Parse("a , b{c:d}", "./x.qzss", error, "p-"), 0);
  TreePtr root = parser.GetParsed();
  TreePtr rule = root->children[0];
  TreePtr selectors = rule->children[0];
  EXPECT_EQ(rule->start, 0);
  EXPECT_EQ(rule->end, 10);
  EXPECT_EQ(selectors->start, 0);
  EXPECT_EQ(selectors->end, 5);
  EXPECT_EQ(selectors->children[0]->end, 3);  // "a ," with its comma
  EXPECT_EQ(*selectors->file->fileName, "./x.qzss");
  EXPECT_EQ(*selectors->file->classPrefix, "p-");
  // The file token carries offset -1 and the file name as its text.
  EXPECT_EQ(selectors->file->fileToken->offset, -1);
  EXPECT_EQ(*selectors->file->fileToken->text, "./x.qzss");
  EXPECT_EQ(*selectors->file->source, "a , b{c:d}");
  // One file record, and so one token object, per file.
  EXPECT_EQ(selectors->file, root->file);
  EXPECT_EQ(selectors->children[0]->children[0]->file, root->file);
}

// A parse in place views the caller's text up to its first NUL byte and
// gives the same tree as a parse of a copy.
TEST(ParserTest, ParseInPlaceViewsTheText) {
  // 14 bytes with a NUL at index 10; the tokenizer's view constructor cuts the text at the first
  // NUL, so "e{}" is never read.
  const std::string text("a , b{c:d}\0e{}", 14);
  QZSS::Parser parser;
  std::string error;
  ASSERT_EQ(parser.ParseInPlace(text, "./x.qzss", error, "p-"), 0) << error;
  TreePtr root = parser.GetParsed();
  // An in-place parse keeps no source copy in the file record.
  EXPECT_FALSE(root->file->source);
  EXPECT_EQ(*root->file->fileName, "./x.qzss");
  std::string inPlace;
  root->RenderCode(inPlace, false);
  // The path goes root, rule, selector list, selector, then the leaf "a".
  const QZSS::CSSTreeLib::CSSSyntaxTree* leaf = root->children[0]->children[0]->children[0]->children[0];
  EXPECT_EQ(leaf->GetText(), "a");
  // The leaf points into the caller's buffer, so that buffer must outlive the tree.
  EXPECT_EQ(leaf->token.chars, text.data());

  QZSS::Parser copying;
  ASSERT_EQ(copying.Parse(text, "./x.qzss", error, "p-"), 0) << error;
  std::string copied;
  copying.GetParsed()->RenderCode(copied, false);
  EXPECT_EQ(inPlace, copied);
  // The rendering is the text before the NUL followed by a newline.
  EXPECT_EQ(inPlace, "a , b{c:d}\n");
}

// A handle on any node keeps the nodes of its whole file alive; a new parse
// starts a new file.
TEST(ParserTest, HandlesKeepTheirFileAlive) {
  // This handle outlives the parser made in the block below.
  TreePtr selectors;
  {
    QZSS::Parser parser;
    std::string error;
    ASSERT_EQ(parser.Parse("a , b{c:d}", "./x.qzss", error, ""), 0);
    const QZSS::CSSTreeLib::ParsedFile* first = parser.GetParsed()->file;
    ASSERT_EQ(parser.Parse("e{}", "./y.qzss", error, ""), 0);
    // The second parse gets its own file record instead of reusing the first.
    EXPECT_NE(parser.GetParsed()->file, first);
    selectors = parser.GetParsed()->children[0]->children[0];
  }
  // Once the parser is gone, this one handle is the only holder of the second file.
  ASSERT_EQ(selectors->file->handles, 1);
  std::string out;
  selectors->RenderCode(out, false);
  EXPECT_EQ(out, "e");
  EXPECT_EQ(*selectors->file->fileName, "./y.qzss");
}

// Tree height is capped so that every recursive walk stays bounded.
TEST(ParserTest, NestingLimit) {
  // Each level adds the 9-byte opener "@media x{" and one closing brace around a single "a{}".
  auto nested = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "@media x{";
    text += "a{}";
    for (int i = 0; i < levels; ++i) text += "}";
    return text;
  };
  const struct {
    int levels;
    int rc;
    const char* error;
  } kLimitCases[] = {
      {1000, 0, ""},
      {1100, -1, "f.qzss(1:10926): nesting too deep"},
  };
  for (const auto& c : kLimitCases) {
    SCOPED_TRACE(c.levels);
    QZSS::Parser parser;
    std::string error;
    EXPECT_EQ(parser.Parse(nested(c.levels), "f.qzss", error, ""), c.rc);
    EXPECT_EQ(error, c.error);
  }
}


// Everything the parser sets on a node and its subtree, one node a line.
void Describe(const QZSS::CSSTreeLib::CSSSyntaxTree* node, int depth, std::string& out) {
  const QZSS::Token& t = node->token;
  out += std::string(size_t(depth), ' ') + std::string(node->name.View()) + " " +
         std::to_string(node->start) + "-" + std::to_string(node->end) + " kind " +
         std::to_string(t.kind) + " at " + std::to_string(t.offset) + "+" +
         std::to_string(t.length) + " " + std::to_string(t.line) + ":" +
         std::to_string(t.column) + (node->kept ? "" : " dropped") + " `" +
         std::string(t.GetLiteral()) + "`\n";
  for (const QZSS::CSSTreeLib::CSSSyntaxTree* child : node->children) {
    Describe(child, depth + 1, out);
  }
}

// The status, message and full tree of one parse.
std::string Outcome(const std::string& text, bool direct) {
  QZSS::Parser parser;
  parser.SetDirect(direct);
  std::string error;
  const int rc = parser.Parse(text, "f.qzss", error, "p-");
  std::string out = std::to_string(rc) + " " + error + "\n";
  if (rc == 0) Describe(parser.GetParsed(), 0, out);
  return out;
}

// The direct-coded parser builds exactly the table-driven parser's tree, and
// whatever it does not accept gets the table-driven parser's message.
const char* const kSameParseCases[] = {
    "a{}",
    "a, b.c > d + e ~ f {color:red;top}",
    "#x, #y , .z{a:b;c:;d;e}",
    "a{b:c d;e:f}g{h:i}",
    "a:hover::after, :not(.a), :is(#b), :x([c]), :y(d ~ e), :z(:w(:v)) {}",
    ":nth-child(2n+1+3), :nth-last-child(n), :nth-of-type(odd), :nth-last-of-type(1) {}",
    "[x]{} [y=z]{} [y~z]{} [y~=z]{} [a|=b]{} [a^=\"b\"]{} [a$=b]{} [a*=b]{}",
    "@import 'a.qzss';@charset \"u\" @import 'b' a{}",
    "@import 'a' }",
    "@media screen { a{} @media print { b{} } } @keyframes k { from{} to{} }",
    "@-webkit-keyframes k { 50%{} } @font-face { src: x }",
    "a{b}",
    "a{b:c}}",
    "a > b > c{}",
    "*{}",
    "@media screen {}",
    "@media screen { a{}",
    "@import url(a.qzss);",
    "a{color:",
    "a{}\nb",
    "a{1}",
    "a",
    "a,",
    "a, , b{}",
    ":nth-child(2n+){}",
    ":nth-child(2n",
    ":not(a, b){}",
    ":not(a){} )",
    "[x=]{}",
    "[x|y]{}",
    "@ a{}",
    "}",
    "a{}}",
    "@charset 'x' ;;",
    "a{b:c;d:e;}",
};

TEST(ParserTest, DirectParserMatchesTable) {
  for (const char* text : kSameParseCases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Outcome(text, true), Outcome(text, false));
  }
}

// Both sides of the direct parser's own limits (200 nested blocks or
// parentheses, 200 "+" in one expression): past them the table-driven parser
// parses, with the same result.
TEST(ParserTest, DirectParserLimits) {
  auto repeat = [](const std::string& part, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += part;
    return text;
  };
  // 199, 200 and 201 straddle the direct parser's limit of 200; 1023 and 1025 go well past it.
  for (int n : {199, 200, 201, 1023, 1025}) {
    SCOPED_TRACE(n);
    // Nested blocks, nested parentheses and a long "+" chain, one for each limit.
    const std::string media = repeat("@media x{", n) + "a{}" + repeat("}", n);
    EXPECT_EQ(Outcome(media, true), Outcome(media, false));
    const std::string pseudo = repeat(":not(", n) + "a" + repeat(")", n) + "{}";
    EXPECT_EQ(Outcome(pseudo, true), Outcome(pseudo, false));
    const std::string chain = ":nth-child(1" + repeat("+1", n) + "){}";
    EXPECT_EQ(Outcome(chain, true), Outcome(chain, false));
  }
}

// Random edits of valid sheets (bytes deleted, doubled, swapped, replaced by
// grammar punctuation) give the same result from both parsers.
TEST(ParserTest, DirectParserMatchesTableOnMutations) {
  // Two valid sheets that between them use most token kinds, blocks, preludes and pseudo-classes.
  const std::string seeds[] = {
      "@import \"x.qzss\";\n.a, .b > c:hover { color: red; margin: 0 1px }\n"
      "@media screen and (max-width: 10px) { #d [e~=f] { g: h } }\n"
      ":nth-child(2n+1)::after, :not(.i) { j; k: url(\"l\") }",
      "@charset 'u'; x ~ y + z, [a|=b], [c$=d] {e:f;g:;h}\n"
      "@keyframes k { 0%{top:0} 100%{top:1px} } :is(:not(a)) {}",
  };
  // sizeof minus one leaves out the array's terminating NUL, so a NUL byte is never written into
  // the text.
  const char kPieces[] = "{}[]():;,+>~=|^*$@#.'\" \nan1";
  // A fixed seed makes every round reproducible.
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string text = seeds[round % 2];
    // Each round applies between 1 and 4 edits.
    const int edits = 1 + int(random() % 4);
    // The loop stops once the text is empty, since a modulo by its size would then divide by zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = random() % text.size();
      switch (random() % 4) {
        case 0:
          // Deletes 1 to 3 bytes; erase stops at the end of the string.
          text.erase(at, 1 + random() % 3);
          break;
        case 1:
          // Doubles up to 8 bytes starting at the chosen position.
          text.insert(at, text.substr(at, 1 + random() % 8));
          break;
        case 2:
          std::swap(text[at], text[random() % text.size()]);
          break;
        default:
          text[at] = kPieces[random() % (sizeof(kPieces) - 1)];
          break;
      }
    }
    SCOPED_TRACE(text);
    // ASSERT ends the test at the first mismatch, so the trace shows a single input.
    ASSERT_EQ(Outcome(text, true), Outcome(text, false));
  }
}

}  // namespace
