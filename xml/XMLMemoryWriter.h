#pragma once
// A libxml2 memory buffer with an uncompressed text writer over it. The text is complete once
// the document written through the writer has been ended.
#include <libxml/xmlwriter.h>

#include <string>

class XMLMemoryWriter {
 public:
  XMLMemoryWriter();
  ~XMLMemoryWriter();
  XMLMemoryWriter(const XMLMemoryWriter&) = delete;
  XMLMemoryWriter& operator=(const XMLMemoryWriter&) = delete;

  // Null when libxml2 could not make it; writing through it then fails with XMLError.
  xmlTextWriterPtr getWriter();
  std::string getContent();

 private:
  xmlBufferPtr mBuffer = nullptr;
  xmlTextWriterPtr mWriter = nullptr;
};
