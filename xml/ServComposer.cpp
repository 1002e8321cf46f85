/*
 * Writes one service of the presence document as a tuple element, with a method for each part of
 * it. AddTuple creates the element and runs these methods in document order, stopping at the first
 * that returns -1; the unfinished tuple then stays in the tree and the caller drops the document.
 * Optional parts return 0 without writing anything, so 0 does not mean that an element was added.
 * AddContact may also change the tuple it is given, by adding a default contact to it.
 */
#include "xml/ServComposer.h"

#include "rutil/Random.h"
#include "runtime/Log.h"
#include "ua/ImsUserProfile.h"
#include "xml/PidfCreator.h"
#include "xml/XmlTree.h"

ServComposer::ServComposer(ImsUserProfile* profile) : mProfile(profile) {}

ServComposer::~ServComposer() = default;

int ServComposer::AddTuple(xmlNodePtr parent, ServiceTuple* tuple, Presentity* presentity) {
  if (parent == nullptr || tuple == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), "AddTuple", "FAILED: add element",
            XML_PRESENCE_COMPOSER_TUPLE);
    return -1;
  }
  xmlNodePtr node = xmltree::NewTextChild(parent, nullptr, XML_PRESENCE_COMPOSER_TUPLE, "");
  if (node == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), "AddTuple", "FAILED: add element",
            XML_PRESENCE_COMPOSER_TUPLE);
    return -1;
  }
  // || runs from left to right and stops at the first failure, so this chain is also the order of
  // the children. PIDF wants the status first, then extension elements, contact, notes and
  // timestamp, so a new part must be put in its right place.
  if (AddAttributeId(node, tuple) != 0 || AddStatus(node, tuple) != 0 ||
      AddServcaps(node, tuple) != 0 || AddServiceDescription(node, tuple) != 0 ||
      AddExtensions(node, tuple) != 0 || AddContact(node, tuple, presentity) != 0 ||
      AddNote(node, tuple) != 0 || AddTimestamp(node, tuple) != 0)
    return -1;
  return 0;
}

// The identifier is the description without its spaces, followed by the tuple's own id or by "c"
// and random hex. "File Transfer" with id "a1" gives "FileTransfera1". Without a description or an
// id, the "c" keeps the value from starting with a digit, which an XML identifier may not do. Only
// the space character is removed. A tuple with its own id keeps the same identifier from document
// to document, while a random part changes each time.
int ServComposer::AddAttributeId(xmlNodePtr node, ServiceTuple* tuple) {
  std::string id;
  for (char c : tuple->mDescription) {
    if (c != ' ') id += c;
  }
  if (!tuple->mId.empty())
    id += tuple->mId;
  else
    id += "c" + std::string(resip::Random::getCryptoRandomHex(ID_RANDOM_LENGTH).c_str());
  if (xmltree::NewProp(node, nullptr, XML_COMPOSER_ID, id) == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), "AddAttributeId", "FAILED: add attribute id",
            XML_PRESENCE_COMPOSER_TUPLE);
    return -1;
  }
  return 0;
}

// The status is the one part a tuple cannot do without: an empty one fails the tuple, where other
// empty parts are passed over.
int ServComposer::AddStatus(xmlNodePtr node, ServiceTuple* tuple) {
  if (tuple->mStatus.isEmpty()) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), "AddStatus", "FAILED: element <status> is empty",
            "status");
    return -1;
  }
  xmlNodePtr status = xmltree::NewTextChild(node, nullptr, "status", "");
  if (status == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), "AddStatus", "FAILED: add element", "status");
    return -1;
  }
  if (xmltree::NewTextChild(status, nullptr, XML_PRESENCE_COMPOSER_BASIC,
                            tuple->mStatus.mBasic) == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), "AddStatus", "FAILED: add element",
            XML_PRESENCE_COMPOSER_BASIC);
    return -1;
  }
  IMS_LOG(2, "%s:%s():%s", GetName(), "AddStatus", "finish status");
  return 0;
}

int ServComposer::AddServcaps(xmlNodePtr node, ServiceTuple* tuple) {
  if (!tuple->CapabilityPresent()) return 0;
  xmlNodePtr servcaps = xmltree::NewTextChild(node, nullptr, XML_PRESENCE_COMPOSER_SERV_CAPS, "");
  if (servcaps == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), "AddServcaps", "FAILED: add element",
            XML_PRESENCE_COMPOSER_SERV_CAPS);
    return -1;
  }
  xmlNsPtr caps = GetNamespace(servcaps, PidfCreator::XML_PRESENCE_COMPOSER_CAPS_PREFIX);
  if (caps == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), "AddServcaps", "FAILED: add namespace",
            PidfCreator::XML_PRESENCE_COMPOSER_CAPS_URL);
    return -1;
  }
  // The element has to exist before a namespace can be looked up from it, so it is created first
  // and moved into caps afterwards.
  xmlSetNs(servcaps, caps);
  for (const Element* capability : tuple->mCapabilities) {
    // A broken model is the host's fault and fails the tuple; a capability that cannot be
    // written (an unknown prefix, say) is only left out.
    if (HasNull(capability)) {
      IMS_LOG(2, "%s:%s():%s:%s", GetName(), "AddServcaps", "FAILED: add element", "(null)");
      return -1;
    }
    // The result is only logged, so the loop goes on to the next capability. The name can be read
    // here because HasNull has already turned a null entry away.
    if (AddElementOrNothing(capability, servcaps, caps) != 0)
      IMS_LOG(2, "%s:%s():%s:%s", GetName(), "AddServcaps", "FAILED: add capability",
              capability->mName.c_str());
  }
  IMS_LOG(2, "%s:%s():%s", GetName(), "AddServcaps", "finish servcaps");
  return 0;
}

