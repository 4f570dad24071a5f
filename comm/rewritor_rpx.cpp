#include "comm/rewritor_rpx.h"

#include "comm/rewritor.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <tmmintrin.h>
#define QZ_STOP_NIBBLES 1
#endif
#endif

#include "comm/copy_bytes.h"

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

bool HasQuote(std::string_view text) {
  return !text.empty() && (std::memchr(text.data(), '"', text.size()) != nullptr ||
                           std::memchr(text.data(), '\'', text.size()) != nullptr);
}

// A byte an identifier or a number can hold.
bool IsNumberOrIdentifierByte(uint8_t c) {
  return IsIdentifierByte(c) || c == '.' || c == '+' || c == '-';
}

// Reads tokens forward from `boundary`, a byte known to stand between tokens,
// starting at the first of the name and number bytes that run up to `at`,
// until a token ends at or after `at`; returns where that token ends, which
// is `at` exactly when a token ends there. `lastNumber`, when given, gets the
// length of the last token read when it is a number, else 0.
inline size_t ReadTokensTo(const char* d, size_t n, size_t boundary, size_t at,
                           size_t* lastNumber = nullptr) {
  size_t from = at;
  while (from > boundary && IsNumberOrIdentifierByte(uint8_t(d[from - 1]))) --from;
  size_t last = 0;
  while (from < at) {
    const uint8_t lead = uint8_t(d[from]);
    size_t used;
    if (IsLetter(lead) || lead == '_') {
      used = ScanId(d + from, n - from);
      last = 0;
    } else {
      used = ScanNum(d + from, n - from);
      last = used;
    }
    from += used ? used : 1;  // a lone sign or dot takes one byte
  }
  if (lastNumber) *lastNumber = last;
  return from;
}

// Whether text[at, n) starts with the identifier "rpx" on its own.
bool IsRpxUnitAt(const char* text, size_t n, size_t at) {
  return n - at >= 3 && text[at] == 'r' && text[at + 1] == 'p' && text[at + 2] == 'x' &&
         (n - at == 3 || !IsIdentifierByte(uint8_t(text[at + 3])));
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
  // Filled once; a local static's guard keeps that safe across threads.
  static const bool ready = [] {
    ClearRows(table, 2);
    for (int c = 0; c < 256; ++c) {
      if (IsLetter(c) || c == '_') {
        table[0][c] = 1;
        table[1][c] = 1;
      }
    }
    SetDigits(table[1], 1);
    return true;
  }();
  (void)ready;
  return accept(table, accepting, remaining, data);
}

int acceptNum(const char* data, size_t& remaining) {
  static ScannerRow table[5];
  static const bool accepting[5] = {false, false, true, false, true};
  // Filled once; a local static's guard keeps that safe across threads.
  static const bool ready = [] {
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
    return true;
  }();
  (void)ready;
  return accept(table, accepting, remaining, data);
}

