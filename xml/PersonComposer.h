#pragma once
// Writes one person element (RFC 4479 data model) of the presence document.
#include "xml/ElementComposer.h"

class PersonComposer : public ElementComposer {
 public:
  static constexpr const char* XML_PRESENCE_COMPOSER_PERSON = "person";
  static constexpr const char* XML_PRESENCE_COMPOSER_STATUSICON = "status-icon";

  ~PersonComposer() override;
  virtual const char* GetName() { return "PERSON-COMPOSER"; }

  int AddTuple(xmlNodePtr parent, PersonTuple* tuple);
};
