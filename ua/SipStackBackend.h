#pragma once
// What the stack interface needs of the SIP stack: one implementation is the stack facade
// (with its stack thread), which the stack interface owns once it is installed. Until then
// the interface has no stack: sends are dropped with a log line and transports are not made.
// Tests install their own implementation to see what reaches the stack.
#include <functional>
#include <memory>
#include <vector>

#include "resip/stack/TransactionUser.h"

#include "rutil/Data.h"
#include "rutil/TransportType.h"

namespace resip {
class AsyncProcessHandler;
class Message;
class SipMessage;
class TransactionUser;
class Transport;
class Tuple;
}  // namespace resip

class SipStackBackend {
 public:
  // The arguments of the stack's long form of addTransport.
  struct TransportSpec {
    resip::TransportType type = resip::UNKNOWN_TRANSPORT;
    int port = 0;
    resip::IpVersion version = resip::V4;
    int stun = 0;                    // off
    resip::Data localAddress;        // empty: every local address
    resip::Data tlsDomain;           // empty
    resip::Data privateKeyPassPhrase;  // empty
    int sslType = 2;                 // TLSv1
    unsigned int transportFlags = 0;  // 0x10 for UDP: its processing pass also sends
    resip::Data certificateFileName;  // empty
    resip::Data privateKeyFileName;   // empty
    int clientVerification = 0;
    bool useEmailAsSip = false;
    // Runs on the new transport before the stack thread has it (settings it reads at once).
    std::function<void(resip::Transport&)> prepare;
  };

  virtual ~SipStackBackend() = default;

  virtual void setTransportDscp(int dscp) = 0;
  // Null when no transport was made; may throw resip::BaseException for an unusable address.
  virtual resip::Transport* addTransport(const TransportSpec& spec) = 0;
  virtual bool removeTransport(resip::Transport* transport) = 0;
  // The stack queues its own copy; `tu` becomes the copy's transaction user (may be null).
  virtual void send(const resip::SipMessage& msg, resip::TransactionUser* tu) = 0;
  virtual void sendTo(const resip::SipMessage& msg, const resip::Tuple& destination,
                      resip::TransactionUser* tu) = 0;
  virtual void registerTransactionUser(resip::TransactionUser& tu) = 0;
  virtual void unregisterTransactionUser(resip::TransactionUser& tu) = 0;
  // A user that is going away. The stack's own form deletes it on the stack thread once it
  // holds nothing of it; this one unregisters it and deletes it at once.
  virtual void releaseTransactionUser(std::unique_ptr<resip::TransactionUser> tu) {
    if (tu) unregisterTransactionUser(*tu);
  }
  virtual void abandonClientTransaction(resip::TransactionUser* tu) = 0;
  virtual void resetTransactionStateMap(const resip::Tuple& tuple) = 0;
  // The P-CSCFs the user agents are registered through: their requests keep room in the
  // stack's server budget whatever other sources send. Empty: none.
  virtual void setReservedSources(const std::vector<resip::Tuple>& sources) { (void)sources; }
  // Wakes the stack thread.
  virtual void checkAsyncProcessHandler() = 0;
  // The fallback queue: a message that no transaction user took, or null.
  virtual resip::Message* receive() = 0;
  virtual void setFallbackPostNotify(resip::AsyncProcessHandler* handler) = 0;
  virtual void setStatisticsManagerEnabled(bool on) = 0;
  // Starts the stack thread.
  virtual void run() = 0;
  // Asks the stack thread to end, shuts the stack down and waits for the thread.
  virtual void shutdownAndJoin() = 0;
};
