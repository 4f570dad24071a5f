#include "qzmldomparser/dom_ops.h"

#include <charconv>
#include <cstring>
#include <sstream>
#include <vector>

#include "comm/rewritor.h"
#include "exprparser/expr_parser.h"
#include "exprparser/expr_shortcut.h"

namespace DEDU2 {
namespace DOMLib {

namespace {

constexpr char kUnterminatedMessage[] = "did you forget }}, ' or \"";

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

// RVMOpCache::Hash, in line for the recorder, which hashes every part.
[[gnu::always_inline]] inline uint64_t HashOf(uint8_t marks, std::string_view text) {
  // Eight bytes a step, each step multiplied through; the tail is read as
  // one last word. Only the table uses the value, so any spread will do.
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h = (uint64_t(marks) << 56) ^ uint64_t(text.size()) ^ 0x243F6A8885A308D3ull;
  const char* p = text.data();
  size_t n = text.size();
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * kMul;
    h ^= h >> 29;
    p += 8;
    n -= 8;
  }
  if (n) {
    // The last eight bytes of a longer text (overlapping the words taken),
    // or the few bytes of a short one: a fixed-size read, not a memcpy call.
    uint64_t word = 0;
    if (text.size() >= 8) {
      std::memcpy(&word, text.data() + text.size() - 8, 8);
    } else {
      for (size_t k = 0; k < n; ++k) word |= uint64_t(static_cast<unsigned char>(p[k])) << (8 * k);
    }
    h = (h ^ word) * kMul;
    h ^= h >> 29;
  }
  h *= kMul;
  return h ^ (h >> 32);
}

// The two digits of each number below 100.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes `value` in decimal at `p` (room for eleven bytes); returns its end.
// Every row carries a line and a column, and most numbers written here have
// at most four digits: those are written in line, two digits a step.
inline char* WriteSmallInt(char* p, int value) {
  if (value < 0 || value >= 10000) return std::to_chars(p, p + 11, value).ptr;
  const unsigned v = unsigned(value);
  if (v < 10) {
    *p = char('0' + v);
    return p + 1;
  }
  if (v < 100) {
    std::memcpy(p, kDigitPairs + 2 * v, 2);
    return p + 2;
  }
  if (v < 1000) {
    *p = char('0' + v / 100);
    std::memcpy(p + 1, kDigitPairs + 2 * (v % 100), 2);
    return p + 3;
  }
  std::memcpy(p, kDigitPairs + 2 * (v / 100), 2);
  std::memcpy(p + 2, kDigitPairs + 2 * (v % 100), 2);
  return p + 4;
}

}  // namespace

// Writes a reference to a row written earlier in this compilation. The op-code
// section pushes one row per Z(...) in order, so while row `current` is being
// built `z.length` is the start of this program's rows plus `current`. Counting
// back from there stays right when other programs have filled `z` before this
// one (their rows come first), where an absolute index would not.
void OpRecorder::RowReference(const RVMOpCodePosition& cached, int current) {
  // "z[z.length-", two numbers of at most eleven bytes and four brackets.
  char* const start = RowRoom(48);
  char* p = start;
  std::memcpy(p, "z[z.length-", 11);
  p = WriteSmallInt(p + 11, current - cached.row);
  *p++ = ']';
  if (cached.col != -1) {
    *p++ = '[';
    p = WriteSmallInt(p, cached.col);
    *p++ = ']';
  }
  rowUsed += size_t(p - start);
}

bool OpRecorder::WritePart(const StringTemplating::Part& part, bool dataMode, Token& value) {
  if (part.kind != 1) {
    RowAppend("[3,'");
    const size_t n = part.text.size();
    if (Rewrite::PlainPrefixLength(part.text.data(), n) == n) {
      RowAppend(part.text.data(), n);  // most literals encode as themselves
    } else {
      // Through a string of its own: cutting the row back for the encoder
      // made it be lengthened, and zero-filled, again after it.
      encoded.clear();
      Rewrite::AppendStringCode(part.text.data(), n, encoded);
      RowAppend(encoded.data(), encoded.size());
    }
    RowAppend("']");
    return true;
  }
  bool dataDependent = false;
  {
    // A name, a member path, a literal and the like are written straight
    // from the text, without tokens or a tree.
    const size_t end = EXPRLib::RenderCommonOpsAt(part.text, dataMode, row, rowUsed, dataDependent);
    if (end != EXPRLib::kNotCommon) {
      rowUsed = end;
      return true;
    }
  }
  error.clear();
  // The part's text stays where it is until its op codes are written below.
  if (parser.ParseInPlace(part.text, error, dataMode) != 0) {
    value.opIndex = kOpIndexFailed;
    value.SetOpError(error);
    return false;
  }
  rowUsed = parser.RenderOpsAt(row, rowUsed, dataDependent);
  return true;
}

OpRecorder::OpRecorder(std::string& out, RVMOpCache& cache, RVMOpCodePositionRecorder& recorder,
                       bool recordDebugInfo)
    : out(out),
      cache(cache),
      recorder(recorder),
      recordDebugInfo(recordDebugInfo),
      debugHead("]);debugInfo.push(['") {}

void OpRecorder::SetFile(const std::string& file) {
  if (file == fileName) return;
  fileName = file;
  // The statement's end and the head of its debug record, file included,
  // as one piece: "]);debugInfo.push(['<file>" (the "]" only for lists).
  debugHead = "]);debugInfo.push(['";
  Rewrite::AppendStringCode(fileName.data(), fileName.size(), debugHead);
}

int OpRecorder::Value(const std::string& file, Token& value, bool dataMode, int expectedParts,
                      bool isText) {
  SetFile(file);
  return Record(value, dataMode, expectedParts, isText);
}

int OpRecorder::Record(Token& value, bool dataMode, int expectedParts, bool isText) {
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

  if (hashes.size() < parts.size()) hashes.resize(parts.size());  // never shrunk: no refills
  for (size_t i = 0; i < parts.size(); ++i) {
    hashes[i] = HashOf(RVMOpCache::Marks(parts[i].kind, dataMode, isText), parts[i].text);
  }
  // A lone part is looked up once: as the whole value, or as the part below.
  const RVMOpCodePosition* lone = nullptr;
  if (parts.size() == 1) {
    lone = cache.Find(RVMOpCache::Marks(parts[0].kind, dataMode, isText), parts[0].text, hashes[0]);
    if (lone && lone->col == -1) {
      value.opIndex = lone->row;
      return 0;
    }
  }

  written.clear();
  rowUsed = 0;
  if (multi) {
    RowAppend("Z([a,");
    recorder.col = 1;
  } else {
    RowAppend("Z(");
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) RowAppend(",");
    const RVMOpCodePosition* cached =
        recordDebugInfo  ? nullptr
        : parts.size() == 1 ? lone
                            : cache.Find(RVMOpCache::Marks(parts[i].kind, dataMode, isText),
                                         parts[i].text, hashes[i]);
    if (cached) {
      RowReference(*cached, recorder.row);
    } else {
      if (!WritePart(parts[i], dataMode, value)) break;
      written.push_back({i, hashes[i], RVMOpCodePosition{recorder.row, multi ? recorder.col : -1}});
    }
    ++recorder.col;
  }
  if (value.opIndex == kOpIndexUnset) value.opIndex = recorder.row;
  ++recorder.row;
  recorder.col = 0;
  for (const Written& entry : written) {
    const StringTemplating::Part& part = parts[entry.part];
    cache.Add(RVMOpCache::Marks(part.kind, dataMode, isText), part.text, entry.hash,
              entry.position);
  }
  if (recordDebugInfo) {
    RowAppend(debugHead.data() + (multi ? 0 : 1), debugHead.size() - (multi ? 0 : 1));
    // The position and the end of the record.
    char* const start = RowRoom(32);
    char* p = start;
    *p++ = '\'';
    *p++ = ',';
    p = WriteSmallInt(p, value.line);
    *p++ = ',';
    p = WriteSmallInt(p, value.column);
    *p++ = ']';
    *p++ = ')';
    *p++ = ';';
    rowUsed += size_t(p - start);
  } else if (multi) {
    RowAppend("]);");
  } else {
    RowAppend(");");
  }
  out.append(row.data(), rowUsed);
  return 0;
}

