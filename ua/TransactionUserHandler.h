#pragma once
// Base of every manager and session that talks to the SIP stack: a scheduler handler that is
// also a transaction user. What the stack delivers on its thread is reported (host log, modem
// line, keep-alive refresh, metrics copy) and turned into events for the handler, so the
// handler's state is only ever touched on the scheduler thread.
#include <atomic>
#include <memory>
#include <string>

#include "resip/stack/TransactionUser.h"
#include "runtime/Handler.h"
#include "rutil/Data.h"
#include "rutil/TimeLimitFifo.h"

namespace resip {
class ConnectionTerminated;
class SipMessage;
}  // namespace resip
class Object;
class ZelIms;

class TransactionUserHandler;

// What the SIP stack holds of a handler: the stack never sees the handler itself. What the
// stack hands over goes into the handler's base part only, so the stack thread never calls
// into a handler whose destructors are running; and this outlives the handler until the
// stack thread has dropped every transaction that names it.
class StackUser final : public resip::TransactionUser {
 public:
  explicit StackUser(TransactionUserHandler* owner);

  // Stack thread, under the selector's lock; the message becomes ours.
  void post(resip::Message* msg) override;
  void postToTransactionUser(resip::Message* msg,
                             resip::TimeLimitFifo<resip::Message>::DepthUsage) override {
    post(msg);
  }
  const resip::Data& name() const override { return mName; }
  bool isForMe(const resip::SipMessage& msg) const override;
  // A request a handler returns from without answering or keeping holds nothing.
  bool dropsUnkeptRequests() const override { return true; }

  // Scheduler thread, before the user is registered.
  void SetName(const resip::Data& name) { mName = name; }
  void ClaimNewRequests() { mClaimsNewRequests = true; }
  // The handler is going: nothing more reaches it.
  void Disown() { mOwner.store(nullptr); }

 private:
  std::atomic<TransactionUserHandler*> mOwner;
  resip::Data mName;
  std::atomic<bool> mClaimsNewRequests{false};
};

class TransactionUserHandler : public Handler {
 public:
  // Payload PointerData<resip::ConnectionTerminated*>, owned by the event.
  static constexpr int EVENT_CONNECTION_TERMINATED = 90;
  // A stack timer was armed (AlarmData: timer name and delay) or removed (delay 0).
  static constexpr int EVENT_STACK_TIMER_SET = 91;
  static constexpr int EVENT_STACK_TIMER_CANCEL = 92;
  // Payload PointerData<resip::KeepAlivePong*>, owned by the event.
  static constexpr int EVENT_KEEP_ALIVE_PONG = 93;
  // To the keep-alive manager: what its refresh reads of every received SIP message
  // (PrimitiveData<KeepAliveRefresh>).
  static constexpr int EVENT_KEEP_ALIVE_REFRESH = 94;
  // To the out-of-transaction manager: a received message whose From, To or Call-ID is not
  // well formed (UniquePtrData, the message itself); dropped there without an answer.
  static constexpr int EVENT_MALFORMED_SIP_MESSAGE = 95;
  // A received SIP message, owned by the event (UniquePtrData<resip::SipMessage>).
  static constexpr int EVENT_SIP_MESSAGE = 100;

  // Direction numbers of the metrics copy.
  static constexpr int kLoretSent = 1;
  static constexpr int kLoretReceived = 2;
  static constexpr int kSipLogNotifyId = 10003;
  static constexpr int kEcholocateNotifyId = 20009;
  // The XDM operator number whose SMS bodies never reach a log or a copy.
  static constexpr int kMnoMaskingSms = 9;

  // Without a root the handler may receive timer, connection and pong notices only: every
  // report of a received SIP message needs the root.
  TransactionUserHandler();
  explicit TransactionUserHandler(ZelIms* root);
  ~TransactionUserHandler() override;

  // Base initialisation, then the handler's name becomes its user name and it is registered
  // with the SIP stack. -1 when the base initialisation fails.
  int Initialize() override;
  // Base finalisation, then the stack forgets the user; -1 when the base refuses.
  int Finalize() override;

  // What the stack holds of this handler: the user it sends with, registers and abandons.
  resip::TransactionUser* GetStackUser() { return mStackUser.get(); }

