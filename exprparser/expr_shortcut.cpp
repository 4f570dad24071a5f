#include "exprparser/expr_shortcut.h"

#include <cstdint>
#include <cstring>

#include "comm/rewritor.h"
#include "exprparser/op_text.h"

namespace DEDU2 {
namespace EXPRLib {

namespace {

using optext::IsKeyword;
using optext::Put;

// Texts longer than this, or needing more nodes, are left to the parser: the
// common shapes are short, and the bound keeps the output room small.
constexpr size_t kMaxText = 256;
constexpr int kMaxNodes = 64;
constexpr int kMaxNesting = 16;

// What a byte starts between tokens. Bytes of no class start a token the
// reader does not take (a comment, "~", a bad byte ...).
enum ByteClass : uint8_t {
  kOther,
  kBlank,
  kNameStart,
  kDigit,
  kQuote,
  kDot,
  kSingle,   // an operator of one byte that begins no longer one
  kDoubled,  // '<', '>', '&', '|', '=' and '!': may begin a longer operator
  kSlash,
};

struct ByteClasses {
  uint8_t start[256] = {};
  bool name[256] = {};  // bytes that continue a name
  bool digit[256] = {};
  ByteClasses() {
    for (const char* p = " \n\t\r"; *p; ++p) start[static_cast<unsigned char>(*p)] = kBlank;
    for (const char* p = "$abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_"; *p; ++p) {
      start[static_cast<unsigned char>(*p)] = kNameStart;
      name[static_cast<unsigned char>(*p)] = true;
    }
    for (const char* p = "0123456789"; *p; ++p) {
      start[static_cast<unsigned char>(*p)] = kDigit;
      name[static_cast<unsigned char>(*p)] = true;
      digit[static_cast<unsigned char>(*p)] = true;
    }
    for (const char* p = "+-*%^~()[],?:{}"; *p; ++p) start[static_cast<unsigned char>(*p)] = kSingle;
    for (const char* p = "<>&|=!"; *p; ++p) start[static_cast<unsigned char>(*p)] = kDoubled;
    start[static_cast<unsigned char>('\'')] = kQuote;
    start[static_cast<unsigned char>('"')] = kQuote;
    start[static_cast<unsigned char>('.')] = kDot;
    start[static_cast<unsigned char>('/')] = kSlash;
  }
};
const ByteClasses kClasses;

enum TokenClass : uint8_t { kEnd, kName, kLiteral, kString, kOp, kBad };

// A node of the expression, as the parser's tree would hold it.
enum NodeKind : uint8_t {
  kPathOfName,   // a name read from the data: [[7],<name leaf>]
  kNameLeaf,     // a name after a dot: [3,'name'] or [11]
  kLiteralLeaf,  // a number or keyword: [1,text]
  kStringLeaf,   // [1,'body']; the body encodes as itself
  kOperator,     // [[2,'op'],<operands>]
  // The inner nodes written as their head and then "," and each child.
  kMember,  // [[6],<object>,<key>]
  kCall,    // [[12],<callee>,<arguments>]
  kConcat,  // [[5]] or [[5],<item>] or [[5],<items>,<item>]
  kList,    // [[4],<items>]
  kDictConcat,  // [[9],<object>,<object>]
  kExpand,      // [[10],<object>]
  kMakeDict,    // [[8],'key',<value>]; the key is the node's text
};

struct Node {
  NodeKind kind;
  uint8_t count;  // children
  uint32_t length;
  const char* text;  // the name, literal, string body or operator
  int8_t child[3];
};

// Binding level of each binary operator (1 binds loosest), 0 for other
// operator texts. Only texts the reader cuts as operators are asked.
int BinaryLevel(const char* op, uint32_t n) {
  if (n == 1) {
    switch (op[0]) {
      case '|': return 3;
      case '^': return 4;
      case '&': return 5;
      case '<': case '>': return 7;
      case '+': case '-': return 9;
      case '*': case '/': case '%': return 10;
      default: return 0;
    }
  }
  // The operators of two and three bytes the reader cuts are binary, but
  // for the "..." of an object literal.
  switch (op[0]) {
    case '.': return 0;
    case '|': return 1;
    case '&': return 2;
    case '=': case '!': return 6;
    default:  // '<' and '>': "<<" and ">>", or "<=" and ">="
      return op[1] == op[0] ? 8 : 7;
  }
}

// Reads a text of a common shape into `nodes`: the grammar of the parser's
// direct parse, without comments, over names, numbers,
// keywords and strings that encode as themselves. Any step it does not take
// ends the read with failure; a read it completes builds the parser's tree.
class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  int Run(bool attrListForm) {
    Advance();
    const int root = attrListForm ? DictItems() : Expr();
    return root >= 0 && tokenClass_ == kEnd ? root : -1;
  }

