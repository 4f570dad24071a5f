#include "exprparser/expr_shortcut.h"

#include <cstdint>
#include <cstring>

#include "comm/rewritor.h"

namespace DEDU2 {
namespace EXPRLib {

namespace {

// Texts longer than this, or needing more nodes, are left to the parser: the
// common shapes are short, and the bound keeps the output room small.
constexpr size_t kMaxText = 256;
constexpr int kMaxNodes = 32;
constexpr int kMaxNesting = 4;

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
    for (const char* p = "+-*%^()[],?:"; *p; ++p) start[static_cast<unsigned char>(*p)] = kSingle;
    for (const char* p = "<>&|=!"; *p; ++p) start[static_cast<unsigned char>(*p)] = kDoubled;
    start[static_cast<unsigned char>('\'')] = kQuote;
    start[static_cast<unsigned char>('"')] = kQuote;
    start[static_cast<unsigned char>('.')] = kDot;
    start[static_cast<unsigned char>('/')] = kSlash;
  }
};
const ByteClasses kClasses;

bool IsKeyword(const char* bytes, size_t n) {
  switch (n) {
    case 4:
      return std::memcmp(bytes, "true", 4) == 0 || std::memcmp(bytes, "null", 4) == 0;
    case 5:
      return std::memcmp(bytes, "false", 5) == 0;
    case 9:
      return std::memcmp(bytes, "undefined", 9) == 0;
    default:
      return false;
  }
}

enum TokenClass : uint8_t { kEnd, kName, kLiteral, kString, kOp, kBad };

// A node of the expression, as the parser's tree would hold it.
enum NodeKind : uint8_t {
  kPathOfName,  // a name read from the data: [[7],<name leaf>]
  kNameLeaf,    // a name after a dot: [3,'name'] or [11]
  kLiteralLeaf, // a number or keyword: [1,text]
  kStringLeaf,  // [1,'body']; the body encodes as itself
  kMember,      // [[6],<object>,<key>]
  kOperator,    // [[2,'op'],<operands>]
};

struct Node {
  NodeKind kind;
  uint8_t count;  // operands of an operator
  uint32_t length;
  const char* text;  // the name, literal, string body or operator
  int8_t child[3];
};

// Reads a text of a common shape into `nodes`; any step it does not take
// ends the read with failure.
//   Expr    -> Binary ["?" Binary ":" Binary]
//   Binary  -> Unary [binary operator Unary]
//   Unary   -> ["-" | "!"] Primary
//   Primary -> number | keyword | string | name ("." name | "[" Expr "]")*
// One operator at most, so that precedence never comes into it: the parser
// builds the same tree for these.
class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  int Run() {
    Advance();
    const int root = Expr();
    return root >= 0 && tokenClass_ == kEnd ? root : -1;
  }

  Node nodes[kMaxNodes];

 private:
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
          tokenClass_ = kBad;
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
  // Every operator of two or three bytes the reader cuts is binary, and of
  // the one-byte ones these.
  bool IsBinary() const {
    if (tokenClass_ != kOp) return false;
    if (tokenLength_ > 1) return true;
    switch (*token_) {
      case '+': case '-': case '*': case '/': case '%':
      case '^': case '&': case '|': case '<': case '>':
        return true;
      default:
        return false;
    }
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

  int Expr() {
    if (++nesting_ > kMaxNesting) return -1;
    const int condition = Binary();
    if (condition < 0) return -1;
    int result = condition;
    if (IsOp('?')) {
      Advance();
      const int yes = Binary();
      if (yes < 0 || !IsOp(':')) return -1;
      Advance();
      const int no = Binary();
      if (no < 0) return -1;
      result = Make(kOperator, "?:", 2, condition, yes, no);
    }
    --nesting_;
    return result;
  }

  int Binary() {
    const int left = Unary();
    if (left < 0 || !IsBinary()) return left;
    const char* op = token_;
    const uint32_t length = tokenLength_;
    Advance();
    const int right = Unary();
    if (right < 0 || IsBinary()) return -1;  // a second operator: left to the parser
    return Make(kOperator, op, length, left, right);
  }

  int Unary() {
    if (IsOp('-') || IsOp('!')) {
      const char* op = token_;
      Advance();
      const int operand = Primary();
      return operand < 0 ? -1 : Make(kOperator, op, 1, operand);
    }
    return Primary();
  }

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
        break;
      default:
        return -1;
    }
    Advance();
    int object = Make(kPathOfName, text, length);
    for (;;) {
      if (object < 0) return -1;
      if (IsOp('.')) {
        Advance();
        if (tokenClass_ != kName) return -1;
        const int key = Make(kNameLeaf, token_, tokenLength_);
        if (key < 0) return -1;
        Advance();
        object = Make(kMember, nullptr, 0, object, key);
      } else if (IsOp('[')) {
        Advance();
        const int key = Expr();
        if (key < 0 || !IsOp(']')) return -1;
        Advance();
        object = Make(kMember, nullptr, 0, object, key);
      } else if (IsOp('(')) {
        return -1;
      } else {
        return object;
      }
    }
  }

  const char* p_;
  const char* const end_;
  const char* token_ = nullptr;
  uint32_t tokenLength_ = 0;
  TokenClass tokenClass_ = kEnd;
  int count_ = 0;
  int nesting_ = 0;
};

template <size_t N>
inline char* Put(char* p, const char (&text)[N]) {
  std::memcpy(p, text, N - 1);
  return p + (N - 1);
}

inline char* Put(char* p, const char* text, size_t n) {
  std::memcpy(p, text, n);
  return p + n;
}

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
    case kMember:
      p = Put(p, "[[6],");
      p = Print(nodes, node.child[0], p);
      *p++ = ',';
      p = Print(nodes, node.child[1], p);
      *p++ = ']';
      return p;
    case kOperator:
      p = Put(p, "[[2,'");
      p = Put(p, node.text, node.length);
      p = Put(p, "']");
      for (int i = 0; i < node.count; ++i) {
        *p++ = ',';
        p = Print(nodes, node.child[i], p);
      }
      *p++ = ']';
      return p;
  }
  return p;
}

bool ReadsData(const Node* nodes, int count) {
  for (int i = 0; i < count; ++i) {
    if (nodes[i].kind == kPathOfName || nodes[i].kind == kNameLeaf) return true;
  }
  return false;
}

}  // namespace

size_t RenderCommonOpsAt(std::string_view source, std::string& buffer, size_t at,
                         bool& dataDependent) {
  if (source.size() > kMaxText) return kNotCommon;
  Reader reader(source);
  const int root = reader.Run();
  if (root < 0) return kNotCommon;
  // A byte of the text writes at most 13 bytes (a one-letter name); the
  // fixed room covers the brackets of the root.
  const size_t bound = 64 + 16 * source.size();
  if (buffer.size() < at + bound) buffer.resize(at + bound);
  char* const start = &buffer[0];
  char* const end = Print(reader.nodes, root, start + at);
  // Nodes are made in order and the root is the last of them.
  if (ReadsData(reader.nodes, root + 1)) dataDependent = true;
  return size_t(end - start);
}

}  // namespace EXPRLib
}  // namespace DEDU2
