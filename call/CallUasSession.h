#pragma once
// The incoming leg of a call: the server side of one received INVITE (or re-INVITE). It owns
// the dialog its answer creates, sends every response to that INVITE with the copies kept for
// retransmission, and carries out the host's decisions about the call. Scheduler thread only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/records/CallTypes.h"

namespace resip {
class SipMessage;
class SdpContents;
}

class CallDialog;
class CallSession;
class ImsUserProfile;
class ReplyModifyCallType;

enum CALL_UAS_STATE : int {
  UAS_IDLE = 0,
  UAS_WAIT_PROGRESS = 1,
  UAS_REINVITE = 2,
  UAS_WAIT_PRACK_REQ = 3,
  UAS_WAIT_QOS = 4,
  UAS_WAIT_UPDATE_REQ = 5,
  UAS_WAIT_USER_ACCEPT = 6,
  UAS_WAIT_ACK = 7,
  UAS_WAIT_ACTIVATION_INVITE_REQ = 8,
  UAS_ESTABLISHED = 9,
  UAS_WAIT_USER_CONF = 10,
  UAS_CANCELED = 11,
  UAS_FAILED = 12,
};

class CallUasSession {
 public:
  // Built for the INVITE the session holds: a new dialog from it, or for a re-INVITE a copy of
  // the session's established dialog.
  explicit CallUasSession(CallSession* session);
  CallUasSession(const CallUasSession&) = delete;
  CallUasSession& operator=(const CallUasSession&) = delete;
  virtual ~CallUasSession();

  // State and checks.
  int GetState();
  static std::string GetStateName(CALL_UAS_STATE state);
  void SetState(CALL_UAS_STATE state);
  void SetRemoteSessionId(resip::SipMessage* msg);
  bool IsPrecondSupported(resip::SipMessage* msg);
  bool IsPrecondRequired(resip::SipMessage* msg);
  bool IsPrackRequired(resip::SipMessage* msg);
  bool IsPrackSupported(resip::SipMessage* msg);
  // The dialog's route set becomes the message's Record-Route list, when it has one.
  void UpdateRouteSet(resip::SipMessage* msg);
  CallDialog* GetDialog() const { return mDialog.get(); }
  resip::SipMessage* GetInvite() const { return mInvite.get(); }
  // A later INVITE of this leg (the activation re-INVITE) takes the place of the one answered:
  // it gets its own final response.
  void SetInvite(const resip::SipMessage& invite);

  // Responses. SendInviteResp answers mInvite (the request given, for 491): 0 when the
  // response went out, -1 when it was not sent. A code kept once is only resent unchanged,
  // and the INVITE gets at most one final response.
  virtual int SendInviteResp(int code, std::string reason, int callType, bool delayedOffer,
                             resip::SipMessage* request);
  virtual void NotifyRinging();
  int SendPrackResp(resip::SipMessage* prack);
  int SendUpdate(int callType);
  int SendUpdateResp(resip::SipMessage* update);
  int SendCancelResp(resip::SipMessage* cancel);

  // Host decisions: 0 done, 7 refused in this state, -1 refused (modification replies, end).
  virtual int OnProgressIncomingCall();
  virtual int OnAcceptCall(int callType);
  virtual int OnAcceptCall();
  virtual int OnRejectCall(int code, std::string reason);
  virtual int OnReplyModifyCall(ReplyModifyCallType* reply);
  virtual int OnRejectModifyCall(int callType);
  virtual int OnEndCall();

  // A message of this leg's transaction or dialog (INVITE, ACK, CANCEL); 0 when taken.
  virtual int OnSip(resip::SipMessage* message);
  // The bearer of a medium came up and the local preconditions of that medium are met.
  virtual void OnLocalPrecondMet(CallType mediaType);
  // A bearer wait of the medium expired; true when the session must be cleared.
  virtual bool onDbrTimeout(CallType mediaType);
  // The kept UPDATE is answered with the status as it is, before the caller gives it up.
  void OnKeptUpdateTimeout();

