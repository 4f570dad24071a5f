// qzmc: compiles QZML templates and their QZS script modules into one
// JavaScript program. The command line only gathers the files and options;
// everything else happens in one call of DEDU2::Compiler::Compile.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
#define QZ_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QZ_ADDRESS_SANITIZER 1
#endif
#endif

#include "comm/file_io.h"
#include "comm/stack_thread.h"
#include "qzmldomparser/compiler.h"

namespace {

const char kVersion[] = "v0.6vv_20170919_zev_qzs";

int Usage(int /*argc*/, char** argv) {
  std::printf("Mirelo QZML Compiler, version %s\n", kVersion);
  std::printf("Usage: %s [-d] [-o OUTPUT] <FILES... | -s <SINGLE_FILE>\n", argv[0]);
  std::printf("  Options:\n");
  std::printf("  -d: output code for debug\n");
  std::printf("  -o: output destination (default stdout)\n");
  std::printf("  -s: read from stdin\n");
  return 1;
}

struct Arguments {
  std::vector<std::string> files;
  const char* outputPath = nullptr;
  std::string functionName = "$gqz";
  bool debug = false;
  bool printTree = false;
  bool verbose = false;
  bool readStdin = false;
};

// Options are recognised by their second and third characters only, first
// match wins; unknown options and options missing their value are ignored.
Arguments ScanArguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (a[0] != '-') {
      args.files.push_back(a);
      continue;
    }
    const char c1 = a[1];
    const char c2 = c1 ? a[2] : '\0';
    const bool hasNext = i + 1 < argc;
    if (c1 == 'd') {
      args.debug = true;
    } else if (c1 == 's' && c2 == 't') {
      args.printTree = true;
    } else if (c1 == 'v' && c2 == 'b') {
      args.verbose = true;
    } else if (c1 == 's' && hasNext) {
      // The following argument is not skipped: it is visited again in turn.
      args.readStdin = true;
      args.files.push_back(argv[i + 1]);
    } else if (c1 == 'o' && hasNext) {
      args.outputPath = argv[++i];
    } else if (c1 == 'g' && c2 == 'n' && hasNext) {
      args.functionName = argv[++i];
    }
  }
  return args;
}

// Passes the program to the output file a piece at a time as the compiler
// makes it; the file is renamed into place only once all went well, so a
// compilation that fails leaves no file.
class OutputSink : public DEDU2::Compiler::ProgramSink {
 public:
  explicit OutputSink(QzaAppComm::AtomicFileWriter& file) : file(file) {}
  void Write(const char* data, size_t size) override { file.Write(data, size); }

 private:
  QzaAppComm::AtomicFileWriter& file;
};

// Runs `body` with `bytes` of stack. On Linux the main thread's stack grows on
// demand up to the stack limit, which the process may raise, and the address
// space kept free below the stack is larger than this; so where the limit is,
// or may be raised to, that much and a little for main itself, `body` runs
// right here (main calls this). A second thread would cost its start, and
// every allocation would then take the allocator's locks and come from an
// arena of that thread's own: a package took about a tenth more time so.
// Elsewhere, and in builds with AddressSanitizer, which takes the main
// thread's stack bounds from the limit at start-up, `body` runs on a thread
// with a stack of its own.
int RunWithStack(std::size_t bytes, const std::function<int()>& body) {
#if defined(__linux__) && !defined(QZ_ADDRESS_SANITIZER)
  constexpr rlim_t kMainSlack = rlim_t(1) << 20;
  const rlim_t need = rlim_t(bytes) + kMainSlack;
  struct rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) == 0) {
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= need) return body();
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= need) {
      limit.rlim_cur = need;
      if (setrlimit(RLIMIT_STACK, &limit) == 0) return body();
    }
  }
#endif
  return QzaAppComm::RunOnStack(bytes, body);
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args = ScanArguments(argc, argv);
  if (args.files.empty()) return Usage(argc, argv);

  std::map<std::string, std::string> files;
  if (args.readStdin) {
    QzaAppComm::ReadFile(nullptr, files[args.files.front()]);
  } else {
    for (const std::string& name : args.files) {
      // ReadFile leaves room for one byte more: the compiler ends each
      // template with a NUL in place without copying the text.
      std::string content;
      if (QzaAppComm::ReadFile(name.c_str(), content) != 0) {
        std::fprintf(stderr, "%s not found\n", name.c_str());
        return 1;
      }
      files[name].swap(content);
    }
  }

  std::string errorMessage;
  std::string output;
  const bool toFile = args.outputPath && args.outputPath[0] != '\0';
  std::unique_ptr<QzaAppComm::AtomicFileWriter> outputFile;
  std::unique_ptr<OutputSink> sink;
  if (toFile) {
    outputFile.reset(new QzaAppComm::AtomicFileWriter(args.outputPath));
    // Without a temporary file the program is gathered whole, and Commit
    // reports why it could not be written once the compilation is done.
    if (outputFile->IsOpen()) sink.reset(new OutputSink(*outputFile));
  }
  const int code = RunWithStack(DEDU2::Compiler::kCompileStackBytes, [&] {
    return DEDU2::Compiler::Compile(std::move(files), errorMessage, output, args.functionName,
                                    args.debug, true, args.printTree, args.verbose, '\n', "e", "s",
                                    "gg", "e_", "d_", "p_", "", "boxofchocolate", "f_", false,
                                    sink.get());
  });
  if (code != 0) {
    std::fprintf(stderr, "%s\n", errorMessage.c_str());
    return code;
  }
  output.push_back('\n');
  if (toFile) {
    outputFile->Write(output.data(), output.size());
    std::string error;
    if (!outputFile->Commit(error)) {
      std::fprintf(stderr, "cannot write %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (std::fwrite(output.data(), 1, output.size(), stdout) != output.size() ||
      std::fclose(stdout) != 0) {
    std::fprintf(stderr, "cannot write standard output\n");
    return 1;
  }
  return 0;
}
