// A call under a registration that went away, transports that came back, and the new INVITE
// after a 488 that allows another call type.
#include "call/CallSession.h"
#include "registration/RegistrationManager.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/ZelIms.h"

void CallSession::OnDeregistered() {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (mState == IDLE) return;
  NotifyStatusChanged(11, 0, "deregistered", nullptr, "", 0);
  SetState(IDLE);
}

void CallSession::OnTransportResume(PrimitiveData<int>* data) {
  const int handle = data ? data->GetValue() : -1;
  IMS_LOG(2, "%s: :(%d) profile %d resume handle %d", METHOD_NAME, mSessionId, mHandle, handle);
  if (!data || handle != mHandle) return;
  if (mState == TERMINATING) {
    IMS_LOG(2, "%s: :(%d) send bye", METHOD_NAME, mSessionId);
    SendBye(mPendingByeReason.get());
    SetState(IDLE);
  } else {
    IMS_LOG(2, "%s: :(%d) ignore", METHOD_NAME, mSessionId);
  }
  if (mRoot && mRoot->GetRegistrationManager())
    mRoot->GetRegistrationManager()->UnRegisterForTransportResumeEvent(this);
}

void CallSession::HandleCreateInviteBy488(const EventMessage& event) {
  IMS_LOG(2, "%s: :(%d): callType : %d", METHOD_NAME, mSessionId, event.GetArg());
  mCallSetupData.mCallType = static_cast<CallType>(event.GetArg());
  if (SendInvite(static_cast<SESSION_MODIFY_TYPE>(1), &mCallSetupData, nullptr) != 0) {
    // The host saw the call being set up: it hears that it ended.
    IMS_LOG(1, "%s: :(%d) INVITE not built", METHOD_NAME, mSessionId);
    NotifyStatusChanged(11, 0, "", nullptr, "", 0);
    SetState(IDLE);
    return;
  }
  SetState(WAIT_UAC_SESSION);
}
