#include "ua/DnsManager.h"

#include <poll.h>

#include <cerrno>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/RequestPool.h"
#include "runtime/UnservedRequest.h"
#include "runtime/ZelIms.h"
#include "runtime/records/SystemRecords.h"
#include "ua/DnsHelper.h"

namespace {

// The identity a reply must carry; 0 (never a live handler's) when the handler is not
// scheduled any more, so its reply is dropped.
unsigned int ScheduledIdentity(Handler* handler) {
  if (!handler || !GetEventScheduler()->HasHandler(handler)) return 0;
  return handler->GetIdentity();
}

}  // namespace

DnsManager::DnsManager(ZelIms* root) : BaseManager(root), mCurrentHandle(0), mNextQueryId(0) {}

DnsManager::~DnsManager() = default;

bool DnsManager::HandleEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case EVENT_SEND_DNS_QUERY: {
      auto* request = dynamic_cast<Request*>(message.GetPayload());
      auto* query = request ? dynamic_cast<DnsQueryData*>(request->GetData()) : nullptr;
      if (!query) {
        // Not a DNS query record: answer the host so the request does not hang.
        IMS_LOG(1, "%s: DNS query without its record", METHOD_NAME);
        if (request && mRoot && mRoot->GetRequestPool() &&
            mRoot->GetRequestPool()->IsInUse(request)) {
          mRoot->OnResponse(request, static_cast<unsigned int>(-1), GeneralRespData::FAILURE,
                            GeneralRespData::REASON_DNS_QUERY_FAILED);
        }
        return true;
      }
      ProcessDnsQuery(query, request);
      return true;
    }
    case EVENT_DNS_INTERNAL_QUERY: {
      Object* payload = message.GetOwnedPayload() ? message.GetOwnedPayload() : message.GetPayload();
      auto* query = dynamic_cast<DnsQueryData*>(payload);
      if (!query) {
        IMS_LOG(1, "%s: internal DNS query without its record", METHOD_NAME);
        return true;
      }
      ProcessDnsQuery(query, nullptr);
      return true;
    }
    case EVENT_SEND_DNS_QUERY_DONE:
      ProcessDnsQueryDone(message.GetResult());
      return true;
    default:
      return IgnoreUnknownEvent(mRoot, GetName(), message);
  }
}

int DnsManager::ProcessDnsQuery(DnsQueryData* query, Request* request) {
  if (!query) return -1;
  IMS_LOG(2, "%s: interace:%s", METHOD_NAME, query->mInterface.c_str());
  IMS_LOG(2, "%s: host:%s", METHOD_NAME, query->mHost.c_str());
  IMS_LOG(2, "%s: handle:%d", METHOD_NAME, query->mHandle);
  for (const std::string& server : query->mDnsServers)
    IMS_LOG(2, "%s: Dns Server:%s", METHOD_NAME, server.c_str());

  Handler* replyTo = query->mReplyTo;
  const unsigned int replyToId = ScheduledIdentity(replyTo);
  auto helper = std::make_shared<DnsHelper>(query->mHandle, query->mDnsServers,
                                            query->mInterface, query->mQueryType,
                                            query->mTransport, query->mService, query->mHost,
                                            replyTo);
  mCurrentHandle = query->mHandle;
  const bool hostRequest = request && mRoot && mRoot->GetRequestPool() &&
                           mRoot->GetRequestPool()->IsInUse(request);

  if (StartQuery(helper, replyToId)) {
    if (hostRequest) {
      if (!replyTo) {
        mRoot->OnResponse(request, static_cast<unsigned int>(query->mHandle),
                          GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE);
      } else {
        // Answered to the session only; the host's slot still has to come back.
        mRoot->FreeRequest(request);
      }
    }
    return 0;
  }

  IMS_LOG(2, "%s: Ares Channel is empty!", METHOD_NAME);
  std::list<std::string> none;
  DnsResponse response(kDnsResponseNotifyId, query->mHandle, query->mHost, none, 0);
  if (replyTo) {
    Deliver(&response, replyTo, replyToId);
    if (hostRequest) mRoot->FreeRequest(request);
  } else {
    if (hostRequest) {
      mRoot->OnResponse(request, static_cast<unsigned int>(query->mHandle),
                        GeneralRespData::FAILURE, GeneralRespData::REASON_DNS_QUERY_FAILED);
    }
    NotifyDnsResponse(new DnsResponse(response));
  }
  return -1;
}

