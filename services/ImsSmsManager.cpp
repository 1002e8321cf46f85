#include "services/ImsSmsManager.h"

#include "runtime/EventMessage.h"
#include "runtime/UnservedRequest.h"

ImsSmsManager::ImsSmsManager(ZelIms* root) : BaseManager(root) {}

ImsSmsManager::~ImsSmsManager() = default;

bool ImsSmsManager::HandleEvent(EventMessage& message) { return IgnoreUnknownEvent(mRoot, GetName(), message); }
