/*
 * Drives the lexer through a helper that renders each token as type:value, and checks keyword and
 * type recognition, token splitting, string encoding, error positions, kept whitespace, token
 * positions and push-back. It also checks the byte stream, the arena and the kind tables. Each
 * test builds an NSGod, an NSStream over the text with a file name and a first row, and an NSToken
 * that reads from both. Tokens live in the god, so hamlet is called only once they are no longer
 * read.
 */
#include "orrin/ns_lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "orrin/ns_node.h"

namespace orrin {
namespace {

// Lexes `text` completely; tokens as type:value (strings with their quotes),
// joined by blanks. A thrown message is returned instead, prefixed by "!".
std::string lex(const std::string& text, int first_row = 1) {
  // Owns every token the reader makes; it is freed at the end of the helper, after the output text
  // has been copied out of the tokens.
  NSGod god;
  NSStream stream("m.qzs", text, first_row);
  NSToken tokens(stream, god);
  std::string out;
  try {
    // next returns null at the end of input, which ends the loop.
    while (const ns_node* t = tokens.next()) {
      if (!out.empty()) out += ' ';
      out += t->type();
      out += ':';
      // A string token holds its body in value and its quote in punc, so the quote is written on
      // both sides, as in str:'abc'.
      if (t->kind == NodeKind::str) out += t->punc;
      out += t->value;
      if (t->kind == NodeKind::str) out += t->punc;
    }
  } catch (const std::string& message) {
    out = "!" + message;
  }
  // Reached after an error too, because the catch above ends the try without leaving the helper.
  god.hamlet();
  return out;
}

struct LexCase {
  const char* name;
  std::string text;
  std::string tokens;
};

// Every listed keyword and type reads as one, and names that differ from one
// by a byte or by length stay names.
TEST(NSToken, TellsKeywordsAndTypesFromNames) {
  // Both word lists are framed by blanks, so each list is split on blanks and each word is checked
  // on its own.
  for (const auto& [list, type] : {std::pair{NS_BUILTIN_KW, std::string("kw:")},
                                   std::pair{NS_BUILTIN_TYPE, std::string("builtin_type:")}}) {
    std::string_view rest = list;
    while (!rest.empty()) {
      const std::size_t blank = rest.find(' ');
      const std::string word(rest.substr(0, blank));
      // find gives npos for the last piece; the leading and trailing blanks give empty pieces,
      // which the next line skips.
      rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
      if (word.empty()) continue;
      EXPECT_EQ(lex(word), type + word) << word;
      // One byte more makes a plain name, which gets the nv_ prefix: "if" gives "ifx", read as
      // var:nv_ifx.
      EXPECT_EQ(lex(word + "x"), "var:nv_" + word + "x") << word;
      // One byte less must not be a keyword or type; only the start of the output is checked.
      EXPECT_EQ(lex(word.substr(0, word.size() - 1)).rfind("var:nv_", 0), 0u) << word;
      // The first byte alone is a name; no listed word has a single byte.
      EXPECT_EQ(lex(word.substr(0, 1)), "var:nv_" + word.substr(0, 1)) << word;
    }
  }
}

TEST(NSToken, ReadsTokens) {
  const LexCase cases[] = {
      {"empty", "", ""},
      {"only blanks and comments", " \t\r\n// x\n/* y */ ", ""},
      {"names keywords and types", "foo_1 Math null Number Date x9 _",
       "var:nv_foo_1 builtin_type:Math kw:null builtin_type:Number builtin_type:Date var:nv_x9 "
       "var:nv__"},
      {"keywords are case sensitive", "Null TRUE true", "var:nv_Null var:nv_TRUE kw:true"},
      {"numbers keep one point", "1.2.3 7. 12", "num:1.2 punc:. num:3 num:7. num:12"},
      {"leading point is punctuation", ".5", "punc:. num:5"},
      {"longest operator", "a>>>=b", "var:nv_a op:>>>= var:nv_b"},
      {"plus plus then plus", "a+++b", "var:nv_a op:++ op:+ var:nv_b"},
      {"assign then minus", "x=-1", "var:nv_x op:= op:- num:1"},
      {"strict inequality", "a!==b", "var:nv_a op:!== var:nv_b"},
      {"double not", "!!x", "op:! op:! var:nv_x"},
      {"logical and compound", "a&&b||c&=d",
       "var:nv_a op:&& var:nv_b op:|| var:nv_c op:&= var:nv_d"},
      {"no arrow or exponent", "a=>b**c", "var:nv_a op:= op:> var:nv_b op:* op:* var:nv_c"},
      {"conditional", "a?b:c", "var:nv_a op:? var:nv_b punc:: var:nv_c"},
      {"every punctuation",
       ".,;(){}[]:", "punc:. punc:, punc:; punc:( punc:) punc:{ punc:} punc:[ punc:] punc::"},
      {"division is an operator", "a/b", "var:nv_a op:/ var:nv_b"},
      {"comment between tokens", "a/*c*/b//d\nc", "var:nv_a var:nv_b var:nv_c"},
      {"double quoted string", "\"a'b\"", "str:\"a\\x27b\""},
      {"string encodes markup bytes", "'a<b>&c=d'", "str:'a\\x3cb\\x3e\\x26c\\x3dd'"},
      {"escaped quote keeps its backslash", "'it\\'s'", "str:'it\\'s'"},
      {"escaped line feed stays in the body", "'a\\\nb'", "str:'a\\x5c\\nb'"},
      {"string open at the end", "'abc", "str:'abc'"},
      {"string ending in a backslash", "'ab\\", "str:'ab\\x5c'"},
      {"utf8 passes through", "'\xe4\xb8\xad'", "str:'\xe4\xb8\xad'"},
      {"nul byte ends the input", std::string("a\0b", 3), "var:nv_a"},
      {"unterminated block comment", "a /* b", "var:nv_a"},
      {"slash at the very end", "a /", "var:nv_a op:/"},
  };
  // SCOPED_TRACE adds the case name to any failure inside the loop.
  for (const LexCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lex(c.text), c.tokens);
  }
}

TEST(NSToken, ReportsErrorsAtTheOffendingByte) {
  // Columns point at the offending byte: in "x = 1e5" the bytes x, blank, =, blank, 1, e are
  // columns 1 to 6, so `e` is reported at 1:6.
  const LexCase cases[] = {
      {"number sign", "a\n\n  b #", "!m.qzs:3:5:Unexpected token `#`"},
      {"dollar before a name", "$x", "!m.qzs:1:1:Unexpected token `$`"},
      {"at sign", "a @", "!m.qzs:1:3:Unexpected token `@`"},
      {"backtick", "`s`", "!m.qzs:1:1:Unexpected token ```"},
      {"backslash", "\\", "!m.qzs:1:1:Unexpected token `\\`"},
      {"high byte outside a string", "\xe4", "!m.qzs:1:1:Unexpected token `\xe4`"},
      {"exponent", "x = 1e5", "!m.qzs:1:6:Unexpected token `e`"},
      {"hexadecimal", "0x1f", "!m.qzs:1:2:Unexpected token `x`"},
      {"unit suffix", "2px", "!m.qzs:1:2:Unexpected token `p`"},
      {"line feed in a string", "'ab\ncd'", "!m.qzs:2:1:Unexpected `\\n`"},
  };
  for (const LexCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lex(c.text), c.tokens);
  }
}

