/*
 * Declares the writer of presence documents along with the element names, prefixes and namespace
 * URLs it shares with the composers. The public methods form a chain, from the XmlCreator hook
 * down to the writer of one document form, and return 0 or -1. The creator remembers between calls
 * whether a full partial-publication document has been written, so one instance should serve one
 * publication and not be shared between several.
 */
#pragma once
// Writes the PIDF body (RFC 3863 with the RFC 4479 data model and the RFC 4480, RFC 5196 and
// OMA extensions) of the device's presence publication from the host's Presentity.
#include <string>

#include "xml/XmlCreator.h"

class ImsUserProfile;
class Presentity;
class PersonComposer;
class ServComposer;
class DevComposer;

class PidfCreator : public XmlCreator {
 public:
  // Decides what CreatePIDF writes next. It is separate from xmlDocType, which is the form the
  // caller asks for on a single call.
  enum PIDF_STATE : int { FULL_STATE = 0, PARTIAL_UPDATE = 1 };
  // 1 a plain PIDF document, 2 the partial-publication form (RFC 5262).
  enum xmlDocType : int { XML_DOC_PIDF = 1, XML_DOC_PIDF_PARTIAL = 2 };

  static constexpr const char* XML_PRESENCE_COMPOSER_PRESENCE = "presence";
  static constexpr const char* XML_PRESENCE_COMPOSER_PIDF_URL = "urn:ietf:params:xml:ns:pidf";
  static constexpr const char* XML_PRESENCE_COMPOSER_ENTITY = "entity";
  static constexpr const char* XML_PRESENCE_COMPOSER_PIDFFULL = "pidf-full";
  static constexpr const char* XML_PRESENCE_COMPOSER_PIDFDIFF = "pidf-diff";
  // Qualifies the root of the partial form, as in "p:pidf-full"; the plain "presence" root has no
  // prefix.
  static constexpr const char* XML_PRESENCE_COMPOSER_PIDFDIFF_PREFIX = "p";
  static constexpr const char* XML_PRESENCE_COMPOSER_PIDFDIFF_URL =
      "urn:ietf:params:xml:ns:pidf-diff";

  // The extension namespaces a presence document may use.
  static constexpr const char* XML_PRESENCE_COMPOSER_CAPS_PREFIX = "caps";
  static constexpr const char* XML_PRESENCE_COMPOSER_CAPS_URL = "urn:ietf:params:xml:ns:pidf:caps";
  // Composers look a namespace up by its prefix and use the URL in their log lines, so each prefix
  // and its URL have to be changed together.
  static constexpr const char* XML_PRESENCE_COMPOSER_PDM_PREFIX = "pdm";
  static constexpr const char* XML_PRESENCE_COMPOSER_PDM_URL =
      "urn:ietf:params:xml:ns:pidf:data-model";
  static constexpr const char* XML_PRESENCE_COMPOSER_RPID_PREFIX = "rpid";
  static constexpr const char* XML_PRESENCE_COMPOSER_RPID_URL = "urn:ietf:params:xml:ns:pidf:rpid";
  static constexpr const char* XML_PRESENCE_COMPOSER_CIPID_PREFIX = "cipid";
  static constexpr const char* XML_PRESENCE_COMPOSER_CIPID_URL =
      "urn:ietf:params:xml:ns:pidf:cipid";
  static constexpr const char* XML_PRESENCE_COMPOSER_OP_PREFIX = "op";
  static constexpr const char* XML_PRESENCE_COMPOSER_OP_URL = "urn:oma:xml:prs:pidf:oma-pres";
  static constexpr const char* XML_PRESENCE_COMPOSER_OPD_PREFIX = "opd";
  static constexpr const char* XML_PRESENCE_COMPOSER_OPD_URL = "urn:oma:xml:pde:pidf:ext";
  static constexpr const char* XML_PRESENCE_COMPOSER_GP_PREFIX = "gp";
  static constexpr const char* XML_PRESENCE_COMPOSER_GP_URL =
      "urn:ietf:params:xml:ns:pidf:geopriv10";
  static constexpr const char* XML_PRESENCE_COMPOSER_CL_PREFIX = "cl";
  static constexpr const char* XML_PRESENCE_COMPOSER_CL_URL =
      "urn:ietf:params:xml:ns:pidf:geopriv10:civicAddr";
  static constexpr const char* XML_PRESENCE_COMPOSER_LT_PREFIX = "lt";
  static constexpr const char* XML_PRESENCE_COMPOSER_LT_URL = "urn:ietf:params:xml:ns:location-type";

  // The profile is kept as a pointer and also given to the service composer, so it must outlive
  // this object.
  explicit PidfCreator(ImsUserProfile* profile);
  ~PidfCreator() override;

  const char* GetName() override { return "PIDF-CREATOR"; }
  // data is a Presentity*; always the plain document.
  int FilloutXmlDocument(void* data, xmlDocPtr doc) override;

  int CreatePIDFMessage(xmlDocPtr doc, Presentity* presentity, PidfCreator::xmlDocType type);
  // partial is 1 for the partial-publication form and 0 for the plain one. Only a successful full
  // document with partial 1 changes the state.
  int CreatePIDF(xmlDocPtr doc, Presentity* presentity, int partial);
  int CreateFullPIDF(xmlDocPtr doc, Presentity* presentity, int partial);
  int CreatePartialUpdatePIDF(xmlDocPtr doc, Presentity* presentity, int partial);

  void SetState(PidfCreator::PIDF_STATE state);
  std::string GetStateName(PidfCreator::PIDF_STATE state);
  PidfCreator::PIDF_STATE GetState() const { return mState; }

 private:
  // The root element with its namespaces: "presence", or with partial the pidf-diff form root.
  xmlNodePtr AddRoot(xmlDocPtr doc, const char* method, const char* name, bool diff);

  // Not deleted here. It may be null as far as the entity is concerned, but a Presentity with an
  // empty entity then fails.
  ImsUserProfile* mProfile;
  // The three composers are created in the constructor and deleted in the destructor.
  PersonComposer* mPersonComposer;
  ServComposer* mServComposer;
  DevComposer* mDevComposer;
  // Survives from one document to the next, starting as FULL_STATE.
  PIDF_STATE mState;
};
