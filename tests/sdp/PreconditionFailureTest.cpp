// The SDP that refuses an offer whose resource reservation failed (RFC 3312 section 5.2):
// every medium whose local precondition is unmet gets port 0 and lines stating the failure
// from its own precondition entry. Every SDP built here is read back and decoded by tshark.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sdp/AnswerHarness.h"
#include "tests/sdp/WireCheck.h"

namespace {

using sdptest::Block;
using sdptest::Body;
using sdptest::OfferHarness;
using sdptest::OfferSetup;
using sdptest::WireSet;

using Lines = std::vector<std::string>;

// The precondition lines of a block, in order.
Lines Preconditions(const std::string& body, int block) {
  Lines out;
  for (const std::string& line : Block(body, block)) {
    // With a start of 0 compare can't throw, and a line shorter than the prefix compares unequal,
    // so no length check is needed.
    if (line.compare(0, 7, "a=curr:") == 0 || line.compare(0, 6, "a=des:") == 0 ||
        line.compare(0, 7, "a=conf:") == 0) {
      out.push_back(line);
    }
  }
  return out;
}

// Takes the text between the first two spaces of the block's first line: "m=audio 0 RTP/AVP 99"
// gives "0". The block must not be empty, as front() needs a line to return.
std::string Port(const std::string& body, int block) {
  const std::string line = Block(body, block).front();
  const size_t first = line.find(' ');
  return line.substr(first + 1, line.find(' ', first + 1) - first - 1);
}

// Gives voice and video different values in all four fields, so lines built from the wrong entry
// can't match. Read against the expected lists, directions 0, 1, 2 and 3 come out as none, send,
// recv and sendrecv, and strengths 0 and 1 as mandatory and optional.
void FillTable(PrecondTable& table) {
  table.mVoice.mRemoteCurrDir = 0;
  table.mVoice.mLocalDesDir = 3;
  table.mVoice.mRemoteDesStrength = 0;
  table.mVoice.mRemoteDesDir = 3;
  table.mVideo.mRemoteCurrDir = 1;
  table.mVideo.mLocalDesDir = 2;
  table.mVideo.mRemoteDesStrength = 1;
  table.mVideo.mRemoteDesDir = 2;
}

const Lines kVoiceFailure = {"a=curr:qos local none", "a=curr:qos remote none",
                             "a=des:qos failure local sendrecv",
                             "a=des:qos mandatory remote sendrecv"};
const Lines kVideoFailure = {"a=curr:qos local none", "a=curr:qos remote send",
                             "a=des:qos failure local recv", "a=des:qos optional remote recv"};

TEST(PreconditionFailureTest, EachMetAndUnmetCombination) {
  struct Case {
    const char* name;
    int callType;
    bool voiceMet;
    bool videoMet;
  } cases[] = {
      {"voice call, voice unmet", 1, false, false},
      {"voice call, voice met", 1, true, false},
      {"video call, neither met", 2, false, false},
      {"video call, voice unmet, video met", 2, false, true},
      {"video call, voice met, video unmet", 2, true, false},
      {"video call, both met", 2, true, true},
  };
  WireSet wire;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OfferSetup s;
    s.address = "127.0.0.1";
    s.precondition = true;
    OfferHarness h(s);
    resip::SdpContents local;
    ASSERT_EQ(h.Offer(SESSION_MODIFY_INITIAL, c.callType, local), 0);
    const std::string offered = Body(local);
    // Without this, an offer that carried no precondition lines would let the comparisons for a
    // met medium pass while showing nothing about preconditions.
    ASSERT_FALSE(Preconditions(offered, 0).empty());
    FillTable(h.dialog().mPrecondTable);
    h.dialog().mVoiceLocalPrecondMet = c.voiceMet;
    h.dialog().mVideoLocalPrecondMet = c.videoMet;

    resip::SdpContents out;
    ASSERT_EQ(h.creator().CreatePreconditionFailureSdp(out, &h.dialog()), 0);
    const std::string body = Body(out);
    EXPECT_EQ(body, Body(*h.dialog().GetLocalSdp())) << "the local SDP keeps the failure";
    // Block 0 is voice and block 1 video; call type 1 has voice alone, so block 1 isn't read
    // there.
    for (int block = 0; block < (c.callType == 2 ? 2 : 1); ++block) {
      const bool met = block == 0 ? c.voiceMet : c.videoMet;
      if (met) {
        EXPECT_EQ(Block(body, block), Block(offered, block)) << block;
      } else {
        EXPECT_EQ(Port(body, block), "0") << block;
        // Comparing the whole list, not searching it, also shows that the offered lines are gone
        // and that the order holds.
        EXPECT_EQ(Preconditions(body, block), block == 0 ? kVoiceFailure : kVideoFailure);
      }
    }
    // With call type 1 videoMet carries no weight: "voice call, voice met" has it false and must
    // still leave the body untouched.
    if (c.voiceMet && (c.videoMet || c.callType == 1)) {
      EXPECT_EQ(body, offered) << "nothing unmet: the local SDP as it was";
    }
    wire.Add(c.name, out);
  }
  EXPECT_TRUE(wire.Clean());
}

