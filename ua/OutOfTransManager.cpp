#include "ua/OutOfTransManager.h"

#include "ua/BaseDialog.h"

#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/UnservedRequest.h"

OutOfTransManager::OutOfTransManager(ZelIms* root) : BaseManager(root) {}

OutOfTransManager::~OutOfTransManager() = default;

bool OutOfTransManager::HandleEvent(EventMessage& message) {
  if (message.GetWhat() == EVENT_MALFORMED_SIP_MESSAGE) {
    // A message without well-formed From, To or Call-ID is not answered: it cannot be.
    std::unique_ptr<Object> payload = message.TakeOwnedPayload();
    MoveSipMessage(payload);
    return true;
  }
  return IgnoreUnknownEvent(mRoot, GetName(), message);
}

bool OutOfTransManager::isForMe(const resip::SipMessage& /*msg*/) const { return true; }

OutOfTransManager::DialogKey OutOfTransManager::KeyOf(BaseDialog& dialog) {
  return {dialog.GetCallId().value().str(), dialog.GetRemoteTag().str()};
}

void OutOfTransManager::RegisterDialogHandler(Handler* handler, BaseDialog* dialog) {
  if (!handler || !dialog) return;
  mDialogHandlers[KeyOf(*dialog)].insert(handler);
}

void OutOfTransManager::UnRegisterDialogHandler(Handler* handler, BaseDialog* dialog) {
  if (!handler || !dialog) return;
  auto it = mDialogHandlers.find(KeyOf(*dialog));
  if (it == mDialogHandlers.end()) {
    IMS_LOG(1, "%s: Dialog not reigsetered", METHOD_NAME);
    return;
  }
  it->second.erase(handler);
  if (it->second.empty()) mDialogHandlers.erase(it);
}

bool OutOfTransManager::HasDialogHandler(Handler* handler, BaseDialog* dialog) const {
  if (!handler || !dialog) return false;
  auto it = mDialogHandlers.find(KeyOf(*dialog));
  return it != mDialogHandlers.end() && it->second.count(handler) != 0;
}

bool OutOfTransManager::GeneratePani(resip::SipMessage* /*msg*/, int handle) {
  // The modem query comes with the access-network refresh; until then the host's own updates
  // keep the text current.
  IMS_LOG(2, "%s: handle = %d", METHOD_NAME, handle);
  return true;
}
