// A SIP message the host wrote for a dialog of its own, completed for sending: the host's
// headers stay, a request gets the device's own Via, the current access network, route,
// identity and security agreement tags, and the Contact says where the device is reached.
#include "resip/stack/ExtensionHeader.h"
#include "tests/msgcreator/BuilderFixture.h"

namespace {

using namespace buildertest;

class HostDialogTest : public BuilderTest {
 protected:
  // The host's message through the builder; "" when the build fails.
  std::string Complete(ImsUserProfile* p, const std::string& text,
                       resip::SipMessage* related = nullptr, resip::SipMessage* out = nullptr) {
    auto host = Received(text);
    EXPECT_TRUE(host) << text;
    if (!host) return "";
    SipMessageBuilder b(p, nullptr, related);
    b.DizSipDialogSetBody(host.get());
    resip::SipMessage local;
    resip::SipMessage& msg = out ? *out : local;
    if (b.DizSipDialogBuild(&msg) != 0) return "";
    return Keep(msg);
  }
};

const char* const kHostInvite =
    "INVITE sip:peer@ims.example.net SIP/2.0\n"
    "Via: SIP/2.0/UDP 192.168.7.7:5555;branch=z9hG4bKhost1\n"
    "Max-Forwards: 70\n"
    "From: <sip:user@ims.example.net>;tag=host-tag\n"
    "To: <sip:peer@ims.example.net>\n"
    "Call-ID: host-call-1\n"
    "CSeq: 11 INVITE\n"
    "P-Access-Network-Info: 3GPP-UTRAN-TDD;utran-cell-id-3gpp=old\n"
    "P-Last-Access-Network-Info: 3GPP-UTRAN-TDD;utran-cell-id-3gpp=older\n"
    "X-Host-Header: kept\n"
    "Content-Length: 0\n\n";

TEST_F(HostDialogTest, RequestsLeaveWithTheDevicesViaAndCurrentAccessNetwork) {
  struct Case {
    const char* method;
    bool ipsec;
    bool ownVia;     // the device's Via replaces the host's
    bool pani;       // the current access network is written
    bool contact;    // a Contact is made when the host wrote none
  };
  const Case cases[] = {
      {"INVITE", false, true, true, true},   {"INVITE", true, true, true, true},
      {"BYE", true, true, true, false},      {"MESSAGE", false, true, true, false},
      {"ACK", false, true, false, false},    {"CANCEL", true, false, false, false},
      {"OPTIONS", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + (c.ipsec ? " IPsec" : ""));
    UaFields f;
    f.ipsec = c.ipsec;
    ImsUserProfile* p = Profile(f);
    std::string text = kHostInvite;
    for (const std::string from : {"INVITE sip", "CSeq: 11 INVITE"}) {
      const size_t at = text.find(from);
      text.replace(at, from.size(),
                   from == "INVITE sip" ? std::string(c.method) + " sip"
                                        : std::string("CSeq: 11 ") + c.method);
    }
    resip::SipMessage out;
    const std::string wire = Complete(p, text, nullptr, &out);
    ASSERT_FALSE(wire.empty());
    ASSERT_EQ(out.header(resip::h_Vias).size(), 1u);
    const resip::Via& via = out.header(resip::h_Vias).front();
    if (c.ownVia) {
      EXPECT_EQ(via.sentHost(), "10.0.0.5");
      EXPECT_EQ(via.sentPort(), 5070);
      EXPECT_NE(via.param(resip::p_branch).getTransactionId(), "host1");
    } else {
      EXPECT_EQ(via.sentHost(), "192.168.7.7");
      EXPECT_EQ(via.param(resip::p_branch).getTransactionId(), "host1");
    }
    EXPECT_EQ(Line(wire, "P-Access-Network-Info"), c.pani ? "3GPP-E-UTRAN-FDD" : "");
    EXPECT_FALSE(Has(wire, "P-Last-Access-Network-Info"));
    EXPECT_EQ(Has(wire, "Contact"), c.contact);
    // The host's own headers stay as it wrote them.
    EXPECT_EQ(Line(wire, "X-Host-Header"), "kept");
    EXPECT_EQ(Line(wire, "Call-ID"), "host-call-1");
    EXPECT_EQ(out.header(resip::h_CSeq).sequence(), 11u);
    EXPECT_EQ(Line(wire, "From"), "<sip:user@ims.example.net>;tag=host-tag");
    EXPECT_EQ(Line(wire, "Route"), "<sip:10.0.0.1:5062;lr>");
    EXPECT_EQ(Line(wire, "P-Preferred-Identity"), "<sip:user@ims.example.net>");
    // Unlike the common build: no Allow, User-Agent or Max-Forwards of its own.
    EXPECT_FALSE(Has(wire, "Allow"));
    EXPECT_FALSE(Has(wire, "User-Agent"));
    // sec-agree for every method, CANCEL and BYE included.
    EXPECT_EQ(Line(wire, "Require"), c.ipsec ? "sec-agree" : "");
    EXPECT_EQ(Line(wire, "Proxy-Require"), c.ipsec ? "sec-agree" : "");
    EXPECT_EQ(Line(wire, "Supported"), c.ipsec ? "sec-agree" : "");
    EXPECT_EQ(out.getInterfaceName(), "lo");
    EXPECT_EQ(out.getClientPort(), static_cast<int>(p->mPortForSip));
    EXPECT_EQ(out.getSipTimer().TimerF(), 32000u);
  }
}

// The host's Contact keeps its user part and parameters; where the device is reached is the
// device's own address and instance, never the peer's Contact of the related request.
TEST_F(HostDialogTest, HostContactNamesTheDeviceNotThePeer) {
  ImsUserProfile* p = Profile();
  auto received = Received(kInvite);  // the peer's INVITE, Contact sip:peer@10.0.0.9:5060
  ASSERT_TRUE(received);
  for (resip::SipMessage* related : {received.get(), static_cast<resip::SipMessage*>(nullptr)}) {
    SCOPED_TRACE(related ? "with the peer's request" : "no related request");
    resip::SipMessage out;
    const std::string wire = Complete(
        p,
        "SIP/2.0 200 OK\n"
        "Via: SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKpeer1\n"
        "From: \"Peer\" <sip:peer@ims.example.net>;tag=peer-tag\n"
        "To: <sip:user@ims.example.net>;tag=host-answer\n"
        "Call-ID: call-1@10.0.0.1\n"
        "CSeq: 7 INVITE\n"
        "Contact: <sip:hostapp@192.168.7.7:9999;transport=tcp>;+sip.instance=\"<urn:host>\""
        ";expires=60\n"
        "Content-Length: 0\n\n",
        related, &out);
    ASSERT_FALSE(wire.empty());
    const resip::NameAddr& contact = out.header(resip::h_Contacts).front();
    EXPECT_EQ(contact.uri().user(), "hostapp");
    EXPECT_EQ(contact.uri().host(), "10.0.0.5");
    EXPECT_EQ(contact.uri().port(), 5070);
    const std::string line = Line(wire, "Contact");
    EXPECT_NE(line.find("transport=tcp"), std::string::npos) << line;
    EXPECT_NE(line.find("expires=60"), std::string::npos) << line;
    EXPECT_NE(line.find("+sip.instance=\"<urn:gsma:imei:1>\""), std::string::npos) << line;
    EXPECT_EQ(line.find("10.0.0.9"), std::string::npos) << line;
    EXPECT_EQ(line.find("urn:host"), std::string::npos) << line;
    // A response keeps the Via it answers and gets no identity or route of a request.
    EXPECT_EQ(Line(wire, "Via"), "SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKpeer1");
    EXPECT_FALSE(Has(wire, "Route"));
    EXPECT_FALSE(Has(wire, "P-Preferred-Identity"));
    EXPECT_EQ(Line(wire, "P-Access-Network-Info"), "3GPP-E-UTRAN-FDD");
  }
}

TEST_F(HostDialogTest, ContactMadeForTheHostCarriesOnlyTheHostsTags) {
  ImsUserProfile* p = Profile();
  p->mFeatureList = {5, 6};  // the profile's own MMTel tags stay out of the host's dialog
  p->mThirdPartyFeatureTags = {"+g.host.app=\"chat\""};
  const std::string wire = Complete(p,
                                    "OPTIONS sip:peer@ims.example.net SIP/2.0\n"
                                    "From: <sip:user@ims.example.net>;tag=o1\n"
                                    "To: <sip:peer@ims.example.net>\n"
                                    "Call-ID: opt-1\n"
                                    "CSeq: 1 OPTIONS\n"
                                    "Content-Length: 0\n\n");
  ASSERT_FALSE(wire.empty());
  const std::string contact = Line(wire, "Contact");
  EXPECT_NE(contact.find("<sip:user@10.0.0.5:5070>"), std::string::npos) << contact;
  EXPECT_NE(contact.find("+g.host.app=\"chat\""), std::string::npos) << contact;
  EXPECT_EQ(contact.find("mmtel"), std::string::npos) << contact;
  EXPECT_EQ(contact.find("video"), std::string::npos) << contact;
}

TEST_F(HostDialogTest, AddressingFromTheRelatedRequestOrTheProfile) {
  ImsUserProfile* p = Profile();
  auto inDialog = Received(
      "INFO sip:user@10.0.0.5:5070 SIP/2.0\n"
      "Via: SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKpeer9\n"
      "Route: <sip:10.0.0.1:5062;lr>, <sip:scscf.example.net;lr>\n"
      "From: <sip:peer@ims.example.net>;tag=peer-tag\n"
      "To: <sip:user@ims.example.net>;tag=dev-tag\n"
      "Call-ID: dlg-1\n"
      "CSeq: 4 INFO\n"
      "Content-Length: 0\n\n");
  ASSERT_TRUE(inDialog);
  // Host request without tags, route or Call-ID of its own: tags and route come from the
  // related request.
  resip::SipMessage out;
  std::string wire = Complete(p,
                              "INFO sip:peer@10.0.0.9 SIP/2.0\n"
                              "From: <sip:user@ims.example.net>\n"
                              "To: <sip:peer@ims.example.net>\n"
                              "CSeq: 5 INFO\n"
                              "Content-Length: 0\n\n",
                              inDialog.get(), &out);
  ASSERT_FALSE(wire.empty());
  EXPECT_EQ(out.header(resip::h_To).param(resip::p_tag), "dev-tag");
  EXPECT_EQ(out.header(resip::h_From).param(resip::p_tag), "peer-tag");
  EXPECT_EQ(Line(wire, "Route"), "<sip:10.0.0.1:5062;lr>, <sip:scscf.example.net;lr>");
  EXPECT_NE(Line(wire, "Call-ID").find("@10.0.0.5"), std::string::npos);

  // Nothing to go by: the profile's identity, a new From tag.
  wire = Complete(p,
                  "MESSAGE sip:peer@ims.example.net SIP/2.0\n"
                  "CSeq: 1 MESSAGE\n"
                  "Content-Length: 0\n\n",
                  nullptr, &out);
  ASSERT_FALSE(wire.empty());
  EXPECT_EQ(out.header(resip::h_To).uri().getAor(false), "user@ims.example.net");
  EXPECT_FALSE(out.header(resip::h_To).exists(resip::p_tag));
  EXPECT_EQ(out.header(resip::h_From).uri().getAor(false), "user@ims.example.net");
  EXPECT_FALSE(out.header(resip::h_From).param(resip::p_tag).empty());

  // A host REGISTER: identity yes, route no, and the Via keep of IPv4.
  wire = Complete(p,
                  "REGISTER sip:ims.example.net SIP/2.0\n"
                  "From: <sip:user@ims.example.net>;tag=r1\n"
                  "To: <sip:user@ims.example.net>\n"
                  "Call-ID: reg-host\n"
                  "CSeq: 3 REGISTER\n"
                  "Content-Length: 0\n\n");
  ASSERT_FALSE(wire.empty());
  EXPECT_EQ(Line(wire, "P-Preferred-Identity"), "<sip:user@ims.example.net>");
  EXPECT_FALSE(Has(wire, "Route"));
  EXPECT_NE(Line(wire, "Via").find(";keep"), std::string::npos);
}

TEST_F(HostDialogTest, NothingBuiltWithoutAMessageToComplete) {
  ImsUserProfile* p = Profile();
  SipMessageBuilder none(p, nullptr, nullptr);
  none.DizSipDialogSetBody(nullptr);
  resip::SipMessage out;
  EXPECT_EQ(none.DizSipDialogBuild(&out), -1);
  EXPECT_FALSE(out.isRequest() || out.isResponse());

  // A response with no Via and no request it answers cannot be sent anywhere.
  auto orphan = Received(
      "SIP/2.0 200 OK\n"
      "From: <sip:peer@ims.example.net>;tag=a\n"
      "To: <sip:user@ims.example.net>;tag=b\n"
      "Call-ID: c-9\n"
      "CSeq: 1 MESSAGE\n"
      "Content-Length: 0\n\n");
  ASSERT_TRUE(orphan);
  SipMessageBuilder b(p, nullptr, nullptr);
  b.DizSipDialogSetBody(orphan.get());
  EXPECT_EQ(b.DizSipDialogBuild(&out), -1);
  EXPECT_FALSE(out.isRequest() || out.isResponse());
  SipMessageBuilder nowhere(p, nullptr, nullptr);
  nowhere.DizSipDialogSetBody(orphan.get());
  EXPECT_EQ(nowhere.DizSipDialogBuild(nullptr), -1);
}

}  // namespace
