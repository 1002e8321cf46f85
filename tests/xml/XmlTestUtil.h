#pragma once
// Shared by the XML tests: a profile with chosen location strings, the document-order shape
// of a text, and xmllint as the well-formedness check of what the writers produce.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <list>
#include <memory>
#include <string>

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
