// The rule set that every parsed style tree passes through once. It routes
// each kind of node to the passes that concern it:
//  - selector names get the platform's element prefix "qz-" and class names
//    the per-page class-prefix mark, page becomes body, :root is dropped;
//  - the first selector that page components may not use (tag, id, attribute,
//    a leading pseudo-class) is recorded on the file's shared token;
//  - rpx lengths and local url() references in values are marked;
//  - in debug mode, pseudo-declarations show the source selector, the source
//    position and the source rpx values.
// Nothing here fails a compilation; the passes only decorate the tree.
#pragma once
#include "qzss/structure.h"

namespace QZSS {
namespace CSSTreeLib {

// On a "$NAME" leaf of a SELECTOR: marks class names for the class prefix,
// turns page into body and prefixes element names with "qz-".
class RewriteSelectorRule : public Rule {
 public:
  // Sets the replacement as needed, keeps the leaf and returns true.
  bool MarkGood(const TreePtr& tree) override;
};

// On a SELECTORS node: records its first illegal simple selector, if any, in
// the file token, and names the file in that token.
class MarkSelectorRule : public Rule {
 public:
  // Always returns true; never touches kept.
  bool MarkGood(const TreePtr& tree) override;
};

// On a "$VALUE" leaf: marks rpx lengths as "%%?" number "rpx?%%".
class ReWriteRpxRule : public Rule {
 public:
  // Returns true (with the marked text as replacement) if something was marked.
  bool MarkGood(const TreePtr& tree) override;
};

// On a "$VALUE" leaf: suffixes local url() references with their position.
class RewriteImgUrlRule : public Rule {
 public:
  // Sets the replacement if a local reference was rewritten; returns true.
  bool MarkGood(const TreePtr& tree) override;
};

// Debug, on an ATTR: appends ";qzcs_style_<name> : <source value>;".
class AttrDebugRule : public Rule {
 public:
  // False (and dropped) when the declaration lacks a name or a value.
  bool MarkGood(const TreePtr& tree) override;
};

// Debug, on a RULE: appends the source selector text (when rewritten) and the
// file position to its declarations, or after its "{" when it has none.
class RuleDebugRule : public Rule {
 public:
  // False (and dropped) when the rule has no selector leaf.
  bool MarkGood(const TreePtr& tree) override;
};

// Holder of one rule set; there is one normal and one debug instance. The
// set runs as one walk over the tree that routes each kind of node to the
// passes above, with the same answers and kept flags a graph of the rule
// combinators would give.
class LexicalChecker {
 public:
  // The process-wide instance for `debug`, built on first use.
  template <bool debug>
  static LexicalChecker& GetInstance() {
    static LexicalChecker instance;
    instance.Init(debug);
    return instance;
  }

  // Chooses the normal or debug set on the first call; later calls do nothing.
  void Init(bool debug);
  // Applies the rule set to `tree` and returns its answer; false, doing
  // nothing, when the instance is not initialised.
  bool Traval(const TreePtr& tree);

 private:
  bool initialised = false;
  bool debug = false;
};

}  // namespace CSSTreeLib
}  // namespace QZSS
