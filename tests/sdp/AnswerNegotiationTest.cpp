/*
 * Checks how one offered medium is turned into the matching medium of an answer, one negotiation
 * step at a time, without building a whole answer. In the crypto, audio and text tables each case
 * builds its own harness, parses the offered lines, passes the first offered medium and a bare
 * local one to the creator, then compares the returned result and what was left on the local
 * medium. Codecs are compared as text, so payload numbers, parameter order and spelling all count.
 * The last test covers integer attributes and the mapping from medium to call type.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/android/properties.h"
#include "tests/sdp/AnswerHarness.h"

namespace {

using sdptest::AnswerHarness;
using sdptest::Medium;
using sdptest::OfferSetup;

using Lines = std::vector<std::string>;

// The session lines have to come first: in SDP the lines after an m= line belong to that medium,
// so the offered medium must close the body.
Lines WithSession(const Lines& media) {
  Lines lines = sdptest::SessionLines();
  lines.insert(lines.end(), media.begin(), media.end());
  return lines;
}

// "payload name/rate[/channels] fmtp" per codec of the medium.
Lines Answered(const Medium& medium) {
  Lines out;
  for (const auto& codec : medium.codecs()) {
    std::string text = std::to_string(codec.payloadType()) + " " + sdptest::Rtpmap(codec);
    // A codec without fmtp adds nothing after the rate, not even a space, so static PCMU reads "0
    // PCMU/8000".
    const std::string fmtp = sdptest::AttrOf(codec, "fmtp");
    if (!fmtp.empty()) text += " " + fmtp;
    out.push_back(text);
  }
  return out;
}

// The local side of a case for one operator number. The codec list names AMR-WB ahead of AMR, yet
// the audio cases expect AMR when the offer puts it first, so this order does not decide the
// answer there. Numbers 4 to 6 also get a Korean public identity.
OfferSetup Carrier(int mno) {
  OfferSetup s;
  s.mno = mno;
  s.media.audioCodec = "AMR-WB,AMR,PCMU,PCMA,EVS,DTMFWB,DTMF";
  if (mno >= 4 && mno <= 6) s.impu = "sip:+821012345678@ims.example.kr";
  return s;
}

// ---------------------------------------------------------------------------------------
// Transport and SRTP crypto of one medium.

TEST(AnswerNegotiationTest, CryptoSuiteByLocalOrderAndRefusals) {
  // Both keys have 40 base64 characters after "inline:", the length the generated key is checked
  // for below. They differ so that a copy of either one is caught.
  const std::string key80 = "inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
  const std::string key32 = "inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR";
  struct Case {
    const char* name;
    std::string protocol;
    Lines crypto;
    bool result;
    std::string answered;  // "tag suite" of the answer's one crypto line; "" for none
  };
  // Two orders meet here. The local order picks the suite and the offer's order picks the line
  // within that suite, and the answer repeats the tag of the line picked. In the first case the
  // offer lists tag 2 with the 32-bit suite before tag 1 with the 80-bit one, and tag 1 is
  // answered. In the second both lines carry the 80-bit suite, so tag 3 wins over tag 5 by coming
  // first.
  const Case cases[] = {
      {"local suite order beats the offer's order", "RTP/SAVP",
       {"2 AES_CM_128_HMAC_SHA1_32 " + key32, "1 AES_CM_128_HMAC_SHA1_80 " + key80}, true,
       "1 AES_CM_128_HMAC_SHA1_80"},
      {"first offered line of the suite", "RTP/SAVPF",
       {"3 AES_CM_128_HMAC_SHA1_80 " + key80, "5 AES_CM_128_HMAC_SHA1_80 " + key32}, true,
       "3 AES_CM_128_HMAC_SHA1_80"},
      {"a later local suite when the first is not offered", "RTP/SAVP",
       {"7 F8_128_HMAC_SHA1_80 " + key80, "9 AES_CM_128_HMAC_SHA1_32 " + key32}, true,
       "9 AES_CM_128_HMAC_SHA1_32"},
      {"plain RTP ignores crypto lines", "RTP/AVP", {"1 AES_CM_128_HMAC_SHA1_80 " + key80}, true,
       ""},
      {"SRTP without crypto", "RTP/SAVP", {}, false, ""},
      {"no suite this end knows", "RTP/SAVP", {"1 AEAD_AES_128_GCM " + key80}, false, ""},
      {"empty key", "RTP/SAVP", {"1 AES_CM_128_HMAC_SHA1_80 inline:"}, false, ""},
      {"no key parameter", "RTP/SAVP", {"1 AES_CM_128_HMAC_SHA1_80"}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerHarness h(Carrier(0));
    // Payload 0 is static PCMU, so the medium needs no rtpmap line to be valid.
    Lines media = {"m=audio 4000 " + c.protocol + " 0"};
    for (const std::string& line : c.crypto) media.push_back("a=crypto:" + line);
    sdptest::ReceivedSdp offer(WithSession(media));
    // A reference into the parsed body, so the offer object has to live as long as the offered
    // medium is used.
    const Medium& offered = offer.get()->session().media().front();
    Medium local("audio", 1234, 0, c.protocol.c_str());
    EXPECT_EQ(h.creator().MediumUpdateTransport(local, offered, nullptr), c.result);
    const Lines values = sdptest::Values(local, "crypto");
    // This covers both plain RTP, which succeeds, and the refused cases: a refusal must not leave
    // a crypto line behind on the local medium.
    if (c.answered.empty()) {
      EXPECT_TRUE(values.empty());
      continue;
    }
    ASSERT_EQ(values.size(), 1u);
    // The 8 is the length of " inline:" with its leading space. For "1 AES_CM_128_HMAC_SHA1_80",
    // 25 characters long, the key starts at index 33.
    EXPECT_EQ(values[0].compare(0, c.answered.size() + 8, c.answered + " inline:"), 0)
        << values[0];
    const std::string key = values[0].substr(c.answered.size() + 8);
    // A 16-byte key and a 14-byte salt make 30 bytes, which is 40 base64 characters without
    // padding. As the key is taken up to the end of the value, this also shows that no lifetime or
    // MKI field follows it.
    EXPECT_EQ(key.size(), 40u);
    // The search runs inside the whole offered parameter because that text still has its "inline:"
    // prefix, which was cut from the answered key; a plain comparison would differ even for a
    // copied key.
    EXPECT_EQ(key80.find(key), std::string::npos) << "the offerer's key is never answered";
    EXPECT_EQ(key32.find(key), std::string::npos);
  }
}

// ---------------------------------------------------------------------------------------
// Audio codec and telephone-event.

struct AudioCase {
  const char* name;
  OfferSetup setup;
  Lines media;  // the offered audio medium
  // False means the medium cannot be answered; the codec list is compared in that case too.
  bool result;
  Lines answered;
  // Kept last with a default so that rows can leave it out. One row sets it to false, to show that
  // the user's setting removes EVS although the configured codec list still names it.
  bool evsSetting = true;
};

// Builds the audio table. The special setups and the two offer builders come first, so that each
// row shows just what differs: the carrier, the offered parameters and the expected codecs.
std::vector<AudioCase> AudioCases() {
  // The access network text names UTRAN, which makes this the 3G case: with EVS, AMR-WB and AMR
  // offered in that order, AMR on payload 98 is expected.
  OfferSetup korea3g = Carrier(4);
  korea3g.pani = "3GPP-UTRAN-FDD; utran-cell-id-3gpp=4500500000001";
  OfferSetup amrOpen = Carrier(0);
  amrOpen.media.audioCodec = "AMR-WB,AMROPEN,DTMF";
  // The open form is tied to this payload number. AMR offered on 100 gets the mode-set handling,
  // while AMR on 101 is answered with its parameters as offered.
  amrOpen.media.amrOpenPayload = 100;
  OfferSetup asymmetric = Carrier(0);
  // Just the send rate is changed. The two directions then differ, so an offer without a rate is
  // answered with br-send=13.2;br-recv=9.6-24.4 and not with a single br.
  asymmetric.media.evsBitRateSend = "13.2";
  const Lines evsOffer = {"m=audio 4000 RTP/AVP 116 101", "a=rtpmap:116 EVS/16000",
                          "a=rtpmap:101 telephone-event/16000", "a=fmtp:101 0-15"};
  // Holds evsOffer by reference, which is fine because the builder is not used after this function
  // returns. Empty text adds no fmtp line at all, the case in which the configured rate and
  // bandwidth are filled in.
  auto evs = [&evsOffer](const std::string& fmtp) {
    Lines lines = evsOffer;
    if (!fmtp.empty()) lines.push_back("a=fmtp:116 " + fmtp);
    return lines;
  };
  auto amr = [](const std::string& payload, const std::string& fmtp) {
    Lines lines = {"m=audio 4000 RTP/AVP " + payload, "a=rtpmap:" + payload + " AMR/8000"};
    if (!fmtp.empty()) lines.push_back("a=fmtp:" + payload + " " + fmtp);
    return lines;
  };
  const std::string te = "telephone-event";
  // The telephone-event follows the clock rate of the chosen codec: AMR-WB first in the offer
  // gives 100 at 16000, AMR first gives 101 at 8000, and another rate is taken when none matches.
  // EVS parameters come out in a fixed order. An offer of
  // br=13.2;ch-aw-recv=-1;cmr=1;dtx=0;hf-only=1;ch-send=1 gives
  // br=13.2;bw=nb-swb;ch-aw-recv=2;hf-only=1;cmr=1;dtx=0;ch-send=1, with the bandwidth added and
  // the channel-aware value replaced.
  return {
      {"AMR-WB offered before AMR", Carrier(0),
       {"m=audio 4000 RTP/AVP 97 98 100 101", "a=rtpmap:97 AMR-WB/16000",
        "a=fmtp:97 mode-set=0,1,2;octet-align=1", "a=rtpmap:98 AMR/8000",
        "a=rtpmap:100 telephone-event/16000", "a=fmtp:100 0-15",
        "a=rtpmap:101 telephone-event/8000", "a=fmtp:101 0-15"},
       true, {"97 AMR-WB/16000 mode-set=0,1,2;octet-align=1", "100 " + te + "/16000 0-15"}},
      {"AMR offered before AMR-WB", Carrier(0),
       {"m=audio 4000 RTP/AVP 98 97 100 101", "a=rtpmap:97 AMR-WB/16000", "a=rtpmap:98 AMR/8000",
        "a=fmtp:98 octet-align=1", "a=rtpmap:100 telephone-event/16000",
        "a=rtpmap:101 telephone-event/8000", "a=fmtp:101 0-15"},
       true, {"98 AMR/8000 octet-align=1", "101 " + te + "/8000 0-15"}},
      {"unknown codecs are passed over", Carrier(0),
       {"m=audio 4000 RTP/AVP 9 18 0", "a=rtpmap:9 G722/8000"}, true, {"0 PCMU/8000"}},
      {"EVS left out while the user's EVS setting is off", Carrier(9),
       {"m=audio 4000 RTP/AVP 96 97", "a=rtpmap:96 EVS/16000", "a=fmtp:96 br=13.2",
        "a=rtpmap:97 AMR-WB/16000", "a=fmtp:97 octet-align=1"},
       true, {"97 AMR-WB/16000 octet-align=1"}, false},
      {"Korean carrier on 3G answers AMR", korea3g,
       {"m=audio 4000 RTP/AVP 96 97 98", "a=rtpmap:96 EVS/16000", "a=rtpmap:97 AMR-WB/16000",
        "a=rtpmap:98 AMR/8000"},
       true, {"98 AMR/8000"}},
      {"carrier 5 copies the offered codecs", Carrier(5),
       {"m=audio 4000 RTP/AVP 97 98 101", "a=rtpmap:97 AMR-WB/16000", "a=rtpmap:98 AMR/8000",
        "a=rtpmap:101 telephone-event/8000", "a=fmtp:101 0-15"},
       true, {"97 AMR-WB/16000", "98 AMR/8000", "101 " + te + "/8000 0-15"}},
      {"carrier 63 drops mode-change-period and -neighbor, adds the capability", Carrier(63),
       amr("98", "mode-change-period=2;mode-change-neighbor=1;octet-align=1"), true,
       {"98 AMR/8000 octet-align=1;mode-change-capability=2"}},
      {"carrier 63 keeps an offered capability", Carrier(63),
       amr("98", "mode-change-capability=1"), true, {"98 AMR/8000 mode-change-capability=1"}},
      {"AMR open without mode-set keeps the packing and adds mode-set 7", amrOpen,
       amr("100", "octet-align=1;mode-change-period=2;max-red=0"), true,
       {"100 AMR/8000 octet-align=1;mode-set=7"}},
      {"AMR open without parameters", amrOpen, amr("100", ""), true, {"100 AMR/8000 mode-set=7"}},
      {"AMR open with a mode-set is answered as offered", amrOpen,
       amr("100", "mode-set=0,2;octet-align=1"), true, {"100 AMR/8000 mode-set=0,2;octet-align=1"}},
      {"AMR on another payload number is answered as offered", amrOpen,
       amr("101", "mode-change-period=2"), true, {"101 AMR/8000 mode-change-period=2"}},
      {"EVS bit rate and bandwidth taken as offered", Carrier(0), evs("br=5.9-24.4;bw=nb-fb"),
       true, {"116 EVS/16000 br=5.9-24.4;bw=nb-fb", "101 " + te + "/16000 0-15"}},
      {"EVS without rate or bandwidth: the configured ones", Carrier(0), evs(""), true,
       {"116 EVS/16000 br=9.6-24.4;bw=nb-swb", "101 " + te + "/16000 0-15"}},
      {"EVS with different configured directions", asymmetric, evs(""), true,
       {"116 EVS/16000 br-send=13.2;br-recv=9.6-24.4;bw=nb-swb", "101 " + te + "/16000 0-15"}},
      {"EVS directional rates taken under their offered names", Carrier(0),
       evs("br-send=13.2;br-recv=24.4;bw-send=wb"), true,
       {"116 EVS/16000 br-send=13.2;br-recv=24.4;bw-send=wb", "101 " + te + "/16000 0-15"}},
      {"EVS range outside the local one stays the offer's", Carrier(0), evs("br=5.9;bw=nb"), true,
       {"116 EVS/16000 br=5.9;bw=nb", "101 " + te + "/16000 0-15"}},
      {"EVS channel-aware mode and the other parameters", Carrier(0),
       evs("br=13.2;ch-aw-recv=-1;cmr=1;dtx=0;hf-only=1;ch-send=1"), true,
       {"116 EVS/16000 br=13.2;bw=nb-swb;ch-aw-recv=2;hf-only=1;cmr=1;dtx=0;ch-send=1",
        "101 " + te + "/16000 0-15"}},
      {"telephone-event of another clock rate when none matches", Carrier(0),
       {"m=audio 4000 RTP/AVP 97 101", "a=rtpmap:97 AMR-WB/16000",
        "a=rtpmap:101 telephone-event/8000", "a=fmtp:101 0-11"},
       true, {"97 AMR-WB/16000", "101 " + te + "/8000 0-11"}},
      {"telephone-event without events gets 0-15", Carrier(0),
       {"m=audio 4000 RTP/AVP 98 101", "a=rtpmap:98 AMR/8000",
        "a=rtpmap:101 telephone-event/8000"},
       true, {"98 AMR/8000", "101 " + te + "/8000 0-15"}},
      {"Chinese carrier, PCMU without parameters is still answered", Carrier(17),
       {"m=audio 4000 RTP/AVP 0 101", "a=rtpmap:101 telephone-event/8000"}, true,
       {"0 PCMU/8000", "101 " + te + "/8000 0-15"}},
      {"Chinese carrier, AMR-WB without parameters", Carrier(17),
       {"m=audio 4000 RTP/AVP 97", "a=rtpmap:97 AMR-WB/16000"}, true,
       {"97 AMR-WB/16000 mode-change-capability=2;max-red=0"}},
      {"Chinese carrier, EVS without parameters", Carrier(17),
       {"m=audio 4000 RTP/AVP 116", "a=rtpmap:116 EVS/16000"}, true,
       {"116 EVS/16000 br=9.6-24.4;bw=nb-swb;ch-aw-recv=2"}},
      {"no known codec", Carrier(0),
       {"m=audio 4000 RTP/AVP 9 101", "a=rtpmap:101 telephone-event/8000"}, false, {}},
  };
}

TEST(AnswerNegotiationTest, AudioCodecChoiceAndParameters) {
  for (const AudioCase& c : AudioCases()) {
    SCOPED_TRACE(c.name);
    AnswerHarness h(c.setup);
    // Has to be set before the codec update below, which is where the setting takes effect.
    h.profile()->SetEvsSetting(c.evsSetting);
    sdptest::ReceivedSdp offer(WithSession(c.media));
    const Medium& offered = offer.get()->session().media().front();
    Medium local("audio", 1234, 0, "RTP/AVP");
    EXPECT_EQ(h.creator().MediumUpdateAudioCodec(local, offered), c.result);
    // Compared after a refusal as well. With G722 and telephone-event alone the result is false
    // and the list stays empty, so an event codec is not answered without a speech codec.
    EXPECT_EQ(Answered(local), c.answered);
  }
}

// ---------------------------------------------------------------------------------------
// Text codecs.

TEST(AnswerNegotiationTest, TextCodecs) {
  struct Case {
    const char* name;
    const char* redProperty;
    Lines media;
    bool result;
    Lines answered;
  };
  // The red format 98/98/98 names the t140 payload three times, for the primary text and two
  // earlier generations, so it makes sense only while 98 is t140.
  const Lines both = {"m=text 4000 RTP/AVP 99 98", "a=rtpmap:99 red/1000", "a=fmtp:99 98/98/98",
                      "a=rtpmap:98 t140/1000"};
  // In the row without t140 the result is false although the red codec is already on the local
  // medium. A caller must go by the result, not by whether codecs are present.
  const Case cases[] = {
      {"redundancy and t140 as offered", "", both, true, {"99 red/1000 98/98/98", "98 t140/1000"}},
      {"redundancy switched off", "0", both, true, {"98 t140/1000"}},
      {"t140 only", "",
       {"m=text 4000 RTP/AVP 98", "a=rtpmap:98 t140/1000"}, true, {"98 t140/1000"}},
      {"no t140: the redundancy stays, the medium fails", "",
       {"m=text 4000 RTP/AVP 99", "a=rtpmap:99 red/1000", "a=fmtp:99 98/98/98"}, false,
       {"99 red/1000 98/98/98"}},
      {"nothing known", "", {"m=text 4000 RTP/AVP 97", "a=rtpmap:97 other/1000"}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the harness is built, so the value is in place whenever the creator reads it.
    platform::properties::Set("sys.ims.ttyredsupport", c.redProperty);
    AnswerHarness h(Carrier(0));
    sdptest::ReceivedSdp offer(WithSession(c.media));
    const Medium& offered = offer.get()->session().media().front();
    Medium local("text", 1236, 0, "RTP/AVP");
    EXPECT_EQ(h.creator().MediumUpdateTextCodec(local, offered), c.result);
    EXPECT_EQ(Answered(local), c.answered);
  }
  // Properties outlive the test, so the last case's value is removed here. The loop uses EXPECT
  // and not ASSERT, so a failed comparison does not skip this line.
  platform::properties::Unset("sys.ims.ttyredsupport");
}

TEST(AnswerNegotiationTest, IntegerAttributeAndMediumKinds) {
  AnswerHarness h(Carrier(0));
  Medium audio("audio", 1234, 0, "RTP/AVP");
  SdpCreator::MediumAddAttribute(audio, "ptime", 20);
  // Zero is a value like any other here: it is written as "0" and does not mean that the attribute
  // is left out.
  SdpCreator::MediumAddAttribute(audio, "maxptime", 0);
  EXPECT_EQ(sdptest::Values(audio, "ptime"), Lines{"20"});
  EXPECT_EQ(sdptest::Values(audio, "maxptime"), Lines{"0"});
  // Clearing goes by the exact name: maxptime stays although its name ends in ptime.
  SdpCreator::MediumClearAttribute(audio, "ptime");
  EXPECT_TRUE(sdptest::Values(audio, "ptime").empty());
  EXPECT_EQ(sdptest::Values(audio, "maxptime"), Lines{"0"});

  struct Kind {
    const char* media;
    int callType;
  };
  // Message and application media both map to 0, so that value does not tell the two apart.
  for (const Kind& k : {Kind{"audio", 1}, Kind{"video", 2}, Kind{"text", 14},
                        Kind{"message", 0}, Kind{"application", 0}}) {
    EXPECT_EQ(h.creator().GetCallTypeFromMedium(Medium(k.media, 1, 0, "RTP/AVP")), k.callType)
        << k.media;
  }
}

}  // namespace