  Node nodes[kMaxNodes];

 private:
  // Counts one level of recursion for as long as it lives.
  class Nest {
   public:
    explicit Nest(int& nesting) : nesting_(++nesting) {}
    ~Nest() { --nesting_; }
    bool TooDeep() const { return nesting_ > kMaxNesting; }

   private:
    int& nesting_;
  };

  void Advance() {
    while (p_ < end_ && kClasses.start[static_cast<unsigned char>(*p_)] == kBlank) ++p_;
    token_ = p_;
    if (p_ == end_) {
      tokenClass_ = kEnd;
      tokenLength_ = 0;
      return;
    }
    const unsigned char c = static_cast<unsigned char>(*p_);
    auto at = [&](size_t k) -> char { return size_t(end_ - p_) > k ? p_[k] : '\0'; };
    tokenClass_ = kOp;
    switch (kClasses.start[c]) {
      case kNameStart:
        ++p_;
        while (p_ < end_ && kClasses.name[static_cast<unsigned char>(*p_)]) ++p_;
        tokenClass_ = IsKeyword(token_, size_t(p_ - token_)) ? kLiteral : kName;
        break;
      case kDigit:
        SkipDigits();
        if (p_ < end_ && *p_ == '.') {
          ++p_;
          SkipDigits();
        }
        tokenClass_ = kLiteral;
        break;
      case kQuote:
        // Only a closed string without escapes or line breaks.
        ++p_;
        while (p_ < end_ && static_cast<unsigned char>(*p_) != c) {
          if (*p_ == '\\' || *p_ == '\n') {
            tokenClass_ = kBad;
            return;
          }
          ++p_;
        }
        if (p_ == end_) {
          tokenClass_ = kBad;
          return;
        }
        ++p_;
        tokenClass_ = kString;
        break;
      case kDot:
        if (at(1) == '.') {
          if (at(2) != '.') {
            tokenClass_ = kBad;
            return;
          }
          p_ += 3;
        } else if (kClasses.digit[static_cast<unsigned char>(at(1))]) {
          ++p_;
          SkipDigits();
          tokenClass_ = kLiteral;
        } else {
          ++p_;
        }
        break;
      case kSingle:
        ++p_;
        break;
      case kDoubled: {
        const char next = at(1);
        if (c == '=') {
          if (next != '=') {
            tokenClass_ = kBad;
            return;
          }
          p_ += at(2) == '=' ? 3 : 2;
        } else if (c == '!') {
          p_ += next == '=' ? (at(2) == '=' ? 3 : 2) : 1;
        } else if (c == '<' || c == '>') {
          p_ += next == char(c) || next == '=' ? 2 : 1;
        } else {  // '&', '|'
          p_ += next == char(c) ? 2 : 1;
        }
        break;
      }
      case kSlash:
        if (at(1) == '*') {
          tokenClass_ = kBad;
          return;
        }
        ++p_;
        break;
      default:
        tokenClass_ = kBad;
        return;
    }
    tokenLength_ = uint32_t(p_ - token_);
  }

  void SkipDigits() {
    while (p_ < end_ && kClasses.digit[static_cast<unsigned char>(*p_)]) ++p_;
  }

  bool IsOp(char op) const { return tokenClass_ == kOp && tokenLength_ == 1 && *token_ == op; }
  bool Take(char op) {
    if (!IsOp(op)) return false;
    Advance();
    return true;
  }

  int Make(NodeKind kind, const char* text, uint32_t length, int a = -1, int b = -1, int c = -1) {
    if (count_ == kMaxNodes) return -1;
    Node& node = nodes[count_];
    node.kind = kind;
    node.count = uint8_t((a >= 0) + (b >= 0) + (c >= 0));
    node.text = text;
    node.length = length;
    node.child[0] = int8_t(a);
    node.child[1] = int8_t(b);
    node.child[2] = int8_t(c);
    return count_++;
  }
  int Inner(NodeKind kind, int a = -1, int b = -1) {
    return Make(kind, nullptr, 0, a, b);
  }

