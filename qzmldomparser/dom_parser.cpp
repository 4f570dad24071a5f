#include "qzmldomparser/dom_parser.h"

#include "qzmldomparser/dom_tokenizer.h"

#include <cstring>
#include <mutex>
#include <utility>

namespace DEDU2 {
namespace DOMLib {

namespace {

// Bytes of the offending token quoted after "near".
constexpr int kNearBytes = 7;

// Token::IsMatch for the punctuation the grammar looks at: the length first,
// then the bytes, with no call.
bool Is(const Token& t, std::string_view s) {
  return t.length == int(s.size()) && t.source &&
         std::memcmp(t.source->data() + t.offset, s.data(), s.size()) == 0;
}

// Memory for the nodes of trees that are kept until the process ends: one
// thread's nodes are handed out front to back from large blocks, which are
// never given back. Every block is listed in one static list, so the blocks
// stay reachable rather than leaked.
class NodePool {
 public:
  void* Take() {
    if (left < kStep) Refill();
    void* node = next;
    next += kStep;
    left -= kStep;
    return node;
  }

 private:
  using Node = ozk::shared_ptr<QZMLDom>;
  static constexpr size_t kStep =
      (Node::block_bytes() + Node::block_align() - 1) / Node::block_align() * Node::block_align();
  static constexpr size_t kBlockBytes = size_t(64) << 10;

  void Refill() {
    static std::mutex listed;
    static auto* const blocks = new std::vector<void*>();
    next = static_cast<char*>(::operator new(kBlockBytes));
    left = kBlockBytes;
    const std::lock_guard<std::mutex> lock(listed);
    blocks->push_back(next);
  }

