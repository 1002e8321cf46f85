#include "xml/AddressBookCreator.h"

#include <string>

#include "runtime/Log.h"
#include "runtime/records/XdmRecords.h"
#include "xml/ContactComposer.h"
#include "xml/XmlTree.h"

using xmltree::X;

AddressBookCreator::AddressBookCreator() : mContactComposer(new ContactComposer()) {}

AddressBookCreator::~AddressBookCreator() { delete mContactComposer; }

xmlNodePtr AddressBookCreator::AddRoot(const char* method, xmlDocPtr doc, const char* name,
                                       const char* prefix, const char* prefixUrl,
                                       const char* defaultUrl) {
  xmlNodePtr root = xmlNewDocNode(doc, nullptr, X(name), nullptr);
  if (root == nullptr) {
    IMS_LOG(2, "%s: FAILED: add root element <%s>", method, name);
    return nullptr;
  }
  xmlNodePtr old = xmlDocSetRootElement(doc, root);
  if (old != nullptr) xmlFreeNode(old);
  if (prefix != nullptr && xmlNewNs(root, X(prefixUrl), X(prefix)) == nullptr) {
    IMS_LOG(2, "%s: FAILED: add default namespace: %s", method, prefixUrl);
    return nullptr;
  }
  xmlNsPtr ns = xmlNewNs(root, X(defaultUrl), nullptr);
  if (ns == nullptr) {
    IMS_LOG(2, "%s: FAILED: add default namespace: %s", method, defaultUrl);
    return nullptr;
  }
  xmlSetNs(root, ns);
  return root;
}

int AddressBookCreator::FilloutXmlDocument(void* data, xmlDocPtr doc) {
  std::string method = METHOD_NAME;
  IMS_LOG(2, "%s: ", method.c_str());
  auto* record = dynamic_cast<XdmContactData*>(static_cast<ImsData*>(data));
  if (record == nullptr || doc == nullptr) {
    IMS_LOG(2, "%s: FAILED: no contact list", method.c_str());
    return -1;
  }
  IMS_LOG(2, "%s: XdmContactData", method.c_str());
  xmlNodePtr root = AddRoot(method.c_str(), doc, "address-book", XML_SCHEMA_PREFIX,
                            XML_SCHEMA_URL, XML_ADDRESS_BOOK_URL);
  if (root == nullptr) return -1;
  for (const auto& contact : record->mContacts) {
    if (contact == nullptr) continue;  // an empty slot of the host's list
    xmlNodePtr node = xmltree::NewTextChild(root, root->ns, "contact", "");
    if (node == nullptr) {
      IMS_LOG(2, "%s: FAILED: add element <%s>", method.c_str(), "contact");
      return -1;
    }
    if (xmltree::NewProp(node, nullptr, "id", contact->mId) == nullptr) {
      IMS_LOG(2, "%s: FAILED: add attribute: %s=%s", method.c_str(), "id",
              xmltree::Shown(contact->mId).c_str());
      return -1;
    }
    if (FilloutPersonDetails(node, contact.get()) != 0) return -1;
  }
  return 0;
}

int AddressBookCreator::FilloutPersonDetails(xmlNodePtr contact, const Contact* c) {
  std::string method = METHOD_NAME;
  IMS_LOG(2, "%s: ", method.c_str());
  if (contact == nullptr || c == nullptr) return -1;
  xmlNsPtr pcc = mContactComposer->GetNamespace(contact, XML_PERSONAL_CONTACT_CARD_PREFIX);
  if (pcc == nullptr) {
    IMS_LOG(2, "%s: FAILED: add default namespace: %s", method.c_str(),
            XML_PERSONAL_CONTACT_CARD_URL);
    return -1;
  }
  xmlNodePtr details =
      mContactComposer->GetChildWithRandomId(contact, pcc, "person-details", ElementComposer::INDEX);
  if (details == nullptr) return -1;
  if (!c->mNames.empty() && mContactComposer->AddName(details, pcc, c->mNames) != 0) return -1;
  if (!c->mAddresses.empty() && mContactComposer->AddAddress(details, pcc, c->mAddresses) != 0)
    return -1;
  if (!c->mNumbers.empty() || !c->mUris.empty()) {
    xmlNodePtr comm = xmltree::NewTextChild(details, pcc, "comm-addr", "");
    if (comm == nullptr) {
      IMS_LOG(2, "%s: FAILED: add element <%s>", method.c_str(), "comm-addr");
      return -1;
    }
    if (!c->mNumbers.empty() && mContactComposer->AddTel(comm, pcc, c->mNumbers) != 0) return -1;
    if (!c->mUris.empty() && mContactComposer->AddUri(comm, pcc, c->mUris) != 0) return -1;
  }
  if (!c->mOrgs.empty() && mContactComposer->AddOrg(details, pcc, c->mOrgs) != 0) return -1;
  return 0;
}
