/*
 * Drives a subscription that the notifier has accepted, until it is refreshed or ended.
 * ProcessEvent sorts the events: 100 carries a SIP message, which ProcessSipMsg narrows down to
 * NOTIFY requests, and the others are host requests, timers or the end of a call. A refresh builds
 * on the session's last SUBSCRIBE and dialog and goes back to the connecting state. The
 * un-subscriptions differ by subscription type and operator number in whom they tell and whether a
 * SUBSCRIBE goes out, and they end in the disconnecting state.
 */
#include "presence/states/SubscribeConnected.h"

#include <exception>

#include "call/CallSession.h"
#include "messaging/IMSession.h"
#include "msgcreator/SubscribeMsgCreator.h"
#include "registration/RegistrationSession.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/StatusLine.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/EventMessage.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "ua/BaseManager.h"
#include "ua/ImsUserProfile.h"
#include "ua/TransactionUserHandler.h"

namespace {

// A null payload, or one that is not a Request, gets no answer. The answer lives on this stack
// frame and is gone once OnResponse has returned.
void AnswerRequest(SubscribeSession* session, Object* payload, bool success) {
  auto* request = dynamic_cast<Request*>(payload);
  if (!request) return;
  GeneralRespData answer(session->GetHandle(),
                         success ? GeneralRespData::SUCCESS : GeneralRespData::FAILURE,
                         success ? GeneralRespData::REASON_NONE : GeneralRespData::REASON_STATE_ERROR);
  session->OnResponse(request, &answer);
}

}  // namespace

int SubscribeConnected::ProcessEvent(EventMessage& message) {
  const int what = message.GetWhat();
  IMS_LOG(2, "%s:%s() %d", GetName(), "ProcessEvent", what);
  switch (what) {
    case 100: {
      std::unique_ptr<Object> payload = message.TakeOwnedPayload();
      return ProcessSipMsg(TransactionUserHandler::MoveSipMessage(payload));
    }
    // A presence subscription may be requested again while it stands. For the other types the
    // request fails with REASON_STATE_ERROR and the held subscription stays as it is.
    case SubscribeSession::EVENT_TRY_SUBSCRIPTION:
      if (mType == SubscribeSession::TYPE_PRESENCE) {
        TrySubscribe(message);
      } else {
        // A host request always gets its answer.
        AnswerRequest(mSession, message.GetPayload(), false);
      }
      return 0;
    case SubscribeSession::EVENT_TRY_DESUBSCRIPTION:
      return UnSubscribeForRegEvent(message);
    case SubscribeSession::EVENT_TRY_RESUBSCRIPTION:
      ReSubscribe();
      return 0;
    // SubscribeConnecting::Process200OkResponse arms this event for presence, with
    // kPresenceNotifyWaitMs as the wait.
    case SubscribeSession::EVENT_SUBSCRIPTION_TERMINATED:
      IMS_LOG(2, "%s:%s() %s", GetName(), "ProcessEvent",
              "===== NOTIFY timeout !!!, Terminate SubscribeSession =====");
      mSession->OnTerminated();
      return 0;
    case SubscribeSession::EVENT_CONF_TRY_DESUBSCRIPTION:
      return UnSubscribeForConfEvent(message);
    // Only the state changes here; unlike the other conference case, no SUBSCRIBE is sent and no
    // handler is told.
    case SubscribeSession::EVENT_IM_CONF_TRY_DESUBSCRIPTION:
      TransitionTo(SubscribeSession::STATE_DISCONNECTING);
      return 0;
    case SubscribeSession::EVENT_TRY_DIALOG_DESUBSCRIPTION:
      return UnSubscribeForDialogEvent(message);
    case SubscribeSession::EVENT_CALL_END:
      mSession->UnRegisterForCallEndEvent();
      // The NOTIFY and Contact were kept in the session until the call ended; the deregistration
      // now works from those.
      RequestToDeregister(&mSession->mPostponedNotify, &mSession->mPostponedContact,
                          mSession->mRegistration);
      return 0;
    case SubscribeSession::EVENT_GROUP_CHAT_TRY_DESUBSCRIPTION:
      return UnSubscribeForGcEvent(message);
    case SubscribeSession::EVENT_IPC_TIMER_STOP:
      IMS_LOG(1, "::%s: delayed event received for stop IPC", GetName());
      mSession->SendStopSignallingIPC();
      return -1;
    default:
      return -1;
  }
}

// Takes the message over, so it is freed on return and the methods called here only borrow it.
// Null, responses and requests other than NOTIFY give -1 without an answer.
int SubscribeConnected::ProcessSipMsg(std::unique_ptr<resip::SipMessage> msg) {
  if (!msg || !msg->isRequest()) return -1;
  try {
    // Headers are parsed when first read, so a malformed or absent CSeq shows up here as an
    // exception.
    if (msg->header(resip::h_CSeq).method() != resip::NOTIFY) return -1;
  } catch (const std::exception&) {
    return -1;
  }
  if (!NeedToProcessMsgForNotify(msg.get())) {
    // A refer NOTIFY belongs to no subscription held here (RFC 6665 Bad Event).
    AnswerNotify(msg.get(), 489);
    return -1;
  }
  return ProcessMsgForNotify(msg.get());
}