int acceptStr(const char* data, size_t& remaining) {
  static ScannerRow table[6];
  static const bool accepting[6] = {false, false, false, false, false, true};
  // Filled once; a local static's guard keeps that safe across threads.
  static const bool ready = [] {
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
    return true;
  }();
  (void)ready;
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

size_t FindRpxLengths(std::string_view input, RpxLength* lengths, size_t capacity, bool quoted) {
  const char* d = input.data();
  const size_t n = input.size();
  size_t count = 0;
  auto add = [&](size_t number, size_t end) {
    if (count < capacity) lengths[count] = {number, end};
    ++count;
  };
  // Every length ends in "rpx": values without an "x" are done at once.
  if (n < 4) return 0;
  const char* x = static_cast<const char*>(std::memchr(d + 3, 'x', n - 3));
  while (x && !(x[-2] == 'r' && x[-1] == 'p')) {
    x = x + 1 == d + n ? nullptr
                       : static_cast<const char*>(std::memchr(x + 1, 'x', size_t(d + n - x - 1)));
  }
  if (!x) return 0;
  if (quoted && HasQuote(input)) {
    // A quoted string may hide any byte: the value is read token by token
    // from its start.
    ValueCursor cursor(input);
    ValueSlice token;
    while (cursor.Next(token)) {
      if (token.kind != VALUE_NUMBER) continue;
      const size_t unit = size_t(token.text.data() + token.text.size() - d);
      if (!IsRpxUnitAt(d, n, unit)) continue;
      add(size_t(token.text.data() - d), unit + 3);
      cursor.Skip(3);
    }
    return count;
  }
  // Without quotes, every byte that cannot belong to an identifier or a
  // number stands between tokens (a blank run ends at the first other byte,
  // any other such byte is a token of its own). So the tokens before an
  // "rpx" are found by reading forward from the last such byte before it,
  // or from the last place known to start a token, whichever is later.
  size_t boundary = 0;  // a token starts here; everything before is read
  for (; x; x = static_cast<const char*>(std::memchr(x + 1, 'x', size_t(d + n - x - 1)))) {
    const size_t p = size_t(x - d) - 2;  // where "rpx" would start
    if (p < boundary || x[-2] != 'r' || x[-1] != 'p' || !IsRpxUnitAt(d, n, p)) continue;
    // The usual length, plain digits after a byte that stands between
    // tokens, is the number token itself.
    size_t digitsFrom = p;
    while (digitsFrom > boundary && IsDigit(uint8_t(d[digitsFrom - 1]))) --digitsFrom;
    if (digitsFrom < p &&
        (digitsFrom == boundary || !IsNumberOrIdentifierByte(uint8_t(d[digitsFrom - 1])))) {
      add(digitsFrom, p + 3);
      boundary = p + 3;
      if (x + 1 == d + n) break;
      continue;
    }
    size_t last;  // length of the token that ends at `from`, if a number
    const size_t from = ReadTokensTo(d, n, boundary, p, &last);
    boundary = from;
    if (from == p && last > 0) {
      add(p - last, p + 3);
      boundary = p + 3;
    }
    if (x + 1 == d + n) break;
  }
  return count;
}

int RewriteRPX(std::string_view input, std::string& output, std::string_view before,
               std::string_view after) {
  thread_local std::vector<RpxLength> lengths;
  lengths.resize(16);
  size_t count = FindRpxLengths(input, lengths.data(), lengths.size());
  if (count > lengths.size()) {
    lengths.resize(count);
    FindRpxLengths(input, lengths.data(), lengths.size());
  }
  if (count == 0) {
    output.assign(input.data(), input.size());
    return 0;
  }
  output.resize(input.size() + count * (before.size() + after.size()));
  WriteRpxMarks(input, lengths.data(), count, before, after, &output[0]);
  return 1;
}

char* WriteRpxMarks(std::string_view input, const RpxLength* lengths, size_t count,
                    std::string_view before, std::string_view after, char* out) {
  auto put = [&out](const char* from, size_t n) {
    QzaAppComm::CopyBytes(out, from, n);
    out += n;
  };
  size_t copied = 0;
  for (size_t i = 0; i < count; ++i) {
    const RpxLength& length = lengths[i];
    put(input.data() + copied, length.number - copied);
    put(before.data(), before.size());
    put(input.data() + length.number, length.end - length.number);
    put(after.data(), after.size());
    copied = length.end;
  }
  put(input.data() + copied, input.size() - copied);
  return out;
}

unsigned ValueHints(std::string_view input) {
  const char* d = input.data();
  const size_t n = input.size();
  unsigned hints = 0;
  // Each "x" and "(" is looked at with the bytes before it.
  const auto look = [d, &hints](size_t i) {
    if (d[i] == 'x') {
      if (i >= 2 && d[i - 1] == 'p' && d[i - 2] == 'r') hints |= kMayHoldRpx;
    } else if (d[i] == '(') {
      if (i >= 3 && d[i - 1] == 'l' && d[i - 2] == 'r' && d[i - 3] == 'u') hints |= kMayHoldUrl;
    } else {
      hints |= kMayHoldQuote;
    }
  };
#ifdef __SSE2__
  // Sixteen bytes a step; the last few are read from a copy, never past the
  // value's end.
  const __m128i xs = _mm_set1_epi8('x');
  const __m128i parens = _mm_set1_epi8('(');
  const __m128i dq = _mm_set1_epi8('"');
  const __m128i sq = _mm_set1_epi8('\'');
  const auto step = [&](const char* at, size_t base) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    unsigned mask = unsigned(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, xs), _mm_cmpeq_epi8(v, parens)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, dq), _mm_cmpeq_epi8(v, sq)))));
    for (; mask; mask &= mask - 1) look(base + size_t(__builtin_ctz(mask)));
  };
  size_t i = 0;
  for (; i + 16 <= n; i += 16) step(d + i, i);
  if (i < n) {
    char tail[16] = {};
    QzaAppComm::CopyBytes(tail, d + i, (n - i) & 15);
    step(tail, i);
  }
