// Op-code recording: every attribute value and text of the element trees
// becomes one row of the program's op-code array `z`, written as one Z(...)
// statement. The row number is stored on the value's token (opIndex) so the
// element code can refer to the value by number. Identical values, and
// identical parts of values, share rows through a cache that lives for the
// whole compilation. The QZMLDom entry points (RenderAllOpsAndRecord,
// DealSingleTokenToOps) are declared in qzml_dom.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exprparser/expr_parser.h"
#include "qzmldomparser/qzml_dom.h"
#include "stringtemplating/string_templating.h"

namespace DEDU2 {
namespace DOMLib {

// Where a value or a part of a value sits in `z`: the row, and the index of
// the part inside a row of parts, or -1 when the row is the value itself.
struct RVMOpCodePosition {
  int row = 0;
  int col = -1;
};

// The running write position; one recorder serves a whole compilation, so
// rows are numbered across all files from 0.
struct RVMOpCodePositionRecorder {
  int row = 0;
  int col = 0;
};

// The first position written for each part; entries are only ever added. A
// part is known by its cache key (see MakeCacheKey): its marks, folded into
// one byte, and its text. The texts are copied into large blocks that never
// move and the table is open-addressed, so recording a part allocates nothing
// of its own, and each part's hash is computed once for the look-up and the
// insertion.
class RVMOpCache {
 public:
  // The marks of a part of kind `kind` (1 = expression).
  static uint8_t Marks(int kind, bool dataMode, bool isText) {
    return uint8_t((kind == 1 ? 1 : 0) | (dataMode ? 2 : 0) | (isText ? 4 : 0));
  }
  static uint64_t Hash(uint8_t marks, std::string_view text);

  // Makes room for about `parts` entries, so that the entry list need not be
  // copied while they are added (room never used costs no pages), and sizes
  // the table for them, so that it is not rebuilt on the way.
  void Reserve(size_t parts);
  // The position recorded for the part, or null. The pointer is good until
  // the next Add.
  const RVMOpCodePosition* Find(uint8_t marks, std::string_view text, uint64_t hash) const;
  // Records `position` for the part unless it has one already.
  void Add(uint8_t marks, std::string_view text, uint64_t hash, RVMOpCodePosition position);
  // Number of parts recorded.
  size_t size() const { return entries.size(); }

 private:
  // The table is touched all over, so its size is its page faults: a slot
  // holds only the low half of the part's hash and the number of its entry
  // plus one (0: the slot is free). The entries are touched in order, one
  // after the other, as they are added.
  struct Slot {
    uint32_t hash = 0;
    uint32_t entry = 0;
  };
  // Lengths fit in 32 bits: a program holding 4 GiB of value texts is
  // refused as too heavy long before.
  struct Entry {
    const char* text;  // in one of `blocks`
    uint32_t length;
    RVMOpCodePosition position;
    uint8_t marks;
  };
  // Index of the slot holding the part, or of the free slot where it would go.
  size_t Probe(uint8_t marks, std::string_view text, uint64_t hash) const;
  void Grow();
  // A copy of `text` in the blocks. Copying into place spares the calls and
  // the moves of one growing string.
  const char* Keep(std::string_view text);

  std::vector<Slot> slots;  // a power of two in size, at most half full
  std::vector<Entry> entries;
  std::vector<std::unique_ptr<char[]>> blocks;
  char* blockNext = nullptr;  // the free room of the last block
  size_t blockLeft = 0;
};

// The cache key of one part: "s_" (literal) or "e_" (expression), then "t_"
// (text node) or "nt_" (attribute), then the part text; a part of a template
// call's data value carries "d_" in front.
std::string StrTplToken2CacheKey(const StringTemplating::Token& part, bool dataMode, bool isText);
// Replaces `key` with the cache key of a part of kind `kind` and text `text`.
void MakeCacheKey(int kind, std::string_view text, bool dataMode, bool isText, std::string& key);

// Records the values of the trees of one compilation. It keeps one expression
// parser and its buffers for all of them, so recording a value allocates only
// for what it adds to the cache. (Keeping the op codes of expressions already
// compiled, to copy for a repeat, cost more than the parses it saved.)
class OpRecorder {
 public:
  // Writes to `out` and numbers rows through `cache` and `recorder`.
  OpRecorder(std::string& out, RVMOpCache& cache, RVMOpCodePositionRecorder& recorder,
             bool recordDebugInfo);

  // Records every value of `tree`, a tree of file `fileName`; see
  // QZMLDom::RenderAllOpsAndRecord.
  void Tree(const std::string& fileName, QZMLDom& tree);
  // Records one value of file `fileName`; see QZMLDom::DealSingleTokenToOps.
  int Value(const std::string& fileName, Token& value, bool dataMode, int expectedParts,
            bool isText);

 private:
  // Makes `file` the file of the values recorded next.
  void SetFile(const std::string& file);
  // Value, for a value of the file set last.
  int Record(Token& value, bool dataMode, int expectedParts, bool isText);
  // Writes the op-code array of one part; returns false (with the token
  // marked failed) when an expression part does not parse.
  bool WritePart(const StringTemplating::Part& part, bool dataMode, Token& value);

  // The statement of a value is put together in `row` and appended to `out`
  // in one piece: a row is written as a handful of short pieces, and an
  // append to `out` for each cost more than the copying.
  // Makes room for `n` more bytes in the row; returns where they go.
  char* RowRoom(size_t n) {
    if (row.size() - rowUsed < n) row.resize(2 * (rowUsed + n));
    return &row[rowUsed];
  }
  // Adds `n` bytes to the row.
  void RowAppend(const char* bytes, size_t n) {
    if (n != 0) std::memcpy(RowRoom(n), bytes, n);
    rowUsed += n;
  }
  template <size_t N>
  void RowAppend(const char (&text)[N]) {
    std::memcpy(RowRoom(N - 1), text, N - 1);
    rowUsed += N - 1;
  }
  // Adds a reference to a row written earlier (see WriteReference).
  void RowReference(const RVMOpCodePosition& cached, int current);

  std::string& out;
  RVMOpCache& cache;
  RVMOpCodePositionRecorder& recorder;
  const bool recordDebugInfo;

  EXPRLib::Parser parser;
  std::string error;
  std::vector<StringTemplating::Part> parts;
  // A part written by the value being recorded, added to the cache once the
  // value is done.
  struct Written {
    size_t part;
    uint64_t hash;
    RVMOpCodePosition position;
  };
  std::vector<uint64_t> hashes;  // its first entries: of the parts of the value being recorded
  std::vector<Written> written;
  std::string fileName;   // of the last value
  std::string debugHead;  // see Value
  std::string row;        // its bytes past rowUsed are of no use
  size_t rowUsed = 0;
  std::string encoded;  // a literal part that does not encode as itself
};

// Orders (attribute name, value token) pairs by the tokens' opIndex.
bool AttrsCompartor(const std::pair<std::string, Token>& a, const std::pair<std::string, Token>& b);
// The same order for pairs that point at the name and the token.
bool AttrsCompartor(const std::pair<const std::string*, const Token*>& a,
                    const std::pair<const std::string*, const Token*>& b);

}  // namespace DOMLib
}  // namespace DEDU2
