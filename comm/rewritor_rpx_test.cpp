/*
 * Tests the value scanners, the rpx and url rewrites and the mark splitting declared in
 * rewritor_rpx.h, using fixed case tables and random inputs under fixed seeds. For the random
 * inputs, a reference is rebuilt from lower-level calls. The token stream of GetToken is the
 * reference for the scanner automata, RewriteRPX, FindRpxLengths and ValueHints. Encoding the
 * whole text with ToStringCode2 and then cutting it with GetStrForMakingCSS is the reference for
 * AppendEncodedCssItems; encoding that once more with AppendStringCode2 is the reference for
 * AppendDoublyEncodedCssItems. The Describe helpers flatten segments and tokens into one string so
 * each case compares in a single EXPECT_EQ.
 */
#include "comm/rewritor_rpx.h"

#include "comm/rewritor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using QZML::StrSegment;
using QZML::StrSegments;
using QZML::ValueToken;

// Writes segments as "c:[0,10] t:a" so a whole split reads as one string.
std::string Describe(const StrSegments& segments) {
  // Prints each segment as "c:" or "t:" plus its text, separated by single spaces; an empty list
  // prints as "", which the empty-input cases expect.
  std::string out;
  for (const StrSegment& s : segments) {
    if (!out.empty()) out += ' ';
    out += s.first == QZML::STRTOKEN_CODE ? "c:" : "t:";
    out += s.second;
  }
  return out;
}

// Writes tokens as "1:10 0:rpx".
std::string Describe(const std::vector<ValueToken>& tokens) {
  std::string out;
  for (const ValueToken& t : tokens) {
    if (!out.empty()) out += ' ';
    // The kind is printed as its enum number, so "1:10 0:rpx" reads as the number 10 followed by
    // the identifier rpx.
    out += std::to_string(t.first) + ":" + t.second;
  }
  return out;
}

// Matches the signature of acceptID, acceptNum and acceptStr, so one table can drive all three
// scanners.
typedef int (*Scanner)(const char*, size_t&);

struct ScanCase {
  const char* name;
  Scanner scan;
  std::string input;
  // Expected return value: 0 when the automaton accepts, -1 when it does not.
  int result;
  size_t consumed;  // bytes taken when result is 0
};

TEST(RpxScanners, AcceptAndConsume) {
  // A quoted string holding bytes above 0x7f; the case expects the whole string, high bytes
  // included, to be consumed.
  const std::string utf8String = "\"\xe4\xb8\xad\x80\xff\"";
  // Near-misses sit beside accepted forms. "'it''" takes four bytes because the string ends at its
  // second quote. "1.2.3" takes "1.2" and "1e5" takes only "1". A failing scan expects consumed 0,
  // so the check on remaining also proves it stayed unchanged.
  const ScanCase cases[] = {
      {"id letters", QZML::RPX::acceptID, "rpx;", 0, 3},
      {"id underscore digits", QZML::RPX::acceptID, "_a1b2 x", 0, 5},
      {"id stops at hyphen", QZML::RPX::acceptID, "ab-cd", 0, 2},
      {"id no leading digit", QZML::RPX::acceptID, "1ab", -1, 0},
      {"id no leading hyphen", QZML::RPX::acceptID, "-ab", -1, 0},
      {"num integer", QZML::RPX::acceptNum, "10rpx", 0, 2},
      {"num signed", QZML::RPX::acceptNum, "-0.5rpx", 0, 4},
      {"num plus dot", QZML::RPX::acceptNum, "+.5rpx", 0, 3},
      {"num trailing dot", QZML::RPX::acceptNum, "10.", 0, 3},
      {"num two dots", QZML::RPX::acceptNum, "1.2.3", 0, 3},
      {"num no exponent", QZML::RPX::acceptNum, "1e5", 0, 1},
      {"num sign alone", QZML::RPX::acceptNum, "-a", -1, 0},
      {"num dot alone", QZML::RPX::acceptNum, ".a", -1, 0},
      {"num sign dot", QZML::RPX::acceptNum, "+.", -1, 0},
      {"str double", QZML::RPX::acceptStr, "\"a b\"c", 0, 5},
      {"str single", QZML::RPX::acceptStr, "'it''", 0, 4},
      {"str escaped quote", QZML::RPX::acceptStr, "\"a\\\"b\"", 0, 6},
      {"str other quote inside", QZML::RPX::acceptStr, "'a\"b'", 0, 5},
      {"str unterminated", QZML::RPX::acceptStr, "\"abc", -1, 0},
      {"str escape at end", QZML::RPX::acceptStr, "'a\\'", -1, 0},
      {"str utf8 bytes", QZML::RPX::acceptStr, utf8String, 0, utf8String.size()},
      {"str not a quote", QZML::RPX::acceptStr, "a'", -1, 0},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    // remaining starts as the whole input, so after the scan it must equal the size minus the
    // bytes the case says were taken.
    size_t remaining = c.input.size();
    EXPECT_EQ(c.scan(c.input.data(), remaining), c.result);
    EXPECT_EQ(remaining, c.input.size() - c.consumed);
  }
}

