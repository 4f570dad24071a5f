// The machine keeps one pending token (tokenStart .. pos) and decides per byte,
// through one table entry, whether that token closes before the byte, through
// it, or is dropped. Text inside {{ }} is tracked only far enough that '<', '>'
// and quotes there do not end the text. A <qzs> body is closed at every '<' it
// holds, because only the bytes after it tell whether the closing tag follows;
// the pieces are joined again in the script list, never copied.
#include "qzmldomparser/dom_tokenizer.h"

#include <cstring>
#include <utility>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace DEDU2 {
namespace DOMLib {

namespace {

using M = Machine;

constexpr char kWhitespace[] = " \n\t\r";
constexpr char kNameBytes[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-:";
constexpr char kDigits[] = "0123456789";
constexpr char kNul[] = "";

// Writes `entry` for each byte of `bytes`, or for the NUL column when `bytes`
// is empty.
constexpr void Put(M::Tables& t, int state, const char* bytes, int32_t entry) {
  if (*bytes == '\0') {
    t.TT[state][0] = entry;
    return;
  }
  for (const char* p = bytes; *p; ++p) t.TT[state][static_cast<unsigned char>(*p)] = entry;
}

constexpr void PutByte(M::Tables& t, int state, char byte, int32_t entry) {
  t.TT[state][static_cast<unsigned char>(byte)] = entry;
}

constexpr void PutDefault(M::Tables& t, int state, int32_t entry) {
  t.TT[state][M::kDefault] = entry;
}

constexpr M::Tables BuildTables() {
  M::Tables t{};
  t.STT[1] = kTokenText;
  t.STT[5] = t.STT[9] = kTokenValue;
  t.STT[31] = t.STT[32] = kTokenScript;

  const int32_t EB = M::kEmitBefore, ET = M::kEmitThrough, RS = M::kRestart, RF = M::kRefeed,
                SL = M::kSplitLt, ERR = M::kError;

  // 1: text.
  PutDefault(t, 1, 1);
  Put(t, 1, kNul, M::kEndState | EB);
  PutByte(t, 1, '<', 2 | EB);
  PutByte(t, 1, '{', 15);

  // 2: just after '<'. NAME before 'q', so that 'q' can divert to the script
  // tag check.
  PutDefault(t, 2, ERR);
  Put(t, 2, kWhitespace, 3 | EB | RS);
  PutByte(t, 2, '!', 19);
  Put(t, 2, kNameBytes, 4 | EB);
  PutByte(t, 2, '/', 3 | ET);
  PutByte(t, 2, 'q', 22);

  // 3: inside a tag, between tokens.
  PutDefault(t, 3, ERR);
  Put(t, 3, kWhitespace, 3 | RS);
  PutByte(t, 3, '"', 5);
  PutByte(t, 3, '\'', 9);
  Put(t, 3, kNameBytes, 4);
  PutByte(t, 3, '/', 18);
  PutByte(t, 3, '=', 6);
  PutByte(t, 3, '>', 1 | ET);

  // 4: a name.
  PutDefault(t, 4, 3 | EB);
  Put(t, 4, kDigits, ERR);
  Put(t, 4, kNul, ERR);
  PutByte(t, 4, '"', ERR);
  Put(t, 4, kWhitespace, 3 | EB | RS);
  Put(t, 4, kNameBytes, 4);
  PutByte(t, 4, '/', 18 | EB);
  PutByte(t, 4, '=', 6 | EB);
  PutByte(t, 4, '>', 1 | EB | ET);

  // 5, 7: double-quoted value and its escape; 9, 10: the single-quoted pair.
  // A raw newline cuts the value where it stands.
  struct QuotedValue {
    int state, escape;
    char quote;
  };
  for (const QuotedValue& v : {QuotedValue{5, 7, '"'}, QuotedValue{9, 10, '\''}}) {
    PutDefault(t, v.state, v.state);
    Put(t, v.state, kNul, ERR);
    PutByte(t, v.state, '\n', 3 | EB | RS);
    PutByte(t, v.state, v.quote, 3 | ET);
    PutByte(t, v.state, '\\', v.escape);
    PutDefault(t, v.escape, v.state);
    PutByte(t, v.escape, '\n', 3 | EB | RS);
  }

  // 6: after '='.
  PutDefault(t, 6, ERR);
  Put(t, 6, kWhitespace, 3 | EB | RS);
  Put(t, 6, kNameBytes, 5 | EB);
  PutByte(t, 6, '"', 5 | EB);
  PutByte(t, 6, '\'', 9 | EB);

  // 11-14: quoted strings inside an expression, with their escapes.
  PutDefault(t, 11, 11);
  Put(t, 11, kNul, ERR);
  PutByte(t, 11, '"', 16);
  PutByte(t, 11, '\\', 12);
  PutDefault(t, 12, 11);
  PutDefault(t, 13, 13);
  Put(t, 13, kNul, ERR);
  PutByte(t, 13, '\'', 16);
  PutByte(t, 13, '\\', 14);
  PutDefault(t, 14, 13);

  // 15: text after one '{'. The end of input goes back to text and is looked
  // up there, so a text run ending in '{' closes before the NUL instead of
  // taking it as a text byte.
  PutDefault(t, 15, 1);
  PutByte(t, 15, '{', 16);
  Put(t, 15, kNul, 1 | RF);

  // 16, 17: inside {{ }}.
  PutDefault(t, 16, 16);
  Put(t, 16, kNul, ERR);
  PutByte(t, 16, '"', 11);
  PutByte(t, 16, '\'', 13);
  PutByte(t, 16, '}', 17);
  PutDefault(t, 17, ERR);
  PutByte(t, 17, '}', 1);

  // 18: '/' inside a tag.
  PutDefault(t, 18, ERR);
  Put(t, 18, kNameBytes, 4 | EB);
  PutByte(t, 18, '>', 1 | ET);

  // 19-21: comment; it ends at '>' after 2, 5, 8, ... dashes.
  PutDefault(t, 19, 19);
  PutByte(t, 19, '-', 20);
  PutDefault(t, 20, 19);
  PutByte(t, 20, '-', 21);
  PutDefault(t, 21, 19);
  PutByte(t, 21, '>', 1 | RS);

  // 22-24: "<q", "<qz", "<qzs". Anything else makes an ordinary name: the '<'
  // is cut off as its own token and the byte is looked up again as a name byte.
  const char* qzs = "qzs";
  for (int i = 1, state = 22; qzs[i]; ++i, ++state) {
    PutByte(t, state, qzs[i], state + 1);
    PutDefault(t, state, 4 | SL | RF);
  }
  PutDefault(t, 24, 4 | SL | RF);
  Put(t, 24, kWhitespace, 25);
  PutByte(t, 24, '>', 31);

  // 25, 32: attributes of a script tag (quotes not tracked), and a '/' there.
  PutDefault(t, 25, 25);
  PutByte(t, 25, '/', 32);
  PutByte(t, 25, '>', 31);
  PutDefault(t, 32, 25 | RF);
  PutByte(t, 32, '>', 1 | ET);

  // 26-30: a '<' in a script body, checked for "</qzs"; anything else goes back
  // to the body and is looked up there.
  const char* closing = "</qzs";
  for (int i = 1, state = 26; closing[i]; ++i, ++state) {
    PutByte(t, state, closing[i], state + 1);
    PutDefault(t, state, 31 | RF);
  }
  PutDefault(t, 30, ERR);
  Put(t, 30, kWhitespace, 30);
  PutByte(t, 30, '>', 1 | RS);

  // 31: script body.
  PutDefault(t, 31, 31);
  PutByte(t, 31, '<', 26 | EB);

  // 33: after the end of input.
  PutDefault(t, M::kEndState, M::kEndState);

  for (int state = 1; state < M::kStates; ++state) {
    for (int byte = 0; byte < 256; ++byte) {
      const int32_t entry = t.TT[state][byte] ? t.TT[state][byte] : t.TT[state][M::kDefault];
      t.next[state][byte] = entry;
      t.stays[state][byte] = entry == state;
    }
    t.keepsLineBreaks[state] = t.stays[state][static_cast<unsigned char>('\n')];
    unsigned char exit[M::kFewExits] = {};
    int count = 0;
    for (int byte = 0; byte < 256 && count <= M::kFewExits; ++byte) {
      if (t.stays[state][byte]) continue;
      if (count < M::kFewExits) exit[count] = static_cast<unsigned char>(byte);
      ++count;
    }
    t.exitCount[state] = count <= M::kFewExits ? count : 0;
    for (int k = count; k > 0 && k < M::kFewExits; ++k) exit[k] = exit[0];
    for (int k = 0; k < M::kFewExits; ++k) {
      for (int lane = 0; lane < 16; ++lane) t.exits[state][k][lane] = exit[k];
    }
  }
  return t;
}

}  // namespace

constexpr Machine::Tables Machine::kTables = BuildTables();

namespace {

// Short names for the tables in the byte loops below.
constexpr const auto& TT = Machine::kTables.TT;
constexpr const auto& STT = Machine::kTables.STT;
constexpr const auto& stays = Machine::kTables.stays;
constexpr const auto& exits = Machine::kTables.exits;
constexpr const auto& exitCount = Machine::kTables.exitCount;
constexpr const auto& keepsLineBreaks = Machine::kTables.keepsLineBreaks;
constexpr const auto& next = Machine::kTables.next;

}  // namespace

Machine::Machine(const std::string& name) : fileName(name) {}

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
  const bool script = kind == kTokenScript;
  std::vector<Token>& list = script ? scriptTokens : tokens;
  const ozk::shared_ptr<std::string>* handle = script || !markupSource ? source : markupSource;
  list.emplace_back();
  list.back().Place(handle, startLine, startColumn, tokenStart, length, kind);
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
      tokens.back().Place(markupSource ? markupSource : source, startLine, startColumn, tokenStart,
                          1, kTokenMarkup);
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
  // state and close nothing; they are passed over in runs. The offset is
  // kept as the index into `bytes`, and the column is not counted per byte:
  // it is the distance from the offset of the last line break (`lineBreak`,
  // one before the start of its line), so only line breaks move it. The
  // members are written back before Feed runs and when the bytes are done.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  const int32_t base = pos;
  int32_t lineBreak = pos - column;
  int32_t st = state;
  int32_t ln = line;
  size_t i = 0;
  while (i < n) {
    // Half the bytes that move the machine follow another such byte (a
    // quote after '=', a name after '<'): no run to pass over.
    const bool* stay = stays[st];
    if (stay[p[i]]) {
      const bool countLines = keepsLineBreaks[st];
      size_t lastBreak = n;  // none in this run
      int32_t lines = 0;
#ifdef __SSE2__
      if (exitCount[st] > 0) {
        const __m128i* e = reinterpret_cast<const __m128i*>(exits[st]);
        const __m128i e0 = _mm_load_si128(e), e1 = _mm_load_si128(e + 1);
        const __m128i e2 = _mm_load_si128(e + 2), e3 = _mm_load_si128(e + 3);
        if (countLines) {
          const __m128i lf = _mm_set1_epi8('\n');
          while (i + 16 <= n) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i hit01 = _mm_or_si128(_mm_cmpeq_epi8(x, e0), _mm_cmpeq_epi8(x, e1));
            const __m128i hit23 = _mm_or_si128(_mm_cmpeq_epi8(x, e2), _mm_cmpeq_epi8(x, e3));
            const unsigned stop = unsigned(_mm_movemask_epi8(_mm_or_si128(hit01, hit23)));
            unsigned breaks = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, lf)));
            // Only the line breaks before the first exit belong to the run.
            if (stop) breaks &= (1u << __builtin_ctz(stop)) - 1;
            if (breaks) {
              lastBreak = i + size_t(31 - __builtin_clz(breaks));
              for (; breaks; breaks &= breaks - 1) ++lines;
            }
            if (stop) {
              i += size_t(__builtin_ctz(stop));
              break;
            }
            i += 16;
          }
        } else {
          // A line break leaves the state, so the run holds none.
          while (i + 16 <= n) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i hit01 = _mm_or_si128(_mm_cmpeq_epi8(x, e0), _mm_cmpeq_epi8(x, e1));
            const __m128i hit23 = _mm_or_si128(_mm_cmpeq_epi8(x, e2), _mm_cmpeq_epi8(x, e3));
            const unsigned stop = unsigned(_mm_movemask_epi8(_mm_or_si128(hit01, hit23)));
            if (stop) {
              i += size_t(__builtin_ctz(stop));
              break;
            }
            i += 16;
          }
        }
      }
