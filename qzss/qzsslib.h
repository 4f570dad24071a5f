// One compilation of a set of QZSS files, and the two entry points the command
// line calls. A compilation parses every file, passes each tree once through
// the rule set, resolves top-level @import directives against the file table
// and rejects import cycles, collecting every error instead of stopping at the
// first. Each tree is rendered once, right after its rules ran, into the
// pieces every output is made of (runs of rendered text and the imports
// between them), and dropped: only one tree is alive at a time, unless the
// tree dump was asked for. The output methods (style_output.cpp) then put
// together plain CSS, the JavaScript style program, a tree dump, or the
// page-mode pieces.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "comm/byte_sink.h"
#include "comm/file_io.h"
#include "qzss/structure.h"

namespace QZSS {

class Parser;
namespace CSSTreeLib {
class LexicalChecker;
}

// Version named in the usage text, the tree dump and the page-mode record.
extern const char* const kVersion;
// The common style sheet of the page mode.
extern const char* const kAppFileName;

// File name -> content, ordered byte-wise by name.
using FileTable = std::map<std::string, std::string>;

// Takes the page record a piece at a time, in order, while it is made.
using RecordSink = QzaAppComm::ByteSink;

class XCompiler {
 public:
  // Parses, decorates and links every file of `files`; `debug` selects the
  // debug rule set, `classPrefix` is stored on every node. The trees are kept
  // for ShowTree only with `keepTrees`.
  XCompiler(const FileTable& files, bool debug, const std::string& classPrefix,
            bool keepTrees = false);
  // The same, for a table the caller gives up: each file's text is released
  // as soon as its tree was rendered, so that the memory serves the files
  // after it (only the names are used later). The trees are not kept. With
  // `unread`, the texts of the files it names are read into the table by
  // the thread that compiles them; a file that cannot be read is left out.
  XCompiler(FileTable&& files, bool debug, const std::string& classPrefix,
            QzaAppComm::UnreadFiles* unread = nullptr);

  // How many threads a compilation may use: 0 (the default) as many as the
  // processors and the size of the input make worth it, else at most
  // `count`, whatever the size of the input (1: the calling thread alone).
  static void SetThreads(unsigned count);

  // Copies the error text and count; returns the status (0 when sound).
  int GetCompiledResult(std::string& errorText, int& errorCount) const;

  // Largest CSS text GetCompiled builds. A file imported twice is written
  // twice, so a chain of files that each import the next twice doubles the
  // text per link; real sheets stay far below this.
  static constexpr size_t kMaxCompiledBytes = size_t(32) << 20;
  // GetCompiled's result when the text would pass kMaxCompiledBytes.
  static constexpr int kCompiledTooLarge = 7;

  // CSS of `fileName` with its imports inlined; 6 when unsound, 1 without a
  // tree, kCompiledTooLarge when the text would be too large.
  int GetCompiled(const std::string& fileName, std::string& output);
  // GetCompiled encoded as a string-literal body.
  int GetJSCompiled(const std::string& fileName, std::string& output);
  // The complete JavaScript program of the single-output mode.
  int GetWellFormattedJSCompiled(const std::string& fileName, std::string& output);
  // Appends the dump of every kept tree, in file-name order; returns 0.
  int ShowTree(std::string& output);

  // The page expression setCssToHead([...]) of one page; 6 when unsound,
  // 1 (with "setCssToHead([])") without a tree.
  int GetPageCss(const std::string& fileName, std::string& output);
  // The common program of the page mode; appends `appFileName` to `pages`
  // when that file parsed, and counts and indexes the shared files.
  int GetCommHead(std::vector<std::string>& pages, std::string& output,
                  const std::string& appFileName);
  // The page record's forms of the two above: append the string-literal
  // encoding of what they give, writing the items encoded twice at once
  // rather than encoding the whole program again. AppendEncodedPageCss
  // returns GetPageCss's code.
  int AppendEncodedPageCss(const std::string& fileName, std::string& output);
  int AppendEncodedCommHead(std::vector<std::string>& pages, std::string& output,
                            const std::string& appFileName);
  // The page record after its head, appended to `output`: the encoded common
  // program, "=", then for every page (the app file last, when it parsed)
  // its name, "=", its encoded expression and "=". The shared files' items
  // and the pages are made on as many threads as the compilation used and
  // put together in order; with a `sink`, `output` is passed on to it and
  // emptied once kPassOnBytes have gathered. Returns 0, or the code of the
  // first page that has no expression, with `output` ending before it.
  int AppendEncodedRecord(std::vector<std::string>& pages, std::string& output,
                          const std::string& appFileName, RecordSink* sink = nullptr);
  // How much of the page record gathers before it goes to a sink.
  static constexpr size_t kPassOnBytes = size_t(64) << 10;
  // Adds to the import count of every file reached from `pageName`, once per
  // import path; returns 0.
  int MarkImported(const std::string& pageName);
  // Appends the array items of `pending` to `stream` and empties `pending`;
  // `encoded`: in their string-literal encoding.
  void DealRPX(std::string& pending, std::string& stream, bool encoded = false);

