#pragma once
// Base of the writers that fill a document on libxml2's own tree from a data object and hand
// it out as formatted UTF-8 text or as a SIP body of a given type.
#include <libxml/tree.h>

#include <memory>

namespace resip {
class Contents;
class Mime;
}  // namespace resip

class XmlCreator {
 public:
  static constexpr const char* XML_SCHEMA_PREFIX = "xsi";
  static constexpr const char* XML_SCHEMA_URL = "http://www.w3.org/2001/XMLSchema-instance";
  static constexpr const char* XML_NS_PREFIX = "xml";
  static constexpr const char* XML_NS_URL = "http://www.w3.org/XML/1998/namespace";
  static constexpr const char* XML_ID_TYPE = "id";
  static constexpr const char* XML_INDEX_TYPE = "index";

  XmlCreator();
  virtual ~XmlCreator();
  XmlCreator(const XmlCreator&) = delete;
  XmlCreator& operator=(const XmlCreator&) = delete;

  // The tag that begins the writer's log lines.
  virtual const char* GetName() = 0;
  // Fills doc from data; 0 on success, -1 on failure.
  virtual int FilloutXmlDocument(void* data, xmlDocPtr doc) = 0;

  // The serialised document in a buffer the caller frees with MemoryFree; 0 or -1.
  int CreateXmlMessage(void* data, unsigned char** text, int* length);
  // The document as a body of that type in contents (replacing what it held); 0 or -1, and
  // contents unchanged on failure.
  int RetrieveXmlMessage(void* data, std::unique_ptr<resip::Contents>& contents,
                         const resip::Mime& type);
  void MemoryFree(void* buffer);
};
