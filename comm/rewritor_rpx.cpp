#include "comm/rewritor_rpx.h"

#include "comm/rewritor.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace QZML {

namespace {

using ScannerRow = int[RPX::kScannerColumns];

bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

void ClearRows(ScannerRow* rows, int count) {
  for (int s = 0; s < count; ++s) {
    for (int c = 0; c < RPX::kScannerColumns; ++c) rows[s][c] = -1;
  }
}

void SetDigits(ScannerRow& row, int next) {
  for (int c = '0'; c <= '9'; ++c) row[c] = next;
}

// The byte `c` leads to `next`.
void SetByte(ScannerRow& row, char c, int next) { row[static_cast<unsigned char>(c)] = next; }

// Every byte value leads to `next`; callers then override the special bytes.
void SetAnyByte(ScannerRow& row, int next) {
  for (int c = 0; c < 256; ++c) row[c] = next;
}

// The three value-token shapes of RPX::acceptID, acceptNum and acceptStr as
// direct loops: the length of the token at the start of data[0, n), or 0 when
// the automaton would not accept. Reading values through the tables cost the
// style compiler's rpx and url passes more than half their instructions.
// A byte that continues an identifier.
bool IsIdentifierByte(uint8_t c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

size_t ScanId(const char* d, size_t n) {
  if (n == 0 || !(IsLetter(uint8_t(d[0])) || d[0] == '_')) return 0;
  size_t i = 1;
  while (i < n && (IsLetter(uint8_t(d[i])) || IsDigit(uint8_t(d[i])) || d[i] == '_')) ++i;
  return i;
}

size_t ScanNum(const char* d, size_t n) {
  size_t i = 0;
  if (i < n && (d[i] == '+' || d[i] == '-')) ++i;
  const size_t digits = i;
  while (i < n && IsDigit(uint8_t(d[i]))) ++i;
  bool accepted = i > digits;
  if (i < n && d[i] == '.') {
    ++i;
    const size_t fraction = i;
    while (i < n && IsDigit(uint8_t(d[i]))) ++i;
    // "1." is a number; "." or "+." without digits after it is not.
    accepted = accepted || i > fraction;
  }
  return accepted ? i : 0;
}

size_t ScanStr(const char* d, size_t n) {
  if (n == 0 || (d[0] != '"' && d[0] != '\'')) return 0;
  const char quote = d[0];
  for (size_t i = 1; i < n;) {
    if (d[i] == quote) return i + 1;
    i += d[i] == '\\' ? 2 : 1;
  }
  return 0;  // not closed
}

// A view of the next value token: its bytes and its kind.
struct ValueSlice {
  std::string_view text;
  int kind = VALUE_SYMBOL;
};

// Reads value tokens one after the other without copying them; copying a
// cursor gives a look-ahead that can be thrown away.
class ValueCursor {
 public:
  explicit ValueCursor(std::string_view text) : data_(text.data()), left_(text.size()) {}

  // Fills `out` with the next token; false at the end of the text.
  bool Next(ValueSlice& out) {
    if (left_ == 0) return false;
    // Each scanner takes a token only from its own leading bytes, so the
    // first byte picks the one to try.
    const uint8_t lead = uint8_t(data_[0]);
    size_t used = 0;
    if (IsLetter(lead) || lead == '_') {
      used = ScanId(data_, left_);
      out.kind = VALUE_IDENTIFIER;
    } else if (IsDigit(lead) || lead == '.' || lead == '-' || lead == '+') {
      used = ScanNum(data_, left_);
      out.kind = VALUE_NUMBER;
    } else if (lead == '"' || lead == '\'') {
      used = ScanStr(data_, left_);
      out.kind = VALUE_STRING;
    }
    if (used == 0) {
      size_t rest = left_;
      int symbol = 0;
      RPX::acceptSymbol(data_, rest, symbol);
      out.kind = symbol == 7 ? VALUE_BLANKS : VALUE_SYMBOL;
      used = left_ - rest;
    }
    out.text = std::string_view(data_, used);
    data_ += used;
    left_ -= used;
    return true;
  }

  // Passes over `n` bytes already read by looking at them directly.
  void Skip(size_t n) {
    data_ += n;
    left_ -= n;
  }

 private:
  const char* data_;
  size_t left_;
};

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A remote or inline reference is left for the page to load.
bool IsRemoteReference(std::string_view path) {
  return StartsWith(path, "http://") || StartsWith(path, "https://") || StartsWith(path, "//") ||
         StartsWith(path, "data:");
}

// The bytes between an rpx start and end mark become the operand of a
// generated array item [0,n], so besides being a plain decimal they must hold
// a digit: "-", "+" or "." alone would make the style program unparsable.
bool IsPlainDecimal(std::string_view text) {
  if (text.empty()) return false;
  size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  int dots = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      if (++dots > 1) return false;
    } else if (!IsDigit(uint8_t(c))) {
      return false;
    }
  }
  return true;
}

