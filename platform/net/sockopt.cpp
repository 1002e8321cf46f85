/*
 * Forwards socket options to the system, unless a failure is registered for the (level, name)
 * pair, and records the outcome of each set call while the journal is on. Failures, journal and
 * switch share one state under one mutex, which is not held across the system call.
 */
#include "platform/net/sockopt.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace platform {
namespace net {

namespace {

struct State {
  std::mutex mutex;
  std::map<std::pair<int, int>, int> failures;
  bool journalOn = false;
  std::vector<sockopt::Entry> journal;
};

State& state() {
  // Allocated once and not deleted, so calls made during static destruction still find it alive.
  static State& s = *new State();
  return s;
}

constexpr size_t kJournalMax = 10000;

}  // namespace

int setSocketOption(int fd, int level, int name, const void* value, socklen_t length) {
  State& s = state();
  int forced = 0;
  bool journal;
  {
    std::lock_guard<std::mutex> g(s.mutex);
    auto it = s.failures.find({level, name});
    if (it != s.failures.end()) forced = it->second;
    journal = s.journalOn;
  }
  int result;
  int error = 0;
  if (forced) {
    result = -1;
    error = forced;
  } else {
    result = ::setsockopt(fd, level, name, value, length);
    error = result < 0 ? errno : 0;
  }
  if (journal) {
    // A null value is recorded as an empty string, whatever the length says.
    sockopt::Entry e{fd, level, name,
                     std::string(static_cast<const char*>(value), value ? length : 0), result,
                     error};
    std::lock_guard<std::mutex> g(s.mutex);
    // At 10000 entries the journal stops growing: the earliest calls stay and later ones go
    // unrecorded.
    if (s.journal.size() < kJournalMax) s.journal.push_back(std::move(e));
  }
  // Journalling may change errno, so the saved value is put back last.
  if (result < 0) errno = error;
  return result;
}

int setSocketOption(int fd, int level, int name, int value) {
  return setSocketOption(fd, level, name, &value, sizeof(value));
}

int getSocketOption(int fd, int level, int name, void* value, socklen_t* length) {
  return ::getsockopt(fd, level, name, value, length);
}

namespace sockopt {

void FailOption(int level, int name, int err) {
  std::lock_guard<std::mutex> g(state().mutex);
  // Zero would read as "no failure" in setSocketOption, so it is stored as EPERM.
  state().failures[{level, name}] = err ? err : EPERM;
}

void ClearFailures() {
  std::lock_guard<std::mutex> g(state().mutex);
  state().failures.clear();
}

int Entry::intValue() const {
  int v = 0;
  if (value.size() == sizeof(int)) std::memcpy(&v, value.data(), sizeof(int));
  return v;
}

void EnableJournal(bool on) {
  std::lock_guard<std::mutex> g(state().mutex);
  state().journalOn = on;
}

std::vector<Entry> Journal() {
  std::lock_guard<std::mutex> g(state().mutex);
  return state().journal;
}

void ClearJournal() {
  std::lock_guard<std::mutex> g(state().mutex);
  state().journal.clear();
}

}  // namespace sockopt
}  // namespace net
}  // namespace platform