uint64_t RVMOpCache::Hash(uint8_t marks, std::string_view text) { return HashOf(marks, text); }

// Inlined into Find and Add: as a call it cost a third more.
[[gnu::always_inline]] inline size_t RVMOpCache::Probe(uint8_t marks, std::string_view text,
                                                       uint64_t hash) const {
  const size_t mask = slots.size() - 1;
  for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots[i];
    if (slot.entry == 0) return i;
    if (slot.hash != uint32_t(hash)) continue;
    const Entry& entry = entries[slot.entry - 1];
    if (entry.marks == marks && entry.length == text.size() &&
        (text.empty() || std::memcmp(entry.text, text.data(), text.size()) == 0)) {
      return i;
    }
  }
}

const RVMOpCodePosition* RVMOpCache::Find(uint8_t marks, std::string_view text,
                                          uint64_t hash) const {
  if (slots.empty()) return nullptr;
  const Slot& slot = slots[Probe(marks, text, hash)];
  return slot.entry == 0 ? nullptr : &entries[slot.entry - 1].position;
}

void RVMOpCache::Add(uint8_t marks, std::string_view text, uint64_t hash,
                     RVMOpCodePosition position) {
  if (2 * (entries.size() + 1) > slots.size()) Grow();
  Slot& slot = slots[Probe(marks, text, hash)];
  if (slot.entry != 0) return;  // the first position stays
  entries.push_back(Entry{Keep(text), uint32_t(text.size()), position, marks});
  slot.hash = uint32_t(hash);
  slot.entry = uint32_t(entries.size());
}

