#pragma once
// Writes one service tuple of the presence document: identifier, basic status, service
// capabilities (RFC 5196), the OMA service description, extensions, contacts, notes and
// timestamp.
#include <string>

#include "xml/ElementComposer.h"

class ImsUserProfile;

class ServComposer : public ElementComposer {
 public:
  static constexpr const char* XML_PRESENCE_COMPOSER_TUPLE = "tuple";
  static constexpr const char* XML_PRESENCE_COMPOSER_BASIC = "basic";
  static constexpr const char* XML_PRESENCE_COMPOSER_SERV_CAPS = "servcaps";
  static constexpr const char* XML_PRESENCE_COMPOSER_SERVICE_DESCRIPTION = "service-description";
  static constexpr const char* XML_PRESENCE_COMPOSER_SERVICE_ID = "service-id";
  static inline const std::string XML_PRESENCE_COMPOSER_CONTACT = "contact";

  explicit ServComposer(ImsUserProfile* profile);
  ~ServComposer() override;
  virtual const char* GetName() { return "SERV-COMPOSER"; }

  // presentity may be null: the default contact is then the registration's identity.
  int AddTuple(xmlNodePtr parent, ServiceTuple* tuple, Presentity* presentity);

  int AddAttributeId(xmlNodePtr node, ServiceTuple* tuple);
  int AddStatus(xmlNodePtr node, ServiceTuple* tuple);
  int AddServcaps(xmlNodePtr node, ServiceTuple* tuple);
  int AddServiceDescription(xmlNodePtr node, ServiceTuple* tuple);
  int AddExtensions(xmlNodePtr node, ServiceTuple* tuple);
  int AddContact(xmlNodePtr node, ServiceTuple* tuple, Presentity* presentity);
  int AddNote(xmlNodePtr node, ServiceTuple* tuple);
  int AddTimestamp(xmlNodePtr node, ServiceTuple* tuple);

 private:
  int AddEach(const char* step, const std::vector<Element*>& elements, xmlNodePtr node);

  ImsUserProfile* mProfile;
};
