/*
 * Checks how the SDP creator answers the video part of a received offer: codec choice, frame rate,
 * orientation extension, direction changes and capability negotiation. Small builders write offers
 * as plain SDP lines, which are joined to the session lines and parsed. The creator then edits a
 * local video medium or, for direction changes, the parsed SDP itself. Results are read back as
 * attribute text and compared with table rows. In most tables a carrier number selects the
 * behaviour, and each row builds its own harness, so nothing left in one creator reaches the next
 * row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sdp/AnswerHarness.h"

namespace {

using sdptest::AnswerHarness;
using sdptest::Medium;
using sdptest::OfferSetup;
using sdptest::Values;

using Lines = std::vector<std::string>;

// The session lines have to come first, because SDP places the session section ahead of the first
// m= line.
Lines WithSession(const Lines& media) {
  Lines lines = sdptest::SessionLines();
  lines.insert(lines.end(), media.begin(), media.end());
  return lines;
}

// "payload name/rate fmtp [imageattr] [framesize]" per codec.
Lines Answered(const Medium& medium) {
  // Codecs are written in the medium's order, so a wrong order fails the comparison just as a
  // wrong codec does.
  Lines out;
  for (const auto& codec : medium.codecs()) {
    std::string text = std::to_string(codec.payloadType()) + " " + sdptest::Rtpmap(codec);
    for (const char* type : {"fmtp", "imageattr", "framesize"}) {
      // An absent attribute adds nothing, not even empty brackets. Payload 103 with a frame size
      // of 640-480 and no image attribute therefore ends in " [640-480]".
      const std::string value = sdptest::AttrOf(codec, type);
      // Only fmtp goes without brackets. The second letter has to be tested too, because framesize
      // also starts with "f".
      if (!value.empty()) text += std::string(" ") + (type[0] == 'f' && type[1] == 'm' ? "" : "[") +
                                  value + (type[0] == 'f' && type[1] == 'm' ? "" : "]");
    }
    out.push_back(text);
  }
  return out;
}

// H.264 and H.263 are both enabled for every carrier. Numbers 4 to 6 also get a +82 identity, so
// the rows for Korean carriers present a matching number and identity. The access network keeps
// the setup's default unless a row sets pani.
OfferSetup Carrier(int mno) {
  OfferSetup s;
  s.mno = mno;
  s.media.videoCodec = "H264,H263";
  if (mno >= 4 && mno <= 6) s.impu = "sip:+821012345678@ims.example.kr";
  return s;
}

// An empty fmtp gives a codec with its rtpmap line alone. The payload must also appear in the list
// handed to Video(), which is not derived from the codecs.
Lines H264(const std::string& payload, const std::string& fmtp) {
  Lines lines = {"a=rtpmap:" + payload + " H264/90000"};
  if (!fmtp.empty()) lines.push_back("a=fmtp:" + payload + " " + fmtp);
  return lines;
}

// Parts follow the m= line in the order given. A part may come from H264() or be a bare list of
// attribute lines, which is how rows add imageattr, framesize or framerate.
Lines Video(const std::string& payloads, const std::vector<Lines>& parts) {
  Lines lines = {"m=video 4000 RTP/AVP " + payloads};
  for (const Lines& part : parts) lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

// The return value and the answered codecs are separate expectations, because the call can return
// false and still fill the medium: the carrier 3 row expects false together with payload 103
// copied from the offer. An empty framerate list means that no a=framerate line may appear.
struct CodecCase {
  const char* name;
  OfferSetup setup;
  Lines media;
  bool result;
  Lines answered;
  Lines framerate;
};

// The last byte of profile-level-id is ten times the level: 0C is 12, so level 1.2; 16 is 22, so
// 2.2; 1E is 3.0 and 1F is 3.1. The first byte is the profile, 42 for Baseline and 64 for High. An
// accepted offer without a frame rate is answered with 30, an offered 15 or 20 is repeated, and
// the Korean row off LTE turns 15 into 7.
std::vector<CodecCase> CodecCases() {
  OfferSetup korea3g = Carrier(4);
  // This access string is what takes the Korean setup off LTE. With it H.264 is refused and H.263
  // accepted, while plain Carrier(4) still answers H.264.
  korea3g.pani = "3GPP-UTRAN-FDD; utran-cell-id-3gpp=4500500000001";
  const std::string sets = "sprop-parameter-sets=Z0LAHukBQHsg,aM4BnyA=";
  const std::string mode1 = "profile-level-id=42E01F;packetization-mode=1";
  OfferSetup wifiSoftphone = Carrier(0);
  wifiSoftphone.softphone = true;
  wifiSoftphone.pani = "IEEE-802.11; i-wlan-node-id=000000000000";
  // Differs from the Wi-Fi softphone only in leaving pani at the default, which the rows count on
  // being LTE. Payload 105 at level 2.2 is the preferred answer on Wi-Fi but is refused here.
  OfferSetup lteSoftphone = Carrier(0);
  lteSoftphone.softphone = true;
  const std::string level12 = "profile-level-id=42E00C;packetization-mode=1";
  const std::string level22 = "profile-level-id=42E016;packetization-mode=1";
  // The softphone rows with two payloads expect the second, 105, so an answer that merely took the
  // first offered codec would fail. In the carrier 5 row VP8 is dropped, yet the a=framerate:20
  // line written after it still counts, because it belongs to the medium and not to one codec.
  return {
      {"softphone on Wi-Fi prefers level 2.2 to 1.2", wifiSoftphone,
       Video("104 105", {H264("104", level12), H264("105", level22)}), true,
       {"105 H264/90000 " + level22}, {"30"}},
      {"softphone on LTE prefers QVGA", lteSoftphone,
       Video("104 105", {H264("104", level12), {"a=imageattr:104 send [x=640,y=480] recv [x=640,y=480]"},
                         H264("105", level12), {"a=imageattr:105 send [x=320,y=240] recv [x=320,y=240]"}}),
       true, {"105 H264/90000 " + level12 + " [send [x=320,y=240] recv [x=320,y=240]]"}, {"30"}},
      {"softphone on LTE takes no level above 1.2", lteSoftphone,
       Video("105", {H264("105", level22)}), false, {}, {}},
      {"the offered codec as offered", Carrier(0),
       Video("103", {H264("103", mode1 + ";" + sets), {"a=framerate:15"}}), true,
       {"103 H264/90000 " + mode1 + ";" + sets}, {"15"}},
      {"mode 0 is not taken", Carrier(0),
       Video("103", {H264("103", "profile-level-id=42E01F;packetization-mode=0")}), false, {}, {}},
      {"no packetization-mode is mode 0", Carrier(0),
       Video("103", {H264("103", "profile-level-id=42E01F")}), false, {}, {}},
      {"a High profile codec is taken outside the Chinese group", Carrier(0),
       Video("103", {H264("103", "profile-level-id=64001F;packetization-mode=1")}), true,
       {"103 H264/90000 profile-level-id=64001F;packetization-mode=1"}, {"30"}},
      {"a Chinese carrier takes no High profile", Carrier(17),
       Video("103", {H264("103", "profile-level-id=64001F;packetization-mode=1")}), false, {}, {}},
      {"the first acceptable codec in the offer's order", Carrier(0),
       Video("104 105 106", {H264("104", "profile-level-id=42E01F;packetization-mode=0"),
                             H264("105", mode1), H264("106", "profile-level-id=42E00C;packetization-mode=1")}),
       true, {"105 H264/90000 " + mode1}, {"30"}},
      {"the offered frame size goes with the codec", Carrier(0),
       Video("103", {H264("103", mode1), {"a=framesize:103 640-480"}}), true,
       {"103 H264/90000 " + mode1 + " [640-480]"}, {"30"}},
      {"carrier 33 answers level 1.2", Carrier(33),
       Video("103", {H264("103", mode1 + ";" + sets)}), true,
       {"103 H264/90000 profile-level-id=42E00C;packetization-mode=1;" + sets}, {"30"}},
      {"carrier 33 keeps a level below 1.3", Carrier(33),
       Video("103", {H264("103", "profile-level-id=42E00C;packetization-mode=1")}), true,
       {"103 H264/90000 profile-level-id=42E00C;packetization-mode=1"}, {"30"}},
      {"carrier 16 answers level 3.0 in VGA", Carrier(16), Video("103", {H264("103", mode1)}),
       true,
       {"103 H264/90000 profile-level-id=42E01E;packetization-mode=1 "
        "[send [x=480,y=640] recv [x=480,y=640]]"},
       {"30"}},
      {"Korean carrier answers mode 0 with mode 1", Carrier(4),
       Video("103", {H264("103", "profile-level-id=42C016;packetization-mode=0")}), true,
       {"103 H264/90000 profile-level-id=42C016;packetization-mode=1"}, {"30"}},
      {"carrier 1 answers a wildcard image size with QVGA portrait", Carrier(1),
       Video("103", {H264("103", mode1), {"a=imageattr:103 send * recv [x=320,y=240]"}}), true,
       {"103 H264/90000 " + mode1 + " [send [x=240,y=320] recv [x=240,y=320]]"}, {"30"}},
      {"Korean carrier off LTE: H.263 at 7 frames", korea3g,
       Video("34", {{"a=rtpmap:34 H263/90000", "a=framerate:15"}}), true, {"34 H263/90000"},
       {"7"}},
      {"Korean carrier on 3G takes no H.264", korea3g, Video("103", {H264("103", mode1)}), false,
       {}, {}},
      {"carrier 5 copies the offered codecs", Carrier(5),
       Video("103 104", {H264("103", mode1), {"a=rtpmap:104 VP8/90000", "a=framerate:20"}}), true,
       {"103 H264/90000 " + mode1}, {"20"}},
      {"carrier 3 copies the offer when nothing matches", Carrier(3),
       Video("103", {H264("103", "profile-level-id=42E01F;packetization-mode=0")}), false,
       {"103 H264/90000 profile-level-id=42E01F;packetization-mode=0"}, {}},
  };
}

TEST(VideoAnswerTest, VideoCodecChoiceAndCarrierRewrites) {
  for (const CodecCase& c : CodecCases()) {
    SCOPED_TRACE(c.name);
    AnswerHarness h(c.setup);
    sdptest::ReceivedSdp offer(WithSession(c.media));
    // The reference points into the parsed offer, so the offer has to outlive the call. front() is
    // the video line because Video() writes the only m= line of these offers.
    const Medium& offered = offer.get()->session().media().front();
    Medium local("video", 2468, 0, "RTP/AVP");
    // A failed result does not end the row: the medium is compared after a false return as well,
    // which shows whether a refused offer left anything behind.
    EXPECT_EQ(h.creator().MediumUpdateVideoCodec(local, offered, false), c.result);
    EXPECT_EQ(Answered(local), c.answered);
    EXPECT_EQ(Values(local, "framerate"), c.framerate);
  }
}

// An answer reuses the offered identifier along with any suffix, as in "3
// urn:3gpp:video-orientation:6". Identifier 7 is used only when the offer has no extmap line at
// all. If it has some but none is for orientation, nothing is added.
TEST(VideoAnswerTest, OrientationExtensionAnswer) {
  struct Case {
    const char* name;
    Lines offered;
    Lines answered;
  };
  const Case cases[] = {
      {"the offered identifier", {"4 urn:3gpp:video-orientation"}, {"4 urn:3gpp:video-orientation"}},
      {"none offered", {}, {"7 urn:3gpp:video-orientation"}},
      {"the orientation extension among others",
       {"1 urn:ietf:params:rtp-hdrext:toffset", "3 urn:3gpp:video-orientation:6"},
       {"3 urn:3gpp:video-orientation:6"}},
      {"only an extension this end does not implement", {"1 urn:ietf:params:rtp-hdrext:toffset"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerHarness h(Carrier(0));
    Lines media = Video("103", {H264("103", "packetization-mode=1")});
    for (const std::string& value : c.offered) media.push_back("a=extmap:" + value);
    sdptest::ReceivedSdp offer(WithSession(media));
    const Medium& offered = offer.get()->session().media().front();
    Medium local("video", 2468, 0, "RTP/AVP");
    h.creator().MediumAddCvo(local, offered);
    EXPECT_EQ(Values(local, "extmap"), c.answered);
  }
  // The answer form keeps lines already there; the offer form replaces them.
  AnswerHarness h(Carrier(0));
  sdptest::ReceivedSdp offer(WithSession(Video("103", {{"a=extmap:4 urn:3gpp:video-orientation"}})));
  Medium local("video", 2468, 0, "RTP/AVP");
  // An unrelated extension under another identifier is put in first, to see whether each form of
  // the call keeps it.
  local.addAttribute("extmap", "2 urn:ietf:params:rtp-hdrext:toffset");
  h.creator().MediumAddCvo(local, offer.get()->session().media().front());
  EXPECT_EQ(Values(local, "extmap"),
            (Lines{"2 urn:ietf:params:rtp-hdrext:toffset", "4 urn:3gpp:video-orientation"}));
  // Runs on the same medium, which still holds the two lines checked above. Ending with a single
  // line shows that both were removed, not just the orientation one.
  h.creator().MediumAddCvo(local);
  EXPECT_EQ(Values(local, "extmap"), Lines{"7 urn:3gpp:video-orientation"});
}

// The given port is used only when the line is disabled: port 0 becomes 3000, while 2468 stays.
// SDP_DIRECTION_NONE works the other way, setting the port to 0 without touching the direction. A
// missing video line still counts as success and returns 0, whereas a null SDP returns -1.
TEST(VideoAnswerTest, ChangeVideoDirection) {
  struct Case {
    const char* name;
    std::string videoLine;  // "" for an SDP without video
    SdpDirectionType direction;
    int port;
    unsigned long expectedPort;
    std::string expectedDirection;
  };
  const Case cases[] = {
      {"-1 disables the line and leaves its direction", "m=video 2468 RTP/AVP 103",
       SDP_DIRECTION_NONE, 3000, 0, "sendrecv"},
      {"a disabled line gets the given port", "m=video 0 RTP/AVP 103", SDP_DIRECTION_SENDONLY,
       3000, 3000, "sendonly"},
      {"an enabled line keeps its port", "m=video 2468 RTP/AVP 103", SDP_DIRECTION_RECVONLY, 3000,
       2468, "recvonly"},
      {"inactive", "m=video 2468 RTP/AVP 103", SDP_DIRECTION_INACTIVE, 0, 2468, "inactive"},
      {"no video line", "", SDP_DIRECTION_SENDONLY, 3000, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerHarness h(Carrier(0));
    // The audio line comes first and must still be sendrecv afterwards, so a change applied to the
    // wrong medium would show.
    Lines media = {"m=audio 1234 RTP/AVP 0", "a=sendrecv"};
    if (!c.videoLine.empty()) {
      media.push_back(c.videoLine);
      media.push_back("a=rtpmap:103 H264/90000");
      media.push_back("a=sendrecv");
    }
    sdptest::ReceivedSdp sdp(WithSession(media));
    ASSERT_EQ(h.creator().ChangeVideoDir(sdp.get(), c.direction, c.port), 0);
    const Medium* video = sdptest::Find(*sdp.get(), "video");
    EXPECT_EQ(sdptest::Direction(*sdptest::Find(*sdp.get(), "audio")), "sendrecv");
    // This row has no medium to inspect, so it must leave before the dereferences below. Its
    // expected port and direction are never read.
    if (c.videoLine.empty()) {
      EXPECT_EQ(video, nullptr);
      continue;
    }
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->port(), c.expectedPort);
    EXPECT_EQ(sdptest::Direction(*video), c.expectedDirection);
    // Counts all four direction attributes together, because a new direction added beside the old
    // a=sendrecv would leave two lines and contradict itself.
    EXPECT_EQ(Values(*video, "sendrecv").size() + Values(*video, "sendonly").size() +
                  Values(*video, "recvonly").size() + Values(*video, "inactive").size(),
              1u)
        << "one direction line";
  }
  AnswerHarness h(Carrier(0));
  EXPECT_EQ(h.creator().ChangeVideoDir(nullptr, SDP_DIRECTION_SENDRECV, 0), -1);
}

// Capability negotiation answers (RFC 5939): one configuration, the first acceptable one.
TEST(VideoAnswerTest, CapabilityNegotiationAnswer) {
  // Feedback is offered here as numbered capabilities, which take effect only when a configuration
  // selects them, as a=1,2,3,4,5 does. The answer then carries their values as ordinary rtcp-fb
  // lines without the numbers.
  const Lines fullForm = {"a=tcap:1 RTP/AVPF",
                          "a=acap:1 rtcp-fb:* trr-int 2000",
                          "a=acap:2 rtcp-fb:* nack",
                          "a=acap:3 rtcp-fb:* nack pli",
                          "a=acap:4 rtcp-fb:* ccm fir",
                          "a=acap:5 rtcp-fb:* ccm tmmbr",
                          "a=pcfg:1 t=1 a=1,2,3,4,5"};
  // Here the feedback lines are ordinary attributes, so the configuration names only the
  // transport. Whether the answer repeats them depends on the carrier: 9 does, 4 does not.
  const Lines plainForm = {"a=tcap:1 RTP/AVPF", "a=rtcp-fb:* nack", "a=rtcp-fb:* nack pli",
                           "a=pcfg:1 t=1"};
  struct Case {
    const char* name;
    int mno;
    bool capabilities;
    std::string protocol;  // of the answer medium before
    Lines offered;
    std::string answeredProtocol;
    Lines feedback;
    Lines acfg;
  };
  // "First" follows the configuration number, not the line order: pcfg:2 is written before pcfg:1,
  // yet 1 is answered. The t= number counts along the tcap line, so after "1 RTP/SAVP RTP/AVPF"
  // t=2 means RTP/AVPF. One unusable item rejects the whole configuration: a=1,7 without a
  // capability 7 falls through to configuration 2, which selects no feedback.
  const Case cases[] = {
      {"attribute capabilities", 0, true, "RTP/AVP", fullForm, "RTP/AVPF",
       {"* trr-int 2000", "* nack", "* nack pli", "* ccm fir", "* ccm tmmbr"},
       {"1 t=1 a=1,2,3,4,5"}},
      {"plain feedback, carrier 9 repeats it", 9, true, "RTP/AVP", plainForm, "RTP/AVPF",
       {"* nack", "* nack pli"}, {"1 t=1"}},
      {"plain feedback, carrier 4 switches the transport only", 4, true, "RTP/AVP", plainForm,
       "RTP/AVPF", {}, {"1 t=1"}},
      {"switched off", 0, false, "RTP/AVP", fullForm, "RTP/AVP", {}, {}},
      {"no configuration offered", 0, true, "RTP/AVP", {"a=tcap:1 RTP/AVPF", "a=acap:1 rtcp-fb:* nack"},
       "RTP/AVP", {}, {}},
      {"SAVP is no feedback profile", 0, true, "RTP/AVP", {"a=tcap:1 RTP/SAVP", "a=pcfg:1 t=1"},
       "RTP/AVP", {}, {}},
      {"undefined transport capability", 0, true, "RTP/AVP", {"a=tcap:1 RTP/AVPF", "a=pcfg:1 t=2"},
       "RTP/AVP", {}, {}},
      {"two acceptable configurations: the first only", 0, true, "RTP/AVP",
       {"a=tcap:1 RTP/AVPF", "a=acap:1 rtcp-fb:* nack", "a=acap:2 rtcp-fb:* ccm fir",
        "a=pcfg:2 t=1 a=2", "a=pcfg:1 t=1 a=1"},
       "RTP/AVPF", {"* nack"}, {"1 t=1 a=1"}},
      {"the first acceptable after one that is not", 0, true, "RTP/AVP",
       {"a=tcap:1 RTP/SAVP RTP/AVPF", "a=acap:1 rtcp-fb:* nack", "a=pcfg:1 t=1 a=1",
        "a=pcfg:2 t=2 a=1"},
       "RTP/AVPF", {"* nack"}, {"2 t=2 a=1"}},
      {"undefined attribute capability", 0, true, "RTP/AVP",
       {"a=tcap:1 RTP/AVPF", "a=acap:1 rtcp-fb:* nack", "a=pcfg:1 t=1 a=1,7", "a=pcfg:2 t=1"},
       "RTP/AVPF", {}, {"2 t=1"}},
      {"an offered key is never answered back", 0, true, "RTP/SAVP",
       {"a=tcap:1 RTP/SAVPF RTP/AVPF",
        "a=acap:1 crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz",
        "a=pcfg:1 t=1 a=1", "a=pcfg:2 t=2"},
       "RTP/AVPF", {}, {"2 t=2"}},
      {"secure feedback needs this end's keys", 0, true, "RTP/AVP",
       {"a=tcap:1 RTP/SAVPF", "a=pcfg:1 t=1"}, "RTP/AVP", {}, {}},
      {"secure feedback on an SRTP line", 0, true, "RTP/SAVP",
       {"a=tcap:1 RTP/SAVPF", "a=pcfg:1 t=1"}, "RTP/SAVPF", {}, {"1 t=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OfferSetup setup = Carrier(c.mno);
    setup.capabilities = c.capabilities;
    AnswerHarness h(setup);
    sdptest::ReceivedSdp offer(WithSession(Video("103", {H264("103", "packetization-mode=1"), c.offered})));
    const Medium& offered = offer.get()->session().media().front();
    // The starting protocol is part of the case: RTP/SAVPF is accepted on an RTP/SAVP medium but
    // refused on RTP/AVP, where the medium stays as it was.
    Medium local("video", 2468, 0, c.protocol.c_str());
    h.creator().MediumUpdateVideoCapability(local, offered);
    EXPECT_EQ(local.protocol(), c.answeredProtocol.c_str());
    EXPECT_EQ(Values(local, "rtcp-fb"), c.feedback);
    EXPECT_EQ(Values(local, "acfg"), c.acfg);
    // Checked for every row. The local medium starts without a crypto line, so one found here
    // could only have been added by the call.
    EXPECT_TRUE(Values(local, "crypto").empty());
  }
}

// A disabled default video medium lists the catalogue's formats and the bare capability.
TEST(VideoAnswerTest, CapabilityOnlyMedium) {
  // Only the tcap and pcfg lines may depend on the switch; protocol and formats are expected to be
  // the same in both rounds.
  for (bool capabilities : {true, false}) {
    SCOPED_TRACE(capabilities);
    OfferSetup setup = Carrier(0);
    setup.capabilities = capabilities;
    AnswerHarness h(setup);
    // Starts as RTP/SAVP on purpose: finding RTP/AVP afterwards proves that the call sets the
    // protocol itself.
    Medium medium("video", 0, 0, "RTP/SAVP");
    h.creator().MediumInitOnlyTcap(medium, {"103", "34"});
    EXPECT_EQ(medium.protocol(), "RTP/AVP");
    std::vector<std::string> formats;
    for (const auto& format : medium.formats()) formats.push_back(format.str());
    EXPECT_EQ(formats, (Lines{"103", "34"}));
    EXPECT_EQ(Values(medium, "tcap"), capabilities ? Lines{"1 RTP/AVPF"} : Lines{});
    EXPECT_EQ(Values(medium, "pcfg"), capabilities ? Lines{"1 t=1"} : Lines{});
  }
}

}  // namespace
