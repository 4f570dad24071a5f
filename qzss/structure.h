// The style syntax tree and the rule framework. A parsed file is one tree of
// CSSSyntaxTree nodes that is never restructured afterwards: rules only
// decorate nodes (kept or dropped, a replacement text, an import target,
// synthetic children), and the renderings turn the decorated tree back into
// text. A Rule visits a node, may decorate it, and answers whether the node is
// good; the combinators below compose rules into a rule set.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comm/shared_ptr.h"
#include "qzss/css_tokenizer.h"

namespace QZSS {
namespace CSSTreeLib {

class CSSSyntaxTree;
class ParsedFile;

// A handle on a node that keeps the node's whole file alive: the count lives
// in the ParsedFile, and a file's nodes are freed together with its last
// handle. Links between nodes (children) do not count.
class TreePtr {
 public:
  TreePtr() = default;
  // Counts the file of `node`, which must come from ParsedFile::NewNode.
  TreePtr(CSSSyntaxTree* node);  // NOLINT: children convert to handles
  TreePtr(const TreePtr& other);
  TreePtr(TreePtr&& other) noexcept : node(other.node) { other.node = nullptr; }
  TreePtr& operator=(TreePtr other) noexcept {
    std::swap(node, other.node);
    return *this;
  }
  ~TreePtr();

  CSSSyntaxTree* operator->() const { return node; }
  CSSSyntaxTree& operator*() const { return *node; }
  operator CSSSyntaxTree*() const { return node; }  // NOLINT: reads like a pointer

 private:
  CSSSyntaxTree* node = nullptr;
};

// The children of a node: an array in its file's memory, grown by the node
// (CSSSyntaxTree::AddChild) and freed with the file.
class NodeList {
 public:
  using const_iterator = CSSSyntaxTree* const*;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  CSSSyntaxTree* operator[](size_t i) const { return items[i]; }
  CSSSyntaxTree* front() const { return items[0]; }
  CSSSyntaxTree* back() const { return items[count - 1]; }
  const_iterator begin() const { return items; }
  const_iterator end() const { return items + count; }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

 private:
  friend class CSSSyntaxTree;
  friend class ParsedFile;
  CSSSyntaxTree** items = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
};

// Every name a node can have: the grammar names of the tokens a leaf can
// hold, then the names of inner nodes.
enum NameId : uint8_t {
  kNoName,  // ""
  kEndOfInput,
  kIdToken,
  kNameToken,
  kValueToken,
  kMultiExprToken,
  kDollarToken,
  kOpenBrace,
  kCloseBrace,
  kColon,
  kSemicolon,
  kComma,
  kOpenBracket,
  kCloseBracket,
  kOpenParen,
  kCloseParen,
  kEqualsSign,
  kTilde,
  kPipe,
  kCaret,
  kStar,
  kPlus,
  kGreater,
  kImportKeyword,
  kCharsetKeyword,
  kMediaKeyword,
  kKeyframesKeyword,
  kWebkitKeyframesKeyword,
  kNthChildKeyword,
  kNthLastChildKeyword,
  kNthOfTypeKeyword,
  kNthLastOfTypeKeyword,
  kRulesNode,
  kRuleNode,
  kMultiRuleNode,
  kDirectiveNode,
  kSelectorsNode,
  kSelectorNode,
  kFSelectorNode,
  kUSelectorNode,
  kExpressNode,
  kAttrsNode,
  kAttrNode,
  kFakeAttrNode,
  kNameCount
};

// The name of a node: one of NameId, read as its text.
class NodeName {
 public:
  NodeName(NameId id = kNoName) : id(id) {}  // NOLINT: names convert both ways
  // The id whose text is `text`, or kNoName when there is none.
  static NameId Find(std::string_view text);
  // The text of `id`.
  static std::string_view Text(NameId id);

  NameId Id() const { return id; }
  std::string_view View() const { return Text(id); }
  operator std::string_view() const { return View(); }          // NOLINT
  operator std::string() const { return std::string(View()); }  // NOLINT

  friend bool operator==(NodeName a, NameId b) { return a.id == b; }
  friend bool operator!=(NodeName a, NameId b) { return a.id != b; }
  friend bool operator==(NodeName a, std::string_view b) { return a.View() == b; }
  friend bool operator!=(NodeName a, std::string_view b) { return a.View() != b; }
  friend bool operator==(NodeName a, const char* b) { return a.View() == b; }
  friend bool operator!=(NodeName a, const char* b) { return a.View() != b; }
  friend std::string operator+(NodeName a, const char* b) { return std::string(a.View()) + b; }
  friend std::ostream& operator<<(std::ostream& out, NodeName a) { return out << a.View(); }

