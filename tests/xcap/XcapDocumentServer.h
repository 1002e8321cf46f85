#pragma once
// A small XCAP server on loopback for what Kamailio's XCAP module does not serve (the simservs
// application usage): it keeps one document with its ETag and applies node selectors
// (RFC 4825: steps by element name, any prefix, with [n] and [@attr="value"] predicates) to
// GET and PUT; a PUT under an If-Match that is not the current ETag gets 412.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/xcap/ScriptedHttp.h"

namespace xcaptest {

class XcapDocumentServer {
 public:
  explicit XcapDocumentServer(std::string document, size_t maxRequests = 32);
  unsigned short port() const { return mHttp->port(); }
  std::string Document();
  int ETag();
  std::vector<std::string> Requests() { return mHttp->Requests(); }

 private:
  std::string Respond(const std::string& request);

  std::mutex mLock;
  std::string mDocument;
  int mETag = 1;
  std::unique_ptr<ScriptedHttp> mHttp;
};

}  // namespace xcaptest
