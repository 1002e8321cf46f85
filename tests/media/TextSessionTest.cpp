// The real-time text session against a journalling engine adapter.
#include <gtest/gtest.h>

#include "media/TextSession.h"
#include "runtime/Log.h"
#include "tests/media/FakeAudioInterface.h"
#include "tests/media/SessionTestUtil.h"
#include "tests/support/LogLevel.h"

using mediatest::FakeAudioInterface;
using mediatest::Lines;
using mediatest::LogHas;
using mediatest::Sdp;
using platform::engines::EngineCall;
using Ops = std::vector<std::string>;

namespace {

// Drives TextSession through SDP negotiation and its channel calls, with a fake engine that
// records each call and can be scripted to fail. Create takes a local and a remote SDP and sets up
// the channel and its codec; later calls such as Start, SendText, Modify, Stop and Delete depend
// on the state it leaves. Results are read in three places: the return value, the fake's journal
// and the log ring. The table tests run many sessions against one fake and one log ring, so they
// reset both before each row.
class TextSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zeltest::SetTestLogLevel(2);
    platform::logring::Clear();
  }
  // The literals are arguments the tests do not vary, but two of them show up in the journal:
  // "ims" is the third text of CreateChannel and 5 is the second integer of Initialize. Changing
  // either here breaks those checks.
  int Create(TextSession& s, const resip::SdpContents& local, const resip::SdpContents& remote,
             bool isOffer, bool dtx = false) {
    return s.Create(local, remote, isOffer, dtx, "ims", 5, false, 1, 1, 1, 1, 1, 1, 3, 3, "a", "b",
                    "c", "d", "e", "f", "g", "h", 9);
  }
  // Text media with t140 at 100 and red at 99 unless given.
  static Lines Text(int port, const Lines& more = {"a=rtpmap:100 t140/1000", "a=rtpmap:99 red/1000",
                                                   "a=fmtp:99 100/100/100"}) {
    // Payload 99 stays on the m= line even when the given lines have no rtpmap for it, which is
    // how the "no red" row gets a listed format that maps to nothing.
    Lines lines = {"m=text " + std::to_string(port) + " RTP/AVP 100 99"};
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  }
  // ASSERT_EQ needs a void function and returns only from this helper, so a failed Create is
  // reported but the calling test carries on.
  void CreatePlain(TextSession& s) {
    auto local = Sdp("10.0.0.1", Text(6000));
    auto remote = Sdp("10.0.0.2", Text(7000));
    ASSERT_EQ(Create(s, *local, *remote, false), 0);
  }

  FakeAudioInterface fake;
};

TEST_F(TextSessionTest, T140WithRedundancy) {
  struct Row {
    const char* name;
    Lines offer;
    Lines answer;
    int result;
    int payload, redLevel, redPt;
  };
  // The redundancy level is the number of entries in the red fmtp less one: 100/100/100 gives 2
  // and 100/100/100/100 gives 3. The level 3 row offers only three entries, so the value comes
  // from the answer. A match needs the same clock rate, since t140/8000 against t140/1000 fails,
  // but not the same payload number, since 102 is chosen although the offer has only 100.
  const Row rows[] = {
      {"red with three generations", Text(7000), Text(6000), 0, 100, 2, 99},
      {"red level 3", Text(7000), Text(6000, {"a=rtpmap:100 t140/1000", "a=rtpmap:99 red/1000",
                                              "a=fmtp:99 100/100/100/100"}),
       0, 100, 3, 99},
      {"no red", Text(7000), Text(6000, {"a=rtpmap:100 t140/1000"}), 0, 100, 0, 0},
      {"upper-case name", {"m=text 7000 RTP/AVP 101", "a=rtpmap:101 T140/1000"},
       {"m=text 6000 RTP/AVP 101", "a=rtpmap:101 T140/1000"}, 0, 101, 0, 0},
      {"the last t140 in common wins", {"m=text 7000 RTP/AVP 100", "a=rtpmap:100 t140/1000"},
       {"m=text 6000 RTP/AVP 100 102", "a=rtpmap:100 t140/1000", "a=rtpmap:102 t140/1000"}, 0, 102,
       0, 0},
      {"no t140 in common", {"m=text 7000 RTP/AVP 100", "a=rtpmap:100 t140/8000"},
       {"m=text 6000 RTP/AVP 100", "a=rtpmap:100 t140/1000"}, -1, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake.Reset();
    platform::logring::Clear();
    TextSession s(&fake);
    s.SetMno(12);
    auto local = Sdp("10.0.0.1", row.answer);
    auto remote = Sdp("10.0.0.2", row.offer);
    ASSERT_EQ(Create(s, *local, *remote, false, true), row.result);
    EXPECT_EQ(fake.Last("Initialize").ints, (std::vector<long long>{12, 5}));
    EngineCall create = fake.Last("CreateChannel");
    // This holds for the failing row too, because the channel is created before the codecs are
    // matched.
    EXPECT_EQ(create.ints, (std::vector<long long>{6000, 7000, 0, 0, 0, 1}));
    EXPECT_EQ(create.texts, (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "ims"}));
    if (row.result != 0) {
      EXPECT_TRUE(LogHas("TextSession:: not found t140 codec."));
      EXPECT_TRUE(fake.CallsOf("SetCodecInfo").empty());
      // The channel stays for the owner to delete.
      EXPECT_EQ(s.GetChannelId(), 3);
      EXPECT_EQ(s.GetState(), 0);
      continue;
    }
    EngineCall codec = fake.Last("SetCodecInfo");
    // The leading 3 is the channel id and the payload appears twice. The 8000 is expected in every
    // row, although the matching rtpmap lines say 1000.
    EXPECT_EQ(codec.ints, (std::vector<long long>{3, row.payload, row.payload, 8000, 0, 300, 500, 0,
                                                  0, 1, 1, row.redLevel, row.redPt, 0, 0, 0, 0, 0,
                                                  0, 0, 0}));
    // The codec name is lower case even for the row whose SDP spells it T140.
    EXPECT_EQ(codec.texts,
              (std::vector<std::string>{"t140", "", "", "", "", "", "", "24.4", "nb-swb"}));
    EXPECT_EQ(s.GetState(), 1);
    if (row.redPt == 0) {
      EXPECT_TRUE(LogHas("TextSession:: not found red codec."));
    }
  }
}

