#pragma once
// Presence publication and subscriptions of every profile: one PublishSession per profile
// handle, one presence SubscribeSession per (handle, subscription identifier). It makes the
// sessions on the host's first request, hands them the requests and deletes them when they
// end or their registration goes. It sends no SIP itself. Scheduler thread only.
#include <map>
#include <string>
#include <utility>

#include "runtime/PayloadData.h"
#include "ua/BaseManager.h"

class EventMessage;
class PublishSession;
class Request;
class SubscribeSession;
class ZelIms;

class PresenceManager : public BaseManager {
 public:
  // A registration of a profile has ended (payload PrimitiveData<int>, the handle).
  static constexpr int EVENT_DEREGISTERED = 300;

  explicit PresenceManager(ZelIms* root);
  // The maps' nodes only: the sessions live until the process ends.
  ~PresenceManager() override;

  int Initialize() override;
  int Finalize() override;
  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "PRESENCE-MGR"; }
  bool ProcessSipMessage(resip::SipMessage* msg) override;

  int TryPublish(Request* request);
  int TryUnpublish(Request* request);
  int TrySubscribe(Request* request);
  int TryUnsubscribe(Request* request);
  PublishSession* AllocatePublishSession(int handle);
  PublishSession* FindPublishSession(int handle);
  SubscribeSession* AllocateSubscribeSession(int handle, std::string subscriptionId);
  SubscribeSession* FindSubscribeSession(int handle, std::string subscriptionId);
  int ProcessTerminatedPublishSession(PrimitiveData<int>* handle);
  int ProcessTerminatedSubscribeSession(PairData<int, std::string>* key);
  // Removes every session from the scheduler and deletes it.
  void FreeMaps();

  size_t PublishSessionCount() const { return mPublishSessions.size(); }
  size_t SubscribeSessionCount() const { return mSubscribeSessions.size(); }

 private:
  // A refusal the manager answers itself: value -1, failure, the reason.
  void Refuse(Request* request, int reason);
  // The failure a session answers for a handle without profile.
  void RefuseForHandle(Request* request, int handle);

  std::map<int, PublishSession*> mPublishSessions;
  std::map<std::pair<int, std::string>, SubscribeSession*> mSubscribeSessions;
};
