/*
 * Drives a StateMachine with recording states and checks the order of the calls it makes on them.
 * The fixture registers three states under IDLE, BUSY and DONE and starts in IDLE; the states
 * append their Process, Enter and Exit calls to one shared trace. Tests set hooks on a state, send
 * events, then compare the trace, the state in force and the log ring. A transition asked for
 * while an event is processed is carried out after that state returns 0. The machine owns the
 * states added to it, which a shared deletion counter shows.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/StateMachine.h"
#include "tests/support/LogLevel.h"

namespace {

using Trace = std::vector<std::string>;

// Records Enter/Exit/ProcessEvent; hooks let a test act inside each.
class TestState : public State {
 public:
  TestState(const char* name, Trace* trace, int* deleted = nullptr)
      : mName(name), mTrace(trace), mDeleted(deleted) {}
  // Counts deletions through a borrowed counter, which must outlive the state. A state made
  // without a counter is not counted.
  ~TestState() override {
    if (mDeleted) ++*mDeleted;
  }
  const char* GetName() override { return mName; }
  int ProcessEvent(EventMessage& m) override {
    mTrace->push_back(std::string(mName) + ".Process(" + std::to_string(m.GetWhat()) + ")");
    // The hook runs before the result goes back to the machine, so a TransitionTo made here is
    // already pending when the machine looks at the result.
    if (onProcess) onProcess();
    return result;
  }
  void Enter() override {
    mTrace->push_back(std::string(mName) + ".Enter");
    if (onEnter) onEnter();
  }
  void Exit() override {
    mTrace->push_back(std::string(mName) + ".Exit");
    if (onExit) onExit();
  }

  // Returned from ProcessEvent: 0 lets a pending transition go ahead, -1 holds it back.
  int result = 0;
  std::function<void()> onProcess, onEnter, onExit;

 private:
  const char* mName;
  Trace* mTrace;
  int* mDeleted;
};

enum { IDLE = 1, BUSY = 2, DONE = 3 };

class StateMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zeltest::SetTestLogLevel(4);
    platform::logring::Clear();
    // From a successful AddState on, the machine deletes these objects, so the fixture has no
    // TearDown that frees them and its pointers are borrowed.
    idle = new TestState("Idle", &trace, &deleted);
    busy = new TestState("Busy", &trace, &deleted);
    done = new TestState("Done", &trace, &deleted);
    ASSERT_EQ(sm.AddState(IDLE, idle), 0);
    ASSERT_EQ(sm.AddState(BUSY, busy), 0);
    ASSERT_EQ(sm.AddState(DONE, done), 0);
    ASSERT_EQ(sm.SetInitialState(IDLE), 0);
  }
  int Send(int what) {
    // The message lives on the stack just for this call. The cast gives the null payload the type
    // Object*.
    EventMessage m(nullptr, 0, what, static_cast<Object*>(nullptr), 0);
    return sm.ProcessEvent(m);
  }

  // Declaration order matters: members are destroyed in reverse, so the machine goes first and its
  // states can still write to the counter as they die.
  Trace trace;
  int deleted = 0;
  StateMachine sm;
  TestState* idle;
  TestState* busy;
  TestState* done;
};

TEST_F(StateMachineTest, TransitionAppliesExitThenEnterAfterSuccess) {
  EXPECT_TRUE(trace.empty());  // SetInitialState does not Enter
  idle->onProcess = [&] { EXPECT_EQ(sm.TransitionTo(BUSY), 0); };
  EXPECT_EQ(Send(10), 0);
  EXPECT_EQ(Send(11), 0);
  EXPECT_EQ(trace, (Trace{"Idle.Process(10)", "Idle.Exit", "Busy.Enter", "Busy.Process(11)"}));
  EXPECT_EQ(sm.GetCurrentState(), busy);
  EXPECT_TRUE(platform::logring::Contains("StateMachine ProcessEvent() 11"));
  EXPECT_TRUE(platform::logring::Contains("StateMachine TransitionTo()"));
}

TEST_F(StateMachineTest, TransitionToCurrentStateCallsNothing) {
  idle->onProcess = [&] { sm.TransitionTo(IDLE); };
  EXPECT_EQ(Send(1), 0);
  EXPECT_EQ(trace, (Trace{"Idle.Process(1)"}));
}

TEST_F(StateMachineTest, TransitionDuringFailureWaitsForNextSuccess) {
  idle->result = -1;
  idle->onProcess = [&] { sm.TransitionTo(DONE); };
  // The failed event leaves DONE pending. Event 2 then succeeds without asking for anything, and
  // the held transition is applied after it.
  EXPECT_EQ(Send(1), -1);
  EXPECT_TRUE(platform::logring::Contains("StateMachine ProcessEvent() failed"));
  EXPECT_EQ(sm.GetCurrentState(), idle);
  idle->result = 0;
  idle->onProcess = nullptr;
  EXPECT_EQ(Send(2), 0);
  EXPECT_EQ(trace, (Trace{"Idle.Process(1)", "Idle.Process(2)", "Idle.Exit", "Done.Enter"}));
  EXPECT_EQ(sm.GetCurrentState(), done);
}

TEST_F(StateMachineTest, TransitionInsideExitRedirectsAndInsideEnterTakesEffectAtOnce) {
  idle->onProcess = [&] { sm.TransitionTo(BUSY); };
  idle->onExit = [&] { sm.TransitionTo(DONE); };
  // BUSY is pending when Idle.Exit runs, and the hook replaces it with DONE. The target is thus
  // read after Exit returns, and Busy is not entered.
  EXPECT_EQ(Send(1), 0);
  EXPECT_EQ(trace, (Trace{"Idle.Process(1)", "Idle.Exit", "Done.Enter"}));
  EXPECT_EQ(sm.GetCurrentState(), done);

  trace.clear();
  done->onProcess = [&] { sm.TransitionTo(IDLE); };
  idle->onExit = nullptr;
  idle->onEnter = [&] { sm.TransitionTo(BUSY); };
  EXPECT_EQ(Send(2), 0);
  // The move to BUSY made inside Idle.Enter changes the state in force directly: neither Idle.Exit
  // nor Busy.Enter shows up in the trace.
  EXPECT_EQ(trace, (Trace{"Done.Process(2)", "Done.Exit", "Idle.Enter"}));
  EXPECT_EQ(sm.GetCurrentState(), busy);
}

TEST_F(StateMachineTest, ResetReturnsToInitialOnlyWhenElsewhere) {
  sm.Reset();
  EXPECT_TRUE(trace.empty());
  idle->onProcess = [&] { sm.TransitionTo(BUSY); };
  Send(1);
  trace.clear();
  sm.Reset();
  // Reset makes the calls itself, without waiting for an event to be processed.
  EXPECT_EQ(trace, (Trace{"Busy.Exit", "Idle.Enter"}));
  EXPECT_EQ(sm.GetCurrentState(), idle);
  EXPECT_EQ(sm.GetNextState(), idle);
}

TEST_F(StateMachineTest, TableErrors) {
  platform::logring::Clear();
  EXPECT_EQ(sm.AddState(4, nullptr), -1);
  EXPECT_TRUE(platform::logring::Contains("StateMachine AddState() state can't be NULL"));
  // Can live on the stack because a refused key leaves ownership with the caller.
  TestState extra("Extra", &trace);
  EXPECT_EQ(sm.AddState(IDLE, &extra), -1);
  EXPECT_TRUE(platform::logring::Contains("StateMachine AddState(): duplicated key 1"));
  EXPECT_EQ(sm.SetInitialState(42), -1);
  EXPECT_TRUE(platform::logring::Contains("StateMachine SetInitialState(): invalid key 42"));
  EXPECT_EQ(sm.TransitionTo(43), -1);
  EXPECT_TRUE(platform::logring::Contains("StateMachine TransitionTo(): destnation not found key 43"));
  EXPECT_EQ(sm.GetNextState(), idle);
  // Removing a key that was not registered counts as success.
  EXPECT_EQ(sm.DelState(44), 0);
  EXPECT_EQ(sm.DelState(DONE), 0);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(sm.GetState(DONE), nullptr);
}

TEST_F(StateMachineTest, CurrentKeyIsThatOfTheStateInForce) {
  EXPECT_EQ(sm.GetCurrentKey(), IDLE);
  idle->onProcess = [&] { sm.TransitionTo(DONE); };
  Send(1);
  EXPECT_EQ(sm.GetCurrentKey(), DONE);
  StateMachine empty;
  empty.AddState(IDLE, new TestState("Other", &trace));
  EXPECT_EQ(empty.GetCurrentKey(), -1);  // no state in force yet
}

TEST(StateMachineLifetimeTest, DestructorDeletesAllStatesAndNoInitialStateFails) {
  Trace trace;
  int deleted = 0;
  {
    StateMachine sm;
    sm.AddState(1, new TestState("A", &trace, &deleted));
    sm.AddState(2, new TestState("B", &trace, &deleted));
    EventMessage m;
    EXPECT_EQ(sm.ProcessEvent(m), -1);  // no state yet: refused, not dereferenced
  }
  // The machine's scope has ended, so its destructor has run. The empty trace below shows that
  // destruction does not call Exit.
  EXPECT_EQ(deleted, 2);
  EXPECT_TRUE(trace.empty());
}

}  // namespace
