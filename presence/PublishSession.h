#pragma once
// One publication (SIP PUBLISH, RFC 3903) of a profile: the device's presence document for the
// presence manager, or the dialog state of its calls for the call manager. The host's request is
// answered as soon as it is accepted; each answer of the network reaches the host as a
// PresencePublishStatus. Refreshes carry the entity tag and run on an alarm-backed timer.
// Scheduler thread only.
#include <memory>

#include "msgcreator/PublishMsgCreator.h"
#include "presence/PublishDialog.h"
#include "runtime/PayloadData.h"
#include "runtime/StateMachine.h"
#include "ua/BaseSession.h"

class BaseManager;
class EventMessage;
class Request;
class ZelIms;

namespace resip {
class SipMessage;
}

class PublishSession : public BaseSession {
 public:
  // State keys.
  static constexpr int STATE_INITIAL = 0;
  static constexpr int STATE_CONNECTING = 1;
  static constexpr int STATE_CONNECTED = 2;
  static constexpr int STATE_DISCONNECTING = 3;

  // Events (100 is a SIP message from the stack bridge). Payload of 201, 202 and 205: the
  // host's request; of 203: the local CSeq when the refresh was scheduled.
  static constexpr int EVENT_TRY_PUBLISH = 201;
  static constexpr int EVENT_TRY_UNPUBLISH = 202;
  static constexpr int EVENT_TRY_REPUBLISH = 203;
  // To the presence manager, with the profile handle: the session may go.
  static constexpr int EVENT_PUBLISH_TERMINATED = 204;
  static constexpr int EVENT_TRY_PUBLISH_DIALOG = 205;

  // A refresh answered 400 is sent again this many times (operator 2) before it is reported.
  static constexpr int kMaxBadRequestRetries = 4;

  class PublishState : public State {
   public:
    ~PublishState() override;
    virtual void SetSession(PublishSession* session) { mSession = session; }
    virtual int TransitionTo(int key);
    virtual void SendSipMsg(const resip::SipMessage& msg);
    virtual int Process200OkResponse(resip::SipMessage* response);
    virtual int ProcessErrorMsg(resip::SipMessage* response);

    int TryPublish(Request* request, PublishType type);
    int TryRepublish(PrimitiveData<int>* payload);
    int TryUnpublish(Request* request);
    void UpdateDialog(resip::SipMessage* response);
    int ProcessSipMessageAndNotify(resip::SipMessage* response, int notifyId);

   protected:
    PublishSession* mSession = nullptr;
  };

  class PublishInitial : public PublishState {
   public:
    const char* GetName() override { return "PublishInitial"; }
    int ProcessEvent(EventMessage& message) override;
    void Enter() override;
  };

  class PublishConnecting : public PublishState {
   public:
    const char* GetName() override { return "PublishConnecting"; }
    int ProcessEvent(EventMessage& message) override;
    int Process200OkResponse(resip::SipMessage* response) override;
    int ProcessErrorMsg(resip::SipMessage* response) override;
  };

  class PublishConnected : public PublishState {
   public:
    const char* GetName() override { return "PublishConnected"; }
    int ProcessEvent(EventMessage& message) override;
    void Enter() override;
    int ProcessErrorMsg(resip::SipMessage* response) override;
  };

  class PublishDisconnecting : public PublishState {
   public:
    const char* GetName() override { return "PublishDisconnecting"; }
    int ProcessEvent(EventMessage& message) override;
    int Process200OkResponse(resip::SipMessage* response) override;
    int ProcessErrorMsg(resip::SipMessage* response) override;
  };

  PublishSession(int profileHandle, BaseManager* owner, ZelIms* root);
  ~PublishSession() override;

  int Initialize() override;
  int Finalize() override;
  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "PUBLISH-SESSION"; }

  int ScheduleRepublishMsg();
  // The new timer's alarm identifier, or -1 when none could be armed (0 seconds).
  int ScheduleRepublishMsg(int seconds);
  // Seconds before the refresh of a publication granted for `expires` seconds.
  int CalculateRefreshTime(int expires);
  // Tells the owner that this publication is over; the owner deletes the session.
  void Release();

  // Read by tests and the owner.
  int GetStateKey() const;
  PublishDialog& GetDialog() { return mPublishDialog; }
  int GetRepublishTimerId() const { return mRepublishTimerId; }
  bool IsRefresh() const { return mIsRefresh; }

 private:

  StateMachine mStateMachine;
  PublishDialog mPublishDialog;
  int mRepublishTimerId = -1;
  bool mIsRefresh = false;
  int mNotifyId = 0;
  int mBadRequestRetries = 0;
};
