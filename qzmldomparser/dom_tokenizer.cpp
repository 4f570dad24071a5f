// The machine keeps one pending token (tokenStart .. pos) and decides per byte,
// through one table entry, whether that token closes before the byte, through
// it, or is dropped. Text inside {{ }} is tracked only far enough that '<', '>'
// and quotes there do not end the text. A <qzs> body is closed at every '<' it
// holds, because only the bytes after it tell whether the closing tag follows;
// the pieces are joined again in the script list, never copied.
#include "qzmldomparser/dom_tokenizer.h"

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace DEDU2 {
namespace DOMLib {

int32_t Machine::TT[Machine::kStates][Machine::kColumns];
int Machine::STT[Machine::kStates];
bool Machine::stays[Machine::kStates][256];
unsigned char Machine::exits[Machine::kStates][Machine::kFewExits];
int Machine::exitCount[Machine::kStates];

namespace {

const char kWhitespace[] = " \n\t\r";
const char kNameBytes[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-:";
const char kDigits[] = "0123456789";

// Writes `entry` for each byte of `bytes`, or for the NUL column when `bytes`
// is empty.
void Put(int state, const char* bytes, int32_t entry) {
  if (*bytes == '\0') {
    Machine::TT[state][0] = entry;
    return;
  }
  for (const char* p = bytes; *p; ++p) Machine::TT[state][static_cast<unsigned char>(*p)] = entry;
}

void PutByte(int state, char byte, int32_t entry) {
  Machine::TT[state][static_cast<unsigned char>(byte)] = entry;
}

void PutDefault(int state, int32_t entry) { Machine::TT[state][Machine::kDefault] = entry; }

const char* const kNul = "";

}  // namespace

Machine::Machine(const std::string& name) : fileName(name) { InitTransitTable(); }

void Machine::InitTransitTable() {
  static bool ready = false;
  if (ready) return;
  ready = true;

  std::memset(TT, 0, sizeof TT);
  std::memset(STT, 0, sizeof STT);
  STT[1] = kTokenText;
  STT[5] = STT[9] = kTokenValue;
  STT[31] = STT[32] = kTokenScript;

  const int32_t EB = kEmitBefore, ET = kEmitThrough, RS = kRestart, RF = kRefeed,
                SL = kSplitLt, ERR = kError;

  // 1: text.
  PutDefault(1, 1);
  Put(1, kNul, kEndState | EB);
  PutByte(1, '<', 2 | EB);
  PutByte(1, '{', 15);

  // 2: just after '<'. NAME before 'q', so that 'q' can divert to the script
  // tag check.
  PutDefault(2, ERR);
  Put(2, kWhitespace, 3 | EB | RS);
  PutByte(2, '!', 19);
  Put(2, kNameBytes, 4 | EB);
  PutByte(2, '/', 3 | ET);
  PutByte(2, 'q', 22);

  // 3: inside a tag, between tokens.
  PutDefault(3, ERR);
  Put(3, kWhitespace, 3 | RS);
  PutByte(3, '"', 5);
  PutByte(3, '\'', 9);
  Put(3, kNameBytes, 4);
  PutByte(3, '/', 18);
  PutByte(3, '=', 6);
  PutByte(3, '>', 1 | ET);

  // 4: a name.
  PutDefault(4, 3 | EB);
  Put(4, kDigits, ERR);
  Put(4, kNul, ERR);
  PutByte(4, '"', ERR);
  Put(4, kWhitespace, 3 | EB | RS);
  Put(4, kNameBytes, 4);
  PutByte(4, '/', 18 | EB);
  PutByte(4, '=', 6 | EB);
  PutByte(4, '>', 1 | EB | ET);

  // 5, 7: double-quoted value and its escape; 9, 10: the single-quoted pair.
  // A raw newline cuts the value where it stands.
  PutDefault(5, 5);
  Put(5, kNul, ERR);
  PutByte(5, '\n', 3 | EB | RS);
  PutByte(5, '"', 3 | ET);
  PutByte(5, '\\', 7);
  PutDefault(7, 5);
  PutByte(7, '\n', 3 | EB | RS);

  PutDefault(9, 9);
  Put(9, kNul, ERR);
  PutByte(9, '\n', 3 | EB | RS);
  PutByte(9, '\'', 3 | ET);
  PutByte(9, '\\', 10);
  PutDefault(10, 9);
  PutByte(10, '\n', 3 | EB | RS);

  // 6: after '='.
  PutDefault(6, ERR);
  Put(6, kWhitespace, 3 | EB | RS);
  Put(6, kNameBytes, 5 | EB);
  PutByte(6, '"', 5 | EB);
  PutByte(6, '\'', 9 | EB);

  // 11-14: quoted strings inside an expression, with their escapes.
  PutDefault(11, 11);
  Put(11, kNul, ERR);
  PutByte(11, '"', 16);
  PutByte(11, '\\', 12);
  PutDefault(12, 11);
  PutDefault(13, 13);
  Put(13, kNul, ERR);
  PutByte(13, '\'', 16);
  PutByte(13, '\\', 14);
  PutDefault(14, 13);

  // 15: text after one '{'. The end of input goes back to text and is looked
  // up there, so a text run ending in '{' closes before the NUL instead of
  // taking it as a text byte.
  PutDefault(15, 1);
  PutByte(15, '{', 16);
  Put(15, kNul, 1 | RF);

  // 16, 17: inside {{ }}.
  PutDefault(16, 16);
  Put(16, kNul, ERR);
  PutByte(16, '"', 11);
  PutByte(16, '\'', 13);
  PutByte(16, '}', 17);
  PutDefault(17, ERR);
  PutByte(17, '}', 1);

  // 18: '/' inside a tag.
  PutDefault(18, ERR);
  Put(18, kNameBytes, 4 | EB);
  PutByte(18, '>', 1 | ET);

  // 19-21: comment; it ends at '>' after 2, 5, 8, ... dashes.
  PutDefault(19, 19);
  PutByte(19, '-', 20);
  PutDefault(20, 19);
  PutByte(20, '-', 21);
  PutDefault(21, 19);
  PutByte(21, '>', 1 | RS);

  // 22-24: "<q", "<qz", "<qzs". Anything else makes an ordinary name: the '<'
  // is cut off as its own token and the byte is looked up again as a name byte.
  const char* qzs = "qzs";
  for (int i = 1, state = 22; qzs[i]; ++i, ++state) {
    PutByte(state, qzs[i], state + 1);
    PutDefault(state, 4 | SL | RF);
  }
  PutDefault(24, 4 | SL | RF);
  Put(24, kWhitespace, 25);
  PutByte(24, '>', 31);

  // 25, 32: attributes of a script tag (quotes not tracked), and a '/' there.
  PutDefault(25, 25);
  PutByte(25, '/', 32);
  PutByte(25, '>', 31);
  PutDefault(32, 25 | RF);
  PutByte(32, '>', 1 | ET);

  // 26-30: a '<' in a script body, checked for "</qzs"; anything else goes back
  // to the body and is looked up there.
  const char* closing = "</qzs";
  for (int i = 1, state = 26; closing[i]; ++i, ++state) {
    PutByte(state, closing[i], state + 1);
    PutDefault(state, 31 | RF);
  }
  PutDefault(30, ERR);
  Put(30, kWhitespace, 30);
  PutByte(30, '>', 1 | RS);

  // 31: script body.
  PutDefault(31, 31);
  PutByte(31, '<', 26 | EB);

  // 99: after the end of input.
  PutDefault(kEndState, kEndState);

  for (int state = 1; state < kStates; ++state) {
    for (int byte = 0; byte < 256; ++byte) {
      const int32_t entry = TT[state][byte] ? TT[state][byte] : TT[state][kDefault];
      stays[state][byte] = entry == state;
    }
    int count = 0;
    for (int byte = 0; byte < 256 && count <= kFewExits; ++byte) {
      if (stays[state][byte]) continue;
      if (count < kFewExits) exits[state][count] = static_cast<unsigned char>(byte);
      ++count;
    }
    exitCount[state] = count <= kFewExits ? count : 0;
    for (int k = count; k > 0 && k < kFewExits; ++k) exits[state][k] = exits[state][0];
  }
}

void Machine::Reset() {
  pos = 0;
  tokenStart = 0;
  line = column = startLine = startColumn = 1;
  state = kStartState;
  lastScriptEnd = -1;
}

// Inlined into the byte loops: it runs once per token, and as a call it saved
// and restored the loop's registers each time.
[[gnu::always_inline]] inline void Machine::CloseToken(int closingState, int32_t end,
                                                       std::vector<Token>& tokens,
                                                       std::vector<Token>& scriptTokens) {
  const int kind = STT[closingState];
  const int32_t length = end - tokenStart;
  if (kind == kTokenScript) {
    // Pieces of one body join up. Only a piece made by this run can be joined:
    // the list may end with a token of another file at the same offset.
    const bool joins = lastScriptEnd == tokenStart && !scriptTokens.empty() &&
                       scriptTokens.back().offset + scriptTokens.back().length == tokenStart;
    lastScriptEnd = end;
    if (joins) {
      scriptTokens.back().length += length;
      return;
    }
  }
  std::vector<Token>& list = kind == kTokenScript ? scriptTokens : tokens;
  list.emplace_back();
  Token& t = list.back();
  if (source) t.source = *source;
  t.line = startLine;
  t.column = startColumn;
  t.offset = tokenStart;
  t.length = length;
  t.kind = kind;
}

int Machine::Feed(char c, std::vector<Token>& tokens, std::string& error,
                  std::vector<Token>& scriptTokens) {
  if (c == '\n') {
    ++line;
    column = 0;
  }
  const unsigned char byte = static_cast<unsigned char>(c);
  int32_t entry;
  int closingState;
  // The table ends every refeed chain after at most two look-ups.
  for (;;) {
    entry = TT[state][byte];
    if (entry == 0) entry = TT[state][kDefault];
    if (entry == 0) {
      error = "BAD STATE MACHINE! AT INPUT " + std::to_string(state) + " ";
      error += c;
      return -1;
    }
    if (entry == kError) {
      error = fileName + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
      if (c == '\0') {
        error += "unexpected end";
      } else {
        error += "unexpected character `";
        error += c;
        error += "`";
      }
      return -1;
    }
    closingState = state;
    state = entry & 0xFFFF;
    if ((entry & kSplitLt) && tokenStart < pos) {
      tokens.emplace_back();
      Token& lt = tokens.back();
      if (source) lt.source = *source;
      lt.line = startLine;
      lt.column = startColumn;
      lt.offset = tokenStart;
      lt.length = 1;
      lt.kind = kTokenMarkup;
      tokenStart += 1;
      startColumn += 1;
    }
    if (!(entry & kRefeed)) break;
  }

  if ((entry & kEmitBefore) && tokenStart < pos) {
    CloseToken(closingState, pos, tokens, scriptTokens);
    tokenStart = pos;
    startColumn = column;
    startLine = line;
  }
  ++pos;
  ++column;
  if (entry & kEmitThrough) {
    CloseToken(closingState, pos, tokens, scriptTokens);
    tokenStart = pos;
    startColumn = column;
    startLine = line;
  }
  if (entry & kRestart) {
    tokenStart = pos;
    startColumn = column;
    startLine = line;
  }
  return 0;
}

int Machine::FeedAll(const char* bytes, size_t n, std::vector<Token>& tokens, std::string& error,
                     std::vector<Token>& scriptTokens) {
  // Most bytes (text, names, values, script bodies, comments) stay in their
  // state and close nothing; they are passed over here with only the position
  // kept, which takes a sixth of the instructions of a call of Feed.
  // The run is scanned with the position in locals: the members would be
  // written back per byte, since a byte read may alias them.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  size_t i = 0;
  while (i < n) {
    const bool* stay = stays[state];
    const size_t start = i;
    size_t lastLineBreak = n;  // none in this run
    int32_t lines = 0;
#ifdef __SSE2__
    if (exitCount[state] > 0) {
      const unsigned char* e = exits[state];
      const __m128i e0 = _mm_set1_epi8(char(e[0])), e1 = _mm_set1_epi8(char(e[1]));
      const __m128i e2 = _mm_set1_epi8(char(e[2])), e3 = _mm_set1_epi8(char(e[3]));
      const __m128i lf = _mm_set1_epi8('\n');
      while (i + 16 <= n) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i hit01 = _mm_or_si128(_mm_cmpeq_epi8(x, e0), _mm_cmpeq_epi8(x, e1));
        const __m128i hit23 = _mm_or_si128(_mm_cmpeq_epi8(x, e2), _mm_cmpeq_epi8(x, e3));
        const __m128i hit = _mm_or_si128(hit01, hit23);
        const unsigned stop = unsigned(_mm_movemask_epi8(hit));
        unsigned breaks = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, lf)));
        // Only the line breaks before the first exit belong to the run.
        if (stop) breaks &= (1u << __builtin_ctz(stop)) - 1;
        if (breaks) {
          lastLineBreak = i + size_t(31 - __builtin_clz(breaks));
          for (; breaks; breaks &= breaks - 1) ++lines;
        }
        if (stop) {
          i += size_t(__builtin_ctz(stop));
          break;
        }
        i += 16;
      }
    }
#endif
    if (stay[static_cast<unsigned char>('\n')]) {
      while (i < n && stay[p[i]]) {
        if (p[i] == '\n') {
          ++lines;
          lastLineBreak = i;
        }
        ++i;
      }
    } else {
      // A line break ends the run (names, tag punctuation): no byte of it
      // needs the line count.
      while (i < n && stay[p[i]]) ++i;
    }
    if (i != start) {
      pos += int32_t(i - start);
      if (lastLineBreak != n) {
        line += lines;
        column = int32_t(i - lastLineBreak);
      } else {
        column += int32_t(i - start);
      }
    }
    if (i == n) break;
    // The byte moves the machine. Entries that only move it and close or drop
    // the pending token are taken here; refeeds, '<' splits and errors go
    // through Feed.
    const unsigned char c = p[i];
    int32_t entry = TT[state][c];
    if (entry == 0) entry = TT[state][kDefault];
    if (entry <= 0 || (entry & (kRefeed | kSplitLt))) {
      const int result = Feed(bytes[i], tokens, error, scriptTokens);
      if (result != 0) return result;
      ++i;
      continue;
    }
    if (c == '\n') {
      ++line;
      column = 0;
    }
    const int closingState = state;
    state = entry & 0xFFFF;
    if ((entry & kEmitBefore) && tokenStart < pos) {
      CloseToken(closingState, pos, tokens, scriptTokens);
      tokenStart = pos;
      startColumn = column;
      startLine = line;
    }
    ++pos;
    ++column;
    if (entry & kEmitThrough) {
      CloseToken(closingState, pos, tokens, scriptTokens);
      tokenStart = pos;
      startColumn = column;
      startLine = line;
    } else if (entry & kRestart) {
      tokenStart = pos;
      startColumn = column;
      startLine = line;
    }
    ++i;
  }
  return 0;
}

Tokenizer::Tokenizer(const char* text, const std::string& fileName) : machine(fileName) {
  if (text) input = ozk::shared_ptr<std::string>(new std::string(text, std::strlen(text) + 1));
}

int Tokenizer::GetTokens(std::vector<Token>& tokens, std::string& error,
                         std::vector<Token>& scriptTokens) {
  machine.Reset();
  if (!input) {
    error = "FATAL: no source was set or failed to allocate space for input source";
    return -1;
  }
  // Templates run at about one token per 10 bytes; room for one per 8 saves
  // the moves of a growing list.
  tokens.reserve(tokens.size() + input->size() / 8);
  // Each token gets this file's text as it is made; the lists may already
  // hold tokens of other files, which keep theirs.
  machine.source = &input;
  int result = machine.FeedAll(input->data(), input->size(), tokens, error, scriptTokens);
  if (result == 0) result = machine.Feed('\0', tokens, error, scriptTokens);
  machine.source = nullptr;
  return result;
}

}  // namespace DOMLib
}  // namespace DEDU2
