// Keep-alive of the signalling flows of two user agents at once: intervals from Flow-Timer, the
// Via "keep" parameter and the defaults; keep-alives, pongs on time and missed; lost
// connections per carrier; idle close of TCP connections; and what leaves a flow alone. Time
// is moved forward with the elapsed-time seam, so timers of minutes fire at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "platform/clock.h"
#include "resip/stack/ConnectionTerminated.h"
#include "resip/stack/KeepAliveMessage.h"
#include "resip/stack/Tuple.h"
#include "runtime/EventMessage.h"
#include "runtime/PayloadData.h"
#include "tests/ua/BasesFixture.h"
#include "tests/ua/ProfileRecord.h"
#include "ua/AlarmManager.h"
#include "ua/ImsUserProfile.h"
#include "ua/KeepAliveManager.h"
#include "ua/UserAgentManager.h"

namespace {

using namespace zeltest;

std::string FlowName(const resip::Tuple& flow) {
  std::ostringstream out;
  out << resip::Tuple::inet_ntop(flow) << ":" << flow.getPort() << "/"
      << resip::Tuple::toData(flow.getType()) << "#" << flow.mFlowKey;
  return out.str();
}

// The stack: what the keep-alive manager sends, as "keep-alive <flow>" or "close <flow>".
class FlowStack : public CapturingStack {
 public:
  using CapturingStack::CapturingStack;
  void sendTo(const resip::SipMessage& msg, const resip::Tuple& destination,
              resip::TransactionUser*) override {
    std::string kind = dynamic_cast<const resip::KeepAliveMessage*>(&msg) ? "keep-alive"
                       : dynamic_cast<const resip::CloseConnection*>(&msg) ? "close"
                                                                            : "other";
    std::lock_guard<std::mutex> g(mLock);
    mSent.push_back(kind + " " + FlowName(destination));
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> g(mLock);
    std::vector<std::string> sent;
    sent.swap(mSent);
    return sent;
  }

 private:
  std::mutex mLock;
  std::vector<std::string> mSent;
};

// A flow; stream flows get a connection key of their port unless one is given.
resip::Tuple Flow(const char* address, int port, resip::TransportType type, unsigned key = 0) {
  resip::Tuple flow(resip::Data(address), port, type);
  flow.mFlowKey = key == 0 && type != resip::UDP ? static_cast<unsigned>(port) : key;
  return flow;
}

const char* kPcscf1 = "192.0.2.10";
const char* kPcscf2 = "192.0.2.20";

// A response as the stack hands it over: the top Via's transport, extra header lines, then
// the rest.
std::string Response(int code, const std::string& method, const std::string& viaTransport,
                     const std::string& extra = "", const std::string& viaParams = "") {
  return Wire("SIP/2.0 " + std::to_string(code) + " Reason\r\n"
              "Via: SIP/2.0/" + viaTransport + " 10.0.0.5:5060;branch=z9hG4bK-ka" + viaParams + "\r\n" +
              extra +
              "From: <sip:ue@ims.example.net>;tag=1\r\n"
              "To: <sip:ue@ims.example.net>;tag=2\r\n"
              "Call-ID: ka-call\r\n"
              "CSeq: 1 " + method + "\r\n");
}

class KeepAliveTest : public BasesFixture {
 protected:
  void SetUp() override {
    BasesFixture::SetUp();
    if (HasFatalFailure()) return;
    auto flows = std::make_unique<FlowStack>(&journal);
    flowStack = flows.get();
    stack = nullptr;  // replaced
    SipStackInterface::GetInstance()->InstallStack(std::move(flows));
    ka = root->GetKeepAliveManager();
    ua1 = CreateAgent("sip:one@ims.example.net", kPcscf1);
    ua2 = CreateAgent("sip:sos@ims.example.net", kPcscf2);
    ASSERT_NE(ua1, nullptr);
    ASSERT_NE(ua2, nullptr);
    host.Clear();
    platform::logring::Clear();
  }
  void TearDown() override {
    platform::clock::SetTestOffsetMs(0);
    BasesFixture::TearDown();
  }

