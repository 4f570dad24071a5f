// The two records the markup compiler works on: Token, one piece of a QZML
// file (its text stays in the file's shared source string), and QZMLDom, one
// node of the element tree. Also the two exception types that carry parse and
// render failures inside the markup front end and renderer.
#pragma once

#include <cstring>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comm/shared_ptr.h"

namespace DEDU2 {

class NameAllocator;  // comm/name_allocator.h

namespace DOMLib {

// Values of Token::kind.
enum TokenKind : int {
  kTokenMarkup = 0,  // < </ > /> / = a name, or a value cut after a backslash
  kTokenText = 1,    // text run between tags
  kTokenValue = 2,   // attribute value, quotes included
  kTokenScript = 3,  // raw text of a <qzs> element; goes to the script list only
  kTokenEnd = 4,     // end of input; made by the parser only
};

// Special values of Token::opIndex.
constexpr int kOpIndexUnset = -1;   // no op-code row assigned (yet)
constexpr int kOpIndexFailed = -3;  // the value failed to compile; see opError

// One token of a QZML file. The source text is shared, never copied. The
// texts that only some tokens need (the cached text and attribute content, a
// compile message) live in a side record made on first use, so a token is a
// small record that costs little to copy.
class Token {
 public:
  ozk::shared_ptr<std::string> source;  // whole file text plus one NUL
  int line = 0;                         // 1-based line of the first byte
  int column = 0;                       // 1-based column of the first byte
  int offset = 0;                       // offset of the first byte in source
  int length = 0;                       // byte count
  int kind = kTokenMarkup;              // a TokenKind
  int opIndex = kOpIndexUnset;          // op-code row of this value

  Token() = default;
  Token(const Token& other);
  // A copy of `other` that holds its text through `owner` when `owner` is a
  // handle on that same text. The parser's token list holds handles that do
  // not count (see Tokenizer::GetTokenViews); what it keeps of them is copied
  // this way, so the tree owns the text.
  Token(const Token& other, const ozk::shared_ptr<std::string>& owner);
  Token(Token&& other) noexcept = default;
  Token& operator=(const Token& other);
  Token& operator=(Token&& other) noexcept = default;
  ~Token() = default;

  // Makes this default token one of `kind` over bytes [offset, offset +
  // length) of the text `text` refers to (none when null), starting at
  // line:column. The tokenizer makes every token this way, in place at the
  // end of its list, each field written once.
  void Place(const ozk::shared_ptr<std::string>* text, int atLine, int atColumn, int atOffset,
             int byteCount, int tokenKind) {
    if (text) source.CopyIntoEmpty(*text);
    line = atLine;
    column = atColumn;
    offset = atOffset;
    length = byteCount;
    kind = tokenKind;
  }

  // The compile message of a value whose opIndex is kOpIndexFailed; empty
  // when none was set.
  const std::string& OpError() const;
  void SetOpError(const std::string& message);

  // The token's bytes (cached); empty when the token has no source.
  const std::string& ToString() const;
  // The value without surrounding quotes, backslash escapes resolved (cached);
  // empty when the token has no source.
  const std::string& ToAttrContent() const;
  // The token's bytes as a view into the source; empty without a source.
  std::string_view TextView() const;
  // ToAttrContent as a view: into the source when the value holds no
  // backslash, else into the cache of ToAttrContent.
  std::string_view AttrContentView() const;  // inline below
  // True when the token has a source and its text equals `s` exactly.
  bool IsMatch(const char* s) const;
  // True when the token has no source or holds only spaces, tabs, CR and LF.
  bool IsBlank() const;
  // True for 1 to 31 bytes of letters, digits, '_', '-' and ':'.
  bool IsGoodAttr() const;

  // Returns `text` encoded for a JavaScript string literal.
  static std::string ToStringCode(const std::string& text);
  // Appends `text` encoded for a JavaScript string literal to `out`.
  static void ToStringCode(const std::string& text, std::stringstream& out);

 private:
  struct Texts {
    bool textReady = false;     // `text` holds the token text
    bool contentReady = false;  // `content` holds the attribute content
    std::string text;           // cache of ToString
    std::string content;        // cache of ToAttrContent
    std::string opError;
  };
  // The side record, made on first use.
  Texts& GetTexts() const;
  // AttrContentView for a token with a side record or without a source.
  std::string_view AttrContentViewSlow() const;

