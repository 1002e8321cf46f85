#pragma once
// SIP dialogs driven by the host.
#include "ua/BaseManager.h"

class EventMessage;
class ZelIms;

class DizSipDialogManager : public BaseManager {
 public:
  static constexpr int EVENT_OPEN_SIP_DIALOG = 103;

  explicit DizSipDialogManager(ZelIms* root);
  ~DizSipDialogManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "DIZSIPDIALOG-MGR"; }
};
