#pragma once
// Image share: one session per picture sent or offered, kept by session identifier.
#include "services/CshSessionTable.h"

class IshSession;
class StartIshSession;

class IshManager : public CshSessionTable<IshManager, IshSession, StartIshSession> {
 public:
  explicit IshManager(ZelIms* root);
  ~IshManager() override;

  const char* GetName() override { return "ISH-MGR"; }

  IshSession* AllocateIshSession(int handle) { return AllocateSession(handle); }
};
