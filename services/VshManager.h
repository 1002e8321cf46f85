#pragma once
// Video share: one session per live video stream sent or offered, kept by session identifier.
#include "services/CshSessionTable.h"

class VshSession;
class StartVshSession;

class VshManager : public CshSessionTable<VshManager, VshSession, StartVshSession> {
 public:
  explicit VshManager(ZelIms* root);
  ~VshManager() override;

  const char* GetName() override { return "VSH-MGR"; }

  VshSession* AllocateVshSession(int handle) { return AllocateSession(handle); }
  // 1 when no video share session exists: a call may then clear the video engine.
  int CheckVshSession() const { return mSessions.empty() ? 1 : 0; }
};