  ImsUserProfile* CreateAgent(const std::string& impu, const char* pcscf) {
    UaFields f;
    f.impu = impu;
    f.profileId = static_cast<int>(mNextTrans);
    const unsigned trans = mNextTrans++;
    host.Send(trans, MakeRecord(f).release());
    auto answer = host.WaitResponse(trans);
    if (!answer || answer->Int("result") != 0) return nullptr;
    ImsUserProfile* p = root->GetUserAgentManager()->GetUserProfile(answer->Int("value"));
    if (!p) return nullptr;
    // Only read on the scheduler thread from here on, after the next post.
    p->mPcscfAddrList = {pcscf};
    p->mMno = static_cast<ImsUserProfile::MNO>(7);
    p->mIpType = "ipv4";
    p->mTransType = "udp";
    p->mNoTcpConnRefresh = true;  // keep-alive without outbound
    p->mServiceList.clear();
    return p;
  }

  // The bridge's road: the stack thread hands the message to a transaction user, which posts
  // a copy to the keep-alive manager. Settled afterwards.
  void Receive(const std::string& wire, const resip::Tuple& flow, bool local = false) {
    std::unique_ptr<resip::SipMessage> msg = Parse(wire, !local);
    ASSERT_NE(msg, nullptr);
    if (local) {
      msg->setDestination(flow);
    } else {
      msg->setSource(flow);
    }
    manager.post(msg.release());
    Settle();
  }
  void Pong(const resip::Tuple& flow) {
    ka->post(new resip::KeepAlivePong(flow));
    Settle();
  }
  void Lost(const resip::Tuple& flow) {
    ka->post(new resip::ConnectionTerminated(flow));
    Settle();
  }

  // Everything due by now has been handled, and what that posted at once. A delayed marker
  // comes out of the delayed list behind every message due before it (a queued one could be
  // handled by a pass of the loop that started before the clock moved); a queued marker then
  // follows what those posted.
  void Settle() {
    SendDelayedEventMessage(CreateEventMessage(&manager, 777), 1);
    ASSERT_TRUE(manager.events.PopMatching([](const Seen& s) { return s.what == 777; }).has_value());
    SendEventMessage(CreateEventMessage(&manager, 778));
    ASSERT_TRUE(manager.events.PopMatching([](const Seen& s) { return s.what == 778; }).has_value());
  }
  // Moves the clock to `seconds` after the test's start and runs what fell due.
  void At(int seconds) {
    platform::clock::SetTestOffsetMs(static_cast<int64_t>(seconds) * 1000);
    Settle();
  }

  // Host alarms asked for since the last call: delays in seconds, in order.
  std::vector<int> NewAlarms() {
    std::vector<int> delays;
    std::vector<HostRecord> all = host.Notifications();
    for (size_t i = mSeenNotifications; i < all.size(); ++i) {
      if (all[i].id == AlarmManager::IMS_NOTIFY_ALARM_WAKE_UP) {
        delays.push_back(all[i].Int("second") / 1000);
        mLastAlarmId = all[i].Int("first");
      }
    }
    mSeenNotifications = all.size();
    return delays;
  }
  // The identifier of the newest alarm NewAlarms saw.
  int LastAlarmId() const { return mLastAlarmId; }
  bool Pending(int alarmId) {
    std::vector<int> pending = host.PendingAlarms();
    return std::find(pending.begin(), pending.end(), alarmId) != pending.end();
  }

  // What reached the registration manager since the last call, as "event:handle".
  std::vector<std::string> ToRegistration() {
    // The registration manager's trace of each request: 117 de-register, 119 re-register.
    static const std::regex kLine("REGI-MGR: Try(De|Re)Register for handle: (-?\\d+)");
    std::vector<std::string> seen;
    std::vector<platform::logring::Line> lines = platform::logring::Snapshot();
    for (size_t i = mSeenLines; i < lines.size(); ++i) {
      std::smatch m;
      if (std::regex_search(lines[i].text, m, kLine))
        seen.push_back(std::string(m[1].str() == "De" ? "117" : "119") + ":" + m[2].str());
    }
    mSeenLines = lines.size();
    return seen;
  }
  std::string Handle(const ImsUserProfile* p) { return std::to_string(p->mHandle); }

