// Rewriting of control attributes into tree shape, so that the renderer sees
// every condition as a qz-block node and every loop as a qz-repeat node.
//
// The passes of one level each look at a single child and never at its
// siblings or descendants, so running them one child at a time gives the same
// tree as running each pass over all children in turn; the recursion into a
// child follows once every child of the level is done. Depth is bounded by the
// parser's nesting limit (each element gains at most one wrapper per control attribute).
#include "qzmldomparser/qzml_dom.h"

#include <string_view>
#include <utility>

namespace DEDU2 {
namespace DOMLib {

namespace {

// Attributes that travel from a looping element to its qz-repeat wrapper, in
// name order: each then goes at the end of the wrapper's list.
constexpr std::string_view kLoopAttrs[] = {"qz:for-index", "qz:for-item", "qz:for-items",
                                           "qz:key"};

using sv = std::string_view;

// Tags that are never wrapped in a qz-repeat: they take loops themselves or
// render nothing that could repeat.
bool KeepsItsLoop(const std::string& tag) {
  return tag == sv("qz-repeat") || tag == sv("qz-define") || tag == sv("qz-import") ||
         tag == sv("import");
}

bool Has(const QZMLDom& node, sv name) {
  return node.attributes.find(name) != node.attributes.end();
}

// True when some attribute name starts with "qz": every attribute these
// passes look for does, so a node without one only has its tag looked at.
bool HasControlAttr(const QZMLDom& node) {
  for (const auto& attr : node.attributes) {
    const std::string& name = attr.first;
    if (name.size() >= 2 && name[0] == 'q' && name[1] == 'z') return true;
  }
  return false;
}

// Makes a node with tag `tag` that points where `element` points and holds it
// as its only child; the caller moves attributes onto it.
ozk::shared_ptr<QZMLDom> Wrap(const ozk::shared_ptr<QZMLDom>& element, sv tag) {
  ozk::shared_ptr<QZMLDom> wrapper = ozk::shared_ptr<QZMLDom>::make(tag);
  wrapper->token = element->token;
  wrapper->isElement = element->isElement;
  wrapper->children.push_back(element);
  return wrapper;
}

void MoveAttr(QZMLDom& from, QZMLDom& to, sv name) {
  auto it = from.attributes.find(name);
  if (it == from.attributes.end()) return;
  to.attributes.Assign(name, std::move(it->second));
  from.attributes.erase(it);
}

// qz:for is another spelling of qz:for-items; an explicit qz:for-items wins.
void NormaliseLoop(QZMLDom& node) {
  auto it = node.attributes.find(sv("qz:for"));
  if (it == node.attributes.end()) return;
  Token items = std::move(it->second);
  node.attributes.erase(it);
  node.attributes.try_emplace(sv("qz:for-items"), std::move(items));
}

// The control attributes of one node, found in one pass over its names.
struct Controls {
  bool loopAlias = false;  // qz:for
  bool loopItems = false;  // qz:for-items
  int condition = -1;      // index in szQZIFControlAttrs of the first one it has
};

Controls ControlsOf(const QZMLDom& node) {
  constexpr sv kConditions[] = {"qz-if", "qz:if", "qz:elif", "qz:else"};
  Controls c;
  for (const auto& attr : node.attributes) {
    const sv name(attr.first);
    if (name.size() < 5 || name[0] != 'q' || name[1] != 'z') continue;
    if (name == sv("qz:for")) {
      c.loopAlias = true;
    } else if (name == sv("qz:for-items")) {
      c.loopItems = true;
    } else {
      for (int i = 0; i < 4 && (c.condition < 0 || i < c.condition); ++i) {
        if (name == kConditions[i]) {
          c.condition = i;
          break;
        }
      }
    }
  }
  return c;
}

// A looping element keeps its condition until the loop wrapper is made, so
// that the condition is tested per item. Returns whether it wrapped.
bool WrapCondition(ozk::shared_ptr<QZMLDom>& child, const Controls& c) {
  if (c.loopAlias || c.loopItems || c.condition < 0 || child->tag == sv("block")) return false;
  const char* name = szQZIFControlAttrs[c.condition];
  ozk::shared_ptr<QZMLDom> wrapper = Wrap(child, sv("block"));
  MoveAttr(*child, *wrapper, name);
  child = wrapper;
  return true;
}

// A template with "is" and no "name" is a call; every other one defines.
void RenameTemplate(QZMLDom& node) {
  if (node.tag != sv("template")) return;
  node.tag = Has(node, sv("is")) && !Has(node, sv("name")) ? "qz-template" : "qz-define";
}

void RenameBlock(QZMLDom& node) {
  if (node.tag == sv("block")) node.tag = "qz-block";
}

void WrapLoop(ozk::shared_ptr<QZMLDom>& child) {
  if (KeepsItsLoop(child->tag)) return;
  ozk::shared_ptr<QZMLDom> wrapper = Wrap(child, sv("qz-repeat"));
  for (std::string_view name : kLoopAttrs) MoveAttr(*child, *wrapper, name);
  child = wrapper;
}

}  // namespace

int QZMLDom::RewriteTree() {
  for (ozk::shared_ptr<QZMLDom>& child : children) {
    if (!HasControlAttr(*child)) {
      RenameTemplate(*child);
      RenameBlock(*child);
      continue;
    }
    const Controls c = ControlsOf(*child);
    if (c.loopAlias) NormaliseLoop(*child);
    const bool wrapped = WrapCondition(child, c);
    RenameTemplate(*child);
    RenameBlock(*child);
    // A condition wrapper holds only the condition; an element that loops
    // has qz:for-items, written so or normalised from qz:for.
    if (!wrapped && (c.loopAlias || c.loopItems)) WrapLoop(child);
  }
  for (ozk::shared_ptr<QZMLDom>& child : children) child->RewriteTree();
  return 0;
}

}  // namespace DOMLib
}  // namespace DEDU2
