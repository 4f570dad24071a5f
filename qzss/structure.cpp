#include "qzss/structure.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "comm/copy_bytes.h"

namespace QZSS {
namespace CSSTreeLib {

namespace {

const char* const kNameTexts[] = {
    "",
    "$",
    "$ID",
    "$NAME",
    "$VALUE",
    "$MULTI_EXPR",
    "$$",
    "{",
    "}",
    ":",
    ";",
    ",",
    "[",
    "]",
    "(",
    ")",
    "=",
    "~",
    "|",
    "^",
    "*",
    "+",
    ">",
    "@import",
    "@charset",
    "@media",
    "@keyframes",
    "@-webkit-keyframes",
    "nth-child",
    "nth-last-child",
    "nth-of-type",
    "nth-last-of-type",
    "RULES",
    "RULE",
    "MULTIRULE",
    "DIRECTIVE",
    "SELECTORS",
    "SELECTOR",
    "F_SELECTOR",
    "U_SELECTOR",
    "EXPRESS",
    "ATTRS",
    "ATTR",
    "FAKE_ATTR",
};
static_assert(sizeof(kNameTexts) / sizeof(kNameTexts[0]) == kNameCount, "one text per NameId");

}  // namespace

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define QZSS_CHUNK_NODES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QZSS_CHUNK_NODES 0
#endif
#endif
#ifndef QZSS_CHUNK_NODES
#define QZSS_CHUNK_NODES 1
#endif

// A file makes tens of thousands of nodes; carving them out of chunks and
// freeing them together saves a malloc and a free per node and the walk that
// released them one by one. Chunks of finished files are kept for the next
// file. Sanitized builds give each node a chunk of its own, never reused, so
// that misuse is still caught.
constexpr size_t kChunkNodes = QZSS_CHUNK_NODES ? 256 : 1;

std::vector<CSSSyntaxTree*>& SpareChunks() {
  static auto* spares = new std::vector<CSSSyntaxTree*>;  // outlives every static tree
  return *spares;
}

// Files may be parsed and freed on several threads at once; the spare lists
// are shared under this lock, taken once per chunk or block handed out and
// once per file freed.
std::mutex& SpareLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

}  // namespace

// Memory for child arrays comes in blocks of this size, also kept for the
// next file; larger requests get a block of their own.
constexpr size_t kBlockBytes = QZSS_CHUNK_NODES ? 16384 : 0;

std::vector<char*>& SpareBlocks() {
  static auto* spares = new std::vector<char*>;
  return *spares;
}

void ParsedFile::AddChunk(std::vector<CSSSyntaxTree*>& list, CSSSyntaxTree*& cursor,
                          CSSSyntaxTree*& limit) {
  CSSSyntaxTree* chunk = nullptr;
  if (QZSS_CHUNK_NODES) {
    std::lock_guard<std::mutex> hold(SpareLock());
    std::vector<CSSSyntaxTree*>& spares = SpareChunks();
    if (!spares.empty()) {
      chunk = spares.back();
      spares.pop_back();
    }
  }
  if (!chunk)
    chunk = static_cast<CSSSyntaxTree*>(::operator new(kChunkNodes * sizeof(CSSSyntaxTree)));
  list.push_back(chunk);
  cursor = list.back();
  limit = cursor + kChunkNodes;
}

void* ParsedFile::AllocateInNewBlock(size_t bytes) {
  if (bytes > kBlockBytes / 4) {
    largeBlocks.push_back(static_cast<char*>(::operator new(bytes)));
    return largeBlocks.back();
  }
  char* block = nullptr;
  {
    std::lock_guard<std::mutex> hold(SpareLock());
    std::vector<char*>& spares = SpareBlocks();
    if (!spares.empty()) {
      block = spares.back();
      spares.pop_back();
    }
  }
  blocks.push_back(block ? block : static_cast<char*>(::operator new(kBlockBytes)));
  blockCursor = blocks.back() + bytes;
  blockLimit = blocks.back() + kBlockBytes;
  return blocks.back();
}

void CSSSyntaxTree::SetReplacement(std::string_view text) {
  char* memory = MakeReplacement(text.size());
  if (!text.empty()) std::memcpy(memory, text.data(), text.size());
}

ParsedFile::~ParsedFile() {
  for (char* block : largeBlocks) ::operator delete(block);
  for (size_t i = 0; i < chunks.size(); ++i) {
    CSSSyntaxTree* chunk = chunks[i];
    const size_t count = i + 1 == chunks.size() ? size_t(nodeCursor - chunk) : kChunkNodes;
    for (size_t j = 0; j < count; ++j) {
      // Most nodes hold nothing outside the file's memory: their destructor
      // would do nothing and is skipped.
      CSSSyntaxTree& node = chunk[j];
      if (node.token.text.use_count() || node.importTarget.use_count()) node.~CSSSyntaxTree();
    }
  }
  // Leaves own nothing: no destructor to run.
  if (!QZSS_CHUNK_NODES) {
    for (CSSSyntaxTree* chunk : chunks) ::operator delete(chunk);
    for (CSSSyntaxTree* chunk : leafChunks) ::operator delete(chunk);
  }
  std::lock_guard<std::mutex> hold(SpareLock());
  std::vector<char*>& spareBlocks = SpareBlocks();
  spareBlocks.insert(spareBlocks.end(), blocks.begin(), blocks.end());
  if (QZSS_CHUNK_NODES) {
    std::vector<CSSSyntaxTree*>& spares = SpareChunks();
    spares.insert(spares.end(), chunks.begin(), chunks.end());
    spares.insert(spares.end(), leafChunks.begin(), leafChunks.end());
  }
}

NameId NodeName::Find(std::string_view text) {
  for (int id = 1; id < kNameCount; ++id) {
    if (text == kNameTexts[id]) return NameId(id);
  }
  return kNoName;
}

std::string_view NodeName::Text(NameId id) { return id < kNameCount ? kNameTexts[id] : ""; }

// Recursion below follows the tree's height, which the parser caps
// (kMaxTreeDepth in css_parser.h), so the stack stays bounded.
// The text a rendering appends to, written through a raw cursor: the string
// is sized ahead and cut back to the text when done, so an append is a
// bounds check and a copy rather than a call. The room is made, and cleared,
// 1.5 kB at a time, within whatever capacity the caller reserved: clearing
// many kilobytes at once takes the slow path of the library's fill.
class CSSSyntaxTree::Sink {
 public:
  static constexpr size_t kGrowth = 1536;
  explicit Sink(std::string& output) : output(output) {
    const size_t used = output.size();
    output.resize(used + kGrowth);
    Reset(used);
  }
  ~Sink() { output.resize(Size()); }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  size_t Size() const { return size_t(cursor - begin); }
  bool Empty() const { return cursor == begin; }
  char Back() const { return cursor[-1]; }
  // True when the last byte other than a blank is a comma.
  bool EndsWithComma() const {
    const char* p = cursor;
    while (p > begin && p[-1] == ' ') --p;
    return p > begin && p[-1] == ',';
  }
  void Put(char c) {
    if (cursor == limit) Grow(1);
    *cursor++ = c;
  }
  void Put(std::string_view text) {
    const size_t n = text.size();
    if (size_t(limit - cursor) < n) Grow(n);
    // Punctuation, half of all tokens, is one byte: no size classes.
    if (n == 1) {
      *cursor++ = text[0];
      return;
    }
    QzaAppComm::CopyBytes(cursor, text.data(), n);
    cursor += n;
  }