#else
  for (size_t i = 0; i < n; ++i) {
    if (d[i] == 'x' || d[i] == '(' || d[i] == '"' || d[i] == '\'') look(i);
  }
#endif
  return hints;
}

bool HasLocalImageReference(std::string_view input, bool /*quoted*/) {
  // Answered by the rewrite itself, which finds references in one read and
  // leaves values without "url(" at once.
  std::string scratch;
  return RewriteImg(input, scratch, std::string_view(), 0, 0) != 0;
}

namespace {

constexpr char kLocalPath[] = "-do-not-use-local-path-";

// Appends the suffix of a local reference: kLocalPath, the file name and the
// position as "&line&column".
void PutLocalSuffix(std::string& output, std::string_view fileName, int line, int column) {
  // An int takes at most eleven bytes.
  constexpr size_t kIntBytes = std::numeric_limits<int>::digits10 + 2;
  char position[2 * kIntBytes + 2];
  position[0] = '&';
  char* p = std::to_chars(position + 1, position + 1 + kIntBytes, line).ptr;
  p[0] = '&';
  p = std::to_chars(p + 1, p + 1 + kIntBytes, column).ptr;
  output.reserve(output.size() + sizeof kLocalPath + fileName.size() + size_t(p - position) + 1);
  output.append(kLocalPath, sizeof kLocalPath - 1);
  Put(output, fileName);
  output.append(position, size_t(p - position));
}

// The bytes that end a run of path bytes in a reference.
struct PathStops {
  bool stop[256] = {};
  constexpr PathStops() {
    stop[uint8_t(')')] = stop[uint8_t(' ')] = stop[uint8_t('\t')] = true;
    stop[uint8_t('"')] = stop[uint8_t('\'')] = true;
  }
  bool operator[](uint8_t b) const { return stop[b]; }
};
constexpr PathStops kPathStops;

// The first quote of d[from, n), or n.
size_t FirstQuote(const char* d, size_t from, size_t n) {
  if (from >= n) return n;
  const void* dq = std::memchr(d + from, '"', n - from);
  const size_t end = dq ? size_t(static_cast<const char*>(dq) - d) : n;
  const void* sq = std::memchr(d + from, '\'', end - from);
  return sq ? size_t(static_cast<const char*>(sq) - d) : end;
}

// RewriteImg read without its token reader, for a value whose quotes all
// stand inside references. Outside strings every symbol is one byte, so a
// reference ends at the first ")" outside a string after it, and its path is
// the bytes in between without blanks, a string giving its contents.
// A reference is "url" as a whole identifier (tokens read forward from the
// last known boundary, ReadTokensTo) with "(" right after it. Returns -1, with
// `output` undefined, for any other value (a quote outside a reference, an
// unclosed string or an unterminated reference), which the token reader
// takes.
int RewriteImgDirect(std::string_view input, std::string& output, std::string_view fileName,
                     int line, int column) {
  const char* d = input.data();
  const size_t n = input.size();
  const std::string_view opening("url(", 4);
  output.clear();
  const char* copied = d;
  int rewritten = 0;
  size_t boundary = 0;
  size_t quote = FirstQuote(d, 0, n);
  for (size_t u = input.find(opening); u != std::string_view::npos;
       u = input.find(opening, u + 1)) {
    if (u < boundary) continue;
    if (quote < u) return -1;
    const size_t from = ReadTokensTo(d, n, boundary, u);
    boundary = from;
    if (from != u) continue;  // "url" ends an identifier that began earlier
    if (copied == d) output.reserve(n + 64);
    output.append(copied, size_t(d + u - copied));
    output.append(opening.data(), opening.size());
    const size_t pathAt = output.size();
    size_t c = u + 4;
    for (;;) {
      if (c == n) return -1;
      const char b = d[c];
      if (b == ')') break;
      if (b == ' ' || b == '\t') {
        ++c;
      } else if (b == '"' || b == '\'') {
        const size_t used = ScanStr(d + c, n - c);
        if (used == 0) return -1;
        output.append(d + c + 1, used - 2);
        c += used;
      } else {
        const size_t run = c;
        while (++c < n && !kPathStops[uint8_t(d[c])]) {
        }
        output.append(d + run, c - run);
      }
    }
    // A string may begin the path with blanks: the test, and a local path,
    // go without them.
    size_t trimmedAt = pathAt;
    while (trimmedAt < output.size() && (output[trimmedAt] == ' ' || output[trimmedAt] == '\t')) {
      ++trimmedAt;
    }
    if (!IsRemoteReference(std::string_view(output).substr(trimmedAt))) {
      output.erase(pathAt, trimmedAt - pathAt);
      PutLocalSuffix(output, fileName, line, column);
      rewritten = 1;
    }
    output += ')';
    copied = d + c + 1;
    boundary = c + 1;
    u = c;
    if (quote < boundary) quote = FirstQuote(d, boundary, n);
  }
  if (quote < n) return -1;
  output.append(copied, size_t(d + n - copied));
  return rewritten;
}

}  // namespace

