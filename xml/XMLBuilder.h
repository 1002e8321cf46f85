#pragma once
// How every body writer makes its text: add a root, fill the tree, write, then read the memory
// writer's content. The memory writer is the caller's and must outlive the builder.
#include <list>
#include <string>

#include "xml/XMLMemoryWriter.h"
#include "xml/XMLNode.h"

class XMLBuilder {
 public:
  explicit XMLBuilder(XMLMemoryWriter* writer, const DTDInfo& dtd = DTDInfo());
  XMLBuilder(const XMLBuilder&) = delete;
  XMLBuilder& operator=(const XMLBuilder&) = delete;

  XMLNode& addNode(const std::string& name);
  // Writes the roots in order of addition; XMLError passes to the caller.
  void write();

 private:
  XMLMemoryWriter* mWriter;
  DTDInfo mDtd;
  std::list<XMLNode> mRoots;
};
