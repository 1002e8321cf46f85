#pragma once
// Milliseconds since boot, counting deep sleep; the clock of every timer of the system.
long long ElapsedRealTime();