#endif
      if (countLines) {
        while (i < n && stay[p[i]]) {
          if (p[i] == '\n') {
            ++lines;
            lastBreak = i;
          }
          ++i;
        }
        if (lastBreak != n) {
          ln += lines;
          lineBreak = base + int32_t(lastBreak);
        }
      } else {
        // A line break ends the run (names, tag punctuation): no byte of it
        // needs the line count.
        while (i < n && stay[p[i]]) ++i;
      }
    }
    if (i == n) break;
    // The byte moves the machine. Entries that only move it and close or drop
    // the pending token are taken here; refeeds, '<' splits and errors go
    // through Feed.
    const unsigned char c = p[i];
    const int32_t entry = next[st][c];
    if (entry <= 0 || (entry & (kRefeed | kSplitLt))) {
      pos = base + int32_t(i);
      column = pos - lineBreak;
      line = ln;
      state = st;
      const int result = Feed(bytes[i], tokens, error, scriptTokens);
      if (result != 0) return result;
      ++i;
      st = state;
      ln = line;
      lineBreak = pos - column;
      continue;
    }
    const int32_t at = base + int32_t(i);
    if (c == '\n') {
      ++ln;
      lineBreak = at;
    }
    const int closingState = st;
    st = entry & 0xFFFF;
    if ((entry & kEmitBefore) && tokenStart < at) {
      CloseToken(closingState, at, tokens, scriptTokens);
      tokenStart = at;
      startColumn = at - lineBreak;
      startLine = ln;
    }
    ++i;
    if (entry & (kEmitThrough | kRestart)) {
      if (entry & kEmitThrough) CloseToken(closingState, at + 1, tokens, scriptTokens);
      tokenStart = at + 1;
      startColumn = at + 1 - lineBreak;
      startLine = ln;
    }
  }
  pos = base + int32_t(i);
  column = pos - lineBreak;
  line = ln;
  state = st;
  return 0;
}

Tokenizer::Tokenizer(const char* text, const std::string& fileName) : machine(fileName) {
  if (text) input = ozk::shared_ptr<std::string>(new std::string(text, std::strlen(text) + 1));
}

Tokenizer::Tokenizer(ozk::shared_ptr<std::string> text, const std::string& fileName)
    : input(std::move(text)), machine(fileName) {}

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

int Tokenizer::GetTokenViews(std::vector<Token>& tokens, std::string& error,
                             std::vector<Token>& scriptTokens) {
  ozk::shared_ptr<std::string> view(true);
  view = input;
  machine.markupSource = &view;
  const int result = GetTokens(tokens, error, scriptTokens);
  machine.markupSource = nullptr;
  return result;
}

}  // namespace DOMLib
}  // namespace DEDU2
