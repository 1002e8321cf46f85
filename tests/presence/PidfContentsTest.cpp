// The PIDF body type: which root it accepts for its type, and the flattened path model of
// each document shape the presence reader relies on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "presence/PidfContents.h"
#include "presence/xmlparser.h"
#include "resip/stack/Contents.h"
#include "resip/stack/ContentsFactoryBase.h"
#include "resip/stack/HeaderFieldValue.h"
#include "resip/stack/Mime.h"
#include "rutil/ParseBuffer.h"
#include "tests/support/ParamName.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

const char* const kPidfNs = "urn:ietf:params:xml:ns:pidf";
const resip::Mime kPidf("application", "pidf+xml");
const resip::Mime kPidfDiff("application", "pidf-diff+xml");

// A body over its own copy of the text, as the reader makes one.
struct Body {
  // HeaderFieldValue gets a pointer and a length here, so it is built from the member text and not
  // from the parameter t, which may be a temporary that is gone when the body is parsed.
  Body(const std::string& t, const resip::Mime& type)
      : text(t),
        pidf(resip::HeaderFieldValue(text.data(), static_cast<unsigned>(text.size())), type) {}
  // Must stay declared above pidf: members are built in declaration order and destroyed in
  // reverse, so the characters exist before the body points at them and outlive it.
  std::string text;
  PidfContents pidf;
};

// A multimap iterates by key, and equal keys keep their insertion order. Expected lists therefore
// have to be written in byte order of the keys, not in document order: tuple:b1:status:basic comes
// before tuple:id, and the two person:note entries stay first, second.
Entries Flat(const std::multimap<std::string, std::string>& tree) {
  return Entries(tree.begin(), tree.end());
}

// Nest(2) opens e0 and e1, writes x, then closes e1 and e0. With a root around it, the document is
// one level deeper than the argument.
std::string Nest(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<e" + std::to_string(i) + ">";
  text += "x";
  // Appended from the innermost out: prepending would copy the whole tail every time.
  for (int i = depth - 1; i >= 0; --i) text += "</e" + std::to_string(i) + ">";
  return text;
}

struct Shape {
  const char* name;
  bool diff;  // application/pidf-diff+xml, else application/pidf+xml
  std::string document;
  // An empty element without an id becomes the value of its parent's path, as full does for
  // tuple:t1:servcaps:duplex:supported and deviceID for tuple:t1. Directly under the root there is
  // no such path, and the empty note in the same row leaves no entry.
  Entries entries;
};

class PidfShapeTest : public ::testing::TestWithParam<Shape> {};

