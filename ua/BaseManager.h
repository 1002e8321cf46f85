#pragma once
// Base of every manager: the one road by which a SIP message leaves the system (host log
// record, modem signalling information, metrics copy, modem line, then the stack), the
// forwarding to the host and to the other managers through the root.
#include <memory>
#include <string>

#include "ua/GlobalConfig.h"
#include "ua/TransactionUserHandler.h"

namespace resip {
class SipMessage;
}
class BaseDialog;
class EventMessage;
class ImsData;
class ImsUserProfile;
class Request;
class SipMessageData;
class ZelIms;

class BaseManager : public TransactionUserHandler {
 public:
  explicit BaseManager(ZelIms* root);
  ~BaseManager() override;

  int Initialize() override;
  int Finalize() override;
  // Logs "BASE-MGR: Unknown event ignored"; a pending host request it carries is answered
  // with failure so that its slot comes back.
  bool HandleEvent(EventMessage& message) override;

  // Not taken by default.
  virtual bool ProcessSipMessage(resip::SipMessage* msg);
  virtual void RegisterDialogHandler(Handler* handler, BaseDialog* dialog);
  virtual void UnRegisterDialogHandler(Handler* handler, BaseDialog* dialog);

  // The caller keeps the message: the stack sends its own copy.
  void SendSipToNW(const resip::SipMessage& msg);
  void SendSipToNW(const resip::SipMessage& msg, TransactionUserHandler* tu);
  void LoggingSipMsgToNW(const resip::SipMessage& msg);
  // 1 before every sent message, 2 when a signalling exchange ends.
  void ImsIpcSignalingInfo(unsigned char mode);
  // The host's record of a sent message: whole text with secrets masked, and for operator 9
  // the body of an SMS MESSAGE cut off and shown as hex with its user data hidden.
  static std::unique_ptr<SipMessageData> BuildSentLogRecord(const resip::SipMessage& msg,
                                                            int mno);

  int OnResponse(Request* request, ImsData* response);
  void OnNotify(ImsData* notification);
  ImsUserProfile* GetUserProfile(int handle);

  // Defined with the root (host), which reaches the registration and call managers.
  int RegisterForDeRegiEvent(Handler* handler, int event);
  void UnRegisterForDeRegiEvent(Handler* handler);
  int RegisterForCallEndEvent(Handler* handler, int event);
  void UnRegisterForCallEndEvent(Handler* handler);
  void RequestForEmergencyReRegistration(int value);

  // For tu, or for this manager when tu is null.
  void DoAbandonClientTransaction(TransactionUserHandler* tu);

  ZelIms* GetRoot() const { return mRoot; }

 protected:
  ZelIms* mRoot;
};
