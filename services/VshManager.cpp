#include "services/VshManager.h"

#include "services/CshSessionTableImpl.h"
#include "services/VshSession.h"

template class CshSessionTable<VshManager, VshSession, StartVshSession>;

VshManager::VshManager(ZelIms* root) : CshSessionTable(root) {}

VshManager::~VshManager() = default;
