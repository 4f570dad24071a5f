#include "qzmldomparser/dom_ops.h"

#include <sstream>
#include <vector>

#include "exprparser/expr_op_printer.h"
#include "exprparser/expr_parser.h"

namespace DEDU2 {
namespace DOMLib {

namespace {

constexpr char kUnterminatedMessage[] = "did you forget }}, ' or \"";

// Writes a reference to a row written earlier in this compilation. The op-code
// section pushes one row per Z(...) in order, so while row `current` is being
// built `z.length` is the start of this program's rows plus `current`. Counting
// back from there stays right when other programs have filled `z` before this
// one (their rows come first), where an absolute index would not.
void WriteReference(std::stringstream& out, const RVMOpCodePosition& cached, int current) {
  out << "z[z.length-" << (current - cached.row) << ']';
  if (cached.col != -1) out << '[' << cached.col << ']';
}

int CountExpressions(const std::vector<StringTemplating::Token>& parts) {
  int count = 0;
  for (const auto& part : parts) count += part.kind == 1;
  return count;
}

// Writes the op-code array of one part; returns false (with the token marked
// failed) when an expression part does not parse.
bool WritePart(const StringTemplating::Token& part, bool dataMode, Token& value,
               std::stringstream& out) {
  if (part.kind != 1) {
    out << "[3,'";
    Token::ToStringCode(part.text, out);
    out << "']";
    return true;
  }
  EXPRLib::Parser parser;
  std::string error;
  if (parser.Parse(part.text, "", 1, 1, error, dataMode) != 0) {
    value.opIndex = kOpIndexFailed;
    value.opError = error;
    return false;
  }
  bool dataDependent = false;
  parser.GetParsed()->RenderAsOps(out, dataDependent);
  return true;
}

}  // namespace

std::string StrTplToken2CacheKey(const StringTemplating::Token& part, bool dataMode, bool isText) {
  // The data mark goes in front: as a suffix ("a" + "_d") it would collide
  // with the key of another text ("a_d").
  std::string key;
  key.reserve(part.text.size() + 8);
  if (dataMode) key += "d_";
  key += part.kind == 1 ? "e_" : "s_";
  key += isText ? "t_" : "nt_";
  key += part.text;
  return key;
}

bool AttrsCompartor(const std::pair<std::string, Token>& a,
                    const std::pair<std::string, Token>& b) {
  return a.second.opIndex < b.second.opIndex;
}

bool AttrsCompartor(const std::pair<const std::string*, const Token*>& a,
                    const std::pair<const std::string*, const Token*>& b) {
  return a.second->opIndex < b.second->opIndex;
}

int QZMLDom::DealSingleTokenToOps(const std::string& fileName, std::string& /*errorMessage*/,
                                  std::stringstream& out, RVMOpCache& opCache, Token& value,
                                  bool dataMode, int expectedParts, bool isText,
                                  RVMOpCodePositionRecorder& recorder, bool recordDebugInfo) {
  const std::string& text = isText ? value.ToString() : value.ToAttrContent();
  std::vector<StringTemplating::Token> parts;
  bool hasExpression = false;
  if (StringTemplating::Deal(text.c_str(), parts, hasExpression) != 0) {
    throw Error(fileName, value, "", kUnterminatedMessage);
  }
  if (expectedParts != 0 && CountExpressions(parts) != expectedParts) {
    value.opIndex = kOpIndexFailed;
    return -1;
  }
  if (parts.empty()) parts.emplace_back();
  // Text always evaluates to a string, so a lone expression in a text is a
  // one-part list as well.
  const bool multi = parts.size() >= 2 || (isText && parts[0].kind == 1);

  if (parts.size() == 1) {
    const auto cached = opCache.find(StrTplToken2CacheKey(parts[0], dataMode, isText));
    if (cached != opCache.end() && cached->second.col == -1) {
      value.opIndex = cached->second.row;
      return 0;
    }
  }

  std::vector<std::pair<std::string, RVMOpCodePosition>> written;
  out << "Z(";
  if (multi) {
    out << "[a,";
    recorder.col = 1;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out << ',';
    std::string key = StrTplToken2CacheKey(parts[i], dataMode, isText);
    const auto cached = recordDebugInfo ? opCache.end() : opCache.find(key);
    if (cached != opCache.end()) {
      WriteReference(out, cached->second, recorder.row);
    } else {
      if (!WritePart(parts[i], dataMode, value, out)) break;
      written.emplace_back(std::move(key),
                           RVMOpCodePosition{recorder.row, multi ? recorder.col : -1});
    }
    ++recorder.col;
  }
  if (multi) out << ']';
  if (value.opIndex == kOpIndexUnset) value.opIndex = recorder.row;
  ++recorder.row;
  recorder.col = 0;
  for (auto& entry : written) opCache.emplace(std::move(entry.first), entry.second);
  out << ");";
  if (recordDebugInfo) {
    out << "debugInfo.push(['";
    Token::ToStringCode(fileName, out);
    out << "'," << value.line << ',' << value.column << "]);";
  }
  return 0;
}

int QZMLDom::RenderAllOpsAndRecord(const std::string& fileName, std::string& errorMessage,
                                   std::stringstream& out, RVMOpCache& opCache,
                                   RVMOpCodePositionRecorder& recorder, bool recordDebugInfo) {
  // Depth-first in document order with an explicit stack, so deep trees do not
  // deepen the call stack.
  std::vector<QZMLDom*> pending{this};
  while (!pending.empty()) {
    QZMLDom* node = pending.back();
    pending.pop_back();
    if (node->tag == "TEXTNODE") {
      DealSingleTokenToOps(fileName, errorMessage, out, opCache, node->token, false, 0, true,
                           recorder, recordDebugInfo);
      continue;
    }
    if (node->tag != "import" && node->tag != "include") {
      const bool isTemplateCall = node->tag == "qz-template";
      for (auto& [name, value] : node->attributes) {
        if (value.length == 0) continue;
        const bool dataMode = isTemplateCall && name == "data";
        DealSingleTokenToOps(fileName, errorMessage, out, opCache, value, dataMode,
                             dataMode ? 1 : 0, false, recorder, recordDebugInfo);
      }
    }
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
      pending.push_back(*it);
    }
  }
  return 0;
}

}  // namespace DOMLib
}  // namespace DEDU2
