#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Helper.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "tests/resip/stack/SipTestUtil.h"

using namespace resip;

namespace
{

const char* const Mandatory = "To: <sip:b@example.com>\n"
                              "From: <sip:a@example.com>;tag=1\n"
                              "Call-ID: c1\n";

std::unique_ptr<SipMessage> message(const std::string& text)
{
   auto m = siptest::parse(siptest::crlf(text + "Content-Length: 0\n\n"));
   EXPECT_TRUE(m) << text;
   return m;
}

std::unique_ptr<SipMessage> requestWithVias(const std::string& vias,
                                            const std::string& extra = "")
{
   return message("INVITE sip:b@example.com SIP/2.0\n" + vias + Mandatory +
                  "CSeq: 1 INVITE\n" + extra);
}

}  // namespace

TEST(HelperChecks, ValidateMessage)
{
   const std::string via = "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK1\n";
   struct Case
   {
      const char* name;
      std::string text;
      const char* reason;  // empty: valid
   } cases[] = {
      {"Request", "INVITE sip:b@h SIP/2.0\n" + via + Mandatory + "CSeq: 1 INVITE\n", ""},
      {"Response", "SIP/2.0 200 OK\n" + via + Mandatory + "CSeq: 1 BYE\n", ""},
      {"NoCallId",
       "INVITE sip:b@h SIP/2.0\n" + via +
          "To: <sip:b@h>\nFrom: <sip:a@h>;tag=1\nCSeq: 1 INVITE\n",
       "Missing mandatory header field"},
      {"NoVia", std::string("INVITE sip:b@h SIP/2.0\n") + Mandatory + "CSeq: 1 INVITE\n",
       "Missing mandatory header field"},
      {"NoCSeq", "INVITE sip:b@h SIP/2.0\n" + via + Mandatory,
       "Missing mandatory header field"},
      {"BadCSeq", "INVITE sip:b@h SIP/2.0\n" + via + Mandatory + "CSeq: x INVITE\n",
       "Malformed CSeq header"},
      {"BadVia",
       std::string("INVITE sip:b@h SIP/2.0\nVia: garbage\n") + Mandatory + "CSeq: 1 INVITE\n",
       "Malformed topmost Via header"},
      {"MethodMismatch", "INVITE sip:b@h SIP/2.0\n" + via + Mandatory + "CSeq: 1 BYE\n",
       "Method mismatch btw Request Line and CSeq"},
      {"BadRequestLine", "INVITE SIP/2.0\n" + via + Mandatory + "CSeq: 1 INVITE\n",
       "Malformed Request Line"},
      {"BadStatusLine", "SIP/2.0 abc OK\n" + via + Mandatory + "CSeq: 1 INVITE\n",
       "Malformed status line"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      auto m = message(c.text);
      ASSERT_TRUE(m);
      Data reason("untouched");
      const bool valid = Helper::validateMessage(*m, &reason);
      EXPECT_EQ(valid, *c.reason == '\0');
      EXPECT_EQ(reason, *c.reason == '\0' ? "untouched" : c.reason);
      EXPECT_EQ(Helper::validateMessage(*m), valid);
   }
}

TEST(HelperChecks, PortForReply)
{
   struct Case
   {
      const char* name;
      const char* via;
      int sourcePort;
      bool ipsec;
      int expected;
   } cases[] = {
      {"UdpRport", "SIP/2.0/UDP 10.0.0.1:5070;rport;branch=z9hG4bK1", 6000, false, 6000},
      {"UdpRportIpsec", "SIP/2.0/UDP 10.0.0.1:5070;rport;branch=z9hG4bK1", 6000, true, 5070},
      {"UdpNoRport", "SIP/2.0/UDP 10.0.0.1:5070;branch=z9hG4bK1", 6000, false, 5070},
      {"UdpNoPort", "SIP/2.0/UDP 10.0.0.1;branch=z9hG4bK1", 6000, false, 5060},
      {"DtlsNoPort", "SIP/2.0/DTLS 10.0.0.1;branch=z9hG4bK1", 6000, false, 5061},
      {"TcpSource", "SIP/2.0/TCP 10.0.0.1:5070;branch=z9hG4bK1", 6001, false, 6001},
      {"TcpSourceIpsec", "SIP/2.0/TCP 10.0.0.1:5070;branch=z9hG4bK1", 6001, true, 6001},
      {"TcpUnknownSource", "SIP/2.0/TCP 10.0.0.1:5070;branch=z9hG4bK1", 0, false, 5070},
      {"TcpUnknownNoPort", "SIP/2.0/TCP 10.0.0.1;branch=z9hG4bK1", 0, false, 5060},
      {"TlsUnknownNoPort", "SIP/2.0/TLS 10.0.0.1;branch=z9hG4bK1", 0, false, 5061},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      auto m = requestWithVias(std::string("Via: ") + c.via + "\n");
      m->setSource(Tuple("10.0.0.1", c.sourcePort, UDP));
      EXPECT_EQ(Helper::getPortForReply(*m, c.ipsec), c.expected);
   }
}

TEST(HelperChecks, FailureMessageEffect)
{
   struct Case
   {
      int code;
      bool retryAfter;
      int effect;
   } cases[] = {{404, false, 0}, {604, true, 0},  {410, false, 0}, {502, false, 0},
                {400, false, 1}, {486, true, 1},  {494, false, 1}, {606, false, 1},
                {403, false, 2}, {489, true, 2},  {408, false, 2}, {483, false, 5},
                {501, true, 5},  {407, true, 3},  {407, false, 4}, {503, true, 3},
                {503, false, 4}, {600, false, 5}, {600, true, 3},  {699, false, 5}};
   for (const Case& c : cases)
   {
      auto m = message("SIP/2.0 " + std::to_string(c.code) +
                       " X\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\n" + Mandatory +
                       "CSeq: 1 INVITE\n" + (c.retryAfter ? "Retry-After: 10\n" : ""));
      EXPECT_EQ(Helper::determineFailureMessageEffect(*m), c.effect)
         << c.code << (c.retryAfter ? " with Retry-After" : "");
   }
}

TEST(HelperChecks, StrictAndLooseRoutes)
{
   auto strict = message(std::string("INVITE sip:r@example.com SIP/2.0\n"
                                      "Via: SIP/2.0/UDP h;branch=z9hG4bK1\n") +
                         Mandatory + "CSeq: 1 INVITE\nRoute: <sip:a.example.com>, <sip:b.example.com;lr>\n");
   Helper::processStrictRoute(*strict);
   EXPECT_EQ(strict->header(h_RequestLine).uri().host(), "a.example.com");
   ASSERT_EQ(strict->header(h_Routes).size(), 2u);
   EXPECT_EQ(strict->header(h_Routes).front().uri().host(), "b.example.com");
   EXPECT_EQ(strict->header(h_Routes).back().uri().host(), "example.com");
   EXPECT_EQ(strict->header(h_Routes).back().uri().user(), "r");
   ASSERT_TRUE(strict->hasForceTarget());
   EXPECT_EQ(strict->getForceTarget().host(), "a.example.com");

   auto loose = message(std::string("INVITE sip:r@example.com SIP/2.0\n"
                                     "Via: SIP/2.0/UDP h;branch=z9hG4bK1\n") +
                        Mandatory + "CSeq: 1 INVITE\nRoute: <sip:b.example.com;lr>\n");
   Helper::processStrictRoute(*loose);
   EXPECT_EQ(loose->header(h_RequestLine).uri().host(), "example.com");
   EXPECT_EQ(loose->header(h_Routes).size(), 1u);
   EXPECT_FALSE(loose->hasForceTarget());

   struct Case
   {
      const char* requestUri;
      const char* route;  // empty: none
      const char* expectedScheme;
   } cases[] = {{"sips:r@example.com", "<sip:p.example.com;lr>", "sip"},
                {"sip:r@example.com", "<sips:p.example.com;lr>", "sips"},
                {"sips:r@example.com", "", "sips"},
                {"tel:+15551234", "", "http"}};
   for (const Case& c : cases)
   {
      auto m = message(std::string("INVITE ") + c.requestUri +
                       " SIP/2.0\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\n" + Mandatory +
                       "CSeq: 1 INVITE\n" +
                       (*c.route ? std::string("Route: ") + c.route + "\n" : std::string()));
      NameAddr rr("<http://rr.example.com>");
      Helper::massageRoute(*m, rr);
      EXPECT_EQ(rr.uri().scheme(), c.expectedScheme) << c.requestUri << " " << c.route;
      EXPECT_TRUE(rr.uri().exists(p_lr));
   }

   EXPECT_EQ(Helper::makeUri("alice@example.com", "sips").toString(), "sips:alice@example.com");
   EXPECT_EQ(Helper::fromAor("alice@example.com").toString(), "sip:alice@example.com");
}

TEST(HelperChecks, NatDetectionAndPublicAddress)
{
   struct Case
   {
      const char* name;
      std::string vias;
      bool behindNat;
      bool behindNatChecked;
      const char* publicAddress;  // empty: none
      int publicPort;
   } cases[] = {
      {"PrivateSentByPublicReceived",
       "Via: SIP/2.0/UDP 192.168.1.2:5070;received=203.0.113.5;rport=6000;branch=z9hG4bK1\n",
       true, true, "203.0.113.5", 6000},
      {"PublicSentByPublicReceived",
       "Via: SIP/2.0/UDP 198.51.100.7:5070;received=203.0.113.5;branch=z9hG4bK1\n", true,
       false, "203.0.113.5", 5070},
      {"PrivateReceived", "Via: SIP/2.0/UDP 192.168.1.2:5070;received=10.1.1.1;branch=z9hG4bK1\n",
       true, false, "", 0},
      {"HostNameSentBy", "Via: SIP/2.0/TCP ua.example.com;received=203.0.113.5;branch=z9hG4bK1\n",
       true, true, "203.0.113.5", 0},
      {"NoReceived", "Via: SIP/2.0/UDP 198.51.100.7:5080;branch=z9hG4bK1\n", false, false,
       "198.51.100.7", 5080},
      // The client's own Via is the last one.
      {"ClientViaFirstSearched",
       "Via: SIP/2.0/UDP 203.0.113.9:5060;branch=z9hG4bK2\n"
       "Via: SIP/2.0/UDP 198.51.100.7:5090;branch=z9hG4bK1\n",
       false, false, "198.51.100.7", 5090},
      {"FallsBackToProxyVia",
       "Via: SIP/2.0/UDP 203.0.113.9:5062;branch=z9hG4bK2\n"
       "Via: SIP/2.0/UDP 10.0.0.2:5090;branch=z9hG4bK1\n",
       false, false, "203.0.113.9", 5062},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      auto m = requestWithVias(c.vias);
      EXPECT_EQ(Helper::isClientBehindNAT(*m), c.behindNat);
      EXPECT_EQ(Helper::isClientBehindNAT(*m, true), c.behindNatChecked);
      const Tuple t = Helper::getClientPublicAddress(*m);
      if (*c.publicAddress == '\0')
      {
         EXPECT_EQ(t, Tuple());
      }
      else
      {
         EXPECT_EQ(Tuple::inet_ntop(t), c.publicAddress);
         EXPECT_EQ(t.getPort(), c.publicPort);
      }
   }
}
