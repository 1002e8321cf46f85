/*
 * Keeps SIP flows alive and closes idle TCP connections, using timers held per flow. A
 * KeepAliveRefresh copies what matters from a SIP message, and HandleEvent passes it to
 * UpdateKeepAlive, which arms the flow's send timer. When that fires, a keep-alive goes out and a
 * pong timer starts; a pong arms the next send, while silence leads to a de-registration request.
 * Separately, responses restart a TCP idle timer whose expiry asks the stack to close the
 * connection. Two maps keyed by flow hold this state, and each timer is an alarm id plus an event
 * key that are set and cleared together.
 */
#include "ua/KeepAliveManager.h"

#include <strings.h>

#include <climits>
#include <exception>
#include <sstream>
#include <string>
#include <utility>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ConnectionTerminated.h"
#include "resip/stack/ExtensionParameter.h"
#include "resip/stack/KeepAliveMessage.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "resip/stack/Via.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/UnservedRequest.h"
#include "runtime/ZelIms.h"
#include "ua/AlarmManager.h"
#include "ua/ImsUserProfile.h"
#include "ua/SipStackInterface.h"
#include "ua/UserAgentManager.h"

namespace {

// Carriers with their own rules.
constexpr int kMnoLongInterval = 9;      // reliable default 270 s; lost RCS flow re-registers late
constexpr int kMnoTcpIdleShort = 8;      // TCP idle close after 30 s; lost TLS flow re-registers
constexpr int kMnoTlsReRegister = 40;    // lost TLS flow re-registers
constexpr int kMnoTcpIdleLong = 41;      // TCP idle close after 202 s
constexpr int kLongReliableInterval = 270;
constexpr int kReRegisterDelayMs = 1000;
// The longest interval whose milliseconds an alarm can carry; longer values are not usable.
constexpr long long kMaxIntervalSeconds = INT_MAX / 1000;

std::string FlowText(const resip::Tuple& flow) {
  std::ostringstream out;
  out << flow;
  return ImsLogChecker(out.str());
}

// Serial 0 marks a key that names no message, which is also what a default-constructed
// EventMessageKey stands for here.
bool IsEmpty(const EventMessageKey& key) { return key.serial == 0; }

// A usable interval, or 0.
int Usable(long long seconds) {
  // The range check comes before the cast, so the narrowing to int cannot change the value, and
  // the later multiplication by 1000 in Arm stays within int.
  return seconds > 0 && seconds <= kMaxIntervalSeconds ? static_cast<int>(seconds) : 0;
}

// The leading number of a keep parameter; a number past the longest usable interval reads
// as 0 rather than wrapping to some other interval.
long long KeepSeconds(const resip::Data& text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  // Only a plus sign is skipped. A minus or any other character ends the number at once, so "-5"
  // reads as 0 and "30x" as 30.
  if (p < end && *p == '+') ++p;
  long long value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Checked after each digit, so value cannot overflow however long the text is. With a 32-bit
    // int the limit is 2147483: "9999999" passes at 999999 and returns 0 on the seventh digit.
    if (value > kMaxIntervalSeconds) return 0;
  }
  return value;
}

}  // namespace

