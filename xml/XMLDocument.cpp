#include "xml/XMLDocument.h"

namespace {

const xmlChar* X(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

// An empty identifier is left out of the declaration rather than written as "".
const xmlChar* OrNull(const std::string& text) { return text.empty() ? nullptr : X(text); }

}  // namespace

XMLDocument::XMLDocument(xmlTextWriterPtr writer) : mWriter(writer) {}

XMLDocument::XMLDocument(xmlTextWriterPtr writer, const DTDInfo& dtd)
    : mWriter(writer), mDtd(dtd) {}

XMLDocument::~XMLDocument() {
  if (mStarted) xmlTextWriterEndDocument(mWriter);
}

void XMLDocument::init() {
  mStarted = true;
  if (xmlTextWriterStartDocument(mWriter, "1.0", "UTF-8", nullptr) < 0) {
    throw XMLError("Error starting the document.");
  }
  // Any non-zero value only switches indentation on; the string stays one blank per level.
  if (xmlTextWriterSetIndent(mWriter, 2) < 0) throw XMLError("Error set document indentation");
  if (!mDtd.name.empty()) {
    if (xmlTextWriterStartDTD(mWriter, X(mDtd.name), OrNull(mDtd.publicId),
                              OrNull(mDtd.systemId)) < 0 ||
        xmlTextWriterEndDTD(mWriter) < 0) {
      throw XMLError("Error setting DTD information");
    }
  }
}

void XMLDocument::writeNode(const XMLNode& node) {
  if (xmlTextWriterStartElement(mWriter, X(node.name)) < 0) {
    throw XMLError("Error starting element " + node.name);
  }
  if (!node.attributes.empty()) writeAttributes(node.attributes);
  if (node.children.empty()) {
    if (!node.value.empty() && xmlTextWriterWriteString(mWriter, X(node.value)) < 0) {
      throw XMLError("Error seting node's value " + node.value);
    }
  } else {
    writeChildren(node);
  }
  if (xmlTextWriterEndElement(mWriter) < 0) throw XMLError("Error closing element " + node.name);
}

void XMLDocument::writeAttributes(const std::map<std::string, std::string>& attributes) {
  for (const auto& attribute : attributes) {
    if (xmlTextWriterWriteAttribute(mWriter, X(attribute.first), X(attribute.second)) < 0) {
      throw XMLError("Error adding attribute: " + attribute.first);
    }
  }
}

void XMLDocument::writeChildren(const XMLNode& node) {
  for (const std::string& childName : node.childOrder) {
    auto it = node.children.find(childName);
    if (it == node.children.end()) continue;
    for (const XMLNode& child : it->second) writeNode(child);
  }
}

void XMLDocument::end() {
  if (xmlTextWriterEndDocument(mWriter) < 0) throw XMLError("Error trying to close the document");
}
