#include "qzss/css_tokenizer.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace QZSS {

namespace {

const char kNameChars[] = ".abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-";
const char kDigits[] = "0123456789";
const char kBlanks[] = " \n\t\r";
const char kPunctuation[] = "#*,{}[]:()~=|>\"+^@;";

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool IsTrimmed(char c) { return c == ' ' || c == '\r' || c == '\n'; }

using Row = uint32_t[Tokenizer::kColumns];

void SetAll(Row& row, const char* chars, uint32_t entry) {
  for (const char* p = chars; *p; ++p) row[uint8_t(*p)] = entry;
}

// The kind bits in their order of precedence.
int KindOf(uint32_t entry) {
  if (entry & Tokenizer::kKindValue) return Token::kValue;
  if (entry & Tokenizer::kKindName) return Token::kName;
  if (entry & Tokenizer::kKindMulti) return Token::kMultiExpr;
  if (entry & Tokenizer::kKindId) return Token::kId;
  if (entry & Tokenizer::kKindDollar) return Token::kDollar;
  return Token::kLiteral;
}

// KindOf for each value of the action bits 18 to 25, the kind bits among them.
const int* KindsOfFlags() {
  static const struct Table {
    int kinds[256];
    Table() {
      for (uint32_t bits = 0; bits < 256; ++bits) kinds[bits] = KindOf(bits << 18);
    }
  } table;
  return table.kinds;
}

// Names after which the at-rule prelude (state 24) is read.
bool OpensPrelude(std::string_view name) {
  return EqualsIgnoreCase(name, "@media") || EqualsIgnoreCase(name, "@keyframes") ||
         EqualsIgnoreCase(name, "@-webkit-keyframes");
}

const int kPreludeState = 24;

// Byte classes of the states the direct scan writes out, from the same
// character sets as the table.
struct ByteClasses {
  enum : uint8_t {
    kOther,      // no transition: unexpected
    kBlank,      // skipped
    kNameStart,  // starts a name (a property name inside a block)
    kDigit,      // starts a number
    kPunct,      // a one-byte literal
    kOpen,       // "{": a literal that opens a block
    kClose,      // "}" in a block: a literal that closes it
    kColon,      // ":" in a block: a literal before a value
    kSemicolon,  // ";" in a block: a literal
    kQuote,      // a quoted string
    kHash,       // "#" and a name
    kAt,         // "@", alone or starting a name
    kDollar,     // "$"
    kSlash,      // "/": a comment or a dropped byte
  };
  uint8_t rules[256] = {};      // between rules
  uint8_t block[256] = {};      // in a declaration block
  bool blank[256] = {};         // skipped between tokens
  bool nameStart[256] = {};     // name characters
  bool name[256] = {};          // name characters and digits
  bool propertyEnd[256] = {};   // what may follow a property name
  bool valueStop[256] = {};     // bytes a value does not simply take
  bool parenStop[256] = {};     // the same inside parentheses

