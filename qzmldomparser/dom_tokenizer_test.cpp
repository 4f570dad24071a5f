#include "qzmldomparser/dom_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace DEDU2 {
namespace DOMLib {
namespace {

// One line per token: kind, line, column and the text in brackets.
std::string Dump(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& t : tokens) {
    out += std::to_string(t.kind) + " " + std::to_string(t.line) + ":" +
           std::to_string(t.column) + " [" + t.ToString() + "]\n";
  }
  return out;
}

struct TokenCase {
  const char* input;
  const char* markup;  // Dump of the markup list
  const char* script;  // Dump of the script list
};

const TokenCase kTokenCases[] = {
    {"", "", ""},
    {"<view>", "0 1:1 [<]\n0 1:2 [view]\n0 1:6 [>]\n", ""},
    // A token after a newline inside a tag carries its own line.
    {"<a\n  b='1'>",
     "0 1:1 [<]\n0 1:2 [a]\n0 2:3 [b]\n0 2:4 [=]\n2 2:5 ['1']\n0 2:8 [>]\n", ""},
    {"< view >", "0 1:1 [<]\n0 1:3 [view]\n0 1:8 [>]\n", ""},
    {"</a>", "0 1:1 [</]\n0 1:3 [a]\n0 1:4 [>]\n", ""},
    {"<a x/>", "0 1:1 [<]\n0 1:2 [a]\n0 1:4 [x]\n0 1:5 [/>]\n", ""},
    // A slash followed by a name byte is a token of its own.
    {"<a/b>", "0 1:1 [<]\n0 1:2 [a]\n0 1:3 [/]\n0 1:4 [b]\n0 1:5 [>]\n", ""},
    // Spaces around '=' are dropped.
    {"<a x = \"1\">", "0 1:1 [<]\n0 1:2 [a]\n0 1:4 [x]\n0 1:6 [=]\n2 1:8 [\"1\"]\n0 1:11 [>]\n",
     ""},
    // Escapes stay in the value, which does not track braces.
    {"<a x='it\\'s' y=\"{{ a } b }}\">",
     "0 1:1 [<]\n0 1:2 [a]\n0 1:4 [x]\n0 1:5 [=]\n2 1:6 ['it\\'s']\n0 1:14 [y]\n0 1:15 [=]\n"
     "2 1:16 [\"{{ a } b }}\"]\n0 1:29 [>]\n",
     ""},
    // A raw newline cuts the value without its closing quote.
    {"<a class=\"a\n>", "0 1:1 [<]\n0 1:2 [a]\n0 1:4 [class]\n0 1:9 [=]\n2 1:10 [\"a]\n0 2:1 [>]\n",
     ""},
    // Cut right after a backslash, the piece is a markup token.
    {"<a x=\"a\\\n>", "0 1:1 [<]\n0 1:2 [a]\n0 1:4 [x]\n0 1:5 [=]\n0 1:6 [\"a\\]\n0 2:1 [>]\n", ""},
    // An unquoted value runs to the next double quote.
    {"<a x=b c\">", "0 1:1 [<]\n0 1:2 [a]\n0 1:4 [x]\n0 1:5 [=]\n2 1:6 [b c\"]\n0 1:10 [>]\n", ""},
    // A name ended by another byte: that byte starts the next token.
    {"<a!b>", "0 1:1 [<]\n0 1:2 [a]\n0 1:3 [!b]\n0 1:5 [>]\n", ""},
    {"hi <b>x</b>\n",
     "1 1:1 [hi ]\n0 1:4 [<]\n0 1:5 [b]\n0 1:6 [>]\n1 1:7 [x]\n0 1:8 [</]\n0 1:10 [b]\n"
     "0 1:11 [>]\n1 1:12 [\n]\n",
     ""},
    // Inside {{ }} angle brackets and quoted braces are plain text.
    {"<a>{{ x < \"}}<\" }}</a>",
     "0 1:1 [<]\n0 1:2 [a]\n0 1:3 [>]\n1 1:4 [{{ x < \"}}<\" }}]\n0 1:19 [</]\n0 1:21 [a]\n"
     "0 1:22 [>]\n",
     ""},
    {"{<b>", "1 1:1 [{<b>]\n", ""},
    {"a } b", "1 1:1 [a } b]\n", ""},
    // A single '{' ending the file ends the text; the end of input is not text.
    {"ab{", "1 1:1 [ab{]\n", ""},
    // Comments: a '>' ends one only after 2, 5, 8, ... dashes.
    {"<!-- x -->a", "1 1:11 [a]\n", ""},
    {"<!-->b", "1 1:6 [b]\n", ""},
    {"<!-- x --->c-->d", "1 1:16 [d]\n", ""},
    {"<!-- x ----->e", "1 1:14 [e]\n", ""},
    {"a<!-- open to the end", "1 1:1 [a]\n", ""},
    {"<!DOCTYPE html>x-->y", "1 1:20 [y]\n", ""},
    // Script elements go to the script list only.
    {"<qzs module=\"m\">var a = 1 < 2;</qzs>", "", "3 1:1 [<qzs module=\"m\">var a = 1 < 2;]\n"},
    {"<qzs>a<<b</qzs >x", "1 1:17 [x]\n", "3 1:1 [<qzs>a<<b]\n"},
    {"<qzs>a</qzs><qzs>b</qzs>", "", "3 1:1 [<qzs>a]\n3 1:13 [<qzs>b]\n"},
    {"<qzs src=\"a/b\"/>\n<qzs>\nx</qzs>",
     "1 1:17 [\n]\n", "3 1:1 [<qzs src=\"a/b\"/>]\n3 2:1 [<qzs>\nx]\n"},
    // Quotes are not tracked in a script tag: its first '>' ends it.
    {"<qzs x='>y</qzs>", "", "3 1:1 [<qzs x='>y]\n"},
    // An unclosed script element keeps its text up to its last '<'.
    {"<qzs>a<b", "", "3 1:1 [<qzs>a]\n"},
    {"<qzs>abc", "", ""},
    // Other names starting with q, qz, qzs are ordinary elements.
    {"<q>", "0 1:1 [<]\n0 1:2 [q]\n0 1:3 [>]\n", ""},
    {"<qz a>", "0 1:1 [<]\n0 1:2 [qz]\n0 1:5 [a]\n0 1:6 [>]\n", ""},
    {"<qzsfoo/>", "0 1:1 [<]\n0 1:2 [qzsfoo]\n0 1:8 [/>]\n", ""},
    {"< qzs>", "0 1:1 [<]\n0 1:3 [qzs]\n0 1:6 [>]\n", ""},
};

TEST(Tokenizer, Tokens) {
  for (const TokenCase& c : kTokenCases) {
    SCOPED_TRACE(c.input);
    std::vector<Token> tokens, scripts;
    std::string error;
    Tokenizer tokenizer(c.input, "t.qzml");
    ASSERT_EQ(tokenizer.GetTokens(tokens, error, scripts), 0) << error;
    EXPECT_EQ(Dump(tokens), c.markup);
    EXPECT_EQ(Dump(scripts), c.script);
  }
}

struct ErrorCase {
  const char* input;
  const char* message;
};

const ErrorCase kErrorCases[] = {
    {"<h1>", "t.qzml:1:3: unexpected character `1`"},
    {"<a 1>", "t.qzml:1:4: unexpected character `1`"},
    {"<a\"b\">", "t.qzml:1:3: unexpected character `\"`"},
    {"<>", "t.qzml:1:2: unexpected character `>`"},
    {"<a x=>", "t.qzml:1:6: unexpected character `>`"},
    {"<a x=1>", "t.qzml:1:6: unexpected character `1`"},
    {"<a/ >", "t.qzml:1:4: unexpected character ` `"},
    {"<a <b>", "t.qzml:1:4: unexpected character `<`"},
    // End of input is reported just after the last byte.
    {"<a", "t.qzml:1:3: unexpected end"},
    {"<a x=\"1", "t.qzml:1:8: unexpected end"},
    {"x\n{{ a", "t.qzml:2:5: unexpected end"},
    {"{{ 'a }}", "t.qzml:1:9: unexpected end"},
    {"a < b", "t.qzml:1:6: unexpected end"},
    {"{{ a } b }}", "t.qzml:1:7: unexpected character ` `"},
    {"<qzs>x</qzsx>", "t.qzml:1:12: unexpected character `x`"},
    {"<qzs>x</qzs", "t.qzml:1:12: unexpected end"},
};

TEST(Tokenizer, Errors) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.input);
    std::vector<Token> tokens, scripts;
    std::string error;
    Tokenizer tokenizer(c.input, "t.qzml");
    EXPECT_EQ(tokenizer.GetTokens(tokens, error, scripts), -1);
    EXPECT_EQ(error, c.message);
  }
}

