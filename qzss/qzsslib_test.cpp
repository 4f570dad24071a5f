/*
 * Checks the QZSS compiler end to end through its public entry points: single-output CSS and
 * JavaScript, the tree dump, RemoveQuote, and the page-mode record with its common program. Each
 * test builds a FileTable in memory, and one also writes it to a temporary folder. It runs a
 * compilation and compares the whole output, error text, error count and status with literal
 * expectations. The thread count is a static setting of XCompiler, so each test that changes it
 * sets it back to 0 before it ends. The page-mode tests also check that the record forms equal
 * ToStringCode2 of the plain programs, tying the two output paths together.
 */
#include "qzss/qzsslib.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "comm/file_io.h"
#include "comm/rewritor.h"
#include "qzss/rt_prelude.h"

namespace {

using QZSS::FileTable;

// The single report every import cycle gives, a self import included: the cases expect it with
// count 1 whatever the cycle's length, and with no line end after it.
const char kCycle[] =
    "I don't know what if a snake eats its tail, but a file can not import itself.";

// One single-output case: the file table, the root file given to LintAndParseCSSList, and the
// expected status, CSS text, error text and error count.
struct CompileCase {
  const char* name;
  FileTable files;
  const char* root;
  int rc;
  const char* output;
  const char* errorText;
  int errorCount;
};

// Single-output CSS mode, rules applied, imports inlined; and the reports of
// broken sheets and import graphs.
TEST(CompileTest, CssAndReports) {
  // Status 3 is an unfound import, 4 a cycle and -1 a parse error. In "last failure's status
  // survives", files are taken in name order, so ./b.qzss's 3 replaces ./a.qzss's -1 while both
  // reports stay. In "no cycle check after another failure", the self import of ./a.qzss goes
  // unreported once ./b.qzss failed to parse.
  const CompileCase kCases[] = {
      {"plain", {{"./a.qzss", "a{color:red}"}}, "./a.qzss", 0, "qz-a{color:red}\n", "", 0},
      {"empty root", {{"./a.qzss", ""}}, "./a.qzss", 0, "", "", 0},
      {"import without extension",
       {{"./a.qzss", "@import 'b';\n.x{}"}, {"./b.qzss", ".y{}"}},
       "./a.qzss", 0, ".%%HERESUFFIX%%y{}\n.%%HERESUFFIX%%x{}\n", "", 0},
      {"imported twice is written twice",
       {{"./a.qzss", "@import \"b.qzss\";@import 'b.qzss';"}, {"./b.qzss", "i{}"}},
       "./a.qzss", 0, "qz-i{}\nqz-i{}\n", "", 0},
      {"relative to the importing file",
       {{"./pages/a.qzss", "@import '../common/b';"}, {"./common/b.qzss", "b{}"}},
       "./pages/a.qzss", 0, "qz-b{}\n", "", 0},
      {"rooted path",
       {{"./pages/a.qzss", "@import '/common/b.qzss';"}, {"./common/b.qzss", "b{}"}},
       "./pages/a.qzss", 0, "qz-b{}\n", "", 0},
      {"rooted path without extension prefers the .qzss file",
       {{"./a.qzss", "@import '/b';"}, {"./b", "x{}"}, {"./b.qzss", "y{}"}},
       "./a.qzss", 0, "qz-y{}\n", "", 0},
      {"transitive imports",
       {{"./a.qzss", "@import 'b.qzss';a{}"},
        {"./b.qzss", "@import 'c.qzss';b{}"},
        {"./c.qzss", "c{}"}},
       "./a.qzss", 0, "qz-c{}\nqz-b{}\nqz-a{}\n", "", 0},
      {"nested import stays text",
       {{"./a.qzss", "@media x{@import 'b.qzss';}"}, {"./b.qzss", "b{}"}},
       "./a.qzss", 0, "@media x{@import 'b.qzss';\n}", "", 0},
      // A gap before a dropped selector is a space unless the text before it,
      // here an imported file, ended a line.
      {"gap after an import that does not end a line",
       {{"./a.qzss", "@import 'b';:root .x{}"}, {"./b.qzss", "@media s{c{}}"}},
       "./a.qzss", 0, "@media s{qz-c{}\n} .%%HERESUFFIX%%x{}\n", "", 0},
      {"gap after an import that ends a line",
       {{"./a.qzss", "@import 'b';:root .x{}"}, {"./b.qzss", "c{}"}},
       "./a.qzss", 0, "qz-c{}\n.%%HERESUFFIX%%x{}\n", "", 0},
      {"unimported file takes no part",
       {{"./a.qzss", "a{}"}, {"./z.qzss", "z{}"}}, "./a.qzss", 0, "qz-a{}\n", "", 0},
      {"file names are exact keys",
       {{"a.qzss", "@import 'b.qzss';"}, {"./b.qzss", "b{}"}}, "a.qzss", 3, "",
       "path `b.qzss` not found from `a.qzss`.\n", 1},
      {"two syntax errors",
       {{"./a.qzss", "*{}"}, {"./b.qzss", "a{}\nb"}}, "./a.qzss", -1, "",
       "./a.qzss(1:1): unexpected token `*`\n"
       "./b.qzss(2:1): unexpected end of input or bad input\n",
       2},
      {"tokenizer error",
       {{"./a.qzss", "\xFF"}}, "./a.qzss", -1, "",
       "./a.qzss(1:1): unexpected `\xFF` at pos 1 (shoud you check if there's any BOM at the "
       "begin of file)\n",
       1},
      {"import not found, once per directive",
       {{"./a.qzss", "@import 'c';@import \"c\";"}}, "./a.qzss", 3, "",
       "path `c` not found from `./a.qzss`.\npath `c` not found from `./a.qzss`.\n", 2},
      {"last failure's status survives",
       {{"./a.qzss", "*{}"}, {"./b.qzss", "@import 'x';"}}, "./a.qzss", 3, "",
       "./a.qzss(1:1): unexpected token `*`\npath `x` not found from `./b.qzss`.\n", 2},
      {"import of a broken file still resolves",
       {{"./a.qzss", "@import 'b.qzss';"}, {"./b.qzss", "*"}}, "./a.qzss", -1, "",
       "./b.qzss(1:1): unexpected token `*`\n", 1},
      {"self import", {{"./a.qzss", "@import 'a.qzss';"}}, "./a.qzss", 4, "", kCycle, 1},
      {"import cycle",
       {{"./a.qzss", "@import 'b.qzss';"}, {"./b.qzss", "@import 'a.qzss';"}}, "./a.qzss", 4, "",
       kCycle, 1},
      {"cycle away from the root",
       {{"./a.qzss", "a{}"}, {"./b.qzss", "@import 'c';"}, {"./c.qzss", "@import 'b';"}},
       "./a.qzss", 4, "", kCycle, 1},
      {"no cycle check after another failure",
       {{"./a.qzss", "@import 'a.qzss';"}, {"./b.qzss", "*"}}, "./a.qzss", -1, "",
       "./b.qzss(1:1): unexpected token `*`\n", 1},
      {"diamond is not a cycle",
       {{"./a.qzss", "@import 'b';@import 'c';"},
        {"./b.qzss", "@import 'd';"},
        {"./c.qzss", "@import 'd';"},
        {"./d.qzss", ".d{}"}},
       "./a.qzss", 0, ".%%HERESUFFIX%%d{}\n.%%HERESUFFIX%%d{}\n", "", 0},
  };
  // Files compiled on several threads give what one thread gives: the
  // reports come in file order whichever thread finished first.
  for (unsigned threads : {1u, 4u}) {
    // The trace names the thread count, so a failure shows which of the two runs broke.
    SCOPED_TRACE("threads " + std::to_string(threads));
    // The setting is static: it holds for every compilation after it until it is set again.
    QZSS::XCompiler::SetThreads(threads);
    for (const CompileCase& c : kCases) {
      SCOPED_TRACE(c.name);
      std::string output, errorText;
      // Starting at -1 proves that the call writes the count even when there is nothing to report,
      // since most cases expect 0.
      int errorCount = -1;
      // The three flags are jsOutput, debug and printTree, all false: plain CSS, the normal rule
      // set, and an empty class prefix.
      EXPECT_EQ(QZSS::LintAndParseCSSList(c.files, c.root, output, errorText, errorCount, false,
                                          false, false, ""),
                c.rc);
      EXPECT_EQ(output, c.output);
      EXPECT_EQ(errorText, c.errorText);
      EXPECT_EQ(errorCount, c.errorCount);
    }
  }
  // Back to the default, so that the later tests are not held to a fixed thread count.
  QZSS::XCompiler::SetThreads(0);
}

// Many files with failures spread among them, compiled on one and on several
// threads, in page mode with the texts given up: the same record, reports,
// count and status.
TEST(CompileTest, ThreadsGiveTheSameResults) {
  // Page i imports c(i % 7), and every c file imports base. Each c file is therefore reached from
  // 28 or 29 pages and base from all 200, which gives shared _C entries and much per-page work to
  // spread over threads.
  FileTable files = {{"./app.qzss", ".app{width:1rpx}"}};
  std::vector<std::string> pages;
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    const std::string page = "./p" + n + ".qzss";
    pages.push_back(page);
    files[page] = "@import 'c" + std::to_string(i % 7) + "';\n.p" + n + "{width:" + n +
                  "rpx}\n@media (min-width:" + n + "px){view .q" + n + "{color:red}}";
  }
  for (int i = 0; i < 7; ++i) {
    files["./c" + std::to_string(i) + ".qzss"] =
        "@import 'base';\n.c" + std::to_string(i) + "{background:url(a.png)}";
  }
  files["./base.qzss"] = "view{margin:2rpx 3rpx}";
  // In the broken table, p17 has a syntax error, p42 an unfound import and p199 an unclosed block.
  // In byte-wise name order they come as ./p17, ./p199, ./p42, so the last status taken is 3, the
  // status this run expects.
  FileTable broken = files;
  broken["./p17.qzss"] = "*{}";
  broken["./p42.qzss"] = "@import 'missing';";
  broken["./p199.qzss"] = ".x{";
  // A page that names no file has no expression: the record stops before it.
  std::vector<std::string> unknownPage = pages;
  // ./none.qzss lands at index 150, right after ./p149.qzss. The record must hold p149, then stop
  // before the unknown page and never reach p150, giving code 1.
  unknownPage.insert(unknownPage.begin() + 150, "./none.qzss");
  const struct {
    const FileTable* table;
    const std::vector<std::string>* pages;
    int code;
  } kRuns[] = {{&files, &pages, 0}, {&broken, &pages, 3}, {&files, &unknownPage, 1}};
  for (const auto& run : kRuns) {
    std::string outputs[2], errors[2];
    int counts[2] = {0, 0}, codes[2] = {0, 0};
    for (unsigned threads : {1u, 3u}) {
      QZSS::XCompiler::SetThreads(threads);
      const int at = threads == 1 ? 0 : 1;
      // Fresh copies for each run: the call appends ./app.qzss to the page list, and the table is
      // moved in and its texts released.
      std::vector<std::string> named = *run.pages;
      FileTable given = *run.table;
      codes[at] = QZSS::NewLintAndParseCSSList(std::move(given), named, outputs[at], errors[at],
                                               counts[at], false, "");
    }
    QZSS::XCompiler::SetThreads(0);
    // The one-thread results are the reference. The three-thread run must match them byte for
    // byte, including the order of the error reports.
    EXPECT_EQ(codes[0], run.code) << errors[0];
    EXPECT_EQ(codes[1], codes[0]);
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(errors[1], errors[0]);
    EXPECT_EQ(counts[1], counts[0]);
    if (run.pages == &unknownPage) {
      EXPECT_NE(outputs[0].find("=./p149.qzss="), std::string::npos);
      EXPECT_EQ(outputs[0].find("./none.qzss"), std::string::npos);
      EXPECT_EQ(outputs[0].find("=./p150.qzss="), std::string::npos);
    }
  }

