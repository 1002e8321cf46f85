#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/xml/XmlTestUtil.h"
#include "xml/ElementComposer.h"

using namespace xmltest;

namespace {

class ElementComposerTest : public LogFixture {
 protected:
  ElementComposer composer;
};

// The prefixes declared on the root, in document order ("" for the default namespace).
std::vector<std::string> RootPrefixes(xmlDocPtr doc) {
  std::vector<std::string> prefixes;
  for (xmlNsPtr ns = xmlDocGetRootElement(doc)->nsDef; ns != nullptr; ns = ns->next)
    prefixes.push_back(S(ns->prefix));
  return prefixes;
}


TEST_F(ElementComposerTest, NamespaceMapHoldsTheFifteenPrefixes) {
  const std::pair<const char*, const char*> expected[] = {
      {"caps", "urn:ietf:params:xml:ns:pidf:caps"},
      {"pdm", "urn:ietf:params:xml:ns:pidf:data-model"},
      {"rpid", "urn:ietf:params:xml:ns:pidf:rpid"},
      {"cipid", "urn:ietf:params:xml:ns:pidf:cipid"},
      {"op", "urn:oma:xml:prs:pidf:oma-pres"},
      {"opd", "urn:oma:xml:pde:pidf:ext"},
      {"gp", "urn:ietf:params:xml:ns:pidf:geopriv10"},
      {"cl", "urn:ietf:params:xml:ns:pidf:geopriv10:civicAddr"},
      {"lt", "urn:ietf:params:xml:ns:location-type"},
      {"cr", "urn:ietf:params:xml:ns:common-policy"},
      {"ocp", "urn:oma:xml:xdm:common-policy"},
      {"pr", "urn:ietf:params:xml:ns:pres-rules"},
      {"pcc", "urn:oma:xml:cab:pcc"},
      {"xml", "http://www.w3.org/XML/1998/namespace"},
      {"xsi", "http://www.w3.org/2001/XMLSchema-instance"}};
  EXPECT_EQ(ElementComposer::NAMESPACE_MAP.size(), 15u);
  for (const auto& e : expected) {
    auto it = ElementComposer::NAMESPACE_MAP.find(e.first);
    ASSERT_NE(it, ElementComposer::NAMESPACE_MAP.end()) << e.first;
    EXPECT_STREQ(it->second, e.second) << e.first;
  }
}

TEST_F(ElementComposerTest, NamespaceInScopeFirstElseDeclaredOnTheRoot) {
  // <r xmlns="urn:root" xmlns:pdm="urn:own-pdm"><mid xmlns:caps="urn:own-caps"><leaf/>
  Doc doc = NewDoc("r", "urn:root");
  xmlNodePtr root = xmlDocGetRootElement(doc.get());
  xmlNewNs(root, X("urn:own-pdm"), X("pdm"));
  xmlNodePtr mid = xmlNewChild(root, nullptr, X("mid"), nullptr);
  xmlNewNs(mid, X("urn:own-caps"), X("caps"));
  xmlNodePtr leaf = xmlNewChild(mid, nullptr, X("leaf"), nullptr);

  struct {
    xmlNodePtr at;
    const char* prefix;
    const char* href;  // null: no namespace
    std::vector<std::string> rootPrefixes;
    const char* log;
  } cases[] = {
      {leaf, "pdm", "urn:own-pdm", {"", "pdm"}, nullptr},
      {leaf, "caps", "urn:own-caps", {"", "pdm"}, nullptr},
      // Outside the element that declares it, the map's namespace is declared on the root.
      {root, "caps", "urn:ietf:params:xml:ns:pidf:caps", {"", "pdm", "caps"}, nullptr},
      {leaf, "rpid", "urn:ietf:params:xml:ns:pidf:rpid", {"", "pdm", "caps", "rpid"}, nullptr},
      {mid, "rpid", "urn:ietf:params:xml:ns:pidf:rpid", {"", "pdm", "caps", "rpid"}, nullptr},
      {leaf, "op", "urn:oma:xml:prs:pidf:oma-pres", {"", "pdm", "caps", "rpid", "op"}, nullptr},
      {leaf, "xml", "http://www.w3.org/XML/1998/namespace", {"", "pdm", "caps", "rpid", "op"},
       nullptr},
      {leaf, "zz", nullptr, {"", "pdm", "caps", "rpid", "op"},
       "ElementComposer::GetNamespace(): FAILED: unknown namespace prefix: zz"},
  };
  for (const auto& c : cases) {
    xmlNsPtr ns = composer.GetNamespace(c.at, c.prefix);
    if (c.href == nullptr) {
      EXPECT_EQ(ns, nullptr) << c.prefix;
    } else {
      ASSERT_NE(ns, nullptr) << c.prefix;
      EXPECT_EQ(S(ns->href), c.href) << c.prefix;
    }
    EXPECT_EQ(RootPrefixes(doc.get()), c.rootPrefixes) << c.prefix;
    if (c.log) {
      EXPECT_TRUE(Logged(c.log)) << c.log;
    }
  }
  EXPECT_EQ(composer.GetNamespace(nullptr, "pdm"), nullptr);
  EXPECT_XMLLINT_ACCEPTS(Dump(doc.get()));
}

TEST_F(ElementComposerTest, RuleSetOpIsTheOneItsRootDeclares) {
  Doc doc = NewDoc("ruleset", nullptr);
  xmlNodePtr root = xmlDocGetRootElement(doc.get());
  xmlNewNs(root, X("urn:oma:xml:prs:pres-rules"), X("op"));
  xmlNodePtr rule = xmlNewChild(root, nullptr, X("rule"), nullptr);
  xmlNsPtr op = composer.GetNamespace(rule, "op");
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(S(op->href), "urn:oma:xml:prs:pres-rules");
  EXPECT_EQ(RootPrefixes(doc.get()), std::vector<std::string>{"op"});
}

TEST_F(ElementComposerTest, ChildWithRandomIdentifier) {
  Doc doc = NewDoc("r", "urn:root");
  xmlNodePtr root = xmlDocGetRootElement(doc.get());
  xmlNsPtr pcc = composer.GetNamespace(root, "pcc");
  struct {
    ElementComposer::IdType type;
    const char* attribute;
    const char* other;
  } cases[] = {{ElementComposer::ID, "id", "index"}, {ElementComposer::INDEX, "index", "id"}};
  std::set<std::string> seen;
  for (const auto& c : cases) {
    for (int i = 0; i < 20; ++i) {
      xmlNodePtr child = composer.GetChildWithRandomId(root, pcc, "entry", c.type);
      ASSERT_NE(child, nullptr);
      EXPECT_EQ(child->ns, pcc);
      EXPECT_EQ(child->children, nullptr);  // no text
      std::string value = Prop(child, c.attribute);
      EXPECT_TRUE(IsRandomHex(value)) << value;
      EXPECT_FALSE(xmlHasProp(child, X(c.other)));
      seen.insert(value);
    }
  }
  EXPECT_EQ(seen.size(), 40u);  // 40 bits each: a repeat means the source is not random
  EXPECT_EQ(composer.GetChildWithRandomId(root, pcc, "not a name", ElementComposer::ID),
            nullptr);
  EXPECT_TRUE(Logged("ElementComposer::GetChildWithRandomId(): FAILED: add element <not a name>"));
  EXPECT_EQ(composer.GetChildWithRandomId(nullptr, pcc, "entry", ElementComposer::ID), nullptr);
}

const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

TEST_F(ElementComposerTest, ElementTreeUnderAParent) {
  struct {
    const char* what;
    Element* (*tree)();
    bool capsArgument;  // pass the caps namespace (declared first) as the namespace argument
    int result;
    const char* document;  // after the XML declaration; for failures the log line
  } cases[] = {
      {"no prefix, no namespace: the parent's", [] { return E("note", "hi", ""); }, false, 0,
       "<r xmlns=\"urn:root\">\n  <note>hi</note>\n</r>\n"},
      {"no prefix: the namespace argument",
       [] { return E("audio", "", "", {}, {E("codec", "AMR", "")}); }, true, 0,
       "<r xmlns=\"urn:root\" xmlns:caps=\"urn:ietf:params:xml:ns:pidf:caps\">\n"
       "  <caps:audio>\n    <caps:codec>AMR</caps:codec>\n  </caps:audio>\n</r>\n"},
      {"prefix from the map, declared once, children follow their parent",
       [] {
         return E("activities", "", "RPID", {},
                  {E("away", "", ""), E("note", "x", "rpid"), E("free", "", "")});
       },
       true, 0,
       "<r xmlns=\"urn:root\" xmlns:caps=\"urn:ietf:params:xml:ns:pidf:caps\" "
       "xmlns:rpid=\"urn:ietf:params:xml:ns:pidf:rpid\">\n"
       "  <rpid:activities>\n    <rpid:away/>\n    <rpid:note>x</rpid:note>\n"
       "    <rpid:free/>\n  </rpid:activities>\n</r>\n"},
      {"attributes: plain, xml and mapped prefixes, in order",
       [] {
         return E("note", "Hallo", "",
                  {A("lang", "de", "xml"), A("kind", "short"), A("until", "2", "rpid")});
       },
       false, 0,
       "<r xmlns=\"urn:root\" xmlns:rpid=\"urn:ietf:params:xml:ns:pidf:rpid\">\n"
       "  <note xml:lang=\"de\" kind=\"short\" rpid:until=\"2\">Hallo</note>\n</r>\n"},
      {"markup characters in host text are escaped",
       [] { return E("note", "a&b <c> \"d\"", "", {A("t", "<&\"'>")}); }, false, 0,
       "<r xmlns=\"urn:root\">\n"
       "  <note t=\"&lt;&amp;&quot;'&gt;\">a&amp;b &lt;c&gt; \"d\"</note>\n</r>\n"},
      {"non-ASCII text", [] { return E("note", "Zo\xc3\xab \xe2\x9c\x93", ""); }, false, 0,
       "<r xmlns=\"urn:root\">\n  <note>Zo\xc3\xab \xe2\x9c\x93</note>\n</r>\n"},
      {"unknown element prefix", [] { return E("x", "", "nope"); }, false, -1,
       "ElementComposer::GetNamespace(): FAILED: unknown namespace prefix: nope"},
      {"unknown attribute prefix", [] { return E("x", "", "", {A("a", "1", "nope")}); }, false,
       -1, "ElementComposer::GetNamespace(): FAILED: unknown namespace prefix: nope"},
      {"unknown prefix deep down", [] { return E("x", "", "", {}, {E("y", "", "", {}, {E("z", "", "q")})}); },
       false, -1, "FAILED: unknown namespace prefix: q"},
      {"null attribute", [] { return E("x", "", "", {A("a", "1"), nullptr}); }, false, -1,
       "ElementComposer::AddAttributes(): FAILED: add attribute <x (null)>"},
      {"null child", [] { return E("x", "", "", {}, {E("y", "", ""), nullptr}); }, false, -1,
       "ElementComposer::AddElement(): FAILED: add element <(null)>"},
      {"empty name", [] { return E("", "v", ""); }, false, -1,
       "ElementComposer::AddElement(): FAILED: add element  : xxxxx"},
      {"name with a blank", [] { return E("a b", "", ""); }, false, -1,
       "FAILED: add element a b : xxxxx"},
      {"name with a colon", [] { return E("rpid:away", "", ""); }, false, -1,
       "FAILED: add element rpid:away : xxxxx"},
      {"control character in text", [] { return E("note", "a\x01z", ""); }, false, -1,
       "FAILED: add element note : xxxxx"},
      {"broken UTF-8 in text", [] { return E("note", "a\xc3(", ""); }, false, -1,
       "FAILED: add element note : xxxxx"},
      {"broken UTF-8 in an attribute", [] { return E("note", "", "", {A("a", "\xff")}); }, false,
       -1, "ElementComposer::AddAttributes(): FAILED: add attribute <note a=xxxxx>"},
      {"twice the same attribute", [] { return E("note", "", "", {A("a", "1"), A("a", "2")}); },
       false, -1, "FAILED: add attribute <note a=xxxxx>"},
      {"an attribute that would declare a namespace",
       [] { return E("note", "", "", {A("xmlns", "urn:other")}); }, false, -1,
       "FAILED: add attribute <note xmlns=xxxxx>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::logring::Clear();
    Doc doc = NewDoc("r", "urn:root");
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    xmlNsPtr ns = c.capsArgument ? composer.GetNamespace(root, "caps") : nullptr;
    std::unique_ptr<Element> tree(c.tree());
    EXPECT_EQ(composer.AddElement(tree.get(), root, ns), c.result);
    std::string text = Dump(doc.get());
    if (c.result == 0) {
      EXPECT_EQ(text, std::string(kHead) + c.document);
    } else {
      EXPECT_TRUE(Logged(c.document)) << c.document;
    }
    // Whatever the host wrote, the document stays well formed.
    EXPECT_XMLLINT_ACCEPTS(text);
  }
  std::unique_ptr<Element> one(E("x", "", ""));
  EXPECT_EQ(composer.AddElement(one.get(), static_cast<xmlNodePtr>(nullptr), nullptr), -1);
  EXPECT_EQ(composer.AddElement(nullptr, static_cast<xmlNodePtr>(nullptr), nullptr), -1);
}

TEST_F(ElementComposerTest, EscapedTextReadsBackAsWritten) {
  const char* values[] = {"a & b < c", "<b>bold</b>", "&amp;", "]]>", "x\ty\nz", "&#38;"};
  for (const char* value : values) {
    Doc doc = NewDoc("r", "urn:root");
    std::unique_ptr<Element> e(E("note", value, "", {A("v", value)}));
    ASSERT_EQ(composer.AddElement(e.get(), xmlDocGetRootElement(doc.get()), nullptr), 0);
    Doc back = Parse(Dump(doc.get()));
    ASSERT_TRUE(back);
    xmlNodePtr note = xmlDocGetRootElement(back.get())->children;
    xmlChar* text = xmlNodeGetContent(note);
    EXPECT_EQ(S(text), value);
    xmlFree(text);
    EXPECT_EQ(Prop(note, "v"), value);
  }
}

// The element as the document's root: its text is character data, never markup.
TEST_F(ElementComposerTest, ElementTreeAsTheRoot) {
  struct {
    const char* what;
    Element* (*tree)();
    int result;
    const char* document;  // after the XML declaration; for failures the log line
  } cases[] = {
      {"ampersand and angle brackets in the text",
       [] { return E("note", "fish & chips <today>", ""); }, 0,
       "<note>fish &amp; chips &lt;today&gt;</note>\n"},
      {"an entity reference in the text stays text", [] { return E("note", "&amp;&lt;", ""); },
       0, "<note>&amp;amp;&amp;lt;</note>\n"},
      {"markup in the text stays text", [] { return E("note", "<x/>", ""); }, 0,
       "<note>&lt;x/&gt;</note>\n"},
      {"prefix declared on and set at the root, children follow it",
       [] {
         return E("person", "", "pdm", {A("id", "p1"), A("lang", "en", "xml")},
                  {E("note", "n", ""), E("mood", "", "rpid")});
       },
       0,
       "<pdm:person xmlns:pdm=\"urn:ietf:params:xml:ns:pidf:data-model\" "
       "xmlns:rpid=\"urn:ietf:params:xml:ns:pidf:rpid\" id=\"p1\" xml:lang=\"en\">\n"
       "  <pdm:note>n</pdm:note>\n  <rpid:mood/>\n</pdm:person>\n"},
      {"unknown prefix", [] { return E("x", "", "nope"); }, -1,
       "FAILED: unknown namespace prefix: nope"},
      {"a name that is no XML name", [] { return E("a<b", "", ""); }, -1,
       "ElementComposer::AddElement(): FAILED: add root element <a<b>"},
      {"null child", [] { return E("x", "", "", {}, {nullptr}); }, -1,
       "FAILED: add element <(null)>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::logring::Clear();
    Doc doc(xmlNewDoc(X("1.0")));
    std::unique_ptr<Element> tree(c.tree());
    EXPECT_EQ(composer.AddElement(tree.get(), doc.get()), c.result);
    std::string text = Dump(doc.get());
    if (c.result == 0) {
      EXPECT_EQ(text, std::string(kHead) + c.document);
      EXPECT_XMLLINT_ACCEPTS(text);
    } else {
      EXPECT_TRUE(Logged(c.document)) << c.document;
    }
  }
  // A second root replaces the first.
  Doc doc(xmlNewDoc(X("1.0")));
  std::unique_ptr<Element> first(E("a", "", "")), second(E("b", "", ""));
  ASSERT_EQ(composer.AddElement(first.get(), doc.get()), 0);
  ASSERT_EQ(composer.AddElement(second.get(), doc.get()), 0);
  EXPECT_EQ(Dump(doc.get()), std::string(kHead) + "<b/>\n");
  EXPECT_EQ(composer.AddElement(nullptr, doc.get()), -1);
  EXPECT_EQ(composer.AddElement(first.get(), static_cast<xmlDocPtr>(nullptr)), -1);
}

}  // namespace
