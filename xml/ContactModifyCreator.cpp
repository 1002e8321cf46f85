#include "xml/ContactModifyCreator.h"

#include <string>

#include "runtime/Log.h"
#include "runtime/records/XdmRecords.h"
#include "xml/XmlTree.h"

ContactModifyCreator::ContactModifyCreator() = default;

ContactModifyCreator::~ContactModifyCreator() = default;

int ContactModifyCreator::FilloutXmlDocument(void* data, xmlDocPtr doc) {
  std::string method = METHOD_NAME;
  IMS_LOG(2, "%s: ", method.c_str());
  auto* record = static_cast<ImsData*>(data);
  const Contact* contact = nullptr;
  if (auto* modify = dynamic_cast<XdmModifyContactData*>(record)) {
    IMS_LOG(2, "%s: XdmModifyContactData", method.c_str());
    contact = modify->mContact;
  } else if (auto* list = dynamic_cast<XdmContactData*>(record)) {
    IMS_LOG(2, "%s: XdmContactData", method.c_str());
    if (!list->mContacts.empty()) contact = list->mContacts.front().get();
  }
  if (contact == nullptr || doc == nullptr) {
    IMS_LOG(2, "%s: FAILED: no contact to modify!", method.c_str());
    return -1;
  }
  xmlNodePtr root = AddRoot(method.c_str(), doc, "contact", XML_PERSONAL_CONTACT_CARD_PREFIX,
                            XML_PERSONAL_CONTACT_CARD_URL, XML_ADDRESS_BOOK_URL);
  if (root == nullptr) return -1;
  if (xmltree::NewProp(root, nullptr, "id", contact->mId) == nullptr) {
    IMS_LOG(2, "%s: FAILED: add attribute: %s=%s", method.c_str(), "id",
            xmltree::Shown(contact->mId).c_str());
    return -1;
  }
  return FilloutPersonDetails(root, contact);
}
