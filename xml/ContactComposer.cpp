#include "xml/ContactComposer.h"

#include <string>

#include "runtime/Log.h"
#include "xml/XmlTree.h"

using xmltree::Shown;

namespace {

// A child with text, logged with the caller's prefix when refused.
xmlNodePtr Child(const char* method, xmlNodePtr parent, xmlNsPtr ns, const char* name,
                 const std::string& text) {
  xmlNodePtr node = xmltree::NewTextChild(parent, ns, name, text);
  if (node == nullptr) IMS_LOG(2, "%s: FAILED: add element <%s>", method, name);
  return node;
}

bool Attribute(const char* method, xmlNodePtr node, const char* name, const std::string& value) {
  if (xmltree::NewProp(node, nullptr, name, value) != nullptr) return true;
  IMS_LOG(2, "%s: FAILED: add attribute: %s=%s", method, name, Shown(value).c_str());
  return false;
}

// The non-empty fields, in order, as text children; false when one is refused.
bool Fields(const char* method, xmlNodePtr parent, xmlNsPtr ns,
            std::initializer_list<std::pair<const char*, const std::string*>> fields) {
  for (const auto& field : fields) {
    if (field.second->empty()) continue;
    if (Child(method, parent, ns, field.first, *field.second) == nullptr) return false;
  }
  return true;
}

}  // namespace

ContactComposer::~ContactComposer() = default;

int ContactComposer::AddName(xmlNodePtr parent, xmlNsPtr ns,
                             const std::vector<ContactName>& names) {
  std::string method = METHOD_NAME;
  IMS_LOG(2, "%s: ", method.c_str());
  xmlNodePtr name = GetChildWithRandomId(parent, ns, "name", INDEX);
  if (name == nullptr) return -1;
  for (const ContactName& n : names) {
    xmlNodePtr entry = GetChildWithRandomId(name, ns, "name-entry", INDEX);
    if (entry == nullptr) return -1;
    if (!Fields(method.c_str(), entry, ns,
                {{"title", &n.mTitle},
                 {"given", &n.mGiven},
                 {"middle", &n.mMiddle},
                 {"family", &n.mFamily},
                 {"gen-id", &n.mGenerationId},
                 {"display-name", &n.mDisplayName}}))
      return -1;
  }
  return 0;
}

int ContactComposer::AddAddress(xmlNodePtr parent, xmlNsPtr ns,
                                const std::vector<ContactAddress>& addresses) {
  std::string method = METHOD_NAME;
  IMS_LOG(2, "%s: ", method.c_str());
  xmlNodePtr address = Child(method.c_str(), parent, ns, "address", "");
  if (address == nullptr) return -1;
  for (const ContactAddress& a : addresses) {
    xmlNodePtr entry = GetChildWithRandomId(address, ns, "address-entry", INDEX);
    if (entry == nullptr) return -1;
    if (!a.mType.empty() && !Attribute(method.c_str(), entry, "addr-type", a.mType)) return -1;
    if (!Fields(method.c_str(), entry, ns, {{"addr-string", &a.mAddress}, {"label", &a.mLabel}}))
      return -1;
    bool details = !a.mCountry.empty() || !a.mRegion.empty() || !a.mLocality.empty() ||
                   !a.mStreet.empty() || !a.mPostCode.empty();
    if (!details) continue;
    xmlNodePtr node = Child(method.c_str(), entry, ns, "addr-details", "");
    if (node == nullptr || AddAddressDetails(node, ns, a) != 0) return -1;
  }
  return 0;
}

int ContactComposer::AddAddressDetails(xmlNodePtr parent, xmlNsPtr ns,
                                       const ContactAddress& address) {
  std::string method = METHOD_NAME;
  IMS_LOG(2, "%s: ", method.c_str());
  const char* m = method.c_str();
  if (!address.mCountry.empty() && Child(m, parent, ns, "country", address.mCountry) == nullptr)
    return -1;
  // Each part holds a named child; region and locality also say what kind of part they are.
  struct {
    const char* outer;
    const char* inner;
    const std::string& text;
    const char* typeName;
    const char* typeValue;
  } parts[] = {{"region", "region-name", address.mRegion, "region-type", "State"},
               {"locality", "locality-name", address.mLocality, "locality-type", "City"},
               {"street", "str-name", address.mStreet, nullptr, nullptr},
               {"post-code", "post-code-main", address.mPostCode, nullptr, nullptr}};
  for (const auto& part : parts) {
    if (part.text.empty()) continue;
    xmlNodePtr outer = Child(m, parent, ns, part.outer, "");
    xmlNodePtr inner = outer != nullptr ? Child(m, outer, ns, part.inner, part.text) : nullptr;
    if (inner == nullptr) return -1;
    if (part.typeName != nullptr && !Attribute(m, inner, part.typeName, part.typeValue))
      return -1;
  }
  return 0;
}

int ContactComposer::AddTel(xmlNodePtr parent, xmlNsPtr ns,
                            const std::vector<ContactNumber>& numbers) {
  std::string method = METHOD_NAME;
  IMS_LOG(2, "%s: ", method.c_str());
  const char* m = method.c_str();
  for (const ContactNumber& n : numbers) {
    xmlNodePtr tel = GetChildWithRandomId(parent, ns, "tel", INDEX);
    if (tel == nullptr || !Attribute(m, tel, "tel-type", n.mType)) return -1;
    xmlNodePtr nb = Child(m, tel, ns, "tel-nb", "");
    if (nb == nullptr || Child(m, nb, ns, "tel-str", n.mNumber) == nullptr) return -1;
    if (!Fields(m, tel, ns, {{"label", &n.mLabel}})) return -1;
  }
  return 0;
}

int ContactComposer::AddUri(xmlNodePtr parent, xmlNsPtr ns, const std::vector<ContactUri>& uris) {
  std::string method = METHOD_NAME;
  IMS_LOG(2, "%s: ", method.c_str());
  const char* m = method.c_str();
  for (const ContactUri& u : uris) {
    xmlNodePtr entry = GetChildWithRandomId(parent, ns, "uri-entry", INDEX);
    if (entry == nullptr || !Attribute(m, entry, "addr-uri-type", u.mType)) return -1;
    if (Child(m, entry, ns, "addr-uri", u.mUri) == nullptr) return -1;
    if (!Fields(m, entry, ns, {{"label", &u.mLabel}})) return -1;
  }
  return 0;
}

int ContactComposer::AddOrg(xmlNodePtr parent, xmlNsPtr ns, const std::vector<ContactOrg>& orgs) {
  std::string method = METHOD_NAME;
  IMS_LOG(2, "%s: ", method.c_str());
  const char* m = method.c_str();
  xmlNodePtr list = Child(m, parent, ns, "organization-list", "");
  if (list == nullptr) return -1;
  for (const ContactOrg& o : orgs) {
    xmlNodePtr entry = GetChildWithRandomId(list, ns, "organization-entry", INDEX);
    if (entry == nullptr || Child(m, entry, ns, "display-name", o.mDisplayName) == nullptr)
      return -1;
    if (!Fields(m, entry, ns, {{"entity", &o.mEntity}, {"unit", &o.mUnit}})) return -1;
  }
  return 0;
}