// Reads the headers once, up front, so that the manager can later work from this object without
// the SIP message. The fields after the early return are filled only for a 2xx response to
// REGISTER; for other responses just the status code and the method are taken.
KeepAliveRefresh::KeepAliveRefresh(const resip::SipMessage& message)
    : mIsResponse(message.isResponse()),
      mSource(message.getSource()),
      mDestination(message.getDestination()) {
  // A request moves no flow.
  if (!mIsResponse) return;
  mStatusCode.Take([&] { return message.header(resip::h_StatusLine).statusCode(); });
  mIsRegister.Take([&] { return message.header(resip::h_CSeq).method() == resip::REGISTER; });
  // Ok() is tested before Get() for both values, so a header that could not be read ends the work
  // here. Provisional and failure responses stop here too, since they set no interval.
  if (!mStatusCode.Ok() || !mIsRegister.Ok() || !mIsRegister.Get() ||
      mStatusCode.Get() < 200 || mStatusCode.Get() > 299)
    return;
  mPathOutbound.Take([&] {
    return message.exists(resip::h_Paths) && !message.header(resip::h_Paths).empty() &&
           message.header(resip::h_Paths).front().uri().exists(resip::p_ob);
  });
  // Any "outbound" tag counts, wherever it stands in the Require list. Without the header the
  // answer is false.
  mRequireOutbound.Take([&] {
    bool listed = false;
    if (message.exists(resip::h_Requires)) {
      for (const resip::Token& tag : message.header(resip::h_Requires)) {
        if (tag.value() == "outbound") listed = true;
      }
    }
    return listed;
  });
  mHasFlowTimer = message.exists(resip::h_FlowTimer);
  if (mHasFlowTimer) {
    mFlowTimer.Take(
        [&] { return static_cast<long long>(message.header(resip::h_FlowTimer).value()); });
  }
  // The first Via that has a keep parameter decides. The bool tells a missing parameter from one
  // whose number reads as 0, and the static parameter name is never destroyed, so it has no
  // teardown order to respect.
  mKeep.Take([&] {
    static const resip::ExtensionParameter& keep = *new resip::ExtensionParameter("keep");
    if (message.exists(resip::h_Vias)) {
      for (const resip::Via& via : message.header(resip::h_Vias)) {
        if (via.exists(keep))
          return std::make_pair(true, KeepSeconds(via.param(keep)));
      }
    }
    return std::make_pair(false, 0LL);
  });
  // Compared without regard to case, so "udp" matches as well. With no Via the result is false,
  // which later selects the reliable default.
  mTopViaUdp.Take([&] {
    return message.exists(resip::h_Vias) && !message.header(resip::h_Vias).empty() &&
           strcasecmp(message.header(resip::h_Vias).front().transport().c_str(), "UDP") == 0;
  });
}

// The two default intervals and the pong timeout are in seconds; Arm converts them to
// milliseconds.
KeepAliveManager::KeepAliveManager(ZelIms* root)
    : TransactionUserHandler(),
      mRoot(root),
      mSipStackInterface(SipStackInterface::GetInstance()),
      mDefaultReliableInterval(120),
      mDefaultUnreliableInterval(30),
      mPongTimeout(10),
      mTcpEventCounter(0) {
  // Termination notices are what remove flow entries, and pongs are what arm the next send, so the
  // manager depends on both registrations.
  setRegisteredForConnectionTermination(true);
  setRegisteredForKeepAlivePongs(true);
}

KeepAliveManager::~KeepAliveManager() = default;

// Returns true for every event it recognises, even when the payload has the wrong type or is null,
// so such a message is consumed without touching any flow. Each new TCP idle timer gets its own
// event number, so a whole range starting at EVENT_TCP_IDLE is accepted.
bool KeepAliveManager::HandleEvent(EventMessage& message) {
  const int what = message.GetWhat();
  switch (what) {
    case EVENT_CONNECTION_TERMINATED: {
      resip::ConnectionTerminated* notice = GetConnMessage(message.GetPayload());
      if (notice) OnConnectionTerminated(*notice);
      return true;
    }
    case EVENT_KEEP_ALIVE_PONG: {
      resip::KeepAlivePong* pong =
          GetValueFromPointerData<resip::KeepAlivePong*>(message.GetPayload());
      if (pong) OnReceivedKeepAlivePong(*pong);
      return true;
    }
    case EVENT_KEEP_ALIVE_REFRESH: {
      auto* data = dynamic_cast<PrimitiveData<KeepAliveRefresh>*>(message.GetOwnedPayload());
      if (data) {
        UpdateKeepAlive(data->GetValue());
      } else {
        GetValueFromPrimitiveData<KeepAliveRefresh>(message.GetOwnedPayload());  // logs it
      }
      return true;
    }
    default:
      break;
  }
  if (what == EVENT_SEND_KEEP_ALIVE || what == EVENT_KEEP_ALIVE_TIMEOUT ||
      (what >= EVENT_TCP_IDLE && what < EVENT_TCP_IDLE + static_cast<int>(kTcpEventCount))) {
    auto* data = dynamic_cast<PrimitiveData<resip::Tuple>*>(message.GetPayload());
    if (!data) {
      GetValueFromPrimitiveData<resip::Tuple>(message.GetPayload());  // logs the mismatch
      return true;
    }
    // Copied out of the payload, so the handlers do not depend on the message while they change
    // timers.
    const resip::Tuple flow = data->GetValue();
    if (what == EVENT_SEND_KEEP_ALIVE) {
      SendKeepAliveMessage(flow);
    } else if (what == EVENT_KEEP_ALIVE_TIMEOUT) {
      OnKeepAliveTimeout(flow);
    } else {
      // The timer fired: nothing of it is left to cancel.
      auto it = mTcpConnectionInfos.find(flow);
      // The serial shows whether the fired message is the one the entry still holds. Clearing the
      // key of a timer armed since then would leave that timer impossible to cancel.
      if (it != mTcpConnectionInfos.end() &&
          it->second.mIdleEvent.serial == message.GetSerial()) {
        it->second.mIdleEvent = EventMessageKey();
        it->second.mAlarmId = -1;
      }
      CloseTcpConnection(flow);
    }
    return true;
  }
  return IgnoreUnknownEvent(mRoot, GetName(), message);
}

