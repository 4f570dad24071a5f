/*
 * Checks the tokenizer in two ways. A table of texts gives the exact tokens, positions and
 * messages each text must produce. The direct byte-loop scan is also compared with table stepping
 * on many generated, padded and randomly edited texts. Last come a start state outside the table
 * and the step limit. Each run builds a fresh Tokenizer and renders its tokens as one string, so
 * any difference shows in a single assertion message. The comparisons call SetDirect before
 * GetTokens, because that call picks which of the two paths the run takes.
 */
#include "qzss/css_tokenizer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// One token as "name:text@line:column"; literals show their text as the name.
std::string Dump(const std::vector<QZSS::Token>& tokens) {
  std::string out;
  for (const QZSS::Token& t : tokens) {
    // A space goes only between tokens, so an empty token list dumps as "", which is what the
    // cases without tokens expect.
    if (!out.empty()) out += ' ';
    out += std::string(t.GetTokenName());
    // For a literal the name already is its text, so `{` dumps as "{@1:2" rather than repeating
    // the text.
    if (t.kind != QZSS::Token::kLiteral) out += ":" + std::string(t.GetLiteral());
    out += "@" + std::to_string(t.line) + ":" + std::to_string(t.column);
  }
  return out;
}

struct Case {
  const char* text;
  const char* tokens;  // Dump of the tokens, also on failure (those emitted so far)
  // A std::string rather than a pointer, so expected messages that hold a NUL byte can be written
  // with the `s` suffix; a `const char*` would end at that NUL.
  std::string error;   // expected message, or "" for success
};

const Case kCases[] = {
    {"", "", ""},
    {"  \n\t /* comment */ \r\n", "", ""},
    {"a{color:red}", "$NAME:a@1:1 {@1:2 $NAME:color@1:3 :@1:8 $VALUE:red@1:9 }@1:12", ""},
    // Values are trimmed of spaces but keep a tab; position is that of the trimmed text.
    {"a{width: 10px ;}", "$NAME:a@1:1 {@1:2 $NAME:width@1:3 :@1:8 $VALUE:10px@1:10 ;@1:15 }@1:16",
     ""},
    {"a{width:\t10px}", "$NAME:a@1:1 {@1:2 $NAME:width@1:3 :@1:8 $VALUE:\t10px@1:9 }@1:14", ""},
    {"a{b:\n  c\n}", "$NAME:a@1:1 {@1:2 $NAME:b@1:3 :@1:4 $VALUE:c@2:3 }@3:1", ""},
    // Positions after blank lines, line breaks inside comments and values.
    {"a\n\n\n{b:c}", "$NAME:a@1:1 {@4:1 $NAME:b@4:2 :@4:3 $VALUE:c@4:4 }@4:5", ""},
    {"/* x\ny */\n\n  a{}", "$NAME:a@4:3 {@4:4 }@4:5", ""},
    {"a{b:x\ny;c:d}", "$NAME:a@1:1 {@1:2 $NAME:b@1:3 :@1:4 $VALUE:x\ny@1:5 ;@2:2 $NAME:c@2:3 :@2:4 "
     "$VALUE:d@2:5 }@2:6", ""},
    // Numbers between rules.
    {"50%", "$NAME:50%@1:1", ""},
    {"2n+1", "$VALUE:2n@1:1 +@1:3 $VALUE:1@1:4", ""},
    {"2n-1", "$VALUE:2n-1@1:1", ""},
    // At-rule preludes.
    {"@media screen and (max-width: 100px) {",
     "@media@1:1 $MULTI_EXPR:screen and (max-width: 100px)@1:8 {@1:38", ""},
    {"@MEDIA x{", "@media@1:1 $MULTI_EXPR:x@1:8 {@1:9", ""},
    {"@-webkit-keyframes k {", "@-webkit-keyframes@1:1 $MULTI_EXPR:k@1:20 {@1:22", ""},
    {"@import 'a.qzss';", "@import@1:1 $VALUE:'a.qzss'@1:9 ;@1:17", ""},
    {"@font-face{}", "$NAME:@font-face@1:1 {@1:11 }@1:12", ""},
    {"@ a", "@@1:1 $NAME:a@1:3", ""},
    {":NTH-CHILD(2n)", ":@1:1 nth-child@1:2 (@1:11 $VALUE:2n@1:12 )@1:14", ""},
    // A slash that does not open a comment is dropped with the byte after it.
    {"a/b{}", "$NAME:a@1:1 {@1:4 }@1:5", ""},
    {"#main", "$ID:#main@1:1", ""},
    {"[href$=x]", "[@1:1 $NAME:href@1:2 $$:$@1:6 =@1:7 $NAME:x@1:8 ]@1:9", ""},
    {"div{}", "$NAME:div@1:1 {@1:4 }@1:5", ""},
    // Values: quotes and parentheses protect ; and }, without nesting.
    {"a{b:url(\"x;y\")}", "$NAME:a@1:1 {@1:2 $NAME:b@1:3 :@1:4 $VALUE:url(\"x;y\")@1:5 }@1:15",
     ""},
    {"a{b:'};'}", "$NAME:a@1:1 {@1:2 $NAME:b@1:3 :@1:4 $VALUE:'};'@1:5 }@1:9", ""},
    {"a{/* c */b:/**/1}",
     "$NAME:a@1:1 {@1:2 $NAME:b@1:10 :@1:11 $VALUE:/**/1@1:12 }@1:17", ""},
    {"/***/a", "$NAME:a@1:6", ""},
    // Unterminated texts are simply not emitted.
    {"a\"abc", "$NAME:a@1:1", ""},
    {"a{b:c", "$NAME:a@1:1 {@1:2 $NAME:b@1:3 :@1:4", ""},
    // Errors.
    {"\xFF\xFE" "a", "", "f.qzss(1:1): unexpected `\xFF` at pos 1 (shoud you check if there's any BOM at the begin of file)"},
    {"\xEF\xBB\xBF" "a", "", "f.qzss(1:1): unexpected `\xEF` at pos 1"},
    {"a\n b{1:2}", "$NAME:a@1:1 $NAME:b@2:2 {@2:3", "f.qzss(2:4): unexpected `1` at pos 6"},
    {"@media x", "@media@1:1", "f.qzss(1:9): unexpected `\0` at pos 9"s},
    {"a{b", "$NAME:a@1:1 {@1:2", "f.qzss(1:4): unexpected `\0` at pos 4"s},
    {"a{\n", "$NAME:a@1:1 {@1:2", "f.qzss(2:1): unexpected `\0` at pos 4"s},
};