 private:
  NameId id;
};

// One node. Leaves carry their token; inner nodes carry a default token and
// are named by the grammar ("RULE", "SELECTORS"...). Nodes are made only by
// their ParsedFile, which owns and frees them.
class CSSSyntaxTree {
 public:
  NodeName name;     // token grammar name of a leaf, or node name
  bool kept = true;  // false: left out of the rendered text
  int start = 0;     // byte offset where the node's source begins
  int end = 0;       // byte offset just after the node's source
  Token token;       // a leaf's token; default for inner nodes
  NodeList children;                          // nodes of the same file
  std::string_view replacement;               // rendered instead of the token text
                                              // when it has data (HasReplacement)
  ozk::shared_ptr<std::string> importTarget;  // resolved file of an @import
  ParsedFile* file = nullptr;                 // the file the node belongs to

  // The token text (empty for inner nodes).
  std::string_view GetText() const { return token.GetLiteral(); }
  // Whether a replacement was set, an empty one included.
  bool HasReplacement() const { return replacement.data() != nullptr; }
  // Sets the replacement to a copy of `text` in the file's memory.
  void SetReplacement(std::string_view text);
  // Sets the replacement to `size` bytes of the file's memory, returned for
  // the caller to fill.
  char* MakeReplacement(size_t size);
  // Appends the node's source text to `output`, replacement texts included when
  // `useReplacement`; dropped nodes and their subtrees contribute nothing.
  void RenderCode(std::string& output, bool useReplacement) const;
  // RenderCode for a text that will later follow a text not known yet: a
  // separator due while `output` holds nothing past `base` is left out and
  // counted in `owed`. Appending the result after a text that does not end a
  // line takes `owed` spaces in front, which is what RenderCode would have
  // written there.
  void RenderDetached(std::string& output, bool useReplacement, size_t base, int& owed) const;
  // RenderDetached of each node of [first, last) in turn.
  static void RenderDetached(const CSSSyntaxTree* const* first, const CSSSyntaxTree* const* last,
                             std::string& output, bool useReplacement, size_t base, int& owed);
  // Writes the node and its subtree as an indented dump starting at `depth`.
  void Print2Stream(int depth, std::ostream& stream) const;

  // Appends `child`, a node of the same file.
  void AddChild(CSSSyntaxTree* child) {
    if (children.count == children.capacity) GrowChildren(children.count + 1);
    children.items[children.count++] = child;
  }
  // Makes room for `total` children in all.
  void ReserveChildren(size_t total) {
    if (total > children.capacity) GrowChildren(total);
  }
  // Adds `n` children for the caller to fill in the returned slots.
  CSSSyntaxTree** AppendChildSlots(size_t n) {
    ReserveChildren(children.count + n);
    CSSSyntaxTree** slots = children.items + children.count;
    children.count += uint32_t(n);
    return slots;
  }

 private:
  friend class ParsedFile;
  CSSSyntaxTree() = default;
  CSSSyntaxTree(ParsedFile* file, NameId name, int start, int end)
      : name(name), start(start), end(end), file(file) {}
  ~CSSSyntaxTree() = default;
  CSSSyntaxTree(const CSSSyntaxTree&) = delete;
  CSSSyntaxTree& operator=(const CSSSyntaxTree&) = delete;

  class Sink;
  // Appends the node, which is kept, and its subtree.
  template <bool useReplacement>
  void Render(Sink& output, size_t base, int* owed) const;
  // Render with the inner nodes `inlineDepth` levels down written inline.
  template <bool useReplacement, int inlineDepth>
  void RenderInline(Sink& output, size_t base, int* owed) const;
  inline void GrowChildren(size_t least);
};

// The nodes of one parsed file and the values they share. Nodes are carved
// out of chunks and all freed at once with the last TreePtr on any of them,
// instead of one by one through counted links; the scan's leaves, which own
// nothing, come from chunks of their own that are freed without a look.
class ParsedFile {
 public:
  ParsedFile() = default;
  ParsedFile(const ParsedFile&) = delete;
  ParsedFile& operator=(const ParsedFile&) = delete;

