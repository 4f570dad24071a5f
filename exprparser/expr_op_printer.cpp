#include "exprparser/expr_op_printer.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

#include "comm/rewritor.h"
#include "exprparser/op_text.h"

namespace DEDU2 {
namespace EXPRLib {

namespace {

using optext::Put;

// The op-code text of a tree is written through a raw cursor into a buffer
// made long enough for the whole tree before the first byte (see Bound), so
// no write checks for room. The cursor is passed along and returned as a
// value: held in a register it costs a store per byte or per piece, where a
// cursor kept in an object was loaded and stored again around every byte
// (a byte store may alias it), and every piece checked for room.

// Bytes the op-code text of `tree` (any of its nodes) can take at most. A
// node writes a few fixed bytes, its name, and its literal at most twice (a
// shorthand dict key is also its own value), each byte of a string encoded
// as at most four. Without a pass over the nodes, names are taken to be at
// most kShortName bytes (an operator's is one to three); the printer makes
// room for a longer one when it meets it.
constexpr size_t kShortName = 16;
size_t Bound(const FlatExprTree& tree) {
  if (tree.literalBytes != FlatExprTree::kUnknownBytes) {
    return 64 + (48 + kShortName) * tree.nodes.size() + 8 * tree.literalBytes;
  }
  size_t bound = 64;
  for (const FlatExprTree::Node& node : tree.nodes) {
    bound += 48 + node.name.size() + 8 * node.literal.size();
  }
  return bound;
}

class Printer {
 public:
  // Writes into `buffer`, which must hold `bound` bytes past the cursor
  // (see Bound).
  Printer(const FlatExprTree& tree, std::string& buffer, size_t bound)
      : tree_(tree), buffer_(buffer), bound_(bound) {}

  // Writes the array of node `index` at `p`; returns the end of what it wrote.
  // Recursion follows the tree depth, which the parser bounds.
  char* Node(int32_t index, char* p);
  // Node for a child: a leaf, and a name read from the data (a path of one
  // name leaf, the commonest inner node), are written in line, without the call.
  char* Sub(int32_t index, char* p) {
    const FlatExprTree::Node& node = tree_.nodes[size_t(index)];
    if (node.kind <= kKeywordLeaf) return Leaf(node, p);
    if (node.kind == kPathNode && node.childCount == 1) {
      const FlatExprTree::Node& name = tree_.nodes[size_t(Child(node, 0))];
      if (name.kind <= kKeywordLeaf) {
        p = Put(p, "[[7],");
        p = Leaf(name, p);
        *p++ = ']';
        return p;
      }
    }
    return Node(index, p);
  }
  // Writes the inside of a name leaf (see OutputAsStringOrKeyWord).
  char* Name(std::string_view name, char* p);

  bool dataDependent = false;

 private:
  char* Leaf(const FlatExprTree::Node& node, char* p);
  // Node for the kinds of inner node it does not write itself, past the "[".
  [[gnu::noinline]] char* Other(const FlatExprTree::Node& node, char* p);
  char* StringBody(std::string_view literal, char* p);
  // Lengthens the buffer past `p` by `extra` bytes and the bound, for a text
  // the bound did not count; returns where `p` is now.
  char* MakeRoom(char* p, size_t extra);
  int32_t Child(const FlatExprTree::Node& node, int32_t i) const {
    return tree_.children[size_t(node.firstChild + i)];
  }

