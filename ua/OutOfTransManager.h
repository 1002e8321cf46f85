#pragma once
// SIP requests outside any dialog the services own, and the registry of the dialogs whose
// in-dialog requests go to their sessions.
#include <map>
#include <set>
#include <string>
#include <utility>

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

  // Every new request is offered here last, so the selector gives it to this manager.
  bool isForMe(const resip::SipMessage& msg) const override;

  // The handlers kept for a dialog, keyed by its Call-ID and remote tag.
  void RegisterDialogHandler(Handler* handler, BaseDialog* dialog) override;
  void UnRegisterDialogHandler(Handler* handler, BaseDialog* dialog) override;
  bool HasDialogHandler(Handler* handler, BaseDialog* dialog) const;

  // Refreshes the profile's access-network text before a request (the message, or the handle
  // when there is none, finds the profile); false only when a due query was held back.
  bool GeneratePani(resip::SipMessage* msg, int handle);

 private:
  using DialogKey = std::pair<std::string, std::string>;  // Call-ID, remote tag
  static DialogKey KeyOf(BaseDialog& dialog);

  std::map<DialogKey, std::set<Handler*>> mDialogHandlers;
};
