#include "call/CallManager.h"

#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/records/UAProfileData.h"
#include "runtime/UnservedRequest.h"

CallManager::CallManager(ZelIms* root) : BaseManager(root) {}

CallManager::~CallManager() = default;

bool CallManager::HandleEvent(EventMessage& message) {
  if (message.GetWhat() == EVENT_UPDATE_AUDIO_INTERFACE) {
    DoUpdateAudioInterface(dynamic_cast<AudioInterfaceData*>(message.GetPayload()));
    return true;
  }
  return IgnoreUnknownEvent(mRoot, GetName(), message);
}

int CallManager::GetActiveCallCount(int /*handle*/) { return 0; }

void CallManager::DoUpdateAudioInterface(AudioInterfaceData* data) {
  if (!data) {
    IMS_LOG(1, "%s: no audio interface record", METHOD_NAME);
    return;
  }
  IMS_LOG(2, "%s: handle %d mode %s, no calls to move", METHOD_NAME, data->mHandle,
          data->mMode.c_str());
}

int CallManager::RegisterForCallEndEvent(Handler* handler, int event) {
  return mCallEndRegistrant.Register(handler, event);
}

void CallManager::UnRegisterForCallEndEvent(Handler* handler) { mCallEndRegistrant.Unregister(handler); }