const char* RVMOpCache::Keep(std::string_view text) {
  const size_t n = text.size();
  if (n == 0) return nullptr;  // never read: an empty text compares by length
  if (blockLeft < n) {
    constexpr size_t kBlock = 64 * 1024;
    const size_t size = n > kBlock ? n : kBlock;
    blocks.emplace_back(new char[size]);
    blockNext = blocks.back().get();
    blockLeft = size;
  }
  char* const copy = blockNext;
  std::memcpy(copy, text.data(), n);
  blockNext += n;
  blockLeft -= n;
  return copy;
}

void RVMOpCache::Reserve(size_t parts) {
  entries.reserve(parts);
  // The table stays at most half full; below the first size Grow picks, it
  // is left to Grow.
  size_t size = 4096;
  while (size < 2 * parts) size *= 2;
  if (size > 4096 && slots.size() < size && entries.empty()) slots.resize(size);
}

void RVMOpCache::Grow() {
  std::vector<Slot> old;
  old.swap(slots);
  slots.resize(old.empty() ? 4096 : 2 * old.size());
  const size_t mask = slots.size() - 1;
  for (const Slot& slot : old) {
    if (slot.entry == 0) continue;
    size_t i = size_t(slot.hash) & mask;
    while (slots[i].entry != 0) i = (i + 1) & mask;
    slots[i] = slot;
  }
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
  SetFile(file);  // once: every value of the tree is of this file
  // Depth-first in document order with an explicit stack, so deep trees do not
  // deepen the call stack.
  std::vector<QZMLDom*> pending{&tree};
  while (!pending.empty()) {
    QZMLDom* node = pending.back();
    pending.pop_back();
    using sv = std::string_view;
    const sv tag(node->tag);
    if (tag == sv("TEXTNODE")) {
      Record(node->token, false, 0, true);
      continue;
    }
    if (tag != sv("import") && tag != sv("include")) {
      const bool isTemplateCall = tag == sv("qz-template");
      for (auto& [name, value] : node->attributes) {
        if (value.length == 0) continue;
        const bool dataMode = isTemplateCall && sv(name) == sv("data");
        Record(value, dataMode, dataMode ? 1 : 0, false);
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