bool IsRpxOperand(std::string_view text) {
  if (!IsPlainDecimal(text)) return false;
  for (char c : text) {
    if (IsDigit(uint8_t(c))) return true;
  }
  return false;
}

void PushSegment(StrSegments* segments, STRTOKEN kind, std::string_view text) {
  segments->emplace_back(kind, std::string(text));
}

void Put(std::ostream& out, std::string_view text) { out.write(text.data(), text.size()); }
void Put(std::string& out, std::string_view text) { out.append(text.data(), text.size()); }

template <typename Out>
void RenderSegment(const StrSegment& segment, Out& out) {
  switch (segment.first) {
    case STRTOKEN_CODE:
      Put(out, segment.second);
      Put(out, ",");
      return;
    case STRTOKEN_TEXT:
      Put(out, "\"");
      Put(out, segment.second);
      Put(out, "\",");
      return;
  }
  // Any other kind writes nothing.
}

// Cuts `all` at start/end mark pairs that enclose an rpx operand: calls
// text(view) for the text between them and code(operand) for each operand.
template <typename OnText, typename OnCode>
void SplitRpx(std::string_view all, std::string_view start, std::string_view end, OnText text,
              OnCode code) {
  const size_t npos = std::string_view::npos;
  if (start.empty()) {
    // An empty mark would match everywhere without advancing.
    if (!all.empty()) text(all);
    return;
  }

  size_t pos = 0;
  // The last end mark found and where that search began. Searches begin ever
  // further on, so an earlier result still holds while it lies past the new
  // beginning; this keeps a text full of lone start marks linear.
  size_t endFound = npos;
  bool endSearched = false;
  for (;;) {
    const size_t markAt = all.find(start, pos);
    if (markAt == npos) break;
    if (markAt > pos) text(all.substr(pos, markAt - pos));
    const size_t operandAt = markAt + start.size();
    if (!endSearched || (endFound != npos && endFound < operandAt)) {
      endFound = all.find(end, operandAt);
      endSearched = true;
    }
    if (endFound == npos) {
      text(all.substr(markAt));
      return;
    }
    const std::string_view operand = all.substr(operandAt, endFound - operandAt);
    if (IsRpxOperand(operand)) {
      code(operand);
      pos = endFound + end.size();
    } else {
      text(start);
      pos = operandAt;
    }
  }
  if (pos < all.size()) text(all.substr(pos));
}

// Cuts `all` at every `mark`: calls text(view) for each non-empty text and
// mark() for each mark.
template <typename OnText, typename OnMark>
void SplitAtMarks(std::string_view all, std::string_view sep, OnText text, OnMark mark) {
  if (sep.empty()) {
    if (!all.empty()) text(all);
    return;
  }
  size_t pos = 0;
  for (;;) {
    const size_t markAt = all.find(sep, pos);
    const size_t stop = markAt == std::string_view::npos ? all.size() : markAt;
    if (stop > pos) text(all.substr(pos, stop - pos));
    if (markAt == std::string_view::npos) return;
    mark();
    pos = markAt + sep.size();
  }
}

// Writes the item "[0,<operand>],"; a usual short one in one piece.
template <typename Out>
void PutRpxItem(Out& out, std::string_view operand) {
  char item[32] = "[0,";
  if (operand.size() > sizeof item - 5) {
    Put(out, "[0,");
    Put(out, operand);
    Put(out, "],");
    return;
  }
  std::memcpy(item + 3, operand.data(), operand.size());
  std::memcpy(item + 3 + operand.size(), "],", 2);
  Put(out, std::string_view(item, operand.size() + 5));
}

