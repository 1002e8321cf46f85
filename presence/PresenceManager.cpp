/*
 * Routes the host's presence requests to the session that serves them. HandleEvent picks a Try
 * method by event number; that method checks the request's record, finds or makes the session in
 * one of the two maps, and sends the same request on to it, after which the session answers the
 * host. What fails before that hand-over is answered here, through Refuse or RefuseForHandle. End
 * events come back through HandleEvent too and take the session out of its map and out of the
 * scheduler before deleting it. The maps hold the owning pointers.
 */
#include "presence/PresenceManager.h"

#include <memory>
#include <vector>

#include "presence/PublishSession.h"
#include "presence/SubscribeSession.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/UnservedRequest.h"
#include "runtime/ZelIms.h"
#include "runtime/records/PresenceRecords.h"

namespace {

// Null both for a null request and for a request whose record has another type, so callers cover
// both cases with one test.
template <typename Record>
Record* RecordOf(Request* request) {
  return request ? dynamic_cast<Record*>(request->GetData()) : nullptr;
}

}  // namespace

PresenceManager::PresenceManager(ZelIms* root) : BaseManager(root) {}

PresenceManager::~PresenceManager() = default;

int PresenceManager::Initialize() {
  if (BaseManager::Initialize() != 0) return -1;
  // Brings EVENT_DEREGISTERED to HandleEvent, which lets a publish session go together with the
  // registration of its handle.
  RegisterForDeRegiEvent(this, EVENT_DEREGISTERED);
  return 0;
}

int PresenceManager::Finalize() { return BaseManager::Finalize(); }

bool PresenceManager::ProcessSipMessage(resip::SipMessage*) {
  IMS_LOG(2, "%s:%s()", GetName(), "ProcessSipMessage");
  return false;
}

// The known events return true even when the Try or Process method failed: a refusal has by then
// been answered to the host, so the int results are not looked at here.
bool PresenceManager::HandleEvent(EventMessage& message) {
  IMS_LOG(2, "%s:%s():", GetName(), "HandleEvent");
  // Null for end events and SIP messages, whose payloads have other types; the end-event cases
  // cast the payload again for themselves.
  Request* request = dynamic_cast<Request*>(message.GetPayload());
  switch (message.GetWhat()) {
    case 100: {
      // Ownership moves out of the event, so the SIP message is freed when this case returns.
      std::unique_ptr<Object> payload = message.TakeOwnedPayload();
      std::unique_ptr<resip::SipMessage> msg = TransactionUserHandler::MoveSipMessage(payload);
      ProcessSipMessage(msg.get());
      return true;
    }
    case SubscribeSession::EVENT_TRY_SUBSCRIPTION:
      TrySubscribe(request);
      return true;
    case SubscribeSession::EVENT_TRY_DESUBSCRIPTION:
      TryUnsubscribe(request);
      return true;
    case SubscribeSession::EVENT_PRESENCE_SUBSCRIPTION_ENDED:
      ProcessTerminatedSubscribeSession(
          dynamic_cast<PairData<int, std::string>*>(message.GetPayload()));
      return true;
    case PublishSession::EVENT_TRY_PUBLISH:
      TryPublish(request);
      return true;
    case PublishSession::EVENT_TRY_UNPUBLISH:
      TryUnpublish(request);
      return true;
    case PublishSession::EVENT_PUBLISH_TERMINATED:
    // Both events carry the handle in the same payload type and so share one release path. If both
    // arrive for one handle, the second finds no session and changes nothing.
    case EVENT_DEREGISTERED:
      ProcessTerminatedPublishSession(dynamic_cast<PrimitiveData<int>*>(message.GetPayload()));
      return true;
    default:
      return IgnoreUnknownEvent(mRoot, GetName(), message);
  }
}

void PresenceManager::Refuse(Request* request, int reason) {
  // A null request reaches this point when a Try method was called with one: RecordOf gives null,
  // the method refuses, and there is nobody to answer.
  if (!request || !mRoot) return;
  mRoot->OnResponse(request, static_cast<unsigned int>(-1), GeneralRespData::FAILURE,
                    static_cast<GeneralRespData::GeneralReason>(reason));
}

void PresenceManager::RefuseForHandle(Request* request, int handle) {
  if (!request || !mRoot) return;
  // Unlike Refuse, this passes the real handle and a state error, which is the form PublishSession
  // gives its own failures.
  mRoot->OnResponse(request, static_cast<unsigned int>(handle), GeneralRespData::FAILURE,
                    GeneralRespData::REASON_STATE_ERROR);
}

