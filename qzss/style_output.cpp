// The output methods of a compilation: CSS with imports inlined, the
// JavaScript style program, the tree dump, and the page-mode program pieces.
// Walks over the import graph use explicit stacks, so a long chain of imports
// costs heap, not call depth.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <set>
#include <sstream>

#include "comm/rewritor.h"
#include "comm/rewritor_rpx.h"
#include "comm/stack_thread.h"
#include "qzss/qzsslib.h"
#include "qzss/rt_prelude.h"

namespace QZSS {

namespace {

// Status of a compilation that must not produce output.
const int kUnsound = 6;
const int kNoTree = 1;

const char kProgramTail[] =
    "])( typeof __qzAppSuffixCode__ == \"undefined\"? undefined : __qzAppSuffixCode__ );";
const char kIllegalSelectorMessage[] =
    "Some selectors are not allowed in component qzss, including tag name selectors, ID "
    "selectors, and attribute selectors.(";

bool RecordsIllegalSelector(const ozk::shared_ptr<Token>& fileToken) {
  return fileToken && fileToken->offset != -1;
}

unsigned SaturatingAdd(unsigned a, unsigned b) {
  const unsigned max = std::numeric_limits<unsigned>::max();
  return a > max - b ? max : a + b;
}

// Appends `text` to `output`, string-literal encoded when `encoded`.
void Put(std::string_view text, std::string& output, bool encoded) {
  if (encoded) {
    QZML::Rewrite::AppendStringCode2(text, output);
  } else {
    output.append(text.data(), text.size());
  }
}

}  // namespace

unsigned XCompiler::ImportCount(const std::string& fileName) const {
  auto it = fileIds.find(fileName);
  return it == fileIds.end() ? 0 : importCounts[size_t(it->second)];
}

unsigned XCompiler::SharedIndex(const std::string& fileName) const {
  auto it = sharedIndex.find(fileName);
  return it == sharedIndex.end() ? 0 : it->second;
}

int XCompiler::GetCompiled(const std::string& fileName, std::string& output) {
  if (status != 0) return kUnsound;
  auto cached = compiledCache.find(fileName);
  if (cached != compiledCache.end()) {
    output = cached->second;
    return 0;
  }
  auto rootSheet = sheets.find(fileName);
  if (rootSheet == sheets.end()) {
    output.clear();
    return kNoTree;
  }

  // Depth-first over the imports; each frame gathers the text of one file,
  // which is cached and appended to its importer when the file is done.
  struct Frame {
    const std::string* name;
    const Sheet* sheet;
    size_t next;
    std::string text;
  };
  std::vector<Frame> stack;
  std::set<std::string> inProgress;  // guards against cycles, which a sound
                                     // compilation has already ruled out
  stack.push_back({&rootSheet->first, &rootSheet->second, 0, std::string()});
  inProgress.insert(fileName);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.text.size() > kMaxCompiledBytes) {
      output.clear();
      return kCompiledTooLarge;
    }
    if (frame.next == frame.sheet->pieces.size()) {
      std::string& text = compiledCache[*frame.name];
      text = std::move(frame.text);
      inProgress.erase(*frame.name);
      stack.pop_back();
      if (stack.empty()) {
        output = text;
      } else {
        stack.back().text += text;
      }
      continue;
    }
    const Piece& piece = frame.sheet->pieces[frame.next++];
    if (!piece.isImport) {
      AppendPiece(piece, frame.text);
      continue;
    }
    const std::string& target = piece.import;
    auto done = compiledCache.find(target);
    if (done != compiledCache.end()) {
      frame.text += done->second;
      continue;
    }
    auto targetSheet = sheets.find(target);
    if (targetSheet == sheets.end() || inProgress.count(target)) continue;
    inProgress.insert(target);
    stack.push_back({&targetSheet->first, &targetSheet->second, 0, std::string()});
  }
  return 0;
}

