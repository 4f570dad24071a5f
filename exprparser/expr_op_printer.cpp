#include "exprparser/expr_op_printer.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

#include "comm/rewritor.h"

namespace DEDU2 {
namespace EXPRLib {

namespace {

// Appends to a std::string through a raw cursor. The string is lengthened a
// little ahead of the writes and cut back to the written bytes at the end, so
// a byte costs one store where an append costs a call; the op-code text of an
// expression took a third fewer instructions than with appends.
//
// A writer over a scratch buffer keeps the buffer's length when it is done, so
// the next expression writes over bytes that are already there instead of
// lengthening (and zero-filling) the string again.
class OpWriter {
 public:
  explicit OpWriter(std::string& out) : out_(out), keepLength_(false) { Attach(out.size()); }
  // Writes from the start of `scratch` and leaves its length as it is.
  struct Scratch {};
  OpWriter(std::string& scratch, Scratch) : out_(scratch), keepLength_(true) { Attach(0); }
  ~OpWriter() {
    if (!keepLength_) out_.resize(Used());
  }
  // The bytes written so far, from the start of the string.
  size_t Used() const { return size_t(cursor_ - base_); }
  OpWriter(const OpWriter&) = delete;
  OpWriter& operator=(const OpWriter&) = delete;

  // Makes room for `n` more bytes written with Put.
  void Room(size_t n) {
    if (size_t(end_ - cursor_) < n) Grow(n);
  }
  // Writes one byte; Room must have been made for it.
  void Put(char c) { *cursor_++ = c; }
  // Writes `n` bytes; Room must have been made for them.
  void Put(const char* p, size_t n) {
    // An empty text may come with a null pointer, which memcpy must not see.
    if (n != 0) std::memcpy(cursor_, p, n);
    cursor_ += n;
  }
  void Put(std::string_view s) { Put(s.data(), s.size()); }
  // Makes room for `text` and writes it.
  void Text(std::string_view text) {
    Room(text.size());
    Put(text);
  }
  // Gives the string, cut to the written bytes, to `write(std::string&)`.
  template <typename Write>
  void Through(Write write) {
    out_.resize(Used());
    write(out_);
    Attach(out_.size());
  }

