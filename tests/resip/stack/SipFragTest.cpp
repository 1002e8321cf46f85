/*
 * Feeds message/sipfrag text to the contents factory, reads the result as a SipMessage, and writes
 * it back out. Parsing is put off: malformed text still builds a SipFrag, and the failure appears
 * when the fragment is checked or its message is read. The helpers build a fragment by its MIME
 * type and turn a body or a whole fragment back into text for comparison. Tests that only look at
 * a fragment go through a const reference, since mutable access marks it as changed and a changed
 * fragment is written from its parsed form.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "resip/stack/SipFrag.h"
#include "resip/stack/SipMessage.h"
#include "rutil/DataStream.h"
#include "rutil/ParseException.h"

using namespace resip;

namespace
{

// Builds the fragment through the type lookup instead of constructing SipFrag directly, so the
// mapping from message/sipfrag to the class is exercised too. The caller owns the result.
std::unique_ptr<SipFrag> received(const Data& text)
{
   Contents* c = Contents::createContents(Mime("message", "sipfrag"), text);
   auto* frag = dynamic_cast<SipFrag*>(c);
   EXPECT_NE(frag, nullptr);
   return std::unique_ptr<SipFrag>(frag);
}

Data bodyOf(const SipMessage& msg)
{
   Data out;
   {
      // The stream lives in an inner scope because its buffered text is flushed into out when it
      // is destroyed; returning out earlier could lose text.
      DataStream ds(out);
      msg.getRawBody().encode(ds);
   }
   return out;
}

Data written(const Contents& c)
{
   Data out;
   {
      DataStream ds(out);
      c.encode(ds);
   }
   return out;
}

}  // namespace

TEST(SipFrag, StatusLinesWithAndWithoutLineEnd)
{
   struct Case
   {
      const char* text;
      int code;
   };
   const Case cases[] = {
      {"SIP/2.0 200 OK", 200},
      {"SIP/2.0 180 Ringing\r\n", 180},
      {"SIP/2.0 100 Trying\r\n\r\n", 100},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      auto frag = received(Data(c.text));
      const SipMessage& msg = static_cast<const SipFrag&>(*frag).message();
      ASSERT_TRUE(msg.isResponse());
      EXPECT_EQ(msg.header(h_StatusLine).statusCode(), c.code);
      // A fragment may hold a bare status line; parsing adds no headers of its own.
      EXPECT_FALSE(msg.exists(h_Vias));
      EXPECT_EQ(msg.getRawBody().getLength(), 0u);
   }
}

TEST(SipFrag, HeadersAndBody)
{
   const Data withBody =
      "SIP/2.0 486 Busy Here\r\nCall-ID: abc@host\r\nContent-Length: 5\r\n\r\nhello";
   // Content-Length matches the five bytes of "hello", so the whole remainder becomes the body.
   auto frag = received(withBody);
   const SipMessage& msg = static_cast<const SipFrag&>(*frag).message();
   EXPECT_EQ(msg.header(h_StatusLine).statusCode(), 486);
   EXPECT_EQ(msg.header(h_CallID).value(), "abc@host");
   EXPECT_EQ(bodyOf(msg), "hello");

   // Headers running to the end of the fragment: an empty body.
   auto toTheEnd = received(Data("SIP/2.0 200 OK\r\nContent-Length: 0"));
   const SipMessage& m2 = static_cast<const SipFrag&>(*toTheEnd).message();
   EXPECT_TRUE(m2.exists(h_ContentLength));
   EXPECT_EQ(m2.getRawBody().getLength(), 0u);

   // Without Content-Length the text after the headers is not taken.
   auto noLength = received(Data("SIP/2.0 200 OK\r\nCall-ID: x\r\n\r\ntrailing"));
   EXPECT_EQ(static_cast<const SipFrag&>(*noLength).message().getRawBody().getLength(), 0u);
}

TEST(SipFrag, RequestLineAndHeaderOnlyFragments)
{
   auto request = received(Data("INVITE sip:bob@example.com SIP/2.0\r\nCall-ID: c1"));
   const SipMessage& req = static_cast<const SipFrag&>(*request).message();
   ASSERT_TRUE(req.isRequest());
   EXPECT_EQ(req.header(h_RequestLine).method(), INVITE);
   EXPECT_EQ(req.header(h_CallID).value(), "c1");

   auto headersOnly = received(Data("Call-ID: c2\r\nSubject: hi"));
   const SipMessage& h = static_cast<const SipFrag&>(*headersOnly).message();
   // With no start line the message is neither request nor response, yet its headers read
   // normally.
   EXPECT_FALSE(h.isRequest());
   EXPECT_FALSE(h.isResponse());
   EXPECT_EQ(h.header(h_CallID).value(), "c2");
   EXPECT_EQ(h.header(h_Subject).value(), "hi");
}

// A colon after the first word, even with spaces before it, means a header, and so does a word cut
// off by a line end. A word that runs to the end of the text, with or without trailing spaces,
// counts as a start line.
TEST(SipFrag, HasStartLine)
{
   struct Case
   {
      const char* text;
      bool expected;
   };
   const Case cases[] = {
      {"SIP/2.0 200 OK", true},
      {"INVITE sip:a@b SIP/2.0\r\n", true},
      {"Via: SIP/2.0/UDP h", false},
      {"Via : SIP/2.0/UDP h", false},
      {"Call-ID\r\n", false},
      {"   ", true},
      {"word", true},
      {"word   ", true},
   };
   for (const Case& c : cases)
   {
      std::string text(c.text);
      EXPECT_EQ(SipFrag::hasStartLine(text.data(), static_cast<int>(text.size())), c.expected)
         << c.text;
   }
}

TEST(SipFrag, CopiesAndRewrite)
{
   std::unique_ptr<Contents> copy;
   {
      // Text and fragment both die at the end of this block, so the clone must hold everything it
      // needs.
      auto text = std::make_unique<Data>("SIP/2.0 200 OK\r\nCall-ID: abc");
      auto frag = received(*text);
      frag->message().header(h_StatusLine).reason() = "Fine";  // marks both changed
      copy.reset(frag->clone());
   }
   // The changed fragment is written from its headers: the Call-ID line gains its line end and the
   // closing blank line, but no Content-Length appears.
   EXPECT_EQ(written(*copy), "SIP/2.0 200 Fine\r\nCall-ID: abc\r\n\r\n");

   SipFrag assigned;
   assigned = static_cast<SipFrag&>(*copy);
   EXPECT_EQ(assigned.message().header(h_CallID).value(), "abc");

   SipFrag built;
   EXPECT_FALSE(built.message().isResponse());
}

TEST(SipFrag, MalformedFragmentsFailWithoutCrashing)
{
   // Empty text still yields an object; the explicit check is what throws.
   auto empty = received(Data());
   EXPECT_THROW(empty->checkParsed(), ParseException);

   const char* const texts[] = {
      ":", "\r\n", "SIP/2.0", "SIP/2.0 abc OK", "Via", "\x01\x02\x03", "SIP/2.0 200 OK\r\n\r\r\r",
      "Content-Length: 99999999999999999999\r\n\r\nx",
      "SIP/2.0 200 OK\r\nContent-Length: 10\r\n\r\nabc",
   };
   for (const char* t : texts)
   {
      SCOPED_TRACE(t);
      auto frag = received(Data(t));
      // Either result, but no crash, no hang; a fragment that failed fails on every read.
      if (frag->isWellFormed())
      {
         (void)static_cast<const SipFrag&>(*frag).message().isResponse();
      }
      else
      {
         EXPECT_THROW((void)static_cast<const SipFrag&>(*frag).message(), ParseException);
         // A fragment that cannot be parsed is written back with its original bytes.
         EXPECT_EQ(Data(t), written(*frag));
      }
   }
}
