// Script modules at the edges of the language, compiled whole: the message
// and position a user gets for common mistakes, and the printed form of
// constructs whose output is easy to get subtly wrong.
#include <gtest/gtest.h>

#include <string>

#include "orrin/compile_ns.h"

namespace {

const std::string kHead = "function np_0(){var nv_module={nv_exports:{}};";
const std::string kTail = ";return nv_module.nv_exports;}";

// The module body between the fixed head and tail, or "!<code>:<message>".
std::string Compiled(const std::string& source) {
  std::string out;
  const int result = orrin::compile_ns("m.qzs", "np_0", source, 1, out);
  if (result != 0) return "!" + std::to_string(result) + ":" + out;
  if (out.size() < kHead.size() + kTail.size() || out.compare(0, kHead.size(), kHead) != 0 ||
      out.compare(out.size() - kTail.size(), kTail.size(), kTail) != 0) {
    return "?" + out;
  }
  return out.substr(kHead.size(), out.size() - kHead.size() - kTail.size());
}

struct Case {
  const char* source;
  const char* expected;
};

TEST(ScriptConformance, Messages) {
  const Case cases[] = {
      // A missing punctuation is reported at the start of the token found
      // instead: the stream position minus the length of the token's text,
      // which for a string is its body and for a name loses its "nv_".
      {"f(a b)", "!141:m.qzs:1:5:Unexpected identifier `b`"},
      {"f(a 'xy')", "!141:m.qzs:1:7:Unexpected identifier `xy`"},
      {"f(a 'nv_xy')", "!141:m.qzs:1:10:Unexpected identifier `xy`"},
      {"f(a null)", "!141:m.qzs:1:5:Unexpected identifier `null`"},
      {"f(a 12)", "!141:m.qzs:1:5:Unexpected identifier `12`"},
      {"f(a;", "!141:m.qzs:1:4:Unexpected identifier `;`"},
      {"x = [a b]", "!141:m.qzs:1:8:Unexpected identifier `b`"},
      {"x = a[1", "!141:m.qzs:1:7:Unexpected identifier ` `"},
      {"while a) b", "!141:m.qzs:1:7:Unexpected identifier `a`"},
      {"switch (a) { case 1 b }", "!141:m.qzs:1:21:Unexpected identifier `b`"},
      {"x = {a: 1, b}", "!141:m.qzs:1:13:Unexpected identifier `}`"},
      {"function f(a) b", "!141:m.qzs:1:15:Unexpected identifier `b`"},
      {"require('./a.qzs')(", "!141:m.qzs:1:19:Unexpected identifier ` `"},
      // Input ending where more is needed.
      {"var", "!141:m.qzs:1:4:End of file"},
      {"var a,", "!141:m.qzs:1:7:End of file"},
      {"x = a ?", "!141:m.qzs:1:8:End of file"},
      {"x = a ? b :", "!141:m.qzs:1:12:End of file"},
      {"x = a.", "!141:m.qzs:1:7:End of file"},
      {"x = typeof", "!141:m.qzs:1:11:End of file"},
      {"x = !", "!141:m.qzs:1:6:End of file"},
      {"x = (", "!141:m.qzs:1:6:End of file"},
      {"do { a } while (", "!141:m.qzs:1:17:End of file"},
      // A brace on the right of "=" must open an object literal.
      {"x = {a 1}", "!141:m.qzs:1:9:Unexpected token `{`"},
      {"x = {", "!141:m.qzs:1:6:Unexpected token `{`"},
      // Other constructs.
      {"var a, 1", "!141:m.qzs:1:7:Expected variable name"},
      {"x = a.1", "!141:m.qzs:1:7:Unexpected token `1`"},
      {"x = 1.2.3", "!141:m.qzs:1:9:Unexpected token `3`"},
      {"require", "!141:m.qzs:1:8:Expected string"},
      {"continue", "!141:m.qzs:1:9:Illegal continue statement"},
      {"while (a) { continue x }", "!141:m.qzs:1:23:Unexpected token after `continue`"},
      {"x = this", "!141:m.qzs:1:4:Expected exp"},
      {"function f(){ x = arguments }", "!141:m.qzs:1:18:Expected exp"},
      {"x = 'a' 'b'", "!141:m.qzs:1:12:Expected LineFeed"},
      {"x = f() g", "!141:m.qzs:1:10:Expected LineFeed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(Compiled(c.source), c.expected);
  }
}

TEST(ScriptConformance, PrintedForms) {
  const Case cases[] = {
      {"x = a+++b", "nv_x = nv_a++ + nv_b"},
      {"x = a--  - b", "nv_x = nv_a-- - nv_b"},
      {"a = -1", "nv_a = -1"},
      {"a = b = c", "nv_a = nv_b = nv_c"},
      {"x = getDate()", "nv_x = nv_getDate()"},
      {"x = Date.now() + Number.MAX_VALUE", "nv_x = Date.nv_now() + Number.nv_MAX_VALUE"},
      {"x = a[0].b", "nv_x = nv_a[(0)].nv_b"},
      {"a.b[c] = 1",
       "nv_a.nv_b[((nt_0=(nv_c),'Number'===nt_0.nv_constructor?nt_0:\"nv_\"+nt_0))] = 1"},
      {"x = a['b']['c']", "nv_x = nv_a[(\"nv_\"+'b')][(\"nv_\"+'c')]"},
      {"x = [1,2][0]", "nv_x = [1,2][(0)]"},
      {"x = {a: 1}.a", "nv_x = ({nv_a:1,}).nv_a"},
      {"x = {'a-b': 1}", "nv_x = ({'nv_a-b':1,})"},
      {"x = typeof a.b", "nv_x = typeof nv_a.nv_b"},
      {"x = -a[0]", "nv_x = -nv_a[(0)]"},
      {"x = (a, b)", "nv_x = (nv_a , nv_b)"},
      // A leading hole is the only element; a hole prints nothing.
      {"x = [,]", "nv_x = []"},
      // Escapes reach the literal as written; other backslashes are encoded.
      {"x = \"a\\nb\" + 'it\\\\' + '\\x41'", "nv_x = \"a\\nb\" + 'it\\\\' + '\\x5cx41'"},
      // The condition of an if is any expression.
      {"if a b", "if nv_anv_b"},
      {"while (a) a--", "while(nv_a)nv_a--"},
      {"while (a) { break; }", "while(nv_a){break}"},
      {"do { a++ } while (a < 3)\nb", "do{nv_a++}while(nv_a < 3);;nv_b"},
      {"for (var i = 0; i < 3; i++) {}", "for(var nv_i = 0;nv_i < 3;nv_i++)({})"},
      {"switch (a) { default: b }", "switch(nv_a){default:nv_b;}"},
      {"var a = 1,\nb", "var nv_a = 1;var nv_b"},
      {"var f = function a(){}", "var nv_f = function nv_a(){}"},
      {"function f(){ return this.a }",
       "function nv_f(){return((this.constructor===Window?{}:this).nv_a)}"},
      {"require('a.qzs'", "nv_require('p_a.qzs')()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(Compiled(c.source), c.expected);
  }
}

}  // namespace
