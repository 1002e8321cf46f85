#pragma once
// Base of every manager and session that talks to the SIP stack: a scheduler handler that is
// also a transaction user. What the stack delivers on its thread is reported (host log, modem
// line, metrics copy, keep-alive copy) and turned into events for the handler, so the
// handler's state is only ever touched on the scheduler thread.
#include <string>

#include "resip/stack/TransactionUser.h"
#include "runtime/Handler.h"
#include "rutil/Data.h"
#include "rutil/TimeLimitFifo.h"

namespace resip {
class SipMessage;
}
class ZelIms;

class TransactionUserHandler : public Handler, public resip::TransactionUser {
 public:
  // Payload PointerData<resip::ConnectionTerminated*>, owned by the event.
  static constexpr int EVENT_CONNECTION_TERMINATED = 90;
  // A stack timer was armed (AlarmData: timer name and delay) or removed (delay 0).
  static constexpr int EVENT_STACK_TIMER_SET = 91;
  static constexpr int EVENT_STACK_TIMER_CANCEL = 92;
  // Payload PointerData<resip::KeepAlivePong*>, owned by the event.
  static constexpr int EVENT_KEEP_ALIVE_PONG = 93;
  // To the keep-alive manager: a copy of every received SIP message (UniquePtrData).
  static constexpr int EVENT_KEEP_ALIVE_REFRESH = 94;
  // A received SIP message, owned by the event (UniquePtrData<resip::SipMessage>).
  static constexpr int EVENT_SIP_MESSAGE = 100;

  // Direction numbers of the metrics copy.
  static constexpr int kLoretSent = 1;
  static constexpr int kLoretReceived = 2;

  // Without a root the handler may receive timer, connection and pong notices only: every
  // step of a received SIP message needs the root.
  TransactionUserHandler();
  explicit TransactionUserHandler(ZelIms* root);
  ~TransactionUserHandler() override;

  // Base initialisation, then the handler's name becomes its user name and it is registered
  // with the SIP stack. -1 when the base initialisation fails.
  int Initialize() override;
  // Base finalisation, then the stack forgets the user; -1 when the base refuses.
  int Finalize() override;

  // Stack thread; the message becomes ours.
  void post(resip::Message* msg) override;
  // What the stack's selector hands over goes the same way; the depth usage does not matter.
  void postToTransactionUser(resip::Message* msg,
                             resip::TimeLimitFifo<resip::Message>::DepthUsage usage) override;
  const resip::Data& name() const override { return mTuName; }

  // One line for the modem voice engine ("14:03:07.125<INVITE:1 INVITE"); nothing on Wi-Fi.
  void ImsIpcNotifyInfo(const resip::SipMessage& msg, const std::string& dir);
  // Nothing on Wi-Fi.
  void ImsIpcSetSignalingInfo(unsigned char mode);
  // Text copy (secrets masked) to the metrics client: 1 sent, 2 received.
  void NotifyLoretSipMsg(const resip::SipMessage& msg, int direction);

  // Whole wire text of a message; empty when it cannot be encoded.
  static std::string EncodeSipText(const resip::SipMessage& msg);

 private:
  void LoggingSipMsgFromNW(const resip::SipMessage& msg);
  void RefreshKeepAlive(const resip::SipMessage& msg);
  // 0 when From, To and Call-ID are well formed, else -1.
  static int VerifySipMessage(resip::SipMessage& msg);
  bool IsWifi();

  resip::Data mTuName;
  ZelIms* mRoot;
};
