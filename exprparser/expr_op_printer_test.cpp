/*
 * Checks the op-code text and the data-dependence flag that a parsed expression prints. Each table
 * case goes through Parser::Parse, then GetParsed and RenderAsOps, and is compared with its
 * expected string and flag. The other tests check three things: the flag is never cleared, name
 * leaves print through OutputAsStringOrKeyWord, and the deepest tree the parser accepts still
 * prints in full.
 */
#include "exprparser/expr_op_printer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "exprparser/expr_parser.h"

namespace {

using DEDU2::EXPRLib::Parser;

// One expectation: the text and whether it is read as an attribute list, the exact op-code text
// (null when the parse must fail), and the flag value expected after rendering.
struct OpsCase {
  const char* source;
  bool attrListForm;
  const char* ops;
  bool dataDependent;
};

TEST(ExprOpPrinter, WritesOpCodeArrays) {
  // Expected strings are C literals, so "\\x3c" stands for four output characters. Blank or
  // comment-only text still parses and prints the nameless operator node "[[2,''],]".
  const OpsCase cases[] = {
      // Leaves.
      {"a", false, "[[7],[3,'a']]", true},
      {"true", false, "[1,true]", false},
      {"null", false, "[1,null]", false},
      {"undefined", false, "[1,undefined]", false},
      {"3", false, "[1,3]", false},
      {"1.5", false, "[1,1.5]", false},
      {".5", false, "[1,.5]", false},
      {"1.", false, "[1,1.]", false},
      {"$global", false, "[[7],[11]]", true},
      {"_a$1", false, "[[7],[3,'_a$1']]", true},
      // Strings: encoded for a single-quoted literal, source escapes kept.
      {"'x<y'", false, "[1,'x\\x3cy']", false},
      {"'s'", false, "[1,'s']", false},
      {"''", false, "[1,'']", false},
      {"\"it's\"", false, "[1,'it\\x27s']", false},
      {"'it\\'s'", false, "[1,'it\\'s']", false},
      {"\"a\\\"b\"", false, "[1,'a\\\"b']", false},
      {"'a\\\\'", false, "[1,'a\\\\']", false},
      {"'a=&>'", false, "[1,'a\\x3d\\x26\\x3e']", false},
      {"'\\u0041'", false, "[1,'\\x5cu0041']", false},
      {"'a\tb'", false, "[1,'a\tb']", false},
      {"'\xe4\xb8\xad'", false, "[1,'\xe4\xb8\xad']", false},
      {"'cut\\\n", false, "[1,'cut\\x5c']", false},
      {"'cut\\'\n", false, "[1,'cut\\'']", false},
      {"'cut\n", false, "[1,'cut']", false},
      // Operators, precedence and associativity.
      {"a + b * c", false, "[[2,'+'],[[7],[3,'a']],[[2,'*'],[[7],[3,'b']],[[7],[3,'c']]]]", true},
      {"a - b - c", false, "[[2,'-'],[[2,'-'],[[7],[3,'a']],[[7],[3,'b']]],[[7],[3,'c']]]", true},
      {"1 + 2", false, "[[2,'+'],[1,1],[1,2]]", false},
      {"-a", false, "[[2,'-'],[[7],[3,'a']]]", true},
      {"!-1", false, "[[2,'!'],[[2,'-'],[1,1]]]", false},
      {"~a", false, "[[2,'~'],[[7],[3,'a']]]", true},
      {"a ? b : c", false, "[[2,'?:'],[[7],[3,'a']],[[7],[3,'b']],[[7],[3,'c']]]", true},
      {"a?1:b?2:3", false, "[[2,'?:'],[[7],[3,'a']],[1,1],[[2,'?:'],[[7],[3,'b']],[1,2],[1,3]]]",
       true},
      {"a===b||c", false, "[[2,'||'],[[2,'==='],[[7],[3,'a']],[[7],[3,'b']]],[[7],[3,'c']]]", true},
      {"a>=1&&b!==null", false,
       "[[2,'&&'],[[2,'>='],[[7],[3,'a']],[1,1]],[[2,'!=='],[[7],[3,'b']],[1,null]]]", true},
      {"1<<2>>3", false, "[[2,'>>'],[[2,'<<'],[1,1],[1,2]],[1,3]]", false},
      {"1|2^3&4", false, "[[2,'|'],[1,1],[[2,'^'],[1,2],[[2,'&'],[1,3],[1,4]]]]", false},
      {"(1+2)%3", false, "[[2,'%'],[[2,'+'],[1,1],[1,2]],[1,3]]", false},
      // Postfix chains.
      {"a.b", false, "[[6],[[7],[3,'a']],[3,'b']]", true},
      {"a[0]", false, "[[6],[[7],[3,'a']],[1,0]]", true},
      {"a[i]", false, "[[6],[[7],[3,'a']],[[7],[3,'i']]]", true},
      {"$global.x", false, "[[6],[[7],[11]],[3,'x']]", true},
      {"x.y(1)", false, "[[12],[[6],[[7],[3,'x']],[3,'y']],[[5],[1,1]]]", true},
      {"f()", false, "[[12],[[7],[3,'f']],[[5]]]", true},
      {"f(a,'b')(c)", false,
       "[[12],[[12],[[7],[3,'f']],[[5],[[5],[[7],[3,'a']]],[1,'b']]],[[5],[[7],[3,'c']]]]", true},
      {"a.true.b", false, nullptr, false},
      // Arrays and objects.
      {"[1,2,3]", false, "[[4],[[5],[[5],[[5],[1,1]],[1,2]],[1,3]]]", false},
      {"[]", false, "[[4],[[5]]]", false},
      {"[1].length", false, "[[6],[[4],[[5],[1,1]]],[3,'length']]", true},
      {"{a, b: 1, ...c}", false,
       "[[9],[[9],[[8],'a',[[7],[3,'a']]],[[8],'b',[1,1]]],[[10],[[7],[3,'c']]]]", true},
      {"{k: 1}", false, "[[8],'k',[1,1]]", false},
      {"{a}", false, "[[8],'a',[[7],[3,'a']]]", true},
      {"{$global}", false, "[[8],'$global',[[7],[11]]]", true},
      {"{...{k: 'v'}}", false, "[[10],[[8],'k',[1,'v']]]", false},
      // The attribute-list form.
      {"k: 1, ...o", true, "[[9],[[8],'k',[1,1]],[[10],[[7],[3,'o']]]]", true},
      {"k: 'v'", true, "[[8],'k',[1,'v']]", false},
      // Comments and blanks.
      {"a /* note */ + /**/ 1", false, "[[2,'+'],[[7],[3,'a']],[1,1]]", true},
      {"/* only a comment */", false, "[[2,''],]", false},
      {" ", false, "[[2,''],]", false},
  };
  // A fresh parser per case keeps each result independent, and SCOPED_TRACE names the failing
  // source.
  for (const OpsCase& c : cases) {
    SCOPED_TRACE(c.source);
    Parser parser;
    std::string error;
    // The file name, line and column arguments are ignored by Parse; only the text and
    // attrListForm matter.
    const int parsed = parser.Parse(c.source, "", 1, 1, error, c.attrListForm);
    // Cases without ops text only require a nonzero result, as for "a.true.b", where a dot must be
    // followed by a name.
    if (!c.ops) {
      EXPECT_NE(parsed, 0);
      continue;
    }
    // ASSERT stops this test at the first unexpected failure, printing the parser's message.
    ASSERT_EQ(parsed, 0) << error;
    std::stringstream out;
    // Starting from false means the expected flag is exactly what rendering sets.
    bool dataDependent = false;
    EXPECT_EQ(parser.GetParsed()->RenderAsOps(out, dataDependent), 0);
    EXPECT_EQ(out.str(), c.ops);
    EXPECT_EQ(dataDependent, c.dataDependent);
  }
}

// Rendering only ever sets the flag: a constant expression leaves a flag that starts true still
// true.
TEST(ExprOpPrinter, NeverClearsTheDataFlag) {
  Parser parser;
  std::string error;
  ASSERT_EQ(parser.Parse("1", "", 1, 1, error), 0);
  std::stringstream out;
  bool dataDependent = true;
  parser.GetParsed()->RenderAsOps(out, dataDependent);
  EXPECT_TRUE(dataDependent);
}

// Calls the stringstream overload directly, which writes a leaf body without its enclosing
// brackets.
TEST(ExprOpPrinter, NameLeafBodies) {
  struct NameCase {
    const char* name;
    const char* body;
    bool dataDependent;
  };
  const NameCase cases[] = {
      {"true", "1,true", false},
      {"false", "1,false", false},
      {"$global", "11", true},
      {"item", "3,'item'", true},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::stringstream out;
    bool dataDependent = false;
    DEDU2::EXPRLib::OutputAsStringOrKeyWord(out, c.name, dataDependent);
    EXPECT_EQ(out.str(), c.body);
    EXPECT_EQ(dataDependent, c.dataDependent);
  }
}

// The deepest tree the parser accepts prints and frees without trouble; each
// unary minus writes "[[2,'-'],...]".
TEST(ExprOpPrinter, PrintsTheDeepestAcceptedTree) {
  // The name leaf and its OP_PATH node take two levels, so 2046 minus signs reach depth 2048, the
  // most Reduce accepts.
  const int levels = Parser::kMaxTreeDepth - 2;
  Parser parser;
  std::string error;
  // The direct parse stops past 128 nested minus signs, so the table parse builds this tree.
  ASSERT_EQ(parser.Parse(std::string(size_t(levels), '-') + "a", "", 1, 1, error), 0) << error;
  std::stringstream out;
  bool dataDependent = false;
  parser.GetParsed()->RenderAsOps(out, dataDependent);
  // Each minus writes "[[2,'-']," and a closing "]", 10 bytes, and "a" writes "[[7],[3,'a']]", 13
  // bytes: 2046 * 10 + 13 = 20473.
  EXPECT_EQ(out.str().size(), size_t(levels) * 10 + 13);
}

}  // namespace
