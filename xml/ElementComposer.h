#pragma once
// Base of the composers that write the presence model and the XDM records as libxml2 tree
// nodes: resolves namespace prefixes (in scope, else declared on the root from a fixed map)
// and writes host-supplied Element trees.
#include <libxml/tree.h>

#include <string>
#include <unordered_map>

#include "runtime/records/Presentity.h"

class ElementComposer {
 public:
  enum IdType { ID = 0, INDEX = 1 };

  // Prefix to namespace name, for every prefix a composer may need declared.
  static const std::unordered_map<std::string, const char*> NAMESPACE_MAP;
  static constexpr const char* XML_COMPOSER_ID = "id";
  static constexpr const char* XML_COMPOSER_INDEX = "index";
  static constexpr int ID_RANDOM_LENGTH = 5;  // bytes, written as 10 hex digits

  ElementComposer() = default;
  virtual ~ElementComposer();
  ElementComposer(const ElementComposer&) = delete;
  ElementComposer& operator=(const ElementComposer&) = delete;

  // The declaration of prefix in scope at node; else the map's namespace, declared on the
  // document's root after the declarations already there. Null for an unknown prefix or when
  // the declaration fails.
  xmlNsPtr GetNamespace(xmlNodePtr node, const char* prefix);
  // A child without text carrying "index" (INDEX) or "id" of random lower-case hex digits.
  // Null when either cannot be added (the element may then already be in the parent).
  xmlNodePtr GetChildWithRandomId(xmlNodePtr parent, xmlNsPtr ns, const std::string name,
                                  ElementComposer::IdType type);
  // Writes the tree under parent. An element without prefix is put in ns; a null ns gives it
  // the parent's namespace.
  int AddElement(const Element* element, xmlNodePtr parent, xmlNsPtr ns);
  // Writes the tree as the document's root element.
  int AddElement(const Element* element, xmlDocPtr doc);

 protected:
  // True when the tree holds a null attribute or child anywhere.
  static bool HasNull(const Element* element);
  // Writes the tree under parent; when that fails, removes what it added. Used where a
  // failing element is skipped rather than failing its tuple.
  int AddElementOrNothing(const Element* element, xmlNodePtr parent, xmlNsPtr ns);

 private:
  int AddAttributes(const Element* element, xmlNodePtr node, xmlNodePtr scope);
};
