#pragma once
// Keep-alive of the signalling flows to the P-CSCF (RFC 5626 CRLF keep-alives with pongs, the
// interval from Flow-Timer or the Via "keep" parameter of RFC 6223), reports of flows that
// went quiet or were lost to registration, and the idle close of TCP connections for the
// carriers that do not keep them alive. It hears of every received SIP message (what the
// refresh reads of it, event 94), of connection ends (90) and of keep-alive pongs (93).
//
// Every flow owns its timers: refreshing, re-arming or ending one flow touches only its own
// pending events and alarms, never those of another flow or user agent.
#include <exception>
#include <map>
#include <memory>
#include <utility>

#include "resip/stack/Tuple.h"
#include "runtime/EventMessage.h"
#include "runtime/Singleton.h"
#include "ua/TransactionUserHandler.h"

namespace resip {
class CloseConnection;
class ConnectionTerminated;
class KeepAliveMessage;
class KeepAlivePong;
class SipMessage;
}  // namespace resip
class EventMessage;
class ImsUserProfile;
class SipStackInterface;
class ZelIms;

// What the keep-alive refresh reads of a received message, taken on the stack thread before
// the message moves on: the refresh needs a few fields, not a copy of the message and its
// body. A field whose header did not parse throws that parse error when it is read, where
// reading the header itself would have thrown; the REGISTER fields are taken only for a 2xx
// to a REGISTER, the one answer that reads them.
class KeepAliveRefresh {
 public:
  KeepAliveRefresh() = default;
  explicit KeepAliveRefresh(const resip::SipMessage& message);

  bool IsResponse() const { return mIsResponse; }
  const resip::Tuple& Source() const { return mSource; }
  const resip::Tuple& Destination() const { return mDestination; }
  int StatusCode() const { return mStatusCode.Get(); }
  bool IsRegister() const { return mIsRegister.Get(); }
  // Path's first URI carries "ob".
  bool PathAnnouncesOutbound() const { return mPathOutbound.Get(); }
  // Require lists "outbound".
  bool RequiresOutbound() const { return mRequireOutbound.Get(); }
  bool HasFlowTimer() const { return mHasFlowTimer; }
  long long FlowTimer() const { return mFlowTimer.Get(); }
  // The first Via "keep" value, when a Via has one.
  bool HasKeep() const { return mKeep.Get().first; }
  long long Keep() const { return mKeep.Get().second; }
  bool TopViaIsUdp() const { return mTopViaUdp.Get(); }

 private:
  template <typename T>
  class Field {
   public:
    template <typename Read>
    void Take(Read read) {
      try {
        mValue = read();
      } catch (const std::exception&) {
        mError = std::current_exception();
      }
    }
    const T& Get() const {
      if (mError) std::rethrow_exception(mError);
      return mValue;
    }
    bool Ok() const { return !mError; }

   private:
    T mValue{};
    std::exception_ptr mError;
  };

  bool mIsResponse = false;
  resip::Tuple mSource;
  resip::Tuple mDestination;
  Field<int> mStatusCode;
  Field<bool> mIsRegister;
  Field<bool> mPathOutbound;
  Field<bool> mRequireOutbound;
  bool mHasFlowTimer = false;
  Field<long long> mFlowTimer;
  Field<std::pair<bool, long long>> mKeep;
  Field<bool> mTopViaUdp;
};

class KeepAliveManager : public TransactionUserHandler, public Singleton<KeepAliveManager> {
 public:
  // Delayed events to itself, each with a PrimitiveData<resip::Tuple> of the flow.
  static constexpr int EVENT_SEND_KEEP_ALIVE = 1001;
  static constexpr int EVENT_KEEP_ALIVE_TIMEOUT = 1002;
  // Idle timer of a TCP connection: this plus the connection's idle-timer number (1 to 9999,
  // then 0 after a wrap).
  static constexpr int EVENT_TCP_IDLE = 1003;
  static constexpr unsigned kTcpEventCount = 10000;

