/*
 * Writes a Presentity into a libxml2 document as a PIDF body. A call runs from FilloutXmlDocument
 * through CreatePIDFMessage, which checks the document type, to CreatePIDF, which chooses by
 * mState between a full document and an update. CreateFullPIDF makes the root and hands it to the
 * person, service and device composers in turn. Every step reports 0 or -1, and after -1 the
 * document may hold a root and some of its children, so it must not be sent.
 */
#include "xml/PidfCreator.h"

#include "runtime/Log.h"
#include "runtime/records/Presentity.h"
#include "ua/ImsUserProfile.h"
#include "xml/DevComposer.h"
#include "xml/PersonComposer.h"
#include "xml/ServComposer.h"
#include "xml/XmlTree.h"

using xmltree::X;

// Only the service composer gets the profile; it needs it for the contact it fills in when a tuple
// has none.
PidfCreator::PidfCreator(ImsUserProfile* profile)
    : mProfile(profile),
      mPersonComposer(new PersonComposer()),
      mServComposer(new ServComposer(profile)),
      mDevComposer(new DevComposer()),
      mState(FULL_STATE) {}

PidfCreator::~PidfCreator() {
  delete mPersonComposer;
  delete mServComposer;
  delete mDevComposer;
}

int PidfCreator::FilloutXmlDocument(void* data, xmlDocPtr doc) {
  IMS_LOG(2, "%s:%s()", GetName(), "FilloutXmlDocument");
  // The cast from void* cannot check the type, so the caller must really pass a Presentity*. A
  // null one is turned down by CreateFullPIDF before a root is made.
  if (CreatePIDFMessage(doc, static_cast<Presentity*>(data), XML_DOC_PIDF) == -1) {
    IMS_LOG(2, "%s:%s():%s", GetName(), "FilloutXmlDocument", "CreatePIDFMessage FAILED");
    return -1;
  }
  return 0;
}

int PidfCreator::CreatePIDFMessage(xmlDocPtr doc, Presentity* presentity,
                                   PidfCreator::xmlDocType type) {
  IMS_LOG(2, "%s:%s()", GetName(), "CreatePIDFMessage");
  if (type != XML_DOC_PIDF && type != XML_DOC_PIDF_PARTIAL) {
    IMS_LOG(2, "%s:%s():%s", GetName(), "CreatePIDFMessage", "FAILED: unknown xml type");
    return -1;
  }
  return CreatePIDF(doc, presentity, type == XML_DOC_PIDF_PARTIAL ? 1 : 0);
}

// A new creator starts in FULL_STATE. With partial 0 it stays there, so each document is complete.
// With partial 1 the first success moves it to PARTIAL_UPDATE and the next call takes the update
// branch; a failed first document leaves the state alone, so the next call tries a full one again.
// SetState(FULL_STATE) is the way back.
int PidfCreator::CreatePIDF(xmlDocPtr doc, Presentity* presentity, int partial) {
  IMS_LOG(2, "%s:%s:%s()", GetName(), GetStateName(mState).c_str(), "CreatePIDF");
  switch (mState) {
    case FULL_STATE: {
      int result = CreateFullPIDF(doc, presentity, partial);
      // Differences only make sense after a full document went out.
      if (result == 0 && partial == 1) SetState(PARTIAL_UPDATE);
      return result;
    }
    case PARTIAL_UPDATE:
      return CreatePartialUpdatePIDF(doc, presentity, partial);
    default:
      IMS_LOG(2, "%s:%s():%s", GetName(), "CreatePIDF", "ERROR: unknown state");
      return -1;
  }
}

xmlNodePtr PidfCreator::AddRoot(xmlDocPtr doc, const char* method, const char* name,
                                bool diff) {
  xmlNodePtr root = doc != nullptr ? xmlNewDocNode(doc, nullptr, X(name), nullptr) : nullptr;
  if (root == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), method, "FAILED: add root element", name);
    return nullptr;
  }
  // The document owns the new root from here on. libxml2 returns the root it replaced and leaves
  // it to the caller, so without the free a document that already had a root would leak it.
  xmlNodePtr old = xmlDocSetRootElement(doc, root);
  if (old != nullptr) xmlFreeNode(old);
  // A null prefix declares the default namespace. It is declared for the diff form too, where the
  // root itself then moves to the prefixed namespace, giving for example "p:pidf-full" with a
  // plain xmlns beside it.
  xmlNsPtr pidf = xmlNewNs(root, X(XML_PRESENCE_COMPOSER_PIDF_URL), nullptr);
  if (pidf == nullptr) {
    IMS_LOG(2, "%s:%s():%s%s", GetName(), method, "FAILED: add default namespace: ",
            XML_PRESENCE_COMPOSER_PIDF_URL);
    return nullptr;
  }
  xmlNsPtr ns = pidf;
  if (diff) {
    ns = xmlNewNs(root, X(XML_PRESENCE_COMPOSER_PIDFDIFF_URL),
                  X(XML_PRESENCE_COMPOSER_PIDFDIFF_PREFIX));
    if (ns == nullptr) {
      IMS_LOG(2, "%s:%s():%s:%s", GetName(), method, "FAILED: add namespace",
              XML_PRESENCE_COMPOSER_PIDFDIFF_URL);
      return nullptr;
    }
  }
  xmlSetNs(root, ns);
  return root;
}

