// Element rendering: writes the JavaScript that builds a page's virtual element
// tree at run time. Every value is referred to by its op-code row (recorded on
// the value tokens beforehand); the code calls the page runtime helpers (_n,
// _m, _r, _o, _1, _2, _v, _, _ai, _ic, _gd, _w).
//
// The public QZMLDom methods build one Renderer that carries the fixed part of
// the context (file, table names, stream, allocator, line end, debug) and
// recurse through it, so each level passes only what changes: the node, the
// parameter names of the function being written and the receiving variable.
// Recursion follows element depth, which the parser bounds.
//
// Every piece of template text that lands inside a generated string literal
// (file name, tag, attribute names and contents, loop names) goes through the
// literal encoder, so no template can change what the generated code does.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "comm/name_allocator.h"
#include "comm/rewritor.h"
#include "qzmldomparser/dom_ops.h"
#include "qzmldomparser/qzml_dom.h"

namespace DEDU2 {
namespace DOMLib {
namespace {

// A program past this size is too heavy for the page host to load; rendering
// stops instead of letting one runaway template grow it further.
constexpr size_t kMaxGeneratedBytes = 10 * 1024 * 1024;
constexpr char kTooHeavyMessage[] =
    "Interal error: generated code (>10M) will be too heavy to fly in a narrow wind.";
constexpr char kNoChainMessage[] = "`qz:if not found, then something must be wrong`";
constexpr char kValueNotSet[] = "value not set";
constexpr char kNotRecorded[] = "interal error(1010)";

// Position of the "qz:else" entry in szQZIFControlAttrs; the entries before
// "qz:elif" (index 2) start a chain.
constexpr int kCondElif = 2;
constexpr int kCondElse = 3;

// What a node is to the renderer, decided once from its tag.
enum class NodeKind {
  kText,      // "TEXTNODE"
  kDefine,    // "qz-define": written separately as a template definition
  kImport,    // "import", "qz-import"
  kTemplate,  // "template" left unrewritten: writes nothing
  kBlock,     // "qz-block": its children go straight into the parent
  kInclude,   // "include"
  kCall,      // "qz-template": a template call
  kRepeat,    // "qz-repeat": a loop
  kElement,   // every other tag
};

NodeKind KindOf(const std::string& tag) {
  // Sorted by length first: most tags differ from every special one in length
  // or first byte, and a comparison of equal lengths is one memcmp.
  using sv = std::string_view;
  const sv t(tag);
  switch (t.size()) {
    case 6:
      if (t == sv("import")) return NodeKind::kImport;
      break;
    case 7:
      if (t == sv("include")) return NodeKind::kInclude;
      break;
    case 8:
      if (t == sv("TEXTNODE")) return NodeKind::kText;
      if (t == sv("template")) return NodeKind::kTemplate;
      if (t == sv("qz-block")) return NodeKind::kBlock;
      break;
    case 9:
      if (t == sv("qz-repeat")) return NodeKind::kRepeat;
      if (t == sv("qz-define")) return NodeKind::kDefine;
      if (t == sv("qz-import")) return NodeKind::kImport;
      break;
    case 11:
      if (t == sv("qz-template")) return NodeKind::kCall;
      break;
    default:
      break;
  }
  return NodeKind::kElement;
}

bool StartsWith(const std::string& s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// szQZIFControlAttrs as views, in the same order.
constexpr std::string_view kConditionNames[] = {"qz-if", "qz:if", "qz:elif", "qz:else"};
constexpr int kConditionCount = 4;

// Index in szQZIFControlAttrs of the first condition attribute `node` has, or
// -1 when it has none. One pass over the attributes: only names that start
// with "qz" are compared further.
int ConditionOf(const QZMLDom& node) {
  int found = -1;
  for (const auto& attr : node.attributes) {
    const std::string& name = attr.first;
    if (name.size() < 5 || name[0] != 'q' || name[1] != 'z') continue;
    for (int i = 0; i < kConditionCount && (found < 0 || i < found); ++i) {
      if (std::string_view(name) == kConditionNames[i]) {
        found = i;
        break;
      }
    }
  }
  return found;
}

// The attribute's token, or null when the node does not have it.
const Token* Find(const QZMLDom& node, std::string_view name) {
  auto it = node.attributes.find(name);
  return it == node.attributes.end() ? nullptr : &it->second;
}

// Names of the parameters of the function being written: data, scope and
// global state. Loop bodies get their own data and scope names.
struct Params {
  Params(const std::string& dataName, const std::string& scopeName,
         const std::string& globalName)
      : data(&dataName), scope(&scopeName), global(&globalName) {
    tail.reserve(dataName.size() + scopeName.size() + globalName.size() + 4);
    tail += ',';
    tail += dataName;
    tail += ',';
    tail += scopeName;
    tail += ',';
    tail += globalName;
    tail += ')';
  }

  const std::string* data;
  const std::string* scope;
  const std::string* global;
  // ",data,scope,global)", the end of every evaluation call: written as one
  // piece instead of six.
  std::string tail;
};

// Marks text to be written encoded for a string literal.
struct Esc {
  std::string_view text;
};

// The same for a whole string, which when plain is copied as other strings
// are (see Renderer::Emit).
struct EscString {
  const std::string& text;
};

// Per byte, what the attribute name and literal checks look for.
enum : uint8_t {
  kEscapedByte = 1,  // the literal encoder rewrites it
  kColonByte = 2,    // ':'
  kJoinerByte = 4,   // '-' or '.', which camel-casing drops
};

struct ByteClasses {
  uint8_t of[256] = {};
  constexpr ByteClasses() {
    for (int c = 0; c < 256; ++c) {
      if (Rewrite::kEscapedBytes.of[c]) of[c] |= kEscapedByte;
    }
    of[static_cast<unsigned char>(':')] |= kColonByte;
    of[static_cast<unsigned char>('-')] |= kJoinerByte;
    of[static_cast<unsigned char>('.')] |= kJoinerByte;
  }
};
constexpr ByteClasses kByteClasses;

// True when the literal encoder would copy `text` as it is.
bool IsPlain(std::string_view text) {
  return Rewrite::PlainPrefixLength(text.data(), text.size()) == text.size();
}

class Renderer {
 public:
  // `written` is what the program held before `out` began: the size guard
  // counts it as well.
  Renderer(const std::string& file, const std::string& entries, const std::string& defines,
           std::string& out, size_t written, NameAllocator& names, char nl, bool debug)
      : file(file), entries(entries), defines(defines), out(out), written(written), names(names),
        nl(nl), debug(debug), filePlain(IsPlain(file)) {}
  // What is still buffered goes to `out`, also when rendering has thrown.
  ~Renderer() { Flush(); }
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  [[gnu::noinline]] void Function(QZMLDom& x, const std::string& functionName, const Params& ps,
                                  const std::string& parent, const std::string& guard,
                                  bool isDefine);
  void Children(QZMLDom& p, const Params& ps, const std::string& parent);
  void Node(QZMLDom& x, const Params& ps, const std::string& var);

 private:
  void Element(QZMLDom& x, const Params& ps, const std::string& var);
  [[gnu::noinline]] void TemplateCall(QZMLDom& x, const Params& ps, const std::string& var);
  [[gnu::noinline]] void Loop(QZMLDom& x, const Params& ps, const std::string& var);
  // The _2(...) call of a loop whose body is the function `f`.
  [[gnu::noinline]] void LoopCall(QZMLDom& x, const Params& ps, const std::string& var,
                                  const std::string& f, const Token& items,
                                  const char* itemsAttr);
  void ChainOpen(QZMLDom& child, const Params& ps, const std::string& parent);

  std::string Draw() { return names.GetNextName(); }

  // The code is gathered in `buffer` and goes to `out` a buffer at a time:
  // a line is written in several short pieces, and appending each to the
  // string cost more than the copy.
  void Flush() {
    out.append(buffer, used);
    used = 0;
  }
  // Inlined, a literal piece is copied as a few fixed-size moves.
  [[gnu::always_inline]] void Emit(std::string_view s) {
    if (s.size() > kBufferBytes - used) {
      Flush();
      if (s.size() > kBufferBytes) {
        out.append(s.data(), s.size());
        return;
      }
    }
    if (s.empty()) return;  // its data may be null
    std::memcpy(buffer + used, s.data(), s.size());
    used += s.size();
  }
  // A literal: its length is known where it is written, also when the
  // function writing it is not inlined.
  template <size_t N>
  [[gnu::always_inline]] void Emit(const char (&literal)[N]) {
    Emit(std::string_view(literal, N - 1));
  }
  [[gnu::always_inline]] void Emit(char c) {
    if (used == kBufferBytes) Flush();
    buffer[used++] = c;
  }
  // Most strings written are short names ("e", "gg", a drawn variable): one
  // of fewer than sixteen bytes is copied as one sixteen-byte move when the
  // buffer has the room. The bytes read past its end stay inside the string:
  // a short string keeps its bytes in a sixteen-byte area of its own, and an
  // allocated one holds more than fifteen bytes.
  template <typename S, std::enable_if_t<std::is_same_v<S, std::string>, int> = 0>
  [[gnu::always_inline]] void Emit(const S& s) {
    const size_t n = s.size();
    if (n < 16 && kBufferBytes - used >= 16) {
      std::memcpy(buffer + used, s.data(), 16);
      used += n;
      return;
    }
    Emit(std::string_view(s));
  }
  // Rows and positions: most take one to four digits.
  [[gnu::always_inline]] void Emit(int v) {
    if (static_cast<unsigned>(v) < 10000 && kBufferBytes - used >= 4) {
      const unsigned u = static_cast<unsigned>(v);
      const size_t digits = u < 10 ? 1 : u < 100 ? 2 : u < 1000 ? 3 : 4;
      char* end = buffer + used + digits;
      switch (digits) {
        case 4:
          end[-4] = char('0' + u / 1000);
          [[fallthrough]];
        case 3:
          end[-3] = char('0' + u / 100 % 10);
          [[fallthrough]];
        case 2:
          end[-2] = char('0' + u / 10 % 10);
          [[fallthrough]];
        default:
          end[-1] = char('0' + u % 10);
      }
      used += digits;
      return;
    }
    EmitNumber(v);
  }
  [[gnu::noinline]] void EmitNumber(int v) {
    if (kBufferBytes - used < kIntBytes) Flush();
    used = size_t(std::to_chars(buffer + used, buffer + used + kIntBytes, v).ptr - buffer);
  }
  // A text with nothing to escape is copied like any other piece. Whether
  // the file name has anything to escape is found once.
  void Emit(const Esc& e) {
    const bool plain = e.text.data() == file.data() && e.text.size() == file.size()
                           ? filePlain
                           : IsPlain(e.text);
    if (plain) {
      Emit(e.text);
      return;
    }
    Flush();
    Rewrite::AppendStringCode(e.text.data(), e.text.size(), out);
  }
  void Emit(const EscString& e) {
    if (IsPlain(e.text)) {
      Emit(e.text);
    } else {
      Emit(Esc{e.text});
    }
  }
  // An attribute name, `plain` when it has nothing to escape.
  void EmitName(std::string_view name, bool plain) {
    if (plain) {
      Emit(name);
    } else {
      Emit(Esc{name});
    }
  }
  template <typename... A>
  void Put(const A&... a) {
    (Emit(a), ...);
  }
  template <typename... A>
  void Line(const A&... a) {
    (Emit(a), ...);
    Emit(nl);
  }
  // Bytes of the program so far, the buffer included.
  size_t Size() const { return written + out.size() + used; }
  // "_o(row,data,scope,global)" and the like: the op-code row plus the
  // parameter names every evaluation helper takes.
  void Eval(int row, const Params& ps) {
    Emit(row);
    Emit(ps.tail);
  }

  const std::string& file;
  const std::string& entries;
  const std::string& defines;
  std::string& out;
  const size_t written;
  NameAllocator& names;
  const char nl;
  const bool debug;
  const bool filePlain;  // the file name has nothing to escape

  using Attr = std::pair<const std::string*, const Token*>;
  std::vector<Attr> elementAttrs;  // see Element
  // A camel-cased attribute name, written out before the next is made; kept
  // here rather than in the frames of the recursive rendering functions.
  char camelName[QZMLDom::kMaxCamelLength];

  static constexpr size_t kBufferBytes = 8192;
  static constexpr size_t kIntBytes = 12;  // "-2147483648"
  size_t used = 0;
  char buffer[kBufferBytes];
};

void Renderer::Function(QZMLDom& x, const std::string& functionName, const Params& ps,
                        const std::string& parent, const std::string& guard, bool isDefine) {
  // Drawn for every function so the name sequence does not depend on its kind.
  const std::string v = Draw();
  if (isDefine) {
    Put(defines, "[\"", Esc{file}, "\"][\"", Esc{functionName}, "\"]");
  } else {
    Put("var ", functionName);
  }
  Line("=function(", *ps.data, ",", *ps.scope, ",", parent, ",", *ps.global, "){");
  if (isDefine) {
    // A definition already rendering further up the call chain is not entered
    // again: recursion through templates renders once and warns.
    Line("var ", v, "='", Esc{file}, ":", Esc{functionName}, "'");
    Line(parent, ".qzVkey=", v);
    Line(*ps.global, ".f=f_[\"", Esc{file}, "\"]");
    Line("if(", guard, "[", v, "]){_wl(", v, ",'", Esc{file}, "');return}");
    Line(guard, "[", v, "]=true");
    Line("try{");
  }
  Children(x, ps, parent);
  if (isDefine) {
    Line("}catch(err){");
    Line(guard, "[", v, "]=false");
    Line("throw err");
    Line("}");
    Line(guard, "[", v, "]=false");
  }
  Line("return ", parent);
  Line("}");
}

void Renderer::ChainOpen(QZMLDom& child, const Params& ps, const std::string& parent) {
  const int cond = ConditionOf(child);
  const char* attr = szQZIFControlAttrs[cond];
  const Token& value = *Find(child, attr);
  if (value.opIndex == kOpIndexFailed) throw QZMLDom::Error(file, value, attr, value.OpError());
  if (value.opIndex < 0 && cond != kCondElse) {
    throw QZMLDom::Error(file, child.token, attr, kValueNotSet);
  }
  const std::string& c = child.ifChainVar;
  if (child.ifChainIndex == 1) {
    Line("var ", c, "=_v()");
    Line("_(", parent, ",", c, ")");
    Put("if(_o(");
    Eval(value.opIndex, ps);
    Put(")");
  } else if (cond == kCondElse) {
    Put("else");
  } else {
    Put("else if(_o(");
    Eval(value.opIndex, ps);
    Put(")");
  }
  Line("{", c, ".qzVkey=", child.ifChainIndex);
}

void Renderer::Children(QZMLDom& p, const Params& ps, const std::string& parent) {
  if (Size() > kMaxGeneratedBytes) throw RenderException(kTooHeavyMessage);

  // Imports and includes push onto the page entry's lists while the siblings
  // after them render; one list variable per kind lets the pops at the end
  // remove exactly what this parent pushed.
  int imports = 0;
  int includes = 0;
  for (const auto& c : p.children) {
    const NodeKind kind = KindOf(c->tag);
    if (kind == NodeKind::kImport && Find(*c, "src")) ++imports;
    if (kind == NodeKind::kInclude && Find(*c, "src")) ++includes;
  }
  std::string importList;
  std::string includeList;
  if (imports) {
    importList = Draw();
    Line("var ", importList, "=", entries, "['", Esc{file}, "'].i");
  }
  if (includes) {
    includeList = Draw();
    Line("var ", includeList, "=", entries, "['", Esc{file}, "'].j");
  }

  // Condition chains get their names before any child renders.
  std::string chain;
  int position = 0;
  for (const auto& c : p.children) {
    QZMLDom& child = *c;
    const int cond = ConditionOf(child);
    child.ifChainVar.clear();
    child.ifChainIndex = 0;
    if (cond < 0) {
      position = 0;
    } else if (cond < kCondElif) {
      chain = Draw();
      child.ifChainVar = chain;
      child.ifChainIndex = 1;
      position = 2;
    } else {
      if (position == 0) {
        throw QZMLDom::Error(file, child.token, szQZIFControlAttrs[cond], kNoChainMessage);
      }
      child.ifChainVar = chain;
      child.ifChainIndex = position;
      position = cond == kCondElse ? 0 : position + 1;
    }
  }

  for (const auto& c : p.children) {
    QZMLDom& child = *c;
    const bool inChain = child.ifChainIndex > 0;
    if (inChain) ChainOpen(child, ps, parent);
    const std::string& q = inChain ? child.ifChainVar : parent;
    switch (KindOf(child.tag)) {
      case NodeKind::kImport:
        if (const Token* src = Find(child, "src")) {
          Line("_ai(", importList, ",'", Esc{src->AttrContentView()}, "',", entries, ",'",
               Esc{file}, "',", child.token.line, ",", child.token.column, ")");
        }
        break;
      case NodeKind::kDefine:
        break;
      case NodeKind::kRepeat:
      case NodeKind::kCall: {
        const std::string n = Draw();
        Line("var ", n, "=_v()");
        Line("_(", q, ",", n, ")");
        Node(child, ps, n);
        break;
      }
      case NodeKind::kBlock:
      case NodeKind::kInclude:
        Node(child, ps, q);
        break;
      case NodeKind::kText:
      case NodeKind::kTemplate:
      case NodeKind::kElement: {
        // Attached after its own content is built.
        const std::string n = Draw();
        Node(child, ps, n);
        Line("_(", q, ",", n, ")");
        break;
      }
    }
    if (inChain) Line("}");
  }

  for (int i = 0; i < imports; ++i) Line(importList, ".pop()");
  for (int i = 0; i < includes; ++i) Line(includeList, ".pop()");
}

void Renderer::Node(QZMLDom& x, const Params& ps, const std::string& var) {
  const bool trace = debug && !x.SourceTag().empty();
  if (trace) {
    Line("cs.push(\"", Esc{file}, ":", Esc{x.SourceTag()}, ":", x.token.line, ":", x.token.column,
         "\")");
  }
  switch (KindOf(x.tag)) {
    case NodeKind::kText: {
      const Token& t = x.token;
      if (t.opIndex == kOpIndexFailed) throw QZMLDom::Error(file, t, "", t.OpError());
      if (t.opIndex < 0) throw QZMLDom::Error(file, t, "", kValueNotSet);
      Put("var ", var, "=_o(");
      Eval(t.opIndex, ps);
      Emit(nl);
      break;
    }
    case NodeKind::kDefine:
    case NodeKind::kImport:
    case NodeKind::kTemplate:
      break;
    case NodeKind::kBlock:
      Children(x, ps, var);
      break;
    case NodeKind::kInclude:
      if (const Token* src = Find(x, "src")) {
        Line("_ic('", Esc{src->AttrContentView()}, "',", entries, ",'", Esc{file}, "',", *ps.data,
             ",", *ps.scope, ",", var, ",", *ps.global, ")");
      }
      break;
    case NodeKind::kCall:
      TemplateCall(x, ps, var);
      break;
    case NodeKind::kRepeat:
      Loop(x, ps, var);
      break;
    case NodeKind::kElement:
      Element(x, ps, var);
      break;
  }
  if (trace) Line("cs.pop()");
}

// Name of an attribute as the runtime sees it: data-* and namespaced names
// stay as written, the rest are camel-cased (bind-tap -> bindTap).
// A camel-cased name is written into `buffer`.
// `plain` tells whether the name has nothing to escape; the camel-cased name
// keeps a subset of its bytes, and only letters change case, so it holds for
// that as well.
std::string_view OutputName(const std::string& name, char (&buffer)[QZMLDom::kMaxCamelLength],
                            bool& plain) {
  uint8_t seen = 0;
  for (const char c : name) seen |= kByteClasses.of[static_cast<unsigned char>(c)];
  plain = !(seen & kEscapedByte);
  if ((seen & kColonByte) || StartsWith(name, "data-")) return name;
  // Without '-' or '.' camel-casing only cuts the length.
  if (!(seen & kJoinerByte) && name.size() <= QZMLDom::kMaxCamelLength) return name;
  return std::string_view(buffer, QZMLDom::ToCamelStyle(std::string_view(name), buffer));
}

void Renderer::Element(QZMLDom& x, const Params& ps, const std::string& var) {
  // One list for every element: it is done with before the children render.
  std::vector<Attr>& attrs = elementAttrs;
  attrs.clear();
  for (const auto& [name, value] : x.attributes) {
    if (StartsWith(name, "qz:") || StartsWith(name, "qz-")) continue;
    if (value.opIndex == kOpIndexFailed) throw QZMLDom::Error(file, value, name, value.OpError());
    if (value.opIndex < 0 && value.length != 0) {
      throw QZMLDom::Error(file, value, name, kNotRecorded);
    }
    attrs.emplace_back(&name, &value);
  }
  // Valueless attributes first, then by row; ties keep name order. Lists are
  // short, and sorting them by insertion needs no scratch memory.
  const auto less = static_cast<bool (*)(const Attr&, const Attr&)>(AttrsCompartor);
  if (attrs.size() <= 16) {
    for (size_t i = 1; i < attrs.size(); ++i) {
      const Attr moving = attrs[i];
      size_t j = i;
      for (; j > 0 && less(moving, attrs[j - 1]); --j) attrs[j] = attrs[j - 1];
      attrs[j] = moving;
    }
  } else {
    std::stable_sort(attrs.begin(), attrs.end(), less);
  }

  if (attrs.size() < 2) {
    Line("var ", var, "=_n('", EscString{x.tag}, "')");
    for (const Attr& a : attrs) {
      bool plain;
      const std::string_view name = OutputName(*a.first, camelName, plain);
      if (a.second->opIndex < 0) {
        Put(var, ".attr['");
        EmitName(name, plain);
        Line("']=true");
      } else {
        Put("_r(", var, ",'");
        EmitName(name, plain);
        Put("',");
        Eval(a.second->opIndex, ps);
        Emit(nl);
      }
    }
  } else {
    // Rows are written relative to the first non-zero row (the base), which
    // keeps long attribute lists short; _m adds the base back.
    Put("var ", var, "=_m('", EscString{x.tag}, "',[");
    int base = 0;
    bool first = true;
    for (const Attr& a : attrs) {
      if (!first) Emit(',');
      first = false;
      bool plain;
      const std::string_view name = OutputName(*a.first, camelName, plain);
      Emit('\'');
      EmitName(name, plain);
      Put("',");
      const int row = a.second->opIndex;
      if (row < 0) {
        Put("-1");
      } else {
        Put(row - base);
        if (base == 0) base = row;
      }
    }
    Line("]", ps.tail);
  }
  Children(x, ps, var);
}

void Renderer::TemplateCall(QZMLDom& x, const Params& ps, const std::string& var) {
  const Token* is = Find(x, "is");
  if (!is) return;
  if (is->opIndex < 0) {
    // Not a failure: the page still renders and warns at run time.
    Line("console.warn(\"RIDIZU:", Esc{file}, ":template:", x.token.line, ":", x.token.column,
         ": `", Esc{is->AttrContentView()}, "` is not a valid expression for a template.\")");
    return;
  }
  const std::string t = Draw();
  const std::string d = Draw();
  const std::string a = Draw();
  Put("var ", t, "=_o(");
  Eval(is->opIndex, ps);
  Emit(nl);
  Line("var ", d, "=_gd('", Esc{file}, "',", t, ",", entries, ",", defines, ")");
  Line("if(", d, "){");
  const Token* data = Find(x, "data");
  if (data && !data->AttrContentView().empty()) {
    if (data->opIndex == kOpIndexFailed) throw QZMLDom::Error(file, *data, "data", data->OpError());
    if (data->opIndex < 0) throw QZMLDom::Error(file, *data, "data", kNotRecorded);
    Put("var ", a, "=_1(");
    Eval(data->opIndex, ps);
    Emit(nl);
  } else {
    Line("var ", a, "={}");
  }
  // The template body sees the module table of its own file until it returns.
  Line("var cur_globalf=", *ps.global, ".f");
  Line(d, "(", a, ",", a, ",", var, ",", *ps.global, ")");
  Line(*ps.global, ".f=cur_globalf");
  Line("}");
  Line("else _w(", t, ",'", Esc{file}, "',", is->line, ",", is->column, ")");
}

// Content of an attribute, or `fallback` when it is absent or empty.
std::string_view ContentOr(const Token* token, const char* fallback) {
  if (token && !token->AttrContentView().empty()) return token->AttrContentView();
  return fallback;
}

void Renderer::Loop(QZMLDom& x, const Params& ps, const std::string& var) {
  const char* itemsAttr = Find(x, "qz:for-items") ? "qz:for-items" : "items";
  const Token* items = Find(x, itemsAttr);
  if (!items) return;

  // The body is a function of its own, called once per item with the loop
  // scope; its data, scope and parent names are fresh.
  const std::string f = Draw();
  const std::string scope = Draw();
  const std::string data = Draw();
  const std::string parent = Draw();
  const Params body(data, scope, *ps.global);
  static const std::string kNoGuard;
  Function(x, f, body, parent, kNoGuard, false);
  LoopCall(x, ps, var, f, *items, itemsAttr);
}

void Renderer::LoopCall(QZMLDom& x, const Params& ps, const std::string& var,
                        const std::string& f, const Token& items, const char* itemsAttr) {
  const Token* index = Find(x, "qz:for-index");
  if (!index) index = Find(x, "index");
  const Token* item = Find(x, "qz:for-item");
  if (!item) item = Find(x, "item");
  const Token* key = Find(x, "qz:key");
  const std::string_view indexName = ContentOr(index, "index");
  const std::string_view itemName = ContentOr(item, "item");
  const std::string_view keyName = ContentOr(key, "");

  if (items.opIndex == kOpIndexFailed) {
    throw QZMLDom::Error(file, items, itemsAttr, items.OpError());
  }
  if (items.opIndex < 0) throw QZMLDom::Error(file, x.token, itemsAttr, kValueNotSet);
  if (debug && !key) {
    Line("console.warn('RIDIZU:", Esc{file}, ":", Esc{x.SourceTag()}, ":", x.token.line, ":",
         x.token.column,
         ": Now you can provide attr `qz:key` for a `qz:for` to improve performance.')");
  }
  Put("_2(", items.opIndex, ",", f, ",", *ps.data, ",", *ps.scope, ",", *ps.global, ",", var,
      ",'", Esc{itemName}, "','", Esc{indexName}, "','", Esc{keyName}, "')");
  Emit(nl);
}

}  // namespace

RenderException QZMLDom::Error(const std::string& fileName, const Token& token,
                               const std::string& attrName, const std::string& message) {
  std::string text;
  text.reserve(fileName.size() + attrName.size() + message.size() + 48);
  text += fileName;
  text += ':';
  text += std::to_string(token.line);
  text += ':';
  text += std::to_string(token.column);
  text += ':';
  if (attrName.empty()) {
    text += " Bad value";
  } else {
    text += " Bad attr `";
    text += attrName;
    text += '`';
  }
  text += " with message: ";
  text += message;
  text += '.';
  return RenderException(std::move(text));
}

namespace {

// Runs a std::string renderer for a stream caller: the text goes to `out`,
// also when rendering throws, and the size guard counts what `out` held.
template <typename Render>
int ThroughString(std::stringstream& out, Render render) {
  std::string text;
  const std::streamoff before = out.tellp();
  const size_t written = before > 0 ? size_t(before) : 0;
  try {
    const int result = render(text, written);
    out.write(text.data(), std::streamsize(text.size()));
    return result;
  } catch (...) {
    out.write(text.data(), std::streamsize(text.size()));
    throw;
  }
}

}  // namespace

int QZMLDom::RenderMeAsFunction(const std::string& fileName, const std::string& entriesName,
                                std::string& /*errorMessage*/, const std::string& functionName,
                                std::string& out, NameAllocator& names, const std::string& dataName,
                                const std::string& scopeName, const std::string& globalName,
                                const std::string& parentName, const std::string& definesName,
                                char lineEnd, const std::string& guardName, bool isDefine,
                                bool debug, size_t written) {
  // Failures are thrown.
  Renderer r(fileName, entriesName, definesName, out, written, names, lineEnd, debug);
  r.Function(*this, functionName, Params(dataName, scopeName, globalName), parentName, guardName,
             isDefine);
  return 0;
}

int QZMLDom::RenderMeAsFunction(const std::string& fileName, const std::string& entriesName,
                                std::string& errorMessage, const std::string& functionName,
                                std::stringstream& out, NameAllocator& names,
                                const std::string& dataName, const std::string& scopeName,
                                const std::string& globalName, const std::string& parentName,
                                const std::string& definesName, char lineEnd,
                                const std::string& guardName, bool isDefine, bool debug) {
  return ThroughString(out, [&](std::string& text, size_t written) {
    (void)errorMessage;  // failures are thrown
    Renderer r(fileName, entriesName, definesName, text, written, names, lineEnd, debug);
    r.Function(*this, functionName, Params(dataName, scopeName, globalName), parentName,
               guardName, isDefine);
    return 0;
  });
}

int QZMLDom::RenderChildren(const std::string& fileName, const std::string& entriesName,
                            std::string& errorMessage, const std::string& parentName,
                            std::stringstream& out, NameAllocator& names,
                            const std::string& dataName, const std::string& scopeName,
                            const std::string& globalName, const std::string& definesName,
                            char lineEnd, bool debug) {
  return ThroughString(out, [&](std::string& text, size_t written) {
    (void)errorMessage;
    Renderer r(fileName, entriesName, definesName, text, written, names, lineEnd, debug);
    r.Children(*this, Params(dataName, scopeName, globalName), parentName);
    return 0;
  });
}

int QZMLDom::RenderNonDefine(const std::string& fileName, const std::string& entriesName,
                             std::string& errorMessage, const std::string& parentName,
                             std::stringstream& out, NameAllocator& names,
                             const std::string& dataName, const std::string& scopeName,
                             const std::string& globalName, const std::string& definesName,
                             char lineEnd, bool debug) {
  return ThroughString(out, [&](std::string& text, size_t written) {
    (void)errorMessage;
    Renderer r(fileName, entriesName, definesName, text, written, names, lineEnd, debug);
    r.Node(*this, Params(dataName, scopeName, globalName), parentName);
    return 0;
  });
}

}  // namespace DOMLib
}  // namespace DEDU2
