/*
 * Table tests of DealQzsTag. Each template is parsed first so that it yields exactly one script
 * token, and that token is then checked for the return value, the message and, on success, the
 * module name, src path, inline code and tag line.
 */
#include "qzmldomparser/qzs_tag.h"

#include <gtest/gtest.h>

#include <vector>

#include "qzmldomparser/dom_parser.h"

namespace {

struct QzsCase {
  const char* name;
  const char* templateText;
  int result;
  const char* moduleName;
  const char* sourcePath;
  const char* code;
  int tagLine;
  const char* error;
};

// The "gt inside a value" row is cut at the first '>'. The re-parse gets "<fak module="m" x="a/>",
// whose value never closes, so the parser reports the end of the 22-byte text at 1:23.
TEST(DealQzsTag, Table) {
  const QzsCase cases[] = {
      {"inline", "<view/>\n\n\n<qzs module=\"m\">var a = 1 < 2;</qzs>", 0, "m", "",
       "var a = 1 < 2;", 4, ""},
      {"by src", "<qzs module=\"m\" src=\"./a.qzs\"/>", 0, "m", "./a.qzs", "", 1, ""},
      {"src with blank body", "<qzs module=\"m\" src=\"a.qzs\">\n \t\r\n</qzs>", 0, "m", "a.qzs",
       "\n \t\r\n", 1, ""},
      {"src with code", "<qzs module=\"m\" src=\"a.qzs\">x</qzs>", 1, "", "a.qzs", "x", 1,
       "t.qzml:1:1: qzs tag with src don't need any content"},
      {"no attributes", "<qzs></qzs>", 1, "", "", "", 1, "t.qzml:1:1: module expected in qzs tag"},
      {"digit first", "  <qzs module=\"1abc\"/>", 1, "1abc", "", "", 1,
       "t.qzml:1:3: invalid module name, [0-9a-zA-Z_] allowed only"},
      {"dash", "<qzs module=\"a-b\"/>", 1, "a-b", "", "", 1,
       "t.qzml:1:1: invalid module name, [0-9a-zA-Z_] allowed only"},
      {"underscore", "<qzs module=\"_x1\"/>", 0, "_x1", "", "", 1, ""},
      {"empty name", "<qzs module=\"\"/>", 0, "", "", "", 1, ""},
      // The first '>' ends the opening tag even inside quotes, so the re-parsed
      // attributes hold an unterminated value.
      {"gt inside a value cuts the tag", "<qzs module=\"m\" x=\"a>b\">c</qzs>", -1, "", "", "",
       0, "t.qzml:1:23: unexpected end"},
  };
  for (const QzsCase& c : cases) {
    SCOPED_TRACE(c.name);
    DEDU2::DOMLib::Parser parser;
    std::vector<DEDU2::DOMLib::Token> scripts;
    std::string error;
    ASSERT_EQ(parser.Parse(c.templateText, error, "t.qzml", scripts), 0) << error;
    ASSERT_EQ(scripts.size(), 1u);
    std::string moduleName, sourcePath, code;
    int tagLine = 0;
    // Reject puts any earlier contents of `error` in front of its own message, so the outer
    // parse's text must not carry over.
    error.clear();
    EXPECT_EQ(DEDU2::Compiler::DealQzsTag("t.qzml", scripts[0], moduleName, sourcePath, code,
                                          tagLine, error),
              c.result);
    EXPECT_EQ(error, c.error);
    // Failing rows are not checked for their outputs, because a rejected tag can still have set
    // them: "src with code" has already filled sourcePath and code.
    if (c.result == 0) {
      EXPECT_EQ(moduleName, c.moduleName);
      EXPECT_EQ(sourcePath, c.sourcePath);
      EXPECT_EQ(code, c.code);
      EXPECT_EQ(tagLine, c.tagLine);
    }
  }
}

TEST(DealQzsTag, MalformedAttributesArePositionedInTheTemplate) {
  DEDU2::DOMLib::Parser parser;
  std::vector<DEDU2::DOMLib::Token> scripts;
  std::string error;
  ASSERT_EQ(parser.Parse("\n\n    <qzs module=m=\"x\"/>", error, "t.qzml", scripts), 0) << error;
  ASSERT_EQ(scripts.size(), 1u);
  std::string moduleName, sourcePath, code;
  int tagLine = 0;
  EXPECT_EQ(DEDU2::Compiler::DealQzsTag("t.qzml", scripts[0], moduleName, sourcePath, code,
                                        tagLine, error),
            -1);
  EXPECT_EQ(error.rfind("t.qzml:3:", 0), 0u) << error;
}

}  // namespace
