#pragma once
// Writes the OMA converged address book document of a contact list (XDM).
#include "runtime/records/Contact.h"
#include "xml/XmlCreator.h"

class ContactComposer;

class AddressBookCreator : public XmlCreator {
 public:
  static constexpr const char* XML_ADDRESS_BOOK_URL = "urn:oma:xml:cab:ab";
  static constexpr const char* XML_PERSONAL_CONTACT_CARD_PREFIX = "pcc";
  static constexpr const char* XML_PERSONAL_CONTACT_CARD_URL = "urn:oma:xml:cab:pcc";

  AddressBookCreator();
  ~AddressBookCreator() override;

  const char* GetName() override { return "XML-CREATOR"; }
  // data is a record (ImsData*): an XdmContactData.
  int FilloutXmlDocument(void* data, xmlDocPtr doc) override;

  int FilloutPersonDetails(xmlNodePtr contact, const Contact* c);

 protected:
  // The root element, made the document's root, with the prefix declared first (when
  // given) and then the default namespace, which becomes the root's.
  xmlNodePtr AddRoot(const char* method, xmlDocPtr doc, const char* name, const char* prefix,
                     const char* prefixUrl, const char* defaultUrl);

  ContactComposer* mContactComposer;
};