TEST(PreconditionFailureTest, FailureLinesOfOneMedium) {
  OfferHarness h;
  CallDialog& dialog = h.dialog();
  // For text, 3 gives "remote sendrecv" and 1 gives "local send"; the remote strength and
  // direction stay at their defaults and read "none" and "sendrecv".
  dialog.mPrecondTable.mText.mRemoteCurrDir = 3;
  dialog.mPrecondTable.mText.mLocalDesDir = 1;
  struct Case {
    const char* media;
    Lines lines;
  } cases[] = {
      // An entry at its defaults.
      {"video",
       {"a=curr:qos local none", "a=curr:qos remote none", "a=des:qos failure local sendrecv",
        "a=des:qos none remote sendrecv"}},
      // Text takes the third entry.
      {"text",
       {"a=curr:qos local none", "a=curr:qos remote sendrecv", "a=des:qos failure local send",
        "a=des:qos none remote sendrecv"}},
      // A medium of no call type keeps its lines.
      {"application", {"a=curr:qos local sendrecv", "a=conf:qos remote sendrecv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.media);
    resip::SdpContents sdp(h.creator().GetBaseSdp());
    resip::SdpContents::Session::Medium medium(c.media, 5000, 0, "RTP/AVP");
    medium.addFormat("99");
    // Neither seeded line occurs in a failure list above, so one that survived the rewrite would
    // show. For application, both must survive.
    medium.addAttribute("curr", "qos local sendrecv");
    medium.addAttribute("conf", "qos remote sendrecv");
    h.creator().MediumAddAttributePreConditionFailure(medium, &dialog);
    sdp.session().addMedium(medium);
    EXPECT_EQ(Preconditions(Body(sdp), 0), c.lines);
  }
}

// Three refusals share one output SDP: a null dialog, a dialog with no local SDP, and a local SDP
// with video but no audio. Each returns -1, and the comparisons at the end show that none wrote to
// the output, nor the last one to the dialog's SDP.
TEST(PreconditionFailureTest, WithoutAudioNothingChanges) {
  OfferHarness h;
  resip::SdpContents out(h.creator().GetBaseSdp());
  const std::string before = Body(out);
  EXPECT_EQ(h.creator().CreatePreconditionFailureSdp(out, nullptr), -1);
  EXPECT_EQ(h.creator().CreatePreconditionFailureSdp(out, &h.dialog()), -1) << "no local SDP";
  resip::SdpContents videoOnly(h.creator().GetBaseSdp());
  resip::SdpContents::Session::Medium video("video", 5000, 0, "RTP/AVP");
  video.addFormat("99");
  videoOnly.session().addMedium(video);
  h.dialog().SetLocalSdp(&videoOnly);
  EXPECT_EQ(h.creator().CreatePreconditionFailureSdp(out, &h.dialog()), -1);
  EXPECT_EQ(Body(out), before);
  EXPECT_EQ(Body(*h.dialog().GetLocalSdp()), Body(videoOnly));
}

}  // namespace