bool DnsManager::StartQuery(std::shared_ptr<DnsHelper> helper, unsigned int replyToId) {
  const int queryId = mNextQueryId;
  mQueries[queryId] = Query{helper, replyToId};
  ares_channel channel = helper->QueryDns();
  if (!channel) {
    mQueries.erase(queryId);
    return false;
  }
  ++mNextQueryId;
  // The worker keeps only values: the manager is reached through the scheduler, which drops
  // the message unless a handler of this identity is still scheduled.
  Handler* self = this;
  const unsigned int selfId = GetIdentity();
  try {
    std::thread([helper, channel, queryId, self, selfId]() {
      // Nothing may leave the worker: whatever throws, the query is completed, so that its
      // requester hears of it (with what the helper holds, none after a failed answer).
      AsyncResult* result = nullptr;
      try {
        result = ProcessAres(channel, queryId);
      } catch (const std::exception& e) {
        IMS_LOG(1, "%s: query %d failed: %s", "ProcessAres", queryId, e.what());
      }
      try {
        if (!result) result = new AsyncResult(queryId, nullptr, nullptr, 0);
        auto* done = new EventMessage(self, selfId, EVENT_SEND_DNS_QUERY_DONE, nullptr, 0);
        result->SetToEventMessage(done);
        SendEventMessage(done);
      } catch (const std::exception& e) {
        IMS_LOG(1, "%s: query %d not completed: %s", "ProcessAres", queryId, e.what());
      }
    }).detach();
  } catch (const std::system_error& e) {
    // No worker: the channel is ours to end, and the query fails at once.
    IMS_LOG(1, "%s: no worker thread: %s", METHOD_NAME, e.what());
    ares_destroy(channel);
    mQueries.erase(queryId);
    return false;
  }
  return true;
}

AsyncResult* DnsManager::ProcessAres(ares_channel channel, int queryId) {
  // poll rather than select: the channel's sockets may get any number the process has free,
  // also one at or above FD_SETSIZE.
  for (;;) {
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    const int bits = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
    pollfd fds[ARES_GETSOCK_MAXNUM];
    nfds_t count = 0;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      short events = 0;
      if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
      if (events) fds[count++] = pollfd{sockets[i], events, 0};
    }
    if (count == 0) break;
    timeval tv{};
    const timeval* wait = ares_timeout(channel, nullptr, &tv);
    const int ms =
        wait ? static_cast<int>(wait->tv_sec * 1000 + (wait->tv_usec + 999) / 1000) : -1;
    const int ready = ::poll(fds, count, ms);
    if (ready < 0 && errno != EINTR) {
      IMS_LOG(1, "%s: Poll Failed.", METHOD_NAME);
    }
    if (ready <= 0) {
      ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // timeouts and retries
      continue;
    }
    for (nfds_t k = 0; k < count; ++k) {
      const short got = fds[k].revents;
      if (!got) continue;
      const bool readable = got & (POLLIN | POLLERR | POLLHUP | POLLNVAL);
      ares_process_fd(channel, readable ? fds[k].fd : ARES_SOCKET_BAD,
                      (got & POLLOUT) ? fds[k].fd : ARES_SOCKET_BAD);
    }
  }
  IMS_LOG(2, "%s: destroy channel(%p) queryid(%d)", METHOD_NAME, static_cast<void*>(channel),
          queryId);
  ares_destroy(channel);
  return new AsyncResult(queryId, nullptr, nullptr, 0);
}

