#pragma once
// Parses a received XML text into XMLNode trees. Network input: no network access, no entity
// substitution, no DTD; a document type declaration or nesting deeper than
// XMLReader::MAX_DEPTH elements reads as not well formed.
#include <libxml/tree.h>

#include <list>
#include <map>
#include <string>

#include "xml/XMLNode.h"

class XMLReader {
 public:
  static constexpr int MAX_DEPTH = 64;

  explicit XMLReader(const std::string& text);
  ~XMLReader();
  XMLReader(const XMLReader&) = delete;
  XMLReader& operator=(const XMLReader&) = delete;

  // Appends the root element and each top-level node after it and returns 1; returns 0 and
  // leaves the list alone when the text did not parse.
  int getRootNodes(std::list<XMLNode>& roots);

 private:
  xmlDocPtr mDoc = nullptr;
};

// The conversion of one libxml2 node, its attributes and (for an element) its children.
void populateNode(const xmlNode* node, XMLNode& out);
void getAttributes(const xmlNode* node, std::map<std::string, std::string>& attributes);
void getChildren(const xmlNode* node, XMLNode& out);