  ByteClasses() {
    auto set = [](uint8_t* row, const char* chars, uint8_t value) {
      for (const char* p = chars; *p; ++p) row[uint8_t(*p)] = value;
    };
    auto mark = [](bool* row, const char* chars) {
      for (const char* p = chars; *p; ++p) row[uint8_t(*p)] = true;
    };
    set(rules, kPunctuation, kPunct);
    set(rules, kBlanks, kBlank);
    set(rules, kNameChars, kNameStart);
    set(rules, kDigits, kDigit);
    set(rules, "\"'", kQuote);
    set(rules, "#", kHash);
    set(rules, "@", kAt);
    set(rules, "$", kDollar);
    set(rules, "/", kSlash);
    set(rules, "{", kOpen);
    set(block, kBlanks, kBlank);
    set(block, kNameChars, kNameStart);
    set(block, "/", kSlash);
    set(block, ":", kColon);
    set(block, ";", kSemicolon);
    set(block, "}", kClose);
    mark(blank, kBlanks);
    mark(nameStart, kNameChars);
    mark(name, kNameChars);
    mark(name, kDigits);
    mark(propertyEnd, kBlanks);
    mark(propertyEnd, ":;}");
    mark(valueStop, "\"'(;}");
    mark(parenStop, "\"')");
  }
};

const ByteClasses& Classes() {
  static const ByteClasses classes;
  return classes;
}

// The first position from `pos` whose byte is in `table`, or len; four bytes
// a turn while four remain.
inline size_t FindIn(const bool* table, const char* data, size_t pos, size_t len) {
  while (pos + 4 <= len) {
    if (table[uint8_t(data[pos])]) return pos;
    if (table[uint8_t(data[pos + 1])]) return pos + 1;
    if (table[uint8_t(data[pos + 2])]) return pos + 2;
    if (table[uint8_t(data[pos + 3])]) return pos + 3;
    pos += 4;
  }
  while (pos < len && !table[uint8_t(data[pos])]) ++pos;
  return pos;
}

// The first position from `pos` whose byte is not in `table`, or len.
inline size_t SkipIn(const bool* table, const char* data, size_t pos, size_t len) {
  while (pos + 4 <= len) {
    if (!table[uint8_t(data[pos])]) return pos;
    if (!table[uint8_t(data[pos + 1])]) return pos + 1;
    if (!table[uint8_t(data[pos + 2])]) return pos + 2;
    if (!table[uint8_t(data[pos + 3])]) return pos + 3;
    pos += 4;
  }
  while (pos < len && table[uint8_t(data[pos])]) ++pos;
  return pos;
}

// SkipIn for ByteClasses::name (`digits`) or nameStart: ASCII letters, ".",
// "_", "-" and perhaps digits, sixteen bytes at a time where the machine has
// SSE2.
inline size_t SkipName(const ByteClasses& classes, bool digits, const char* data, size_t pos,
                       size_t len) {
#ifdef __SSE2__
  const __m128i caseBit = _mm_set1_epi8(0x20), a = _mm_set1_epi8('a'), z = _mm_set1_epi8(25);
  const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
  const __m128i dot = _mm_set1_epi8('.'), under = _mm_set1_epi8('_'), dash = _mm_set1_epi8('-');
  for (; pos + 16 <= len; pos += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    // Letters: with the case bit set, at most 25 above "a" (unsigned).
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(x, caseBit), a);
    __m128i ok = _mm_cmpeq_epi8(_mm_min_epu8(letter, z), letter);
    if (digits) {  // at most 9 above "0"
      const __m128i digit = _mm_sub_epi8(x, zero);
      ok = _mm_or_si128(ok, _mm_cmpeq_epi8(_mm_min_epu8(digit, nine), digit));
    }
    ok = _mm_or_si128(ok, _mm_or_si128(_mm_cmpeq_epi8(x, dot), _mm_cmpeq_epi8(x, under)));
    ok = _mm_or_si128(ok, _mm_cmpeq_epi8(x, dash));
    const unsigned miss = ~unsigned(_mm_movemask_epi8(ok)) & 0xFFFFu;
    if (miss) return pos + size_t(__builtin_ctz(miss));
  }
#endif
  return SkipIn(digits ? classes.name : classes.nameStart, data, pos, len);
}

// FindIn for ByteClasses::valueStop (`paren` false) or parenStop (true):
// values are the longest runs, so sixteen bytes at a time where the machine
// has SSE2, one compare per byte of the set.
inline size_t FindValueStop(const ByteClasses& classes, bool paren, const char* data, size_t pos,
                            size_t len) {
#ifdef __SSE2__
  const __m128i dq = _mm_set1_epi8('"'), sq = _mm_set1_epi8('\'');
  const __m128i first = _mm_set1_epi8(paren ? ')' : '('), semi = _mm_set1_epi8(paren ? ')' : ';');
  const __m128i close = _mm_set1_epi8(paren ? ')' : '}');
  for (; pos + 16 <= len; pos += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(x, dq), _mm_cmpeq_epi8(x, sq));
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(x, first), _mm_cmpeq_epi8(x, semi)));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, close));
    const unsigned mask = unsigned(_mm_movemask_epi8(hit));
    if (mask) return pos + size_t(__builtin_ctz(mask));
  }
