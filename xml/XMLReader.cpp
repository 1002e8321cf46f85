#include "xml/XMLReader.h"

#include <libxml/parser.h>

#include <climits>

#include "xml/XmlLibrary.h"

namespace {

std::string S(const xmlChar* text) {
  return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text));
}

// Walks the tree without recursion, so a deep document costs no stack.
bool TooDeep(xmlDocPtr doc) {
  const xmlNode* top = reinterpret_cast<const xmlNode*>(doc);
  const xmlNode* node = doc->children;
  int depth = 1;
  while (node != nullptr) {
    if (node->type == XML_ELEMENT_NODE) {
      if (depth > XMLReader::MAX_DEPTH) return true;
      if (node->children != nullptr) {
        node = node->children;
        ++depth;
        continue;
      }
    }
    while (node != nullptr && node->next == nullptr) {
      node = node->parent;
      --depth;
      if (node == top) return false;
    }
    if (node != nullptr) node = node->next;
  }
  return false;
}

}  // namespace

XMLReader::XMLReader(const std::string& text) {
  XmlLibraryInit();
  if (text.size() > static_cast<size_t>(INT_MAX)) return;
  // libxml2 would print a body it cannot read, with its bytes, to the process's error output.
  mDoc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (mDoc == nullptr) return;
  // No body read here uses a DTD; one would only bring entity declarations into play.
  if (mDoc->intSubset != nullptr || mDoc->extSubset != nullptr || TooDeep(mDoc)) {
    xmlFreeDoc(mDoc);
    mDoc = nullptr;
  }
}

XMLReader::~XMLReader() {
  if (mDoc != nullptr) xmlFreeDoc(mDoc);
}

int XMLReader::getRootNodes(std::list<XMLNode>& roots) {
  if (mDoc == nullptr) return 0;
  const xmlNode* root = xmlDocGetRootElement(mDoc);
  if (root == nullptr) return 0;
  for (const xmlNode* node = root; node != nullptr; node = node->next) {
    roots.emplace_back();
    populateNode(node, roots.back());
  }
  return 1;
}

void populateNode(const xmlNode* node, XMLNode& out) {
  out.name = S(node->name);
  if (node->children != nullptr && node->children->type == XML_TEXT_NODE) {
    out.value = S(node->children->content);
  }
  if (node->type != XML_ELEMENT_NODE) return;
  getAttributes(node, out.attributes);
  getChildren(node, out);
}

void getAttributes(const xmlNode* node, std::map<std::string, std::string>& attributes) {
  if (node->type != XML_ELEMENT_NODE) return;
  for (const xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
    xmlChar* text = xmlNodeListGetString(node->doc, attr->children, 1);
    // Same local name in two namespaces: the first one stays.
    attributes.emplace(S(attr->name), S(text));
    if (text != nullptr) xmlFree(text);
  }
}

void getChildren(const xmlNode* node, XMLNode& out) {
  if (node->type != XML_ELEMENT_NODE) return;
  for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
    // A CDATA section has no name to file it under; it is skipped and reading goes on.
    if (child->type == XML_CDATA_SECTION_NODE || child->name == nullptr) continue;
    XMLNode converted;
    populateNode(child, converted);
    out.children[converted.name].push_back(std::move(converted));
  }
}
