#include "xml/XmlCreator.h"

#include <libxml/parser.h>

#include "resip/stack/GenericContents.h"
#include "runtime/Log.h"

XmlCreator::XmlCreator() { xmlInitParser(); }

XmlCreator::~XmlCreator() = default;

int XmlCreator::CreateXmlMessage(void* data, unsigned char** text, int* length) {
  IMS_LOG(2, "%s:%s()", GetName(), "CreateXmlMessage");
  if (data == nullptr || text == nullptr || length == nullptr) {
    IMS_LOG(2, "%s:%s():%s", GetName(), "CreateXmlMessage", "FAILED: pData is nullptr");
    return -1;
  }
  xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  if (doc == nullptr) {
    IMS_LOG(2, "%s:%s():%s", GetName(), "CreateXmlMessage", "FAILED: create doc");
    return -1;
  }
  if (FilloutXmlDocument(data, doc) == -1) {
    IMS_LOG(2, "%s:%s():%s", GetName(), "CreateXmlMessage", "FilloutXmlDocument FAILED");
    xmlFreeDoc(doc);
    return -1;
  }
  xmlChar* buffer = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc, &buffer, &size, "UTF-8", 1);
  xmlFreeDoc(doc);
  if (buffer == nullptr || size <= 0) {
    IMS_LOG(2, "%s:%s():%s", GetName(), "CreateXmlMessage", "FAILED: DumpToBuffer");
    MemoryFree(buffer);
    return -1;
  }
  *text = buffer;
  *length = size;
  return 0;
}

int XmlCreator::RetrieveXmlMessage(void* data, std::unique_ptr<resip::Contents>& contents,
                                   const resip::Mime& type) {
  IMS_LOG(2, "%s:%s()", GetName(), "RetrieveXmlMessage");
  unsigned char* text = nullptr;
  int length = 0;
  if (CreateXmlMessage(data, &text, &length) != 0) return -1;
  contents.reset(new resip::GenericContents(
      resip::Data(reinterpret_cast<const char*>(text), static_cast<size_t>(length)), type));
  MemoryFree(text);
  return 0;
}

void XmlCreator::MemoryFree(void* buffer) {
  if (buffer != nullptr) xmlFree(buffer);
}
