#include "ua/KeepAliveManager.h"

#include "runtime/EventMessage.h"
#include "runtime/UnservedRequest.h"

KeepAliveManager::KeepAliveManager(ZelIms* root) : mRoot(root) {}

KeepAliveManager::~KeepAliveManager() = default;

bool KeepAliveManager::HandleEvent(EventMessage& message) { return IgnoreUnknownEvent(mRoot, GetName(), message); }
