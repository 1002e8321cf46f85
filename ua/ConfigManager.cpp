#include "ua/ConfigManager.h"

#include "runtime/EventMessage.h"
#include "runtime/UnservedRequest.h"

ConfigManager::ConfigManager(ZelIms* root) : mRoot(root) {}

ConfigManager::~ConfigManager() = default;

bool ConfigManager::HandleEvent(EventMessage& message) { return IgnoreUnknownEvent(mRoot, GetName(), message); }
