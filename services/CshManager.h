#pragma once
// Content sharing during a call: the common base of image share and video share. It takes the
// share INVITEs the router hands over, the host's start, accept and stop requests, the
// de-registration of a profile and the release reports of the sessions.
#include <memory>

#include "ua/BaseManager.h"

class EventMessage;
class Request;
class ZelIms;

namespace resip {
class SipMessage;
}

using SipMessagePtr = std::unique_ptr<resip::SipMessage>;

class CshManager : public BaseManager {
 public:
  static constexpr int EVENT_SIP_MESSAGE = 100;
  static constexpr int EVENT_START_SESSION = 101;
  static constexpr int EVENT_ACCEPT_SESSION = 102;
  static constexpr int EVENT_STOP_SESSION = 103;
  static constexpr int EVENT_DEREGISTERED = 300;
  static constexpr int EVENT_SESSION_RELEASED = 301;

  explicit CshManager(ZelIms* root);
  ~CshManager() override;

  int Initialize() override;
  int Finalize() override;
  bool HandleEvent(EventMessage& message) override;

  virtual int ProcessSipMessage(EventMessage& message);
  virtual int ProcessInviteReq(SipMessagePtr invite) = 0;
  // A CANCEL the router hands on before the session made for its INVITE registered the
  // dialog: to that session (it reads the INVITE first), else answered 481.
  virtual int ProcessCancelReq(SipMessagePtr cancel) = 0;
  virtual int DoStartSession(Request* request) = 0;
  virtual int DoAcceptSession(Request* request) = 0;
  virtual int DoStopSession(Request* request) = 0;

 protected:
  virtual void OnDeregistered(int profileHandle) = 0;
  virtual void OnSessionReleased(Object* session) = 0;
  // The profile a received request arrived on; null when its receive address matches none.
  ImsUserProfile* FindProfile(const resip::SipMessage& request);
  // The failure answer of a request no session can take: (session identifier, 3).
  void AnswerFailure(Request* request, int sessionId);
};