  // A new default node of this file.
  CSSSyntaxTree* NewNode();
  // A new leaf of this file named `name`, holding a token of `kind` that
  // views the `length` bytes at `chars`, found at byte `offset`, `line` and
  // `column`; the leaf spans the token's bytes. Every field is written once.
  // Such a leaf must keep owning nothing (no owned token text, no import
  // target): the file frees it without running its destructor, which spares
  // a test of every leaf (a sanitized build reports the leak otherwise).
  CSSSyntaxTree* NewLeaf(NameId name, int kind, const char* chars, int offset, int length,
                         int line, int column);
  // A new node of this file named `name` whose children are the `count`
  // nodes at `first` (at least one), in an array sized for them; it spans
  // from the first child's start to the last child's end.
  CSSSyntaxTree* NewParent(NameId name, CSSSyntaxTree* const* first, size_t count);
  // `bytes` of memory aligned for pointers, freed with the file.
  void* Allocate(size_t bytes) {
    bytes = ((bytes ? bytes : 1) + alignof(void*) - 1) & ~(alignof(void*) - 1);
    if (bytes > size_t(blockLimit - blockCursor)) return AllocateInNewBlock(bytes);
    char* memory = blockCursor;
    blockCursor += bytes;
    return memory;
  }
  // Drops one handle; the last one frees the file and its nodes.
  static void Release(ParsedFile* file) {
    if (--file->handles == 0) delete file;
  }

  ozk::shared_ptr<std::string> fileName;     // as named on the command line
  ozk::shared_ptr<std::string> classPrefix;  // the -cp value; carried only
  ozk::shared_ptr<Token> fileToken;          // offset -1, or an illegal selector
  ozk::shared_ptr<std::string> source;       // the text the tokens view
  int handles = 0;                           // TreePtrs on nodes of this file

 private:
  ~ParsedFile();

  // Appends a chunk to `list` and points `cursor` and `limit` at its nodes.
  static void AddChunk(std::vector<CSSSyntaxTree*>& list, CSSSyntaxTree*& cursor,
                       CSSSyntaxTree*& limit);
  void AddChunk() { AddChunk(chunks, nodeCursor, nodeLimit); }
  void* AllocateInNewBlock(size_t bytes);

