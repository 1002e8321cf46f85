#pragma once
// One outgoing leg of a call: the early dialog a response with a new To tag opened, or the leg
// of a re-INVITE on the established dialog. The leg runs reliable provisional responses
// (PRACK), preconditions (UPDATE), early media and the final response of its dialog, and
// leaves the call-level decisions to its session, which reads the leg's state and results.
// Scheduler thread only.
#include <cstdint>
#include <memory>
#include <string>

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
  // The BYE of CALL_UAC_WAIT_BYE_RESP was answered: the leg is finished (printed as unknown).
  UAC_FINISHED = 15,
};

class CallUacSession {
 public:
  // The leg of the dialog the response opened. A null session gives a leg that only reads the
  // response's dialog (tags, contacts, route set); it sends nothing.
  CallUacSession(CallSession* session, resip::SipMessage* response);
  CallUacSession(const CallUacSession&) = delete;
  CallUacSession& operator=(const CallUacSession&) = delete;
  virtual ~CallUacSession();

  CALL_UAC_STATE GetState();
  static std::string GetStateName(CALL_UAC_STATE state);
  void SetState(CALL_UAC_STATE state);
  CallDialog* GetDialog() const { return mDialog; }

  // Ends a leg that other dialogs overtook: BYE "USER" 108 where the dialog is up, nothing
  // while the leg still has work outstanding.
  void CloseUacSession();

  // Checks on a message; a message without the header a check needs gives false.
  bool IsPrecondSupported(resip::SipMessage* msg);
  bool IsPrecondRequired(resip::SipMessage* msg);
  bool IsPrackRequired(resip::SipMessage* msg);
  bool IsProvRespInOrder(resip::SipMessage* msg);
  bool IsEarlyMedia(resip::SipMessage* msg);
  SdpDirectionType GetEarlyMediaDir(resip::SipMessage* msg, SdpDirectionType dir);
  void SetRemoteSessionId(resip::SipMessage* msg);
  void InitSessionExpire();
  void UpdateRouteSet(resip::SipMessage* msg);

  // Requests of the leg's dialog; none changes mState. The UPDATE and the re-INVITE give -1,
  // having sent nothing, when their offer or message cannot be built.
  void SendPrack(resip::SipMessage* response);
  int SendUpdate(bool videoPrecondMet);
  int SendActivationInvite();
  void SendUpdateResp(resip::SipMessage* update);
  void SendAck(bool twoHundred);
  void SendCancel(resip::SipMessage* invite);
  void SendBye(CallEndData::Reason* reason);

  // Every message of the leg's dialog; the message stays the caller's. 0 when handled.
  int OnSip(resip::SipMessage* msg);
  void ProcessInvite200(resip::SipMessage* resp);
  void ProcessErrResp(resip::SipMessage* resp, int code);
  // The bearer of a medium is up (1 voice, 2 video); notiType is only logged.
  void OnLocalPrecondMet(CallType bearerType, int notiType);
  // A bearer wait of the medium expired; true when this leg cancelled the INVITE.
  bool onDbrTimeout(CallType bearerType);

  CALL_UAC_STATE mState = UAC_IDLE;
  CallSession* mCs;
  CallDialog* mDialog;
  // The session's stored INVITE (or re-INVITE) that this leg answers; null without a session.
  std::unique_ptr<resip::SipMessage>* mInvite;
  uint32_t mLastRseq = 0;
  bool mRingingNotified = false;
  bool mEarlyMedia = false;
  int32_t mFinalCode = 0;
  std::string mFinalReason;
  int32_t mEarlyMediaDir = -1;
  bool mNeedActivation = false;
  bool mWaitingVoiceQos = false;
  bool mWaitingVideoQos = false;
  std::unique_ptr<AdditionalContents> mErrContents;
  bool mUpdateSent = false;
  std::unique_ptr<resip::SipMessage> mLastRelProvResp;
  // The INVITE's 200 carried no answer and none came before: the leg ended its dialog.
  bool mNoAnswer = false;

 private:
  resip::SipMessage* Invite() const { return mInvite ? mInvite->get() : nullptr; }
  bool VoiceQosMet() const;
  void SdpStep(resip::SipMessage* msg, bool idle);
  // The UPDATE of a required precondition: sent when local preconditions are met, else the
  // leg waits for its bearers.
  void UpdateOrWaitQos();
  void StateByEarlyMedia();
  void OnPrackAnswered(bool guardDuplicate);
  void OnPeerUpdate(resip::SipMessage* msg, bool withMno66, bool withMno76);
  void OnUpdateAnswered(resip::SipMessage* msg);
  void PrackReliable(resip::SipMessage* msg, bool routeSet);
  void EndWithoutAnswer();

  void OnSip_Idle(resip::SipMessage* msg);
  void OnSip_Processing(resip::SipMessage* msg);
  void OnSip_WaitPrackResp(resip::SipMessage* msg);
  void OnSip_WaitQOS(resip::SipMessage* msg);
  void OnSip_WaitUpdateResp(resip::SipMessage* msg);
  void OnSip_WaitActivationInviteResp(resip::SipMessage* msg);
  void OnSip_WaitSubscribeResp(resip::SipMessage* msg);
  void OnSip_WaitByeResp(resip::SipMessage* msg);
  void OnSip_WaitCancelResp(resip::SipMessage* msg);
};
