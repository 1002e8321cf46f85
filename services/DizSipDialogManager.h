#pragma once
// SIP dialogs driven by the host.
#include "ua/BaseManager.h"

class DizSipDialogSendEvent;
class EventMessage;
class ZelIms;

class DizSipDialogManager : public BaseManager {
 public:
  // Payload DizSipDialogSendEvent (counted): a host SIP send passed on by the registration.
  static constexpr int EVENT_DIZSIPDIALOG_SEND_SIP = 101;
  static constexpr int EVENT_OPEN_SIP_DIALOG = 103;

  explicit DizSipDialogManager(ZelIms* root);
  ~DizSipDialogManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "DIZSIPDIALOG-MGR"; }

  // Answers the host's send with its SendSipResponse; building and sending the host's message
  // is not in yet, so the answer carries false.
  int TrySipDialogSendSip(DizSipDialogSendEvent* event);
};
