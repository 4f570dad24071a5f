// Op codes of the common expression shapes, written straight from the text.
//
// Most {{ }} expressions of a template are short: a name, a member path
// (a.b, a[0].b, a[i]), a literal, a call, a few operators or a conditional
// over these. For those the tokens, the tree and the printing pass of the
// parser cost several times the bytes written. RenderCommonOpsAt reads such
// a text in one pass into a small tree of its own and writes the op-code
// array the parser and printer would write for it, byte for byte; a text
// with a comment, a string that needs encoding, or anything the parser would
// refuse it leaves to them.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace DEDU2 {
namespace EXPRLib {

// Returned by RenderCommonOpsAt for a text of none of the common shapes.
constexpr size_t kNotCommon = size_t(-1);

// When `source` is an expression of a common shape (with `attrListForm`, the
// inside of an object literal, as Parser::Parse takes it), writes its op-code array into `buffer` from byte `at` on,
// as RenderOpsAt after a parse would (the bytes before `at` are kept, the
// buffer may be lengthened and stay longer than the text), sets
// `dataDependent` when it reads the data, and returns the end of the text in
// `buffer`. Otherwise returns kNotCommon; the bytes past `at` may then have
// been written over.
size_t RenderCommonOpsAt(std::string_view source, bool attrListForm, std::string& buffer,
                         size_t at, bool& dataDependent);

}  // namespace EXPRLib
}  // namespace DEDU2
