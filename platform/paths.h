#pragma once
// Fixed device paths ("/data/...", "/sdcard/...", "/dev/alarm") are mapped under a root so
// tests and manual runs can supply the files. The root comes from ZEL_IMS_ROOT or SetRoot;
// empty means the path as written.
#include <string>

namespace platform {
namespace paths {

std::string Map(const std::string& devicePath);
void SetRoot(const std::string& root);
std::string Root();

// Opens a device path as mapped, as open(2) does: the descriptor, or -1 with errno set. A
// test may stand in for the open (to count the opens or fail them); null restores open(2).
int OpenDevice(const std::string& devicePath, int flags);
using OpenFunction = int (*)(const char* mappedPath, int flags);
void SetOpenForTest(OpenFunction open);

}  // namespace paths
}  // namespace platform
