#include <memory>

#include "runtime/Log.h"
#include "rutil/AndroidLogger.h"
#include "rutil/Log.h"

// The SIP stack's own log: external sink only (type 7), information level, lines to the
// Android log. The log owns the sink, so reloading the level does not leak the previous one.
void StartStackLog() {
  resip::Log::initialize(resip::Log::OnlyExternal, resip::Log::Info, resip::Data("ZelIms"),
                         nullptr, std::make_unique<resip::AndroidLogger>());
}