  // A REGISTER 200 that arms the flow; the alarm's identifier.
  int Arm(const resip::Tuple& flow, const std::string& extra = "") {
    NewAlarms();
    const char* via = flow.getType() == resip::UDP ? "UDP" : flow.getType() == resip::TLS ? "TLS" : "TCP";
    Receive(Response(200, "REGISTER", via, extra), flow);
    std::vector<int> alarms = NewAlarms();
    EXPECT_EQ(alarms.size(), 1u) << FlowName(flow);
    return LastAlarmId();
  }

  FlowStack* flowStack = nullptr;
  KeepAliveManager* ka = nullptr;
  ImsUserProfile* ua1 = nullptr;
  ImsUserProfile* ua2 = nullptr;
  unsigned mNextTrans = 300;
  size_t mSeenNotifications = 0;
  size_t mSeenLines = 0;
  int mLastAlarmId = -1;
};

TEST_F(KeepAliveTest, IntervalFromFlowTimerKeepOrTheDefaults) {
  struct Case {
    const char* name;
    resip::TransportType type;
    int code;
    std::string method;
    std::string extra;      // header lines
    std::string viaParams;  // of the top Via
    int mno;
    bool keepAlive;
    std::string ipType;
    int seconds;  // 0: nothing armed
  };
  const std::string secondViaKeep = "Via: SIP/2.0/UDP 10.0.0.9:5060;branch=z9hG4bK-2;keep=60\r\n";
  const Case cases[] = {
      {"Flow-Timer", resip::UDP, 200, "REGISTER", "Flow-Timer: 95\r\n", "", 7, true, "ipv4", 95},
      {"Flow-Timer before keep", resip::UDP, 200, "REGISTER", "Flow-Timer: 40\r\n", ";keep=60", 7, true, "ipv4", 40},
      {"keep of the second Via", resip::UDP, 200, "REGISTER", secondViaKeep, "", 7, true, "ipv4", 60},
      {"keep of the top Via", resip::TCP, 200, "REGISTER", secondViaKeep, ";keep=45", 7, true, "ipv4", 45},
      {"keep without value", resip::UDP, 200, "REGISTER", secondViaKeep, ";keep", 7, true, "ipv4", 30},
      {"Flow-Timer 0 skips keep", resip::UDP, 200, "REGISTER", "Flow-Timer: 0\r\n", ";keep=60", 7, true, "ipv4", 30},
      {"Flow-Timer beyond an alarm's range", resip::TCP, 200, "REGISTER", "Flow-Timer: 4294967295\r\n", "", 7, true, "ipv4", 120},
      {"keep beyond an alarm's range", resip::UDP, 200, "REGISTER", "", ";keep=99999999999", 7, true, "ipv4", 30},
      {"keep beyond 32 bits is not wrapped", resip::UDP, 200, "REGISTER", "", ";keep=4294967356", 7, true, "ipv4", 30},
      {"UDP default", resip::UDP, 200, "REGISTER", "", "", 7, true, "ipv4", 30},
      {"TCP default", resip::TCP, 200, "REGISTER", "", "", 7, true, "ipv4", 120},
      {"TLS default", resip::TLS, 200, "REGISTER", "", "", 7, true, "ipv4", 120},
      {"outbound by Path ;ob", resip::UDP, 200, "REGISTER",
       "Path: <sip:pcscf.ims.example.net;lr;ob>\r\nFlow-Timer: 50\r\n", "", 7, false, "ipv4", 50},
      {"outbound by Require", resip::UDP, 200, "REGISTER", "Require: path, outbound\r\n", "", 7, false, "ipv4", 30},
      {"Path without ob, keep-alive off", resip::UDP, 200, "REGISTER",
       "Path: <sip:pcscf.ims.example.net;lr>\r\n", "", 7, false, "ipv4", 0},
      {"keep-alive off", resip::UDP, 200, "REGISTER", "Flow-Timer: 50\r\n", "", 7, false, "ipv4", 0},
      {"401 to REGISTER", resip::UDP, 401, "REGISTER", "Flow-Timer: 50\r\n", "", 7, true, "ipv4", 0},
      {"another response on a new flow", resip::UDP, 200, "INVITE", "Flow-Timer: 50\r\n", "", 7, true, "ipv4", 0},
      {"IPv6 profile", resip::UDP, 200, "REGISTER", "Flow-Timer: 50\r\n", "", 7, true, "ipv6", 0},
      // From here on the reliable default is 270 for every profile.
      {"carrier 9 TCP", resip::TCP, 200, "REGISTER", "", "", 9, true, "ipv4", 270},
      {"TCP after carrier 9", resip::TCP, 200, "REGISTER", "", "", 7, true, "ipv4", 270},
      {"UDP after carrier 9", resip::UDP, 200, "REGISTER", "", "", 7, true, "ipv4", 30},
  };
  int port = 6000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ua1->mMno = static_cast<ImsUserProfile::MNO>(c.mno);
    ua1->mNoTcpConnRefresh = c.keepAlive;
    ua1->mIpType = c.ipType;
    const resip::Tuple flow = Flow(kPcscf1, ++port, c.type);
    const char* via = c.type == resip::UDP ? "UDP" : c.type == resip::TLS ? "TLS" : "TCP";
    NewAlarms();
    platform::logring::Clear();
    Receive(Response(c.code, c.method, via, c.extra, c.viaParams), flow);
    if (c.seconds == 0) {
      EXPECT_TRUE(NewAlarms().empty());
      EXPECT_FALSE(platform::logring::Contains("Send keep-alive message after"));
    } else {
      EXPECT_EQ(NewAlarms(), std::vector<int>{c.seconds});
      EXPECT_TRUE(platform::logring::Contains("Send keep-alive message after " +
                                              std::to_string(c.seconds) + " seconds"));
    }
    if (c.ipType == "ipv6") {
      EXPECT_TRUE(platform::logring::Contains("Keep-alive disabled: iptype ipv6"));
    }
    if (c.mno == 9) {
      EXPECT_EQ(ka->GetDefaultReliableInterval(), 270);
    }
  }
}

