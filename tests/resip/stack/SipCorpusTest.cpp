#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SipTestUtil.h"
#include "tests/support/TempDir.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/MsgHeaderScanner.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"

using resip::Data;
using resip::ExtensionHeader;
using resip::MsgHeaderScanner;
using resip::SipMessage;
using siptest::encoded;

namespace
{

// What a stream connection does: scan chunks as they arrive (carrying unfinished text
// into the next buffer), then take Content-Length bytes as the body.
std::unique_ptr<SipMessage> frameStream(const std::string& wire, std::size_t chunkSize)
{
   auto msg = std::make_unique<SipMessage>();
   MsgHeaderScanner scanner;
   scanner.prepareForMessage(msg.get());
   std::size_t pos = 0;
   std::string carried;
   for (;;)
   {
      if (pos >= wire.size())
      {
         return nullptr;  // headers never ended
      }
      const std::size_t take = std::min(chunkSize, wire.size() - pos);
      const std::size_t len = carried.size() + take;
      char* buffer = MsgHeaderScanner::allocateBuffer(static_cast<int>(len));
      std::memcpy(buffer, carried.data(), carried.size());
      std::memcpy(buffer + carried.size(), wire.data() + pos, take);
      msg->addBuffer(buffer);
      pos += take;
      char* unprocessed = nullptr;
      const auto result = scanner.scanChunk(buffer, static_cast<unsigned int>(len), &unprocessed);
      if (result == MsgHeaderScanner::SyntaxError)
      {
         return nullptr;
      }
      if (result == MsgHeaderScanner::HeadersComplete)
      {
         // Bytes of this chunk after the headers belong to the body.
         const std::size_t rest = static_cast<std::size_t>(buffer + len - unprocessed);
         pos -= rest;
         break;
      }
      carried.assign(unprocessed, static_cast<std::size_t>(buffer + len - unprocessed));
   }
   unsigned int contentLength = 0;
   if (msg->exists(resip::h_ContentLength))
   {
      contentLength = msg->header(resip::h_ContentLength).value();
   }
   if (contentLength > 0)
   {
      if (wire.size() - pos < contentLength)
      {
         return nullptr;  // a stream waits for the rest
      }
      char* body = MsgHeaderScanner::allocateBuffer(static_cast<int>(contentLength));
      std::memcpy(body, wire.data() + pos, contentLength);
      msg->addBuffer(body);
      msg->setBody(body, contentLength);
   }
   return msg;
}

using Check = std::function<void(const SipMessage&)>;

struct CorpusCase
{
   const char* file;
   const char* expected;  // null: written back byte for byte
   bool overStream;       // also framed as a stream (needs Content-Length)
   resip::MethodTypes method;
   int status;  // 0: a request
   std::size_t vias;
   std::size_t bodyLength;
   Check check;
};

void noCheck(const SipMessage&) {}

void PrintTo(const CorpusCase& c, std::ostream* os)
{
   *os << c.file;
}

const CorpusCase kCorpus[] = {
   {"invite_sdp.sip", nullptr, true, resip::INVITE, 0, 1, 241,
    [](const SipMessage& m) {
       EXPECT_EQ("bob", m.header(resip::h_RequestLine).uri().user());
       EXPECT_EQ(5u, m.header(resip::h_Allows).size());
       EXPECT_EQ("100rel", m.header(resip::h_Supporteds).back().value());
       EXPECT_EQ("sdp", m.header(resip::h_ContentType).subType());
       EXPECT_EQ(314159u, m.header(resip::h_CSeq).sequence());
       EXPECT_TRUE(m.header(resip::h_Vias).front().exists(resip::p_rport));
    }},
   {"ack.sip", nullptr, true, resip::ACK, 0, 1, 0, noCheck},
   {"bye.sip", nullptr, true, resip::BYE, 0, 1, 0,
    [](const SipMessage& m) { EXPECT_EQ("a6c85cf", m.header(resip::h_To).param(resip::p_tag)); }},
   {"cancel.sip", nullptr, true, resip::CANCEL, 0, 1, 0,
    [](const SipMessage& m) { EXPECT_FALSE(m.header(resip::h_To).exists(resip::p_tag)); }},
   {"options.sip", nullptr, true, resip::OPTIONS, 0, 1, 0,
    [](const SipMessage& m) { EXPECT_EQ("sdp", m.header(resip::h_Accepts).front().subType()); }},
   {"register.sip", nullptr, true, resip::REGISTER, 0, 1, 0,
    [](const SipMessage& m) {
       EXPECT_EQ(7200u, m.header(resip::h_Expires).value());
       EXPECT_EQ(7200u, m.header(resip::h_Contacts).front().param(resip::p_expires));
       EXPECT_EQ("bob", m.header(resip::h_Authorizations).front().param(resip::p_username));
    }},
   {"subscribe.sip", nullptr, true, resip::SUBSCRIBE, 0, 1, 0,
    [](const SipMessage& m) { EXPECT_EQ("presence", m.header(resip::h_Event).value()); }},
   {"notify.sip", nullptr, true, resip::NOTIFY, 0, 1, 16,
    [](const SipMessage& m) {
       EXPECT_EQ("active", m.header(resip::h_SubscriptionState).value());
       EXPECT_EQ("sipfrag", m.header(resip::h_ContentType).subType());
    }},
   {"refer.sip", nullptr, true, resip::REFER, 0, 1, 0,
    [](const SipMessage& m) {
       const resip::Uri& target = m.header(resip::h_ReferTo).uri();
       EXPECT_TRUE(target.hasEmbedded());
       EXPECT_EQ("12345@h", target.embedded().header(resip::h_Replaces).value());
    }},
   {"message.sip", nullptr, true, resip::MESSAGE, 0, 1, 18, noCheck},
   {"info.sip", nullptr, true, resip::INFO, 0, 1, 24, noCheck},
   {"prack.sip", nullptr, true, resip::PRACK, 0, 1, 0,
    [](const SipMessage& m) { EXPECT_EQ(776656u, m.header(resip::h_RAck).rSequence()); }},
   {"publish.sip", nullptr, true, resip::PUBLISH, 0, 1, 111,
    [](const SipMessage& m) { EXPECT_EQ("dx200xyz", m.header(resip::h_SIPIfMatch).value()); }},
   {"service.sip", nullptr, true, resip::SERVICE, 0, 1, 0, noCheck},
   {"update.sip", nullptr, true, resip::UPDATE, 0, 1, 241, noCheck},
   {"r100.sip", nullptr, true, resip::INVITE, 100, 1, 0,
    [](const SipMessage& m) {
       EXPECT_EQ("Trying", m.header(resip::h_StatusLine).reason());
       EXPECT_EQ("192.0.2.1", m.header(resip::h_Vias).front().param(resip::p_received));
    }},
   {"r180.sip", nullptr, true, resip::INVITE, 180, 1, 0,
    [](const SipMessage& m) {
       EXPECT_EQ(776656u, m.header(resip::h_RSeq).value());
       EXPECT_EQ("p1.example.com", m.header(resip::h_RecordRoutes).front().uri().host());
    }},
   {"r200_sdp.sip", nullptr, true, resip::INVITE, 200, 1, 241, noCheck},
   {"r401.sip", nullptr, true, resip::REGISTER, 401, 1, 0,
    [](const SipMessage& m) {
       EXPECT_EQ("biloxi.example.com",
                 m.header(resip::h_WWWAuthenticates).front().param(resip::p_realm));
    }},
   {"r407.sip", nullptr, true, resip::INVITE, 407, 1, 0, noCheck},
   {"r486.sip", nullptr, true, resip::INVITE, 486, 1, 0,
    [](const SipMessage& m) {
       EXPECT_EQ(1u, m.header(resip::h_Warnings).size());
       EXPECT_EQ(399, m.header(resip::h_Warnings).front().code());
    }},
   {"r503.sip", nullptr, true, resip::OPTIONS, 503, 1, 0,
    [](const SipMessage& m) { EXPECT_EQ(120u, m.header(resip::h_RetryAfter).value()); }},
   {"folded.sip", nullptr, true, resip::OPTIONS, 0, 1, 0,
    [](const SipMessage& m) {
       EXPECT_EQ(60u, m.header(resip::h_Contacts).front().param(resip::p_expires));
       EXPECT_NE(Data::npos, m.header(resip::h_Subject).value().find("pick up the phone"));
    }},
   {"ipv6.sip", nullptr, true, resip::INVITE, 0, 1, 243,
    [](const SipMessage& m) {
       EXPECT_EQ("2001:db8::10", m.header(resip::h_RequestLine).uri().host());
       EXPECT_EQ("2001:db8::9:1", m.header(resip::h_Vias).front().sentHost());
       EXPECT_EQ(5070, m.header(resip::h_Contacts).front().uri().port());
    }},
   {"compact.sip", "compact.expected", true, resip::OPTIONS, 0, 1, 2,
    [](const SipMessage& m) {
       EXPECT_EQ("compact-call@h", m.header(resip::h_CallID).value());
       EXPECT_EQ("compact", m.header(resip::h_Subject).value());
       EXPECT_EQ("path", m.header(resip::h_Supporteds).front().value());
    }},
   {"multivalue.sip", "multivalue.expected", true, resip::INVITE, 0, 3, 0,
    [](const SipMessage& m) {
       EXPECT_EQ("p2.example.com", m.header(resip::h_Vias).front().sentHost());
       EXPECT_EQ(2u, m.header(resip::h_Routes).size());
       EXPECT_EQ(3u, m.header(resip::h_Supporteds).size());
       // Raw values: a container would write each on its own line.
       ASSERT_EQ(1u, m.getExtensionHeaders().size());
       EXPECT_EQ(2u, m.getExtensionHeaders().front().second->size());
       EXPECT_EQ(69u, m.header(resip::h_MaxForwards).value());
    }},
   {"nolength.sip", "nolength.expected", false, resip::MESSAGE, 0, 1, 9, noCheck},
};

class SipCorpus : public ::testing::TestWithParam<CorpusCase>
{
protected:
   static std::string read(const char* file) { return zeltest::ReadTestData(std::string("sip/") + file); }

