// Text from the host that does not parse, or would break a header line, never escapes the
// builder as an exception: Build answers -1 and the caller's message stays as it was.
#include <functional>

#include "tests/msgcreator/BuilderFixture.h"

namespace {

using namespace buildertest;

TEST_F(BuilderTest, MalformedHostTextFailsTheBuildWithoutAnException) {
  struct Case {
    const char* name;
    std::function<void(SipMessageBuilder&)> set;
  } cases[] = {
      {"Request-URI", [](SipMessageBuilder& b) { b.SetRequest(resip::INVITE, "sip:peer@ims.example.net:port", "", true); }},
      {"To", [](SipMessageBuilder& b) { b.SetTo("sip:[::1", "", "", true); }},
      {"To display name with a line break",
       [](SipMessageBuilder& b) { b.SetTo("sip:a@ims.example.net", "", "A\r\nX-Evil: 1", true); }},
      {"From", [](SipMessageBuilder& b) { b.SetFrom("<<", "", ""); }},
      {"Refer-To", [](SipMessageBuilder& b) { b.SetReferTo("sip:a@b\r\nX-Evil: 1"); }},
      {"Referred-By", [](SipMessageBuilder& b) { b.SetReferredBy("::"); }},
      {"P-Preferred-Identity", [](SipMessageBuilder& b) { b.AddPPreferredIdentity("tel number"); }},
      {"P-Associated-From", [](SipMessageBuilder& b) { b.AddPAssociatedFrom("sip:a@b:port"); }},
      {"Alert-Info", [](SipMessageBuilder& b) { b.AddAlertInfo("no brackets"); }},
      {"extension header name", [](SipMessageBuilder& b) { b.SetExtensionHeader("Bad Name:", "v"); }},
      {"extension header value", [](SipMessageBuilder& b) { b.SetExtensionHeader("X-A", "v\r\nX-B: w"); }},
      {"access network value", [](SipMessageBuilder& b) { b.AddPAccessNetworkInfo("3GPP\r\n\r\nbody"); }},
      {"host extra header name",
       [](SipMessageBuilder& b) { b.SetThirdPartyExtraHeaders({{"", "v"}}); }},
      {"host extra header value",
       [](SipMessageBuilder& b) { b.SetThirdPartyExtraHeaders({{"X-Host", "a\nb"}}); }},
      {"host address for P-Preferred-Identity",
       [](SipMessageBuilder& b) { b.SetThirdPartyExtraHeaders({{"P-Preferred-Identity", "<<>>"}}); }},
      {"Reason text", [](SipMessageBuilder& b) { b.AddReason(480, "line\rbreak"); }},
      {"Subject", [](SipMessageBuilder& b) { b.SetSubject("a\r\nb"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = Profile();
    SipMessageBuilder b(p, nullptr, nullptr);
    b.SetRequest(resip::INVITE, "sip:peer@ims.example.net", "", true);
    resip::SipMessage out;
    int result = 0;
    EXPECT_NO_THROW({
      c.set(b);
      result = b.Build(&out);
    });
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(out.isRequest()) << "the caller's message stays untouched";
  }
}

TEST_F(BuilderTest, MalformedProfileIdentityFailsTheBuild) {
  struct Case {
    const char* name;
    std::function<void(ImsUserProfile&)> setup;
    resip::MethodTypes method;
  } cases[] = {
      {"identity used for To, From and Contact",
       [](ImsUserProfile& p) { p.mImpu = "not a uri"; }, resip::REGISTER},
      {"preferred identity", [](ImsUserProfile& p) { p.mPrefId = "<pref"; }, resip::INVITE},
      {"display name with a line break",
       [](ImsUserProfile& p) { p.mDisplayName = "Name\r\nX-Evil: 1"; }, resip::MESSAGE},
      {"user agent text with a line break",
       [](ImsUserProfile& p) { p.mUserAgent = "UA\r\nX-Evil: 1"; }, resip::OPTIONS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = Profile();
    c.setup(*p);
    SipMessageBuilder b(p, nullptr, nullptr);
    b.SetRequest(c.method, "sip:peer@ims.example.net", "", true);
    resip::SipMessage out;
    int result = 0;
    EXPECT_NO_THROW(result = b.Build(&out));
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(out.isRequest());
  }
}

TEST_F(BuilderTest, MalformedRelatedMessageFailsTheBuild) {
  ImsUserProfile* p = Profile();
  auto broken = Received(
      "INVITE sip:user@10.0.0.5 SIP/2.0\n"
      "Via: SIP/2.0/UDP 10.0.0.1;branch=z9hG4bKx\n"
      "From: <sip:peer@ims.example.net>;tag=p1\n"
      "To: <sip:user@ims.example.net>\n"
      "Call-ID: broken-1\n"
      "CSeq: seven INVITE\n"
      "Content-Length: 0\n\n");
  ASSERT_NE(broken, nullptr);
  SipMessageBuilder b(p, nullptr, broken.get());
  b.SetStatus(486, "");
  resip::SipMessage out;
  int result = 0;
  EXPECT_NO_THROW(result = b.Build(&out));
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(out.isResponse());

  // Without a start line there is nothing to build.
  SipMessageBuilder empty(p, nullptr, nullptr);
  EXPECT_EQ(empty.Build(&out), -1);
  EXPECT_EQ(empty.Build(nullptr), -1);
}

}  // namespace