TEST(TokenizerTest, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::vector<QZSS::Token> tokens;
    std::string error;
    // The copying constructor reads up to the first NUL, so the NUL in the expected messages is
    // the end marker after the text. For example, "@media x" has 8 bytes and fails at pos 9,
    // positions being 1-based.
    QZSS::Tokenizer tokenizer(c.text, "f.qzss");
    // -1 is not positive, so the machine starts in state 1.
    int rc = tokenizer.GetTokens(tokens, error, -1);
    EXPECT_EQ(Dump(tokens), c.tokens);
    EXPECT_EQ(rc, c.error.empty() ? 0 : -1);
    EXPECT_EQ(error, c.error);
  }
}


// Status, message and every field of every token of one run over `text`.
std::string Outcome(const std::string& text, bool direct) {
  std::vector<QZSS::Token> tokens;
  std::string error;
  // The in-place constructor makes the tokens view `text` itself, so their `chars` can be compared
  // against `text.data()` below.
  QZSS::Tokenizer tokenizer(std::string_view(text), "f.qzss");
  tokenizer.SetDirect(direct);
  const int rc = tokenizer.GetTokens(tokens, error, -1);
  std::string out = std::to_string(rc) + " " + error + "\n" + Dump(tokens) + "\n";
  for (const QZSS::Token& t : tokens) {
    // Any token that does not view the text at its own offset is marked "keyword". An example is
    // "@MEDIA", whose token views the static lower-case keyword instead.
    const bool viewsText = t.chars == text.data() + t.offset;
    out += std::to_string(t.kind) + "@" + std::to_string(t.offset) + "+" +
           std::to_string(t.length) + (viewsText ? " " : " keyword ");
  }
  return out;
}

// The direct scan makes the tokens and messages of the table, byte by byte.
TEST(TokenizerTest, DirectScanMatchesTable) {
  // Texts ending inside a comment, string, parenthesis or prelude, and near-misses of keywords
  // such as "nth-childx" and "@importx", so that each state meets the end of input.
  std::vector<std::string> texts = {
      "/", "/x", "/*", "/* x *", "/**/", "/*/ */a", "a{/", "a{/x b:c}", "a{/*", "a{/* x",
      "a{/**/b:c}", "a{b:(", "a{b:(\"", "a{b:(')", "a{b:'", "a{b:\"", "a{b:(x;y)z;c:d}",
      "@media", "@media{", "@media {a{}}", "@media  {", "@keyframes\n x \n{", "@", "@1", "@ ",
      "#", "#1a", "#a-b.c", "1%", "1a%", "1.5em", "$", "'x' \"y\"", "a{nth-child:x}",
      "a{b1:c}", "a{b }", "a{b\n:c}", "a{;;}", "a{:x}", "a{b: ;}", "a{b:   }", "a{b:\r\n}",
      "{", "a{}}", "a{b}c", "@MEDIA x{", "@-WEBKIT-keyframes{", "NTH-LAST-OF-TYPE",
      "nth-childx", "@importx", "@import", "nth-of-type(2n)", "a{b:c}\n\n/* d */\ne{f:g;}",
  };
  // Byte 0 is left out because a NUL would end the text. Every other byte follows each prefix,
  // once alone and once before a whole rule, so the state the byte leads to is run too.
  for (int c = 1; c < 256; ++c) {
    const std::string byte(1, char(c));
    // Long runs before the byte take the sixteen-byte scans.
    for (const char* before : {"", "a", "a{", "a{b", "a{b:", "a{b:(", "@", "@media ", "/", "1",
                               "a.b-c_d.e-f_g.h-i_j", "#a1b2c3d4e5f6g7h8i9", "a{b-c_d.e-f_g.h-i_j",
                               "a{b:c d e f g h i j k l", "a{b:(c d e f g h i j k l"}) {
      texts.push_back(before + byte);
      texts.push_back(before + byte + "x{y:z}");
    }
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // Status, message, positions, offsets and keyword marks must all agree.
    EXPECT_EQ(Outcome(text, true), Outcome(text, false));
  }
}