   void inspect(const SipMessage& msg, const CorpusCase& c)
   {
      EXPECT_FALSE(msg.isInvalid()) << (msg.getReason() != nullptr ? *msg.getReason() : Data());
      EXPECT_EQ(c.method, msg.method());
      if (c.status == 0)
      {
         EXPECT_TRUE(msg.isRequest());
      }
      else
      {
         ASSERT_TRUE(msg.isResponse());
         EXPECT_EQ(c.status, msg.header(resip::h_StatusLine).statusCode());
      }
      EXPECT_EQ(c.vias, msg.header(resip::h_Vias).size());
      EXPECT_EQ(c.bodyLength, msg.getRawBody().getLength());
      EXPECT_FALSE(msg.header(resip::h_CallID).value().empty());
      c.check(msg);
   }
};

TEST_P(SipCorpus, DatagramParseInspectReencode)
{
   const CorpusCase& c = GetParam();
   const std::string wire = read(c.file);
   const std::string expected = c.expected != nullptr ? read(c.expected) : wire;
   std::unique_ptr<SipMessage> msg(SipMessage::make(Data(wire.data(), wire.size()), true));
   ASSERT_NE(nullptr, msg);
   // Inspection through const accessors leaves every value as received.
   inspect(*msg, c);
   EXPECT_EQ(expected, encoded(*msg));

   std::unique_ptr<SipMessage> copy(msg->clone());
   msg.reset();
   EXPECT_EQ(expected, encoded(*copy));

   // Parsed through and written from fields, the message still reads the same.
   copy->parseAllHeaders();
   const std::string rewritten = encoded(*copy);
   std::unique_ptr<SipMessage> again(
      SipMessage::make(Data(rewritten.data(), rewritten.size()), true));
   ASSERT_NE(nullptr, again) << rewritten;
   inspect(*again, c);
}

class SipCorpusOverStream : public SipCorpus
{
};

TEST_P(SipCorpusOverStream, StreamFramingInAnyChunkSize)
{
   const CorpusCase& c = GetParam();
   const std::string wire = read(c.file);
   const std::string expected = c.expected != nullptr ? read(c.expected) : wire;
   for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{64}, wire.size()})
   {
      auto msg = frameStream(wire, chunk);
      ASSERT_NE(nullptr, msg) << "chunk " << chunk;
      inspect(*msg, c);
      EXPECT_EQ(expected, encoded(*msg)) << "chunk " << chunk;
   }
}

