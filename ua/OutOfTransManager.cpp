#include "ua/OutOfTransManager.h"

#include "runtime/EventMessage.h"
#include "runtime/UnservedRequest.h"

OutOfTransManager::OutOfTransManager(ZelIms* root) : mRoot(root) {}

OutOfTransManager::~OutOfTransManager() = default;

bool OutOfTransManager::HandleEvent(EventMessage& message) { return IgnoreUnknownEvent(mRoot, GetName(), message); }
