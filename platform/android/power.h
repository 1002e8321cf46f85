#pragma once
// Stand-in for the device's wake locks: a process-wide count of holds per lock name. The
// device keeps the CPU awake while any hold exists; here the holds are only counted, so
// that tests can see that every hold is given back.
#include <string>

enum {
  PARTIAL_WAKE_LOCK = 1,
  FULL_WAKE_LOCK = 2,
};

extern "C" {
// 0, or -1 for a null name or an unknown lock type (nothing is held then).
int acquire_wake_lock(int lock, const char* id);
// 0, or -1 for a null name or a name without holds.
int release_wake_lock(const char* id);
}

namespace platform {
namespace wakelock {

// Holds of the name not yet released.
int Holds(const std::string& name);
// Every acquire_wake_lock that took a hold, over the process's life or since Reset.
int Acquisitions(const std::string& name);
void Reset();

}  // namespace wakelock
}  // namespace platform
