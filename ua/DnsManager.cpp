#include "ua/DnsManager.h"

#include "runtime/EventMessage.h"
#include "runtime/UnservedRequest.h"

DnsManager::DnsManager(ZelIms* root) : BaseManager(root) {}

DnsManager::~DnsManager() = default;

bool DnsManager::HandleEvent(EventMessage& message) { return IgnoreUnknownEvent(mRoot, GetName(), message); }
