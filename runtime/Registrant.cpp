#include "runtime/Registrant.h"

#include <algorithm>

#include "runtime/EventMessage.h"
#include "runtime/Handler.h"
#include "runtime/Log.h"

namespace {
// Guards the links between handlers and registrants (Handler::mRegistrants). Taken before a
// registrant's own lock. Never destroyed: handlers may die during static destruction.
std::mutex& LinkLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
}  // namespace

Registrant::Registrant() = default;

Registrant::~Registrant() {
  std::lock_guard<std::mutex> links(LinkLock());
  std::lock_guard<std::recursive_mutex> g(mLock);
  for (auto& entry : mRegistrations) {
    auto& regs = entry.first->mRegistrants;
    regs.erase(std::remove(regs.begin(), regs.end(), this), regs.end());
  }
}

void Registrant::ForgetHandler(Handler* handler) {
  std::lock_guard<std::mutex> links(LinkLock());
  for (Registrant* r : handler->mRegistrants) {
    std::lock_guard<std::recursive_mutex> g(r->mLock);
    r->mRegistrations.erase(handler);
  }
  handler->mRegistrants.clear();
}

int Registrant::Register(Handler* handler, int what) {
  if (!handler) return -1;
  std::lock_guard<std::mutex> links(LinkLock());
  std::lock_guard<std::recursive_mutex> g(mLock);
  mRegistrations[handler].insert(what);
  auto& regs = handler->mRegistrants;
  if (std::find(regs.begin(), regs.end(), this) == regs.end()) regs.push_back(this);
  return 0;
}

void Registrant::Unregister(Handler* handler) {
  if (!handler) return;
  std::lock_guard<std::recursive_mutex> g(mLock);
  auto it = mRegistrations.find(handler);
  if (it != mRegistrations.end()) it->second.clear();
}

void Registrant::Notify(Object* payload, int arg) {
  std::lock_guard<std::recursive_mutex> g(mLock);
  int count = 0;
  for (auto& entry : mRegistrations) count += static_cast<int>(entry.second.size());
  if (!payload) return;
  if (count == 0) {
    // Publishers hand over a payload made for the call; with no listener nobody else frees
    // it. One already counted by messages elsewhere is theirs.
    if (payload->GetRefCount() < 0) delete payload;
    return;
  }
  payload->SetRefCount(count);
  IMS_LOG(4, "Registrant::Notify refcnt(%d)", count);
  for (auto& entry : mRegistrations) {
    for (int what : entry.second)
      SendEventMessage(CreateEventMessage(entry.first, what, payload, arg, false));
  }
}

void Registrant::Notify(Handler* handler, int what, Object* payload, int arg) {
  if (!handler) return;
  std::lock_guard<std::recursive_mutex> g(mLock);
  auto it = mRegistrations.find(handler);
  if (it == mRegistrations.end() || it->second.count(what) == 0) return;
  if (payload) {
    int count = payload->AddRef();
    IMS_LOG(4, "Registrant::Notify refcnt(%d)", count);
  }
  SendEventMessage(CreateEventMessage(handler, what, payload, arg, false));
}