int ServComposer::AddServiceDescription(xmlNodePtr node, ServiceTuple* tuple) {
  // A description is written only with both an identifier and a version; with either missing the
  // whole element is left out, even if there is description text.
  if (tuple->mServiceId.empty() || tuple->mVersion.empty()) return 0;
  const char* step = "AddServiceDescription";
  xmlNodePtr description =
      xmltree::NewTextChild(node, nullptr, XML_PRESENCE_COMPOSER_SERVICE_DESCRIPTION, "");
  if (description == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), step, "FAILED: add element",
            XML_PRESENCE_COMPOSER_SERVICE_DESCRIPTION);
    return -1;
  }
  xmlNsPtr op = GetNamespace(description, PidfCreator::XML_PRESENCE_COMPOSER_OP_PREFIX);
  if (op == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), step, "FAILED: add namespace",
            PidfCreator::XML_PRESENCE_COMPOSER_OP_URL);
    return -1;
  }
  xmlSetNs(description, op);
  struct {
    const char* name;
    // A reference to the tuple's own string, not a copy; the table does not outlive this call.
    const std::string& text;
  } children[] = {{XML_PRESENCE_COMPOSER_SERVICE_ID, tuple->mServiceId},
                  {"version", tuple->mVersion},
                  {"description", tuple->mDescription}};
  for (const auto& child : children) {
    if (child.text.empty()) continue;  // only the description may be
    if (xmltree::NewTextChild(description, op, child.name, child.text) == nullptr) {
      IMS_LOG(2, "%s:%s():%s:%s", GetName(), step, "FAILED: add element", child.name);
      return -1;
    }
  }
  IMS_LOG(2, "%s:%s():%s", GetName(), step, "finish service-description");
  return 0;
}

// Shared by extensions, contacts and notes. An empty list succeeds and writes nothing; the first
// element that fails ends the loop, and step names the caller in the log.
int ServComposer::AddEach(const char* step, const std::vector<Element*>& elements,
                          xmlNodePtr node) {
  for (const Element* element : elements) {
    if (AddElement(element, node, nullptr) != 0) {
      IMS_LOG(2, "%s:%s():%s:%s", GetName(), step, "FAILED: add element",
              element != nullptr ? element->mName.c_str() : "(null)");
      return -1;
    }
  }
  return 0;
}

int ServComposer::AddExtensions(xmlNodePtr node, ServiceTuple* tuple) {
  if (AddEach("AddExtensions", tuple->mExtensions, node) != 0) return -1;
  IMS_LOG(2, "%s:%s():%s", GetName(), "AddExtensions", "finish extension");
  return 0;
}

// A tuple without contacts gets one made from the presentity's entity or, failing that, from the
// profile's identity. It is stored in the tuple, so a second document from the same tuple finds it
// there and does not add another, and it keeps the identity of the first call. With neither
// identity known, the tuple goes out without a contact and this still succeeds.
int ServComposer::AddContact(xmlNodePtr node, ServiceTuple* tuple, Presentity* presentity) {
  if (!tuple->mStatus.isEmpty() && tuple->mContacts.empty()) {
    // An empty entity stands for the registration's identity, as in the document's "entity".
    std::string identity = presentity != nullptr ? presentity->mEntity : std::string();
    if (identity.empty() && mProfile != nullptr) identity = mProfile->mImpu;
    if (!identity.empty())
      tuple->mContacts.push_back(new Element(XML_PRESENCE_COMPOSER_CONTACT, identity, ""));
  }
  // Runs after the default has been added, so given and default contacts are written the same way.
  if (AddEach("AddContact", tuple->mContacts, node) != 0) return -1;
  IMS_LOG(2, "%s:%s():%s", GetName(), "AddContact", "finish contact");
  return 0;
}

int ServComposer::AddNote(xmlNodePtr node, ServiceTuple* tuple) {
  if (AddEach("AddNote", tuple->mNotes, node) != 0) return -1;
  IMS_LOG(2, "%s:%s():%s", GetName(), "AddNote", "finish note");
  return 0;
}

// The text is written as the host supplied it, and no current time is put in when it is empty.
int ServComposer::AddTimestamp(xmlNodePtr node, ServiceTuple* tuple) {
  if (tuple->mTimestamp.empty()) return 0;
  if (xmltree::NewTextChild(node, nullptr, "timestamp", tuple->mTimestamp) == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), "AddTimestamp", "FAILED: add element", "timestamp");
    return -1;
  }
  IMS_LOG(2, "%s:%s():%s", GetName(), "AddTimestamp", "finish timestamp");
  return 0;
}
