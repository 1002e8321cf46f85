#include "services/DizSipDialogManager.h"

#include "runtime/EventMessage.h"
#include "runtime/UnservedRequest.h"

DizSipDialogManager::DizSipDialogManager(ZelIms* root) : BaseManager(root) {}

DizSipDialogManager::~DizSipDialogManager() = default;

bool DizSipDialogManager::HandleEvent(EventMessage& message) { return IgnoreUnknownEvent(mRoot, GetName(), message); }
