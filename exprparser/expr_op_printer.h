// Writes expression trees as op-code arrays: JavaScript array literals whose
// first element says what a node does and whose further elements are the
// arrays of its operands. The runtime evaluator interprets exactly this text,
// so its shape is fixed byte for byte and never contains spaces.
#pragma once
#include <iosfwd>
#include <string>
#include <string_view>

#include "exprparser/expr_syntax_tree.h"

namespace DEDU2 {
namespace EXPRLib {

// The op codes, as written into op-code arrays.
struct OPShort {
  static constexpr const char* CONST = "1";         // literal value
  static constexpr const char* AOP = "2";           // operator application
  static constexpr const char* NAME = "3";          // a name as a string
  static constexpr const char* MAKE_LIST = "4";     // array literal
  static constexpr const char* CON_LIST = "5";      // list building
  static constexpr const char* GET_NAME = "6";      // member access
  static constexpr const char* GET_FROM_ENV = "7";  // look a name up in the data
  static constexpr const char* MAKE_KV = "8";       // one key/value object
  static constexpr const char* UNION_KV = "9";      // merge of two objects
  static constexpr const char* EX_DICT = "10";      // spread of an object
  static constexpr const char* CS_GLOBAL = "11";    // the global object
  static constexpr const char* DO_FUNC = "12";      // function call
};

// Writes the inside of a name leaf: "1,true", "1,false", "11" for $global, or
// "3,'name'"; sets `dataDependent` for every name but true and false.
void OutputAsStringOrKeyWord(std::stringstream& out, const std::string& name, bool& dataDependent);
void OutputAsStringOrKeyWord(std::string& out, std::string_view name, bool& dataDependent);

}  // namespace EXPRLib
}  // namespace DEDU2