// Picks the flow a message concerns. SIP's own codes end at 6xx; for a response of 700 or above
// the flow is the destination, otherwise the source. A 200 thus yields the source, a 703 the
// destination.
const resip::Tuple& KeepAliveManager::FlowOf(const KeepAliveRefresh& message) {
  if (message.IsResponse() && message.StatusCode() >= 700) return message.Destination();
  return message.Source();
}

// Null when the root or the agent manager is absent; callers then leave the flow's registration
// and timers alone.
ImsUserProfile* KeepAliveManager::ProfileOf(const resip::Tuple& flow) {
  UserAgentManager* agents = mRoot ? mRoot->GetUserAgentManager() : nullptr;
  return agents ? agents->GetUserProfile(flow, "") : nullptr;
}

// The creation record's keep-alive bit: set, CRLF keep-alive runs without outbound and TCP
// connections are not closed when idle; clear, the other way round.
bool KeepAliveManager::IsKeepAliveEnabled(const ImsUserProfile& profile) {
  return profile.mNoTcpConnRefresh;
}

// Schedules an event that carries a copy of the flow, and hands back the two handles Disarm needs.
// On failure it returns false and leaves key and alarmId as they were, so callers pass handles
// that are already cleared. seconds must not exceed kMaxIntervalSeconds.
bool KeepAliveManager::Arm(int what, const resip::Tuple& flow, int seconds,
                           EventMessageKey* key, int* alarmId) {
  AlarmManager* alarms = mRoot ? mRoot->GetAlarmManager() : nullptr;
  if (!alarms) return false;
  EventMessage* event =
      CreateEventMessage(this, what, new PrimitiveData<resip::Tuple>(flow), 0, true);
  // The key is taken before the event is handed over, since the alarm manager may dispose of it
  // from then on.
  const EventMessageKey armed = event->GetKey();
  const int id = alarms->SendDelayedMessage(event, seconds * 1000);
  if (id < 0) return false;
  *key = armed;
  *alarmId = id;
  return true;
}

// Withdraws a timer in both places it can be: pending as an alarm, or already posted as a message.
// Both handles end up cleared, so calling it again does nothing.
void KeepAliveManager::Disarm(EventMessageKey* key, int* alarmId) {
  AlarmManager* alarms = mRoot ? mRoot->GetAlarmManager() : nullptr;
  if (*alarmId != -1 && alarms) alarms->CancelDelayedMessage(*alarmId);
  // The alarm may be gone already (fired on the host); the message goes by its key.
  if (!IsEmpty(*key)) RemoveEventMessage(*key);
  *key = EventMessageKey();
  *alarmId = -1;
}

void KeepAliveManager::DisarmFlow(KeepAliveInfo& info) {
  Disarm(&info.mSendEvent, &info.mSendAlarmId);
  Disarm(&info.mTimeoutEvent, &info.mTimeoutAlarmId);
}

// Cancels both timers before the entry is erased, because the entry holds the only handles to
// them. A flow without an entry is ignored.
void KeepAliveManager::EndFlow(const resip::Tuple& flow) {
  auto it = mKeepAliveInfos.find(flow);
  if (it == mKeepAliveInfos.end()) return;
  IMS_LOG(2, "%s: Stop keep-alive for %s", METHOD_NAME, FlowText(flow).c_str());
  DisarmFlow(it->second);
  mKeepAliveInfos.erase(it);
}

