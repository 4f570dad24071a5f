// The vocabularies shared by the script lexer, parser and generator, the one
// record (ns_node) that serves both as token and as syntax-tree node, and the
// arena (NSGod) that owns every node, node list and node text of one module
// compilation.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "comm/copy_bytes.h"

namespace orrin {

// Prefix of every user identifier and property name in generated code.
inline constexpr std::string_view nsv_ = "nv_";
// Prefix of generated temporaries.
inline constexpr std::string_view nst_ = "nt_";
// Bytes that start an operator.
inline constexpr std::string_view NS_BUILTIN_OP = "+-*/%=&^|<>~!?";
// Bytes of the always-unary operators.
inline constexpr std::string_view NS_BUILTIN_OP_SELF = "~!";
// Every operator, each followed by one blank; searched as plain text.
inline constexpr std::string_view NS_BUILTIN_ALL_OP =
    " = ? + - * / % ++ -- + - ~ ! << >> >>> & ^ | < > <= >= == != === !== *= /= %= += -= <<= >>= "
    ">>>= &= ^= |= && || ";
inline constexpr std::string_view NS_BUILTIN_PUNC = ".,;(){}[]:";
inline constexpr std::string_view NS_BUILTIN_SPACE = " \t\r\n";
// Keyword and built-in type lists: words framed by single blanks.
inline constexpr std::string_view NS_BUILTIN_KW =
    " delete void typeof null undefined NaN Infinity var if else true false require this function "
    "arguments return for while do break continue switch case default ";
inline constexpr std::string_view NS_BUILTIN_TYPE = " Number Math Date ";
// Arena kind tags of the two vector shapes.
inline constexpr std::string_view std_v_n = "new std::vector<ns_node*>";
inline constexpr std::string_view std_v_v_n = "new std::vector<std::vector<ns_node*>*>";

// Node type texts, as held in ns_node::type.
inline constexpr std::string_view NS_TYPE_SKIP = "skip";
inline constexpr std::string_view NS_TYPE_BOOL = "bool";
inline constexpr std::string_view NS_TYPE_VAR = "var";
inline constexpr std::string_view NS_TYPE_STR = "str";
inline constexpr std::string_view NS_TYPE_NUM = "num";
inline constexpr std::string_view NS_TYPE_B_TYPE = "builtin_type";
inline constexpr std::string_view NS_TYPE_KW = "kw";
inline constexpr std::string_view NS_TYPE_PUNC = "punc";
inline constexpr std::string_view NS_TYPE_OP = "op";
inline constexpr std::string_view NS_TYPE_OP_SELF = "op_self";
inline constexpr std::string_view NS_TYPE_BINARY = "binary";
inline constexpr std::string_view NS_TYPE_ASSIGN = "assign";
inline constexpr std::string_view NS_TYPE_TERNARY = "ternary";
inline constexpr std::string_view NS_TYPE_K_V = "k-v";
inline constexpr std::string_view NS_TYPE_OBJ_DOT = "obj_dot";
inline constexpr std::string_view NS_TYPE_OBJ_PROPERTY = "obj_property";
inline constexpr std::string_view NS_TYPE_OBJ_SELF_OP = "obj_self_op";
inline constexpr std::string_view NS_TYPE_OBJ_BLOCK = "obj_block";
inline constexpr std::string_view NS_TYPE_ARRAY = "array";
inline constexpr std::string_view NS_TYPE_BRACKET = "bracket";
inline constexpr std::string_view NS_TYPE_IF = "if";
inline constexpr std::string_view NS_TYPE_FOR = "for";
inline constexpr std::string_view NS_TYPE_WHILE = "while";
inline constexpr std::string_view NS_TYPE_DO_WHILE = "do_while";
inline constexpr std::string_view NS_TYPE_SWITCH = "switch";
inline constexpr std::string_view NS_TYPE_PROG = "prog";
inline constexpr std::string_view NS_TYPE_PROG_NO_SEM = "prog_no_sem";
inline constexpr std::string_view NS_TYPE_PROG_NO_SEM_REQUIRE = "prog_no_sem_require";
inline constexpr std::string_view NS_TYPE_FUNC = "function";
inline constexpr std::string_view NS_TYPE_CALL = "call";

// The node types as an enumeration, so that the stages can switch over them;
// `unknown` stands for any text that is not a node type.
enum class NodeKind : unsigned char {
  skip,
  bool_,
  var,
  str,
  num,
  builtin_type,
  kw,
  punc,
  op,
  op_self,
  binary,
  assign,
  ternary,
  k_v,
  obj_dot,
  obj_property,
  obj_self_op,
  obj_block,
  array,
  bracket,
  if_,
  for_,
  while_,
  do_while,
  switch_,
  prog,
  prog_no_sem,
  prog_no_sem_require,
  function,
  call,
  unknown,
};
inline constexpr std::size_t kNodeKindCount = static_cast<std::size_t>(NodeKind::unknown);

// Returns the kind whose type text is `type`, or NodeKind::unknown.
NodeKind kind_of(std::string_view type);
// Returns the type text of `kind` (empty for NodeKind::unknown).
std::string_view type_text(NodeKind kind);

class NSGod;
struct ns_node;

// A growable array whose storage comes from an NSGod: no allocation of its
// own, nothing to free. Growing moves the items to a larger block and leaves
// the old one to the arena, which costs at most the final size again.
template <typename T>
class arena_list {
 public:
  explicit arena_list(NSGod& god) : god_(&god) {}

