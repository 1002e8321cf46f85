#pragma once
// CPIM value types carried by the messaging records; copied and moved by value.
#include <map>
#include <string>

// One IMDN record route: the text before its first '<' and the rest from that '<' on.
struct ImdnRecRoute {
  std::string mDisplay;
  std::string mNameAddr;
};

// One declared CPIM name space: prefix, URI from '<' on, and its headers keyed by the
// lower-cased local header name (values of one name keep their order).
struct CpimNamespace {
  std::string mPrefix;
  std::string mUri;
  std::multimap<std::string, std::string> mHeaders;
};
