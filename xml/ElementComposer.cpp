#include "xml/ElementComposer.h"

#include "rutil/Random.h"
#include "runtime/Log.h"
#include "xml/PidfCreator.h"
#include "xml/XmlCreator.h"
#include "xml/XmlTree.h"

using xmltree::Shown;
using xmltree::X;

const std::unordered_map<std::string, const char*> ElementComposer::NAMESPACE_MAP = {
    {PidfCreator::XML_PRESENCE_COMPOSER_CAPS_PREFIX, PidfCreator::XML_PRESENCE_COMPOSER_CAPS_URL},
    {PidfCreator::XML_PRESENCE_COMPOSER_PDM_PREFIX, PidfCreator::XML_PRESENCE_COMPOSER_PDM_URL},
    {PidfCreator::XML_PRESENCE_COMPOSER_RPID_PREFIX, PidfCreator::XML_PRESENCE_COMPOSER_RPID_URL},
    {PidfCreator::XML_PRESENCE_COMPOSER_CIPID_PREFIX,
     PidfCreator::XML_PRESENCE_COMPOSER_CIPID_URL},
    {PidfCreator::XML_PRESENCE_COMPOSER_OP_PREFIX, PidfCreator::XML_PRESENCE_COMPOSER_OP_URL},
    {PidfCreator::XML_PRESENCE_COMPOSER_OPD_PREFIX, PidfCreator::XML_PRESENCE_COMPOSER_OPD_URL},
    {PidfCreator::XML_PRESENCE_COMPOSER_GP_PREFIX, PidfCreator::XML_PRESENCE_COMPOSER_GP_URL},
    {PidfCreator::XML_PRESENCE_COMPOSER_CL_PREFIX, PidfCreator::XML_PRESENCE_COMPOSER_CL_URL},
    {PidfCreator::XML_PRESENCE_COMPOSER_LT_PREFIX, PidfCreator::XML_PRESENCE_COMPOSER_LT_URL},
    {"cr", "urn:ietf:params:xml:ns:common-policy"},
    {"ocp", "urn:oma:xml:xdm:common-policy"},
    {"pr", "urn:ietf:params:xml:ns:pres-rules"},
    {"pcc", "urn:oma:xml:cab:pcc"},
    {XmlCreator::XML_NS_PREFIX, XmlCreator::XML_NS_URL},
    {XmlCreator::XML_SCHEMA_PREFIX, XmlCreator::XML_SCHEMA_URL},
};

ElementComposer::~ElementComposer() = default;

xmlNsPtr ElementComposer::GetNamespace(xmlNodePtr node, const char* prefix) {
  if (node == nullptr || prefix == nullptr || *prefix == '\0') return nullptr;
  xmlNsPtr ns = xmlSearchNs(node->doc, node, X(prefix));
  if (ns != nullptr) return ns;
  auto it = NAMESPACE_MAP.find(prefix);
  if (it == NAMESPACE_MAP.end()) {
    IMS_LOG(2, "%s: FAILED: unknown namespace prefix: %s", METHOD_NAME, prefix);
    return nullptr;
  }
  xmlNodePtr root = xmlDocGetRootElement(node->doc);
  ns = root != nullptr ? xmlNewNs(root, X(it->second), X(prefix)) : nullptr;
  if (ns == nullptr)
    IMS_LOG(2, "%s: FAILED: add namespace: %s:%s", METHOD_NAME, prefix, it->second);
  return ns;
}

xmlNodePtr ElementComposer::GetChildWithRandomId(xmlNodePtr parent, xmlNsPtr ns,
                                                 const std::string name,
                                                 ElementComposer::IdType type) {
  xmlNodePtr child = xmltree::NewTextChild(parent, ns, name, "");
  if (child == nullptr) {
    IMS_LOG(2, "%s: FAILED: add element <%s>", METHOD_NAME, name.c_str());
    return nullptr;
  }
  const char* attribute = type == INDEX ? XML_COMPOSER_INDEX : XML_COMPOSER_ID;
  std::string id = resip::Random::getCryptoRandomHex(ID_RANDOM_LENGTH).c_str();
  if (xmltree::NewProp(child, nullptr, attribute, id) == nullptr) {
    IMS_LOG(2, "%s: FAILED: add attribute: %s=%s", METHOD_NAME, attribute, id.c_str());
    return nullptr;
  }
  return child;
}