 private:
  // Buffers the output methods reuse for their capacity; one per thread.
  struct Buffers {
    std::string pending;  // GenExpr's plain CSS
    std::string scratch;  // the items' and messages' single encoding
  };
  // A run of top-level nodes rendered together, or one resolved @import.
  struct Piece {
    std::string text;    // the run, rendered as if it followed a line end
    int owed = 0;        // spaces it takes after a text not ending a line
    std::string import;  // the imported file, for an @import piece
    bool isImport = false;
  };
  // What the outputs need of one parsed file.
  struct Sheet {
    std::vector<Piece> pieces;
    // The file's token, or, once MarkImported ran for a page, the token of
    // the last illegal selector met on its import paths.
    ozk::shared_ptr<Token> fileToken;
  };

  // What compiling one file gives. Files are compiled apart from each other,
  // on several threads when there are enough of them, and their results
  // taken in name order, as if one thread had compiled them one by one.
  struct FileResult {
    bool unreadable = false;           // could not be read: nothing below is set
    int rc = 0;                        // the parser's code; nothing below is set unless 0
    std::string errors;                // the parser's message, or the unresolved imports'
    int errorCount = 0;                // messages in `errors`
    int status = 0;                    // 3 when an import was not found
    std::vector<std::string> targets;  // the resolved imports, in order
    Sheet sheet;
    CSSTreeLib::TreePtr tree;  // with keepTrees only
  };

  // The constructors' work; with `releasable` (the same table as `files`,
  // writable) each text is emptied once its file is rendered, and the files
  // `unread` names are read into it first.
  void Compile(const FileTable& files, bool debug, const std::string& classPrefix, bool keepTrees,
               FileTable* releasable, QzaAppComm::UnreadFiles* unread);
  // Parses, decorates (with `rules`), links and renders `file` of `files`
  // into `result`, with the parser and rendering buffer of the calling
  // thread; with `release` (the file's text, writable), reads it first when
  // `unread` names it, and empties it once done.
  static void CompileFile(const FileTable& files, const FileTable::value_type& file,
                          CSSTreeLib::LexicalChecker& rules, const std::string& classPrefix,
                          bool keepTrees, std::string* release, QzaAppComm::UnreadFiles* unread,
                          Parser& parser, std::string& scratch, FileResult& result);
  // Takes `result` of `fileName` into the compilation.
  void TakeResult(const std::string& fileName, FileResult& result, bool keepTrees);
  // Cuts the decorated `tree` into the pieces of `sheet`, rendering in
  // `scratch`.
  static void AddSheet(const CSSTreeLib::TreePtr& tree, Sheet& sheet, std::string& scratch);
  // Appends the array items of `sheet` to `stream`, inlining files imported
  // fewer than twice and referring to shared ones; plain CSS gathers in
  // `pending`, left for the caller to write, unless it is a single piece,
  // which is written from where it is.
  void GenExpr(const Sheet& sheet, std::string& stream, std::string& pending, bool encoded,
               std::string& scratch) const;
  // Appends the array items of the plain CSS `css` to `stream`, in their
  // string-literal encoding when `encoded`.
  static void WriteItems(const std::string& css, std::string& stream, bool encoded,
                         std::string& scratch);
  // WriteItems of `pending`, which is then emptied.
  static void WritePending(std::string& pending, std::string& stream, bool encoded,
                           std::string& scratch);
  // Counts the imports from every page and the app file (appended to `pages`
  // when it parsed) and indexes the shared files.
  void IndexShared(std::vector<std::string>& pages, const std::string& appFileName);
  // The note a page's program passes on about the illegal selector recorded
  // for `sheet`, or "" when there is none.
  static std::string IllegalSelectorMessage(const Sheet& sheet);
  // The common program up to its _C entries: counts and indexes the shared
  // files (see IndexShared), then appends the prelude and the array's start.
  void BeginCommHead(std::vector<std::string>& pages, std::string& output,
                     const std::string& appFileName, bool encoded);
  // The common program after its _C entries: the array's end and the app
  // file's program, called at once.
  void AppendCommTail(const std::string& appFileName, std::string& output, bool encoded,
                      Buffers& buffers) const;
  // Appends the _C entry of the shared file `fileName`: "[", its items, "],".
  void AppendSharedEntry(const std::string& fileName, std::string& output, bool encoded,
                         Buffers& buffers) const;
  // GetCommHead and GetPageCss appending to `output`, string-literal encoded
  // when `encoded` (the items encoded twice at once).
  int AppendCommHead(std::vector<std::string>& pages, std::string& output,
                     const std::string& appFileName, bool encoded);
  int AppendPageCss(const std::string& fileName, std::string& output, bool encoded,
                    Buffers& buffers) const;
  // Appends the text of `piece` to `output`.
  static void AppendPiece(const Piece& piece, std::string& output);
  // Resolves the @import directives of `tree` into `result`.
  static void ResolveImports(const FileTable& files, const std::string& fileName,
                             const CSSTreeLib::TreePtr& tree, FileResult& result);
  // Sets status 4 when the imports make a cycle.
  void CheckCycles();
  // Numbers the files of the import graph, once.
  void NumberFiles();
  // The number of `fileName`, numbering it if it has none yet.
  int FileId(const std::string& fileName);
  unsigned ImportCount(const std::string& fileName) const;
  unsigned SharedIndex(const std::string& fileName) const;

