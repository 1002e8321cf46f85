#include "xml/XMLBuilder.h"

#include "xml/XMLDocument.h"

XMLBuilder::XMLBuilder(XMLMemoryWriter* writer, const DTDInfo& dtd)
    : mWriter(writer), mDtd(dtd) {}

XMLNode& XMLBuilder::addNode(const std::string& name) {
  mRoots.emplace_back(name);
  return mRoots.back();
}

void XMLBuilder::write() {
  XMLDocument document(mWriter->getWriter(), mDtd);
  document.init();
  for (const XMLNode& root : mRoots) document.writeNode(root);
  document.end();
}
