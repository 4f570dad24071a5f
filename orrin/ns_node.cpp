/*
 * Maps node kinds to their type texts and back, tells keywords from other words, and carries out
 * the out-of-line parts of the NSGod arena. type_text indexes an array ordered like NodeKind;
 * kind_of looks the text up in a hash table built from that array on first use. keyword_of picks a
 * few candidates by length and first byte before it compares whole words. NSGod hands out memory
 * from a vector of blocks: allocate moves cursor_ through blocks_[current_] and calls next_block
 * when the block runs out. rewind points back at block 0 without freeing, so later allocations
 * refill the same blocks; hamlet frees them all.
 */
#include "orrin/ns_node.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

namespace orrin {

namespace {

// Indexed by NodeKind.
constexpr std::array<std::string_view, kNodeKindCount> kTypeTexts = {
    NS_TYPE_SKIP,        NS_TYPE_BOOL,      NS_TYPE_VAR,         NS_TYPE_STR,
    NS_TYPE_NUM,         NS_TYPE_B_TYPE,    NS_TYPE_KW,          NS_TYPE_PUNC,
    NS_TYPE_OP,          NS_TYPE_OP_SELF,   NS_TYPE_BINARY,      NS_TYPE_ASSIGN,
    NS_TYPE_TERNARY,     NS_TYPE_K_V,       NS_TYPE_OBJ_DOT,     NS_TYPE_OBJ_PROPERTY,
    NS_TYPE_OBJ_SELF_OP, NS_TYPE_OBJ_BLOCK, NS_TYPE_ARRAY,       NS_TYPE_BRACKET,
    NS_TYPE_IF,          NS_TYPE_FOR,       NS_TYPE_WHILE,       NS_TYPE_DO_WHILE,
    NS_TYPE_SWITCH,      NS_TYPE_PROG,      NS_TYPE_PROG_NO_SEM, NS_TYPE_PROG_NO_SEM_REQUIRE,
    NS_TYPE_FUNC,        NS_TYPE_CALL,
};
// The assert checks only the count. The entries must also follow NodeKind's order, or type_text
// and kind_of disagree, which the round-trip test catches.
static_assert(kTypeTexts.size() == kNodeKindCount, "one type text per node kind");

const std::unordered_map<std::string_view, NodeKind>& kinds_by_text() {
  // The function-local static is built once, on the first call. Its keys view constexpr string
  // data, so they never dangle.
  static const std::unordered_map<std::string_view, NodeKind> table = [] {
    std::unordered_map<std::string_view, NodeKind> t;
    for (std::size_t i = 0; i < kTypeTexts.size(); ++i) t.emplace(kTypeTexts[i], NodeKind(i));
    return t;
  }();
  return table;
}

}  // namespace

NodeKind kind_of(std::string_view type) {
  const auto& table = kinds_by_text();
  auto it = table.find(type);
  // Any text that is not a type text, including the empty one, gives unknown.
  return it == table.end() ? NodeKind::unknown : it->second;
}

std::string_view type_text(NodeKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  // NodeKind::unknown equals kNodeKindCount, so it falls outside the array and gives an empty
  // view.
  return i < kTypeTexts.size() ? kTypeTexts[i] : std::string_view();
}

Keyword keyword_of(std::string_view w) {
  // Sorted by length, then by first byte, so that most words fail after one
  // or two byte compares.
  switch (w.size()) {
    case 2:
      if (w == "if") return Keyword::if_;
      if (w == "do") return Keyword::do_;
      break;
    case 3:
      if (w == "var") return Keyword::var_;
      if (w == "NaN") return Keyword::NaN_;
      if (w == "for") return Keyword::for_;
      break;
    case 4:
      // Among four-byte words the first byte leaves at most two candidates to compare.
      switch (w[0]) {
        case 'v':
          if (w == "void") return Keyword::void_;
          break;
        case 'n':
          if (w == "null") return Keyword::null_;
          break;
        case 'e':
          if (w == "else") return Keyword::else_;
          break;
        case 't':
          if (w == "true") return Keyword::true_;
          if (w == "this") return Keyword::this_;
          break;
        case 'c':
          if (w == "case") return Keyword::case_;
          break;
      }
      break;
    case 5:
      switch (w[0]) {
        case 'f':
          if (w == "false") return Keyword::false_;
          break;
        case 'w':
          if (w == "while") return Keyword::while_;
          break;
        case 'b':
          if (w == "break") return Keyword::break_;
          break;
      }
      break;
    case 6:
      switch (w[0]) {
        case 'd':
          if (w == "delete") return Keyword::delete_;
          break;
        case 't':
          if (w == "typeof") return Keyword::typeof_;
          break;
        case 'r':
          if (w == "return") return Keyword::return_;
          break;
        case 's':
          if (w == "switch") return Keyword::switch_;
          break;
      }
      break;
    case 7:
      if (w == "require") return Keyword::require_;
      if (w == "default") return Keyword::default_;
      break;
    case 8:
      if (w == "function") return Keyword::function_;
      if (w == "Infinity") return Keyword::Infinity_;
      if (w == "continue") return Keyword::continue_;
      break;
    case 9:
      if (w == "undefined") return Keyword::undefined_;
      if (w == "arguments") return Keyword::arguments_;
      break;
  }
  // Words shorter than 2 bytes or longer than 9 bytes never match and are rejected here at once.
  return Keyword::none;
}

void* NSGod::gen_girl(std::string_view kind) {
  // The tags are compared by their text, not by their address.
  if (kind == std_v_n) return gen_nodes();
  if (kind == std_v_v_n) return gen_node_lists();
  return nullptr;
}

std::string_view NSGod::keep(std::string_view a, std::string_view b) {
  const std::size_t size = a.size() + b.size();
  // An empty result allocates nothing.
  if (size == 0) return {};
  // allocate rounds the size up to kAlign; the copy has no terminating NUL and is reached only
  // through the returned view.
  char* text = static_cast<char*>(allocate(size));
  if (!a.empty()) std::memcpy(text, a.data(), a.size());
  if (!b.empty()) std::memcpy(text + a.size(), b.data(), b.size());
  return std::string_view(text, size);
}

// Moves to the next block that holds `bytes`: a kept one after a rewind when
// it is large enough, else a new one inserted at that place.
void NSGod::next_block(std::size_t bytes) {
  // After a rewind, the blocks past current_ are still kept, so the next candidate is current_ +
  // 1, or index 0 when there are no blocks.
  std::size_t next = blocks_.empty() ? 0 : current_ + 1;
  // A kept block that is too small is not used; a new one is inserted in front of it, so the
  // larger kept blocks stay for later.
  if (next >= blocks_.size() || blocks_[next].size < bytes) {
    // Sizes double from the block being left: 16 KiB, 32 KiB, and so on up to 1 MiB. A larger
    // request gets a block of exactly its rounded size.
    std::size_t size = blocks_.empty() ? kFirstBlock : std::min(blocks_[current_].size * 2, kMaxBlock);
    if (size < bytes) size = bytes;
    // Room is made before new[] runs, so the insert needs no growth once the block exists.
    blocks_.reserve(blocks_.size() + 1);
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(next), Block{new char[size], size});
  }
  // Whatever is left in the previous block stays unused until the next rewind.
  current_ = next;
  cursor_ = blocks_[next].data;
  end_ = cursor_ + blocks_[next].size;
}

void NSGod::rewind() {
  // Objects are not destroyed: their memory is just handed out again.
  count_ = 0;
  current_ = 0;
  cursor_ = blocks_.empty() ? nullptr : blocks_[0].data;
  end_ = blocks_.empty() ? nullptr : cursor_ + blocks_[0].size;
}

void NSGod::hamlet() {
  // delete[] matches the new char[] in next_block.
  for (const Block& block : blocks_) delete[] block.data;
  blocks_.clear();
  // The vector's own storage is released as well.
  blocks_.shrink_to_fit();
  current_ = 0;
  cursor_ = nullptr;
  end_ = nullptr;
  count_ = 0;
}

}  // namespace orrin