  // Expr -> Operators(1) CondTail.
  int Expr() {
    const Nest nest(nesting_);
    if (nest.TooDeep()) return -1;
    const int first = Operators(1);
    return first < 0 ? -1 : CondTail(first);
  }
  // CondTail -> "?" Operators(1) CondTail ":" Operators(1) CondTail | nothing.
  int CondTail(int condition) {
    if (!IsOp('?')) return condition;
    const Nest nest(nesting_);
    if (nest.TooDeep()) return -1;
    Advance();
    int yes = Operators(1);
    if (yes >= 0) yes = CondTail(yes);
    if (yes < 0 || !Take(':')) return -1;
    int no = Operators(1);
    if (no >= 0) no = CondTail(no);
    if (no < 0) return -1;
    return Make(kOperator, "?:", 2, condition, yes, no);
  }
  // The binary levels from `minLevel` up, by precedence climbing.
  int Operators(int minLevel) {
    int left = Unary();
    while (left >= 0 && tokenClass_ == kOp) {
      const int level = BinaryLevel(token_, tokenLength_);
      if (level < minLevel) break;  // level 0: not a binary operator
      const char* op = token_;
      const uint32_t length = tokenLength_;
      Advance();
      const int right = Operators(level + 1);
      left = right < 0 ? -1 : Make(kOperator, op, length, left, right);
    }
    return left;
  }
  // Unary -> "!" Unary | "~" Unary | Neg.
  int Unary() {
    if (!IsOp('!') && !IsOp('~')) return Neg();
    const Nest nest(nesting_);
    if (nest.TooDeep()) return -1;
    const char* op = token_;
    Advance();
    const int operand = Unary();
    return operand < 0 ? -1 : Make(kOperator, op, 1, operand);
  }
  // Neg -> "-" Neg | Primary.
  int Neg() {
    if (!IsOp('-')) return Primary();
    const Nest nest(nesting_);
    if (nest.TooDeep()) return -1;
    const char* op = token_;
    Advance();
    const int operand = Neg();
    return operand < 0 ? -1 : Make(kOperator, op, 1, operand);
  }
  // Primary -> literal | name PostfixTail | "[" ListItems "]" PostfixTail | "(" Expr ")".
  int Primary() {
    const char* text = token_;
    const uint32_t length = tokenLength_;
    switch (tokenClass_) {
      case kLiteral:
        Advance();
        return Make(kLiteralLeaf, text, length);
      case kString:
        // The body between the quotes; one that needs encoding is left to
        // the parser.
        if (Rewrite::PlainPrefixLength(text + 1, length - 2) != length - 2) return -1;
        Advance();
        return Make(kStringLeaf, text + 1, length - 2);
      case kName:
        Advance();
        return PostfixTail(Make(kPathOfName, text, length));
      default:
        break;
    }
    const Nest nest(nesting_);
    if (nest.TooDeep()) return -1;
    if (Take('[')) {
      const int items = ListItems();
      if (items < 0 || !Take(']')) return -1;
      return PostfixTail(Inner(kList, items));
    }
    if (Take('(')) {
      const int inner = Expr();
      return inner < 0 || !Take(')') ? -1 : inner;
    }
    if (Take('{')) {
      const int object = DictItems();
      return object < 0 || !Take('}') ? -1 : object;
    }
    return -1;
  }
  // PostfixTail -> ("." name | "(" ListItems ")" | "[" Expr "]")*.
  int PostfixTail(int object) {
    while (object >= 0) {
      if (Take('.')) {
        if (tokenClass_ != kName) return -1;
        const int key = Make(kNameLeaf, token_, tokenLength_);
        Advance();
        object = key < 0 ? -1 : Inner(kMember, object, key);
      } else if (Take('(')) {
        const int arguments = ListItems();
        object = arguments < 0 || !Take(')') ? -1 : Inner(kCall, object, arguments);
      } else if (Take('[')) {
        const int key = Expr();
        object = key < 0 || !Take(']') ? -1 : Inner(kMember, object, key);
      } else {
        break;
      }
    }
    return object;
  }
  // ListItems -> nothing (before the end, ")" or "]") | Expr ("," Expr)*.
  int ListItems() {
    if (tokenClass_ == kEnd || IsOp(')') || IsOp(']')) return Inner(kConcat);
    const int first = Expr();
    int items = first < 0 ? -1 : Inner(kConcat, first);
    while (items >= 0 && Take(',')) {
      const int item = Expr();
      items = item < 0 ? -1 : Inner(kConcat, items, item);
    }
    return items;
  }