// Starts, restarts or ends the keep-alive of a response's source flow. Only a 2xx to REGISTER can
// create an entry, set its interval or end it; other responses below 700 just push the next send
// back. For example, a REGISTER 200 with Flow-Timer 120 arms a send in 120 s, and a response to
// another request 50 s later moves that send to 170 s.
void KeepAliveManager::UpdateKeepAlive(const KeepAliveRefresh& message) {
  try {
    // Runs before the IP type check, so TCP idle handling also applies to profiles whose
    // keep-alive is disabled for IPv6.
    UpdateTcpConnection(message);
    if (!message.IsResponse()) return;
    const int code = message.StatusCode();
    if (code >= 700) return;
    const resip::Tuple& source = message.Source();
    ImsUserProfile* profile = ProfileOf(source);
    if (!profile) return;
    const bool isRegister = message.IsRegister();
    if (profile->mIpType == "ipv6") {
      if (isRegister) {
        IMS_LOG(2, "%s: Keep-alive disabled: iptype %s", METHOD_NAME, profile->mIpType.c_str());
      }
      return;
    }
    if (profile->mMno == kMnoLongInterval) mDefaultReliableInterval = kLongReliableInterval;

    int interval = 0;
    bool outbound = false;
    if (isRegister) {
      if (code < 200 || code > 299) return;
      // Either sign of outbound support is enough, and it turns keep-alive on whatever the
      // profile's setting. Without one the profile decides, and a disabled setting ends a
      // keep-alive that already runs.
      const bool announced = message.PathAnnouncesOutbound() || message.RequiresOutbound();
      if (announced) {
        IMS_LOG(2, "%s: Support outbound", METHOD_NAME);
        interval = RetrieveKeepAliveTime(message);
        outbound = true;
      } else if (!IsKeepAliveEnabled(*profile)) {
        EndFlow(source);
        return;
      } else {
        interval = RetrieveKeepAliveTime(message);
      }
      if (interval == 0) {
        EndFlow(source);
        return;
      }
    }

    IMS_LOG(2, "%s: Refresh keep-alive for %s", METHOD_NAME, FlowText(source).c_str());
    auto it = mKeepAliveInfos.find(source);
    if (it == mKeepAliveInfos.end()) {
      // A response to another request cannot start a keep-alive, since it brings no interval.
      if (!isRegister) return;
      KeepAliveInfo info;
      info.mInterval = interval;
      info.mIsOutbound = outbound;
      // The entry is stored only once its timer is armed, so a failed Arm leaves no entry behind
      // and the next REGISTER response tries afresh.
      if (!Arm(EVENT_SEND_KEEP_ALIVE, source, interval, &info.mSendEvent, &info.mSendAlarmId))
        return;
      mKeepAliveInfos.emplace(source, info);
      IMS_LOG(2, "%s: Send keep-alive message after %d seconds", METHOD_NAME, interval);
      return;
    }
    KeepAliveInfo& info = it->second;
    // Only this flow's own keep-alive moves; a pong still awaited stays awaited.
    Disarm(&info.mSendEvent, &info.mSendAlarmId);
    // For other methods the local interval is still 0, so copying it would replace the stored
    // interval with an immediate send.
    if (isRegister) {
      info.mInterval = interval;
      info.mIsOutbound = outbound;
    }
    Arm(EVENT_SEND_KEEP_ALIVE, source, info.mInterval, &info.mSendEvent, &info.mSendAlarmId);
    IMS_LOG(2, "%s: Update keep-alive message : %d seconds", METHOD_NAME, info.mInterval);
  } catch (const std::exception&) {
    // One unreadable message changes nothing, for this flow or any other.
    IMS_LOG(1, "%s: Failed to parse header", METHOD_NAME);
  }
}

// Flow-Timer takes precedence over keep, and an unusable value falls to the default, not to the
// other header. With Flow-Timer 0 and keep=60 the result is thus the default for the transport,
// for instance 30 over UDP.
int KeepAliveManager::RetrieveKeepAliveTime(const KeepAliveRefresh& message) {
  int interval = 0;
  if (message.HasFlowTimer()) {
    interval = Usable(message.FlowTimer());
  } else if (message.HasKeep()) {
    interval = Usable(message.Keep());
  }
  if (interval == 0) {
    interval = message.TopViaIsUdp() ? mDefaultUnreliableInterval : mDefaultReliableInterval;
  }
  IMS_LOG(2, "%s: Set keep-alive timer from FlowTimer/keep header : %d", METHOD_NAME, interval);
  return interval;
}

