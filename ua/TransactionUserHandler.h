#pragma once
// Base of every manager and session that talks to the SIP stack: a scheduler handler that is
// also a transaction user. What the stack delivers on its thread is turned into events for
// the handler, so the handler's state is only ever touched on the scheduler thread.
#include "resip/stack/TransactionUser.h"
#include "runtime/Handler.h"
#include "rutil/Data.h"

class TransactionUserHandler : public Handler, public resip::TransactionUser {
 public:
  // A stack timer was armed (AlarmData: timer name and delay) or removed (delay 0).
  static constexpr int EVENT_STACK_TIMER_SET = 91;
  static constexpr int EVENT_STACK_TIMER_CANCEL = 92;

  TransactionUserHandler();
  ~TransactionUserHandler() override;

  // Base initialisation, then the handler's name becomes its user name and it is registered
  // with the SIP stack. -1 when the base initialisation fails.
  int Initialize() override;

  // Stack thread; the message becomes ours.
  void post(resip::Message* msg) override;
  // What the stack's selector hands over goes the same way; the depth usage does not matter.
  void postToTransactionUser(resip::Message* msg,
                             resip::TimeLimitFifo<resip::Message>::DepthUsage usage) override;
  const resip::Data& name() const override { return mTuName; }

 private:
  resip::Data mTuName;
};
