#include "runtime/Log.h"

// Filled in once the rutil log is available: resip::Log::initialize(type 7, level 6 (Info),
// "ZelIms", no file, new resip::AndroidLogger).
void StartStackLog() {}
