/*
 * Tests the tree and rule framework by parsing real text and checking renderings, dumps and rule
 * answers. ParseOrDie returns a TreePtr that keeps the parsed file alive, and each test sets
 * decorations on nodes (replacements, kept flags, attached children) before reading them back
 * through RenderCode, Print2Stream or MarkGood. Probe is a rule that logs each node it visits and
 * gives a fixed answer, so the combinator tests can show which nodes were visited and in what
 * order.
 */
#include "qzss/structure.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "qzss/css_parser.h"

namespace {

using QZSS::CSSTreeLib::TreePtr;

// Parses `text` as file "f.qzss"; a nonzero result fails the test with the parser's error but
// still returns GetParsed, so the caller's own checks go on and report too.
TreePtr ParseOrDie(const std::string& text) {
  QZSS::Parser parser;
  std::string error;
  EXPECT_EQ(parser.Parse(text, "f.qzss", error, ""), 0) << error;
  return parser.GetParsed();
}

// Rendering of undecorated trees: every token kept, every gap one space.
TEST(RenderCodeTest, Table) {
  // Each source is paired with its rendering with replacements on: any run of whitespace becomes
  // one space, every top-level rule ends a line, and an empty source renders nothing.
  const struct {
    const char* text;
    const char* css;
  } kCases[] = {
      {"", ""},
      {"a{color:red}", "a{color:red}\n"},
      {"a  {  color :  red ;  }", "a { color : red ; }\n"},
      {"a,\n  b\n{\n  color: red;\n  top: 0\n}", "a, b { color: red; top: 0 }\n"},
      {"a{}b{}", "a{}\nb{}\n"},
      {"@import 'x.qzss';\n", "@import 'x.qzss';\n"},
      {"@import 'x.qzss' a{}", "@import 'x.qzss'\na{}\n"},
      {"@media screen and (x) {\n a{}\n b{}\n}",
       "@media screen and (x) { a{}\nb{}\n}"},
      {"a/* c */{b:/* kept */1}", "a {b:/* kept */1}\n"},
      {"div.a:hover .b > c{}", "div.a:hover .b > c{}\n"},
      {":not( .a ){}", ":not( .a ){}\n"},
      {"[ x = 'y' ]{}", "[ x = 'y' ]{}\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string css;
    ParseOrDie(c.text)->RenderCode(css, true);
    EXPECT_EQ(css, c.css);
  }
}

// Child arrays live in the file's blocks and grow as children are attached:
// long lists, one larger than a block, keep every child in order.
TEST(RenderCodeTest, LongChildLists) {
  // The counts cover short lists and lists of hundreds and thousands of children.
  for (int count : {1, 2, 3, 5, 300, 3000}) {
    SCOPED_TRACE(count);
    std::string text;
    std::string selectors;
    std::string declarations;
    for (int i = 0; i < count; ++i) {
      selectors += (i ? ",.s" : ".s") + std::to_string(i);
      declarations += "p:" + std::to_string(i) + ";";
    }
    text = selectors + "{" + declarations + "}";
    // The text is doubled so the root has two rules, and the checks read the second, whose four
    // children are the selector list, "{", the declaration list and "}".
    TreePtr root = ParseOrDie(text + text);
    ASSERT_EQ(root->children.size(), 2u);
    const auto& rule = root->children[1]->children;
    ASSERT_EQ(rule.size(), 4u);
    ASSERT_EQ(rule[0]->children.size(), size_t(count));
    ASSERT_EQ(rule[2]->children.size(), size_t(count));
    // The last selector's first leaf reads ".s<count-1>", so the order holds to the end of the
    // list.
    EXPECT_EQ(rule[0]->children.back()->children[0]->GetText(),
              ".s" + std::to_string(count - 1));
    std::string css;
    // The source has no whitespace, so a rendering without replacements must match it byte for
    // byte, with a newline after each rule.
    root->RenderCode(css, false);
    EXPECT_EQ(css, text + "\n" + text + "\n");
  }
}

// Nodes attached after the parse, as rules attach synthetic ones: the
// parser sizes a node's child array to its children, so the first attachment
// moves the array, and an attached node's owned text goes with the file.
TEST(RenderCodeTest, ChildrenAttachedAfterTheParse) {
  TreePtr root = ParseOrDie("a{b:c}");
  // RULE child 2 is the declaration list; its child 0 is the ATTR for "b:c", with three leaves.
  TreePtr attr = root->children[0]->children[2]->children[0];
  ASSERT_EQ(attr->name, QZSS::CSSTreeLib::kAttrNode);
  ASSERT_EQ(attr->children.size(), 3u);
  for (int i = 0; i < 5; ++i) {
    // NewNode, not NewLeaf, because this node owns its text through a shared_ptr, and only nodes
    // whose destructor runs release what they own.
    QZSS::CSSTreeLib::CSSSyntaxTree* extra = attr->file->NewNode();
    extra->name = QZSS::CSSTreeLib::kFakeAttrNode;
    extra->token.kind = QZSS::Token::kString;
    extra->token.text = ozk::shared_ptr<std::string>(new std::string("x" + std::to_string(i)));
    attr->AddChild(extra);
  }
  // Three parsed children plus five attached; child 2 still reading "c" shows that the array move
  // kept the old children.
  ASSERT_EQ(attr->children.size(), 8u);
  EXPECT_EQ(attr->children[2]->GetText(), "c");
  std::string css;
  root->RenderCode(css, false);
  // The attached tokens render right after "c", with no separator between them.
  EXPECT_EQ(css, "a{b:cx0x1x2x3x4}\n");
}

TEST(RenderCodeTest, ReplacementAndDroppedNodes) {
  TreePtr root = ParseOrDie("a b{c:d}");
  TreePtr selectors = root->children[0]->children[0];
  // SELECTORS child 0 is the SELECTOR for "a"; child 1, which is dropped, holds "b".
  selectors->children[0]->children[0]->SetReplacement("qz-a");
  selectors->children[1]->kept = false;

  // "qz-a" shows only with useReplacement; in both cases "b" is gone but the space before "{"
  // stays.
  const struct {
    bool useReplacement;
    const char* css;
  } kCases[] = {
      {true, "qz-a {c:d}\n"},
      {false, "a {c:d}\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.useReplacement);
    std::string css;
    testing::internal::CaptureStdout();
    root->RenderCode(css, c.useReplacement);
    // Rendering must write only into the string, never to stdout.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the result travels alone
    EXPECT_EQ(css, c.css);
  }
}

// Rendering appends: what the string held stays, and a long text grows the
// string as needed.
TEST(RenderCodeTest, AppendsToWhatTheStringHolds) {
  TreePtr root = ParseOrDie("a b{}");
  // The string starts empty, without a trailing newline, ending in a newline, and 5000 bytes long;
  // the rendering follows it unchanged, and no separator is added even after "x".
  for (const std::string& before : {std::string(), std::string("x"), std::string("x\n"),
                                    std::string(5000, 'y')}) {
    SCOPED_TRACE(before.size());
    std::string css = before;
    root->RenderCode(css, false);
    EXPECT_EQ(css, before + "a b{}\n");
  }
}

TEST(Print2StreamTest, Dump) {
  TreePtr root = ParseOrDie("a{}");
  std::ostringstream dump;
  root->Print2Stream(0, dump);
  // Each depth indents two spaces, then the name, ": " and the token text, which is empty for
  // inner nodes.
  EXPECT_EQ(dump.str(),
            "RULES: \n"
            "  RULE: \n"
            "    SELECTORS: \n"
            "      SELECTOR: \n"
            "        $NAME: a\n"
            "    {: {\n"
            "    }: }\n");

  // The leaf "a", four levels below the root.
  TreePtr leaf = root->children[0]->children[0]->children[0]->children[0];
  leaf->kept = false;
  leaf->SetReplacement("qz-a");
  std::ostringstream marked;
  root->children[0]->children[0]->Print2Stream(1, marked);
  // Called at depth 1, the dump starts with two spaces; each level of the dropped leaf prints "- "
  // instead of two spaces, and its replacement is shown in place of its token text.
  EXPECT_EQ(marked.str(),
            "  SELECTORS: \n"
            "    SELECTOR: \n"
            "- - - $NAME: qz-a\n");
}

// A rule that records its visits and answers a fixed value.
class Probe : public QZSS::CSSTreeLib::Rule {
 public:
  explicit Probe(bool answer, std::string* log) : answer(answer), log(log) {}
  // Logs the token text, or the node name when the text is empty, followed by ";".
  bool MarkGood(const TreePtr& tree) override {
    *log += std::string(tree->GetText().empty() ? tree->name : std::string(tree->GetText())) + ";";
    return answer;
  }

 private:
  bool answer;
  std::string* log;
};

using QZSS::CSSTreeLib::RulePtr;

TEST(CombinatorTest, Table) {
  std::string log;
  RulePtr yes(new Probe(true, &log));
  RulePtr no(new Probe(false, &log));

  auto chain = [&](std::initializer_list<RulePtr> rules) {
    auto* r = new QZSS::CSSTreeLib::RuleChain;
    for (const RulePtr& x : rules) r->AddRule(x);
    return RulePtr(r);
  };
  auto all = [&](std::initializer_list<RulePtr> rules) {
    auto* r = new QZSS::CSSTreeLib::AndRules;
    for (const RulePtr& x : rules) r->AddRule(x);
    return RulePtr(r);
  };
  auto child = [&](const char* name, const RulePtr& rule) {
    auto* r = new QZSS::CSSTreeLib::ChildRule;
    r->AddRule(name, rule);
    return RulePtr(r);
  };

  const struct {
    const char* name;
    RulePtr rule;
    const char* text;     // parsed; the rule is applied to the root's first child
    bool result;
    bool kept;            // the node's flag afterwards
    const char* visits;   // what the probes saw
  } kCases[] = {
      {"true", RulePtr(new QZSS::CSSTreeLib::TrueRule), "a{}", true, true, ""},
      {"chain: last decides", chain({no, yes}), "a{}", true, true, "RULE;RULE;"},
      {"chain: last false", chain({yes, no}), "a{}", false, false, "RULE;RULE;"},
      {"and: stops at first false", all({yes, no, yes}), "a{}", false, false, "RULE;RULE;"},
      {"and: all true", all({yes, yes}), "a{}", true, true, "RULE;RULE;"},
      {"child: no entry", child("ATTRS", no), "a{}", true, true, ""},
      {"child: failure", child("{", no), "a{}", false, false, "{;"},
  };
  // Each case parses afresh, so one case's kept flag never carries into the next; in "and" the
  // third probe's missing visit shows the stop.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    log.clear();
    TreePtr root = ParseOrDie(c.text);
    TreePtr node = root->children[0];
    EXPECT_EQ(c.rule->MarkGood(node), c.result);
    EXPECT_EQ(node->kept, c.kept);
    EXPECT_EQ(log, c.visits);
  }
}

TEST(CombinatorTest, ChildRuleVisitsEveryMatchingChild) {
  std::string log;
  RulePtr no(new Probe(false, &log));
  QZSS::CSSTreeLib::ChildRule rule;
  rule.AddRule("SELECTOR", no);
  // SELECTORS of "a, b c"; the three visits show that ChildRule keeps visiting after the first
  // false answer.
  TreePtr selectors = ParseOrDie("a, b c{}")->children[0]->children[0];
  EXPECT_FALSE(rule.MarkGood(selectors));
  EXPECT_FALSE(selectors->kept);
  EXPECT_EQ(log, "SELECTOR;SELECTOR;SELECTOR;");
}

TEST(CombinatorTest, SPNotRuleAndBlackList) {
  std::string log;
  RulePtr yes(new Probe(true, &log));
  QZSS::CSSTreeLib::SPNotRule notRule(yes);
  const struct {
    const char* text;
    const char* visits;
  } kCases[] = {
      {":not(.a){}", "SELECTOR;"},
      {":NOT(.a){}", "SELECTOR;"},
      {":is(.a){}", ""},
      {":not([x]){}", ""},  // the inner selector is a U_SELECTOR
      {":hover{}", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    log.clear();
    TreePtr pseudo = ParseOrDie(c.text)->children[0]->children[0]->children[0];
    // The flag is cleared first, so a SPNotRule that set it would show.
    pseudo->kept = false;
    EXPECT_TRUE(notRule.MarkGood(pseudo));
    EXPECT_FALSE(pseudo->kept);  // never touched
    EXPECT_EQ(log, c.visits);
  }

  // An unlisted text answers the leaf's own kept flag; a listed one, matched ignoring case, drops
  // the node.
  QZSS::CSSTreeLib::BlackListRule black;
  black.AddWord("root");
  TreePtr leaf = ParseOrDie("a{}")->children[0]->children[0]->children[0]->children[0];
  leaf->kept = false;
  EXPECT_FALSE(black.MarkGood(leaf));  // not listed: the flag is answered unchanged
  leaf->kept = true;
  EXPECT_TRUE(black.MarkGood(leaf));
  // Child 1 of the selector is the leaf "ROOT" that follows ":".
  TreePtr root = ParseOrDie(":ROOT{}")->children[0]->children[0]->children[0]->children[1];
  EXPECT_FALSE(black.MarkGood(root));  // listed, ignoring case
  EXPECT_FALSE(root->kept);
}

}  // namespace
