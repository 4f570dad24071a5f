#include "qzss/rules.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "comm/copy_bytes.h"
#include "comm/rewritor_rpx.h"

namespace QZSS {
namespace CSSTreeLib {

namespace {

const char kClassMark[] = ".%%HERESUFFIX%%";
const char kRpxBefore[] = "%%?";
const char kRpxAfter[] = "?%%";

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string_view FileNameOf(const CSSSyntaxTree& node) {
  return node.file->fileName ? std::string_view(*node.file->fileName) : std::string_view();
}

// The first child named `name`, or null.
CSSSyntaxTree* FirstChild(const CSSSyntaxTree& node, NameId name) {
  for (CSSSyntaxTree* child : node.children) {
    if (child->name == name) return child;
  }
  return nullptr;
}

// The last child named `name`, or null.
CSSSyntaxTree* LastChild(const CSSSyntaxTree& node, NameId name) {
  for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
    if ((*it)->name == name) return *it;
  }
  return nullptr;
}

// Appends a synthetic "FAKE_ATTR" child carrying `text` at [start, end). The
// parent's own end stays, so the text renders after the parent's source and
// a following sibling is spaced as in the source.
void AppendFakeAttr(CSSSyntaxTree& parent, std::string text, int start, int end) {
  CSSSyntaxTree* fake = parent.file->NewNode();
  fake->name = kFakeAttrNode;
  fake->token.kind = Token::kString;
  fake->token.length = int(text.size());
  fake->token.text = ozk::shared_ptr<std::string>(new std::string(std::move(text)));
  fake->start = start;
  fake->end = end;
  parent.AddChild(fake);
}

// The token of the first illegal simple selector among the children of a
// SELECTORS node, or null. A child begins a compound selector when it is the
// first or when the source has a gap before it.
const Token* FindIllegalSelector(const CSSSyntaxTree& selectors) {
  const CSSSyntaxTree* previous = nullptr;
  for (const CSSSyntaxTree* child : selectors.children) {
    const bool startsCompound = !previous || previous->end < child->start;
    previous = child;
    if (child->name == kFSelectorNode) {
      // A pseudo-class that qualifies nothing applies to every element.
      if (startsCompound && !child->children.empty()) return &child->children[0]->token;
    } else if (child->name == kUSelectorNode) {
      if (!child->children.empty()) return &child->children[0]->token;
    } else if (child->name == kSelectorNode) {
      for (const CSSSyntaxTree* part : child->children) {
        if (part->name == kIdToken) return &part->token;
        if (part->name == kNameToken && (part->GetText().empty() || part->GetText()[0] != '.')) {
          return &part->token;
        }
      }
    }
  }
  return nullptr;
}

bool RewriteSelectorName(CSSSyntaxTree* tree) {
  // The replacement is the name with every "." followed by the class mark,
  // and with "qz-" in front of an element name; "page" becomes "body". The
  // words compared contain no dot, so they are compared with the name as
  // written.
  const std::string_view text = tree->GetText();
  size_t dots = 0;
  const char* firstDot = nullptr;
  const char* const end = text.data() + text.size();
  for (const char* dot = text.empty() ? nullptr : text.data();
       dot && (dot = static_cast<const char*>(std::memchr(dot, '.', size_t(end - dot))));
       ++dot) {
    if (!firstDot) firstDot = dot;
    ++dots;
  }
  if (EqualsIgnoreCase(text, "page")) {
    tree->SetReplacement("body");
  } else {
    const bool element = !text.empty() && IsAsciiLetter(text[0]) &&
                         !EqualsIgnoreCase(text, "from") && !EqualsIgnoreCase(text, "to") &&
                         !EqualsIgnoreCase(text, "not") && text.compare(0, 3, "qz-") != 0;
    if (element || dots > 0) {
      const size_t markLength = sizeof(kClassMark) - 2;  // after its "."
      const size_t prefix = element ? 3 : 0;
      char* out = tree->MakeReplacement(prefix + text.size() + dots * markLength);
      auto put = [&out](const char* from, size_t n) {
        QzaAppComm::CopyBytes(out, from, n);
        out += n;
      };
      if (element) put("qz-", 3);
      // The name in pieces that end with a dot, each dot followed by the mark.
      const char* from = text.data();
      for (const char* dot = firstDot; dots > 0; --dots) {
        put(from, size_t(dot + 1 - from));
        put(kClassMark + 1, markLength);
        from = dot + 1;
        if (dots > 1) dot = static_cast<const char*>(std::memchr(from, '.', size_t(end - from)));
      }
      put(from, size_t(end - from));
    }
  }
  tree->kept = true;
  return true;
}

bool MarkSelectors(CSSSyntaxTree* tree) {
  ParsedFile& file = *tree->file;
  if (!file.fileToken) return true;
  if (const Token* illegal = FindIllegalSelector(*tree)) {
    *file.fileToken = *illegal;
    // The record outlives the text the token views; it is read for its
    // position and names the file instead.
    file.fileToken->chars = nullptr;
  }
  file.fileToken->text = file.fileName;
  return true;
}

// `quoted` false: the value holds no quote (see ValueHints).
bool MarkRpx(CSSSyntaxTree* tree, bool quoted = true) {
  const std::string_view text = tree->GetText();
  // Found first, then written once into the file's memory; a value with
  // more lengths than fit here is looked at again.
  QZML::Rewrite::RpxLength some[32];
  QZML::Rewrite::RpxLength* lengths = some;
  std::vector<QZML::Rewrite::RpxLength> many;
  const size_t count = QZML::Rewrite::FindRpxLengths(text, some, 32, quoted);
  if (count == 0) return false;
  if (count > 32) {
    many.resize(count);
    QZML::Rewrite::FindRpxLengths(text, many.data(), count, quoted);
    lengths = many.data();
  }
  // The marks are three bytes each, written as such.
  static_assert(sizeof(kRpxBefore) == 4 && sizeof(kRpxAfter) == 4, "three-byte marks");
  char* out = tree->MakeReplacement(text.size() + count * 6);
  size_t copied = 0;
  for (size_t i = 0; i < count; ++i) {
    const QZML::Rewrite::RpxLength& length = lengths[i];
    QzaAppComm::CopyBytes(out, text.data() + copied, length.number - copied);
    out += length.number - copied;
    std::memcpy(out, kRpxBefore, 3);
    out += 3;
    QzaAppComm::CopyBytes(out, text.data() + length.number, length.end - length.number);
    out += length.end - length.number;
    std::memcpy(out, kRpxAfter, 3);
    out += 3;
    copied = length.end;
  }
  QzaAppComm::CopyBytes(out, text.data() + copied, text.size() - copied);
  return true;
}

bool MarkImgUrl(CSSSyntaxTree* tree) {
  // The value is read once, by the rewriting, which answers 0 when no
  // reference is local.
  thread_local std::string rewritten;
  if (QZML::Rewrite::RewriteImg(tree->GetText(), rewritten, FileNameOf(*tree), tree->token.line,
                                tree->token.column) != 0) {
    tree->SetReplacement(rewritten);
  }
  return true;
}

bool AddAttrDebug(CSSSyntaxTree* tree) {
  const CSSSyntaxTree* name = FirstChild(*tree, kNameToken);
  const CSSSyntaxTree* value = FirstChild(*tree, kValueToken);
  if (!name || !value) {
    tree->kept = false;
    return false;
  }
  std::string text(";qzcs_style_");
  text += name->GetText();
  text += " : ";
  text += value->GetText();
  text += ';';
  AppendFakeAttr(*tree, std::move(text), tree->end + 1, tree->end + 2);
  tree->kept = true;
  return true;
}

bool AddRuleDebug(CSSSyntaxTree* tree) {
  CSSSyntaxTree* target = LastChild(*tree, kAttrsNode);
  if (!target) target = LastChild(*tree, kOpenBrace);
  const CSSSyntaxTree* selectors = FirstChild(*tree, kSelectorsNode);
  if (!target || !selectors) {
    tree->kept = false;
    return false;
  }
  const int p = target->end;

  std::string source;
  std::string rewritten;
  selectors->RenderCode(source, false);
  selectors->RenderCode(rewritten, true);
  if (source != rewritten) {
    AppendFakeAttr(*target, ";qzcs_originclass: " + source + ";", p + 1, p + 2);
  }

  const CSSSyntaxTree* leaf = nullptr;
  for (const CSSSyntaxTree* child : selectors->children) {
    if (child->name == kSelectorNode || child->name == kUSelectorNode ||
        child->name == kFSelectorNode) {
      leaf = child;
      break;
    }
  }
  // Down the first children to the leaf; the depth is the tree's, which the
  // parser bounds.
  while (leaf && !leaf->children.empty()) leaf = leaf->children[0];
  if (!leaf) {
    tree->kept = false;
    return false;
  }
  std::string info(";qzcs_fileinfo: ");
  info += FileNameOf(*tree);
  info += ' ';
  info += std::to_string(leaf->token.line);
  info += ' ';
  info += std::to_string(leaf->token.column);
  info += ';';
  AppendFakeAttr(*target, std::move(info), p + 2, p + 3);
  tree->kept = true;
  return true;
}

// The rule set as one walk. Each function stands for the rules of one kind of
// node and leaves the same kept flags and decorations: a node's flag is the
// answer of the last rule run on it.
template <bool debug>
class RuleWalk {
 public:
  // A rule list (the whole file, or the body of a block): rules and blocks.
  static bool Rules(CSSSyntaxTree* list) {
    for (size_t i = 0; i < list->children.size(); ++i) {
      CSSSyntaxTree* child = list->children[i];
      if (child->name == kRuleNode) {
        Rule(child);
      } else if (child->name == kMultiRuleNode) {
        Block(child);
      }
    }
    list->kept = true;
    return true;
  }

