/*
 * Checks the XML tree and the path that turns it into text. The XMLNode tests fix how children are
 * created, ordered, iterated and copied. The writer tests build a tree through XMLBuilder, write
 * it into an XMLMemoryWriter and compare the text byte for byte, or make one chosen text writer
 * call fail and check the message of the XMLError. The last test covers XMLDocument on its own,
 * where init, writeNode and end run in that order and the destructor stands in for a missing end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/xml/FailingTextWriter.h"
#include "xml/XMLBuilder.h"
#include "xml/XMLDocument.h"
#include "xml/XMLError.h"
#include "xml/XMLMemoryWriter.h"
#include "xml/XMLNode.h"
#include "tests/xml/XmlTestUtil.h"

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Indexing returns the first child of a name and creates one only if there is none, whereas
// addChild appends each time. The order list records a name once, at its first child: adding a, a,
// b, a leaves the order a, b with three a nodes and one b.
TEST(XMLNodeTest, IndexAddsAChildOnlyWhenTheNameHasNone) {
  XMLNode root("r");
  XMLNode& first = root["a"];
  first.value = "1";
  EXPECT_EQ(&root["a"], &first);
  root.addChild("a").value = "2";
  EXPECT_EQ(root["a"].value, "1");
  EXPECT_EQ(root.children["a"].size(), 2u);
  EXPECT_EQ(root.childOrder, (std::list<std::string>{"a"}));
  root["b"];
  root.addChild("a");
  EXPECT_EQ(root.childOrder, (std::list<std::string>{"a", "b"}));
  EXPECT_EQ(root.children["a"].size(), 3u);
  EXPECT_EQ(root.children["b"].size(), 1u);
}

// lastChild is the past-the-end position, not the last element, so the pair works as a loop range
// and two equal iterators mean no children. Merely asking creates the entry in the map, after
// which hasChild answers true although no child exists.
TEST(XMLNodeTest, FirstChildOfAnAbsentNameLeavesAnEmptyEntry) {
  XMLNode root("r");
  EXPECT_FALSE(root.hasChild("x"));
  EXPECT_EQ(root.firstChild("x"), root.lastChild("x"));
  EXPECT_TRUE(root.hasChild("x"));
  EXPECT_TRUE(root.childOrder.empty());
  // The empty entry does not hide the first real child from the order the writer walks.
  root["x"].value = "1";
  root.addChild("x").value = "2";
  EXPECT_EQ(root.childOrder, (std::list<std::string>{"x"}));
  std::string seen;
  for (auto it = root.firstChild("x"); it != root.lastChild("x"); ++it) seen += it->value;
  EXPECT_EQ(seen, "12");
}

// Changes go into the copy two levels down, in a value and in an attribute, because a copy that
// shared its children would alter the original too.
TEST(XMLNodeTest, CopyTakesTheWholeSubtree) {
  XMLNode root("r");
  root["a"]["b"].value = "old";
  root["a"].attributes["k"] = "v";
  XMLNode copy(root);
  copy["a"]["b"].value = "new";
  copy["a"].attributes["k"] = "w";
  EXPECT_EQ(root["a"]["b"].value, "old");
  EXPECT_EQ(root["a"].attributes["k"], "v");
  EXPECT_EQ(copy.childOrder, root.childOrder);
  EXPECT_TRUE(XMLNode::NULL_NODE.name.empty() && XMLNode::NULL_NODE.children.empty());
  EXPECT_TRUE(XMLNode::END_NODE.name.empty() && XMLNode::END_NODE.children.empty());
}

struct WriteCase {
  const char* what;
  std::function<void(XMLNode&)> fill;
  // An empty DTDInfo has no name, and without a name no document type is written.
  DTDInfo dtd;
  std::string body;  // after the declaration
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.what; }

// The builder holds a pointer to the memory writer, so the writer is declared first and destroyed
// last. The content is read only after write() has run.
std::string Write(const WriteCase& c) {
  XMLMemoryWriter memory;
  XMLBuilder builder(&memory, c.dtd);
  c.fill(builder.addNode("r"));
  builder.write();
  return memory.getContent();
}

class WriterTextTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriterTextTest, ExactText) {
  const std::string text = Write(GetParam());
  // The comparison includes indentation and the final newline, so a change of layout in the writer
  // shows up here.
  EXPECT_EQ(text, kDecl + GetParam().body);
  zeltest::ExpectXmllintClean(text);
}

// Attributes come out in key order, not in order of assignment: value, id, pin is written as id,
// pin, value. Children follow the order list, one name at a time, so adding a, b, a, c, b yields
// a, a, b, b, c. A node that has children loses its own text, as the row with "lost" shows.
const WriteCase kWriteCases[] = {
    {"an element without text or children is an empty tag with its attributes",
     [](XMLNode& r) {
       r.attributes["value"] = "accept";
       r.attributes["id"] = "42";
       r.attributes["pin"] = "1234";
     },
     {}, "<r id=\"42\" pin=\"1234\" value=\"accept\"/>\n"},
    {"namespace declarations sort among the other attributes",
     [](XMLNode& r) {
       r.attributes["xmlns:z"] = "urn:z";
       r.attributes["xmlns"] = "urn:d";
       r.attributes["entity"] = "sip:a@b";
       r.attributes["xmlns:a"] = "urn:a";
     },
     {}, "<r entity=\"sip:a@b\" xmlns=\"urn:d\" xmlns:a=\"urn:a\" xmlns:z=\"urn:z\"/>\n"},
    {"text stands on one line, escaped",
     [](XMLNode& r) { r.value = "a<b&c>d"; }, {}, "<r>a&lt;b&amp;c&gt;d</r>\n"},
    {"attribute values are quoted and escaped",
     [](XMLNode& r) { r.attributes["v"] = "say \"<&>\""; }, {},
     "<r v=\"say &quot;&lt;&amp;&gt;&quot;\"/>\n"},
    {"a node with text and children writes its children only",
     [](XMLNode& r) {
       r.value = "lost";
       r["a"].value = "kept";
     },
     {}, "<r>\n <a>kept</a>\n</r>\n"},
    {"children of one name come out together where the first was added",
     [](XMLNode& r) {
       r.addChild("a").value = "1";
       r.addChild("b");
       r.addChild("a").value = "2";
       r.addChild("c")["d"].value = "x";
       r.addChild("b").attributes["n"] = "2";
     },
     {},
     "<r>\n <a>1</a>\n <a>2</a>\n <b/>\n <b n=\"2\"/>\n <c>\n  <d>x</d>\n </c>\n</r>\n"},
    {"indentation is one blank per level",
     [](XMLNode& r) { r["a"]["b"]["c"].value = "deep"; }, {},
     "<r>\n <a>\n  <b>\n   <c>deep</c>\n  </b>\n </a>\n</r>\n"},
    {"prefixed names are written as they stand",
     [](XMLNode& r) {
       r.attributes["xmlns:gp"] = "urn:gp";
       r["gp:geopriv"]["gp:method"].value = "GPS";
     },
     {}, "<r xmlns:gp=\"urn:gp\">\n <gp:geopriv>\n  <gp:method>GPS</gp:method>\n </gp:geopriv>\n</r>\n"},
    {"a name in the order without an entry writes nothing",
     [](XMLNode& r) {
       r.childOrder.push_back("ghost");
       r["a"];
     },
     {}, "<r>\n <a/>\n</r>\n"},
    {"a document type with both identifiers",
     [](XMLNode&) {}, {"r", "-//Zel//Test//EN", "r.dtd"},
     "<!DOCTYPE r\nPUBLIC \"-//Zel//Test//EN\"\n       \"r.dtd\">\n<r/>\n"},
    {"a document type with a system identifier only",
     [](XMLNode&) {}, {"r", "", "r.dtd"}, "<!DOCTYPE r\nSYSTEM \"r.dtd\">\n<r/>\n"},
    {"an empty document type name writes no declaration",
     [](XMLNode&) {}, {"", "-//Zel//Test//EN", "r.dtd"}, "<r/>\n"},
};

INSTANTIATE_TEST_SUITE_P(Shapes, WriterTextTest, ::testing::ValuesIn(kWriteCases));

struct FailCase {
  const char* function;
  // Counted from 1: the second StartElement is the one for kid, since r is started first.
  int nth;
  std::string message;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.function << " call " << c.nth; }

class WriterFailureTest : public ::testing::TestWithParam<FailCase> {
 protected:
  // The failure setting lives outside the test object, so it is cleared after each case; otherwise
  // it could reach the next test that writes.
  void TearDown() override { zeltest::ResetTextWriterFailure(); }
};

TEST_P(WriterFailureTest, EachFailingCallThrowsItsMessage) {
  const FailCase& c = GetParam();
  XMLMemoryWriter memory;
  // The document type name is needed for the StartDTD and EndDTD rows, because a nameless type is
  // skipped and those calls would never happen.
  XMLBuilder builder(&memory, DTDInfo{"r", "", "r.dtd"});
  XMLNode& r = builder.addNode("r");
  r.attributes["a"] = "1";
  r.attributes["b"] = "2";
  r["kid"].value = "hello";
  // Set once the tree is complete, right before the only write().
  zeltest::FailTextWriterCall(c.function, c.nth);
  try {
    builder.write();
    // Reached only if write() returns normally. An exception of another type is not caught here,
    // and GoogleTest reports it as a failure.
    FAIL() << "no XMLError for " << c.function;
  } catch (const XMLError& e) {
    EXPECT_STREQ(e.what(), c.message.c_str());
  }
}

// Call numbers follow the walk over r with attributes a and b and the child kid. The second
// WriteAttribute is b, and elements close from the inside, so EndElement 1 belongs to kid and 2 to
// r. Messages are compared letter for letter.
const FailCase kFailCases[] = {
    {"StartDocument", 1, "Error starting the document."},
    {"SetIndent", 1, "Error set document indentation"},
    {"StartDTD", 1, "Error setting DTD information"},
    {"EndDTD", 1, "Error setting DTD information"},
    {"StartElement", 2, "Error starting element kid"},
    {"WriteAttribute", 2, "Error adding attribute: b"},
    {"WriteString", 1, "Error seting node's value hello"},
    {"EndElement", 1, "Error closing element kid"},
    {"EndElement", 2, "Error closing element r"},
    {"EndDocument", 1, "Error trying to close the document"},
};

INSTANTIATE_TEST_SUITE_P(Steps, WriterFailureTest, ::testing::ValuesIn(kFailCases));

TEST(XMLDocumentTest, DestructorEndsAStartedDocumentOnce) {
  XMLMemoryWriter memory;
  {
    // The inner scope matters: the content is complete only once the destructor has run, so it is
    // read after the closing brace.
    XMLDocument document(memory.getWriter());
    document.init();
    XMLNode r("r");
    r["a"];
    document.writeNode(r);
    // No end(): the destructor closes the document and flushes it.
  }
  EXPECT_EQ(memory.getContent(), kDecl + "<r>\n <a/>\n</r>\n");

  XMLMemoryWriter twice;
  {
    XMLDocument document(twice.getWriter());
    document.init();
    document.writeNode(XMLNode("r"));
    // With an explicit end() the destructor has nothing left to close, and the text must hold the
    // document just once.
    document.end();
  }
  EXPECT_EQ(twice.getContent(), kDecl + "<r/>\n");

  // Never started: nothing is written.
  XMLMemoryWriter idle;
  { XMLDocument document(idle.getWriter()); }
  EXPECT_EQ(idle.getContent(), "");
}

}  // namespace