// Refuses only the exact package "refer". The value excludes parameters, so "refer;id=7" is
// refused too, while "presence" passes. A missing or unreadable Event also passes and is left to
// ProcessMsgForNotify.
bool SubscribeConnected::NeedToProcessMsgForNotify(resip::SipMessage* notify) {
  if (!notify->exists(resip::h_Event)) return true;
  std::string package;
  try {
    const resip::Data& value = notify->header(resip::h_Event).value();
    package.assign(value.data(), value.size());
  } catch (const std::exception&) {
    return true;
  }
  IMS_LOG(2, "%s: %s event type:%s", GetName(), "NeedToProcessMsgForNotify", package.c_str());
  return package != "refer";
}

void SubscribeConnected::ReSubscribe() {
  if (!mUserProfile || !mUserProfile->mSubscribeMsgCreator) return;
  auto* last = const_cast<resip::SipMessage*>(mSession->GetLastSipMsg());
  // Stays 0 unless this is a call conference subscribed inside the call's dialog.
  int cseq = 0;
  if (mType == SubscribeSession::TYPE_CALL_CONFERENCE && mSession->mInDialog &&
      mSession->mCallDialog) {
    // The SUBSCRIBE shares the call dialog's numbering.
    mSession->mCallDialog->IncreaseLocalCSeq();
    cseq = static_cast<int>(mSession->mCallDialog->GetLocalCSeq());
  }
  auto msg = std::make_unique<resip::SipMessage>();
  // The previous SUBSCRIBE serves as input, so it must stay in the session until the new one is
  // built. A result other than 0 leaves the state and the stored message unchanged.
  if (mUserProfile->mSubscribeMsgCreator->MakeReSubscribe(last, msg.get(), &mSession->mDialog,
                                                         mSession->mRemoteTarget, cseq) != 0) {
    IMS_LOG(1, "%s: no refresh built", GetName());
    return;
  }
  SendSipMsg(*msg);
  // Comes after sending, because the move empties msg.
  mSession->SetLastSipMsg(std::move(msg));
  TransitionTo(SubscribeSession::STATE_CONNECTING);
}

// Presence ends here and is answered at once. For other types the request goes on to the
// registration, and without a registration handler it fails with the state unchanged. A null
// payload does nothing.
int SubscribeConnected::UnSubscribeForRegEvent(const EventMessage& event) {
  Object* payload = event.GetPayload();
  if (!payload) return -1;
  if (mType == SubscribeSession::TYPE_PRESENCE) {
    // The host's un-subscription: the SUBSCRIBE with Expires 0 ends it at the notifier.
    SendUnSubscribe();
    mSession->OnTerminated();
    AnswerRequest(mSession, payload, true);
    TransitionTo(SubscribeSession::STATE_DISCONNECTING);
    return 0;
  }
  Handler* registration = mSession->RegistrationHandler();
  if (!registration) {
    AnswerRequest(mSession, payload, false);
    return -1;
  }
  SendEventMessage(CreateEventMessage(registration, RegistrationSession::EVENT_TRY_DE_REGISTER,
                                      payload, 0, false));
  // Without a profile the number is 0, which matches none of the cases below, so only the
  // registration event goes out. With number 15, both that event and the un-subscribing SUBSCRIBE
  // go out.
  const int mno = static_cast<int>(mUserProfile ? mUserProfile->mMno : 0);
  if (mno == 3 || mno == 15 || mno == 54 || (mUserProfile && mUserProfile->IsKoreaOperator())) {
    SendUnSubscribe();
  }
  TransitionTo(SubscribeSession::STATE_DISCONNECTING);
  return 0;
}

int SubscribeConnected::UnSubscribeForConfEvent(const EventMessage&) {
  // The call may have no handler any more; the notifier is still told below.
  if (Handler* call = mSession->CallHandler()) {
    SendEventMessage(CreateEventMessage(call, CallSession::EVENT_CONF_UNSUBSCRIBED));
  }
  SendUnSubscribe();
  TransitionTo(SubscribeSession::STATE_DISCONNECTING);
  return 0;
}

// With an IM handler the request travels on as the event's payload and is not answered here.
// Without one it gets a failure answer, yet the un-subscription still goes ahead.
int SubscribeConnected::UnSubscribeForGcEvent(const EventMessage& event) {
  if (Handler* im = mSession->ImHandler()) {
    SendEventMessage(CreateEventMessage(im, IMSession::EVENT_GROUP_CHAT_UNSUBSCRIBED,
                                        event.GetPayload(), 0, false));
  } else {
    AnswerRequest(mSession, event.GetPayload(), false);
  }
  SendUnSubscribe();
  TransitionTo(SubscribeSession::STATE_DISCONNECTING);
  return 0;
}

int SubscribeConnected::UnSubscribeForDialogEvent(const EventMessage&) {
  // For every other operator number, and without a profile, only the state changes.
  if (mUserProfile && static_cast<int>(mUserProfile->mMno) == 3) {
    IMS_LOG(2, "%s: %s", GetName(), "UnSubscribeForDialogEvent");
    SendUnSubscribe();
    mSession->OnTerminated();
  }
  TransitionTo(SubscribeSession::STATE_DISCONNECTING);
  return 0;
}
