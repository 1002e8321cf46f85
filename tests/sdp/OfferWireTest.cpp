/*
 * Drives OfferHarness through a large table of SDP offers and checks the resulting bodies in two
 * ways. BuildOffers gets each configuration from Setup, asks the harness for offers and stores
 * them as Built records. One test reads the parse-back result stored there. The other wraps the
 * bodies in INVITEs, writes them to a capture file and has tshark decode it. Each test builds the
 * table anew, so they share no state.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/sdp/OfferHarness.h"
#include "tests/support/TempDir.h"
#include "tests/sdp/WireUtil.h"

namespace {

using sdptest::OfferHarness;
using sdptest::OfferSetup;

// A refused initial offer is kept with an empty body and parsesBack false, so the parse-back test
// fails on it by name while the tshark test skips it.
struct Built {
  std::string name;
  std::string body;
  bool parsesBack;
};

OfferSetup Setup(int mno, bool precondition, bool srtp, bool capabilities) {
  OfferSetup s;
  s.mno = mno;
  s.precondition = precondition;
  s.srtp = srtp;
  s.capabilities = capabilities;
  s.rtt = true;
  // Of the operators in the table below only 4 falls in this range; the others keep the harness's
  // own impu.
  if (mno >= 4 && mno <= 6) s.impu = "sip:+821012345678@ims.example.kr";
  s.media.videoCodec = "H264,H263";
  s.media.displayFormat = "vga,qvga-port";
  return s;
}

// The offers of the initial, direction-change and modify tables: every call type over each
// operator group, with and without preconditions and SRTP, each followed by a hold, a
// resume and an upgrade or downgrade.
std::vector<Built> BuildOffers() {
  std::vector<Built> out;
  auto keep = [&out](const std::string& name, const resip::SdpContents& sdp) {
    out.push_back({name, sdptest::Body(sdp), static_cast<bool>(sdptest::ParsesBack(sdp))});
  };
  const int callTypes[] = {1, 2, 7, 9, 12, 14, 15};
  const int operators[] = {0, 1, 3, 4, 9, 33, 108};
  for (int mno : operators) {
    for (int precondition = 0; precondition < 2; ++precondition) {
      for (int srtp = 0; srtp < 2; ++srtp) {
        for (int callType : callTypes) {
          const std::string name = "mno " + std::to_string(mno) + " type " +
                                   std::to_string(callType) + (precondition ? " precond" : "") +
                                   (srtp ? " srtp" : "");
          OfferHarness h(Setup(mno, precondition != 0, srtp != 0, mno != 3));
          h.dialog().mLocalPrecondEnabled = true;
          h.dialog().mRemotePrecondEnabled = true;
          resip::SdpContents initial;
          // Zero means an offer was made. After a refusal the follow-ups are skipped, because
          // hold, resume and modify run on this same harness after the initial offer.
          if (h.Offer(SESSION_MODIFY_INITIAL, callType, initial) != 0) {
            out.push_back({name + " refused", "", false});
            continue;
          }
          keep(name, initial);
          resip::SdpContents hold;
          // A refused follow-up leaves no record, unlike a refused initial offer; only the size
          // check in the first test notices if many go missing.
          if (h.Offer(SESSION_MODIFY_HOLD, callType, hold) == 0) keep(name + " hold", hold);
          resip::SdpContents resume;
          if (h.Offer(SESSION_MODIFY_RESUME, callType, resume) == 0) {
            keep(name + " resume", resume);
          }
          resip::SdpContents modify;
          // Types 2 and 15 go down to 1 by removing video; the rest go to 2 by adding it, so 9
          // becomes 2.
          const int newType = callType == 2 || callType == 15 ? 1 : 2;
          const SESSION_MODIFY_TYPE type =
              newType == 1 ? SESSION_MODIFY_REMOVE_VIDEO : SESSION_MODIFY_ADD_VIDEO;
          if (h.Offer(type, newType, modify) == 0) keep(name + " modify", modify);
        }
      }
    }
  }
  // Call pull and the softphone.
  OfferHarness pull(Setup(0, false, false, true));
  CallPullingData data;
  data.mCallType = IMS_CALL_TYPE_VIDEO;
  data.mAudioDirection = 2;
  data.mVideoDirection = 3;
  data.mVideoPortZero = true;
  resip::SdpContents pulled;
  if (pull.Offer(SESSION_MODIFY_CALL_PULL, 1, pulled, &data) == 0) keep("pull", pulled);
  OfferSetup soft = Setup(0, false, true, true);
  soft.softphone = true;
  soft.pani = "IEEE-802.11; i-wlan-node-id=000000000000";
  OfferHarness softphone(soft);
  resip::SdpContents video;
  if (softphone.Offer(SESSION_MODIFY_INITIAL, 2, video) == 0) keep("softphone", video);
  return out;
}

TEST(OfferWireTest, EveryOfferParsesBackUnchanged) {
  const std::vector<Built> offers = BuildOffers();
  // The loops make 7 * 2 * 2 * 7 = 196 initial records, and pull and softphone add at most 2, so
  // passing 300 needs over a hundred accepted follow-ups.
  ASSERT_GT(offers.size(), 300u);
  for (const Built& b : offers) {
    EXPECT_TRUE(b.parsesBack) << b.name << "\n" << b.body;
  }
}

TEST(OfferWireTest, EveryOfferDecodesInTsharkWithoutWarnings) {
  if (!sdptest::HaveTool("tshark")) GTEST_SKIP() << "tshark is not installed";
  const std::vector<Built> offers = BuildOffers();
  std::string capture = sdptest::PcapHeader();
  size_t media = 0;
  size_t count = 0;
  for (const Built& b : offers) {
    if (b.body.empty()) continue;
    // An SDP body opens with its v= line, so each m= line follows a line break and is counted.
    media += sdptest::Count(b.body, "\r\nm=");
    capture += sdptest::PcapRecord(sdptest::Invite(b.body, static_cast<int>(count)),
                                   1767582245 + static_cast<uint32_t>(count));
    // Advances only for bodies put in the capture, so it is both the packet total and the
    // per-packet offset of the timestamp.
    ++count;
  }
  zeltest::TempDir dir;
  const std::string path = dir.Write("offers.pcap", capture);
  int status = 0;
  const std::string decoded = sdptest::RunCommand(
      "timeout 120 tshark -n -r '" + path + "' -d udp.port==5060,sip -V", &status);
  ASSERT_EQ(status, 0) << decoded.substr(0, 4000);
  // A body not recognised as SDP lowers the first count, and an unrecognised media line lowers the
  // second.
  EXPECT_EQ(sdptest::Count(decoded, "Session Description Protocol\n"), count);
  EXPECT_EQ(sdptest::Count(decoded, "Media Description, name and address (m): "), media);
  const size_t warning = decoded.find("Expert Info (Warning");
  // On failure this prints up to 3000 characters before the warning and 1000 from it on: a warning
  // at 5000 shows 2000 to 5999.
  EXPECT_EQ(warning, std::string::npos)
      << decoded.substr(warning == std::string::npos ? 0 : (warning > 3000 ? warning - 3000 : 0),
                        4000);
  EXPECT_EQ(decoded.find("Expert Info (Error"), std::string::npos);
  EXPECT_EQ(decoded.find("Malformed"), std::string::npos);
}

}  // namespace
