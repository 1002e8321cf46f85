#include "xml/XMLNode.h"

#include <algorithm>

const XMLNode XMLNode::NULL_NODE;
const XMLNode XMLNode::END_NODE;

XMLNode::XMLNode(const std::string& nodeName) : name(nodeName) {}

XMLNode& XMLNode::operator[](const std::string& childName) {
  auto it = children.find(childName);
  if (it != children.end() && !it->second.empty()) return it->second.front();
  return addChild(childName);
}

XMLNode& XMLNode::addChild(const std::string& childName) {
  std::list<XMLNode>& list = children[childName];
  // An entry may already exist empty (firstChild makes one); the name still goes in once.
  if (list.empty() &&
      std::find(childOrder.begin(), childOrder.end(), childName) == childOrder.end()) {
    childOrder.push_back(childName);
  }
  list.emplace_back(childName);
  return list.back();
}

bool XMLNode::hasChild(const std::string& childName) const {
  return children.find(childName) != children.end();
}

std::list<XMLNode>::iterator XMLNode::firstChild(const std::string& childName) {
  return children[childName].begin();
}

std::list<XMLNode>::iterator XMLNode::lastChild(const std::string& childName) {
  return children[childName].end();
}