TEST_P(PidfShapeTest, FlattensIntoPaths) {
  const Shape& row = GetParam();
  Body body(row.document, row.diff ? kPidfDiff : kPidf);
  // Has to precede the read of mExtensions: a resip body parses lazily, isWellFormed() starts that
  // parse, and reading a plain data member cannot. A root that does not match its namespace still
  // passes here; the body counts as well formed and its entries are empty.
  ASSERT_TRUE(body.pidf.isWellFormed());
  EXPECT_EQ(Flat(body.pidf.mExtensions), row.entries);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, PidfShapeTest,
    ::testing::Values(
        Shape{"default namespace root, contact longer than the text key",
              false,
              R"(<?xml version="1.0" encoding="UTF-8"?>
<presence xmlns="urn:ietf:params:xml:ns:pidf" entity="pres:alice@example.com">
  <tuple id="t1">
    <status><basic>open</basic></status>
    <contact priority="0.8">sip:alice@example.com</contact>
  </tuple>
</presence>)",
              {{"entity", "pres:alice@example.com"},
               {"tuple:id", "t1"},
               {"tuple:t1:contact", "sip:alice@example.com"},
               {"tuple:t1:contact:priority", "0.8"},
               {"tuple:t1:contact:sip:alice@example.co:priority", "0.8"},
               {"tuple:t1:status:basic", "open"}}},
        Shape{"prefixed root",
              false,
              R"(<p:presence xmlns:p="urn:ietf:params:xml:ns:pidf" entity="pres:bob@example.com">
<p:tuple id="b1"><p:status><p:basic>closed</p:basic></p:status></p:tuple></p:presence>)",
              {{"entity", "pres:bob@example.com"},
               {"tuple:b1:status:basic", "closed"},
               {"tuple:id", "b1"}}},
        Shape{"root bound to a prefix it does not carry", false,
              R"(<presence xmlns:p="urn:ietf:params:xml:ns:pidf" entity="pres:x@example.com">
<tuple id="t1"/></presence>)",
              {}},
        Shape{"pidf-diff root on the second try",
              true,
              R"(<pidf-diff xmlns="urn:ietf:params:xml:ns:pidf-diff" entity="pres:a@example.com" version="2">
<add sel="presence"><tuple id="t2"><status><basic>open</basic></status></tuple></add></pidf-diff>)",
              {{"add:sel", "presence"},
               {"add:tuple:id", "t2"},
               {"add:tuple:t2:status:basic", "open"},
               {"entity", "pres:a@example.com"}}},
        Shape{"pidf-full root",
              true,
              R"(<pidf-full xmlns="urn:ietf:params:xml:ns:pidf-diff" entity="pres:a@example.com" version="1">
<tuple id="t1"><status><basic>open</basic></status></tuple></pidf-full>)",
              {{"entity", "pres:a@example.com"},
               {"tuple:id", "t1"},
               {"tuple:t1:status:basic", "open"}}},
        Shape{"id with index and prefixed attributes",
              false,
              R"(<presence xmlns="urn:ietf:params:xml:ns:pidf">
<tuple id="t1" index="3" xml:lang="en"><contact xml:lang="de">x</contact></tuple></presence>)",
              {{"tuple:id", "t1"},
               {"tuple:t1:contact", "x"},
               {"tuple:t1:contact:x:xml:lang", "de"},
               {"tuple:t1:contact:xml:lang", "de"},
               {"tuple:t1:index", "3"},
               {"tuple:t1:lang", "en"}}},
        Shape{"empty elements at each level",
              false,
              R"(<presence xmlns="urn:ietf:params:xml:ns:pidf"><tuple id="t1">
<servcaps><duplex><supported><full/></supported></duplex><audio>true</audio></servcaps>
<deviceID kind="imei"/></tuple><device id="d1"/><note/></presence>)",
              {{"device:id", "d1"},
               {"tuple:id", "t1"},
               {"tuple:t1", "deviceID"},
               {"tuple:t1:deviceID:kind", "imei"},
               {"tuple:t1:servcaps:audio", "true"},
               {"tuple:t1:servcaps:duplex:supported", "full"}}},
        Shape{"siblings without identifier share their keys",
              false,
              R"(<presence xmlns="urn:ietf:params:xml:ns:pidf"><person><note>first</note></person>
<person><note>second</note></person><tuple id="a"/><tuple id="b"/></presence>)",
              {{"person:note", "first"},
               {"person:note", "second"},
               {"tuple:id", "a"},
               {"tuple:id", "b"}}},
        Shape{"nesting at the bound", false,
              "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\">" + Nest(63) + "</presence>",
              {{"e0:e1:e2:e3:e4:e5:e6:e7:e8:e9:e10:e11:e12:e13:e14:e15:e16:e17:e18:e19:e20:e21:"
                "e22:e23:e24:e25:e26:e27:e28:e29:e30:e31:e32:e33:e34:e35:e36:e37:e38:e39:e40:e41:"
                "e42:e43:e44:e45:e46:e47:e48:e49:e50:e51:e52:e53:e54:e55:e56:e57:e58:e59:e60:e61:"
                "e62",
                "x"}}}),
    [](const ::testing::TestParamInfo<Shape>& info) {
      // GoogleTest accepts letters, digits and underscores in a parameter name and requires it to
      // be unique, while the row names hold spaces and commas; hence the conversion, with the
      // index at hand.
      return zeltest::ParamName(info.param.name, info.index);
    });

TEST(PidfContentsTest, ParseResultsByRoot) {
  struct Row {
    std::string text;
    std::string root;
    // The result and the tree are separate outcomes: kRootWithoutChild still leaves the root's
    // entity in the tree, while kRootNotMatched leaves the tree empty. White space and a comment
    // inside the root do not count as a child.
    int result;
    Entries entries;
  };
  const std::vector<Row> rows = {
      {R"(<presence xmlns="urn:ietf:params:xml:ns:pidf"><tuple id="t"/></presence>)", "presence",
       xmlparser::kParsed, {{"tuple:id", "t"}}},
      {R"(<presence xmlns="urn:ietf:params:xml:ns:pidf"><tuple id="t"/></presence>)", "pidf-full",
       xmlparser::kRootNotMatched, {}},
      {R"(<p:presence xmlns:p="urn:ietf:params:xml:ns:pidf"/>)", "presence",
       xmlparser::kRootWithoutChild, {}},
      {R"(<presence xmlns="urn:ietf:params:xml:ns:pidf" entity="pres:a@b">
  <!-- only white space and a comment -->
</presence>)",
       "presence", xmlparser::kRootWithoutChild, {{"entity", "pres:a@b"}}},
  };
  for (const Row& row : rows) {
    xmlparser::Tree tree;
    EXPECT_EQ(xmlparser::parse(row.text, tree, row.root, kPidfNs), row.result) << row.text;
    EXPECT_EQ(Flat(tree), row.entries) << row.text;
  }
}

