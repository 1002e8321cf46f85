#pragma once
// Runs test closures on the scheduler thread, where the library's objects live and change.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/Handler.h"
#include "runtime/PayloadData.h"
#include "tests/support/Wait.h"

namespace zeltest {

class SchedulerRunner : public Handler {
 public:
  using Job = std::function<void()>;
  bool HandleEvent(EventMessage& message) override {
    if (auto* job = dynamic_cast<UniquePtrData<Job>*>(message.GetOwnedPayload()))
      (*job->GetValue())();
    return true;
  }
  const char* GetName() override { return "TEST-RUNNER"; }
};

// One runner for the process, added once; never removed, as the scheduler outlives the tests.
inline SchedulerRunner* TheRunner() {
  static SchedulerRunner* runner = [] {
    auto* r = new SchedulerRunner();
    GetEventScheduler()->AddHandler(r);
    return r;
  }();
  return runner;
}

// Queues the closure behind what is queued now and returns at once; the latch opens once it
// has run.
inline std::shared_ptr<Latch> PostOnScheduler(const std::function<void()>& fn) {
  auto done = std::make_shared<Latch>(1);
  auto job = std::make_unique<SchedulerRunner::Job>([fn, done] {
    fn();
    done->CountDown();
  });
  SendEventMessage(CreateEventMessageUptr(
      TheRunner(), 1, std::make_unique<UniquePtrData<SchedulerRunner::Job>>(std::move(job))));
  return done;
}

// Runs the closure on the scheduler thread and waits for it; false when it has not ended by
// the deadline. What it refers to (the caller's locals, mostly) is gone once this returns, so
// one the thread has not taken by then never runs, and one that has started is waited for to
// its end all the same.
inline bool OnScheduler(const std::function<void()>& fn,
                        std::chrono::milliseconds deadline = kSchedulerDeadline) {
  struct Turn {
    std::mutex mutex;
    std::condition_variable changed;
    enum { kQueued, kRunning, kDone, kGivenUp } state = kQueued;
  };
  auto turn = std::make_shared<Turn>();
  PostOnScheduler([fn, turn] {
    {
      std::lock_guard<std::mutex> g(turn->mutex);
      if (turn->state == Turn::kGivenUp) return;
      turn->state = Turn::kRunning;
    }
    // Done even when the closure throws: the waiter must not stay on it.
    struct Finish {
      Turn& t;
      ~Finish() {
        std::lock_guard<std::mutex> g(t.mutex);
        t.state = Turn::kDone;
        t.changed.notify_all();
      }
    } finish{*turn};
    fn();
  });
  std::unique_lock<std::mutex> g(turn->mutex);
  if (turn->changed.wait_for(g, deadline, [&] { return turn->state == Turn::kDone; })) return true;
  if (turn->state == Turn::kQueued) {
    turn->state = Turn::kGivenUp;
    return false;
  }
  // Leaving would free what the running closure uses: a closure stuck for good ends the test
  // process with a word on why, not later in a fault on a freed frame.
  if (!turn->changed.wait_for(g, kSchedulerDeadline, [&] { return turn->state == Turn::kDone; })) {
    std::fprintf(stderr, "OnScheduler: a closure on the scheduler thread did not end\n");
    std::abort();
  }
  return false;
}

// Everything posted so far (and what that posted at once) has run.
inline bool Drain() { return OnScheduler([] {}) && OnScheduler([] {}) && OnScheduler([] {}); }

}  // namespace zeltest
