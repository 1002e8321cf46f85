#pragma once
// SIP dialogs driven by the host: the host's own SIP text is completed for the registration
// and sent, and just enough dialog bookkeeping is kept that requests inside those dialogs are
// routed back here. The host sees received messages through the SIP log notification and
// answers them itself. Scheduler thread only.
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "ua/BaseManager.h"

namespace resip {
class SipMessage;
}
class BaseDialog;
class DizSipDialogSendEvent;
class EventMessage;
class Request;
class ZelIms;

class DizSipDialogManager : public BaseManager {
 public:
  // Payload DizSipDialogSendEvent (counted): a host SIP send passed on by the registration.
  static constexpr int EVENT_DIZSIPDIALOG_SEND_SIP = 101;
  static constexpr int EVENT_DEREGISTERED = 102;
  static constexpr int EVENT_OPEN_SIP_DIALOG = 103;

  explicit DizSipDialogManager(ZelIms* root);
  ~DizSipDialogManager() override;

  int Initialize() override;
  int Finalize() override;
  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "DIZSIPDIALOG-MGR"; }

  // Builds and sends the host's message and answers the host with its SendSipResponse.
  int TrySipDialogSendSip(DizSipDialogSendEvent* event);
  // 0 when the message was acted on, -1 when it was ignored.
  int ProcessSipMessage(EventMessage& message);
  void ProcessNewDialog(resip::SipMessage* msg, bool received);
  void TerminateDialog(resip::SipMessage* msg);
  void Send480ErrorResponse(resip::SipMessage* request);
  void OnOpenSipDialog(Request* request);
  void OnDeregistered();

  bool IsDialogsOpen() const { return mDialogsOpen; }
  size_t CallDialogCount() const { return mCallDialogs.size(); }
  size_t SubscriptionDialogCount() const { return mSubscriptionDialogs.size(); }
  // Received requests kept for the host's answer.
  size_t HeldForHostCount() const { return mHeldForHost.size(); }
  BaseDialog* FindCallDialog(const std::string& callId) const;
  BaseDialog* FindSubscriptionDialog(const std::string& event) const;

 private:
  void Forget(std::unique_ptr<BaseDialog>& dialog);
  // A received request the host answers with its own text: kept (and its transaction with
  // it) until the host's final answer goes, the oldest let go past kHeldForHost.
  void HoldForHost(std::unique_ptr<resip::SipMessage> request);
  void ReleaseAnswered(const resip::SipMessage& response);
  static constexpr size_t kHeldForHost = 32;
  std::deque<std::unique_ptr<resip::SipMessage>> mHeldForHost;

  std::map<std::string, std::unique_ptr<BaseDialog>> mSubscriptionDialogs;
  std::map<std::string, std::unique_ptr<BaseDialog>> mCallDialogs;
  bool mDialogsOpen = false;
};