std::string caseName(const ::testing::TestParamInfo<CorpusCase>& info)
{
   const std::string file = info.param.file;
   return file.substr(0, file.find('.'));
}

// A stream frames only messages that carry Content-Length.
std::vector<CorpusCase> streamCases()
{
   std::vector<CorpusCase> cases;
   for (const CorpusCase& c : kCorpus)
   {
      if (c.overStream)
      {
         cases.push_back(c);
      }
   }
   return cases;
}

INSTANTIATE_TEST_SUITE_P(Corpus, SipCorpus, ::testing::ValuesIn(kCorpus), caseName);
INSTANTIATE_TEST_SUITE_P(Corpus, SipCorpusOverStream, ::testing::ValuesIn(streamCases()),
                         caseName);

TEST(SipCorpusStream, TwoMessagesBackToBackOnOneStream)
{
   const std::string first = zeltest::ReadTestData("sip/message.sip");
   const std::string second = zeltest::ReadTestData("sip/bye.sip");
   const std::string wire = first + second;
   auto msg = frameStream(wire, 5);
   ASSERT_NE(nullptr, msg);
   EXPECT_EQ(first, encoded(*msg));
   EXPECT_EQ(nullptr, frameStream(first.substr(0, first.size() - 3), 5));  // body incomplete
}

}  // namespace
