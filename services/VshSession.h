#pragma once
// One video share: a one-way live video stream over RTP with an INVITE dialog of its own
// beside a call. The calling side sends its camera, the called side receives. A peer SDP
// that names its media host by a domain name is resolved first. Seven states (key 4 unused).
#include <memory>
#include <string>

#include "media/VideoSession.h"
#include "msgcreator/VshMsgCreator.h"
#include "runtime/StateMachine.h"
#include "runtime/records/ShareRecords.h"
#include "services/CshManager.h"
#include "services/CshSessionSteps.h"
#include "ua/BaseSession.h"

class CallDialog;
class DnsResponse;
class ImsUserProfile;
class Request;
class VshManager;

namespace resip {
class SdpContents;
}

class VshSession : public BaseSession,
                   private CshSessionSteps<VshSession, StartVshSession> {
 public:
  enum StateKey {
    INITIAL = 0,
    UAC_STARTING = 1,
    UAS_STARTING = 2,
    STARTED = 3,
    CLOSING = 5,
    CLOSED = 6,
    DNS_PROCESSING = 7,
  };
  static constexpr int EVENT_TIMER = 110;
  static constexpr int EVENT_VIDEO_STATE = 2000;
  static constexpr int CANCEL_TIMER_MS = 20000;
  static constexpr int NOTIFY_INCOMING = 17001;
  static constexpr int NOTIFY_STARTED = 17002;
  static constexpr int NOTIFY_TERMINATED = 17003;
  // Engine state codes of the RTP and RTCP time-outs.
  static constexpr int RTP_TIMEOUT = 20;
  static constexpr int RTCP_TIMEOUT = 21;

  // Null video: the device's video engine.
  VshSession(int handle, VshManager* manager, ZelIms* root, VideoInterface* video = nullptr);
  ~VshSession() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return mName; }

  int GetSessionId() const { return mSessionId; }
  int GetStateKey() const { return mStateMachine.GetCurrentKey(); }
  bool IsCallingSide() const { return mCallingSide; }
  const std::string& GetResolvedAddress() const { return mResolvedAddress; }
  CallDialog* GetDialog() const { return mDialog; }
  int GetTimerId() const { return mTimerId; }

  class BaseState;
  class InitialState;
  class UacStartingState;
  class UasStartingState;
  class StartedState;
  class ClosingState;
  class ClosedState;
  class DnsProcessingState;

 private:
  using Steps = CshSessionSteps<VshSession, StartVshSession>;
  friend Steps;
  friend struct VshSessionProbe;  // tests
  friend class BaseState;
  friend class InitialState;
  friend class UacStartingState;
  friend class UasStartingState;
  friend class StartedState;
  friend class ClosingState;
  friend class ClosedState;
  friend class DnsProcessingState;

  int StartSession(StartVshSession* record);
  int OnInviteReceived(SipMessagePtr invite);
  // The INVITE transaction's messages, sent alike by both shares.
  using Steps::SendInvite;
  void CreateOutgoingDialog(resip::SipMessage* invite, resip::SipMessage* response);
  void CreateIncomingDialog(resip::SipMessage* invite);
  using Steps::SendAck;
  using Steps::SendCancel;
  using Steps::SendInviteResponse;
  int AcceptSession();
  // 0, or -1 when the video engine refused (the share is then ended).
  int StartMedia();
  void StopMedia();
  void SendBye();
  void SendByeResp(resip::SipMessage& bye);
  void SendCancelResp(resip::SipMessage& cancel);
  // The peer's CANCEL of its INVITE: answered, the INVITE answered 487, the host told; the
  // share ends.
  void EndOnCancel(resip::SipMessage& cancel);
  // The peer's BYE: answered, the host told; the share ends.
  void EndOnBye(resip::SipMessage& bye);
  void Release();
  // The remote SDP's session connection address is an IP literal.
  bool RemoteAddressIsIp();
  // Posts the host lookup of the remote SDP's connection address; false when none could go.
  bool StartDnsQuery();
  void HandleDnsResponse(DnsResponse* response);
  // The media could not start: the share ends as a refused one.
  void FailMedia();

  void Notify(int id, CshError error);
  // From Steps: StartOnRequest, Refuse, Answer, AnswerHeld, StartTimer, CancelTimer.
  void TransitionTo(int key) { mStateMachine.TransitionTo(key); }

  StateMachine mStateMachine;
  CallDialog* mDialog = nullptr;
  int mTimerId = -1;
  int mCancelTimerMs = CANCEL_TIMER_MS;
  std::string mResolvedAddress;
  Request* mRequest = nullptr;
  int mSessionId;
  char mName[30] = {};
  ImsUserProfile* mProfile;
  VshMsgCreator mMsgCreator;
  VideoSession mVideoSession;
  int mReceiver = -1;
  bool mCallingSide = false;
  SipMessagePtr mInvite;
  // The final response that made the outgoing dialog: what the ACK acknowledges.
  SipMessagePtr mFinalResponse;
  VshManager* mVshManager;
  int mInviteTimerMs = 0;
  bool mReleased = false;
};