TEST(RpxScanners, RespectTheBound) {
  // Only "12" of "1234" is offered; the scan must not read past it.
  size_t remaining = 2;
  EXPECT_EQ(QZML::RPX::acceptNum("1234", remaining), 0);
  EXPECT_EQ(remaining, 0u);
  // With three bytes offered, the closing quote of "'ab'" lies outside the bound, so the string
  // counts as unterminated: -1, and remaining keeps its 3.
  remaining = 3;
  EXPECT_EQ(QZML::RPX::acceptStr("'ab'", remaining), -1);
  EXPECT_EQ(remaining, 3u);
}

TEST(RpxScanners, AcceptSymbol) {
  struct Case {
    std::string input;
    size_t remaining;
    int symbol;
    size_t consumed;
  };
  // The codes follow the header: 1 to 6 for "+-(),." in that order except "." is 5 and "," is 6, 0
  // for "/" and a high byte, 7 for blanks. " \t \tx" takes four bytes and stops at x; "   " with
  // remaining 2 takes only two.
  const Case cases[] = {
      {"+1", 2, 1, 1},     {"-", 1, 2, 1},        {"(", 1, 3, 1},  {")", 1, 4, 1},
      {".", 1, 5, 1},      {",", 1, 6, 1},        {"/x", 2, 0, 1}, {"\xe4", 1, 0, 1},
      {" \t \tx", 5, 7, 4}, {"   ", 2, 7, 2},  // a blank run stops at the bound
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    size_t remaining = c.remaining;
    // symbol starts at -1, so a call that never writes it fails the next check.
    int symbol = -1;
    EXPECT_EQ(QZML::RPX::acceptSymbol(c.input.data(), remaining, symbol), 0);
    EXPECT_EQ(symbol, c.symbol);
    EXPECT_EQ(remaining, c.remaining - c.consumed);
  }
}

