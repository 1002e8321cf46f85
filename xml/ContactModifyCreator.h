#pragma once
// Writes the XDM document of a single address-book contact entry.
#include "xml/AddressBookCreator.h"

class ContactModifyCreator : public AddressBookCreator {
 public:
  ContactModifyCreator();
  ~ContactModifyCreator() override;

  // data is a record (ImsData*): the first contact of an XdmContactData, or the contact of an
  // XdmModifyContactData.
  int FilloutXmlDocument(void* data, xmlDocPtr doc) override;
};
