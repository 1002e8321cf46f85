/*
 * Starts a subscription from nothing: both subscribe events go to TrySubscribe, and a SIP message
 * that arrives now can belong to no subscription, so it ends on the error path.
 */
#include "presence/states/SubscribeInitial.h"

#include <exception>
#include <memory>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/StatusLine.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "ua/TransactionUserHandler.h"

int SubscribeInitial::ProcessEvent(EventMessage& message) {
  const int what = message.GetWhat();
  IMS_LOG(2, "%s:%s() %d", GetName(), "ProcessEvent", what);
  switch (what) {
    case SubscribeSession::EVENT_TRY_SUBSCRIPTION:
      // A new subscription forgets the previous expiry, whereas the resubscription below keeps it.
      mSession->mExpires = 0;
      TrySubscribe(message);
      return 0;
    case SubscribeSession::EVENT_TRY_RESUBSCRIPTION:
      TrySubscribe(message);
      return 0;
    case 100: {
      std::unique_ptr<Object> payload = message.TakeOwnedPayload();
      std::unique_ptr<resip::SipMessage> msg = TransactionUserHandler::MoveSipMessage(payload);
      // No subscription is held: a NOTIFY still gets its final answer (RFC 6665).
      bool notify = false;
      try {
        // The order matters: msg may be null, and reading the CSeq may throw, which leaves notify
        // false.
        notify = msg && msg->isRequest() && msg->header(resip::h_CSeq).method() == resip::NOTIFY;
      } catch (const std::exception&) {
      }
      if (notify) AnswerNotify(msg.get(), 481);
      // Runs for a NOTIFY that was answered with 481 too.
      return ProcessErrorEvent(message);
    }
    default:
      return ProcessErrorEvent(message);
  }
}