// Two user agents, a UDP flow to the first's P-CSCF and a TCP flow to the second's: each
// flow keeps its own timers through refreshes, keep-alives, pongs and a missed pong.
TEST_F(KeepAliveTest, TwoFlowsKeepTheirOwnTimers) {
  const resip::Tuple a = Flow(kPcscf1, 5060, resip::UDP);
  const resip::Tuple b = Flow(kPcscf2, 5060, resip::TCP, 41);
  const int aFirst = Arm(a);                          // 30 s, due at 30
  const int bFirst = Arm(b, "Flow-Timer: 35\r\n");    // due at 35

  // Any response on a kept-alive flow postpones its keep-alive by a full interval.
  At(10);
  Receive(Response(200, "INVITE", "UDP"), a);
  EXPECT_EQ(NewAlarms(), std::vector<int>{30});  // due at 40
  EXPECT_FALSE(Pending(aFirst)) << "the refreshed flow's alarm is cancelled";
  EXPECT_TRUE(Pending(bFirst)) << "the other flow's alarm stays";
  EXPECT_TRUE(flowStack->Take().empty());

  At(30);
  EXPECT_TRUE(flowStack->Take().empty()) << "the refreshed flow is not sent to at its old time";
  At(35);
  EXPECT_EQ(flowStack->Take(), std::vector<std::string>{"keep-alive " + FlowName(b)});
  EXPECT_EQ(NewAlarms(), std::vector<int>{10});  // b's pong, due at 45
  At(40);
  EXPECT_EQ(flowStack->Take(), std::vector<std::string>{"keep-alive " + FlowName(a)});
  EXPECT_EQ(NewAlarms(), std::vector<int>{10});  // a's pong, due at 50
  const int aPong = LastAlarmId();

  // a's pong on time: its pong timer goes, its next keep-alive one interval later.
  At(42);
  Pong(a);
  EXPECT_FALSE(Pending(aPong));
  EXPECT_EQ(NewAlarms(), std::vector<int>{30});  // due at 72
  EXPECT_TRUE(ToRegistration().empty());

  // b's pong missed: the second user agent is asked to register again, and only it.
  At(45);
  EXPECT_EQ(ToRegistration(), std::vector<std::string>{"117:" + Handle(ua2)});
  At(50);
  EXPECT_TRUE(ToRegistration().empty()) << "a's answered keep-alive reports nothing";
  EXPECT_TRUE(flowStack->Take().empty());

  At(72);
  EXPECT_EQ(flowStack->Take(), std::vector<std::string>{"keep-alive " + FlowName(a)});
  // b waits for its next REGISTER response, which arms it again.
  At(120);
  Receive(Response(200, "REGISTER", "TCP", "Flow-Timer: 35\r\n"), b);
  At(155);
  EXPECT_EQ(flowStack->Take(), std::vector<std::string>{"keep-alive " + FlowName(b)});
}

