#include "exprparser/expr_tokenizer.h"

#include <cstring>

namespace DEDU2 {
namespace EXPRLib {

namespace {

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

// Whether a name is one of the keywords true, false, undefined and null.
bool IsKeyword(const char* bytes, size_t n) {
  switch (n) {
    case 4:
      return std::memcmp(bytes, "true", 4) == 0 || std::memcmp(bytes, "null", 4) == 0;
    case 5:
      return std::memcmp(bytes, "false", 5) == 0;
    case 9:
      return std::memcmp(bytes, "undefined", 9) == 0;
    default:
      return false;
  }
}

int KindOf(int32_t entry) {
  if (entry & T::kNumber) return kNumberToken;
  if (entry & T::kString) return kStringToken;
  if (entry & T::kName) return kNameToken;
  return kOperatorToken;
}

}  // namespace

const char* const kSymbolNames[] = {
    "$",  "$DECIMAL", "$STRING", "$VAR", "$KEYWORD", "!",   "!=", "!==", "%",   "&",
    "&&", "(",        ")",       "*",    "+",        ",",   "-",  ".",   "...", "/",
    ":",  "<",        "<<",      "<=",   "==",       "===", ">",  ">=",  ">>",  "?",
    "[",  "]",        "^",       "{",    "|",        "||",  "}",  "~",
};
static_assert(sizeof(kSymbolNames) / sizeof(kSymbolNames[0]) == kSymbolCount,
              "one name per token symbol");

int SymbolOfName(const char* name, size_t length) {
  for (int i = 0; i < kSymbolCount; ++i) {
    const char* candidate = kSymbolNames[i];
    if (length && candidate[0] == name[0] && std::strlen(candidate) == length &&
        std::memcmp(candidate, name, length) == 0) {
      return i;
    }
  }
  return kNoSymbol;
}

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

int Tokenizer::Scan(const char* bytes, size_t len, std::vector<Lexeme>& lexemes,
                    std::string& error) {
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
