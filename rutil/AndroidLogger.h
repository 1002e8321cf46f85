#pragma once
// External logger writing each stack log line to the Android log, tagged with the
// subsystem's name ("RESIP", "RESIP:TRANSPORT", ...).
#include "rutil/Log.h"

namespace resip {

class AndroidLogger : public ExternalLogger {
 public:
  bool operator()(Log::Level level, const Subsystem& subsystem, const Data& appName,
                  const char* file, int line, const Data& message) override;

  static int toAndroidPriority(Log::Level level);
};

}  // namespace resip