// Two connections to one P-CSCF address and port are two flows.
TEST_F(KeepAliveTest, ConnectionsToOneAddressAreSeparateFlows) {
  const resip::Tuple first = Flow(kPcscf1, 5061, resip::TLS, 11);
  const resip::Tuple second = Flow(kPcscf1, 5061, resip::TLS, 12);
  Arm(first, "Flow-Timer: 20\r\n");
  Arm(second, "Flow-Timer: 25\r\n");
  At(20);
  EXPECT_EQ(flowStack->Take(), std::vector<std::string>{"keep-alive " + FlowName(first)});
  // A pong on the other connection answers nothing of this one; it postpones its own.
  Pong(second);
  At(30);
  EXPECT_EQ(ToRegistration(), std::vector<std::string>{"117:" + Handle(ua1)});
  EXPECT_TRUE(flowStack->Take().empty());
  At(45);
  EXPECT_EQ(flowStack->Take(), std::vector<std::string>{"keep-alive " + FlowName(second)});
}

// Requests, failures and unreadable messages leave the flows' timers as they are.
TEST_F(KeepAliveTest, WhatLeavesTheFlowsAlone) {
  const resip::Tuple a = Flow(kPcscf1, 5060, resip::UDP);
  const resip::Tuple b = Flow(kPcscf2, 5060, resip::UDP);
  const int aAlarm = Arm(a);                         // due at 30
  const int bAlarm = Arm(b, "Flow-Timer: 35\r\n");   // due at 35

  struct Case {
    const char* name;
    std::string wire;
    const char* log;  // expected, or null
  };
  const Case cases[] = {
      {"a request", Wire(kOptionsHead), nullptr},
      {"401 to REGISTER", Response(401, "REGISTER", "UDP", "Flow-Timer: 5\r\n"), nullptr},
      {"unreadable Flow-Timer", Response(200, "REGISTER", "UDP", "Flow-Timer: soon\r\n"),
       "Failed to parse header"},
      {"unreadable Path", Response(200, "REGISTER", "UDP", "Path: <sip:pcscf.ims.example.net:port;lr;ob>\r\n"),
       "Failed to parse header"},
  };
  At(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::logring::Clear();
    Receive(c.wire, a);
    EXPECT_TRUE(NewAlarms().empty());
    EXPECT_TRUE(Pending(aAlarm));
    EXPECT_TRUE(Pending(bAlarm));
    if (c.log) {
      EXPECT_TRUE(platform::logring::Contains(c.log));
    }
  }
  At(30);
  EXPECT_EQ(flowStack->Take(), std::vector<std::string>{"keep-alive " + FlowName(a)});
  At(35);
  EXPECT_EQ(flowStack->Take(), std::vector<std::string>{"keep-alive " + FlowName(b)});
}