// Handles the fired send timer. With an interval of 120 and a pong timeout of 10, the message goes
// out at 120 s; a pong at 121 s arms the next send for 241 s, and without one the timeout comes at
// 130 s. No further send is armed here: that is left to the pong or to a later response.
void KeepAliveManager::SendKeepAliveMessage(const resip::Tuple& flow) {
  IMS_LOG(2, "%s: Send keep-alive msg to %s", METHOD_NAME, FlowText(flow).c_str());
  auto it = mKeepAliveInfos.find(flow);
  if (it == mKeepAliveInfos.end()) {
    IMS_LOG(1, "%s: can not find source", METHOD_NAME);
    return;
  }
  KeepAliveInfo& info = it->second;
  // The send timer has fired; a pong timer still pending is replaced, not left to fire.
  info.mSendEvent = EventMessageKey();
  info.mSendAlarmId = -1;
  Disarm(&info.mTimeoutEvent, &info.mTimeoutAlarmId);
  Arm(EVENT_KEEP_ALIVE_TIMEOUT, flow, mPongTimeout, &info.mTimeoutEvent, &info.mTimeoutAlarmId);
  // Created on first use and then shared by all flows, as the destination is passed separately to
  // SendTo.
  if (!mKeepAliveMessage) mKeepAliveMessage = std::make_unique<resip::KeepAliveMessage>();
  if (mSipStackInterface) mSipStackInterface->SendTo(*mKeepAliveMessage, flow, this);
}

// Ends the wait for the pong and starts a full interval from now. The send timer is disarmed as
// well, because a response may have armed it while the pong was awaited, and two sends would
// otherwise be pending.
void KeepAliveManager::OnReceivedKeepAlivePong(const resip::KeepAlivePong& pong) {
  const resip::Tuple& flow = pong.getFlow();
  IMS_LOG(2, "%s: Flow = %s", METHOD_NAME, FlowText(flow).c_str());
  auto it = mKeepAliveInfos.find(flow);
  if (it == mKeepAliveInfos.end()) return;
  KeepAliveInfo& info = it->second;
  Disarm(&info.mTimeoutEvent, &info.mTimeoutAlarmId);
  Disarm(&info.mSendEvent, &info.mSendAlarmId);
  Arm(EVENT_SEND_KEEP_ALIVE, flow, info.mInterval, &info.mSendEvent, &info.mSendAlarmId);
  IMS_LOG(2, "%s: Send keep-alive message after %d seconds", METHOD_NAME, info.mInterval);
}

// The entry stays, with its interval, so a later response can resume the keep-alive.
// De-registration is requested only if a profile is still found for the flow.
void KeepAliveManager::OnKeepAliveTimeout(const resip::Tuple& flow) {
  IMS_LOG(2, "%s: Flow = %s", METHOD_NAME, FlowText(flow).c_str());
  auto it = mKeepAliveInfos.find(flow);
  if (it == mKeepAliveInfos.end()) return;
  // The pong timer has fired; the flow waits for the next REGISTER response.
  it->second.mTimeoutEvent = EventMessageKey();
  it->second.mTimeoutAlarmId = -1;
  if (it->second.mIsOutbound) {
    IMS_LOG(2, "%s: Outbound supported, terminate the flow.", METHOD_NAME);
  }
  ImsUserProfile* profile = ProfileOf(flow);
  if (profile) RequestDeRegistration(profile->mHandle);
}

// The TCP side is finalized first; that step also disarms the keep-alive timers but leaves their
// entry, which is erased here. Re-registration then depends on the carrier: 8 or 40 over "tls"
// asks for it without delay, 9 with an RCS profile after 1000 ms, and the rest get none.
void KeepAliveManager::OnConnectionTerminated(const resip::ConnectionTerminated& notice) {
  const resip::Tuple& flow = notice.getFlow();
  FinalizeTcpConnection(flow);
  IMS_LOG(2, "%s: Flow = %s", METHOD_NAME, FlowText(flow).c_str());
  auto it = mKeepAliveInfos.find(flow);
  if (it != mKeepAliveInfos.end()) {
    KeepAliveInfo& info = it->second;
    const int removedMsg = IsEmpty(info.mSendEvent) ? 0 : RemoveEventMessage(info.mSendEvent);
    IMS_LOG(2, "%s: Removed msg: %d", METHOD_NAME, removedMsg);
    const int removedTimeout =
        IsEmpty(info.mTimeoutEvent) ? 0 : RemoveEventMessage(info.mTimeoutEvent);
    IMS_LOG(2, "%s: Removed timeout: %d", METHOD_NAME, removedTimeout);
    DisarmFlow(info);
    mKeepAliveInfos.erase(it);
  }
  ImsUserProfile* profile = ProfileOf(flow);
  if (!profile) return;
  const int mno = profile->mMno;
  const bool lostTls =
      (mno == kMnoTcpIdleShort || mno == kMnoTlsReRegister) && profile->mTransType == "tls";
  const bool lostRcs = mno == kMnoLongInterval && profile->IsRcsProfile();
  if (!lostTls && !lostRcs) return;
  IMS_LOG(2, "%s: OnConnectionTerminated, Try re-register", METHOD_NAME);
  RequestReRegistration(profile->mHandle, lostRcs ? kReRegisterDelayMs : 0);
}

