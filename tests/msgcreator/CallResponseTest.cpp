// The responses of a call: 180, 183 and 200 to the INVITE with and without preconditions and
// reliability, the session timer and carrier headers of the 200, 100 Trying, and the answers
// to PRACK, UPDATE, CANCEL, BYE and INFO. The peer's Via stays as the peer wrote it. Every
// response built is linted.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/msgcreator/CallFixture.h"

namespace {

using namespace calltest;

// Compared as a whole with the header line, so both the set of methods and their order count.
const char* const kAllow =
    "INVITE, ACK, OPTIONS, CANCEL, BYE, UPDATE, INFO, REFER, NOTIFY, MESSAGE, PRACK";

// The Via lines of a message as written.
std::string Vias(const std::string& wire) { return Line(wire, "Via"); }

class CallResponseTest : public CallTest {
 protected:
  // The arguments of MakeInviteResponse that the tests vary. The defaults describe a plain,
  // unreliable 180 without a body, so a case states only what differs from that.
  struct Answer {
    int status = 180;
    bool sdp = false;
    bool reliable = false;
    bool callWaiting = false;
    bool offerReceived = false;
    int callType = 1;
  };

  // Builds one response and returns its text, or an empty string when the creator refuses, in
  // which case nothing reaches Keep. A caller that wants to read parsed headers passes out;
  // otherwise the message lives only in this function.
  std::string Respond(ImsUserProfile* p, CallDialog* dialog, resip::SipMessage* invite,
                      const Answer& a, resip::SipMessage* out = nullptr) {
    resip::SipMessage local;
    resip::SipMessage& msg = out ? *out : local;
    // The offer is made on each call but handed over only when the case asks for SDP; otherwise
    // the creator gets null and the response has no body.
    auto sdp = Offer();
    if (p->mCallMsgCreator->MakeInviteResponse(&msg, dialog, invite, a.status, "",
                                               a.sdp ? sdp.get() : nullptr, a.reliable,
                                               a.callWaiting, a.offerReceived, a.callType) != 0) {
      return "";
    }
    return Keep(msg);
  }
};

TEST_F(CallResponseTest, InviteResponsesByStatusPreconditionsAndCarrier) {
  // One row is a carrier, the arguments of the response and the header values they lead to. Only
  // the headers listed in expect are compared, so a row says nothing about the others.
  struct Case {
    const char* name;
    int mno;
    Answer answer;
    bool precond;  // both sides use preconditions
    std::vector<std::pair<const char*, std::string>> expect;  // "" for absent
  };
  // Starts from the defaults, sets the status and lets change alter the rest. For example,
  // answer(183, ...) with sdp set to true still has reliable and callWaiting false.
  auto answer = [](int status, auto change) {
    Answer a;
    a.status = status;
    change(a);
    return a;
  };
  const auto none = [](Answer&) {};
  // Several rows are meant to be read in pairs. The same 200 with SDP and preconditions has
  // Require "timer" on carrier 5 and "precondition, timer" on carrier 9. The same waiting call has
  // an Alert-Info on carrier 7 and none on carrier 87. The same 200 without preconditions has a
  // Session-Expires on carrier 7 and none on carrier 1. When a carrier rule changes, both rows of
  // its pair should be looked at.
  const Case cases[] = {
      {"180 plain", 7, answer(180, none), false,
       {{"Supported", "timer, 100rel"}, {"Require", ""}, {"RSeq", ""}, {"Allow", ""},
        {"Alert-Info", ""}, {"Content-Type", ""}}},
      {"180 reliable with preconditions and SDP", 7,
       answer(180, [](Answer& a) { a.sdp = true; a.reliable = true; }), true,
       {{"Supported", "timer, 100rel, precondition"},
        {"Require", "precondition, 100rel"},
        {"RSeq", "1"},
        {"Content-Type", "application/sdp"}}},
      {"183 with SDP but no preconditions", 7, answer(183, [](Answer& a) { a.sdp = true; }), false,
       {{"Require", ""},
        {"Allow", kAllow}}},
      {"180 for a waiting call", 7, answer(180, [](Answer& a) { a.callWaiting = true; }), false,
       {{"Alert-Info", "<urn:alert:service:call-waiting>"}}},
      {"180 for a waiting call on carrier 87", 87,
       answer(180, [](Answer& a) { a.callWaiting = true; }), false, {{"Alert-Info", ""}}},
      {"180 on carrier 34 without option tags", 34, answer(180, none), false, {{"Supported", ""}}},
      {"200 with preconditions outside conformance tests", 5,
       answer(200, [](Answer& a) { a.sdp = true; }), true, {{"Require", "timer"}}},
      {"200 with preconditions for a China operator", 9,
       answer(200, [](Answer& a) { a.sdp = true; }), true, {{"Require", "precondition, timer"}}},
      {"200 with the session timer", 7, answer(200, [](Answer& a) { a.sdp = true; }), false,
       {{"Session-Expires", "1800;refresher=uas"},
        {"Min-SE", ""},
        {"Require", "timer"},
        {"Allow", kAllow}}},
      {"200 on carrier 1 has no session timer", 1, answer(200, [](Answer& a) { a.sdp = true; }),
       false, {{"Session-Expires", ""}, {"Require", ""}}},
      {"200 on carrier 4 to a video offer", 4,
       answer(200, [](Answer& a) { a.sdp = true; a.offerReceived = true; a.callType = 2; }), false,
       {{"P-Preferred-Service", "urn:urn-7:3gpp-service.ims.icsi.mmtel"},
        {"P-TTA-VoLTE-Info", "avchange"},
        {"P-SKT-CC-Info", "v_cc"}}},
      {"486 without SDP", 7, answer(486, none), false,
       {{"Supported", "timer, 100rel"}, {"Allow", ""}, {"Require", ""}, {"Content-Type", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UaFields fields;
    fields.featureIds = {9};
    ImsUserProfile* p = CallProfile(c.mno, fields);
    auto dialog = Dialog();
    // Both sides get the same value here. The case where only the local side is known to use
    // preconditions is tested apart, with the UPDATE on carrier 9.
    dialog->mLocalPrecondEnabled = c.precond;
    dialog->mRemotePrecondEnabled = c.precond;
    // Every row gets a dialog that is ready for a session timer, so a missing Session-Expires
    // comes from the status or the carrier and not from the dialog.
    dialog->mSessionExpires = 1800;
    dialog->mPeerSupportsTimer = true;
    auto invite = PeerRequest("INVITE");
    const std::string wire = Respond(p, dialog.get(), invite.get(), c.answer);
    ASSERT_FALSE(wire.empty());
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // test for the prefix. The space after the status closes the number.
    EXPECT_EQ(wire.rfind("SIP/2.0 " + std::to_string(c.answer.status) + " ", 0), 0u) << wire;
    for (const auto& [name, value] : c.expect) {
      EXPECT_EQ(Line(wire, name), value) << name << "\n" << wire;
    }
    // The peer's Vias as they came, and this side's tag on To.
    EXPECT_EQ(Vias(wire), Vias(Encode(*invite))) << wire;
    EXPECT_NE(Line(wire, "To").find(";tag=local-tag"), std::string::npos) << wire;
  }
}

// The number of a reliable response belongs to the dialog, not to the creator: the first dialog
// hands out 1 and 2, and the second, served by the same creator and INVITE, starts at 1 again.
TEST_F(CallResponseTest, ReliableResponsesCountUpPerDialog) {
  ImsUserProfile* p = CallProfile(7);
  auto first = Dialog();
  auto second = Dialog();
  auto invite = PeerRequest("INVITE");
  Answer reliable;
  reliable.reliable = true;
  reliable.status = 180;
  resip::SipMessage a, b, c;
  ASSERT_FALSE(Respond(p, first.get(), invite.get(), reliable, &a).empty());
  reliable.status = 183;
  ASSERT_FALSE(Respond(p, first.get(), invite.get(), reliable, &b).empty());
  ASSERT_FALSE(Respond(p, second.get(), invite.get(), reliable, &c).empty());
  EXPECT_EQ(a.header(resip::h_RSeq).value(), 1u);
  EXPECT_EQ(b.header(resip::h_RSeq).value(), 2u);
  EXPECT_EQ(c.header(resip::h_RSeq).value(), 1u);
  // GetRSeq gives the number the next reliable response will take, hence 3 after 1 and 2 were
  // used.
  EXPECT_EQ(first->GetRSeq(), 3u);

  // A reliable response that cannot be made takes no number, nor one without a dialog.
  resip::SipMessage refused;
  auto sdp = Offer();
  // Without a dialog there is no counter to take an RSeq from, so a reliable response is refused
  // instead of being sent without a number.
  EXPECT_EQ(p->mCallMsgCreator->MakeInviteResponse(&refused, nullptr, invite.get(), 180, "",
                                                   sdp.get(), true, false, false, 1),
            -1);
  // A line break in the local address would start a header line of its own in the response, so the
  // creator has to refuse. The dialog is valid this time, which shows that the counter moves only
  // once the response has been made.
  p->mLocalIpAddr = "10.0.0.5\r\nX: y";
  EXPECT_EQ(p->mCallMsgCreator->MakeInviteResponse(&refused, first.get(), invite.get(), 183, "",
                                                   sdp.get(), true, false, false, 1),
            -1);
  // Still 3: a number spent on a failed response would leave a gap, and the peer expects RSeq to
  // rise by exactly one within a call.
  EXPECT_EQ(first->GetRSeq(), 3u);
  // Both refusals were given the same message, and neither left a half-built response in it.
  EXPECT_FALSE(refused.isResponse());
}

// The creator keeps a transport for each method, and building a response larger than mMss may
// change it. With the same large 200, carrier 1 ends with TCP recorded for INVITE, while carriers
// 4 and 135 end with UDP.
TEST_F(CallResponseTest, LargeAnswerToAUdpInviteMovesTheMethodToTcpOutsideTheExceptions) {
  struct Case {
    int mno;
    const char* recorded;
  };
  const Case cases[] = {{1, "TCP"}, {4, "UDP"}, {135, "UDP"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mno);
    ImsUserProfile* p = CallProfile(c.mno);
    // Emptied so that the value read back below was recorded by this response and not by earlier
    // work on the profile.
    p->mTransType.clear();
    p->mMss = 400;
    auto dialog = Dialog();
    auto invite = PeerRequest("INVITE");
    Answer ok;
    ok.status = 200;
    ok.sdp = true;
    const std::string wire = Respond(p, dialog.get(), invite.get(), ok);
    ASSERT_FALSE(wire.empty());
    // Checks the premise of the test: a response that fitted into the 400 of mMss would be no
    // reason to leave UDP, and the expected values would prove nothing.
    EXPECT_GT(wire.size(), 400u);
    EXPECT_EQ(p->mCallMsgCreator->GetTransType(resip::INVITE), c.recorded);
    // Whatever the choice, the response keeps the peer's Via.
    EXPECT_EQ(Vias(wire), Vias(Encode(*invite))) << wire;
  }
}

// A 100 is made without a dialog, so there is no local tag to add: the To line must equal the
// peer's to the last character, whereas the INVITE responses above carry tag=local-tag.
TEST_F(CallResponseTest, TryingHasNoTagNoContactAndNoOptionTags) {
  ImsUserProfile* p = CallProfile(7);
  auto invite = PeerRequest("INVITE");
  resip::SipMessage msg;
  ASSERT_EQ(p->mCallMsgCreator->Make100Trying(&msg, nullptr, invite.get()), 0);
  const std::string wire = Keep(msg);
  EXPECT_EQ(wire.rfind("SIP/2.0 100 Trying\r\n", 0), 0u) << wire;
  EXPECT_EQ(Line(wire, "To"), "<sip:user@ims.example.net>") << wire;
  EXPECT_FALSE(Has(wire, "Contact")) << wire;
  EXPECT_FALSE(Has(wire, "Supported")) << wire;
  EXPECT_EQ(Vias(wire), Vias(Encode(*invite))) << wire;
}

TEST_F(CallResponseTest, AnswersToTheRequestsInsideACall) {
  ImsUserProfile* p = CallProfile(7);
  CallMsgCreator& creator = *p->mCallMsgCreator;
  // The lambdas in the table capture this offer and the creator by reference, so both must stay
  // alive until the last case has run.
  auto sdp = Offer();
  struct Case {
    const char* name;
    std::string method;
    std::string extra;  // headers of the received request
    // The Make functions take their arguments in different orders, some with the request before
    // the dialog and some after. Each row wraps its call in one common shape: out, request,
    // dialog.
    std::function<int(resip::SipMessage*, resip::SipMessage*, CallDialog*)> make;
    std::vector<std::pair<const char*, std::string>> expect;
  };
  // The second PRACK row passes the same SDP as the first but no dialog, and loses both the body
  // and Session-Expires. The two UPDATE rows differ in the refresh flag, the SDP and the request's
  // timer headers: the refresh answers with a timer and Require "timer", the other with a body and
  // Require "precondition".
  const Case cases[] = {
      {"PRACK with an answer", "PRACK", "RAck: 1 7 INVITE\n",
       [&](resip::SipMessage* out, resip::SipMessage* req, CallDialog* d) {
         return creator.MakePrackResponse(out, req, 200, d, sdp.get());
       },
       {{"Session-Expires", "1800;refresher=uas"},
        {"Require", "precondition"},
        {"Content-Type", "application/sdp"},
        {"Allow", kAllow}}},
      {"PRACK without a dialog has no body", "PRACK", "RAck: 1 7 INVITE\n",
       [&](resip::SipMessage* out, resip::SipMessage* req, CallDialog*) {
         return creator.MakePrackResponse(out, req, 200, nullptr, sdp.get());
       },
       {{"Content-Type", ""}, {"Session-Expires", ""}}},
      {"UPDATE refresh", "UPDATE", "Supported: timer\nSession-Expires: 1800\n",
       [&](resip::SipMessage* out, resip::SipMessage* req, CallDialog* d) {
         return creator.MakeUpdateResponse(out, d, req, 200, true, nullptr);
       },
       {{"Require", "timer"},
        {"Session-Expires", "1800;refresher=uas"},
        {"Supported", "timer, 100rel, precondition"}}},
      {"UPDATE with an answer", "UPDATE", "",
       [&](resip::SipMessage* out, resip::SipMessage* req, CallDialog* d) {
         return creator.MakeUpdateResponse(out, d, req, 200, false, sdp.get());
       },
       {{"Require", "precondition"}, {"Session-Expires", ""}, {"Content-Type", "application/sdp"}}},
      {"CANCEL", "CANCEL", "",
       [&](resip::SipMessage* out, resip::SipMessage* req, CallDialog* d) {
         return creator.MakeCancelResponse(out, d, req, 200);
       },
       {{"Content-Type", ""}}},
      {"BYE", "BYE", "",
       [&](resip::SipMessage* out, resip::SipMessage* req, CallDialog* d) {
         return creator.MakeByeResponse(out, req, 200, d);
       },
       {{"P-Access-Network-Info", "3GPP-E-UTRAN-FDD"}}},
      {"INFO is always 200 OK", "INFO", "",
       [&](resip::SipMessage* out, resip::SipMessage* req, CallDialog* d) {
         return creator.MakeInfoResponse(out, d, req);
       },
       {{"CSeq", "7 INFO"},
        {"Allow", kAllow}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new dialog for each row, so that nothing an earlier answer changed in it can affect the
    // next one.
    auto dialog = Dialog();
    dialog->mLocalPrecondEnabled = true;
    dialog->mRemotePrecondEnabled = true;
    dialog->mSessionExpires = 1800;
    dialog->mPeerSupportsTimer = true;
    auto request = PeerRequest(c.method, 7, c.extra);
    resip::SipMessage msg;
    ASSERT_EQ(c.make(&msg, request.get(), dialog.get()), 0);
    const std::string wire = Keep(msg);
    EXPECT_EQ(wire.rfind("SIP/2.0 200 OK\r\n", 0), 0u) << wire;
    // The answer must repeat both the number and the method of the request's CSeq, here 7 and the
    // row's method, or the peer can't match it to its request.
    EXPECT_EQ(Line(wire, "CSeq"), "7 " + c.method) << wire;
    EXPECT_EQ(Vias(wire), Vias(Encode(*request))) << wire;
    for (const auto& [name, value] : c.expect) {
      EXPECT_EQ(Line(wire, name), value) << name << "\n" << wire;
    }
  }
}

// On carrier 9, with only the local side known to use preconditions, the request decides: the
// option tag in either its Supported or its Require header puts "precondition" into the answer's
// Require, and without it the header is absent.
TEST_F(CallResponseTest, ChinaOperatorsRequirePreconditionOnlyWhenTheUpdateAsks) {
  struct Case {
    const char* name;
    std::string extra;
    bool required;
  };
  const Case cases[] = {
      {"UPDATE supports preconditions", "Supported: precondition\n", true},
      {"UPDATE requires preconditions", "Require: precondition\n", true},
      {"UPDATE says nothing", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = CallProfile(9);
    auto dialog = Dialog();
    // Left at its default, mRemotePrecondEnabled can't be the reason for a Require header, so the
    // result depends on the UPDATE's own headers.
    dialog->mLocalPrecondEnabled = true;  // the peer's side not known
    auto update = PeerRequest("UPDATE", 8, c.extra);
    auto sdp = Offer();
    resip::SipMessage msg;
    ASSERT_EQ(p->mCallMsgCreator->MakeUpdateResponse(&msg, dialog.get(), update.get(), 200, false,
                                                     sdp.get()),
              0);
    const std::string wire = Keep(msg);
    EXPECT_EQ(Line(wire, "Require"), c.required ? "precondition" : "") << wire;
  }
}

// The answer is far from large, so carrier 33 records UDP for UPDATE after measuring it. Carrier 7
// records nothing, and the emptied transport stays empty.
TEST_F(CallResponseTest, CarrierThirtyThreeMeasuresTheAnswersOthersLeaveThemToTheStack) {
  for (int mno : {33, 7}) {
    SCOPED_TRACE(mno);
    ImsUserProfile* p = CallProfile(mno);
    p->mTransType.clear();
    p->mMss = 1300;
    auto dialog = Dialog();
    auto update = PeerRequest("UPDATE");
    resip::SipMessage msg;
    ASSERT_EQ(p->mCallMsgCreator->MakeUpdateResponse(&msg, dialog.get(), update.get(), 200, false,
                                                     nullptr),
              0);
    Keep(msg);
    EXPECT_EQ(p->mCallMsgCreator->GetTransType(resip::UPDATE), mno == 33 ? "UDP" : "");
  }
}

// Each call breaks one rule and must return -1: a request that is null, a request of another
// method, or no message to write into. The BYE serves as the wrong request for every function
// except MakeByeResponse, which gets a null output instead.
TEST_F(CallResponseTest, ResponsesNeedTheRequestTheyAnswer) {
  ImsUserProfile* p = CallProfile(7);
  CallMsgCreator& creator = *p->mCallMsgCreator;
  auto dialog = Dialog();
  auto bye = PeerRequest("BYE");
  resip::SipMessage out;
  EXPECT_EQ(creator.MakeInviteResponse(&out, dialog.get(), nullptr, 180, "", nullptr, false,
                                       false, false, 1),
            -1);
  EXPECT_EQ(creator.MakeInviteResponse(&out, dialog.get(), bye.get(), 180, "", nullptr, false,
                                       false, false, 1),
            -1);
  EXPECT_EQ(creator.Make100Trying(&out, dialog.get(), nullptr), -1);
  EXPECT_EQ(creator.MakePrackResponse(&out, bye.get(), 200, dialog.get(), nullptr), -1);
  EXPECT_EQ(creator.MakeUpdateResponse(&out, dialog.get(), nullptr, 200, false, nullptr), -1);
  EXPECT_EQ(creator.MakeCancelResponse(&out, dialog.get(), bye.get(), 200), -1);
  EXPECT_EQ(creator.MakeByeResponse(nullptr, bye.get(), 200, dialog.get()), -1);
  EXPECT_EQ(creator.MakeInfoResponse(&out, dialog.get(), bye.get()), -1);
  // The calls above that have an output share this one message; it must still be neither a request
  // nor a response, so each check came before any writing.
  EXPECT_FALSE(out.isResponse() || out.isRequest());
}

}  // namespace