int RewriteImg(std::string_view input, std::string& output, std::string_view fileName, int line,
               int column) {
  const int direct = RewriteImgDirect(input, output, fileName, line, column);
  if (direct >= 0) return direct;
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
    output.append("url(", 4);
    if (IsRemoteReference(trimmed)) {
      output += path;
    } else {
      Put(output, trimmed);
      PutLocalSuffix(output, fileName, line, column);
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

// The bytes the item writer stops at: the first byte of every mark, and every
// byte the string-literal encoding escapes.
struct ItemBytes {
  bool stop[256] = {};
  // The escape of each escaped byte other than the backslash, encoded once
  // and twice, padded for fixed-size copies, with its length.
  char once[256][8] = {};
  char twice[256][8] = {};
  uint8_t onceLength[256] = {};
  uint8_t twiceLength[256] = {};
  ItemBytes() {
    stop[uint8_t('%')] = true;
    for (int b = 1; b < 256; ++b) {
      const std::string one(1, char(b));
      const std::string encoded = Rewrite::ToStringCode2(one);
      if (encoded == one) continue;
      stop[b] = true;
      if (b == '\\') continue;  // depends on the byte after it
      const std::string again = Rewrite::ToStringCode2(encoded);
      std::memcpy(once[b], encoded.data(), encoded.size());
      std::memcpy(twice[b], again.data(), again.size());
      onceLength[b] = uint8_t(encoded.size());
      twiceLength[b] = uint8_t(again.size());
    }
  }
};
const ItemBytes kItemBytes;

#ifdef QZ_STOP_NIBBLES
// The stops as two sixteen-byte tables for byte lookups: one bit per high
// half (four or so of them hold stops), set in high[h] and, for every stop
// with that high half, in low[l]; a byte is a stop when the entries for its
// two halves share a bit. Made from ItemBytes, so the two never differ;
// `exact` is false should the stops ever have more than eight high halves.
struct StopNibbles {
  alignas(16) uint8_t low[16] = {};
  alignas(16) uint8_t high[16] = {};
  bool exact = true;
  StopNibbles() {
    int used = 0;
    for (int b = 0; b < 256; ++b) {
      if (!kItemBytes.stop[b] || high[b >> 4]) continue;
      if (used == 8) {
        exact = false;
        return;
      }
      high[b >> 4] = uint8_t(1u << used++);
    }
    for (int b = 0; b < 256; ++b) {
      if (kItemBytes.stop[b]) low[b & 15] |= high[b >> 4];
    }
  }
};
const StopNibbles kStopNibbles;

// Marks the stops of `blocks` blocks of 64 bytes at `text`, one word each,
// with the nibble tables.
__attribute__((target("ssse3"))) void MarkStopsByNibbles(const char* text, size_t blocks,
                                                         uint64_t* words) {
  const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(kStopNibbles.low));
  const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(kStopNibbles.high));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i zero = _mm_setzero_si128();
  for (size_t w = 0; w < blocks; ++w, text += 64) {
    uint64_t word = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * k));
      const __m128i l = _mm_shuffle_epi8(low, _mm_and_si128(x, nibble));
      const __m128i h = _mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi16(x, 4), nibble));
      const unsigned clear =
          unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(l, h), zero)));
      word |= uint64_t(clear ^ 0xFFFFu) << (16 * k);
    }
    words[w] = word;
  }
}

