#include "qzmldomparser/dom_ops.h"

#include <charconv>
#include <sstream>
#include <vector>

#include "comm/rewritor.h"
#include "exprparser/expr_parser.h"

namespace DEDU2 {
namespace DOMLib {

namespace {

constexpr char kUnterminatedMessage[] = "did you forget }}, ' or \"";

void AppendInt(std::string& out, int value) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, size_t(end - digits));
}

// Writes a reference to a row written earlier in this compilation. The op-code
// section pushes one row per Z(...) in order, so while row `current` is being
// built `z.length` is the start of this program's rows plus `current`. Counting
// back from there stays right when other programs have filled `z` before this
// one (their rows come first), where an absolute index would not.
void WriteReference(std::string& out, const RVMOpCodePosition& cached, int current) {
  out += "z[z.length-";
  AppendInt(out, current - cached.row);
  out += ']';
  if (cached.col != -1) {
    out += '[';
    AppendInt(out, cached.col);
    out += ']';
  }
}

int CountExpressions(const std::vector<StringTemplating::Part>& parts) {
  int count = 0;
  for (const auto& part : parts) count += part.kind == 1;
  return count;
}

// Runs a std::string writer for a stream caller: the text goes to `out`, also
// when the writer throws.
template <typename Write>
int ThroughString(std::stringstream& out, Write write) {
  std::string text;
  try {
    const int result = write(text);
    out.write(text.data(), std::streamsize(text.size()));
    return result;
  } catch (...) {
    out.write(text.data(), std::streamsize(text.size()));
    throw;
  }
}

}  // namespace

bool OpRecorder::WritePart(const StringTemplating::Part& part, bool dataMode, Token& value) {
  if (part.kind != 1) {
    out += "[3,'";
    Rewrite::AppendStringCode(part.text.data(), part.text.size(), out);
    out += "']";
    return true;
  }
  error.clear();
  if (parser.Parse(part.text, error, dataMode) != 0) {
    value.opIndex = kOpIndexFailed;
    value.SetOpError(error);
    return false;
  }
  bool dataDependent = false;
  parser.RenderOps(out, dataDependent);
  return true;
}

OpRecorder::OpRecorder(std::string& out, RVMOpCache& cache, RVMOpCodePositionRecorder& recorder,
                       bool recordDebugInfo)
    : out(out), cache(cache), recorder(recorder), recordDebugInfo(recordDebugInfo) {}

int OpRecorder::Value(const std::string& file, Token& value, bool dataMode, int expectedParts,
                      bool isText) {
  if (file != fileName) {
    fileName = file;
    encodedFileName.clear();
    Rewrite::AppendStringCode(fileName.data(), fileName.size(), encodedFileName);
  }
  const std::string_view text = isText ? value.TextView() : value.AttrContentView();
  parts.clear();
  bool hasExpression = false;
  if (StringTemplating::Split(text, parts, hasExpression) != 0) {
    throw QZMLDom::Error(fileName, value, "", kUnterminatedMessage);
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
    MakeCacheKey(parts[0].kind, parts[0].text, dataMode, isText, key);
    const auto cached = cache.find(key);
    if (cached != cache.end() && cached->second.col == -1) {
      value.opIndex = cached->second.row;
      return 0;
    }
  }

  written.clear();
  out += "Z(";
  if (multi) {
    out += "[a,";
    recorder.col = 1;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ',';
    MakeCacheKey(parts[i].kind, parts[i].text, dataMode, isText, key);
    const auto cached = recordDebugInfo ? cache.end() : cache.find(key);
    if (cached != cache.end()) {
      WriteReference(out, cached->second, recorder.row);
    } else {
      if (!WritePart(parts[i], dataMode, value)) break;
      written.emplace_back(key, RVMOpCodePosition{recorder.row, multi ? recorder.col : -1});
    }
    ++recorder.col;
  }
  if (multi) out += ']';
  if (value.opIndex == kOpIndexUnset) value.opIndex = recorder.row;
  ++recorder.row;
  recorder.col = 0;
  for (auto& entry : written) cache.emplace(std::move(entry.first), entry.second);
  out += ");";
  if (recordDebugInfo) {
    out += "debugInfo.push(['";
    out += encodedFileName;
    out += "',";
    AppendInt(out, value.line);
    out += ',';
    AppendInt(out, value.column);
    out += "]);";
  }
  return 0;
}

