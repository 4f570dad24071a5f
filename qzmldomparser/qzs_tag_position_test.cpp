// Messages about malformed script-tag attributes name the position in the
// template, whatever the tag's line and column and on whichever line of a
// multi-line opening tag the fault lies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qzmldomparser/dom_parser.h"
#include "qzmldomparser/qzs_tag.h"

namespace {

// One row per template: the expected return of DealQzsTag and the exact message. Every -1 row
// comes from the re-parse of the opening tag, and the single 1 row comes from the missing module
// check.
struct PositionCase {
  const char* name;
  std::string templateText;
  int result;
  std::string error;
};

TEST(DealQzsTagPosition, Table) {
  const PositionCase cases[] = {
      {"first line, indented", "\n\n    <qzs module=m=\"x\"/>", -1,
       "t.qzml:3:21: unexpected character `\"`"},
      {"second line of the opening tag", "\n<qzs module=\"m\"\n   x y=1/>", -1,
       "t.qzml:3:8: unexpected character `1`"},
      {"tag at the very start", "<qzs module=\"m\" =/>", -1,
       "t.qzml:1:18: unexpected character `/`"},
      {"end of the cut opening tag", "   <qzs module=\"m\" x=\"a>b\">c</qzs>", -1,
       "t.qzml:1:26: unexpected end"},
      {"far down and far right",
       std::string(999, '\n') + std::string(299, ' ') + "<qzs module=\"m\" 9/>", -1,
       "t.qzml:1000:316: unexpected character `9`"},
      {"after a blank line inside the tag", "<p/>\n  <qzs module=\"m\"\n\n = 1/>", -1,
       "t.qzml:4:4: unexpected character `1`"},
      {"after another element on the line", "<p/>  <qzs x=\"\"\"/>", -1,
       "t.qzml:1:19: unexpected end"},
      {"parser message with a snippet", "\n  <qzs module=\"m\"\n  \"x\"/>", -1,
       "t.qzml:3:3: unexpected attribute name, near `\"x\"`"},
      {"rejected tag", "\n\n<qzs a=\"b\n/>", 1, "t.qzml:3:1: module expected in qzs tag"},
  };
  for (const PositionCase& c : cases) {
    SCOPED_TRACE(c.name);
    DEDU2::DOMLib::Parser parser;
    std::vector<DEDU2::DOMLib::Token> scripts;
    std::string error;
    // The whole template must parse. The faulty attributes surface only when DealQzsTag re-parses
    // the opening tag on its own.
    ASSERT_EQ(parser.Parse(c.templateText.c_str(), error, "t.qzml", scripts), 0) << error;
    ASSERT_EQ(scripts.size(), 1u);
    std::string moduleName, sourcePath, code;
    int tagLine = 0;
    // Reject builds its message around what `error` already holds, so text left from the outer
    // parse would end up inside the expected message.
    error.clear();
    EXPECT_EQ(c.result, DEDU2::Compiler::DealQzsTag("t.qzml", scripts[0], moduleName, sourcePath,
                                                    code, tagLine, error));
    EXPECT_EQ(c.error, error);
  }
}

}  // namespace
