#include "services/IshManager.h"

#include "services/CshSessionTableImpl.h"
#include "services/IshSession.h"

template class CshSessionTable<IshManager, IshSession, StartIshSession>;

IshManager::IshManager(ZelIms* root) : CshSessionTable(root) {}

IshManager::~IshManager() = default;
