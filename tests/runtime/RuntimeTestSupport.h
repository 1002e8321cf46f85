#pragma once
// Handlers and payloads for observing the scheduler from tests.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/Handler.h"
#include "runtime/ImsData.h"
#include "tests/support/Wait.h"

namespace rttest {

constexpr int kFence = 9999;

struct Event {
  int what;
  int arg;
};

// Records every event it is given; an optional hook runs on the scheduler thread.
class Recorder : public Handler {
 public:
  explicit Recorder(const char* name = "REC")
      : mEvents(std::make_shared<zeltest::WaitQueue<Event>>()), events(*mEvents), mName(name) {}
  ~Recorder() override { GetEventScheduler()->RemoveHandler(this); }

  bool HandleEvent(EventMessage& message) override {
    if (onEvent) onEvent(message);
    // The queue may be woken and the recorder destroyed before Push returns: keep it alive.
    auto keep = mEvents;
    keep->Push(Event{message.GetWhat(), message.GetArg()});
    return true;
  }
  const char* GetName() override { return mName; }

  // Posts a fence and waits for it: everything posted before it has been handled or dropped.
  bool Fence() {
    if (SendEventMessage(CreateEventMessage(this, kFence)) != 0) return false;
    return events.PopMatching([](const Event& e) { return e.what == kFence; }).has_value();
  }

  std::shared_ptr<zeltest::WaitQueue<Event>> mEvents;
  zeltest::WaitQueue<Event>& events;
  std::function<void(EventMessage&)> onEvent;

 private:
  const char* mName;
};

// Holds the loop thread inside HandleEvent until released, so posts pile up meanwhile.
class Gate : public Handler {
 public:
  Gate() : mState(std::make_shared<State>()) { GetEventScheduler()->AddHandler(this); }
  ~Gate() override {
    Release();
    GetEventScheduler()->RemoveHandler(this);
  }
  bool HandleEvent(EventMessage&) override {
    auto s = mState;  // outlives the gate if the test ends first
    s->entered.CountDown();
    s->release.Wait(std::chrono::seconds(10));
    return true;
  }
  const char* GetName() override { return ""; }

  bool Close() {
    SendEventMessage(CreateEventMessage(this, 1));
    return mState->entered.Wait();
  }
  void Release() { mState->release.CountDown(); }

 private:
  struct State {
    zeltest::Latch entered{1};
    zeltest::Latch release{1};
  };
  std::shared_ptr<State> mState;
};

// Counts its own destruction.
class CountedPayload : public ImsData {
 public:
  explicit CountedPayload(std::atomic<int>* deleted, int id = -1)
      : ImsData(id), mDeleted(deleted) {}
  ~CountedPayload() override { mDeleted->fetch_add(1); }

 private:
  std::atomic<int>* mDeleted;
};

inline void StartScheduler() { GetEventScheduler()->Start(); }

}  // namespace rttest
