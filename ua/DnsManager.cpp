#include "ua/DnsManager.h"

#include "runtime/EventMessage.h"
#include "runtime/UnservedRequest.h"

DnsManager::DnsManager(ZelIms* root) : mRoot(root) {}

DnsManager::~DnsManager() = default;

bool DnsManager::HandleEvent(EventMessage& message) { return IgnoreUnknownEvent(mRoot, GetName(), message); }