  // A pending timer: the message by key (a fired message's address is reused, its key never)
  // and its host alarm. Empty once the timer fired or was cancelled.
  struct KeepAliveInfo {
    EventMessageKey mSendEvent;     // event 1001 of this flow
    EventMessageKey mTimeoutEvent;  // event 1002 of this flow
    int mInterval = 0;              // seconds
    bool mIsOutbound = false;
    int mSendAlarmId = -1;
    int mTimeoutAlarmId = -1;
  };
  struct TcpConnectionInfo {
    EventMessageKey mIdleEvent;
    int mIdleTime = 0;  // seconds
    int mAlarmId = -1;
    unsigned mEventOffset = 0;
  };

  explicit KeepAliveManager(ZelIms* root);
  ~KeepAliveManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "KA-MGR"; }

  // Event 94: arms, refreshes or ends the keep-alive of the message's flow. A message whose
  // headers do not parse is ignored.
  void UpdateKeepAlive(const KeepAliveRefresh& message);
  // Idle tracking of the TCP connection a response came on (carriers 8 and 41 without
  // keep-alive); a local failure response closes the connection at once.
  void UpdateTcpConnection(const KeepAliveRefresh& message);
  // Seconds: Flow-Timer, else the first Via "keep", else the default of the top Via's
  // transport. May throw the parse errors of those headers.
  int RetrieveKeepAliveTime(const KeepAliveRefresh& message);
  void SendKeepAliveMessage(const resip::Tuple& flow);
  void OnReceivedKeepAlivePong(const resip::KeepAlivePong& pong);
  void OnKeepAliveTimeout(const resip::Tuple& flow);
  void OnConnectionTerminated(const resip::ConnectionTerminated& notice);
  void CloseTcpConnection(const resip::Tuple& flow);
  void FinalizeTcpConnection(const resip::Tuple& flow);

  // To the registration manager, with the user agent's handle: a keep-alive went unanswered
  // (at once), the connection was lost (after delayMs, at once when 0). Defined with the root.
  void RequestDeRegistration(int handle);
  void RequestReRegistration(int handle, int delayMs);

  // Seconds; the reliable default becomes 270 once a carrier-9 response was seen.
  int GetDefaultReliableInterval() const { return mDefaultReliableInterval; }

 private:
  using FlowMap = std::map<resip::Tuple, KeepAliveInfo, resip::Tuple::FlowKeyCompare>;
  using TcpMap = std::map<resip::Tuple, TcpConnectionInfo, resip::Tuple::FlowKeyCompare>;

  // A received response's flow: its source, or for a local response (700 and above, made by
  // the stack) its destination.
  static const resip::Tuple& FlowOf(const KeepAliveRefresh& message);
  ImsUserProfile* ProfileOf(const resip::Tuple& flow);
  static bool IsKeepAliveEnabled(const ImsUserProfile& profile);

  // Posts `what` for the flow after `seconds` with a host alarm; false when it was not posted.
  bool Arm(int what, const resip::Tuple& flow, int seconds, EventMessageKey* key, int* alarmId);
  // Cancels that one timer (its alarm and its message) and empties it.
  void Disarm(EventMessageKey* key, int* alarmId);
  void DisarmFlow(KeepAliveInfo& info);
  void EndFlow(const resip::Tuple& flow);

  ZelIms* mRoot;
  SipStackInterface* mSipStackInterface;
  int mDefaultReliableInterval;
  int mDefaultUnreliableInterval;
  int mPongTimeout;
  FlowMap mKeepAliveInfos;
  TcpMap mTcpConnectionInfos;
  unsigned mTcpEventCounter;
  std::unique_ptr<resip::KeepAliveMessage> mKeepAliveMessage;
  std::unique_ptr<resip::CloseConnection> mCloseConnection;
};
