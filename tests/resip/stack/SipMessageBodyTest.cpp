/*
 * Checks how a SipMessage turns its raw body into a typed Contents object and keeps the body in
 * step with the headers describing it. Received messages are built from text, and the first
 * getContents call picks a class from Content-Type and keeps the object. Setting, releasing or
 * replacing the body must also update or remove those headers. Later tests cover clones that
 * outlive their source and the identity string joined from selected headers and the body.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SipTestUtil.h"
#include "resip/stack/Contents.h"
#include "resip/stack/OctetContents.h"
#include "resip/stack/PlainContents.h"
#include "resip/stack/SecurityAttributes.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"

using resip::Contents;
using resip::Data;
using resip::Mime;
using resip::SipMessage;
using siptest::crlf;
using siptest::encoded;
using siptest::parse;

namespace
{

// Builds a request whose Content-Length is counted from the body, so "hello" gives 5. The body is
// added after the line ends are converted, which keeps its bytes and the count unchanged. Lines in
// headers must end with a newline.
std::string message(const std::string& headers, const std::string& body)
{
   return crlf("MESSAGE sip:bob@h SIP/2.0\nVia: SIP/2.0/UDP h;branch=z9hG4bKm1\n"
               "CSeq: 1 MESSAGE\n" +
               headers + "Content-Length: " + std::to_string(body.size()) + "\n\n") +
          body;
}

TEST(SipMessageContents, RegisteredTypeGetsItsClassUnknownTypeGetsOctets)
{
   auto plain = parse(message("Content-Type: text/plain\n", "hello"));
   Contents* c = plain->getContents();
   ASSERT_NE(nullptr, c);
   auto* text = dynamic_cast<resip::PlainContents*>(c);
   ASSERT_NE(nullptr, text);
   EXPECT_EQ("hello", text->text());
   // The same pointer comes back, so a caller's changes to the object stay with the message.
   EXPECT_EQ(c, plain->getContents());  // made once

   auto html = parse(message("Content-Type: text/html\n", "<p>x</p>"));
   Contents* o = html->getContents();
   ASSERT_NE(nullptr, dynamic_cast<resip::OctetContents*>(o));
   // The fallback object keeps the received type, which lets the message be written back as
   // text/html.
   EXPECT_EQ("html", o->header(resip::h_ContentType).subType());
   EXPECT_EQ(message("Content-Type: text/html\n", "<p>x</p>"), encoded(*html));
}

// Three ways to get null: a zero-length body, a body without Content-Type, and a type with no
// subtype.
TEST(SipMessageContents, NoBodyOrNoUsableTypeGivesNull)
{
   auto none = parse(message("", ""));
   EXPECT_EQ(nullptr, none->getContents());
   auto untyped = parse(message("", "abc"));
   EXPECT_EQ(nullptr, untyped->getContents());
   auto badType = parse(message("Content-Type: text\n", "abc"));
   EXPECT_EQ(nullptr, badType->getContents());
}

TEST(SipMessageContents, SetContentsSetsTypeAndLength)
{
   SipMessage msg;
   msg.header(resip::h_RequestLine).method() = resip::MESSAGE;
   resip::PlainContents body(Data("four"));
   // The body is a local object passed by address, so the message cannot take ownership of it.
   msg.setContents(&body);
   EXPECT_EQ("text", msg.header(resip::h_ContentType).type());
   const std::string out = encoded(msg);
   EXPECT_NE(std::string::npos, out.find("Content-Type: text/plain\r\n"));
   EXPECT_NE(std::string::npos, out.find("Content-Length: 4\r\n\r\nfour"));

   // The cast gives the null a pointer type and so settles which overload is called. Setting null
   // removes the body together with its Content-Type.
   msg.setContents(static_cast<const Contents*>(nullptr));
   EXPECT_FALSE(msg.exists(resip::h_ContentType));
   EXPECT_NE(std::string::npos, encoded(msg).find("Content-Length: 0\r\n\r\n"));
}

TEST(SipMessageContents, ReleaseTakesBodyAndItsHeaders)
{
   auto msg = parse(message("Content-Type: text/plain\nContent-Language: en\n", "bye"));
   // Ownership moves to the caller. Content-Type and Content-Language leave with the body, so the
   // message no longer describes something it lacks.
   std::unique_ptr<Contents> body = msg->releaseContents();
   ASSERT_NE(nullptr, body);
   EXPECT_EQ("bye", body->getBodyData());
   EXPECT_FALSE(msg->exists(resip::h_ContentType));
   EXPECT_FALSE(msg->exists(resip::h_ContentLanguages));
   EXPECT_EQ(nullptr, msg->getContents());
   EXPECT_EQ(0u, msg->getRawBody().getLength());
}

TEST(SipMessageContents, SetRawBodyDropsParsedBody)
{
   auto msg = parse(message("Content-Type: text/plain\n", "old"));
   ASSERT_NE(nullptr, msg->getContents());
   const char raw[] = "new body";
   // The length is 8, the characters of "new body" without the terminating zero.
   msg->setRawBody(resip::HeaderFieldValue(raw, 8));
   EXPECT_FALSE(msg->exists(resip::h_ContentType));
   // The object parsed from "old" is gone, and without Content-Type no new one is made from the
   // raw bytes.
   EXPECT_EQ(nullptr, msg->getContents());
   EXPECT_NE(std::string::npos, encoded(*msg).find("Content-Length: 8\r\n\r\nnew body"));
}

TEST(SipMessageContents, CopiesCarryBodiesAndSecurityAttributes)
{
   std::unique_ptr<SipMessage> copy;
   {
      auto msg = parse(message("Content-Type: text/plain\n", "parsed"));
      // Reading the contents first makes the clone copy a parsed body; the second half of the test
      // clones one that is still raw.
      ASSERT_NE(nullptr, msg->getContents());
      auto attrs = std::make_unique<resip::SecurityAttributes>();
      attrs->setIdentity("alice@example.com");
      attrs->setEncrypted();
      msg->setSecurityAttributes(std::move(attrs));
      copy.reset(msg->clone());
   }
   ASSERT_NE(nullptr, copy->getContents());
   EXPECT_EQ("parsed", copy->getContents()->getBodyData());
   ASSERT_NE(nullptr, copy->getSecurityAttributes());
   EXPECT_EQ("alice@example.com", copy->getSecurityAttributes()->getIdentity());
   EXPECT_TRUE(copy->getSecurityAttributes()->isEncrypted());

   std::unique_ptr<SipMessage> rawCopy;
   {
      auto msg = parse(message("Content-Type: text/plain\n", "raw"));
      rawCopy.reset(msg->clone());
   }
   EXPECT_EQ(message("Content-Type: text/plain\n", "raw"), encoded(*rawCopy));
}

TEST(SipMessageContents, CanonicalIdentityString)
{
   auto msg = parse(crlf("INVITE sip:bob@h SIP/2.0\n"
                         "Contact: *\n"
                         "To: <sip:bob@h>\n"
                         "From: <sip:alice@h>;tag=1\n"
                         "Call-ID: cid1\n"
                         "CSeq: 3 INVITE\n"
                         "Date: Sat, 13 Nov 2010 23:29:00 GMT\n"
                         "Content-Type: text/plain\n"
                         "Content-Length: 2\n\nhi"));
   ASSERT_NE(nullptr, msg);
   // The fields are the From URI, To URI, Call-ID, CSeq number and method, Date, Contact and body,
   // joined by bars. The From tag is left out, and a wildcard Contact appears as a star.
   EXPECT_EQ("sip:alice@h|sip:bob@h|cid1|3 INVITE|Sat, 13 Nov 2010 23:29:00 GMT|*|hi",
             msg->getCanonicalIdentityString());
   auto noDate = parse(crlf("INVITE sip:bob@h SIP/2.0\nTo: <sip:bob@h>\nFrom: <sip:a@h>\n"
                            "Call-ID: c\nCSeq: 1 INVITE\n\n"));
   // This request has neither Date nor Contact, and the call throws instead of returning a
   // shortened string.
   EXPECT_THROW(noDate->getCanonicalIdentityString(), SipMessage::Exception);
}

}  // namespace
