/*
 * Tests for the script parser. The `parse` helper runs text through a stream, a token reader and
 * `NSASTParse`, then prints each top-level statement with `dump`. If `top_down` throws a
 * `std::string`, it returns "!" followed by that message instead. `parse_error` keeps only the
 * message, and both helpers call `god.hamlet()` after parsing. The tables check built trees, error
 * positions, rows counted from a given first row, the `kMaxNestingDepth` limit, and
 * `str::path_combine`.
 */
#include "orrin/ns_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "orrin/ns_lexer.h"
#include "orrin/ns_node.h"

namespace orrin {
namespace {

// Declared ahead because `dump` and `dump_list` call each other while walking nested lists and
// children.
void dump(const ns_node* n, std::string& out);

// Prints a child list as "[a b c]". A null list and an empty list both print "[]", which is why an
// absent switch default shows as "default []".
void dump_list(const ns_nodes* items, std::string& out) {
  out += '[';
  if (items) {
    // `first` keeps the separator between items only, so a one-item list prints "[nv_c]" with no
    // leading space.
    bool first = true;
    for (const ns_node* item : *items) {
      if (!first) out += ' ';
      first = false;
      dump(item, out);
    }
  }
  out += ']';
}

// A compact form of a tree: tokens print as their text ("var " before a
// declared name, "_" for skip), other nodes as "(type fields...)".
void dump(const ns_node* n, std::string& out) {
  // A missing child prints "null"; for example, "if (a) {}" has no else branch and its dump ends
  // in "null)".
  if (!n) {
    out += "null";
    return;
  }
  // `open` writes "(" plus the node's type, and a non-empty text such as an operator after a
  // space. The closing ")" is added only after the switch, so token cases return early and never
  // print parentheses.
  const auto open = [&](std::string_view text) {
    out += '(';
    out += n->type();
    if (!text.empty()) {
      out += ' ';
      out += text;
    }
  };
  switch (n->kind) {
    case NodeKind::skip:
      out += '_';
      return;
    case NodeKind::var:
      // `flag` marks a name declared by `var`, so "var a = 1" prints its target as "var nv_a".
      if (n->flag) out += "var ";
      out += n->value;
      return;
    case NodeKind::str:
      // A string is rebuilt with its own quote character on both sides, so 'a' and "a" stay
      // distinguishable in expected trees.
      out += n->punc;
      out += n->value;
      out += n->punc;
      return;
    case NodeKind::bool_:
    case NodeKind::num:
    case NodeKind::builtin_type:
    case NodeKind::kw:
    case NodeKind::punc:
    case NodeKind::op:
      out += n->value;
      return;
    case NodeKind::binary:
    case NodeKind::assign:
      open(n->op);
      out += ' ';
      dump(n->left, out);
      out += ' ';
      dump(n->right, out);
      break;
    // A ternary node holds only the two branches. The condition sits one level up in a "?" binary,
    // as in "(binary ? nv_a (ternary nv_b nv_c))".
    case NodeKind::ternary:
      open("");
      out += ' ';
      dump(n->left, out);
      out += ' ';
      dump(n->right, out);
      break;
    case NodeKind::k_v:
      open("");
      out += ' ';
      // An object entry prints key then value; for a quoted key the key is a string token, giving
      // "(k-v 'nv_b' 2)".
      dump(n->key, out);
      out += ' ';
      dump(n->obj, out);
      break;
    case NodeKind::op_self:
      open(n->op);
      out += ' ';
      dump(n->obj, out);
      break;
    case NodeKind::obj_self_op:
      open(n->op);
      // `after` set means the operator came first, so "++a" prints "prefix" and "a--" prints
      // "postfix".
      out += n->after ? " prefix " : " postfix ";
      dump(n->obj, out);
      break;
    case NodeKind::obj_dot:
    case NodeKind::obj_property:
      open("");
      out += ' ';
      dump(n->obj, out);
      out += ' ';
      // Property steps print as a list after the object, so "a.b.c" shows the nested step
      // "(obj_dot nv_b [nv_c])" inside the outer list.
      dump_list(n->propertys, out);
      break;
    case NodeKind::call:
      open("");
      out += ' ';
      dump(n->func, out);
      // Each argument group prints as its own list, so "f(a, b)(c)" gives "[nv_a nv_b] [nv_c]"
      // under one call node.
      for (const ns_nodes* args : *n->argss) {
        out += ' ';
        dump_list(args, out);
      }
      break;
    case NodeKind::function:
      open(n->name);
      out += ' ';
      dump_list(n->fargs, out);
      out += ' ';
      dump(n->body, out);
      break;
    case NodeKind::if_:
      open(n->punc);
      out += ' ';
      dump(n->cond, out);
      out += ' ';
      dump(n->ifd, out);
      out += ' ';
      dump(n->elsed, out);
      break;
    case NodeKind::for_:
      open("");
      out += ' ';
      dump_list(n->progs, out);
      out += ' ';
      dump(n->body, out);
      break;
    case NodeKind::while_:
    case NodeKind::do_while:
      open("");
      out += ' ';
      dump(n->cond, out);
      out += ' ';
      dump(n->body, out);
      break;
    case NodeKind::switch_:
      open("");
      out += ' ';
      dump(n->cond, out);
      // `cases` and `case_progs` are read at the same index: each label is followed by the
      // statements under it. The default list always prints, as "[]" when there is none.
      for (std::size_t i = 0; i < n->cases->size(); ++i) {
        out += " case ";
        dump((*n->cases)[i], out);
        out += ' ';
        dump_list((*n->case_progs)[i], out);
      }
      out += " default ";
      dump_list(n->default_, out);
      break;
    case NodeKind::prog:
    case NodeKind::prog_no_sem:
    case NodeKind::prog_no_sem_require:
    case NodeKind::array:
    case NodeKind::bracket:
    case NodeKind::obj_block:
      // Container nodes print their `punc` and their `progs` list. The list can hold the bracket
      // tokens themselves, so an array shows as "(array [[ (prog , [1 _ 2]) ]])" with "," as the
      // inner `punc`.
      open(n->punc);
      out += ' ';
      dump_list(n->progs, out);
      break;
    case NodeKind::unknown:
      // An unknown kind prints "?" and its type without parentheses, so it stands out in a failing
      // expectation.
      out += '?';
      out += n->type();
      return;
  }
  // Reached by every node kind that breaks out of the switch, closing the parenthesis that `open`
  // began.
  out += ')';
}

// Parses `text` as module pages/a.qzs; returns the dump of its statements
// (one per line) or "!" and the thrown message.
std::string parse(const std::string& text, int first_row = 1) {
  // The stream must exist before the token reader and the reader before the parser, since each is
  // built from the previous one. The module name is used both in error prefixes and when resolving
  // require paths.
  NSGod god;
  // `first_row` shifts reported rows only: with 10, an error on the third line of the text reports
  // row 12.
  NSStream stream("pages/a.qzs", text, first_row);
  NSToken tokens(stream, god);
  NSASTParse parser("pages/a.qzs", tokens, god);
  std::string out;
  try {
    // `top_down` either returns the root or throws a `std::string` of the form
    // "file:row:column:message".
    const ns_node* root = parser.top_down();
    // Every successful parse is expected to give a "prog" root with empty punctuation, whose
    // `progs` are the statements.
    EXPECT_EQ(root->type(), "prog");
    EXPECT_EQ(root->punc, "");
    for (const ns_node* statement : *root->progs) {
      // Statements are joined by newlines with none at the end, so an empty module yields "" and
      // ";;" yields "_".
      if (!out.empty()) out += '\n';
      dump(statement, out);
    }
  } catch (const std::string& message) {
    // The "!" prefix keeps error results apart from any tree text in the same expected-value
    // column.
    out = "!" + message;
  }
  // Reached on both the success and the error path, after the tree has been dumped.
  god.hamlet();
  return out;
}

// Parses `text`; returns "" on success or the thrown message.
std::string parse_error(const std::string& text) {
  NSGod god;
  NSStream stream("pages/a.qzs", text, 1);
  NSToken tokens(stream, god);
  NSASTParse parser("pages/a.qzs", tokens, god);
  std::string out;
  try {
    parser.top_down();
  } catch (const std::string& message) {
    out = message;
  }
  god.hamlet();
  return out;
}

// One table row: `name` labels failures, `text` is the module source, and `tree` is the expected
// `parse` output, a dump or "!" plus a message.
struct ParseCase {
  const char* name;
  std::string text;
  std::string tree;
};

TEST(NSASTParse, BuildsTrees) {
  const ParseCase cases[] = {
      {"empty module", "", ""},
      {"only separators", ";;", "_"},
      {"literals", "1\n'a'\ntrue\nnull\nMath", "1\n'a'\ntrue\nnull\nMath"},
      {"binary nests to the right", "a - b - c", "(binary - nv_a (binary - nv_b nv_c))"},
      {"assignment", "a = b + 1", "(assign = nv_a (binary + nv_b 1))"},
      {"compound assignment is binary", "a += 1", "(binary += nv_a 1)"},
      {"comma operator", "a, b", "(binary , nv_a nv_b)"},
      {"conditional", "x = a ? b : c", "(assign = nv_x (binary ? nv_a (ternary nv_b nv_c)))"},
      {"conditional then comma", "a ? b : c, d",
       "(binary , (binary ? nv_a (ternary nv_b nv_c)) nv_d)"},
      {"unary", "!a && -b", "(binary && (op_self ! nv_a) (op_self - nv_b))"},
      {"typeof", "typeof a == 'x'", "(binary == (op_self typeof  nv_a) 'x')"},
      {"prefix update", "++a", "(obj_self_op ++ prefix nv_a)"},
      {"postfix update", "a--", "(obj_self_op -- postfix nv_a)"},
      {"postfix on the next line starts a statement", "a\n++b",
       "nv_a\n(obj_self_op ++ prefix nv_b)"},
      {"dotted path nests", "a.b.c", "(obj_dot nv_a [(obj_dot nv_b [nv_c])])"},
      {"a property step is an expression", "a.b = 1", "(obj_dot nv_a [(assign = nv_b 1)])"},
      {"index", "a[i][0]", "(obj_property nv_a [nv_i 0])"},
      {"index then property", "a['k'].b", "(obj_dot (obj_property nv_a ['k']) [nv_b])"},
      {"index then update", "a[0]++", "(obj_self_op ++ postfix (obj_property nv_a [0]))"},
      {"chained calls", "f(a, b)(c)", "(call nv_f [nv_a nv_b] [nv_c])"},
      {"call then member then call", "f()[0]()", "(call (obj_property (call nv_f []) [0]) [])"},
      {"method call", "Math.max(1, 2)", "(obj_dot Math [(call nv_max [1 2])])"},
      {"bracket", "(a + b) * c", "(binary * (bracket [( (binary + nv_a nv_b) )]) nv_c)"},
      {"bracket then call", "(f)(1)", "(call (bracket [( nv_f )]) [1])"},
      {"array with a hole", "[1,,2]", "(array [[ (prog , [1 _ 2]) ]])"},
      {"empty array", "x = []", "(assign = nv_x (array [[ ]]))"},
      {"array trailing comma", "[1,]", "(array [[ (prog , [1]) ]])"},
      {"object literal", "x = {a: 1, 'b': 2,}",
       "(assign = nv_x (obj_block [{ (k-v nv_a 1) (k-v 'nv_b' 2) }]))"},
      {"object without commas", "x = {a: 1 b: 2}",
       "(assign = nv_x (obj_block [{ (k-v nv_a 1) (k-v nv_b 2) }]))"},
      {"empty object on the right of =", "x = {}", "(assign = nv_x (obj_block [{ }]))"},
      {"code block", "{ x; y }", "(prog_no_sem [{ (prog [nv_x nv_y]) }])"},
      {"code block without separators", "{ a = 1 b = 2 }",
       "(prog_no_sem [{ (prog [(assign = nv_a 1) (assign = nv_b 2)]) }])"},
      {"empty code block is an object", "{}", "(obj_block [{ }])"},
      {"var statement", "var a = 1, b", "(prog [(assign = var nv_a 1) var nv_b])"},
      {"var ends at a line break", "var a\nb = 2", "(prog [var nv_a])\n(assign = nv_b 2)"},
      {"if else", "if (a) b; else { c }",
       "(if ; (bracket [( nv_a )]) nv_b (prog_no_sem [{ (prog [nv_c]) }]))"},
      {"if block", "if (a) {}", "(if (bracket [( nv_a )]) (obj_block [{ }]) null)"},
      {"if with a block then else", "if (a) { b } else c",
       "(if (bracket [( nv_a )]) (prog_no_sem [{ (prog [nv_b]) }]) nv_c)"},
      {"for with empty parts", "for (;;) {}", "(for [_ _ _] (obj_block [{ }]))"},
      {"for with two parts", "for (a;b;) c", "(for [nv_a nv_b _] nv_c)"},
      {"for with a var", "for (var i = 0; i < n; i++) f(i)",
       "(for [(prog [(assign = var nv_i 0)]) (binary < nv_i nv_n) (obj_self_op ++ postfix nv_i)] "
       "(call nv_f [nv_i]))"},
      {"while with break", "while (a) { break }",
       "(while nv_a (prog_no_sem [{ (prog [break]) }]))"},
      {"do while", "do { continue } while (x)",
       "(do_while nv_x (prog_no_sem [{ (prog [continue]) }]))"},
      {"switch", "switch (x) { case 1: case 'b': y() ; break; default: }",
       "(switch nv_x case 1 [_] case 'b' [(call nv_y []) break] default [])"},
      {"switch with a default", "switch (x) { case true: a\n default: b; c }",
       "(switch nv_x case true [nv_a] default [nv_b nv_c])"},
      {"named function", "function f(a, b = 1) { return a }",
       "(function nv_f [nv_a (assign = nv_b 1)] (prog_no_sem [{ (prog [(call return [nv_a])]) "
       "}]))"},
      {"anonymous function called", "x = function () {}()",
       "(assign = nv_x (function [] (call (prog_no_sem [{ }]) [])))"},
      {"return forms", "function f() { return\n return; return (a)(b) }",
       "(function nv_f [] (prog_no_sem [{ (prog [(call return []) (call return [_]) "
       "(call (call return [nv_a]) [nv_b])]) }]))"},
      {"delete and void", "delete a.b; void 0",
       "(call delete [(obj_dot nv_a [nv_b])])\n(call void [0])"},
      {"this and arguments members", "function f() { this.a = arguments.length }",
       "(function nv_f [] (prog_no_sem [{ (prog [(obj_dot this [(assign = nv_a "
       "(obj_dot arguments [nv_length]))])]) }]))"},
      {"bool member", "true.toString()", "(obj_dot true [(call nv_toString [])])"},
      {"require", "m = require('./b.qzs')",
       "(assign = nv_m (prog_no_sem_require [nv_require ( 'p_pages/b.qzs' ) ( )]))"},
      {"require member", "require(\"../c.qzs\").x",
       "(obj_dot (prog_no_sem_require [nv_require ( \"p_c.qzs\" ) ( )]) [nv_x])"},
      {"prefix and postfix together", "x = ++a\n--b",
       "(assign = nv_x (obj_self_op ++ prefix nv_a))\n(obj_self_op -- prefix nv_b)"},
      {"long operator chain", "x = 1 + 2 + 3 + 4",
       "(assign = nv_x (binary + 1 (binary + 2 (binary + 3 4))))"},
  };
  for (const ParseCase& c : cases) {
    // `SCOPED_TRACE` adds the case name to any failure inside this loop iteration, since all rows
    // share one `EXPECT_EQ`.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.text), c.tree);
  }
}

// Each expected message is "!file:row:column:text". Columns depend on where the token reader
// stands, as the grouped comments in the table explain.
TEST(NSASTParse, ReportsErrorsWithPositions) {
  const ParseCase cases[] = {
      // Position of the lexer: after the token that follows the statement.
      {"two statements on a line", "a = 1 b = 2", "!pages/a.qzs:1:8:Expected LineFeed"},
      {"let is an identifier", "let x = 1", "!pages/a.qzs:1:6:Expected LineFeed"},
      {"no new", "new Foo()", "!pages/a.qzs:1:8:Expected LineFeed"},
      {"no throw", "throw e", "!pages/a.qzs:1:8:Expected LineFeed"},
      // A missing punctuation: at the start of the token found instead.
      {"for in", "for (k in o) {}", "!pages/a.qzs:1:8:Unexpected identifier `in`"},
      {"missing close at the end", "f(a", "!pages/a.qzs:1:3:Unexpected identifier ` `"},
      {"missing colon", "x = a ? b", "!pages/a.qzs:1:9:Unexpected identifier ` `"},
      // Other messages: where the lexer stands, or where the parser stood when
      // it began the construct. Where a "{" was met, the parser has read two
      // tokens past it to tell a block from an object, and positions taken
      // afterwards count from there.
      {"expected keyword", "do { } x", "!pages/a.qzs:1:9:Expected `while`"},
      {"return outside a function", "return 1", "!pages/a.qzs:1:7:Illegal return statement"},
      {"arguments outside a function", "x = arguments",
       "!pages/a.qzs:1:14:Illegal arguments statement"},
      {"break outside a loop", "if (a) break", "!pages/a.qzs:1:13:Illegal break statement"},
      {"continue in a switch", "switch (a) { case 1: continue }",
       "!pages/a.qzs:1:30:Illegal continue statement"},
      {"break in a function inside a loop", "while (a) { f = function () { break } }",
       "!pages/a.qzs:1:36:Illegal break statement"},
      {"token after break", "while (a) { break b }",
       "!pages/a.qzs:1:20:Unexpected token after `break`"},
      {"this is no value", "var self = this", "!pages/a.qzs:1:11:Expected exp"},
      {"object literal needed after =", "x = { y }", "!pages/a.qzs:1:10:Unexpected token `{`"},
      {"statement in brackets", "({ a; })", "!pages/a.qzs:1:2:Unexpected statement[prog_no_sem]"},
      {"brace right after = and (", "x = ({ a; })", "!pages/a.qzs:1:10:Unexpected token `{`"},
      {"typeof a block", "typeof { a; }", "!pages/a.qzs:1:7:Unexpected statement[prog_no_sem]"},
      {"stray operator", "* a", "!pages/a.qzs:1:2:Unexpected token `*`"},
      {"stray keyword", "else", "!pages/a.qzs:1:5:Unexpected token `else`"},
      {"end of file after operator", "x = 1 +", "!pages/a.qzs:1:8:End of file"},
      {"end of file in a switch", "switch (a) { case 1: b", "!pages/a.qzs:1:23:End of file"},
      {"keyword as property", "a.if", "!pages/a.qzs:1:3:Unexpected token `if`"},
      {"prefix update needs a name", "++1", "!pages/a.qzs:1:4:Unexpected token `1`"},
      {"update twice", "++a--", "!pages/a.qzs:1:6:Expected LineFeed"},
      {"object key", "x = { a: 1, 2: 3 }", "!pages/a.qzs:1:14:Expected variable|string"},
      {"object left open", "x = { a: 1", "!pages/a.qzs:1:11:Expected variable|string"},
      {"for with one part", "for (a) b", "!pages/a.qzs:1:8:Expected `for(xxx;xxx;xxx)`"},
      {"for with four parts", "for (a;b;c;d) e", "!pages/a.qzs:1:14:Expected `for(xxx;xxx;xxx)`"},
      {"do without a block", "do x; while (a)", "!pages/a.qzs:1:3:Expected `{`"},
      {"case label", "switch (a) { case null: }",
       "!pages/a.qzs:1:18:Expected variable|numer|boolean|string"},
      {"var needs a name", "var 1", "!pages/a.qzs:1:4:Expected variable name"},
      {"var needs commas", "var a = 1 b = 2", "!pages/a.qzs:1:4:Unexpected token `nv_b`"},
      {"var ends before a brace", "{ var a }", "!pages/a.qzs:1:8:Unexpected token `}`"},
      {"parameter", "function f(a.b) {}", "!pages/a.qzs:1:13:Expected variable"},
      {"require of a name", "require(x)", "!pages/a.qzs:1:9:Expected string"},
      {"require of another extension", "require('a.js')", "!pages/a.qzs:1:9:Expected qzs file"},
      {"require of a short path", "require('/')", "!pages/a.qzs:1:9:Expected qzs file"},
      {"lexer error inside the parser", "x = #", "!pages/a.qzs:1:5:Unexpected token `#`"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.text), c.tree);
  }
}

// The same errors in a module whose first line is line 10 of its file.
TEST(NSASTParse, PositionsCountFromTheFirstRow) {
  // The same kinds of errors, with the module starting at row 10: "\n\nx = )" reports row 12,
  // while columns are unchanged.
  const ParseCase cases[] = {
      {"relative", "\n\nx = )", "!pages/a.qzs:12:6:Unexpected token `)`"},
      {"relative with offset", "a\nfor (k in o) {}",
       "!pages/a.qzs:11:8:Unexpected identifier `in`"},
      {"absolute", "\nvar self = this", "!pages/a.qzs:11:11:Expected exp"},
      {"absolute illegal", "\n\n  return", "!pages/a.qzs:12:9:Illegal return statement"},
      {"lexer", "a\n'x\n'", "!pages/a.qzs:12:1:Unexpected `\\n`"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.text, 10), c.tree);
  }
}

