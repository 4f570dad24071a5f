// Which message a malformed expression gets depends on where the parser
// stands when it meets the bad token: a non-terminal without an alternative
// reports "unexpected token", a terminal that does not match reports "error at
// token". These rows pin the choice for the tokens users most often get wrong,
// and the op-code text of constructs that nest or combine.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "exprparser/expr_op_printer.h"
#include "exprparser/expr_parser.h"

namespace {

using DEDU2::EXPRLib::Parser;

struct MessageCase {
  const char* source;
  bool attrListForm;
  const char* message;
};

TEST(ExprConformance, MessagesForMalformedExpressions) {
  const MessageCase cases[] = {
      // Every tail takes its empty alternative on a closing token; the end
      // terminal then meets it.
      {"a ? b : c : d", false, "error at token `:`"},
      {"a)", false, "error at token `)`"},
      {"a]", false, "error at token `]`"},
      {"a}", false, "error at token `}`"},
      {"a ? b : c, d", false, "error at token `,`"},
      // Running out of input where a terminal is expected.
      {"a(", false, "error at token `$`"},
      {"a.", false, "error at token `$`"},
      {"a[1", false, "error at token `$`"},
      {"[1, 2", false, "error at token `$`"},
      // Running out of input where an operand is expected.
      {"a[", false, "unexpected token `$`"},
      {"!", false, "unexpected token `$`"},
      {"(", false, "unexpected token `$`"},
      {"a && ", false, "unexpected token `$`"},
      {"a ? b :", false, "unexpected token `$`"},
      // A token that no alternative of the current non-terminal starts with.
      {"a.1", false, "unexpected token `.1`"},
      {"a ...b", false, "unexpected token `...`"},
      {"[...a]", false, "unexpected token `...`"},
      {"[a, ...b]", false, "unexpected token `...`"},
      {"f(...a)", false, "unexpected token `...`"},
      {"{a: 1,}", false, "unexpected token `}`"},
      {"{a b}", false, "unexpected token `b`"},
      {"true.x", false, "unexpected token `.`"},
      {"null(1)", false, "unexpected token `(`"},
      {"-~a", false, "unexpected token `~`"},
      {"()", false, "unexpected token `)`"},
      {"a ? : b", false, "unexpected token `:`"},
      {",", false, "unexpected token `,`"},
      {"'a' 'b'", false, "unexpected token `'b'`"},
      {"a ! b", false, "unexpected token `!`"},
      {"a.b.null", false, "error at token `null`"},
      // The attribute-list form.
      {"a: 1 b", true, "unexpected token `b`"},
      {"...", true, "unexpected token `$`"},
      {"a:", true, "unexpected token `$`"},
      {"a,", true, "unexpected token `$`"},
      {"true: 1", true, "unexpected token `true`"},
      {"'k': 1", true, "unexpected token `'k'`"},
      // Tokenizer failures come back unchanged.
      {"a == = b", false, "unexpected ` ` at pos6"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.source);
    Parser parser;
    std::string error;
    EXPECT_EQ(parser.Parse(c.source, "", 1, 1, error, c.attrListForm), -1);
    EXPECT_EQ(error, c.message);
  }
}

struct OpsCase {
  const char* source;
  bool attrListForm;
  const char* ops;
  bool dataDependent;
};

TEST(ExprConformance, OpCodeTexts) {
  const OpsCase cases[] = {
      {"[a, b]", false, "[[4],[[5],[[5],[[7],[3,'a']]],[[7],[3,'b']]]]", true},
      {"[[1]]", false, "[[4],[[5],[[4],[[5],[1,1]]]]]", false},
      {"a.b.c", false, "[[6],[[6],[[7],[3,'a']],[3,'b']],[3,'c']]", true},
      {"a[b.c]", false, "[[6],[[7],[3,'a']],[[6],[[7],[3,'b']],[3,'c']]]", true},
      {"a()[0]", false, "[[6],[[12],[[7],[3,'a']],[[5]]],[1,0]]", true},
      {"{a: {b: 1}}", false, "[[8],'a',[[8],'b',[1,1]]]", false},
      {"{a: 1, b: 2}", false, "[[9],[[8],'a',[1,1]],[[8],'b',[1,2]]]", false},
      {"'a\\nb'", false, "[1,'a\\nb']", false},
      {"\"don't\"", false, "[1,'don\\x27t']", false},
      {"'a\"b'", false, "[1,'a\\x22b']", false},
      {"$", false, "[[7],[3,'$']]", true},
      {"undefined == null", false, "[[2,'=='],[1,undefined],[1,null]]", false},
      {"a - -1", false, "[[2,'-'],[[7],[3,'a']],[[2,'-'],[1,1]]]", true},
      {"((1))", false, "[1,1]", false},
      {"(a)", false, "[[7],[3,'a']]", true},
      {"!a && !b", false, "[[2,'&&'],[[2,'!'],[[7],[3,'a']]],[[2,'!'],[[7],[3,'b']]]]", true},
      {"a ? b ? 1 : 2 : 3", false,
       "[[2,'?:'],[[7],[3,'a']],[[2,'?:'],[[7],[3,'b']],[1,1],[1,2]],[1,3]]", true},
      {"a", true, "[[8],'a',[[7],[3,'a']]]", true},
      {"a: 1", true, "[[8],'a',[1,1]]", false},
      {"...a, b: 2", true, "[[9],[[10],[[7],[3,'a']]],[[8],'b',[1,2]]]", true},
  };
  for (const OpsCase& c : cases) {
    SCOPED_TRACE(c.source);
    Parser parser;
    std::string error;
    ASSERT_EQ(parser.Parse(c.source, "", 1, 1, error, c.attrListForm), 0) << error;
    std::stringstream out;
    bool dataDependent = false;
    EXPECT_EQ(parser.GetParsed()->RenderAsOps(out, dataDependent), 0);
    EXPECT_EQ(out.str(), c.ops);
    EXPECT_EQ(dataDependent, c.dataDependent);
  }
}

}  // namespace