int DnsManager::ProcessDnsQueryDone(AsyncResult* result) {
  int queryId = 0;
  if (result) {
    queryId = result->mResult;
    IMS_LOG(2, "%s: ProcessDnsQueryDone queryId=%d", METHOD_NAME, queryId);
  } else {
    IMS_LOG(2, "%s: ProcessDnsQueryDone no queryId", METHOD_NAME);
  }
  auto it = mQueries.find(queryId);
  if (it == mQueries.end()) return 0;
  Query query = std::move(it->second);
  mQueries.erase(it);
  DnsHelper* helper = query.helper.get();

  std::string host = helper->GetHost();
  std::list<std::string> addresses = helper->GetIpAddrList();
  const int port = helper->GetPort();
  mCurrentHandle = helper->GetHandle();
  Handler* replyTo = helper->GetReplyTo();

  const std::string first = addresses.empty() ? std::string() : addresses.front();
  IMS_LOG(2, "%s: check IPv4 fallback: \"%s\"", METHOD_NAME, first.c_str());
  const std::string& family = helper->GetFamily();
  if (first.empty() && (family.empty() || family == "IPV4V6") &&
      helper->GetAddressFamily() == AF_INET6) {
    IMS_LOG(2, "%s: perform IPv4 fallback", METHOD_NAME);
    // The retry keeps the reply handler's identity as taken with the first query.
    RetryForIpV4(helper, query.replyToId);
    query.helper.reset();
    return -1;
  }

  query.helper.reset();
  IMS_LOG(2, "%s: host:%s ip:%s port:%d handle:%d", METHOD_NAME, host.c_str(), first.c_str(),
          port, mCurrentHandle);
  DnsResponse response(kDnsResponseNotifyId, mCurrentHandle, host, addresses, port);
  if (replyTo) {
    Deliver(&response, replyTo, query.replyToId);
  } else {
    NotifyDnsResponse(new DnsResponse(response));
    if (mRoot) mRoot->OnNotify(&response);
  }
  return 0;
}

int DnsManager::PerformIpV4Fallback(DnsHelper* helper) {
  if (!helper) return -1;
  return RetryForIpV4(helper, ScheduledIdentity(helper->GetReplyTo()));
}

int DnsManager::RetryForIpV4(DnsHelper* helper, unsigned int replyToId) {
  IMS_LOG(2, "%s: host:%s handle:%d", METHOD_NAME, helper->GetHost().c_str(),
          helper->GetHandle());
  Handler* replyTo = helper->GetReplyTo();
  auto retry = std::make_shared<DnsHelper>(helper, "IPV4");
  if (StartQuery(retry, replyToId)) return 0;
  IMS_LOG(2, "%s: Ares Channel is empty!", METHOD_NAME);
  std::list<std::string> none;
  DnsResponse response(kDnsResponseNotifyId, helper->GetHandle(), helper->GetHost(), none, 0);
  if (replyTo) {
    Deliver(&response, replyTo, replyToId);
  } else {
    NotifyDnsResponse(new DnsResponse(response));
    if (mRoot) mRoot->OnNotify(&response);
  }
  return -1;
}

void DnsManager::Deliver(DnsResponse* response, Handler* replyTo, unsigned int replyToId) {
  auto* copy = new DnsResponse(*response);
  copy->AddRef();
  // Built with the identity taken at query time: the scheduler drops it when that handler
  // has gone, and never reads the pointer then.
  SendEventMessage(new EventMessage(replyTo, replyToId, EVENT_DNS_INTERNAL_RESPONSE, copy, 0));
}

int DnsManager::RegisterForDnsResponse(Handler* handler, int event) {
  return mDnsResponseRegistrant.Register(handler, event);
}

void DnsManager::NotifyDnsResponse(Object* response) {
  mDnsResponseRegistrant.Notify(response, 0);
}