TEST(NSToken, RowsStartAtTheFirstLine) {
  // With first row 5, the second line is row 6 and `#` sits in its column 2. A line feed inside a
  // string is reported after it, at 11:1.
  EXPECT_EQ(lex("a\n #", 5), "!m.qzs:6:2:Unexpected token `#`");
  EXPECT_EQ(lex("'x\n'", 10), "!m.qzs:11:1:Unexpected `\\n`");
}

// The whitespace kept before a token is only what follows the last comment.
TEST(NSToken, KeepsWhitespaceAfterTheLastComment) {
  // pre_space keeps only the whitespace after the last comment: the line feed that ends a line
  // comment counts, and the text of the comments does not.
  struct Case {
    const char* name;
    const char* text;
    const char* pre_space;
  } cases[] = {
      {"plain", " \t b", " \t "},
      {"line comment", "// c\n b", "\n "},
      {"two block comments", "/* c */\n/* d */ b", " "},
      {"none", "b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NSGod god;
    NSStream stream("m.qzs", c.text, 1);
    NSToken tokens(stream, god);
    const ns_node* b = tokens.next();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->value, "nv_b");
    EXPECT_EQ(b->pre_space, c.pre_space);
    god.hamlet();
  }
}

TEST(NSToken, NamesCarryTheirPosition) {
  NSGod god;
  // With first row 3, the leading line feed puts "abc" on row 4 at column 3 and "if" at column 7.
  // raw_name is the name without the nv_ prefix.
  NSStream stream("m.qzs", "\n  abc if", 3);
  NSToken tokens(stream, god);
  const ns_node* name = tokens.next();
  const ns_node* kw = tokens.next();
  EXPECT_EQ(name->raw_name, "abc");
  EXPECT_EQ(name->row, 4);
  EXPECT_EQ(name->col, 3);
  EXPECT_EQ(kw->type(), "kw");
  EXPECT_EQ(kw->raw_name, "if");
  EXPECT_EQ(kw->row, 4);
  EXPECT_EQ(kw->col, 7);
  god.hamlet();
}

