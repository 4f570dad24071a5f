// Recursive-descent parser from the markup token list of one QZML file to an
// element tree rooted at a "root" node. Failures inside the grammar travel as
// ParseException and come out of Parse as -1 with the message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "comm/shared_ptr.h"
#include "qzmldomparser/qzml_dom.h"

namespace DEDU2 {
namespace DOMLib {

class Parser {
 public:
  // Deepest element nesting accepted. Parsing, rewriting and rendering all
  // recurse once per level; real templates stay far below this.
  static constexpr size_t kMaxNesting = 1024;

  // Parses `content`; returns 0, or -1 with the message in `errorMessage`.
  // Script-element tokens of the file are appended to `scriptTags`.
  int Parse(const char* content, std::string& errorMessage, const std::string& fileName,
            std::vector<Token>& scriptTags);
  // The same for a text that ends with a NUL and holds no other; the tokens
  // share it instead of a copy.
  int Parse(ozk::shared_ptr<std::string> text, std::string& errorMessage,
            const std::string& fileName, std::vector<Token>& scriptTags);
  // The root of the last parse.
  ozk::shared_ptr<QZMLDom> GetParsed() const { return root; }

  // The current token, or endToken past the last one.
  Token& Peek();
  // Consumes the current token.
  void Match();
  // A sequence of nodes, up to the end of input or an end tag.
  void DOMS();
  // One element, text node or nothing.
  void DOM();
  // The attributes of an element, up to '>' or '/>'.
  void ATTR_LIST();
  // One attribute; the current token, its name, is not the end of the list
  // (ATTR_LIST has looked).
  void ATTR();
  // Appends `node` to the children of the innermost open element.
  void AddChild(ozk::shared_ptr<QZMLDom>&& node);
  // Builds the exception for `message` at the current token (or at `at`, or the
  // last consumed token, when the input has ended).
  ParseException Error(const char* message, const Token* at = nullptr);
  // A new node for `tag`, in the pool when poolNodes is set.
  ozk::shared_ptr<QZMLDom> MakeNode(std::string_view tag);

  ozk::shared_ptr<QZMLDom> root;
  std::vector<std::string_view> tagStack;  // names of the open elements, in the source
  // The open elements, root first; each is held by its parent (the root by
  // `root`).
  std::vector<QZMLDom*> nodeStack;
  // Attributes of the element being read, in the order written; the values
  // point into `tokens` (or at emptyValue).
  std::vector<AttrMap::Pending> pendingAttrs;
  // The tokens of the last parse; their handles on the text do not count, so
  // `text` keeps it while they live.
  std::vector<Token> tokens;
  ozk::shared_ptr<std::string> text;
  // When set, element and text nodes are made in blocks of memory that are
  // never given back, many nodes to an allocation: for a caller that keeps
  // its trees until the process ends anyway.
  bool poolNodes = false;
  int position = 0;
  Token endToken;
  Token emptyValue;
  std::string fileName;
};

}  // namespace DOMLib
}  // namespace DEDU2
