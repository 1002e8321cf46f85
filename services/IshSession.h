#pragma once
// One image share: one picture sent as one MSRP message over a session set up with INVITE
// during a call. The sending side starts on the host's start request; the receiving side
// offers the picture to the host on the INVITE and waits for its accept (with the path to
// store it at) or reject. Seven states; the host is told of the offer, the establishment,
// the progress and the end.
#include <memory>
#include <string>

#include "messaging/BaseIMSession.h"
#include "messaging/FtFileSelector.h"
#include "msgcreator/IshMsgCreator.h"
#include "runtime/records/ShareRecords.h"
#include "services/CshManager.h"
#include "services/CshSessionSteps.h"

class IshManager;
class StartIshSession;

namespace msrp {
class MsrpIncomingResponse;
}
namespace resip {
class SdpContents;
}

class IshSession : public BaseIMSession,
                   private CshSessionSteps<IshSession, StartIshSession> {
 public:
  enum StateKey {
    INITIAL = 0,
    UAC_STARTING = 1,
    UAS_STARTING = 2,
    STARTED = 3,
    ESTABLISHED = 4,
    CLOSING = 5,
    CLOSED = 6,
  };
  static constexpr int EVENT_TIMER = 110;
  static constexpr int EVENT_START_TRANSFER = 1001;
  static constexpr int CANCEL_TIMER_MS = 20000;
  static constexpr int NOTIFY_INCOMING = 16001;
  static constexpr int NOTIFY_ESTABLISHED = 16002;
  static constexpr int NOTIFY_TERMINATED = 16003;
  static constexpr int NOTIFY_PROGRESS = 16004;

  IshSession(int handle, IshManager* manager, ZelIms* root);
  ~IshSession() override;

  void Release() override;
  void OpenMsrpSession() override;

  int GetSessionId() const { return mSessionId; }
  // The key of the state in force; -1 before the first event.
  int GetStateKey() const { return mStateMachine.GetCurrentKey(); }
  bool IsReceiver() const { return mIsReceiver; }
  int GetFileSize() const { return mFileSize; }
  int GetTransferred() const { return mTransferred; }
  const std::string& GetTransferId() const { return mTransferId; }
  const FtFileSelector& GetFileSelector() const { return mFileSelector; }
  int GetTimerId() const { return mTimerId; }

  // The text after the last "/" of the path; "noname.jpg" without any "/".
  static std::string GetNameFromFilePath(const std::string& path);
  // The first fingerprint the SDP gives its MSRP medium: media level, else session level.
  static std::string GetRemoteFingerprint(resip::SdpContents* sdp);

  class BaseState;
  class InitialState;
  class UacStartingState;
  class UasStartingState;
  class StartedState;
  class EstablishedState;
  class ClosingState;
  class ClosedState;

 private:
  using Steps = CshSessionSteps<IshSession, StartIshSession>;
  friend Steps;
  friend struct IshSessionProbe;  // tests
  friend class BaseState;
  friend class InitialState;
  friend class UacStartingState;
  friend class UasStartingState;
  friend class StartedState;
  friend class EstablishedState;
  friend class ClosingState;
  friend class ClosedState;

  int StartSession(StartIshSession* record);
  int OnInviteReceived(SipMessagePtr invite);
  // The INVITE transaction's messages, sent alike by both shares.
  using Steps::SendInvite;
  using Steps::SendCancel;
  using Steps::SendAck;
  using Steps::SendInviteResponse;
  void SendBye();
  void SendByeResp(resip::SipMessage* bye);
  void SendCancelResp(resip::SipMessage* cancel);
  // The peer's CANCEL of its INVITE: answered, the INVITE answered 487, the host told; the
  // share closes.
  void EndOnCancel(resip::SipMessage* cancel);
  // The peer's BYE answered; a transfer not complete is reported to the host as ended.
  void AnswerBye(resip::SipMessage* bye);
  // The MSRP side failed once the dialog was up: the peer gets a BYE, the host the notice.
  void EndOnMsrpFailure(CshError error);
  void HandleMsrpConnected(bool connected);
  void HandleStartMediaResponse(msrp::MsrpIncomingResponse* response);
  void StartFileTransfer();
  void NotifySessionTerminated(CshError error);
  void NotifyEstablished();
  void NotifyProgress(int total, int transferred);
  void CreateIncomingDialog(resip::SipMessage* invite);
  void CreateOutgoingDialog(resip::SipMessage* invite, resip::SipMessage* response);
  // From Steps: StartOnRequest, Refuse, Answer, AnswerHeld, StartTimer, CancelTimer.
  void TransitionTo(int key) { mStateMachine.TransitionTo(key); }

  IshManager* mIshManager;
  int mTimerId = -1;
  int mCancelTimerMs = CANCEL_TIMER_MS;
  int mSessionId;
  std::string mTransferId;
  FtFileSelector mFileSelector;
  IshMsgCreator mMsgCreator;
  bool mIsReceiver = false;
  int mFileSize = 0;
  int mTransferred = 0;
  int mInviteTimerMs = 0;
};
