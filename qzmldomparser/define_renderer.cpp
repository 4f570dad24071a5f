#include "qzmldomparser/define_renderer.h"

#include <sstream>
#include <string_view>

#include "comm/name_allocator.h"

namespace DEDU2 {
namespace Compiler {

namespace {

// Definitions are unconditional: they are found wherever they stand (inside
// elements, conditions, loops or other definitions) and written as separate
// functions; the page and enclosing bodies write nothing for them. Recursion
// follows element depth, which the parser bounds.
template <typename Out>
int RenderDefineTo(const ozk::shared_ptr<DOMLib::QZMLDom>& node, const std::string& fileName,
                   std::string& errorMessage, Out& out, bool debug, char lineEnd,
                   const std::string& dataName, const std::string& scopeName,
                   const std::string& globalName, const std::string& entriesName,
                   const std::string& definesName, const std::string& guardName,
                   const std::string& namePrefix, const std::string& nameInitials) {
  DOMLib::QZMLDom& dom = *node;
  using sv = std::string_view;
  if (dom.tag == sv("template") && dom.attributes.count(sv("name"))) dom.tag = "qz-define";
  if (dom.tag == sv("qz-define")) {
    // Each definition has its own name sequence, starting again at the first
    // name, so a definition's text does not depend on what precedes it.
    NameAllocator names(namePrefix, nameInitials);
    auto it = dom.attributes.find(sv("name"));
    static const std::string kNoName;
    const std::string& templateName =
        it == dom.attributes.end() ? kNoName : it->second.ToAttrContent();
    static const std::string kParentName = "r";
    const int result = dom.RenderMeAsFunction(
        fileName, entriesName, errorMessage, templateName, out, names, dataName, scopeName,
        globalName, kParentName, definesName, lineEnd, guardName, true, debug);
    if (result != 0) return result;
  }
  for (const auto& child : dom.children) {
    const int result =
        RenderDefineTo(child, fileName, errorMessage, out, debug, lineEnd, dataName, scopeName,
                       globalName, entriesName, definesName, guardName, namePrefix, nameInitials);
    if (result != 0) return result;
  }
  return 0;
}

}  // namespace

int RenderDefine(const ozk::shared_ptr<DOMLib::QZMLDom>& node, const std::string& fileName,
                 std::string& errorMessage, std::stringstream& out, bool debug, char lineEnd,
                 const std::string& dataName, const std::string& scopeName,
                 const std::string& globalName, const std::string& entriesName,
                 const std::string& definesName, const std::string& guardName,
                 const std::string& namePrefix, const std::string& nameInitials) {
  return RenderDefineTo(node, fileName, errorMessage, out, debug, lineEnd, dataName, scopeName,
                        globalName, entriesName, definesName, guardName, namePrefix, nameInitials);
}

int RenderDefine(const ozk::shared_ptr<DOMLib::QZMLDom>& node, const std::string& fileName,
                 std::string& errorMessage, std::string& out, bool debug, char lineEnd,
                 const std::string& dataName, const std::string& scopeName,
                 const std::string& globalName, const std::string& entriesName,
                 const std::string& definesName, const std::string& guardName,
                 const std::string& namePrefix, const std::string& nameInitials) {
  return RenderDefineTo(node, fileName, errorMessage, out, debug, lineEnd, dataName, scopeName,
                        globalName, entriesName, definesName, guardName, namePrefix, nameInitials);
}

}  // namespace Compiler
}  // namespace DEDU2
