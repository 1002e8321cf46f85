#pragma once
// Base of the XCAP session's states: the query URL of the request in hand, one HTTP exchange
// with its settings, the test pages read from and written to files, the copy of every
// exchange sent to the host, the rewrite of a cached document before a PUT, the pattern
// lookups and the error answer to the manager.
#include <string>
#include <vector>

#include "runtime/StateMachine.h"
#include "runtime/records/SystemRecords.h"

class ConfigManager;
class EventMessage;
class SSInfo;
class SupplementSession;

class SupplState : public State {
 public:
  // The XCAP application usage and namespace of the simservs document.
  static const char* kSimservsAuid;
  static const char* kCpBinding;
  static const char* kSsBinding;

  SupplState();
  ~SupplState() override;

  virtual int Finalize() { return 0; }
  void SetSession(SupplementSession* session);

  // The full URL of the request in hand into url, its path into the NAF record's uri. 0, or
  // -1 when the user identity cannot be written into a request (url is then left alone).
  int MakeQueryUrl(std::string* url);
  // Starts one exchange; what came back reaches the session as
  // SupplementSession::EVENT_HTTP_DONE, read with TakeFetchResult. putBody empty: a GET (or
  // a DELETE when the NAF record's method says so). bsf names the BSF as the server whose
  // name the TLS certificate must carry, else the XCAP server. 0.
  int FetchPage(const std::vector<std::string>& headers, const std::string& url,
                const std::string& putBody, bool bsf = false);
  // The outcome of the exchange that the EVENT_HTTP_DONE event carries: sets mLastCurlCode,
  // sends the 10018 copy of the answer, moves the headers and body out; the HTTP status (0
  // without answer, and for a transfer that failed, with no headers or body), -1 when the
  // event carries no result.
  int TakeFetchResult(EventMessage& message, std::vector<std::string>* respHeaders,
                      std::string* respBody);
  // Test mode: a PUT written to, and a GET read from, files under "/sdcard/".
  int FakePushPage(const std::vector<std::string>& headers, const std::string& url,
                   std::string body, const std::string& name);
  int FakeFetchPage(const std::vector<std::string>& headers, const std::string& url,
                    std::vector<std::string>* respHeaders, std::string* respBody,
                    const std::string& name);
  // One half of an exchange to the host as notification 10018, credentials masked.
  void LoggingXCapMessage(const std::string& url, std::vector<std::string> headers,
                          const std::string& body, XCapMessageData::XCapDirection direction,
                          std::string method);
  // The cached document rewritten into the text to PUT. 0, or -1 when the set cannot be made
  // (the document is then left as it was).
  int UpdateSSInfo(std::string* document, SSInfo* record);
  bool FindItem(const std::string& text, const std::string& name, std::string& value);
  bool FindBTID(const std::string& body, std::string& btid);
  bool FindLifetime(const std::string& body, std::string& lifetime);
  // The error answer of the request in hand to the manager; the digest state is dropped.
  // The posting result.
  int SendErrorResponse(int status, std::string& body);

  // A test-file name as the property gave it, or empty when it is not a plain name.
  static std::string TestFileName(const std::string& name);

  int GetLastCurlCode() const { return mLastCurlCode; }

 protected:
  SupplementSession* mSession;
  ConfigManager* mConfigManager;
  std::vector<std::string> mHttpHeaders;
  int mLastCurlCode;
};