int ElementComposer::AddAttributes(const Element* element, xmlNodePtr node, xmlNodePtr scope) {
  for (const Element::Attribute* attribute : element->mAttributes) {
    if (attribute == nullptr) {
      IMS_LOG(2, "%s: FAILED: add attribute <%s (null)>", METHOD_NAME, element->mName.c_str());
      return -1;
    }
    xmlNsPtr ns = nullptr;
    if (!attribute->mPrefix.empty()) {
      ns = GetNamespace(scope, attribute->mPrefix.c_str());
      if (ns == nullptr) return -1;
    }
    if (xmltree::NewProp(node, ns, attribute->mName, attribute->mValue) == nullptr) {
      IMS_LOG(2, "%s: FAILED: add attribute <%s %s=%s>", METHOD_NAME, element->mName.c_str(),
              attribute->mName.c_str(), Shown(attribute->mValue).c_str());
      return -1;
    }
  }
  return 0;
}

int ElementComposer::AddElement(const Element* element, xmlNodePtr parent, xmlNsPtr ns) {
  if (element == nullptr || parent == nullptr) {
    IMS_LOG(2, "%s: FAILED: add element <(null)>", METHOD_NAME);
    return -1;
  }
  xmlNsPtr elementNs = ns;
  if (!element->mPrefix.empty()) {
    elementNs = GetNamespace(parent, element->mPrefix.c_str());
    if (elementNs == nullptr) return -1;
  }
  xmlNodePtr node = xmltree::NewTextChild(parent, elementNs, element->mName, element->mValue);
  if (node == nullptr) {
    IMS_LOG(2, "%s: FAILED: add element %s : %s", METHOD_NAME, element->mName.c_str(),
            Shown(element->mValue).c_str());
    return -1;
  }
  if (AddAttributes(element, node, parent) != 0) return -1;
  for (const Element* child : element->mChildren) {
    if (AddElement(child, node, elementNs) != 0) return -1;
  }
  return 0;
}

int ElementComposer::AddElement(const Element* element, xmlDocPtr doc) {
  if (element == nullptr || doc == nullptr || !xmltree::IsName(element->mName) ||
      !xmltree::IsText(element->mValue)) {
    IMS_LOG(2, "%s: FAILED: add root element <%s>", METHOD_NAME,
            element != nullptr ? element->mName.c_str() : "(null)");
    return -1;
  }
  // Host text becomes a text node: as node content it would be read as markup.
  xmlNodePtr root = xmlNewDocNode(doc, nullptr, X(element->mName), nullptr);
  if (root != nullptr && !element->mValue.empty()) {
    xmlNodePtr text = xmlNewDocText(doc, X(element->mValue));
    if (text == nullptr || xmlAddChild(root, text) == nullptr) {
      xmlFreeNode(text);
      xmlFreeNode(root);
      root = nullptr;
    }
  }
  if (root == nullptr) {
    IMS_LOG(2, "%s: FAILED: add root element <%s>", METHOD_NAME, element->mName.c_str());
    return -1;
  }
  xmlNodePtr old = xmlDocSetRootElement(doc, root);
  if (old != nullptr) xmlFreeNode(old);
  if (!element->mPrefix.empty()) {
    xmlNsPtr ns = GetNamespace(root, element->mPrefix.c_str());
    if (ns == nullptr) return -1;
    xmlSetNs(root, ns);
  }
  if (AddAttributes(element, root, root) != 0) return -1;
  for (const Element* child : element->mChildren) {
    if (AddElement(child, root, nullptr) != 0) return -1;
  }
  return 0;
}

bool ElementComposer::HasNull(const Element* element) {
  if (element == nullptr) return true;
  for (const Element::Attribute* attribute : element->mAttributes) {
    if (attribute == nullptr) return true;
  }
  for (const Element* child : element->mChildren) {
    if (HasNull(child)) return true;
  }
  return false;
}

int ElementComposer::AddElementOrNothing(const Element* element, xmlNodePtr parent,
                                         xmlNsPtr ns) {
  xmlNodePtr last = parent != nullptr ? parent->last : nullptr;
  if (AddElement(element, parent, ns) == 0) return 0;
  if (parent != nullptr && parent->last != last) {
    xmlNodePtr added = parent->last;
    xmlUnlinkNode(added);
    xmlFreeNode(added);
  }
  return -1;
}
