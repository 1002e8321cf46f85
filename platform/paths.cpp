#include "platform/paths.h"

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

}  // namespace

namespace platform {
namespace paths {

std::string Map(const std::string& devicePath) {
  std::string root = Root();
  if (root.empty()) return devicePath;
  while (!root.empty() && root.back() == '/') root.pop_back();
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

}  // namespace paths
}  // namespace platform
