/*
 * Builds whole answers for a grid of offer files and operator numbers and checks them as text on
 * the wire. BuildAnswers plays call control for each pair: answer, mark the answer as sent, answer
 * the same offer again, then once more with video disabled. One test checks that each body parses
 * back; the other wraps the bodies in SIP INVITE records in a capture file and has tshark decode
 * them, and is skipped when tshark is not installed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/android/properties.h"
#include "tests/sdp/AnswerHarness.h"
#include "tests/sdp/WireUtil.h"
#include "tests/support/TempDir.h"

namespace {

using sdptest::AnswerHarness;
using sdptest::OfferFile;
using sdptest::OfferSetup;

// A refused first offer is kept as an entry with an empty body, which the tests use as the mark of
// a refusal.
struct Built {
  std::string name;
  std::string body;
  bool parsesBack;
};

// Every offer fixture answered by each operator group, first as the dialog's first offer and
// then as a re-offer, and each re-offer again with its video disabled.
std::vector<Built> BuildAnswers() {
  const char* files[] = {"baresip-av.sdp",  "baresip-srtp.sdp",        "sipp-uac.sdp",
                         "ims-precondition.sdp", "two-audio.sdp",     "message-application.sdp",
                         "capneg-video.sdp", "capneg-plain.sdp",        "rtt.sdp",
                         "ims-video.sdp"};
  const int operators[] = {0, 1, 2, 3, 4, 9, 16, 17, 33, 58, 104};
  std::vector<Built> out;
  auto keep = [&out](const std::string& name, const resip::SdpContents& sdp) {
    out.push_back({name, sdptest::Body(sdp), static_cast<bool>(sdptest::ParsesBack(sdp))});
  };
  platform::properties::Set("sys.ims.ttysupport", "1");
  for (int mno : operators) {
    for (const char* file : files) {
      OfferSetup s;
      s.mno = mno;
      s.address = "127.0.0.1";
      s.capabilities = mno != 3;
      s.media.audioCodec = "AMR-WB,AMR,PCMU,PCMA,EVS,DTMFWB,DTMF";
      s.media.videoCodec = "H264,H263";
      if (mno >= 4 && mno <= 6) s.impu = "sip:+821012345678@ims.example.kr";
      AnswerHarness h(s);
      const std::string name = std::string(file) + " mno " + std::to_string(mno);
      const std::vector<std::string> offer = OfferFile(file);
      resip::SdpContents initial;
      if (h.Answer(offer, initial) != 0) {
        out.push_back({name + " refused", "", false});
        continue;
      }
      keep(name, initial);
      // Without this step the second answer would not be a re-offer on a dialog that has already
      // used an SDP.
      h.Sent(initial);
      resip::SdpContents again;
      if (h.Answer(offer, again) == 0) {
        keep(name + " re-offer", again);
        h.Sent(again);
      }
      resip::SdpContents off;
      // Port 0 disables a medium. An offer without video comes back from the edit unchanged, and
      // the comparison below then skips this round.
      const auto disabled = sdptest::EditMedium(offer, "video", {{"m=video", "m=video 0 RTP/AVP 103"}});
      if (disabled != offer && h.Answer(disabled, off) == 0) keep(name + " video off", off);
    }
  }
  platform::properties::Unset("sys.ims.ttysupport");
  return out;
}

TEST(AnswerWireTest, EveryAnswerParsesBackUnchanged) {
  const std::vector<Built> answers = BuildAnswers();
  // Ten files times eleven operators give 110 first answers and 110 re-offers, 220 in all, so
  // passing 250 takes more than 30 answers with video off.
  ASSERT_GT(answers.size(), 250u);
  size_t refused = 0;
  for (const Built& b : answers) {
    if (b.body.empty()) {
      ++refused;
      continue;
    }
    EXPECT_TRUE(b.parsesBack) << b.name << "\n" << b.body;
  }
  EXPECT_EQ(refused, 0u);
}

TEST(AnswerWireTest, EveryAnswerDecodesInTsharkWithoutWarnings) {
  if (!sdptest::HaveTool("tshark")) GTEST_SKIP() << "tshark is not installed";
  const std::vector<Built> answers = BuildAnswers();
  std::string capture = sdptest::PcapHeader();
  size_t media = 0;
  size_t count = 0;
  for (const Built& b : answers) {
    if (b.body.empty()) continue;
    // The line break before m= limits the count to line starts; the first medium has one too,
    // since session lines precede it.
    media += sdptest::Count(b.body, "\r\nm=");
    capture += sdptest::PcapRecord(sdptest::Invite(b.body, static_cast<int>(count)),
                                   1767582245 + static_cast<uint32_t>(count));
    ++count;
  }
  zeltest::TempDir dir;
  const std::string path = dir.Write("answers.pcap", capture);
  int status = 0;
  // The -d option forces SIP decoding on the port, and -V prints the full detail that the searches
  // below rely on.
  const std::string decoded = sdptest::RunCommand(
      "timeout 120 tshark -n -r '" + path + "' -d udp.port==5060,sip -V", &status);
  ASSERT_EQ(status, 0) << decoded.substr(0, 4000);
  EXPECT_EQ(sdptest::Count(decoded, "Session Description Protocol\n"), count);
  EXPECT_EQ(sdptest::Count(decoded, "Media Description, name and address (m): "), media);
  const size_t warning = decoded.find("Expert Info (Warning");
  EXPECT_EQ(warning, std::string::npos)
      << decoded.substr(warning == std::string::npos ? 0 : (warning > 3000 ? warning - 3000 : 0),
                        4000);
  EXPECT_EQ(decoded.find("Expert Info (Error"), std::string::npos);
  EXPECT_EQ(decoded.find("Malformed"), std::string::npos);
}

}  // namespace
