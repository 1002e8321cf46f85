// The offer a call keeps once its offer was answered: each medium rebuilt from the local SDP
// and narrowed to what the answer took, in the first exchange of a dialog and in later ones.
// Every SDP built here is also read back and decoded by tshark.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sdp/AnswerHarness.h"
#include "tests/sdp/WireCheck.h"

namespace {

using sdptest::Block;
using sdptest::BlockValues;
using sdptest::Body;
using sdptest::HasLines;
using sdptest::MLines;
using sdptest::OfferHarness;
using sdptest::OfferSetup;
using sdptest::ReceivedSdp;
using sdptest::WireSet;

using Lines = std::vector<std::string>;

// Session lines shared by the peer's answers and by the hand-written local SDP of the capability
// test.
const Lines kSession = {"v=0", "o=peer 77 9 IN IP4 127.0.0.1", "s=-", "c=IN IP4 127.0.0.1",
                        "t=0 0"};

// Appends the media blocks in the order given, which fixes the order of the m= lines.
Lines Sdp(const std::vector<Lines>& media) {
  Lines out = kSession;
  for (const Lines& m : media) out.insert(out.end(), m.begin(), m.end());
  return out;
}

// The peer's answer lines per medium.
Lines Audio(const std::string& direction = "sendrecv", const std::string& port = "5000",
            const std::string& protocol = "RTP/AVP") {
  // Payloads 97 and 100 are a subset of the 96 97 98 100 101 that the local offer carries, so a
  // negotiated line must drop 96, 98 and 101.
  Lines lines = {"m=audio " + port + " " + protocol + " 97 100", "a=rtpmap:97 AMR-WB/16000",
                 "a=fmtp:97 mode-set=0,1,2;octet-align=1", "a=rtpmap:100 telephone-event/16000",
                 "a=fmtp:100 0-15"};
  // An empty direction leaves the attribute out, which SDP defines to mean sendrecv.
  if (!direction.empty()) lines.push_back("a=" + direction);
  return lines;
}

Lines Video(const std::string& direction = "sendrecv", const std::string& port = "5002",
            const std::string& protocol = "RTP/AVP", const Lines& extra = {}) {
  // Takes payload 103 out of the offered 102 and 103, so the tests can see 102 disappear.
  Lines lines = {"m=video " + port + " " + protocol + " 103", "a=rtpmap:103 H264/90000",
                 "a=fmtp:103 profile-level-id=42900B;packetization-mode=1"};
  // The extra attributes stay inside the video block, ahead of the direction line.
  lines.insert(lines.end(), extra.begin(), extra.end());
  if (!direction.empty()) lines.push_back("a=" + direction);
  return lines;
}

Lines Text(const std::string& port = "5004") {
  // Payload 112 is redundancy around 111: the fmtp value 111/111/111 names the primary text and
  // two earlier generations of it.
  return {"m=text " + port + " RTP/AVP 112 111", "a=rtpmap:112 red/1000",
          "a=fmtp:112 111/111/111", "a=rtpmap:111 t140/1000", "a=sendrecv"};
}

// The profile of the offering end.
OfferSetup Local(int mno = 0) {
  // Loopback is the address that the tests later expect in the negotiated connection line.
  // Real-time text is on here; the later-exchange test turns it off again.
  OfferSetup s;
  s.mno = mno;
  s.address = "127.0.0.1";
  s.rtt = true;
  return s;
}

// ---------------------------------------------------------------------------------------
// First exchange.

struct InitialCase {
  const char* name;
  OfferSetup setup;
  int callType;  // of the local offer
  Lines answer;
  // Either 0, or -1 for a refusal, in which case the fields after it are not looked at.
  int result;
  // The complete m= lines in order, so ports, protocol and payload lists are all compared.
  Lines mlines;
  // Entry i belongs to medium i. A shorter list leaves the later media unchecked, and an empty
  // entry skips one: {{}, {"a=sendrecv"}} checks the second medium alone.
  std::vector<Lines> wanted;
  std::vector<Lines> unwanted;
  // The defaults let most cases leave out the session-level checks.
  Lines session = {};
  Lines sessionUnwanted = {};
};

std::vector<InitialCase> InitialCases() {
  // A second profile for the cases that expect session-level bandwidth; it differs from Local() in
  // this one flag.
  OfferSetup gcf = Local();
  gcf.gcf = true;
  const Lines none;
  // The expected lines keep the local ports 1234, 2468 and 1236 and never the answer's 5000, while
  // the payloads follow the answer. A medium answered with port 0 keeps its full local payload
  // list. Directions are mirrored: recvonly in the answer becomes sendonly here. In the two gcf
  // cases b=AS goes from 30 with the video refused to 990 with it accepted, so video adds 960,
  // while RS and RR stay at 375 and 1125.
  return {
      {"voice: the answer's codec, mirrored sendrecv", Local(), 1, Sdp({Audio()}), 0,
       {"m=audio 1234 RTP/AVP 97 100"},
       {{"a=sendrecv", "a=ptime:20", "a=maxptime:240", "a=fmtp:97 mode-set=0,1,2;octet-align=1",
         "b=AS:"}},
       {{"a=rtpmap:96", "a=rtpmap:98", "a=rtpmap:101"}}},
      {"voice answered recvonly", Local(), 1, Sdp({Audio("recvonly")}), 0,
       {"m=audio 1234 RTP/AVP 97 100"}, {{"a=sendonly"}}, {{"a=recvonly", "a=sendrecv"}}},
      {"voice answered sendonly", Local(), 1, Sdp({Audio("sendonly")}), 0,
       {"m=audio 1234 RTP/AVP 97 100"}, {{"a=recvonly"}}, {}},
      {"voice answered inactive", Local(), 1, Sdp({Audio("inactive")}), 0,
       {"m=audio 1234 RTP/AVP 97 100"}, {{"a=inactive"}}, {}},
      {"voice answered without a direction", Local(), 1, Sdp({Audio("")}), 0,
       {"m=audio 1234 RTP/AVP 97 100"}, {{"a=sendrecv"}}, {}},
      {"video: the answer's codec, orientation, mirrored direction", Local(), 2,
       Sdp({Audio(), Video("recvonly")}), 0,
       {"m=audio 1234 RTP/AVP 97 100", "m=video 2468 RTP/AVP 103"},
       {{}, {"a=sendonly", "a=extmap:7 urn:3gpp:video-orientation", "b=AS:"}},
       {{}, {"a=rtpmap:102"}}},
      {"carrier 9: no orientation the answer did not take", Local(9), 2,
       Sdp({Audio(), Video()}), 0, {"m=audio 1234 RTP/AVP 97 100", "m=video 2468 RTP/AVP 103"},
       {}, {{}, {"a=extmap"}}},
      {"carrier 9: orientation the answer took", Local(9), 2,
       Sdp({Audio(),
            Video("sendrecv", "5002", "RTP/AVP", {"a=extmap:7 urn:3gpp:video-orientation"})}),
       0, {"m=audio 1234 RTP/AVP 97 100", "m=video 2468 RTP/AVP 103"},
       {{}, {"a=extmap:7 urn:3gpp:video-orientation"}}, {}},
      {"video port 0 in the answer: the local line with port 0, no video in b=", gcf, 2,
       Sdp({Audio(), Video("sendrecv", "0")}), 0,
       {"m=audio 1234 RTP/AVP 97 100", "m=video 0 RTP/AVP 102 103"},
       {{}, {"a=rtpmap:102 H264/90000", "a=rtpmap:103 H264/90000", "a=framerate:30"}}, {},
       {"b=AS:30", "b=RS:375", "b=RR:1125"}},
      {"GCF: session bandwidth sums audio and video", gcf, 2, Sdp({Audio(), Video()}), 0,
       {"m=audio 1234 RTP/AVP 97 100", "m=video 2468 RTP/AVP 103"}, {}, {},
       {"b=AS:990", "b=RS:375", "b=RR:1125"}},
      {"no session bandwidth outside its carriers", Local(), 2, Sdp({Audio(), Video()}), 0,
       {"m=audio 1234 RTP/AVP 97 100", "m=video 2468 RTP/AVP 103"}, {}, {}, {}, {"b="}},
      {"both audio ports 0 need no codec", Local(), 12,
       Sdp({{"m=audio 0 RTP/AVP 9", "a=rtpmap:9 G722/8000"}}), 0,
       {"m=audio 0 RTP/AVP 96 97 98 100 101"}, {}, {}},
      {"text: the answer's codecs", Local(), 14, Sdp({Audio(), Text()}), 0,
       {"m=audio 1234 RTP/AVP 97 100", "m=text 1236 RTP/AVP 112 111"}, {{}, {"a=sendrecv"}},
       {}},
      {"text port 0: the local line with port 0", Local(), 14, Sdp({Audio(), Text("0")}), 0,
       {"m=audio 1234 RTP/AVP 97 100", "m=text 0 RTP/AVP 112 111"}, {}, {}},
      {"no text in the answer drops the line", Local(), 14, Sdp({Audio()}), 0,
       {"m=audio 1234 RTP/AVP 97 100"}, {}, {}},
      // Refusals.
      {"audio answered with a codec the offer did not carry", Local(), 1,
       Sdp({{"m=audio 5000 RTP/AVP 9", "a=rtpmap:9 G722/8000"}}), -1, {}, {}, {}},
      {"answer audio port 0 to an active offer", Local(), 1, Sdp({Audio("sendrecv", "0")}), -1,
       {}, {}, {}},
      {"an answer without audio", Local(), 2, Sdp({Video()}), -1, {}, {}, {}},
      {"transport changed", Local(), 1, Sdp({Audio("sendrecv", "5000", "RTP/SAVP")}), -1, {}, {},
       {}},
      {"video answered but not offered", Local(), 1, Sdp({Audio(), Video()}), -1, {}, {}, {}},
      {"video answered with port 0 but not offered", Local(), 1,
       Sdp({Audio(), Video("sendrecv", "0")}), -1, {}, {}, {}},
      {"video answered with a codec not offered", Local(), 2,
       Sdp({Audio(), {"m=video 5002 RTP/AVP 96", "a=rtpmap:96 VP8/90000"}}), -1, {}, {}, {}},
      {"text answered but not offered", Local(), 1, Sdp({Audio(), Text()}), -1, {}, {}, {}},
      {"text answered without a codec", Local(), 14,
       Sdp({Audio(), {"m=text 5004 RTP/AVP 99", "a=rtpmap:99 x-text/1000"}}), -1, {}, {}, {}},
  };
}

TEST(NegotiatedOfferTest, InitialExchange) {
  WireSet wire;
  for (const InitialCase& c : InitialCases()) {
    SCOPED_TRACE(c.name);
    // A new harness per case keeps one case's dialog state from reaching the next.
    OfferHarness h(c.setup);
    resip::SdpContents local;
    // The offer has to come first: it gives the dialog the local SDP that the negotiation rebuilds
    // from, and without one the call is refused.
    ASSERT_EQ(h.Offer(SESSION_MODIFY_INITIAL, c.callType, local), 0);
    // Set to true beforehand, because the default could hide a call that wrongly clears the flag.
    h.dialog().mRemoteVideoHold = true;
    ReceivedSdp answer(c.answer);
    resip::SdpContents out(h.creator().GetBaseSdp());
    // Taken before the call so that a refused case can show that nothing was written to the
    // output, not even in part.
    const std::string before = Body(out);
    ASSERT_EQ(h.creator().CreateNegotiatedSdpOffer(out, &h.dialog(), answer.get(), false, false),
              c.result);
    EXPECT_TRUE(h.dialog().mRemoteVideoHold) << "the first exchange leaves the hold flag";
    const std::string body = Body(out);
    if (c.result != 0) {
      // The comparison covers the whole body, so a medium appended before the refusal was noticed
      // would show up.
      EXPECT_EQ(body, before) << "a refusal leaves the SDP as handed in";
      continue;
    }
    EXPECT_EQ(MLines(body).size(), c.mlines.size()) << body;
    std::vector<std::string> mlines;
    for (const std::string& line : sdptest::BodyLines(body)) {
      if (line.compare(0, 2, "m=") == 0) mlines.push_back(line);
    }
    // Compares the text of the lines and not just their number, so a swapped order or a leftover
    // payload fails.
    EXPECT_EQ(mlines, c.mlines) << body;
    // Runs to the end of the longer list; the shorter one is filled up with empty lists, which
    // demand nothing.
    for (size_t i = 0; i < c.wanted.size() || i < c.unwanted.size(); ++i) {
      const Lines wanted = i < c.wanted.size() ? c.wanted[i] : Lines{};
      const Lines unwanted = i < c.unwanted.size() ? c.unwanted[i] : Lines{};
      EXPECT_TRUE(HasLines(Block(body, static_cast<int>(i)), wanted, unwanted)) << i;
    }
    // Index -1 selects the session-level lines ahead of the first medium.
    EXPECT_TRUE(HasLines(Block(body, -1), c.session, c.sessionUnwanted));
    // The local origin, version unchanged.
    EXPECT_EQ(out.session().origin().sessionId(), local.session().origin().sessionId());
    // Negotiation records what was agreed and is no new offer, so the version must not go up.
    EXPECT_EQ(out.session().origin().version(), local.session().origin().version());
    EXPECT_EQ(out.session().connection().address(), "127.0.0.1");
    wire.Add(c.name, out);
  }
  // The collected bodies are checked together once the loop is over. Refused cases never get this
  // far, as they leave the loop body early.
  EXPECT_TRUE(wire.Clean());
}

// The order of the calls matters. The second call needs a dialog without a local SDP, so it has to
// come before Offer supplies one.
TEST(NegotiatedOfferTest, NullInputsAreRefused) {
  OfferHarness h(Local());
  ReceivedSdp answer(Sdp({Audio()}));
  resip::SdpContents out;
  EXPECT_EQ(h.creator().CreateNegotiatedSdpOffer(out, nullptr, answer.get(), false, false), -1);
  EXPECT_EQ(h.creator().CreateNegotiatedSdpOffer(out, &h.dialog(), answer.get(), false, false),
            -1)
      << "no local SDP";
  resip::SdpContents local;
  ASSERT_EQ(h.Offer(SESSION_MODIFY_INITIAL, 1, local), 0);
  // With a local SDP now in place, the null answer is the one reason left for the refusal.
  EXPECT_EQ(h.creator().CreateNegotiatedSdpOffer(out, &h.dialog(), nullptr, false, false), -1);
}

// ---------------------------------------------------------------------------------------
// SDES keys (RFC 4568).

TEST(NegotiatedOfferTest, SdesMatchAndRefusals) {
  struct Case {
    const char* name;
    // @KEY@ stands for the peer's key and is filled in below; the case without it tests an empty
    // key.
    Lines crypto;  // of the answer's audio
    bool ok;
    // The start of the expected crypto value. It is used both to find this end's own key in the
    // offer and to build the line the result must carry.
    std::string tagAndSuite;
  } cases[] = {
      {"tag 1 of the offer", {"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:@KEY@"}, true,
       "1 AES_CM_128_HMAC_SHA1_80"},
      {"tag 2 of the offer", {"a=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:@KEY@"}, true,
       "2 AES_CM_128_HMAC_SHA1_32"},
      {"tag 0", {"a=crypto:0 AES_CM_128_HMAC_SHA1_80 inline:@KEY@"}, false, ""},
      {"a tag of another suite", {"a=crypto:1 AES_CM_128_HMAC_SHA1_32 inline:@KEY@"}, false, ""},
      {"a tag the offer never gave", {"a=crypto:7 AES_CM_128_HMAC_SHA1_80 inline:@KEY@"}, false,
       ""},
      {"no key", {"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:"}, false, ""},
      {"no crypto line", {}, false, ""},
  };
  // Its 40 base64 characters carry 30 bytes, which is the 16-byte master key plus the 14-byte salt
  // that these AES_CM_128 suites take.
  const std::string peerKey = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNk";
  WireSet wire;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OfferSetup s = Local();
    s.srtp = true;
    OfferHarness h(s);
    resip::SdpContents local;
    ASSERT_EQ(h.Offer(SESSION_MODIFY_INITIAL, 1, local), 0);
    // An SRTP offer goes out as RTP/SAVP, and the answer has to repeat that protocol: a changed
    // transport would be refused before the crypto lines could matter.
    Lines audio = Audio("sendrecv", "5000", "RTP/SAVP");
    // The line is copied, so filling in the key leaves the case table as it was.
    for (std::string line : c.crypto) {
      const size_t at = line.find("@KEY@");
      if (at != std::string::npos) line.replace(at, 5, peerKey);
      audio.push_back(line);
    }
    ReceivedSdp answer(Sdp({audio}));
    resip::SdpContents out;
    ASSERT_EQ(h.creator().CreateNegotiatedSdpOffer(out, &h.dialog(), answer.get(), false, false),
              c.ok ? 0 : -1);
    if (!c.ok) continue;
    // The suite and tag the answer took, with the key this end offered under that tag.
    std::string ownKey;
    // Looks through the local offer for the crypto line with the same tag and suite. For tag 2
    // that is the one starting "2 AES_CM_128_HMAC_SHA1_32".
    for (const std::string& value : sdptest::Values(*sdptest::Find(local, "audio"), "crypto")) {
      if (value.compare(0, c.tagAndSuite.size(), c.tagAndSuite) == 0) {
        // The 7 skips "inline:", and everything after it is kept.
        ownKey = value.substr(value.find("inline:") + 7);
      }
    }
    // Without this check, an offer lacking the line would show up below as a confusing mismatch
    // with an empty key.
    ASSERT_FALSE(ownKey.empty());
    // The list must hold exactly one line: the other offered suites are gone, and the key is this
    // end's own and not the peer's.
    EXPECT_EQ(BlockValues(Block(Body(out), 0), "crypto"),
              Lines{c.tagAndSuite + " inline:" + ownKey});
    wire.Add(c.name, out);
  }
  EXPECT_TRUE(wire.Clean());
}