TEST_F(TextSessionTest, SetUpFailuresAndTheKeptOffer) {
  auto text = Sdp("10.0.0.1", Text(6000));
  auto audioOnly = Sdp("10.0.0.2", {"m=audio 5000 RTP/AVP 0", "a=rtpmap:0 PCMU/8000"});
  // The rows hold raw pointers into text and audioOnly, so both must outlive the table. A null
  // failing scripts nothing, and ops is the complete call list in order.
  struct Row {
    const char* name;
    const resip::SdpContents* local;
    const resip::SdpContents* remote;
    const char* failing;
    const char* log;
    Ops ops;
  };
  // Each row gets one step further: missing text media stops after Initialize, a refused channel
  // leaves nothing to delete, and a refused codec must be followed by DeleteChannel.
  const Row rows[] = {
      {"remote offer without text", text.get(), audioOnly.get(), nullptr,
       "No text media in the remote sdp", {"Initialize"}},
      {"local without text", audioOnly.get(), text.get(), nullptr,
       "No text media in the local sdp", {"Initialize"}},
      {"channel refused", text.get(), text.get(), "CreateChannel", "TextSession:: CreateChannel failed",
       {"Initialize", "CreateChannel"}},
      {"codec refused", text.get(), text.get(), "SetCodecInfo", "TextSession:: SetCodecInfo failed.",
       {"Initialize", "CreateChannel", "SetCodecInfo", "DeleteChannel"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake.Reset();
    platform::logring::Clear();
    TextSession s(&fake);
    if (row.failing) fake.Script(row.failing, {-1});
    EXPECT_EQ(Create(s, *row.local, *row.remote, false), -1);
    EXPECT_TRUE(LogHas(row.log));
    EXPECT_EQ(fake.Ops(), row.ops);
    EXPECT_EQ(s.GetChannelId(), -1);
  }

  // As offerer, the kept offer is what the answer is matched against.
  fake.Reset();
  TextSession s(&fake);
  // The offer passed to Create says t140/8000 and cannot match the answer's t140/1000. Only this
  // kept offer can, so success shows which of the two was used.
  auto kept = Sdp("10.0.0.1", {"m=text 6000 RTP/AVP 105", "a=rtpmap:105 t140/1000"});
  auto offer = Sdp("10.0.0.1", {"m=text 6000 RTP/AVP 100", "a=rtpmap:100 t140/8000"});
  auto answer = Sdp("10.0.0.2", {"m=text 7000 RTP/AVP 104", "c=IN IP6 fd00::9", "a=rtpmap:104 t140/1000"});
  s.SetLocalSdpBeforeNego(kept.get());
  ASSERT_EQ(Create(s, *offer, *answer, true), 0);
  // The payload sent to the engine is the answer's 104, not the kept offer's 105.
  EXPECT_EQ(fake.Last("SetCodecInfo").Int(1), 104);
  // The c= line inside the text medium wins over the session address 10.0.0.2.
  EXPECT_EQ(s.GetRemoteAddress(), "fd00::9");
}

TEST_F(TextSessionTest, PortsLifecycleAndText) {
  TextSession s(&fake);
  char text[] = "hello";
  EXPECT_EQ(s.SendText(text, 5), -1);
  CreatePlain(s);
  EXPECT_EQ(s.GetLocalRtpPort(), 6000);
  EXPECT_EQ(s.GetLocalRtcpPort(), 6001);
  EXPECT_EQ(s.GetRemoteRtpPort(), 7000);
  EXPECT_EQ(s.GetRemoteRtcpPort(), 7001);
  // Before start no text goes out.
  EXPECT_EQ(s.SendText(text, 5), -1);

  // An update keeps the new ports only.
  fake.ClearCalls();
  auto local = Sdp("10.0.0.1", Text(6100));
  auto remote = Sdp("10.0.0.2", Text(7100));
  EXPECT_EQ(s.Update(*local, *remote, false, SDP_DIRECTION_SENDONLY, false, 0, 0), 0);
  EXPECT_TRUE(fake.Calls().empty());
  EXPECT_EQ(s.GetLocalRtcpPort(), 6101);
  EXPECT_EQ(s.GetRemoteRtpPort(), 7100);
  EXPECT_EQ(s.GetRtpPort(*remote), 7100);

  // The direction has to be set before Start, which passes it as the second integer of
  // StartChannel.
  s.SetDirection(SDP_DIRECTION_SENDRECV);
  fake.Script("StartChannel", {-1});
  // A refused start leaves the session startable. The scripted -1 is used up by this call, so the
  // next Start succeeds, and only a Start on the running channel is refused again.
  EXPECT_EQ(s.Start(), -1);
  EXPECT_TRUE(LogHas("TextSession::Start: StartChannel failed."));
  ASSERT_EQ(s.Start(), 0);
  EXPECT_EQ(fake.Last("StartChannel").ints, (std::vector<long long>{3, 3, 0}));
  EXPECT_EQ(s.Start(), -1);
  fake.Script("SendText", {-4});
  // The engine's own code comes back unchanged here.
  EXPECT_EQ(s.SendText(text, 5), -4);
  // The length argument decides how much is sent, not the terminator: 3 of "hello" gives "hel".
  EXPECT_EQ(s.SendText(text, 3), 0);
  EXPECT_EQ(fake.Last("SendText").texts, (std::vector<std::string>{"hel"}));

  struct Dir {
    int stored;
    long long sent;
  };
  // Only the stored direction 3 reaches the engine as it is; 1, 2, 0 and the unset -1 are all sent
  // as 0.
  for (Dir d : {Dir{3, 3}, Dir{1, 0}, Dir{2, 0}, Dir{0, 0}, Dir{-1, 0}}) {
    s.SetDirection(d.stored);
    EXPECT_EQ(s.GetChannelDirection(), d.sent);
    ASSERT_EQ(s.Modify(), 0);
    EXPECT_EQ(fake.Last("ModifyChannel").ints, (std::vector<long long>{3, d.sent}));
  }
  fake.Script("ModifyChannel", {-1});
  EXPECT_EQ(s.Modify(), -1);
  EXPECT_TRUE(LogHas("TextSession::Modify: ModifyChannel failed."));

  // The loop above ended with -1 stored. Without a real value here, the check that Stop clears the
  // direction would pass even if Stop did nothing.
  s.SetDirection(3);
  ASSERT_EQ(s.Stop(), 0);
  EXPECT_EQ(s.GetState(), 3);
  EXPECT_EQ(s.GetDirection(), -1);
  EXPECT_EQ(s.Stop(), -1);
  ASSERT_EQ(s.Delete(), 0);
  EXPECT_EQ(s.GetState(), 4);
  EXPECT_EQ(s.SendText(text, 5), -1);
  // Unlike a second Stop, a second Delete succeeds, but it must not reach the engine again, hence
  // the single DeleteChannel below.
  EXPECT_EQ(s.Delete(), 0);
  EXPECT_EQ(fake.CallsOf("DeleteChannel").size(), 1u);

  s.Reset();
  EXPECT_EQ(s.GetLocalRtpPort(), 0);
  // The RTCP port is cleared to 0 and not derived as RTP port plus one.
  EXPECT_EQ(s.GetRemoteRtcpPort(), 0);
}

TEST_F(TextSessionTest, DestructorStopsAStartedChannel) {
  {
    TextSession s(&fake);
    CreatePlain(s);
    s.SetDirection(3);
    ASSERT_EQ(s.Start(), 0);
    // Clearing the journal just before the scope ends leaves only the calls made by the
    // destructor.
    fake.ClearCalls();
  }
  EXPECT_EQ(fake.Ops(), (Ops{"StopChannel"}));
}

TEST_F(TextSessionTest, RtcpTimeoutsAndOptions) {
  struct Row {
    const char* name;
    Lines localBw;
    Lines remoteBw;
    std::vector<long long> rtcp;
    bool options;
  };
  // The expected integers are channel, RR and RS. The remote values replace the local ones only
  // when both are given: RR:0 alone leaves 500 and 300. An absent value is sent as -1, which
  // differs from an explicit 0, and only the pair 0 and 0 turns the call options off.
  const Row rows[] = {
      {"local values", {"b=RR:500", "b=RS:300"}, {}, {3, 500, 300}, true},
      {"remote turns RTCP off", {"b=RR:500", "b=RS:300"}, {"b=RR:0", "b=RS:0"}, {3, 0, 0}, false},
      {"one remote value absent", {"b=RR:500", "b=RS:300"}, {"b=RR:0"}, {3, 500, 300}, true},
      {"absent", {}, {}, {3, -1, -1}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake.Reset();
    platform::logring::Clear();
    TextSession s(&fake);
    CreatePlain(s);
    Lines localLines = {"m=text 6000 RTP/AVP 100"};
    // SDP wants b= lines after m= and before a= lines, so they go in before the rtpmap.
    localLines.insert(localLines.end(), row.localBw.begin(), row.localBw.end());
    localLines.push_back("a=rtpmap:100 t140/1000");
    Lines remoteLines = {"m=text 7000 RTP/AVP 100"};
    remoteLines.insert(remoteLines.end(), row.remoteBw.begin(), row.remoteBw.end());
    remoteLines.push_back("a=rtpmap:100 t140/1000");
    auto local = Sdp("10.0.0.1", localLines);
    auto remote = Sdp("10.0.0.2", remoteLines);
    fake.ClearCalls();
    EXPECT_EQ(s.SetRtcpOnCall(*local, *remote, false, 15, 30), 0);
    EXPECT_EQ(fake.Ops(), (Ops{"SetRtcpOnCall", "SetRtpTimeout"}));
    EXPECT_EQ(fake.Last("SetRtcpOnCall").ints, row.rtcp);
    EXPECT_EQ(fake.Last("SetRtpTimeout").ints, (std::vector<long long>{3, 15}));
    EXPECT_EQ(s.IsCallOptions(), row.options);
    EXPECT_TRUE(LogHas("Currently RtcpXr Only Support for Audio"));
    // Called without an argument, it sends the flag that SetRtcpOnCall has just worked out.
    ASSERT_EQ(s.SetCallOptions(), 0);
    EXPECT_EQ(fake.Last("SetCallOptions").ints, (std::vector<long long>{3, row.options}));
  }

  fake.Reset();
  TextSession s(&fake);
  // With no channel these setters return -1 and leave the engine alone, which the empty journal
  // confirms.
  EXPECT_EQ(s.SetRtpTimeout(10), -1);
  EXPECT_EQ(s.SetRtcpTimeout(10), -1);
  EXPECT_EQ(s.SetCallOptions(true), -1);
  EXPECT_TRUE(fake.Calls().empty());
  CreatePlain(s);
  fake.ClearCalls();
  fake.Script("SetRtcpTimeout", {-2});
  EXPECT_EQ(s.SetRtcpTimeout(10), -2);
  EXPECT_EQ(s.SetCallOptions(true), 0);
  EXPECT_TRUE(LogHas("TextSession::SetCallOptions: TextSession (3) SetCallOptions : true"));
  EXPECT_EQ(s.SetNetId(101), 0);
  EXPECT_EQ(fake.Last("SetNetId").ints, (std::vector<long long>{3, 101}));
  // Any result other than 0 counts as failure, so a positive 5 becomes -1, while SetRtcpTimeout
  // above hands its -2 through.
  fake.Script("SetNetId", {5});
  EXPECT_EQ(s.SetNetId(101), -1);
  EXPECT_TRUE(LogHas("TextSession::SetNetId: SetNetId failed, netId=101"));
  fake.Script("SetTOS", {1});
  EXPECT_EQ(s.SetTOS(184), -1);
  EXPECT_TRUE(LogHas("TextSession::SetTOS: SetTOS failed, tos=184"));
  EXPECT_EQ(s.SetTOS(184), 0);
  EXPECT_FALSE(s.IsRoutingRequired());
}

}  // namespace
