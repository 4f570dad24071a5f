// The vocabularies shared by the script lexer, parser and generator, the one
// record (ns_node) that serves both as token and as syntax-tree node, and the
// arena (NSGod) that owns every node and node vector of one module compilation.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

struct ns_node;
using ns_nodes = std::vector<ns_node*>;
using ns_node_lists = std::vector<ns_nodes*>;

// One token or syntax-tree node. Nodes never own each other: every node and
// vector is owned by the NSGod of its compilation.
struct ns_node {
  std::string type;
  std::string raw_name;
  int row = 0;
  int col = 0;
  bool flag = false;
  std::string value;
  std::string pre_space;
  std::string punc;
  std::string name;
  std::string op;
  ns_node* left = nullptr;
  ns_node* right = nullptr;
  ns_node* key = nullptr;
  ns_node* obj = nullptr;
  ns_nodes* propertys = nullptr;
  bool after = false;
  ns_node* cond = nullptr;
  ns_node* ifd = nullptr;
  ns_node* elsed = nullptr;
  ns_node* body = nullptr;
  ns_node* func = nullptr;
  ns_node_lists* argss = nullptr;
  ns_nodes* progs = nullptr;
  ns_nodes* cases = nullptr;
  ns_node_lists* case_progs = nullptr;
  // The statements of a switch's default clause ("default" is reserved in C++).
  ns_nodes* default_ = nullptr;
  ns_nodes* fargs = nullptr;

  // Returns kind_of(type).
  NodeKind kind() const { return kind_of(type); }
};

// One arena entry: what was allocated and how to free it.
struct GodsSon {
  std::string_view kind;
  void* object;
};

// The arena of one module compilation. Objects live until hamlet(); the
// destructor deliberately frees nothing, the compilation calls hamlet() once.
class NSGod {
 public:
  NSGod() = default;
  NSGod(const NSGod&) = delete;
  NSGod& operator=(const NSGod&) = delete;

  // Returns a new empty node whose type is `type`.
  ns_node* gen_son(std::string_view type);
  // Returns a new empty ns_nodes for std_v_n, a new empty ns_node_lists for
  // std_v_v_n, and null (recording nothing) for any other kind.
  void* gen_girl(std::string_view kind);
  // Typed forms of gen_girl(std_v_n) and gen_girl(std_v_v_n).
  ns_nodes* gen_nodes() { return static_cast<ns_nodes*>(gen_girl(std_v_n)); }
  ns_node_lists* gen_node_lists() { return static_cast<ns_node_lists*>(gen_girl(std_v_v_n)); }
  // Frees every recorded object in allocation order and forgets them.
  void hamlet();
  // Returns the number of live entries.
  std::size_t size() const { return sons_.size(); }

 private:
  void make_room();

  std::vector<GodsSon> sons_;
};

}  // namespace orrin
