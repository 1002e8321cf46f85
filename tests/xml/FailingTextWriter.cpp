#include "tests/xml/FailingTextWriter.h"

#include <libxml/xmlwriter.h>

#include <mutex>

namespace {

std::mutex gMutex;
std::string gFunction;
int gCallsLeft = 0;

bool ShouldFail(const char* function) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gCallsLeft <= 0 || gFunction != function) return false;
  return --gCallsLeft == 0;
}

}  // namespace

namespace zeltest {

void FailTextWriterCall(const std::string& function, int nth) {
  std::lock_guard<std::mutex> lock(gMutex);
  gFunction = function;
  gCallsLeft = nth;
}

void ResetTextWriterFailure() { FailTextWriterCall(std::string(), 0); }

}  // namespace zeltest

extern "C" {

int __real_xmlTextWriterStartDocument(xmlTextWriterPtr, const char*, const char*, const char*);
int __real_xmlTextWriterSetIndent(xmlTextWriterPtr, int);
int __real_xmlTextWriterStartDTD(xmlTextWriterPtr, const xmlChar*, const xmlChar*,
                                 const xmlChar*);
int __real_xmlTextWriterEndDTD(xmlTextWriterPtr);
int __real_xmlTextWriterStartElement(xmlTextWriterPtr, const xmlChar*);
int __real_xmlTextWriterWriteAttribute(xmlTextWriterPtr, const xmlChar*, const xmlChar*);
int __real_xmlTextWriterWriteString(xmlTextWriterPtr, const xmlChar*);
int __real_xmlTextWriterEndElement(xmlTextWriterPtr);
int __real_xmlTextWriterEndDocument(xmlTextWriterPtr);

int __wrap_xmlTextWriterStartDocument(xmlTextWriterPtr w, const char* version,
                                      const char* encoding, const char* standalone) {
  if (ShouldFail("StartDocument")) return -1;
  return __real_xmlTextWriterStartDocument(w, version, encoding, standalone);
}

int __wrap_xmlTextWriterSetIndent(xmlTextWriterPtr w, int indent) {
  if (ShouldFail("SetIndent")) return -1;
  return __real_xmlTextWriterSetIndent(w, indent);
}

int __wrap_xmlTextWriterStartDTD(xmlTextWriterPtr w, const xmlChar* name, const xmlChar* pubid,
                                 const xmlChar* sysid) {
  if (ShouldFail("StartDTD")) return -1;
  return __real_xmlTextWriterStartDTD(w, name, pubid, sysid);
}

int __wrap_xmlTextWriterEndDTD(xmlTextWriterPtr w) {
  if (ShouldFail("EndDTD")) return -1;
  return __real_xmlTextWriterEndDTD(w);
}

int __wrap_xmlTextWriterStartElement(xmlTextWriterPtr w, const xmlChar* name) {
  if (ShouldFail("StartElement")) return -1;
  return __real_xmlTextWriterStartElement(w, name);
}

int __wrap_xmlTextWriterWriteAttribute(xmlTextWriterPtr w, const xmlChar* name,
                                       const xmlChar* content) {
  if (ShouldFail("WriteAttribute")) return -1;
  return __real_xmlTextWriterWriteAttribute(w, name, content);
}

int __wrap_xmlTextWriterWriteString(xmlTextWriterPtr w, const xmlChar* content) {
  if (ShouldFail("WriteString")) return -1;
  return __real_xmlTextWriterWriteString(w, content);
}

int __wrap_xmlTextWriterEndElement(xmlTextWriterPtr w) {
  if (ShouldFail("EndElement")) return -1;
  return __real_xmlTextWriterEndElement(w);
}

int __wrap_xmlTextWriterEndDocument(xmlTextWriterPtr w) {
  if (ShouldFail("EndDocument")) return -1;
  return __real_xmlTextWriterEndDocument(w);
}

}  // extern "C"
