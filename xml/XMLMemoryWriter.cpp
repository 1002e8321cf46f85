#include "xml/XMLMemoryWriter.h"

#include "xml/XmlLibrary.h"

XMLMemoryWriter::XMLMemoryWriter() {
  XmlLibraryInit();
  mBuffer = xmlBufferCreate();
  if (mBuffer != nullptr) mWriter = xmlNewTextWriterMemory(mBuffer, 0);
}

XMLMemoryWriter::~XMLMemoryWriter() {
  // The writer flushes into the buffer, so it goes first. No process-wide clean-up here.
  if (mWriter != nullptr) xmlFreeTextWriter(mWriter);
  if (mBuffer != nullptr) xmlBufferFree(mBuffer);
}

xmlTextWriterPtr XMLMemoryWriter::getWriter() { return mWriter; }

std::string XMLMemoryWriter::getContent() {
  if (mBuffer == nullptr) return std::string();
  const xmlChar* content = xmlBufferContent(mBuffer);
  const int length = xmlBufferLength(mBuffer);
  if (content == nullptr || length <= 0) return std::string();
  return std::string(reinterpret_cast<const char*>(content), static_cast<size_t>(length));
}
