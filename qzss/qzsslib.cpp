#include "qzss/qzsslib.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string_view>

#include "comm/path_combine.h"
#include "comm/rewritor.h"
#include "comm/stack_thread.h"
#include "qzss/css_parser.h"
#include "qzss/rules.h"

namespace QZSS {

const char* const kVersion = "v0.4me_20170927_db";
const char* const kAppFileName = "./app.qzss";

namespace {

const char kCycleMessage[] =
    "I don't know what if a snake eats its tail, but a file can not import itself.";

bool IsImport(const CSSTreeLib::CSSSyntaxTree* node) {
  return node->name == CSSTreeLib::kDirectiveNode && node->children.size() >= 2 &&
         node->children[0]->name == CSSTreeLib::kImportKeyword;
}

}  // namespace

std::string RemoveQuote(const std::string& text) {
  if (text.size() < 3) return "";
  if (text[0] == '\'' || text[0] == '"') return text.substr(1, text.size() - 2);
  return text;
}

XCompiler::XCompiler(const FileTable& files, bool debug, const std::string& classPrefix,
                     bool keepTrees) {
  Compile(files, debug, classPrefix, keepTrees, nullptr, nullptr);
}

XCompiler::XCompiler(FileTable&& files, bool debug, const std::string& classPrefix,
                     QzaAppComm::UnreadFiles* unread) {
  Compile(files, debug, classPrefix, false, &files, unread);
}

namespace {

// Set by XCompiler::SetThreads.
std::atomic<unsigned> threadLimit{0};

// A thread is worth starting for about this much source: parsing, decorating
// and rendering it takes a few milliseconds, far longer than the start.
constexpr size_t kBytesPerThread = size_t(256) << 10;
// What a file not read yet is taken to hold, for the count of threads.
constexpr size_t kUnreadFileBytes = size_t(8) << 10;
// Worker threads, like the main thread, recurse as deep as a tree nests.
constexpr size_t kThreadStackBytes = size_t(16) << 20;
constexpr unsigned kMaxThreads = 8;

// The number of threads to compile `files` with.
unsigned ThreadCount(const FileTable& files, bool keepTrees,
                     const QzaAppComm::UnreadFiles* unread) {
  if (keepTrees || files.size() < 2) return 1;
  const unsigned limit = threadLimit.load(std::memory_order_relaxed);
  if (limit != 0) return unsigned(std::min<size_t>(limit, files.size()));
  size_t bytes = 0;
  for (const auto& file : files) bytes += file.second.size();
  if (unread) bytes += unread->Count() * kUnreadFileBytes;
  size_t count = std::min<size_t>(QzaAppComm::UsableProcessors(), kMaxThreads);
  count = std::min(count, bytes / kBytesPerThread + 1);
  return unsigned(std::min(count, files.size()));
}

}  // namespace

void XCompiler::SetThreads(unsigned count) { threadLimit.store(count, std::memory_order_relaxed); }

void XCompiler::Compile(const FileTable& files, bool debug, const std::string& classPrefix,
                        bool keepTrees, FileTable* releasable,
                        QzaAppComm::UnreadFiles* unread) {
  // The rule set is chosen before any thread starts; threads only read it.
  CSSTreeLib::LexicalChecker& rules = debug ? CSSTreeLib::LexicalChecker::GetInstance<true>()
                                            : CSSTreeLib::LexicalChecker::GetInstance<false>();
  if (!releasable) unread = nullptr;  // only a table given up can be read into
  const unsigned threads = ThreadCount(files, keepTrees, unread);
  threadCount = threads;
  std::vector<const FileTable::value_type*> order;
  std::vector<std::string*> texts;
  order.reserve(files.size());
  texts.reserve(files.size());
  for (const auto& file : files) order.push_back(&file);
  if (releasable) {
    for (auto& file : *releasable) texts.push_back(&file.second);
  }

  if (threads <= 1) {
    // One parser for all files keeps its buffers. A tree views its file's
    // text in the table, which outlives every tree but the ones kept for
    // ShowTree; those are parsed from a copy.
    Parser parser;
    std::string scratch;
    for (size_t i = 0; i < order.size(); ++i) {
      FileResult result;
      CompileFile(files, *order[i], rules, classPrefix, keepTrees, releasable ? texts[i] : nullptr,
                  unread, parser, scratch, result);
      TakeResult(order[i]->first, result, keepTrees);
    }
  } else {
    // Each thread takes the next file not yet taken; the results are taken
    // in name order once all are done, so the outcome is the one thread's.
    std::vector<FileResult> results(order.size());
    std::vector<Parser> parsers(threads);
    std::vector<std::string> scratches(threads);
    QzaAppComm::RunEachOnThreads(
        order.size(), threads, kThreadStackBytes, [&](size_t i, unsigned t) {
          CompileFile(files, *order[i], rules, classPrefix, keepTrees,
                      releasable ? texts[i] : nullptr, unread, parsers[t], scratches[t],
                      results[i]);
        });
    for (size_t i = 0; i < order.size(); ++i) TakeResult(order[i]->first, results[i], keepTrees);
  }
  if (status == 0) CheckCycles();
}

void XCompiler::CompileFile(const FileTable& files, const FileTable::value_type& file,
                            CSSTreeLib::LexicalChecker& rules, const std::string& classPrefix,
                            bool keepTrees, std::string* release,
                            QzaAppComm::UnreadFiles* unread, Parser& parser,
                            std::string& scratch, FileResult& result) {
  if (release && unread && unread->Read(file.first, *release) < 0) {
    result.unreadable = true;
    return;
  }
  const int rc = keepTrees
                     ? parser.Parse(file.second, file.first, result.errors, classPrefix)
                     : parser.ParseInPlace(file.second, file.first, result.errors, classPrefix);
  if (rc != 0) {
    result.rc = rc;
    result.errorCount = 1;
    return;
  }
  CSSTreeLib::TreePtr tree = parser.GetParsed();
  rules.Traval(tree);
  ResolveImports(files, file.first, tree, result);
  AddSheet(tree, result.sheet, scratch);
  if (keepTrees) {
    result.tree = tree;
  } else if (release) {
    // Nothing reads the text once the tree is gone: the pieces and the
    // file's token hold copies. `release` is the file's text in a table
    // the caller gave up for this compilation.
    tree = CSSTreeLib::TreePtr();
    std::string().swap(*release);
  }
}

void XCompiler::TakeResult(const std::string& fileName, FileResult& result, bool keepTrees) {
  if (result.unreadable) return;
  if (result.rc != 0) {
    ++errorCount;
    errorText += result.errors;
    errorText += '\n';
    status = result.rc;
    return;
  }
  errorText += result.errors;
  errorCount += result.errorCount;
  if (result.status != 0) status = result.status;
  if (!result.targets.empty()) imports[fileName] = std::move(result.targets);
  sheets[fileName] = std::move(result.sheet);
  if (keepTrees) trees[fileName] = std::move(result.tree);
}

void XCompiler::AddSheet(const CSSTreeLib::TreePtr& tree, Sheet& sheet, std::string& scratch) {
  sheet.fileToken = tree->file->fileToken;
  // Runs of top-level nodes between imports are rendered together.
  const CSSTreeLib::NodeList& children = tree->children;
  const CSSTreeLib::CSSSyntaxTree* const* runStart = nullptr;
  for (auto it = children.begin();; ++it) {
    const bool end = it == children.end();
    if (runStart && (end || (*it)->importTarget)) {
      sheet.pieces.emplace_back();
      Piece& run = sheet.pieces.back();
      // Rendered into one buffer kept for its capacity, then copied to a
      // text of its own size: every piece stays to the end, and room made
      // ahead in each would be a third of their memory. The buffer has room
      // for the source of the run and half as much again for the marks and
      // prefixes the rules add (a class name gains 14 bytes), so the text
      // rarely has to move while rendered.
      const size_t span = size_t(std::max(0, it[-1]->end - (*runStart)->start));
      std::string& rendered = scratch;
      rendered.clear();
      rendered.reserve(span + span / 2 + 256);
      CSSTreeLib::CSSSyntaxTree::RenderDetached(runStart, it, rendered, true, 0, run.owed);
      run.text.assign(rendered.data(), rendered.size());
      runStart = nullptr;
    }
    if (end) break;
    if ((*it)->importTarget) {
      sheet.pieces.emplace_back();
      sheet.pieces.back().import = *(*it)->importTarget;
      sheet.pieces.back().isImport = true;
    } else if (!runStart) {
      runStart = it;
    }
  }
}

void XCompiler::AppendPiece(const Piece& piece, std::string& output) {
  if (piece.owed > 0 && (output.empty() || output.back() != '\n')) {
    output.append(size_t(piece.owed), ' ');
  }
  output += piece.text;
}

int XCompiler::GetCompiledResult(std::string& text, int& count) const {
  text = errorText;
  count = errorCount;
  return status;
}

void XCompiler::ResolveImports(const FileTable& files, const std::string& fileName,
                               const CSSTreeLib::TreePtr& tree, FileResult& result) {
  for (CSSTreeLib::CSSSyntaxTree* child : tree->children) {
    if (!IsImport(child)) continue;
    // RemoveQuote on the text as it stands.
    std::string_view quoted = child->children[1]->GetText();
    if (quoted.size() < 3) {
      quoted = std::string_view();
    } else if (quoted[0] == '\'' || quoted[0] == '"') {
      quoted = quoted.substr(1, quoted.size() - 2);
    }
    const std::string path(quoted);
    std::string candidate;
    bool taken = false;
    if (!path.empty() && path[0] == '/') {
      // Absolute imports name files relative to the application root, which
      // is the directory the file names on the command line start from.
      std::string rooted = "." + path;
      if (files.count(rooted)) {
        candidate = rooted;
        taken = true;
      }
      rooted += ".qzss";
      if (files.count(rooted)) {
        candidate = rooted;
        taken = true;
      }
    }
    if (!taken) QzaAppComm::PathCombine(fileName, path, candidate);
    if (!files.count(candidate)) candidate += ".qzss";
    if (!files.count(candidate)) {
      result.errors += "path `" + path + "` not found from `" + fileName + "`.\n";
      ++result.errorCount;
      result.status = 3;
      continue;
    }
    result.targets.push_back(candidate);
    child->importTarget = ozk::shared_ptr<std::string>(new std::string(candidate));
  }
}

// Kahn's count over the import graph, by file number: every file that can be
// taken once all files importing it were taken; anything left over lies on a
// cycle. The numbering is the one the page record's walks use.
void XCompiler::CheckCycles() {
  NumberFiles();
  const size_t count = fileImports.size();
  std::vector<unsigned> importers(count, 0);
  for (const std::vector<int>& targets : fileImports) {
    for (int target : targets) ++importers[size_t(target)];
  }
  std::vector<int> ready;
  for (size_t file = 0; file < count; ++file) {
    if (importers[file] == 0) ready.push_back(int(file));
  }
  size_t taken = 0;
  while (!ready.empty()) {
    const int file = ready.back();
    ready.pop_back();
    ++taken;
    for (int target : fileImports[size_t(file)]) {
      if (--importers[size_t(target)] == 0) ready.push_back(target);
    }
  }
  if (taken < count) {
    errorText += kCycleMessage;
    ++errorCount;
    status = 4;
  }
}

int LintAndParseCSSList(const FileTable& files, const std::string& rootFile, std::string& output,
                        std::string& errorText, int& errorCount, bool jsOutput, bool debug,
                        bool printTree, const std::string& classPrefix) {
  XCompiler compiler(files, debug, classPrefix, printTree);
  const int status = compiler.GetCompiledResult(errorText, errorCount);
  if (status != 0) return status;
  if (printTree) {
    output = std::string("/*") + kVersion + "*/\n";
    return compiler.ShowTree(output);
  }
  const int rc = jsOutput ? compiler.GetWellFormattedJSCompiled(rootFile, output)
                          : compiler.GetCompiled(rootFile, output);
  if (rc == XCompiler::kCompiledTooLarge) {
    errorText = rootFile + ": the compiled style is larger than " +
                std::to_string(XCompiler::kMaxCompiledBytes >> 20) +
                " MiB; are files imported many times over?\n";
    errorCount = 1;
  }
  return rc;
}

namespace {

// The page record of `compiler`, whose sources come to `sourceBytes`.
int WritePageRecord(XCompiler& compiler, size_t sourceBytes, std::vector<std::string>& pages,
                    std::string& output, std::string& errorText, int& errorCount,
                    RecordSink* sink) {
  const int status = compiler.GetCompiledResult(errorText, errorCount);
  if (status != 0) return status;
  // The programs go into the record string-literal encoded; they are written
  // in that form directly. The record comes to about one and a third times
  // the sources; room made ahead spares copying it over as it grows. With a
  // sink, the first pages of that room serve every piece; the rest (the
  // common program can be far longer than a piece) is never touched.
  output.clear();
  output.reserve(sourceBytes + sourceBytes / 2 + 65536);
  output += "version=";
  output += kVersion;
  output += "=comm=";
  return compiler.AppendEncodedRecord(pages, output, kAppFileName, sink);
}

size_t SourceBytes(const FileTable& files) {
  size_t bytes = 0;
  for (const auto& file : files) bytes += file.second.size();
  return bytes;
}

}  // namespace

int NewLintAndParseCSSList(const FileTable& files, std::vector<std::string>& pages,
                           std::string& output, std::string& errorText, int& errorCount, bool debug,
                           const std::string& classPrefix, RecordSink* sink) {
  XCompiler compiler(files, debug, classPrefix);
  return WritePageRecord(compiler, SourceBytes(files), pages, output, errorText, errorCount, sink);
}

int NewLintAndParseCSSList(FileTable&& files, std::vector<std::string>& pages,
                           std::string& output, std::string& errorText, int& errorCount, bool debug,
                           const std::string& classPrefix, RecordSink* sink,
                           bool releaseAtEnd, QzaAppComm::UnreadFiles* unread) {
  // Files not read yet count for nothing here: the room made ahead for the
  // record only spares copies when there is no sink.
  const size_t sourceBytes = SourceBytes(files);
  std::unique_ptr<XCompiler> compiler(
      new XCompiler(std::move(files), debug, classPrefix, unread));
  if (unread && unread->FirstMissing()) return 1;
  const int rc =
      WritePageRecord(*compiler, sourceBytes, pages, output, errorText, errorCount, sink);
  if (!releaseAtEnd) {
    // Held through a static, so the compilation stays reachable rather than
    // leaked.
    static auto* const kept = new std::vector<std::unique_ptr<XCompiler>>();
    kept->push_back(std::move(compiler));
  }
  return rc;
}

}  // namespace QZSS