  std::vector<CSSSyntaxTree*> chunks;      // each full but the last
  CSSSyntaxTree* nodeCursor = nullptr;     // next free node of the last chunk
  CSSSyntaxTree* nodeLimit = nullptr;      // end of the last chunk
  std::vector<CSSSyntaxTree*> leafChunks;  // NewLeaf's nodes, never destroyed
  CSSSyntaxTree* leafCursor = nullptr;     // next free leaf of the last one
  CSSSyntaxTree* leafLimit = nullptr;      // end of the last leaf chunk
  std::vector<char*> blocks;               // Allocate's memory; the last one in use
  std::vector<char*> largeBlocks;          // single large requests
  char* blockCursor = nullptr;             // free bytes of the last block
  char* blockLimit = nullptr;
};

// Inlined into the table-driven parser, which makes a node per token and per
// reduction.
[[gnu::always_inline]] inline CSSSyntaxTree* ParsedFile::NewNode() {
  if (nodeCursor == nodeLimit) AddChunk();
  CSSSyntaxTree* node = new (nodeCursor++) CSSSyntaxTree;
  node->file = this;
  return node;
}

[[gnu::always_inline]] inline CSSSyntaxTree* ParsedFile::NewLeaf(NameId name, int kind,
                                                                 const char* chars, int offset,
                                                                 int length, int line,
                                                                 int column) {
  if (leafCursor == leafLimit) AddChunk(leafChunks, leafCursor, leafLimit);
  CSSSyntaxTree* node = new (leafCursor++) CSSSyntaxTree(this, name, offset, offset + length);
  Token& token = node->token;
  token.kind = kind;
  token.chars = chars;
  token.offset = offset;
  token.length = length;
  token.line = line;
  token.column = column;
  return node;
}

[[gnu::always_inline]] inline CSSSyntaxTree* ParsedFile::NewParent(NameId name,
                                                                   CSSSyntaxTree* const* first,
                                                                   size_t count) {
  if (nodeCursor == nodeLimit) AddChunk();
  CSSSyntaxTree* node =
      new (nodeCursor++) CSSSyntaxTree(this, name, first[0]->start, first[count - 1]->end);
  auto** items = static_cast<CSSSyntaxTree**>(Allocate(count * sizeof(CSSSyntaxTree*)));
  // Mostly one to four children: copied straight, as a general loop's
  // overlap checks and call cost more than the copy itself.
  switch (count) {
    case 4:
      items[3] = first[3];
      [[fallthrough]];
    case 3:
      items[2] = first[2];
      [[fallthrough]];
    case 2:
      items[1] = first[1];
      [[fallthrough]];
    case 1:
      items[0] = first[0];
      break;
    default:
      for (size_t i = 0; i < count; ++i) items[i] = first[i];
      break;
  }
  node->children.items = items;
  node->children.count = uint32_t(count);
  node->children.capacity = uint32_t(count);
  return node;
}

// Inline: the rules give a replacement to most names and values.
inline char* CSSSyntaxTree::MakeReplacement(size_t size) {
  char* memory = static_cast<char*>(file->Allocate(size));
  replacement = std::string_view(memory, size);
  return memory;
}

inline void CSSSyntaxTree::GrowChildren(size_t least) {
  // Most lists stay within four children; longer ones double.
  size_t capacity = children.capacity ? size_t(children.capacity) * 2 : 4;
  if (capacity < least) capacity = least;
  auto** items = static_cast<CSSSyntaxTree**>(file->Allocate(capacity * sizeof(CSSSyntaxTree*)));
  for (size_t i = 0; i < children.count; ++i) items[i] = children.items[i];
  children.items = items;
  children.capacity = uint32_t(capacity);
}

inline TreePtr::TreePtr(CSSSyntaxTree* node) : node(node) {
  if (node) ++node->file->handles;
}
inline TreePtr::TreePtr(const TreePtr& other) : node(other.node) {
  if (node) ++node->file->handles;
}
inline TreePtr::~TreePtr() {
  if (node) ParsedFile::Release(node->file);
}

// Abstract rule. MarkGood may decorate the node and returns whether it is good.
class Rule {
 public:
  virtual ~Rule();
  // Visits `tree`; returns whether the node is good.
  virtual bool MarkGood(const TreePtr& tree) = 0;
  // Class of the rule; 0 for every rule.
  virtual int GetClass();
};
using RulePtr = ozk::shared_ptr<Rule>;

// Keeps the node and answers true.
class TrueRule : public Rule {
 public:
  // Sets kept and returns true.
  bool MarkGood(const TreePtr& tree) override;
};

// Applies every rule to the same node; the last rule decides.
class RuleChain : public Rule {
 public:
  // Appends `rule` (a non-owning handle may be passed for back references).
  void AddRule(const RulePtr& rule) { rules.push_back(rule); }
  // Runs all rules in order; kept and the result are the last rule's answer
  // (true for an empty chain).
  bool MarkGood(const TreePtr& tree) override;

  std::vector<RulePtr> rules;
};

// Applies rules in order while they answer true.
class AndRules : public Rule {
 public:
  // Appends `rule`.
  void AddRule(const RulePtr& rule) { rules.push_back(rule); }
  // Stops at the first false; kept and the result say whether all were true.
  bool MarkGood(const TreePtr& tree) override;

  std::vector<RulePtr> rules;
};

// Routes each child, by its node name, to a rule.
class ChildRule : public Rule {
 public:
  // Routes children named `name` to `rule` (replacing an earlier entry); a
  // name no node can have is ignored.
  void AddRule(std::string_view name, const RulePtr& rule);
  // Visits every child that has an entry, even after a failure; kept and the
  // result are the AND of their answers (true when none has an entry).
  bool MarkGood(const TreePtr& tree) override;

  RulePtr rules[kNameCount];  // by NameId; empty: no entry
};

// Applies its inner rule to the selector inside :not( ... ).
class SPNotRule : public Rule {
 public:
  // `inner` may be a non-owning handle.
  explicit SPNotRule(const RulePtr& inner) : inner(inner) {}
  // For a five-child node whose child 1 reads "not" and child 3 is a SELECTOR
  // (both ignoring case), applies the inner rule to child 3; always true and
  // never touches the node's own flag.
  bool MarkGood(const TreePtr& tree) override;

  RulePtr inner;
};

// Drops nodes whose token text is listed.
class BlackListRule : public Rule {
 public:
  // Adds `word` to the list.
  void AddWord(const std::string& word) { words.push_back(word); }
  // A listed text (ignoring ASCII case) drops the node and answers false;
  // otherwise answers the node's kept flag unchanged.
  bool MarkGood(const TreePtr& tree) override;

  std::vector<std::string> words;
};

}  // namespace CSSTreeLib
}  // namespace QZSS