  mutable std::unique_ptr<Texts> texts;
};

// Copies are made for every attribute and element of a tree; kept inline, a
// copy of a token without side record costs no call.
inline Token::Token(const Token& other) : Token(other, ozk::shared_ptr<std::string>()) {}

inline Token::Token(const Token& other, const ozk::shared_ptr<std::string>& owner)
    : source(owner && other.source &&
                     static_cast<const std::string*>(owner) ==
                         static_cast<const std::string*>(other.source)
                 ? owner
                 : other.source),
      line(other.line),
      column(other.column),
      offset(other.offset),
      length(other.length),
      kind(other.kind),
      opIndex(other.opIndex),
      texts(other.texts ? new Texts(*other.texts) : nullptr) {}

inline Token& Token::operator=(const Token& other) {
  if (this == &other) return *this;
  source = other.source;
  line = other.line;
  column = other.column;
  offset = other.offset;
  length = other.length;
  kind = other.kind;
  opIndex = other.opIndex;
  if (!other.texts) {
    texts.reset();
  } else if (texts) {
    *texts = *other.texts;
  } else {
    texts.reset(new Texts(*other.texts));
  }
  return *this;
}

// Inline: values are looked at once per recorded part, and most are plain
// quoted text in the source.
inline std::string_view Token::AttrContentView() const {
  const std::string* text = source;
  if (!text || texts) return AttrContentViewSlow();
  const char* p = text->data() + offset;
  const size_t n = size_t(length);
  if (std::memchr(p, '\\', n)) return ToAttrContent();
  const size_t begin = n >= 1 && (p[0] == '"' || p[0] == '\'') ? 1 : 0;
  const size_t end = n >= 1 && (p[n - 1] == '"' || p[n - 1] == '\'') ? n - 1 : n;
  return std::string_view(p + begin, end > begin ? end - begin : 0);
}

inline std::string_view Token::TextView() const {
  if (!source) return std::string_view();
  return std::string_view(source->data() + offset, size_t(length));
}

// A parse failure inside the markup front end; caught by Parser::Parse.
class ParseException {
 public:
  explicit ParseException(std::string msg) : message(std::move(msg)) {}
  // The full message: file, line, column, text and the "near" snippet.
  const char* what() const { return message.c_str(); }
  std::string message;
};

// A render failure; caught by the compilation driver.
class RenderException {
 public:
  explicit RenderException(std::string msg) : message(std::move(msg)) {}
  // The full message, position included when the failure has one.
  const char* what() const { return message.c_str(); }
  std::string message;
};

// Condition attributes in the order they are tried, ended by a null entry.
extern const char* const szQZIFControlAttrs[];

// The attributes of one element: name -> value token, in name order. They
// sit in one vector: an element has a handful, and a tree map would make and
// free a node for each. Lookups compare the length before the bytes.
class AttrMap {
 public:
  using value_type = std::pair<std::string, Token>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  iterator begin() { return items.begin(); }
  iterator end() { return items.end(); }
  const_iterator begin() const { return items.begin(); }
  const_iterator end() const { return items.end(); }
  size_t size() const { return items.size(); }
  bool empty() const { return items.empty(); }

  iterator find(std::string_view name);
  const_iterator find(std::string_view name) const;
  size_t count(std::string_view name) const { return find(name) != end() ? 1 : 0; }
  // Adds `name` with `value` unless it is there; the iterator points at the
  // entry either way.
  std::pair<iterator, bool> try_emplace(std::string_view name, const Token& value);
  std::pair<iterator, bool> try_emplace(std::string_view name, Token&& value);
  // Sets `name` to `value`, added when missing.
  void Assign(std::string_view name, Token&& value);
  std::pair<iterator, bool> emplace(std::string_view name, const Token& value) {
    return try_emplace(name, value);
  }
  // The value of `name`, added empty when missing.
  Token& operator[](std::string_view name);
  iterator erase(iterator it) { return items.erase(it); }

  // Bulk filling: Append adds in any order, then Settle restores name order,
  // a repeated name keeping its last value.
  void Append(std::string_view name, const Token& value);
  void Settle();
  // The same in one step, as the parser does: `pending` (name, value) in the
  // order written is put in name order (a repeated name keeping its last
  // value) and copied in with exactly the room needed. Sorting the small
  // pairs instead of the entries spares moving names and tokens about.
  // The values are copied as Token(value, *owner) when `owner` is given.
  using Pending = std::pair<std::string_view, const Token*>;
  void Fill(std::vector<Pending>& pending, const ozk::shared_ptr<std::string>* owner = nullptr);

 private:
  // Where `name` is or would go in name order.
  iterator LowerBound(std::string_view name);

  std::vector<value_type> items;
};

// Op-code positions and cache of the op recording (qzmldomparser/dom_ops.h).
struct RVMOpCodePosition;
struct RVMOpCodePositionRecorder;
class RVMOpCache;

// One node of the element tree, always held through ozk::shared_ptr.
class QZMLDom {
 public:
  std::string tag;        // "root", "TEXTNODE" or the (possibly rewritten) tag
  AttrMap attributes;      // name -> value token
  std::vector<ozk::shared_ptr<QZMLDom>> children;  // document order
  Token token;              // tag-name token, text token, or default for root
  std::string ifChainVar;   // variable of the condition chain the node is in
  int ifChainIndex = 0;     // 1-based place in that chain; 0 when in none
  // Made for an element of the source (or wraps one): `token` is the element
  // name as written.
  bool isElement = false;

  QZMLDom();
  // A node whose tag is `tag`: the string is made with the bytes, not
  // assigned to an empty one afterwards.
  explicit QZMLDom(std::string_view tag);

