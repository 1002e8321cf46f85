#pragma once
// The incoming leg of a call: answers the INVITE the session took with plain responses as the
// host asks (progress, accept, reject, end). Tests script its results and read its journal.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/records/CallTypes.h"

namespace resip {
class SipMessage;
}

class CallDialog;
class CallSession;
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
  explicit CallUasSession(CallSession* session);
  CallUasSession(const CallUasSession&) = delete;
  CallUasSession& operator=(const CallUasSession&) = delete;
  virtual ~CallUasSession();

  // A message of this leg's dialog (ACK, CANCEL); 0 when taken.
  virtual int OnSip(resip::SipMessage* message);
  virtual void NotifyRinging();
  virtual int OnAcceptCall();
  virtual int OnAcceptCall(int callType);
  virtual int OnEndCall();
  virtual int OnProgressIncomingCall();
  virtual int OnRejectCall(int code, std::string reason);
  virtual int OnRejectModifyCall(int callType);
  virtual int OnReplyModifyCall(ReplyModifyCallType* reply);
  // The response to the session's INVITE; 0 when it was sent.
  // The bearer of a medium came up and the local preconditions of that medium are met.
  virtual void OnLocalPrecondMet(CallType mediaType);
  // A bearer wait of the medium expired; true when the session must be cleared.
  virtual bool onDbrTimeout(CallType mediaType);
  virtual int SendInviteResp(int code, std::string reason, int callType, bool delayedOffer,
                             resip::SipMessage* stored);

  CALL_UAS_STATE GetState() const { return mState; }
  void SetState(CALL_UAS_STATE state);
  CallDialog* GetDialog() const { return mDialog.get(); }

  // The caller's INVITE: the dialog it opens, its offer, and the session hears the dialog.
  void TakeInvite(resip::SipMessage& invite);

  bool mDelayedOffer = false;
  int mRequestedCallType = -1;
  int mKeptCallType = -1;
  int mRejectCode = 0;
  std::string mRejectReason;
  // Results a test sets per operation name ("OnAcceptCall" ...), used instead of the leg's own.
  std::map<std::string, int> mScripted;
  // What the leg did, one line per action ("100 Ringing", "RINGING" ...).
  std::vector<std::string> mJournal;

 protected:
  bool Scripted(const std::string& op, int* result);

  CallSession* mSession;
  std::unique_ptr<CallDialog> mDialog;
  CALL_UAS_STATE mState = UAS_IDLE;
};