// Builds `levels` copies of `open`, then `inner`, then `levels` copies of `close`; for example,
// nested("(", "a", ")", 2) is "((a))".
std::string nested(const std::string& open, const std::string& inner, const std::string& close,
                   int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += open;
  text += inner;
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

// Every kind of nesting is held to kMaxNestingDepth levels; one more is an
// error at the place where the limit is crossed.
TEST(NSASTParse, LimitsNesting) {
  // Read from the parser class so the cases follow the limit if its value changes.
  const int limit = NSASTParse::kMaxNestingDepth;
  struct Case {
    const char* name;
    std::string ok;
    std::string too_deep;
  };
  // The outermost construct itself is the first level.
  const Case cases[] = {
      {"brackets", nested("(", "a", ")", limit - 1), nested("(", "a", ")", limit)},
      {"blocks", nested("{", "a", "}", limit - 1), nested("{", "a", "}", limit)},
      {"arrays", nested("[", "1", "]", limit - 1), nested("[", "1", "]", limit)},
      {"not", nested("!", "a", "", limit - 1), nested("!", "a", "", limit)},
      {"arguments", nested("f(", "a", ")", limit - 1), nested("f(", "a", ")", limit)},
      {"properties", "a" + nested(".b", "", "", limit - 1), "a" + nested(".b", "", "", limit)},
      {"call chain", "f" + nested("()[0]", "", "", limit - 1),
       "f" + nested("()[0]", "", "", limit)},
      {"conditionals", nested("a ? b : ", "c", "", limit - 1), nested("a ? b : ", "c", "", limit)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_error(c.ok), "");
    const std::string too_deep = parse_error(c.too_deep);
    // 14 characters cover "pages/a.qzs:1:" and 17 cover ":nesting too deep", so only the file, row
    // and message are fixed here, not the column.
    EXPECT_EQ(too_deep.substr(0, 14), "pages/a.qzs:1:");
    EXPECT_EQ(too_deep.substr(too_deep.size() - 17), ":nesting too deep");
  }
  // For brackets the column is pinned down: with `limit` opening brackets at columns 1 to `limit`,
  // the error is reported at column `limit + 1`. If the limit were 3, "(((a)))" would give
  // "pages/a.qzs:1:4:nesting too deep".
  EXPECT_EQ(parse_error(nested("(", "a", ")", limit)),
            "pages/a.qzs:1:" + std::to_string(limit + 1) + ":nesting too deep");
  // Long runs of operators are not nesting.
  std::string chain = "x = 0";
  // A binary chain nests to the right in the tree, as the long operator chain case shows, yet
  // 100000 terms must still parse, so such chains are not counted against the nesting limit.
  for (int i = 0; i < 100000; ++i) chain += " + a";
  EXPECT_EQ(parse_error(chain), "");
}

// `path_combine` joins `relative` onto the directory of `base`. "./" stays in that directory,
// "../" climbs one level, and a leading "/" is kept as is. "=" becomes "\x3d" and a trailing "/"
// is dropped. "qzs" without a dot returns 1 and "b.js" returns 2, both leaving `out` empty.
TEST(PathCombine, ResolvesModulePaths) {
  const struct {
    const char* base;
    const char* relative;
    int result;
    const char* out;
  } cases[] = {
      {"pages/a.qzml", "./b.qzs", 0, "pages/b.qzs"},
      {"pages/index/index.qzml", "../common/util.qzs", 0, "pages/common/util.qzs"},
      {"pages/a.qzml", "/lib/x.qzs", 0, "/lib/x.qzs"},
      {"a.qzml", "x=y.qzs", 0, "x\\x3dy.qzs"},
      {"a.qzml", ".qzs", 0, ".qzs"},
      {"a.qzml", "qzs", 1, ""},
      {"a.qzml", "b.js", 2, ""},
      {"a.qzml", "b.qzs/", 0, "b.qzs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.relative);
    // A fresh `out` per case, so an empty expected output shows that a failing call wrote nothing.
    std::string out;
    EXPECT_EQ(str::path_combine(c.base, c.relative, out), c.result);
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
}  // namespace orrin
