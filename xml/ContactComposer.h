#pragma once
// Writes the fields of an OMA converged address book personal contact card.
#include <vector>

#include "runtime/records/Contact.h"
#include "xml/ElementComposer.h"

class ContactComposer : public ElementComposer {
 public:
  ~ContactComposer() override;

  int AddName(xmlNodePtr parent, xmlNsPtr ns, const std::vector<ContactName>& names);
  int AddAddress(xmlNodePtr parent, xmlNsPtr ns, const std::vector<ContactAddress>& addresses);
  int AddAddressDetails(xmlNodePtr parent, xmlNsPtr ns, const ContactAddress& address);
  int AddTel(xmlNodePtr parent, xmlNsPtr ns, const std::vector<ContactNumber>& numbers);
  int AddUri(xmlNodePtr parent, xmlNsPtr ns, const std::vector<ContactUri>& uris);
  int AddOrg(xmlNodePtr parent, xmlNsPtr ns, const std::vector<ContactOrg>& orgs);
};
