// Edge cases of the style compiler, one row each: tokens, trees, messages,
// CSS text, the JavaScript items, tree dumps and the page-mode record.
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "comm/rewritor.h"
#include "qzss/css_parser.h"
#include "qzss/css_tokenizer.h"
#include "qzss/qzsslib.h"
#include "qzss/rt_prelude.h"
#include "qzss/rules.h"

namespace {

using namespace std::string_literals;
using QZSS::FileTable;
using QZSS::CSSTreeLib::TreePtr;

// ---------------------------------------------------------------- tokens

// One token as "name:text@line:column"; literals show their text as the name.
std::string DumpTokens(const std::vector<QZSS::Token>& tokens) {
  // Builds the whole dump in one string, so a row that fails before any token is emitted expects
  // the empty string.
  std::string out;
  for (const QZSS::Token& t : tokens) {
    // The space goes before every token but the first, so the dump has no leading or trailing
    // blank.
    if (!out.empty()) out += ' ';
    out += std::string(t.GetTokenName());
    // Literal tokens skip the ":text" part because their name already is their text, so "{" dumps
    // as "{@1:2" rather than "{:{@1:2"; every other kind shows both, as in "$NAME:a@1:1".
    if (t.kind != QZSS::Token::kLiteral) out += ":" + std::string(t.GetLiteral());
    // Line and column are printed as the tokenizer set them. In the rows both start at 1 and
    // columns count bytes within the line: in "a{b:c}" the value after "a{b:" is reported at 1:5.
    out += "@" + std::to_string(t.line) + ":" + std::to_string(t.column);
  }
  return out;
}

// One row of the tokenizer table: the input, the expected dump and the expected message.
struct TokenCase {
  std::string text;
  // Plain C text is enough for every expected dump. The message below is a std::string so that a
  // row can hold an embedded NUL through the s suffix, as the last row does.
  const char* tokens;  // also on failure: the tokens emitted so far
  std::string error;   // "" for success
};

// Each row is tokenized on its own under the file name "f.qzss", and the dump, the return code and
// the message are all checked, so a failing row pins both its partial tokens and its exact text.
TEST(StyleTokenEdges, Table) {
  const TokenCase kCases[] = {
      // A lone "#" is an id of its own.
      {"#{}", "$ID:#@1:1 {@1:2 }@1:3", ""},
      {"#a.b-c_1", "$ID:#a.b-c_1@1:1", ""},
      // A slash inside a block that opens no comment is dropped with the next byte.
      {"a{/xb:c}", "$NAME:a@1:1 {@1:2 $NAME:b@1:5 :@1:6 $VALUE:c@1:7 }@1:8", ""},
      {"a{/***/b:c}", "$NAME:a@1:1 {@1:2 $NAME:b@1:8 :@1:9 $VALUE:c@1:10 }@1:11", ""},
      {"/* a **/b", "$NAME:b@1:9", ""},
      // Comments are not seen inside values.
      {"a{b:c /* x */}", "$NAME:a@1:1 {@1:2 $NAME:b@1:3 :@1:4 $VALUE:c /* x */@1:5 }@1:14", ""},
      // Parentheses and the quotes inside them protect ; and }, without nesting.
      {"a{b:f(;)}", "$NAME:a@1:1 {@1:2 $NAME:b@1:3 :@1:4 $VALUE:f(;)@1:5 }@1:9", ""},
      {"a{b:f(\"x)\")}", "$NAME:a@1:1 {@1:2 $NAME:b@1:3 :@1:4 $VALUE:f(\"x)\")@1:5 }@1:12", ""},
      {"a{b:f('x)')}", "$NAME:a@1:1 {@1:2 $NAME:b@1:3 :@1:4 $VALUE:f('x)')@1:5 }@1:12", ""},
      {"a{b:f(g(1);c)}", "$NAME:a@1:1 {@1:2 $NAME:b@1:3 :@1:4 $VALUE:f(g(1)@1:5 ;@1:11",
       "f.qzss(1:13): unexpected `)` at pos 13"},
      // A trailing tab stays in the value.
      {"a{b:c\t}", "$NAME:a@1:1 {@1:2 $NAME:b@1:3 :@1:4 $VALUE:c\t@1:5 }@1:7", ""},
      // An unterminated string inside a value: nothing more is emitted, no error.
      {"a{b:'x}", "$NAME:a@1:1 {@1:2 $NAME:b@1:3 :@1:4", ""},
      // Quoted strings between rules have no escapes.
      {"'a;b'", "$VALUE:'a;b'@1:1", ""},
      {"\"a\\\"b", "$VALUE:\"a\\\"@1:1 $NAME:b@1:5", ""},
      {"1.5em", "$VALUE:1.5em@1:1", ""},
      {"10%a", "$NAME:10%@1:1 $NAME:a@1:4", ""},
      {"@", "@@1:1", ""},
      {"@1", "@@1:1 $VALUE:1@1:2", ""},
      {"$", "$$:$@1:1", ""},
      {"a~b|c^d*e=f;g(h)", "$NAME:a@1:1 ~@1:2 $NAME:b@1:3 |@1:4 $NAME:c@1:5 ^@1:6 $NAME:d@1:7 "
                           "*@1:8 $NAME:e@1:9 =@1:10 $NAME:f@1:11 ;@1:12 $NAME:g@1:13 (@1:14 "
                           "$NAME:h@1:15 )@1:16", ""},
      // CR is a blank; only LF starts a line. Columns count bytes.
      {"a\r\nb", "$NAME:a@1:1 $NAME:b@2:1", ""},
      {"a{b:\xe4\xb8\xad;c:d}",
       "$NAME:a@1:1 {@1:2 $NAME:b@1:3 :@1:4 $VALUE:\xe4\xb8\xad@1:5 ;@1:8 $NAME:c@1:9 :@1:10 "
       "$VALUE:d@1:11 }@1:12", ""},
      // The keyword pass: any case in, the listed spelling out; property names too.
      {"@IMPORT 'x'", "@import@1:1 $VALUE:'x'@1:9", ""},
      {"@Charset 'x'", "@charset@1:1 $VALUE:'x'@1:10", ""},
      {"@Font-Face", "$NAME:@Font-Face@1:1", ""},
      {":Nth-Last-Child(1) :nth-of-type(1) :NTH-LAST-OF-TYPE(1)",
       ":@1:1 nth-last-child@1:2 (@1:16 $VALUE:1@1:17 )@1:18 :@1:20 nth-of-type@1:21 (@1:32 "
       "$VALUE:1@1:33 )@1:34 :@1:36 nth-last-of-type@1:37 (@1:53 $VALUE:1@1:54 )@1:55", ""},
      {"a{nth-child:1}", "$NAME:a@1:1 {@1:2 nth-child@1:3 :@1:12 $VALUE:1@1:13 }@1:14", ""},
      {"@keyframes k{", "@keyframes@1:1 $MULTI_EXPR:k@1:12 {@1:13", ""},
      // Errors: digits in property names, braces inside blocks, stray bytes.
      {"a{b1:c}", "$NAME:a@1:1 {@1:2", "f.qzss(1:4): unexpected `1` at pos 4"},
      {"a{b{}}", "$NAME:a@1:1 {@1:2", "f.qzss(1:4): unexpected `{` at pos 4"},
      {"!{}", "", "f.qzss(1:1): unexpected `!` at pos 1"},
      {"a{}\x80", "$NAME:a@1:1 {@1:2 }@1:3", "f.qzss(1:4): unexpected `\x80` at pos 4"},
      {"\xE4\xB8\xAD{}", "", "f.qzss(1:1): unexpected `\xE4` at pos 1"},
      {"\xFE\xFF", "",
       "f.qzss(1:1): unexpected `\xFE` at pos 1 (shoud you check if there's any BOM at the begin "
       "of file)"},
      // The hint is given for the first byte only.
      {"a\xFF", "$NAME:a@1:1", "f.qzss(1:2): unexpected `\xFF` at pos 2"},
      {"a{b:c}@media", "$NAME:a@1:1 {@1:2 $NAME:b@1:3 :@1:4 $VALUE:c@1:5 }@1:6 @media@1:7",
       "f.qzss(1:13): unexpected `\0` at pos 13"s},
  };
  for (const TokenCase& c : kCases) {
    // Tags any failure with the input text, so a broken row can be found among the others without
    // counting rows.
    SCOPED_TRACE(c.text);
    std::vector<QZSS::Token> tokens;
    std::string error;
    // A fresh tokenizer per row keeps positions and state from leaking between rows. The last row
    // expects the byte after "a{b:c}@media", which is twelve bytes long, to be reported as `\0` at
    // pos 13.
    QZSS::Tokenizer tokenizer(c.text.c_str(), "f.qzss");
    // -1 is passed as the last argument here just as Parser::Run passes it; the call appends
    // tokens to the vector and fills the message only on failure.
    const int rc = tokenizer.GetTokens(tokens, error, -1);
    EXPECT_EQ(DumpTokens(tokens), c.tokens);
    // Only two return codes occur in this table: 0 when the row expects no message and -1
    // otherwise.
    EXPECT_EQ(rc, c.error.empty() ? 0 : -1);
    // The message is compared whole, including the "f.qzss(line:column): " prefix, so a change in
    // wording or position breaks the row.
    EXPECT_EQ(error, c.error);
  }
}

// ---------------------------------------------------------------- trees

// Inner nodes as NAME(children ...), leaves as their token text.
void Compact(const TreePtr& node, std::string& out) {
  // A childless node prints as its token text. The one exception is a literal whose text is empty;
  // it falls through and prints as "NAME()", so such a node stays visible in the dump.
  if (node->children.empty() && (node->token.kind != QZSS::Token::kLiteral ||
                                 !node->GetText().empty())) {
    // Only the text is printed, so a leaf's grammar name never shows: the $NAME token "a" appears
    // as plain "a".
    out += std::string(node->GetText());
    return;
  }
  // Inner nodes print their name and their children in parentheses, separated by single spaces.
  // For "a{}" this gives RULE(SELECTORS(SELECTOR(a)) { }).
  out += node->name + "(";
  for (size_t i = 0; i < node->children.size(); ++i) {
    if (i) out += ' ';
    // The recursion is as deep as the tree; the trees in the table are only a few levels deep.
    Compact(node->children[i], out);
  }
  out += ")";
}

// One row of the grammar table: the input, the compact tree, the return code and the message.
struct ParseCase {
  const char* text;
  // Compared only when rc is 0; failing rows leave it "".
  const char* tree;  // on success
  // Either 0 or -1 in this table; each failing row expects -1.
  int rc;
  // The exact text Parse writes, empty on success.
  const char* error;
};

// Each row is parsed by a fresh Parser with the file name "f.qzss" and an empty class prefix. Rows
// cover what the grammar accepts and the three kinds of failure text: "unexpected token", "error
// at token" and "unexpected end of input or bad input".
TEST(StyleGrammarEdges, Table) {
  const ParseCase kCases[] = {
      // A trailing comma before the block is accepted.
      {"a,{}", "RULES(RULE(SELECTORS(SELECTOR(a ,)) { }))", 0, ""},
      {"a b c{}", "RULES(RULE(SELECTORS(SELECTOR(a) SELECTOR(b) SELECTOR(c)) { }))", 0, ""},
      {"a + b, c{}", "RULES(RULE(SELECTORS(SELECTOR(a + b ,) SELECTOR(c)) { }))", 0, ""},
      {"a+.b{}", "RULES(RULE(SELECTORS(SELECTOR(a + .b)) { }))", 0, ""},
      {"#a.b{}", "RULES(RULE(SELECTORS(SELECTOR(#a.b)) { }))", 0, ""},
      {"a:hover:active{}",
       "RULES(RULE(SELECTORS(SELECTOR(a) F_SELECTOR(: hover) F_SELECTOR(: active)) { }))", 0, ""},
      {"[a]b{}", "RULES(RULE(SELECTORS(U_SELECTOR([ a ]) SELECTOR(b)) { }))", 0, ""},
      {"[a|=b]{}", "RULES(RULE(SELECTORS(U_SELECTOR([ a | = b ])) { }))", 0, ""},
      {"[a*='b']{}", "RULES(RULE(SELECTORS(U_SELECTOR([ a * = 'b' ])) { }))", 0, ""},
      {"[a$=b]{}", "RULES(RULE(SELECTORS(U_SELECTOR([ a $ = b ])) { }))", 0, ""},
      {"[a~b]{}", "RULES(RULE(SELECTORS(U_SELECTOR([ a ~ b ])) { }))", 0, ""},
      {"[a=1]{}", "RULES(RULE(SELECTORS(U_SELECTOR([ a = 1 ])) { }))", 0, ""},
      {":not(a+b){}", "RULES(RULE(SELECTORS(F_SELECTOR(: not ( SELECTOR(a + b) ))) { }))", 0, ""},
      {":not(:hover){}", "RULES(RULE(SELECTORS(F_SELECTOR(: not ( F_SELECTOR(: hover) ))) { }))",
       0, ""},
      {":not([x]){}", "RULES(RULE(SELECTORS(F_SELECTOR(: not ( U_SELECTOR([ x ]) ))) { }))", 0,
       ""},
      {":not(#a){}", "RULES(RULE(SELECTORS(F_SELECTOR(: not ( SELECTOR(#a) ))) { }))", 0, ""},
      {":nth-child(odd){}", "RULES(RULE(SELECTORS(F_SELECTOR(: nth-child ( EXPRESS(odd) ))) { }))",
       0, ""},
      {":nth-child(-n+3){}",
       "RULES(RULE(SELECTORS(F_SELECTOR(: nth-child ( EXPRESS(EXPRESS(-n) + 3) ))) { }))", 0, ""},
      {":nth-child(2n-1){}",
       "RULES(RULE(SELECTORS(F_SELECTOR(: nth-child ( EXPRESS(2n-1) ))) { }))", 0, ""},
      {"a{b c}", "RULES(RULE(SELECTORS(SELECTOR(a)) { ATTRS(ATTR(b) ATTR(c)) }))", 0, ""},
      {"a{b;c:d}", "RULES(RULE(SELECTORS(SELECTOR(a)) { ATTRS(ATTR(b ;) ATTR(c : d)) }))", 0, ""},
      {"a{b:c;d}", "RULES(RULE(SELECTORS(SELECTOR(a)) { ATTRS(ATTR(b : c ;) ATTR(d)) }))", 0, ""},
      {"@charset 'u' a{}", "RULES(DIRECTIVE(@charset 'u') RULE(SELECTORS(SELECTOR(a)) { }))", 0,
       ""},
      {"@import 'x'", "RULES(DIRECTIVE(@import 'x'))", 0, ""},
      {"@media x{@import 'b';a{}}",
       "RULES(MULTIRULE(@media x { RULES(DIRECTIVE(@import 'b' ;) RULE(SELECTORS(SELECTOR(a)) { "
       "})) }))",
       0, ""},
      {"@keyframes k{from{top:0}to{top:1}}",
       "RULES(MULTIRULE(@keyframes k { RULES(RULE(SELECTORS(SELECTOR(from)) { ATTRS(ATTR(top : "
       "0)) }) RULE(SELECTORS(SELECTOR(to)) { ATTRS(ATTR(top : 1)) })) }))",
       0, ""},
      // Failures and their exact messages.
      {",a{}", "", -1, "f.qzss(1:1): unexpected token `,`"},
      {"}", "", -1, "f.qzss(1:1): unexpected token `}`"},
      {"a{}}", "", -1, "f.qzss(1:4): error at token `}`"},
      {"a{b:c;;}", "", -1, "f.qzss(1:7): unexpected token `;`"},
      {"a{;}", "", -1, "f.qzss(1:3): unexpected token `;`"},
      {"a{ :c}", "", -1, "f.qzss(1:4): unexpected token `:`"},
      {"@import", "", -1, "f.qzss(1:1): unexpected end of input or bad input"},
      {"@import 'a' 'b';", "", -1, "f.qzss(1:13): unexpected token `'b'`"},
      {"@media x{a{}", "", -1, "f.qzss(1:12): unexpected end of input or bad input"},
      {"@media{a{}}", "", -1, "f.qzss(1:7): error at token `{`"},
      {"a>#b{}", "", -1, "f.qzss(1:3): error at token `#b`"},
      {"#a > b{}", "", -1, "f.qzss(1:4): unexpected token `>`"},
      {"[a=]{}", "", -1, "f.qzss(1:4): unexpected token `]`"},
      {"[=a]{}", "", -1, "f.qzss(1:2): error at token `=`"},
      {":not(a,b){}", "", -1, "f.qzss(1:7): error at token `,`"},
      {":nth-child(){}", "", -1, "f.qzss(1:12): unexpected token `)`"},
      {":nth-child(n+a){}", "", -1, "f.qzss(1:14): error at token `a`"},
      {"nth-child{}", "", -1, "f.qzss(1:1): unexpected token `nth-child`"},
      {"a{nth-child:1}", "", -1, "f.qzss(1:3): unexpected token `nth-child`"},
      {"1a{}", "", -1, "f.qzss(1:1): unexpected token `1a`"},
      {"'a'{}", "", -1, "f.qzss(1:1): unexpected token `'a'`"},
  };
  for (const ParseCase& c : kCases) {
    SCOPED_TRACE(c.text);
    // A new Parser per row, so no token list, symbol stack or parsed root carries over from an
    // earlier row.
    QZSS::Parser parser;
    std::string error;
    // Return code and message are checked for every row, including rows that succeed, which must
    // leave the message empty.
    EXPECT_EQ(parser.Parse(c.text, "f.qzss", error, ""), c.rc);
    EXPECT_EQ(error, c.error);
    // The tree is read only after success; after a failure GetParsed is not consulted at all.
    if (c.rc == 0) {
      std::string tree;
      Compact(parser.GetParsed(), tree);
      EXPECT_EQ(tree, c.tree);
    }
  }
}

// ---------------------------------------------------------------- rules

std::string Rewrite(const std::string& text, bool debug) {
  // Parses under the name "./x.qzss", which is the name the expected outputs show in url rewrites
  // and in qzcs_fileinfo.
  QZSS::Parser parser;
  std::string error;
  // EXPECT rather than ASSERT because gtest's ASSERT macros need a function returning void. A
  // parse failure is reported with its message, and the function still goes on to render.
  EXPECT_EQ(parser.Parse(text, "./x.qzss", error, ""), 0) << error;
  TreePtr tree = parser.GetParsed();
  // The checker is picked by its template argument. The instance for true is the one whose output
  // carries the qzcs_ pseudo-declarations seen in the debug rows.
  auto& checker = debug ? QZSS::CSSTreeLib::LexicalChecker::GetInstance<true>()
                        : QZSS::CSSTreeLib::LexicalChecker::GetInstance<false>();
  // Traval rewrites the tree that RenderCode then prints, so it has to run first; every row here
  // expects it to return true.
  EXPECT_TRUE(checker.Traval(tree));
  std::string out;
  // RenderCode appends to out, which starts empty, so the result is exactly the rendered sheet.
  tree->RenderCode(out, true);
  return out;
}

// One rewrite row: the input and the CSS text expected after checking and rendering.
struct RewriteCase {
  const char* text;
  const char* css;
};

// Rows use the non-debug checker. In the outputs, tag names gain a "qz-" prefix, classes gain
// "%%HERESUFFIX%%", rpx values are wrapped as "%%?1rpx?%%", and local urls gain
// "-do-not-use-local-path-" plus the file, line and column. For example url(x.png) at 1:5 becomes
// url(x.png-do-not-use-local-path-./x.qzss&1&5).
TEST(StyleRuleEdges, Rewrites) {
  const RewriteCase kCases[] = {
      {"_a{}", "_a{}\n"},
      {"TO{} From{} NOT{}", "TO{}\nFrom{}\nNOT{}\n"},
      {"page.a{}", "qz-page.%%HERESUFFIX%%a{}\n"},
      {"a > Page{}", "qz-a > body{}\n"},
      {"a1{}", "qz-a1{}\n"},
      // Only "page", "from", "to" and "not" are compared ignoring case.
      {"QZ-view{} Qz-a{}", "qz-QZ-view{}\nqz-Qz-a{}\n"},
      {"from.a{} Not.b{} _x.y{} -webkit-x{}",
       "qz-from.%%HERESUFFIX%%a{}\nqz-Not.%%HERESUFFIX%%b{}\n_x.%%HERESUFFIX%%y{}\n-webkit-x{}\n"},
      // The comma belongs to the dropped pseudo-class; it stays, so the two
      // selectors do not run together, unless a comma already separates them.
      {"a:root, b{}", "qz-a, qz-b{}\n"},
      {"a, b:hover:root, c{}", "qz-a, qz-b:hover, qz-c{}\n"},
      {"a, :root, c{}", "qz-a,  qz-c{}\n"},
      {":root, c{}", " qz-c{}\n"},
      {"a::root{}", "qz-a{}\n"},
      {":root(a){}", "{}\n"},
      // Pseudo-classes inside :not are not visited.
      {":not(:root){}", ":not(:root){}\n"},
      {":not(a > b){}", ":not(qz-a > qz-b){}\n"},
      {"a{b:1rpx}c{d:2rpx}", "qz-a{b:%%?1rpx?%%}\nqz-c{d:%%?2rpx?%%}\n"},
      {"a{b:'1rpx' 1rpx}", "qz-a{b:'1rpx' %%?1rpx?%%}\n"},
      {"a{b:url(x.png);c:url('https://h/y.png')}",
       "qz-a{b:url(x.png-do-not-use-local-path-./x.qzss&1&5);c:url('https://h/y.png')}\n"},
      {"a{\n  b: c;\n  d: url(e)\n}",
       "qz-a{ b: c; d: url(e-do-not-use-local-path-./x.qzss&3&6) }\n"},
      {"@media s{@media t{.a{b:1rpx}}}", "@media s{@media t{.%%HERESUFFIX%%a{b:%%?1rpx?%%}\n}}"},
  };
  for (const RewriteCase& c : kCases) {
    SCOPED_TRACE(c.text);
    // Every row goes through the same Rewrite call, so a parse or checker failure shows up as a
    // failed expectation inside it, traced by the row's text.
    EXPECT_EQ(Rewrite(c.text, false), c.css);
  }
}

TEST(StyleRuleEdges, DebugPseudoDeclarations) {
  const RewriteCase kCases[] = {
      {"a{top:;}", "qz-a{top:; ;qzcs_originclass: a;;qzcs_fileinfo: ./x.qzss 1 1;}\n"},
      {"a{b:1rpx;c:2rpx}",
       "qz-a{b:%%?1rpx?%%; ;qzcs_style_b : 1rpx;c:%%?2rpx?%% ;qzcs_style_c : 2rpx; "
       ";qzcs_originclass: a;;qzcs_fileinfo: ./x.qzss 1 1;}\n"},
      {"#main{}", "#main{;qzcs_fileinfo: ./x.qzss 1 1;}\n"},
      {"\n [x]{}", "[x]{;qzcs_fileinfo: ./x.qzss 2 2;}\n"},
      {".a:hover,b{}",
       ".%%HERESUFFIX%%a:hover,qz-b{;qzcs_originclass: .a:hover,b;;qzcs_fileinfo: ./x.qzss 1 1;}\n"},
      // The dropped pseudo-class leaves a leading space in both renderings.
      {":root .a{}", " .%%HERESUFFIX%%a{;qzcs_originclass:  .a;;qzcs_fileinfo: ./x.qzss 1 1;}\n"},
      {"@media s{\n.a{b:1rpx}}",
       "@media s{ .%%HERESUFFIX%%a{b:%%?1rpx?%% ;qzcs_style_b : 1rpx; ;qzcs_originclass: .a;;"
       "qzcs_fileinfo: ./x.qzss 2 1;}\n}"},
      {"a{b: -1rpx  2rpx ;}",
       "qz-a{b: %%?-1rpx?%%  %%?2rpx?%% ; ;qzcs_style_b : -1rpx  2rpx; ;qzcs_originclass: a;;"
       "qzcs_fileinfo: ./x.qzss 1 1;}\n"},
  };
  for (const RewriteCase& c : kCases) {
    SCOPED_TRACE(c.text);
    // Same helper as above with the debug checker, so the two tables differ only in that flag.
    EXPECT_EQ(Rewrite(c.text, true), c.css);
  }
}

// What a page expression says about the first illegal selector of a sheet.
TEST(StyleRuleEdges, IllegalSelectorForComponents) {
  // The fixed start of the illegal-selector argument as it appears at the end of a page
  // expression: a comma, a quote, the text, then the file name. A position and a closing quote and
  // parenthesis follow it.
  const std::string kMessage =
      ",\"Some selectors are not allowed in component qzss, including tag name selectors, ID "
      "selectors, and attribute selectors.(./p.qzss:";
  struct Case {
    const char* text;
    // The position of the first illegal selector. With "@keyframes k{from{}to{}}" that is the "to"
    // selector at column 20, not "from".
    const char* position;  // "line:column)", or "" when nothing is reported
  };
  const Case kCases[] = {
      {".a::after{}", ""},
      {".a:not(view){}", ""},
      {".a ::after{}", "1:4)"},
      {"page{}", "1:1)"},
      {".a,view{}", "1:4)"},
      {"[x].a{}", "1:1)"},
      {"view.a{}", "1:1)"},
      // Keyframe selectors are names too.
      {"@keyframes k{from{}to{}}", "1:20)"},
      {"@keyframes k{50%{}}", "1:14)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // A fresh compiler per row. The table pairs the page under test with an empty ./app.qzss, so
    // only the page can add an illegal selector.
    QZSS::XCompiler compiler({{"./app.qzss", ""}, {"./p.qzss", c.text}}, false, "");
    std::string errorText;
    int errorCount = 0;
    // ASSERT ends the whole test at the first row that fails to compile, since the calls below
    // need a compiled result; errorText is printed with the failure.
    ASSERT_EQ(compiler.GetCompiledResult(errorText, errorCount), 0) << errorText;
    std::vector<std::string> pages{"./p.qzss"};
    std::string common, expression;
    // The common head is built for the one page, with ./app.qzss as the app file. Only its return
    // code is checked here; its text is checked in the page-mode table.
    ASSERT_EQ(compiler.GetCommHead(pages, common, "./app.qzss"), 0);
    ASSERT_EQ(compiler.GetPageCss("./p.qzss", expression), 0);
    // For "page{}" the expression must end with kMessage, then "1:1)", then "\")". A row with no
    // position must end in ",])" instead: the item list closes and no message argument follows.
    const std::string tail = *c.position ? kMessage + c.position + "\")" : ",])";
    // Guards the substr below: a shorter expression would give substr a start beyond the end, and
    // substr throws in that case instead of failing the comparison.
    ASSERT_GE(expression.size(), tail.size());
    EXPECT_EQ(expression.substr(expression.size() - tail.size()), tail);
  }
}

// ---------------------------------------------------------------- compilations

struct CompileCase {
  const char* name;
  // File name to text, written as {name, text} pairs. Files that no import reaches are compiled
  // too, as the "errors of unimported files count" row shows.
  FileTable files;
  // The file whose compiled text becomes the output.
  const char* root;
  // The rows expect 3 for an unresolved import path, 4 for an import cycle and -1 for a parse
  // error.
  int rc;
  std::string output;
  // Messages for all files together, in file-name order, one per line, except the cycle text,
  // which has no newline.
  std::string errorText;
  int errorCount;
};

// Shared runner for the compile tables. The three flags go straight to LintAndParseCSSList and
// choose plain CSS or JavaScript items, debug pseudo-declarations, and tree dumps.
void RunCompileCases(const CompileCase* cases, size_t count, bool js, bool debug, bool tree) {
  for (size_t i = 0; i < count; ++i) {
    const CompileCase& c = cases[i];
    SCOPED_TRACE(c.name);
    std::string output, errorText;
    // Starts at -1, so a call that never writes the count fails the comparison with the row's 0.
    int errorCount = -1;
    // The last argument is passed empty, as in the other calls to the compiler in this file.
    EXPECT_EQ(QZSS::LintAndParseCSSList(c.files, c.root, output, errorText, errorCount, js, debug,
                                        tree, ""),
              c.rc);
    // Output, message and count are all compared for every row, so a failing row also pins the
    // output to "".
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(errorText, c.errorText);
    EXPECT_EQ(errorCount, c.errorCount);
  }
}

// The exact errorText both cycle rows expect, with a count of 1. Unlike the path messages, it ends
// with no newline.
const char kCycle[] =
    "I don't know what if a snake eats its tail, but a file can not import itself.";

// Plain-CSS mode with all three flags off. The import rows show that an exact file name is taken
// before the name with ".qzss" added, that ".." past the top is dropped, and that an @import
// inside @media is left as text.
TEST(StyleCompileEdges, ImportsAndReports) {
  const CompileCase kCases[] = {
      {"rooted import takes the exact name when no .qzss file exists",
       {{"./a.qzss", "@import '/b';"}, {"./b", "x{}"}}, "./a.qzss", 0, "qz-x{}\n", "", 0},
      {"relative import takes the exact name before the .qzss file",
       {{"./a.qzss", "@import 'b';"}, {"./b", "x{}"}, {"./b.qzss", "y{}"}}, "./a.qzss", 0,
       "qz-x{}\n", "", 0},
      {"rooted import falls back to the combined path",
       {{"/abs/a.qzss", "@import '/abs/b';"}, {"/abs/b.qzss", "b{}"}}, "/abs/a.qzss", 0,
       "qz-b{}\n", "", 0},
      {"relative import from an absolute name",
       {{"/abs/a.qzss", "@import 'b';"}, {"/abs/b.qzss", "b{}"}}, "/abs/a.qzss", 0, "qz-b{}\n",
       "", 0},
      {"names without ./",
       {{"pages/a.qzss", "@import 'b';"}, {"pages/b.qzss", "b{}"}}, "pages/a.qzss", 0,
       "qz-b{}\n", "", 0},
      {"a .. past the top removes the leading dot",
       {{"./a.qzss", "@import '../b';"}, {"b.qzss", "b{}"}}, "./a.qzss", 0, "qz-b{}\n", "", 0},
      {"upper-case directive is an import",
       {{"./a.qzss", "@IMPORT 'b';"}, {"./b.qzss", "b{}"}}, "./a.qzss", 0, "qz-b{}\n", "", 0},
      {"top-level items follow each other without a separator",
       {{"./a.qzss", "@media s{a{}}\n@media t{b{}}\n\n@charset 'x'"}}, "./a.qzss", 0,
       "@media s{qz-a{}\n}@media t{qz-b{}\n}@charset 'x'\n", "", 0},
      {"charset passes through",
       {{"./a.qzss", "@charset \"utf-8\";a{}"}}, "./a.qzss", 0, "@charset \"utf-8\";\nqz-a{}\n",
       "", 0},
      {"nested import is not resolved, even when missing",
       {{"./a.qzss", "@media x{@import 'nope';}"}}, "./a.qzss", 0,
       "@media x{@import 'nope';\n}", "", 0},
      {"empty quoted path",
       {{"./a.qzss", "@import '';"}}, "./a.qzss", 3, "", "path `` not found from `./a.qzss`.\n",
       1},
      {"unquoted number as path",
       {{"./a.qzss", "@import 123;"}}, "./a.qzss", 3, "",
       "path `123` not found from `./a.qzss`.\n", 1},
      {"errors of unimported files count",
       {{"./a.qzss", "a{}"}, {"./y.qzss", "*"}, {"./z.qzss", "@import 'nope';"}}, "./a.qzss",
       3, "",
       "./y.qzss(1:1): unexpected token `*`\npath `nope` not found from `./z.qzss`.\n", 2},
      {"three-file cycle",
       {{"./a.qzss", "@import 'b';"}, {"./b.qzss", "@import 'c';"},
        {"./c.qzss", "@import 'a';"}},
       "./a.qzss", 4, "", kCycle, 1},
      {"cycle below a file outside it",
       {{"./a.qzss", "@import 'b';"}, {"./b.qzss", "@import 'c';"},
        {"./c.qzss", "@import 'b';"}},
       "./a.qzss", 4, "", kCycle, 1},
      {"messages in name order",
       {{"./z.qzss", "a{"}, {"./b.qzss", "}"}, {"./m.qzss", "ok{}"}}, "./m.qzss", -1, "",
       "./b.qzss(1:1): unexpected token `}`\n./z.qzss(1:3): unexpected `\0` at pos 3\n"s, 2},
  };
  RunCompileCases(kCases, std::size(kCases), false, false, false);
}

// Wraps JavaScript items into the whole expected program: the prelude, setCssToHead over the item
// array, and a call of the result with __qzAppSuffixCode__, or undefined when that name is not
// defined.
std::string Program(const std::string& items) {
  return std::string(QZSS::StylePrelude()) + "setCssToHead([" + items +
         "])( typeof __qzAppSuffixCode__ == \"undefined\"? undefined : __qzAppSuffixCode__ );";
}

TEST(StyleCompileEdges, JavaScriptItems) {
  const CompileCase kCases[] = {
      {"backslash before a quote", {{"r", "a{content:\"\\\"}"}}, "r", 0,
       Program("\"qz-a{content:\\x22\\\\\\x22}\\n\","), "", 0},
      {"backslash n stays two bytes", {{"r", "a{content:'\\n'}"}}, "r", 0,
       Program("\"qz-a{content:\\x27\\\\n\\x27}\\n\","), "", 0},
      {"signed and dotted numbers", {{"r", "a{b:-2rpx +.5rpx 10.rpx}"}}, "r", 0,
       Program("\"qz-a{b:\",[0,-2],\" \",[0,+.5],\" \",[0,10.],\"}\\n\","), "", 0},
      {"utf-8 passes", {{"r", "a{content:'\xe4\xb8\xad'}"}}, "r", 0,
       Program("\"qz-a{content:\\x27\xe4\xb8\xad\\x27}\\n\","), "", 0},
      {"local url", {{"./r", "a{b:url(c)}"}}, "./r", 0,
       Program("\"qz-a{b:url(c-do-not-use-local-path-./r\\x261\\x265)}\\n\","), "", 0},
      {"imports inlined", {{"./r", "@import 'i';.r{}"}, {"./i.qzss", ".i{top:1rpx}"}}, "./r", 0,
       Program("\".\",[1],\"i{top:\",[0,1],\"}\\n.\",[1],\"r{}\\n\","), "", 0},
      {"suffix mark after a tag", {{"r", "a.b.c{}"}}, "r", 0,
       Program("\"qz-a.\",[1],\"b.\",[1],\"c{}\\n\","), "", 0},
  };
  RunCompileCases(kCases, std::size(kCases), true, false, false);

  // In debug mode the pseudo-declarations stay plain text inside one string item. Only the value
  // itself becomes [0,1], while "qzcs_style_width : 1rpx" keeps its rpx text.
  const CompileCase kDebugCases[] = {
      {"debug text is not marked", {{"./r", ".a{width:1rpx}"}}, "./r", 0,
       Program("\".\",[1],\"a{width:\",[0,1],\" ;qzcs_style_width : 1rpx; ;qzcs_originclass: "
               ".a;;qzcs_fileinfo: ./r 1 1;}\\n\","),
       "", 0},
  };
  RunCompileCases(kDebugCases, std::size(kDebugCases), true, true, false);
}

TEST(StyleCompileEdges, TreeDumps) {
  // The fixed first line of every successful dump, compared literally; a failed compilation writes
  // no dump and so no head.
  const std::string head = "/*v0.4me_20170927_db*/\n";
  const CompileCase kCases[] = {
      {"empty file", {{"./a.qzss", ""}}, "./a.qzss", 0, head + "\n/* ./a.qzss */\nRULES: \n", "",
       0},
      {"every file in name order, imported or not",
       {{"./b.qzss", "b{}"}, {"./a.qzss", ""}}, "./b.qzss", 0,
       head + "\n/* ./a.qzss */\nRULES: \n\n/* ./b.qzss */\nRULES: \n  RULE: \n    SELECTORS: \n"
              "      SELECTOR: \n        $NAME: qz-b\n    {: {\n    }: }\n",
       "", 0},
      {"value replacements and an empty value",
       {{"./a.qzss", "a{b:1rpx;c: ;d:url(e)}"}}, "./a.qzss", 0,
       head +
           "\n/* ./a.qzss */\nRULES: \n  RULE: \n    SELECTORS: \n      SELECTOR: \n"
           "        $NAME: qz-a\n    {: {\n    ATTRS: \n      ATTR: \n        $NAME: b\n"
           "        :: :\n        $VALUE: %%?1rpx?%%\n        ;: ;\n      ATTR: \n"
           "        $NAME: c\n        :: :\n        $VALUE: \n        ;: ;\n      ATTR: \n"
           "        $NAME: d\n        :: :\n"
           "        $VALUE: url(e-do-not-use-local-path-./a.qzss&1&16)\n    }: }\n",
       "", 0},
      {"multi-rule prelude", {{"./a.qzss", "@media  s  {.a{}}"}}, "./a.qzss", 0,
       head +
           "\n/* ./a.qzss */\nRULES: \n  MULTIRULE: \n    @media: @media\n    $MULTI_EXPR: s\n"
           "    {: {\n    RULES: \n      RULE: \n        SELECTORS: \n          SELECTOR: \n"
           "            $NAME: .%%HERESUFFIX%%a\n        {: {\n        }: }\n    }: }\n",
       "", 0},
      {"failure writes no dump", {{"./a.qzss", "a{}"}, {"./b.qzss", "*"}}, "./a.qzss", -1, "",
       "./b.qzss(1:1): unexpected token `*`\n", 1},
  };
  RunCompileCases(kCases, std::size(kCases), false, false, true);

  // The debug dump also shows the synthetic FAKE_ATTR nodes. The per-declaration one sits inside
  // its ATTR; the originclass and fileinfo ones sit directly under ATTRS, before the closing
  // brace.
  const CompileCase kDebugCases[] = {
      {"synthetic nodes in the dump", {{"./a.qzss", "a{b:1rpx}"}}, "./a.qzss", 0,
       head +
           "\n/* ./a.qzss */\nRULES: \n  RULE: \n    SELECTORS: \n      SELECTOR: \n"
           "        $NAME: qz-a\n    {: {\n    ATTRS: \n      ATTR: \n        $NAME: b\n"
           "        :: :\n        $VALUE: %%?1rpx?%%\n"
           "        FAKE_ATTR: ;qzcs_style_b : 1rpx;\n"
           "      FAKE_ATTR: ;qzcs_originclass: a;\n"
           "      FAKE_ATTR: ;qzcs_fileinfo: ./a.qzss 1 1;\n    }: }\n",
       "", 0},
  };
  RunCompileCases(kDebugCases, std::size(kDebugCases), false, true, true);
}

// ---------------------------------------------------------------- page mode

const char kIllegal[] =
    "Some selectors are not allowed in component qzss, including tag name selectors, ID "
    "selectors, and attribute selectors.(";

// Expected record fields are written readably in the table and encoded here with ToStringCode2
// before the comparison.
std::string Enc(const std::string& s) { return QZML::Rewrite::ToStringCode2(s); }

struct PageCase {
  const char* name;
  FileTable files;
  // Passed by non-const reference, so each call gets its own copy. The two calls' final lists are
  // compared with each other rather than with the input.
  std::vector<std::string> pages;
  // Chooses the debug output, which adds the qzcs_ pseudo-declarations seen in the debug row.
  bool debug;
  // The rows expect -1 for a parse error and 1 for a page that is not in the file table, with no
  // message and a count of 0.
  int rc;
  std::string common;  // after the prelude; "" on failure
  // The expected fields in the order they appear: each page in the order given, a repeated page
  // repeated, then ./app.qzss last when there are pages.
  std::vector<std::pair<std::string, std::string>> fields;  // page name, expression
  std::string errorText;
  int errorCount;
};

TEST(StylePageModeEdges, Records) {
  // In the rows, a sheet used from more than one place appears once in the _C array of the common
  // program, and as [2,0] wherever it is used. Text written before such a use is emitted as its
  // own items ahead of it.
  const PageCase kCases[] = {
      {"the same page twice is shared",
       {{"./app.qzss", ""}, {"./p.qzss", ".p{}"}}, {"./p.qzss", "./p.qzss"}, false, 0,
       "var _C= [[\".\",[1],\"p{}\\n\",],];setCssToHead([])()",
       {{"./p.qzss", "setCssToHead([[2,0]])"}, {"./p.qzss", "setCssToHead([[2,0]])"},
        {"./app.qzss", "setCssToHead([])"}},
       "", 0},
      {"no app file: the common program still runs an empty sheet",
       {{"./p.qzss", ".p{}"}}, {"./p.qzss"}, false, 0, "var _C= [];setCssToHead([])()",
       {{"./p.qzss", "setCssToHead([\".\",[1],\"p{}\\n\",])"}}, "", 0},
      {"app with a tag selector",
       {{"./app.qzss", "view{}"}}, {}, false, 0,
       "var _C= [];setCssToHead([\"qz-view{}\\n\",],\"" + std::string(kIllegal) +
           "./app.qzss:1:1)\")()",
       {{"./app.qzss",
         "setCssToHead([\"qz-view{}\\n\",],\"" + std::string(kIllegal) + "./app.qzss:1:1)\")"}},
       "", 0},
      {"an imported file's selector replaces the page's own",
       {{"./app.qzss", ""}, {"./p.qzss", "@import 'x';\nview{}"}, {"./x.qzss", "\n\n#x{}"}},
       {"./p.qzss"}, false, 0, "var _C= [];setCssToHead([])()",
       {{"./p.qzss",
         "setCssToHead([\"#x{}\\nqz-view{}\\n\",],\"" + std::string(kIllegal) + "./x.qzss:3:1)\")"},
        {"./app.qzss", "setCssToHead([])"}},
       "", 0},
      {"pending text is flushed before a shared reference",
       {{"./app.qzss", "@import 's';"}, {"./p.qzss", ".a{b:1rpx}@import 's';.c{}"},
        {"./s.qzss", ".s{}"}},
       {"./p.qzss"}, false, 0,
       "var _C= [[\".\",[1],\"s{}\\n\",],];setCssToHead([[2,0],])()",
       {{"./p.qzss", "setCssToHead([\".\",[1],\"a{b:\",[0,1],\"}\\n\",[2,0],\".\",[1],\"c{}\\n\",])"},
        {"./app.qzss", "setCssToHead([[2,0],])"}},
       "", 0},
      {"debug pseudo-declarations in a page",
       {{"./app.qzss", ""}, {"./p.qzss", ".p{top:1rpx}"}}, {"./p.qzss"}, true, 0,
       "var _C= [];setCssToHead([])()",
       {{"./p.qzss",
         "setCssToHead([\".\",[1],\"p{top:\",[0,1],\" ;qzcs_style_top : 1rpx; ;qzcs_originclass: "
         ".p;;qzcs_fileinfo: ./p.qzss 1 1;}\\n\",])"},
        {"./app.qzss", "setCssToHead([])"}},
       "", 0},
      {"a broken sheet fails the record",
       {{"./app.qzss", ""}, {"./p.qzss", ".p{"}}, {"./p.qzss"}, false, -1, "", {},
       "./p.qzss(1:4): unexpected `\0` at pos 4\n"s, 1},
      {"a page that is no file of the table", {{"./app.qzss", ""}}, {"./nope.qzss"}, false, 1,
       "", {}, "", 0},
  };
  for (const PageCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // A working copy for the first call, kept so the second call's final page list can be compared
    // with it.
    std::vector<std::string> pages = c.pages;
    std::string output, errorText;
    int errorCount = -1;
    // The first call passes the table as an lvalue, leaving c.files intact for the second call
    // below.
    EXPECT_EQ(QZSS::NewLintAndParseCSSList(c.files, pages, output, errorText, errorCount, c.debug,
                                           ""),
              c.rc);
    EXPECT_EQ(errorText, c.errorText);
    EXPECT_EQ(errorCount, c.errorCount);
    // A table given up, whose texts go as they are compiled, gives the same.
    auto given = c.files;
    std::vector<std::string> givenPages = c.pages;
    std::string givenOutput, givenErrorText;
    int givenErrorCount = -1;
    EXPECT_EQ(QZSS::NewLintAndParseCSSList(std::move(given), givenPages, givenOutput,
                                           givenErrorText, givenErrorCount, c.debug, ""),
              c.rc);
    EXPECT_EQ(givenPages, pages);
    EXPECT_EQ(givenOutput, output);
    EXPECT_EQ(givenErrorText, errorText);
    EXPECT_EQ(givenErrorCount, errorCount);
    // Failing rows stop here, once both calls agree; their output is not compared with a record.
    if (c.rc != 0) continue;
    // The record layout: "version=" and its value, "=comm=", the encoded prelude and common
    // program, "=", then one "name=encoded expression=" per field. A single page with an app file
    // gives four fields after the version.
    std::string expected =
        "version=v0.4me_20170927_db=comm=" + Enc(std::string(QZSS::StylePrelude()) + c.common) + "=";
    for (const auto& f : c.fields) expected += f.first + "=" + Enc(f.second) + "=";
    // The whole record is compared at once, so field order, separators and encoding all have to
    // match.
    EXPECT_EQ(output, expected);
  }
}

}  // namespace