// Applies only to two carriers, with keep-alive disabled and a plain TCP flow; a TLS flow has a
// different type and is left alone. Any response below 700, provisional ones included, restarts
// the idle time, and one of 700 or above asks for the connection to be closed at once.
void KeepAliveManager::UpdateTcpConnection(const KeepAliveRefresh& message) {
  if (!message.IsResponse()) return;
  const resip::Tuple& flow = FlowOf(message);
  ImsUserProfile* profile = ProfileOf(flow);
  if (!profile) return;
  const int mno = profile->mMno;
  if ((mno != kMnoTcpIdleShort && mno != kMnoTcpIdleLong) || IsKeepAliveEnabled(*profile) ||
      flow.getType() != resip::TCP)
    return;
  const int idle = mno == kMnoTcpIdleLong ? 202 : 30;
  if (message.StatusCode() >= 700) {
    CloseTcpConnection(flow);
    return;
  }
  auto it = mTcpConnectionInfos.find(flow);
  if (it == mTcpConnectionInfos.end()) {
    // Advances before use and wraps, so offsets stay below kTcpEventCount and every event falls in
    // the range HandleEvent accepts. A flow keeps its offset for as long as its entry lives.
    mTcpEventCounter = (mTcpEventCounter + 1) % kTcpEventCount;
    TcpConnectionInfo info;
    info.mIdleTime = idle;
    info.mEventOffset = mTcpEventCounter;
    if (!Arm(EVENT_TCP_IDLE + static_cast<int>(info.mEventOffset), flow, idle, &info.mIdleEvent,
             &info.mAlarmId))
      return;
    mTcpConnectionInfos.emplace(flow, info);
    return;
  }
  // A known flow is rearmed with the idle time and event number stored when it was first seen.
  TcpConnectionInfo& info = it->second;
  Disarm(&info.mIdleEvent, &info.mAlarmId);
  Arm(EVENT_TCP_IDLE + static_cast<int>(info.mEventOffset), flow, info.mIdleTime, &info.mIdleEvent,
      &info.mAlarmId);
}

// Only asks the stack to close. The termination notice that follows reaches
// OnConnectionTerminated, which erases the entry, so until then the flow still counts as known.
void KeepAliveManager::CloseTcpConnection(const resip::Tuple& flow) {
  bool known = mTcpConnectionInfos.count(flow) != 0;
  if (!known) {
    for (const auto& entry : mTcpConnectionInfos) {
      if (entry.first == flow) {
        known = true;
        break;
      }
    }
  }
  if (!known) {
    IMS_LOG(1, "%s: can not find source", METHOD_NAME);
    return;
  }
  // The entry goes when the stack reports the connection terminated.
  if (!mCloseConnection) mCloseConnection = std::make_unique<resip::CloseConnection>();
  if (mSipStackInterface) mSipStackInterface->SendTo(*mCloseConnection, flow, this);
}

// Called for every terminated connection, including flows held in just one of the maps or in
// neither, so a missing entry is logged and the other map is still handled.
void KeepAliveManager::FinalizeTcpConnection(const resip::Tuple& flow) {
  auto tcp = mTcpConnectionInfos.find(flow);
  if (tcp != mTcpConnectionInfos.end()) {
    // Disarmed before the erase, so no idle event remains pending for a connection that is gone.
    Disarm(&tcp->second.mIdleEvent, &tcp->second.mAlarmId);
    mTcpConnectionInfos.erase(tcp);
  } else {
    IMS_LOG(1, "%s: can not find source", METHOD_NAME);
  }
  auto it = mKeepAliveInfos.find(flow);
  if (it != mKeepAliveInfos.end()) {
    DisarmFlow(it->second);  // the caller erases the entry
  } else {
    IMS_LOG(1, "%s: can not find source", METHOD_NAME);
  }
}
