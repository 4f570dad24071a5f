// Template definitions: every `template` element of a file that defines a
// named template is written as a function stored in the definitions table
// under the file name and the template name.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

#include "comm/shared_ptr.h"
#include "qzmldomparser/qzml_dom.h"

namespace DEDU2 {
namespace Compiler {

// Writes every definition in the subtree of `node` (a "qz-define" node, or a
// "template" node with a name, which is retagged "qz-define"), in document
// order of their start tags, each with a fresh name allocator built from
// `namePrefix` and `nameInitials`. Returns 0, or the first non-zero render
// result; render failures are thrown as DOMLib::RenderException.
int RenderDefine(const ozk::shared_ptr<DOMLib::QZMLDom>& node, const std::string& fileName,
                 std::string& errorMessage, std::stringstream& out, bool debug, char lineEnd,
                 const std::string& dataName, const std::string& scopeName,
                 const std::string& globalName, const std::string& entriesName,
                 const std::string& definesName, const std::string& guardName,
                 const std::string& namePrefix, const std::string& nameInitials);
// The same, appending to `out`, which holds the whole program so far.
// The same appending to `out`, which holds the program so far but for the
// `written` bytes already passed on.
int RenderDefine(const ozk::shared_ptr<DOMLib::QZMLDom>& node, const std::string& fileName,
                 std::string& errorMessage, std::string& out, bool debug, char lineEnd,
                 const std::string& dataName, const std::string& scopeName,
                 const std::string& globalName, const std::string& entriesName,
                 const std::string& definesName, const std::string& guardName,
                 const std::string& namePrefix, const std::string& nameInitials,
                 size_t written = 0);

}  // namespace Compiler
}  // namespace DEDU2