int XCompiler::GetJSCompiled(const std::string& fileName, std::string& output) {
  std::string css;
  const int rc = GetCompiled(fileName, css);
  if (rc != 0) return rc;
  output = QZML::Rewrite::ToStringCode2(css);
  return 0;
}

int XCompiler::GetWellFormattedJSCompiled(const std::string& fileName, std::string& output) {
  std::string css;
  const int rc = GetCompiled(fileName, css);
  if (rc != 0) return rc;
  output = std::string(StylePrelude());
  output += "setCssToHead([";
  QZML::AppendEncodedCssItems(css, output);
  output += kProgramTail;
  return 0;
}

int XCompiler::ShowTree(std::string& output) {
  std::ostringstream dump;
  for (const auto& tree : trees) {
    dump << "\n/* " << tree.first << " */\n";
    tree.second->Print2Stream(0, dump);
  }
  output += dump.str();
  return 0;
}

void XCompiler::DealRPX(std::string& pending, std::string& stream, bool encoded) {
  WritePending(pending, stream, encoded, buffers.scratch);
}

void XCompiler::WritePending(std::string& pending, std::string& stream, bool encoded,
                             std::string& scratch) {
  WriteItems(pending, stream, encoded, scratch);
  pending.clear();
}

void XCompiler::WriteItems(const std::string& css, std::string& stream, bool encoded,
                           std::string& scratch) {
  if (encoded) {
    QZML::AppendDoublyEncodedCssItems(css, stream, scratch);
  } else {
    QZML::AppendEncodedCssItems(css, stream);
  }
}

void XCompiler::GenExpr(const Sheet& sheet, std::string& stream, std::string& pending,
                        bool encoded, std::string& scratch) const {
  // Files imported fewer than twice are inlined where they are imported; the
  // stack holds the sheets being walked and the next piece of each.
  // A piece that would make up the whole of `pending` by itself (the usual
  // case: a page's own text between its shared imports) is written from
  // where it is rather than copied there first.
  const std::string* lone = nullptr;
  std::vector<std::pair<const Sheet*, size_t>> stack;
  stack.emplace_back(&sheet, 0);
  while (!stack.empty()) {
    auto& top = stack.back();
    if (top.second == top.first->pieces.size()) {
      stack.pop_back();
      continue;
    }
    const Piece& piece = top.first->pieces[top.second++];
    if (!piece.isImport) {
      if (!lone && pending.empty() && piece.owed == 0) {
        lone = &piece.text;
        continue;
      }
      if (lone) pending += *lone;
      lone = nullptr;
      AppendPiece(piece, pending);
      continue;
    }
    const std::string& target = piece.import;
    if (ImportCount(target) < 2) {
      auto targetSheet = sheets.find(target);
      // A sound compilation has no cycles; the depth check only keeps a
      // broken one from looping.
      if (targetSheet != sheets.end() && stack.size() <= sheets.size()) {
        stack.emplace_back(&targetSheet->second, 0);
      }
      continue;
    }
    if (lone) {
      WriteItems(*lone, stream, encoded, scratch);
      lone = nullptr;
    } else {
      WritePending(pending, stream, encoded, scratch);
    }
    // Plain bytes: the same in the string-literal encoding.
    stream += "[2," + std::to_string(SharedIndex(target)) + "],";
  }
  if (lone) WriteItems(*lone, stream, encoded, scratch);
}

int XCompiler::FileId(const std::string& fileName) {
  auto it = fileIds.lower_bound(fileName);
  if (it == fileIds.end() || it->first != fileName) {
    it = fileIds.emplace_hint(it, fileName, int(fileSheets.size()));
    auto sheet = sheets.find(fileName);
    fileSheets.push_back(sheet == sheets.end() ? nullptr : &sheet->second);
  }
  return it->second;
}

