// Runs the qzsc program of the build tree on small files in a scratch
// directory and checks its standard output, standard error and exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comm/rewritor.h"
#include "qzss/rt_prelude.h"

namespace {

// QZ_BINARY_DIR must be defined by the build; the program is run from there by absolute path.
const std::string kProgram = std::string(QZ_BINARY_DIR) + "/qzsc";

std::string Slurp(const std::string& path) {
  // Binary mode keeps CR bytes as they are. A file that cannot be opened yields an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Spill(const std::string& path, const std::string& text) {
  // The temporary stream creates or truncates the file and is closed at the end of the statement,
  // before the program runs.
  std::ofstream(path, std::ios::binary) << text;
}

struct Result {
  int status;
  std::string out;
  std::string err;
};

class QzscTest : public testing::Test {
 protected:
  void SetUp() override {
    // Skipping leaves `dir` empty, so TearDown removes nothing.
    if (access(kProgram.c_str(), X_OK) != 0) GTEST_SKIP() << "build the qzsc target first";
    // mkdtemp rewrites the X's in place, hence a writable array rather than a literal.
    char pattern[] = "/tmp/qzsc_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }

  // `args` are written as for the shell; `input` goes to standard input.
  Result Run(const std::string& args, const std::string& input = "") {
    // Standard input is rewritten on every run, empty by default, so the program never reads stale
    // input or the terminal.
    Spill(dir + "/.in", input);
    // The command runs inside the scratch directory, so relative file names in `args` and in the
    // program's messages refer to it.
    const std::string command = "cd '" + dir + "' && '" + kProgram + "' " + args +
                                " <.in >.out 2>.err";
    const int raw = std::system(command.c_str());
    // A run ended by a signal gives -1, which matches no expected status.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(dir + "/.out"), Slurp(dir + "/.err")};
  }

  std::string dir;
};

// The program is run by its full path, and that path appears in the usage line.
std::string UsageText() {
  return "*** Mirelo Stylesheet Compiler, Version v0.4me_20170927_db ***\n"
         "Usage: " + kProgram +
         " [-lc] [-o OUTPUT] [-s <NAME OF FILE>] [-st] [-js] [-db] [-cp <CLASS PREFIX>] [-pc "
         "<FILE COUNT>] <[-sd <SOURCE DIRECTLY>] | <root_css_file..> [import_css_files..]>\n"
         " -lc: need to lint the css\n"
         " -sd: 'someclass { font-size: 18px }'\n"
         "  -s: read from stdin\n"
         "  -o: output destination (default stdout)\n"
         " -st: print tree\n"
         " -db: add debug attr\n"
         " -js: js formate output\n"
         " -cp: add class prefix\n"
         " -pc: page qzss files count\n";
}

TEST_F(QzscTest, CommandLines) {
  Spill(dir + "/a.qzss", "a{color:red}");
  Spill(dir + "/b.qzss", "*{}");
  Spill(dir + "/crlf.qzss", "a{\r\n1}");
  // Expected output of the "-jsx" case: the prelude followed by the call that holds the compiled
  // rule.
  const std::string js = std::string(QZSS::StylePrelude()) + "setCssToHead([\"qz-a{color:red}\\n\",])( typeof __qzAppSuffixCode__ == \"undefined\"? undefined : __qzAppSuffixCode__ );";
  const struct {
    const char* args;
    const char* input;
    int status;
    std::string out;
    std::string err;
  } kCases[] = {
      {"", "", 0, UsageText(), ""},
      {"-js", "", 0, UsageText(), ""},
      {"-o", "", 0, UsageText(), ""},  // a valued option in last position is ignored
      {"a.qzss", "", 0, "qz-a{color:red}\n", ""},
      {"-lc -xyz a.qzss", "", 0, "qz-a{color:red}\n", ""},
      {"-cp my- a.qzss", "", 0, "qz-a{color:red}\n", ""},
      {"-cp -js my- a.qzss", "", 1, "", "my- not found\n"},
      {"-jsx a.qzss", "", 0, js, ""},
      {"-o '' a.qzss", "", 0, "qz-a{color:red}\n", ""},
      {"a.qzss nope.qzss", "", 1, "", "nope.qzss not found\n"},
      {"b.qzss", "", 1, "", "ERR: b.qzss(1:1): unexpected token `*`\n\nerror file count: 1\n"},
      {"a.qzss b.qzss", "", 1, "", "ERR: b.qzss(1:1): unexpected token `*`\n\nerror file count: 1\n"},
      {"crlf.qzss", "", 1, "", "ERR: crlf.qzss(2:1): unexpected `1` at pos 4\n\nerror file count: 1\n"},
      {"-s ./in.qzss a.qzss", "@import 'a.qzss';\n.x{}", 1, "",
       "ERR: path `a.qzss` not found from `./in.qzss`.\n\nerror file count: 1\n"},
      {"-s ./in.qzss ./a.qzss", "@import 'a.qzss';\n.x{}", 0,
       "qz-a{color:red}\n.%%HERESUFFIX%%x{}\n", ""},
      {"-sd 'v { top: 1rpx }'", "", 0, "qz-v { top: %%?1rpx?%% }\n", ""},
      {"-sd '*'", "", 1, "",
       "ERR: ./direct.qzss(1:1): unexpected token `*`\n\nerror file count: 1\n"},
      {"-pc 3 a.qzss b.qzss", "", 1, "", "page count 3 exceeds the number of files (2)\n"},
  };
  // The files are written once before the loop and shared by every case.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args);
    const Result r = Run(c.args, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(QzscTest, PageMode) {
  Spill(dir + "/p.qzss", ".p{}");
  // Every record has the form "=name=code=", where the code is encoded by ToStringCode2.
  const std::string app = "=./app.qzss=" + QZML::Rewrite::ToStringCode2("setCssToHead([])") + "=";
  const struct {
    const char* args;
    std::string tail;  // the record after the common program
  } kCases[] = {
      {"-pc 0 p.qzss", app},
      {"-pc -2 p.qzss", app},
      {"-js -st -pc 1 p.qzss",
       "=p.qzss=" + QZML::Rewrite::ToStringCode2("setCssToHead([\".\",[1],\"p{}\\n\",])") + app},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // An rfind starting at position 0 works as a prefix check.
    EXPECT_EQ(r.out.rfind("version=v0.4me_20170927_db=comm=", 0), 0u);
    // Asserting the size first keeps the substr start below from wrapping around.
    ASSERT_GE(r.out.size(), c.tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - c.tail.size()), c.tail);
  }
}

// The -o file is replaced only by a successful run, and never truncated.
TEST_F(QzscTest, OutputFile) {
  Spill(dir + "/a.qzss", "a{}");
  Spill(dir + "/bad.qzss", "a{");
  Spill(dir + "/out.css", "previous");

  Result r = Run("-o out.css bad.qzss");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Slurp(dir + "/out.css"), "previous");

  r = Run("-o out.css missing.qzss");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Slurp(dir + "/out.css"), "previous");

