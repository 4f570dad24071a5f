#include "orrin/ns_node.h"

#include <array>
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
static_assert(kTypeTexts.size() == kNodeKindCount, "one type text per node kind");

const std::unordered_map<std::string_view, NodeKind>& kinds_by_text() {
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
  return it == table.end() ? NodeKind::unknown : it->second;
}

std::string_view type_text(NodeKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < kTypeTexts.size() ? kTypeTexts[i] : std::string_view();
}

// Grows the entry list ahead of an allocation, so that recording the new
// object cannot throw and leak it.
void NSGod::make_room() {
  if (sons_.size() == sons_.capacity()) sons_.reserve(sons_.empty() ? 256 : sons_.size() * 2);
}

ns_node* NSGod::gen_son(std::string_view type) {
  make_room();
  ns_node* node = new ns_node;
  node->type.assign(type.data(), type.size());
  // The entry keeps the vocabulary constant, never the caller's text, so it
  // cannot dangle.
  sons_.push_back(GodsSon{type_text(kind_of(type)), node});
  return node;
}

void* NSGod::gen_girl(std::string_view kind) {
  make_room();
  void* object = nullptr;
  if (kind == std_v_n) {
    object = new ns_nodes;
    kind = std_v_n;
  } else if (kind == std_v_v_n) {
    object = new ns_node_lists;
    kind = std_v_v_n;
  } else {
    return nullptr;
  }
  sons_.push_back(GodsSon{kind, object});
  return object;
}

void NSGod::hamlet() {
  for (const GodsSon& son : sons_) {
    if (son.kind == std_v_n) {
      delete static_cast<ns_nodes*>(son.object);
    } else if (son.kind == std_v_v_n) {
      delete static_cast<ns_node_lists*>(son.object);
    } else {
      delete static_cast<ns_node*>(son.object);
    }
  }
  sons_.clear();
  sons_.shrink_to_fit();
}

}  // namespace orrin