void XCompiler::NumberFiles() {
  if (!fileSheets.empty()) return;
  // Sheets in their order, then any other file an import names.
  for (const auto& sheet : sheets) {
    fileIds.emplace_hint(fileIds.end(), sheet.first, int(fileSheets.size()));
    fileSheets.push_back(&sheet.second);
  }
  std::vector<std::pair<int, int>> edges;  // importer, target, in list order
  for (const auto& list : imports) {
    const int from = FileId(list.first);
    for (const std::string& target : list.second) edges.emplace_back(from, FileId(target));
  }
  fileImports.resize(fileSheets.size());
  for (const auto& edge : edges) fileImports[size_t(edge.first)].push_back(edge.second);
  importCounts.assign(fileSheets.size(), 0);
  pathSlots.assign(fileSheets.size(), -1);
}

int XCompiler::MarkImported(const std::string& pageName) {
  auto page = sheets.find(pageName);
  if (page == sheets.end()) return 0;
  NumberFiles();
  // The walk counts every file once per import path from the page. Rather
  // than queueing each path (exponential for stacked diamonds), it goes level
  // by level (files at path length k), carrying for each file the number of
  // paths that reach it. Within a level, files are listed in the order of
  // their last occurrence in a breadth-first queue; that is all the page's
  // record needs, since it keeps the last file in the walk that recorded an
  // illegal selector. A sound compilation is acyclic, so there are at most as
  // many levels as files. Files go by number, so a step is no string work.
  // The lists keep their capacity from page to page.
  std::vector<std::pair<int, unsigned>>& level = walkLevel;
  std::vector<int>& reversed = walkReversed;
  std::vector<unsigned>& paths = walkPaths;
  level.assign(1, {FileId(pageName), 1u});
  ozk::shared_ptr<Token> lastIllegal;
  for (size_t depth = 0; !level.empty() && depth <= sheets.size(); ++depth) {
    for (const auto& entry : level) {
      unsigned& count = importCounts[size_t(entry.first)];
      count = SaturatingAdd(count, entry.second);
      const Sheet* sheet = fileSheets[size_t(entry.first)];
      if (sheet && RecordsIllegalSelector(sheet->fileToken)) lastIllegal = sheet->fileToken;
    }
    // Next level: walking this one backwards and each import list backwards
    // meets every file first at its last position in the queue.
    reversed.clear();
    paths.clear();
    for (auto it = level.rbegin(); it != level.rend(); ++it) {
      const std::vector<int>& targets = fileImports[size_t(it->first)];
      for (auto target = targets.rbegin(); target != targets.rend(); ++target) {
        int& slot = pathSlots[size_t(*target)];
        if (slot < 0) {
          slot = int(reversed.size());
          reversed.push_back(*target);
          paths.push_back(0);
        }
        paths[size_t(slot)] = SaturatingAdd(paths[size_t(slot)], it->second);
      }
    }
    level.clear();
    for (size_t k = reversed.size(); k-- > 0;) {
      level.emplace_back(reversed[k], paths[k]);
      pathSlots[size_t(reversed[k])] = -1;
    }
  }
  if (lastIllegal) page->second.fileToken = lastIllegal;
  return 0;
}

void XCompiler::IndexShared(std::vector<std::string>& pages, const std::string& appFileName) {
  if (sheets.count(appFileName)) pages.push_back(appFileName);
  for (const std::string& page : pages) MarkImported(page);

  unsigned next = 0;
  for (const auto& entry : fileIds) {
    if (importCounts[size_t(entry.second)] > 1) sharedIndex[entry.first] = next++;
  }
}

void XCompiler::BeginCommHead(std::vector<std::string>& pages, std::string& output,
                              const std::string& appFileName, bool encoded) {
  IndexShared(pages, appFileName);
  Put(StylePrelude(), output, encoded);
  // Past the head, all but the items are plain bytes, the same in the
  // string-literal encoding.
  Put("var _C= [", output, encoded);
}