// Both sides of kDirectLimit, and random edits of a sheet.
TEST(TokenizerTest, DirectScanMatchesTableOnMutations) {
  const std::string sheet =
      "@import \"x.qzss\";\n.a, .b > c:hover { color: red; margin: 0 1px }\n"
      "@media screen and (max-width: 10px) { #d [e~=f] { g: url('h;}') } }\n"
      "/* i */ :nth-child(2n+1)::after { j; k: rgba(0, 0, 0, .5) /* l */ } 50% {}";
  // Sizes on both sides of the threshold, so the run with the direct scan enabled must still match
  // table stepping at the boundary.
  for (long size : {QZSS::Tokenizer::kDirectLimit, QZSS::Tokenizer::kDirectLimit + 1}) {
    std::string text;
    while (long(text.size()) + long(sheet.size()) <= size) text += sheet;
    text += std::string(size_t(size) - text.size(), ' ');
    EXPECT_EQ(Outcome(text, true), Outcome(text, false));
  }
  // sizeof - 1 leaves out the array's closing NUL, so no NUL is ever inserted.
  const char kPieces[] = "{}[]():;,+>~=|^*$@#%./'\" \n\r\tan1\xff";
  // A fixed seed makes every round repeat the same edits from run to run.
  std::mt19937 random(2024);
  for (int round = 0; round < 4000; ++round) {
    std::string text = sheet;
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits; ++e) {
      // At most 4 edits of at most 3 erased bytes each cannot empty the long sheet, so the modulo
      // always has a positive size.
      const size_t at = random() % text.size();
      switch (random() % 4) {
        case 0:
          // `erase` and `substr` stop at the end of the string, so a position near the end simply
          // affects fewer bytes.
          text.erase(at, 1 + random() % 3);
          break;
        case 1:
          text.insert(at, text.substr(at, 1 + random() % 8));
          break;
        case 2:
          // 1 + random() % 255 gives 1 to 255, never NUL, which would cut the text short.
          text[at] = char(1 + random() % 255);
          break;
        default:
          text[at] = kPieces[random() % (sizeof(kPieces) - 1)];
          break;
      }
    }
    SCOPED_TRACE(text);
    // ASSERT stops at the first mismatch, so one faulty round does not print thousands of
    // failures.
    ASSERT_EQ(Outcome(text, true), Outcome(text, false));
  }
}

}  // namespace

// The step limit caps the input: N blanks take N + 1 steps (the end marker).
TEST(TokenizerTest, StartStateOutsideTheTable) {
  const struct {
    const char* text;
    std::string error;
  } kCases[] = {
      {"a{}", "no transition for 99 with input a"},
      {"", std::string("no transition for 99 with input ") + '\0'},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    std::vector<QZSS::Token> tokens;
    std::string error;
    QZSS::Tokenizer tokenizer(c.text, "f.qzss");
    // 99 is positive, so it is used as the start state even though the table has 26 rows. The
    // message names the state and the first byte read, which for the empty text is the NUL end
    // marker; no token is made.
    EXPECT_EQ(tokenizer.GetTokens(tokens, error, 99), -1);
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(tokens.empty());
  }
}

TEST(TokenizerTest, StepLimit) {
  const struct {
    long blanks;
    int rc;
    const char* error;
  } kLimitCases[] = {
      {QZSS::Tokenizer::kStepLimit - 1, 0, ""},
      {QZSS::Tokenizer::kStepLimit, -1, "something must be wrong"},
  };
  for (const auto& c : kLimitCases) {
    SCOPED_TRACE(c.blanks);
    std::string text(size_t(c.blanks), ' ');
    std::vector<QZSS::Token> tokens;
    std::string error;
    QZSS::Tokenizer tokenizer(text.c_str(), "f.qzss");
    EXPECT_EQ(tokenizer.GetTokens(tokens, error, -1), c.rc);
    EXPECT_EQ(error, c.error);
  }
}