TEST(Tokenizer, NoInput) {
  std::vector<Token> tokens, scripts;
  std::string error;
  Tokenizer tokenizer(nullptr, "t.qzml");
  EXPECT_EQ(tokenizer.GetTokens(tokens, error, scripts), -1);
  EXPECT_EQ(error, "FATAL: no source was set or failed to allocate space for input source");
}

// Text after an embedded NUL is not part of the file.
TEST(Tokenizer, StopsAtFirstNul) {
  const char input[] = "ab\0<c>";
  std::vector<Token> tokens, scripts;
  std::string error;
  Tokenizer tokenizer(input, "t.qzml");
  ASSERT_EQ(tokenizer.GetTokens(tokens, error, scripts), 0);
  EXPECT_EQ(Dump(tokens), "1 1:1 [ab]\n");
}

// Lists shared by several files: each file's tokens keep their own text, and a
// script of one file never joins a script of another that ends at the same
// offset.
TEST(Tokenizer, ListsSharedAcrossFiles) {
  std::vector<Token> tokens, scripts;
  std::string error;
  Tokenizer first("<qzs>aaaaaaaaaaaaaa</qzs>", "a.qzml");
  ASSERT_EQ(first.GetTokens(tokens, error, scripts), 0);
  Tokenizer second("xxxxxxxxxxxxxxxxxxx<qzs>b</qzs>", "b.qzml");
  ASSERT_EQ(second.GetTokens(tokens, error, scripts), 0);
  EXPECT_EQ(Dump(scripts), "3 1:1 [<qzs>aaaaaaaaaaaaaa]\n3 1:20 [<qzs>b]\n");
  EXPECT_EQ(Dump(tokens), "1 1:1 [xxxxxxxxxxxxxxxxxxx]\n");
}

