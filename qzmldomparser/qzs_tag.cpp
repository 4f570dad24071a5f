#include "qzmldomparser/qzs_tag.h"

#include <vector>

#include "qzmldomparser/dom_parser.h"

namespace DEDU2 {
namespace Compiler {

namespace {

bool IsBlankCode(const std::string& code) {
  for (char c : code) {
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return false;
  }
  return true;
}

// A module name is letters, digits and '_', not starting with a digit; the
// empty name passes.
bool IsValidModuleName(const std::string& name) {
  if (!name.empty() && name[0] >= '0' && name[0] <= '9') return false;
  for (char c : name) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '_';
    if (!ok) return false;
  }
  return true;
}

int Reject(const std::string& file, const DOMLib::Token& tag, const char* message,
           std::string& error) {
  error = file + ":" + std::to_string(tag.line) + ":" + std::to_string(tag.column) + ": " + error +
          message;
  return 1;
}

// Moves the position at the head of a parser message ("file:line:column: ...")
// from the re-parsed opening tag to the template: the line moves down by
// `lines`, and a column on the tag's first line moves right by `columns`.
void MoveMessagePosition(const std::string& file, int lines, int columns, std::string& message) {
  const std::string head = file + ":";
  if (message.compare(0, head.size(), head) != 0) return;
  size_t pos = head.size();
  auto number = [&message, &pos](long& value) {
    const size_t start = pos;
    value = 0;
    while (pos < message.size() && message[pos] >= '0' && message[pos] <= '9') {
      value = value * 10 + (message[pos] - '0');
      ++pos;
    }
    return pos > start && pos < message.size() && message[pos] == ':';
  };
  long line = 0;
  long column = 0;
  if (!number(line)) return;
  ++pos;
  if (!number(column)) return;
  if (line == 1) column += columns;
  message =
      head + std::to_string(line + lines) + ":" + std::to_string(column) + message.substr(pos);
}

}  // namespace

int DealQzsTag(const std::string& file, DOMLib::Token& tag, std::string& moduleName,
               std::string& sourcePath, std::string& code, int& tagLine, std::string& error) {
  const std::string& text = *tag.source;
  const size_t tokenEnd = size_t(tag.offset) + size_t(tag.length);
  // The first '>' ends the opening tag; quotes are not considered.
  size_t gt = text.find('>', size_t(tag.offset));
  if (gt == std::string::npos || gt >= tokenEnd) gt = tokenEnd - 1;
  const size_t end = gt + 1;
  const size_t attrStart = size_t(tag.offset) + 4;
  const size_t attrEnd = (end >= 2 && text[end - 2] == '/') ? end - 2 : end - 1;

  // Re-parse the attributes as an element of their own. Parser messages are
  // then moved to the tag's position in the template; padding the text with
  // the lines and columns before the tag would give the same message, but
  // would make each script tag cost as much as the text above it.
  std::string reparse = "<fak";
  if (attrEnd > attrStart) reparse.append(text, attrStart, attrEnd - attrStart);
  reparse += "/>";

  // One parser serves every tag of the thread: its lists keep their room.
  thread_local DOMLib::Parser parser;
  thread_local std::vector<DOMLib::Token> scripts;
  scripts.clear();
  const int parsed = parser.Parse(reparse.c_str(), error, file, scripts);
  if (parsed != 0) {
    const int lines = tag.line > 0 ? tag.line - 1 : 0;
    const int columns = tag.column > 0 ? tag.column - 1 : 0;
    MoveMessagePosition(file, lines, columns, error);
    return parsed;
  }
  ozk::shared_ptr<DOMLib::QZMLDom> root = parser.GetParsed();
  if (!root || root->children.empty()) return Reject(file, tag, "module expected in qzs tag", error);
  const auto& attributes = root->children.front()->attributes;

  tagLine = tag.line;
  code.clear();
  if (tokenEnd > end) code.assign(text, end, tokenEnd - end);

  auto src = attributes.find("src");
  if (src != attributes.end()) {
    sourcePath = src->second.AttrContentView();
    if (!IsBlankCode(code)) {
      return Reject(file, tag, "qzs tag with src don't need any content", error);
    }
  }
  auto module = attributes.find("module");
  if (module == attributes.end()) return Reject(file, tag, "module expected in qzs tag", error);
  moduleName = module->second.AttrContentView();
  if (!IsValidModuleName(moduleName)) {
    return Reject(file, tag, "invalid module name, [0-9a-zA-Z_] allowed only", error);
  }
  return 0;
}

}  // namespace Compiler
}  // namespace DEDU2