#endif
  return FindIn(paren ? classes.parenStop : classes.valueStop, data, pos, len);
}

// Lines and columns of byte offsets that never go back: tokens in order, then
// perhaps the error. One memchr per line finds the next line break; an offset
// before it needs no search.
class LineIndex {
 public:
  LineIndex(const char* data, size_t len) : data(data), len(len), lineEnd(NextBreak(0)) {}

  void Locate(size_t at, int& atLine, int& atColumn) {
    while (lineEnd < at) {
      ++line;
      lineStart = lineEnd + 1;
      lineEnd = NextBreak(lineStart);
    }
    atLine = line;
    atColumn = int(at - lineStart) + 1;
  }

 private:
  size_t NextBreak(size_t from) const {
    if (from >= len) return len;
    const void* nl = std::memchr(data + from, '\n', len - from);
    return nl ? size_t(static_cast<const char*>(nl) - data) : len;
  }

  const char* data;
  size_t len;
  int line = 1;
  size_t lineStart = 0;  // first byte of `line`
  size_t lineEnd;        // the line break ending `line`, or len
};

// Appends a token of `kind` for the bytes [s, t) of `data`.
inline Token& Emit(std::vector<Token>& tokens, int kind, const char* data, size_t s, size_t t,
                   LineIndex& lines) {
  tokens.emplace_back();
  Token& token = tokens.back();
  token.kind = kind;
  token.offset = int(s);
  token.length = int(t - s);
  lines.Locate(s, token.line, token.column);
  token.chars = data + s;
  return token;
}

// Turns the name `token` into a keyword literal when it is one; returns
// whether the at-rule prelude is read next.
inline bool ApplyKeyword(Token& token) {
  const std::string_view tokenText(token.chars, size_t(token.length));
  // Keywords are words of letters and dashes starting with "@" or "n".
  if (tokenText.size() < 6 || (tokenText[0] != '@' && LowerAscii(tokenText[0]) != 'n')) {
    return false;
  }
  const bool prelude = OpensPrelude(tokenText);
  for (int k = 0; k < Tokenizer::DIRECTIVES_COUNT; ++k) {
    if (EqualsIgnoreCase(tokenText, Tokenizer::DIRECTIVES[k])) {
      token.kind = Token::kLiteral;
      token.chars = Tokenizer::DIRECTIVES[k];
      break;
    }
  }
  return prelude;
}

// The "unexpected" message for byte `c` at `pos`.
std::string Unexpected(const std::string& fileName, size_t pos, uint8_t c, LineIndex& lines) {
  int line = 0, column = 0;
  lines.Locate(pos, line, column);
  std::string errorText =
      fileName + "(" + std::to_string(line) + ":" + std::to_string(column) + "): unexpected `";
  errorText += char(c);
  errorText += "` at pos " + std::to_string(pos + 1);
  if (pos == 0 && (c == 0xFF || c == 0xFE)) {
    errorText += " (shoud you check if there's any BOM at the begin of file)";
  }
  return errorText;
}

}  // namespace

std::string_view Token::GetTokenName() const {
  switch (kind) {
    case kLiteral:
      return GetLiteral();
    case kValue:
      return "$VALUE";
    case kString:
      return "$STRING";
    case kName:
      return "$NAME";
    case kId:
      return "$ID";
    case kMultiExpr:
      return "$MULTI_EXPR";
    case kDollar:
      return "$$";
    case kEnd:
      return "$";
  }
  return "$";  // any other number reads as the end of input
}

uint32_t Tokenizer::TT[Tokenizer::kStateCount][Tokenizer::kColumns];
uint32_t Tokenizer::resolved[Tokenizer::kStateCount][256];

const char* const Tokenizer::DIRECTIVES[] = {
    "@import",   "@charset",       "@media",      "@keyframes",       "@-webkit-keyframes",
    "nth-child", "nth-last-child", "nth-of-type", "nth-last-of-type",
};
const int Tokenizer::DIRECTIVES_COUNT = int(sizeof(DIRECTIVES) / sizeof(DIRECTIVES[0]));

