#include "call/CallManager.h"

#include "runtime/EventMessage.h"
#include "runtime/UnservedRequest.h"

CallManager::CallManager(ZelIms* root) : mRoot(root) {}

CallManager::~CallManager() = default;

bool CallManager::HandleEvent(EventMessage& message) { return IgnoreUnknownEvent(mRoot, GetName(), message); }
