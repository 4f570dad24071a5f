#include "qzss/structure.h"

#include <memory>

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
#define QZSS_POOL_NODES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QZSS_POOL_NODES 0
#endif
#endif
#ifndef QZSS_POOL_NODES
#define QZSS_POOL_NODES 1
#endif

// A file makes and drops tens of thousands of nodes; taking them from a free
// list instead of malloc saved a fifth of the compile's instructions. Blocks
// are never returned (they stay reachable from the chunk list). Sanitized
// builds allocate each node on its own so that misuse is still caught.
class NodePool {
 public:
  void* Take() {
    if (!free) Grow();
    Block* block = free;
    free = block->next;
    return block;
  }
  void Give(void* p) {
    Block* block = static_cast<Block*>(p);
    block->next = free;
    free = block;
  }

 private:
  union Block {
    Block* next;
    alignas(CSSSyntaxTree) unsigned char bytes[sizeof(CSSSyntaxTree)];
  };
  static constexpr size_t kChunkNodes = 256;

  void Grow() {
    chunks.emplace_back(new Block[kChunkNodes]);
    Block* chunk = chunks.back().get();
    for (size_t i = kChunkNodes; i-- > 0;) Give(&chunk[i]);
  }

  Block* free = nullptr;
  std::vector<std::unique_ptr<Block[]>> chunks;
};

NodePool& Pool() {
  static NodePool* pool = new NodePool;  // outlives every static tree
  return *pool;
}

}  // namespace

void* CSSSyntaxTree::operator new(size_t size) {
  if (!QZSS_POOL_NODES || size != sizeof(CSSSyntaxTree)) return ::operator new(size);
  return Pool().Take();
}

void CSSSyntaxTree::operator delete(void* block, size_t size) {
  if (!block) return;
  if (!QZSS_POOL_NODES || size != sizeof(CSSSyntaxTree)) return ::operator delete(block);
  Pool().Give(block);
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
void CSSSyntaxTree::RenderCode(std::string& output, bool useReplacement) const {
  Render(output, useReplacement, output.size(), nullptr);
}

void CSSSyntaxTree::RenderDetached(std::string& output, bool useReplacement, size_t base,
                                   int& owed) const {
  Render(output, useReplacement, base, &owed);
}

namespace {

// True when the last byte of `text` other than a blank is a comma.
bool EndsWithComma(const std::string& text) {
  size_t i = text.size();
  while (i > 0 && text[i - 1] == ' ') --i;
  return i > 0 && text[i - 1] == ',';
}

}  // namespace

void CSSSyntaxTree::Render(std::string& output, bool useReplacement, size_t base, int* owed) const {
  if (!kept) return;
  if (useReplacement && replacement) {
    output += *replacement;
  } else {
    output += GetText();
  }
  const CSSSyntaxTree* previous = nullptr;
  bool keptBefore = false;
  for (const TreePtr& child : children) {
    // Whatever separated two tokens in the source (blanks, line breaks,
    // comments) becomes one space, unless a line just ended.
    if (previous && previous->end < child->start) {
      bool space;
      if (output.size() > base) {
        space = output.back() != '\n';
      } else if (owed) {
        ++*owed;
        space = false;
      } else {
        space = output.empty() || output.back() != '\n';
      }
      if (space) output += ' ';
    }
    child->Render(output, useReplacement, base, owed);
    previous = child;
    if (child->kept) {
      keptBefore = true;
    } else if (keptBefore && child->name == kFSelectorNode && !child->children.empty() &&
               child->children.back()->GetText() == "," && !EndsWithComma(output)) {
      // A dropped pseudo-class (":root") holds the comma that ends its
      // selector; without it "a:root, b" would become the one selector "a b".
      output += ',';
    }
  }
  if (name == kRuleNode || name == kDirectiveNode) output += '\n';
}

void CSSSyntaxTree::Print2Stream(int depth, std::ostream& stream) const {
  const char* unit = kept ? "  " : "- ";
  for (int i = 0; i < depth; ++i) stream << unit;
  stream << name << ": ";
  if (replacement) {
    stream << *replacement;
  } else {
    stream << GetText();
  }
  stream << '\n';
  for (const TreePtr& child : children) child->Print2Stream(depth + 1, stream);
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
  // never to its parent, but copying the handle keeps the child alive anyway.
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
  const std::vector<TreePtr>& c = tree->children;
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