  // The same files on disk, each read by the thread that compiles it: the
  // same record; with one missing, nothing but that failure.
  char folder[] = "/tmp/qz_unread_sheets_XXXXXX";
  // The table's names are relative, so the test moves into a new temporary folder and writes each
  // file under its own name there.
  ASSERT_NE(mkdtemp(folder), nullptr);
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(folder), 0);
  for (const auto& file : files) {
    FILE* f = std::fopen(file.first.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(file.second.data(), 1, file.second.size(), f);
    std::fclose(f);
  }
  std::string inMemory, errors;
  int count = 0;
  std::vector<std::string> named = pages;
  // The in-memory record of the same files, through the const overload, is what the read-from-disk
  // runs must reproduce.
  ASSERT_EQ(QZSS::NewLintAndParseCSSList(files, named, inMemory, errors, count, false, ""), 0);
  const std::string gone = "./gone.qzss";
  for (bool withMissing : {false, true}) {
    SCOPED_TRACE(withMissing ? "a file missing" : "all files there");
    FileTable table;
    std::vector<const std::string*> toRead;
    // Each entry starts empty, and UnreadFiles gets pointers to the table's own keys. Map keys
    // keep their addresses as more entries are inserted.
    for (const auto& file : files) toRead.push_back(&table.emplace(file.first, "").first->first);
    // ./gone.qzss is named but was never written, so reading it fails. The run must then give 1,
    // and FirstMissing must name that file.
    if (withMissing) toRead.push_back(&table.emplace(gone, "").first->first);
    QzaAppComm::UnreadFiles unread(toRead);
    QZSS::XCompiler::SetThreads(3);
    std::string output;
    named = pages;
    // Arguments after the flag: no sink, releaseAtEnd true, and the files to be read by the
    // compiling threads.
    const int code = QZSS::NewLintAndParseCSSList(std::move(table), named, output, errors, count,
                                                  false, "", nullptr, true, &unread);
    QZSS::XCompiler::SetThreads(0);
    if (withMissing) {
      EXPECT_EQ(code, 1);
      ASSERT_NE(unread.FirstMissing(), nullptr);
      EXPECT_EQ(*unread.FirstMissing(), gone);
    } else {
      EXPECT_EQ(code, 0) << errors;
      EXPECT_EQ(unread.FirstMissing(), nullptr);
      // With every file read by the threads, the record equals the one built from the in-memory
      // texts.
      EXPECT_EQ(output, inMemory);
    }
  }
  // Removes the written files and returns to the former directory before the folder itself is
  // removed.
  for (const auto& file : files) std::remove(file.first.c_str());
  ASSERT_EQ(chdir(previous), 0);
  rmdir(folder);
}