  // The leg's record.
  CALL_UAS_STATE mState = UAS_IDLE;
  int mFinalCode = 0;
  std::string mFinalReason;
  int mRequestedCallType = 0;
  bool mNoOfferInInvite = false;
  int mSavedAcceptCallType = -1;
  bool mVoiceDbrTimerOn = false;
  bool mVideoDbrTimerOn = false;
  std::unique_ptr<resip::SipMessage> mPendingUpdate;
  bool mInactiveOffer = false;
  bool mAnswerPending = false;
  bool mPrackRequired = false;
  bool mAfterUpdateWait = false;
  std::map<int, std::unique_ptr<resip::SipMessage>> mSentResponses;
  std::map<int, int> mRseqCodes;
  // mInvite has had its final response.
  bool mFinalSent = false;
  // A reliable provisional response carried our offer to the offerless INVITE.
  bool mOfferReliable = false;
  // Built for a re-INVITE of an established dialog.
  bool mReInviteLeg = false;
  // The call type of the accept whose downgrade UPDATE is outstanding (for its 491 retry).
  int mDowngradeAcceptCallType = -1;
  // Our UPDATE's offer awaits its final response: a peer's offer meanwhile gets 491.
  bool mUpdateOfferPending = false;
  // The session's timer that answers the kept UPDATE, -1 when none runs.
  int mKeptUpdateTimerId = -1;
  // The 180 that the session sends a little later goes reliably.
  bool mDelayed180Reliable = false;

  // Results a test sets per operation name ("OnEndCall" ...), used instead of the leg's own.
  std::map<std::string, int> mScripted;
  // What the leg sent or reported, one line per action ("180 ", "RINGING" ...).
  std::vector<std::string> mJournal;

 protected:
  bool Scripted(const std::string& op, int* result);
  ImsUserProfile* Profile();
  int Mno();
  bool PrecondInUse() const;
  bool WlanAccess();
  // The INVITE supports or requires 100rel: only then is a provisional response sent reliably.
  bool PeerTakes100rel();
  bool WaitsForVoiceBearerItself();
  // Composes an INVITE response and sends it; the composed copy in *sent when given.
  int ComposeAndSend(int code, const std::string& reason, resip::SdpContents* sdp, bool reliable,
                     bool callWaiting, bool answersOffer, int callType,
                     resip::SipMessage* request, std::unique_ptr<resip::SipMessage>* sent);
  int Send180(bool delayedOffer);
  int Send183(int callType, bool delayedOffer);
  int Send200(int callType, bool delayedOffer);
  int Send580();
  // Per-state handling of the caller's messages.
  void OnSip_Idle(resip::SipMessage* msg);
  void OnSip_WaitProgress(resip::SipMessage* msg);
  void OnSip_Reinvite(resip::SipMessage* msg);
  void OnSip_WaitUserAccept(resip::SipMessage* msg);
  void OnSip_WaitAck(resip::SipMessage* msg);
  void OnSip_WaitActivationInviteReq(resip::SipMessage* msg);
  void OnSip_WaitUserConf(resip::SipMessage* msg);
  void OnSip_WaitPrackReq(resip::SipMessage* msg);
  void OnSip_WaitQos(resip::SipMessage* msg);
  void OnSip_WaitUpdateReq(resip::SipMessage* msg);
  // Helpers of the handlers: the offer answered into the dialog's candidate (false when it
  // has none), the INVITE failed, the call cancelled, a PRACK or UPDATE answered by code.
  bool AnswerOffer(resip::SdpContents* offer, int* result = nullptr);
  void FailWith(int code, const std::string& reason = "");
  void CancelCall(resip::SipMessage* cancel);
  void RespondPrack(resip::SipMessage* prack, int code);
  void RespondUpdate(resip::SipMessage* update, int code, bool retryAfter = false);
  // The code of our reliable response that the PRACK names; 0 after answering 481 when it
  // names none.
  int AckedReliableCode(resip::SipMessage* prack);
  // A request the state does not take, answered: INVITE and UPDATE 500, PRACK 481.
  void RefuseUntaken(resip::SipMessage* msg);
  void StopProvisionalRetransmissions();
  void SendRingingThenWait();
  void AnswerKeptUpdate();
  void TakeLocalContact(const resip::SipMessage& response);

  CallSession* mCs;
  std::unique_ptr<CallDialog> mDialog;
  std::unique_ptr<resip::SipMessage> mInvite;
};
