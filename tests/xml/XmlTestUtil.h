#pragma once
// Shared by the XML tests: profiles (with chosen location strings or a public identity), the
// document-order shape of a text, documents read back with libxml2 with random identifiers
// masked, and xmllint as the well-formedness check of what the writers produce.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "runtime/Log.h"
#include "runtime/records/Presentity.h"
#include "tests/support/TempDir.h"
#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"

namespace zeltest {

struct GeoStrings {
  std::string latitude, longitude, radius, method, retentionExpiry, srsName, radiusUom,
      deviceId, country, a1, a3, a6, hno, pc;
};

inline GeoStrings FullGeo() {
  return {"37.7749", "-122.4194", "15", "GPS", "2026-01-06T00:00:00Z", "urn:ogc:def:crs:EPSG::4326",
          "urn:ogc:def:uom:EPSG::9001", "imei:35-209900-176148-1", "US", "CA", "San Francisco",
          "Market St", "1", "94103"};
}

class ProfileHolder {
 public:
  explicit ProfileHolder(int mno)
      : mProfile(std::make_unique<ImsUserProfile>(
            &mGlobal, 1, "lo", 0, "ims", "sip:a@b", "a@b", "", "b", false, 1, "udp", false,
            false, false, false, false, "", "", "", "", "", false, false, 0, 0, "",
            ImsUserProfile::MNO(mno), "", "", "", "", "", "", "", false, 0, 0, 0, 0, false, 0, 0,
            "", false, false, false, false, 0, false, false, 5060, 0, "", "", false, false,
            false, "", 0, 0, 0, 0, "", false, false, 0, false, 0, false, false, false, false,
            false, std::list<std::string>{}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)) {}

  ImsUserProfile* get() { return mProfile.get(); }

  void SetGeo(const GeoStrings& g) {
    mProfile->UpdateGeolocation(g.latitude, g.longitude, "third", g.radius, g.method,
                                g.retentionExpiry, g.srsName, g.radiusUom, "ninth", g.deviceId,
                                g.country, g.a1, g.a3, g.a6, g.hno, g.pc, "1767582245");
  }

 private:
  GlobalConfig mGlobal;
  std::unique_ptr<ImsUserProfile> mProfile;
};

// Qualified element names in document order, children in parentheses; texts, comments and
// attributes left out. "" when the text does not parse.
inline void AppendShape(const xmlNode* node, std::string& out) {
  bool first = true;
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (!first) out += ",";
    first = false;
    if (node->ns != nullptr && node->ns->prefix != nullptr) {
      out += reinterpret_cast<const char*>(node->ns->prefix);
      out += ":";
    }
    out += reinterpret_cast<const char*>(node->name);
    bool hasElement = false;
    for (const xmlNode* c = node->children; c != nullptr; c = c->next) {
      hasElement = hasElement || c->type == XML_ELEMENT_NODE;
    }
    if (hasElement) {
      out += "(";
      AppendShape(node->children, out);
      out += ")";
    }
  }
}

inline std::string Shape(const std::string& text) {
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return std::string();
  std::string out;
  AppendShape(xmlDocGetRootElement(doc), out);
  xmlFreeDoc(doc);
  return out;
}

// Output and exit status of a shell command (stderr folded in).
inline std::string RunCommand(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
  *status = ::pclose(pipe);
  return output;
}

inline bool HaveTool(const std::string& name) {
  int status = 0;
  RunCommand("command -v " + name + " >/dev/null", &status);
  return status == 0;
}

// xmllint reads the document as well formed, namespaces included, and says nothing.
inline void ExpectXmllintClean(const std::string& document) {
  if (!HaveTool("xmllint")) GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
  TempDir dir;
  const std::string path = dir.Write("doc.xml", document);
  int status = 0;
  const std::string output = RunCommand("timeout 30 xmllint --noout '" + path + "'", &status);
  EXPECT_EQ(status, 0) << output << "\n" << document;
  EXPECT_EQ(output, "") << document;
}

}  // namespace zeltest

