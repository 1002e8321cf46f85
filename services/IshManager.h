#pragma once
// Image share: one session per picture sent or offered, kept by session identifier.
#include <map>

#include "services/CshManager.h"

class IshSession;

class IshManager : public CshManager {
 public:
  explicit IshManager(ZelIms* root);
  ~IshManager() override;

  const char* GetName() override { return "ISH-MGR"; }

  // Null when the handle has no profile; else a session added to the event scheduler.
  IshSession* AllocateIshSession(int handle);
  IshSession* FindSession(int sessionId) const;
  size_t GetSessionCount() const { return mSessions.size(); }

  int ProcessInviteReq(SipMessagePtr invite) override;
  int DoStartSession(Request* request) override;
  int DoAcceptSession(Request* request) override;
  int DoStopSession(Request* request) override;

 protected:
  void OnDeregistered(int profileHandle) override;
  void OnSessionReleased(Object* session) override;

 private:
  // The table holds a reference of its own; the release report drops it.
  std::map<int, IshSession*> mSessions;
};