bool NibblesUsable() {
  static const bool usable = kStopNibbles.exact && __builtin_cpu_supports("ssse3");
  return usable;
}
#endif

#ifdef __SSE2__
// The same with SSE2 alone: one compare per byte value, the adjacent % & '
// and < = > each as one range.
void MarkStopsByCompares(const char* text, size_t blocks, uint64_t* words) {
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  const __m128i dq = _mm_set1_epi8('"'), bs = _mm_set1_epi8('\\');
  const __m128i pc = _mm_set1_epi8('%'), lt = _mm_set1_epi8('<');
  const __m128i two = _mm_set1_epi8(2);
  for (size_t w = 0; w < blocks; ++w, text += 64) {
    uint64_t word = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * k));
      const __m128i fromLt = _mm_sub_epi8(x, lt);  // < = > become 0 1 2
      const __m128i fromPc = _mm_sub_epi8(x, pc);  // % & ' become 0 1 2
      __m128i hit = _mm_cmpeq_epi8(_mm_min_epu8(fromLt, two), fromLt);
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_min_epu8(fromPc, two), fromPc));
      hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, cr)));
      hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(x, dq), _mm_cmpeq_epi8(x, bs)));
      word |= uint64_t(unsigned(_mm_movemask_epi8(hit))) << (16 * k);
    }
    words[w] = word;
  }
}
#endif

// The bytes of a text that ItemBytes stops at, as a bit map (one bit per
// byte, 64 to a word) made in one pass before the text is cut: a stop comes
// every 37 bytes or so in page styles, and searching afresh from each one
// read the same bytes again; finding the next stop is now a look at a word
// or two. `words` is the caller's, kept for its capacity.
class StopMap {
 public:
  StopMap(std::string_view text, std::vector<uint64_t>& words)
      : n(text.size()), count((text.size() + 63) / 64), words(words) {
    if (words.size() < count) words.resize(count);
    const char* d = text.data();
    const size_t blocks = n / 64;
#if defined(QZ_STOP_NIBBLES)
    if (NibblesUsable()) {
      MarkStopsByNibbles(d, blocks, words.data());
    } else {
      MarkStopsByCompares(d, blocks, words.data());
    }
#elif defined(__SSE2__)
    MarkStopsByCompares(d, blocks, words.data());
#else
    for (size_t w = 0; w < blocks; ++w) words[w] = MarkTail(d + 64 * w, 64);
#endif
    if (blocks < count) words[blocks] = MarkTail(d + 64 * blocks, n - 64 * blocks);
  }

  // The position of the first stop at or after `i`, or the text's length.
  size_t Next(size_t i) const {
    size_t w = i >> 6;
    if (w >= count) return n;
    uint64_t bits = words[w] & (~uint64_t(0) << (i & 63));
    while (!bits) {
      if (++w == count) return n;
      bits = words[w];
    }
    return (w << 6) | size_t(__builtin_ctzll(bits));
  }

 private:
  // The word of the `len` (at most 64) bytes at `text`.
  static uint64_t MarkTail(const char* text, size_t len) {
    uint64_t word = 0;
    for (size_t j = 0; j < len; ++j) {
      if (kItemBytes.stop[uint8_t(text[j])]) word |= uint64_t(1) << j;
    }
    return word;
  }

  const size_t n;
  const size_t count;
  const std::vector<uint64_t>& words;
};

constexpr char kRpxStart[] = "%%?";
constexpr char kRpxEnd[] = "rpx?%%";
constexpr char kSuffixMark[] = "%%HERESUFFIX%%";
constexpr size_t kRpxStartLength = sizeof kRpxStart - 1;
constexpr size_t kRpxEndLength = sizeof kRpxEnd - 1;
constexpr size_t kSuffixMarkLength = sizeof kSuffixMark - 1;

