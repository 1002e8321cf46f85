#pragma once
// Writes one device element (RFC 4479 data model) with its capabilities (RFC 5196) of the
// presence document.
#include "xml/ElementComposer.h"

class DevComposer : public ElementComposer {
 public:
  static constexpr const char* XML_PRESENCE_COMPOSER_DEVICE = "device";
  static constexpr const char* XML_PRESENCE_COMPOSER_DEV_CAPS = "devcaps";
  static constexpr const char* XML_PRESENCE_COMPOSER_DEVICE_ID = "deviceID";

  ~DevComposer() override;
  virtual const char* GetName() { return "DEV-COMPOSER"; }

  int AddTuple(xmlNodePtr parent, DeviceTuple* tuple);

  int AddAttributeId(xmlNodePtr node);
  int AddDevcaps(xmlNodePtr node, DeviceTuple* tuple);
  int AddExtensions(xmlNodePtr node, DeviceTuple* tuple);
  int AddDeviceId(xmlNodePtr node, xmlNsPtr pdm, DeviceTuple* tuple);
  int AddNote(xmlNodePtr node, xmlNsPtr pdm, DeviceTuple* tuple);
  int AddTimestamp(xmlNodePtr node, xmlNsPtr pdm, DeviceTuple* tuple);
};
