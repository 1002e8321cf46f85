#include "services/EucManager.h"

#include "runtime/EventMessage.h"
#include "runtime/UnservedRequest.h"

EucManager::EucManager(ZelIms* root) : BaseManager(root) {}

EucManager::~EucManager() = default;

bool EucManager::HandleEvent(EventMessage& message) { return IgnoreUnknownEvent(mRoot, GetName(), message); }
