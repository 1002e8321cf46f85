#include "call/CallManager.h"

#include "runtime/EventMessage.h"
#include "runtime/UnservedRequest.h"

CallManager::CallManager(ZelIms* root) : BaseManager(root) {}

CallManager::~CallManager() = default;

bool CallManager::HandleEvent(EventMessage& message) { return IgnoreUnknownEvent(mRoot, GetName(), message); }

int CallManager::RegisterForCallEndEvent(Handler* handler, int event) {
  return mCallEndRegistrant.Register(handler, event);
}

void CallManager::UnRegisterForCallEndEvent(Handler* handler) { mCallEndRegistrant.Unregister(handler); }