void XCompiler::AppendCommTail(const std::string& appFileName, std::string& output, bool encoded,
                               Buffers& buffers) const {
  output += "];";
  // The app file's program runs at once; it ends in ")", so the call's "()"
  // follows it as it stands in either form. Nothing is written when unsound.
  const size_t before = output.size();
  AppendPageCss(appFileName, output, encoded, buffers);
  if (output.size() != before) output += "()";
}

void XCompiler::AppendSharedEntry(const std::string& fileName, std::string& output, bool encoded,
                                  Buffers& buffers) const {
  auto sheet = sheets.find(fileName);
  output += "[";
  if (sheet != sheets.end()) {
    buffers.pending.clear();
    GenExpr(sheet->second, output, buffers.pending, encoded, buffers.scratch);
    if (!buffers.pending.empty()) WritePending(buffers.pending, output, encoded, buffers.scratch);
  }
  output += "],";
}

int XCompiler::GetCommHead(std::vector<std::string>& pages, std::string& output,
                           const std::string& appFileName) {
  output.clear();
  return AppendCommHead(pages, output, appFileName, false);
}

int XCompiler::AppendEncodedCommHead(std::vector<std::string>& pages, std::string& output,
                                     const std::string& appFileName) {
  return AppendCommHead(pages, output, appFileName, true);
}

int XCompiler::AppendEncodedRecord(std::vector<std::string>& pages, std::string& output,
                                   const std::string& appFileName, RecordSink* sink) {
  if (status != 0) return kUnsound;
  BeginCommHead(pages, output, appFileName, true);

  // One part per shared file, one for the end of _C with the app file's
  // program, one per page; each is made whole by one thread, and the calling
  // thread puts them together in order. Helpers stay at most kAhead parts
  // ahead of what is put together, which bounds the memory held.
  std::vector<const std::string*> shared;
  shared.reserve(sharedIndex.size());
  for (const auto& entry : sharedIndex) shared.push_back(&entry.first);
  const size_t count = shared.size() + 1 + pages.size();
  const auto make = [&](size_t part, std::string& text, Buffers& own) {
    if (part < shared.size()) {
      AppendSharedEntry(*shared[part], text, true, own);
      return 0;
    }
    if (part == shared.size()) {
      AppendCommTail(appFileName, text, true, own);
      text += '=';
      return 0;
    }
    const std::string& page = pages[part - shared.size() - 1];
    text += page;
    text += '=';
    const int rc = AppendPageCss(page, text, true, own);
    text += '=';
    return rc;
  };

  // Helpers also ask for each megabyte passed on to the sink to start going
  // to storage while the calling thread goes on: otherwise the file system
  // writes all of it out at the rename that ends the run.
  constexpr size_t kWriteOutBytes = size_t(1) << 20;
  std::atomic<size_t> passed{0};     // bytes the sink took
  std::atomic<size_t> writeOut{0};   // bytes asked to go to storage
  const auto startWriteOut = [&] {
    size_t asked = writeOut.load(std::memory_order_relaxed);
    const size_t now = passed.load(std::memory_order_relaxed);
    if (now >= asked + kWriteOutBytes && writeOut.compare_exchange_strong(asked, now)) {
      sink->StartWriteOut();
    }
  };

  constexpr size_t kAhead = 64;
  std::vector<std::string> texts(count);
  std::vector<int> codes(count, 0);
  std::vector<char> done(count, 0);
  std::mutex lock;
  std::condition_variable changed;
  size_t next = 0;     // the next part to make
  size_t written = 0;  // parts put together
  int failure = 0;
  const unsigned threads = unsigned(std::min<size_t>(threadCount, count));
  QzaAppComm::RunOnThreads(threads, size_t(1) << 20, [&](unsigned number) {
    Buffers helperBuffers;
    Buffers& own = number == 0 ? buffers : helperBuffers;
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      if (number == 0) {
        size_t ready = written;
        while (ready < count && done[ready]) ++ready;
        if (ready > written) {
          const size_t from = written;
          hold.unlock();
          size_t end = from;
          for (; end < ready && failure == 0; ++end) {
            if (codes[end] != 0) {
              failure = codes[end];
              break;
            }
            output += texts[end];
            std::string().swap(texts[end]);
            if (sink && output.size() >= kPassOnBytes) {
              sink->Write(output.data(), output.size());
              passed.fetch_add(output.size(), std::memory_order_relaxed);
              output.clear();
            }
          }
          hold.lock();
          written = failure != 0 ? count : end;
          changed.notify_all();
          continue;
        }
        if (written == count) break;
      } else if (next < count && next >= written + kAhead) {
        changed.wait(hold);
        continue;
      }
      if (next < count && written < count) {
        const size_t part = next++;
        hold.unlock();
        codes[part] = make(part, texts[part], own);
        if (number != 0 && sink) startWriteOut();
        hold.lock();
        done[part] = 1;
        changed.notify_all();
        continue;
      }
      if (number != 0) break;
      changed.wait(hold);
    }
  });
  return failure;
}