  // "-output" is accepted like -o: the file is written and standard output stays empty.
  r = Run("-output out.css a.qzss");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Slurp(dir + "/out.css"), "qz-a{}\n");

  r = Run("-o nodir/out.css a.qzss");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "cannot write nodir/out.css: No such file or directory\n");
}

// In page mode the -o file is written while the record is made: a record of
// many 64 KiB pieces comes out as on standard output, and a failed run leaves
// the file as it was and no temporary file beside it.
TEST_F(QzscTest, PageModeOutputFile) {
  std::string pages;
  std::string sheet;
  for (int rule = 0; rule < 400; ++rule) {
    // 400 rules with rpx values and quoted special characters make each sheet large.
    sheet += ".r" + std::to_string(rule) + "{width:" + std::to_string(rule) +
             "rpx;content:\"<&>\"}\n";
  }
  // Five shared files make a common program of several pieces too.
  std::string imports;
  std::string shared;
  for (int file = 0; file < 5; ++file) {
    const std::string name = "shared" + std::to_string(file) + ".qzss";
    Spill(dir + "/" + name, sheet);
    imports += "@import \"./" + name + "\";\n";
    shared += " " + name;
  }
  for (int page = 0; page < 40; ++page) {
    const std::string name = "p" + std::to_string(page) + ".qzss";
    Spill(dir + "/" + name, imports + sheet);
    pages += " " + name;
  }
  // Importing a path that does not exist makes this file fail only after the pages before it have
  // been compiled.
  Spill(dir + "/bad.qzss", "@import \"./zz\";\n");
  // A directory named "sub" makes opening it as the output file fail.
  mkdir((dir + "/sub").c_str(), 0755);
  const std::string whole = "-pc 40" + pages + shared;
  const Result expected = Run(whole);
  ASSERT_EQ(expected.status, 0);
  // More than 256 KiB of output means several 64 KiB pieces.
  ASSERT_GT(expected.out.size(), size_t(256) << 10);  // several pieces
  // The first page record starts past 128 KiB, so the common program itself spans more than one
  // piece.
  ASSERT_GT(expected.out.find("=p0.qzss="), size_t(128) << 10);

  const struct {
    const char* output;
    std::string args;
    int status;
    std::string err;
    bool written;  // out.rec holds the record rather than "previous"
  } kCases[] = {
      {"out.rec", whole, 0, "", true},
      {"out.rec", "-pc 41" + pages + " bad.qzss" + shared, 1,
       "ERR: path `./zz` not found from `bad.qzss`.\n\nerror file count: 1\n", false},
      {"out.rec", "-pc 40" + pages + " missing.qzss", 1, "missing.qzss not found\n", false},
      // The first in the order named, whatever else fails.
      {"out.rec", "-pc 41" + pages + " zmissing.qzss bad.qzss amissing.qzss" + shared, 1,
       "zmissing.qzss not found\n", false},
      {"nodir/out.rec", whole, 1, "cannot write nodir/out.rec: No such file or directory\n",
       false},
      {"sub", whole, 1, "cannot write sub: Is a directory\n", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.output) + " " + c.args.substr(0, 20));
    // "previous" is restored before each case, so every case checks its own effect on the file.
    Spill(dir + "/out.rec", "previous");
    const Result r = Run(std::string("-o ") + c.output + " " + c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(Slurp(dir + "/out.rec"), c.written ? expected.out : "previous");
    // `ls` lists bare names, so the "tmp" in the scratch directory's own path is not counted.
    // `grep -c` prints 0 when no leftover temporary file exists.
    std::system(("ls -a '" + dir + "' | grep -c tmp > '" + dir + "/.left'").c_str());
    EXPECT_EQ(Slurp(dir + "/.left"), "0\n");
  }
}

}  // namespace
