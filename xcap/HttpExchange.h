#pragma once
// One HTTP exchange of the XCAP session run on a worker thread of its own, so the scheduler
// thread never waits for the network. The worker owns the configured client until the
// transfer ends, then posts what came back to its handler; the exchange object joins it.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/Object.h"

class Handler;
class HttpClient;

// What one exchange brought back: the client's status, curl code, header lines and body.
class HttpResult : public Object {
 public:
  HttpResult() = default;
  ~HttpResult() override;

  unsigned long long mSerial = 0;
  int mStatus = 0;
  int mCurlCode = 0;
  std::vector<std::string> mHeaders;
  std::string mBody;
  std::string mError;
};

class HttpExchange {
 public:
  // Starts the transfer of url (a DELETE when isDelete, else GET or the PUT the client was
  // given); the result reaches the target as event what with an owned HttpResult.
  HttpExchange(std::unique_ptr<HttpClient> client, std::string url, bool isDelete, Handler* target,
               int what, unsigned long long serial);
  // Aborts a transfer still running and waits for the worker; nothing is posted then.
  ~HttpExchange();
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  unsigned long long Serial() const { return mSerial; }

 private:
  static void Run(HttpClient* client, std::string url, bool isDelete, Handler* target,
                  unsigned int targetId, int what, unsigned long long serial,
                  std::atomic<bool>* cancelled);

  std::unique_ptr<HttpClient> mClient;
  unsigned long long mSerial;
  std::atomic<bool> mCancelled;
  std::thread mThread;
};
