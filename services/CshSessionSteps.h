#pragma once
// What an image share and a video share do alike: the host's start request, the answers to
// the host (session identifier and result), the share's one timer and the messages of its
// INVITE transaction, built by the share's own message creator. Session derives from
// CshSessionSteps<Session, Start> and names it a friend; it has the members used here:
// mSessionId, mName, mRequest (the held host request), mTimerId, mMsgCreator, mInvite,
// mDialog, mFinalResponse, StartSession(Start*), TransitionTo(int) and the keys CLOSED and
// UAC_STARTING. Internal to services/.
#include <memory>
#include <utility>

#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/records/ShareRecords.h"

template <typename Session, typename Start>
class CshSessionSteps {
 protected:
  // The host's start request: answered with success once the INVITE is out, the share then
  // waiting for the answer; otherwise refused, and the share ends.
  void StartOnRequest(Request* request) {
    auto* record = request ? dynamic_cast<Start*>(request->GetData()) : nullptr;
    if (record == nullptr || self().StartSession(record) != 0) {
      Answer(request, CSH_TERMINATED);
      self().TransitionTo(Session::CLOSED);
      return;
    }
    Answer(request, CSH_SUCCESS);
    self().TransitionTo(Session::UAC_STARTING);
  }

  // A host request that the state in force does not take.
  void Refuse(EventMessage& message, const char* state) {
    IMS_LOG(1, "%s: request %d refused in %s", self().mName, message.GetWhat(), state);
    Answer(dynamic_cast<Request*>(message.GetPayload()), CSH_TERMINATED);
  }

  // The held request, or the one given, answered with (session identifier, error).
  void Answer(Request* request, CshError error) {
    if (request == nullptr) return;
    Session& s = self();
    if (request == s.mRequest) s.mRequest = nullptr;
    TupleData<int, CshError> response(s.mSessionId, error);
    s.OnResponse(request, &response);
  }
  void AnswerHeld(CshError error) { Answer(self().mRequest, error); }

  void StartTimer(int ms) {
    CancelTimer();
    Session& s = self();
    s.mTimerId = s.SendDelayedMessage(CreateEventMessage(&s, Session::EVENT_TIMER), ms);
  }
  void CancelTimer() {
    Session& s = self();
    if (s.mTimerId == -1) return;
    s.CancelDelayedMessage(s.mTimerId);
    s.mTimerId = -1;
  }

  // A new INVITE, held for its CANCEL and ACK once sent.
  int SendInvite(Start* record, resip::Contents* offer) {
    Session& s = self();
    auto invite = std::make_unique<resip::SipMessage>();
    if (s.mMsgCreator.MakeInvite(invite.get(), record, offer) != 0) return -1;
    s.SendSipMsg(*invite);
    s.mInvite = std::move(invite);
    return 0;
  }
  void SendCancel(bool flag) {
    Session& s = self();
    if (!s.mInvite) return;
    resip::SipMessage cancel;
    if (s.mMsgCreator.MakeCancel(&cancel, s.mInvite.get(), flag) == 0) s.SendSipMsg(cancel);
  }
  // The ACK of the final response that made the dialog.
  void SendAck(bool is2xx) {
    Session& s = self();
    if (!s.mDialog || !s.mFinalResponse) return;
    resip::SipMessage ack;
    if (s.mMsgCreator.MakeInviteAck(&ack, s.mDialog, s.mFinalResponse.get(), is2xx) == 0) {
      s.SendSipMsg(ack);
    }
  }
  // The answer to the held INVITE; answer may be null: no body.
  void SendInviteResponse(int code, std::unique_ptr<resip::SdpContents> answer) {
    Session& s = self();
    if (!s.mInvite) return;
    resip::SipMessage response;
    if (s.mMsgCreator.MakeInviteResponse(&response, s.mDialog, s.mInvite.get(), code,
                                         answer.get()) == 0) {
      s.SendSipMsg(response);
    }
  }

 private:
  Session& self() { return static_cast<Session&>(*this); }
};
