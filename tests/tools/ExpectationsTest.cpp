// The host tool's expectations as answers and notifications arrive: each arrival is compared
// with the expectations that can take it once, so the work per notification stays the same
// however many came before, and the script commands keep their meaning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/imshost/Expectations.h"
#include "tools/imshost/HostScript.h"

namespace {

using imshost::Expectations;
using imshost::RecordValues;

std::vector<imshost::ScriptExpect> ExpectsOf(const std::string& text) {
  imshost::Script script;
  std::string error;
  EXPECT_TRUE(imshost::ParseScript(text, &script, &error)) << error;
  return script.expects;
}

RecordValues Notify(int id, RecordValues fields = {}) {
  fields["id"] = std::to_string(id);
  return fields;
}

// A flood of the notifications a user agent reports for received OPTIONS, with expectations
// open that every one of them is compared with (one of its identifier, one naming none) and
// others met or of other identifiers. The comparisons per notification stay the same from
// the first to the last, and checking the waits between them costs none.
TEST(ExpectationsTest, WorkPerNotificationStaysFlat) {
  Expectations expect(ExpectsOf("1 REQUEST_UA_CREATION\n"
                                "expect 1 id=102 result=0\n"
                                "expect notify id=10001 statusCode=200 regiType=0\n"
                                "wait\n"
                                "expect notify id=15001 remote=sip:nobody@ims.example.net\n"
                                "expect notify statusCode=487\n"
                                "expect notify id=10004 callStatus=8\n"
                                "expect 9 result=0\n"));
  EXPECT_TRUE(expect.AddAnswer(1, {{"id", "102"}, {"result", "0"}}));
  EXPECT_TRUE(expect.AddNotification(Notify(10001, {{"statusCode", "200"}, {"regiType", "0"}})));
  ASSERT_TRUE(expect.MetBefore(4));

  constexpr int kOptions = 3000;
  std::vector<uint64_t> perNotification;
  for (int i = 0; i < kOptions; ++i) {
    for (RecordValues n : {Notify(10003, {{"direction", "1"}, {"message", "OPTIONS sip:a"}}),
                           Notify(15001, {{"remote", "sip:peer" + std::to_string(i)}}),
                           Notify(10003, {{"direction", "0"}, {"message", "SIP/2.0 200 OK"}})}) {
      const uint64_t before = expect.Comparisons();
      EXPECT_FALSE(expect.AddNotification(std::move(n)));
      EXPECT_FALSE(expect.AllMet());
      EXPECT_TRUE(expect.MetBefore(4));
      perNotification.push_back(expect.Comparisons() - before);
    }
  }
  // 10003: the expectation naming no identifier; 15001: that one and its own.
  for (size_t i = 0; i < perNotification.size(); ++i)
    ASSERT_EQ(perNotification[i], i % 3 == 1 ? 2u : 1u) << "notification " << i;
  EXPECT_EQ(expect.Notifications("10003"), 2u * kOptions);
  EXPECT_EQ(expect.Notifications("15001"), static_cast<uint64_t>(kOptions));
  EXPECT_EQ(expect.Notifications("4242"), 0u);
}

// An expected "$..." value that changes with every notification of the flood is counted
// again over the notifications kept, no more: bounded however long the flood runs.
TEST(ExpectationsTest, ValuesThatChangeAreCountedAgainOverTheKeptNotificationsOnly) {
  constexpr size_t kKept = 64;
  Expectations expect(ExpectsOf("expect notify id=15001 features=9 remote=$notify15002.remote\n"),
                      kKept);
  uint64_t most = 0;
  for (int i = 0; i < 20 * static_cast<int>(kKept); ++i) {
    const std::string remote = "sip:peer" + std::to_string(i);
    for (RecordValues n : {Notify(15001, {{"remote", remote}, {"features", "19"}}),
                           Notify(15002, {{"remote", remote}}),
                           Notify(10003, {{"message", "OPTIONS " + remote}})}) {
      const uint64_t before = expect.Comparisons();
      expect.AddNotification(std::move(n));
      most = std::max(most, expect.Comparisons() - before);
    }
  }
  EXPECT_LE(most, kKept);
  EXPECT_FALSE(expect.AllMet());
}

struct Arrival {
  unsigned int transId;  // 0: a notification
  RecordValues fields;
};

struct Case {
  const char* name;
  const char* script;
  std::vector<Arrival> arrivals;
  std::vector<bool> met;  // after the arrivals, by expectation
  size_t kept = Expectations::kKeptNotifications;
};

// What each command means, arrival by arrival: counts, patterns, answers, and "$..." values
// known late or changing.
TEST(ExpectationsTest, ScriptCommandsKeepTheirMeaning) {
  const Case cases[] = {
      {"a count needs that many",
       "expect notify id=10001 statusCode=200 count=2\nexpect notify id=10001 count=3\n",
       {{0, Notify(10001, {{"statusCode", "200"}})}, {0, Notify(10001, {{"statusCode", "401"}})},
        {0, Notify(10001, {{"statusCode", "200"}})}},
       {true, true}},
      {"a pattern covers the whole field",
       "expect notify id=10003 message~=\"REGISTER sip:*\\r\\nCSeq: 1 REGISTER\\r\\n*\"\n"
       "expect notify id=10003 message~=\"REGISTER sip:\"\n",
       {{0, Notify(10003, {{"message", "REGISTER sip:x SIP/2.0\r\nCSeq: 1 REGISTER\r\n\r\n"}})}},
       {true, false}},
      {"a field the notification lacks is not met",
       "expect notify id=10004 callStatus=8\nexpect notify callStatus=8\n",
       {{0, Notify(10004, {{"sessionId", "1"}})}, {0, Notify(10005, {{"callStatus", "8"}})}},
       {false, true}},
      {"any answer of the transaction",
       "expect 2 result=0\nexpect 3 result=0\nexpect 2 id=104\n",
       {{2, {{"id", "104"}, {"result", "1"}}}, {2, {{"id", "104"}, {"result", "0"}}},
        {4, {{"id", "104"}, {"result", "0"}}}},
       {true, false, true}},
      {"an answer's value known after the notification it matches",
       "expect notify id=10004 sessionId=$10.sessionId callStatus=8\n",
       {{0, Notify(10004, {{"sessionId", "5"}, {"callStatus", "8"}})},
        {0, Notify(10004, {{"sessionId", "6"}, {"callStatus", "8"}})},
        {10, {{"id", "201"}, {"sessionId", "5"}}}},
       {true}},
      {"the first answer's value counts",
       "expect notify id=10004 sessionId=$10.sessionId\n",
       {{10, {{"id", "201"}, {"sessionId", "5"}}}, {10, {{"id", "201"}, {"sessionId", "6"}}},
        {0, Notify(10004, {{"sessionId", "6"}})}},
       {false}},
      {"an answer expected with another answer's value",
       "expect 2 id=104 value=$1.value\n",
       {{2, {{"id", "104"}, {"value", "7"}}}, {1, {{"id", "102"}, {"value", "7"}}}},
       {true}},
      {"the latest notification's value: met, then not",
       "expect notify id=11003 sessionId=$notify11004.sessionId result=0\n",
       {{0, Notify(11004, {{"sessionId", "3"}})}, {0, Notify(11003, {{"sessionId", "3"}, {"result", "0"}})},
        {0, Notify(11004, {{"sessionId", "4"}})}},
       {false}},
      {"the latest notification's value: not met, then met by one that came before",
       "expect notify id=11003 sessionId=$notify11004.sessionId result=0\n",
       {{0, Notify(11004, {{"sessionId", "3"}})}, {0, Notify(11003, {{"sessionId", "4"}, {"result", "0"}})},
        {0, Notify(11004, {{"sessionId", "4"}})}},
       {true}},
      {"a value naming the notification that brings it",
       "expect notify id=10005 peerUri=$notify10005.peerUri count=2\n",
       {{0, Notify(10005, {{"peerUri", "sip:a"}})}, {0, Notify(10005, {{"peerUri", "sip:a"}})}},
       {true}},
      {"counted again over the last kept only",
       "expect notify id=10004 sessionId=$10.sessionId count=2\n",
       {{0, Notify(10004, {{"sessionId", "5"}})}, {0, Notify(10004, {{"sessionId", "6"}})},
        {0, Notify(10004, {{"sessionId", "5"}})}, {10, {{"id", "201"}, {"sessionId", "5"}}}},
       {false},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Expectations expect(ExpectsOf(c.script), c.kept);
    for (const Arrival& a : c.arrivals) {
      if (a.transId) {
        expect.AddAnswer(a.transId, a.fields);
      } else {
        expect.AddNotification(a.fields);
      }
    }
    for (size_t i = 0; i < c.met.size(); ++i) EXPECT_EQ(expect.Met(i), c.met[i]) << i;
  }
}

// A change of an expectation's state is reported once, so the script's thread is woken for
// it; waits look only at the lines above them.
TEST(ExpectationsTest, ReportsEachChangeAndWaitsLookAbove) {
  Expectations expect(ExpectsOf("expect 1 result=0\nwait\n"
                                "expect notify id=11003 sessionId=$notify11004.sessionId\n"));
  EXPECT_FALSE(expect.MetBefore(2));
  EXPECT_TRUE(expect.AddAnswer(1, {{"result", "0"}}));
  EXPECT_FALSE(expect.AddAnswer(1, {{"result", "0"}}));
  EXPECT_TRUE(expect.MetBefore(2));
  EXPECT_FALSE(expect.AllMet());
  EXPECT_FALSE(expect.AddNotification(Notify(11003, {{"sessionId", "3"}})));
  EXPECT_TRUE(expect.AddNotification(Notify(11004, {{"sessionId", "3"}})));
  EXPECT_TRUE(expect.AllMet());
  EXPECT_TRUE(expect.AddNotification(Notify(11004, {{"sessionId", "9"}})));
  EXPECT_FALSE(expect.AllMet());
}

// Request fields take the first answer of a transaction and the latest notification of an
// identifier, or name what is not there yet.
TEST(ExpectationsTest, ResolvesFromTheIndex) {
  Expectations expect({});
  std::string value;
  std::string error;
  EXPECT_FALSE(expect.Resolve("$notify20001.first", &value, &error));
  EXPECT_EQ(error, "no notification field for $notify20001.first");
  EXPECT_FALSE(expect.Resolve("$1.value", &value, &error));
  EXPECT_EQ(error, "no answer field for $1.value");
  expect.AddAnswer(1, {{"value", "7"}});
  expect.AddAnswer(1, {{"value", "8"}});
  expect.AddNotification(Notify(20001, {{"first", "10"}}));
  expect.AddNotification(Notify(20001, {{"first", "11"}}));
  expect.AddNotification(Notify(20002, {{"first", "12"}}));
  ASSERT_TRUE(expect.Resolve("$1.value", &value, &error)) << error;
  EXPECT_EQ(value, "7");
  ASSERT_TRUE(expect.Resolve("$notify20001.first", &value, &error)) << error;
  EXPECT_EQ(value, "11");
  EXPECT_FALSE(expect.Resolve("$notify20001.second", &value, &error));
  EXPECT_EQ(error, "no notification field for $notify20001.second");
  EXPECT_TRUE(imshost::Substituted("$1.value"));
  EXPECT_FALSE(imshost::Substituted("$1."));
  EXPECT_FALSE(imshost::Substituted("sip:a.b"));
}

}  // namespace