int XCompiler::AppendCommHead(std::vector<std::string>& pages, std::string& output,
                              const std::string& appFileName, bool encoded) {
  BeginCommHead(pages, output, appFileName, encoded);
  for (const auto& entry : sharedIndex) AppendSharedEntry(entry.first, output, encoded, buffers);
  AppendCommTail(appFileName, output, encoded, buffers);
  return 0;
}

std::string XCompiler::IllegalSelectorMessage(const Sheet& sheet) {
  std::string message;
  if (RecordsIllegalSelector(sheet.fileToken)) {
    const Token& where = *sheet.fileToken;
    message = kIllegalSelectorMessage;
    if (where.text) message += *where.text;
    message += ":" + std::to_string(where.line) + ":" + std::to_string(where.column) + ")";
  }
  return message;
}

int XCompiler::GetPageCss(const std::string& fileName, std::string& output) {
  if (status != 0) return kUnsound;
  output.clear();
  return AppendPageCss(fileName, output, false, buffers);
}

int XCompiler::AppendEncodedPageCss(const std::string& fileName, std::string& output) {
  return AppendPageCss(fileName, output, true, buffers);
}

int XCompiler::AppendPageCss(const std::string& fileName, std::string& output, bool encoded,
                             Buffers& buffers) const {
  if (status != 0) return kUnsound;
  // All but the items and the message are plain bytes, the same in the
  // string-literal encoding.
  auto sheet = sheets.find(fileName);
  if (sheet == sheets.end()) {
    output += "setCssToHead([])";
    return kNoTree;
  }
  const Sheet& root = sheet->second;
  output += "setCssToHead([";
  if (ImportCount(fileName) < 2) {
    std::string& pending = buffers.pending;
    pending.clear();
    GenExpr(root, output, pending, encoded, buffers.scratch);
    if (!pending.empty()) WritePending(pending, output, encoded, buffers.scratch);
  } else {
    output += "[2," + std::to_string(SharedIndex(fileName)) + "]";
  }
  output += "]";
  const std::string message = IllegalSelectorMessage(root);
  if (!message.empty()) {
    // The message names a file, so it is encoded like any text placed in a
    // generated literal; in the record it is encoded once more with the
    // program. The single encoding never ends in a backslash, so the closing
    // quote's encoding follows it unchanged.
    Put(",\"", output, encoded);
    if (encoded) {
      std::string& scratch = buffers.scratch;
      scratch.clear();
      QZML::Rewrite::AppendStringCode2(message, scratch);
      QZML::Rewrite::AppendStringCode2(scratch, output);
    } else {
      QZML::Rewrite::AppendStringCode2(message, output);
    }
    Put("\"", output, encoded);
  }
  output += ")";
  return 0;
}

}  // namespace QZSS