  // Stack thread (through the stack user); the message becomes ours.
  void post(resip::Message* msg);
  const resip::Data& name() const { return mName; }
  // Whether a new request is this handler's (only when it claims them).
  bool isForMe(const resip::SipMessage& msg) const { return mStackUser->isForMe(msg); }

  // Which stack notices the handler gets; read on the stack thread.
  void setRegisteredForConnectionTermination(bool on) {
    mStackUser->setRegisteredForConnectionTermination(on);
  }
  void setRegisteredForKeepAlivePongs(bool on) { mStackUser->setRegisteredForKeepAlivePongs(on); }
  void setRegisteredForAlarm(bool on) { mStackUser->setRegisteredForAlarm(on); }
  bool isRegisteredForTransactionTermination() const {
    return mStackUser->isRegisteredForTransactionTermination();
  }
  bool isRegisteredForConnectionTermination() const {
    return mStackUser->isRegisteredForConnectionTermination();
  }
  bool isRegisteredForKeepAlivePongs() const { return mStackUser->isRegisteredForKeepAlivePongs(); }
  bool isRegisteredForAlarm() const { return mStackUser->isRegisteredForAlarm(); }
  const resip::MessageFilterRuleList& getMessageFilterRuleList() const {
    return mStackUser->getMessageFilterRuleList();
  }

  // The message of an event 95 or 100 payload, which is emptied; null (logged) for any other
  // payload, which is left alone.
  static std::unique_ptr<resip::SipMessage> MoveSipMessage(std::unique_ptr<Object>& payload);
  // The notice of an event 90 payload, which keeps it; null (logged) for any other.
  static resip::ConnectionTerminated* GetConnMessage(Object* payload);

  // One line for the modem voice engine ("14:03:07.125<INVITE:1 INVITE"); nothing on Wi-Fi.
  void ImsIpcNotifyInfo(const resip::SipMessage& msg, const std::string& dir);
  // Nothing on Wi-Fi.
  void ImsIpcSetSignalingInfo(unsigned char mode);
  // Text copy (secrets and SMS user data masked) to the metrics client: 1 sent, 2 received.
  void NotifyLoretSipMsg(const resip::SipMessage& msg, int direction);
  // Notification 20009: the signalling summary of a message ("SENT" or "RECEIVED") for the
  // call with that session number.
  void NotifyEcholocateSipMsg(const resip::SipMessage& msg, const std::string& dir,
                              int sessionNo);

  // Two lower-case digits per byte, at most 255 bytes; empty for a count below 1.
  static std::string byte2hexString(const char* bytes, int count);
  // Whole wire text of a message; empty when it cannot be encoded.
  static std::string EncodeSipText(const resip::SipMessage& msg);
  // The text before its first NUL, as the host and the metrics client read it.
  static std::string UpToNul(std::string text);
  // Before a log text the host has seen is freed.
  static void DiscardText(std::string& text);
  // For the SMS MESSAGE of an operator that masks SMS: cuts `text` after its header block
  // and gives the body as hex with the user data hidden (bytes past the RP header shown as
  // ff, up to the body's length). The sent and the received rule differ in which bodies
  // stay whole. False, with `text` untouched, when the message is not masked.
  static bool MaskSmsText(const resip::SipMessage& msg, bool received, std::string& text,
                          std::string* hex);

 protected:
  // Every new request no other user claims comes here.
  void ClaimNewRequests() { mStackUser->ClaimNewRequests(); }
  void LoggingSipMsgFromNW(const resip::SipMessage& msg);
  void RefreshKeepAlive(const resip::SipMessage& msg);
  // 0 when From, To and Call-ID are well formed; else the message goes to the
  // out-of-transaction manager as event 95 and -1 is returned.
  int VerifySipMessage(std::unique_ptr<resip::SipMessage>& msg);
  // The XDM operator number; 0 without a root.
  int XdmOperator();
  bool IsWifi();

 private:
  ZelIms* RootForRouting();
  // The reports of a received SIP message, then its event to the handler.
  void PostSipMessage(std::unique_ptr<resip::SipMessage>& msg);
  // Answers 500 a request (not ACK) that will never reach the handler.
  void AnswerUndelivered(const resip::SipMessage& request);

  resip::Data mName;
  ZelIms* mRoot;
  // Given to the stack when the handler goes.
  std::unique_ptr<StackUser> mStackUser;
};