// A result of 0 says that the request was handed to the session, not that anything was published;
// the session reports that later.
int PresenceManager::TryPublish(Request* request) {
  IMS_LOG(2, "%s:%s()", GetName(), "TryPublish");
  auto* data = RecordOf<PresencePublishData>(request);
  if (!data) {
    IMS_LOG(1, "%s:%s():%s", GetName(), "TryPublish", "data is null");
    Refuse(request, GeneralRespData::REASON_NOT_AVAILABLE);
    return -1;
  }
  // Answered as the session would, but without making one: nothing would ever release it.
  if (GetUserProfile(data->mHandle) == nullptr) {
    IMS_LOG(1, "%s:%s():%s", GetName(), "TryPublish", "profile not found");
    RefuseForHandle(request, data->mHandle);
    return -1;
  }
  // A second publish for the same handle gets the existing session, in whatever state it is, and
  // that state decides whether the request is accepted.
  PublishSession* session = AllocatePublishSession(data->mHandle);
  if (!session) {
    IMS_LOG(1, "%s:%s():%s", GetName(), "TryPublish", "session allocation failed");
    Refuse(request, GeneralRespData::REASON_NOT_AVAILABLE);
    return -1;
  }
  if (SendEventMessage(CreateEventMessage(session, PublishSession::EVENT_TRY_PUBLISH, request)) != 0) {
    IMS_LOG(1, "%s:%s():%s", GetName(), "TryPublish", "send message failed");
    Refuse(request, GeneralRespData::REASON_STATE_ERROR);
    return -1;
  }
  return 0;
}

int PresenceManager::TryUnpublish(Request* request) {
  IMS_LOG(2, "%s:%s()", GetName(), "TryUnpublish");
  auto* data = RecordOf<PresencePublishData>(request);
  // Looks up without creating, since a handle without a session has nothing to withdraw. Null also
  // stands for a missing record, and the log line below tells the two apart.
  PublishSession* session = data ? FindPublishSession(data->mHandle) : nullptr;
  if (!session) {
    IMS_LOG(1, "%s:%s():%s", GetName(), "TryUnpublish", data ? "not existing session" : "data is null");
    Refuse(request, GeneralRespData::REASON_NOT_AVAILABLE);
    return 0;
  }
  if (SendEventMessage(CreateEventMessage(session, PublishSession::EVENT_TRY_UNPUBLISH, request)) !=
      0) {
    IMS_LOG(1, "%s:%s():%s", GetName(), "TryUnpublish", "send message failed");
    Refuse(request, GeneralRespData::REASON_STATE_ERROR);
    return -1;
  }
  return 0;
}

int PresenceManager::TrySubscribe(Request* request) {
  IMS_LOG(2, "%s:%s()", GetName(), "TrySubscribe");
  // The record type differs from that of the publish requests, so a publish record sent under this
  // event is refused as missing data.
  auto* data = RecordOf<PresenceSubscribeData>(request);
  if (!data) {
    IMS_LOG(1, "%s:%s():%s", GetName(), "TrySubscribe", "data is null");
    Refuse(request, GeneralRespData::REASON_NOT_AVAILABLE);
    return -1;
  }
  // Tested before the allocation for the same reason as in TryPublish: a refused handle must not
  // leave a session in the map.
  if (GetUserProfile(data->mHandle) == nullptr) {
    IMS_LOG(1, "%s:%s():%s", GetName(), "TrySubscribe", "profile not found");
    RefuseForHandle(request, data->mHandle);
    return -1;
  }
  // The identifier is part of the key, so one profile can hold several subscriptions: handle 1
  // with "a" and handle 1 with "b" are two sessions, while a repeat of handle 1 with "a" reuses
  // the first.
  SubscribeSession* session = AllocateSubscribeSession(data->mHandle, data->mSubscriptionId);
  if (!session) {
    IMS_LOG(1, "%s:%s():%s", GetName(), "TrySubscribe", "session allocation failed");
    Refuse(request, GeneralRespData::REASON_NOT_AVAILABLE);
    return -1;
  }
  if (SendEventMessage(
          CreateEventMessage(session, SubscribeSession::EVENT_TRY_SUBSCRIPTION, request)) != 0) {
    IMS_LOG(1, "%s:%s():%s", GetName(), "TrySubscribe", "send message failed");
    Refuse(request, GeneralRespData::REASON_STATE_ERROR);
    return -1;
  }
  return 0;
}

int PresenceManager::TryUnsubscribe(Request* request) {
  IMS_LOG(2, "%s:%s()", GetName(), "TryUnsubscribe");
  auto* data = RecordOf<PresenceSubscribeData>(request);
  // Both parts of the key must match the earlier subscribe request; the same handle with another
  // identifier finds nothing and is refused.
  SubscribeSession* session = data ? FindSubscribeSession(data->mHandle, data->mSubscriptionId) : nullptr;
  if (!session) {
    IMS_LOG(1, "%s:%s():%s", GetName(), "TryUnsubscribe",
            data ? "not existing session" : "data is null");
    Refuse(request, GeneralRespData::REASON_NOT_AVAILABLE);
    return -1;
  }
  if (SendEventMessage(
          CreateEventMessage(session, SubscribeSession::EVENT_TRY_DESUBSCRIPTION, request)) != 0) {
    IMS_LOG(1, "%s:%s():%s", GetName(), "TryUnsubscribe", "send message failed");
    Refuse(request, GeneralRespData::REASON_STATE_ERROR);
    return -1;
  }
  return 0;
}

