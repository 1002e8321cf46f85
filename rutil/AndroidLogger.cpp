/*
 * Turns each stack log line into one Android log entry: the level becomes a priority, the
 * subsystem's name the tag, and the text starts with the bare file name and line number.
 */
#include "rutil/AndroidLogger.h"

#include <cstring>

#include "platform/android/log.h"

namespace resip {

int AndroidLogger::toAndroidPriority(Log::Level level) {
  switch (level) {
    case Log::Crit:
    case Log::Err: return ANDROID_LOG_ERROR;
    case Log::Warning: return ANDROID_LOG_WARN;
    case Log::Info: return ANDROID_LOG_INFO;
    case Log::Debug: return ANDROID_LOG_DEBUG;
    default: return ANDROID_LOG_VERBOSE;
  }
}

bool AndroidLogger::operator()(Log::Level level, const Subsystem& subsystem, const Data&,
                               const char* file, int line, const Data& message) {
  // "a/b/Foo.cpp" is cut to "Foo.cpp"; a path without a slash stays whole, a null one becomes
  // empty.
  const char* base = file ? std::strrchr(file, '/') : nullptr;
  base = base ? base + 1 : (file ? file : "");
  Data text(base);
  text += ":";
  text += Data(line);
  text += " | ";
  text += message;
  __android_log_write(toAndroidPriority(level), subsystem.name(), text.c_str());
  return false;
}

}  // namespace resip