// ---------------------------------------------------------------------------------------
// Capability negotiation (RFC 5939).

TEST(NegotiatedOfferTest, CapabilityConfigurationTheAnswerTook) {
  // Local video lines offered with two transports and attribute capabilities.
  const Lines localSdp = Sdp({{"m=audio 1234 RTP/AVP 97", "a=rtpmap:97 AMR-WB/16000",
                               "a=fmtp:97 mode-set=0,1,2;octet-align=1", "a=sendrecv"},
                              {"m=video 2468 RTP/AVP 103", "a=rtpmap:103 H264/90000",
                               "a=fmtp:103 profile-level-id=42900B;packetization-mode=1",
                               "a=tcap:1 RTP/SAVPF RTP/AVPF", "a=acap:1 rtcp-fb:* nack",
                               "a=acap:2 rtcp-fb:* nack pli", "a=acap:3 rtcp-fb:* ccm fir",
                               "a=pcfg:1 t=1 a=1,2,3", "a=pcfg:2 t=2 a=1,2", "a=sendrecv"}});
  // Capabilities are numbered on from the number in their line, so "a=tcap:1 RTP/SAVPF RTP/AVPF"
  // makes SAVPF number 1 and AVPF number 2. An answer with "a=acfg:2 t=2 a=1,2" therefore selects
  // RTP/AVPF with attribute capabilities 1 and 2, which become the feedback values "* nack" and "*
  // nack pli".
  struct Case {
    const char* name;
    int mno;
    std::string protocol;  // of the answer's video
    Lines acfg;
    int result;
    std::string negotiated;  // video protocol
    // Compared as an ordered list, so an empty list demands that the new line has no feedback at
    // all.
    Lines feedback;          // rtcp-fb values of the new video line
  } cases[] = {
      {"configuration 2 takes transport capability 2", 0, "RTP/AVPF", {"a=acfg:2 t=2 a=1,2"}, 0,
       "RTP/AVPF", {"* nack", "* nack pli"}},
      {"an acfg without a transport keeps the answer's protocol", 0, "RTP/AVPF",
       {"a=acfg:2 a=3"}, 0, "RTP/AVPF", {"* ccm fir"}},
      {"an acfg without attributes, carrier 1: every capability as feedback", 1, "RTP/AVPF",
       {"a=acfg:2 t=2"}, 0, "RTP/AVPF", {"* nack", "* nack pli", "* ccm fir"}},
      {"an acfg without attributes elsewhere: none", 0, "RTP/AVPF", {"a=acfg:2 t=2"}, 0,
       "RTP/AVPF", {}},
      // The rebuilt video line has the answer's protocol.
      {"no acfg, carrier 33: every capability as feedback", 33, "RTP/AVPF", {}, 0, "RTP/AVPF",
       {"* nack", "* nack pli", "* ccm fir"}},
      {"no acfg elsewhere", 0, "RTP/AVPF", {}, 0, "RTP/AVPF", {}},
      {"the offer's own protocol without capabilities", 0, "RTP/AVP", {}, 0, "RTP/AVP", {}},
      {"a protocol neither offered nor a capability", 0, "RTP/SAVP", {}, -1, "", {}},
  };
  WireSet wire;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OfferHarness h(Local(c.mno));
    ReceivedSdp local(localSdp);
    // The local SDP is put into the dialog directly, since these capability lines are written by
    // hand and not made by the creator.
    h.dialog().SetLocalSdp(local.get());
    // The payload and fmtp are the same in each case, so the protocol and the acfg lines alone
    // decide the outcome.
    Lines video = {"m=video 5002 " + c.protocol + " 103", "a=rtpmap:103 H264/90000",
                   "a=fmtp:103 profile-level-id=42900B;packetization-mode=1"};
    video.insert(video.end(), c.acfg.begin(), c.acfg.end());
    video.push_back("a=sendrecv");
    ReceivedSdp answer(Sdp({Audio(), video}));
    resip::SdpContents out;
    ASSERT_EQ(h.creator().CreateNegotiatedSdpOffer(out, &h.dialog(), answer.get(), false, false),
              c.result);
    // The one refused case answers RTP/SAVP, which is neither the offered RTP/AVP nor one of the
    // two transport capabilities.
    if (c.result != 0) continue;
    const sdptest::Medium* negotiated = sdptest::Find(out, "video");
    ASSERT_NE(negotiated, nullptr);
    // The negotiated protocol may differ from the RTP/AVP of the local m= line, because an answer
    // can move the medium to a transport offered as a capability.
    EXPECT_EQ(negotiated->protocol().str(), c.negotiated);
    EXPECT_EQ(sdptest::Values(*negotiated, "rtcp-fb"), c.feedback);
    wire.Add(c.name, out);
  }
  EXPECT_TRUE(wire.Clean());
}

