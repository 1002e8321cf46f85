/*
 * Writes a person element under the presence root, in the data-model namespace, from one
 * PersonTuple. The order is fixed: the identifier, then the status icon, extensions, notes and
 * timestamp, where an empty field or list is passed over. The first failure ends the work with -1
 * and leaves the unfinished element under the parent, so the caller has to give up the whole
 * document.
 */
#include "xml/PersonComposer.h"

#include "rutil/Random.h"
#include "runtime/Log.h"
#include "xml/PidfCreator.h"
#include "xml/XmlTree.h"

PersonComposer::~PersonComposer() = default;

int PersonComposer::AddTuple(xmlNodePtr parent, PersonTuple* tuple) {
  const char* step = "AddTuple";
  if (parent == nullptr || tuple == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), step, "FAILED: add element",
            XML_PRESENCE_COMPOSER_PERSON);
    return -1;
  }
  xmlNsPtr pdm = GetNamespace(parent, PidfCreator::XML_PRESENCE_COMPOSER_PDM_PREFIX);
  if (pdm == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), step, "FAILED: add namespace",
            PidfCreator::XML_PRESENCE_COMPOSER_PDM_URL);
    return -1;
  }
  xmlNodePtr person = xmltree::NewTextChild(parent, pdm, XML_PRESENCE_COMPOSER_PERSON, "");
  if (person == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), step, "FAILED: add element",
            XML_PRESENCE_COMPOSER_PERSON);
    return -1;
  }
  // The identifier is drawn afresh on each call, so the same person gets a different one in the
  // next document. The std::string copy is made while the temporary from getCryptoRandomHex still
  // exists.
  std::string id = resip::Random::getCryptoRandomHex(ID_RANDOM_LENGTH).c_str();
  if (xmltree::NewProp(person, nullptr, XML_COMPOSER_ID, id) == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), step, "FAILED: add attribute id",
            XML_PRESENCE_COMPOSER_PERSON);
    return -1;
  }
  if (!tuple->mStatusIcon.empty()) {
    if (xmltree::NewTextChild(person, pdm, XML_PRESENCE_COMPOSER_STATUSICON,
                              tuple->mStatusIcon) == nullptr) {
      IMS_LOG(2, "%s:%s():%s:%s", GetName(), step, "FAILED: add element",
              XML_PRESENCE_COMPOSER_STATUSICON);
      return -1;
    }
  }
  // Extensions are passed without a namespace, whereas the notes below are handed pdm. The log
  // text allows for a null entry.
  for (const Element* extension : tuple->mExtensions) {
    if (AddElement(extension, person, nullptr) != 0) {
      IMS_LOG(2, "%s:%s():%s:%s", GetName(), step, "FAILED: add element",
              extension != nullptr ? extension->mName.c_str() : "(null)");
      return -1;
    }
  }
  IMS_LOG(2, "%s:%s():%s", GetName(), step, "finish extension");
  for (const Element* note : tuple->mNotes) {
    if (AddElement(note, person, pdm) != 0) {
      IMS_LOG(2, "%s:%s():%s:%s", GetName(), step, "FAILED: add element",
              note != nullptr ? note->mName.c_str() : "(null)");
      return -1;
    }
  }
  IMS_LOG(2, "%s:%s():%s", GetName(), step, "finish note");
  if (!tuple->mTimestamp.empty()) {
    if (xmltree::NewTextChild(person, pdm, "timestamp", tuple->mTimestamp) == nullptr) {
      IMS_LOG(2, "%s:%s():%s:%s", GetName(), step, "FAILED: add element", "timestamp");
      return -1;
    }
    IMS_LOG(2, "%s:%s():%s", GetName(), step, "finish timestamp");
  }
  return 0;
}
