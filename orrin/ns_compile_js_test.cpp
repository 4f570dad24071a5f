/*
 * Tests the script compiler end to end through compile_ns, and the printer directly on hand-built
 * trees. body_of strips the fixed function wrapper, so table cases compare only the printed module
 * body, and each case runs under SCOPED_TRACE so a failure names itself. A fixture builds nodes in
 * an NSGod arena to reach trees the parser never makes, such as unprintable types and inconsistent
 * var or for nodes. Thrown errors are checked both as compile_ns results and as raw strings caught
 * from the printer.
 */
#include "orrin/ns_compile_js.h"

#include <gtest/gtest.h>

#include <string>

#include "orrin/compile_ns.h"
#include "orrin/ns_node.h"

namespace orrin {
namespace {

// Every successful compile wraps the module in this head and tail, with the function name taken
// from the second compile_ns argument; body_of depends on both texts exactly.
const std::string kHead = "function np_0(){var nv_module={nv_exports:{}};";
const std::string kTail = ";return nv_module.nv_exports;}";

// Compiles `source` as pages/a.qzs into np_0; returns the module body
// between the fixed head and tail, or "!<code>:<message>" on failure.
std::string body_of(const std::string& source) {
  std::string out;
  const int result = compile_ns("pages/a.qzs", "np_0", source, 1, out);
  // On a nonzero result `out` holds the error message, so the "!" and the code make any failure
  // unequal to every expected body while keeping it readable in the test output.
  if (result != 0) return "!" + std::to_string(result) + ":" + out;
  // The size check must come before the tail compare, since out.size() - kTail.size() would wrap
  // around on an output shorter than the tail.
  if (out.compare(0, kHead.size(), kHead) != 0 || out.size() < kHead.size() + kTail.size() ||
      out.compare(out.size() - kTail.size(), kTail.size(), kTail) != 0) {
    // "?" marks output with the wrong wrapper, kept apart from "!" compile failures.
    return "?" + out;
  }
  // For the example module the body starts right after the head's final ';' and ends right before
  // the tail's leading ';'.
  return out.substr(kHead.size(), out.size() - kHead.size() - kTail.size());
}

TEST(CompileNs, CompilesTheExampleModule) {
  std::string out;
  EXPECT_EQ(compile_ns("pages/a.qzs", "np_0", "var a = 1\nmodule.exports = { a: a }", 1, out), 0);
  EXPECT_EQ(out,
            "function np_0(){var nv_module={nv_exports:{}};var nv_a = 1;nv_module.nv_exports = "
            "({nv_a:nv_a,});return nv_module.nv_exports;}");
}

TEST(CompileNs, CompilesAnEmptyModule) {
  // Starting from "stale" shows that compile_ns replaces `out` rather than appending to it.
  std::string out = "stale";
  EXPECT_EQ(compile_ns("m.qzs", "F", "", 1, out), 0);
  // An empty module, or one holding only comments, still prints a lone ';' between head and tail.
  EXPECT_EQ(out, "function F(){var nv_module={nv_exports:{}};;return nv_module.nv_exports;}");
  EXPECT_EQ(compile_ns("m.qzs", "F", " // only a comment\n/* and another */", 1, out), 0);
  EXPECT_EQ(out, "function F(){var nv_module={nv_exports:{}};;return nv_module.nv_exports;}");
}

struct GenCase {
  const char* name;
  std::string source;
  std::string body;
};

// Identifiers gain the nv_ prefix while Math, Date and Number stay bare; require paths resolve
// against pages/a.qzs, so './b.qzs' becomes 'p_pages/b.qzs' and '../c.qzs' becomes "p_c.qzs",
// keeping the source's quote.
TEST(CompileNs, PrintsEveryConstruct) {
  const GenCase cases[] = {
      {"empty statement", ";a", ";nv_a"},
      {"numbers booleans and built-in types", "x = 1.5\ny = true\nz = Math.PI",
       "nv_x = 1.5;nv_y = true;nv_z = Math.nv_PI"},
      {"strings keep their quotes, bodies are encoded", "x = 'a\"b' + \"c'd<\"",
       "nv_x = 'a\\x22b' + \"c\\x27d\\x3c\""},
      {"keyword values", "x = null\ny = undefined\nz = NaN\nw = Infinity",
       "nv_x = null;nv_y = undefined;nv_z = NaN;nv_w = Infinity"},
      {"this", "this.x = 1", "(this.constructor===Window?{}:this).nv_x = 1"},
      {"index of this", "x = this[k]",
       "nv_x = (this.constructor===Window?{}:this)"
       "[((nt_0=(nv_k),'Number'===nt_0.nv_constructor?nt_0:\"nv_\"+nt_0))]"},
      {"var statements", "var a\nvar b = 1, c = 2", "var nv_a;var nv_b = 1;var nv_c = 2"},
      {"object literal", "x = {a: 1, 'b': c}", "nv_x = ({nv_a:1,'nv_b':nv_c,})"},
      {"empty object", "x = {}", "nv_x = ({})"},
      {"binary and assignment", "a = b * c - d", "nv_a = nv_b * nv_c - nv_d"},
      {"comma operator", "a, b", "nv_a , nv_b"},
      {"conditional", "x = a ? b : c ? d : e", "nv_x = nv_a ? nv_b:nv_c ? nv_d:nv_e"},
      {"unary operators", "x = !a + ~b + -c + typeof d",
       "nv_x = !nv_a + ~nv_b + -nv_c + typeof nv_d"},
      {"repeated signs stay apart", "x = - -a + + +b - - --c",
       "nv_x = - -nv_a + + +nv_b - - --nv_c"},
      {"update operators", "a++\n--b", "nv_a++;--nv_b"},
      {"properties", "a.b.c()", "nv_a.nv_b.nv_c()"},
      {"length and methods", "x = a.length\nMath.max(1,2)",
       "nv_x = nv_a.nv_length;Math.nv_max(1,2)"},
      {"members of literals", "x = true.toString() + 'a'.length",
       "nv_x = true.nv_toString() + 'a'.nv_length"},
      {"string number and computed indices", "x = a['k'] + a[0] + a[i]",
       "nv_x = nv_a[(\"nv_\"+'k')] + nv_a[(0)] + "
       "nv_a[((nt_2=(nv_i),'Number'===nt_2.nv_constructor?nt_2:\"nv_\"+nt_2))]"},
      {"one temporary per access", "a[i][j]",
       "nv_a[((nt_0=(nv_i),'Number'===nt_0.nv_constructor?nt_0:\"nv_\"+nt_0))]"
       "[((nt_0=(nv_j),'Number'===nt_0.nv_constructor?nt_0:\"nv_\"+nt_0))]"},
      {"two accesses", "a[i] + b[j]",
       "nv_a[((nt_0=(nv_i),'Number'===nt_0.nv_constructor?nt_0:\"nv_\"+nt_0))] + "
       "nv_b[((nt_1=(nv_j),'Number'===nt_1.nv_constructor?nt_1:\"nv_\"+nt_1))]"},
      {"calls", "f(1, 'x')(2)", "nv_f(1,'x')(2)"},
      {"named function with a default", "function f(a, b = 1) { return b }",
       "function nv_f(nv_a,nv_b){nv_b=undefined===nv_b?1:nv_b;return(nv_b)}"},
      {"anonymous function", "x = function(a){return a}", "nv_x = (function (nv_a){return(nv_a)})"},
      {"named function expression", "x = function g() {}", "nv_x = function nv_g(){}"},
      {"arguments", "x = function (a) { return arguments.length }",
       "nv_x = (function "
       "(nv_a){arguments.nv_length=arguments.length;return(arguments.nv_length)})"},
      {"arguments after defaults", "x = function (a = 2) { return arguments[0] }",
       "nv_x = (function (nv_a){nv_a=undefined===nv_a?2:nv_a;"
       "arguments.nv_length=arguments.length;return(arguments[(0)])})"},
      {"arguments in a string", "function f() { return 'arguments' }",
       "function nv_f(){arguments.nv_length=arguments.length;return('arguments')}"},
      {"bare return", "function f() { return\n}", "function nv_f(){return}"},
      {"return with a semicolon", "function f() { return; }", "function nv_f(){return}"},
      {"delete and void", "delete a.b; void 0", "delete(nv_a.nv_b);void(0)"},
      {"if", "if (a) b", "if (nv_a)nv_b"},
      {"if else", "if (a) b; else c", "if (nv_a)nv_b; else nv_c"},
      {"if else with blocks", "if (a) { b } else { c }", "if (nv_a){nv_b} else {nv_c}"},
      {"else on the next line", "if (a) b\nelse c", "if (nv_a)nv_b; else nv_c"},
      {"else after a loop body", "if (a) while (b) { c }\nelse d",
       "if (nv_a)while(nv_b){nv_c} else nv_d"},
      {"else after a do while", "if (a) do { b } while (c); else d",
       "if (nv_a)do{nv_b}while(nv_c); else nv_d"},
      {"do while without else keeps the semicolon", "if (a) do { b } while (c);",
       "if (nv_a)do{nv_b}while(nv_c);;"},
      {"for", "for (i = 0; i < n; i++) { f(i) }", "for(nv_i = 0;nv_i < nv_n;nv_i++){nv_f(nv_i)}"},
      {"for with two declarations", "for (var i = 0, n = a.length; i < n; i++) { f(i) }",
       "for(var nv_i = 0,nv_n = nv_a.nv_length;nv_i < nv_n;nv_i++){nv_f(nv_i)}"},
      {"declarations in a body without braces", "if (a) var b = 1, c\nelse var d, e = 2",
       "if (nv_a)var nv_b = 1,nv_c; else var nv_d,nv_e = 2"},
      {"declarations in a loop body", "while (a) var b = 1, c = 2",
       "while(nv_a)var nv_b = 1,nv_c = 2"},
      {"for without parts", "for (;;) { break }", "for(;;){break}"},
      {"while", "while (a) { a-- }", "while(nv_a){nv_a--}"},
      {"do while", "do { a-- } while (a)", "do{nv_a--}while(nv_a);"},
      {"switch", "switch (x) { case 1: case 'b': y(); break; default: z() }",
       "switch(nv_x){case 1:;case 'b':nv_y();break;default:nv_z();}"},
      {"switch with an empty default", "switch (x) { case a: b\n default: }",
       "switch(nv_x){case nv_a:nv_b;}"},
      {"array with a hole", "x = [1,,2]", "nv_x = [1,,2]"},
      {"empty array", "x = []", "nv_x = []"},
      {"code block", "{ a; b }", "{nv_a;nv_b}"},
      {"bracket", "x = (a + b) * c", "nv_x = (nv_a + nv_b) * nv_c"},
      {"require in single quotes", "m = require('./b.qzs')",
       "nv_m = nv_require('p_pages/b.qzs')()"},
      {"require then member", "x = require(\"../c.qzs\").f(1)",
       "nv_x = nv_require(\"p_c.qzs\")().nv_f(1)"},
  };
  // EXPECT_EQ lets every case run even after one fails.
  for (const GenCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(body_of(c.source), c.body);
  }
}

// Failures return 141 and set `out` to path:row:column:message, with rows counted from first_row,
// so an error on the third source line with first_row 10 reports row 12.
TEST(CompileNs, ReturnsMessagesOfThrownErrors) {
  const struct {
    const char* name;
    std::string source;
    int first_row;
    int result;
    const char* out;
  } cases[] = {
      {"lexer", "x = 1e5", 1, 141, "t.qzml:1:6:Unexpected token `e`"},
      {"parser", "a\nb\nc d", 1, 141, "t.qzml:3:4:Expected LineFeed"},
      {"parser in a tag starting on line 10", "a\nb\nc d", 10, 141,
       "t.qzml:12:4:Expected LineFeed"},
      {"absolute position in a tag", "\nreturn 1", 10, 141, "t.qzml:11:7:Illegal return statement"},
      {"nesting", std::string(3000, '['), 1, 141, "t.qzml:1:2050:nesting too deep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A stale value must be replaced by the message, not appended to.
    std::string out = "stale";
    EXPECT_EQ(compile_ns("t.qzml", "np_3", c.source, c.first_row, out), c.result);
    EXPECT_EQ(out, c.out);
  }
}

// Trees the parser never builds, made by hand.
class NSCompileJsTree : public ::testing::Test {
 protected:
  ~NSCompileJsTree() override { god.hamlet(); }

  // Builds a bare node of `type` whose value is set through god.keep; each test attaches children
  // itself.
  ns_node* node(std::string_view type, const std::string& value = "") {
    ns_node* n = god.gen_son(type);
    n->value = god.keep(value);
    return n;
  }

  NSGod god;
  NSCompileJs gen;
};

// A lone "," operator node is the first statement the printer cannot print, so gen_error records
// "op", and the later "weird" node is never reached.
TEST_F(NSCompileJsTree, RecordsTheFirstUnprintableType) {
  ns_node* prog = node(NS_TYPE_PROG);
  prog->progs = god.gen_nodes();
  prog->progs->push_back(node(NS_TYPE_VAR, "nv_a"));
  prog->progs->push_back(node(NS_TYPE_OP, ","));
  prog->progs->push_back(node("weird"));
  EXPECT_EQ(gen.compile(prog), "");
  EXPECT_EQ(gen.gen_error, "op");
  // gen_error persists in the printer object, so even a plain number node now compiles to "".
  EXPECT_EQ(gen.compile(node(NS_TYPE_NUM, "1")), "");
}

// A var node named "x", neither prefixed nor a statement word, and a for node whose only child is
// a skip node are both inconsistent, and each must throw its own message.
TEST_F(NSCompileJsTree, ThrowsOnInconsistentTrees) {
  ns_node* bad_var = node(NS_TYPE_VAR, "x");
  ns_node* bad_for = node(NS_TYPE_FOR);
  bad_for->progs = god.gen_nodes();
  bad_for->progs->push_back(node(NS_TYPE_SKIP));
  const struct {
    const ns_node* tree;
    const char* message;
  } cases[] = {
      {bad_var, "error : sys error for compile_var `x`"},
      {bad_for, "error : sys error for compile_for"},
  };
  for (const auto& c : cases) {
    try {
      gen.compile(c.tree);
      ADD_FAILURE() << "no throw for " << c.message;
    } catch (const std::string& message) {
      EXPECT_EQ(message, c.message);
    }
  }
  // The statement words are the bare names the parser itself creates.
  EXPECT_EQ(gen.compile(node(NS_TYPE_VAR, "void")), "void");
  // Throwing does not set gen_error, so the earlier cases leave it empty.
  EXPECT_EQ(gen.gen_error, "");
}

// A chain of 100000 additions would exhaust the stack if each operator were printed by a nested
// call; the expected text grows in step with the source.
TEST(CompileNs, PrintsLongOperatorRunsWithoutRecursion) {
  std::string source = "x = 0";
  std::string expected = "nv_x = 0";
  for (int i = 0; i < 100000; ++i) {
    source += " + a";
    expected += " + nv_a";
  }
  EXPECT_EQ(body_of(source), expected);
}

}  // namespace
}  // namespace orrin