// A REGISTER 200 that ends keep-alive ends it for its own flow only.
TEST_F(KeepAliveTest, EndingOneFlowLeavesTheOthers) {
  const resip::Tuple a = Flow(kPcscf1, 5060, resip::UDP);
  const resip::Tuple b = Flow(kPcscf2, 5060, resip::UDP);
  const int aAlarm = Arm(a);
  const int bAlarm = Arm(b);
  ua1->mNoTcpConnRefresh = false;
  Receive(Response(200, "REGISTER", "UDP"), a);
  EXPECT_TRUE(NewAlarms().empty());
  EXPECT_FALSE(Pending(aAlarm));
  EXPECT_TRUE(Pending(bAlarm));
  At(30);
  EXPECT_EQ(flowStack->Take(), std::vector<std::string>{"keep-alive " + FlowName(b)});
  NewAlarms();  // b's pong
  // The ended flow is not refreshed by later responses.
  Receive(Response(200, "INVITE", "UDP"), a);
  EXPECT_TRUE(NewAlarms().empty());
}

// A lost connection ends its flow's keep-alive; the carriers that want it register again, at
// once or after a second.
TEST_F(KeepAliveTest, LostConnectionPerCarrier) {
  const resip::Tuple other = Flow(kPcscf2, 5060, resip::UDP);
  const int otherAlarm = Arm(other, "Flow-Timer: 3000\r\n");
  struct Case {
    int mno;
    const char* transType;
    std::vector<std::string> services;
    bool reRegister;
    bool delayed;
  };
  const Case cases[] = {
      {8, "tls", {}, true, false},  {40, "tls", {}, true, false},   {8, "tcp", {}, false, false},
      {40, "udp", {}, false, false}, {9, "tls", {"im"}, true, true}, {9, "tls", {}, false, false},
      {7, "tls", {"im"}, false, false},
  };
  int port = 7000;
  int now = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mno) + " " + c.transType + (c.services.empty() ? "" : " rcs"));
    ua1->mMno = static_cast<ImsUserProfile::MNO>(c.mno);
    ua1->mTransType = c.transType;
    ua1->mServiceList = c.services;
    const resip::Tuple lost = Flow(kPcscf1, ++port, resip::TLS, 0);
    const int alarm = Arm(lost);
    ToRegistration();
    Lost(lost);
    EXPECT_FALSE(Pending(alarm)) << "the lost flow's alarm is cancelled";
    EXPECT_TRUE(Pending(otherAlarm));
    std::vector<std::string> reRegistration;
    if (c.reRegister) reRegistration.push_back("119:" + Handle(ua1));
    EXPECT_EQ(ToRegistration(), c.delayed ? std::vector<std::string>{} : reRegistration);
    now += 1;
    At(now);
    EXPECT_EQ(ToRegistration(), c.delayed ? reRegistration : std::vector<std::string>{});
    // Nothing is sent to a lost flow any more.
    now += 300;
    At(now);
    EXPECT_TRUE(flowStack->Take().empty());
    EXPECT_TRUE(ToRegistration().empty());
  }
  At(3000);
  EXPECT_EQ(flowStack->Take(), std::vector<std::string>{"keep-alive " + FlowName(other)});
}

