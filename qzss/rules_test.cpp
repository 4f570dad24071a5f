/*
 * Parses small style texts, runs them through the process-wide normal or debug LexicalChecker,
 * then compares the rendering with replacements, a tree dump or the token recorded on the file.
 * The checkers are shared statics and keep their state across tests, while each case parses a
 * fresh tree. The last test builds its own checker to observe the uninitialised state and the rule
 * that the first Init wins.
 */
#include "qzss/rules.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "qzss/css_parser.h"

namespace {

using QZSS::CSSTreeLib::LexicalChecker;
using QZSS::CSSTreeLib::TreePtr;

// The url rewrites, the debug fileinfo records and the recorded token's text all carry this name.
const char kFile[] = "./x.qzss";

// A nonzero parse result only adds a failure; the tree from GetParsed is returned either way.
TreePtr ParseOrFail(const std::string& text) {
  QZSS::Parser parser;
  std::string error;
  const int rc = parser.Parse(text, kFile, error, "");
  EXPECT_EQ(rc, 0) << error;
  return parser.GetParsed();
}

// Parses `text`, passes it through the normal or debug rule set and renders it
// with the replacements.
std::string Rewrite(const std::string& text, bool debug) {
  TreePtr tree = ParseOrFail(text);
  // GetInstance takes the flag as a template argument, so the choice is made by branching between
  // the two instantiations.
  LexicalChecker& checker =
      debug ? LexicalChecker::GetInstance<true>() : LexicalChecker::GetInstance<false>();
  EXPECT_TRUE(checker.Traval(tree));
  std::string out;
  tree->RenderCode(out, true);
  return out;
}

// Each rule and directive rendering ends in a newline, but a block's closing brace does not, as
// the @media and @keyframes cases show.
struct RewriteCase {
  const char* text;
  const char* css;
};

// Worked length for "view.a": 3 bytes of "qz-", plus 6 of source, plus one 14-byte mark after its
// single dot, makes 23. In "url(b.png)", &1&14 is the value's line and column.
TEST(Rules, RewritesSelectorsAndValues) {
  const RewriteCase cases[] = {
      {"a{color:red}", "qz-a{color:red}\n"},
      {"view.a{}", "qz-view.%%HERESUFFIX%%a{}\n"},
      {".a.b{}", ".%%HERESUFFIX%%a.%%HERESUFFIX%%b{}\n"},
      {"page{}", "body{}\n"},
      {"PAGE{}", "body{}\n"},
      {"qz-view{}", "qz-view{}\n"},
      {"-x{}", "-x{}\n"},
      {"from{} to{}", "from{}\nto{}\n"},
      {"@font-face{src:x}", "@font-face{src:x}\n"},
      {"#main{}", "#main{}\n"},
      {"a,b .c{}", "qz-a,qz-b .%%HERESUFFIX%%c{}\n"},
      {"a > b{} a ~ .b{} a + b{}", "qz-a > qz-b{}\nqz-a ~ .%%HERESUFFIX%%b{}\nqz-a + qz-b{}\n"},
      {":root{}", "{}\n"},
      {":ROOT{}", "{}\n"},
      {"a:root{}", "qz-a{}\n"},
      {".a:not(.b){}", ".%%HERESUFFIX%%a:not(.%%HERESUFFIX%%b){}\n"},
      {":not(view){}", ":not(qz-view){}\n"},
      {"[type=text]{} a:hover{} a::after{}", "[type=text]{}\nqz-a:hover{}\nqz-a::after{}\n"},
      {"li:nth-child(2n+1){}", "qz-li:nth-child(2n+1){}\n"},
      {"a{margin:10rpx 20rpx}", "qz-a{margin:%%?10rpx?%% %%?20rpx?%%}\n"},
      {"a{margin:10 rpx;top:1RPX}", "qz-a{margin:10 rpx;top:1RPX}\n"},
      {"a{background:url(b.png) 10rpx}",
       "qz-a{background:url(b.png-do-not-use-local-path-./x.qzss&1&14) 10rpx}\n"},
      {"a{background:url(http://h/b.png) 10rpx}",
       "qz-a{background:url(http://h/b.png) %%?10rpx?%%}\n"},
      {"a{\n  src: url( 'f.ttf' )}", "qz-a{ src: url(f.ttf-do-not-use-local-path-./x.qzss&2&8)}\n"},
      {"@media screen{a{width:1rpx}}", "@media screen{qz-a{width:%%?1rpx?%%}\n}"},
      {"@keyframes k{from{top:0}50%{top:1rpx}}",
       "@keyframes k{from{top:0}\n50%{top:%%?1rpx?%%}\n}"},
      {"@import 'b.qzss';", "@import 'b.qzss';\n"},
  };
  // The trace tags each failure with its source text, since every case shares one expectation.
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Rewrite(c.text, false), c.css);
  }
}

