// The manager base's forwarding to the registration and call managers, which sit above the
// base's own layer: defined here, with the root that builds them.
#include "call/CallManager.h"
#include "registration/RegistrationManager.h"
#include "runtime/ZelIms.h"
#include "ua/BaseManager.h"

int BaseManager::RegisterForDeRegiEvent(Handler* handler, int event) {
  return mRoot ? mRoot->GetRegistrationManager()->RegisterForDeRegiEvent(handler, event) : -1;
}

void BaseManager::UnRegisterForDeRegiEvent(Handler* handler) {
  if (mRoot) mRoot->GetRegistrationManager()->UnRegisterForDeRegiEvent(handler);
}

int BaseManager::RegisterForCallEndEvent(Handler* handler, int event) {
  return mRoot ? mRoot->GetCallManager()->RegisterForCallEndEvent(handler, event) : -1;
}

void BaseManager::UnRegisterForCallEndEvent(Handler* handler) {
  if (mRoot) mRoot->GetCallManager()->UnRegisterForCallEndEvent(handler);
}

void BaseManager::RequestForEmergencyReRegistration(int value) {
  if (mRoot) mRoot->GetRegistrationManager()->TryEmergencyReRegistration(value);
}
