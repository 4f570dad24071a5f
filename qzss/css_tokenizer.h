// The QZSS tokenizer: a byte-driven state machine over one process-wide
// transition table (one row of 257 action words per state: 256 byte columns
// and a default). Each action word holds the next state in its low 16 bits and
// action flags above (emit, token kind, trim, re-read, skip). The machine knows
// just enough structure to tell selectors, declaration blocks, values, quoted
// strings, comments and at-rule preludes apart; the grammar does the rest. A
// keyword pass then turns a few names (@import, @media, nth-child, ...) into
// literal tokens. Texts of ordinary size go through the same machine written
// out as byte loops (css_token_scan.h) instead of a table step per byte.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "comm/shared_ptr.h"

namespace QZSS {

// True when `a` and `b` are equal ignoring ASCII case.
inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
    const char y = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

// One style token, copied by value into the token list and into tree nodes.
// Its text is a view: into the tokenized text (which the token's user keeps
// alive), or into a static keyword; a token may instead own its text.
class Token {
 public:
  // Token kinds; the `kind` field stays an int because any unknown number
  // reads as the end of input.
  enum Kind : int {
    kLiteral = 0,    // punctuation, a lone "@", keywords; text kept inline
    kValue = 1,      // numbers, quoted strings, declaration values
    kString = 2,     // never produced by the tokenizer
    kName = 3,       // names and numbers ending in "%"
    kId = 4,         // "#" followed by a name
    kMultiExpr = 5,  // prelude of @media / @keyframes / @-webkit-keyframes
    kDollar = 6,     // the character "$"
    kEnd = 7,        // end of input, made by the parser
  };
  int kind = kLiteral;
  const char* chars = nullptr;        // the `length` bytes of the text, if viewed
  ozk::shared_ptr<std::string> text;  // an owned text, preferred to `chars`
                                      // for every kind but literals
  int offset = 0;                     // byte offset of the first character
  int length = 0;                     // length of the text in bytes
  int line = 0;                       // 1-based line of the first character
  int column = 0;                     // 1-based column of the first character

  // The token's text: the viewed text for literals, "$" for the end, else the
  // owned text, the viewed text, or "UNKNOWN" when there is none. Valid while
  // the viewed text lives.
  std::string_view GetLiteral() const {
    if (kind == kLiteral) return chars ? std::string_view(chars, size_t(length)) : std::string_view();
    if (kind == kEnd) return "$";
    if (text) return *text;
    if (chars) return std::string_view(chars, size_t(length));
    return "UNKNOWN";
  }
  // The name the grammar matches: the literal's own text, "$VALUE", "$NAME", ...
  std::string_view GetTokenName() const;
};

class Tokenizer {
 public:
  // Action flag bits of a transition-table entry.
  enum : uint32_t {
    kEmitWith = 1u << 16,     // emit a token ending with the current byte
    kEmitBefore = 1u << 17,   // emit a token ending before the current byte
    kKindValue = 1u << 18,    // emitted token is a $VALUE
    kKindName = 1u << 19,     // emitted token is a $NAME
    kKindLiteral = 1u << 20,  // emitted token is a literal (the default)
    kKindId = 1u << 21,       // emitted token is an $ID
    kKindMulti = 1u << 22,    // emitted token is a $MULTI_EXPR
    kTrim = 1u << 24,         // trim space, CR and LF from both ends
    kKindDollar = 1u << 25,   // emitted token is a $$
    kReRead = 1u << 26,       // read the current byte again in the next state
    kSkip = 1u << 27,         // the next token starts after the current byte
  };
  static constexpr uint32_t kError = 0xFFFFFFFFu;
  static constexpr int kStateCount = 26;  // states 0..25 (0, 21 and 22 unused)
  static constexpr int kColumns = 257;    // 256 byte values and the default
  // A tokenizer run fails after this many steps, which caps a file at about a
  // megabyte and guarantees termination whatever the table holds.
  static constexpr long kStepLimit = 1L << 20;
  // Texts up to this size from state 1 go through the direct scan: no byte
  // is read more than three times, so the step limit cannot be reached.
  static constexpr long kDirectLimit = kStepLimit / 4;

  static uint32_t TT[kStateCount][kColumns];
  // Keywords turned into literal tokens, in table order.
  static const char* const DIRECTIVES[];
  static const int DIRECTIVES_COUNT;

  // `text` is read up to its first NUL byte and copied; `fileName` is quoted
  // in messages.
  Tokenizer(const char* text, const std::string& fileName);
  // Reads `text` in place, up to its first NUL byte; the caller keeps it alive
  // as long as the tokens made from it.
  Tokenizer(std::string_view text, const std::string& fileName);
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  // Appends the tokens of the text to `tokens`; returns 0, or -1 with the
  // message in `errorText` (tokens emitted so far stay). `initialState` is used
  // when positive, else the machine starts in state 1. Tokens view the text.
  int GetTokens(std::vector<Token>& tokens, std::string& errorText, int initialState);

  // Whether texts below kDirectLimit read from state 1 go through byte loops
  // written out per state (the default), which make the tokens and messages
  // the table makes; off, every byte steps through the table.
  void SetDirect(bool enabled) { direct = enabled; }

  // Fills TT on the first call; later calls do nothing. TT is read there
  // once: the machine runs on a copy with the defaults filled in.
  static void InitTransitTable();

 private:
  static uint32_t resolved[kStateCount][256];  // TT with defaults in place

  // GetTokens by the direct scan, from state 1.
  int Scan(std::vector<Token>& tokens, std::string& errorText);
  // GetTokens one table step per byte from `state`.
  int Step(std::vector<Token>& tokens, std::string& errorText, int state);

  std::string owned;      // the copy made by the first constructor
  std::string_view text;  // the text read
  std::string fileName;
  bool direct = true;
};

}  // namespace QZSS
