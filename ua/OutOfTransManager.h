#pragma once
// SIP requests outside any dialog the services own, and the registry of the dialogs whose
// in-dialog requests go to their sessions.
#include <map>
#include <set>

#include "ua/BaseManager.h"

class BaseDialog;
class EventMessage;
class ZelIms;

class OutOfTransManager : public BaseManager {
 public:
  explicit OutOfTransManager(ZelIms* root);
  ~OutOfTransManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "OUT-MGR"; }

  // The handlers kept for a dialog. Until the dialog state can be read here, a dialog is
  // keyed by its object rather than by its Call-ID and remote tag.
  void RegisterDialogHandler(Handler* handler, BaseDialog* dialog) override;
  void UnRegisterDialogHandler(Handler* handler, BaseDialog* dialog) override;
  bool HasDialogHandler(Handler* handler, BaseDialog* dialog) const;

 private:
  std::map<const BaseDialog*, std::set<Handler*>> mDialogHandlers;
};
