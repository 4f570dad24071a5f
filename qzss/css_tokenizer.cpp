/*
 * Builds the tokenizer's transition table and runs it. InitTransitTable fills one row per state (a
 * column per byte, plus a default column) and then folds the default into 256-byte resolved rows.
 * Step walks these rows byte by byte, reading action bits that say whether to take, skip, re-read
 * or emit each byte, and appends tokens through the TokenList sink. GetTokens sends short texts
 * that start in state 1 to the direct scanner instead, and both paths report unexpected bytes with
 * the same Unexpected message. The table must be built before Step runs, which GetTokens ensures
 * by calling InitTransitTable first.
 */
#include "qzss/css_tokenizer.h"

#include <cstring>

#include "qzss/css_token_scan.h"

namespace QZSS {

namespace {

using namespace TokenScan;

using Row = uint32_t[Tokenizer::kColumns];

// Later calls overwrite earlier ones, so the order of the calls in InitTransitTable matters: "{"
// is set to literal|1 as punctuation and then to literal|4.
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

// The row that reads an at-rule prelude; Step switches to it after "@media" and the keyframes
// names.
const int kPreludeState = 24;

// The "unexpected" message for byte `c` at `pos`, on `line` and `column`.
std::string Unexpected(const std::string& fileName, size_t pos, uint8_t c, int line, int column) {
  // Position and column are both 1-based: position 2 prints as "at pos 3".
  std::string errorText =
      fileName + "(" + std::to_string(line) + ":" + std::to_string(column) + "): unexpected `";
  errorText += char(c);
  errorText += "` at pos " + std::to_string(pos + 1);
  if (pos == 0 && (c == 0xFF || c == 0xFE)) {
    errorText += " (shoud you check if there's any BOM at the begin of file)";
  }
  return errorText;
}

// A token list as the sink of a scan.
struct TokenList {
  std::vector<Token>* tokens;

  void Emit(int kind, const char* chars, size_t offset, size_t length, int line, int column) {
    tokens->emplace_back();
    Token& token = tokens->back();
    token.kind = kind;
    // chars points into the scanned text, or into DIRECTIVES for a keyword, and is not a copy.
    token.chars = chars;
    token.offset = int(offset);
    token.length = int(length);
    token.line = line;
    token.column = column;
  }
};

}  // namespace

// A literal names itself; other kinds return a fixed placeholder, and the end of input reads as
// "$".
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

// Static tables shared by every Tokenizer; they start zeroed, and 0 means no entry.
uint32_t Tokenizer::TT[Tokenizer::kStateCount][Tokenizer::kColumns];
uint32_t Tokenizer::resolved[Tokenizer::kStateCount][256];

// Keyword returns indices into this array, and keyword tokens point at these strings.
const char* const Tokenizer::DIRECTIVES[] = {
    "@import",   "@charset",       "@media",      "@keyframes",       "@-webkit-keyframes",
    "nth-child", "nth-last-child", "nth-of-type", "nth-last-of-type",
};
const int Tokenizer::DIRECTIVES_COUNT = int(sizeof(DIRECTIVES) / sizeof(DIRECTIVES[0]));

void Tokenizer::InitTransitTable() {
  // Built once; a local static's guard keeps that safe across threads.
  static const bool built = [] {
    // An entry with no action bits only moves to the state held in its low 16 bits.
    const uint32_t take = 0;
    const uint32_t literal = kEmitWith | kKindLiteral;
    // The extra column used for any byte whose own entry is 0.
    const uint32_t kDefault = 256;

    // 1: between rules.
    Row& s1 = TT[1];
    s1[kDefault] = kError;
    // Byte 0 is the end marker, and taking it in state 1 ends the loop with status 0, so input may
    // end between rules.
    s1[0] = take | 1;
    SetAll(s1, kPunctuation, literal | 1);
    SetAll(s1, kBlanks, kSkip | 1);
    s1[uint8_t('"')] = take | 6;
    s1[uint8_t('#')] = take | 3;
    s1[uint8_t('$')] = kEmitWith | kKindDollar | 1;
    s1[uint8_t('\'')] = take | 7;
    SetAll(s1, kNameChars, take | 2);
    // The slash is skipped, and state 15 then decides whether it starts a comment.
    s1[uint8_t('/')] = kSkip | 15;
    SetAll(s1, kDigits, take | 5);
    s1[uint8_t('@')] = take | 23;
    s1[uint8_t('{')] = literal | 4;

    // 2: name; 3: id.
    SetAll(TT[2], kNameChars, take | 2);
    SetAll(TT[2], kDigits, take | 2);
    // At the first non-name byte the name is emitted and that byte is read again in state 1: "ab{"
    // gives "ab", then "{" as a literal.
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
    // The value is emitted trimmed, and ";" or "}" is read again in state 4, which emits it as a
    // literal.
    SetAll(TT[9], ";}", kEmitBefore | kKindValue | kTrim | kReRead | 4);
    TT[9][kDefault] = take | 9;
    TT[10][uint8_t('"')] = take | 12;
    TT[10][uint8_t('\'')] = take | 14;
    // Parentheses do not nest: a second "(" stays in state 10, and the first ")" returns to the
    // value.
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
    // An "@" not followed by a name character is emitted alone as a literal.
    TT[23][kDefault] = kEmitBefore | kKindLiteral | kReRead | 1;

    // 24: at-rule prelude; 25: its brace.
    TT[24][0] = kError;
    // The trimmed prelude is emitted before "{", which state 25 then emits as a literal before
    // returning to state 1.
    TT[24][uint8_t('{')] = kEmitBefore | kKindMulti | kTrim | kReRead | 25;
    TT[24][kDefault] = take | 24;
    TT[25][uint8_t('{')] = literal | 1;
    TT[25][kDefault] = kError;

    // Folding in the default column makes each lookup a single index; a byte with neither its own
    // entry nor a default stays 0 and gives "no transition".
    for (int state = 0; state < kStateCount; ++state) {
      for (int c = 0; c < 256; ++c) {
        resolved[state][c] = TT[state][c] != 0 ? TT[state][c] : TT[state][kDefault];
      }
    }
    return true;
  }();
  (void)built;
}

// A null pointer becomes empty text; the tokenizer copies the string into `owned` and views that
// copy.
Tokenizer::Tokenizer(const char* text, const std::string& fileName)
    : owned(text ? text : ""), text(owned), fileName(fileName) {}

// Views the caller's bytes up to the first NUL without copying, so the caller must keep them alive
// while the tokens are in use.
Tokenizer::Tokenizer(std::string_view text, const std::string& fileName)
    : text(text.substr(0, text.find('\0'))), fileName(fileName) {}

int Tokenizer::GetTokens(std::vector<Token>& tokens, std::string& errorText, int initialState) {
  InitTransitTable();
  // An initial state of zero or below means state 1.
  const int state = initialState > 0 ? initialState : 1;
  // The direct scan starts only in state 1, only for texts within kDirectLimit and only when
  // `direct` is set; every other call uses the table.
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
  TokenList list{&tokens};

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
    // Counts steps so that a table entry looping in place fails instead of running forever.
    if (++steps > kStepLimit) {
      errorText = "something must be wrong";
      return -1;
    }
    // Both constructors cut the text at a NUL, so 0 appears here only as the end marker.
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
      // The run is counted as one step per byte, as if stepped byte by byte.
      steps += long(next - pos - 1);
      if (steps > kStepLimit) {
        errorText = "something must be wrong";
        return -1;
      }
      // Skipped runs move the token start past themselves, so blanks never begin a token.
      if (entry & kSkip) start = next;
      pos = next;
      continue;
    }
    if (entry == kError) {
      int line = 0, column = 0;
      lines.Locate(pos, line, column);
      errorText = Unexpected(fileName, pos, c, line, column);
      return -1;
    }
    int next = int(entry & 0xFFFFu);