  const FlatExprTree& tree_;
  std::string& buffer_;
  const size_t bound_;
};

inline char* Printer::Name(std::string_view name, char* p) {
  // Only names starting with 't', 'f' or '$' can be one of the three below.
  const char first = name.empty() ? '\0' : name[0];
  if (first == 't' || first == 'f' || first == '$') {
    if (name == "true" || name == "false") {
      p = Put(p, "1,");
      return Put(p, name);
    }
    dataDependent = true;
    if (name == "$global") return Put(p, "11");
  }
  dataDependent = true;
  // Names hold only letters, digits, '$' and '_', so they need no encoding.
  p = Put(p, "3,'");
  p = Put(p, name);
  *p++ = '\'';
  return p;
}

// Writes the body of a string constant: the bytes between the quotes of the
// source literal, encoded for a single-quoted JavaScript literal. A string cut
// at a newline has no closing quote; an escaped quote never closes.
char* Printer::StringBody(std::string_view literal, char* p) {
  if (literal.empty()) return p;
  const char quote = literal[0];
  size_t i = 1;
  while (i < literal.size() && literal[i] != quote) i += literal[i] == '\\' ? 2 : 1;
  const size_t end = i < literal.size() ? i : literal.size();
  // Most bodies encode as themselves and are copied as they are.
  const char* body = literal.data() + 1;
  if (DEDU2::Rewrite::PlainPrefixLength(body, end - 1) == end - 1) {
    return Put(p, std::string_view(body, end - 1));
  }
  // The encoder appends to a string of its own, whose text is then copied:
  // cutting the buffer back for it made the buffer be lengthened, and
  // zero-filled, again after it.
  std::string encoded;
  DEDU2::Rewrite::AppendStringCode(body, end - 1, encoded);
  p = MakeRoom(p, encoded.size());
  std::memcpy(p, encoded.data(), encoded.size());
  return p + encoded.size();
}

char* Printer::MakeRoom(char* p, size_t extra) {
  const size_t used = size_t(p - &buffer_[0]);
  if (buffer_.size() < used + extra + bound_) buffer_.resize(used + extra + bound_);
  return &buffer_[0] + used;
}

// Writes a leaf's array. Half the nodes of a tree are leaves; their parents
// write them here in line, which spares a call per leaf.
inline char* Printer::Leaf(const FlatExprTree::Node& node, char* p) {
  *p++ = '[';
  switch (node.kind) {
    case kVarLeaf:
      p = Name(node.literal, p);
      break;
    case kStringLeaf:
      p = Put(p, "1,'");
      p = StringBody(node.literal, p);
      *p++ = '\'';
      break;
    default:  // kDecimalLeaf, kKeywordLeaf
      p = Put(p, "1,");
      p = Put(p, node.literal);
      break;
  }
  *p++ = ']';
  return p;
}

// The op codes are those of OPShort, each written as one piece with the
// brackets and commas around it.
char* Printer::Node(int32_t index, char* p) {
  const FlatExprTree::Node& node = tree_.nodes[size_t(index)];
  if (node.kind <= kKeywordLeaf) return Leaf(node, p);
  *p++ = '[';
  // The common inner nodes are an opening and then "," and each child: a
  // member access, a call, a list or object being built, an operator, a name
  // read from the data. The others are written by Other.
  switch (node.kind) {
    case kDictNode:
      p = Put(p, "[6]");
      break;
    case kFuncNode:
      p = Put(p, "[12]");
      break;
    case kListConcatNode:
      p = Put(p, "[5]");
      break;
    case kDictConcatNode:
      p = Put(p, "[9]");
      break;
    case kOperatorNode:
      if (node.name.size() > kShortName) p = MakeRoom(p, node.name.size());
      p = Put(p, "[2,'");
      p = Put(p, node.name);
      p = Put(p, "']");
      if (node.childCount == 0) *p++ = ',';  // the nameless node of a blank text
      break;
    case kPathNode:
      if (node.childCount == 1) {
        p = Put(p, "[7]");
        break;
      }
      *p++ = ']';
      return p;
    default:
      return Other(node, p);
  }
  for (int32_t i = 0; i < node.childCount; ++i) {
    *p++ = ',';
    p = Sub(Child(node, i), p);
  }
  *p++ = ']';
  return p;
}

char* Printer::Other(const FlatExprTree::Node& node, char* p) {
  switch (node.kind) {
    case kListNode:
      p = Put(p, "[4],");
      if (node.childCount) p = Sub(Child(node, 0), p);
      break;
    case kMakeDictNode: {
      p = Put(p, "[8]");
      if (!node.childCount) break;
      // The key is a name leaf, written raw; a shorthand key is also its value.
      const int32_t key = Child(node, 0);
      p = Put(p, ",'");
      p = Put(p, tree_.nodes[size_t(key)].literal);
      p = Put(p, "',");
      if (node.childCount > 1) {
        p = Sub(Child(node, 1), p);
      } else {
        p = Put(p, "[[7],");
        p = Sub(key, p);
        *p++ = ']';
      }
      break;
    }
    case kExpandNode:
      p = Put(p, "[10],");
      if (node.childCount) p = Sub(Child(node, 0), p);
      break;
    default:  // kOtherLeaf, kOtherStructural: nothing inside
      break;
  }
  *p++ = ']';
  return p;
}

// Adds `node` and its subtree to `flat`; returns the index of its node. The
// views point into `node`, which must outlive `flat`.
int32_t Flatten(const ExprSyntaxTree& node, FlatExprTree& flat) {
  std::vector<int32_t> kids;
  kids.reserve(node.children.size());
  int32_t depth = 0;
  for (const auto& child : node.children) {
    kids.push_back(Flatten(*child, flat));
    depth = std::max(depth, flat.nodes[size_t(kids.back())].depth);
  }
  FlatExprTree::Node n;
  n.kind = NodeKindOf(node.name);
  n.name = node.name;
  n.literal = n.kind == kStringLeaf ? std::string_view(node.token.literal)
                                    : std::string_view(node.token.GetLiteral());
  n.firstChild = int32_t(flat.children.size());
  n.childCount = int32_t(kids.size());
  n.depth = depth + 1;
  flat.children.insert(flat.children.end(), kids.begin(), kids.end());
  flat.nodes.push_back(n);
  return int32_t(flat.nodes.size() - 1);
}

}  // namespace

void OutputAsStringOrKeyWord(std::string& out, std::string_view name, bool& dataDependent) {
  static const FlatExprTree kNoTree;
  const size_t start = out.size();
  out.resize(start + name.size() + 16);
  Printer printer(kNoTree, out, 0);
  char* const end = printer.Name(name, &out[start]);
  out.resize(size_t(end - &out[0]));
  if (printer.dataDependent) dataDependent = true;
}

void OutputAsStringOrKeyWord(std::stringstream& out, const std::string& name, bool& dataDependent) {
  std::string text;
  OutputAsStringOrKeyWord(text, name, dataDependent);
  out << text;
}

void RenderOps(const FlatExprTree& tree, int32_t index, std::string& out, bool& dataDependent) {
  const size_t bound = Bound(tree);
  out.resize(out.size() + bound);
  Printer printer(tree, out, bound);
  char* const end = printer.Node(index, &out[out.size() - bound]);
  out.resize(size_t(end - &out[0]));
  if (printer.dataDependent) dataDependent = true;
}

size_t RenderOpsAt(const FlatExprTree& tree, int32_t index, std::string& buffer, size_t at,
                   bool& dataDependent) {
  // The buffer keeps its length between calls, so an expression writes over
  // bytes already there instead of lengthening (and zero-filling) a string.
  const size_t bound = Bound(tree);
  if (buffer.size() < at + bound) buffer.resize(at + bound);
  Printer printer(tree, buffer, bound);
  char* const end = printer.Node(index, &buffer[at]);
  if (printer.dataDependent) dataDependent = true;
  return size_t(end - &buffer[0]);
}

void RenderOps(const FlatExprTree& tree, int32_t index, std::string& out, bool& dataDependent,
               std::string& scratch) {
  const size_t end = RenderOpsAt(tree, index, scratch, 0, dataDependent);
  out.append(scratch.data(), end);
}

int ExprSyntaxTree::RenderAsOps(std::string& out, bool& dataDependent) const {
  FlatExprTree flat;
  flat.root = Flatten(*this, flat);
  RenderOps(flat, flat.root, out, dataDependent);
  return 0;
}

int ExprSyntaxTree::RenderAsOps(std::stringstream& out, bool& dataDependent) const {
  std::string text;
  RenderAsOps(text, dataDependent);
  out << text;
  return 0;
}

}  // namespace EXPRLib
}  // namespace DEDU2