  char* next = nullptr;
  size_t left = 0;
};

}  // namespace

ozk::shared_ptr<QZMLDom> Parser::MakeNode(std::string_view tag) {
  if (!poolNodes) return ozk::shared_ptr<QZMLDom>::make(tag);
  thread_local NodePool pool;
  return ozk::shared_ptr<QZMLDom>::make_in(pool.Take(), tag);
}

int Parser::Parse(const char* content, std::string& errorMessage, const std::string& name,
                  std::vector<Token>& scriptTags) {
  ozk::shared_ptr<std::string> text;
  if (content) {
    text = ozk::shared_ptr<std::string>(new std::string(content, std::strlen(content) + 1));
  }
  return Parse(std::move(text), errorMessage, name, scriptTags);
}

int Parser::Parse(ozk::shared_ptr<std::string> content, std::string& errorMessage,
                  const std::string& name, std::vector<Token>& scriptTags) {
  tagStack.clear();
  nodeStack.clear();
  position = 0;
  tokens.clear();
  endToken.kind = kTokenEnd;
  fileName = name;
  root = ozk::shared_ptr<QZMLDom>();
  text = content;

  Tokenizer tokenizer(std::move(content), fileName);
  const int result = tokenizer.GetTokenViews(tokens, errorMessage, scriptTags);
  if (result != 0) return result;

  root = ozk::shared_ptr<QZMLDom>::make();
  root->tag = "root";
  nodeStack.push_back(root);  // the root handle is kept in `root`
  try {
    DOMS();
  } catch (const ParseException& e) {
    errorMessage = e.message;
    return -1;
  }
  return 0;
}

Token& Parser::Peek() {
  // One unsigned comparison covers a negative position too.
  const size_t at = static_cast<size_t>(position);
  return at < tokens.size() ? tokens[at] : endToken;
}

void Parser::Match() { ++position; }

void Parser::DOMS() {
  for (;;) {
    DOM();
    const Token& t = Peek();
    if (t.kind == kTokenEnd) return;
    if (Is(t, "</")) {
      if (tagStack.empty()) throw Error("get tag end without start");
      return;
    }
  }
}

void Parser::DOM() {
  const Token& t = Peek();
  if (t.kind == kTokenMarkup && Is(t, "<")) {
    Match();
    if (tagStack.size() >= kMaxNesting) throw Error("nesting too deep");
    // The token list does not change while parsing, so a reference stays good.
    const Token& name = Peek();
    Match();
    ozk::shared_ptr<QZMLDom> made = MakeNode(name.TextView());
    QZMLDom* node = made;
    node->isElement = true;
    tagStack.push_back(name.TextView());
    node->token = Token(name, text);
    // The parent's list holds the node from here on; the stack only points.
    AddChild(std::move(made));
    nodeStack.push_back(node);

    ATTR_LIST();
    const Token& close = Peek();
    if (close.kind == kTokenMarkup && Is(close, ">")) {
      Match();
      DOMS();
      const Token& end = Peek();
      if (!(end.kind == kTokenMarkup && Is(end, "</"))) throw Error("unexpected token", &name);
      Match();
      if (!Is(Peek(), tagStack.back())) {
        const std::string message = "expect end-tag `" + std::string(tagStack.back()) + "`.";
        throw Error(message.c_str());
      }
      Match();
      tagStack.pop_back();
      nodeStack.pop_back();
      if (!Is(Peek(), ">")) throw Error("unexpected token");
      Match();
    } else if (close.kind == kTokenMarkup && Is(close, "/>")) {
      Match();
      nodeStack.pop_back();
      tagStack.pop_back();
    } else {
      throw Error("unexpected token");
    }
    return;
  }
  if (t.kind == kTokenMarkup && Is(t, "</")) {
    if (tagStack.empty()) throw Error("get tag end without start");
    return;
  }
  if (t.kind == kTokenEnd) return;

  Match();
  if (t.IsBlank()) return;
  ozk::shared_ptr<QZMLDom> textNode = MakeNode(std::string_view("TEXTNODE"));
  textNode->token = Token(t, text);
  AddChild(std::move(textNode));
}

void Parser::AddChild(ozk::shared_ptr<QZMLDom>&& node) {
  // Room for four children at the first spares the regrowths of most
  // elements.
  std::vector<ozk::shared_ptr<QZMLDom>>& children = nodeStack.back()->children;
  if (children.empty()) children.reserve(4);
  children.push_back(std::move(node));
}

void Parser::ATTR_LIST() {
  // The attributes are gathered as they come and put in name order into the
  // element once the list ends (also when it fails, so a half-built tree is
  // still well formed).
  AttrMap& attributes = nodeStack.back()->attributes;
  pendingAttrs.clear();
  try {
    // Each token is looked at once for the end of the list.
    for (;;) {
      const Token& t = Peek();
      if (Is(t, ">") || Is(t, "/>")) break;
      ATTR();
    }
  } catch (...) {
    attributes.Fill(pendingAttrs, &text);
    throw;
  }
  attributes.Fill(pendingAttrs, &text);
}

void Parser::ATTR() {
  const Token& t = Peek();
  if (!t.IsGoodAttr()) throw Error("unexpected attribute name");
  const std::string_view name = t.TextView();
  Match();
  if (!Is(Peek(), "=")) {
    // A repeated name takes the last value (see AttrMap::Fill).
    pendingAttrs.emplace_back(name, &emptyValue);
    return;
  }
  Match();
  const Token& value = Peek();
  if (value.kind == kTokenValue) {
    Match();
    pendingAttrs.emplace_back(name, &value);
  }
}

ParseException Parser::Error(const char* message, const Token* at) {
  const Token* t = &Peek();
  std::string text = message;
  if (t->kind == kTokenEnd) {
    if (at) {
      t = at;
    } else if (position > 0 && !tokens.empty()) {
      // The last consumed token, clamped to the list.
      const size_t last = static_cast<size_t>(position) - 1;
      t = &tokens[last < tokens.size() ? last : tokens.size() - 1];
    }
    text = "end tag missing";
  }
  std::string out = fileName + ":" + std::to_string(t->line) + ":" + std::to_string(t->column) +
                    ": " + text + ", near `";
  const std::string& near = t->ToString();
  const size_t shown = near.size() < kNearBytes ? near.size() : kNearBytes;
  for (size_t i = 0; i < shown; ++i) {
    if (near[i] == '\r') {
      out += "\\r";
    } else if (near[i] == '\n') {
      out += "\\n";
    } else {
      out += near[i];
    }
  }
  if (near.size() > kNearBytes) out += "...";
  out += "`";
  return ParseException(out);
}

}  // namespace DOMLib
}  // namespace DEDU2
