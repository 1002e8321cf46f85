#include "services/IshManager.h"

IshManager::IshManager(ZelIms* root) : CshManager(root) {}

IshManager::~IshManager() = default;
