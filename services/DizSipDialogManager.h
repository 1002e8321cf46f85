#pragma once
// SIP dialogs driven by the host.
#include "runtime/Handler.h"

class EventMessage;
class ZelIms;

class DizSipDialogManager : public Handler {
 public:
  static constexpr int EVENT_OPEN_SIP_DIALOG = 103;

  explicit DizSipDialogManager(ZelIms* root);
  ~DizSipDialogManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "DIZSIPDIALOG-MGR"; }

 private:
  ZelIms* mRoot;
};
