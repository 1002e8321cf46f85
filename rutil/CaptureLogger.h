#pragma once
// External logger that keeps every line in memory, so tests can check what was logged.
#include <mutex>
#include <vector>

#include "rutil/Log.h"

namespace resip {

class CaptureLogger : public ExternalLogger {
 public:
  struct Entry {
    Log::Level level;
    Data subsystem;  // the subsystem's printed name
    Data file;
    int line;
    Data message;
  };

  bool operator()(Log::Level level, const Subsystem& subsystem, const Data& appName,
                  const char* file, int line, const Data& message) override;

  std::vector<Entry> entries() const;
  void clear();
  // Lines whose message contains `needle` (at `level` when given).
  size_t count(const Data& needle) const;
  size_t count(Log::Level level, const Data& needle) const;
  bool contains(const Data& needle) const { return count(needle) > 0; }
  bool contains(Log::Level level, const Data& needle) const { return count(level, needle) > 0; }

 private:
  mutable std::mutex mMutex;
  std::vector<Entry> mEntries;
};

}  // namespace resip
