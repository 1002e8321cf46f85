// The library's threads stop in the process's exit handlers: the scheduler's jobs use the SIP
// stack, so the stack must not go while a job still runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

#include "platform/android/log.h"
#include "runtime/ZelIms.h"
#include "tests/support/LogLevel.h"
#include "tests/support/SchedulerJobs.h"

namespace {

std::mutex gMutex;
std::condition_variable gExiting;
bool gExitBegun = false;

// In a process of its own: Init, a scheduler job still running when exit begins, and the job
// looking whether the stack is stopped under it (its Stop logs "joined.").
void ExitWhileAJobRuns() {
  zeltest::SetTestLogLevel(2);
  static IMS_Env env{[](unsigned int, ImsData*) {}, [](ImsData*) {}};
  if (ZelIms::GetInstance()->Init(&env) != 0) _exit(2);
  // Registered after Init's: runs before the library's exit handlers.
  std::atexit([] {
    std::lock_guard<std::mutex> lock(gMutex);
    gExitBegun = true;
    gExiting.notify_all();
  });
  std::atomic<bool> running{false};
  zeltest::PostOnScheduler([&running] {
    running = true;
    {
      std::unique_lock<std::mutex> lock(gMutex);
      if (!gExiting.wait_for(lock, std::chrono::seconds(60), [] { return gExitBegun; })) _exit(4);
    }
    if (platform::logring::WaitForLine("SipStackInterface::Stop(): joined.",
                                       std::chrono::seconds(3))) {
      std::fprintf(stderr, "the stack stopped under a running scheduler job\n");
      _exit(3);
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!running && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  std::exit(0);
}

TEST(ExitOrderTest, TheSchedulerStopsBeforeTheStackItUses) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWhileAJobRuns(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