void Tokenizer::InitTransitTable() {
  static bool initialized = false;
  if (initialized) return;
  initialized = true;

  const uint32_t take = 0;
  const uint32_t literal = kEmitWith | kKindLiteral;
  const uint32_t kDefault = 256;

  // 1: between rules.
  Row& s1 = TT[1];
  s1[kDefault] = kError;
  s1[0] = take | 1;
  SetAll(s1, kPunctuation, literal | 1);
  SetAll(s1, kBlanks, kSkip | 1);
  s1[uint8_t('"')] = take | 6;
  s1[uint8_t('#')] = take | 3;
  s1[uint8_t('$')] = kEmitWith | kKindDollar | 1;
  s1[uint8_t('\'')] = take | 7;
  SetAll(s1, kNameChars, take | 2);
  s1[uint8_t('/')] = kSkip | 15;
  SetAll(s1, kDigits, take | 5);
  s1[uint8_t('@')] = take | 23;
  s1[uint8_t('{')] = literal | 4;

  // 2: name; 3: id.
  SetAll(TT[2], kNameChars, take | 2);
  SetAll(TT[2], kDigits, take | 2);
  TT[2][kDefault] = kEmitBefore | kKindName | kReRead | 1;
  SetAll(TT[3], kNameChars, take | 3);
  SetAll(TT[3], kDigits, take | 3);
  TT[3][kDefault] = kEmitBefore | kKindId | kReRead | 1;

  // 4: declaration block.
  Row& s4 = TT[4];
  s4[kDefault] = kError;
  SetAll(s4, kBlanks, kSkip | 4);
  SetAll(s4, kNameChars, take | 8);
  s4[uint8_t('/')] = kSkip | 18;
  s4[uint8_t(':')] = literal | 9;
  s4[uint8_t(';')] = literal | 4;
  s4[uint8_t('}')] = literal | 1;

  // 5: number.
  TT[5][uint8_t('%')] = kEmitWith | kKindName | 1;
  SetAll(TT[5], kNameChars, take | 5);
  SetAll(TT[5], kDigits, take | 5);
  TT[5][kDefault] = kEmitBefore | kKindValue | kReRead | 1;

  // 6, 7: quoted strings between rules (no escapes).
  TT[6][uint8_t('"')] = kEmitWith | kKindValue | 1;
  TT[6][kDefault] = take | 6;
  TT[7][uint8_t('\'')] = kEmitWith | kKindValue | 1;
  TT[7][kDefault] = take | 7;

  // 8: property name.
  TT[8][kDefault] = kError;
  SetAll(TT[8], kBlanks, kEmitBefore | kKindName | kReRead | 4);
  SetAll(TT[8], ":;}", kEmitBefore | kKindName | kReRead | 4);
  SetAll(TT[8], kNameChars, take | 8);

  // 9: value; 10: inside parentheses; 11-14: quotes inside a value.
  TT[9][uint8_t('"')] = take | 11;
  TT[9][uint8_t('\'')] = take | 13;
  TT[9][uint8_t('(')] = take | 10;
  SetAll(TT[9], ";}", kEmitBefore | kKindValue | kTrim | kReRead | 4);
  TT[9][kDefault] = take | 9;
  TT[10][uint8_t('"')] = take | 12;
  TT[10][uint8_t('\'')] = take | 14;
  TT[10][uint8_t(')')] = take | 9;
  TT[10][kDefault] = take | 10;
  TT[11][uint8_t('"')] = take | 9;
  TT[11][kDefault] = take | 11;
  TT[12][uint8_t('"')] = take | 10;
  TT[12][kDefault] = take | 12;
  TT[13][uint8_t('\'')] = take | 9;
  TT[13][kDefault] = take | 13;
  TT[14][uint8_t('\'')] = take | 10;
  TT[14][kDefault] = take | 14;

  // 15-17: slash and comment between rules.
  TT[15][uint8_t('*')] = take | 16;
  TT[15][kDefault] = kSkip | 1;
  TT[16][uint8_t('*')] = take | 17;
  TT[16][kDefault] = take | 16;
  TT[17][uint8_t('*')] = kReRead | 16;
  TT[17][uint8_t('/')] = kSkip | 1;
  TT[17][kDefault] = take | 16;

  // 18-20: slash and comment inside a block.
  TT[18][uint8_t('*')] = take | 19;
  TT[18][kDefault] = kSkip | 4;
  TT[19][uint8_t('*')] = take | 20;
  TT[19][kDefault] = take | 19;
  TT[20][uint8_t('*')] = kReRead | 19;
  TT[20][uint8_t('/')] = kSkip | 4;
  TT[20][kDefault] = take | 19;

  // 23: after "@".
  SetAll(TT[23], kNameChars, take | 2);
  TT[23][kDefault] = kEmitBefore | kKindLiteral | kReRead | 1;

  // 24: at-rule prelude; 25: its brace.
  TT[24][0] = kError;
  TT[24][uint8_t('{')] = kEmitBefore | kKindMulti | kTrim | kReRead | 25;
  TT[24][kDefault] = take | 24;
  TT[25][uint8_t('{')] = literal | 1;
  TT[25][kDefault] = kError;

  for (int state = 0; state < kStateCount; ++state) {
    for (int c = 0; c < 256; ++c) {
      resolved[state][c] = TT[state][c] != 0 ? TT[state][c] : TT[state][kDefault];
    }
  }
}

