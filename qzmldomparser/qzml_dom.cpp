#include "qzmldomparser/qzml_dom.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <sstream>
#include <tuple>

#include "comm/rewritor.h"

namespace DEDU2 {
namespace DOMLib {

const char* const szQZIFControlAttrs[] = {"qz-if", "qz:if", "qz:elif", "qz:else", nullptr};

namespace {

const std::string kEmpty;

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Per byte: whether it may stand in an attribute name (letters, digits, '_',
// '-' and ':') and whether it is blank (space, tab, CR, LF).
enum : unsigned char { kAttrByte = 1, kBlankByte = 2 };

struct ByteTable {
  unsigned char of[256] = {};
  constexpr ByteTable() {
    for (int c = 0; c < 256; ++c) {
      const bool attr = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':';
      of[c] = static_cast<unsigned char>((attr ? kAttrByte : 0) |
                                         (c == ' ' || c == '\t' || c == '\n' || c == '\r'
                                              ? kBlankByte
                                              : 0));
    }
  }
};
constexpr ByteTable kBytes;

// The flags every byte of p[0, n) has. The entries are ANDed and tested once
// at the end: attribute names are short (at most 31 bytes) and most pass.
unsigned char CommonFlags(const char* p, int n) {
  unsigned char all = kAttrByte | kBlankByte;
  for (int i = 0; i < n; ++i) all &= kBytes.of[static_cast<unsigned char>(p[i])];
  return all;
}

// Longest attribute name accepted; a 32-byte name is refused.
constexpr int kMaxAttrNameLength = 31;

// Writes `text` into a dump line. The dump may be written into a generated
// program behind a comment prefix, so every line break in the text (LF, CR,
// CR LF, U+2028, U+2029, all of which end a JavaScript comment) is followed by
// the prefix again: no template text can leave the comment.
void AppendDumpText(std::ostream& out, const std::string& text, const char* prefix) {
  size_t done = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    size_t end;  // one past the line break at i, or 0 when there is none
    if (text[i] == '\n') {
      end = i + 1;
    } else if (text[i] == '\r') {
      end = i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1;
    } else if (text[i] == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      end = i + 3;
    } else {
      continue;
    }
    out.write(text.data() + done, static_cast<std::streamsize>(end - done));
    out << prefix;
    done = end;
    i = end - 1;
  }
  out.write(text.data() + done, static_cast<std::streamsize>(text.size() - done));
}

}  // namespace

Token::Texts& Token::GetTexts() const {
  if (!texts) texts.reset(new Texts);
  return *texts;
}

const std::string& Token::OpError() const { return texts ? texts->opError : kEmpty; }

void Token::SetOpError(const std::string& message) { GetTexts().opError = message; }

const std::string& Token::ToString() const {
  if (!source) return kEmpty;
  Texts& t = GetTexts();
  if (!t.textReady) {
    t.text.assign(source->data() + offset, size_t(length));
    t.textReady = true;
  }
  return t.text;
}

const std::string& Token::ToAttrContent() const {
  if (!source) return kEmpty;
  Texts& t = GetTexts();
  if (t.contentReady) return t.content;
  std::string& content = t.content;
  const char* p = source->data() + offset;
  int begin = 0;
  int end = length;
  if (length >= 1 && IsQuote(p[0])) begin = 1;
  if (length >= 1 && IsQuote(p[length - 1])) end = length - 1;
  content.clear();
  content.reserve(size_t(end > begin ? end - begin : 0));
  for (int i = begin; i < end; ++i) {
    if (p[i] != '\\') {
      // The run up to the next backslash goes in one piece.
      const void* slash = std::memchr(p + i, '\\', size_t(end - i));
      const int stop = slash ? int(static_cast<const char*>(slash) - p) : end;
      content.append(p + i, size_t(stop - i));
      i = stop - 1;
      continue;
    }
    if (++i >= end) break;  // a final backslash is dropped
    switch (p[i]) {
      case 'n': content += '\n'; break;
      case 't': content += '\t'; break;
      case 'r': content += '\r'; break;
      default: content += p[i]; break;
    }
  }
  t.contentReady = true;
  return content;
}

std::string_view Token::AttrContentViewSlow() const {
  if (!source) return std::string_view();
  if (texts && texts->contentReady) return texts->content;
  const char* p = source->data() + offset;
  if (std::memchr(p, '\\', size_t(length))) return ToAttrContent();
  int begin = 0;
  int end = length;
  if (length >= 1 && IsQuote(p[0])) begin = 1;
  if (length >= 1 && IsQuote(p[length - 1])) end = length - 1;
  return std::string_view(p + begin, size_t(end > begin ? end - begin : 0));
}

bool Token::IsMatch(const char* s) const {
  if (!source) return false;
  const char* p = source->data() + offset;
  for (int i = 0; i < length; ++i) {
    if (s[i] == '\0' || s[i] != p[i]) return false;
  }
  return s[length] == '\0';
}

bool Token::IsBlank() const {
  if (!source) return true;
  // Text runs can be long and most are not blank: the first other byte ends
  // the look.
  const char* p = source->data() + offset;
  for (int i = 0; i < length; ++i) {
    if (!(kBytes.of[static_cast<unsigned char>(p[i])] & kBlankByte)) return false;
  }
  return true;
}

bool Token::IsGoodAttr() const {
  if (!source || length < 1 || length > kMaxAttrNameLength) return false;
  return (CommonFlags(source->data() + offset, length) & kAttrByte) != 0;
}

std::string Token::ToStringCode(const std::string& text) { return Rewrite::ToStringCode(text); }

void Token::ToStringCode(const std::string& text, std::stringstream& out) {
  Rewrite::ToStringCode(text, out);
}

namespace {

// The order of std::string's operator<, byte by byte: names are short and
// mostly differ in their first byte, where a call of memcmp would cost more.
bool NameLess(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

// Longest list searched from the front; longer ones are halved.
constexpr size_t kLinearAttrs = 8;

template <typename It>
It FindAttr(It first, It last, std::string_view name) {
  if (size_t(last - first) <= kLinearAttrs) {
    for (It it = first; it != last; ++it) {
      if (it->first.size() == name.size() && std::string_view(it->first) == name) return it;
    }
    return last;
  }
  It it = std::lower_bound(first, last, name, [](const AttrMap::value_type& a, std::string_view n) {
    return NameLess(a.first, n);
  });
  return it != last && std::string_view(it->first) == name ? it : last;
}

}  // namespace

AttrMap::iterator AttrMap::find(std::string_view name) {
  return FindAttr(items.begin(), items.end(), name);
}

AttrMap::const_iterator AttrMap::find(std::string_view name) const {
  return FindAttr(items.begin(), items.end(), name);
}

AttrMap::iterator AttrMap::LowerBound(std::string_view name) {
  return std::lower_bound(
      items.begin(), items.end(), name,
      [](const value_type& a, std::string_view n) { return NameLess(a.first, n); });
}

std::pair<AttrMap::iterator, bool> AttrMap::try_emplace(std::string_view name, const Token& value) {
  // Most elements have few attributes: room for four up front spares the
  // first regrowths.
  if (items.empty()) items.reserve(4);
  auto it = LowerBound(name);
  if (it != items.end() && std::string_view(it->first) == name) return {it, false};
  return {items.emplace(it, std::string(name), value), true};
}

std::pair<AttrMap::iterator, bool> AttrMap::try_emplace(std::string_view name, Token&& value) {
  if (items.empty()) items.reserve(4);
  auto it = LowerBound(name);
  if (it != items.end() && std::string_view(it->first) == name) return {it, false};
  return {items.emplace(it, std::piecewise_construct, std::forward_as_tuple(name.data(), name.size()),
                        std::forward_as_tuple(std::move(value))),
          true};
}

void AttrMap::Assign(std::string_view name, Token&& value) {
  auto [it, added] = try_emplace(name, std::move(value));
  // try_emplace leaves `value` as it was when the name is there already.
  if (!added) it->second = std::move(value);
}

Token& AttrMap::operator[](std::string_view name) {
  return try_emplace(name, Token()).first->second;
}

void AttrMap::Append(std::string_view name, const Token& value) {
  if (items.capacity() == 0) items.reserve(4);
  items.emplace_back(std::piecewise_construct, std::forward_as_tuple(name.data(), name.size()),
                     std::forward_as_tuple(value));
}

void AttrMap::Settle() {
  const size_t n = items.size();
  bool ordered = true;
  for (size_t i = 1; i < n && ordered; ++i) ordered = NameLess(items[i - 1].first, items[i].first);
  if (ordered) return;
  // Stable, so the entries of one name stay in the order they were given.
  if (n <= 16) {
    for (size_t i = 1; i < n; ++i) {
      if (!NameLess(items[i].first, items[i - 1].first)) continue;
      value_type moving = std::move(items[i]);
      size_t j = i;
      for (; j > 0 && NameLess(moving.first, items[j - 1].first); --j) {
        items[j] = std::move(items[j - 1]);
      }
      items[j] = std::move(moving);
    }
  } else {
    std::stable_sort(items.begin(), items.end(), [](const value_type& a, const value_type& b) {
      return NameLess(a.first, b.first);
    });
  }
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i + 1 < n && !NameLess(items[i].first, items[i + 1].first)) continue;  // a later one wins
    if (kept != i) items[kept] = std::move(items[i]);
    ++kept;
  }
  items.erase(items.begin() + std::ptrdiff_t(kept), items.end());
}

void AttrMap::Fill(std::vector<Pending>& pending, const ozk::shared_ptr<std::string>* owner) {
  const size_t n = pending.size();
  if (n == 0) return;
  if (!items.empty()) {
    for (const Pending& p : pending) {
      Append(p.first, owner ? Token(*p.second, *owner) : *p.second);
    }
    Settle();
    return;
  }
  bool ordered = true;
  for (size_t i = 1; i < n && ordered; ++i) ordered = NameLess(pending[i - 1].first, pending[i].first);
  size_t kept = n;
  if (!ordered) {
    // Stable, so the entries of one name stay in the order they were given.
    if (n <= 16) {
      for (size_t i = 1; i < n; ++i) {
        if (!NameLess(pending[i].first, pending[i - 1].first)) continue;
        const Pending moving = pending[i];
        size_t j = i;
        for (; j > 0 && NameLess(moving.first, pending[j - 1].first); --j) pending[j] = pending[j - 1];
        pending[j] = moving;
      }
    } else {
      std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
        return NameLess(a.first, b.first);
      });
    }
    kept = 0;
    for (size_t i = 0; i < n; ++i) {
      if (i + 1 < n && !NameLess(pending[i].first, pending[i + 1].first)) continue;  // a later one wins
      pending[kept++] = pending[i];
    }
  }
  items.reserve(kept);
  if (owner) {
    for (size_t i = 0; i < kept; ++i) {
      items.emplace_back(std::piecewise_construct,
                         std::forward_as_tuple(pending[i].first.data(), pending[i].first.size()),
                         std::forward_as_tuple(*pending[i].second, *owner));
    }
    return;
  }
  for (size_t i = 0; i < kept; ++i) {
    items.emplace_back(std::piecewise_construct,
                       std::forward_as_tuple(pending[i].first.data(), pending[i].first.size()),
                       std::forward_as_tuple(*pending[i].second));
  }
}