 private:
  static void Block(CSSSyntaxTree* block) {
    for (size_t i = 0; i < block->children.size(); ++i) {
      CSSSyntaxTree* child = block->children[i];
      if (child->name == kRulesNode) Rules(child);
    }
    block->kept = true;
  }

  static void Rule(CSSSyntaxTree* rule) {
    for (size_t i = 0; i < rule->children.size(); ++i) {
      CSSSyntaxTree* child = rule->children[i];
      if (child->name == kSelectorsNode) {
        Selectors(child);
      } else if (child->name == kAttrsNode) {
        Declarations(child);
      }
    }
    rule->kept = debug ? AddRuleDebug(rule) : true;
  }

  static void Selectors(CSSSyntaxTree* selectors) {
    for (size_t i = 0; i < selectors->children.size(); ++i) {
      CSSSyntaxTree* child = selectors->children[i];
      if (child->name == kSelectorNode) {
        Selector(child);
      } else if (child->name == kFSelectorNode) {
        Pseudo(child);
      }
    }
    MarkSelectors(selectors);
    selectors->kept = true;
  }

 public:
  // Names in a selector, and selectors nested in it.
  static void Selector(CSSSyntaxTree* selector) {
    for (size_t i = 0; i < selector->children.size(); ++i) {
      CSSSyntaxTree* child = selector->children[i];
      if (child->name == kNameToken) {
        RewriteSelectorName(child);
      } else if (child->name == kSelectorNode) {
        Selector(child);
      }
    }
    selector->kept = true;
  }

