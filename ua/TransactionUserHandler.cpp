#include "ua/TransactionUserHandler.h"

#include <climits>

#include "resip/stack/AlarmMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/records/SystemRecords.h"
#include "ua/SipStackInterface.h"

TransactionUserHandler::TransactionUserHandler()
    : Handler(),
      resip::TransactionUser(DoNotRegisterForTransactionTermination,
                             DoNotRegisterForConnectionTermination, DoNotRegisterForKeepAlivePongs) {
  // No rules: only users that override isForMe take new requests.
  resip::MessageFilterRuleList noRules;
  setMessageFilterRuleList(noRules);
  // Built first, so the stack interface outlives every user registered with it.
  SipStackInterface::GetInstance();
}

TransactionUserHandler::~TransactionUserHandler() {
  SipStackInterface::GetInstance()->UnregisterTransactionUser(this);
}

int TransactionUserHandler::Initialize() {
  if (Handler::Initialize() != 0) return -1;
  const char* handlerName = GetName();
  mTuName = resip::Data(handlerName ? handlerName : "");
  SipStackInterface::GetInstance()->RegisterTransactionUser(this);
  return 0;
}

void TransactionUserHandler::postToTransactionUser(
    resip::Message* msg, resip::TimeLimitFifo<resip::Message>::DepthUsage /*usage*/) {
  post(msg);
}

void TransactionUserHandler::post(resip::Message* msg) {
  if (!msg) {
    IMS_LOG(2, "TransactionUserHandler::%s: No SipMessage received", "post");
    return;
  }
  if (auto* alarm = dynamic_cast<resip::AlarmMessage*>(msg)) {
    unsigned long duration = alarm->getDuration();
    int delay = duration > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<int>(duration);
    auto* data = new AlarmData(std::string(alarm->getTransactionId().c_str(),
                                           alarm->getTransactionId().size()),
                               delay);
    delete msg;
    SendEventMessage(CreateEventMessage(
        this, delay != 0 ? EVENT_STACK_TIMER_SET : EVENT_STACK_TIMER_CANCEL, data, 0, true));
    return;
  }
  IMS_LOG(2, "TransactionUserHandler::%s: No SipMessage received", "post");
  delete msg;
}