// The files are listed b first, yet the dump shows ./a.qzss first, since the trees come in the
// table's name order. jsOutput is true here, but printTree still gives the dump.
TEST(CompileTest, TreeDump) {
  const FileTable files = {{"./b.qzss", ":root{}"}, {"./a.qzss", "@import 'b';"}};
  std::string output, errorText;
  int errorCount = 0;
  ASSERT_EQ(QZSS::LintAndParseCSSList(files, "./a.qzss", output, errorText, errorCount, true,
                                      false, true, ""),
            0);
  EXPECT_EQ(output,
            "/*v0.4me_20170927_db*/\n"
            "\n/* ./a.qzss */\n"
            "RULES: \n"
            "  DIRECTIVE: \n"
            "    @import: @import\n"
            "    $VALUE: 'b'\n"
            "    ;: ;\n"
            "\n/* ./b.qzss */\n"
            "RULES: \n"
            "  RULE: \n"
            "    SELECTORS: \n"
            "- - - F_SELECTOR: \n"
            "        :: :\n"
            "- - - - $NAME: root\n"
            "    {: {\n"
            "    }: }\n");
}

// Each output is the prelude, setCssToHead over the items, then a call with __qzAppSuffixCode__
// when it is defined. In the second case the class name is split around [1] and 10rpx becomes
// [0,10]. In the third, the quote, <, = and > are written as \x escapes.
TEST(CompileTest, JavaScriptProgram) {
  const struct {
    const char* text;
    std::string items;
  } kCases[] = {
      {"", ""},
      {".a{width:10rpx}", "\".\",[1],\"a{width:\",[0,10],\"}\\n\","},
      {"a{content:\"<=>\"}", "\"qz-a{content:\\x22\\x3c\\x3d\\x3e\\x22}\\n\","},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string output, errorText;
    int errorCount = 0;
    ASSERT_EQ(QZSS::LintAndParseCSSList({{"r.qzss", c.text}}, "r.qzss", output, errorText,
                                        errorCount, true, false, false, ""),
              0);
    EXPECT_EQ(output, std::string(QZSS::StylePrelude()) + "setCssToHead([" + c.items +
                          "])( typeof __qzAppSuffixCode__ == \"undefined\"? undefined : "
                          "__qzAppSuffixCode__ );");
  }
}

