// A message's wire text as a std::string, what the message log hands the host: the text
// encoding gives.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "resip/stack/KeepAliveMessage.h"
#include "resip/stack/PlainContents.h"
#include "resip/stack/SipMessage.h"
#include "SipTestUtil.h"

using namespace resip;

namespace
{

// crlf() is applied to the header lines alone. Content-Length and body are appended after it, so
// the body keeps its bytes and the count matches them.
std::unique_ptr<SipMessage> received(const std::string& body)
{
   const std::string text = siptest::crlf("MESSAGE sip:bob@127.0.0.1 SIP/2.0\n"
                                          "Via: SIP/2.0/TCP 127.0.0.1:5070;branch=z9hG4bKs1\n"
                                          "To: <sip:bob@127.0.0.1>\n"
                                          "From: <sip:alice@127.0.0.1>;tag=a1\n"
                                          "Call-ID: s1\n"
                                          "CSeq: 1 MESSAGE\n"
                                          "Content-Type: text/plain\n") +
                            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
   std::unique_ptr<SipMessage> msg(SipMessage::make(Data(text)));
   EXPECT_TRUE(msg);
   return msg;
}

struct EncodingCase
{
   const char* name;
   // Called inside the loop, so a failure while building a message is reported under its case
   // name.
   std::function<std::unique_ptr<SipMessage>()> make;
};

}  // namespace

TEST(StringEncoding, IsTheWireText)
{
   const EncodingCase cases[] = {
      {"a body as it came", [] { return received("hello\r\n\r\nthere"); }},
      {"no body", [] { return received(""); }},
      {"a body read as contents and changed",
       [] {
          auto msg = received("before");
          // The contents were parsed from 6 bytes and now hold 13, so the received body text can
          // no longer be used for encoding. The reference cast throws if the contents are of
          // another type.
          dynamic_cast<PlainContents&>(*msg->getContents()).text() = "after, longer";
          return msg;
       }},
      {"compact header names", [] {
          auto msg = received("body");
          msg->setCompactHeaders(true);
          return msg;
       }},
      {"a keep-alive, which writes itself", [] { return std::make_unique<KeepAliveMessage>(); }},
   };
   for (const EncodingCase& c : cases)
   {
      SCOPED_TRACE(c.name);
      std::unique_ptr<SipMessage> msg = c.make();
      ASSERT_TRUE(msg);
      Data wire;
      msg->encode(wire);
      // Starts non-empty on purpose: an encode() that appended instead of replacing would leave
      // this text in front.
      std::string text = "left over";
      msg->encode(text);
      EXPECT_EQ(std::string(wire.data(), wire.size()), text);
   }
}