QZMLDom::QZMLDom() = default;

QZMLDom::QZMLDom(std::string_view tag) : tag(tag) {}

size_t QZMLDom::ToCamelStyle(std::string_view name, char* out) {
  size_t n = 0;
  bool capitalise = false;
  for (size_t i = 0; i < name.size() && n < kMaxCamelLength; ++i) {
    const char c = name[i];
    if (c == '-' || c == '.' || c == ':') {
      capitalise = true;
    } else if (capitalise && c >= 'a' && c <= 'z') {
      out[n++] = static_cast<char>(c - 'a' + 'A');
      capitalise = false;
    } else {
      out[n++] = c;
    }
  }
  return n;
}

std::string QZMLDom::ToCamelStyle(const std::string& name) {
  char out[kMaxCamelLength];
  return std::string(out, ToCamelStyle(std::string_view(name), out));
}

void QZMLDom::Print(int level, const char* prefix, std::ostream& out) const {
  PrintMe(level, prefix, out);
  for (const ozk::shared_ptr<QZMLDom>& child : children) child->Print(level + 1, prefix, out);
}

void QZMLDom::PrintMe(int level, const char* prefix, std::ostream& out) const {
  out << prefix;
  for (int i = 0; i < level; ++i) out << "  ";
  out << "pos: " << token.line << ", " << token.column << " tag: " << tag << ", ";
  if (tag == "TEXTNODE") {
    out << "pos: " << token.line << ", " << token.column << ", len: " << token.length << ", ";
    AppendDumpText(out, token.ToString(), prefix);
  } else {
    out << "attr: ";
    for (const auto& attr : attributes) {
      out << attr.first << "->";
      AppendDumpText(out, attr.second.ToString(), prefix);
      out << " " << attr.second.opIndex << " ";
    }
  }
  // The chain name field of the dump is always empty.
  out << "icn:, icc: " << ifChainIndex << ", ivwn: " << ifChainVar << "\n";
}

}  // namespace DOMLib
}  // namespace DEDU2
