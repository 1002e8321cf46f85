#pragma once
// Runs test closures on the scheduler thread, where the library's objects live and change.
#include <chrono>
#include <functional>
#include <memory>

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

// False when the closure has not run by the deadline.
inline bool OnScheduler(const std::function<void()>& fn,
                        std::chrono::milliseconds deadline = kDefaultDeadline) {
  return PostOnScheduler(fn)->Wait(deadline);
}

// Everything posted so far (and what that posted at once) has run.
inline bool Drain() { return OnScheduler([] {}) && OnScheduler([] {}) && OnScheduler([] {}); }

}  // namespace zeltest
