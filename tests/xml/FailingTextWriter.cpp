#include "tests/xml/FailingTextWriter.h"

#include <dlfcn.h>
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

// The program's own definitions of the writer calls stand before libxml2's, for the stack's
// calls too (whether it is linked in or loaded as a shared library); each passes on to the
// next definition, libxml2's, unless armed.
template <typename F>
F* Next(F*, const char* symbol) {
  return reinterpret_cast<F*>(dlsym(RTLD_NEXT, symbol));
}

#define ZEL_FAILING_WRITER_CALL(fn, params, args)                              \
  int xmlTextWriter##fn params {                                             \
    if (ShouldFail(#fn)) return -1;                                          \
    static auto* const next = Next(&xmlTextWriter##fn, "xmlTextWriter" #fn); \
    return next args;                                                        \
  }

extern "C" {

ZEL_FAILING_WRITER_CALL(StartDocument,
                        (xmlTextWriterPtr w, const char* version, const char* encoding,
                         const char* standalone),
                        (w, version, encoding, standalone))
ZEL_FAILING_WRITER_CALL(SetIndent, (xmlTextWriterPtr w, int indent), (w, indent))
ZEL_FAILING_WRITER_CALL(StartDTD,
                        (xmlTextWriterPtr w, const xmlChar* name, const xmlChar* pubid,
                         const xmlChar* sysid),
                        (w, name, pubid, sysid))
ZEL_FAILING_WRITER_CALL(EndDTD, (xmlTextWriterPtr w), (w))
ZEL_FAILING_WRITER_CALL(StartElement, (xmlTextWriterPtr w, const xmlChar* name), (w, name))
ZEL_FAILING_WRITER_CALL(WriteAttribute,
                        (xmlTextWriterPtr w, const xmlChar* name, const xmlChar* content),
                        (w, name, content))
ZEL_FAILING_WRITER_CALL(WriteString, (xmlTextWriterPtr w, const xmlChar* content), (w, content))
ZEL_FAILING_WRITER_CALL(EndElement, (xmlTextWriterPtr w), (w))
ZEL_FAILING_WRITER_CALL(EndDocument, (xmlTextWriterPtr w), (w))

}  // extern "C"
