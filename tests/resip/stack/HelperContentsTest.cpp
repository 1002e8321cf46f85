#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "resip/stack/Helper.h"
#include "resip/stack/Mime.h"
#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/PlainContents.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/Security.h"
#include "resip/stack/SecurityAttributes.h"
#include "resip/stack/SipMessage.h"
#include "rutil/CaptureLogger.h"
#include "rutil/Log.h"
#include "tests/resip/stack/SipTestUtil.h"

using namespace resip;

namespace
{

std::string sdp(const char* name)
{
   return std::string("v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=") + name +
          "\r\nc=IN IP4 10.0.0.1\r\nt=0 0\r\nm=audio 49152 RTP/AVP 0\r\n";
}

std::string part(const char* type, const std::string& body)
{
   return std::string("Content-Type: ") + type + "\r\n\r\n" + body;
}

// A multipart text with the given boundary over the parts.
std::string multipart(const char* boundary, std::initializer_list<std::string> parts)
{
   std::string out;
   for (const std::string& p : parts)
   {
      out += std::string("--") + boundary + "\r\n" + p + "\r\n";
   }
   return out + "--" + boundary + "--";
}

std::string nested(const char* subType, const char* boundary,
                   std::initializer_list<std::string> parts)
{
   return part((std::string("multipart/") + subType + ";boundary=" + boundary).c_str(),
               multipart(boundary, parts));
}

struct Body
{
   // Parts refer to the text, so it is kept with them.
   Data text;
   std::unique_ptr<Contents> contents;
};

Body make(const char* subType, const char* boundary, std::initializer_list<std::string> parts)
{
   Body b;
   b.text = Data(multipart(boundary, parts));
   Mime type("multipart", subType);
   type.param(p_boundary) = boundary;
   b.contents.reset(Contents::createContents(type, b.text));
   return b;
}

// The session name of the SDP found, or "none".
std::string foundName(Contents* tree)
{
   std::unique_ptr<SdpContents> found = Helper::getSdp(tree);
   if (!found)
   {
      return "none";
   }
   const std::string text = found->getBodyData().str();
   const auto at = text.find("s=");
   return text.substr(at + 2, text.find("\r\n", at) - at - 2);
}

}  // namespace

TEST(HelperContents, SdpInsideMultipartBodies)
{
   struct Case
   {
      const char* name;
      Body body;
      const char* expected;
   };
   Case cases[] = {
      {"MixedTextThenSdp",
       make("mixed", "b1", {part("text/plain", "hi"), part("application/sdp", sdp("one"))}),
       "one"},
      {"AlternativeTextThenSdp",
       make("alternative", "b1",
            {part("text/plain", "hi"), part("application/sdp", sdp("one"))}),
       "one"},
      {"AlternativeTakesTheLast",
       make("alternative", "b1",
            {part("application/sdp", sdp("one")), part("application/sdp", sdp("two"))}),
       "two"},
      {"MixedTakesTheFirst",
       make("mixed", "b1",
            {part("application/sdp", sdp("one")),
             nested("alternative", "b2", {part("application/sdp", sdp("two"))})}),
       "one"},
      {"MixedThenNestedAlternative",
       make("mixed", "b1",
            {part("text/plain", "x"),
             nested("alternative", "b2",
                    {part("application/sdp", sdp("two")), part("text/plain", "y")})}),
       "two"},
      {"RelatedIsMixed",
       make("related", "b1", {part("application/sdp", sdp("rel"))}), "rel"},
      {"SignedFirstPartMixed",
       make("signed", "b1",
            {nested("mixed", "b2", {part("text/plain", "x"), part("application/sdp", sdp("s1"))}),
             part("application/pkcs7-signature", "sig")}),
       "s1"},
      {"SignedSdpOnlyInSignaturePart",
       make("signed", "b1", {part("text/plain", "x"), part("application/sdp", sdp("sig"))}),
       "none"},
      {"NoSdp", make("mixed", "b1", {part("text/plain", "x")}), "none"},
   };
   for (Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      ASSERT_TRUE(c.body.contents);
      EXPECT_EQ(foundName(c.body.contents.get()), c.expected);
   }

   SdpContents alone;
   EXPECT_EQ(getSdpRecurse(&alone), &alone);
   EXPECT_EQ(Helper::getSdp(nullptr), nullptr);
   PlainContents text(Data("x"));
   EXPECT_EQ(Helper::getSdp(&text), nullptr);
}

