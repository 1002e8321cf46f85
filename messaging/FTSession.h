#pragma once
// One RCS file transfer: the INVITE dialog that negotiates an MSRP session with a file
// selector (RFC 5547), the file sent or received over it, and the dialog's end. Eight states;
// the host is told of the start, the establishment, the progress and the end.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "messaging/BaseIMSession.h"
#include "messaging/FtFileSelector.h"
#include "messaging/ImSessionRecords.h"
#include "runtime/records/MessagingRecords.h"

class IMManager;
class IMMsgCreator;
namespace msrp {
class MsrpIncomingSendRequest;
class MsrpSendRequestProgress;
}  // namespace msrp

class FTSession : public BaseIMSession {
 public:
  enum StateKey {
    INITIAL = 0,
    UAC_STARTING = 1,
    UAS_STARTING = 2,
    UAC_STARTED = 3,
    UAS_STARTED = 4,
    ESTABLISHED = 5,
    CLOSING = 6,
    CLOSED = 7,
  };

  FTSession(const std::string& sessionKey, int profileHandle, IMManager* manager, ZelIms* root);
  ~FTSession() override;

  // The host's records carry sizes in 32 bits: a larger transfer is refused at its start.
  static constexpr int64_t MAX_TRANSFER_SIZE = 0x7fffffff;

  void Release() override;
  void OpenMsrpSession() override;

  const std::string& GetSessionKey() const { return mSessionKey; }
  // The key of the state in force; -1 before the first event.
  int GetStateKey() const;
  int64_t GetTotal() const { return mTotal; }
  int64_t GetTransferred() const { return mTransferred; }
  int GetRefreshTimerId() const { return mRefreshTimerId; }
  bool IsReceiveMode() const { return mReceiveMode; }
  const FtFileSelector& GetFileSelector() const { return mFileSelector; }

  // Session timer (RFC 4028) of the dialog, read from a received request or response.
  void HandleSessionExpireRequest(resip::SipMessage* request);
  void HandleSessionExpireResponse(resip::SipMessage* response);
  // The delay before event EVENT_REFRESH_TIMER for that interval (seconds) and role.
  static int RefreshDelayMs(int interval, bool isRefresher);
  void StartRefreshTimer(int interval, bool isRefresher);
  void CancelRefreshTimer();
  void HandleRefreshTimer(bool isRefresher);

  // The bytes [start, end] (1-based, RFC 5547 file-range) that move; the whole file without
  // a usable range.
  static void TransferRange(const FtFileSelector& selector, int64_t* start, int64_t* end);

  class BaseFtState : public BaseState {
   public:
    explicit BaseFtState(FTSession* session) : BaseState(session), mSession(session) {}
    // Host cancel refused, deregistration closes silently, the rest to the base.
    int ProcessEvent(EventMessage& message) override;

   protected:
    FTSession* mSession;
  };
  class InitialState;
  class UacStartingState;
  class UasStartingState;
  class StartedState;
  class UacStartedState;
  class UasStartedState;
  class EstablishedState;
  class ClosingState;
  class ClosedState;

 private:
  friend struct FtSessionProbe;  // tests
  friend class InitialState;
  friend class UacStartingState;
  friend class UasStartingState;
  friend class StartedState;
  friend class UacStartedState;
  friend class UasStartedState;
  friend class EstablishedState;
  friend class ClosingState;
  friend class ClosedState;

  // Outgoing transfer.
  int StartSession(Request* request);
  int FailStart(Request* request);
  int SendInvite(FtStartSessionData* data, resip::Contents* body);
  std::unique_ptr<resip::Contents> MakeThumbnailContents(const std::string& id,
                                                         const FtPayload& payload);
  void SendCancel(const ReasonHdr& reason);
  void CreateOutgoingDialog(resip::SipMessage* response);
  int Process200OkResponse(resip::SipMessage* response);
  int ProcessErrorResponse(resip::SipMessage* response);
  // The BYE reason of a host cancel: a decline (603) ends the session as completed.
  static ReasonHdr CancelReason(Request* request);

