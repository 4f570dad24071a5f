// Checks one <qzs> script element of a template and extracts what the driver
// needs to register its module.
#pragma once
#include <string>

#include "qzmldomparser/qzml_dom.h"

namespace DEDU2 {
namespace Compiler {

// Reads the script token `tag` of template `file`: the module name, the `src`
// path (left unchanged when absent), the inline code after the opening tag and
// the tag's line. Returns 0; 1 when the tag is rejected (message in `error`,
// positioned at the tag); or the markup parser's result when the opening
// tag's attributes do not parse.
int DealQzsTag(const std::string& file, DOMLib::Token& tag, std::string& moduleName,
               std::string& sourcePath, std::string& code, int& tagLine, std::string& error);

}  // namespace Compiler
}  // namespace DEDU2
