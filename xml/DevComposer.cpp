#include "xml/DevComposer.h"

#include "rutil/Random.h"
#include "runtime/Log.h"
#include "xml/PidfCreator.h"
#include "xml/XmlTree.h"

DevComposer::~DevComposer() = default;

int DevComposer::AddTuple(xmlNodePtr parent, DeviceTuple* tuple) {
  if (parent == nullptr || tuple == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), "AddTuple", "FAILED: add element",
            XML_PRESENCE_COMPOSER_DEVICE);
    return -1;
  }
  xmlNsPtr pdm = GetNamespace(parent, PidfCreator::XML_PRESENCE_COMPOSER_PDM_PREFIX);
  if (pdm == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), "AddTuple", "FAILED: add namespace",
            PidfCreator::XML_PRESENCE_COMPOSER_PDM_URL);
    return -1;
  }
  xmlNodePtr node = xmltree::NewTextChild(parent, pdm, XML_PRESENCE_COMPOSER_DEVICE, "");
  if (node == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), "AddTuple", "FAILED: add element",
            XML_PRESENCE_COMPOSER_DEVICE);
    return -1;
  }
  if (AddAttributeId(node) != 0 || AddDevcaps(node, tuple) != 0 ||
      AddExtensions(node, tuple) != 0 || AddDeviceId(node, pdm, tuple) != 0 ||
      AddNote(node, pdm, tuple) != 0 || AddTimestamp(node, pdm, tuple) != 0)
    return -1;
  return 0;
}

int DevComposer::AddAttributeId(xmlNodePtr node) {
  std::string id = resip::Random::getCryptoRandomHex(ID_RANDOM_LENGTH).c_str();
  if (xmltree::NewProp(node, nullptr, XML_COMPOSER_ID, id) == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), "AddAttributeId", "FAILED: add attribute id",
            XML_PRESENCE_COMPOSER_DEVICE);
    return -1;
  }
  return 0;
}

int DevComposer::AddDevcaps(xmlNodePtr node, DeviceTuple* tuple) {
  if (!tuple->CapabilityPresent()) return 0;
  xmlNodePtr devcaps = xmltree::NewTextChild(node, nullptr, XML_PRESENCE_COMPOSER_DEV_CAPS, "");
  if (devcaps == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), "AddDevcaps", "FAILED: add element",
            XML_PRESENCE_COMPOSER_DEV_CAPS);
    return -1;
  }
  xmlNsPtr caps = GetNamespace(devcaps, PidfCreator::XML_PRESENCE_COMPOSER_CAPS_PREFIX);
  if (caps == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), "AddDevcaps", "FAILED: add namespace",
            PidfCreator::XML_PRESENCE_COMPOSER_CAPS_URL);
    return -1;
  }
  xmlSetNs(devcaps, caps);
  struct {
    const std::vector<Element*>& elements;
    const char* failure;
  } groups[] = {{tuple->mCapabilities, "FAILED: add capability"},
                {tuple->mDescriptions, "FAILED: add description"}};
  for (const auto& group : groups) {
    for (const Element* element : group.elements) {
      // A broken model fails the tuple; an element that cannot be written is left out.
      if (HasNull(element)) {
        IMS_LOG(2, "%s:%s():%s:%s", GetName(), "AddDevcaps", "FAILED: add element", "(null)");
        return -1;
      }
      if (AddElementOrNothing(element, devcaps, caps) != 0)
        IMS_LOG(2, "%s:%s():%s:%s", GetName(), "AddDevcaps", group.failure,
                element->mName.c_str());
    }
  }
  return 0;
}

int DevComposer::AddExtensions(xmlNodePtr node, DeviceTuple* tuple) {
  for (const Element* extension : tuple->mExtensions) {
    if (AddElement(extension, node, nullptr) != 0) {
      IMS_LOG(2, "%s:%s():%s:%s", GetName(), "AddExtensions", "FAILED: add element",
              extension != nullptr ? extension->mName.c_str() : "(null)");
      return -1;
    }
  }
  IMS_LOG(2, "%s:%s():%s", GetName(), "AddExtensions", "finish extension");
  return 0;
}

int DevComposer::AddDeviceId(xmlNodePtr node, xmlNsPtr pdm, DeviceTuple* tuple) {
  if (tuple->mDeviceId.empty()) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), "AddDeviceId", "FAILED: element <deviceID> is empty",
            XML_PRESENCE_COMPOSER_DEVICE_ID);
    return -1;
  }
  if (xmltree::NewTextChild(node, pdm, XML_PRESENCE_COMPOSER_DEVICE_ID, tuple->mDeviceId) ==
      nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), "AddDeviceId", "FAILED: add element",
            XML_PRESENCE_COMPOSER_DEVICE_ID);
    return -1;
  }
  return 0;
}

int DevComposer::AddNote(xmlNodePtr node, xmlNsPtr pdm, DeviceTuple* tuple) {
  for (const Element* note : tuple->mNotes) {
    if (AddElement(note, node, pdm) != 0) {
      IMS_LOG(2, "%s:%s():%s:%s", GetName(), "AddNote", "FAILED: add element",
              note != nullptr ? note->mName.c_str() : "(null)");
      return -1;
    }
  }
  IMS_LOG(2, "%s:%s():%s", GetName(), "AddNote", "finish note");
  return 0;
}

int DevComposer::AddTimestamp(xmlNodePtr node, xmlNsPtr pdm, DeviceTuple* tuple) {
  if (tuple->mTimestamp.empty()) return 0;
  if (xmltree::NewTextChild(node, pdm, "timestamp", tuple->mTimestamp) == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), "AddTimestamp", "FAILED: add element", "timestamp");
    return -1;
  }
  IMS_LOG(2, "%s:%s():%s", GetName(), "AddTimestamp", "finish timestamp");
  return 0;
}
