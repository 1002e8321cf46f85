#include "services/VshManager.h"

VshManager::VshManager(ZelIms* root) : CshManager(root) {}

VshManager::~VshManager() = default;
