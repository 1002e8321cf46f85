#pragma once
// Video share.
#include "services/CshManager.h"

class VshManager : public CshManager {
 public:
  explicit VshManager(ZelIms* root);
  ~VshManager() override;

  const char* GetName() override { return "VSH-MGR"; }
};
