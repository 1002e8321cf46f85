#pragma once
// Writes XMLNode trees through a libxml2 text writer (not owned) as an indented UTF-8
// document. Every failing libxml2 call throws XMLError.
#include <libxml/xmlwriter.h>

#include <map>
#include <string>

#include "xml/XMLError.h"
#include "xml/XMLNode.h"

class XMLDocument {
 public:
  explicit XMLDocument(xmlTextWriterPtr writer);
  XMLDocument(xmlTextWriterPtr writer, const DTDInfo& dtd);
  // Ends a started document (again, if need be; a second end adds nothing). Never throws.
  ~XMLDocument();
  XMLDocument(const XMLDocument&) = delete;
  XMLDocument& operator=(const XMLDocument&) = delete;

  // The XML declaration, indentation on, and the document type when the DTD has a name.
  void init();
  void writeNode(const XMLNode& node);
  // In the map's order, that is by name, whatever order they were set in.
  void writeAttributes(const std::map<std::string, std::string>& attributes);
  // By childOrder: the children of one name together, where the first of them was added.
  void writeChildren(const XMLNode& node);
  // Closes whatever is open and flushes into the buffer.
  void end();

 private:
  xmlTextWriterPtr mWriter;
  DTDInfo mDtd;
  bool mStarted = false;
};
