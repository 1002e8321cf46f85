#pragma once
// Video share: one session per live video stream sent or offered, kept by session identifier.
#include <map>

#include "services/CshManager.h"

class VshSession;

class VshManager : public CshManager {
 public:
  explicit VshManager(ZelIms* root);
  ~VshManager() override;

  const char* GetName() override { return "VSH-MGR"; }

  VshSession* AllocateVshSession(int handle);
  VshSession* FindSession(int sessionId) const;
  size_t GetSessionCount() const { return mSessions.size(); }
  // 1 when no video share session exists: a call may then clear the video engine.
  int CheckVshSession() const { return mSessions.empty() ? 1 : 0; }

  int ProcessInviteReq(SipMessagePtr invite) override;
  int DoStartSession(Request* request) override;
  int DoAcceptSession(Request* request) override;
  int DoStopSession(Request* request) override;

 protected:
  void OnDeregistered(int profileHandle) override;
  void OnSessionReleased(Object* session) override;

 private:
  std::map<int, VshSession*> mSessions;
};
