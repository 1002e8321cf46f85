// The builder's setters: each writes its header as the wire shows it, empty values are
// ignored where they must be, and Build never overwrites what a setter wrote.
#include <functional>

#include "resip/stack/PlainContents.h"
#include "tests/msgcreator/BuilderFixture.h"

namespace {

using namespace buildertest;

TEST_F(BuilderTest, SettersWriteTheirHeaders) {
  struct Case {
    const char* name;
    std::function<void(SipMessageBuilder&)> set;
    const char* header;
    const char* value;  // "" for no such header
  } cases[] = {
      {"To with tag and name", [](SipMessageBuilder& b) { b.SetTo("sip:bob@ims.example.net", "t9", "Bob", true); },
       "To", "\"Bob\"<sip:bob@ims.example.net>;tag=t9"},
      {"tag of an existing To",
       [](SipMessageBuilder& b) { b.SetTo("sip:bob@ims.example.net", "", "", true).SetTagOfTo("t2"); },
       "To", "<sip:bob@ims.example.net>;tag=t2"},
      {"From", [](SipMessageBuilder& b) { b.SetFrom("sip:me@ims.example.net", "f1", "Me"); },
       "From", "\"Me\"<sip:me@ims.example.net>;tag=f1"},
      {"Replaces",
       [](SipMessageBuilder& b) { b.SetReplaces("c1@h", "tt", "ff"); },
       "Replaces", "c1@h;to-tag=tt;from-tag=ff"},
      {"Refer-To with parameters",
       [](SipMessageBuilder& b) {
         b.SetReferTo("sip:conf@ims.example.net").SetReferToParam("method", "BYE")
             .SetReferToParam("flag", "");
       },
       "Refer-To", "<sip:conf@ims.example.net>;method=BYE;flag"},
      {"empty Refer-To is ignored", [](SipMessageBuilder& b) { b.SetReferTo(std::string()); },
       "Refer-To", ""},
      {"Referred-By without tag",
       [](SipMessageBuilder& b) { b.SetReferredBy("sip:me@ims.example.net"); }, "Referred-By",
       "<sip:me@ims.example.net>"},
      {"P-Preferred-Identity forms",
       [](SipMessageBuilder& b) {
         b.AddPPreferredIdentity("sip:a@ims.example.net")
             .AddPPreferredIdentity("+123", "ims.example.net")
             .AddPPreferredIdentityWithAlias("sip:c@ims.example.net", "Alias");
       },
       "P-Preferred-Identity",
       "<sip:a@ims.example.net>, <sip:+123@ims.example.net>, \"Alias\"<sip:c@ims.example.net>"},
      {"P-Associated-From first",
       [](SipMessageBuilder& b) {
         b.AddPAssociatedFrom("sip:a@ims.example.net").AddPAssociatedFrom("sip:b@ims.example.net");
       },
       "P-Associated-From", "<sip:b@ims.example.net>, <sip:a@ims.example.net>"},
      {"P-Early-Media", [](SipMessageBuilder& b) { b.SetPEarlyMedia("supported"); },
       "P-Early-Media", "supported"},
      {"Accept-Contact entries",
       [](SipMessageBuilder& b) {
         b.AddAcceptContact("+g.3gpp.icsi-ref", "urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel", false)
             .AddAcceptContact("require", "", false)
             .AddAcceptContact("+g.oma.sip-im", "", true);
       },
       "Accept-Contact",
       "*;+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel\";require, "
       "*;+g.oma.sip-im"},
      {"Alert-Info", [](SipMessageBuilder& b) { b.AddAlertInfo("<urn:alert:service:call-waiting>"); },
       "Alert-Info", "<urn:alert:service:call-waiting>"},
      {"Privacy", [](SipMessageBuilder& b) { b.AddPrivacy("id"); }, "Privacy", "id"},
      {"Accept", [](SipMessageBuilder& b) { b.AddAccept("application", "sdp").AddAccept("text", "plain"); },
       "Accept", "application/sdp, text/plain"},
      {"Supported and Require",
       [](SipMessageBuilder& b) { b.AddSupported("100rel").AddSupported("timer"); }, "Supported",
       "100rel, timer"},
      {"cleared Require", [](SipMessageBuilder& b) { b.AddRequire("100rel").ClearRequire(); },
       "Require", ""},
      {"Event unchanged", [](SipMessageBuilder& b) { b.SetEvent("reg;id=1"); }, "Event",
       "reg;id=1"},
      {"empty Subject ignored", [](SipMessageBuilder& b) { b.SetSubject(""); }, "Subject", ""},
      {"RAck", [](SipMessageBuilder& b) { b.SetRAck(3, 7, resip::INVITE); }, "RAck",
       "3 7 INVITE"},
      {"Session-Expires with refresher",
       [](SipMessageBuilder& b) { b.SetSessionExpires(1800, "uas"); }, "Session-Expires",
       "1800;refresher=uas"},
      {"Reason of SIP with cause and text",
       [](SipMessageBuilder& b) { b.AddReason(480, "Temporarily Unavailable"); }, "Reason",
       "SIP;cause=480;text=\"Temporarily Unavailable\""},
      {"Reason without cause",
       [](SipMessageBuilder& b) { b.AddReason(0, ""); }, "Reason", "SIP"},
      {"Reason of Q.850 with extra parameters",
       [](SipMessageBuilder& b) { b.AddReason("Q.850", 16, "Normal", {"location=LN", "bare"}); },
       "Reason", "Q.850;cause=16;text=\"Normal\";location=LN;bare"},
      {"Warning", [](SipMessageBuilder& b) { b.AddWarning(399, "ims.example.net", "no way"); },
       "Warning", "399 ims.example.net \"no way\""},
      {"Contribution-ID", [](SipMessageBuilder& b) { b.SetContributionId("abc"); },
       "Contribution-ID", "abc"},
      {"empty Conversation-ID ignored", [](SipMessageBuilder& b) { b.SetConversationId(""); },
       "Conversation-ID", ""},
      {"Session-Replaces", [](SipMessageBuilder& b) { b.SetSessionReplaces("xyz"); },
       "Session-Replaces", "xyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = Profile();
    SipMessageBuilder b(p, nullptr, nullptr);
    b.SetRequest(resip::INVITE, "sip:peer@ims.example.net", "", true);
    c.set(b);
    const std::string wire = Built(b);
    EXPECT_EQ(Line(wire, c.header), c.value) << wire;
  }
}

TEST_F(BuilderTest, ProfileDefaultsForSessionTimers) {
  struct Case {
    int sessionExpires;
    const char* refresher;
    int minSE;
    const char* wantExpires;
    const char* wantMinSE;
  } cases[] = {
      {1800, "uac", 90, "1800;refresher=uac", ""},
      {1800, "UAC", 91, "1800", "91"},
      {0, "uac", 120, "", "120"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wantExpires);
    ImsUserProfile* p = Profile();
    p->mSessionExpires = c.sessionExpires;
    p->mRefresher = c.refresher;
    p->mMinSE = c.minSE;
    SipMessageBuilder b(p, nullptr, nullptr);
    b.SetRequest(resip::INVITE, "sip:peer@ims.example.net", "", true);
    b.SetDefaultSessionExpires().SetDefaultMinSE();
    const std::string wire = Built(b);
    EXPECT_EQ(Line(wire, "Session-Expires"), c.wantExpires);
    EXPECT_EQ(Line(wire, "Min-SE"), c.wantMinSE);
  }
}

TEST_F(BuilderTest, StartLineForms) {
  struct Case {
    const char* name;
    resip::MethodTypes method;
    const char* uri;
    const char* userParam;
    const char* line;
  } cases[] = {
      {"REGISTER keeps scheme and host only", resip::REGISTER,
       "sips:someone@ims.example.net:5061;transport=tls", "", "REGISTER sips:ims.example.net SIP/2.0"},
      {"user parameter", resip::INVITE, "sip:+15551234@ims.example.net", "phone",
       "INVITE sip:+15551234@ims.example.net;user=phone SIP/2.0"},
      {"tel URI", resip::MESSAGE, "tel:+15551234", "", "MESSAGE tel:+15551234 SIP/2.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = Profile();
    SipMessageBuilder b(p, nullptr, nullptr);
    b.SetRequest(c.method, c.uri, c.userParam, true);
    const std::string wire = Built(b);
    EXPECT_EQ(wire.substr(0, wire.find("\r\n")), c.line);
  }
}

TEST_F(BuilderTest, BodyAndHeadersWrittenBeforeBuildStay) {
  ImsUserProfile* p = Profile();
  SipMessageBuilder b(p, nullptr, nullptr);
  b.SetRequest(resip::MESSAGE, "sip:peer@ims.example.net", "", true);
  resip::PlainContents text(resip::Data("hello"));
  b.SetContents(&text, -1, "", "html")
      .SetContentDisposition("render")
      .SetFrom("sip:alias@ims.example.net", "own", "")
      .SetCSeq(41, resip::MESSAGE)
      .SetExtensionHeader("X-Order", "first")
      .SetExtensionHeader("X-Order", "second");
  b.AddPAccessNetworkInfo("IEEE-802.11;i-wlan-node-id=ffffffffffff");
  const std::string wire = Built(b);
  EXPECT_EQ(Line(wire, "Content-Type"), "text/html");
  EXPECT_EQ(Line(wire, "Content-Disposition"), "render");
  EXPECT_EQ(wire.substr(wire.size() - 5), "hello");
  EXPECT_EQ(Line(wire, "From"), "<sip:alias@ims.example.net>;tag=own");
  EXPECT_EQ(Line(wire, "CSeq"), "41 MESSAGE");
  EXPECT_EQ(Line(wire, "X-Order"), "second, first");
  EXPECT_EQ(Line(wire, "P-Access-Network-Info"), "IEEE-802.11;i-wlan-node-id=ffffffffffff");

  SipMessageBuilder released(p, nullptr, nullptr);
  released.SetRequest(resip::MESSAGE, "sip:peer@ims.example.net", "", true);
  released.SetContents(&text, -1, "", "").ReleaseContents();
  const std::string empty = Built(released);
  EXPECT_FALSE(Has(empty, "Content-Type"));
  EXPECT_EQ(Line(empty, "Content-Length"), "0");
}

TEST_F(BuilderTest, RebuiltRequestGetsANewBranchAndFreshAccessNetwork) {
  struct Case {
    int mno;
    bool ipsec;
    bool keepsSecurityClient;
    bool keepsCellular;
  } cases[] = {{0, false, false, true}, {0, true, true, true}, {58, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mno);
    UaFields f;
    f.ipsec = c.ipsec;
    ImsUserProfile* p = Profile(f, c.mno);
    p->mCurPani = "3GPP-E-UTRAN-FDD;utran-cell-id-3gpp=new";
    p->mLastPani.clear();
    auto earlier = Received(
        "REGISTER sip:ims.example.net SIP/2.0\n"
        "Via: SIP/2.0/UDP 10.0.0.5:5070;branch=z9hG4bKold;rport\n"
        "From: <sip:user@ims.example.net>;tag=f1\n"
        "To: <sip:user@ims.example.net>\n"
        "Call-ID: reg-1@10.0.0.5\n"
        "CSeq: 1 REGISTER\n"
        "Contact: <sip:user@10.0.0.5:5070>\n"
        "Security-Client: ipsec-3gpp;alg=hmac-sha-1-96;spi-c=1;spi-s=2;port-c=3;port-s=4\n"
        "P-Access-Network-Info: 3GPP-E-UTRAN-FDD;utran-cell-id-3gpp=old\n"
        "P-Last-Access-Network-Info: old\n"
        "Cellular-Network-Info: old\n"
        "Authorization: Digest username=\"user@ims.example.net\",realm=\"ims.example.net\","
        "uri=\"sip:ims.example.net\",nonce=\"\",response=\"\"\n"
        "Content-Length: 0\n\n");
    ASSERT_NE(earlier, nullptr);
    SipMessageBuilder b(p, nullptr, nullptr);
    b.SetBody(earlier.get()).SetCSeq(2, resip::REGISTER);
    const std::string wire = Built(b);
    const std::string via = Line(wire, "Via");
    EXPECT_EQ(via.find("z9hG4bKold"), std::string::npos) << via;
    EXPECT_EQ(via.rfind("SIP/2.0/UDP 10.0.0.5:5070;branch=z9hG4bK", 0), 0u) << via;
    EXPECT_EQ(Line(wire, "CSeq"), "2 REGISTER");
    EXPECT_EQ(Line(wire, "Call-ID"), "reg-1@10.0.0.5");
    EXPECT_EQ(Line(wire, "P-Access-Network-Info"), "3GPP-E-UTRAN-FDD;utran-cell-id-3gpp=new");
    EXPECT_FALSE(Has(wire, "P-Last-Access-Network-Info"));
    EXPECT_EQ(Has(wire, "Cellular-Network-Info"), c.keepsCellular);
    // Only IPsec keeps the security agreement, and it is not generated twice.
    EXPECT_EQ(Line(wire, "Security-Client").empty(), !c.keepsSecurityClient) << wire;
    if (c.keepsSecurityClient) {
      EXPECT_EQ(Line(wire, "Security-Client"),
                "ipsec-3gpp;alg=hmac-sha-1-96;spi-c=1;spi-s=2;port-c=3;port-s=4");
    }
  }
}

}  // namespace
