#pragma once
// Image share.
#include "services/CshManager.h"

class IshManager : public CshManager {
 public:
  explicit IshManager(ZelIms* root);
  ~IshManager() override;

  const char* GetName() override { return "ISH-MGR"; }
};
