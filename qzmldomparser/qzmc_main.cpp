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

}  // namespace

int main(int argc, char** argv) {
  QzaAppComm::PrepareAllocator();
  Arguments args = ScanArguments(argc, argv);
  if (args.files.empty()) return Usage(argc, argv);

  std::map<std::string, std::string> files;
  if (args.readStdin) {
    QzaAppComm::ReadFile(nullptr, files[args.files.front()]);
  } else {
    // Each name is read once; the first file that cannot be opened is named.
    std::vector<const std::string*> toRead;
    std::vector<std::string*> slots;
    for (const std::string& name : args.files) {
      const auto added = files.emplace(name, std::string());
      if (!added.second) continue;
      toRead.push_back(&name);
      slots.push_back(&added.first->second);
    }
    // ReadFile leaves room for one byte more: the compiler ends each
    // template with a NUL in place without copying the text.
    const size_t missing = QzaAppComm::ReadFiles(toRead.data(), slots.data(), toRead.size());
    if (missing < toRead.size()) {
      std::fprintf(stderr, "%s not found\n", toRead[missing]->c_str());
      return 1;
    }
  }

  std::string errorMessage;
  std::string output;
  const bool toFile = args.outputPath && args.outputPath[0] != '\0';
  // The program goes to the output file a piece at a time as it is made,
  // renamed into place only once all went well. Without a temporary file it
  // is gathered whole, and Commit reports why once the compilation is done.
  std::unique_ptr<QzaAppComm::AtomicFileWriter> outputFile;
  QzaAppComm::ByteSink* sink = nullptr;
  if (toFile) {
    outputFile.reset(new QzaAppComm::AtomicFileWriter(args.outputPath));
    if (outputFile->IsOpen()) sink = outputFile.get();
  }
  const int code = QzaAppComm::RunOnMainStack(DEDU2::Compiler::kCompileStackBytes, [&] {
    return DEDU2::Compiler::Compile(std::move(files), errorMessage, output, args.functionName,
                                    args.debug, true, args.printTree, args.verbose, '\n', "e", "s",
                                    "gg", "e_", "d_", "p_", "", "boxofchocolate", "f_", false,
                                    sink);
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
