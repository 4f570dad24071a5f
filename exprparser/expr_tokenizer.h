// Tokenizer of {{ }} expressions. A byte-driven state machine over one static
// table of 257 columns per state (256 byte values and the row's default); each
// entry holds the next state in its low 16 bits and action flags above them.
// The flags say where the pending token closes and which kind it gets, so the
// driver loop in Scan is the same for every token form. Texts too short to
// reach the step limit (every expression in practice) are cut by a
// hand-written scanner with the same tokens and messages, token by token.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace DEDU2 {
namespace EXPRLib {

// Token kinds, as stored in Token::kind.
enum TokenKind {
  kOperatorToken = 0,
  kNumberToken = 1,
  kStringToken = 2,
  kNameToken = 3,
  kKeywordToken = 4,
  kEndToken = 5,  // appended by the parser
  kTokenKindCount
};

// Grammar symbols of tokens (the terminals of the expression grammar), in the
// order of kSymbolNames. The parse table is indexed by these numbers.
enum TokenSymbol : int16_t {
  kEndSymbol = 0,  // "$"
  kDecimalSymbol,  // "$DECIMAL"
  kStringSymbol,   // "$STRING"
  kVarSymbol,      // "$VAR"
  kKeywordSymbol,  // "$KEYWORD"
  kFirstOperatorSymbol,
  kSymbolCount = kFirstOperatorSymbol + 33,
  kNoSymbol = -1,  // operator text outside the grammar
};

// The name of each TokenSymbol; operators are named by their text.
inline constexpr const char* kSymbolNames[] = {
    "$",  "$DECIMAL", "$STRING", "$VAR", "$KEYWORD", "!",   "!=", "!==", "%",   "&",
    "&&", "(",        ")",       "*",    "+",        ",",   "-",  ".",   "...", "/",
    ":",  "<",        "<<",      "<=",   "==",       "===", ">",  ">=",  ">>",  "?",
    "[",  "]",        "^",       "{",    "|",        "||",  "}",  "~",
};
static_assert(sizeof(kSymbolNames) / sizeof(kSymbolNames[0]) == kSymbolCount,
              "one name per token symbol");

// The symbol named `name`, or kNoSymbol. Usable in constant expressions: the
// parse table is built from the grammar's symbol names by the compiler.
constexpr int SymbolOfName(const char* name, size_t length) {
  for (int i = 0; i < kSymbolCount; ++i) {
    const char* candidate = kSymbolNames[i];
    if (length == 0 || candidate[0] != name[0]) continue;
    size_t n = 0;
    while (n < length && candidate[n] != '\0' && candidate[n] == name[n]) ++n;
    if (n == length && candidate[n] == '\0') return i;
  }
  return kNoSymbol;
}

// One token as the parser reads it: its symbol, kind and bytes in the text.
struct Lexeme {
  int16_t symbol;
  int16_t kind;  // a TokenKind
  uint32_t offset;
  uint32_t length;
};

// One expression token. Operators keep their text in `text`; numbers, strings,
// names and keywords keep their source bytes (quotes included) in `literal`.
struct Token {
  int kind = kOperatorToken;
  char text[8] = {};
  std::string literal;

  // Grammar symbol of the token: the operator text, "$DECIMAL", "$STRING",
  // "$VAR", "$KEYWORD", or "$" for the end (and any unknown kind).
  const char* GetTokenName() const;
  // The operator text, "$" for the end, otherwise the literal ("" without one).
  const char* GetLiteral() const;
};

class Tokenizer {
 public:
  enum { kStateCount = 24, kColumns = 257, kDefaultColumn = 256 };

  // Action flags of a table entry (bits above the next state).
  enum : int32_t {
    kEmitThrough = 0x10000,  // close the pending token including this byte
    kEmitBefore = 0x20000,   // close the pending token before this byte
    kOperator = 0x40000,     // marks operator entries; no effect
    kNumber = 0x80000,       // the closed token is a number
    kString = 0x100000,      // the closed token is a string
    kName = 0x200000,        // the closed token is a name (or a keyword)
    kReread = 0x400000,      // read this byte again in the next state
    kSkip = 0x800000,        // the next token starts after this byte
    kStateMask = 0xffff,
  };

  // Runs of more steps than this (one per byte read, re-reads included) fail.
  static const int kMaxSteps = 18898;

  // The transition table: 0 falls back to the row's default, -1 is an error.
  static int32_t TT[kStateCount][kColumns];

  // `fileName`, `line` and `column` are accepted for the caller's convenience
  // and not used.
  explicit Tokenizer(const char* text, const char* fileName = "", int line = 1, int column = 1);

  // Appends the tokens of the text; returns 0, or -1 with `error` set.
  int GetTokens(std::vector<Token>& tokens, std::string& error);

  // Fills TT the first time it is called.
  static void InitTransitTable();

  // Appends the lexemes of bytes[0, length), read as if a NUL followed them,
  // to `lexemes`; the bytes must hold no NUL. Returns 0, or -1 with `error`
  // set. GetTokens and the parser both cut tokens here.
  static int Scan(const char* bytes, size_t length, std::vector<Lexeme>& lexemes,
                  std::string& error);
  // Whether a text of `length` bytes is cut by the hand-written scanner.
  static bool IsShort(size_t length) { return 2 * (length + 1) <= size_t(kMaxSteps); }
  // Scan of a short text into lexemes[0, count): the array must have room for
  // `length` lexemes (a token takes at least one byte). On a failure `count`
  // holds the lexemes cut before it, as Scan appends them.
  static int ScanShort(const char* bytes, size_t length, Lexeme* lexemes, size_t& count,
                       std::string& error);

 private:
  // TT with each row's default applied (0 is still "no transition").
  static int32_t Next[kStateCount][256];
  // For each state and byte, whether reading the byte leaves the state as it
  // is: not (kLeaves), with no other effect (kStays), or moving the start of
  // the next token past the byte (kStaysSkipping). NUL always leaves.
  enum : uint8_t { kLeaves, kStays, kStaysSkipping };
  static uint8_t Stay[kStateCount][256];

  std::string text;
};

}  // namespace EXPRLib
}  // namespace DEDU2