TEST(PidfContentsTest, BodiesThatAreNotReadOrNotWellFormed) {
  const std::string valid =
      R"(<presence xmlns="urn:ietf:params:xml:ns:pidf" entity="pres:a@b"><tuple id="t"/></presence>)";
  // Another type: nothing read, no error.
  Body other(valid, resip::Mime("application", "xml"));
  EXPECT_TRUE(other.pidf.isWellFormed());
  EXPECT_TRUE(other.pidf.mExtensions.empty());
  // The root counts as a level: Nest(63) inside presence makes 64 and is accepted in the shape
  // table, Nest(64) makes 65 and is refused. The row with 100000 levels asks for the same refusal
  // at a depth where unbounded recursion could exhaust the stack.
  const std::vector<std::string> broken = {
      "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\"><tuple id=\"t\"></presence>",
      "not xml at all",
      "",
      // A document type declaration brings entity declarations: refused.
      "<!DOCTYPE presence [<!ENTITY e \"boom\">]><presence xmlns=\"urn:ietf:params:xml:ns:pidf\">"
      "<tuple id=\"&e;\"/></presence>",
      // One level past the bound.
      "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\">" + Nest(64) + "</presence>",
      "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\">" + Nest(100000) + "</presence>",
  };
  for (const std::string& text : broken) {
    Body body(text, kPidf);
    // The deepest document has over 1.6 million characters, so the failure message shows the first
    // 80. Cutting from position 0 is also valid for the empty string.
    EXPECT_FALSE(body.pidf.isWellFormed()) << text.substr(0, 80);
  }
}

TEST(PidfContentsTest, FactoryCloneAndLookups) {
  const std::string text =
      R"(<presence xmlns="urn:ietf:params:xml:ns:pidf" entity="pres:a@b"><tuple id="one"/>)"
      R"(<tuple id="two"/></presence>)";
  const resip::Data data(text.data(), text.size());
  std::unique_ptr<resip::Contents> made(
      resip::Contents::createContents(PidfContents::getStaticType(), data));
  auto* pidf = dynamic_cast<PidfContents*>(made.get());
  ASSERT_NE(pidf, nullptr) << "application/pidf+xml has its factory";
  const resip::ContentsFactoryBase* factory = resip::ContentsFactoryBase::find(kPidf);
  ASSERT_NE(factory, nullptr);
  // A body that already has the right class comes back as the same object, so made remains its
  // single owner; null passes through as null.
  EXPECT_EQ(factory->convert(made.get()), made.get());
  EXPECT_EQ(factory->convert(nullptr), nullptr);
  EXPECT_EQ(pidf->GetHandlerIdString(), std::string("PIDF-CONTENTS"));
  EXPECT_EQ(xmlparser::GetHandlerIdString(), std::string("XML-PARSER"));
  ASSERT_TRUE(pidf->isWellFormed());
  EXPECT_EQ(xmlparser::GetValue(pidf->mExtensions, "tuple:id"), "one");
  EXPECT_EQ(xmlparser::GetValue(pidf->mExtensions, "tuple:none"), "");
  std::unique_ptr<resip::Contents> copy(pidf->clone());
  auto* cloned = dynamic_cast<PidfContents*>(copy.get());
  ASSERT_NE(cloned, nullptr);
  EXPECT_EQ(Flat(cloned->mExtensions), Flat(pidf->mExtensions));
  EXPECT_EQ(Flat(cloned->mExtensions).size(), 3u);
  PidfContents assigned(*cloned);
  // Self-assignment has to keep the entries. An assignment that cleared its own map before copying
  // would leave 0 here instead of 3, which are entity and one tuple:id for each of the two tuples.
  assigned = assigned;
  EXPECT_EQ(Flat(assigned.mExtensions).size(), 3u);
}

// A PIDF body over another body's headers and text (a multipart's part, of whatever class the
// part was made) reads the text with its own parser, whether or not the other body was read.
TEST(PidfContentsTest, BodyOverAnotherBodyReadsTheTextItself) {
  const std::string text =
      R"(<presence xmlns="urn:ietf:params:xml:ns:pidf" entity="pres:a@b"><tuple id="one"/>)"
      R"(</presence>)";
  const resip::Data data(text.data(), text.size());
  const Entries expected = {{"entity", "pres:a@b"}, {"tuple:id", "one"}};
  struct Row {
    const char* name;
    resip::Mime madeAs;
    bool readFirst;
  };
  const std::vector<Row> rows = {
      {"unread PIDF", kPidf, false},
      {"PIDF read first", kPidf, true},
      {"octet body read first", resip::Mime("application", "octet-stream"), true},
      {"body of an unknown type read first", resip::Mime("application", "xml"), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<resip::Contents> other(resip::Contents::createContents(row.madeAs, data));
    const char headers[] = "Content-ID: <p1@example.com>\r\n";
    resip::ParseBuffer pb(headers, sizeof(headers) - 1);
    other->preParseHeaders(pb);  // as a multipart gives its part
    if (row.readFirst) {
      ASSERT_TRUE(other->isWellFormed());
    }
    PidfContents pidf(*other, kPidf);
    // Destroying the source before the first parse of pidf shows that it does not lean on that
    // object. The characters themselves are still held by data, which lives to the end of the
    // test.
    other.reset();
    // The type comes from the constructor's argument, even for a source made as octet-stream,
    // whereas the Content-ID is taken over from the source's headers.
    EXPECT_EQ(pidf.header(resip::h_ContentType), kPidf);
    EXPECT_TRUE(pidf.exists(resip::h_ContentID));
    ASSERT_TRUE(pidf.isWellFormed());
    EXPECT_EQ(Flat(pidf.mExtensions), expected);
  }
}

}  // namespace
