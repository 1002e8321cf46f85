#pragma once
// The system's own log: every line goes to the Android log with one tag at priority error,
// gated by the global level.
#include <string>

#include "platform/android/log.h"
#include "runtime/ZelExport.h"

// 1 failures and warnings, 2 normal traces, 4 detailed traces. Read without lock everywhere.
extern int logLevel;

#define ZEL_LOG_TAG "[ZAB7.1]"

inline int CurrentLogLevel() { return __atomic_load_n(&logLevel, __ATOMIC_RELAXED); }

#define IMS_LOG(threshold, ...)                                          \
  do {                                                                   \
    if (CurrentLogLevel() >= (threshold))                                \
      __android_log_print(ANDROID_LOG_ERROR, ZEL_LOG_TAG, __VA_ARGS__);  \
  } while (0)

// "Class::Method()" of the enclosing function, for "%s: ..." line prefixes.
#define METHOD_NAME (methodName(__PRETTY_FUNCTION__).c_str())

// Sets the level from "ro.debug_level" / "dev.silentlog.on" and starts the SIP stack's log.
// With keepSetLevel a level given to SetLogLevel before stays (what Init does).
void LoadLogLevel(bool keepSetLevel = false);
ZEL_EXPORT void SetLogLevel(int level);

// True in every delivered build: lines that could show personal data are left out. Tests may
// clear it to see those lines.
bool IsShipBuild();
void SetShipBuildForTest(bool ship);
std::string methodName(const std::string& prettyFunction);
// Personal values (numbers, peer URIs) never reach the log.
std::string ImsLogChecker(const std::string& value);

// Starts the rutil log of the SIP stack with the Android sink; throws what rutil throws.
void StartStackLog();
