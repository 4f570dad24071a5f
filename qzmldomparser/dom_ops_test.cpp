/*
 * Tests for op-code recording: files are parsed, rewritten and recorded together, and each case
 * checks both the emitted Z(...) statements and the opIndex each value token ends up with. A
 * shared cache and recorder across files are what make rows continue and parts get referenced from
 * later rows. Further tests check cache keys, the hash cache's find and add behaviour while its
 * table grows, and the row order of attribute pairs.
 */
#include "qzmldomparser/dom_ops.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "qzmldomparser/dom_parser.h"

namespace {

using DEDU2::DOMLib::Parser;
using DEDU2::DOMLib::QZMLDom;
using DEDU2::DOMLib::RenderException;
using DEDU2::DOMLib::RVMOpCache;
using DEDU2::DOMLib::RVMOpCodePositionRecorder;
using DEDU2::DOMLib::Token;

using File = std::pair<const char*, const char*>;  // name, content

// Values of a tree in document order as "name=opIndex" (attributes) and
// "#=opIndex" (texts), with "!message" after a failed value.
void DescribeValues(const QZMLDom& node, std::string& out) {
  // One value's label, its row number and, for a failed value, the error text after "!".
  auto add = [&out](const std::string& label, const Token& value) {
    if (!out.empty()) out += ' ';
    out += label + "=" + std::to_string(value.opIndex);
    if (!value.OpError().empty()) out += "!" + value.OpError();
  };
  // A text node's own token comes before its attributes and children, the same order Tree records
  // in.
  if (node.tag == "TEXTNODE") add("#", node.token);
  for (const auto& [name, value] : node.attributes) add(name, value);
  for (const auto& child : node.children) DescribeValues(*child, out);
}

// Everything written to the op stream, and the described values of every file in order.
struct Recorded {
  std::string ops;
  std::string values;
};

// Parses and rewrites each file, then records all of them with one cache and
// one recorder, as the compilation driver does.
Recorded Record(const std::vector<File>& files, bool recordDebugInfo) {
  std::vector<ozk::shared_ptr<QZMLDom>> trees;
  for (const File& file : files) {
    Parser parser;
    std::string error;
    std::vector<Token> scripts;
    EXPECT_EQ(parser.Parse(file.second, error, file.first, scripts), 0) << error;
    trees.push_back(parser.GetParsed());
    // Rewriting comes before recording, as the driver does, because the recorder reads the
    // rewritten tree.
    trees.back()->RewriteTree();
  }
  // One stream, cache and recorder for all files, so rows keep counting across files and later
  // files can share parts of earlier ones.
  std::stringstream out;
  RVMOpCache cache;
  RVMOpCodePositionRecorder recorder;
  Recorded result;
  for (size_t i = 0; i < files.size(); ++i) {
    std::string error;
    EXPECT_EQ(trees[i]->RenderAllOpsAndRecord(files[i].first, error, out, cache, recorder,
                                              recordDebugInfo),
              0);
    // Files are joined as "a | b": the separator, then a space before each later file's values.
    if (i) result.values += " |";
    std::string values;
    DescribeValues(*trees[i], values);
    result.values += (i ? " " : "") + values;
  }
  result.ops = out.str();
  return result;
}

// A case: its label for the trace, its input files, whether debug records are on, and the expected
// op text and value description.
struct RecordCase {
  const char* what;
  std::vector<File> files;
  bool recordDebugInfo;
  const char* ops;
  const char* values;
};

// Worked example from the sharing case: row 0 holds 'a ' in column 1 and {{b}} in column 2. While
// row 1 is built, 'a ' is cached at row 0, so it is written as z[z.length-1][1], since 1 - 0 = 1.
// In row 2, the lone {{c}} was cached at row 1, column 2. That is a column rather than a whole
// row, so it becomes Z(z[z.length-1][2]). In the bad-expression case, the failed row still takes
// number 0, so 't' in row 2 refers back by 2.
TEST(DomOps, RecordsValuesAsRows) {
  const RecordCase cases[] = {
      {"static attribute, shared by its second occurrence",
       {{"p.qzml", "<view class=\"box\"/><view class=\"box\"/>"}},
       false,
       "Z([3,'box']);",
       "class=0 class=0"},
      {"the same text in an attribute and a text node gets two rows",
       {{"p.qzml", "<view class=\"hi\">hi</view>"}},
       false,
       "Z([3,'hi']);Z([3,'hi']);",
       "class=0 #=1"},
      {"a lone expression in a text is a one-part list",
       {{"p.qzml", "<view>{{name}}</view>"}},
       false,
       "Z([a,[[7],[3,'name']]]);",
       "#=0"},
      {"a lone expression in an attribute is a single value",
       {{"p.qzml", "<view class=\"{{name}}\"/>"}},
       false,
       "Z([[7],[3,'name']]);",
       "class=0"},
      {"valueless attributes get no row; an empty quoted value does",
       {{"p.qzml", "<input disabled class=\"\"/>"}},
       false,
       "Z([3,'']);",
       "class=0 disabled=-1"},
      {"attributes by name before children, depth first",
       {{"p.qzml", "<view id=\"{{x}}\" class=\"c\"><text t=\"1\">a</text></view>b"}},
       false,
       "Z([3,'c']);Z([[7],[3,'x']]);Z([3,'1']);Z([3,'a']);Z([3,'b']);",
       "class=0 id=1 t=2 #=3 #=4"},
      {"literal text is encoded for the string literal",
       {{"p.qzml", "<view class=\"a<b' {{'x=y'}}\"/>"}},
       false,
       "Z([a,[3,'a\\x3cb\\x27 '],[1,'x\\x3dy']]);",
       "class=0"},
      {"parts shared with an earlier row are referenced from the end of z",
       {{"p.qzml", "<view class=\"a {{b}}\"/><view id=\"a {{c}}\"/><view x=\"{{c}}\"/>"}},
       false,
       "Z([a,[3,'a '],[[7],[3,'b']]]);Z([a,z[z.length-1][1],[[7],[3,'c']]]);"
       "Z(z[z.length-1][2]);",
       "class=0 id=1 x=2"},
      {"a single value referencing an earlier whole row",
       {{"p.qzml", "<view class=\"{{c}}\"/><view id=\"{{c}} \"/>"}},
       false,
       "Z([[7],[3,'c']]);Z([a,z[z.length-1],[3,' ']]);",
       "class=0 id=1"},
      {"with debug info parts are written anew and every row gets its position",
       {{"p.qzml", "<view class=\"a {{b}}\">{{c}}</view><view id=\"a {{b}}\"/>"}},
       true,
       "Z([a,[3,'a '],[[7],[3,'b']]]);debugInfo.push(['p.qzml',1,13]);"
       "Z([a,[[7],[3,'c']]]);debugInfo.push(['p.qzml',1,23]);"
       "Z([a,[3,'a '],[[7],[3,'b']]]);debugInfo.push(['p.qzml',1,44]);",
       "class=0 #=1 id=2"},
      {"with debug info whole values are still shared",
       {{"p.qzml", "<view class=\"box\"/>\n<view class=\"box\"/>"}},
       true,
       "Z([3,'box']);debugInfo.push(['p.qzml',1,13]);",
       "class=0 class=0"},
      {"the file name is encoded in debug records",
       {{"it's.qzml", "x"}},
       true,
       "Z([3,'x']);debugInfo.push(['it\\x27s.qzml',1,1]);",
       "#=0"},
      {"rows continue across files and values are shared between them",
       {{"a.qzml", "<view class=\"c\">Hi {{name}}</view>"},
        {"b.qzml", "<view class=\"c\">Hi {{n}}</view>"}},
       false,
       "Z([3,'c']);Z([a,[3,'Hi '],[[7],[3,'name']]]);Z([a,z[z.length-1][1],[[7],[3,'n']]]);",
       "class=0 #=1 | class=0 #=2"},
      {"import and include attributes get no row",
       {{"p.qzml", "<import src=\"a.qzml\"/><include src=\"b.qzml\"/>"}},
       false,
       "",
       "src=-1 src=-1"},
      {"a template call's data is parsed as an attribute list",
       {{"p.qzml", "<template is=\"t\" data=\"{{a: 1, ...b}}\"/>"}},
       false,
       "Z([[9],[[8],'a',[1,1]],[[10],[[7],[3,'b']]]]);Z([3,'t']);",
       "data=0 is=1"},
      {"a template call's data must hold exactly one expression",
       {{"p.qzml",
         "<template is=\"t\" data=\"x\"/><template is=\"t\" data=\"{{a}}{{b}}\"/>"
         "<template is=\"t\" data=\"x{{a}}\"/>"}},
       false,
       "Z([3,'t']);Z([a,[3,'x'],[[8],'a',[[7],[3,'a']]]]);",
       "data=-3 is=0 data=-3 is=0 data=1 is=0"},
      {"data-mode rows are not shared with other attributes",
       {{"p.qzml", "<template is=\"t\" data=\"{{a}}\"/><view class=\"{{a}}\" id=\"{{a_d}}\"/>"}},
       false,
       "Z([[8],'a',[[7],[3,'a']]]);Z([3,'t']);Z([[7],[3,'a']]);Z([[7],[3,'a_d']]);",
       "data=0 is=1 class=2 id=3"},
      {"a bad expression marks the value and still closes its row",
       {{"p.qzml", "<view class=\"x{{a +}}y\"/><view id=\"{{#}}\"/><view t=\"x\"/>"}},
       false,
       "Z([a,[3,'x'],]);Z();Z(z[z.length-2][1]);",
       "class=-3!unexpected token `$` id=-3!unexpected `#` at pos0 t=2"},
      {"blank expressions vanish",
       {{"p.qzml", "<view class=\"{{ }}\">x{{ }}y</view>"}},
       false,
       "Z([3,'']);Z([a,[3,'x'],[3,'y']]);",
       "class=0 #=1"},
  };
  // SCOPED_TRACE labels every failure with the case's description.
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Recorded recorded = Record(c.files, c.recordDebugInfo);
    EXPECT_EQ(recorded.ops, c.ops);
    EXPECT_EQ(recorded.values, c.values);
  }
}

