// The requests a call sends inside its dialog: PRACK, UPDATE, ACK, CANCEL, BYE and INFO, with
// their carrier headers, Reason texts and transports, and what each refuses. Every request
// built is linted.
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/msgcreator/CallFixture.h"

namespace {

using namespace calltest;

using Reason = CallEndData::Reason;

// Builds in-dialog requests through a profile's mCallMsgCreator and compares the encoded text with
// what a carrier expects. CallProfile supplies the profile, OurInvite has the creator make the
// INVITE, Answer turns that INVITE into a parsed peer response, and Dialog supplies the state of
// the established call. A Make call then fills a SipMessage, Keep returns its wire text, and Line,
// Has and TopBranch read the result. The INVITE has to exist before Answer can run, because the
// response copies its Via, From tag and Call-ID. The last test covers refusals, where the creator
// returns -1 and the message stays empty.
class CallDialogRequestTest : public CallTest {
 protected:
  // Our INVITE of the call, as the creator made it; its transport as given.
  std::unique_ptr<resip::SipMessage> OurInvite(ImsUserProfile* p) {
    auto setup = std::make_unique<CallSetupData>(201, 1, kTarget, "", "", "15550001111", "", 1, 0,
                                                 0, 0, nullptr, "", "",
                                                 std::map<std::string, std::string>(), "", "",
                                                 false);
    auto invite = std::make_unique<resip::SipMessage>();
    auto sdp = Offer();
    // EXPECT is used because a fatal ASSERT returns without a value and does not compile in a
    // function that returns a pointer. A failed build is therefore recorded, but the caller still
    // gets the message object, which may be empty.
    EXPECT_EQ(p->mCallMsgCreator->MakeInvite(SESSION_MODIFY_INITIAL, invite.get(), nullptr,
                                             setup.get(), sdp.get(), nullptr),
              0);
    return invite;
  }

