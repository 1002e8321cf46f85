#include "xcap/SSManager.h"

#include "runtime/EventMessage.h"
#include "runtime/UnservedRequest.h"

SSManager::SSManager(ZelIms* root) : BaseManager(root) {}

SSManager::~SSManager() = default;

bool SSManager::HandleEvent(EventMessage& message) { return IgnoreUnknownEvent(mRoot, GetName(), message); }
