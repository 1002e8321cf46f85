// Medium lookups, directions, media removal, video orientation and codec parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/android/log.h"
#include "runtime/Log.h"
#include "sdp/SdpUtil.h"
#include "tests/sdp/SdpTestUtil.h"
#include "tests/support/LogLevel.h"

namespace {

using sdptest::Codec;
using sdptest::MakeCodec;
using sdptest::Medium;
using sdptest::ReceivedSdp;

// Checks how SdpUtil finds, reads and changes media in a parsed body, and how it builds codecs and
// reads their parameters. Lines joins the session lines with the rest of a body, and ReceivedSdp
// parses the result and owns it, so media found by a lookup are used while that object lives. Many
// calls come in a modifying form and a const form, chosen by get() or cget(), and the two differ
// for absent media and for a video port of zero.
std::vector<std::string> Lines(std::vector<std::string> session,
                               const std::vector<std::string>& rest) {
  session.insert(session.end(), rest.begin(), rest.end());
  return session;
}

// ReceivedSdp can be neither copied nor moved, so the return must stay a single expression that
// builds the object directly in the caller's variable. Going through a named local would not
// compile.
ReceivedSdp TwoAudioAndVideo() {
  return ReceivedSdp(Lines(sdptest::SessionLines(),
                           {"m=audio 5000 RTP/AVP 0", "a=sendonly", "m=audio 6000 RTP/AVP 8",
                            "m=video 7000 RTP/AVP 96", "a=rtpmap:96 H264/90000"}));
}

TEST(SdpUtilLookup, FirstMediumOfItsTypeInBothForms) {
  ReceivedSdp sdp = TwoAudioAndVideo();
  // The body also has audio on port 6000. The first one in order must win.
  EXPECT_EQ(SdpUtil::getAudioMedium(sdp.get()).port(), 5000u);
  EXPECT_EQ(SdpUtil::getAudioMedium(sdp.cget()).port(), 5000u);
  EXPECT_EQ(SdpUtil::getVideoMedium(sdp.get()).port(), 7000u);
  EXPECT_EQ(SdpUtil::getVideoMedium(sdp.cget()).port(), 7000u);
  // The found medium is the SDP's own: a change through the lookup stays in the body.
  SdpUtil::getAudioMedium(sdp.get()).setPort(5002);
  EXPECT_EQ(sdp.cget()->session().media().front().port(), 5002u);

  // Absent media and absent SDPs give the empty medium of the form.
  zeltest::SetTestLogLevel(1);
  // Cleared before the lookups on null, so the message searched for at the end comes from this
  // part of the test.
  platform::logring::Clear();
  const Medium& text = SdpUtil::getTextMedium(sdp.get());
  EXPECT_EQ(text.name(), "");
  EXPECT_EQ(text.port(), 0u);
  // The addresses are compared because the const form hands out one shared empty medium. It must
  // not be written to, as every failed const lookup sees it.
  EXPECT_EQ(&SdpUtil::getTextMedium(sdp.cget()), &SdpUtil::constEmptyMedium);
  // A bare nullptr would fit both pointer overloads, so the cast picks the form.
  EXPECT_EQ(SdpUtil::getAudioMedium(static_cast<resip::SdpContents*>(nullptr)).port(), 0u);
  EXPECT_EQ(&SdpUtil::getVideoMedium(static_cast<const resip::SdpContents*>(nullptr)),
            &SdpUtil::constEmptyMedium);
  EXPECT_TRUE(platform::logring::Contains(
      "SdpUtil::getAudioMedium(): sdp content is null as mCandidateSdp was set as nullptr"));
}

TEST(SdpUtilLookup, WritingIntoTheEmptyMediumDoesNotReachLaterLookups) {
  ReceivedSdp sdp(Lines(sdptest::SessionLines(), {"m=audio 5000 RTP/AVP 0"}));
  // A failed lookup in the modifying form still returns a medium that can be written to. The
  // writes below fill its name, port, attributes and codecs, the four things then checked on later
  // lookups.
  Medium& missing = SdpUtil::getVideoMedium(sdp.get());
  missing.name() = "video";
  missing.setPort(9);
  missing.addAttribute("inactive");
  missing.addCodec(CodecList::PCMU);

  // These lookups run after the writes and cover a repeated miss, a miss for another type and a
  // null body.
  for (Medium* medium : {&SdpUtil::getVideoMedium(sdp.get()), &SdpUtil::getTextMedium(sdp.get()),
                         &SdpUtil::getAudioMedium(static_cast<resip::SdpContents*>(nullptr))}) {
    EXPECT_EQ(medium->name(), "");
    EXPECT_EQ(medium->port(), 0u);
    EXPECT_FALSE(medium->exists("inactive"));
    EXPECT_TRUE(medium->codecs().empty());
  }
  // Port 9 or the inactive attribute carried over from the writes would change this answer, which
  // depends on a port of zero.
  EXPECT_EQ(SdpUtil::GetVideoDirection(sdp.get()), SDP_DIRECTION_NONE);
  EXPECT_EQ(SdpUtil::getVideoMedium(sdp.cget()).port(), 0u);
  EXPECT_TRUE(SdpUtil::constEmptyMedium.codecs().empty());
}

TEST(SdpUtilDirection, MediaLevelFirstThenSessionLevel) {
  // Media-level attributes are searched before session-level ones, and sendrecv is the result when
  // neither has one. Within a level the order of testing decides, not the order of the lines:
  // "a=inactive" followed by "a=sendonly" gives sendonly.
  const struct {
    const char* name;
    std::vector<std::string> session;
    std::vector<std::string> medium;
    SdpDirectionType direction;
  } cases[] = {
      {"none", {}, {}, SDP_DIRECTION_SENDRECV},
      {"media inactive beats session sendonly", {"a=sendonly"}, {"a=inactive"},
       SDP_DIRECTION_INACTIVE},
      {"session recvonly", {"a=recvonly"}, {}, SDP_DIRECTION_RECVONLY},
      {"media sendrecv beats session inactive", {"a=inactive"}, {"a=sendrecv"},
       SDP_DIRECTION_SENDRECV},
      {"two at media level: sendonly tested first", {}, {"a=inactive", "a=sendonly"},
       SDP_DIRECTION_SENDONLY},
      {"recvonly tested before inactive", {}, {"a=inactive", "a=recvonly"},
       SDP_DIRECTION_RECVONLY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Session attributes have to come before the first m= line, or they would belong to a medium.
    std::vector<std::string> lines = Lines(sdptest::SessionLines(), c.session);
    lines.push_back("m=audio 5000 RTP/AVP 0");
    lines.insert(lines.end(), c.medium.begin(), c.medium.end());
    lines.push_back("m=text 5002 RTP/AVP 98");
    // The text medium gets the same attributes as the audio medium, so one expected direction
    // serves for both.
    lines.insert(lines.end(), c.medium.begin(), c.medium.end());
    ReceivedSdp sdp(lines);
    EXPECT_EQ(SdpUtil::GetAudioDirection(sdp.get()), c.direction);
    EXPECT_EQ(SdpUtil::GetAudioDirection(sdp.cget()), c.direction);
    EXPECT_EQ(SdpUtil::GetTextDirection(sdp.get()), c.direction);
    EXPECT_EQ(SdpUtil::GetTextDirection(sdp.cget()), c.direction);
    EXPECT_EQ(SdpUtil::GetMediaDirection(SdpUtil::getAudioMedium(sdp.cget())), c.direction);
  }
}

TEST(SdpUtilDirection, VideoPortZeroHasNoDirectionInTheModifyingForm) {
  ReceivedSdp zero(Lines(sdptest::SessionLines(), {"m=video 0 RTP/AVP 96", "a=recvonly"}));
  // The modifying form checks the port before the attributes, while the const form goes on to read
  // recvonly.
  EXPECT_EQ(SdpUtil::GetVideoDirection(zero.get()), SDP_DIRECTION_NONE);
  EXPECT_EQ(SdpUtil::GetVideoDirection(zero.cget()), SDP_DIRECTION_RECVONLY);

  ReceivedSdp open(Lines(sdptest::SessionLines(), {"m=video 7000 RTP/AVP 96", "a=recvonly"}));
  EXPECT_EQ(SdpUtil::GetVideoDirection(open.get()), SDP_DIRECTION_RECVONLY);

  ReceivedSdp none(Lines(sdptest::SessionLines(), {"m=audio 5000 RTP/AVP 0"}));
  // Without a video medium the modifying form gets an empty one with port 0 and so gives none. The
  // const form finds no attribute and falls back to sendrecv.
  EXPECT_EQ(SdpUtil::GetVideoDirection(none.get()), SDP_DIRECTION_NONE);
  EXPECT_EQ(SdpUtil::GetVideoDirection(none.cget()), SDP_DIRECTION_SENDRECV);
  // Audio has no such port rule: the empty medium for a null body also has port 0 but still gives
  // sendrecv.
  EXPECT_EQ(SdpUtil::GetAudioDirection(static_cast<resip::SdpContents*>(nullptr)),
            SDP_DIRECTION_SENDRECV);
}

TEST(SdpUtilDirection, ConvertAndNames) {
  // Inputs are plain numbers so that values outside 0 to 3 can be listed too. Those, here -1 and
  // 7, become sendrecv.
  const struct {
    int in;
    SdpDirectionType out;
  } converted[] = {{0, SDP_DIRECTION_INACTIVE}, {1, SDP_DIRECTION_RECVONLY},
                   {2, SDP_DIRECTION_SENDONLY}, {3, SDP_DIRECTION_SENDRECV},
                   {-1, SDP_DIRECTION_SENDRECV}, {7, SDP_DIRECTION_SENDRECV}};
  for (const auto& c : converted) {
    EXPECT_EQ(SdpUtil::ConvertMediaDirection(static_cast<SdpDirectionType>(c.in)), c.out) << c.in;
  }
  EXPECT_EQ(SdpUtil::GetMediaDirectionAttr(SDP_DIRECTION_INACTIVE), "inactive");
  EXPECT_EQ(SdpUtil::GetMediaDirectionAttr(SDP_DIRECTION_SENDONLY), "sendonly");
  EXPECT_EQ(SdpUtil::GetMediaDirectionAttr(SDP_DIRECTION_RECVONLY), "recvonly");
  EXPECT_EQ(SdpUtil::GetMediaDirectionAttr(SDP_DIRECTION_SENDRECV), "sendrecv");
}

TEST(SdpUtilMedia, RemoveVideoAndTextKeepsTheOthersInOrder) {
  // Two video media, apart from each other and one of them last, show that removal goes on after
  // the first match and copes with the end of the list.
  ReceivedSdp sdp(Lines(sdptest::SessionLines(),
                        {"m=audio 5000 RTP/AVP 0", "m=video 7000 RTP/AVP 96",
                         "m=text 7002 RTP/AVP 98", "m=audio 6000 RTP/AVP 8",
                         "m=video 7004 RTP/AVP 97"}));
  // A reference into the body, so both removals act on the same list one after the other.
  resip::SdpContents::Session& session = sdp.get()->session();
  SdpUtil::RemoveVideoMedium(session);
  std::vector<unsigned long> ports;
  // Each medium has its own port, so the list of ports shows both which media are left and their
  // order.
  for (const Medium& medium : session.media()) ports.push_back(medium.port());
  EXPECT_EQ(ports, (std::vector<unsigned long>{5000, 7002, 6000}));
  SdpUtil::RemoveTextMedium(session);
  ports.clear();
  for (const Medium& medium : session.media()) ports.push_back(medium.port());
  EXPECT_EQ(ports, (std::vector<unsigned long>{5000, 6000}));
}

TEST(SdpUtilMedia, CvoFromMediaOrSessionLevel) {
  ReceivedSdp media(Lines(sdptest::SessionLines(),
                          {"m=video 7000 RTP/AVP 96", "a=extmap:7 urn:3gpp:video-orientation"}));
  ReceivedSdp session(Lines(sdptest::SessionLines(), {"a=extmap:1 other", "m=video 7000 RTP/AVP 96"}));
  ReceivedSdp none(Lines(sdptest::SessionLines(), {"m=video 7000 RTP/AVP 96"}));
  EXPECT_TRUE(SdpUtil::CvoEnabled(SdpUtil::getVideoMedium(media.cget())));
  // The extmap line stands above the m= line here, and CvoEnabled is given just the medium, so
  // session-level attributes must be reachable through it.
  EXPECT_TRUE(SdpUtil::CvoEnabled(SdpUtil::getVideoMedium(session.cget())));
  EXPECT_FALSE(SdpUtil::CvoEnabled(SdpUtil::getVideoMedium(none.cget())));
}

TEST(SdpUtilCodec, CodecCreateReplacesWhatIsGiven) {
  // A payload type of -1 and empty strings mean that the template's own values are kept. The
  // attribute map stays empty too, since no fmtp text was given.
  Codec same = SdpUtil::CodecCreate(CodecList::AMR_WB, -1, "", "");
  EXPECT_EQ(same.payloadType(), -1);
  EXPECT_EQ(same.parameters(), "mode-change-capability=2; max-red=220");
  EXPECT_EQ(same.encodingParameters(), "1");
  EXPECT_TRUE(same.formatParameters().empty());

  Codec made = SdpUtil::CodecCreate(CodecList::AMR_WB, 97, "mode-set=0,1,2", "2");
  EXPECT_EQ(made.getName(), "AMR-WB");
  EXPECT_EQ(made.getRate(), 16000u);
  EXPECT_EQ(made.payloadType(), 97);
  EXPECT_EQ(made.parameters(), "mode-set=0,1,2");
  // The written fmtp line comes from the attribute map.
  EXPECT_EQ(made.formatParameters().at("fmtp"), "mode-set=0,1,2");
  EXPECT_EQ(made.encodingParameters(), "2");
  // The template is shared by other callers, so creating a codec from it must leave its payload
  // type alone.
  EXPECT_EQ(CodecList::AMR_WB.payloadType(), -1);
}

TEST(SdpUtilCodec, CodecGetParamter) {
  // The text is split at semicolons and each part at its first equals sign, so "b=x=y" gives
  // "x=y". Blanks before a name are skipped, but those in a value stay, as " 2 " shows. An absent
  // name gives an empty string.
  const struct {
    const char* fmtp;
    const char* name;
    const char* value;
  } cases[] = {
      {"profile-level-id=42e01f;packetization-mode=1", "profile-level-id", "42e01f"},
      {"profile-level-id=42e01f;packetization-mode=1", "packetization-mode", "1"},
      {"profile-level-id=42e01f; packetization-mode=1", "packetization-mode", "1"},
      {"profile-level-id=42e01f;packetization-mode=1", "max-br", ""},
      {"a=1;b=x=y", "b", "x=y"},
      {"x=1; y= 2 ", "y", " 2 "},
      // A bare flag gives its own name; a later value still wins.
      {"octet-align;mode-set=0", "octet-align", "octet-align"},
      {"dtx;dtx=0", "dtx", "0"},
      // The name must be whole: "br" is not "br-send".
      {"br-send=9.6;br=13.2", "br", "13.2"},
      {"bw-recv=swb", "bw", ""},
      {"", "br", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fmtp) + " / " + c.name);
    EXPECT_EQ(SdpUtil::CodecGetParamter(MakeCodec("H264", c.fmtp), c.name, "fmtp"), c.value);
  }
  // Another attribute of the codec, and a codec built here with its fmtp text only.
  EXPECT_EQ(SdpUtil::CodecGetParamter(MakeCodec("H264", "", "send [x=1]"), "send [x", "imageattr"),
            "1]");
  // This codec has no attribute map entry, so "fmtp" falls back to its parameter text. The next
  // check shows that another attribute name does not fall back.
  EXPECT_EQ(SdpUtil::CodecGetParamter(CodecList::EVS, "bw", "fmtp"), "nb-swb");
  EXPECT_EQ(SdpUtil::CodecGetParamter(CodecList::EVS, "bw", "framesize"), "");
}

TEST(SdpUtilCodec, GetH264ProfileLevel) {
  zeltest::SetTestLogLevel(1);
  // The level is the last two of the six hex digits: 42e01f ends in 1f, which is 31, and 42800d in
  // 0d, which is 13. Fewer than six digits give -1, while six that end in "zz" count as found and
  // read as 0.
  const struct {
    const char* fmtp;
    int level;
  } cases[] = {
      {"profile-level-id=42e01f;packetization-mode=1", 31},
      {"packetization-mode=1; profile-level-id=42800d", 13},
      {"profile-level-id=42E01F", 31},
      {"profile-level-id=4280zz", 0},
      // Found by the plain search when the parameter is not written name=value.
      {"packetization-mode=1;xprofile-level-id=42801e", 30},
      {"profile-level-id=42e01", -1},
      {"profile-level-id=", -1},
      {"packetization-mode=1", -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    platform::logring::Clear();
    EXPECT_EQ(SdpUtil::GetH264ProfileLevel(MakeCodec("H264", c.fmtp)), c.level) << c.fmtp;
    // The message is tied to -1 alone, so the row that reads as 0 must not log it.
    EXPECT_EQ(platform::logring::Contains(
                  "SdpUtil::GetH264ProfileLevel(): Failed to find profile level ID for this H.264 "
                  "codec!"),
              c.level == -1)
        << c.fmtp;
  }
}

}  // namespace