// The items of the text cut at rpx marks, each text cut again at class-prefix
// marks, written straight to `out`.
template <typename Out, typename WriteText>
void WriteCssItemsWith(std::string_view text, Out& out, WriteText writeText) {
  SplitRpx(
      text, "%%?", "rpx?%%",
      [&](std::string_view part) {
        SplitAtMarks(part, "%%HERESUFFIX%%", writeText, [&out] { Put(out, "[1],"); });
      },
      [&out](std::string_view operand) { PutRpxItem(out, operand); });
}

template <typename Out>
void WriteCssItems(const std::string& text, Out& out) {
  WriteCssItemsWith(std::string_view(text.c_str()), out, [&out](std::string_view part) {
    Put(out, "\"");
    Put(out, part);
    Put(out, "\",");
  });
}

}  // namespace

namespace RPX {

int accept(const int (*table)[kScannerColumns], const bool* accepting, size_t& remaining,
           const char* data) {
  int state = 0;
  size_t used = 0;
  while (used < remaining) {
    const int next = table[state][uint8_t(data[used])];
    if (next < 0) break;
    state = next;
    ++used;
  }
  if (!accepting[state]) return -1;
  remaining -= used;
  return 0;
}

int acceptID(const char* data, size_t& remaining) {
  static ScannerRow table[2];
  static const bool accepting[2] = {false, true};
  static bool ready = false;
  if (!ready) {
    ClearRows(table, 2);
    for (int c = 0; c < 256; ++c) {
      if (IsLetter(c) || c == '_') {
        table[0][c] = 1;
        table[1][c] = 1;
      }
    }
    SetDigits(table[1], 1);
    ready = true;
  }
  return accept(table, accepting, remaining, data);
}

int acceptNum(const char* data, size_t& remaining) {
  static ScannerRow table[5];
  static const bool accepting[5] = {false, false, true, false, true};
  static bool ready = false;
  if (!ready) {
    ClearRows(table, 5);
    SetByte(table[0], '+', 1);
    SetByte(table[0], '-', 1);
    SetDigits(table[0], 2);
    SetByte(table[0], '.', 3);
    SetDigits(table[1], 2);
    SetByte(table[1], '.', 3);
    SetDigits(table[2], 2);
    SetByte(table[2], '.', 4);
    SetDigits(table[3], 4);
    SetDigits(table[4], 4);
    ready = true;
  }
  return accept(table, accepting, remaining, data);
}

int acceptStr(const char* data, size_t& remaining) {
  static ScannerRow table[6];
  static const bool accepting[6] = {false, false, false, false, false, true};
  static bool ready = false;
  if (!ready) {
    ClearRows(table, 6);
    SetByte(table[0], '"', 1);
    SetByte(table[0], '\'', 2);
    SetAnyByte(table[1], 1);
    SetByte(table[1], '"', 5);
    SetByte(table[1], '\\', 3);
    SetAnyByte(table[2], 2);
    SetByte(table[2], '\'', 5);
    SetByte(table[2], '\\', 4);
    SetAnyByte(table[3], 1);
    SetAnyByte(table[4], 2);
    ready = true;
  }
  return accept(table, accepting, remaining, data);
}

int acceptSymbol(const char* data, size_t& remaining, int& symbol) {
  if (data[0] == ' ' || data[0] == '\t') {
    size_t used = 1;
    while (used < remaining && (data[used] == ' ' || data[used] == '\t')) ++used;
    remaining -= used;
    symbol = 7;
    return 0;
  }
  switch (data[0]) {
    case '+':
      symbol = 1;
      break;
    case '-':
      symbol = 2;
      break;
    case '(':
      symbol = 3;
      break;
    case ')':
      symbol = 4;
      break;
    case '.':
      symbol = 5;
      break;
    case ',':
      symbol = 6;
      break;
    default:
      symbol = 0;
      break;
  }
  remaining -= 1;
  return 0;
}

}  // namespace RPX

