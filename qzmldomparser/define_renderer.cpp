#include "qzmldomparser/define_renderer.h"

#include <sstream>
#include <string_view>

#include "comm/name_allocator.h"

namespace DEDU2 {
namespace Compiler {

namespace {

// One definition's function, into a stream (which counts what it holds) or
// into a string holding the program but for `written` bytes.
int RenderFunction(DOMLib::QZMLDom& dom, std::stringstream& out, size_t /*written*/,
                   const std::string& fileName, std::string& errorMessage,
                   const std::string& templateName, NameAllocator& names, bool debug,
                   char lineEnd, const std::string& dataName, const std::string& scopeName,
                   const std::string& globalName, const std::string& parentName,
                   const std::string& entriesName, const std::string& definesName,
                   const std::string& guardName) {
  return dom.RenderMeAsFunction(fileName, entriesName, errorMessage, templateName, out, names,
                                dataName, scopeName, globalName, parentName, definesName, lineEnd,
                                guardName, true, debug);
}
int RenderFunction(DOMLib::QZMLDom& dom, std::string& out, size_t written,
                   const std::string& fileName, std::string& errorMessage,
                   const std::string& templateName, NameAllocator& names, bool debug,
                   char lineEnd, const std::string& dataName, const std::string& scopeName,
                   const std::string& globalName, const std::string& parentName,
                   const std::string& entriesName, const std::string& definesName,
                   const std::string& guardName) {
  return dom.RenderMeAsFunction(fileName, entriesName, errorMessage, templateName, out, names,
                                dataName, scopeName, globalName, parentName, definesName, lineEnd,
                                guardName, true, debug, written);
}

// What every definition of one walk is written with.
template <typename Out>
struct DefineWalk {
  const std::string& fileName;
  std::string& errorMessage;
  Out& out;
  bool debug;
  char lineEnd;
  const std::string& dataName;
  const std::string& scopeName;
  const std::string& globalName;
  const std::string& entriesName;
  const std::string& definesName;
  const std::string& guardName;
  const std::string& namePrefix;
  const std::string& nameInitials;
  size_t written;
};

// Definitions are unconditional: they are found wherever they stand (inside
// elements, conditions, loops or other definitions) and written as separate
// functions; the page and enclosing bodies write nothing for them. Recursion
// follows element depth, which the parser bounds; the fixed part of the
// context travels as one reference.
template <typename Out>
int RenderDefineTo(DOMLib::QZMLDom& dom, const DefineWalk<Out>& w) {
  using sv = std::string_view;
  const sv tag(dom.tag);
  // Both tags that matter have nine bytes or eight; most tags have neither
  // length or differ in the first byte.
  if (tag.size() == 8 && tag == sv("template") && dom.attributes.count(sv("name"))) {
    dom.tag = "qz-define";
  }
  if (dom.tag.size() == 9 && sv(dom.tag) == sv("qz-define")) {
    // Each definition has its own name sequence, starting again at the first
    // name, so a definition's text does not depend on what precedes it.
    NameAllocator names(w.namePrefix, w.nameInitials);
    auto it = dom.attributes.find(sv("name"));
    static const std::string kNoName;
    const std::string& templateName =
        it == dom.attributes.end() ? kNoName : it->second.ToAttrContent();
    static const std::string kParentName = "r";
    const int result = RenderFunction(dom, w.out, w.written, w.fileName, w.errorMessage,
                                      templateName, names, w.debug, w.lineEnd, w.dataName,
                                      w.scopeName, w.globalName, kParentName, w.entriesName,
                                      w.definesName, w.guardName);
    if (result != 0) return result;
  }
  for (const auto& child : dom.children) {
    const int result = RenderDefineTo(*child, w);
    if (result != 0) return result;
  }
  return 0;
}

template <typename Out>
int RenderDefineTo(const ozk::shared_ptr<DOMLib::QZMLDom>& node, const std::string& fileName,
                   std::string& errorMessage, Out& out, bool debug, char lineEnd,
                   const std::string& dataName, const std::string& scopeName,
                   const std::string& globalName, const std::string& entriesName,
                   const std::string& definesName, const std::string& guardName,
                   const std::string& namePrefix, const std::string& nameInitials,
                   size_t written) {
  const DefineWalk<Out> walk{fileName,    errorMessage, out,        debug,
                             lineEnd,     dataName,     scopeName,  globalName,
                             entriesName, definesName,  guardName,  namePrefix,
                             nameInitials, written};
  return RenderDefineTo(*node, walk);
}

}  // namespace

int RenderDefine(const ozk::shared_ptr<DOMLib::QZMLDom>& node, const std::string& fileName,
                 std::string& errorMessage, std::stringstream& out, bool debug, char lineEnd,
                 const std::string& dataName, const std::string& scopeName,
                 const std::string& globalName, const std::string& entriesName,
                 const std::string& definesName, const std::string& guardName,
                 const std::string& namePrefix, const std::string& nameInitials) {
  return RenderDefineTo(node, fileName, errorMessage, out, debug, lineEnd, dataName, scopeName,
                        globalName, entriesName, definesName, guardName, namePrefix, nameInitials,
                        0);
}

int RenderDefine(const ozk::shared_ptr<DOMLib::QZMLDom>& node, const std::string& fileName,
                 std::string& errorMessage, std::string& out, bool debug, char lineEnd,
                 const std::string& dataName, const std::string& scopeName,
                 const std::string& globalName, const std::string& entriesName,
                 const std::string& definesName, const std::string& guardName,
                 const std::string& namePrefix, const std::string& nameInitials,
                 size_t written) {
  return RenderDefineTo(node, fileName, errorMessage, out, debug, lineEnd, dataName, scopeName,
                        globalName, entriesName, definesName, guardName, namePrefix, nameInitials,
                        written);
}

}  // namespace Compiler
}  // namespace DEDU2
