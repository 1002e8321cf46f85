#pragma once
// Base of every session (one call, registration, subscription, chat, query): the profile
// handle it works for, its manager, sends through the manager, alarm-backed delays and the
// access-class-barring hand-off.
#include <memory>
#include <string>

#include "ua/TransactionUserHandler.h"
#include "ua/VoiceEngineLink.h"

namespace resip {
class SipMessage;
}
class BaseDialog;
class BaseManager;
class EventMessage;
class ImsData;
class ImsUserProfile;
class Request;
class ZelIms;

class BaseSession : public TransactionUserHandler {
 public:
  // The manager is not owned; handle -1 means none.
  BaseSession(int handle, BaseManager* manager, ZelIms* root);
  ~BaseSession() override;

  int Initialize() override;
  int Finalize() override;
  bool HandleEvent(EventMessage& message) override;

  ImsUserProfile* GetUserProfile();
  void SetLastSipMsg(std::unique_ptr<resip::SipMessage> msg);
  const resip::SipMessage* GetLastSipMsg() const { return mLastSipMsg.get(); }
  void RegisterDialogHandler(BaseDialog* dialog);
  void UnRegisterDialogHandler(BaseDialog* dialog);
  int OnResponse(Request* request, ImsData* response);
  void OnNotify(ImsData* notification);

  // The names of the headers a session reads along a dialog (Content-Type, Contact,
  // Record-Route, the identities, the transfer and timer headers, RSeq, RAck, Retry-After,
  // Event, Expires, the option tags, Reason, Privacy, Alert-Info, History-Info) that are
  // present in a received message and do not parse, joined by ", "; empty when every one
  // reads.
  static std::string UnreadableHeaders(const resip::SipMessage& msg);
  // Whether a received message goes on to the session: a request with such a header is
  // answered 400 and stops here; a response, a BYE, a CANCEL or an ACK loses such headers, so
  // that every later read finds them absent instead of throwing.
  bool KeepReadable(resip::SipMessage& msg);

  void SendSipMsg(const resip::SipMessage& msg);
  void SendSipToNW(const resip::SipMessage& msg, TransactionUserHandler* tu);
  void SendSipToNW(const resip::SipMessage& msg);

  // Takes the message in every case. The alarm identifier (10000 to 19999), or -1 (0 ms,
  // or the event loop refused; the message is then deleted).
  int SendDelayedMessage(EventMessage* message, int ms);
  // 0, or -1 for an identifier that is not pending.
  int CancelDelayedMessage(int alarmId);
  void CheckACBBeforeSend(SIP_INFO_ACB_TYPE type);
  void DoAbandonClientTransaction();

  int GetHandle() const { return mHandle; }
  BaseManager* GetManager() const { return mManager; }

  // Serial of the image and video share sessions: the first is 1.
  static int sCshCount;

 protected:
  int mHandle;
  BaseManager* mManager;
  ZelIms* mRoot;
  std::unique_ptr<resip::SipMessage> mLastSipMsg;
};