TEST(NSToken, PushReturnsTheTokenBeforeTheLookAhead) {
  NSGod god;
  NSStream stream("m.qzs", "a b c", 1);
  NSToken tokens(stream, god);
  // peek reads b ahead, and push(a) places a in front of it, so the order a, b, c is kept.
  ns_node* a = tokens.next();
  EXPECT_EQ(tokens.peek()->value, "nv_b");
  tokens.push(a);
  EXPECT_EQ(tokens.next(), a);
  EXPECT_EQ(tokens.next()->value, "nv_b");
  EXPECT_EQ(tokens.next()->value, "nv_c");
  EXPECT_TRUE(tokens.eof());
  EXPECT_EQ(tokens.next(), nullptr);
  // Pushing null at the end changes nothing: next still returns null.
  tokens.push(nullptr);
  EXPECT_EQ(tokens.next(), nullptr);
  god.hamlet();
}

TEST(NSStream, ReadsBytesWithPositions) {
  // peek_2 shows the byte after the next one, here the line feed in "a\nb".
  NSStream s("m.qzs", "a\nb", 7);
  EXPECT_EQ(s.peek_2().ch, '\n');
  ns_symbol a = s.next();
  EXPECT_EQ(a.ch, 'a');
  EXPECT_EQ(a.row, 7);
  EXPECT_EQ(a.col, 1);
  s.next();
  // Reading the line feed moves the position to row 8, column 1.
  EXPECT_EQ(s.getRow(), 8);
  EXPECT_EQ(s.getCol(), 1);
  // eof_2 holds once fewer than two bytes remain.
  EXPECT_TRUE(s.eof_2());
  EXPECT_EQ(s.next().ch, 'b');
  EXPECT_TRUE(s.eof());
  // Reading past the end gives a symbol with byte 0 and row 0, and the column stays where it was.
  ns_symbol end = s.next();
  EXPECT_EQ(end.ch, 0);
  EXPECT_EQ(end.row, 0);
  EXPECT_EQ(s.getCol(), 2);
}

TEST(NSStream, ErrFormatsRelativeAndAbsolutePositions) {
  // After one byte the stream is at row 3, column 2.
  NSStream s("pages/a.qzs", "abc", 3);
  s.next();
  const struct {
    int row, col;
    bool absolute;
    const char* message;
  } cases[] = {
      {0, 0, false, "pages/a.qzs:3:2:x"},
      {1, -1, false, "pages/a.qzs:4:1:x"},
      {9, 12, true, "pages/a.qzs:9:12:x"},
  };
  for (const auto& c : cases) {
    try {
      // Relative offsets are added to the current position, so (1, -1) gives 4:1. Absolute
      // positions are used as given, so (9, 12) gives 9:12.
      s.err("x", c.row, c.col, c.absolute);
      ADD_FAILURE() << "err returned";
    } catch (const std::string& message) {
      EXPECT_EQ(message, c.message);
    }
  }
}

TEST(NSGod, OwnsNodesAndVectorsUntilHamlet) {
  NSGod god;
  // A new node has null links and a clear flag.
  ns_node* n = god.gen_son(NS_TYPE_IF);
  EXPECT_EQ(n->type(), "if");
  EXPECT_EQ(n->left, nullptr);
  EXPECT_FALSE(n->flag);
  ns_nodes* v = god.gen_nodes();
  v->push_back(n);
  // gen_girl returns void*; the std_v_v_n tag gives an ns_node_lists.
  ns_node_lists* vv = static_cast<ns_node_lists*>(god.gen_girl(std_v_v_n));
  vv->push_back(v);
  // An unknown tag gives null and is not counted, so size is 3: the node and two lists.
  EXPECT_EQ(god.gen_girl("something else"), nullptr);
  EXPECT_EQ(god.size(), 3u);
  god.hamlet();
  EXPECT_EQ(god.size(), 0u);
  // A second hamlet on an empty arena does nothing.
  god.hamlet();  // nothing left to free
}

TEST(NodeKind, TypeTextsRoundTrip) {
  // Each kind below kNodeKindCount maps to its text and back.
  for (std::size_t i = 0; i < kNodeKindCount; ++i) {
    const NodeKind kind = NodeKind(i);
    EXPECT_EQ(kind_of(type_text(kind)), kind) << type_text(kind);
  }
  EXPECT_EQ(kind_of("nope"), NodeKind::unknown);
  EXPECT_EQ(type_text(NodeKind::k_v), "k-v");
}

TEST(Str, Uint2Str) {
  EXPECT_EQ(str::uint2str(0), "0");
  EXPECT_EQ(str::uint2str(17), "17");
  // The largest 32-bit unsigned value prints in full.
  EXPECT_EQ(str::uint2str(4294967295u), "4294967295");
}

}  // namespace
}  // namespace orrin
