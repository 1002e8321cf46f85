#pragma once
// The process-wide face of the SIP stack. For now it builds nothing and Start does nothing.
#include "runtime/Singleton.h"

class SipStackInterface : public Singleton<SipStackInterface> {
 public:
  // Starts the stack's threads; 0.
  int Start();
  // Wakes the stack thread so that it runs its due timers.
  void checkAsyncProcessHandler();
  bool IsStarted() const { return mStarted; }

 private:
  friend class Singleton<SipStackInterface>;
  SipStackInterface() = default;

  bool mStarted = false;
};