TEST(RpxRewrite, GetToken) {
  struct Case {
    std::string input;
    std::string tokens;
  };
  // Kinds are 0 identifier, 1 number, 2 string, 3 symbol, 4 blanks. "a10rpx" is a single
  // identifier and holds no length. An unclosed quote in "\"open" falls back to a one-byte symbol,
  // and "open" becomes an identifier.
  const Case cases[] = {
      {"", ""},
      {"10rpx", "1:10 0:rpx"},
      {"-10rpx", "1:-10 0:rpx"},
      {"a10rpx", "0:a10rpx"},
      {"1e5", "1:1 0:e5"},
      {"solid  red", "0:solid 4:   0:red"},
      {"url('a b.png')", "0:url 3:( 2:'a b.png' 3:)"},
      {"a-b", "0:a 3:- 0:b"},
      {"#fff", "3:# 0:fff"},
      {"\"\xe4\xb8\xad\x80\xff\" x", "2:\"\xe4\xb8\xad\x80\xff\" 4:  0:x"},
      {"\"open", "3:\" 0:open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::vector<ValueToken> tokens;
    QZML::Rewrite::GetToken(c.input, tokens);
    EXPECT_EQ(Describe(tokens), c.tokens);
  }
}

TEST(RpxRewrite, GetTokenAppends) {
  std::vector<ValueToken> tokens{{3, ";"}};
  // The vector already holds a token, so the expected "3:; 0:a" shows that GetToken appends rather
  // than clearing.
  QZML::Rewrite::GetToken("a", tokens);
  EXPECT_EQ(Describe(tokens), "3:; 0:a");
}

// GetToken reads each token the way the scanner automata accept it: the
// first of identifier, number and string that accepts, else a symbol.
TEST(RpxRewrite, GetTokenFollowsTheAutomata) {
  // 21 bytes with an explicit length, so the trailing NUL is part of the alphabet; it also holds
  // blanks, quotes, a backslash and a high byte.
  const std::string alphabet = std::string("aZ_09+-.,() \t\"'\\x%#\xc3\0", 21);
  unsigned seed = 7;
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const size_t size = size_t(round) % 13;
    for (size_t i = 0; i < size; ++i) {
      // A linear congruential step with a fixed seed keeps every round reproducible; the bits from
      // 16 up pick the byte.
      seed = seed * 1103515245u + 12345u;
      text += alphabet[(seed >> 16) % alphabet.size()];
    }
    SCOPED_TRACE(text);
    std::vector<QZML::ValueToken> expected;
    // Reference tokenizer: at each position it tries identifier, then number, then string. A
    // failed scan leaves rest unchanged, so the next scanner sees the same bound. A symbol code of
    // 7 stands for a run of blanks.
    for (size_t at = 0; at < text.size();) {
      size_t rest = text.size() - at;
      const char* data = text.data() + at;
      int kind;
      if (QZML::RPX::acceptID(data, rest) == 0) {
        kind = QZML::VALUE_IDENTIFIER;
      } else if (QZML::RPX::acceptNum(data, rest) == 0) {
        kind = QZML::VALUE_NUMBER;
      } else if (QZML::RPX::acceptStr(data, rest) == 0) {
        kind = QZML::VALUE_STRING;
      } else {
        int symbol = 0;
        QZML::RPX::acceptSymbol(data, rest, symbol);
        kind = symbol == 7 ? QZML::VALUE_BLANKS : QZML::VALUE_SYMBOL;
      }
      // rest has shrunk by exactly the bytes of the accepted token, which gives its length.
      const size_t used = text.size() - at - rest;
      expected.emplace_back(kind, text.substr(at, used));
      at += used;
    }
    std::vector<QZML::ValueToken> tokens;
    QZML::Rewrite::GetToken(text, tokens);
    EXPECT_EQ(tokens, expected);
  }
}