// Writes the array items of marked CSS text to `out` in one pass over the
// text, through a cursor into room made ahead, encoded once (`twice` false:
// AppendEncodedCssItems) or twice. It cuts the text exactly as SplitRpx, with
// SplitAtMarks on each part, would:
//  - a start mark begins an rpx length when the text up to the first end
//    mark after it is an rpx operand; otherwise the start mark is an item of
//    its own, or, when no end mark follows at all, the rest of the text is
//    one part that only class-prefix marks cut;
//  - a class-prefix mark cuts unless a start mark begins inside it (its last
//    "%%" followed by "?", or its last "%" followed by "%?"), which the
//    first cut takes first.
// A text item is encoded as it is copied; one that holds a backslash, whose
// escape depends on the byte after it, is written again from its start with
// both encodings in full.
template <bool twice>
class ItemWriter {
 public:
  ItemWriter(std::string& out, std::string& scratch, size_t expected)
      : out(out), scratch(scratch) {
    Acquire(out.size(), std::min(expected, kGrowth) + 64);
  }
  ~ItemWriter() { out.resize(Offset()); }
  ItemWriter(const ItemWriter&) = delete;
  ItemWriter& operator=(const ItemWriter&) = delete;

  void Write(std::string_view all) {
    const char* d = all.data();
    const size_t n = all.size();
    const size_t npos = std::string_view::npos;
    // The first end mark at or after where it was last searched from; still
    // the first one after a later start while it lies past that start.
    size_t endFound = npos;
    bool endSearched = false;
    bool rpxDone = false;  // no end mark left: start marks no longer cut
    thread_local std::vector<uint64_t> stopWords;
    const StopMap stops(all, stopWords);
    StartItem(d, 0);
    size_t i = 0;
    for (;;) {
      i = stops.Next(i);
      if (i == n) break;
      const uint8_t c = uint8_t(d[i]);
      if (c != '%') {
        if (c == '\\') {
          backslash = true;
        } else {
          Copy(d + copied, i - copied);
          Room(8);
          std::memcpy(cursor, twice ? kItemBytes.twice[c] : kItemBytes.once[c], 8);
          cursor += twice ? kItemBytes.twiceLength[c] : kItemBytes.onceLength[c];
          copied = i + 1;
        }
        ++i;
        continue;
      }
      if (!rpxDone && n - i >= kRpxStartLength && d[i + 1] == '%' && d[i + 2] == '?') {
        const size_t operandAt = i + kRpxStartLength;
        // The usual length: digits with at most one dot, right before the
        // end mark.
        size_t j = operandAt;
        if (j < n && (d[j] == '+' || d[j] == '-')) ++j;
        size_t digits = 0;
        size_t dots = 0;
        for (; j < n; ++j) {
          if (IsDigit(uint8_t(d[j]))) {
            ++digits;
          } else if (d[j] == '.') {
            ++dots;
          } else {
            break;
          }
        }
        if (digits > 0 && dots <= 1 && n - j >= kRpxEndLength &&
            std::memcmp(d + j, kRpxEnd, kRpxEndLength) == 0) {
          Cut(d, i, d + operandAt, j - operandAt, j + kRpxEndLength);
          i = j + kRpxEndLength;
          continue;
        }
        if (!endSearched || (endFound != npos && endFound < operandAt)) {
          endFound = all.find(std::string_view(kRpxEnd, kRpxEndLength), operandAt);
          endSearched = true;
        }
        if (endFound == npos) {
          // The rest is one part, cut only at class-prefix marks.
          EndItem(d, i);
          StartItem(d, i);
          rpxDone = true;
          ++i;
          continue;
        }
        EndItem(d, i);
        const std::string_view operand(d + operandAt, endFound - operandAt);
        if (IsRpxOperand(operand)) {
          PutRpxItem(operand.data(), operand.size());
          i = endFound + kRpxEndLength;
        } else {
          StartItem(d, i);
          EndItem(d, operandAt);
          i = operandAt;
        }
        StartItem(d, i);
        continue;
      }
      if (n - i >= kSuffixMarkLength && std::memcmp(d + i, kSuffixMark, kSuffixMarkLength) == 0 &&
          !(!rpxDone && n - i > kSuffixMarkLength &&
            (d[i + 14] == '?' || (d[i + 14] == '%' && n - i > 15 && d[i + 15] == '?')))) {
        Cut(d, i, nullptr, 0, i + kSuffixMarkLength);
        i += kSuffixMarkLength;
        continue;
      }
      ++i;
    }
    EndItem(d, n);
  }

