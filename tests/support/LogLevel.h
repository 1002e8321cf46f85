#pragma once
// The one way tests change the library's log level. Library threads (the scheduler, the SIP
// stack, engine stand-ins) read the level at any time, so it is stored atomically, never by a
// plain write; unlike SetLogLevel it logs nothing and leaves Init's choice of level alone.
#include "runtime/Log.h"

namespace zeltest {

inline void SetTestLogLevel(int level) { __atomic_store_n(&logLevel, level, __ATOMIC_RELAXED); }

// A level for the scope, the one before put back at its end.
class ScopedLogLevel {
 public:
  explicit ScopedLogLevel(int level) : mSaved(CurrentLogLevel()) { SetTestLogLevel(level); }
  ~ScopedLogLevel() { SetTestLogLevel(mSaved); }
  ScopedLogLevel(const ScopedLogLevel&) = delete;
  ScopedLogLevel& operator=(const ScopedLogLevel&) = delete;

 private:
  int mSaved;
};

}  // namespace zeltest