// Carriers 41 and 8 without keep-alive close an idle TCP connection; each response restarts
// its idle time, a local failure closes at once, a terminated connection is forgotten.
TEST_F(KeepAliveTest, IdleTcpConnectionsClosed) {
  struct Case {
    int mno;
    bool keepAlive;
    resip::TransportType type;
    int idle;  // 0: not tracked
  };
  const Case cases[] = {{41, false, resip::TCP, 202}, {8, false, resip::TCP, 30},
                        {41, true, resip::TCP, 0},    {41, false, resip::UDP, 0},
                        {41, false, resip::TLS, 0},   {7, false, resip::TCP, 0}};
  int port = 8000;
  int now = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mno) + (c.keepAlive ? " keep-alive" : "") + " " +
                 resip::Tuple::toData(c.type).c_str());
    ua1->mMno = static_cast<ImsUserProfile::MNO>(c.mno);
    ua1->mNoTcpConnRefresh = c.keepAlive;
    const resip::Tuple conn = Flow(kPcscf1, ++port, c.type, 0);
    const char* via = c.type == resip::UDP ? "UDP" : c.type == resip::TLS ? "TLS" : "TCP";
    NewAlarms();
    Receive(Response(200, "INVITE", via), conn);
    if (c.idle == 0) {
      EXPECT_TRUE(NewAlarms().empty());
      At(now += 300);
      Receive(Response(708, "INVITE", via), conn, true);
      EXPECT_TRUE(flowStack->Take().empty());
      continue;
    }
    EXPECT_EQ(NewAlarms(), std::vector<int>{c.idle});
    const int first = LastAlarmId();
    At(now += c.idle - 5);
    Receive(Response(180, "INVITE", via), conn);
    EXPECT_EQ(NewAlarms(), std::vector<int>{c.idle});
    EXPECT_FALSE(Pending(first));
    At(now += c.idle - 1);
    EXPECT_TRUE(flowStack->Take().empty()) << "restarted by the second response";
    At(now += 1);
    EXPECT_EQ(flowStack->Take(), std::vector<std::string>{"close " + FlowName(conn)});
    // Until the stack reports the connection gone it is still known: a local failure closes
    // it again at once.
    Receive(Response(708, "INVITE", via), conn, true);
    EXPECT_EQ(flowStack->Take(), std::vector<std::string>{"close " + FlowName(conn)});
    Lost(conn);
    Receive(Response(708, "INVITE", via), conn, true);
    EXPECT_TRUE(flowStack->Take().empty()) << "forgotten once terminated";
    // A terminated connection's pending idle timer goes with it.
    const resip::Tuple next = Flow(kPcscf1, ++port, resip::TCP, 0);
    Receive(Response(200, "INVITE", via), next);
    NewAlarms();
    const int pending = LastAlarmId();
    Lost(next);
    EXPECT_FALSE(Pending(pending));
    At(now += c.idle);
    EXPECT_TRUE(flowStack->Take().empty());
  }
}

TEST_F(KeepAliveTest, StrayEventsAreLoggedAndIgnored) {
  const resip::Tuple unknown = Flow(kPcscf1, 9999, resip::UDP);
  struct Case {
    int what;
    Object* payload;
    const char* log;
  };
  const Case cases[] = {
      {KeepAliveManager::EVENT_SEND_KEEP_ALIVE, new PrimitiveData<int>(3), "Object is not"},
      {KeepAliveManager::EVENT_KEEP_ALIVE_TIMEOUT, nullptr, "Object is not"},
      {KeepAliveManager::EVENT_SEND_KEEP_ALIVE, new PrimitiveData<resip::Tuple>(unknown),
       "can not find source"},
      {KeepAliveManager::EVENT_TCP_IDLE + 5, new PrimitiveData<resip::Tuple>(unknown),
       "can not find source"},
      {TransactionUserHandler::EVENT_KEEP_ALIVE_PONG, new PrimitiveData<int>(3), "Object is not"},
      {KeepAliveManager::EVENT_TCP_IDLE + 9999, new PrimitiveData<resip::Tuple>(unknown),
       "can not find source"},
      {77, nullptr, "KA-MGR: Unknown event ignored"},
      {KeepAliveManager::EVENT_TCP_IDLE + 10000, nullptr, "KA-MGR: Unknown event ignored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::logring::Clear();
    SendEventMessage(CreateEventMessage(ka, c.what, c.payload, 0, c.payload != nullptr));
    Settle();
    EXPECT_TRUE(platform::logring::Contains(c.log));
  }
  Pong(unknown);
  Lost(unknown);
  EXPECT_TRUE(flowStack->Take().empty());
  EXPECT_TRUE(NewAlarms().empty());
  EXPECT_TRUE(ToRegistration().empty());
}

}  // namespace
