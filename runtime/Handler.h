#pragma once
// Everything that runs on the scheduler thread. A handler receives messages only while it is
// in the scheduler's handler set; every message records the handler's identity at creation,
// so a message never reaches a different handler built later at the same address.
#include <atomic>
#include <vector>

#include "runtime/Object.h"

class EventMessage;
class Registrant;

class Handler : public Object {
 public:
  Handler();
  // Leaves the scheduler and every registrant it is registered with.
  ~Handler() override;

  virtual int Initialize();
  virtual int Finalize();
  virtual bool HandleEvent(EventMessage& message) = 0;
  // Name for logs ("ALM-MGR"); may be empty.
  virtual const char* GetName() = 0;

  unsigned int GetIdentity() const { return mIdentity; }
  bool IsInitialized() const { return mInitialized; }

  static std::atomic<unsigned int> mLastAllocatedId;

 private:
  friend class Registrant;

  bool mInitialized;
  unsigned int mIdentity;
  // Registrants that hold an entry for this handler; guarded by the registrant link lock.
  std::vector<Registrant*> mRegistrants;
};
