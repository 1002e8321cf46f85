#pragma once
// A plain element tree. Body writers fill it and hand it to the writer; the reader returns
// received bodies as such trees. The members are public and read and written directly.
#include <list>
#include <map>
#include <string>
#include <unordered_map>

class XMLNode {
 public:
  XMLNode() = default;
  explicit XMLNode(const std::string& name);

  // The first child of that name; adds one when there is none.
  XMLNode& operator[](const std::string& name);
  // Appends a new empty child after the others of its name.
  XMLNode& addChild(const std::string& name);
  // True once `children` has an entry for the name, even an empty one.
  bool hasChild(const std::string& name) const;
  // The range of the children of that name; both create an empty entry for an absent name.
  std::list<XMLNode>::iterator firstChild(const std::string& name);
  std::list<XMLNode>::iterator lastChild(const std::string& name);

  // Child names in the order the first child of each was added, each once; the writer walks
  // it. Trees from the reader leave it empty.
  std::list<std::string> childOrder;
  // Written as it stands, so a namespace prefix is part of it; the local name when read.
  std::string name;
  std::string value;
  // Ordered by name, which is the order the writer puts them out in.
  std::map<std::string, std::string> attributes;
  std::unordered_map<std::string, std::list<XMLNode>> children;

  static const XMLNode NULL_NODE;
  static const XMLNode END_NODE;
};

// An optional document type declaration; an empty name means none.
struct DTDInfo {
  std::string name;
  std::string publicId;
  std::string systemId;
};