namespace Rewrite {

void GetToken(const std::string& text, std::vector<ValueToken>& tokens) {
  ValueCursor cursor(text);
  ValueSlice token;
  while (cursor.Next(token)) tokens.emplace_back(token.kind, std::string(token.text));
}

int RewriteRPX(std::string_view input, std::string& output, std::string_view before,
               std::string_view after) {
  // The tokens tile the input, so the output is the input with marks put in:
  // the bytes between marked lengths are copied as one run each, through a
  // cursor into room made ahead (a marked length takes at least four input
  // bytes, "1rpx", so there is room for a mark pair per four bytes).
  output.clear();
  if (input.empty()) return 0;
  output.resize(input.size() + input.size() / 4 * (before.size() + after.size()));
  char* w = &output[0];
  auto put = [&w](const char* from, size_t n) {
    std::memcpy(w, from, n);
    w += n;
  };
  const char* copied = input.data();
  ValueCursor cursor(input);
  ValueSlice token;
  while (cursor.Next(token)) {
    if (token.kind != VALUE_NUMBER) continue;
    // The unit is the identifier "rpx" itself, not one that starts with it.
    const char* unit = token.text.data() + token.text.size();
    const size_t left = size_t(input.data() + input.size() - unit);
    if (left < 3 || unit[0] != 'r' || unit[1] != 'p' || unit[2] != 'x' ||
        (left > 3 && IsIdentifierByte(uint8_t(unit[3])))) {
      continue;
    }
    put(copied, size_t(token.text.data() - copied));
    put(before.data(), before.size());
    put(token.text.data(), token.text.size() + 3);  // the number and its "rpx"
    put(after.data(), after.size());
    copied = unit + 3;
    cursor.Skip(3);
  }
  put(copied, size_t(input.data() + input.size() - copied));
  output.resize(size_t(w - output.data()));
  return output != input ? 1 : 0;
}

int RewriteImg(std::string_view input, std::string& output, std::string_view fileName, int line,
               int column) {
  // As in RewriteRPX, text outside references is copied as one run each.
  output.clear();
  output.reserve(input.size() + 64);
  const char* copied = input.data();
  int rewritten = 0;
  // The path buffer keeps its capacity from call to call.
  thread_local std::string path;
  ValueCursor cursor(input);
  ValueSlice token;
  while (cursor.Next(token)) {
    if (token.kind != VALUE_IDENTIFIER || token.text != "url") continue;
    ValueCursor ahead = cursor;
    ValueSlice open;
    if (!ahead.Next(open) || open.kind != VALUE_SYMBOL || open.text != "(") continue;
    cursor = ahead;
    output.append(copied, size_t(token.text.data() - copied));

    // The path is the tokens' bytes without blanks and quotes; the tokens
    // between those are adjacent, so they are copied as one run.
    path.clear();
    bool closed = false;
    std::string_view last = open.text;
    const char* run = nullptr;  // first byte of the run not yet copied
    auto endRun = [&run](const char* at) {
      if (run) path.append(run, size_t(at - run));
      run = nullptr;
    };
    while (cursor.Next(token)) {
      last = token.text;
      if (token.text == ")") {
        endRun(token.text.data());
        closed = true;
        break;
      }
      if (token.kind == VALUE_BLANKS) {
        endRun(token.text.data());
      } else if (token.kind == VALUE_STRING) {
        endRun(token.text.data());
        Put(path, token.text.substr(1, token.text.size() - 2));
      } else if (!run) {
        run = token.text.data();
      }
    }
    if (!closed) {
      // An unterminated reference ends the value: of the rest, only its last
      // token is kept.
      Put(output, last);
      return rewritten;
    }

    std::string_view trimmed(path);
    const size_t firstByte = trimmed.find_first_not_of(" \t");
    trimmed.remove_prefix(firstByte == std::string_view::npos ? trimmed.size() : firstByte);
    output += "url(";
    if (IsRemoteReference(trimmed)) {
      output += path;
    } else {
      Put(output, trimmed);
      output += "-do-not-use-local-path-";
      output += fileName;
      output += '&';
      output += std::to_string(line);
      output += '&';
      output += std::to_string(column);
      rewritten = 1;
    }
    output += ')';
    copied = token.text.data() + token.text.size();
  }
  output.append(copied, size_t(input.data() + input.size() - copied));
  return rewritten;
}

}  // namespace Rewrite