Tokenizer::Tokenizer(const char* text, const std::string& fileName)
    : owned(text ? text : ""), text(owned), fileName(fileName) {}

Tokenizer::Tokenizer(std::string_view text, const std::string& fileName)
    : text(text.substr(0, text.find('\0'))), fileName(fileName) {}

int Tokenizer::GetTokens(std::vector<Token>& tokens, std::string& errorText, int initialState) {
  InitTransitTable();
  const int state = initialState > 0 ? initialState : 1;
  if (direct && state == 1 && text.size() <= size_t(kDirectLimit)) return Scan(tokens, errorText);
  return Step(tokens, errorText, state);
}

int Tokenizer::Step(std::vector<Token>& tokens, std::string& errorText, int state) {
  const char* data = text.data();
  const size_t len = text.size();
  size_t pos = 0;    // position of the byte read in this step (len: end marker)
  size_t start = 0;  // first byte of the current token
  long steps = 0;
  LineIndex lines(data, len);

  // Every state the table leads to is a row of it; only the first may not be.
  const int* kindOfFlags = KindsOfFlags();
  if (state >= kStateCount) {
    // Not a row of the table: the first step has no transition.
    const uint8_t c = len ? uint8_t(data[0]) : 0;
    errorText = "no transition for " + std::to_string(state) + " with input ";
    errorText += char(c);
    return -1;
  }
  while (pos <= len) {
    if (++steps > kStepLimit) {
      errorText = "something must be wrong";
      return -1;
    }
    const uint8_t c = pos < len ? uint8_t(data[pos]) : 0;
    const uint32_t entry = resolved[state][c];
    if (entry == 0) {
      errorText = "no transition for " + std::to_string(state) + " with input ";
      errorText += char(c);
      return -1;
    }
    // Runs of bytes that stay in the state and are taken or skipped (names,
    // values, comments, blanks) go in one loop; they halved the tokenizer's
    // instructions.
    if ((entry == uint32_t(state) || entry == (kSkip | uint32_t(state))) && pos < len) {
      const uint32_t* row = resolved[state];
      size_t next = pos + 1;
      // Four bytes a turn while four remain, then one at a time.
      while (next + 4 <= len && row[uint8_t(data[next])] == entry &&
             row[uint8_t(data[next + 1])] == entry && row[uint8_t(data[next + 2])] == entry &&
             row[uint8_t(data[next + 3])] == entry) {
        next += 4;
      }
      while (next < len && row[uint8_t(data[next])] == entry) ++next;
      steps += long(next - pos - 1);
      if (steps > kStepLimit) {
        errorText = "something must be wrong";
        return -1;
      }
      if (entry & kSkip) start = next;
      pos = next;
      continue;
    }
    if (entry == kError) {
      errorText = Unexpected(fileName, pos, c, lines);
      return -1;
    }
    int next = int(entry & 0xFFFFu);

    if (entry & (kEmitWith | kEmitBefore)) {
      size_t end = (entry & kEmitWith) ? pos + 1 : pos;
      if (end > len) end = len;
      if (start < end) {
        size_t s = start, t = end;
        if (entry & kTrim) {
          while (s < t && IsTrimmed(data[s])) ++s;
          while (t > s && IsTrimmed(data[t - 1])) --t;
        }
        Token& token = Emit(tokens, kindOfFlags[(entry >> 18) & 0xFFu], data, s, t, lines);
        if (token.kind == Token::kName && ApplyKeyword(token)) next = kPreludeState;
        start = end;
      }
    }

    const size_t current = pos;
    if (!(entry & kReRead)) ++pos;
    if (entry & kSkip) start = current + 1;
    state = next;
  }
  return 0;
}