int PidfCreator::CreateFullPIDF(xmlDocPtr doc, Presentity* presentity, int partial) {
  const char* method = "CreateFullPIDF";
  IMS_LOG(2, "%s:%s()", GetName(), method);
  if (presentity == nullptr) {
    IMS_LOG(2, "%s:%s():%s", GetName(), method, "FAILED: pData is nullptr");
    return -1;
  }
  // The element name and the diff flag must agree: "pidf-full" belongs to the pidf-diff namespace
  // and "presence" to the plain one.
  xmlNodePtr root = AddRoot(
      doc, method,
      partial == 1 ? XML_PRESENCE_COMPOSER_PIDFFULL : XML_PRESENCE_COMPOSER_PRESENCE,
      partial == 1);
  if (root == nullptr) return -1;

  // The presentity's own entity wins, and the profile's identity is used only when that is empty.
  // A document without any entity is refused, since PIDF requires the attribute.
  std::string entity = presentity->mEntity;
  if (entity.empty() && mProfile != nullptr) entity = mProfile->mImpu;
  if (entity.empty()) {
    IMS_LOG(2, "%s:%s():%s", GetName(), method, "FAILED: entity is unknown");
    return -1;
  }
  if (xmltree::NewProp(root, nullptr, XML_PRESENCE_COMPOSER_ENTITY, entity) == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), method, "FAILED: add attribute",
            XML_PRESENCE_COMPOSER_ENTITY);
    return -1;
  }

  // The composers append to the root, so the loops fix the element order: persons, services,
  // devices, then notes and the timestamp. One bad tuple fails the whole document.
  for (PersonTuple* person : presentity->mPersons) {
    if (mPersonComposer->AddTuple(root, person) != 0) {
      IMS_LOG(2, "%s:%s():%s", GetName(), method, "FAILED: add person tuple");
      return -1;
    }
  }
  for (ServiceTuple* service : presentity->mServices) {
    if (mServComposer->AddTuple(root, service, presentity) != 0) {
      IMS_LOG(2, "%s:%s():%s", GetName(), method, "FAILED: add service tuple");
      return -1;
    }
  }
  for (DeviceTuple* device : presentity->mDevices) {
    if (mDevComposer->AddTuple(root, device) != 0) {
      IMS_LOG(2, "%s:%s():%s", GetName(), method, "FAILED: add device tuple");
      return -1;
    }
  }

  // Document notes carry their text and first attribute only.
  for (const Element* note : presentity->mNotes) {
    if (note == nullptr) {
      IMS_LOG(2, "%s:%s():%s", GetName(), method, "skip a null note");
      continue;
    }
    xmlNodePtr node = xmltree::NewTextChild(root, root->ns, note->mName, note->mValue);
    if (node == nullptr) {
      IMS_LOG(2, "%s:%s():%s:%s", GetName(), method, "FAILED: add element",
              note->mName.c_str());
      return -1;
    }
    // A note without attributes, or with a null first one, is written as text only.
    const Element::Attribute* first = note->mAttributes.empty() ? nullptr : note->mAttributes[0];
    if (first != nullptr &&
        xmltree::NewProp(node, nullptr, first->mName, first->mValue) == nullptr) {
      IMS_LOG(2, "%s:%s():%s:%s", GetName(), method, "FAILED: add attribute",
              first->mName.c_str());
      return -1;
    }
  }

  if (!presentity->mTimestamp.empty() &&
      xmltree::NewTextChild(root, nullptr, "timestamp", presentity->mTimestamp) == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), method, "FAILED: add element", "timestamp");
    return -1;
  }
  return 0;
}

int PidfCreator::CreatePartialUpdatePIDF(xmlDocPtr doc, Presentity* presentity, int partial) {
  (void)presentity;
  const char* method = "CreatePartialUpdatePIDF";
  IMS_LOG(2, "%s:%s()", GetName(), method);
  if (partial != 1) {
    IMS_LOG(1, "%s:%s():%s", GetName(), method,
            "ERROR: should not enter Partil Update State when partial presence is not enabled");
    return -1;
  }
  // Differences are not written: the document is the bare root and never goes out.
  AddRoot(doc, method, XML_PRESENCE_COMPOSER_PIDFDIFF, true);
  return -1;
}

// Logs the change and sets the state without checking the transition, so any state can be set from
// outside.
void PidfCreator::SetState(PidfCreator::PIDF_STATE state) {
  IMS_LOG(2, "%s() %s to %s", "SetState", GetStateName(mState).c_str(),
          GetStateName(state).c_str());
  mState = state;
}

std::string PidfCreator::GetStateName(PidfCreator::PIDF_STATE state) {
  switch (state) {
    case FULL_STATE:
      return "FULL_STATE";
    case PARTIAL_UPDATE:
      return "PARTIAL_UPDATE";
    default:
      return "Unknown State";
  }
}
