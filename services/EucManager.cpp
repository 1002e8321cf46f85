#include "services/EucManager.h"

#include "runtime/EventMessage.h"
#include "runtime/UnservedRequest.h"

const resip::Mime EucManager::EUC_REQUEST("application", "end-user-confirmation-request+xml");
const resip::Mime EucManager::EUC_NOTIFICATION("application", "end-user-notification-request+xml");
const resip::Mime EucManager::EUC_SYSTEM("application", "system-request+xml");
const resip::Mime EucManager::EUC_ACK("application", "end-user-confirmation-ack+xml");

EucManager::EucManager(ZelIms* root) : BaseManager(root) {}

EucManager::~EucManager() = default;

bool EucManager::HandleEvent(EventMessage& message) { return IgnoreUnknownEvent(mRoot, GetName(), message); }
