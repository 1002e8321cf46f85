#include "messaging/IMManager.h"

#include "runtime/EventMessage.h"
#include "runtime/UnservedRequest.h"

IMManager::IMManager(ZelIms* root) : BaseManager(root) {}

IMManager::~IMManager() = default;

bool IMManager::HandleEvent(EventMessage& message) { return IgnoreUnknownEvent(mRoot, GetName(), message); }
