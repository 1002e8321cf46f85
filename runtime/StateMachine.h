#pragma once
// States as objects under small integer keys. A state asks for a change with TransitionTo
// while it handles an event; the change (old Exit, new Enter) is applied after the handling
// succeeds.
#include <map>

class EventMessage;

class State {
 public:
  virtual ~State();
  virtual const char* GetName() = 0;
  // 0 when handled, nonzero when it failed.
  virtual int ProcessEvent(EventMessage& message) = 0;
  virtual void Enter();
  virtual void Exit();
};

class StateMachine {
 public:
  StateMachine();
  StateMachine(const StateMachine&) = delete;
  StateMachine& operator=(const StateMachine&) = delete;
  // Deletes every state in the table.
  virtual ~StateMachine();

  virtual void Reset();
  // Takes ownership on success; -1 for a null state or a key already present.
  virtual int AddState(int key, State* state);
  virtual int DelState(int key);
  virtual int SetInitialState(int key);
  virtual int TransitionTo(int key);
  // 0, or -1 when the current state failed or there is none yet.
  virtual int ProcessEvent(EventMessage& message);

  State* GetCurrentState() const { return mCurrent; }
  State* GetNextState() const { return mNext; }
  State* GetState(int key) const;
  // The key of the current state; -1 when there is none yet.
  int GetCurrentKey() const;

 protected:
  std::map<int, State*> mStates;
  State* mCurrent;
  State* mNext;
  State* mInitial;
};
