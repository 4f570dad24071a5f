// The script printer: writes a syntax tree as terse JavaScript for the
// sandbox runtime. It adds no parentheses for precedence and no line breaks;
// every identifier already carries its prefix. Internal inconsistencies are
// thrown as message strings; a node of a type it cannot print is recorded in
// gen_error.
#pragma once
#include <string>
#include <string_view>

#include "orrin/ns_node.h"

namespace orrin {

class NSCompileJs {
 public:
  NSCompileJs() = default;

  // Returns the JavaScript text of `node`; "" when gen_error is (or becomes)
  // set. Throws "error : sys error for compile_var `X`" or
  // "error : sys error for compile_for" on an inconsistent tree.
  std::string compile(const ns_node* node);
  // Appends the JavaScript text of `node` to `out`; returns false, leaving
  // `out` as it was, when gen_error is (or becomes) set. Throws as compile.
  bool append(const ns_node* node, std::string& out);

  // The type text of the first node that could not be printed; empty if none.
  std::string gen_error;
  // Numbers the temporaries of bracketed property access, one per node.
  unsigned temp_count = 0;

 private:
  // The output of one append(): a cursor into room made ahead in the
  // caller's string.
  class Out;

  void emit(const ns_node* node, Out& out);
  // Prints every kind but the leaves; emit has checked gen_error and null.
  [[gnu::noinline]] void emit_tree(const ns_node* node, Out& out);
  void emit_var(const ns_node* node, bool with_keyword, Out& out);
  void emit_operator_chain(const ns_node* node, Out& out);
  void emit_op_self(const ns_node* node, Out& out);
  void emit_obj_property(const ns_node* node, Out& out);
  void emit_call(const ns_node* node, Out& out);
  void emit_function(const ns_node* node, Out& out);
  void emit_if(const ns_node* node, Out& out);
  void emit_for(const ns_node* node, Out& out);
  void emit_single(const ns_node* statement, Out& out);
  void emit_switch(const ns_node* node, Out& out);
  void emit_joined(const ns_nodes* items, std::string_view sep, Out& out);
  void emit_statements(const ns_nodes* items, Out& out);
};

}  // namespace orrin
