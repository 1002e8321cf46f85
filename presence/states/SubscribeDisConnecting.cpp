/*
 * Drains a subscription that is being ended: event 100 is reduced to NOTIFY requests, which get a
 * 200, and other events take the error path. SubscribeConnected enters this state from its
 * un-subscriptions, and nothing here changes the state again.
 */
#include "presence/states/SubscribeDisConnecting.h"

#include <exception>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/StatusLine.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "ua/TransactionUserHandler.h"

int SubscribeDisConnecting::ProcessEvent(EventMessage& message) {
  const int what = message.GetWhat();
  IMS_LOG(1, "%s: Event:%d", GetName(), what);
  if (what == 100) {
    std::unique_ptr<Object> payload = message.TakeOwnedPayload();
    return ProcessSipMsg(TransactionUserHandler::MoveSipMessage(payload));
  }
  IMS_LOG(1, "%s: Unsupported Event:%d", GetName(), what);
  return ProcessErrorEvent(message);
}

void SubscribeDisConnecting::Enter() {
  // No refresh or retry follows an un-subscription.
  mSession->CancelTimer(SubscribeSession::EVENT_TRY_RESUBSCRIPTION);
}

int SubscribeDisConnecting::ProcessSipMsg(std::unique_ptr<resip::SipMessage> msg) {
  // Responses stop here as well, including the one to the un-subscribing SUBSCRIBE.
  if (!msg || !msg->isRequest()) return -1;
  return ProcessRequest(msg.get());
}

int SubscribeDisConnecting::ProcessRequest(resip::SipMessage* msg) {
  // Stays false if the CSeq cannot be read, so such a request is refused with -1 and not answered.
  bool notify = false;
  try {
    notify = msg->header(resip::h_CSeq).method() == resip::NOTIFY;
  } catch (const std::exception&) {
  }
  if (!notify) {
    IMS_LOG(1, "%s: Unsupported Request", GetName());
    return -1;
  }
  return ProcessMsgForNotify(msg);
}

int SubscribeDisConnecting::ProcessMsgForNotify(resip::SipMessage* notify) {
  // The body is not read; the final answer stops the notifier from retransmitting.
  AnswerNotify(notify, 200);
  return 0;
}