void StrSplitList4RPX(const char* text, const char* startMark, const char* endMark,
                      StrSegments* segments) {
  if (!text || !startMark || !endMark || !segments) return;
  SplitRpx(
      text, startMark, endMark,
      [segments](std::string_view part) { PushSegment(segments, STRTOKEN_TEXT, part); },
      [segments](std::string_view operand) {
        std::string code("[0,");
        code.append(operand.data(), operand.size());
        code += ']';
        segments->emplace_back(STRTOKEN_CODE, std::move(code));
      });
}

void StrSplitList4ClassSuffix(const char* text, const char* mark, StrSegments* segments) {
  if (!text || !mark || !segments) return;
  SplitAtMarks(
      text, mark, [segments](std::string_view part) { PushSegment(segments, STRTOKEN_TEXT, part); },
      [segments] { segments->emplace_back(STRTOKEN_CODE, "[1]"); });
}

void RenderStrToken(const StrSegment& segment, std::ostream& stream) {
  RenderSegment(segment, stream);
}

void RenderStrToken(const StrSegment& segment, std::string& out) { RenderSegment(segment, out); }

void GetStrForMakingCSS(const std::string& text, std::ostream& stream) {
  WriteCssItems(text, stream);
}

void GetStrForMakingCSS(const std::string& text, std::string& out) { WriteCssItems(text, out); }

namespace {

// The encoding of the encoding of the one byte `c`.
const std::string& DoublyEncoded(char c) {
  static const std::vector<std::string> kTable = [] {
    std::vector<std::string> table(256);
    for (int b = 0; b < 256; ++b) {
      table[size_t(b)] = Rewrite::ToStringCode2(Rewrite::ToStringCode2(std::string(1, char(b))));
    }
    return table;
  }();
  return kTable[uint8_t(c)];
}

}  // namespace

void AppendDoublyEncodedCssItems(const std::string& text, std::string& out,
                                 std::string& scratch) {
  // The delimiters of a string item, as the outer encoding writes them.
  static const std::string kOpen = Rewrite::ToStringCode2("\"");
  static const std::string kClose = Rewrite::ToStringCode2("\",");
  WriteCssItemsWith(std::string_view(text.c_str()), out, [&](std::string_view part) {
    // The plain head of a piece is the same after both encodings; a piece is
    // mostly that and nothing else. A short plain piece goes out with its
    // quotes in one append.
    const size_t plain = DEDU2::Rewrite::PlainPrefixLength(part.data(), part.size());
    char item[128];
    if (plain == part.size() && kOpen.size() + plain + kClose.size() <= sizeof item) {
      std::memcpy(item, kOpen.data(), kOpen.size());
      std::memcpy(item + kOpen.size(), part.data(), plain);
      std::memcpy(item + kOpen.size() + plain, kClose.data(), kClose.size());
      out.append(item, kOpen.size() + plain + kClose.size());
      return;
    }
    out += kOpen;
    out.append(part.data(), plain);
    const std::string_view rest = part.substr(plain);
    if (!rest.empty() && std::memchr(rest.data(), '\\', rest.size()) == nullptr) {
      // Without a backslash every byte is encoded on its own, and so is each
      // escape written for it: plain runs go as they are, an escaped byte
      // as its escape encoded again.
      size_t at = 0;
      while (at < rest.size()) {
        out += DoublyEncoded(rest[at]);
        ++at;
        const size_t run = DEDU2::Rewrite::PlainPrefixLength(rest.data() + at, rest.size() - at);
        out.append(rest.data() + at, run);
        at += run;
      }
    } else if (!rest.empty()) {
      // A backslash's escape depends on the byte after it: both encodings in
      // full.
      scratch.clear();
      Rewrite::AppendStringCode2(rest, scratch);
      Rewrite::AppendStringCode2(scratch, out);
    }
    out += kClose;
  });
}

void AppendEncodedCssItems(const std::string& text, std::string& out) {
  // Up to the first NUL, as the cut of an encoded text stops there (the
  // encoding leaves NUL alone).
  WriteCssItemsWith(std::string_view(text.c_str()), out, [&out](std::string_view part) {
    out += '"';
    Rewrite::AppendStringCode2(part, out);
    out.append("\",", 2);
  });
}

bool IsFloat(const std::string& text) { return IsPlainDecimal(text); }

}  // namespace QZML
