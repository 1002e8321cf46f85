// Video share over the real stack with sipp (Debian sip-tester) as the called party on
// loopback: the host's start, the INVITE on the wire, sipp's answer naming its media host by a
// domain name that the project's DNS server on loopback resolves, the video engine started
// towards that address, and the share ended by the host's stop or by sipp's 486. sipp passes
// only when every message came as its scenario says; every message decodes in tshark.
#include "tests/services/wire/SippFixture.h"

using namespace std::chrono_literals;
using sipptest::FileText;

class VshSippTest : public sipptest::SippFixture {};

TEST_F(VshSippTest, NamedMediaHostIsResolvedAndTheHostStopEndsTheShare) {
  ASSERT_TRUE(StartSipp("vsh-uas-named-host.xml"));
  const int handle = UserAgent();
  ASSERT_GT(handle, 0);
  const unsigned int start = Send(new StartVshSession(
      RequestId::REQUEST_VSH_START_SESSION, handle,
      "sip:viewer@127.0.0.1:" + std::to_string(sippPort)));
  auto answer = host.WaitResponse(start);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("code"), 0);
  const int id = answer->Int("session");
  // The engine runs towards the resolved address.
  ASSERT_TRUE(host.WaitNotify(17002, 10000ms)) << FileText(dir.path() + "/messages.log");
  ASSERT_TRUE(zeltest::WaitUntil([&] { return !engine->CallsOf("startChannel").empty(); }, 5000ms));
  EXPECT_EQ(engine->Last("setConnection").Text(1), "127.0.0.7");
  EXPECT_EQ(engine->Last("setConnection").Int(2), 40010);
  // The camera starts after the channel, on the engine's own thread.
  EXPECT_TRUE(zeltest::WaitUntil([&] { return !engine->CallsOf("StartCamera").empty(); }, 5000ms));
  const unsigned int stop =
      Send(new CshSessionRequest(RequestId::REQUEST_VSH_STOP_SESSION, id));
  auto stopped = host.WaitResponse(stop);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->Int("code"), 0);
  auto end = WaitEnd();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Int("session"), id);
  EXPECT_EQ(end->Int("code"), CSH_TERMINATED);
  EXPECT_FALSE(engine->CallsOf("stopChannel").empty());
  ExpectSippPassed();
  ExpectWireClean();
}

TEST_F(VshSippTest, BusyCalleeEndsTheShare) {
  ASSERT_TRUE(StartSipp("call-uas-busy.xml"));
  const int handle = UserAgent();
  ASSERT_GT(handle, 0);
  const unsigned int start = Send(new StartVshSession(
      RequestId::REQUEST_VSH_START_SESSION, handle,
      "sip:viewer@127.0.0.1:" + std::to_string(sippPort)));
  auto answer = host.WaitResponse(start);
  ASSERT_TRUE(answer);
  const int id = answer->Int("session");
  auto end = WaitEnd();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Int("session"), id);
  EXPECT_EQ(end->Int("code"), CSH_TERMINATED);
  EXPECT_TRUE(engine->CallsOf("startChannel").empty());
  ExpectSippPassed();
  ExpectWireClean();
}
