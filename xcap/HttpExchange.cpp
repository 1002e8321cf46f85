/*
 * Starts one configured HTTP transfer on its own thread and turns the outcome into an HttpResult
 * event for a handler. The constructor launches Run with raw pointers to the client and the cancel
 * flag, both members, so the destructor has to join before they go away. Success, an exception in
 * the worker and a thread that can't start all end in Post with the caller's serial; a worker that
 * finds the flag set returns without it.
 */
#include "xcap/HttpExchange.h"

#include <curl/curl.h>

#include <exception>
#include <system_error>
#include <utility>

#include "runtime/EventMessage.h"
#include "runtime/Handler.h"
#include "runtime/Log.h"
#include "xcap/HttpClient.h"

HttpResult::~HttpResult() = default;

namespace {

void Post(Handler* target, unsigned int targetId, int what, std::unique_ptr<HttpResult> result) {
  // Built with the identity taken at start: the scheduler drops it when that handler is gone.
  SendEventMessage(new EventMessage(target, targetId, what, std::move(result), 0));
}

}  // namespace

HttpExchange::HttpExchange(std::unique_ptr<HttpClient> client, std::string url, bool isDelete,
                           Handler* target, int what, unsigned long long serial)
    : mClient(std::move(client)), mSerial(serial), mCancelled(false) {
  // Read here, on the creating thread, so Run itself never has to dereference target.
  unsigned int targetId = target ? target->GetIdentity() : 0;
  try {
    mThread = std::thread(&HttpExchange::Run, mClient.get(), std::move(url), isDelete, target,
                          targetId, what, serial, &mCancelled);
  } catch (const std::system_error&) {
    IMS_LOG(1, "HttpExchange: no worker thread");
    auto result = std::make_unique<HttpResult>();
    result->mSerial = serial;
    result->mCurlCode = CURLE_FAILED_INIT;
    result->mError = "no worker thread";
    Post(target, targetId, what, std::move(result));
  }
}

HttpExchange::~HttpExchange() {
  // The flag goes up before the abort: a transfer ended by abort() then finds it set and returns
  // without posting.
  mCancelled.store(true);
  if (mClient) mClient->abort();
  if (mThread.joinable()) mThread.join();
}

void HttpExchange::Run(HttpClient* client, std::string url, bool isDelete, Handler* target,
                       unsigned int targetId, int what, unsigned long long serial,
                       std::atomic<bool>* cancelled) {
  // Nothing may leave the worker: an exception here would end the process.
  try {
    client->transfer(url, isDelete);
    if (cancelled->load()) return;
    auto result = std::make_unique<HttpResult>();
    result->mSerial = serial;
    result->mStatus = static_cast<int>(client->getStatusCode());
    result->mCurlCode = client->getCurlCode();
    // Moved, not copied: the body is the largest thing the exchange holds.
    result->mHeaders = client->takeHeader();
    result->mBody = client->takeContents();
    result->mError = client->lastError();
    Post(target, targetId, what, std::move(result));
  } catch (const std::exception& e) {
    IMS_LOG(1, "HttpExchange: transfer failed: %s", e.what());
    if (cancelled->load()) return;
    try {
      auto result = std::make_unique<HttpResult>();
      result->mSerial = serial;
      // Stands for any exception caught here, not only a failed allocation; mError holds the
      // actual text.
      result->mCurlCode = CURLE_OUT_OF_MEMORY;
      result->mError = e.what();
      Post(target, targetId, what, std::move(result));
    } catch (const std::exception&) {
      IMS_LOG(1, "HttpExchange: failure not posted");
    }
  }
}
