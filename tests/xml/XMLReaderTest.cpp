/*
 * Feeds XML texts to XMLReader and compares the trees it returns, flattened to strings by Dump,
 * with expected strings. The table-driven test covers accepted shapes, refused input and the depth
 * limit: a refused text must give result 0, add no root and print nothing. ReadCases completes the
 * table in code before GoogleTest receives it. The last test calls the conversion functions
 * directly on a libxml2 node built by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "xml/XMLReader.h"

namespace {

// Newlines become a visible backslash and n, so whitespace held in a value shows up in a failure
// message and can be written in the expected strings.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

// name='value'[k=v,...](children), child names sorted (the map keeps no order between names),
// children of one name in document order.
std::string Dump(const XMLNode& node) {
  std::string out = node.name;
  if (!node.value.empty()) out += "='" + Escape(node.value) + "'";
  if (!node.attributes.empty()) {
    out += "[";
    bool first = true;
    for (const auto& a : node.attributes) {
      out += (first ? "" : ",") + a.first + "=" + a.second;
      first = false;
    }
    out += "]";
  }
  // Sorting the names makes the result independent of the map's iteration order. For b, a, b as
  // children the dump lists a,b,b.
  std::vector<std::string> names;
  for (const auto& entry : node.children) names.push_back(entry.first);
  std::sort(names.begin(), names.end());
  std::string kids;
  for (const std::string& name : names) {
    for (const XMLNode& child : node.children.at(name)) kids += (kids.empty() ? "" : ",") + Dump(child);
  }
  if (!kids.empty()) out += "(" + kids + ")";
  return out;
}

// Each level has its own name, and the end tags run backwards to match: Nested(2) gives
// <e0><e1></e1></e0>.
std::string Nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<e" + std::to_string(i) + ">";
  for (int i = depth - 1; i >= 0; --i) text += "</e" + std::to_string(i) + ">";
  return text;
}

struct ReadCase {
  const char* what;
  std::string text;
  std::vector<std::string> roots;  // empty: not well formed
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase. Failures then show the description in place of raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

class ReaderTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReaderTest, Trees) {
  const ReadCase& c = GetParam();
  std::list<XMLNode> roots;
  // A node already in the list shows that reading appends behind existing entries and leaves them
  // alone when it fails.
  roots.emplace_back("already-there");
  int result;
  // A received body that does not parse is not echoed to the process's error output.
  ::testing::internal::CaptureStderr();
  {
    // The inner scope destroys the reader while stderr is still captured, so output from its
    // destructor would be caught as well.
    XMLReader reader(c.text);
    result = reader.getRootNodes(roots);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The trees outlive the reader.
  std::vector<std::string> got;
  for (const XMLNode& root : roots) got.push_back(Dump(root));
  std::vector<std::string> want{"already-there"};
  want.insert(want.end(), c.roots.begin(), c.roots.end());
  EXPECT_EQ(result, c.roots.empty() ? 0 : 1);
  EXPECT_EQ(got, want);
  // The reader leaves the order list of a root empty; document order between different names is
  // not kept there.
  for (const XMLNode& root : roots) EXPECT_TRUE(root.childOrder.empty());
}

// In the first row the children of r are text, a, text, comment, text, which sort to a, comment
// and three texts. The comment before the root is absent from the expected roots, while the one
// after it is present. In the expansion row a is 10 characters, b 100 and c 1000, so the body
// would grow to 3000.
const ReadCase kReadCases[] = {
    {"whitespace runs and comments are nodes; a container's value is its leading whitespace",
     "<!--before--><r>\n  <a x=\"1\">t</a>\n  <!--c-->\n</r><!--after-->",
     {"r='\\n  '(a='t'[x=1](text),comment,text,text,text)", "comment"}},
    {"only the first child counts as the value",
     "<r><a/>tail</r>", {"r(a,text)"}},
    {"a processing instruction after the root is a top-level node",
     "<r/><?zel go?>", {"r", "zel"}},
    {"declared prefixes are dropped, undeclared ones stay in the name",
     "<p:r xmlns:p=\"urn:p\" xmlns=\"urn:d\"><p:a/><b/><q:c/></p:r>", {"r(a,b,q:c)"}},
    {"same local attribute name in two namespaces: the first value holds",
     "<r xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" a:id=\"1\" b:id=\"2\" z=\"&lt;&amp;&gt;\"/>",
     {"r[id=1,z=<&>]"}},
    {"a CDATA section is skipped and reading goes on",
     "<r><a><![CDATA[<not/>]]></a><![CDATA[x]]><b>t</b></r>", {"r(a,b='t'(text))"}},
    {"64 levels read", Nested(64), {}},  // filled below
    {"65 levels are too deep", Nested(65), {}},
    {"far too deep for libxml2 itself", Nested(300), {}},
    {"empty text", "", {}},
    {"unclosed element", "<r>", {}},
    {"mismatched end tag", "<r></s>", {}},
    {"two root elements", "<r/><s/>", {}},
    {"plain text", "not xml at all", {}},
    {"undefined entity", "<r>&e;</r>", {}},
    {"a bare document type", "<!DOCTYPE r><r/>", {}},
    {"an internal entity", "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", {}},
    {"an external entity",
     "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r>&e;</r>", {}},
    {"an external DTD", "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/r.dtd\"><r/>", {}},
    {"entity expansion",
     "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
     "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><r>&c;&c;&c;</r>",
     {}},
};

std::vector<ReadCase> ReadCases() {
  std::vector<ReadCase> cases(std::begin(kReadCases), std::end(kReadCases));
  for (ReadCase& c : cases) {
    // The row is found by its description, so the two strings must change together. Left unfilled,
    // its empty roots would mean that a refusal is expected.
    if (std::string(c.what) != "64 levels read") continue;
    // e0(e1(...(e63)...)), the innermost empty.
    std::string dump = "e63";
    // Wraps from the inside out: e63, then e62(e63), and so on until e0 encloses all 64 levels.
    for (int i = 62; i >= 0; --i) dump = "e" + std::to_string(i) + "(" + dump + ")";
    c.roots = {dump};
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Texts, ReaderTest, ::testing::ValuesIn(ReadCases()));

TEST(ReaderFunctionsTest, ConvertOneNodeAtATime) {
  XMLReader reader("<r a=\"1\"><b>x</b></r>");
  std::list<XMLNode> roots;
  ASSERT_EQ(reader.getRootNodes(roots), 1);
  // The free functions on a hand-made libxml2 node.
  xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  xmlNodePtr node = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("n"),
                                  reinterpret_cast<const xmlChar*>("v"));
  // Linking the node as root makes the document own it, so the single xmlFreeDoc below releases
  // node, attribute and text.
  xmlDocSetRootElement(doc, node);
  xmlNewProp(node, reinterpret_cast<const xmlChar*>("k"), reinterpret_cast<const xmlChar*>("w"));
  XMLNode out;
  populateNode(node, out);
  // libxml2 stores the content v as a text child, hence both the value and the (text) entry.
  EXPECT_EQ(Dump(out), "n='v'[k=w](text)");
  std::map<std::string, std::string> attributes{{"k", "kept"}};
  // The node has k=w, but a key already in the map keeps its value.
  getAttributes(node, attributes);
  EXPECT_EQ(attributes.at("k"), "kept");
  xmlFreeDoc(doc);
  EXPECT_EQ(Dump(roots.front()), "r[a=1](b='x'(text))");
}

}  // namespace