  // Incoming transfer.
  int OnInviteReceived(std::unique_ptr<resip::SipMessage> invite);
  // The part of that type of a multipart/mixed body, or the body itself; null otherwise.
  static resip::Contents* GetContents(resip::SipMessage* msg, const std::string& type,
                                      const std::string& subType);
  resip::Contents* GetThumbnailContents(resip::SipMessage* invite);
  std::string StoreThumbnail(resip::Contents* part);
  int AcceptSession(Request* request);
  void RejectSession(Request* request);
  void StartRetransmissionTimer(int code, int interval);
  void CancelRetransmissionTimer(int code, bool all);
  void HandleRetransmissionTimer(int code);
  void HandleRetransmissionMaxTimeout(int code);
  // Ends a session whose 2xx is not acknowledged yet: one BYE, after the ACK or the give-up.
  void EndAfterAck(const ReasonHdr& reason);
  void OnAckReceived();

  // Over MSRP.
  void StartFileTransfer();
  void HandleMsrpTransferProgress(msrp::MsrpSendRequestProgress* progress);
  void HandleMsrpReceiveComplete(msrp::MsrpIncomingSendRequest* request);
  void HandleReinviteReceived(resip::SipMessage* invite);
  void SendUpdateResp(resip::SipMessage* update);
  // A second host cancel while one is held: the earlier one is answered as refused.
  void HoldCancelRequest(Request* request);

  // Both directions.
  void OnCancelReceived(std::unique_ptr<resip::SipMessage> cancel);
  // The peer's BYE before the transfer ran: the host is told, the BYE answered, Closed.
  void OnByeBeforeTransfer(std::unique_ptr<resip::SipMessage> bye);
  void SendByeResponse(resip::SipMessage* bye, int status);
  // Our response to the received INVITE: built once per status code, resent as built.
  void SendInviteResponse(int code, const WarningHdr& warning);

  // Host records.
  void AnswerClose(Request* request, int result);
  void NotifyClosed(ImError error, const ReasonHdr& reason);
  void NotifyProgress(FtProgressNotify::State state, ImError error, const WarningHdr& warning,
                      const ReasonHdr& reason);
  // SIP sending within the dialog; BYE first moves the local CSeq on.
  void SendBye(const ReasonHdr& reason);
  void Send(const resip::SipMessage& msg);
  void TransitionTo(int key) { mStateMachine.TransitionTo(key); }

  std::string mSessionKey;
  FtFileSelector mFileSelector;
  IMMsgCreator* mMsgCreator = nullptr;
  FtSessionParam mSessionParam;
  FtPayload mPayload;
  std::string mSpamFrom;
  std::string mSpamTo;
  std::string mSpamDateTime;
  std::string mReceivePath;
  bool mReceiveMode = false;
  bool mOutgoing = false;  // this side sent the INVITE
  bool mAnswered = false;  // our 2xx to the peer's INVITE went out
  bool mWaitingAck = false;
  std::unique_ptr<ReasonHdr> mPendingBye;
  std::string mThumbnailName;
  std::string mThumbnailPath;
  int mThumbnailSize = 0;
  // Sizes are kept in 64 bits; the host's records carry 32.
  int64_t mTotal = 0;
  int64_t mTransferred = 0;
  bool mIsConferenceSession = false;
  Request* mCancelRequest = nullptr;
  int mRefreshTimerId = -1;
  // Status code to (timer identifier, interval in ms), and to the give-up timer.
  std::map<int, std::pair<int, int>> mRetransmissionTimers;
  std::map<int, int> mRetransmissionMaxTimers;
  std::map<int, std::unique_ptr<resip::SipMessage>> mSentResponses;
  std::unique_ptr<char[]> mThumbnailBuffer;
};
