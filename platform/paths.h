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

}  // namespace paths
}  // namespace platform