// A compilation with a parse error gives 6 from every output method and leaves `output` as it was.
TEST(CompileTest, OutputMethodsOnUnsoundCompilation) {
  QZSS::XCompiler compiler({{"./a.qzss", "*"}}, false, "");
  std::string output = "untouched";
  EXPECT_EQ(compiler.GetCompiled("./a.qzss", output), 6);
  EXPECT_EQ(compiler.GetJSCompiled("./a.qzss", output), 6);
  EXPECT_EQ(compiler.GetWellFormattedJSCompiled("./a.qzss", output), 6);
  EXPECT_EQ(compiler.GetPageCss("./a.qzss", output), 6);
  EXPECT_EQ(output, "untouched");

  // With a sound compilation but an unknown file, GetCompiled gives 1 and empties `output`, while
  // GetPageCss gives 1 with an empty expression.
  QZSS::XCompiler sound({{"./a.qzss", ""}}, false, "");
  EXPECT_EQ(sound.GetCompiled("./missing.qzss", output), 1);
  EXPECT_EQ(output, "");
  EXPECT_EQ(sound.GetPageCss("./missing.qzss", output), 1);
  EXPECT_EQ(output, "setCssToHead([])");
}

// Text shorter than 3 bytes gives "", so "''" and "ab" both do. "abc" is kept because it does not
// start with a quote.
TEST(RemoveQuoteTest, Table) {
  const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"", ""}, {"''", ""}, {"ab", ""}, {"'a'", "a"}, {"\"a.qzss\"", "a.qzss"}, {"abc", "abc"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(QZSS::RemoveQuote(c.in), c.out);
  }
}

