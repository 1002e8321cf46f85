/*
 * Stores log lines as entries in a list. Each method here holds the same mutex, so lines can be
 * logged while another thread reads or clears them.
 */
#include "rutil/CaptureLogger.h"

namespace resip {

bool CaptureLogger::operator()(Log::Level level, const Subsystem& subsystem, const Data&,
                               const char* file, int line, const Data& message) {
  std::lock_guard<std::mutex> g(mMutex);
  mEntries.push_back(Entry{level, Data(subsystem.name()), Data(file ? file : ""), line, message});
  return false;
}

std::vector<CaptureLogger::Entry> CaptureLogger::entries() const {
  std::lock_guard<std::mutex> g(mMutex);
  // Copied while the lock is held, so the caller's list is unaffected by later logging.
  return mEntries;
}

void CaptureLogger::clear() {
  std::lock_guard<std::mutex> g(mMutex);
  mEntries.clear();
}

size_t CaptureLogger::count(const Data& needle) const {
  std::lock_guard<std::mutex> g(mMutex);
  size_t n = 0;
  // Adds 1 or 0, so a line holding the needle twice counts once.
  for (const auto& e : mEntries) n += e.message.find(needle) != Data::npos;
  return n;
}

size_t CaptureLogger::count(Log::Level level, const Data& needle) const {
  std::lock_guard<std::mutex> g(mMutex);
  size_t n = 0;
  for (const auto& e : mEntries) n += e.level == level && e.message.find(needle) != Data::npos;
  return n;
}

}  // namespace resip
