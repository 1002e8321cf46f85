#include "ua/UserAgentManager.h"

#include "runtime/EventMessage.h"
#include "runtime/UnservedRequest.h"

UserAgentManager::UserAgentManager(ZelIms* root) : BaseManager(root) {}

UserAgentManager::~UserAgentManager() = default;

bool UserAgentManager::HandleEvent(EventMessage& message) { return IgnoreUnknownEvent(mRoot, GetName(), message); }

ImsUserProfile* UserAgentManager::GetUserProfile(int /*handle*/) { return nullptr; }