TEST(RpxRewrite, RewriteRPX) {
  struct Case {
    std::string input;
    std::string output;
    int result;
  };
  // Only an immediate number-then-"rpx" pair is marked. A blank between them, upper case, "rpxx",
  // a leading letter, or being inside a quoted string all leave the text as is with result 0.
  const Case cases[] = {
      {"margin: 10rpx 20rpx", "margin: %%?10rpx?%% %%?20rpx?%%", 1},
      {"10px", "10px", 0},
      {"0.5rpx", "%%?0.5rpx?%%", 1},
      {"-0.5rpx", "%%?-0.5rpx?%%", 1},
      {"+.5rpx", "%%?+.5rpx?%%", 1},
      {"10 rpx", "10 rpx", 0},
      {"10RPX", "10RPX", 0},
      {"10rpxx", "10rpxx", 0},
      {"a10rpx", "a10rpx", 0},
      {"calc(100% - 10rpx)", "calc(100% - %%?10rpx?%%)", 1},
      {"'10rpx'", "'10rpx'", 0},
      {"", "", 0},
      {"10", "10", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // output starts as "stale", so each case also shows that it is replaced, even when nothing is
    // marked.
    std::string output = "stale";
    EXPECT_EQ(QZML::Rewrite::RewriteRPX(c.input, output, "%%?", "?%%"), c.result);
    EXPECT_EQ(output, c.output);
  }
}

TEST(RpxRewrite, RewriteImg) {
  struct Case {
    std::string input;
    std::string output;
    int result;
  };
  // Every expected suffix is "./p.qzss&3&5", from the arguments passed below. Blanks and quotes
  // around a path are dropped even for a remote http, https, "//" or data: reference. Such a
  // reference is written unquoted yet returns 0, so the result reports a suffixed local reference,
  // not whether the output changed.
  const Case cases[] = {
      {"url( 'img/a.png' )", "url(img/a.png-do-not-use-local-path-./p.qzss&3&5)", 1},
      {"url(\"a.png\")", "url(a.png-do-not-use-local-path-./p.qzss&3&5)", 1},
      {"url( a.png )", "url(a.png-do-not-use-local-path-./p.qzss&3&5)", 1},
      {"url('http://x.com/a.png')", "url(http://x.com/a.png)", 0},
      {"url(https://x.com/a.png) no-repeat", "url(https://x.com/a.png) no-repeat", 0},
      {"url(//cdn/a.png)", "url(//cdn/a.png)", 0},
      {"url(data:image/png)", "url(data:image/png)", 0},
      {"url (a.png)", "url (a.png)", 0},
      {"URL(a.png)", "URL(a.png)", 0},
      {"url(../i/b-c.png) center", "url(../i/b-c.png-do-not-use-local-path-./p.qzss&3&5) center", 1},
      {"url(http://r/a.png), url(b.png)",
       "url(http://r/a.png), url(b.png-do-not-use-local-path-./p.qzss&3&5)", 1},
      {"url(' a.png')", "url(a.png-do-not-use-local-path-./p.qzss&3&5)", 1},
      {"url(' http://r/a')", "url( http://r/a)", 0},
      {"url()", "url(-do-not-use-local-path-./p.qzss&3&5)", 1},
      // Blanks dropped and quoted parts unquoted between runs of path tokens.
      {"url(a/ b'c d'e .png)", "url(a/bc de.png-do-not-use-local-path-./p.qzss&3&5)", 1},
      {"1rpx url(x-1.5rpx)", "1rpx url(x-1.5rpx-do-not-use-local-path-./p.qzss&3&5)", 1},
      // An unterminated reference keeps only the last token of the value.
      {"red url(a.png", "red png", 0},
      {"url(", "(", 0},
      {"url(a.png) url(b", "url(a.png-do-not-use-local-path-./p.qzss&3&5) b", 1},
      {"red", "red", 0},
      // Strings: a ")" or an escaped quote inside one does not end it, an
      // unclosed one is a byte of the path, quotes outside references stay.
      {"url(\"a)b.png\")", "url(a)b.png-do-not-use-local-path-./p.qzss&3&5)", 1},
      {"url('a\\'b.png')", "url(a\\'b.png-do-not-use-local-path-./p.qzss&3&5)", 1},
      {"url(\"a.png)", "url(\"a.png-do-not-use-local-path-./p.qzss&3&5)", 1},
      {"'x' url(a.png)", "'x' url(a.png-do-not-use-local-path-./p.qzss&3&5)", 1},
      {"url(a.png) \"x\"", "url(a.png-do-not-use-local-path-./p.qzss&3&5) \"x\"", 1},
      {"url( \" //x\" )", "url( //x)", 0},
      // "url" must be an identifier of its own; a number may end right before it.
      {"myurl(a.png)", "myurl(a.png)", 0},
      {"1url(a.png)", "1url(a.png-do-not-use-local-path-./p.qzss&3&5)", 1},
      {"url(a.png)url(b.png)",
       "url(a.png-do-not-use-local-path-./p.qzss&3&5)url(b.png-do-not-use-local-path-./p.qzss&3&5)",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string output = "stale";
    EXPECT_EQ(QZML::Rewrite::RewriteImg(c.input, output, "./p.qzss", 3, 5), c.result);
    EXPECT_EQ(output, c.output);
  }
}

TEST(RpxRewrite, LengthsAndReferencesMatchTheTokens) {
  // Random values (fixed seed) against the token stream: a length is a
  // number token followed by the identifier token "rpx"; a value has a local
  // reference when RewriteImg rewrites one.
  const char* const fragments[] = {
      "1", "25", ".", "+", "-", "rpx", "r", "px", "x", "rpxa", "url", "url(", "(", ")", " ",
      "\t", "'", "\"", "a", "_", "http://", "https://", "//", "data:", "u", ",", "\\", "%",
      "b.png", "/",
  };
  const size_t count = sizeof fragments / sizeof fragments[0];
  std::mt19937 random(4321);
  for (int round = 0; round < 20000; ++round) {
    std::string input;
    // Values of up to 13 fragments, which mix numbers, rpx near-misses, url openings and remote
    // prefixes.
    const int length = int(random() % 14);
    for (int i = 0; i < length; ++i) input += fragments[random() % count];
    SCOPED_TRACE(input);
    std::vector<QZML::ValueToken> tokens;
    QZML::Rewrite::GetToken(input, tokens);
    std::string expected;
    // Builds the expected rpx marking from the tokens: a number followed by the identifier "rpx"
    // becomes "<number rpx>", and both tokens are consumed by the extra ++i.
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (tokens[i].first == QZML::VALUE_NUMBER && i + 1 < tokens.size() &&
          tokens[i + 1] == QZML::ValueToken(QZML::VALUE_IDENTIFIER, "rpx")) {
        expected += "<" + tokens[i].second + "rpx>";
        ++i;
      } else {
        expected += tokens[i].second;
      }
    }
    std::string output;
    const int marked = QZML::Rewrite::RewriteRPX(input, output, "<", ">");
    ASSERT_EQ(output, expected);
    // RewriteRPX must return 1 exactly when its output differs from its input.
    ASSERT_EQ(marked, expected != input ? 1 : 0);
    std::string rewritten;
    const bool local = QZML::Rewrite::HasLocalImageReference(input);
    // HasLocalImageReference must agree with whether RewriteImg returned nonzero on the same
    // value.
    ASSERT_EQ(local, QZML::Rewrite::RewriteImg(input, rewritten, "f", 1, 1) != 0);
    // The hints may only leave out what neither pass would find.
    const unsigned hints = QZML::Rewrite::ValueHints(input);
    ASSERT_TRUE(!marked || (hints & QZML::Rewrite::kMayHoldRpx));
    ASSERT_TRUE(!local || (hints & QZML::Rewrite::kMayHoldUrl));
    const bool quoted = input.find_first_of("'\"") != std::string::npos;
    // Unlike the rpx and url bits, which may only be over-reported, the quote bit must match
    // exactly.
    ASSERT_EQ((hints & QZML::Rewrite::kMayHoldQuote) != 0, quoted);
    // Told that there is no quote, both passes answer as they would have.
    if (!quoted) {
      // Only the first 16 lengths are stored, so the loop compares at most the entries both calls
      // stored.
      QZML::Rewrite::RpxLength told[16], found[16];
      const size_t count = QZML::Rewrite::FindRpxLengths(input, found, 16);
      ASSERT_EQ(QZML::Rewrite::FindRpxLengths(input, told, 16, false), count);
      for (size_t i = 0; i < std::min(count, size_t(16)); ++i) {
        ASSERT_EQ(told[i].number, found[i].number);
        ASSERT_EQ(told[i].end, found[i].end);
      }
      ASSERT_EQ(QZML::Rewrite::HasLocalImageReference(input, false), local);
    }
  }
}

TEST(RpxRewrite, ValueHints) {
  const unsigned rpx = QZML::Rewrite::kMayHoldRpx;
  const unsigned url = QZML::Rewrite::kMayHoldUrl;
  const struct {
    const char* input;
    unsigned hints;
  } kCases[] = {
      {"", 0},
      {"12px solid red", 0},
      {"rpx", rpx},
      {"rp", 0},
      {"px rpx", rpx},
      {"url(", url},
      {"url", 0},
      {"ur(l(", 0},
      {"(url)", 0},
      {"url(a.png) 3rpx", rpx | url},
      // Names across the sixteen-byte steps and in the copied tail.
      {"0123456789abcdrpx", rpx},
      {"0123456789abcdepx", 0},
      {"0123456789abcurl(", url},
      {"0123456789abcdeurl(", url},
      {"0123456789abcdefrpx", rpx},
      {"0123456789abcdefghijklmnopqrstuvwxyzurl(x)", url},
      {"'a'", QZML::Rewrite::kMayHoldQuote},
      {"url(\"a.png\") 0123456789abcdef 1rpx", rpx | url | QZML::Rewrite::kMayHoldQuote},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(QZML::Rewrite::ValueHints(c.input), c.hints);
  }
}

TEST(RpxSplit, StrSplitList4RPX) {
  struct Case {
    std::string input;
    std::string segments;
  };
  // Between a start mark and the "rpx?%%" end mark there must be a number that IsFloat accepts, so
  // "1." makes [0,1.]. Otherwise the start mark becomes a text segment of its own and the scan
  // goes on after it. This is why "%%?%%?5rpx?%%" gives "%%?" as text and then [0,5].
  const Case cases[] = {
      {"", ""},
      {"a{}", "t:a{}"},
      {"w:%%?10rpx?%%;", "t:w: c:[0,10] t:;"},
      {"%%?10rpx?%%%%?-0.5rpx?%%", "c:[0,10] c:[0,-0.5]"},
      {"%%?1.rpx?%%", "c:[0,1.]"},
      {"a%%?x?rpx?%%b", "t:a t:%%? t:x?rpx?%%b"},
      {"a%%?10", "t:a t:%%?10"},
      {"%%?1rpx?%%b%%?2", "c:[0,1] t:b t:%%?2"},
      // A sign or dot without a digit cannot be an array operand.
      {"%%?-rpx?%%", "t:%%? t:-rpx?%%"},
      {"%%?.rpx?%%", "t:%%? t:.rpx?%%"},
      {"%%?%%?5rpx?%%", "t:%%? c:[0,5]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    StrSegments segments;
    QZML::StrSplitList4RPX(c.input.c_str(), "%%?", "rpx?%%", &segments);
    EXPECT_EQ(Describe(segments), c.segments);
  }
}

TEST(RpxSplit, StrSplitList4ClassSuffix) {
  struct Case {
    std::string input;
    std::string segments;
  };
  // Adjacent marks give no empty text segment between them, and a mark that is one "%" short stays
  // plain text.
  const Case cases[] = {
      {"", ""},
      {"a", "t:a"},
      {".%%HERESUFFIX%%a{", "t:. c:[1] t:a{"},
      {"%%HERESUFFIX%%%%HERESUFFIX%%", "c:[1] c:[1]"},
      {"x%%HERESUFFIX%", "t:x%%HERESUFFIX%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    StrSegments segments;
    QZML::StrSplitList4ClassSuffix(c.input.c_str(), "%%HERESUFFIX%%", &segments);
    EXPECT_EQ(Describe(segments), c.segments);
  }
}

TEST(RpxSplit, NullArgumentsDoNothing) {
  // The list starts with one segment, so any append made by a call with a null argument would show
  // in the result.
  StrSegments segments{{QZML::STRTOKEN_TEXT, "kept"}};
  QZML::StrSplitList4RPX(nullptr, "%%?", "rpx?%%", &segments);
  QZML::StrSplitList4RPX("a", nullptr, "rpx?%%", &segments);
  QZML::StrSplitList4RPX("a", "%%?", nullptr, &segments);
  QZML::StrSplitList4RPX("a", "%%?", "rpx?%%", nullptr);
  QZML::StrSplitList4ClassSuffix(nullptr, "%%HERESUFFIX%%", &segments);
  QZML::StrSplitList4ClassSuffix("a", nullptr, &segments);
  QZML::StrSplitList4ClassSuffix("a", "%%HERESUFFIX%%", nullptr);
  EXPECT_EQ(Describe(segments), "t:kept");
}

TEST(RpxSplit, RenderStrToken) {
  struct Case {
    StrSegment segment;
    std::string output;
  };
  // Text is quoted but not escaped again, so "a\\x22b" keeps its backslash. A kind of 7, neither
  // code nor text, writes nothing.
  const Case cases[] = {
      {{QZML::STRTOKEN_CODE, "[0,10]"}, "[0,10],"},
      {{QZML::STRTOKEN_TEXT, "a\\x22b"}, "\"a\\x22b\","},
      {{static_cast<QZML::STRTOKEN>(7), "x"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    std::stringstream stream;
    QZML::RenderStrToken(c.segment, stream);
    EXPECT_EQ(stream.str(), c.output);
    // The string overload must append after the existing ">" and write the same bytes as the
    // stream overload.
    std::string appended = ">";
    QZML::RenderStrToken(c.segment, appended);
    EXPECT_EQ(appended, ">" + c.output);
  }
}

TEST(RpxSplit, GetStrForMakingCSS) {
  struct Case {
    std::string input;
    std::string output;
  };
  // An encoded "\\n" is a plain backslash and n inside the text item; items are written in order,
  // each followed by ",".
  const Case cases[] = {
      {"", ""},
      {".%%HERESUFFIX%%a{width:%%?10rpx?%%;}", "\".\",[1],\"a{width:\",[0,10],\";}\","},
      {"a{}\\n", "\"a{}\\n\","},
      {"%%?2rpx?%%.%%HERESUFFIX%%b", "[0,2],\".\",[1],\"b\","},
      // Operands of every length; a long one is written in parts.
      {"%%?1234567890123456789012345.5rpx?%%%%?12345678901234567890123456.5rpx?%%",
       "[0,1234567890123456789012345.5],[0,12345678901234567890123456.5],"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::stringstream stream;
    QZML::GetStrForMakingCSS(c.input, stream);
    EXPECT_EQ(stream.str(), c.output);
    std::string appended;
    QZML::GetStrForMakingCSS(c.input, appended);
    EXPECT_EQ(appended, c.output);
  }
}

TEST(RpxSplit, EncodedCssItemsMatchEncodingFirst) {
  // Cut first and encode the pieces, against encode first and cut: escapes
  // next to marks, backslashes before marks and inside operands, operands that
  // need escaping, a NUL that ends the text.
  const std::string inputs[] = {
      "",
      "a{width:%%?10rpx?%%;}",
      "a[x=\"<&>\"]{b:'c'}\n\r",
      "\\%%?1rpx?%%\\%%HERESUFFIX%%\\n",
      "%%?1\\rpx?%%%%?=2rpx?%%%%?-.5rpx?%%",
      "%%?%%?3rpx?%%<%%HERESUFFIX%%>",
      "x\\",
      std::string("a<b\0c%%?1rpx?%%", 15),
      // Plain pieces on both sides of the length written in one piece.
      std::string(119, 'b') + "%%?1rpx?%%" + std::string(120, 'c') + "%%?1rpx?%%" +
          std::string(300, 'd'),
  };
  // Every byte value but NUL, with and without a backslash among them.
  std::string everyByte, everyByteButBackslash;
  // Bytes 1 to 255 only; a NUL is covered by its own entry in inputs.
  for (int b = 1; b < 256; ++b) {
    everyByte += char(b);
    if (b != '\\') everyByteButBackslash += char(b);
  }
  std::vector<std::string> all(std::begin(inputs), std::end(inputs));
  all.push_back(everyByte);
  all.push_back(everyByteButBackslash);
  all.push_back("x%%?1rpx?%%" + everyByteButBackslash + "%%HERESUFFIX%%" + everyByte);
  for (const std::string& input : all) {
    SCOPED_TRACE(input);
    // Both results start with "prefix", so both functions are checked to append rather than
    // replace.
    std::string twoPass = "prefix";
    QZML::GetStrForMakingCSS(QZML::Rewrite::ToStringCode2(input), twoPass);
    std::string onePass = "prefix";
    QZML::AppendEncodedCssItems(input, onePass);
    EXPECT_EQ(onePass, twoPass);
    // The record form: the items encoded once more, written at once.
    std::string record = "prefix";
    // substr(6) drops the six bytes of "prefix", so only the items are encoded once more.
    QZML::Rewrite::AppendStringCode2(onePass.substr(6), record);
    std::string direct = "prefix";
    // scratch starts with leftover text, so the test also checks that its old contents do not
    // reach the output.
    std::string scratch = "left over";
    QZML::AppendDoublyEncodedCssItems(input, direct, scratch);
    EXPECT_EQ(direct, record);
  }
}

TEST(RpxSplit, EncodedCssItemsMatchEncodingFirstOnMixedMarks) {
  // Texts made of marks, parts of marks, operands, escaped bytes and
  // backslashes in random order (fixed seed), so that marks overlap, start
  // marks lack their end, and plain runs cross the writer's block sizes.
  const std::string fragments[] = {
      "%%?", "rpx?%%", "%%HERESUFFIX%%", "%", "%%", "?", "rpx", "1", "2.5", "-", "+", ".",
      "\\", "n", "\"", "'", "<", "=", ">", "&", "\n", "\r", "a", " ", std::string(1, '\0'),
      std::string(40, 'b'), std::string(2000, 'c'),
  };
  const size_t count = sizeof fragments / sizeof fragments[0];
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    const int length = int(random() % 40);
    for (int i = 0; i < length; ++i) {
      size_t pick = random() % count;
      // NULs and long runs now and then only.
      if ((pick == count - 3 || pick == count - 1) && random() % 8 != 0) pick = random() % 8;
      input += fragments[pick];
    }
    SCOPED_TRACE(input);
    std::string twoPass = "prefix";
    QZML::GetStrForMakingCSS(QZML::Rewrite::ToStringCode2(input), twoPass);
    std::string onePass = "prefix";
    QZML::AppendEncodedCssItems(input, onePass);
    ASSERT_EQ(onePass, twoPass);
    std::string record = "prefix";
    QZML::Rewrite::AppendStringCode2(onePass.substr(6), record);
    std::string direct = "prefix";
    // scratch starts empty here, while the fixed cases start it non-empty.
    std::string scratch;
    QZML::AppendDoublyEncodedCssItems(input, direct, scratch);
    ASSERT_EQ(direct, record);
  }
}

TEST(RpxSplit, IsFloat) {
  struct Case {
    std::string input;
    bool result;
  };
  const Case cases[] = {
      {"", false},  {"10", true},   {"-0.5", true}, {"+.5", true},  {"-", true},
      {".", true},  {"1.", true},   {"1.2.3", false}, {"1e5", false}, {"--1", false},
      {"1-", false}, {" 1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(QZML::IsFloat(c.input), c.result);
  }
}

TEST(RpxSplit, ManyLoneStartMarksStayLinear) {
  // 200k start marks without a number and one end mark at the very end: the
  // split must not search to the end once per mark.
  std::string text;
  // Each start mark is followed by "x", not a number. So each gives a "%%?" segment and an "x"
  // segment, and the last "x" runs into the end mark: 400000 segments ending in "xrpx?%%".
  for (int i = 0; i < 200000; ++i) text += "%%?x";
  text += "rpx?%%";
  StrSegments segments;
  QZML::StrSplitList4RPX(text.c_str(), "%%?", "rpx?%%", &segments);
  ASSERT_EQ(segments.size(), 400000u);
  EXPECT_EQ(segments.back().second, "xrpx?%%");
}

}  // namespace