 private:
  void Reset(size_t used) {
    begin = &output[0];
    cursor = begin + used;
    limit = begin + output.size();
  }
  void Grow(size_t more) {
    const size_t used = Size();
    output.resize(used + more + kGrowth);
    Reset(used);
  }

  std::string& output;
  char* begin;
  char* cursor;
  char* limit;
};

void CSSSyntaxTree::RenderCode(std::string& output, bool useReplacement) const {
  Sink sink(output);
  if (!kept) return;
  if (useReplacement) {
    Render<true>(sink, sink.Size(), nullptr);
  } else {
    Render<false>(sink, sink.Size(), nullptr);
  }
}

void CSSSyntaxTree::RenderDetached(std::string& output, bool useReplacement, size_t base,
                                   int& owed) const {
  const CSSSyntaxTree* self = this;
  RenderDetached(&self, &self + 1, output, useReplacement, base, owed);
}

void CSSSyntaxTree::RenderDetached(const CSSSyntaxTree* const* first,
                                   const CSSSyntaxTree* const* last, std::string& output,
                                   bool useReplacement, size_t base, int& owed) {
  Sink sink(output);
  for (; first != last; ++first) {
    if (!(*first)->kept) continue;
    if (useReplacement) {
      (*first)->Render<true>(sink, base, &owed);
    } else {
      (*first)->Render<false>(sink, base, &owed);
    }
  }
}

template <bool useReplacement>
void CSSSyntaxTree::Render(Sink& output, size_t base, int* owed) const {
  // Inner nodes two levels down are written in this call too: a call per
  // inner node cost as much as writing a few of its tokens. (Three levels
  // run slower again: too many values to keep at hand.)
  RenderInline<useReplacement, 2>(output, base, owed);
}

template <bool useReplacement, int inlineDepth>
[[gnu::always_inline]] inline void CSSSyntaxTree::RenderInline(Sink& output, size_t base,
                                                               int* owed) const {
  // Inner nodes mostly have no text of their own.
  const std::string_view own = useReplacement && HasReplacement() ? replacement : GetText();
  if (!own.empty()) output.Put(own);
  const CSSSyntaxTree* previous = nullptr;
  bool keptBefore = false;
  for (const CSSSyntaxTree* child : children) {
    // Whatever separated two tokens in the source (blanks, line breaks,
    // comments) becomes one space, unless a line just ended.
    if (previous && previous->end < child->start) {
      bool space;
      if (output.Size() > base) {
        space = output.Back() != '\n';
      } else if (owed) {
        ++*owed;
        space = false;
      } else {
        space = output.Empty() || output.Back() != '\n';
      }
      if (space) output.Put(' ');
    }
    previous = child;
    if (child->kept) {
      keptBefore = true;
      if (child->children.empty() && child->name.Id() < kRulesNode) {
        // A token leaf, written here rather than through a call.
        output.Put(useReplacement && child->HasReplacement() ? child->replacement
                                                             : child->GetText());
      } else if constexpr (inlineDepth > 0) {
        child->RenderInline<useReplacement, inlineDepth - 1>(output, base, owed);
      } else {
        child->Render<useReplacement>(output, base, owed);
      }
    } else if (keptBefore && child->name == kFSelectorNode && !child->children.empty() &&
               child->children.back()->GetText() == "," && !output.EndsWithComma()) {
      // A dropped pseudo-class (":root") holds the comma that ends its
      // selector; without it "a:root, b" would become the one selector "a b".
      output.Put(',');
    }
  }
  if (name == kRuleNode || name == kDirectiveNode) output.Put('\n');
}

void CSSSyntaxTree::Print2Stream(int depth, std::ostream& stream) const {
  const char* unit = kept ? "  " : "- ";
  for (int i = 0; i < depth; ++i) stream << unit;
  stream << name << ": ";
  if (HasReplacement()) {
    stream << replacement;
  } else {
    stream << GetText();
  }
  stream << '\n';
  for (const CSSSyntaxTree* child : children) child->Print2Stream(depth + 1, stream);
}

Rule::~Rule() = default;

int Rule::GetClass() { return 0; }

bool TrueRule::MarkGood(const TreePtr& tree) {
  tree->kept = true;
  return true;
}

bool RuleChain::MarkGood(const TreePtr& tree) {
  bool result = true;
  for (const RulePtr& rule : rules) result = rule->MarkGood(tree);
  tree->kept = result;
  return result;
}

bool AndRules::MarkGood(const TreePtr& tree) {
  bool result = true;
  for (const RulePtr& rule : rules) {
    if (!rule->MarkGood(tree)) {
      result = false;
      break;
    }
  }
  tree->kept = result;
  return result;
}

void ChildRule::AddRule(std::string_view name, const RulePtr& rule) {
  const NameId id = NodeName::Find(name);
  if (id != kNoName || name.empty()) rules[id] = rule;
}

bool ChildRule::MarkGood(const TreePtr& tree) {
  bool result = true;
  // Index loop: a rule may append synthetic children to the node it visits,
  // never to its parent; the child lives as long as its file.
  for (size_t i = 0; i < tree->children.size(); ++i) {
    Rule* rule = rules[tree->children[i]->name.Id()];
    if (!rule) continue;
    TreePtr child = tree->children[i];
    if (!rule->MarkGood(child)) result = false;
  }
  tree->kept = result;
  return result;
}

bool SPNotRule::MarkGood(const TreePtr& tree) {
  const NodeList& c = tree->children;
  if (c.size() == 5 && EqualsIgnoreCase(c[1]->GetText(), "not") && c[3]->name == kSelectorNode) {
    inner->MarkGood(c[3]);
  }
  return true;
}

bool BlackListRule::MarkGood(const TreePtr& tree) {
  const std::string_view text = tree->GetText();
  for (const std::string& word : words) {
    if (EqualsIgnoreCase(text, word)) {
      tree->kept = false;
      return false;
    }
  }
  return tree->kept;
}

}  // namespace CSSTreeLib
}  // namespace QZSS
