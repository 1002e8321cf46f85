#include "runtime/Handler.h"

#include "runtime/EventScheduler.h"
#include "runtime/Log.h"
#include "runtime/Registrant.h"

std::atomic<unsigned int> Handler::mLastAllocatedId{0};

Handler::Handler() : mInitialized(false), mIdentity(++mLastAllocatedId) {
  // Built before any handler, so the scheduler outlives handlers that are themselves
  // function-local statics.
  GetEventScheduler();
}

Handler::~Handler() {
  Registrant::ForgetHandler(this);
  GetEventScheduler()->RemoveHandler(this);
}

int Handler::Initialize() {
  mInitialized = true;
  return 0;
}

int Handler::Finalize() {
  if (!mInitialized) {
    IMS_LOG(2, "Handler(base) finalize error");
    return -1;
  }
  mInitialized = false;
  return 0;
}
