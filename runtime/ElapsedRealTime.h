#pragma once
// Milliseconds since boot, counting deep sleep; the clock of every timer of the system.
long long ElapsedRealTime();

// Forgets what is known of the alarm device (closing it if open), so the next reading asks
// for it again; for tests that stand in for the device.
void ForgetAlarmDeviceForTest();