TEST(HelperContents, MalformedMultipartGivesNoSdpAndOneError)
{
   CaptureLogger capture;
   Log::initialize(Log::OnlyExternal, Log::Debug, "test", nullptr, &capture);
   // The delimiter line before the SDP part lacks its CR.
   Body bad;
   bad.text = Data("--b1\n" + part("application/sdp", sdp("one")) + "\r\n--b1--");
   Mime type("multipart", "mixed");
   type.param(p_boundary) = "b1";
   bad.contents.reset(Contents::createContents(type, bad.text));

   EXPECT_EQ(Helper::getSdp(bad.contents.get()), nullptr);
   std::size_t errors = 0;
   for (const auto& e : capture.entries())
   {
      errors += e.level == Log::Err ? 1 : 0;
   }
   EXPECT_EQ(errors, 1u);
   Log::initialize(Log::Cerr, Log::Err, "test");
}

TEST(HelperContents, ExtractFromPkcs7)
{
   const std::string head =
      "SIP/2.0 200 OK\n"
      "Via: SIP/2.0/UDP h;branch=z9hG4bK1\n"
      "To: <sip:bob@example.com>;tag=2\nFrom: <sip:alice@example.org>;tag=1\n"
      "Call-ID: c\nCSeq: 1 MESSAGE\n";
   auto plain = siptest::parse(
      siptest::crlf(head + "Content-Type: text/plain\nContent-Length: 5\n\nhello"));
   auto enveloped = siptest::parse(siptest::crlf(
      head + "Content-Type: application/pkcs7-mime\nContent-Length: 4\n\nAAAA"));
   auto none = siptest::parse(siptest::crlf(head + "Content-Length: 0\n\n"));
   ASSERT_TRUE(plain && enveloped && none);

   Security security;
   Helper::ContentsSecAttrs a = Helper::extractFromPkcs7(*plain, security);
   ASSERT_TRUE(a.mContents);
   EXPECT_EQ(a.mContents->getBodyData(), "hello");
   EXPECT_NE(a.mContents.get(), plain->getContents());
   ASSERT_TRUE(a.mAttributes);
   EXPECT_EQ(a.mAttributes->getIdentity(), "alice@example.org");

   Helper::ContentsSecAttrs b = Helper::extractFromPkcs7(*enveloped, security);
   EXPECT_FALSE(b.mContents);
   EXPECT_TRUE(b.mAttributes);

   Helper::ContentsSecAttrs c = Helper::extractFromPkcs7(*none, security);
   EXPECT_FALSE(c.mContents);

   // Copies take over what the source held.
   Helper::ContentsSecAttrs moved(a);
   EXPECT_TRUE(moved.mContents);
   EXPECT_FALSE(a.mContents);
   EXPECT_FALSE(a.mAttributes);
   c = moved;
   EXPECT_TRUE(c.mContents);
   EXPECT_FALSE(moved.mContents);

   // Signed: the first part, unchecked.
   Body signedBody =
      make("signed", "b1", {part("text/plain", "inner"), part("application/pkcs7-signature", "s")});
   std::unique_ptr<Contents> inner(
      extractFromPkcs7Recurse(signedBody.contents.get(), "a", "b", nullptr, security));
   ASSERT_TRUE(inner);
   EXPECT_EQ(inner->getBodyData(), "inner");
}
