// The call session's event dispatcher read as data: every event number of the session reaches
// a handler, every other number the base session; the rows served here act as they must.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "call/CallSession.h"
#include "runtime/EventMessage.h"
#include "runtime/PayloadData.h"
#include "tests/call/CallFixture.h"

namespace {

using namespace calltest;

class CallSessionDispatchTest : public CallFixture {
 protected:
  CallSession* S() { return Session(8); }

  // The session's answer to one event, run on the scheduler thread as every event is.
  bool Dispatch(int what, int arg = 0, std::unique_ptr<Object> owned = nullptr) {
    bool handled = false;
    EXPECT_TRUE(OnScheduler([&] {
      EventMessage message = owned ? EventMessage(S(), 8, what, std::move(owned), arg)
                                   : EventMessage(S(), 8, what, nullptr, arg);
      handled = S()->HandleEvent(message);
    }));
    return handled;
  }
};

TEST_F(CallSessionDispatchTest, EveryEventOfTheSessionHasARowAndNoOtherDoes) {
  const std::set<int> served = {
      90,   100,  105,  1000, 1001, 1002, 1004, 1006, 1008, 1009, 1010, 1011, 1012, 1014,
      1015, 1016, 1017, 1018, 1019, 1020, 1100, 1101, 1102, 1103, 1104, 1105, 1106, 1107,
      1108, 1109, 1110, 1200, 1201, 1202, 1203, 1300, 1301, 1302, 1303, 1304, 1400, 2000,
      2001, 2002, 4000, 5000, 5001, 5002, 5003, 5004, 5005, 5006, 5007, 5008, 5009, 5010,
      5011, 5012,
      // The connect steps after the ring-back tone is muted run from a delayed event.
      5013,
      // The cancelled INVITE's overdue final response.
      5014, 7000, 7001, 7002, 7003, 7004, 7005, 8000, 8001, 8003, 8004, 9000, 9001,
      9002,
      // The incoming leg's kept UPDATE is answered from a delayed event.
      9010};
  const auto& table = CallSession::GetEventTable();
  std::set<int> rows;
  for (const auto& [event, handler] : table) {
    rows.insert(event);
    EXPECT_NE(handler, nullptr) << event;
  }
  EXPECT_EQ(rows, served);
}

TEST_F(CallSessionDispatchTest, NumbersWithoutARowAreTheBaseSessionsAndReportUnhandled) {
  for (int event : {1003, 1005, 1007, 1013, 8002, 0, 6000, -1}) {
    SCOPED_TRACE(event);
    platform::logring::Clear();
    EXPECT_FALSE(Dispatch(event));
    EXPECT_TRUE(Logged("Unknown event ignored"));
  }
}

TEST_F(CallSessionDispatchTest, RowsServedHereReturnTrueAndDoTheirStep) {
  // Accepted with no action, media codes without a handler, and the reset of the
  // subscription: nothing changes and nothing is sent.
  const CALL_SESSION_STATE before = S()->GetState();
  EXPECT_TRUE(Dispatch(105));
  EXPECT_TRUE(Dispatch(1200, 30));
  EXPECT_TRUE(Dispatch(1200, 29));
  EXPECT_EQ(S()->GetState(), before);
  EXPECT_TRUE(Sent().empty());

  // The end of the RTP-timeout ignore period.
  ASSERT_TRUE(OnScheduler([&] { S()->mIgnoreRtpTimeout = true; }));
  EXPECT_TRUE(Dispatch(5009));
  EXPECT_TRUE(Logged("Unset Ignore RtpTimeOut feature"));
  bool ignoring = true;
  ASSERT_TRUE(OnScheduler([&] { ignoring = S()->mIgnoreRtpTimeout; }));
  EXPECT_FALSE(ignoring);

  // Timers of the incoming leg after the leg is gone only log.
  ASSERT_TRUE(OnScheduler([&] { S()->ClearUas(); }));
  EXPECT_TRUE(Dispatch(5007));
  EXPECT_TRUE(Dispatch(9001, 180));
  EXPECT_TRUE(Logged("Can't send invite response. (mUas == nullptr"));
  EXPECT_TRUE(Sent().empty());
}

TEST_F(CallSessionDispatchTest, MediaEventCodesReachTheirHandler) {
  struct Row {
    int code;
    const char* handler;  // null: no handler runs
  } rows[] = {
      {2, "::OnRtpRtcpTimeout()"},       {28, "::OnRtpRtcpTimeout()"},
      {61, "::OnRtpRtcpTimeout()"},      {29, "::OnFirstRtpRxReceived()"},
      {31, "::OnRtpRtcpTimeoutClear()"}, {62, "::OnRtpRtcpTimeoutClear()"},
      {30, nullptr},                     {0, nullptr},
  };
  // The first line each handler logs on an idle session.
  const std::pair<const char*, std::string> handlers[] = {
      {"::OnRtpRtcpTimeout()", ": :(8) Call Session is not Active"},
      {"::OnFirstRtpRxReceived()", ": :(8) event "},
      {"::OnRtpRtcpTimeoutClear()", ": :(8) > event "}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    platform::logring::Clear();
    EXPECT_TRUE(Dispatch(1200, row.code));
    for (const auto& [handler, line] : handlers) {
      const bool expected = row.handler && std::string(row.handler) == handler;
      EXPECT_EQ(Logged(std::string(handler) + line), expected) << handler;
    }
  }
}

// The rows whose handlers the call does not have yet answer the host request they carry with
// a failure, exactly once, and change nothing; without a request they only log.
TEST_F(CallSessionDispatchTest, RowsNotServedYetRefuseTheirRequestOnce) {
  struct Peek : CallSession {
    static EventHandler Refuse() { return &Peek::RefuseRequest; }
  };
  std::vector<int> refusing;
  for (const auto& [event, handler] : CallSession::GetEventTable())
    if (handler == Peek::Refuse()) refusing.push_back(event);
  // Served by the set-up, intake and recovery of outgoing calls.
  for (int event : {100, 1000, 1001, 1101, 1201, 5011, 9000})
    EXPECT_EQ(std::count(refusing.begin(), refusing.end(), event), 0) << event;
  // Served by transfers, the pull and the conference REFERs.
  for (int event : {1012, 1105, 1300, 1301, 1302, 1303, 1304, 7002, 7003, 7004})
    EXPECT_EQ(std::count(refusing.begin(), refusing.end(), event), 0) << event;
  // Served by the conference set-up.
  for (int event : {1106, 7000, 7001, 7005})
    EXPECT_EQ(std::count(refusing.begin(), refusing.end(), event), 0) << event;
  // Served by the conference subscription: every row has its handler now.
  for (int event : {8000, 8001, 8003})
    EXPECT_EQ(std::count(refusing.begin(), refusing.end(), event), 0) << event;
  EXPECT_TRUE(refusing.empty()) << ::testing::PrintToString(refusing);
  // The refusal still serves a row entered before its handler: run it as such a row would,
  // on each refusing row, or on the number of the last rows served.
  const std::vector<int> probes = refusing.empty() ? std::vector<int>{8000} : refusing;
  auto refuse = [&](int event, Object* payload) {
    EXPECT_TRUE(OnScheduler([&] {
      EventMessage message(S(), 8, event, payload, 0);
      EXPECT_TRUE((S()->*Peek::Refuse())(message));
    }));
  };
  for (int event : probes) {
    SCOPED_TRACE(event);
    host.Clear();
    unsigned int trans = 0;
    Request* request = Pooled(new CallSetupData(201, -1, "sip:callee@ims.example.net", "", "",
                                                "", "", 1, 0, 0, 0, nullptr, "", "", {}, "", "",
                                                false),
                              &trans);
    refuse(event, request);
    auto answer = host.WaitResponse(trans);
    ASSERT_TRUE(Drain());
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->Int("result"), 0);
    EXPECT_EQ(host.ResponseCount(trans), 1u);
    EXPECT_EQ(S()->GetState(), IDLE);
    platform::logring::Clear();
    refuse(event, nullptr);
    EXPECT_TRUE(Logged("not served"));
  }
  EXPECT_TRUE(Sent().empty());
}

// A SIP message the session does not keep is deleted with its event; one of another type is
// refused without a crash.
TEST_F(CallSessionDispatchTest, SipMessagesAreHandedOverAndDeletedUnclaimed) {
  struct Tracked : resip::SipMessage {
    explicit Tracked(bool* deleted) : mDeleted(deleted) {}
    ~Tracked() override { *mDeleted = true; }
    bool* mDeleted;
  };
  bool deleted = false;
  auto sip = std::make_unique<UniquePtrData<resip::SipMessage>>(
      std::unique_ptr<resip::SipMessage>(new Tracked(&deleted)));
  EXPECT_TRUE(Dispatch(100, 0, std::move(sip)));
  EXPECT_TRUE(deleted);

  EXPECT_TRUE(Dispatch(100, 0, std::make_unique<PrimitiveData<int>>(5)));
  EXPECT_TRUE(Logged("Object is not"));
  EXPECT_TRUE(Dispatch(100));
}

}  // namespace