// The machine of the table from state 1, written out as byte loops: runs of
// one state are scanned with class tables and memchr, and tokens are made
// where the table would emit them, with the same kinds, texts, positions and
// messages. Below kDirectLimit bytes no step count is needed.
int Tokenizer::Scan(std::vector<Token>& tokens, std::string& errorText) {
  const char* data = text.data();
  const size_t len = text.size();
  const ByteClasses& classes = Classes();
  LineIndex lines(data, len);
  size_t pos = 0;
  // The end of the name whose first byte is before `from`.
  auto nameEnd = [&](size_t from) {
    return SkipName(classes, true, data, from, len);
  };
  // After "/" at `slash`: the position after the comment it opens, or after
  // the byte it drops; past len when the text ends first.
  auto skipSlash = [&](size_t slash) -> size_t {
    if (slash + 1 >= len) return len + 1;
    if (data[slash + 1] != '*') return slash + 2;
    for (size_t at = slash + 2; at + 1 < len; ++at) {
      const void* star = std::memchr(data + at, '*', len - 1 - at);
      if (!star) break;
      at = size_t(static_cast<const char*>(star) - data);
      if (data[at + 1] == '/') return at + 2;
    }
    return len + 1;
  };
  // The text of [s, t) without spaces, CR and LF at either end.
  auto trim = [&](size_t& s, size_t& t) {
    while (s < t && IsTrimmed(data[s])) ++s;
    while (t > s && IsTrimmed(data[t - 1])) --t;
  };

rules:
  for (;;) {
    pos = SkipIn(classes.blank, data, pos, len);
    if (pos == len) return 0;
    const uint8_t c = uint8_t(data[pos]);
    switch (classes.rules[c]) {
      case ByteClasses::kPunct:
        Emit(tokens, Token::kLiteral, data, pos, pos + 1, lines);
        ++pos;
        continue;
      case ByteClasses::kOpen:
        Emit(tokens, Token::kLiteral, data, pos, pos + 1, lines);
        ++pos;
        goto block;
      case ByteClasses::kAt:
        if (pos + 1 == len || !classes.nameStart[uint8_t(data[pos + 1])]) {
          Emit(tokens, Token::kLiteral, data, pos, pos + 1, lines);
          ++pos;
          continue;
        }
        [[fallthrough]];
      case ByteClasses::kNameStart: {
        const size_t end = nameEnd(pos + 1);
        Token& token = Emit(tokens, Token::kName, data, pos, end, lines);
        pos = end;
        if (ApplyKeyword(token)) goto prelude;
        continue;
      }
      case ByteClasses::kHash: {
        const size_t end = nameEnd(pos + 1);
        Emit(tokens, Token::kId, data, pos, end, lines);
        pos = end;
        continue;
      }
      case ByteClasses::kDigit: {
        const size_t end = nameEnd(pos + 1);
        // A number ending in "%" is a name.
        if (end < len && data[end] == '%') {
          Emit(tokens, Token::kName, data, pos, end + 1, lines);
          pos = end + 1;
        } else {
          Emit(tokens, Token::kValue, data, pos, end, lines);
          pos = end;
        }
        continue;
      }
      case ByteClasses::kDollar:
        Emit(tokens, Token::kDollar, data, pos, pos + 1, lines);
        ++pos;
        continue;
      case ByteClasses::kQuote: {
        // No escapes; an unterminated string is dropped.
        const void* quote = std::memchr(data + pos + 1, c, len - pos - 1);
        if (!quote) return 0;
        const size_t end = size_t(static_cast<const char*>(quote) - data) + 1;
        Emit(tokens, Token::kValue, data, pos, end, lines);
        pos = end;
        continue;
      }
      case ByteClasses::kSlash:
        pos = skipSlash(pos);
        if (pos > len) return 0;
        continue;
      default:
        errorText = Unexpected(fileName, pos, c, lines);
        return -1;
    }
  }

block:
  for (;;) {
    pos = SkipIn(classes.blank, data, pos, len);
    if (pos == len) {
      errorText = Unexpected(fileName, len, 0, lines);
      return -1;
    }
    const uint8_t c = uint8_t(data[pos]);
    switch (classes.block[c]) {
      case ByteClasses::kNameStart: {
        // Property names have no digits.
        const size_t end = SkipName(classes, false, data, pos + 1, len);
        const uint8_t after = end < len ? uint8_t(data[end]) : 0;
        if (!classes.propertyEnd[after]) {
          errorText = Unexpected(fileName, end, after, lines);
          return -1;
        }
        Token& token = Emit(tokens, Token::kName, data, pos, end, lines);
        pos = end;
        if (ApplyKeyword(token)) goto prelude;
        continue;
      }
      case ByteClasses::kColon:
        Emit(tokens, Token::kLiteral, data, pos, pos + 1, lines);
        ++pos;
        goto value;
      case ByteClasses::kSemicolon:
        Emit(tokens, Token::kLiteral, data, pos, pos + 1, lines);
        ++pos;
        continue;
      case ByteClasses::kClose:
        Emit(tokens, Token::kLiteral, data, pos, pos + 1, lines);
        ++pos;
        goto rules;
      case ByteClasses::kSlash:
        pos = skipSlash(pos);
        if (pos > len) return 0;
        continue;
      default:
        errorText = Unexpected(fileName, pos, c, lines);
        return -1;
    }
  }

value: {
  // Up to ";" or "}" outside quotes and parentheses (which do not nest); a
  // value the input ends in is dropped.
  const size_t start = pos;
  for (;;) {
    pos = FindValueStop(classes, false, data, pos, len);
    if (pos == len) return 0;
    const char c = data[pos];
    if (c == ';' || c == '}') break;
    if (c == '(') {
      for (++pos;;) {
        pos = FindValueStop(classes, true, data, pos, len);
        if (pos == len) return 0;
        const char inner = data[pos];
        if (inner == ')') break;
        const void* quote = std::memchr(data + pos + 1, inner, len - pos - 1);
        if (!quote) return 0;
        pos = size_t(static_cast<const char*>(quote) - data) + 1;
      }
      ++pos;
      continue;
    }
    const void* quote = std::memchr(data + pos + 1, c, len - pos - 1);
    if (!quote) return 0;
    pos = size_t(static_cast<const char*>(quote) - data) + 1;
  }
  if (start < pos) {
    // Perhaps empty once trimmed, and made all the same.
    size_t s = start, t = pos;
    trim(s, t);
    Emit(tokens, Token::kValue, data, s, t, lines);
  }
  goto block;
}

prelude: {
  // Up to "{", which must come.
  const void* brace = std::memchr(data + pos, '{', len - pos);
  if (!brace) {
    errorText = Unexpected(fileName, len, 0, lines);
    return -1;
  }
  const size_t end = size_t(static_cast<const char*>(brace) - data);
  if (pos < end) {
    size_t s = pos, t = end;
    trim(s, t);
    Emit(tokens, Token::kMultiExpr, data, s, t, lines);
  }
  Emit(tokens, Token::kLiteral, data, end, end + 1, lines);
  pos = end + 1;
  goto rules;
}
}

}  // namespace QZSS
