/*
 * Turns a stream expression into one log line that costs little more than a threshold check when
 * its level is off. The level macros pass RESIPROCATE_SUBSYSTEM, resolved where they are used, to
 * GenericLog, whose Guard emits the line on destruction.
 */
#pragma once
// Logging macros. Each logging file first defines its area, e.g.
//   #define RESIPROCATE_SUBSYSTEM resip::Subsystem::SIP
// then writes InfoLog(<< "text " << value);
#include "rutil/Log.h"

// args_ brings its own leading << and is evaluated only when the level is on, so it must not carry
// needed side effects.
#define GenericLog(system_, level_, args_)                                          \
  do {                                                                              \
    if (::resip::Log::isLogging(level_, system_)) {                                 \
      ::resip::Log::Guard resipLogGuard_(level_, system_, __FILE__, __LINE__);      \
      resipLogGuard_.asStream() args_;                                              \
    }                                                                               \
  } while (false)

#define StackLog(args_) GenericLog(RESIPROCATE_SUBSYSTEM, ::resip::Log::Stack, args_)
#define DebugLog(args_) GenericLog(RESIPROCATE_SUBSYSTEM, ::resip::Log::Debug, args_)
#define InfoLog(args_) GenericLog(RESIPROCATE_SUBSYSTEM, ::resip::Log::Info, args_)
#define WarningLog(args_) GenericLog(RESIPROCATE_SUBSYSTEM, ::resip::Log::Warning, args_)
#define ErrLog(args_) GenericLog(RESIPROCATE_SUBSYSTEM, ::resip::Log::Err, args_)
#define CritLog(args_) GenericLog(RESIPROCATE_SUBSYSTEM, ::resip::Log::Crit, args_)

// One per logging source file.
static ::resip::LogStaticInitializer resipLogStaticInitializer;
