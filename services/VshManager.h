#pragma once
// Video share.
#include "services/CshManager.h"

class VshManager : public CshManager {
 public:
  explicit VshManager(ZelIms* root);
  ~VshManager() override;

  const char* GetName() override { return "VSH-MGR"; }
  // 1 when no video-share session exists (none is made yet).
  int CheckVshSession() { return 1; }
};
