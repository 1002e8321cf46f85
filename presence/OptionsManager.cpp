#include "presence/OptionsManager.h"

#include "runtime/EventMessage.h"
#include "runtime/UnservedRequest.h"

OptionsManager::OptionsManager(ZelIms* root) : BaseManager(root) {}

OptionsManager::~OptionsManager() = default;

bool OptionsManager::HandleEvent(EventMessage& message) { return IgnoreUnknownEvent(mRoot, GetName(), message); }
