#include "qzss/structure.h"

namespace QZSS {
namespace CSSTreeLib {

// Recursion below follows the tree's height, which the parser caps
// (kMaxTreeDepth in css_parser.h), so the stack stays bounded.
void CSSSyntaxTree::RenderCode(std::string& output, bool useReplacement) const {
  Render(output, useReplacement, output.size(), nullptr);
}

void CSSSyntaxTree::RenderDetached(std::string& output, bool useReplacement, size_t base,
                                   int& owed) const {
  Render(output, useReplacement, base, &owed);
}

void CSSSyntaxTree::Render(std::string& output, bool useReplacement, size_t base, int* owed) const {
  if (!kept) return;
  if (useReplacement && replacement) {
    output += *replacement;
  } else {
    output += GetText();
  }
  const CSSSyntaxTree* previous = nullptr;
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
  }
  if (name == "RULE" || name == "DIRECTIVE") output += '\n';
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

bool ChildRule::MarkGood(const TreePtr& tree) {
  bool result = true;
  // Index loop: a rule may append synthetic children to the node it visits,
  // never to its parent, but copying the handle keeps the child alive anyway.
  for (size_t i = 0; i < tree->children.size(); ++i) {
    TreePtr child = tree->children[i];
    auto it = rules.find(child->name);
    if (it == rules.end()) continue;
    if (!it->second->MarkGood(child)) result = false;
  }
  tree->kept = result;
  return result;
}

bool SPNotRule::MarkGood(const TreePtr& tree) {
  const std::vector<TreePtr>& c = tree->children;
  if (c.size() == 5 && EqualsIgnoreCase(c[1]->GetText(), "not") &&
      EqualsIgnoreCase(c[3]->name, "SELECTOR")) {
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
