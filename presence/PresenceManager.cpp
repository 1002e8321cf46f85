#include "presence/PresenceManager.h"

#include "runtime/EventMessage.h"
#include "runtime/UnservedRequest.h"

PresenceManager::PresenceManager(ZelIms* root) : BaseManager(root) {}

PresenceManager::~PresenceManager() = default;

bool PresenceManager::HandleEvent(EventMessage& message) { return IgnoreUnknownEvent(mRoot, GetName(), message); }
