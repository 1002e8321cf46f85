#pragma once
// One outgoing leg of a call: the early dialog a response with a new To tag opened. This leg
// takes the plain responses of its dialog (provisional, success with its ACK, failure) and can
// be cancelled; tests script its results and read its journal.
#include <memory>
#include <string>
#include <vector>

#include "runtime/records/CallRecords.h"
#include "sdp/CallSdpTypes.h"
#include "sdp/SdpUtil.h"

namespace resip {
class SipMessage;
}

class CallDialog;
class CallSession;

enum CALL_UAC_STATE : int {
  UAC_IDLE = 0,
  UAC_PROCESSING = 1,
  UAC_WAIT_PRACK_RESP = 2,
  UAC_WAIT_QOS = 3,
  UAC_WAIT_UPDATE_RESP = 4,
  UAC_EARLYMEDIA = 5,
  UAC_ESTABLISHED = 6,
  UAS_WAIT_ACTIVATION_INVITE_RESP = 7,
  UAC_FAILED = 8,
  UAC_ALL_FAILED = 9,
  UAC_FORWARDED = 10,
  UAC_SUBSCRIBE_RESP = 11,
  CALL_UAC_WAIT_BYE_RESP = 12,
  CALL_UAC_WAIT_CANCEL_RESP = 13,
  CALL_UAC_RACE_CONDITION = 14,
  // A forked dialog that received only an error response.
  UAC_FORKED_FAILED = 15,
};

class CallUacSession {
 public:
  // The leg of the early dialog the response opened; its dialog takes the response's remote
  // tag and contact and the local SDP of the session's INVITE.
  CallUacSession(CallSession* session, resip::SipMessage* response);
  CallUacSession(const CallUacSession&) = delete;
  CallUacSession& operator=(const CallUacSession&) = delete;
  virtual ~CallUacSession();

  // A message of this leg's dialog; 0 when taken.
  virtual int OnSip(resip::SipMessage* message);
  // Sends the CANCEL of the session's INVITE; the leg stays in the session's list.
  virtual void CloseUacSession();
  virtual bool IsEarlyMedia(resip::SipMessage* message);
  virtual SdpDirectionType GetEarlyMediaDir(resip::SipMessage* message, SdpDirectionType direction);
  // The bearer of a medium came up and the local preconditions of that medium are met.
  virtual void OnLocalPrecondMet(CallType mediaType, int bearerState);
  // A bearer wait of the medium expired; true when the call must fall back.
  virtual bool onDbrTimeout(CallType mediaType);

  CALL_UAC_STATE GetState() const { return mState; }
  void SetState(CALL_UAC_STATE state) { mState = state; }
  CallDialog* GetDialog() const { return mDialog.get(); }

  bool mEarlyMedia = false;
  // A 180 without early media: the local ring-back tone plays.
  bool mLocalRinging = false;
  // The body of an error response (for example a 380's), null when none.
  std::unique_ptr<AdditionalContents> mAdditionalContents;
  int mErrorCode = 0;
  std::string mErrorText;
  // What the leg did, one line per action ("ACK 200", "CANCEL", "CLOSE").
  std::vector<std::string> mJournal;
  // What onDbrTimeout answers.
  bool mDbrTimeoutResult = false;

 protected:
  void SendAck(resip::SipMessage& response);

  CallSession* mSession;
  std::unique_ptr<CallDialog> mDialog;
  CALL_UAC_STATE mState = UAC_PROCESSING;
};