PublishSession* PresenceManager::AllocatePublishSession(int handle) {
  IMS_LOG(2, "%s:%s():profileHandle(%d)", GetName(), "AllocatePublishSession", handle);
  auto it = mPublishSessions.find(handle);
  if (it != mPublishSessions.end()) {
    IMS_LOG(2, "%s::%s() existing session found.", GetName(), "AllocatePublishSession");
    return it->second;
  }
  IMS_LOG(2, "%s:%s(): create new session.", GetName(), "AllocatePublishSession");
  auto* session = new PublishSession(handle, this, mRoot);
  mPublishSessions[handle] = session;
  // Done once, when the session is made. The early return above keeps an existing session from
  // being added to the scheduler a second time.
  if (EventScheduler* scheduler = GetEventScheduler()) scheduler->AddHandler(session);
  return session;
}

PublishSession* PresenceManager::FindPublishSession(int handle) {
  IMS_LOG(2, "%s:%s():profileHandle(%d)", GetName(), "FindPublishSession", handle);
  auto it = mPublishSessions.find(handle);
  if (it == mPublishSessions.end()) {
    IMS_LOG(2, "%s:%s(): failed to find.", GetName(), "FindPublishSession");
    return nullptr;
  }
  return it->second;
}

SubscribeSession* PresenceManager::AllocateSubscribeSession(int handle, std::string subscriptionId) {
  // The same key serves the lookup and the insertion, so the two cannot drift apart.
  const auto key = std::make_pair(handle, subscriptionId);
  auto it = mSubscribeSessions.find(key);
  if (it != mSubscribeSessions.end()) {
    IMS_LOG(2, "%s::%s() existing session found.", GetName(), "AllocateSubscribeSession");
    return it->second;
  }
  IMS_LOG(2, "%s:%s(): create new session. subscriptionId = %s", GetName(),
          "AllocateSubscribeSession", subscriptionId.c_str());
  auto* session = new SubscribeSession(handle, this, mRoot, SubscribeSession::TYPE_PRESENCE,
                                       subscriptionId);
  mSubscribeSessions[key] = session;
  if (EventScheduler* scheduler = GetEventScheduler()) scheduler->AddHandler(session);
  return session;
}

SubscribeSession* PresenceManager::FindSubscribeSession(int handle, std::string subscriptionId) {
  auto it = mSubscribeSessions.find(std::make_pair(handle, subscriptionId));
  if (it == mSubscribeSessions.end()) {
    IMS_LOG(2, "%s:%s(): failed to find.", GetName(), "FindSubscribeSession");
    return nullptr;
  }
  return it->second;
}

int PresenceManager::ProcessTerminatedPublishSession(PrimitiveData<int>* payload) {
  if (!payload) return -1;
  const int handle = payload->GetValue();
  IMS_LOG(2, "%s: handle=%d", GetName(), handle);
  PublishSession* session = FindPublishSession(handle);
  if (!session) {
    IMS_LOG(2, "%s:%s():%s%d", GetName(), "ProcessTerminatedPublishSession",
            "cannot find a session bind to ", handle);
    return -1;
  }
  // The scheduler is told while the object still exists, and the map entry goes before the delete,
  // so neither is left with a pointer to a freed session.
  if (EventScheduler* scheduler = GetEventScheduler()) scheduler->RemoveHandler(session);
  IMS_LOG(2, "%s:%s():%s", GetName(), "ProcessTerminatedPublishSession", "the session is released");
  mPublishSessions.erase(handle);
  delete session;
  return 0;
}

int PresenceManager::ProcessTerminatedSubscribeSession(PairData<int, std::string>* payload) {
  if (!payload) return -1;
  // The payload's value is the pair of handle and subscription identifier, which is exactly the
  // map's key.
  auto it = mSubscribeSessions.find(payload->GetValue());
  if (it == mSubscribeSessions.end()) {
    IMS_LOG(2, "%s:%s():%s", GetName(), "ProcessTerminatedSubscribeSession",
            "unable to find the session to release");
    return -1;
  }
  // Copied out first because erase invalidates the iterator.
  SubscribeSession* session = it->second;
  mSubscribeSessions.erase(it);
  if (EventScheduler* scheduler = GetEventScheduler()) scheduler->RemoveHandler(session);
  IMS_LOG(2, "%s:%s():%s", GetName(), "ProcessTerminatedSubscribeSession", "the session is released");
  delete session;
  return 0;
}

void PresenceManager::FreeMaps() {
  // Both session types are collected as Handler pointers and deleted through that base, which
  // relies on Handler having a virtual destructor.
  std::vector<Handler*> sessions;
  for (auto& entry : mPublishSessions) sessions.push_back(entry.second);
  for (auto& entry : mSubscribeSessions) sessions.push_back(entry.second);
  // The maps are emptied before the first delete, so a lookup made while sessions are going away
  // cannot return one that is already freed.
  mPublishSessions.clear();
  mSubscribeSessions.clear();
  EventScheduler* scheduler = GetEventScheduler();
  for (Handler* session : sessions) {
    // Without a scheduler the sessions are still deleted.
    if (scheduler) scheduler->RemoveHandler(session);
    delete session;
  }
}