// ---------------------------------------------------------------------------------------
// Later exchanges.

struct ModifyCase {
  const char* name;
  int mno;
  SESSION_MODIFY_TYPE localType;  // the offer made after the first exchange
  Lines answer;
  bool isAnswerByPSTN;
  bool holdAlwaysAccepted;
  int result;
  // As seen from this end, so it is the mirror of the answer unless a hold or the PSTN flag makes
  // the local direction win.
  std::string audioDirection;
  // The value of mRemoteVideoHold just before and just after the negotiation.
  bool holdBefore;
  bool holdAfter;
  // Left empty where the case makes no demand on the video direction, as with video answered on
  // port 0.
  std::string videoDirection = "";
};

TEST(NegotiatedOfferTest, LaterExchangesDirectionsAndVideoHold) {
  // The first three cases show the hold rule. An answer of recvonly gives sendonly; sendrecv gives
  // sendrecv; and the same sendrecv with holdAlwaysAccepted gives sendonly, the local hold. The
  // video flag becomes true on an inactive answer, but not if the inactive is the reply to this
  // end's own video hold.
  const std::vector<ModifyCase> cases = {
      {"hold answered recvonly", 2, SESSION_MODIFY_HOLD, Sdp({Audio("recvonly"), Video()}),
       false, false, 0, "sendonly", false, false},
      {"hold answered sendrecv: the answer's mirror", 2, SESSION_MODIFY_HOLD,
       Sdp({Audio("sendrecv"), Video()}), false, false, 0, "sendrecv", false, false},
      {"hold answered sendrecv, always accepted: hold kept", 2, SESSION_MODIFY_HOLD,
       Sdp({Audio("sendrecv"), Video()}), false, true, 0, "sendonly", false, false},
      {"inactive answer: inactive", 3, SESSION_MODIFY_UPDATE, Sdp({Audio("inactive"), Video()}),
       false, false, 0, "inactive", false, false},
      {"inactive answer by the PSTN: the local direction kept", 3, SESSION_MODIFY_UPDATE,
       Sdp({Audio("inactive"), Video()}), true, false, 0, "sendrecv", false, false},
      {"PSTN flag on a sendrecv answer changes nothing", 3, SESSION_MODIFY_UPDATE,
       Sdp({Audio("sendrecv"), Video()}), true, false, 0, "sendrecv", false, false},
      {"video answered inactive: the peer holds the video", 0, SESSION_MODIFY_UPDATE,
       Sdp({Audio(), Video("inactive")}), false, false, 0, "sendrecv", false, true, "inactive"},
      {"video answered sendrecv clears the hold", 0, SESSION_MODIFY_UPDATE,
       Sdp({Audio(), Video("sendrecv")}), false, false, 0, "sendrecv", true, false, "sendrecv"},
      {"video answered with port 0 clears the hold", 0, SESSION_MODIFY_UPDATE,
       Sdp({Audio(), Video("sendrecv", "0")}), false, false, 0, "sendrecv", true, false},
      {"inactive to our own video hold leaves the flag", 1, SESSION_MODIFY_VIDEO_HOLD,
       Sdp({Audio(), Video("inactive")}), false, false, 0, "sendrecv", false, false, "inactive"},
      {"a refusal after the video leaves the flag", 0, SESSION_MODIFY_UPDATE,
       Sdp({Audio(), Video("inactive"), Text()}), false, false, -1, "", false, false},
  };
  WireSet wire;
  for (const ModifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    OfferSetup s = Local(c.mno);
    // With text off the offer has no text line, so the answer with Text() in the last case is
    // refused. Its inactive video comes earlier in the body, which tests that the flag is not
    // changed ahead of the refusal.
    s.rtt = false;
    OfferHarness h(s);
    resip::SdpContents first;
    ASSERT_EQ(h.Offer(SESSION_MODIFY_INITIAL, 2, first), 0);
    ReceivedSdp firstAnswer(Sdp({Audio(), Video()}));
    // Storing the first answer is what makes the next offer a later one; the first-exchange test
    // stores no remote SDP. It has to happen before the second Offer.
    h.dialog().SetRemoteSdp(firstAnswer.get());
    resip::SdpContents again;
    // This second offer is the one being negotiated: its direction and version are what the result
    // is held against.
    ASSERT_EQ(h.Offer(c.localType, 2, again), 0);
    // Set after both offers, so that a change seen below can come from the negotiation alone.
    h.dialog().mRemoteVideoHold = c.holdBefore;
    ReceivedSdp answer(c.answer);
    resip::SdpContents out(h.creator().GetBaseSdp());
    const std::string before = Body(out);
    ASSERT_EQ(h.creator().CreateNegotiatedSdpOffer(out, &h.dialog(), answer.get(),
                                                   c.isAnswerByPSTN, c.holdAlwaysAccepted),
              c.result);
    // Checked before the refusal branch, so refused cases are covered by it too.
    EXPECT_EQ(h.dialog().mRemoteVideoHold, c.holdAfter);
    if (c.result != 0) {
      EXPECT_EQ(Body(out), before);
      continue;
    }
    EXPECT_EQ(sdptest::Direction(*sdptest::Find(out, "audio")), c.audioDirection) << Body(out);
    if (!c.videoDirection.empty()) {
      EXPECT_EQ(sdptest::Direction(*sdptest::Find(out, "video")), c.videoDirection);
    }
    // The version is that of the second offer, so a result built from the first offer's stored SDP
    // would be caught if the two versions differ.
    EXPECT_EQ(out.session().origin().version(), again.session().origin().version());
    wire.Add(c.name, out);
  }
  EXPECT_TRUE(wire.Clean());
}

}  // namespace
