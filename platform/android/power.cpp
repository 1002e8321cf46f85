#include "platform/android/power.h"

#include <map>
#include <mutex>

namespace {

struct Locks {
  std::mutex lock;
  std::map<std::string, int> holds;
  std::map<std::string, int> acquisitions;
};

// Never destroyed: the device's wake locks outlive the process, and sessions torn down at
// exit still give their holds back after static objects are gone.
Locks& State() {
  static Locks* locks = new Locks();
  return *locks;
}

}  // namespace

extern "C" int acquire_wake_lock(int lock, const char* id) {
  if (!id || (lock != PARTIAL_WAKE_LOCK && lock != FULL_WAKE_LOCK)) return -1;
  Locks& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  ++s.holds[id];
  ++s.acquisitions[id];
  return 0;
}

extern "C" int release_wake_lock(const char* id) {
  if (!id) return -1;
  Locks& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  auto found = s.holds.find(id);
  if (found == s.holds.end() || found->second == 0) return -1;
  --found->second;
  return 0;
}

namespace platform {
namespace wakelock {

int Holds(const std::string& name) {
  Locks& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  auto found = s.holds.find(name);
  return found == s.holds.end() ? 0 : found->second;
}

int Acquisitions(const std::string& name) {
  Locks& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  auto found = s.acquisitions.find(name);
  return found == s.acquisitions.end() ? 0 : found->second;
}

void Reset() {
  Locks& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.holds.clear();
  s.acquisitions.clear();
}

}  // namespace wakelock
}  // namespace platform