  void push_back(T item) {
    if (size_ == capacity_) grow();
    data_[size_++] = item;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* begin() const { return data_; }
  T* end() const { return data_ + size_; }
  T& operator[](std::size_t i) const { return data_[i]; }
  T& back() const { return data_[size_ - 1]; }

 private:
  void grow();

  NSGod* god_;
  T* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
};

using ns_nodes = arena_list<ns_node*>;
using ns_node_lists = arena_list<ns_nodes*>;

// Keyword of a "kw" token, set by the lexer so that the parser can switch on
// it; none for every other node.
enum class Keyword : unsigned char {
  none,
  delete_,
  void_,
  typeof_,
  null_,
  undefined_,
  NaN_,
  Infinity_,
  var_,
  if_,
  else_,
  true_,
  false_,
  require_,
  this_,
  function_,
  arguments_,
  return_,
  for_,
  while_,
  do_,
  break_,
  continue_,
  switch_,
  case_,
  default_,
};

// Returns the keyword `word` is, or Keyword::none.
Keyword keyword_of(std::string_view word);

// One token or syntax-tree node. Nodes never own each other: every node, list
// and text of a node is owned by the NSGod of its compilation; texts may also
// view the module source, which outlives the arena.
//
// A node of one kind uses only some fields, so fields that no kind uses
// together share storage (the unions below). A field that a kind does not
// use must not be read on a node of that kind.
struct ns_node {
  NodeKind kind = NodeKind::unknown;
  // For "kw" tokens, which keyword.
  Keyword keyword = Keyword::none;
  // Set on a "var" token that a var statement declares.
  bool flag = false;
  // Set on an "obj_self_op" in prefix form.
  bool after = false;
  // Line and column of the first byte of a "var" or "kw" token (and of the
  // nodes built from one); 0 otherwise.
  int row = 0;
  int col = 0;
  union {
    std::string_view value;  // tokens; "bool"
    std::string_view name;        // "function": its name, empty when anonymous
    std::string_view op;          // "binary", "assign", "op_self", "obj_self_op"
  };
  // Tokens and "obj_self_op": the whitespace read just before the token.
  std::string_view pre_space;
  union {
    std::string_view raw_name;  // "var", "kw", "bool", "function": the name as written
    std::string_view punc;           // "str": its quote; "prog", "if": a separator
  };
  union {
    ns_node* left;  // "binary", "assign", "ternary"
    ns_node* key;             // "k-v"
    ns_node* cond;            // "if", "while", "do_while", "switch"
    ns_node* func;            // "call"
  };
  union {
    ns_node* right;  // "binary", "assign", "ternary"
    ns_node* obj;              // "k-v", "op_self", "obj_self_op", "obj_dot", "obj_property"
    ns_node* ifd;              // "if"
    ns_node* body;             // "for", "while", "do_while", "function"
    // The statements of a switch's default clause ("default" is reserved in C++).
    ns_nodes* default_;
  };
  union {
    ns_node* elsed;  // "if"
    ns_nodes* propertys;       // "obj_dot", "obj_property"
    ns_node_lists* argss;      // "call"
    ns_nodes* fargs;           // "function"
    ns_nodes* progs;           // "prog", "prog_no_sem", "prog_no_sem_require", "array",
                               // "bracket", "obj_block", "for"
    ns_nodes* cases;           // "switch"
  };
  ns_node_lists* case_progs = nullptr;  // "switch"