  // DictItems -> DictItem ("," DictItem)*.
  int DictItems() {
    int object = DictItem();
    while (object >= 0 && Take(',')) {
      const int item = DictItem();
      object = item < 0 ? -1 : Inner(kDictConcat, object, item);
    }
    return object;
  }
  // DictItem -> "..." Expr | name ":" Expr | name (before the end, "," or "}").
  int DictItem() {
    if (tokenClass_ == kOp && tokenLength_ == 3) {  // "...", the one operator of three dots
      if (*token_ != '.') return -1;
      Advance();
      const int object = Expr();
      return object < 0 ? -1 : Inner(kExpand, object);
    }
    if (tokenClass_ != kName) return -1;
    const char* key = token_;
    const uint32_t length = tokenLength_;
    Advance();
    int value;
    if (Take(':')) {
      value = Expr();
    } else if (tokenClass_ == kEnd || IsOp(',') || IsOp('}')) {
      value = Make(kPathOfName, key, length);  // a shorthand key is also its value
    } else {
      return -1;
    }
    return value < 0 ? -1 : Make(kMakeDict, key, length, value);
  }

  const char* p_;
  const char* const end_;
  const char* token_ = nullptr;
  uint32_t tokenLength_ = 0;
  TokenClass tokenClass_ = kEnd;
  int count_ = 0;
  int nesting_ = 0;
};

// The array of a name leaf: [11] for $global, else [3,'name'] (names need
// no encoding).
inline char* Name(const Node& node, char* p) {
  if (node.length == 7 && std::memcmp(node.text, "$global", 7) == 0) return Put(p, "[11]");
  p = Put(p, "[3,'");
  p = Put(p, node.text, node.length);
  return Put(p, "']");
}

char* Print(const Node* nodes, int index, char* p) {
  const Node& node = nodes[index];
  switch (node.kind) {
    case kPathOfName:
      p = Put(p, "[[7],");
      p = Name(node, p);
      *p++ = ']';
      return p;
    case kNameLeaf:
      return Name(node, p);
    case kLiteralLeaf:
      p = Put(p, "[1,");
      p = Put(p, node.text, node.length);
      *p++ = ']';
      return p;
    case kStringLeaf:
      p = Put(p, "[1,'");
      p = Put(p, node.text, node.length);
      return Put(p, "']");
    case kOperator:
      p = Put(p, "[[2,'");
      p = Put(p, node.text, node.length);
      p = Put(p, "']");
      break;
    case kMember:
      p = Put(p, "[[6]");
      break;
    case kCall:
      p = Put(p, "[[12]");
      break;
    case kConcat:
      p = Put(p, "[[5]");
      break;
    case kList:
      p = Put(p, "[[4]");
      break;
    case kDictConcat:
      p = Put(p, "[[9]");
      break;
    case kExpand:
      p = Put(p, "[[10]");
      break;
    case kMakeDict:
      p = Put(p, "[[8],'");
      p = Put(p, node.text, node.length);
      p = Put(p, "',");
      p = Print(nodes, node.child[0], p);
      *p++ = ']';
      return p;
  }
  for (int i = 0; i < node.count; ++i) {
    *p++ = ',';
    p = Print(nodes, node.child[i], p);
  }
  *p++ = ']';
  return p;
}

bool ReadsData(const Node* nodes, int count) {
  for (int i = 0; i < count; ++i) {
    if (nodes[i].kind == kPathOfName || nodes[i].kind == kNameLeaf) return true;
  }
  return false;
}

}  // namespace

size_t RenderCommonOpsAt(std::string_view source, bool attrListForm, std::string& buffer,
                         size_t at, bool& dataDependent) {
  if (source.size() > kMaxText) return kNotCommon;
  Reader reader(source);
  const int root = reader.Run(attrListForm);
  if (root < 0) return kNotCommon;
  // A byte of the text writes at most 13 bytes (a one-letter name); the
  // fixed room covers the brackets of the root.
  const size_t bound = 64 + 24 * source.size();
  if (buffer.size() < at + bound) buffer.resize(at + bound);
  char* const start = &buffer[0];
  char* const end = Print(reader.nodes, root, start + at);
  // Nodes are made in order and the root is the last of them.
  if (ReadsData(reader.nodes, root + 1)) dataDependent = true;
  return size_t(end - start);
}

}  // namespace EXPRLib
}  // namespace DEDU2
