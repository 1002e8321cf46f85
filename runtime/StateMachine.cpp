/*
 * Runs one event at a time through the current state object and applies a requested change only
 * once that state has reported success. The table owns the states; the current, next and initial
 * pointers merely refer to entries in it. States are added first, then an initial one is set, and
 * until then events are refused.
 */
#include "runtime/StateMachine.h"

#include "runtime/EventMessage.h"
#include "runtime/Log.h"

State::~State() = default;
void State::Enter() {}
void State::Exit() {}

StateMachine::StateMachine() : mCurrent(nullptr), mNext(nullptr), mInitial(nullptr) {}

StateMachine::~StateMachine() {
  for (auto& entry : mStates) delete entry.second;
  mStates.clear();
}

State* StateMachine::GetState(int key) const {
  auto it = mStates.find(key);
  return it == mStates.end() ? nullptr : it->second;
}

int StateMachine::GetCurrentKey() const {
  if (mCurrent == nullptr) return -1;
  for (const auto& entry : mStates) {
    if (entry.second == mCurrent) return entry.first;
  }
  return -1;
}

// Also drops a requested change that was not applied yet. When the initial state is already
// current, neither Exit nor Enter runs.
void StateMachine::Reset() {
  IMS_LOG(4, "StateMachine %s()", "Reset");
  if (mCurrent != mInitial) {
    if (mCurrent) mCurrent->Exit();
    if (mInitial) mInitial->Enter();
  }
  mCurrent = mInitial;
  mNext = mInitial;
}

int StateMachine::AddState(int key, State* state) {
  IMS_LOG(4, "StateMachine %s()", "AddState");
  if (!state) {
    IMS_LOG(1, "StateMachine %s() state can't be NULL", "AddState");
    return -1;
  }
  if (mStates.count(key)) {
    IMS_LOG(1, "StateMachine %s(): duplicated key %d", "AddState", key);
    return -1;
  }
  mStates[key] = state;
  return 0;
}

int StateMachine::DelState(int key) {
  IMS_LOG(4, "StateMachine %s()", "DelState");
  auto it = mStates.find(key);
  if (it != mStates.end()) {
    delete it->second;
    mStates.erase(it);
  }
  return 0;
}

int StateMachine::SetInitialState(int key) {
  IMS_LOG(4, "StateMachine %s()", "SetInitialState");
  State* state = GetState(key);
  if (!state) {
    IMS_LOG(1, "StateMachine %s(): invalid key %d", "SetInitialState", key);
    return -1;
  }
  // Enter is not called for the initial state here.
  mCurrent = state;
  mNext = state;
  mInitial = state;
  return 0;
}

int StateMachine::TransitionTo(int key) {
  IMS_LOG(4, "StateMachine %s()", "TransitionTo");
  State* state = GetState(key);
  if (!state) {
    IMS_LOG(1, "StateMachine %s(): destnation not found key %d", "TransitionTo", key);
    return -1;
  }
  // Only recorded here; with several calls during one event the last one wins.
  mNext = state;
  return 0;
}

int StateMachine::ProcessEvent(EventMessage& message) {
  IMS_LOG(4, "StateMachine %s() %d", "ProcessEvent", message.GetWhat());
  if (!mCurrent) {
    // No initial state yet: nothing can handle the event.
    IMS_LOG(1, "StateMachine %s() failed", "ProcessEvent");
    return -1;
  }
  if (mCurrent->ProcessEvent(message) != 0) {
    IMS_LOG(1, "StateMachine %s() failed", "ProcessEvent");
    return -1;
  }
  // A change to the state already current runs neither Exit nor Enter. mCurrent moves last, so
  // GetCurrentKey() called from Enter still gives the old key.
  if (mNext != mCurrent) {
    mCurrent->Exit();
    mNext->Enter();
    mCurrent = mNext;
  }
  return 0;
}