  // The element name as written; empty for root and text nodes. It is read
  // from the name token rather than kept as a copy of its own: a node is made
  // for every element, and a copy would add to each.
  std::string_view SourceTag() const {
    return isElement ? token.TextView() : std::string_view();
  }

  // Writes the dump of this subtree, one line per node, indented by level;
  // every line, including those inside a multi-line text, starts with prefix.
  void Print(int level, const char* prefix, std::ostream& out) const;
  // Writes the dump line of this node alone.
  void PrintMe(int level, const char* prefix, std::ostream& out) const;
  // Camel-cases an attribute name ("data-foo" -> "dataFoo"); at most 32 bytes.
  static std::string ToCamelStyle(const std::string& name);
  // The same written into `out`, which has room for kMaxCamelLength bytes;
  // returns the length.
  static constexpr size_t kMaxCamelLength = 32;
  static size_t ToCamelStyle(std::string_view name, char* out);

  // Turns control attributes and template/block elements of every descendant
  // into qz-block, qz-repeat, qz-template and qz-define nodes; returns 0.
  int RewriteTree();

  // Writes one function around this node's children: a page or loop body
  // "var <functionName>=function(data,scope,parent,global){...}", or with
  // `isDefine` the guarded definitions[file][name] entry. Returns 0; render
  // failures are thrown as RenderException.
  int RenderMeAsFunction(const std::string& fileName, const std::string& entriesName,
                         std::string& errorMessage, const std::string& functionName,
                         std::stringstream& out, NameAllocator& names,
                         const std::string& dataName, const std::string& scopeName,
                         const std::string& globalName, const std::string& parentName,
                         const std::string& definesName, char lineEnd,
                         const std::string& guardName, bool isDefine, bool debug);
  // The same, appending to `out`, which holds the whole program so far but
  // for the `written` bytes already passed on (the size guard counts all).
  int RenderMeAsFunction(const std::string& fileName, const std::string& entriesName,
                         std::string& errorMessage, const std::string& functionName,
                         std::string& out, NameAllocator& names, const std::string& dataName,
                         const std::string& scopeName, const std::string& globalName,
                         const std::string& parentName, const std::string& definesName,
                         char lineEnd, const std::string& guardName, bool isDefine, bool debug,
                         size_t written = 0);
  // Writes the code of every child of this node into the node named
  // `parentName` (condition chains, import/include lists). Returns 0; throws
  // RenderException.
  int RenderChildren(const std::string& fileName, const std::string& entriesName,
                     std::string& errorMessage, const std::string& parentName,
                     std::stringstream& out, NameAllocator& names, const std::string& dataName,
                     const std::string& scopeName, const std::string& globalName,
                     const std::string& definesName, char lineEnd, bool debug);
  // Writes the code of this one node, using `parentName` as its own variable.
  // Returns 0; throws RenderException.
  int RenderNonDefine(const std::string& fileName, const std::string& entriesName,
                      std::string& errorMessage, const std::string& parentName,
                      std::stringstream& out, NameAllocator& names, const std::string& dataName,
                      const std::string& scopeName, const std::string& globalName,
                      const std::string& definesName, char lineEnd, bool debug);
  // Returns the render failure "file:line:column: Bad attr `name` with
  // message: text." ("Bad value" when `attrName` is empty).
  static RenderException Error(const std::string& fileName, const Token& token,
                               const std::string& attrName, const std::string& message);

  // Records every attribute value and text of this subtree as op-code rows
  // (depth-first, attributes by name before children), writing one Z(...)
  // statement per new row, and with `recordDebugInfo` its debugInfo.push(...)
  // record. Returns 0; an unterminated {{ throws RenderException.
  int RenderAllOpsAndRecord(const std::string& fileName, std::string& errorMessage,
                            std::stringstream& out, RVMOpCache& opCache,
                            RVMOpCodePositionRecorder& recorder, bool recordDebugInfo);
  int RenderAllOpsAndRecord(const std::string& fileName, std::string& errorMessage,
                            std::string& out, RVMOpCache& opCache,
                            RVMOpCodePositionRecorder& recorder, bool recordDebugInfo);
  // Records one value and sets its opIndex (and opError when an expression
  // fails). Returns 0, or -1 (opIndex -3) when `expectedParts` is not 0 and the
  // value has another number of expressions; throws RenderException when the
  // value cannot be split.
  static int DealSingleTokenToOps(const std::string& fileName, std::string& errorMessage,
                                  std::stringstream& out, RVMOpCache& opCache, Token& value,
                                  bool dataMode, int expectedParts, bool isText,
                                  RVMOpCodePositionRecorder& recorder, bool recordDebugInfo);
  static int DealSingleTokenToOps(const std::string& fileName, std::string& errorMessage,
                                  std::string& out, RVMOpCache& opCache, Token& value,
                                  bool dataMode, int expectedParts, bool isText,
                                  RVMOpCodePositionRecorder& recorder, bool recordDebugInfo);
};

}  // namespace DOMLib
}  // namespace DEDU2
