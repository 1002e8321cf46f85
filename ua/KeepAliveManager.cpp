#include "ua/KeepAliveManager.h"

#include "runtime/EventMessage.h"
#include "runtime/UnservedRequest.h"

KeepAliveManager::KeepAliveManager(ZelIms* root) : TransactionUserHandler(), mRoot(root) {
  setRegisteredForConnectionTermination(true);
  setRegisteredForKeepAlivePongs(true);
}

KeepAliveManager::~KeepAliveManager() = default;

bool KeepAliveManager::HandleEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    // What these refresh comes with the flow tracking; the event's payload goes with it.
    case EVENT_KEEP_ALIVE_REFRESH:
    case EVENT_CONNECTION_TERMINATED:
    case EVENT_KEEP_ALIVE_PONG:
      return true;
    default:
      return IgnoreUnknownEvent(mRoot, GetName(), message);
  }
}