  // An empty node: no kind, every text empty, every link null.
  ns_node() : value(), raw_name(), left(nullptr), right(nullptr), elsed(nullptr) {}

  // Returns the type text of the node's kind.
  std::string_view type() const { return type_text(kind); }
};

// The arena of one module compilation: nodes, lists and texts are carved out
// of large blocks, so a token costs no allocation of its own. Everything
// lives until rewind() or hamlet(); the destructor frees the blocks too. A
// compilation rewinds it when done and frees its blocks only when they are
// many, so that the next module of the thread can reuse them.
class NSGod {
 public:
  NSGod() = default;
  NSGod(const NSGod&) = delete;
  NSGod& operator=(const NSGod&) = delete;
  ~NSGod() { hamlet(); }

  // Returns a new empty node of `kind`.
  ns_node* gen_son(NodeKind kind) {
    ++count_;
    ns_node* node = new (allocate(sizeof(ns_node))) ns_node;
    node->kind = kind;
    return node;
  }
  // Returns a new empty node whose type is the text `type` (kind unknown when
  // it names no node type).
  ns_node* gen_son(std::string_view type) { return gen_son(kind_of(type)); }
  // Returns a new empty ns_nodes for std_v_n, a new empty ns_node_lists for
  // std_v_v_n, and null (recording nothing) for any other kind.
  void* gen_girl(std::string_view kind);
  // Typed forms of gen_girl(std_v_n) and gen_girl(std_v_v_n).
  ns_nodes* gen_nodes() {
    ++count_;
    return new (allocate(sizeof(ns_nodes))) ns_nodes(*this);
  }
  ns_node_lists* gen_node_lists() {
    ++count_;
    return new (allocate(sizeof(ns_node_lists))) ns_node_lists(*this);
  }
  // Returns a copy of `a` followed by `b` that lives as long as the nodes.
  std::string_view keep(std::string_view a, std::string_view b = {});
  // Returns nsv_ followed by `name`, as keep(nsv_, name). Inline: one in
  // three tokens is a name.
  std::string_view keep_prefixed(std::string_view name) {
    char* text = static_cast<char*>(allocate(nsv_.size() + name.size()));
    text[0] = nsv_[0];
    text[1] = nsv_[1];
    text[2] = nsv_[2];
    QzaAppComm::CopyBytes(text + nsv_.size(), name.data(), name.size());
    return std::string_view(text, nsv_.size() + name.size());
  }
  // Returns `bytes` bytes of storage, aligned for any node field.
  void* allocate(std::size_t bytes) {
    bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
    if (static_cast<std::size_t>(end_ - cursor_) < bytes) next_block(bytes);
    void* at = cursor_;
    cursor_ += bytes;
    return at;
  }
  // Forgets every object allocated so far but keeps the blocks for reuse.
  void rewind();
  // Frees every block and forgets every object.
  void hamlet();
  // Returns the bytes of the blocks held, used or not.
  std::size_t reserved() const {
    std::size_t bytes = 0;
    for (const Block& block : blocks_) bytes += block.size;
    return bytes;
  }
  // Returns the number of nodes and lists allocated since the last rewind or
  // hamlet.
  std::size_t size() const { return count_; }

 private:
  static constexpr std::size_t kAlign = alignof(ns_node);
  // The first block; each further one is twice as large, up to kMaxBlock,
  // so that a large module needs few blocks and a small one little memory.
  static constexpr std::size_t kFirstBlock = 16 << 10;
  static constexpr std::size_t kMaxBlock = 1 << 20;

  struct Block {
    char* data;
    std::size_t size;
  };
  void next_block(std::size_t bytes);

  std::vector<Block> blocks_;
  std::size_t current_ = 0;  // index in blocks_ of the block being filled
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  std::size_t count_ = 0;
};

template <typename T>
void arena_list<T>::grow() {
  const std::uint32_t capacity = capacity_ ? capacity_ * 2 : 4;
  T* data = static_cast<T*>(god_->allocate(capacity * sizeof(T)));
  for (std::uint32_t i = 0; i < size_; ++i) data[i] = data_[i];
  data_ = data;
  capacity_ = capacity;
}

}  // namespace orrin
