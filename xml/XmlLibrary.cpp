#include "xml/XmlLibrary.h"

#include <libxml/parser.h>

#include <mutex>

void XmlLibraryInit() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}