// The start of the note on an illegal selector; each expectation adds the file, line and column
// and a closing parenthesis.
const char kIllegal[] =
    "Some selectors are not allowed in component qzss, including tag name selectors, ID "
    "selectors, and attribute selectors.(";

// The record's string-literal encoding, used to build the expected record from plain programs.
std::string Enc(const std::string& s) { return QZML::Rewrite::ToStringCode2(s); }

// Page mode: shared files go into _C once, single imports are inlined, a page
// with a tag selector carries the message naming it.
TEST(PageModeTest, RecordString) {
  const FileTable files = {
      {"./app.qzss", ".app{}"},
      {"./p1.qzss", "@import 'c.qzss';\n.p1{width:2rpx}"},
      {"./p2.qzss", "@import 'c.qzss';\nview{}"},
      {"./c.qzss", ".c{}"},
  };
  std::vector<std::string> pages = {"./p1.qzss", "./p2.qzss"};
  std::string output, errorText;
  int errorCount = 0;
  ASSERT_EQ(QZSS::NewLintAndParseCSSList(files, pages, output, errorText, errorCount, false, ""),
            0);
  // The app file parsed, so it was appended after the given pages.
  EXPECT_EQ(pages, (std::vector<std::string>{"./p1.qzss", "./p2.qzss", "./app.qzss"}));

  const std::string common = std::string(QZSS::StylePrelude()) +
                             "var _C= [[\".\",[1],\"c{}\\n\",],];"
                             "setCssToHead([\".\",[1],\"app{}\\n\",])()";
  // The record is "version=", the version, "=comm=", the encoded common program, then each page's
  // name, "=", its encoded expression and "=".
  const std::string p1 = "setCssToHead([[2,0],\".\",[1],\"p1{width:\",[0,2],\"}\\n\",])";
  const std::string p2 = "setCssToHead([[2,0],\"qz-view{}\\n\",],\"" + std::string(kIllegal) +
                         "./p2.qzss:2:1)\")";
  const std::string app = "setCssToHead([\".\",[1],\"app{}\\n\",])";
  EXPECT_EQ(output, "version=v0.4me_20170927_db=comm=" + Enc(common) + "=./p1.qzss=" + Enc(p1) +
                        "=./p2.qzss=" + Enc(p2) + "=./app.qzss=" + Enc(app) + "=");
}

