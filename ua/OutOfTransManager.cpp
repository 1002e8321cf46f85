#include "ua/OutOfTransManager.h"

#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/UnservedRequest.h"

OutOfTransManager::OutOfTransManager(ZelIms* root) : BaseManager(root) {}

OutOfTransManager::~OutOfTransManager() = default;

bool OutOfTransManager::HandleEvent(EventMessage& message) { return IgnoreUnknownEvent(mRoot, GetName(), message); }

void OutOfTransManager::RegisterDialogHandler(Handler* handler, BaseDialog* dialog) {
  if (!handler || !dialog) return;
  mDialogHandlers[dialog].insert(handler);
}

void OutOfTransManager::UnRegisterDialogHandler(Handler* handler, BaseDialog* dialog) {
  auto it = mDialogHandlers.find(dialog);
  if (it == mDialogHandlers.end()) {
    IMS_LOG(1, "%s: Dialog not reigsetered", METHOD_NAME);
    return;
  }
  it->second.erase(handler);
  if (it->second.empty()) mDialogHandlers.erase(it);
}

bool OutOfTransManager::HasDialogHandler(Handler* handler, BaseDialog* dialog) const {
  auto it = mDialogHandlers.find(dialog);
  return it != mDialogHandlers.end() && it->second.count(handler) != 0;
}
