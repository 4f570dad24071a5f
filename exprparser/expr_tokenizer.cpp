#include "exprparser/expr_tokenizer.h"

#include <cstring>

#include "exprparser/op_text.h"

namespace DEDU2 {
namespace EXPRLib {

namespace {

using optext::IsKeyword;

const char* const kKindNames[] = {"", "$DECIMAL", "$STRING", "$VAR", "$KEYWORD", "$"};
static_assert(sizeof(kKindNames) / sizeof(kKindNames[0]) == kTokenKindCount,
              "one grammar symbol per token kind");

// Symbol of each one-byte operator, kNoSymbol for other bytes.
struct SingleByteSymbols {
  int16_t symbol[256];
  SingleByteSymbols() {
    for (int16_t& s : symbol) s = kNoSymbol;
    for (int i = kFirstOperatorSymbol; i < kSymbolCount; ++i) {
      const char* name = kSymbolNames[i];
      if (name[1] == '\0') symbol[static_cast<unsigned char>(name[0])] = int16_t(i);
    }
  }
};
const SingleByteSymbols kSingleByte;

// The operators of two and three bytes, each with its bytes packed into one
// number (first byte lowest), so a lookup compares integers.
struct MultiByteSymbols {
  struct Entry {
    uint32_t packed;
    int16_t symbol;
  };
  Entry entries[kSymbolCount];
  int count = 0;
  MultiByteSymbols() {
    for (int i = kFirstOperatorSymbol; i < kSymbolCount; ++i) {
      const size_t n = std::strlen(kSymbolNames[i]);
      if (n >= 2 && n <= 3) entries[count++] = Entry{Pack(kSymbolNames[i], n), int16_t(i)};
    }
  }
  static uint32_t Pack(const char* bytes, size_t n) {
    uint32_t packed = 0;
    for (size_t i = n; i-- > 0;) packed = packed << 8 | static_cast<unsigned char>(bytes[i]);
    return packed;
  }
};
const MultiByteSymbols kMultiByte;

// Symbol of the operator text bytes[0, n).
int OperatorSymbol(const char* bytes, size_t n) {
  if (n == 1) return kSingleByte.symbol[static_cast<unsigned char>(bytes[0])];
  if (n > 3) return kNoSymbol;
  const uint32_t packed = MultiByteSymbols::Pack(bytes, n);
  for (int i = 0; i < kMultiByte.count; ++i) {
    if (kMultiByte.entries[i].packed == packed) return kMultiByte.entries[i].symbol;
  }
  return kNoSymbol;
}

const char kWhitespace[] = " \n\t\r";
const char kNameStart[] = "$abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
const char kDigits[] = "0123456789";
const char kSingleOperators[] = "+-*%^~()[],?:{}";

using T = Tokenizer;

// Entry written for every byte of `bytes` in `state`.
void Set(int state, const char* bytes, int32_t entry) {
  for (const char* p = bytes; *p; ++p) T::TT[state][static_cast<unsigned char>(*p)] = entry;
}
void SetByte(int state, unsigned char byte, int32_t entry) { T::TT[state][byte] = entry; }
void SetDefault(int state, int32_t entry) { T::TT[state][T::kDefaultColumn] = entry; }

// What a byte starts when it is read between tokens.
enum StartClass : uint8_t {
  kStartsBad,     // no token starts with it
  kStartsBlank,   // skipped
  kStartsName,    // a name or keyword
  kStartsDigit,   // a number
  kStartsSingle,  // an operator of one byte that begins no longer one
  kStartsDoubleQuote,
  kStartsSingleQuote,
  kStartsDot,     // ".", "..." or a fraction like ".5"
  kStartsSlash,   // "/" or a comment
  kStartsEquals,  // "==" or "==="
  kStartsBang,    // "!", "!=" or "!=="
  kStartsLess,    // "<", "<<" or "<="
  kStartsGreater, // ">", ">>" or ">="
  kStartsAmp,     // "&" or "&&"
  kStartsBar,     // "|" or "||"
};

struct ByteClasses {
  uint8_t start[256] = {};
  bool name[256] = {};   // bytes that continue a name
  bool digit[256] = {};
  ByteClasses() {
    for (const char* p = kWhitespace; *p; ++p) start[static_cast<unsigned char>(*p)] = kStartsBlank;
    for (const char* p = kNameStart; *p; ++p) {
      start[static_cast<unsigned char>(*p)] = kStartsName;
      name[static_cast<unsigned char>(*p)] = true;
    }
    for (const char* p = kDigits; *p; ++p) {
      start[static_cast<unsigned char>(*p)] = kStartsDigit;
      name[static_cast<unsigned char>(*p)] = true;
      digit[static_cast<unsigned char>(*p)] = true;
    }
    for (const char* p = kSingleOperators; *p; ++p) {
      start[static_cast<unsigned char>(*p)] = kStartsSingle;
    }
    start[static_cast<unsigned char>('"')] = kStartsDoubleQuote;
    start[static_cast<unsigned char>('\'')] = kStartsSingleQuote;
    start[static_cast<unsigned char>('.')] = kStartsDot;
    start[static_cast<unsigned char>('/')] = kStartsSlash;
    start[static_cast<unsigned char>('=')] = kStartsEquals;
    start[static_cast<unsigned char>('!')] = kStartsBang;
    start[static_cast<unsigned char>('<')] = kStartsLess;
    start[static_cast<unsigned char>('>')] = kStartsGreater;
    start[static_cast<unsigned char>('&')] = kStartsAmp;
    start[static_cast<unsigned char>('|')] = kStartsBar;
  }
};
const ByteClasses kClasses;

int KindOf(int32_t entry) {
  if (entry & T::kNumber) return kNumberToken;
  if (entry & T::kString) return kStringToken;
  if (entry & T::kName) return kNameToken;
  return kOperatorToken;
}

}  // namespace

const char* Token::GetTokenName() const {
  if (kind == kOperatorToken) return text;
  if (kind > kOperatorToken && kind < kTokenKindCount) return kKindNames[kind];
  return "$";
}

const char* Token::GetLiteral() const {
  if (kind == kOperatorToken) return text;
  if (kind == kEndToken) return "$";
  return literal.c_str();
}

int32_t Tokenizer::TT[Tokenizer::kStateCount][Tokenizer::kColumns];
int32_t Tokenizer::Next[Tokenizer::kStateCount][256];
uint8_t Tokenizer::Stay[Tokenizer::kStateCount][256];

Tokenizer::Tokenizer(const char* source, const char* /*fileName*/, int /*line*/, int /*column*/)
    : text(source) {}

void Tokenizer::InitTransitTable() {
  static bool initialised = false;
  if (initialised) return;
  initialised = true;

  const int32_t emitOp = kEmitThrough | kOperator;
  const int32_t emitOpBefore = kEmitBefore | kOperator | kReread;

  // 1: between tokens.
  SetByte(1, 0, 1 | kEmitBefore | kSkip);
  Set(1, kWhitespace, 1 | kSkip);
  SetByte(1, '!', 18);
  SetByte(1, '"', 6);
  Set(1, kNameStart, 13);
  Set(1, kSingleOperators, 1 | emitOp);
  SetByte(1, '&', 14);
  SetByte(1, '\'', 8);
  SetByte(1, '.', 3);
  SetByte(1, '/', 21);
  Set(1, kDigits, 10);
  SetByte(1, '<', 16);
  SetByte(1, '=', 12);
  SetByte(1, '>', 17);
  SetByte(1, '|', 15);
  SetDefault(1, -1);

  // 3, 4: ".", "..." or the fraction of a number like ".5".
  SetByte(3, '.', 4);
  Set(3, kDigits, 11);
  SetDefault(3, 1 | emitOpBefore);
  SetByte(4, '.', 1 | emitOp);
  SetDefault(4, -1);

  // 6-9: quoted strings; a raw newline closes the string without its quote.
  const int32_t cutString = 1 | kEmitBefore | kString | kSkip;
  SetByte(6, '\n', cutString);
  SetByte(6, '"', 1 | kEmitThrough | kString);
  SetByte(6, '\\', 7);
  SetDefault(6, 6);
  SetByte(7, '\n', cutString);
  SetDefault(7, 6);
  SetByte(8, '\n', cutString);
  SetByte(8, '\'', 1 | kEmitThrough | kString);
  SetByte(8, '\\', 9);
  SetDefault(8, 8);
  SetByte(9, '\n', cutString);
  SetDefault(9, 8);

  // 10, 11: numbers.
  SetByte(10, '.', 11);
  Set(10, kDigits, 10);
  SetDefault(10, 1 | kEmitBefore | kNumber | kReread);
  Set(11, kDigits, 11);
  SetDefault(11, 1 | kEmitBefore | kNumber | kReread);

  // 12: "=" must become "==" or "===".
  SetByte(12, '=', 19);
  SetDefault(12, -1);

  // 13: names and keywords.
  Set(13, kNameStart, 13);
  Set(13, kDigits, 13);
  SetDefault(13, 1 | kEmitBefore | kName | kReread);

  // 14-20: operators of two or three bytes; the longest match wins.
  SetByte(14, '&', 1 | emitOp);
  SetDefault(14, 1 | emitOpBefore);
  SetByte(15, '|', 1 | emitOp);
  SetDefault(15, 1 | emitOpBefore);
  Set(16, "<=", 1 | emitOp);
  SetDefault(16, 1 | emitOpBefore);
  Set(17, "=>", 1 | emitOp);
  SetDefault(17, 1 | emitOpBefore);
  SetByte(18, '=', 20);
  SetDefault(18, 1 | emitOpBefore);
  SetByte(19, '=', 1 | emitOp);
  SetDefault(19, 1 | emitOpBefore);
  SetByte(20, '=', 1 | emitOp);
  SetDefault(20, 1 | emitOpBefore);

  // 21-23: "/" or a block comment; an open comment swallows the rest.
  SetByte(21, '*', 22);
  SetDefault(21, 1 | emitOpBefore);
  SetByte(22, '*', 23);
  SetDefault(22, 22 | kSkip);
  SetByte(23, '*', 22 | kReread);
  SetByte(23, '/', 1 | kSkip);
  SetDefault(23, 22);

  // The entries as the scan reads them, the default already applied; and the
  // bytes that leave a state as it is, with or without moving the token start.
  for (int state = 0; state < kStateCount; ++state) {
    for (int c = 0; c < 256; ++c) {
      const int32_t entry = TT[state][c] != 0 ? TT[state][c] : TT[state][kDefaultColumn];
      Next[state][c] = entry;
      Stay[state][c] = c == 0 ? kLeaves
                       : entry != 0 && entry == state ? kStays
                       : entry == (state | kSkip) ? kStaysSkipping
                                                  : kLeaves;
    }
  }
}

int Tokenizer::GetTokens(std::vector<Token>& tokens, std::string& error) {
  std::vector<Lexeme> lexemes;
  // Tokens cut before a failure are appended as well.
  const int result = Scan(text.data(), text.size(), lexemes, error);
  tokens.reserve(tokens.size() + lexemes.size());
  for (const Lexeme& lexeme : lexemes) {
    tokens.emplace_back();
    Token& token = tokens.back();
    token.kind = lexeme.kind;
    const char* bytes = text.data() + lexeme.offset;
    if (token.kind == kOperatorToken) {
      const size_t n = lexeme.length;
      std::memcpy(token.text, bytes, n < sizeof(token.text) ? n : sizeof(token.text) - 1);
    } else {
      token.literal.assign(bytes, lexeme.length);
    }
  }
  return result;
}

namespace {

// The scan of a text short enough that the step limit cannot be reached (a
// byte is read at most twice, once more after a token that ends before it),
// written out by hand: the same tokens and messages as the table, token by
// token instead of byte by byte. `bytes[len]` reads as NUL; the bytes hold no
// NUL of their own.
//
// Each token takes at least one byte, so the lexemes go into an array with
// room for one per byte; `next` is moved past the lexemes written, also those
// cut before a failure.
// Inlined into ScanShortInto, where `next` is a local the compiler keeps in a
// register; through the caller's pointer it was loaded and stored around every
// write of the error text.
[[gnu::always_inline]] inline int ScanShortBody(const char* bytes, size_t len, Lexeme*& next,
                                                std::string& error) {
  auto at = [&](size_t i) -> unsigned char {
    return i < len ? static_cast<unsigned char>(bytes[i]) : 0;
  };
  auto emit = [&](int kind, int symbol, size_t start, size_t end) {
    *next++ = Lexeme{int16_t(symbol), int16_t(kind), uint32_t(start), uint32_t(end - start)};
  };
  auto op = [&](size_t start, size_t end) {
    emit(kOperatorToken, OperatorSymbol(bytes + start, end - start), start, end);
  };
  auto unexpected = [&](size_t i) {
    error = "unexpected `";
    error += static_cast<char>(at(i));
    error += "` at pos" + std::to_string(i);
    return -1;
  };
  auto digits = [&](size_t i) {
    while (i < len && kClasses.digit[static_cast<unsigned char>(bytes[i])]) ++i;
    return i;
  };
  size_t i = 0;
  while (i < len) {
    // A lone space between tokens, the commonest byte of all, takes no
    // dispatch.
    if (bytes[i] == ' ') {
      ++i;
      continue;
    }
    const size_t start = i;
    switch (kClasses.start[static_cast<unsigned char>(bytes[i])]) {
      case kStartsBad:
        return unexpected(i);
      case kStartsBlank:
        // Blanks come in runs (the spaces around operators and inside the braces).
        do {
          ++i;
        } while (i < len && kClasses.start[static_cast<unsigned char>(bytes[i])] == kStartsBlank);
        break;
      case kStartsName: {
        ++i;
        while (i < len && kClasses.name[static_cast<unsigned char>(bytes[i])]) ++i;
        if (IsKeyword(bytes + start, i - start)) {
          emit(kKeywordToken, kKeywordSymbol, start, i);
        } else {
          emit(kNameToken, kVarSymbol, start, i);
        }
        break;
      }
      case kStartsDigit:
        i = digits(i + 1);
        if (at(i) == '.') i = digits(i + 1);
        emit(kNumberToken, kDecimalSymbol, start, i);
        break;
      case kStartsSingle:
        op(start, ++i);
        break;
      case kStartsDoubleQuote:
      case kStartsSingleQuote: {
        // A raw newline ends the string without its quote; an open string at
        // the end of the text is dropped.
        const char quote = bytes[i++];
        for (;;) {
          if (i >= len) return 0;
          const char c = bytes[i];
          if (c == quote) {
            emit(kStringToken, kStringSymbol, start, ++i);
            break;
          }
          if (c == '\n') {
            emit(kStringToken, kStringSymbol, start, i++);
            break;
          }
          if (c == '\\') {
            ++i;
            if (i >= len) return 0;
            if (bytes[i] == '\n') {
              emit(kStringToken, kStringSymbol, start, i++);
              break;
            }
          }
          ++i;
        }
        break;
      }
      case kStartsDot:
        if (at(i + 1) == '.') {
          if (at(i + 2) != '.') return unexpected(i + 2);
          i += 3;
          op(start, i);
        } else if (kClasses.digit[at(i + 1)]) {
          i = digits(i + 1);
          emit(kNumberToken, kDecimalSymbol, start, i);
        } else {
          op(start, ++i);
        }
        break;
      case kStartsSlash:
        if (at(i + 1) != '*') {
          op(start, ++i);
          break;
        }
        // A comment; an open one swallows the rest of the text.
        i += 2;
        for (;;) {
          while (i < len && bytes[i] != '*') ++i;
          if (i >= len) return 0;
          while (i < len && bytes[i] == '*') ++i;
          if (i >= len) return 0;
          if (bytes[i] == '/') break;
        }
        ++i;
        break;
      case kStartsEquals:
        if (at(i + 1) != '=') return unexpected(i + 1);
        i += at(i + 2) == '=' ? 3 : 2;
        op(start, i);
        break;
      case kStartsBang:
        if (at(i + 1) == '=') {
          i += at(i + 2) == '=' ? 3 : 2;
        } else {
          ++i;
        }
        op(start, i);
        break;
      case kStartsLess:
        i += at(i + 1) == '<' || at(i + 1) == '=' ? 2 : 1;
        op(start, i);
        break;
      case kStartsGreater:
        i += at(i + 1) == '>' || at(i + 1) == '=' ? 2 : 1;
        op(start, i);
        break;
      case kStartsAmp:
        i += at(i + 1) == '&' ? 2 : 1;
        op(start, i);
        break;
      case kStartsBar:
        i += at(i + 1) == '|' ? 2 : 1;
        op(start, i);
        break;
    }
  }
  return 0;
}

int ScanShortInto(const char* bytes, size_t len, Lexeme*& out, std::string& error) {
  Lexeme* next = out;
  const int result = ScanShortBody(bytes, len, next, error);
  out = next;
  return result;
}

}  // namespace

int Tokenizer::ScanShort(const char* bytes, size_t len, Lexeme* lexemes, size_t& count,
                         std::string& error) {
  Lexeme* end = lexemes;
  const int result = ScanShortInto(bytes, len, end, error);
  count = size_t(end - lexemes);
  return result;
}

int Tokenizer::Scan(const char* bytes, size_t len, std::vector<Lexeme>& lexemes,
                    std::string& error) {
  if (IsShort(len)) {
    const size_t first = lexemes.size();
    lexemes.resize(first + len);
    size_t count = 0;
    const int result = ScanShort(bytes, len, lexemes.data() + first, count, error);
    lexemes.resize(first + count);
    return result;
  }
  InitTransitTable();
  size_t i = 0;
  size_t start = 0;
  int state = 1;
  int steps = 0;
  while (i <= len) {
    // A run of bytes that leave the state as it is (the inside of a name,
    // number, string or comment, or blanks) is passed over in a tight loop;
    // each byte still counts as a step, and the run stops short of the limit
    // so that the step past it fails below as it would byte by byte.
    if (Stay[state][i < len ? static_cast<unsigned char>(bytes[i]) : 0] != kLeaves) {
      const uint8_t* stay = Stay[state];
      const size_t room = size_t(kMaxSteps - steps);
      const size_t limit = len - i < room ? len : i + room;
      const size_t first = i;
      while (i < limit) {
        const uint8_t how = stay[static_cast<unsigned char>(bytes[i])];
        if (how == kLeaves) break;
        ++i;
        if (how == kStaysSkipping) start = i;
      }
      steps += int(i - first);
    }
    if (++steps > kMaxSteps) {
      error = "something must be wrong";
      return -1;
    }
    // Position len reads as the NUL that ends the text.
    const unsigned char c = i < len ? static_cast<unsigned char>(bytes[i]) : 0;
    const int32_t entry = Next[state][c];
    if (entry == 0) {
      error = "no transition for " + std::to_string(state) + " with input ";
      error += static_cast<char>(c);
      return -1;
    }
    if (entry == -1) {
      error = "unexpected `";
      error += static_cast<char>(c);
      error += "` at pos" + std::to_string(i);
      return -1;
    }
    if (entry & (kEmitThrough | kEmitBefore)) {
      // The token covers [start, end); emit-before leaves the current byte out.
      const size_t end = (entry & kEmitThrough) ? i + 1 : i;
      if (start < end) {
        Lexeme lexeme;
        int kind = KindOf(entry);
        const size_t n = end - start;
        const char* text = bytes + start;
        if (kind == kOperatorToken) {
          lexeme.symbol = int16_t(OperatorSymbol(text, n));
        } else if (kind == kNameToken && IsKeyword(text, n)) {
          kind = kKeywordToken;
          lexeme.symbol = kKeywordSymbol;
        } else {
          lexeme.symbol = int16_t(kind == kNumberToken   ? kDecimalSymbol
                                  : kind == kStringToken ? kStringSymbol
                                                         : kVarSymbol);
        }
        lexeme.kind = int16_t(kind);
        lexeme.offset = uint32_t(start);
        lexeme.length = uint32_t(n);
        lexemes.push_back(lexeme);
      }
      start = end;
    }
    // A re-read only follows a state entered by reading a byte, so i >= 1 here.
    if (entry & kReread) --i;
    if (entry & kSkip) start = i + 1;
    state = entry & kStateMask;
    ++i;
  }
  return 0;
}

}  // namespace EXPRLib
}  // namespace DEDU2
