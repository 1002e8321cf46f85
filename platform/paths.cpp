/*
 * Places device paths under a configurable root and opens them, through a substitute function when
 * one is set. The root is read from the environment on first use, and SetRoot replaces it. A mutex
 * guards the root, while the substitute is a separate atomic.
 */
#include "platform/paths.h"

#include <fcntl.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

struct RootHolder {
  std::mutex mutex;
  std::string root;
  RootHolder() {
    if (const char* e = std::getenv("ZEL_IMS_ROOT")) root = e;
  }
};

RootHolder& holder() {
  static RootHolder& h = *new RootHolder();
  return h;
}

std::atomic<platform::paths::OpenFunction> gOpenForTest{nullptr};

}  // namespace

namespace platform {
namespace paths {

std::string Map(const std::string& devicePath) {
  std::string root = Root();
  if (root.empty()) return devicePath;
  while (!root.empty() && root.back() == '/') root.pop_back();
  // Trailing slashes are gone by now, so root "/tmp/r/" turns both "/data/x" and "data/x" into
  // "/tmp/r/data/x".
  if (devicePath.empty() || devicePath[0] != '/') return root + "/" + devicePath;
  return root + devicePath;
}

void SetRoot(const std::string& root) {
  std::lock_guard<std::mutex> g(holder().mutex);
  holder().root = root;
}

std::string Root() {
  std::lock_guard<std::mutex> g(holder().mutex);
  return holder().root;
}

int OpenDevice(const std::string& devicePath, int flags) {
  const std::string mapped = Map(devicePath);
  if (OpenFunction open = gOpenForTest.load()) return open(mapped.c_str(), flags);
  return ::open(mapped.c_str(), flags);
}

void SetOpenForTest(OpenFunction open) { gOpenForTest.store(open); }

}  // namespace paths
}  // namespace platform
