/*
 * Keeps the process-wide log settings and writes the messages. Setters change a level under the
 * state's mutex and then recompute Log::sThresholds from the overall and the subsystem levels.
 * emit applies no level check itself: it copies the settings, offers the message to the external
 * logger and, if that agrees, writes it to syslog, a stream or the file.
 */
#include "rutil/Log.h"

#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stdexcept>

namespace resip {

namespace {

// Marks a subsystem without a level of its own, which follows the overall one. No real level may
// have this value.
constexpr int kUnset = -2;

struct LogState {
  std::ios_base::Init streams;  // std::cerr is usable even from early static initialisers
  std::atomic<int> level{Log::Err};
  std::atomic<int> subsystemLevel[Subsystem::kCount];
  std::mutex mutex;  // guards everything below
  Log::Type type = Log::Cerr;
  Data appName;
  std::unique_ptr<std::ofstream> file;
  std::shared_ptr<ExternalLogger> external;

  LogState() {
    // Relaxed is enough: no other thread sees the state until its static initialisation in state()
    // is complete.
    for (auto& l : subsystemLevel) l.store(kUnset, std::memory_order_relaxed);
  }
};

LogState& state() {
  // Function-local: ready whenever the first logging file starts up; never destroyed, as the
  // library's threads log while exit handlers run.
  static LogState& s = *new LogState();
  return s;
}

bool validLevel(int level) {
  switch (level) {
    case Log::None:
    case Log::Crit:
    case Log::Err:
    case Log::Warning:
    case Log::Info:
    case Log::Debug:
    case Log::Stack:
      return true;
    default:
      return false;
  }
}

bool validType(int type) {
  switch (type) {
    case Log::Cout:
    case Log::Syslog:
    case Log::File:
    case Log::Cerr:
    case Log::OnlyExternal:
      return true;
    default:
      return false;
  }
}

void checkLevel(int level) {
  if (!validLevel(level)) throw std::range_error("log level out of range: " + std::to_string(level));
}

int syslogPriority(Log::Level level) {
  switch (level) {
    case Log::Crit: return LOG_CRIT;
    case Log::Err: return LOG_ERR;
    case Log::Warning: return LOG_WARNING;
    case Log::Info: return LOG_INFO;
    // Debug and Stack share the lowest syslog priority, as syslog has nothing finer.
    default: return LOG_DEBUG;
  }
}

const char* baseName(const char* file) {
  if (!file) return "";
  const char* slash = std::strrchr(file, '/');
  // "rutil/Log.cpp" gives "Log.cpp"; the result points into file and is not a copy.
  return slash ? slash + 1 : file;
}

Data withHeaders(Log::Level level, const Subsystem& subsystem, const Data& appName,
                 const char* file, int line, const Data& message) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  const int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  // The reentrant form, since threads format lines at the same time and localtime shares one
  // buffer.
  localtime_r(&secs, &tm);
  char stamp[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the additions. Zero padding keeps the width
  // fixed: 7 ms prints as .007.
  std::snprintf(stamp, sizeof(stamp), "%04d%02d%02d-%02d%02d%02d.%03d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  Data out;
  {
    // The stream's scope ends before out is returned, so nothing it may buffer is missing.
    DataStream ds(out);
    ds << Log::toString(level) << " | " << stamp << " | " << appName << " | "
       << subsystem.name() << " | " << static_cast<long>(::syscall(SYS_gettid)) << " | "
       << baseName(file) << ":" << line << " | " << message;
  }
  return out;
}

// Caller holds the state's mutex, so that two setters cannot leave the thresholds mixed.
void refreshThresholds(LogState& s) {
  const int overall = s.level.load(std::memory_order_relaxed);
  for (int i = 0; i < Subsystem::kCount; ++i) {
    const int own = s.subsystemLevel[i].load(std::memory_order_relaxed);
    // A subsystem's own level wins over the overall one, whether higher or lower. Values are
    // relative to Err, so 0 stands for Err, the level the state starts with.
    Log::sThresholds[i].store((own != kUnset ? own : overall) - Log::Err, std::memory_order_relaxed);
  }
  // The entry after the indexed subsystems holds the overall level alone.
  Log::sThresholds[Subsystem::kCount].store(overall - Log::Err, std::memory_order_relaxed);
}

void setup(int type, int level, const Data& appName, const char* logFileName,
           std::shared_ptr<ExternalLogger> external) {
  // Both checks come before any change, so a call that throws leaves the old settings in force.
  if (!validType(type)) throw std::range_error("log type out of range: " + std::to_string(type));
  checkLevel(level);
  LogState& s = state();
  std::lock_guard<std::mutex> g(s.mutex);
  s.type = static_cast<Log::Type>(type);
  s.appName = appName;
  // Closes the previous file even when the same name is given again; opening in append mode then
  // continues after its last line.
  s.file.reset();
  if (s.type == Log::File) {
    if (logFileName && *logFileName) {
      s.file = std::make_unique<std::ofstream>(logFileName, std::ios::app);
    }
    if (!s.file || !*s.file) {
      s.file.reset();
      s.type = Log::Cerr;  // an unusable file must not silence the log
    }
  }
  s.external = std::move(external);
  s.level.store(level, std::memory_order_relaxed);
  // Levels set for single subsystems survive a new setup and still override the level given here.
  refreshThresholds(s);
}

}  // namespace

bool operator==(const Subsystem& a, const Subsystem& b) {
  // If just one side has an index, the other's is negative and they differ, even with equal names.
  // Names decide only when neither has one.
  if (a.index() >= 0 || b.index() >= 0) return a.index() == b.index();
  return std::strcmp(a.name(), b.name()) == 0;
}

std::ostream& operator<<(std::ostream& os, const Subsystem& s) { return os << s.name(); }

void Log::initialize(int type, int level, const Data& appName, const char* logFileName,
                     ExternalLogger* externalLogger) {
  std::shared_ptr<ExternalLogger> ext;
  // The empty deleter leaves ownership with the caller, who must keep the logger alive while
  // messages may still reach it.
  if (externalLogger) ext = std::shared_ptr<ExternalLogger>(externalLogger, [](ExternalLogger*) {});
  setup(type, level, appName, logFileName, std::move(ext));
}

void Log::initialize(int type, int level, const Data& appName, const char* logFileName,
                     std::unique_ptr<ExternalLogger> externalLogger) {
  setup(type, level, appName, logFileName, std::shared_ptr<ExternalLogger>(std::move(externalLogger)));
}

void Log::setLevel(int level) {
  checkLevel(level);
  LogState& s = state();
  std::lock_guard<std::mutex> g(s.mutex);
  s.level.store(level, std::memory_order_relaxed);
  refreshThresholds(s);
}

void Log::setLevel(int level, const Subsystem& subsystem) {
  checkLevel(level);
  if (subsystem.index() < 0) {
    // Without an index there is no slot to store into, so the overall level changes. This runs
    // before the mutex is taken, as setLevel locks it itself and it is not recursive.
    setLevel(level);
    return;
  }
  LogState& s = state();
  std::lock_guard<std::mutex> g(s.mutex);
  s.subsystemLevel[subsystem.index()].store(level, std::memory_order_relaxed);
  refreshThresholds(s);
}

Log::Level Log::level() { return static_cast<Level>(state().level.load(std::memory_order_relaxed)); }

Log::Level Log::level(const Subsystem& subsystem) {
  LogState& s = state();
  if (subsystem.index() >= 0) {
    const int own = s.subsystemLevel[subsystem.index()].load(std::memory_order_relaxed);
    if (own != kUnset) return static_cast<Level>(own);
  }
  return static_cast<Level>(s.level.load(std::memory_order_relaxed));
}

Log::Type Log::type() {
  LogState& s = state();
  // type is a plain field, unlike the levels, so reading it needs the mutex. After a log file
  // failed to open this reports Cerr.
  std::lock_guard<std::mutex> g(s.mutex);
  return s.type;
}

Data Log::appName() {
  LogState& s = state();
  std::lock_guard<std::mutex> g(s.mutex);
  return s.appName;
}

const char* Log::toString(Level level) {
  switch (level) {
    case None: return "NONE";
    case Crit: return "CRIT";
    case Err: return "ERR";
    case Warning: return "WARNING";
    case Info: return "INFO";
    case Debug: return "DEBUG";
    case Stack: return "STACK";
  }
  return "UNKNOWN";
}

void Log::emit(Level level, const Subsystem& subsystem, const char* file, int line,
               const Data& message) {
  LogState& s = state();
  std::shared_ptr<ExternalLogger> external;
  Data app;
  Type type;
  {
    std::lock_guard<std::mutex> g(s.mutex);
    // The shared pointer keeps the logger alive through the call below, even if another thread
    // installs a new one meanwhile.
    external = s.external;
    app = s.appName;
    type = s.type;
  }
  // With OnlyExternal nothing is written locally, whatever the logger returns; without a logger
  // the message is dropped.
  bool local = type != OnlyExternal;
  if (external) {
    // Called without the mutex, so the logger may use functions such as appName() without
    // deadlock. Several threads can be in it at once.
    const bool alsoLocal = (*external)(level, subsystem, app, file, line, message);
    local = local && alsoLocal;
  }
  if (!local) return;

  switch (type) {
    // The message is passed as an argument, not as the format, so a percent sign in it prints as
    // it is.
    case Syslog:
      ::syslog(syslogPriority(level), "%s | %s", subsystem.name(), message.c_str());
      return;
    case OnlyExternal:
      return;
    default:
      break;
  }
  // Formatted before locking, so that other threads wait only for the write.
  const Data text = withHeaders(level, subsystem, app, file, line, message);
  std::lock_guard<std::mutex> g(s.mutex);  // keeps lines whole across threads
  std::ostream* out = &std::cerr;
  // Reads the state again instead of the copy: a setup in between may have closed the file. If the
  // type has become one without a stream, the line goes to cerr.
  if (s.type == Cout) out = &std::cout;
  if (s.type == File && s.file) out = s.file.get();
  *out << text << '\n';
  // Hands the line to the system at once, so it is not lost in a buffer if the process dies.
  out->flush();
}

// Forces the state into being during static initialisation; further instances find it already
// built.
LogStaticInitializer::LogStaticInitializer() { (void)state(); }

}  // namespace resip
