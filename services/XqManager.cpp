#include "services/XqManager.h"

#include "runtime/EventMessage.h"
#include "runtime/UnservedRequest.h"

XqManager::XqManager(ZelIms* root) : BaseManager(root) {}

XqManager::~XqManager() = default;

bool XqManager::HandleEvent(EventMessage& message) { return IgnoreUnknownEvent(mRoot, GetName(), message); }
