// The answer MESSAGE to an end-user confirmation request, the host's own SIP dialog messages
// completed for sending with their transport, and the 480 to a request of such a dialog.
#include <string>

#include "msgcreator/EucMsgCreator.h"
#include "msgcreator/SipDialogMsgCreator.h"
#include "tests/msgcreator/BuilderFixture.h"

namespace {

using namespace buildertest;

const char* const kTarget = "sip:eucr@ims.example.net";

std::string Body(const std::string& wire) {
  const size_t at = wire.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : wire.substr(at + 4);
}

std::string ViaTransport(const resip::SipMessage& msg) {
  const resip::Data& t = msg.header(resip::h_Vias).front().transport();
  return std::string(t.data(), t.size());
}

class ConfirmationCreatorTest : public BuilderTest {
 protected:
  // A profile whose transport follows the size rule: no configured transport, MSS 1472.
  ImsUserProfile* SizeRuled() {
    ImsUserProfile* p = Profile();
    p->mTransType.clear();
    p->mMss = 1472;
    return p;
  }
};

TEST_F(ConfirmationCreatorTest, AnswerGoesToTheTargetWithItsBody) {
  ImsUserProfile* p = SizeRuled();
  std::string xml = "<?xml version=\"1.0\"?><EUCResponse>";
  const std::string end = "</EUCResponse>";
  xml += std::string(300 - xml.size() - end.size(), 'a') + end;
  ASSERT_EQ(xml.size(), 300u);
  resip::SipMessage out;
  ASSERT_EQ(p->mEucMsgCreator->MakeMessage(&out, kTarget, xml), 0);
  const std::string wire = Keep(out);
  EXPECT_EQ(wire.rfind(std::string("MESSAGE ") + kTarget + " SIP/2.0\r\n", 0), 0u) << wire;
  EXPECT_EQ(Line(wire, "To"), std::string("<") + kTarget + ">");
  EXPECT_EQ(Line(wire, "Content-Type"), "application/end-user-confirmation-response+xml");
  EXPECT_EQ(Line(wire, "Content-Length"), std::to_string(xml.size()));
  EXPECT_EQ(Body(wire), xml);
  EXPECT_TRUE(Has(wire, "From"));
  EXPECT_TRUE(Has(wire, "Call-ID"));
  EXPECT_TRUE(Has(wire, "P-Preferred-Identity"));
  EXPECT_EQ(ViaTransport(out), "UDP");
}

TEST_F(ConfirmationCreatorTest, TransportIsMeasuredForEveryAnswer) {
  ImsUserProfile* p = SizeRuled();
  struct Step {
    size_t bodySize;
    const char* transport;
  };
  // The rule is forced: a small answer after a large one goes back to UDP.
  const Step steps[] = {{300, "UDP"}, {2000, "TCP"}, {300, "UDP"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.bodySize);
    resip::SipMessage out;
    ASSERT_EQ(p->mEucMsgCreator->MakeMessage(&out, kTarget, std::string(s.bodySize, 'x')), 0);
    Keep(out);
    EXPECT_EQ(ViaTransport(out), s.transport);
  }
}

TEST_F(ConfirmationCreatorTest, TargetThatIsNoUriSendsNothing) {
  ImsUserProfile* p = Profile();
  for (const std::string& target : {std::string(""), std::string("sip:a@b\r\nX-Evil: 1")}) {
    SCOPED_TRACE(target);
    resip::SipMessage out;
    EXPECT_EQ(p->mEucMsgCreator->MakeMessage(&out, target, "<x/>"), -1);
    EXPECT_FALSE(out.isRequest() || out.isResponse());
  }
}

const char* const kReceivedInvite =
    "INVITE sip:user@10.0.0.5:5070 SIP/2.0\n"
    "Via: SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKinv9\n"
    "Max-Forwards: 69\n"
    "From: <sip:peer@ims.example.net>;tag=peer-tag\n"
    "To: <sip:user@ims.example.net>\n"
    "Call-ID: host-dialog-9@10.0.0.1\n"
    "CSeq: 4 INVITE\n"
    "Contact: <sip:peer@10.0.0.9>\n"
    "Content-Length: 0\n\n";

TEST_F(ConfirmationCreatorTest, HostMessagesTakeTheSizeRuleExceptCancel) {
  struct Case {
    const char* name;
    std::string text;
    bool related;               // answers the received INVITE
    resip::MethodTypes method;  // whose transport memory the rule writes
    bool measured;
  };
  const std::string head = "Via: SIP/2.0/UDP 192.168.7.7:5555;branch=z9hG4bKhost2\n"
                           "Max-Forwards: 70\n"
                           "From: <sip:user@ims.example.net>;tag=host-tag\n"
                           "To: <sip:peer@ims.example.net>;tag=peer-tag\n"
                           "Call-ID: host-dialog-9@10.0.0.1\n";
  const Case cases[] = {
      {"BYE", "BYE sip:peer@10.0.0.9 SIP/2.0\n" + head + "CSeq: 12 BYE\nContent-Length: 0\n\n",
       false, resip::BYE, true},
      {"CANCEL", "CANCEL sip:peer@10.0.0.9 SIP/2.0\n" + head + "CSeq: 11 CANCEL\nContent-Length: 0\n\n",
       false, resip::CANCEL, false},
      {"response to the INVITE",
       "SIP/2.0 486 Busy Here\n"
       "Via: SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKinv9\n"
       "From: <sip:peer@ims.example.net>;tag=peer-tag\n"
       "To: <sip:user@ims.example.net>;tag=host-tag\n"
       "Call-ID: host-dialog-9@10.0.0.1\n"
       "CSeq: 4 INVITE\n"
       "Content-Length: 0\n\n",
       true, resip::INVITE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UaFields f;
    f.transType = "";
    ImsUserProfile* p = Profile(f);
    auto host = Received(c.text);
    auto invite = Received(kReceivedInvite);
    ASSERT_TRUE(host && invite);
    resip::SipMessage out;
    ASSERT_EQ(p->mSipDialogMsgCreator->MakeSipDialogSendSip(c.related ? invite.get() : nullptr,
                                                           &out, host.get()),
              0);
    Keep(out);
    EXPECT_EQ(out.isResponse(), c.related);
    EXPECT_EQ(p->mSipDialogMsgCreator->GetTransType(c.method), c.measured ? "UDP" : "");
  }
}

TEST_F(ConfirmationCreatorTest, UndeliverableRequestIsAnswered480) {
  UaFields f;
  f.transType = "";
  ImsUserProfile* p = Profile(f);
  auto message = Received(
      "MESSAGE sip:user@10.0.0.5:5070 SIP/2.0\n"
      "Via: SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKm480\n"
      "Max-Forwards: 69\n"
      "From: <sip:peer@ims.example.net>;tag=peer-tag\n"
      "To: <sip:user@ims.example.net>\n"
      "Call-ID: host-dialog-480@10.0.0.1\n"
      "CSeq: 2 MESSAGE\n"
      "Content-Type: text/plain\n"
      "Content-Length: 2\n\nhi");
  ASSERT_TRUE(message);
  resip::SipMessage out;
  ASSERT_EQ(p->mSipDialogMsgCreator->Make480ErrorResponse(message.get(), &out), 0);
  const std::string wire = Keep(out);
  EXPECT_EQ(wire.rfind("SIP/2.0 480 Temporarily Unavailable\r\n", 0), 0u) << wire;
  EXPECT_EQ(out.header(resip::h_Vias).front().param(resip::p_branch).getTransactionId(), "m480");
  EXPECT_EQ(Line(wire, "CSeq"), "2 MESSAGE");
  EXPECT_EQ(p->mSipDialogMsgCreator->GetTransType(resip::MESSAGE), "UDP");

  resip::SipMessage none;
  EXPECT_EQ(p->mSipDialogMsgCreator->Make480ErrorResponse(nullptr, &none), -1);
  EXPECT_FALSE(none.isRequest() || none.isResponse());
}

}  // namespace