TEST(Rules, DebugAddsPseudoDeclarations) {
  const RewriteCase cases[] = {
      {"a{color:red}", "qz-a{color:red ;qzcs_originclass: a;;qzcs_fileinfo: ./x.qzss 1 1;}\n"},
      {"a{width: 10rpx;}",
       "qz-a{width: %%?10rpx?%%; ;qzcs_style_width : 10rpx; ;qzcs_originclass: a;;"
       "qzcs_fileinfo: ./x.qzss 1 1;}\n"},
      {"a{}", "qz-a{;qzcs_originclass: a;;qzcs_fileinfo: ./x.qzss 1 1;}\n"},
      {"a{top}", "qz-a{top ;qzcs_originclass: a;;qzcs_fileinfo: ./x.qzss 1 1;}\n"},
      {"\n  .b , c{}",
       ".%%HERESUFFIX%%b , qz-c{;qzcs_originclass: .b , c;;qzcs_fileinfo: ./x.qzss 2 3;}\n"},
      {"@font-face{src:x}", "@font-face{src:x ;qzcs_fileinfo: ./x.qzss 1 1;}\n"},
      {":root{}", "{;qzcs_fileinfo: ./x.qzss 1 1;}\n"},
      {"@keyframes k{from{}}", "@keyframes k{from{;qzcs_fileinfo: ./x.qzss 1 14;}\n}"},
      // The url rule's result replaces the marked rpx value; the debug record
      // still shows the source value.
      {".a{b:url(c) 1rpx}",
       ".%%HERESUFFIX%%a{b:url(c-do-not-use-local-path-./x.qzss&1&6) 1rpx ;qzcs_style_b : "
       "url(c) 1rpx; ;qzcs_originclass: .a;;qzcs_fileinfo: ./x.qzss 1 1;}\n"},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Rewrite(c.text, true), c.css);
  }
}

TEST(Rules, OnlyRootPseudoClassesAreDropped) {
  TreePtr tree = ParseOrFail(":root, a{b:1}");
  ASSERT_TRUE(LexicalChecker::GetInstance<false>().Traval(tree));
  std::ostringstream dump;
  // Print2Stream prints two spaces per level for kept nodes and "- " for dropped ones. So only
  // F_SELECTOR and its root name are dropped, and its ":" and "," stay kept.
  tree->Print2Stream(0, dump);
  EXPECT_EQ(dump.str(),
            "RULES: \n"
            "  RULE: \n"
            "    SELECTORS: \n"
            "- - - F_SELECTOR: \n"
            "        :: :\n"
            "- - - - $NAME: root\n"
            "        ,: ,\n"
            "      SELECTOR: \n"
            "        $NAME: qz-a\n"
            "    {: {\n"
            "    ATTRS: \n"
            "      ATTR: \n"
            "        $NAME: b\n"
            "        :: :\n"
            "        $VALUE: 1\n"
            "    }: }\n");
}

TEST(Rules, RecordsTheIllegalSelectorOfTheLastSuchRule) {
  struct Case {
    const char* text;
    int line;    // 0 when nothing illegal is recorded
    int column;
  };
  // A gap before ":hover" makes it start a compound, so ".a :hover" is recorded at column 4 while
  // ".a:hover" is not.
  const Case cases[] = {
      {".a:hover{}", 0, 0},
      {".a{} .b .c{} .d,.e{}", 0, 0},
      {"@media s{.a{}}", 0, 0},
      {":hover{}", 1, 1},
      {".a :hover{}", 1, 4},
      {"view{}", 1, 1},
      {".a > b{}", 1, 6},
      {"#main{}", 1, 1},
      {".a [x]{}", 1, 4},
      {".a .b view #c{}", 1, 7},
      {"a{}\n.b{} [d]{} .e{}", 2, 6},
      {"@media s{.a{} p{}}", 1, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TreePtr tree = ParseOrFail(c.text);
    ASSERT_TRUE(LexicalChecker::GetInstance<false>().Traval(tree));
    // The token names the file even when nothing illegal was found, because MarkSelectors sets its
    // text after the search.
    ASSERT_TRUE(tree->file->fileToken);
    const QZSS::Token& recorded = *tree->file->fileToken;
    ASSERT_TRUE(recorded.text);
    EXPECT_EQ(*recorded.text, kFile);
    if (c.line == 0) {
      EXPECT_EQ(recorded.offset, -1);
    } else {
      EXPECT_NE(recorded.offset, -1);
      EXPECT_EQ(recorded.line, c.line);
      EXPECT_EQ(recorded.column, c.column);
    }
  }
}

// The same flag yields one shared object, and the two flags yield different objects.
TEST(Rules, InstancesAndInitialisation) {
  LexicalChecker& normal = LexicalChecker::GetInstance<false>();
  EXPECT_EQ(&normal, &LexicalChecker::GetInstance<false>());
  EXPECT_NE(&normal, &LexicalChecker::GetInstance<true>());

  // An instance that was never initialised leaves the tree alone.
  LexicalChecker fresh;
  TreePtr tree = ParseOrFail("a{}");
  EXPECT_FALSE(fresh.Traval(tree));
  std::string out;
  tree->RenderCode(out, true);
  EXPECT_EQ(out, "a{}\n");

  fresh.Init(false);
  fresh.Init(true);  // a second Init keeps the first graph: no debug records
  // The same untouched tree now goes through the normal walk, because the debug Init returned
  // early.
  EXPECT_TRUE(fresh.Traval(tree));
  out.clear();
  tree->RenderCode(out, true);
  EXPECT_EQ(out, "qz-a{}\n");
}

}  // namespace