// Long runs (text, comments, values, expressions, script bodies) are passed
// over many bytes a step; every token still carries the line and column that
// counting the bytes before it gives, whichever byte of a step ends the run
// and however many line breaks the step holds.
TEST(Tokenizer, PositionsAfterLongRuns) {
  std::string input;
  for (int i = 0; i < 40; ++i) {
    const std::string pad(size_t(i % 19), 'x');
    input += pad + "\n\n text " + pad + "\n<!-- " + pad + "\n-- - -->";
    input += "<a b=\"" + pad + " \\\" " + pad + "\" c='{{ \"<\" }}" + pad + "'>";
    input += "{{ '" + pad + "}}' + \"\n\" }}" + pad + "</a>\n";
    input += "<qzs>" + pad + "\n a < b " + pad + "\n\n</qzs \n >";
  }
  std::vector<Token> tokens, scripts;
  std::string error;
  Tokenizer tokenizer(input.c_str(), "t.qzml");
  ASSERT_EQ(tokenizer.GetTokens(tokens, error, scripts), 0) << error;
  ASSERT_GT(tokens.size(), 400u);
  ASSERT_EQ(scripts.size(), 40u);
  tokens.insert(tokens.end(), scripts.begin(), scripts.end());
  for (const Token& t : tokens) {
    int line = 1;
    int column = 1;
    for (int i = 0; i < t.offset; ++i) {
      if (input[size_t(i)] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    ASSERT_EQ(t.line, line) << "token at " << t.offset;
    ASSERT_EQ(t.column, column) << "token at " << t.offset;
  }
}

}  // namespace
}  // namespace DOMLib
}  // namespace DEDU2
