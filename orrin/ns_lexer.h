// The script lexer: a byte stream that tracks line and column (NSStream) and
// a token reader over it (NSToken) with one token of look-ahead and a stack of
// tokens pushed back. Errors are thrown as one formatted message string:
// path ":" row ":" column ":" text.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "orrin/ns_node.h"

namespace orrin {

namespace str {
// Returns the decimal text of `value`.
std::string uint2str(unsigned value);
}  // namespace str

// One byte of the stream with its position; ch 0 (row 0, col 0) means none.
struct ns_symbol {
  char ch = 0;
  int row = 0;
  int col = 0;
};

class NSStream {
 public:
  // Streams `text`, whose first line is numbered `first_row`; `path` names it
  // in messages. The text is not copied: it must outlive the stream and every
  // token read from it.
  NSStream(std::string path, std::string_view text, int first_row);

  // Returns the next byte and consumes it; the empty symbol at the end.
  ns_symbol next() {
    if (pos >= text.size()) return ns_symbol();
    const ns_symbol s{text[pos], row, col};
    ++pos;
    if (s.ch == '\n') {
      ++row;
      col = 1;
    } else {
      ++col;
    }
    return s;
  }
  // Returns the symbol next() would return, without consuming it.
  ns_symbol peek() const {
    return pos < text.size() ? ns_symbol{text[pos], row, col} : ns_symbol();
  }
  // Returns the byte after peek() (only ch is meaningful); empty if none.
  ns_symbol peek_2() const {
    return pos + 1 < text.size() ? ns_symbol{text[pos + 1], 0, 0} : ns_symbol();
  }
  // Returns true at the end of the text (or at a NUL byte).
  bool eof() const { return peek().ch == 0; }
  // Returns true when there is no byte after the next one.
  bool eof_2() const { return peek_2().ch == 0; }
  // Throws path:R:C:message, with R, C = (row, col) when `absolute`, else the
  // current position plus (row, col).
  [[noreturn]] void err(const std::string& message, int row, int col, bool absolute) const;
  // Returns the line of the next unread byte.
  int getRow() const { return row; }
  // Returns the column of the next unread byte.
  int getCol() const { return col; }

  std::string path;
  std::string_view text;
  std::size_t pos = 0;
  int row;
  int col = 1;
};

class NSToken {
 public:
  // Reads tokens from `stream`, allocating them in `god`.
  NSToken(NSStream& stream, NSGod& god);

  // Returns the next token without consuming it; null at the end.
  ns_node* peek() {
    if (!peeked) peeked = read_next();
    return peeked;
  }
  // Returns the next token and consumes it; null at the end.
  ns_node* next() {
    ns_node* t = peeked;
    peeked = nullptr;
    return t ? t : read_next();
  }
  // Consumes the next token.
  void pass() { next(); }
  // Returns true when no token is left.
  bool eof() { return peek() == nullptr; }
  // Puts tokens back: the look-ahead, then `node` (if any), which returns first.
  void push(ns_node* node) {
    if (peeked) {
      pushed.push_back(peeked);
      peeked = nullptr;
    }
    if (node) pushed.push_back(node);
  }
  // Forwards to the stream's err.
  [[noreturn]] void err(const std::string& message, int row, int col, bool absolute) const {
    stream.err(message, row, col, absolute);
  }
  // Return the stream's current line and column.
  int getRow() const { return stream.getRow(); }
  int getCol() const { return stream.getCol(); }
  // Lexes and returns the next token (a pushed-back one first); null at the end.
  ns_node* read_next();
  // Rewinds the arena for the next statement: every node is forgotten except
  // the look-ahead and the pushed-back tokens, which are copied to the start
  // of the arena.
  void recycle();

 private:
  // Skips whitespace and comments; returns the whitespace after the last
  // comment.
  std::string_view skip_space();
  ns_node* read_string(char quote);
  ns_node* read_number();
  // Inlined into read_next: one in three tokens is a name.
  [[gnu::always_inline]] inline ns_node* read_var();
  ns_node* read_op();

  NSGod& god;
  NSStream& stream;
  ns_node* peeked = nullptr;
  std::vector<ns_node*> pushed;
  // Scratch for encoding a string literal before it moves to the arena.
  std::string encoded;
  // Scratch of recycle(): the tokens kept and their values.
  std::vector<ns_node> saved_nodes;
  std::string saved_text;
};

}  // namespace orrin