// A value whose split leaves an expression or quote open throws, instead of marking the token. The
// exception's message carries the file, line and column of the value.
TEST(DomOps, UnterminatedExpressionThrows) {
  struct ThrowCase {
    const char* content;
    const char* message;
  };
  const ThrowCase cases[] = {
      {"<view class=\"a {{b\"/>",
       "p.qzml:1:13: Bad value with message: did you forget }}, ' or \"."},
      {"<view\n  id='{{ \"a }}'/>",
       "p.qzml:2:6: Bad value with message: did you forget }}, ' or \"."},
  };
  for (const ThrowCase& c : cases) {
    SCOPED_TRACE(c.content);
    Parser parser;
    std::string error;
    std::vector<Token> scripts;
    ASSERT_EQ(parser.Parse(c.content, error, "p.qzml", scripts), 0) << error;
    std::stringstream out;
    RVMOpCache cache;
    RVMOpCodePositionRecorder recorder;
    // Reaching the next line means nothing was thrown, which fails the case.
    try {
      parser.GetParsed()->RenderAllOpsAndRecord("p.qzml", error, out, cache, recorder, false);
      ADD_FAILURE() << "no exception";
    } catch (const RenderException& e) {
      EXPECT_EQ(e.message, c.message);
    }
  }
}

// Each case spells out one combination of kind, data mode and text versus attribute. The empty
// text shows that the key is then the prefix alone.
TEST(DomOps, CacheKeys) {
  struct KeyCase {
    int kind;
    const char* text;
    bool dataMode;
    bool isText;
    const char* key;
  };
  const KeyCase cases[] = {
      {0, "box", false, false, "s_nt_box"}, {0, "box", false, true, "s_t_box"},
      {1, "a", false, false, "e_nt_a"},     {1, "a", false, true, "e_t_a"},
      {1, "a", true, false, "d_e_nt_a"},    {0, "", false, false, "s_nt_"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(DEDU2::DOMLib::StrTplToken2CacheKey({c.kind, c.text}, c.dataMode, c.isText), c.key);
  }
}

// The cache tells parts apart by every mark and by the text, keeps the first
// position of a part, and keeps all entries while its table grows.
TEST(DomOps, CacheFindsWhatWasAdded) {
  using DEDU2::DOMLib::RVMOpCodePosition;
  // Each lambda derives the marks and hash the same way Record does, so Find and Add see the same
  // key for the same part.
  RVMOpCache cache;
  auto add = [&cache](int kind, bool dataMode, bool isText, const std::string& text, int row) {
    const uint8_t marks = RVMOpCache::Marks(kind, dataMode, isText);
    cache.Add(marks, text, RVMOpCache::Hash(marks, text), RVMOpCodePosition{row, -1});
  };
  auto find = [&cache](int kind, bool dataMode, bool isText, const std::string& text) {
    const uint8_t marks = RVMOpCache::Marks(kind, dataMode, isText);
    const RVMOpCodePosition* p = cache.Find(marks, text, RVMOpCache::Hash(marks, text));
    return p ? p->row : -1;
  };
  // Adding the same key twice keeps the first position: the second Add finds an occupied slot and
  // returns.
  add(1, false, false, "a", 1);
  add(1, false, false, "a", 2);
  EXPECT_EQ(find(1, false, false, "a"), 1);
  // Changing any single mark, or the text by one trailing space, must miss.
  EXPECT_EQ(find(0, false, false, "a"), -1);
  EXPECT_EQ(find(1, true, false, "a"), -1);
  EXPECT_EQ(find(1, false, true, "a"), -1);
  EXPECT_EQ(find(1, false, false, "a "), -1);
  // The table starts with 4096 slots and grows once more than half full, about 2048 entries.
  // Adding 5000 parts forces at least one Grow, and the checks below confirm that every entry is
  // still found after rehashing.
  const int kMany = 5000;
  for (int i = 0; i < kMany; ++i) add(0, false, true, "text number " + std::to_string(i), i + 10);
  EXPECT_EQ(cache.size(), size_t(kMany + 1));
  for (int i = 0; i < kMany; i += 7) {
    EXPECT_EQ(find(0, false, true, "text number " + std::to_string(i)), i + 10);
  }
  EXPECT_EQ(find(1, false, false, "a"), 1);
  // An empty text was never added, so it misses even though empty texts compare by length only.
  EXPECT_EQ(find(0, false, true, ""), -1);
}

// Only opIndex decides the order; the names are chosen to run the other way, so a name-based order
// would fail.
TEST(DomOps, AttrsCompartorOrdersByRow) {
  Token valueless, first, second;
  first.opIndex = 0;
  second.opIndex = 4;
  using Pair = std::pair<std::string, Token>;
  // A default token's opIndex, as left on a valueless attribute, sorts before row 0.
  EXPECT_TRUE(DEDU2::DOMLib::AttrsCompartor(Pair("z", valueless), Pair("a", first)));
  EXPECT_TRUE(DEDU2::DOMLib::AttrsCompartor(Pair("z", first), Pair("a", second)));
  EXPECT_FALSE(DEDU2::DOMLib::AttrsCompartor(Pair("a", second), Pair("z", first)));
  // Equal rows compare false both ways, as a strict weak order for sorting requires.
  EXPECT_FALSE(DEDU2::DOMLib::AttrsCompartor(Pair("a", first), Pair("z", first)));
}

}  // namespace
