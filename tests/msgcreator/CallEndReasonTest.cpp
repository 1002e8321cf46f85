// Every reason call control ends a call with, on a BYE of our builder: the Reason header as it
// goes out, read back by our parser and decoded by tshark (the fixture lints each message).
#include <memory>
#include <string>
#include <vector>

#include "call/CallEndReasons.h"
#include "resip/stack/ExtensionParameter.h"
#include "tests/msgcreator/CallFixture.h"

namespace {

using namespace calltest;
using Reason = CallEndData::Reason;

// Sends the rows of the CallEndReasons table through MakeBye and checks the Reason header both as
// text and after parsing it again. CallEndReasons::Make turns a row into an owned Reason, the
// creator writes it, Keep returns the wire text, and resip reads that text back into a token whose
// parameters are compared one by one. A second test covers ownership: a copied Reason must not
// depend on its source, and a CallEndData record holds the reason given to it.
class CallEndReasonTest : public CallTest {};

TEST_F(CallEndReasonTest, EveryReasonOfTheTableFramesParsesAndDecodes) {
  namespace R = CallEndReasons;
  struct Case {
    const R::Row* row;
    const char* header;
    // Most rows have no cause on the wire, and 0 stands for that, matching the builder's own rule
    // that cause 0 writes no parameter.
    int cause;  // 0 when no cause parameter goes out
    const char* text;  // null when no text parameter goes out
    const char* fc;    // the extra parameter, null for none
  };
  const Case cases[] = {
      {&R::kNewDialogEstablished, "USER;cause=108;text=\"New Dialog Established\"", 108,
       "New Dialog Established", nullptr},
      {&R::kDedicatedBearerTimeout, "SIP;text=\"Dedicated Bearer Timeout\"", 0,
       "Dedicated Bearer Timeout", nullptr},
      {&R::kPreconditionTimeout, "SIP;text=\"Precondition Timeout\"", 0, "Precondition Timeout",
       nullptr},
      {&R::kInternalError, "SIP;text=\"Internal Error\"", 0, "Internal Error", nullptr},
      {&R::kSessionUpdateFailed, "SIP;text=\"Session Update Failed\"", 0,
       "Session Update Failed", nullptr},
      {&R::kServerInternalError, "SIP;text=\"Server Internal Error\"", 0,
       "Server Internal Error", nullptr},
      {&R::kInvalidSdp, "SIP;text=\"Invalid SDP offer or answer\"", 0,
       "Invalid SDP offer or answer", nullptr},
      {&R::kCallRejectedByUser, "SIP;text=\"Call Rejected By User\"", 0,
       "Call Rejected By User", nullptr},
      {&R::kDeregistered, "USER;cause=101;text=\"User triggered\";fc=9501", 101,
       "User triggered", "9501"},
      {&R::kUserAddedToConference, "SIP;text=\"User Added to Conference\"", 0,
       "User Added to Conference", nullptr},
      {&R::kAddedToConferenceCause200, "SIP;cause=200", 200, nullptr, nullptr},
      {&R::kFarDeviceJoined, "SIP;text=\"Far Device Joined N-way Call\"", 0,
       "Far Device Joined N-way Call", nullptr},
      {&R::kSessionExpired, "SIP;text=\"Session Expired\"", 0, "Session Expired", nullptr},
      {&R::kSessionExpiredHyphen, "SIP;text=\"Session-Expired\"", 0, "Session-Expired",
       nullptr},
      {&R::kSessionExpireKorea, "SIP;cause=103;text=\"Session-Expire\";fc=9602", 103,
       "Session-Expire", "9602"},
      {&R::kRtpRtcpTimeout, "SIP;text=\"RTP-RTCP Timeout\"", 0, "RTP-RTCP Timeout", nullptr},
      {&R::kRtpTimeout408, "SIP;cause=408;text=\"RTP Timeout\"", 408, "RTP Timeout", nullptr},
      {&R::kRtpTimeoutKorea, "RTP;cause=102;text=\"RTP timeout\";fc=9563", 102, "RTP timeout",
       "9563"},
      {&R::kRtpTimeout, "SIP;text=\"RTP timeout\"", 0, "RTP timeout", nullptr},
      {&R::kRtcpTimeout, "SIP;text=\"RTCP timeout\"", 0, "RTCP timeout", nullptr},
      {&R::kConferenceEnded, "SIP", 0, nullptr, nullptr},
  };
  // Compares the counts, so a row added to the table without an expectation here stops the test
  // before the loop. It does not detect a row listed twice in place of another.
  ASSERT_EQ(std::size(cases), std::size(R::kAll)) << "every row of the table is checked";
  // resip has no built-in parameter type for fc, so it must be looked up by name through an
  // ExtensionParameter.
  const resip::ExtensionParameter fc("fc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    ImsUserProfile* p = CallProfile(0);
    auto dialog = Dialog();
    std::unique_ptr<Reason> reason = R::Make(*c.row);
    EXPECT_EQ(reason->mExtraValue, 0);
    resip::SipMessage bye;
    ASSERT_EQ(p->mCallMsgCreator->MakeBye(&bye, dialog.get(), reason.get()), 0);
    const std::string wire = Keep(bye);
    EXPECT_EQ(Line(wire, "Reason"), c.header) << wire;

    // Parsing the sent bytes again shows that quoting and separators hold. A text with a stray
    // quote or semicolon could match as a string and still split into different parameters.
    std::unique_ptr<resip::SipMessage> back(
        resip::SipMessage::make(resip::Data(wire.data(), wire.size()), true));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->header(resip::h_Reasons).size(), 1u);
    const resip::Token& token = back->header(resip::h_Reasons).front();
    EXPECT_EQ(Text(token.value()), c.row->mProtocol);
    // Presence is compared as well as the value, so that a parameter sent as cause=0 would be
    // noticed and not taken for a missing one.
    EXPECT_EQ(token.exists(resip::p_cause), c.cause > 0);
    if (c.cause > 0) {
      EXPECT_EQ(token.param(resip::p_cause), static_cast<uint32_t>(c.cause));
    }
    EXPECT_EQ(token.exists(resip::p_text), c.text != nullptr);
    if (c.text) {
      EXPECT_EQ(Text(token.param(resip::p_text)), c.text);
    }
    EXPECT_EQ(token.exists(fc), c.fc != nullptr);
    if (c.fc) {
      EXPECT_EQ(Text(token.param(fc)), c.fc);
    }
  }
}

