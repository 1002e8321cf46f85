#pragma once
// Name resolution for the host and for sessions, outside the SIP stack's resolver: one
// DnsHelper per query, run to its end on a detached worker thread, its result collected on
// the event-loop thread.
#include <ares.h>

#include <map>
#include <memory>

#include "runtime/Registrant.h"
#include "ua/BaseManager.h"

class AsyncResult;
class DnsHelper;
class DnsQueryData;
class DnsResponse;
class EventMessage;
class Object;
class Request;
class ZelIms;

class DnsManager : public BaseManager {
 public:
  static constexpr int EVENT_SEND_DNS_QUERY = 100;
  static constexpr int EVENT_SEND_DNS_QUERY_DONE = 101;
  static constexpr int EVENT_DNS_INTERNAL_QUERY = 200;
  static constexpr int EVENT_DNS_INTERNAL_RESPONSE = 201;
  static constexpr int kDnsResponseNotifyId = 20007;

  explicit DnsManager(ZelIms* root);
  ~DnsManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "DNS-MGR"; }

  // 0, or -1 when the query cannot start (it is then answered at once).
  int ProcessDnsQuery(DnsQueryData* query, Request* request);
  // Runs one channel to its end and destroys it; the result is the query id. Worker thread:
  // touches nothing but the channel.
  static AsyncResult* ProcessAres(ares_channel channel, int queryId);
  // 0, or -1 when an IPv4 retry replaced the query.
  int ProcessDnsQueryDone(AsyncResult* result);
  int PerformIpV4Fallback(DnsHelper* helper);

  int RegisterForDnsResponse(Handler* handler, int event);
  void NotifyDnsResponse(Object* response);

  int GetNextQueryId() const { return mNextQueryId; }
  int GetCurrentHandle() const { return mCurrentHandle; }
  size_t RunningQueries() const { return mQueries.size(); }

 private:
  struct Query {
    // Shared with the worker so the helper outlives its callbacks whatever happens here.
    std::shared_ptr<DnsHelper> helper;
    // Identity of the reply handler when the query was taken, so a reply never reaches a
    // handler that was freed (or another one built at its address) meanwhile.
    unsigned int replyToId = 0;
  };

  // Enters the helper, starts its channel and worker; false when no channel came back (the
  // entry is then gone again).
  bool StartQuery(std::shared_ptr<DnsHelper> helper, unsigned int replyToId);
  int RetryForIpV4(DnsHelper* helper, unsigned int replyToId);
  void Deliver(DnsResponse* response, Handler* replyTo, unsigned int replyToId);

  std::map<int, Query> mQueries;
  int mCurrentHandle;
  int mNextQueryId;
  Registrant mDnsResponseRegistrant;
};
