// Retry-After and Contact, Warning and Reason read out of received messages: values of the
// first header only, defaults for absent, empty or malformed ones, never an exception.
#include <climits>

#include "msgcreator/HeaderReaders.h"
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/android/log.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"
#include "tests/support/LogLevel.h"

namespace {

// Test text uses bare \n; a \r goes in before each one, so "a\n" reaches the parser as "a\r\n",
// the line ending SIP requires. The result can be null when the text is not accepted as a message,
// which is why the tests assert it before use.
std::unique_ptr<resip::SipMessage> Parse(const std::string& text) {
  std::string wire;
  for (char c : text) {
    if (c == '\n') wire += '\r';
    wire += c;
  }
  return std::unique_ptr<resip::SipMessage>(
      resip::SipMessage::make(resip::Data(wire.data(), wire.size()), true));
}

// The caller's headers are spliced in ahead of Content-Length, so each must end in its own \n or
// the next header would run on into it. An empty string gives a response without the header under
// test.
std::unique_ptr<resip::SipMessage> ResponseWith(const std::string& headers) {
  return Parse(
      "SIP/2.0 486 Busy Here\n"
      "Via: SIP/2.0/UDP 10.0.0.5:5070;branch=z9hG4bK1\n"
      "From: <sip:user@ims.example.net>;tag=a\n"
      "To: <sip:peer@ims.example.net>;tag=b\n"
      "Call-ID: c-1\n"
      "CSeq: 1 INVITE\n" +
      headers + "Content-Length: 0\n\n");
}

std::unique_ptr<resip::SipMessage> ByeWith(const std::string& headers) {
  return Parse(
      "BYE sip:user@10.0.0.5:5070 SIP/2.0\n"
      "Via: SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bK2\n"
      "From: <sip:peer@ims.example.net>;tag=b\n"
      "To: <sip:user@ims.example.net>;tag=a\n"
      "Call-ID: c-1\n"
      "CSeq: 2 BYE\n" +
      headers + "Content-Length: 0\n\n");
}

// Readers log what they skip at level 2.
class HeaderReadersTest : public ::testing::Test {
 protected:
  // The level is read before it is changed, so TearDown can put it back and later tests do not
  // inherit level 2.
  void SetUp() override {
    mLevel = CurrentLogLevel();
    zeltest::SetTestLogLevel(2);
  }
  void TearDown() override { zeltest::SetTestLogLevel(mLevel); }
  int mLevel = 0;
};

TEST_F(HeaderReadersTest, RetryAfterAndContactUser) {
  struct Case {
    const char* headers;
    int retry;
    const char* user;
    // Empty means the log is not checked, not that the reader must stay silent.
    const char* log = "";
  };
  // -1 and "" are the defaults. 4294967295 still fits 32 unsigned bits but not an int, so INT_MAX
  // is expected; 99999999999 fits neither and counts as no value. The two headers fail apart: a
  // broken Contact leaves Retry-After at 30.
  const Case cases[] = {
      {"Retry-After: 120\nContact: <sip:bob@10.0.0.9>\n", 120, "bob"},
      {"", -1, ""},
      {"Retry-After: 18000 (lunch);duration=3600\n", 18000, ""},
      {"Retry-After: soon\n", -1, "", "RetryAfter is not well formed."},
      {"Retry-After: 99999999999\n", -1, ""},
      {"Retry-After: 4294967295\n", INT_MAX, ""},
      {"Contact: <sip:10.0.0.9>\n", -1, ""},
      {"Contact: \"Bob\" <sip:bob@10.0.0.9>, <sip:carol@10.0.0.8>\n", -1, "bob"},
      {"Retry-After: 30\nContact: <sip:bob@[::1>\n", 30, "", "Contact is not well formed."},
      {"Contact: *\n", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    auto msg = ResponseWith(c.headers);
    ASSERT_TRUE(msg);
    // Cleared after parsing and just before the reader runs, so a matching line from an earlier
    // case cannot satisfy the check below.
    platform::logring::Clear();
    const RetryHdr retry(msg.get());
    if (*c.log) {
      EXPECT_TRUE(platform::logring::Contains(c.log));
    }
    EXPECT_EQ(retry.mRetryAfter, c.retry);
    EXPECT_EQ(retry.mContactUser, c.user);
    const RetryHdr copy = retry;  // values, copied as such
    EXPECT_EQ(copy.mContactUser, c.user);
  }
}

TEST_F(HeaderReadersTest, FirstWarningOnly) {
  struct Case {
    const char* headers;
    int code;
    const char* agent;
    const char* text;
    const char* log = "";
  };
  // First means first in wire order, whether the values sit on separate lines (301 before 302) or
  // share one with a comma (370 before 399). A value is taken whole or not at all: with unquoted
  // text even the readable 399 is dropped and the code stays -1.
  const Case cases[] = {
      {"Warning: 399 pcscf.example.net \"Service not allowed\"\n", 399, "pcscf.example.net",
       "Service not allowed"},
      {"Warning: 301 a.example.net \"first\"\nWarning: 302 b.example.net \"second\"\n", 301,
       "a.example.net", "first"},
      {"Warning: 370 a.example.net \"one\", 399 b.example.net \"two\"\n", 370, "a.example.net",
       "one"},
      {"", -1, "", ""},
      {"Warning: not a warning\n", -1, "", "", "Warning is not well formed."},
      {"Warning: 399 a.example.net unquoted\n", -1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    auto msg = ResponseWith(c.headers);
    ASSERT_TRUE(msg);
    platform::logring::Clear();
    const WarningHdr warning(msg.get());
    if (*c.log) {
      EXPECT_TRUE(platform::logring::Contains(c.log));
    }
    EXPECT_EQ(warning.mCode, c.code);
    EXPECT_EQ(warning.mAgent, c.agent);
    EXPECT_EQ(warning.mText, c.text);
  }
}

TEST_F(HeaderReadersTest, CauseAndTextOfTheFirstReason) {
  struct Case {
    const char* headers;
    int cause;
    const char* text;
    const char* log = "";
  };
  // Cause and text are read independently, so a Reason with text alone keeps cause at -1. Gaps are
  // not filled from a later header: Q.850 gives 16 and an empty text, though the SIP Reason after
  // it has "later".
  const Case cases[] = {
      {"Reason: SIP;cause=200;text=\"Call completed elsewhere\"\n", 200,
       "Call completed elsewhere"},
      {"Reason: SIP;text=\"User left\"\n", -1, "User left"},
      {"Reason: Q.850;cause=16\nReason: SIP;cause=487;text=\"later\"\n", 16, ""},
      {"", -1, ""},
      {"Reason: SIP;cause=\n", -1, ""},
      {"Reason: SIP;cause=abc\n", -1, "", "h_Reason is not well formed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    auto msg = ByeWith(c.headers);
    ASSERT_TRUE(msg);
    platform::logring::Clear();
    const ReasonHdr reason(msg.get());
    if (*c.log) {
      EXPECT_TRUE(platform::logring::Contains(c.log));
    }
    EXPECT_EQ(reason.mCause, c.cause);
    EXPECT_EQ(reason.mText, c.text);
  }
}

}  // namespace