 private:
  // A pseudo-class: :root is dropped, the selector inside :not( ) rewritten.
  static void Pseudo(CSSSyntaxTree* pseudo) {
    bool names = true;
    for (size_t i = 0; i < pseudo->children.size(); ++i) {
      CSSSyntaxTree* child = pseudo->children[i];
      if (child->name != kNameToken) continue;
      if (EqualsIgnoreCase(child->GetText(), "root")) child->kept = false;
      if (!child->kept) names = false;
    }
    if (names) {
      const NodeList& c = pseudo->children;
      if (c.size() == 5 && EqualsIgnoreCase(c[1]->GetText(), "not") &&
          c[3]->name == kSelectorNode) {
        Selector(c[3]);
      }
    }
    pseudo->kept = names;
  }

  static void Declarations(CSSSyntaxTree* declarations) {
    for (size_t i = 0; i < declarations->children.size(); ++i) {
      CSSSyntaxTree* child = declarations->children[i];
      if (child->name == kAttrNode) Declaration(child);
    }
    declarations->kept = true;
  }

  // rpx marks (and their debug record), then url references.
  static void Declaration(CSSSyntaxTree* declaration) {
    if (!debug) {
      // Without the debug record, each value's passes run together: they
      // touch only the value itself.
      // One look at the value tells which of the passes can change it.
      for (size_t i = 0; i < declaration->children.size(); ++i) {
        CSSSyntaxTree* child = declaration->children[i];
        if (child->name != kValueToken) continue;
        // A length and a reference both take more than three bytes.
        const std::string_view value = child->GetText();
        if (value.size() < 4) continue;
        const unsigned hints = QZML::Rewrite::ValueHints(value);
        const bool quoted = hints & QZML::Rewrite::kMayHoldQuote;
        if (hints & QZML::Rewrite::kMayHoldRpx) MarkRpx(child, quoted);
        if (hints & QZML::Rewrite::kMayHoldUrl) MarkImgUrl(child);
      }
      declaration->kept = true;
      return;
    }
    bool marked = true;
    for (size_t i = 0; i < declaration->children.size(); ++i) {
      CSSSyntaxTree* child = declaration->children[i];
      if (child->name == kValueToken &&
          (!(QZML::Rewrite::ValueHints(child->GetText()) & QZML::Rewrite::kMayHoldRpx) ||
           !MarkRpx(child))) {
        marked = false;
      }
    }
    if (debug && marked) AddAttrDebug(declaration);
    for (size_t i = 0; i < declaration->children.size(); ++i) {
      CSSSyntaxTree* child = declaration->children[i];
      if (child->name == kValueToken &&
          (QZML::Rewrite::ValueHints(child->GetText()) & QZML::Rewrite::kMayHoldUrl)) {
        MarkImgUrl(child);
      }
    }
    declaration->kept = true;
  }
};

}  // namespace

bool RewriteSelectorRule::MarkGood(const TreePtr& tree) { return RewriteSelectorName(tree); }
bool MarkSelectorRule::MarkGood(const TreePtr& tree) { return MarkSelectors(tree); }
bool ReWriteRpxRule::MarkGood(const TreePtr& tree) { return MarkRpx(tree); }
bool RewriteImgUrlRule::MarkGood(const TreePtr& tree) { return MarkImgUrl(tree); }
bool AttrDebugRule::MarkGood(const TreePtr& tree) { return AddAttrDebug(tree); }
bool RuleDebugRule::MarkGood(const TreePtr& tree) { return AddRuleDebug(tree); }

void LexicalChecker::Init(bool debug) {
  if (initialised) return;
  this->debug = debug;
  initialised = true;
}

bool LexicalChecker::Traval(const TreePtr& tree) {
  if (!initialised || !tree) return false;
  return debug ? RuleWalk<true>::Rules(tree) : RuleWalk<false>::Rules(tree);
}

}  // namespace CSSTreeLib
}  // namespace QZSS