 private:
  size_t Offset() const { return size_t(cursor - begin); }
  // Makes `room` bytes past the first `used` ones writable. Only that room is
  // cleared (the output may be a long record with much spare capacity), a
  // little at a time: clearing a few kilobytes at once takes the slow path
  // of the library's fill, which costs a step per byte.
  static constexpr size_t kGrowth = 1536;
  void Acquire(size_t used, size_t room) {
    out.resize(used + room);
    begin = &out[0];
    cursor = begin + used;
    limit = begin + out.size();
  }
  void Room(size_t n) {
    if (size_t(limit - cursor) < n) Acquire(Offset(), n + kGrowth);
  }
  void Raw(const char* from, size_t n) {
    QzaAppComm::CopyBytes(cursor, from, n);
    cursor += n;
  }
  // The item "[0,<operand>],".
  void PutRpxItem(const char* operand, size_t n) {
    Room(n + 5);
    Raw("[0,", 3);
    Raw(operand, n);
    Raw("],", 2);
  }
  void Copy(const char* from, size_t n) {
    Room(n);
    QzaAppComm::CopyBytes(cursor, from, n);
    cursor += n;
  }

  // EndItem(text, at), the item of an rpx length (`operand`) or else of a
  // class-prefix mark, then StartItem(text, next); room is made once when
  // the item closed holds no backslash, the usual case.
  void Cut(const char* text, size_t at, const char* operand, size_t operandLength, size_t next) {
    if (backslash) {
      EndItem(text, at);
      if (operand) {
        PutRpxItem(operand, operandLength);
      } else {
        Room(4);
        Raw("[1],", 4);
      }
      StartItem(text, next);
      return;
    }
    Room(at - copied + operandLength + 24);
    if (at == itemStart) {
      cursor = begin + itemOut;
    } else {
      Raw(text + copied, at - copied);
      if (twice) {
        Raw("\\x22,", 5);
      } else {
        Raw("\",", 2);
      }
    }
    if (operand) {
      Raw("[0,", 3);
      Raw(operand, operandLength);
      Raw("],", 2);
    } else {
      Raw("[1],", 4);
    }
    itemStart = next;
    copied = next;
    itemOut = Offset();
    if (twice) {
      Raw("\\x22", 4);
    } else {
      Raw("\"", 1);
    }
  }

  // Opens a text item at text[at]: its opening quote is written ahead and
  // taken back if the item stays empty.
  void StartItem(const char* text, size_t at) {
    (void)text;
    itemStart = at;
    copied = at;
    backslash = false;
    itemOut = Offset();
    if (twice) {
      Room(4);
      Raw("\\x22", 4);
    } else {
      Room(1);
      Raw("\"", 1);
    }
  }

  // Closes the text item that runs up to text[at].
  void EndItem(const char* text, size_t at) {
    if (at == itemStart) {
      cursor = begin + itemOut;
      return;
    }
    if (backslash) {
      // Written again in full: the single encoding, then the record's.
      cursor = begin + itemOut;
      const std::string_view part(text + itemStart, at - itemStart);
      out.resize(Offset());
      if (twice) {
        scratch.clear();
        Rewrite::AppendStringCode2(part, scratch);
        out.append("\\x22", 4);
        Rewrite::AppendStringCode2(scratch, out);
        out.append("\\x22,", 5);
      } else {
        out += '"';
        Rewrite::AppendStringCode2(part, out);
        out.append("\",", 2);
      }
      Acquire(out.size(), 256);
      return;
    }
    Copy(text + copied, at - copied);
    if (twice) {
      Room(5);
      Raw("\\x22,", 5);
    } else {
      Room(2);
      Raw("\",", 2);
    }
  }

  std::string& out;
  std::string& scratch;
  char* begin;
  char* cursor;
  char* limit;
  size_t itemStart = 0;  // text offset where the open item begins
  size_t copied = 0;     // text offset up to which the item is written
  size_t itemOut = 0;    // output offset of the item's opening quote
  bool backslash = false;
};

}  // namespace

void AppendDoublyEncodedCssItems(const std::string& text, std::string& out,
                                 std::string& scratch) {
  // Up to the first NUL, as the cut of an encoded text stops there (the
  // encoding leaves NUL alone).
  const std::string_view all(text.c_str());
  ItemWriter<true> writer(out, scratch, all.size() + all.size() / 4);
  writer.Write(all);
}

void AppendEncodedCssItems(const std::string& text, std::string& out) {
  const std::string_view all(text.c_str());
  std::string scratch;
  ItemWriter<false> writer(out, scratch, all.size() + all.size() / 8);
  writer.Write(all);
}

bool IsFloat(const std::string& text) { return IsPlainDecimal(text); }

}  // namespace QZML