namespace xmltest {

inline std::unique_ptr<ImsUserProfile> MakeProfile(const std::string& impu) {
  static GlobalConfig global;
  return std::make_unique<ImsUserProfile>(
      &global, 1, "lo", 0, "ims", impu, "a@b", "", "b", false, 1, "udp", false, false, false,
      false, false, "", "", "", "", "", false, false, 0, 0, "", ImsUserProfile::MNO(7), "", "", "",
      "", "", "", "", false, 0, 0, 0, 0, false, 0, 0, "", false, false, false, false, 0, false,
      false, 5060, 0, "", "", false, false, false, "", 0, 0, 0, 0, "", false, false, 0, false, 0,
      false, false, false, false, false, std::list<std::string>{}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0);
}

// A host element tree, as the host would build one.
inline Element* E(const char* name, const char* value = "", const char* prefix = "",
                  std::vector<Element::Attribute*> attributes = {},
                  std::vector<Element*> children = {}) {
  Element* e = new Element(name, value, prefix);
  e->mAttributes = attributes;
  e->mChildren = children;
  return e;
}
inline Element::Attribute* A(const char* name, const char* value, const char* prefix = "") {
  return new Element::Attribute(name, value, prefix);
}

struct DocFree {
  void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

inline const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
inline std::string S(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

// An attribute's value, empty when absent.
inline std::string Prop(xmlNodePtr node, const char* name) {
  xmlChar* value = xmlGetProp(node, X(name));
  std::string text = S(value);
  xmlFree(value);
  return text;
}

// The text read back; null (and a test failure) when it is not well formed.
inline Doc Parse(const std::string& text) {
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "doc.xml", nullptr,
                                XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_NOERROR |
                                    XML_PARSE_NOWARNING);
  EXPECT_NE(doc, nullptr) << "not well formed:\n" << text;
  return Doc(doc);
}

inline std::string Dump(xmlDocPtr doc) {
  xmlChar* buffer = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc, &buffer, &size, "UTF-8", 1);
  std::string text(reinterpret_cast<const char*>(buffer), static_cast<size_t>(size));
  xmlFree(buffer);
  return text;
}

// An empty document whose root is <name xmlns="ns"> (no namespace when ns is empty).
inline Doc NewDoc(const char* name, const char* ns) {
  xmlDocPtr doc = xmlNewDoc(X("1.0"));
  xmlNodePtr root = xmlNewDocNode(doc, nullptr, X(name), nullptr);
  xmlDocSetRootElement(doc, root);
  if (ns != nullptr && *ns) xmlSetNs(root, xmlNewNs(root, X(ns), nullptr));
  return Doc(doc);
}

inline bool IsRandomHex(const std::string& value) {
  static const std::regex hex("^[0-9a-f]{10}$");
  return std::regex_match(value, hex);
}

inline void MaskIds(xmlNodePtr node, std::vector<std::string>& found) {
  static const std::regex tail("^(.*c)([0-9a-f]{10})$");
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
      std::string name = S(a->name);
      if (name != "id" && name != "index") continue;
      xmlChar* raw = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
      std::string value = S(raw);
      xmlFree(raw);
      std::smatch m;
      std::string masked;
      if (IsRandomHex(value)) {
        masked = "RANDOM";
        found.push_back(value);
      } else if (std::regex_match(value, m, tail)) {
        masked = m[1].str() + "RANDOM";
        found.push_back(m[2].str());
      } else {
        continue;
      }
      xmlSetNsProp(node, a->ns, a->name, X(masked.c_str()));
    }
    MaskIds(node->children, found);
  }
}

// The document read back and written out again with every random identifier ("id" or
// "index" of 10 lower-case hex digits, alone or after "c") replaced by RANDOM; the values
// replaced go to ids.
inline std::string Canonical(const std::string& text, std::vector<std::string>* ids = nullptr) {
  Doc doc = Parse(text);
  if (!doc) return "";
  std::vector<std::string> found;
  MaskIds(xmlDocGetRootElement(doc.get()), found);
  if (ids) *ids = found;
  return Dump(doc.get());
}

// The whole document of a tree built in a test, canonical.
inline std::string Canonical(xmlDocPtr doc, std::vector<std::string>* ids = nullptr) {
  return Canonical(Dump(doc), ids);
}

// The root element of the canonical form on one line, without the XML declaration.
inline std::string Compact(const std::string& text, std::vector<std::string>* ids = nullptr) {
  Doc doc = Parse(text);
  if (!doc) return "";
  std::vector<std::string> found;
  MaskIds(xmlDocGetRootElement(doc.get()), found);
  if (ids) *ids = found;
  xmlBufferPtr buffer = xmlBufferCreate();
  xmlNodeDump(buffer, doc.get(), xmlDocGetRootElement(doc.get()), 0, 0);
  std::string line = S(xmlBufferContent(buffer));
  xmlBufferFree(buffer);
  return line;
}
inline std::string Compact(xmlDocPtr doc, std::vector<std::string>* ids = nullptr) {
  return Compact(Dump(doc), ids);
}

inline std::string Fixture(const std::string& name) {
  return zeltest::ReadTestData("xml/" + name);
}

// xmllint's verdict on the text: empty when well formed, else its complaint. Skips the test
// when xmllint is not installed.
#define EXPECT_XMLLINT_ACCEPTS(text) zeltest::ExpectXmllintClean(text)

// Log at the level the writers trace at, with an empty ring.
class LogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogLevel(2);
    platform::logring::Clear();
  }
  static bool Logged(const std::string& needle) { return platform::logring::Contains(needle); }
};

}  // namespace xmltest