  // The peer's answer to our INVITE.
  static std::unique_ptr<resip::SipMessage> Answer(const resip::SipMessage& invite, int code,
                                                   const std::string& extra = "") {
    // The INVITE's top Via is re-encoded into the response, branch included, since a response is
    // matched to its transaction by that branch.
    std::ostringstream via;
    invite.header(resip::h_Vias).front().encode(via);
    // The CSeq is fixed at 1 INVITE, which the RAck and ACK checks rely on, and peer-tag is the
    // same remote tag that Dialog() sets. The extra text is placed between two header lines, so a
    // caller must end each added line with its own newline.
    std::string text = "SIP/2.0 " + std::to_string(code) + " Whatever\n"
                       "Via: " + via.str() + "\n"
                       "From: <sip:user@ims.example.net>;tag=" +
                       Text(invite.header(resip::h_From).param(resip::p_tag)) + "\n"
                       "To: <" + kTarget + ">;tag=peer-tag\n"
                       "Call-ID: " + Text(invite.header(resip::h_CallID).value()) + "\n"
                       "CSeq: 1 INVITE\n"
                       "Contact: <sip:peer@10.0.0.9:5060>\n" + extra + "Content-Length: 0\n\n";
    return Received(text);
  }
};

// The PRACK mixes two sources: RAck comes from the response, while Request-URI, To and CSeq come
// from the dialog. The carrier number and the emergency flag decide only whether the preferred
// identity stays.
TEST_F(CallDialogRequestTest, PrackAcknowledgesTheReliableResponseAtTheFirstRemoteContact) {
  struct Case {
    const char* name;
    int mno;
    bool emergency;
    bool ppi;
  };
  const Case cases[] = {
      {"carrier 7", 7, false, true},
      {"carrier 58 strips the preferred identity", 58, false, false},
      {"an emergency profile strips it too", 7, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UaFields fields;
    fields.isEmergency = c.emergency;
    ImsUserProfile* p = CallProfile(c.mno, fields);
    auto invite = OurInvite(p);
    auto response = Answer(*invite, 183, "RSeq: 1\nRequire: 100rel\n");
    ASSERT_TRUE(response);
    auto dialog = Dialog();
    // Dialog() starts the local CSeq at 2, and this step makes it 3, the number expected in the
    // PRACK below. The builder writes the dialog's current number, so raising it beforehand is up
    // to the caller.
    dialog->IncreaseLocalCSeq();
    resip::SipMessage prack;
    ASSERT_EQ(p->mCallMsgCreator->MakePrack(&prack, dialog.get(), response.get(), invite.get(),
                                            nullptr),
              0);
    const std::string wire = Keep(prack);
    EXPECT_EQ(wire.rfind("PRACK sip:peer@10.0.0.9:5060 SIP/2.0\r\n", 0), 0u) << wire;
    // RAck is the response's RSeq followed by its CSeq number and method: RSeq 1 and CSeq "1
    // INVITE" give "1 1 INVITE".
    EXPECT_EQ(Line(wire, "RAck"), "1 1 INVITE") << wire;
    EXPECT_EQ(Line(wire, "CSeq"), "3 PRACK") << wire;
    // The INVITE was addressed to the dialled number, so sip:peer here shows that To is taken from
    // the dialog's remote address and not copied from the response.
    EXPECT_EQ(Line(wire, "To"), "<sip:peer@ims.example.net>;tag=peer-tag") << wire;
    EXPECT_EQ(Has(wire, "P-Preferred-Identity"), c.ppi) << wire;
    EXPECT_FALSE(Has(wire, "Contact")) << wire;
    // A PRACK is a transaction of its own. With the INVITE's branch it would be matched to the
    // INVITE transaction instead.
    EXPECT_NE(TopBranch(prack), TopBranch(*invite));
  }
}

// One dialog setup serves both uses of UPDATE: with SDP it is a new offer, without SDP a plain
// session refresh. The rows show which headers depend on that difference, on the carrier and on
// the side that refreshes.
TEST_F(CallDialogRequestTest, UpdateCarriesPreconditionsSessionTimerAndReason) {
  struct Case {
    const char* name;
    int mno;
    bool sdp;
    bool localRefresher;
    int reasonCause;
    // Header names with their whole values. An empty value means that the header must be absent.
    std::vector<std::pair<const char*, std::string>> expect;
  };
  const std::string icsi = "*;+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel\"";
  const Case cases[] = {
      {"offer with preconditions", 7, true, true, 0,
       {{"Require", "precondition"},
        {"Session-Expires", "1800;refresher=uac"},
        {"Min-SE", "120"},
        {"Supported", "timer, 100rel, precondition"},
        {"Reason", ""},
        {"Content-Type", "application/sdp"}}},
      {"refresh of carrier 2 by this side", 2, false, true, 0,
       {{"P-Preferred-Identity", ""},
        {"Accept-Contact", icsi},
        {"Session-Expires", "1800;refresher=uac"},
        {"Require", ""}}},
      {"refresh of carrier 2 by the peer", 2, false, false, 0,
       {{"Accept-Contact", ""}, {"Session-Expires", "1800;refresher=uas"}}},
      {"offer of carrier 2 keeps the identity", 2, true, true, 0,
       {{"P-Preferred-Identity", "<sip:user@ims.example.net>"}}},
      {"reason set by the call", 7, false, true, 503,
       {{"Reason", "SIP;cause=503;text=\"Service Unavailable\""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = CallProfile(c.mno);
    auto dialog = Dialog();
    // Both precondition flags are on in every row, yet the refresh row expects no Require header.
    // The precondition tag is thus tied to the presence of an offer and not to the dialog flags
    // alone.
    dialog->mLocalPrecondEnabled = true;
    dialog->mRemotePrecondEnabled = true;
    dialog->mSessionExpires = 1800;
    dialog->mMinSE = 120;
    // The refresher is written from the view of the request's sender: true gives refresher=uac,
    // since this side sends the UPDATE, and false gives refresher=uas for the peer.
    dialog->mRefresher = c.localRefresher;
    auto setup = std::make_unique<CallSetupData>(-1, 1, kTarget, "", "", "", "", 1, 0, 0, 0,
                                                 nullptr, "", "",
                                                 std::map<std::string, std::string>(), "", "",
                                                 false);
    // The cause decides whether a Reason goes out. The text on the next line is set in every row,
    // but with cause 0 no header is expected, while 503 gives SIP;cause=503 with that text.
    setup->mValue4 = c.reasonCause;
    setup->mText1 = "Service Unavailable";
    auto sdp = Offer();
    resip::SipMessage update;
    ASSERT_EQ(p->mCallMsgCreator->MakeUpdate(&update, setup.get(), dialog.get(),
                                             c.sdp ? sdp.get() : nullptr),
              0);
    const std::string wire = Keep(update);
    EXPECT_EQ(wire.rfind("UPDATE sip:peer@10.0.0.9:5060 SIP/2.0\r\n", 0), 0u) << wire;
    EXPECT_EQ(Line(wire, "Route"), "<sip:10.0.0.1:5062;lr>") << wire;
    for (const auto& [name, value] : c.expect) {
      EXPECT_EQ(Line(wire, name), value) << name << "\n" << wire;
    }
  }
}

// SIP treats the two kinds of ACK differently: one for an error response is part of the INVITE
// transaction and must reuse its branch, while one for a 2xx is sent on its own with a new branch.
// The last argument of MakeAck selects between them.
TEST_F(CallDialogRequestTest, AckOfAnErrorJoinsTheInviteTransactionAndAckOfTwoHundredDoesNot) {
  ImsUserProfile* p = CallProfile(7);
  auto invite = OurInvite(p);
  auto dialog = Dialog();
  struct Case {
    const char* name;
    bool twoHundred;
    // Selects the message handed to MakeAck as its source, either our INVITE or the peer's error
    // response.
    bool fromResponse;
  };
  const Case cases[] = {
      {"2xx", true, false},
      {"error, from the INVITE", false, false},
      {"error, from the error response", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = Answer(*invite, c.twoHundred ? 200 : 486);
    resip::SipMessage ack;
    ASSERT_EQ(p->mCallMsgCreator->MakeAck(&ack, dialog.get(),
                                          c.fromResponse ? response.get() : invite.get(),
                                          c.twoHundred),
              0);
    const std::string wire = Keep(ack);
    // The dialog's local CSeq is 2, so the 1 shows that an ACK takes the number of the INVITE it
    // acknowledges, as SIP requires.
    EXPECT_EQ(Line(wire, "CSeq"), "1 ACK") << wire;
    EXPECT_FALSE(Has(wire, "Contact")) << wire;
    if (c.twoHundred) {
      EXPECT_NE(TopBranch(ack), TopBranch(*invite));
    } else {
      EXPECT_EQ(TopBranch(ack), TopBranch(*invite));
      // Only the top Via belongs in the ACK of an error, because that ACK travels hop by hop like
      // the INVITE transaction it completes.
      EXPECT_EQ(ack.header(resip::h_Vias).size(), 1u);
    }
    if (c.fromResponse) {
      // The ACK of an error has to repeat the To of the response, including the tag added by the
      // peer, which our INVITE did not have.
      EXPECT_EQ(Line(wire, "To"), Line(Encode(*response), "To")) << wire;
    }
  }

  // Korean carriers send neither a preferred identity nor Allow in the ACK.
  ImsUserProfile* korean = CallProfile(5);
  resip::SipMessage ack;
  // The INVITE and the dialog prepared under carrier 7 are reused here. The missing headers
  // therefore depend on the profile whose creator is called and not on the INVITE passed in.
  ASSERT_EQ(korean->mCallMsgCreator->MakeAck(&ack, dialog.get(), invite.get(), true), 0);
  const std::string wire = Keep(ack);
  EXPECT_FALSE(Has(wire, "P-Preferred-Identity")) << wire;
  EXPECT_FALSE(Has(wire, "Allow")) << wire;
}

// A CANCEL finds its INVITE by the top Via branch and must reach the same hop in the same way. The
// test therefore compares branch, transport, Request-URI, From and To with the INVITE instead of
// with a dialog.
TEST_F(CallDialogRequestTest, CancelAndErrorAckMatchTheInviteAndFollowItsTransport) {
  struct Case {
    const char* name;
    int mno;
    std::string inviteTransport;  // what the INVITE went over
    std::string expected;
  };
  const Case cases[] = {
      {"small CANCEL of a TCP INVITE", 7, "TCP", "TCP"},
      {"UDP INVITE", 7, "UDP", "UDP"},
      {"Korean carrier", 5, "UDP", "UDP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = CallProfile(c.mno);
    p->mTransType.clear();
    // A large body takes the INVITE over TCP, a small one leaves it on UDP.
    p->mMss = c.inviteTransport == "TCP" ? 300 : 1300;
    auto invite = OurInvite(p);
    // Confirms the starting condition. If the INVITE had not gone over the intended transport, the
    // comparisons below would say nothing about following it.
    ASSERT_EQ(Text(invite->header(resip::h_Vias).front().transport()), c.inviteTransport);
    // The limit goes back up before the CANCEL is built. With 1300 a small CANCEL would stay on
    // UDP by its own size, so TCP in the first row can only come from the INVITE.
    p->mMss = 1300;
    Reason reason("SIP", 487, "Request Terminated", 0);
    resip::SipMessage cancel;
    ASSERT_EQ(p->mCallMsgCreator->MakeCancel(&cancel, invite.get(), nullptr, &reason, nullptr), 0);
    const std::string wire = Keep(cancel);
    EXPECT_EQ(wire.rfind("CANCEL " + std::string(kTarget) + " SIP/2.0\r\n", 0), 0u) << wire;
    EXPECT_EQ(TopBranch(cancel), TopBranch(*invite));
    EXPECT_EQ(Text(cancel.header(resip::h_Vias).front().transport()), c.expected);
    EXPECT_EQ(Line(wire, "CSeq"), "1 CANCEL") << wire;
    // The To has no tag because the INVITE had none, and a CANCEL repeats that header unchanged
    // even if a provisional response has since named a peer tag.
    EXPECT_EQ(Line(wire, "To"), "<" + std::string(kTarget) + ">") << wire;
    EXPECT_EQ(Line(wire, "From"), Line(Encode(*invite), "From")) << wire;
    EXPECT_EQ(Line(wire, "Reason"), "SIP;cause=487;text=\"Request Terminated\"") << wire;
    const bool korea = c.mno == 5;
    EXPECT_EQ(Has(wire, "P-Preferred-Identity"), !korea) << wire;
    EXPECT_EQ(Has(wire, "Allow"), !korea) << wire;

    // The ACK of the 487 that follows belongs to the same transaction: same way too.
    auto dialog = Dialog();
    resip::SipMessage ack;
    ASSERT_EQ(p->mCallMsgCreator->MakeAck(&ack, dialog.get(), invite.get(), false), 0);
    Keep(ack);
    EXPECT_EQ(Text(ack.header(resip::h_Vias).front().transport()), c.expected);
  }
}

// Covers how the Reason record becomes a header, and how carrier 4 adds headers of its own or
// replaces the Reason, depending on protocol and cause.
TEST_F(CallDialogRequestTest, ByeCarriesTheReasonAndTheCarrierCauseHeaders) {
  struct Case {
    const char* name;
    int mno;
    // The owned pointer makes Case movable but not copyable. The rows are therefore pushed one by
    // one, since a braced initializer list for the vector would need copies.
    std::unique_ptr<Reason> reason;
    std::vector<std::pair<const char*, std::string>> expect;
  };
  std::vector<Case> cases;
  cases.push_back({"no reason", 7, nullptr, {{"Reason", ""}}});
  cases.push_back({"Q.850 with text", 7, std::make_unique<Reason>("Q.850", 16, "Normal", 0),
                   {{"Reason", "Q.850;cause=16;text=\"Normal\""}}});
  // With cause 0 and an empty text neither parameter is written, and the header is reduced to the
  // protocol name.
  cases.push_back({"cause 0 writes no cause", 7, std::make_unique<Reason>("SIP", 0, "", 0),
                   {{"Reason", "SIP"}}});
  // Extra parameters follow the text exactly as stored, joined by semicolons, so each entry must
  // already have the name=value form.
  cases.push_back({"extra parameters", 7,
                   std::make_unique<Reason>("USER", 101, "User triggered",
                                            std::vector<std::string>{"fc=9501"}, 0),
                   {{"Reason", "USER;cause=101;text=\"User triggered\";fc=9501"}}});
  // For carrier 4, cause 200 with SIP suppresses the Reason header and sends P-SKT-CC-Info
  // instead. The next row keeps its Reason and adds a cause header, so the two carrier headers are
  // chosen separately.
  cases.push_back({"carrier 4 joined a conference", 4,
                   std::make_unique<Reason>("SIP", 200, "", 0),
                   {{"Reason", ""}, {"P-SKT-CC-Info", "v_cc"}, {"P-SKT-BYE-CAUSE", ""}}});
  cases.push_back({"carrier 4 lost RTP", 4,
                   std::make_unique<Reason>("RTP", 102, "RTP-RTCP Timeout", 0),
                   {{"Reason", "RTP;cause=102;text=\"RTP-RTCP Timeout\""},
                    {"P-SKT-BYE-CAUSE", "no_rtp"},
                    {"P-Preferred-Service", "urn:urn-7:3gpp-service.ims.icsi.mmtel"}}});
  cases.push_back({"carrier 4 ends normally", 4, std::make_unique<Reason>("Q.850", 16, "", 0),
                   {{"P-SKT-BYE-CAUSE", "normal"}, {"P-SKT-CC-Info", ""}}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = CallProfile(c.mno);
    auto dialog = Dialog();
    resip::SipMessage bye;
    ASSERT_EQ(p->mCallMsgCreator->MakeBye(&bye, dialog.get(), c.reason.get()), 0);
    const std::string wire = Keep(bye);
    EXPECT_EQ(wire.rfind("BYE sip:peer@10.0.0.9:5060 SIP/2.0\r\n", 0), 0u) << wire;
    // No CSeq increase precedes this BYE, so it goes out with the dialog's starting value of 2.
    EXPECT_EQ(Line(wire, "CSeq"), "2 BYE") << wire;
    EXPECT_FALSE(Has(wire, "Contact")) << wire;
    for (const auto& [name, value] : c.expect) {
      EXPECT_EQ(Line(wire, name), value) << name << "\n" << wire;
    }
  }
}

// Carrier 58, and carrier 61 in conformance mode, identify the emergency caller by the IMEI as the
// user part. Carrier 7 keeps the registered identity under the same conditions.
TEST_F(CallDialogRequestTest, EmergencyByeNamesTheDeviceForItsCarriers) {
  struct Case {
    int mno;
    bool gcf;
    const char* ppi;
  };
  const Case cases[] = {
      {58, false, "<sip:356938035643809@10.0.0.5>"},
      {61, true, "<sip:356938035643809@10.0.0.5>"},
      {7, false, "<sip:user@ims.example.net>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mno);
    UaFields fields;
    fields.gcfMode = c.gcf;
    fields.ipsec = c.gcf;
    ImsUserProfile* p = CallProfile(c.mno, fields);
    mConfig.mImei = "356938035643809";
    // Building an emergency INVITE normally sets this flag. No INVITE is built here, so it is set
    // by hand to mark the call as an emergency one.
    p->mUseCallPcscfList = true;
    auto dialog = Dialog();
    resip::SipMessage bye;
    ASSERT_EQ(p->mCallMsgCreator->MakeBye(&bye, dialog.get(), nullptr), 0);
    const std::string wire = Keep(bye);
    EXPECT_EQ(Line(wire, "P-Preferred-Identity"), c.ppi) << wire;
    // Checked only where the security agreement is switched on, because ipsec follows gcf in this
    // table.
    if (c.gcf) {
      EXPECT_FALSE(Has(wire, "Proxy-Require")) << wire;
    }
  }
}

// Info-Package depends on the USSD call type, whereas Accept and Content-Type appear only when
// there are contents to send. Without a record the SDP, if given, becomes the body, and the
// Content-Disposition is expected in both of those rows.
TEST_F(CallDialogRequestTest, InfoCarriesTheUssdPackageOrTheSdp) {
  struct Case {
    const char* name;
    int callType;
    bool contents;
    bool withInfo;
    bool sdp;
    std::vector<std::pair<const char*, std::string>> expect;
  };
  const Case cases[] = {
      {"USSD with contents", 12, true, true, false,
       {{"Accept", "application/vnd.3gpp.ussd+xml"},
        {"Content-Type", "application/vnd.3gpp.ussd+xml"},
        {"Info-Package", "g.3gpp.ussd"},
        {"Content-Disposition", "Info-Package"}}},
      {"USSD without contents", 12, false, true, false,
       {{"Accept", ""}, {"Info-Package", "g.3gpp.ussd"}, {"Content-Type", ""}}},
      {"no record, no SDP", 1, false, false, false,
       {{"Content-Disposition", "Info-Package"}, {"Content-Type", ""}, {"Info-Package", ""}}},
      {"no record, SDP", 1, false, false, true,
       {{"Content-Type", "application/sdp"}, {"Content-Disposition", "Info-Package"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = CallProfile(7);
    auto dialog = Dialog();
    CallSendInfo info(132, 0, 1, c.callType, 0,
                      c.contents ? std::make_unique<AdditionalContents>(
                                       "application/vnd.3gpp.ussd+xml",
                                       "<?xml version=\"1.0\"?><ussd-data><ussd-string>1"
                                       "</ussd-string></ussd-data>")
                                 : nullptr);
    auto sdp = Offer();
    resip::SipMessage msg;
    ASSERT_EQ(p->mCallMsgCreator->MakeInfo(&msg, dialog.get(), c.withInfo ? &info : nullptr,
                                           c.sdp ? sdp.get() : nullptr),
              0);
    const std::string wire = Keep(msg);
    EXPECT_EQ(wire.rfind("INFO sip:peer@10.0.0.9:5060 SIP/2.0\r\n", 0), 0u) << wire;
    for (const auto& [name, value] : c.expect) {
      EXPECT_EQ(Line(wire, name), value) << name << "\n" << wire;
    }
  }
}

TEST_F(CallDialogRequestTest, RequestsWithoutTheirInputsSendNothing) {
  ImsUserProfile* p = CallProfile(7);
  CallMsgCreator& creator = *p->mCallMsgCreator;
  auto invite = OurInvite(p);
  auto reliable = Answer(*invite, 183, "RSeq: 1\n");
  auto unreliable = Answer(*invite, 183);
  // Has a Call-ID and the peer's tag but no remote Contact, which leaves no address for the
  // Request-URI of a request inside the dialog.
  auto noContact = std::make_unique<CallDialog>();
  noContact->SetCallId(CallIdOf("call-1@10.0.0.1"));
  noContact->SetRemoteTag("peer-tag");
  auto dialog = Dialog();
  // A copy is stripped of its Via, so the rows that use the INVITE itself still have a complete
  // one. Without a Via there is no branch to take over for a CANCEL or an error ACK.
  resip::SipMessage viaLess(*invite);
  viaLess.remove(resip::h_Vias);
  struct Case {
    const char* name;
    // Each row wraps one creator call behind the same signature. The lambdas capture the locals
    // above by reference, so those objects must stay alive until the loop has finished.
    std::function<int(resip::SipMessage*)> make;
  };
  const Case cases[] = {
      {"PRACK without remote Contact",
       [&](resip::SipMessage* out) {
         return creator.MakePrack(out, noContact.get(), reliable.get(), invite.get(), nullptr);
       }},
      {"PRACK of an unreliable response",
       [&](resip::SipMessage* out) {
         return creator.MakePrack(out, dialog.get(), unreliable.get(), invite.get(), nullptr);
       }},
      {"UPDATE without remote Contact",
       [&](resip::SipMessage* out) {
         return creator.MakeUpdate(out, nullptr, noContact.get(), nullptr);
       }},
      {"BYE without remote Contact",
       [&](resip::SipMessage* out) { return creator.MakeBye(out, noContact.get(), nullptr); }},
      {"BYE without dialog",
       [&](resip::SipMessage* out) { return creator.MakeBye(out, nullptr, nullptr); }},
      {"INFO without remote Contact",
       [&](resip::SipMessage* out) {
         return creator.MakeInfo(out, noContact.get(), nullptr, nullptr);
       }},
      {"ACK of an error without Via",
       [&](resip::SipMessage* out) { return creator.MakeAck(out, dialog.get(), &viaLess, false); }},
      {"CANCEL of an INVITE without Via",
       [&](resip::SipMessage* out) {
         return creator.MakeCancel(out, &viaLess, nullptr, nullptr, nullptr);
       }},
      {"CANCEL of a response",
       [&](resip::SipMessage* out) {
         return creator.MakeCancel(out, reliable.get(), nullptr, nullptr, nullptr);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new message for each row, so that a start line left by one call cannot be blamed on the
    // next.
    resip::SipMessage out;
    EXPECT_EQ(c.make(&out), -1);
    // Neither kind of start line may be present: a refusal has to come before anything is written
    // to the caller's message.
    EXPECT_FALSE(out.isRequest() || out.isResponse());
  }
}

}  // namespace