    if (entry & (kEmitWith | kEmitBefore)) {
      // Emit-with includes the current byte and emit-before stops before it; the clamp matters
      // when pos is len, the end marker.
      size_t end = (entry & kEmitWith) ? pos + 1 : pos;
      if (end > len) end = len;
      // Empty spans are not emitted, and neither is a value that trims to nothing.
      if (start < end) {
        size_t s = start, t = end;
        if (entry & kTrim) {
          while (s < t && IsTrimmed(data[s])) ++s;
          while (t > s && IsTrimmed(data[t - 1])) --t;
        }
        int kind = kindOfFlags[(entry >> 18) & 0xFFu];
        const char* chars = data + s;
        // A name that is a keyword becomes a literal pointing into DIRECTIVES. "@media" also
        // switches to state 24, so the byte after it is read again as the start of the prelude.
        if (kind == Token::kName) {
          bool prelude = false;
          const int keyword = Keyword(std::string_view(chars, t - s), prelude);
          if (prelude) next = kPreludeState;
          if (keyword >= 0) kind = Token::kLiteral, chars = DIRECTIVES[keyword];
        }
        int line = 0, column = 0;
        lines.Locate(s, line, column);
        list.Emit(kind, chars, s, t - s, line, column);
        // The next token begins after the emitted bytes; with kReRead the current byte is its
        // first.
        start = end;
      }
    }

    const size_t current = pos;
    if (!(entry & kReRead)) ++pos;
    // After a skip, the token start moves past the skipped byte.
    if (entry & kSkip) start = current + 1;
    state = next;
  }
  return 0;
}


// Unexpected bytes found by the direct scan are reported with the same text as Step's kError case,
// so both paths give one message for one input.
int Tokenizer::Scan(std::vector<Token>& tokens, std::string& errorText) {
  TokenList list{&tokens};
  ScanError error;
  if (TokenScan::Scan(text, list, error) == 0) return 0;
  errorText = Unexpected(fileName, error.pos, error.byte, error.line, error.column);
  return -1;
}

}  // namespace QZSS
