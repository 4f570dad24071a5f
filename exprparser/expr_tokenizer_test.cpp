/*
 * Tests of Tokenizer::GetTokens covering cut tokens, error messages together with the tokens cut
 * before the failure, the step limit, and token names. Describe flattens a token list into one
 * string, so each case compares a single expected text.
 */
#include "exprparser/expr_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using DEDU2::EXPRLib::Token;
using DEDU2::EXPRLib::Tokenizer;

// Tokens as "O:+" (operator), "D:1" (number), "S:'x'" (string), "N:a" (name)
// and "K:true" (keyword), separated by spaces.
std::string Describe(const std::vector<Token>& tokens) {
  // Indexed by Token::kind, so the order follows TokenKind; "E:" covers kEndToken.
  static const char* const kTags[] = {"O:", "D:", "S:", "N:", "K:", "E:"};
  std::string out;
  for (const Token& t : tokens) {
    if (!out.empty()) out += ' ';
    out += kTags[t.kind];
    out += t.GetLiteral();
  }
  return out;
}

struct TokenCase {
  const char* source;
  const char* tokens;
};

TEST(ExprTokenizer, CutsTokens) {
  // Unclosed strings and comments give no error: a string stops at a newline ("'ab\ncd'" gives
  // S:'ab N:cd), and an open one at the end is dropped, as is an open comment.
  const TokenCase cases[] = {
      {"", ""},
      {" \t\r\n ", ""},
      {"a.b", "N:a O:. N:b"},
      {"a...b", "N:a O:... N:b"},
      {"{...c}", "O:{ O:... N:c O:}"},
      {"x===y", "N:x O:=== N:y"},
      {"x==y", "N:x O:== N:y"},
      {"x!==y!=z!w", "N:x O:!== N:y O:!= N:z O:! N:w"},
      {"a<<b<=c<d", "N:a O:<< N:b O:<= N:c O:< N:d"},
      {"a>>b>=c>d", "N:a O:>> N:b O:>= N:c O:> N:d"},
      {"a&&b&c||d|e", "N:a O:&& N:b O:& N:c O:|| N:d O:| N:e"},
      {"a&", "N:a O:&"},
      {"+-*%^~()[],?:{}", "O:+ O:- O:* O:% O:^ O:~ O:( O:) O:[ O:] O:, O:? O:: O:{ O:}"},
      {"a/b//c", "N:a O:/ N:b O:/ O:/ N:c"},
      {"1.5 .5 1. 42", "D:1.5 D:.5 D:1. D:42"},
      {"1.2.3", "D:1.2 D:.3"},
      {"1e5", "D:1 N:e5"},
      {"'it\\'s'", "S:'it\\'s'"},
      {"\"a'b\" 'c\"d'", "S:\"a'b\" S:'c\"d'"},
      {"'ab\ncd'", "S:'ab N:cd"},
      {"'ab\\\ncd", "S:'ab\\ N:cd"},
      {"a + 'open", "N:a O:+"},
      {"true null undefined false", "K:true K:null K:undefined K:false"},
      {"True nullx", "N:True N:nullx"},
      {"$global _a$1", "N:$global N:_a$1"},
      {"a /* c */ + b", "N:a O:+ N:b"},
      {"a /* **/b", "N:a N:b"},
      {"a /* open", "N:a"},
      {"a/", "N:a O:/"},
      {"!a", "O:! N:a"},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<Token> tokens;
    std::string error;
    EXPECT_EQ(Tokenizer(c.source).GetTokens(tokens, error), 0);
    EXPECT_EQ(error, "");
    EXPECT_EQ(Describe(tokens), c.tokens);
  }
}

struct ErrorCase {
  std::string source;
  std::string message;
  const char* tokensBefore;
};

// Positions are byte offsets. When the text ends inside a token, the reported byte is the NUL past
// the end, so "a=" reports pos2. Those messages are built with an explicit length of 22 because
// they hold a NUL.
TEST(ExprTokenizer, ReportsUnexpectedBytes) {
  const ErrorCase cases[] = {
      {"a..b", "unexpected `b` at pos3", "N:a"},
      {"x=y", "unexpected `y` at pos2", "N:x"},
      {"a #", "unexpected `#` at pos2", "N:a"},
      {"a;", "unexpected `;` at pos1", "N:a"},
      {"\\", "unexpected `\\` at pos0", ""},
      {"`", "unexpected ``` at pos0", ""},
      {"\xe4\xb8\xad", "unexpected `\xe4` at pos0", ""},
      {"a=", std::string("unexpected `\0` at pos2", 22), "N:a"},
      {"..", std::string("unexpected `\0` at pos2", 22), ""},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<Token> tokens;
    std::string error;
    EXPECT_EQ(Tokenizer(c.source.c_str()).GetTokens(tokens, error), -1);
    EXPECT_EQ(error, c.message);
    // Tokens cut before the failing byte stay in the vector.
    EXPECT_EQ(Describe(tokens), c.tokensBefore);
  }
}

TEST(ExprTokenizer, StopsAfterTheStepLimit) {
  struct LimitCase {
    size_t blanks;
    int result;
  };
  // One step per byte plus one for the end of the text.
  const LimitCase cases[] = {{Tokenizer::kMaxSteps - 1, 0}, {Tokenizer::kMaxSteps, -1}};
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.blanks);
    std::vector<Token> tokens;
    std::string error;
    EXPECT_EQ(Tokenizer(std::string(c.blanks, ' ').c_str()).GetTokens(tokens, error), c.result);
    EXPECT_EQ(error, c.result ? "something must be wrong" : "");
  }
}

TEST(ExprTokenizer, TokenNames) {
  std::vector<Token> tokens;
  std::string error;
  ASSERT_EQ(Tokenizer("<= 1 'a' b null").GetTokens(tokens, error), 0);
  // GetTokens appends no end token, so one is added by hand to check the "$" name.
  Token end;
  end.kind = DEDU2::EXPRLib::kEndToken;
  tokens.push_back(end);
  std::string names;
  for (const Token& t : tokens) names += std::string(t.GetTokenName()) + " ";
  EXPECT_EQ(names, "<= $DECIMAL $STRING $VAR $KEYWORD $ ");
  EXPECT_STREQ(end.GetLiteral(), "$");
  // A default Token is an operator with empty text, so its literal is "".
  EXPECT_STREQ(Token().GetLiteral(), "");
}

}  // namespace
