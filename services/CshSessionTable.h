#pragma once
// The session table both share managers keep: one session per share, by session identifier,
// with the host requests, received INVITEs and releases routed to it. Manager is the
// derived manager, the type each session is made with.
#include <map>
#include <string>

#include "services/CshManager.h"

template <typename Manager, typename Session, typename StartData>
class CshSessionTable : public CshManager {
 public:
  explicit CshSessionTable(ZelIms* root) : CshManager(root) {}
  ~CshSessionTable() override;

  Session* FindSession(int sessionId) const {
    auto it = mSessions.find(sessionId);
    return it == mSessions.end() ? nullptr : it->second;
  }
  size_t GetSessionCount() const { return mSessions.size(); }

  int ProcessInviteReq(SipMessagePtr invite) override;
  int ProcessCancelReq(SipMessagePtr cancel) override;
  int DoStartSession(Request* request) override;
  int DoAcceptSession(Request* request) override;
  int DoStopSession(Request* request) override;

 protected:
  // Null when the handle has no profile; else a session added to the event scheduler.
  Session* AllocateSession(int handle);
  void OnDeregistered(int profileHandle) override;
  void OnSessionReleased(Object* session) override;

  // The table holds a reference of its own; the release report drops it.
  std::map<int, Session*> mSessions;
  // The session made for each received INVITE, by OfferKey, until the session is released.
  std::map<std::string, int> mOfferedSessions;
  // The INVITE's or its CANCEL's Call-ID and From tag (a Call-ID holds no line feed); empty
  // without a tag.
  static std::string OfferKey(const resip::SipMessage& msg);

 private:
  // Passes a request to the session it names; the host is answered here when none takes it.
  int ForwardToSession(Request* request, int event);
};
