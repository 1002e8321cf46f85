// Build on requests: which headers each method gets by carrier and profile flag, where the
// addressing headers come from (profile, dialog, related request), and the send attributes
// and timers every message carries.
#include "tests/msgcreator/BuilderFixture.h"

namespace {

using namespace buildertest;

// Same methods in the same order as mAllowList in the fixture, joined by ", ". The rows compare
// the entire header value, so a method added to or moved in one list has to change in the other.
const char* const kAllow =
    "INVITE, ACK, OPTIONS, CANCEL, BYE, UPDATE, INFO, REFER, NOTIFY, MESSAGE, PRACK";

// Each row builds one request outside any dialog from a fresh profile, so headers can depend only
// on the method, the carrier number and the flags of that row.
TEST_F(BuilderTest, RequestHeadersByMethodCarrierAndFlags) {
  struct Case {
    const char* name;
    resip::MethodTypes method;
    int mno;
    bool ipsec;
    // Set on one BYE row only. The BYE row before it has the same IPsec setting without this flag
    // and expects Require and Proxy-Require, so the two rows together pin the exception.
    bool callPcscfEmergencyGcf;  // the emergency BYE over the call's own P-CSCF list
    // An entry with ": " in it demands that exact value, an entry without it only that the header
    // is there. "Supported: sec-agree" is split into name and value, "Contact" is just looked up.
    std::vector<std::string> present;
    // Bare names only. Has() matches from the start of a line, so "Require" is not satisfied by a
    // Proxy-Require line, and both must be listed where neither may appear.
    std::vector<std::string> absent;
  } cases[] = {
      {"REGISTER: no Route, no P-Preferred-Identity, Allow, keep",
       resip::REGISTER, 0, false, false,
       {"Allow: " + std::string(kAllow), "Contact", "Authorization"},
       {"Route", "P-Preferred-Identity", "Security-Client", "Require", "Session-ID"}},
      {"REGISTER of a Korean carrier: no Allow", resip::REGISTER, 5, false, false,
       {"Contact"}, {"Allow", "Route"}},
      {"REGISTER of carrier 35: Route from the P-CSCF", resip::REGISTER, 35, false, false,
       {"Route: <sip:10.0.0.1:5062;lr>"}, {"Session-ID"}},
      {"REGISTER with IPsec: Security-Client and sec-agree everywhere", resip::REGISTER, 0, true,
       false,
       {"Security-Client", "Supported: sec-agree", "Require: sec-agree",
        "Proxy-Require: sec-agree"},
       {}},
      {"INVITE: Route, Allow, P-Preferred-Identity, Contact", resip::INVITE, 0, false, false,
       {"Route: <sip:10.0.0.1:5062;lr>", "Allow: " + std::string(kAllow),
        "P-Preferred-Identity: <sip:user@ims.example.net>", "Contact"},
       {"Authorization", "Security-Client", "Supported"}},
      {"INVITE of carrier 35 gets a Session-ID", resip::INVITE, 35, false, false,
       {"Session-ID"}, {}},
      {"CANCEL with IPsec: Supported only, no Contact", resip::CANCEL, 0, true, false,
       {"Supported: sec-agree"}, {"Require", "Proxy-Require", "Contact"}},
      {"BYE with IPsec: sec-agree required", resip::BYE, 0, true, false,
       {"Supported: sec-agree", "Require: sec-agree", "Proxy-Require: sec-agree"}, {"Contact"}},
      {"emergency GCF BYE over the call's P-CSCFs: Supported only", resip::BYE, 0, true, true,
       {"Supported: sec-agree"}, {"Require", "Proxy-Require"}},
      {"ACK: no Contact", resip::ACK, 0, false, false, {"Route"}, {"Contact"}},
      {"MESSAGE: no Contact", resip::MESSAGE, 0, false, false, {"Route"}, {"Contact"}},
      {"PRACK: no Contact", resip::PRACK, 0, false, false, {"Route"}, {"Contact"}},
      {"OPTIONS keeps its Contact", resip::OPTIONS, 0, false, false, {"Contact"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UaFields f;
    // IPsec goes in through the record fields, before Profile() creates the profile from them; the
    // flags below are set on the finished profile.
    f.ipsec = c.ipsec;
    ImsUserProfile* p = Profile(f, c.mno);
    p->mLocalSessionId = "fixed";
    // All three are set together: the row covers an emergency call in GCF mode that uses the
    // call's own P-CSCF list, and says nothing about any one of them alone.
    if (c.callPcscfEmergencyGcf) {
      p->mUseCallPcscfList = true;
      p->mIsEmergency = true;
      p->mIsGcfMode = true;
    }
    SipMessageBuilder b(p, nullptr, nullptr);
    b.SetRequest(c.method, "sip:peer@ims.example.net", "", true);
    // A creator's Contact on a method that carries none is taken away all the same.
    b.GenerateContact(false);
    // Built() records a failure and returns "" when the build fails, so rows that only look for
    // absent headers cannot pass on an empty message unnoticed. It also keeps the wire form for
    // the lint in TearDown.
    const std::string wire = Built(b);
    for (const auto& line : c.present) {
      const size_t colon = line.find(": ");
      if (colon == std::string::npos) {
        EXPECT_TRUE(Has(wire, line)) << line << " missing in\n" << wire;
      } else {
        // Line() joins repeated headers with ", ", so a header written twice fails the comparison
        // as well.
        EXPECT_EQ(Line(wire, line.substr(0, colon)), line.substr(colon + 2)) << wire;
      }
    }
    for (const auto& name : c.absent) EXPECT_FALSE(Has(wire, name)) << name << " in\n" << wire;
  }
}

// With neither a dialog nor a related request, the identities, Call-ID, tag and sequence number
// have to come from the profile or be newly made.
TEST_F(BuilderTest, InitialRequestTakesItsAddressesFromTheProfile) {
  ImsUserProfile* p = Profile();
  resip::SipMessage msg;
  SipMessageBuilder b(p, nullptr, nullptr);
  // The URI carries a user, a port and a parameter on purpose: a REGISTER keeps only the domain of
  // it, as the request line below shows.
  b.SetRequest(resip::REGISTER, "sip:someone@ims.example.net:5070;transport=tcp", "", true);
  const std::string wire = Built(b, &msg);
  EXPECT_EQ(wire.substr(0, wire.find("\r\n")), "REGISTER sip:ims.example.net SIP/2.0");
  EXPECT_EQ(Line(wire, "To"), "\"Display\"<sip:user@ims.example.net>");
  const resip::NameAddr& from = msg.header(resip::h_From);
  EXPECT_EQ(from.uri().toString(), "sip:user@ims.example.net");
  // The tag is new for each message, so only its length can be checked. The To header must have
  // none, since no peer has answered yet.
  EXPECT_EQ(from.param(resip::p_tag).size(), 8u);
  EXPECT_FALSE(msg.header(resip::h_To).exists(resip::p_tag));
  const std::string callId = msg.header(resip::h_CallID).value().c_str();
  // Strictly longer than the suffix, so something must stand before the "@". The suffix is 9
  // characters long, which is the 9 used in the next check.
  EXPECT_GT(callId.size(), std::string("@10.0.0.5").size());
  EXPECT_EQ(callId.substr(callId.size() - 9), "@10.0.0.5");
  EXPECT_EQ(Line(wire, "CSeq"), "1 REGISTER");
  EXPECT_EQ(Line(wire, "Max-Forwards"), "70");
  EXPECT_EQ(Line(wire, "User-Agent"), "Zel-UA/1.0");
  EXPECT_EQ(Line(wire, "P-Access-Network-Info"), "3GPP-E-UTRAN-FDD");
  const std::string via = Line(wire, "Via");
  // rfind with position 0 is a starts-with test; the rest of the branch is not fixed. "UDP" is not
  // the builder's work: Keep() fills it into a Via whose transport is still empty.
  EXPECT_EQ(via.rfind("SIP/2.0/UDP 10.0.0.5:5070;branch=z9hG4bK", 0), 0u) << via;
  // ";rport;keep" is 11 characters, so this demands that both parameters come last and in this
  // order.
  EXPECT_EQ(via.substr(via.size() - 11), ";rport;keep") << via;

  // A second message of the same profile gets new identifiers.
  resip::SipMessage again;
  // A new builder on the same profile shows that Call-ID and From tag are made per message and not
  // kept in the profile.
  SipMessageBuilder b2(p, nullptr, nullptr);
  b2.SetRequest(resip::REGISTER, "sip:ims.example.net", "", true);
  Built(b2, &again);
  EXPECT_NE(again.header(resip::h_CallID).value(), msg.header(resip::h_CallID).value());
  EXPECT_NE(again.header(resip::h_From).param(resip::p_tag),
            msg.header(resip::h_From).param(resip::p_tag));
}

// The first row is the one that meets all three conditions; each other row breaks exactly one of
// them: the address type, the carrier or the method.
TEST_F(BuilderTest, ViaKeepOnlyOnIpv4RegisterOfOtherThanKoreanCarriers) {
  struct Case {
    const char* name;
    resip::MethodTypes method;
    int mno;
    const char* ipType;
    bool keep;
  } cases[] = {
      {"REGISTER over IPv4", resip::REGISTER, 0, "ipv4", true},
      {"REGISTER over IPv6", resip::REGISTER, 0, "ipv6", false},
      {"REGISTER of a Korean carrier", resip::REGISTER, 4, "ipv4", false},
      {"INVITE", resip::INVITE, 0, "ipv4", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = Profile(UaFields(), c.mno);
    p->mIpType = c.ipType;
    // The local address has to change along with the type, otherwise the Via would carry an IPv4
    // address in a profile marked as IPv6.
    if (std::string(c.ipType) == "ipv6") p->mLocalIpAddr = "2001:db8::5";
    SipMessageBuilder b(p, nullptr, nullptr);
    b.SetRequest(c.method, "sip:peer@ims.example.net", "", true);
    const std::string via = Line(Built(b), "Via");
    EXPECT_EQ(via.find(";keep") != std::string::npos, c.keep) << via;
  }
}

// The request URI is passed empty here, so target, addresses, tags, routes, Call-ID and sequence
// number must all be found in the dialog.
TEST_F(BuilderTest, InDialogRequestTakesTargetAddressesRoutesAndSequenceFromTheDialog) {
  ImsUserProfile* p = Profile();
  p->mServiceRoute.push_back(resip::NameAddr(resip::Data("<sip:scscf.ims.example.net;lr>")));
  BaseDialog dialog;
  dialog.SetRemoteNameAddr(resip::NameAddr(resip::Data("\"Peer\" <sip:peer@ims.example.net>")));
  dialog.SetRemoteTag("rt1");
  dialog.SetLocalNameAddr(resip::NameAddr(resip::Data("<sip:user@ims.example.net>")));
  dialog.SetLocalTag("lt1");
  BaseDialog::NameAddrs remote;
  // The remote Contact differs from the peer's public address in host and port, which lets the
  // request line show that the Contact is the target while To keeps the public address.
  remote.push_back(resip::NameAddr(resip::Data("<sip:peer@10.0.0.9:5066>")));
  dialog.SetRemoteContact(remote);
  BaseDialog::NameAddrs routes;
  routes.push_back(resip::NameAddr(resip::Data("<sip:10.0.0.1:5062;lr>")));
  routes.push_back(resip::NameAddr(resip::Data("<sip:scscf.ims.example.net;lr>")));
  dialog.SetRouteSet(routes);
  // The number is used as it stands: 12 here gives "12 BYE". The builder does not count up, so
  // whoever owns the dialog must have advanced it before the build.
  dialog.SetLocalCSeq(12);
  resip::CallID id;
  id.value() = "dialog-call@10.0.0.5";
  dialog.SetCallId(id);

  SipMessageBuilder b(p, &dialog, nullptr);
  b.SetRequest(resip::BYE, "", "", true);
  const std::string wire = Built(b);
  EXPECT_EQ(wire.substr(0, wire.find("\r\n")), "BYE sip:peer@10.0.0.9:5066 SIP/2.0");
  // The tag is stored apart from the address in the dialog and is joined to it only in the header.
  // The space after the display name is gone because the header is written anew from its parsed
  // form.
  EXPECT_EQ(Line(wire, "To"), "\"Peer\"<sip:peer@ims.example.net>;tag=rt1");
  EXPECT_EQ(Line(wire, "From"), "<sip:user@ims.example.net>;tag=lt1");
  EXPECT_EQ(Line(wire, "Route"), "<sip:10.0.0.1:5062;lr>, <sip:scscf.ims.example.net;lr>");
  EXPECT_EQ(Line(wire, "CSeq"), "12 BYE");
  EXPECT_EQ(Line(wire, "Call-ID"), "dialog-call@10.0.0.5");

  // Without a route set: the P-CSCF, then the Service-Route of the registration.
  BaseDialog bare;
  // The remote Contact is still needed in this second dialog: with an empty URI and no related
  // request, a dialog without one fails the build.
  bare.SetRemoteContact(remote);
  bare.SetRemoteNameAddr(dialog.GetRemoteNameAddr());
  bare.SetLocalNameAddr(dialog.GetLocalNameAddr());
  SipMessageBuilder b2(p, &bare, nullptr);
  b2.SetRequest(resip::INFO, "", "", true);
  const std::string second = Built(b2);
  EXPECT_EQ(Line(second, "Route"), "<sip:10.0.0.1:5062;lr>, <sip:scscf.ims.example.net;lr>");
  // This dialog was never given a local sequence number, and the request then goes out with 1.
  EXPECT_EQ(Line(second, "CSeq"), "1 INFO");
}

// The INVITE is passed as the related request and no dialog is given, which is how a CANCEL gets
// its headers from the request it cancels.
TEST_F(BuilderTest, RequestBasedOnAnEarlierOneCopiesItsDialogHeaders) {
  ImsUserProfile* p = Profile();
  auto invite = Received(
      "INVITE sip:peer@ims.example.net SIP/2.0\n"
      "Via: SIP/2.0/UDP 10.0.0.5:5070;branch=z9hG4bKour1\n"
      "Route: <sip:10.0.0.1:5062;lr>, <sip:orig@scscf.ims.example.net;lr>\n"
      "From: <sip:user@ims.example.net>;tag=our-tag\n"
      "To: <sip:peer@ims.example.net>\n"
      "Call-ID: inv-1@10.0.0.5\n"
      "CSeq: 4 INVITE\n"
      "Content-Length: 0\n\n");
  // Stops the test here, because the parsed message is used by the builder right below.
  ASSERT_NE(invite, nullptr);
  SipMessageBuilder b(p, nullptr, invite.get());
  b.SetRequest(resip::CANCEL, "", "", true);
  const std::string wire = Built(b);
  EXPECT_EQ(wire.substr(0, wire.find("\r\n")), "CANCEL sip:peer@ims.example.net SIP/2.0");
  EXPECT_EQ(Line(wire, "From"), "<sip:user@ims.example.net>;tag=our-tag");
  // Its To has no tag, so the profile's identity is used.
  EXPECT_EQ(Line(wire, "To"), "\"Display\"<sip:user@ims.example.net>");
  // The "orig" user appears only in the INVITE, and the profile has no Service-Route, so this
  // value can only have been copied.
  EXPECT_EQ(Line(wire, "Route"), "<sip:10.0.0.1:5062;lr>, <sip:orig@scscf.ims.example.net;lr>");
  // The number stays 4 and only the method changes. SIP matches a CANCEL to its INVITE by that
  // number, so a new one would cancel nothing.
  EXPECT_EQ(Line(wire, "CSeq"), "4 CANCEL");
  EXPECT_EQ(Line(wire, "Call-ID"), "inv-1@10.0.0.5");
  EXPECT_FALSE(Has(wire, "P-Access-Network-Info")) << "CANCEL never carries it";
}

// Two lists are read for their first entry, the dialog's remote Contact for the target and the
// P-CSCF list for the Route. When one is empty, Build must report -1 and not send a half-made
// request.
TEST_F(BuilderTest, EmptyListsReadForTheirFirstEntryFailTheBuild) {
  struct Case {
    const char* name;
    bool dialog;
    bool noPcscf;
  } cases[] = {
      {"dialog without remote Contact and no related request", true, false},
      {"no P-CSCF to route by", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = Profile();
    if (c.noPcscf) p->mPcscfAddrList.clear();
    BaseDialog dialog;
    SipMessageBuilder b(p, c.dialog ? &dialog : nullptr, nullptr);
    // The dialog row leaves the URI empty so that the target has to come from the missing Contact;
    // the other row gives a URI, so that only the Route can fail.
    b.SetRequest(resip::MESSAGE, c.dialog ? "" : "sip:peer@ims.example.net", "", true);
    resip::SipMessage out;
    // Build is called directly because Built() expects success. Nothing is kept for the lint
    // either.
    EXPECT_EQ(b.Build(&out), -1);
    // A message fresh from its constructor is not a request, so this turns true as soon as a
    // failed build writes its request line into the caller's object.
    EXPECT_FALSE(out.isRequest()) << "the caller's message stays untouched";
  }
}

TEST_F(BuilderTest, SecurityVerifyFollowsTheProfile) {
  const std::string theirs = "ipsec-3gpp;q=0.1;alg=hmac-sha-1-96;spi-c=1;spi-s=2;port-c=3;port-s=4";
  struct Case {
    const char* name;
    const char* method;
    int mno;
    bool profileList;
    // "" means that the header must be missing, as Line() returns that when it finds none. For
    // PRACK of carrier 64 this covers the earlier request's own value too, not just the profile's
    // list.
    std::string expected;
  } cases[] = {
      {"the profile's list replaces what the earlier request had", "INVITE", 0, true, theirs},
      {"without a profile list the earlier value stays", "INVITE", 0, false, "ipsec-3gpp;own"},
      {"carrier 64 sends none on PRACK", "PRACK", 64, true, ""},
      {"carrier 64 keeps it on INVITE", "INVITE", 64, true, theirs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = Profile(UaFields(), c.mno);
    if (c.profileList) {
      // Parsing a small message is the way to get the header in the typed list form that
      // mSecurityVerify holds.
      auto verify = Received("OPTIONS sip:x SIP/2.0\nSecurity-Verify: " + theirs +
                             "\nContent-Length: 0\n\n");
      p->mSecurityVerify = verify->header(resip::h_SecurityVerifies);
    }
    // Needs to be a std::string, since two C strings cannot be joined with + when the request text
    // is put together.
    const std::string method = c.method;
    auto earlier = Received(method + " sip:peer@ims.example.net SIP/2.0\n"
                            "Via: SIP/2.0/UDP 10.0.0.5:5070;branch=z9hG4bKe1\n"
                            "From: <sip:user@ims.example.net>;tag=f1\n"
                            "To: <sip:peer@ims.example.net>;tag=t1\n"
                            "Call-ID: sv-1@10.0.0.5\n"
                            "CSeq: 2 " + method + "\n"
                            "Security-Verify: ipsec-3gpp;own\n"
                            "Content-Length: 0\n\n");
    ASSERT_NE(earlier, nullptr);
    SipMessageBuilder b(p, nullptr, nullptr);
    // The earlier request itself is handed over in place of a SetRequest call, so the build starts
    // from its headers. That is why "ipsec-3gpp;own" can survive when the profile has no list.
    b.SetBody(earlier.get());
    EXPECT_EQ(Line(Built(b), "Security-Verify"), c.expected);
  }
}

TEST_F(BuilderTest, SendAttributesAndTimersComeFromTheProfileUnlessSetForTheMessage) {
  struct Case {
    const char* name;
    // 0 stands for not set on this message: the first row passes three zeros and gets 500, 32000
    // and 5060, the second passes 1000, 64000 and 5099 and gets exactly these.
    unsigned timer1, timerF, port;
    unsigned wantT1, wantF;
    int wantPort;
  } cases[] = {
      {"profile values", 0, 0, 0, 500, 32000, 5060},
      {"this message's own", 1000, 64000, 5099, 1000, 64000, 5099},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = Profile();
    // Unusual values, so that finding 777 and 4242 in the message proves they were taken from this
    // profile.
    p->mTimerE = 777;
    p->mTimerStale = 4242;
    SipMessageBuilder b(p, nullptr, nullptr);
    b.SetRequest(resip::OPTIONS, "sip:peer@ims.example.net", "", true);
    b.SetTimer1(c.timer1).SetTimerF(c.timerF).SetPortForSip(c.port);
    resip::SipMessage msg;
    Built(b, &msg);
    const resip::SipTimer& t = msg.getSipTimer();
    EXPECT_EQ(t.T1(), c.wantT1);
    EXPECT_EQ(t.TimerF(), c.wantF);
    EXPECT_EQ(t.T2(), 4000u);
    EXPECT_EQ(t.TimerE(), 777u);
    EXPECT_EQ(t.TimerStale(), 4242u);
    EXPECT_EQ(t.Timer100(), 80u);
    EXPECT_EQ(msg.getInterfaceName(), "lo");
    EXPECT_EQ(msg.getNetworkId(), 7);
    EXPECT_EQ(msg.getTcpMss(), p->mMss);
    // The send port is separate from the port in the Via, which is 5070 for such a profile.
    EXPECT_EQ(msg.getClientPort(), c.wantPort);
    // The profile itself is not changed by a message's own values.
    EXPECT_EQ(p->mTimer1, 500u);
  }
}

TEST_F(BuilderTest, AccessNetworkHeadersByMethodAndCarrier) {
  struct Case {
    const char* name;
    resip::MethodTypes method;
    int mno;
    const char* header;  // the last access network header, "" for none
    // Whether P-Access-Network-Info is expected as well. It is independent of the last access
    // network header: the ordinary ACK and the CANCEL lack it but still carry the other one.
    bool current;
  } cases[] = {
      {"ordinary carrier", resip::INVITE, 0, "Cellular-Network-Info", true},
      {"carrier 2", resip::INVITE, 2, "P-Last-Access-Network-Info", true},
      {"carrier 61", resip::INVITE, 61, "P-Last-Cell-ID", true},
      {"ACK of an ordinary carrier", resip::ACK, 0, "Cellular-Network-Info", false},
      {"ACK of carrier 34", resip::ACK, 34, "Cellular-Network-Info", true},
      {"CANCEL of carrier 34", resip::CANCEL, 34, "Cellular-Network-Info", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = Profile(UaFields(), c.mno);
    p->mLastPani = "3GPP-E-UTRAN-FDD;utran-cell-id-3gpp=001010001";
    SipMessageBuilder b(p, nullptr, nullptr);
    b.SetRequest(c.method, "sip:peer@ims.example.net", "", true);
    const std::string wire = Built(b);
    // Full equality, so for these carriers the stored text goes out unchanged, with no age added.
    EXPECT_EQ(Line(wire, c.header), p->mLastPani) << wire;
    EXPECT_EQ(Has(wire, "P-Access-Network-Info"), c.current) << wire;
  }
  // Carrier 58 tells the age of the last cell information in seconds.
  ImsUserProfile* p = Profile(UaFields(), 58);
  p->mLastPani = "3GPP-E-UTRAN-FDD";
  // Seconds since the epoch, set 30 seconds back so that the age has a known lower bound.
  p->mLastPaniTime = static_cast<int64_t>(time(nullptr)) - 30;
  SipMessageBuilder b(p, nullptr, nullptr);
  b.SetRequest(resip::INVITE, "sip:peer@ims.example.net", "", true);
  const std::string info = Line(Built(b), "Cellular-Network-Info");
  const std::string prefix = "3GPP-E-UTRAN-FDD;cell-info-age=";
  // Has to be an ASSERT: without the prefix, the number conversion below could throw instead of
  // reporting what was received.
  ASSERT_EQ(info.rfind(prefix, 0), 0u) << info;
  const int age = std::stoi(info.substr(prefix.size()));
  // The clock goes on between setting the time and building, so the age may be a little over 30;
  // the limit of 40 leaves ten seconds for a slow run.
  EXPECT_GE(age, 30);
  EXPECT_LE(age, 40);
}

}  // namespace
