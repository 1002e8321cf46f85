#pragma once
// The stack's log: syslog-numbered levels, per-subsystem thresholds, an output chosen by
// type and an optional external sink that sees every line.
#include <atomic>
#include <memory>
#include <ostream>

#include "rutil/Data.h"
#include "rutil/DataStream.h"
#include "rutil/Subsystem.h"

namespace resip {

class ExternalLogger;

class Log {
 public:
  enum Type {
    Cout = 0,
    Syslog = 1,
    File = 2,
    Cerr = 3,
    OnlyExternal = 7,  // lines go to the external logger only
  };

  enum Level {
    None = -1,
    Crit = 2,
    Err = 3,
    Warning = 4,
    Info = 6,
    Debug = 7,
    Stack = 8,
  };

  // (Re)starts the log. A type or level outside the enums throws std::range_error.
  // The raw external logger is borrowed: it must outlive its use by the log.
  static void initialize(int type, int level, const Data& appName,
                         const char* logFileName = nullptr,
                         ExternalLogger* externalLogger = nullptr);
  // The same, the log owning the external logger until it is replaced.
  static void initialize(int type, int level, const Data& appName, const char* logFileName,
                         std::unique_ptr<ExternalLogger> externalLogger);

  // Overall threshold; a subsystem's own threshold, once set, takes precedence.
  static void setLevel(int level);
  static void setLevel(int level, const Subsystem& subsystem);
  static Level level();
  static Level level(const Subsystem& subsystem);
  // Asked before every log line is built, so answered inline from the thresholds below.
  static bool isLogging(Level level, const Subsystem& subsystem) {
    if (level == None) return false;
    const int i = subsystem.index();
    const int slot = (i >= 0 && i < Subsystem::kCount) ? i : Subsystem::kCount;
    return static_cast<int>(level) <= sThresholds[slot].load(std::memory_order_relaxed) + Err;
  }

  static Type type();
  static Data appName();
  static const char* toString(Level level);  // "CRIT", "ERR", ... "STACK"

  // Writes one line (no threshold check; the macros check first).
  static void emit(Level level, const Subsystem& subsystem, const char* file, int line,
                   const Data& message);

  // The level in force per subsystem (its own when set, else the overall one; the last slot
  // is the overall one), less Err so that zeroed static storage reads as the starting level.
  // Kept by the setters.
  static inline std::atomic<int> sThresholds[Subsystem::kCount + 1] = {};

  // Collects one line for the logging macros and emits it when destroyed.
  class Guard {
   public:
    Guard(Level level, const Subsystem& subsystem, const char* file, int line)
        : mLevel(level), mSubsystem(subsystem), mFile(file), mLine(line), mStream(mData) {}
    ~Guard() { Log::emit(mLevel, mSubsystem, mFile, mLine, mData); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    std::ostream& asStream() { return mStream; }

   private:
    Level mLevel;
    Subsystem mSubsystem;
    const char* mFile;
    int mLine;
    Data mData;
    DataStream mStream;
  };
};

// Sink that receives every emitted line. Return true to have the line also written to
// the log's own output (ignored for Log::OnlyExternal).
class ExternalLogger {
 public:
  virtual ~ExternalLogger() = default;
  virtual bool operator()(Log::Level level, const Subsystem& subsystem, const Data& appName,
                          const char* file, int line, const Data& message) = 0;
};

// Makes sure the log's state exists before a file's own static initialisers log.
class LogStaticInitializer {
 public:
  LogStaticInitializer();
};

}  // namespace resip
