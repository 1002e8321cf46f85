#include "ua/MsrpPortHolder.h"

#include <mutex>
#include <set>

#include "runtime/Log.h"

namespace {

struct HeldPorts {
  std::mutex lock;
  std::set<int> ports;
};

// Reached by sessions until the process ends: never destroyed.
HeldPorts& Held() {
  static HeldPorts& held = *new HeldPorts;
  return held;
}

thread_local MsrpPortHolder* tCurrent = nullptr;

}  // namespace

MsrpPortHolder::~MsrpPortHolder() {
  if (mPorts.empty()) return;
  HeldPorts& held = Held();
  std::lock_guard<std::mutex> guard(held.lock);
  for (int port : mPorts) held.ports.erase(port);
}

MsrpPortHolder::Scope::Scope(MsrpPortHolder& holder) : mPrevious(tCurrent) { tCurrent = &holder; }

MsrpPortHolder::Scope::~Scope() { tCurrent = mPrevious; }

bool MsrpPortHolder::IsHeld(int port) {
  HeldPorts& held = Held();
  std::lock_guard<std::mutex> guard(held.lock);
  return held.ports.count(port) != 0;
}

void MsrpPortHolder::HandedOut(int port) {
  if (tCurrent == nullptr) return;
  HeldPorts& held = Held();
  std::lock_guard<std::mutex> guard(held.lock);
  if (!held.ports.insert(port).second) {
    IMS_LOG(1, "MsrpPortHolder: port %d handed out while held", port);
    return;
  }
  tCurrent->mPorts.push_back(port);
}