 private:
  static constexpr size_t kSlack = 256;
  // Points the cursor at byte `used` of the string, its end at the string's.
  void Attach(size_t used) {
    base_ = &out_[0];
    cursor_ = base_ + used;
    end_ = base_ + out_.size();
  }
  void Grow(size_t n) {
    const size_t used = Used();
    out_.resize(used + n + kSlack);
    Attach(used);
  }
  std::string& out_;
  char* base_;
  char* cursor_;
  char* end_;
  const bool keepLength_;
};

// Room for the fixed bytes one node writes besides its children and texts.
constexpr size_t kNodeRoom = 16;

// Writes the body of a string constant: the bytes between the quotes of the
// source literal, encoded for a single-quoted JavaScript literal. A string cut
// at a newline has no closing quote; an escaped quote never closes.
void WriteStringBody(std::string_view literal, OpWriter& out) {
  if (literal.empty()) return;
  const char quote = literal[0];
  size_t i = 1;
  while (i < literal.size() && literal[i] != quote) i += literal[i] == '\\' ? 2 : 1;
  const size_t end = i < literal.size() ? i : literal.size();
  // Most bodies encode as themselves: they are written through the cursor,
  // which spares cutting the string back for the encoder and lengthening it
  // again after.
  const char* body = literal.data() + 1;
  if (DEDU2::Rewrite::PlainPrefixLength(body, end - 1) == end - 1) {
    out.Text(std::string_view(body, end - 1));
    return;
  }
  out.Through([&](std::string& text) { DEDU2::Rewrite::AppendStringCode(body, end - 1, text); });
}

// Writes "[", the op code and `tail` (room made by the caller).
void Bracketed(OpWriter& out, std::string_view op, std::string_view tail) {
  out.Put('[');
  out.Put(op);
  out.Put(tail);
}

void Render(const FlatExprTree& tree, int32_t index, OpWriter& out, bool& dataDependent);

// Writes "," and the op-code array of each child.
void WriteChildren(const FlatExprTree& tree, const FlatExprTree::Node& node, OpWriter& out,
                   bool& dataDependent) {
  for (int32_t i = 0; i < node.childCount; ++i) {
    out.Room(1);
    out.Put(',');
    Render(tree, tree.children[size_t(node.firstChild + i)], out, dataDependent);
  }
}

void WriteName(OpWriter& out, std::string_view name, bool& dataDependent) {
  out.Room(name.size() + kNodeRoom);
  if (name == "true" || name == "false") {
    out.Put(OPShort::CONST);
    out.Put(',');
    out.Put(name);
    return;
  }
  dataDependent = true;
  if (name == "$global") {
    out.Put(OPShort::CS_GLOBAL);
    return;
  }
  // Names hold only letters, digits, '$' and '_', so they need no encoding.
  out.Put(OPShort::NAME);
  out.Put(",'", 2);
  out.Put(name);
  out.Put('\'');
}

// Recursion follows the tree depth, which the parser bounds.
void Render(const FlatExprTree& tree, int32_t index, OpWriter& out, bool& dataDependent) {
  const FlatExprTree::Node& node = tree.nodes[size_t(index)];
  auto child = [&](int32_t i) { return tree.children[size_t(node.firstChild + i)]; };
  out.Room(kNodeRoom + node.name.size() + node.literal.size());
  out.Put('[');
  switch (node.kind) {
    case kVarLeaf:
      WriteName(out, node.literal, dataDependent);
      break;
    case kStringLeaf:
      out.Put(OPShort::CONST);
      out.Put(",'", 2);
      WriteStringBody(node.literal, out);
      out.Room(1);
      out.Put('\'');
      break;
    case kDecimalLeaf:
    case kKeywordLeaf:
      out.Put(OPShort::CONST);
      out.Put(',');
      out.Put(node.literal);
      break;
    case kPathNode:
      if (node.childCount == 1) {
        Bracketed(out, OPShort::GET_FROM_ENV, "],");
        Render(tree, child(0), out, dataDependent);
      }
      break;
    case kListNode:
      Bracketed(out, OPShort::MAKE_LIST, "],");
      if (node.childCount) Render(tree, child(0), out, dataDependent);
      break;
    case kListConcatNode:
      Bracketed(out, OPShort::CON_LIST, "]");
      WriteChildren(tree, node, out, dataDependent);
      break;
    case kDictConcatNode:
      Bracketed(out, OPShort::UNION_KV, "]");
      WriteChildren(tree, node, out, dataDependent);
      break;
    case kMakeDictNode: {
      Bracketed(out, OPShort::MAKE_KV, "]");
      if (!node.childCount) break;
      // The key is a name leaf, written raw; a shorthand key is also its value.
      const std::string_view key = tree.nodes[size_t(child(0))].literal;
      out.Room(key.size() + kNodeRoom);
      out.Put(",'", 2);
      out.Put(key);
      out.Put("',", 2);
      if (node.childCount > 1) {
        Render(tree, child(1), out, dataDependent);
      } else {
        out.Put('[');
        Bracketed(out, OPShort::GET_FROM_ENV, "],");
        Render(tree, child(0), out, dataDependent);
        out.Room(1);
        out.Put(']');
      }
      break;
    }
    case kExpandNode:
      Bracketed(out, OPShort::EX_DICT, "],");
      if (node.childCount) Render(tree, child(0), out, dataDependent);
      break;
    case kDictNode:
      Bracketed(out, OPShort::GET_NAME, "]");
      WriteChildren(tree, node, out, dataDependent);
      break;
    case kFuncNode:
      Bracketed(out, OPShort::DO_FUNC, "]");
      WriteChildren(tree, node, out, dataDependent);
      break;
    case kOtherLeaf:
    case kOtherStructural:
      break;
    case kOperatorNode:
      out.Put('[');
      out.Put(OPShort::AOP);
      out.Put(",'", 2);
      out.Put(node.name);
      out.Put("'],", 3);
      for (int32_t i = 0; i < node.childCount; ++i) {
        if (i) {
          out.Room(1);
          out.Put(',');
        }
        Render(tree, child(i), out, dataDependent);
      }
      break;
  }
  out.Room(1);
  out.Put(']');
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
  OpWriter writer(out);
  WriteName(writer, name, dataDependent);
}

void OutputAsStringOrKeyWord(std::stringstream& out, const std::string& name, bool& dataDependent) {
  std::string text;
  OutputAsStringOrKeyWord(text, name, dataDependent);
  out << text;
}

void RenderOps(const FlatExprTree& tree, int32_t index, std::string& out, bool& dataDependent) {
  OpWriter writer(out);
  Render(tree, index, writer, dataDependent);
}

void RenderOps(const FlatExprTree& tree, int32_t index, std::string& out, bool& dataDependent,
               std::string& scratch) {
  OpWriter writer(scratch, OpWriter::Scratch{});
  Render(tree, index, writer, dataDependent);
  out.append(scratch.data(), writer.Used());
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
