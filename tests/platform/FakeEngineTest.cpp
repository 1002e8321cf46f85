// The journal the engine stand-ins keep: a host without engines of its own runs them, and
// every SIP message the library sends or takes is a call into one. The engine's own thread,
// on which its callbacks run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>

#include "platform/android/log.h"
#include "platform/engines/DromoAudioEngineClient.h"
#include "platform/engines/FakeEngine.h"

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

// A callback that throws drops that engine event alone: the thread runs the next and is
// idle again afterwards.
TEST(EngineThreadTest, CallbackThatThrowsIsDroppedAndTheNextRuns) {
  platform::logring::Clear();
  platform::engines::EngineThread thread;
  std::atomic<int> ran{0};
  thread.Post([] { throw std::runtime_error("report unreadable"); });
  thread.Post([&ran] { ran.fetch_add(1); });
  EXPECT_TRUE(thread.WaitIdle(std::chrono::milliseconds(5000)));
  EXPECT_EQ(ran.load(), 1);
  EXPECT_TRUE(platform::logring::Contains("engine event dropped: report unreadable"));
}

}  // namespace
