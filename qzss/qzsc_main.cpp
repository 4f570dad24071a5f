// qzsc, the style compiler: reads the command line and the named style sheets
// into a file table, runs one compilation in single-output or page mode, and
// writes the result or the error report.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "comm/file_io.h"
#include "comm/stack_thread.h"
#include "qzss/qzsslib.h"

namespace {

// The file name under which the text given with -sd is compiled.
const char kDirectSourceName[] = "./direct.qzss";

struct Arguments {
  std::vector<std::string> files;
  const char* output = nullptr;
  std::string classPrefix;
  int pageCount = 0;
  bool printTree = false;
  bool jsOutput = false;
  bool debug = false;
  bool pageMode = false;
  bool lint = false;
  bool fromStdin = false;
  bool direct = false;
  bool prefixPending = false;
  std::string stdinName;
  std::string directSource;
};

// Decimal integer in the manner of atoi, clamped to the range of int.
int ParseCount(const char* text) {
  const long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return int(value);
}

// Options are told apart by their second and third characters only.
void Scan(int argc, char** argv, Arguments& args) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') {
      if (args.prefixPending) {
        args.classPrefix = arg;
        args.prefixPending = false;
      } else {
        args.files.push_back(arg);
      }
      continue;
    }
    args.prefixPending = false;
    const char second = arg[1];
    const char third = second ? arg[2] : '\0';
    const bool hasValue = i + 1 < argc;
    if (second == 'o' && hasValue) {
      args.output = argv[++i];
    } else if (second == 's' && third == 't') {
      args.printTree = true;
    } else if (second == 's' && third == 'd' && hasValue) {
      args.direct = true;
      args.directSource = argv[++i];
    } else if (second == 's' && hasValue) {
      args.fromStdin = true;
      args.stdinName = argv[++i];
    } else if (second == 'l' && third == 'c') {
      args.lint = true;
    } else if (second == 'd' && third == 'b') {
      args.debug = true;
    } else if (second == 'j' && third == 's') {
      args.jsOutput = true;
    } else if (second == 'c' && third == 'p') {
      args.prefixPending = true;
    } else if (second == 'p' && third == 'c' && hasValue) {
      args.pageMode = true;
      args.pageCount = ParseCount(argv[++i]);
    }
  }
}

void WriteAll(const std::string& text, FILE* stream) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

// Prints the usage text on standard output; returns 0.
int Usage(int argc, char** argv) {
  (void)argc;
  std::printf("*** Mirelo Stylesheet Compiler, Version %s ***\n", QZSS::kVersion);
  std::printf(
      "Usage: %s [-lc] [-o OUTPUT] [-s <NAME OF FILE>] [-st] [-js] [-db] [-cp <CLASS PREFIX>] "
      "[-pc <FILE COUNT>] <[-sd <SOURCE DIRECTLY>] | <root_css_file..> [import_css_files..]>\n",
      argv[0]);
  std::printf(" -lc: need to lint the css\n");
  std::printf(" -sd: 'someclass { font-size: 18px }'\n");
  std::printf("  -s: read from stdin\n");
  std::printf("  -o: output destination (default stdout)\n");
  std::printf(" -st: print tree\n");
  std::printf(" -db: add debug attr\n");
  std::printf(" -js: js formate output\n");
  std::printf(" -cp: add class prefix\n");
  std::printf(" -pc: page qzss files count\n");
  return 0;
}

// Reads `path` (standard input when null) into `content`, a CR LF pair read
// as one line feed; returns 0, or -1 when the file cannot be opened.
int ReadFile(const char* path, std::string& content) { return QzaAppComm::ReadFile(path, content); }

int main(int argc, char** argv) {
  QzaAppComm::PrepareAllocator();
  Arguments args;
  Scan(argc, argv, args);
  if (argc < 2 || (args.files.empty() && !args.fromStdin && !args.direct)) {
    return Usage(argc, argv);
  }

  // The sheet from standard input or the command line comes first, so it is
  // the root (or first page); -sd compiles its text alone.
  QZSS::FileTable table;
  std::vector<std::string> names;
  if (args.direct) {
    names.push_back(kDirectSourceName);
    table.emplace(kDirectSourceName, args.directSource);
  } else {
    if (args.fromStdin) {
      std::string content;
      ReadFile(nullptr, content);
      names.push_back(args.stdinName);
      table.emplace(args.stdinName, std::move(content));
    }
    names.insert(names.end(), args.files.begin(), args.files.end());
  }

  if (args.pageMode && args.pageCount > 0 && size_t(args.pageCount) > names.size()) {
    std::fprintf(stderr, "page count %d exceeds the number of files (%zu)\n", args.pageCount,
                 names.size());
    return 1;
  }

  // Each name is read once, and the first file that cannot be opened is
  // named. In page mode the files are read by the threads that compile them.
  std::vector<const std::string*> toRead;
  std::vector<std::string*> slots;
  if (!args.direct) {
    for (size_t i = args.fromStdin ? 1 : 0; i < names.size(); ++i) {
      const auto added = table.emplace(names[i], std::string());
      if (!added.second) continue;
      toRead.push_back(&names[i]);
      slots.push_back(&added.first->second);
    }
  }
  if (!args.pageMode) {
    const size_t missing = QzaAppComm::ReadFiles(toRead.data(), slots.data(), toRead.size());
    if (missing < toRead.size()) {
      std::fprintf(stderr, "%s not found\n", toRead[missing]->c_str());
      return 1;
    }
  }

  std::string output;
  std::string errorText;
  int errorCount = 0;
  int rc;
  // The page record (about one and a third times the sources) goes to the
  // output file while it is made, unless the temporary file cannot be made:
  // then the record is gathered whole and Commit reports why at the end.
  std::unique_ptr<QzaAppComm::AtomicFileWriter> outputFile;
  QzaAppComm::ByteSink* sink = nullptr;
  if (args.pageMode) {
    std::vector<std::string> pages;
    for (int i = 0; i < args.pageCount; ++i) pages.push_back(names[size_t(i)]);
    if (!table.count(QZSS::kAppFileName)) table.emplace(QZSS::kAppFileName, "");
    if (args.output && *args.output) {
      outputFile.reset(new QzaAppComm::AtomicFileWriter(args.output));
      if (outputFile->IsOpen()) sink = outputFile.get();
    }
    // The table is not needed afterwards: its texts are read and released as
    // the files are compiled.
    QzaAppComm::UnreadFiles unread(toRead);
    rc = QZSS::NewLintAndParseCSSList(std::move(table), pages, output, errorText, errorCount,
                                      args.debug, args.classPrefix, sink, false, &unread);
    if (const std::string* missing = unread.FirstMissing()) {
      std::fprintf(stderr, "%s not found\n", missing->c_str());
      return 1;
    }
  } else {
    rc = QZSS::LintAndParseCSSList(table, names[0], output, errorText, errorCount, args.jsOutput,
                                   args.debug, args.printTree, args.classPrefix);
  }

  if (rc != 0) {
    // Written in full: a message may quote any byte of the input, NUL included.
    WriteAll("ERR: " + errorText + "\nerror file count: " + std::to_string(errorCount) + "\n",
             stderr);
    return 1;
  }

  // The destination is replaced only now, so a failed run leaves it as it was.
  if (args.output && *args.output) {
    if (!outputFile) outputFile.reset(new QzaAppComm::AtomicFileWriter(args.output));
    outputFile->Write(output.data(), output.size());
    std::string error;
    if (!outputFile->Commit(error)) {
      std::fprintf(stderr, "cannot write %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  WriteAll(output, stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "cannot write standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
