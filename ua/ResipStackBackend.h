#pragma once
// The stack interface's backend over the SIP stack facade: the stack (owning the security
// store it is given, with the system resolver) and the stack thread that drives it.
#include <memory>

#include "resip/stack/SipStack.h"
#include "resip/stack/StackThread.h"
#include "resip/stack/TransactionController.h"
#include "ua/SipStackBackend.h"

namespace resip {
class Security;
}

class ResipStackBackend : public SipStackBackend {
 public:
  // `security` may be null: the stack makes a store of its own then.
  explicit ResipStackBackend(std::unique_ptr<resip::Security> security);
  ~ResipStackBackend() override;

  void setTransportDscp(int dscp) override;
  resip::Transport* addTransport(const TransportSpec& spec) override;
  bool removeTransport(resip::Transport* transport) override;
  void send(const resip::SipMessage& msg, resip::TransactionUser* tu) override;
  void sendTo(const resip::SipMessage& msg, const resip::Tuple& destination,
              resip::TransactionUser* tu) override;
  void registerTransactionUser(resip::TransactionUser& tu) override;
  void unregisterTransactionUser(resip::TransactionUser& tu) override;
  void releaseTransactionUser(std::unique_ptr<resip::TransactionUser> tu) override;
  void abandonClientTransaction(resip::TransactionUser* tu) override;
  void resetTransactionStateMap(const resip::Tuple& tuple) override;
  void setReservedSources(const std::vector<resip::Tuple>& sources) override;
  void checkAsyncProcessHandler() override;
  resip::Message* receive() override;
  void setFallbackPostNotify(resip::AsyncProcessHandler* handler) override;
  void setStatisticsManagerEnabled(bool on) override;
  void run() override;
  void shutdownAndJoin() override;

  // Once stopped the stack is gone: calls do nothing, receive has nothing.
  bool stopped() const { return mStopped; }
  // What the transaction layer holds (nothing once stopped).
  resip::TransactionController::Load load() const;

 private:
  std::unique_ptr<resip::SipStack> mStack;
  std::unique_ptr<resip::StackThread> mThread;
  bool mStopped = false;
};