void MakeCacheKey(int kind, std::string_view text, bool dataMode, bool isText, std::string& key) {
  // The data mark goes in front: as a suffix ("a" + "_d") it would collide
  // with the key of another text ("a_d").
  // The prefix is put together in place and written with one call: four
  // appends of short literals took a fifth more instructions.
  char prefix[8];
  size_t n = 0;
  if (dataMode) {
    prefix[n++] = 'd';
    prefix[n++] = '_';
  }
  prefix[n++] = kind == 1 ? 'e' : 's';
  prefix[n++] = '_';
  if (!isText) prefix[n++] = 'n';
  prefix[n++] = 't';
  prefix[n++] = '_';
  key.assign(prefix, n);
  key.append(text.data(), text.size());
}

std::string StrTplToken2CacheKey(const StringTemplating::Token& part, bool dataMode, bool isText) {
  std::string key;
  key.reserve(part.text.size() + 8);
  MakeCacheKey(part.kind, part.text, dataMode, isText, key);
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
                                  std::string& out, RVMOpCache& opCache, Token& value,
                                  bool dataMode, int expectedParts, bool isText,
                                  RVMOpCodePositionRecorder& recorder, bool recordDebugInfo) {
  OpRecorder values(out, opCache, recorder, recordDebugInfo);
  return values.Value(fileName, value, dataMode, expectedParts, isText);
}

int QZMLDom::DealSingleTokenToOps(const std::string& fileName, std::string& errorMessage,
                                  std::stringstream& out, RVMOpCache& opCache, Token& value,
                                  bool dataMode, int expectedParts, bool isText,
                                  RVMOpCodePositionRecorder& recorder, bool recordDebugInfo) {
  return ThroughString(out, [&](std::string& text) {
    return DealSingleTokenToOps(fileName, errorMessage, text, opCache, value, dataMode,
                                expectedParts, isText, recorder, recordDebugInfo);
  });
}

void OpRecorder::Tree(const std::string& file, QZMLDom& tree) {
  // Depth-first in document order with an explicit stack, so deep trees do not
  // deepen the call stack.
  std::vector<QZMLDom*> pending{&tree};
  while (!pending.empty()) {
    QZMLDom* node = pending.back();
    pending.pop_back();
    using sv = std::string_view;
    const sv tag(node->tag);
    if (tag == sv("TEXTNODE")) {
      Value(file, node->token, false, 0, true);
      continue;
    }
    if (tag != sv("import") && tag != sv("include")) {
      const bool isTemplateCall = tag == sv("qz-template");
      for (auto& [name, value] : node->attributes) {
        if (value.length == 0) continue;
        const bool dataMode = isTemplateCall && sv(name) == sv("data");
        Value(file, value, dataMode, dataMode ? 1 : 0, false);
      }
    }
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
      pending.push_back(*it);
    }
  }
}

int QZMLDom::RenderAllOpsAndRecord(const std::string& fileName, std::string& /*errorMessage*/,
                                   std::string& out, RVMOpCache& opCache,
                                   RVMOpCodePositionRecorder& recorder, bool recordDebugInfo) {
  OpRecorder values(out, opCache, recorder, recordDebugInfo);
  values.Tree(fileName, *this);
  return 0;
}

int QZMLDom::RenderAllOpsAndRecord(const std::string& fileName, std::string& errorMessage,
                                   std::stringstream& out, RVMOpCache& opCache,
                                   RVMOpCodePositionRecorder& recorder, bool recordDebugInfo) {
  return ThroughString(out, [&](std::string& text) {
    return RenderAllOpsAndRecord(fileName, errorMessage, text, opCache, recorder, recordDebugInfo);
  });
}

}  // namespace DOMLib
}  // namespace DEDU2
