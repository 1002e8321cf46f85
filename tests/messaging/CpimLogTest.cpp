// Message texts, contents and IMDN documents hold personal data: their log lines are written
// only in builds that are not shipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MessagingTestUtil.h"
#include "messaging/CpimWrapper.h"
#include "platform/android/log.h"
#include "runtime/Log.h"
#include "runtime/records/MessagingRecords.h"
#include "tests/support/LogLevel.h"

using msgtest::Crlf;

namespace {

// The parameter says whether the build counts as shipped. The log level and the ship flag outlive
// a test, so SetUp saves the level and TearDown puts it back and sets the flag to shipped.
class CpimLogTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    mLevel = CurrentLogLevel();
    zeltest::SetTestLogLevel(4);
    // Lines left by earlier tests would otherwise satisfy the prefix search.
    platform::logring::Clear();
  }
  void TearDown() override {
    SetShipBuildForTest(true);
    zeltest::SetTestLogLevel(mLevel);
  }
  int mLevel = 0;
};

// Each line that shows a text, with the work that writes it.
struct TextLine {
  const char* name;
  const char* prefix;
};

// Runs parsing, composing, and writing then reading an IMDN document, so that every prefix in the
// test's table has a chance to be logged. The same word is the body in both the parsed and the
// composed message, which lets one search cover both.
void Exercise() {
  CpimWrapper parsed(resip::Data(Crlf(
      "From: <sip:a@x>\nNS: imdn <urn:ietf:params:imdn>\nimdn.Message-ID: m1\n\n"
      "Content-type: text/plain\nContent-Length: 6\n\nsecret")));
  (void)parsed.GetCcReceivers();

  ImMessage chat;
  chat.mBody = "secret";
  chat.mContentType = "text/plain";
  CpimWrapper composed(&chat, "sip:a@x", "sip:b@x");
  (void)composed.EncodeContents();

  CpimWrapper imdn(resip::Data(Crlf("From: <sip:a@x>\n\nContent-type: message/imdn+xml\n\n")));
  imdn.EncodeImdnPayload("m1", "2024-05-01T10:00:00Z", cpmim::POSITIVE_DELIVERY, "sip:b@x");
  (void)imdn.DecodeImdnPayload();
}

}  // namespace

TEST_P(CpimLogTest, TextsAreLoggedOnlyOutsideShippedBuilds) {
  const bool ship = GetParam();
  // Must come before Exercise, since the lines are written while that work runs.
  SetShipBuildForTest(ship);
  Exercise();
  const TextLine lines[] = {
      {"received text", "CpimWrapper(): CPIM-MESSAGE: ["},
      {"received header line", "CPIM-MESSAGE header : line ["},
      {"received content", "CPIM-MESSAGE content : ["},
      {"composed text", "EncodeContents(): "},
      {"written IMDN document", "EncodeImdnPayload(): "},
      {"read IMDN document", "DecodeImdnPayload(): "},
  };
  for (const TextLine& line : lines) {
    // Checks both directions: the line is required when not shipped and forbidden when shipped.
    EXPECT_EQ(platform::logring::Contains(line.prefix), !ship) << line.name;
  }
  // Even outside shipped builds the text itself stays masked.
  for (const platform::logring::Line& l : platform::logring::Snapshot()) {
    EXPECT_EQ(l.text.find("secret"), std::string::npos) << l.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Build, CpimLogTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Shipped") : std::string("NotShipped");
                         });
