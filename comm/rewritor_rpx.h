// rpx and url rewriting of style values, and the cutting of marked CSS text
// into the items of a JavaScript array.
//
// A declaration value is read as a short run of value tokens (identifiers,
// numbers, quoted strings, symbols, runs of blanks) by three small table
// automata and a one-byte symbol reader. On that token stream:
//  - RewriteRPX puts marks around every number directly followed by "rpx", so
//    the length can be converted on the device at run time;
//  - RewriteImg suffixes every local url(...) reference with its source
//    position, so a page that cannot load it shows where it came from.
// The style program later cuts the compiled, string-encoded CSS at those marks
// (and at the class-prefix mark) into array items: string items for plain text
// and small operation items ([0,n] for an rpx length, [1] for the prefix).
#pragma once
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace QZML {

// Kind of an array segment: code is written into the array as it stands, text
// becomes a double-quoted string item.
enum STRTOKEN : int { STRTOKEN_CODE = 0, STRTOKEN_TEXT = 1 };

typedef std::pair<STRTOKEN, std::string> StrSegment;
typedef std::vector<StrSegment> StrSegments;

// Value token kinds produced by Rewrite::GetToken.
enum ValueTokenKind {
  VALUE_IDENTIFIER = 0,
  VALUE_NUMBER = 1,
  VALUE_STRING = 2,
  VALUE_SYMBOL = 3,
  VALUE_BLANKS = 4,
};

typedef std::pair<int, std::string> ValueToken;

namespace RPX {

// Columns per scanner state: one per byte value; the remaining ten are never
// filled and stay "no transition".
constexpr int kScannerColumns = 266;

// Runs the automaton `table` from state 0 over at most `remaining` bytes of
// `data`; if the state reached is accepting, subtracts the bytes consumed from
// `remaining` and returns 0, otherwise returns -1 and leaves it unchanged.
int accept(const int (*table)[kScannerColumns], const bool* accepting, size_t& remaining,
           const char* data);

// Identifier: a letter or "_", then letters, digits and "_". Same contract as accept.
int acceptID(const char* data, size_t& remaining);
// Number: optional sign, digits with an optional fraction, or "." and digits; no exponent.
int acceptNum(const char* data, size_t& remaining);
// Quoted string in ' or " with backslash escapes, closing quote required.
int acceptStr(const char* data, size_t& remaining);

// Consumes a run of spaces and tabs (symbol 7) or one byte (1 "+", 2 "-",
// 3 "(", 4 ")", 5 ".", 6 ",", 0 other); always returns 0. `remaining` must be > 0.
int acceptSymbol(const char* data, size_t& remaining, int& symbol);

}  // namespace RPX

namespace Rewrite {

// Appends the value tokens of `text` (kind, text) to `tokens`.
void GetToken(const std::string& text, std::vector<ValueToken>& tokens);

// An rpx length in a value: its number starts at `number`, its "rpx" ends
// just before `end`.
struct RpxLength {
  size_t number;
  size_t end;
};

// Finds, in order, the rpx lengths of `input`: every number token directly
// followed by the identifier "rpx". Stores the first `capacity` of them in
// `lengths` and returns how many there are. `quoted` false tells that
// `input` holds no quote (ValueHints found none), which spares a look.
size_t FindRpxLengths(std::string_view input, RpxLength* lengths, size_t capacity,
                      bool quoted = true);

// Writes `input` with before + length + after for each of the `count`
// `lengths` found in it to `out`, which has room for it; returns the end of
// the text written.
char* WriteRpxMarks(std::string_view input, const RpxLength* lengths, size_t count,
                    std::string_view before, std::string_view after, char* out);

// Whether RewriteImg rewrites a reference in `input` (returns 1). `quoted`
// is accepted as for FindRpxLengths; the answer does not depend on it.
bool HasLocalImageReference(std::string_view input, bool quoted = true);

// What a value may hold, read in one pass: kMayHoldRpx unless `input` has no
// "rpx" (then FindRpxLengths finds none), kMayHoldUrl unless it has no "url("
// (then HasLocalImageReference is false), kMayHoldQuote unless it has no
// quote. Most values have neither name, and are answered for both passes at
// the cost of one quick look.
constexpr unsigned kMayHoldRpx = 1;
constexpr unsigned kMayHoldUrl = 2;
constexpr unsigned kMayHoldQuote = 4;
unsigned ValueHints(std::string_view input);

// Replaces `output` with `input` where every number directly followed by the
// identifier "rpx" is written as before + number + "rpx" + after; returns 1 if
// `output` differs from `input`, else 0.
int RewriteRPX(std::string_view input, std::string& output, std::string_view before,
               std::string_view after);

// Replaces `output` with `input` where every local url(...) reference gets the
// suffix "-do-not-use-local-path-" + fileName + "&" + line + "&" + column;
// returns 1 if such a reference was rewritten, else 0.
int RewriteImg(std::string_view input, std::string& output, std::string_view fileName, int line,
               int column);

}  // namespace Rewrite

// Appends the segments of `text` cut at start/end mark pairs that enclose a
// number: text segments between them, a code segment "[0,n]" for each number.
// Does nothing when an argument is null.
void StrSplitList4RPX(const char* text, const char* startMark, const char* endMark,
                      StrSegments* segments);

// Appends the segments of `text` cut at every `mark`: non-empty text segments,
// and the code segment "[1]" per mark. Does nothing when an argument is null.
void StrSplitList4ClassSuffix(const char* text, const char* mark, StrSegments* segments);

// Writes one array item followed by ",": code as it stands, text in double
// quotes (already encoded by the caller).
void RenderStrToken(const StrSegment& segment, std::ostream& stream);
void RenderStrToken(const StrSegment& segment, std::string& out);

// Writes the array items of encoded CSS text carrying rpx marks ("%%?", "rpx?%%")
// and class-prefix marks ("%%HERESUFFIX%%").
void GetStrForMakingCSS(const std::string& text, std::ostream& stream);
void GetStrForMakingCSS(const std::string& text, std::string& out);
// Appends what GetStrForMakingCSS appends for the string-literal encoding of
// `text` (Rewrite::AppendStringCode2), without building that encoding: the
// marks and rpx operands hold no byte the encoding changes, and a backslash
// before a mark is encoded alike either way, so the text is cut first and
// each piece between marks is encoded straight into `out`.
void AppendEncodedCssItems(const std::string& text, std::string& out);
// Appends the string-literal encoding (Rewrite::AppendStringCode2) of what
// AppendEncodedCssItems appends, the form a record that quotes the generated
// program holds. No piece's single encoding ends in a backslash, so the outer
// encoding of each item stands alone; a piece with nothing to escape is
// copied once. `scratch` holds the single encoding of the other pieces.
void AppendDoublyEncodedCssItems(const std::string& text, std::string& out, std::string& scratch);

// True for a non-empty text that is an optional sign followed by digits and
// at most one dot ("-", "." and "1." included).
bool IsFloat(const std::string& text);

}  // namespace QZML
