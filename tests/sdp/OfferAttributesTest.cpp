/*
 * Checks the attribute lines that the SDP creator writes on one medium: preconditions, the host
 * candidate and crypto keys. Each test passes a medium built by hand, often with stale lines on
 * it, to a creator method and compares what is left as text. The precondition test runs from a
 * table, where a callback changes the dialog and profile of the harness between its construction
 * and the call. The other tests need no dialog.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/sdp/OfferHarness.h"

namespace {

using sdptest::Medium;
using sdptest::OfferHarness;
using sdptest::OfferSetup;

// The precondition lines of a medium as "name:value" in order.
std::vector<std::string> Preconditions(const Medium& medium) {
  // Other attributes are skipped, so the expected lists name precondition lines only. Their order
  // counts too, because the vectors are compared element by element.
  std::vector<std::string> out;
  for (const auto& a : medium.attributeHelper().attributes()) {
    if (a.first == "curr" || a.first == "des" || a.first == "conf") {
      out.push_back(a.first.str() + ":" + a.second.str());
    }
  }
  return out;
}

// One row of the precondition test. The edit callback runs for every row, but a row with dialog
// false passes nullptr to the creator, so changes to the dialog belong in rows with dialog true.
struct PrecondCase {
  const char* name;
  int mno;
  bool dialog;
  bool isOffer;
  SESSION_MODIFY_TYPE type;
  const char* mediaType;
  std::function<void(CallDialog&, ImsUserProfile&)> edit;
  std::vector<std::string> expected;
};

// Both flags together stand for a negotiated call. A row below that sets only the local one
// expects no lines for operator 0.
void Enabled(CallDialog& d) {
  d.mLocalPrecondEnabled = true;
  d.mRemotePrecondEnabled = true;
}

// An offer for operator 0 needs both types in the entry: with only the local one set, a row below
// expects an empty list.
void BothQos(PrecondTable::Entry& e) {
  e.mLocalType = 1;
  e.mRemoteType = 1;
}

// Rows without a dialog come first, then the offer in 18x, offers that read the dialog's table
// entry, and answers. The order inside the expected lists differs: the 18x offer puts conf first,
// while answers put it last.
std::vector<PrecondCase> PrecondCases() {
  // Shared by two rows, which shows that the wlan case without the flag ends up with the same
  // lines as the plain default.
  const std::vector<std::string> defaults = {
      "curr:qos local none", "curr:qos remote none", "des:qos mandatory local sendrecv",
      "des:qos optional remote sendrecv"};
  return {
      {"no dialog, default operator", 0, false, true, SESSION_MODIFY_INITIAL, "audio",
       [](CallDialog&, ImsUserProfile&) {}, defaults},
      {"no dialog, carrier 50", 50, false, true, SESSION_MODIFY_INITIAL, "audio",
       [](CallDialog&, ImsUserProfile&) {},
       {"curr:qos local none", "curr:qos remote none", "des:qos optional local sendrecv",
        "des:qos optional remote sendrecv"}},
      {"offer in 18x", 0, true, true, SESSION_MODIFY_OFFER_IN_RESPONSE, "audio",
       [](CallDialog& d, ImsUserProfile&) { Enabled(d); },
       {"conf:qos remote sendrecv", "curr:qos local none", "curr:qos remote none",
        "des:qos mandatory local sendrecv", "des:qos mandatory remote sendrecv"}},
      {"wlan with preconditions over wlan", 0, false, true, SESSION_MODIFY_INITIAL, "audio",
       [](CallDialog&, ImsUserProfile& p) {
         // Flag and access string work together. With both, the local current status becomes
         // sendrecv; the next row keeps the string, drops the flag and gets none.
         p.mPrecondOnWlan = true;
         p.mCurPani = "IEEE-802.11; i-wlan-node-id=000000000000";
       },
       {"curr:qos local sendrecv", "curr:qos remote none", "des:qos mandatory local sendrecv",
        "des:qos optional remote sendrecv"}},
      {"wlan without the flag", 0, false, true, SESSION_MODIFY_INITIAL, "audio",
       [](CallDialog&, ImsUserProfile& p) {
         p.mPrecondOnWlan = false;
         p.mCurPani = "IEEE-802.11; i-wlan-node-id=000000000000";
       },
       defaults},
      {"table entry of voice, resources met", 0, true, true, SESSION_MODIFY_NONE, "audio",
       [](CallDialog& d, ImsUserProfile&) {
         // The remote status comes from the entry, where direction 3 reads as sendrecv, strength 0
         // as mandatory and 1 as optional. The local status comes from mVoiceLocalPrecondMet
         // instead.
         Enabled(d);
         BothQos(d.mPrecondTable.mVoice);
         d.mPrecondTable.mVoice.mRemoteCurrDir = 3;
         d.mPrecondTable.mVoice.mLocalDesStrength = 0;
         d.mPrecondTable.mVoice.mRemoteDesStrength = 1;
         d.mVoiceLocalPrecondMet = true;
       },
       {"curr:qos local sendrecv", "curr:qos remote sendrecv", "des:qos mandatory local sendrecv",
        "des:qos optional remote sendrecv"}},
      {"table entry of video, not met, peer sending", 0, true, true, SESSION_MODIFY_NONE, "video",
       [](CallDialog& d, ImsUserProfile&) {
         // Direction 1 reads as send. The voice flag is set on purpose: a video medium must still
         // report its local status as none.
         Enabled(d);
         BothQos(d.mPrecondTable.mVideo);
         d.mPrecondTable.mVideo.mRemoteCurrDir = 1;
         d.mPrecondTable.mVideo.mLocalDesStrength = 0;
         d.mPrecondTable.mVideo.mRemoteDesStrength = 0;
         d.mVoiceLocalPrecondMet = true;
       },
       {"curr:qos local none", "curr:qos remote send", "des:qos mandatory local sendrecv",
        "des:qos mandatory remote sendrecv"}},
      {"out-of-range table values read as none", 0, true, true, SESSION_MODIFY_NONE, "text",
       [](CallDialog& d, ImsUserProfile&) {
         // Direction 9 and strength -1 must fall back to none instead of indexing past the names.
         // The remote strength is left at its default, which reads as none as well.
         Enabled(d);
         BothQos(d.mPrecondTable.mText);
         d.mPrecondTable.mText.mRemoteCurrDir = 9;
         d.mPrecondTable.mText.mLocalDesStrength = -1;
       },
       {"curr:qos local none", "curr:qos remote none", "des:qos none local sendrecv",
        "des:qos none remote sendrecv"}},
      {"peer without preconditions in the table", 0, true, true, SESSION_MODIFY_NONE, "audio",
       [](CallDialog& d, ImsUserProfile&) {
         Enabled(d);
         d.mPrecondTable.mVoice.mLocalType = 1;
       },
       {}},
      {"not negotiated with the peer", 0, true, true, SESSION_MODIFY_NONE, "audio",
       [](CallDialog& d, ImsUserProfile&) {
         // Only the local flag is set here, so operator 0 drops the lines. The next row makes the
         // same edits for operator 12 and gets four lines, with strength none because the entry
         // sets no strength.
         d.mLocalPrecondEnabled = true;
         BothQos(d.mPrecondTable.mVoice);
       },
       {}},
      {"not negotiated, carrier 12 writes them anyway", 12, true, true, SESSION_MODIFY_NONE,
       "audio",
       [](CallDialog& d, ImsUserProfile&) {
         d.mLocalPrecondEnabled = true;
         BothQos(d.mPrecondTable.mVoice);
       },
       {"curr:qos local none", "curr:qos remote none", "des:qos none local sendrecv",
        "des:qos none remote sendrecv"}},
      {"chinese group keeps them whatever the flags", 9, true, true, SESSION_MODIFY_NONE, "audio",
       [](CallDialog& d, ImsUserProfile&) { BothQos(d.mPrecondTable.mVoice); },
       {"curr:qos local none", "curr:qos remote none", "des:qos none local sendrecv",
        "des:qos none remote sendrecv"}},
      {"chinese group with removeQos", 9, true, true, SESSION_MODIFY_NONE, "audio",
       [](CallDialog& d, ImsUserProfile&) {
         // The same entry gave four lines in the row before, so removeQos wins over the rule of
         // the operator group.
         BothQos(d.mPrecondTable.mVoice);
         d.removeQos = true;
       },
       {}},
      {"answer, local none, peer reserved", 0, true, false, SESSION_MODIFY_NONE, "audio",
       [](CallDialog& d, ImsUserProfile&) {
         // A peer status of 3 means its resources are reserved, so the answer has no conf line.
         // The next row leaves the status unset and expects conf, which asks the peer for a
         // confirmation.
         Enabled(d);
         d.mPrecondTable.mVoice.mRemoteType = 1;
         d.mPrecondTable.mVoice.mRemoteCurrDir = 3;
       },
       {"curr:qos local none", "curr:qos remote sendrecv", "des:qos mandatory local sendrecv",
        "des:qos mandatory remote sendrecv"}},
      {"answer, local none, peer not reserved", 0, true, false, SESSION_MODIFY_NONE, "audio",
       [](CallDialog& d, ImsUserProfile&) {
         Enabled(d);
         d.mPrecondTable.mVoice.mRemoteType = 1;
       },
       {"curr:qos local none", "curr:qos remote none", "des:qos mandatory local sendrecv",
        "des:qos mandatory remote sendrecv", "conf:qos remote sendrecv"}},
      {"answer, chinese group", 16, true, false, SESSION_MODIFY_NONE, "audio",
       [](CallDialog& d, ImsUserProfile&) {
         // Direction 2 reads as recv and shows up in both the remote des line and the conf line.
         // The negotiation flags are not set here, yet the lines are written.
         d.mPrecondTable.mVoice.mRemoteType = 1;
         d.mPrecondTable.mVoice.mRemoteDesStrength = 0;
         d.mPrecondTable.mVoice.mLocalDesDir = 3;
         d.mPrecondTable.mVoice.mRemoteDesDir = 2;
       },
       {"curr:qos local none", "curr:qos remote none", "des:qos mandatory local sendrecv",
        "des:qos mandatory remote recv", "conf:qos remote recv"}},
  };
}

TEST(OfferAttributesTest, PreconditionLines) {
  for (const PrecondCase& c : PrecondCases()) {
    SCOPED_TRACE(c.name);
    OfferSetup s;
    s.mno = c.mno;
    s.precondition = true;
    OfferHarness h(s);
    c.edit(h.dialog(), *h.profile());
    Medium medium(c.mediaType, 5000, 0, "RTP/AVP");
    // Old lines go whatever the outcome.
    medium.addAttribute("curr", "qos local stale");
    medium.addAttribute("conf", "qos remote stale");
    // Because of the stale lines, a row that expects an empty list proves removal and not just
    // that nothing was added.
    h.creator().MediumAddAttributePreCondition(medium, c.dialog ? &h.dialog() : nullptr,
                                               c.isOffer, c.type);
    EXPECT_EQ(Preconditions(medium), c.expected);
  }
}

// Audio, video and text lose their precondition lines and return 0. A message medium returns -1
// and keeps them, and the sendrecv attribute survives in both cases.
TEST(OfferAttributesTest, ClearPreconditionsOnlyOnRtpMedia) {
  OfferHarness h;
  for (const char* type : {"audio", "video", "text", "message"}) {
    SCOPED_TRACE(type);
    Medium medium(type, 5000, 0, "RTP/AVP");
    for (const char* name : {"curr", "des", "conf"}) medium.addAttribute(name, "qos local none");
    medium.addAttribute("sendrecv");
    const bool rtp = std::string(type) != "message";
    EXPECT_EQ(h.creator().ClearMediumPrecondition(medium), rtp ? 0 : -1);
    EXPECT_EQ(Preconditions(medium).empty(), rtp);
    EXPECT_TRUE(medium.existsInMedium("sendrecv"));
  }
}

// The address comes from the setup and the port from the medium. The rest of the line is the same
// for IPv4 and IPv6, and the whole list is compared, so the stale candidate must be gone.
TEST(OfferAttributesTest, HostCandidateLine) {
  struct Case {
    std::string address;
    int port;
  };
  for (const Case& c : {Case{"192.0.2.10", 1234}, Case{"2001:db8::10", 40000}}) {
    OfferSetup s;
    s.address = c.address;
    OfferHarness h(s);
    Medium medium("audio", static_cast<unsigned long>(c.port), 0, "RTP/AVP");
    medium.addAttribute("candidate", "stale");
    h.creator().MediumAddAttributeCandidate(medium);
    EXPECT_EQ(sdptest::Values(medium, "candidate"),
              std::vector<std::string>{"1 1 UDP 2130706431 " + c.address + " " +
                                       std::to_string(c.port) + " typ host"});
  }
}

// Covers both forms of MediumAddCrypto: one line per suite with generated keys, and a single line
// with a given tag, suite and key. Each form replaces the crypto lines already there.
TEST(OfferAttributesTest, CryptoLinesPerSuiteAndKeptKey) {
  OfferHarness h;
  Medium medium("audio", 5000, 0, "RTP/SAVP");
  medium.addAttribute("crypto", "9 OLD inline:stale");
  h.creator().MediumAddCrypto(medium);
  const std::vector<std::string> lines = sdptest::Values(medium, "crypto");
  // Must stop the test on a mismatch, since the loop below indexes the three suite names by line
  // number.
  ASSERT_EQ(lines.size(), 3u);
  const char* suites[] = {"AES_CM_128_HMAC_SHA1_80", "AES_CM_128_HMAC_SHA1_32",
                          "F8_128_HMAC_SHA1_80"};
  for (size_t i = 0; i < lines.size(); ++i) {
    resip::Data value(lines[i]);
    // Tags count from 1 in the order of the suites, so the stale tag 9 has no influence on them.
    EXPECT_EQ(SdpUtil::GetCryptoTag(value), i + 1);
    EXPECT_EQ(SdpUtil::GetCryptoSuite(value), suites[i]);
    EXPECT_EQ(SdpUtil::GetCryptoKeyMethod(value), "inline");
  }
  // The three lines from the first call are on the medium now, and only the given one may remain.
  h.creator().MediumAddCrypto(medium, 2, "AES_CM_128_HMAC_SHA1_32", "KEY");
  EXPECT_EQ(sdptest::Values(medium, "crypto"),
            std::vector<std::string>{"2 AES_CM_128_HMAC_SHA1_32 inline:KEY"});
}

}  // namespace
