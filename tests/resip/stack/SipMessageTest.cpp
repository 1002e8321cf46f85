/*
 * Exercises SipMessage from received bytes to written bytes: framing, lazy header parsing,
 * extension headers, encoding, transaction ids, brief summaries, URI merging and decorators. Most
 * tests parse a text built by a helper, touch headers through const or mutable accessors, and
 * compare the encoded result. Const access to a missing header throws, while mutable access
 * creates it, so the choice of reference matters. A large group checks lifetimes: copies and
 * extracted values are read after their source message is destroyed. The remaining tests cover the
 * DinkyPool allocator, transport error logging and the stack's control messages.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "SipTestUtil.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/DinkyPool.h"
#include "resip/stack/MessageDecorator.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/Transport.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/CaptureLogger.h"
#include "rutil/Log.h"
#include "rutil/ParseException.h"

using resip::CaptureLogger;
using resip::Data;
using resip::ExtensionHeader;
using resip::Headers;
using resip::Log;
using resip::SipMessage;
using resip::Uri;
using siptest::crlf;
using siptest::encoded;
using siptest::parse;

namespace
{

// Captures the stack log for one test and restores the default log afterwards.
class LogCapture
{
public:
   explicit LogCapture(int level = Log::Info)
   {
      Log::initialize(Log::OnlyExternal, level, "ZelIms", nullptr, &mCapture);
   }
   // The destructor body runs before mCapture is destroyed, so the log is pointed away from the
   // capture object while it still exists.
   ~LogCapture() { Log::initialize(Log::OnlyExternal, Log::Info, "ZelIms"); }
   CaptureLogger& operator*() { return mCapture; }
   CaptureLogger* operator->() { return &mCapture; }

private:
   CaptureLogger mCapture;
};

// Builds an INVITE around optional header lines, which must end with a newline. The body is added
// after line-end conversion and stays byte for byte as given. No Content-Length is added, so a
// test that needs one passes it in.
std::string invite(const std::string& extraHeaders = "", const std::string& body = "")
{
   return crlf("INVITE sip:bob@biloxi.example.com:5062 SIP/2.0\n"
               "Via: SIP/2.0/UDP pc33.atlanta.example.com;branch=z9hG4bK776asdhds\n"
               "Max-Forwards: 70\n"
               "Contact: <sip:alice@pc33.atlanta.example.com:5070>\n"
               "To: Bob <sip:bob@biloxi.example.com>\n"
               "From: Alice <sip:alice@atlanta.example.com>;tag=1928301774\n"
               "Call-ID: a84b4c76e66710@pc33.atlanta.example.com\n"
               "CSeq: 1 INVITE\n" +
               extraHeaders + "\n") +
          body;
}

// A request without RFC 3261 branch, for the RFC 2543 identifier.
std::string oldRequest(const std::string& method, const std::string& cseqMethod,
                       const std::string& toTag = "")
{
   // The branch lacks the z9hG4bK prefix, which forces the identifier to be computed from headers.
   // An empty toTag leaves the To header without a tag parameter.
   return crlf("" + method + " sip:bob@biloxi.example.com SIP/2.0\n"
               "Via: SIP/2.0/UDP pc33.atlanta.example.com;branch=oldbranch1\n"
               "To: <sip:bob@biloxi.example.com>" +
               (toTag.empty() ? "" : ";tag=" + toTag) +
               "\n"
               "From: <sip:alice@atlanta.example.com>;tag=88\n"
               "Call-ID: 2543call@h\n"
               "CSeq: 7 " +
               cseqMethod + "\n\n");
}

// A repeated To does not make parsing fail: the first value is kept, the second is dropped, and
// the message carries the reason for being invalid.
TEST(SipMessageFraming, SecondSingleValueHeaderIsDroppedAndMarked)
{
   auto msg = parse(invite("To: Carol <sip:carol@example.com>\n"));
   ASSERT_NE(nullptr, msg);
   EXPECT_EQ("Bob", msg->header(resip::h_To).displayName());
   ASSERT_TRUE(msg->isInvalid());
   EXPECT_EQ("Multiple values in single-value header To", *msg->getReason());
}

TEST(SipMessageFraming, EmptyValues)
{
   auto msg = parse(crlf("OPTIONS sip:h SIP/2.0\nMax-Forwards:\nRoute:\nX-Nothing:\n\n"));
   ASSERT_NE(nullptr, msg);
   ASSERT_NE(nullptr, msg->getRawHeader(Headers::MaxForwards));
   // For a single-value header an empty line still counts as one raw value, so the size is 1. The
   // list header Route instead exists but reports itself empty.
   EXPECT_EQ(1u, msg->getRawHeader(Headers::MaxForwards)->size());
   EXPECT_TRUE(msg->exists(resip::h_Routes));
   EXPECT_TRUE(msg->empty(resip::h_Routes));
   ASSERT_TRUE(msg->exists(ExtensionHeader("X-Nothing")));
   EXPECT_TRUE(msg->header(ExtensionHeader("X-Nothing")).empty());
   // Written back as received, though empty.
   EXPECT_NE(std::string::npos, encoded(*msg).find("Route: \r\n"));
}

// One body scenario: what Content-Length claims, which bytes follow the headers, and what parsing
// keeps of them.
struct BodyCase
{
   const char* name;
   const char* contentLength;  // null: no Content-Length header
   std::string body;
   std::string keptBody;
   // Value expected from the Content-Length header after parsing; it is not compared when
   // contentLength is null. The encoded length is checked separately, against keptBody.
   unsigned int writtenLength;
   const char* reason;  // null: valid
};

class SipMessageBodies : public ::testing::TestWithParam<BodyCase>
{
};

// Parses an INVITE with the given claim and body, then checks the kept bytes, the validity mark,
// the header value and the encoded form.
TEST_P(SipMessageBodies, ContentLengthIsCheckedAgainstTheDatagram)
{
   const BodyCase& c = GetParam();
   const std::string extra =
      c.contentLength != nullptr ? std::string("Content-Length: ") + c.contentLength + "\n" : "";
   auto msg = parse(invite(extra, c.body));
   ASSERT_NE(nullptr, msg);
   // A message without body bytes may have no buffer, so an empty string stands in for a null
   // pointer.
   EXPECT_EQ(c.keptBody, std::string(msg->getRawBody().getBuffer() != nullptr
                                        ? msg->getRawBody().getBuffer()
                                        : "",
                                     msg->getRawBody().getLength()));
   if (c.reason != nullptr)
   {
      ASSERT_TRUE(msg->isInvalid());
      EXPECT_EQ(c.reason, *msg->getReason());
   }
   else
   {
      EXPECT_FALSE(msg->isInvalid());
   }
   if (c.contentLength != nullptr)
   {
      // A wrong claim is corrected when bytes are present: "10" over four bytes reads back as 4,
      // and so does "abc".
      EXPECT_EQ(c.writtenLength, msg->header(resip::h_ContentLength).value());
   }
   // Encoding counts the body it writes and does not repeat the header. In the NoBodyBytes case
   // the header still reads 3 while the output says 0.
   const std::string out = encoded(*msg);
   EXPECT_NE(std::string::npos,
             out.find("Content-Length: " + std::to_string(c.keptBody.size()) + "\r\n\r\n" +
                      c.keptBody));
}

// A claim below the bytes present cuts the body without marking the message: 4 out of "abcdefghij"
// keeps "abcd". Without a claim the rest of the datagram is the body. The lambda turns name into
// the test suffix, so names must be unique and contain only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
   Bodies, SipMessageBodies,
   ::testing::Values(
      BodyCase{"LargerThanDatagram", "10", "abcd", "abcd", 4,
               "Bad Content-Length (larger than datagram)"},
      BodyCase{"ExtraBytesIgnored", "4", "abcdefghij", "abcd", 4, nullptr},
      BodyCase{"NonNumeric", "abc", "abcd", "abcd", 4, "Malformed Content-Length"},
      BodyCase{"Exact", "3", "xyz", "xyz", 3, nullptr},
      BodyCase{"NoBodyBytes", "3", "", "", 3, nullptr},
      BodyCase{"NoContentLength", nullptr, "body", "body", 0, nullptr}),
   [](const ::testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

TEST(SipMessageFraming, ProblemsJoinInOrderFound)
{
   auto msg = parse(invite("To: <sip:x@h>\nContent-Length: abc\n", "body"));
   ASSERT_NE(nullptr, msg);
   // Reasons are joined with a comma in the order of the header lines, so the repeated To comes
   // before the bad length.
   EXPECT_EQ("Multiple values in single-value header To,Malformed Content-Length",
             *msg->getReason());
}

TEST(SipMessageFraming, MakeRejectsUnframedBytes)
{
   LogCapture log;
   // The text stops after a header line, with no blank line to end the headers, so no message is
   // made. Empty input gives null as well.
   EXPECT_EQ(nullptr, parse(crlf("OPTIONS sip:h SIP/2.0\nSubject: x\n")));
   EXPECT_EQ(nullptr, parse(""));
   EXPECT_TRUE(log->contains("Scanner rejecting buffer as unparsable / fragmented."));
}

TEST(SipMessageHeaders, RemoveThenReviveReusesTheList)
{
   auto msg = parse(invite());
   msg->remove(resip::h_Subject);  // absent: nothing happens
   msg->remove(resip::h_To);
   EXPECT_FALSE(msg->exists(resip::h_To));
   // Mutable access after removal brings back a fresh, empty To, not the old Bob value, and from
   // then on the header exists again.
   EXPECT_TRUE(msg->header(resip::h_To).uri().host().empty());
   EXPECT_TRUE(msg->exists(resip::h_To));
   msg->remove(resip::h_Vias);
   // A revived list header comes back without its old values but still counts as present.
   EXPECT_TRUE(msg->header(resip::h_Vias).empty());
   EXPECT_TRUE(msg->exists(resip::h_Vias));
}

TEST(SipMessageHeaders, ConstAccessorOfMissingHeaderThrows)
{
   SipMessage msg;
   const SipMessage& cmsg = msg;
   // Caught by hand because the message text and the exception name are checked too, not just the
   // type.
   try
   {
      cmsg.header(resip::h_To);
      FAIL() << "no exception";
   }
   catch (const SipMessage::Exception& e)
   {
      EXPECT_EQ("Missing header To", e.getMessage());
      EXPECT_STREQ("SipMessage::Exception", e.name());
   }
   EXPECT_THROW(cmsg.header(resip::h_Vias), SipMessage::Exception);
   EXPECT_THROW(cmsg.header(ExtensionHeader("X-None")), SipMessage::Exception);
   // Merely calling the mutable accessor creates the header; the const read that threw above then
   // succeeds.
   msg.header(resip::h_To);
   EXPECT_TRUE(msg.exists(resip::h_To));
   EXPECT_NO_THROW(cmsg.header(resip::h_To));
}

TEST(SipMessageHeaders, MalformedValueThrowsParseExceptionWhenRead)
{
   auto msg = parse(invite("Subject: x\n"));
   auto bad = parse(crlf("OPTIONS sip:h SIP/2.0\nMax-Forwards: many\n\n"));
   ASSERT_NE(nullptr, bad);
   // The message parses although Max-Forwards is not a number. Header values are parsed on first
   // use, so the error surfaces here.
   EXPECT_THROW(bad->header(resip::h_MaxForwards).value(), resip::ParseException);
   EXPECT_EQ("x", msg->header(resip::h_Subject).value());
}

TEST(SipMessageHeaders, ExtensionNamesMatchIgnoringCaseAndKeepFirstSpelling)
{
   SipMessage msg;
   // The three spellings of x-custom name one header. The first spelling used is the one written,
   // so both lines appear as "x-custom", ahead of the later X-Later.
   msg.header(ExtensionHeader("x-custom")).push_back(resip::StringCategory(Data("one")));
   msg.header(ExtensionHeader("X-CUSTOM")).push_back(resip::StringCategory(Data("two")));
   msg.header(ExtensionHeader("X-Later")).push_back(resip::StringCategory(Data("3")));
   EXPECT_EQ(2u, msg.header(ExtensionHeader("X-Custom")).size());
   const std::string out = encoded(msg);
   EXPECT_EQ("x-custom: one\r\nx-custom: two\r\nX-Later: 3\r\nContent-Length: 0\r\n\r\n", out);
   // Removal ignores case as well and takes both values.
   msg.remove(ExtensionHeader("X-CUSTOM"));
   EXPECT_FALSE(msg.exists(ExtensionHeader("x-custom")));
}

// Many distinct extension names, far past the few a scan of the names serves.
constexpr int kManyNames = 300;

// Builds a request with headers X-H0 to X-H299, valued v0 to v299. The tail goes after them and
// before Content-Length, and its lines must end with a newline.
std::string manyNamesText(const std::string& tail)
{
   std::string text = "OPTIONS sip:h SIP/2.0\n";
   for (int i = 0; i < kManyNames; ++i)
   {
      text += "X-H" + std::to_string(i) + ": v" + std::to_string(i) + "\n";
   }
   return crlf(text + tail + "Content-Length: 0\n\n");
}

// Copies by explicit length, which gives a std::string that compares and prints as ordinary text.
std::string str(const Data& d)
{
   return std::string(d.data(), d.size());
}

std::string upper(std::string s)
{
   // The cast to unsigned char is required: toupper is undefined for negative values other than
   // EOF.
   for (char& c : s)
   {
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
   }
   return s;
}

std::string lower(std::string s)
{
   for (char& c : s)
   {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
   }
   return s;
}

TEST(SipMessageExtensions, ManyDistinctNamesFoundIgnoringCaseKeptInOrderAndWrittenBack)
{
   // Later lines of two names in another spelling join the first line's header.
   auto msg = parse(manyNamesText("x-h5: late\nX-h299: later\n"));
   ASSERT_NE(nullptr, msg);
   for (int i = 0; i < kManyNames; ++i)
   {
      const std::string name = "X-H" + std::to_string(i);
      // Looks up the same header as sent, in lower case and in upper case.
      for (const std::string& spelling : {name, lower(name), upper(name)})
      {
         ASSERT_TRUE(msg->exists(ExtensionHeader(spelling.c_str()))) << spelling;
      }
      EXPECT_EQ("v" + std::to_string(i),
                str(msg->header(ExtensionHeader(lower(name).c_str())).front().value()));
   }
   // Near misses: one past the last index, a bare prefix, a leading zero, an extra digit, and a
   // different first letter. A match on a prefix or on length alone would accept one of them.
   for (const char* absent : {"X-H300", "X-H", "X-H05", "X-H2999", "Y-H5"})
   {
      EXPECT_FALSE(msg->exists(ExtensionHeader(absent))) << absent;
   }

   // The names as first received, in order, each with its lines.
   ASSERT_EQ(static_cast<std::size_t>(kManyNames), msg->getExtensionHeaders().size());
   int i = 0;
   // Walks the stored list, whose order must be that of first arrival. Only entries 5 and 299 hold
   // two lines, because the tail repeated those names.
   for (const auto& ext : msg->getExtensionHeaders())
   {
      EXPECT_EQ("X-H" + std::to_string(i), str(ext.first));
      EXPECT_EQ(i == 5 || i == 299 ? 2u : 1u, ext.second->size()) << ext.first;
      ++i;
   }

   // Written back as received, the later lines beside the first under its spelling.
   std::string expected = manyNamesText("");
   // Builds the expected text by inserting the late line straight after the first line of the same
   // name. The position is looked up afresh for each pair, so the first insertion does not upset
   // the second.
   for (const auto& [first, later] : {std::pair<std::string, std::string>{"X-H5: v5\r\n", "X-H5: late\r\n"},
                                      {"X-H299: v299\r\n", "X-H299: later\r\n"}})
   {
      const auto at = expected.find(first);
      ASSERT_NE(std::string::npos, at);
      expected.insert(at + first.size(), later);
   }
   EXPECT_EQ(expected, encoded(*msg));
   const std::string plain = manyNamesText("");
   EXPECT_EQ(plain, encoded(*parse(plain)));

   // Parsing every header must not count as changing it: the output has to stay the same as
   // before.
   msg->parseAllHeaders();
   EXPECT_EQ(expected, encoded(*msg));
}

TEST(SipMessageExtensions, ManyNamesStayFoundAcrossRemovalAdditionAndCopy)
{
   auto msg = parse(manyNamesText(""));
   ASSERT_NE(nullptr, msg);
   // Every third name goes, named in another case than received.
   for (int i = 0; i < kManyNames; i += 3)
   {
      // Removes 100 of the 300 names, indices 0, 3, 6 and so on up to 297.
      msg->remove(ExtensionHeader(lower("X-H" + std::to_string(i)).c_str()));
   }
   // Removing a name that was not there must leave the rest findable.
   msg->remove(ExtensionHeader("X-Never"));
   for (int i = 0; i < 100; ++i)
   {
      msg->header(ExtensionHeader(("X-New" + std::to_string(i)).c_str()))
         .push_back(resip::StringCategory(Data("n" + std::to_string(i))));
   }
   // One removed name comes back, now last.
   msg->header(ExtensionHeader("x-h3")).push_back(resip::StringCategory(Data("again")));

   // Compares a message with the expected state after the edits: lookups in changed case, values,
   // and the full encoded text in order. It is run on the edited message, a copy and an assigned
   // message.
   auto check = [](const SipMessage& m) {
      std::string expected = "OPTIONS sip:h SIP/2.0\r\n";
      for (int i = 0; i < kManyNames; ++i)
      {
         const std::string name = "X-H" + std::to_string(i);
         // Index 3 was removed but added again, so it exists; the other multiples of three do not.
         const bool gone = i % 3 == 0 && i != 3;
         EXPECT_EQ(!gone, m.exists(ExtensionHeader(upper(name).c_str()))) << name;
         // Index 3 is also left out here although it exists, because it is now written at the end
         // and not in its old place.
         if (i % 3 != 0)
         {
            EXPECT_EQ("v" + std::to_string(i),
                      str(m.header(ExtensionHeader(name.c_str())).front().value()));
            expected += name + ": v" + std::to_string(i) + "\r\n";
         }
      }
      for (int i = 0; i < 100; ++i)
      {
         const std::string name = "X-New" + std::to_string(i);
         ASSERT_TRUE(m.exists(ExtensionHeader(lower(name).c_str()))) << name;
         EXPECT_EQ("n" + std::to_string(i),
                   str(m.header(ExtensionHeader(name.c_str())).front().value()));
         expected += name + ": n" + std::to_string(i) + "\r\n";
      }
      EXPECT_EQ("again", m.header(ExtensionHeader("X-H3")).front().value());
      // The returned header has the spelling used when it was added again, x-h3, not the received
      // X-H3. Its old value v3 is gone.
      expected += "x-h3: again\r\nContent-Length: 0\r\n\r\n";
      EXPECT_EQ(expected, encoded(m));
   };
   check(*msg);

   // A copy finds its own headers once the original is gone, and so does an assigned one.
   std::unique_ptr<SipMessage> copy(new SipMessage(*msg));
   SipMessage assigned;
   // Gives the target headers of its own, so the assignment has to replace existing names and
   // their lookup data instead of filling an empty message.
   for (int i = 0; i < 20; ++i)
   {
      assigned.header(ExtensionHeader(("X-Before" + std::to_string(i)).c_str()))
         .push_back(resip::StringCategory(Data("b")));
   }
   assigned = *msg;
   // The original goes before the checks, so a name or value still borrowed from it would be read
   // after being freed.
   msg.reset();
   check(*copy);
   check(assigned);
   EXPECT_FALSE(assigned.exists(ExtensionHeader("X-Before0")));
}

TEST(SipMessageEncode, KnownHeadersInTableOrderThenExtensionsThenLength)
{
   // Headers are set in an order that differs from the expected output: To before Via, and an
   // extension before Call-ID.
   SipMessage msg;
   msg.header(resip::h_To) = resip::NameAddr(Uri(Data("sip:bob@h")));
   msg.header(ExtensionHeader("X-First")).push_back(resip::StringCategory(Data("1")));
   msg.header(resip::h_Vias).push_back(resip::Via());
   msg.header(resip::h_Vias).front().sentHost() = "host";
   msg.header(resip::h_Vias).front().param(resip::p_branch).reset("abc");
   msg.header(resip::h_CallID).value() = "cid";
   msg.header(ExtensionHeader("X-Second")).push_back(resip::StringCategory(Data("2")));
   // Mutable access alone makes the Routes list exist. An empty list made this way writes nothing,
   // unlike an empty Route line that was received.
   msg.header(resip::h_Routes);  // accessed, no value: nothing written
   const std::string out = encoded(msg);
   const auto via = out.find("Via: ");
   const auto to = out.find("To: ");
   const auto cid = out.find("Call-ID: cid");
   const auto x1 = out.find("X-First: 1");
   const auto x2 = out.find("X-Second: 2");
   const auto cl = out.find("Content-Length: 0\r\n\r\n");
   ASSERT_NE(std::string::npos, via);
   // The chain of comparisons pins the order Via, To, Call-ID, X-First, X-Second, Content-Length.
   // A name that was not found would give npos, the largest value, and break the chain.
   EXPECT_LT(via, to);
   EXPECT_LT(to, cid);
   EXPECT_LT(cid, x1);
   EXPECT_LT(x1, x2);
   EXPECT_LT(x2, cl);
   // Content-Length and its blank line are the last thing written.
   EXPECT_EQ(out.size(), cl + std::string("Content-Length: 0\r\n\r\n").size());
   EXPECT_EQ(std::string::npos, out.find("Route"));

   std::ostringstream frag;
   msg.encodeSipFrag(frag);
   // The fragment form does not add the Content-Length that encode supplies by itself.
   EXPECT_EQ(std::string::npos, frag.str().find("Content-Length"));
}

TEST(SipMessageEncode, ContentLengthNameIsFullWhateverTheMessageCarried)
{
   // The compact name "l" is understood on input but written in full, as the compact flag is not
   // set.
   auto msg = parse(crlf("OPTIONS sip:h SIP/2.0\nl: 2\n\nab"));
   ASSERT_NE(nullptr, msg);
   EXPECT_EQ(crlf("OPTIONS sip:h SIP/2.0\nContent-Length: 2\n\nab"), encoded(*msg));
}

TEST(SipMessageEncode, CompactFlagIsPerMessage)
{
   auto msg = parse(invite());
   msg->setCompactHeaders(true);
   const std::string compact = encoded(*msg);
   EXPECT_NE(std::string::npos, compact.find("\r\nv: SIP/2.0/UDP"));
   EXPECT_NE(std::string::npos, compact.find("\r\nt: Bob"));
   EXPECT_NE(std::string::npos, compact.find("\r\nl: 0\r\n\r\n"));
   EXPECT_EQ(std::string::npos, compact.find("Content-Length"));
   // A second message built after the flag was set still uses the long names, so the setting is
   // not shared.
   auto other = parse(invite());
   EXPECT_NE(std::string::npos, encoded(*other).find("\r\nVia: SIP/2.0/UDP"));
   EXPECT_NE(std::string::npos, encoded(*other).find("\r\nContent-Length: 0\r\n\r\n"));
}

TEST(SipMessageIdentity, TransactionIdFromBranchOrRfc2543Hash)
{
   auto msg = parse(invite());
   // The z9hG4bK prefix is stripped: "z9hG4bK776asdhds" gives "776asdhds".
   EXPECT_EQ("776asdhds", msg->getTransactionId());

   auto inv = parse(oldRequest("INVITE", "INVITE"));
   auto ack = parse(oldRequest("ACK", "ACK", "totag"));
   auto cancel = parse(oldRequest("CANCEL", "CANCEL"));
   ASSERT_NE(nullptr, inv);
   ASSERT_FALSE(inv->getTransactionId().empty());
   // The computed identifier has a fixed length of 32 characters and is not the branch text.
   EXPECT_EQ(32u, inv->getTransactionId().size());
   // ACK and CANCEL must match the INVITE they refer to, so neither the method nor the To tag that
   // the ACK has gained may change the result.
   EXPECT_EQ(inv->getTransactionId(), ack->getTransactionId());
   EXPECT_EQ(inv->getTransactionId(), cancel->getTransactionId());

   auto bye = parse(oldRequest("BYE", "BYE", "t1"));
   auto byeAgain = parse(oldRequest("BYE", "BYE", "t1"));
   auto byeOther = parse(oldRequest("BYE", "BYE", "t2"));
   EXPECT_EQ(bye->getTransactionId(), byeAgain->getTransactionId());
   // For a BYE the To tag does count: t1 and t2 give different identifiers although the rest is
   // equal.
   EXPECT_NE(bye->getTransactionId(), byeOther->getTransactionId());
   EXPECT_NE(bye->getTransactionId(), inv->getTransactionId());
}

TEST(SipMessageIdentity, Failures)
{
   // With no Via there is no branch to read, and the call throws instead of returning an empty
   // identifier.
   auto noVia = parse(crlf("OPTIONS sip:h SIP/2.0\nCSeq: 1 OPTIONS\n\n"));
   try
   {
      noVia->getTransactionId();
      FAIL();
   }
   catch (const SipMessage::Exception& e)
   {
      EXPECT_EQ("No Via in message", e.getMessage());
   }
   // The branch lacks the z9hG4bK prefix. The header-based identifier is computed for requests, so
   // a response like this is refused.
   auto oldResponse = parse(crlf("SIP/2.0 200 OK\nVia: SIP/2.0/UDP h;branch=1234\n"
                                 "CSeq: 1 INVITE\n\n"));
   try
   {
      oldResponse->getTransactionId();
      FAIL();
   }
   catch (const SipMessage::Exception& e)
   {
      EXPECT_EQ("Drop invalid 2543 response", e.getMessage());
   }
}

TEST(SipMessageIdentity, MethodAndDirection)
{
   // The second argument says whether the message came from the network. A received request
   // belongs to a server transaction, a received response to a client one, and the locally made
   // request below to a client one.
   auto req = parse(invite(), true);
   EXPECT_EQ(resip::INVITE, req->method());
   EXPECT_EQ("INVITE", req->methodStr());
   EXPECT_FALSE(req->isClientTransaction());
   auto resp = parse(crlf("SIP/2.0 180 Ringing\nCSeq: 4 FOO\n\n"), true);
   // A response takes its method from CSeq. An unrecognized name maps to UNKNOWN, while methodStr
   // keeps the text "FOO".
   EXPECT_EQ(resip::UNKNOWN, resp->method());
   EXPECT_EQ("FOO", resp->methodStr());
   EXPECT_TRUE(resp->isClientTransaction());
   auto local = parse(invite(), false);
   EXPECT_TRUE(local->isClientTransaction());
   auto noCseq = parse(crlf("SIP/2.0 200 OK\n\n"));
   // A response without CSeq has nowhere to take a method from and throws; a message with no start
   // line reports UNKNOWN instead.
   EXPECT_THROW(noCseq->method(), SipMessage::Exception);
   SipMessage empty;
   EXPECT_EQ(resip::UNKNOWN, empty.method());
   EXPECT_EQ("", empty.methodStr());
}

TEST(SipMessageBrief, SummaryLineMasksUsersAtDebug)
{
   auto msg = parse(invite());
   {
      // The log level decides how the summary is written, so each block sets its own and puts the
      // default back on leaving.
      LogCapture log(Log::Info);
      std::ostringstream out;
      msg->encodeBrief(out);
      EXPECT_EQ("SipReq:  INVITE bob@biloxi.example.com:5062 tid=776asdhds cseq=1 INVITE "
                "contact=alice@pc33.atlanta.example.com:5070 / 1 from(wire)",
                out.str());
   }
   {
      // At Debug the user parts of the request URI and the Contact become xxxx; hosts, ports and
      // the transaction id stay readable.
      LogCapture log(Log::Debug);
      std::ostringstream out;
      msg->encodeBrief(out);
      EXPECT_EQ("SipReq:  INVITE xxxx@biloxi.example.com:5062 tid=776asdhds cseq=1 INVITE "
                "contact=xxxx@pc33.atlanta.example.com:5070 / 1 from(wire)",
                out.str());
   }
   // The port in Contact is not a number, and Via and CSeq are absent. The summary must still be
   // produced, with a marker or a blank in each place, and must not throw.
   auto bad = parse(crlf("SIP/2.0 486 Busy Here\nContact: <sip:a@h:port>\n\n"));
   ASSERT_NE(nullptr, bad);
   bad->setTlsDomain("example.com");
   std::ostringstream out;
   out << SipMessage::Brief(*bad);
   EXPECT_EQ("SipResp: 486 NO-VIAS  cseq= MALFORMED CONTACT  /  from(wire) tlsd=example.com",
             out.str());
}

// Clones a message with a parsed header, raw headers and a body, destroys the original, and then
// checks which properties the clone kept.
TEST(SipMessageCopy, DeepCopyOutlivesTheOriginal)
{
   std::unique_ptr<SipMessage> copy;
   uint64_t originalTime = 0;
   {
      auto msg = parse(invite("Content-Length: 4\n", "abcd"));
      // One header parsed (unchanged), the rest raw.
      EXPECT_EQ("alice", static_cast<const SipMessage&>(*msg).header(resip::h_From).uri().user());
      // Set on the source so that the check below can show that peer names do not pass to a copy.
      // The forced target does pass.
      msg->setTlsPeerNames({"peer.example.com"});
      msg->setForceTarget(Uri(Data("sip:proxy.example.com")));
      originalTime = msg->getCreatedTimeMicroSec();
      copy.reset(msg->clone());
      EXPECT_EQ(encoded(*msg), encoded(*copy));
   }
   // The expected text is built again from the same inputs, as the source message no longer
   // exists.
   EXPECT_EQ(invite("Content-Length: 4\n", "abcd"), encoded(*copy));
   EXPECT_TRUE(copy->getTlsPeerNames().empty());
   EXPECT_TRUE(copy->isExternal());
   EXPECT_EQ("proxy.example.com", copy->getForceTarget().host());
   // The clone's creation time may equal the original's but must not be earlier.
   EXPECT_GE(copy->getCreatedTimeMicroSec(), originalTime);

   SipMessage assigned;
   // Existing content that the assignment has to replace.
   assigned.header(resip::h_Subject).value() = "old";
   assigned = *copy;
   EXPECT_EQ(encoded(*copy), encoded(assigned));
   // Self-assignment must leave the message intact; freeing the old headers before copying would
   // lose them.
   assigned = assigned;
   EXPECT_EQ(encoded(*copy), encoded(assigned));
}

// What a received message's copies keep once their sources are gone. The source has
// values parsed from the receive buffer (From, Via), one changed (To), and the rest raw;
// copies place the texts and parameters in their own message's pool, so a copy that
// borrowed from its source's pool, or a value taken out that borrowed from a pool, reads
// freed memory here (the sanitizer build shows where).
struct OutliveCase
{
   const char* name;
   // Long raw extension headers added to the source.
   int fillers;
   // Makes the survivor from the source and returns how to read it; the source goes next.
   std::function<std::function<std::string()>(std::unique_ptr<SipMessage>&)> make;
};

std::unique_ptr<SipMessage> preparedSource(int fillers)
{
   std::string extra;
   for (int i = 0; i < fillers; ++i)
   {
      // Adds 500 characters per header, with letters cycling through the alphabet so neighbouring
      // values differ. With 80 fillers this comes to 40,000 characters of values.
      extra += "X-Filler: " + std::string(500, static_cast<char>('a' + i % 26)) + "\n";
   }
   auto msg = parse(invite("Route: <sip:p1.example.com;lr>, <sip:p2.example.com;lr>\n"
                           "X-Long-Extension-Header: an extension value of some length\n" +
                           extra));
   // Const access parses From without marking it as changed, giving a parsed value that still
   // matches the received text.
   static_cast<const SipMessage&>(*msg).header(resip::h_From).uri();
   // Mutable access marks To as changed, and the new tag belongs to the message, not to the
   // receive buffer.
   msg->header(resip::h_To).param(resip::p_tag) = "totag-of-some-length-beyond-local";
   static_cast<const SipMessage&>(*msg).header(resip::h_Vias).front().sentHost();
   return msg;
}

// The whole text and values read through the accessors (parsing what is still raw).
std::string reading(const SipMessage& m)
{
   // The joined string covers both the encoded form and individual values, so a stale pointer in
   // either shows up. It needs the headers that preparedSource adds, Route and the long extension,
   // because const access throws when they are missing.
   return encoded(m) + "|" + m.header(resip::h_CallID).value().c_str() + "|" +
          m.header(resip::h_From).param(resip::p_tag).c_str() + "|" +
          m.header(resip::h_To).param(resip::p_tag).c_str() + "|" +
          m.header(resip::h_Vias).front().param(resip::p_branch).getTransactionId().c_str() +
          "|" + m.header(resip::h_Contacts).front().uri().host().c_str() + "|" +
          m.header(resip::h_Routes).back().uri().host().c_str() + "|" +
          m.header(ExtensionHeader("X-Long-Extension-Header")).front().value().c_str();
}

// Takes ownership of the pointer. The readers are stored in std::function, which requires copyable
// captures, so survivors are held by shared_ptr and not unique_ptr.
std::shared_ptr<SipMessage> shared(SipMessage* m)
{
   return std::shared_ptr<SipMessage>(m);
}

// Each entry frees the messages it made along the way, either at the end of make or by an explicit
// reset, so what remains is the survivor captured by the returned reader.
const OutliveCase kOutliveCases[] = {
   {"copy of a copy", 0,
    [](std::unique_ptr<SipMessage>& src) {
       std::unique_ptr<SipMessage> first(src->clone());
       first->header(resip::h_Contacts).front().uri();  // parsed in the first copy
       // The second copy takes Contact in parsed form from a message that is destroyed when make
       // returns.
       auto second = shared(first->clone());
       return [second] { return reading(*second); };
    }},
   {"message assigned over another", 0,
    [](std::unique_ptr<SipMessage>& src) {
       auto target = shared(new SipMessage(*src));
       SipMessage* again = new SipMessage();
       again->header(resip::h_Subject).value() = "replaced";
       *again = *target;
       // Frees the message that was the source of the assignment; the target now holds the one
       // assigned to.
       target.reset(again);
       return [target] { return reading(*target); };
    }},
   {"headers assigned between messages", 0,
    [](std::unique_ptr<SipMessage>& src) {
       auto copy = shared(src->clone());
       auto target = shared(src->clone());
       // Values move between two separate messages with different lifetimes, so the target must
       // store its own bytes.
       target->header(resip::h_From) = copy->header(resip::h_From);
       target->header(resip::h_To) = copy->header(resip::h_To);
       target->header(resip::h_Vias) = copy->header(resip::h_Vias);
       target->header(resip::h_Routes) = copy->header(resip::h_Routes);
       target->header(resip::h_CallID) = copy->header(resip::h_CallID);
       copy.reset();
       return [target] { return reading(*target); };
    }},
   {"raw headers set from another message", 0,
    [](std::unique_ptr<SipMessage>& src) {
       auto copy = shared(src->clone());
       auto target = shared(src->clone());
       for (Headers::Type t : {Headers::CallID, Headers::Contact, Headers::Via, Headers::To})
       {
          // Works on raw, possibly unparsed header lists, a different path from the typed
          // assignments in the previous entry.
          target->setRawHeader(copy->getRawHeader(t), t);
       }
       // Destroys the message that supplied the headers before the target is read.
       copy.reset();
       return [target] { return reading(*target); };
    }},
   {"values taken out of a copy", 0,
    [](std::unique_ptr<SipMessage>& src) {
       std::unique_ptr<SipMessage> copy(src->clone());
       // These are plain values with no message around them, so their text must be owned outright
       // once the copy is gone.
       auto from = std::make_shared<resip::NameAddr>(copy->header(resip::h_From));
       auto callId = std::make_shared<resip::CallID>(copy->header(resip::h_CallID));
       auto vias = std::make_shared<resip::ParserContainer<resip::Via>>(
          copy->header(resip::h_Vias));
       auto routes = std::make_shared<resip::ParserContainer<resip::NameAddr>>(
          copy->header(resip::h_Routes));
       return [from, callId, vias, routes] {
          return Data::from(*from).str() + "|" + from->uri().host().c_str() + "|" +
                 callId->value().c_str() + "|" +
                 vias->front().param(resip::p_branch).getTransactionId().c_str() + "|" +
                 routes->back().uri().host().c_str();
       };
    }},
   // A parsed Call-ID longer than a text holds itself is copied into each copy's pool.
   {"parsed Call-ID copied on and taken out", 0,
    [](std::unique_ptr<SipMessage>& src) {
       std::unique_ptr<SipMessage> first(src->clone());
       // Parsed by const access, so Call-ID goes on to the next copy as an unchanged but parsed
       // value.
       static_cast<const SipMessage&>(*first).header(resip::h_CallID).value();
       std::unique_ptr<SipMessage> second(first->clone());
       first.reset();
       auto taken = std::make_shared<resip::CallID>(
          static_cast<const SipMessage&>(*second).header(resip::h_CallID));
       // The chain runs first, second, third, and each link is freed once the next exists. A text
       // borrowed from an earlier pool would be caught when read.
       auto third = shared(second->clone());
       second.reset();
       return [taken, third] { return reading(*third) + "|" + taken->value().c_str(); };
    }},
   // Enough raw text that the pool stops keeping copies: the rest are owned.
   {"copy beyond its pool's room", 80,
    [](std::unique_ptr<SipMessage>& src) {
       std::unique_ptr<SipMessage> first(src->clone());
       auto second = shared(first->clone());
       return [second] { return reading(*second); };
    }},
};

// Runs each entry twice: once with the source still alive to obtain the expected text, and once
// with the source destroyed before reading. Both strings must match.
TEST(SipMessageCopy, CopiesAndTakenValuesOutliveTheirSources)
{
   for (const OutliveCase& c : kOutliveCases)
   {
      SCOPED_TRACE(c.name);
      auto reference = preparedSource(c.fillers);
      const std::string expected = c.make(reference)();
      // Two equally wrong strings would compare equal, so known values from the original INVITE
      // are checked as well.
      EXPECT_NE(std::string::npos, expected.find("a84b4c76e66710@pc33.atlanta.example.com"));
      EXPECT_NE(std::string::npos, expected.find("776asdhds"));
      auto src = preparedSource(c.fillers);
      auto survivor = c.make(src);
      // Destroyed before the reader runs; swapping these steps would leave the lifetime untested.
      src.reset();
      EXPECT_EQ(expected, survivor());
   }
}

TEST(SipMessageStartLine, AccessorsMakeOrRefuseStartLines)
{
   SipMessage msg;
   // Touching the status line turns an empty message into a response. After that even the mutable
   // request-line accessor throws and does not replace it.
   msg.header(resip::h_StatusLine).statusCode() = 200;
   EXPECT_TRUE(msg.isResponse());
   EXPECT_THROW(msg.header(resip::h_RequestLine), SipMessage::Exception);
   const SipMessage& cmsg = msg;
   EXPECT_THROW(cmsg.header(resip::h_RequestLine), SipMessage::Exception);
   SipMessage none;
   // On a message without a start line the const accessor has nothing to return and cannot create
   // one.
   EXPECT_THROW(static_cast<const SipMessage&>(none).header(resip::h_StatusLine),
                SipMessage::Exception);
}

TEST(SipMessageMerge, UriHeadersOnlyThoseSafeToTake)
{
   SipMessage msg;
   // The URI carries a method parameter and percent-encoded embedded headers, a mix of two that
   // are expected in the message and several that are not.
   const Uri target(Data("sip:carol@chicago.example.com;method=REFER"
                         "?Replaces=abc%40h%3Bto-tag%3D1%3Bfrom-tag%3D2"
                         "&Subject=hi%20there"
                         "&Authorization=Digest%20username%3D%22x%22"
                         "&Proxy-Authorization=Digest%20username%3D%22x%22"
                         "&Security-Client=ipsec-3gpp"
                         "&Via=SIP%2F2.0%2FUDP%20evil.example.com"
                         "&Call-ID=stolen&CSeq=1%20INVITE&Route=%3Csip%3Aevil%3E"
                         "&Record-Route=%3Csip%3Aevil%3E&Content-Length=5"));
   msg.mergeUri(target);
   EXPECT_EQ(resip::REFER, msg.header(resip::h_RequestLine).method());
   // The method parameter has been used up as the request method, and the embedded headers have
   // been handled, so neither stays in the request URI.
   EXPECT_FALSE(msg.header(resip::h_RequestLine).uri().exists(resip::p_method));
   EXPECT_FALSE(msg.header(resip::h_RequestLine).uri().hasEmbedded());
   EXPECT_EQ("carol", msg.header(resip::h_RequestLine).uri().user());
   ASSERT_TRUE(msg.exists(resip::h_Replaces));
   // After decoding, the text is "abc@h;to-tag=1;from-tag=2"; the value is the part before the
   // first semicolon.
   EXPECT_EQ("abc@h", msg.header(resip::h_Replaces).value());
   EXPECT_EQ("hi there", msg.header(resip::h_Subject).value());
   // Credentials, security agreement, routing, Call-ID, CSeq and body length must not be set by
   // whoever wrote the URI.
   EXPECT_FALSE(msg.exists(resip::h_Authorizations));
   EXPECT_FALSE(msg.exists(resip::h_ProxyAuthorizations));
   EXPECT_FALSE(msg.exists(resip::h_SecurityClients));
   EXPECT_FALSE(msg.exists(resip::h_Vias));
   EXPECT_FALSE(msg.exists(resip::h_CallID));
   EXPECT_FALSE(msg.exists(resip::h_CSeq));
   EXPECT_FALSE(msg.exists(resip::h_Routes));
   EXPECT_FALSE(msg.exists(resip::h_RecordRoutes));
   EXPECT_FALSE(msg.exists(resip::h_ContentLength));
}

TEST(SipMessageMerge, ListHeadersAppendSingleHeadersReplace)
{
   auto msg = parse(invite("Subject: old\nRequire: timer\n"));
   msg->mergeUri(Uri(Data("sip:x@h?Subject=new&Require=100rel")));
   EXPECT_EQ("new", msg->header(resip::h_Subject).value());
   // Require holds a list, so "100rel" joins the existing "timer". Subject holds one value, so
   // "new" takes the place of "old".
   ASSERT_EQ(2u, msg->header(resip::h_Requires).size());
   EXPECT_EQ("100rel", msg->header(resip::h_Requires).back().value());
   // This URI has no method parameter, so the existing method stays.
   EXPECT_EQ(resip::INVITE, msg->header(resip::h_RequestLine).method());
}

TEST(SipMessageEmbedded, UriEmbeddedHeadersParseIntoAMessage)
{
   Uri uri(Data("sip:a@h?Subject=one%20two&X-Foo=bar&body=hello"));
   const SipMessage& emb = static_cast<const Uri&>(uri).embedded();
   EXPECT_EQ("one two", emb.header(resip::h_Subject).value());
   EXPECT_EQ("bar", emb.header(ExtensionHeader("X-Foo")).front().value());
   // The name "body" is special: its value becomes the message body, here the five bytes of
   // "hello", and not an extension header.
   EXPECT_EQ(5u, emb.getRawBody().getLength());
   std::ostringstream out;
   emb.encodeEmbedded(out);
   // Writing escapes the space again and puts the body last, which gives back the original query.
   EXPECT_EQ("?Subject=one%20two&X-Foo=bar&body=hello", out.str());

   // An embedded header without an equals sign cannot be split into name and value, and parsing
   // throws.
   Uri broken(Data("sip:a@h?Subject"));
   EXPECT_THROW(static_cast<const Uri&>(broken).embedded(), resip::ParseException);
}

// Records its calls in a list owned by the test, which must outlive the decorator and its clones.
// Clones share the list pointer, so their calls land in the same sequence.
class CountingDecorator : public resip::MessageDecorator
{
public:
   explicit CountingDecorator(std::vector<std::string>* log, std::string name, bool toCancel)
      : mLog(log), mName(std::move(name)), mToCancel(toCancel)
   {
   }
   void decorateMessage(SipMessage&, const resip::Tuple&, const resip::Tuple&,
                        const Data&) override
   {
      mLog->push_back("decorate " + mName);
   }
   void rollbackMessage(SipMessage&) override { mLog->push_back("rollback " + mName); }
   MessageDecorator* clone() const override { return new CountingDecorator(*this); }
   // Decides whether a copy of this decorator is handed to a CANCEL made by the stack.
   bool copyToStackCancels() const override { return mToCancel; }

private:
   std::vector<std::string>* mLog;
   std::string mName;
   bool mToCancel;
};

TEST(SipMessageDecorators, RollbackRunsLastFirst)
{
   std::vector<std::string> log;
   SipMessage msg;
   msg.addOutboundDecorator(std::make_unique<CountingDecorator>(&log, "a", true));
   msg.addOutboundDecorator(std::make_unique<CountingDecorator>(&log, "b", false));
   resip::Tuple t;
   msg.callOutboundDecorators(t, t, Data::Empty());
   EXPECT_TRUE(msg.getOutboundDecorated());
   // Decorating a message that is already decorated first undoes the earlier round, in reverse
   // order, and then applies it again. That prevents changes from piling up.
   msg.callOutboundDecorators(t, t, Data::Empty());
   EXPECT_EQ((std::vector<std::string>{"decorate a", "decorate b", "rollback b", "rollback a",
                                       "decorate a", "decorate b"}),
             log);
   msg.rollbackOutboundDecorators();
   EXPECT_FALSE(msg.getOutboundDecorated());
   SipMessage cancel;
   msg.copyOutboundDecoratorsToStackCancel(cancel);
   // Of the two decorators just "a" was built with the flag true, so the CANCEL gets one. Copying
   // the message takes both.
   EXPECT_EQ(1u, cancel.numOutboundDecorators());
   SipMessage copy(msg);
   EXPECT_EQ(2u, copy.numOutboundDecorators());
}

TEST(DinkyPool, ArenaFirstThenHeap)
{
   resip::DinkyPool<64> pool;
   void* a = pool.allocate(10);  // 2 units
   void* b = pool.allocate(48);  // 16 + 48 = 64: still fits
   void* c = pool.allocate(1);   // full: heap
   EXPECT_TRUE(pool.owns(a));
   EXPECT_TRUE(pool.owns(b));
   EXPECT_FALSE(pool.owns(c));
   // Sizes are counted after rounding: 10 becomes 16, and 16 + 48 = 64. The request served from
   // the heap adds nothing.
   EXPECT_EQ(64u, pool.usedBytes());
   pool.deallocate(a);  // arena: nothing
   pool.deallocate(c);  // heap: freed (checked by the sanitizer build)
   void* heapBlock = ::operator new(16);
   pool.deallocate(heapBlock);  // not handed out by the pool: back to the heap
}

TEST(DinkyPool, FullArenaContinuesInHeapBlocksUpToTheirLimit)
{
   // A first block of 256 bytes (a header before 224 bytes of room), a second of twice
   // that, no third; requests above half the first room take heap blocks of their own.
   resip::DinkyPool<64, 256, 2> pool;
   // Uses up the whole 64-byte arena, so later requests have to go elsewhere.
   void* inArena = pool.allocate(64);
   void* first = pool.allocate(40);
   // Half of the first block's 224 bytes is 112, so 120 goes straight to the heap and the block
   // count stays at 1.
   void* large = pool.allocate(120);
   EXPECT_TRUE(pool.owns(inArena));
   EXPECT_TRUE(pool.owns(first));
   EXPECT_FALSE(pool.owns(large));
   EXPECT_EQ(1u, pool.blockCount());

   // The latest request of a block grows in place while the block has room.
   EXPECT_TRUE(pool.extend(first, 40, 120));
   EXPECT_FALSE(pool.extend(first, 120, 300));
   void* next = pool.allocate(8);
   // The new allocation starts right after the extended 120 bytes, which shows that the growth was
   // recorded.
   EXPECT_EQ(static_cast<char*>(first) + 120, next);
   // There would be room for 8 more bytes, but first is no longer the latest allocation, and
   // growing it would run into next.
   EXPECT_FALSE(pool.extend(first, 120, 128));

   // Filling the first block opens the second; past the second everything is heap.
   std::vector<void*> more;
   // Asks for 960 bytes in total. The first block has 224 - 128 = 96 left and the second is 512
   // bytes with its header, so some requests fit and the rest must come from the heap.
   for (int i = 0; i < 20; ++i)
   {
      more.push_back(pool.allocate(48));
   }
   EXPECT_EQ(2u, pool.blockCount());
   std::size_t outside = 0;
   for (void* p : more)
   {
      outside += pool.owns(p) ? 0 : 1;
   }
   // Both limits are checked: some requests fell outside the pool, but not all of them.
   EXPECT_GT(outside, 0u);
   EXPECT_LT(outside, more.size());
   for (void* p : more)
   {
      pool.deallocate(p);  // blocks: nothing; heap requests: freed (sanitizer build)
   }
   pool.deallocate(large);
   pool.deallocate(first);
}

TEST(DinkyPool, LargeRequestOpensABlockWhoseRestServesLaterOnes)
{
   resip::DinkyPool<64, 256, 2> pool;
   // Larger than a normal first block of 256 bytes, so the block is made big enough for the
   // request.
   void* bytes = pool.allocateInBlock(1000);
   ASSERT_NE(nullptr, bytes);
   // Tests the last of the 1000 bytes, so the whole range must lie within the pool.
   EXPECT_TRUE(pool.owns(static_cast<char*>(bytes) + 999));
   EXPECT_EQ(1u, pool.blockCount());
   // Fills the arena so that the next small request has to use the open block.
   pool.allocate(64);  // the arena first
   void* small = pool.allocate(40);
   // 1000 is a multiple of the 8-byte unit, so no padding separates the two allocations.
   EXPECT_EQ(static_cast<char*>(bytes) + 1000, small);
   EXPECT_NE(nullptr, pool.allocateInBlock(2000));
   EXPECT_EQ(2u, pool.blockCount());
   // Two blocks is the limit given as the third template argument; allocateInBlock then returns
   // null and does not fall back to the heap.
   EXPECT_EQ(nullptr, pool.allocateInBlock(4000));  // no third block
}

// Parsed texts of a received message point into its receive buffer; whatever is copied or
// moved out of the message, and a copy of the message itself, holds its own bytes and
// outlives it (the sanitizer build reads freed memory otherwise).
TEST(SipMessageArena, TextsTakenOutOfAMessageOutliveIt)
{
   // A body with several attribute lines, so that texts nested deep inside the parsed SDP can be
   // taken out as well.
   const std::string sdp = crlf("v=0\n"
                                "o=- 1 1 IN IP4 192.0.2.1\n"
                                "s=-\n"
                                "c=IN IP4 192.0.2.1\n"
                                "t=0 0\n"
                                "m=audio 49170 RTP/AVP 104\n"
                                "a=rtpmap:104 AMR-WB/16000/1\n"
                                "a=fmtp:104 mode-change-capability=2;max-red=0\n");
   auto msg = parse(invite("X-Long-Extension-Header-Name: some value\n"
                           "Content-Type: application/sdp\n"
                           "Content-Length: " + std::to_string(sdp.size()) + "\n",
                           sdp));
   ASSERT_TRUE(msg);
   const Data host = msg->header(resip::h_From).uri().host();
   // Assigning to an existing Data takes a different path from the copy construction above, and
   // both must end with owned bytes.
   Data tag;
   tag = msg->header(resip::h_From).param(resip::p_tag);
   // A move normally hands over the pointer. Here the text may point into the receive buffer, so
   // the moved-to Data must get its own bytes.
   Data moved = std::move(msg->header(resip::h_CallID).value());
   const resip::NameAddr to = msg->header(resip::h_To);
   const SipMessage& received = *msg;
   const Uri contact = received.header(resip::h_Contacts).front().uri();
   auto* body = dynamic_cast<resip::SdpContents*>(msg->getContents());
   ASSERT_NE(nullptr, body);
   // Declared by value on purpose: a reference would still belong to the body and end with it.
   const auto attributes = body->session().media().front().attributeHelper().attributes();
   const std::list<Data> fmtp = body->session().media().front().getValues("fmtp");
   // Released before the copy is made, so the copy has no body while the released contents live on
   // by themselves.
   std::unique_ptr<resip::Contents> released(msg->releaseContents());
   const SipMessage copy(*msg);
   // Written while the message still exists, to compare with the copy after it is gone.
   const std::string wire = encoded(*msg);
   msg.reset();

   EXPECT_EQ("atlanta.example.com", host);
   EXPECT_EQ("1928301774", tag);
   EXPECT_EQ("a84b4c76e66710@pc33.atlanta.example.com", moved);
   EXPECT_EQ("biloxi.example.com", to.uri().host());
   EXPECT_EQ("Bob", to.displayName());
   EXPECT_EQ("pc33.atlanta.example.com", contact.host());
   ASSERT_EQ(2u, attributes.size());
   EXPECT_EQ("rtpmap", attributes.front().first);
   EXPECT_EQ("104 AMR-WB/16000/1", attributes.front().second);
   // The stored value does not include the attribute name, so it begins with the payload number
   // 104.
   EXPECT_EQ((std::list<Data>{"104 mode-change-capability=2;max-red=0"}), fmtp);
   ASSERT_NE(nullptr, released);
   EXPECT_NE(std::string::npos, Data::from(*released).find("a=fmtp:104 mode-change"));
   EXPECT_EQ(wire, encoded(copy));
   EXPECT_NE(std::string::npos, wire.find("X-Long-Extension-Header-Name: some value\r\n"));
   // The copy's lookup must compare with its own name text, and it still ignores case.
   EXPECT_TRUE(copy.exists(ExtensionHeader("x-long-extension-header-name")));
}

// A URI's embedded headers become a message of their own, whose header names come from a
// text that lives only while they are read.
TEST(SipMessageArena, EmbeddedExtensionHeaderKeepsItsName)
{
   Uri uri(Data("sip:bob@biloxi.example.com?X-Long-Embedded-Name=first&Subject=hello"));
   const SipMessage& embedded = uri.embedded();
   // By now the text the name was read from has gone, so the lookup depends on the message having
   // stored the name itself.
   EXPECT_TRUE(embedded.exists(ExtensionHeader("X-Long-Embedded-Name")));
   std::ostringstream out;
   uri.encodeEmbeddedHeaders(out);
   EXPECT_NE(std::string::npos, out.str().find("X-Long-Embedded-Name=first"));
}

TEST(SipMessageArena, SmallMessageKeepsHeadersInsideTheMessage)
{
   auto msg = parse(invite());
   // Mutable access to To and Via before encoding means these two are handled in parsed form while
   // the rest is still raw.
   msg->header(resip::h_To).uri();
   msg->header(resip::h_Vias).front().sentHost();
   EXPECT_NO_THROW(encoded(*msg));
}

TEST(TransportError, LogsKnownAndOtherNumbers)
{
   LogCapture log;
   resip::Transport::error(EAGAIN);
   // EAGAIN is an ordinary result on a non-blocking socket and logs nothing.
   EXPECT_TRUE(log->entries().empty());
   resip::Transport::error(EBADF);
   resip::Transport::error(1234);
   EXPECT_TRUE(log->contains(Log::Info, "Some other error (1234): "));
   // EBADF and the unknown number 1234 add one entry each, so the total of two also shows that
   // nothing else was logged.
   EXPECT_EQ(2u, log->entries().size());
}

}  // namespace

#include "resip/stack/KeepAliveMessage.h"

namespace
{

// A keep-alive is written as two line ends and no SIP text. Its clone carries an OPTIONS request
// line and a Via, yet its brief form remains the two line ends.
TEST(StackControlMessages, KeepAliveWritesDoubleCrlfAndCopiesAsOptions)
{
   resip::KeepAliveMessage ping;
   EXPECT_EQ("\r\n\r\n", encoded(ping));
   std::unique_ptr<resip::KeepAliveMessage> copy(ping.clone());
   EXPECT_EQ(resip::OPTIONS, copy->method());
   EXPECT_EQ(1u, copy->header(resip::h_Vias).size());
   std::unique_ptr<resip::KeepAliveMessage> second(copy->clone());
   // Cloning adds one Via to those already present, so a clone of a clone has two.
   EXPECT_EQ(2u, second->header(resip::h_Vias).size());
   std::ostringstream brief;
   second->encodeBrief(brief);
   EXPECT_EQ("\r\n\r\n", brief.str());
}

// This message serves as an instruction within the stack: it encodes to nothing, and the
// destination must survive cloning because it carries the information.
TEST(StackControlMessages, CloseConnectionWritesNothing)
{
   resip::CloseConnection close;
   close.setDestination(resip::Tuple(Data("192.0.2.1"), 5060, resip::TCP));
   std::unique_ptr<resip::CloseConnection> copy(close.clone());
   EXPECT_EQ("", encoded(*copy));
   EXPECT_EQ(5060, copy->getDestination().getPort());
}

}  // namespace