// One page-mode case: the table, the pages before the app file is appended, and the expected
// common program and expressions.
struct PageCase {
  const char* name;
  FileTable files;
  std::vector<std::string> pages;
  std::string common;  // after the prelude
  std::vector<std::string> expressions;  // per page, app last
};

TEST(PageModeTest, CommonProgramAndPageExpressions) {
  // In "imported twice by one page", two imports from one page give c a count of 2, so c is shared
  // and referred to twice. In "last illegal file", x, y and z all hold tag selectors. The walk
  // from p meets x, y, then z, so z's note is kept. The text is inlined depth first: z, x, y, then
  // p.
  const PageCase kCases[] = {
      {"no shared file, no pages", {{"./app.qzss", ""}}, {}, "var _C= [];setCssToHead([])()",
       {"setCssToHead([])"}},
      {"imported twice by one page",
       {{"./app.qzss", ""}, {"./p.qzss", "@import 'c';@import 'c';"}, {"./c.qzss", ".c{}"}},
       {"./p.qzss"},
       "var _C= [[\".\",[1],\"c{}\\n\",],];setCssToHead([])()",
       {"setCssToHead([[2,0],[2,0],])", "setCssToHead([])"}},
      {"a page that is itself shared",
       {{"./app.qzss", "@import 'p';"}, {"./p.qzss", ".p{}"}},
       {"./p.qzss"},
       "var _C= [[\".\",[1],\"p{}\\n\",],];setCssToHead([[2,0],])()",
       {"setCssToHead([[2,0]])", "setCssToHead([[2,0],])"}},
      {"shared file with an inlined import",
       {{"./app.qzss", "@import 'a';@import 'b';"},
        {"./a.qzss", "@import 's';"},
        {"./b.qzss", "@import 's';"},
        {"./s.qzss", "@import 'i';.s{}"},
        {"./i.qzss", "@import 's2';"},
        {"./s2.qzss", "x{top:1rpx}"}},
       {"./a.qzss", "./b.qzss"},
       // Counts: a 2, b 2, s 4, i 4, s2 4; shared indexes in name order:
       // a 0, b 1, i 2, s 3, s2 4. Every page reaches the tag selector in s2.
       "var _C= [[[2,3],],[[2,3],],[[2,4],],[[2,2],\".\",[1],\"s{}\\n\",],[\"qz-x{top:\",[0,1],"
       "\"}\\n\",],];setCssToHead([[2,0],[2,1],],\"" +
           std::string(kIllegal) + "./s2.qzss:1:1)\")()",
       {"setCssToHead([[2,0]],\"" + std::string(kIllegal) + "./s2.qzss:1:1)\")",
        "setCssToHead([[2,1]],\"" + std::string(kIllegal) + "./s2.qzss:1:1)\")",
        "setCssToHead([[2,0],[2,1],],\"" + std::string(kIllegal) + "./s2.qzss:1:1)\")"}},
      {"last illegal file in breadth-first order wins",
       {{"./app.qzss", ""},
        {"./p.qzss", "@import 'x';@import 'y';.p{}"},
        {"./x.qzss", "@import 'z';\nx{}"},
        {"./y.qzss", "\n\ny{}"},
        {"./z.qzss", "\nz{}"}},
       {"./p.qzss"},
       "var _C= [];setCssToHead([])()",
       {"setCssToHead([\"qz-z{}\\nqz-x{}\\nqz-y{}\\n.\",[1],\"p{}\\n\",],\"" +
            std::string(kIllegal) + "./z.qzss:2:1)\")",
        "setCssToHead([])"}},
  };
  for (const PageCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own compiler, because GetCommHead counts the imports into it.
    QZSS::XCompiler compiler(c.files, false, "");
    std::string errorText;
    int errorCount = 0;
    ASSERT_EQ(compiler.GetCompiledResult(errorText, errorCount), 0) << errorText;
    std::vector<std::string> pages = c.pages;
    std::string common;
    // GetCommHead appends ./app.qzss to `pages`, so the expected expressions list the app file
    // last.
    ASSERT_EQ(compiler.GetCommHead(pages, common, "./app.qzss"), 0);
    EXPECT_EQ(common, std::string(QZSS::StylePrelude()) + c.common);
    ASSERT_EQ(pages.size(), c.expressions.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      SCOPED_TRACE(pages[i]);
      std::string expression;
      EXPECT_EQ(compiler.GetPageCss(pages[i], expression), 0);
      EXPECT_EQ(expression, c.expressions[i]);
    }

    // The record forms write the encoding of the same programs.
    QZSS::XCompiler record(c.files, false, "");
    ASSERT_EQ(record.GetCompiledResult(errorText, errorCount), 0) << errorText;
    std::vector<std::string> recordPages = c.pages;
    // Starting with "=" checks that the record forms append to `output` rather than replace it.
    std::string encoded = "=";
    ASSERT_EQ(record.AppendEncodedCommHead(recordPages, encoded, "./app.qzss"), 0);
    EXPECT_EQ(encoded, "=" + QZML::Rewrite::ToStringCode2(common));
    ASSERT_EQ(recordPages, pages);
    for (size_t i = 0; i < pages.size(); ++i) {
      SCOPED_TRACE(pages[i]);
      encoded = "=";
      EXPECT_EQ(record.AppendEncodedPageCss(pages[i], encoded), 0);
      EXPECT_EQ(encoded, "=" + QZML::Rewrite::ToStringCode2(c.expressions[i]));
    }
  }
}