TEST_F(CallEndReasonTest, ACopyOutlivesItsOriginalAndTheRecordOwnsItsReason) {
  auto original = std::make_unique<Reason>("USER", 101, "User triggered",
                                           std::vector<std::string>{"fc=9501", "a=b"}, 0);
  Reason copy(*original);
  // The source is changed after the copy and then destroyed. If the copy shared the parameter
  // list, it would show changed=1 or refer to freed memory in the checks below.
  original->mParams.push_back("changed=1");
  original.reset();
  EXPECT_EQ(copy.mProtocol, "USER");
  EXPECT_EQ(copy.mCause, 101);
  EXPECT_EQ(copy.mText, "User triggered");
  EXPECT_EQ(copy.mParams, (std::vector<std::string>{"fc=9501", "a=b"}));
  EXPECT_EQ(copy.mExtraValue, 0);

  ImsUserProfile* p = CallProfile(0);
  auto dialog = Dialog();
  resip::SipMessage bye;
  ASSERT_EQ(p->mCallMsgCreator->MakeBye(&bye, dialog.get(), &copy), 0);
  // Both extra parameters are written in the order of the vector, after the text: fc=9501, then
  // a=b.
  EXPECT_EQ(Line(Keep(bye), "Reason"), "USER;cause=101;text=\"User triggered\";fc=9501;a=b");

  // The conference session's end record: its reason goes with it.
  CallEndData record(0, 20, CallEndReasons::Make(CallEndReasons::kFarDeviceJoined));
  ASSERT_NE(record.mReason, nullptr);
  EXPECT_EQ(record.mReason->mText, "Far Device Joined N-way Call");
  EXPECT_EQ(record.mSessionId, 20);
  // The reason argument may be left out, and the record then holds a null pointer that readers
  // must check before use.
  CallEndData none(0, 20);
  EXPECT_EQ(none.mReason, nullptr);
}

}  // namespace
