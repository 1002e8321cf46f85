// The journal the engine stand-ins keep: a host without engines of its own runs them, and
// every SIP message the library sends or takes is a call into one.
#include <gtest/gtest.h>

#include <string>

#include "platform/engines/DromoAudioEngineClient.h"

namespace {

using platform::engines::FakeEngine;

TEST(FakeEngineJournalTest, KeepsTheLatestCallsOnly) {
  DromoAudioEngineClient& engine = *GetDromoAudioEngineClient();
  engine.ResetScripts();
  const size_t calls = 3 * FakeEngine::kJournalMax + 7;
  engine.Script("KVO_NotiInfo", {5});
  for (size_t i = 0; i < calls; ++i) {
    std::string text = "message " + std::to_string(i);
    const int result = engine.KVO_NotiInfo(&text[0], static_cast<int>(text.size()));
    // Scripts still answer in turn while the journal is full.
    EXPECT_EQ(result, i == 0 ? 5 : 0) << i;
  }
  const auto journal = engine.Calls();
  ASSERT_EQ(journal.size(), FakeEngine::kJournalMax);
  EXPECT_EQ(journal.front().Text(0), "message " + std::to_string(calls - FakeEngine::kJournalMax));
  EXPECT_EQ(journal.back().Text(0), "message " + std::to_string(calls - 1));
  EXPECT_EQ(engine.Last("KVO_NotiInfo").Text(0), journal.back().Text(0));
  EXPECT_EQ(engine.CallsOf("KVO_NotiInfo").size(), FakeEngine::kJournalMax);
  engine.ResetScripts();
  EXPECT_TRUE(engine.Calls().empty());
}

}  // namespace
