// The QZML tokenizer: a byte-driven state machine over one static transition
// table. Markup tokens (punctuation, names, values, text runs) go to one list;
// the raw text of every <qzs> script element goes to a second list and never
// reaches the markup parser. Comments produce nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "comm/shared_ptr.h"
#include "qzmldomparser/qzml_dom.h"

namespace DEDU2 {
namespace DOMLib {

class Machine {
 public:
  static constexpr int kStartState = 1;
  static constexpr int kEndState = 33;   // the largest state number
  static constexpr int kStates = kEndState + 1;
  static constexpr int kColumns = 257;   // 256 byte values and the default
  static constexpr int kDefault = 256;   // the default column

  // Entry flags above the next state held in the low 16 bits.
  static constexpr int32_t kEmitBefore = 0x20000;   // close the token before c
  static constexpr int32_t kEmitThrough = 0x40000;  // close the token through c
  static constexpr int32_t kRestart = 0x80000;      // drop the bytes read so far
  static constexpr int32_t kRefeed = 0x100000;      // look c up again in the new state
  static constexpr int32_t kSplitLt = 0x200000;     // cut a pending '<' off as a token
  static constexpr int32_t kError = -1;              // entry that rejects the byte

  // Per state: the bytes that leave it, when there are at most kFewExits of
  // them, are scanned for sixteen bytes a step (see FeedAll).
  static constexpr int kFewExits = 4;

  // The tables the machine runs on. They are computed by the compiler and
  // sit in read-only data, so a run neither builds them nor dirties pages
  // for them.
  struct Tables {
    // Transition table: 0 = use the row default, -1 = error, else state | flags.
    int32_t TT[kStates][kColumns];
    // Token kind produced when a token closes in a given state.
    int STT[kStates];
    // Per state and byte: the byte leaves the state as it is and closes no
    // token, so all it changes is the position.
    bool stays[kStates][256];
    // Per state: the bytes that leave it, when there are at most kFewExits
    // of them (repeated to fill the row), else none; each byte is repeated
    // over sixteen lanes, so a scan loads them instead of building them.
    alignas(16) unsigned char exits[kStates][kFewExits][16];
    int exitCount[kStates];
    // Per state: a line break stays in it (text, script bodies, comments),
    // so a run of the state needs its line breaks counted.
    bool keepsLineBreaks[kStates];
    // TT with the row default filled in: 0 only where the row has no
    // default either.
    int32_t next[kStates][256];
  };
  static const Tables kTables;

  // Stores the file name for messages.
  explicit Machine(const std::string& fileName);
  // Rewinds to the start state at offset 0, line 1, column 1.
  void Reset();
  // Feeds one byte; returns 0, or -1 with the message in `error`.
  int Feed(char c, std::vector<Token>& tokens, std::string& error,
           std::vector<Token>& scriptTokens);
  // Feeds bytes[0, n) as Feed would one by one; returns 0, or -1 with the
  // message in `error` at the first byte that fails.
  int FeedAll(const char* bytes, size_t n, std::vector<Token>& tokens, std::string& error,
              std::vector<Token>& scriptTokens);

  int32_t pos = 0;
  int32_t tokenStart = 0;
  int32_t line = 1;
  int32_t column = 1;
  int32_t startLine = 1;
  int32_t startColumn = 1;
  int32_t state = kStartState;
  std::string fileName;
  // The text every token made gets as its source; none when null.
  const ozk::shared_ptr<std::string>* source = nullptr;
  // The handle markup tokens get instead, when not null (script tokens
  // always get `source`).
  const ozk::shared_ptr<std::string>* markupSource = nullptr;

 private:
  int32_t lastScriptEnd = -1;  // end offset of the last script piece of this run

  void CloseToken(int closingState, int32_t end, std::vector<Token>& tokens,
                  std::vector<Token>& scriptTokens);
};

class Tokenizer {
 public:
  // Copies `text` up to and including its NUL into a shared string.
  Tokenizer(const char* text, const std::string& fileName);
  // Reads `text`, which ends with a NUL and holds no other, without a copy.
  Tokenizer(ozk::shared_ptr<std::string> text, const std::string& fileName);
  // Appends the file's tokens to both lists; returns 0, or -1 with `error` set.
  int GetTokens(std::vector<Token>& tokens, std::string& error,
                std::vector<Token>& scriptTokens);
  // The same, but the markup tokens hold handles on the text that do not
  // count: they are good only while the caller holds a counted handle on the
  // text (the one given to the constructor). Script tokens hold counted ones.
  // Making and dropping the many markup tokens then never touches the count.
  int GetTokenViews(std::vector<Token>& tokens, std::string& error,
                    std::vector<Token>& scriptTokens);

 private:
  ozk::shared_ptr<std::string> input;
  Machine machine;
};

}  // namespace DOMLib
}  // namespace DEDU2
