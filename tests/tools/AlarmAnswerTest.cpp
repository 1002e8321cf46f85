// The host tool answers the library's wake-up alarms as a host must: each with 901 once its
// delay is up, unless the library cancelled it first.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <string>

#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/tools/SharedHost.h"
#include "tools/imshost/AlarmClock.h"

namespace {

using namespace std::chrono_literals;

TEST(AlarmClockTest, FiresInTheOrderTheDelaysEndAndNeverACancelledOrReplacedOne) {
  zeltest::WaitQueue<int> fired;
  imshost::AlarmClock clock([&fired](int alarmId) { fired.Push(alarmId); });
  clock.Set(10003, 90);
  clock.Set(10001, 30);
  clock.Set(10002, 60);
  clock.Set(10004, 40);
  clock.Cancel(10004);
  // Set again: only the later delay counts.
  clock.Set(10005, 20);
  clock.Set(10005, 120);
  clock.Cancel(19999);  // never set
  for (int expected : {10001, 10002, 10003, 10005}) {
    auto id = fired.Pop(5000ms);
    ASSERT_TRUE(id.has_value()) << expected;
    EXPECT_EQ(*id, expected);
  }
  EXPECT_EQ(clock.Pending(), 0u);
  EXPECT_FALSE(fired.Pop(200ms).has_value());
}

// A REGISTER to a P-CSCF that never answers: the stack's retransmission timer asks for a
// 500 ms alarm first. With the mode on (the default) the tool sends 901 for it and the
// library answers; off, nothing is sent.
TEST(ImsHostAlarms, EachAlarmIsAnsweredWhenItsDelayIsUpUnlessTurnedOff) {
  struct Row {
    const char* name;
    const char* args;
    bool answered;
  } rows[] = {{"default", "", true}, {"on", "--alarms on", true}, {"off", "--alarms off", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    zeltest::TempDir dir;
    const std::string script = dir.Write(
        "alarms.txt",
        "1 REQUEST_UA_CREATION profileId=1 interface=lo networkId=7 pdn=ims "
        "impu=sip:alice@ims.example.net impi=alice@ims.example.net domain=ims.example.net mno=12 "
        "transType=udp regEventSubscription=false selfPort=" +
            std::to_string(zeltest::FreeLoopbackPort(SOCK_DGRAM)) +
            " t1=500 t2=4000 timerE=500 timerF=2000\n"
            "expect 1 id=102 result=0\n"
            "wait\n"
            "2 REQUEST_REGISTRATION uaHandle=$1.value pcscf=127.0.0.1 pcscfPort=" +
            std::to_string(zeltest::FreeLoopbackPort(SOCK_DGRAM)) +
            " regiExp=600\n"
            "expect 2 id=104 result=0\n"
            "expect notify id=20001 second=500\n"
            "expect notify id=10001 statusCode=708\n");
    std::string out;
    EXPECT_EQ(hosttest::RunHost(std::string(row.args) + " --timeout 20000 " + script, &out), 0)
        << out;
    // The first alarm's identifier, from its request.
    const std::string set = "IMS_NOTIFY_ALARM_WAKE_UP(20001) PairData<int, int> first=";
    size_t at = out.find(" second=500", out.find(set));
    ASSERT_NE(at, std::string::npos) << out;
    const size_t idAt = out.rfind("first=", at) + 6;
    const std::string alarmId = out.substr(idAt, at - idAt);
    const std::string request =
        "REQUEST trans=4000000000 REQUEST_ALARM_WAKE_UP(901) AlarmData alarmId=" + alarmId + " ";
    const std::string answer =
        "RESPONSE trans=4000000000 REQUEST_ALARM_WAKE_UP(901) GeneralRespData value=-1 result=0 ";
    if (row.answered) {
      EXPECT_NE(out.find(request), std::string::npos) << out;
      EXPECT_NE(out.find(answer), std::string::npos) << out;
    } else {
      EXPECT_EQ(out.find("REQUEST_ALARM_WAKE_UP"), std::string::npos) << out;
    }
  }
}

}  // namespace