  int status = 0;
  int errorCount = 0;
  std::string errorText;
  std::map<std::string, Sheet> sheets;
  std::map<std::string, CSSTreeLib::TreePtr> trees;  // with keepTrees only
  std::map<std::string, std::vector<std::string>> imports;
  std::map<std::string, std::string> compiledCache;
  std::map<std::string, unsigned> sharedIndex;
  // The import graph by file number, made by NumberFiles for MarkImported.
  std::map<std::string, int> fileIds;
  std::vector<const Sheet*> fileSheets;      // null for a file without a tree
  std::vector<std::vector<int>> fileImports;
  std::vector<unsigned> importCounts;        // import paths from the pages
  std::vector<int> pathSlots;                // MarkImported's scratch, all -1
  std::vector<std::pair<int, unsigned>> walkLevel;  // MarkImported's lists
  std::vector<int> walkReversed;
  std::vector<unsigned> walkPaths;
  Buffers buffers;          // the calling thread's
  unsigned threadCount = 1;  // threads the compilation used
};

// `text` without its surrounding quotes: "" when shorter than 3 bytes, first
// and last byte dropped when it starts with ' or ", else unchanged.
std::string RemoveQuote(const std::string& text);

// Single-output mode: CSS, JavaScript (`jsOutput`) or a tree dump (`printTree`)
// of `rootFile`. Returns 0, or the non-zero status with the error text and count.
int LintAndParseCSSList(const FileTable& files, const std::string& rootFile, std::string& output,
                        std::string& errorText, int& errorCount, bool jsOutput, bool debug,
                        bool printTree, const std::string& classPrefix);

// Page mode: the record string with the common program and one expression per
// page; `pages` gains "./app.qzss" when that file parsed. Same results.
// With a `sink`, the record made so far goes to it whenever 64 KiB have
// gathered, after a shared file's items in the common program, after the
// common program and after a page, and `output` starts again, so that only the rest is left in
// `output` at the end; on a non-zero result what the sink took is to be thrown away.
int NewLintAndParseCSSList(const FileTable& files, std::vector<std::string>& pages,
                           std::string& output, std::string& errorText, int& errorCount, bool debug,
                           const std::string& classPrefix, RecordSink* sink = nullptr);
// The same for a table the caller gives up: each file's text is released once
// it was compiled, so the memory of the sources serves the compilation. With
// `releaseAtEnd` false the compilation's memory is kept to the end of the
// process, which frees it faster than taking it apart would: for a program
// that exits right after.
// With `unread`, the files it names are read by the threads that compile
// them; when one cannot be read, the result is 1 and nothing is written.
int NewLintAndParseCSSList(FileTable&& files, std::vector<std::string>& pages,
                           std::string& output, std::string& errorText, int& errorCount, bool debug,
                           const std::string& classPrefix, RecordSink* sink = nullptr,
                           bool releaseAtEnd = true, QzaAppComm::UnreadFiles* unread = nullptr);

}  // namespace QZSS
