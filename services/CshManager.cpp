#include "services/CshManager.h"

#include "runtime/EventMessage.h"
#include "runtime/UnservedRequest.h"

CshManager::CshManager(ZelIms* root) : BaseManager(root) {}

CshManager::~CshManager() = default;

bool CshManager::HandleEvent(EventMessage& message) {
  return IgnoreUnknownEvent(mRoot, GetName(), message);
}