// Forty stacked diamonds have 2^40 import paths; counting them must not
// enumerate them.
TEST(PageModeTest, StackedDiamondsAreCountedWithoutEnumeratingPaths) {
  FileTable files = {{"./app.qzss", ""}};
  // Level i has f_i import l_i and r_i, each of which imports f_(i+1), so f_i is reached by 2^i
  // paths. With 40 levels, walking each path would not end in test time.
  const int kLevels = 40;
  for (int i = 0; i < kLevels; ++i) {
    const std::string n = std::to_string(i);
    files["./f" + n + ".qzss"] = "@import 'l" + n + "';@import 'r" + n + "';";
    files["./l" + n + ".qzss"] = "@import 'f" + std::to_string(i + 1) + "';";
    files["./r" + n + ".qzss"] = "@import 'f" + std::to_string(i + 1) + "';";
  }
  // The last level imports nothing, which ends the chain.
  files["./f" + std::to_string(kLevels) + ".qzss"] = ".end{}";
  std::vector<std::string> pages = {"./f0.qzss"};
  std::string output, errorText;
  int errorCount = 0;
  // Only the start of the page's expression is checked: it must begin with a reference to a shared
  // entry.
  ASSERT_EQ(QZSS::NewLintAndParseCSSList(files, pages, output, errorText, errorCount, false, ""),
            0);
  // Every f below the page is shared; the page refers to its two sides.
  EXPECT_NE(output.find("./f0.qzss=setCssToHead([[2,"), std::string::npos);
}

}  // namespace
