// The last two states of a chat: closing waits for the BYE's answer and, in a group chat,
// for the end of the conference subscription; closed tells the host once, releases the
// session's resources and hands the session back to its manager.
#include <memory>
#include <string>

#include "messaging/IMManager.h"
#include "messaging/IMSession.h"
#include "msrp/MsrpSession.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "ua/ImsUserProfile.h"

namespace {

constexpr int kSubscriptionEnded = 2;
constexpr int kMnoLongGuard = 54;
constexpr int kGuardMs = 2000;
constexpr int kLongGuardMs = 5000;

}  // namespace

class IMSession::ClosingState : public BaseImState {
 public:
  using BaseImState::BaseImState;
  const char* GetName() override { return "ClosingState"; }
  void Enter() override;
  int ProcessEvent(EventMessage& message) override;
  int ProcessSipRequest(resip::MethodTypes& method,
                        std::unique_ptr<resip::SipMessage> msg) override;
  int ProcessSipResponse(resip::MethodTypes& method,
                         std::unique_ptr<resip::SipMessage> msg) override;

 private:
  // Only a group chat that still has its subscription waits for the subscription's end, as
  // long as the guard allows; with nothing to wait for the BYE's answer ends the chat.
  bool WaitsForSubscription() const {
    return mSession->mIsConferenceSession && mSession->mConfSubscription != nullptr;
  }
};

class IMSession::ClosedState : public BaseImState {
 public:
  using BaseImState::BaseImState;
  const char* GetName() override { return "ClosedState"; }
  void Enter() override;
  int ProcessEvent(EventMessage& message) override;
};

State* IMSession::NewClosingState() { return new ClosingState(this); }
State* IMSession::NewClosedState() { return new ClosedState(this); }

void IMSession::ClosingState::Enter() {
  BaseImState::Enter();
  // From here on the MSRP stack takes no more chunks.
  if (mSession->mMsrpSession) mSession->mMsrpSession->TransitionTo(msrp::MsrpSession::HOLDING);
  if (WaitsForSubscription()) {
    const bool longGuard = mSession->mUserProfile &&
                           static_cast<int>(mSession->mUserProfile->mMno) == kMnoLongGuard;
    mSession->SendDelayedMessage(
        CreateEventMessage(mSession, EVENT_GROUP_CHAT_SUBSCRIBED, nullptr, kSubscriptionEnded),
        longGuard ? kLongGuardMs : kGuardMs);
  }
}

int IMSession::ClosingState::ProcessEvent(EventMessage& message) {
  const int what = message.GetWhat();
  IMS_LOG(2, "%s: session handle = %d, event = %d", GetName(), mSession->mSessionHandle, what);
  switch (what) {
    case EVENT_GROUP_CHAT_SUBSCRIBED:
      if (message.GetArg() == kSubscriptionEnded) mSession->TransitionTo(CLOSED);
      return 0;
    case EVENT_GROUP_CHAT_SUBSCRIBE_INFO:
      // The host still hears of the conference while the chat closes.
      mSession->OnGroupChatSubscribeInfoReceived(message);
      return 0;
    default:
      return BaseImState::ProcessEvent(message);
  }
}

int IMSession::ClosingState::ProcessSipRequest(resip::MethodTypes& method,
                                               std::unique_ptr<resip::SipMessage> msg) {
  IMS_LOG(2, "%s: session handle = %d, %s", GetName(), mSession->mSessionHandle,
          resip::getMethodName(method).c_str());
  if (!msg) return 0;
  if (method != resip::BYE) {
    IMS_LOG(2, "%s: unhandled request!", METHOD_NAME);
    return 0;
  }
  IMS_LOG(2, "%s: Not expected behavior - waiting for BYE response!", METHOD_NAME);
  mSession->SendByeResp(msg.get());
  if (!WaitsForSubscription()) mSession->TransitionTo(CLOSED);
  return 0;
}

int IMSession::ClosingState::ProcessSipResponse(resip::MethodTypes& method,
                                                std::unique_ptr<resip::SipMessage> msg) {
  IMS_LOG(2, "%s: session handle = %d, %s", GetName(), mSession->mSessionHandle,
          resip::getMethodName(method).c_str());
  if (!msg) return 0;
  const int status = msg->header(resip::h_StatusLine).statusCode();
  switch (method) {
    case resip::INVITE:
      // A provisional answer of an abandoned INVITE changes nothing.
      if (status < 200) return 0;
      if (status < 300) {
        // The peer accepted an INVITE being abandoned: acknowledged, then ended.
        if (mSession->mDialog == nullptr) {
          mSession->CreateOutgoingDialog(mSession->mInvite.get(), msg.get());
        }
        // The ACK answers this 200, which may be a refresh's rather than the first INVITE's.
        mSession->mFinalResponse = std::move(msg);
        mSession->SendAck(true);
        mSession->SendBye(mSession->GetCloseReason());
        return 0;
      }
      mSession->TransitionTo(CLOSED);
      return 0;
    case resip::CANCEL:
      return 0;
    case resip::BYE:
      if (status < 200) return 0;
      if (!WaitsForSubscription()) mSession->TransitionTo(CLOSED);
      return 0;
    default:
      IMS_LOG(2, "%s: unhandled response!", METHOD_NAME);
      return 0;
  }
}

void IMSession::ClosedState::Enter() {
  BaseImState::Enter();
  // Timers and retransmissions end; anything still pending is answered.
  mSession->DropSessionWork();
  if (mSession->mClosedNotify) {
    std::unique_ptr<SessionClosedNotify> notify = std::move(mSession->mClosedNotify);
    mSession->OnNotify(notify.get());
  }
  // The subscription points back at the chat: it goes first.
  mSession->ResetSubscribeSession();
  RemoveEventMessage(mSession, EVENT_GROUP_CHAT_SUBSCRIBED);
  // The dialog goes now, the MSRP session on the release worker; its end reports the
  // release.
  mSession->mReleasePending = true;
  mSession->Release();
}

int IMSession::ClosedState::ProcessEvent(EventMessage& message) {
  IMS_LOG(2, "%s: session handle = %d, event = %d", GetName(), mSession->mSessionHandle,
          message.GetWhat());
  if (message.GetWhat() != IMManager::EVENT_RELEASE_DONE) return BaseImState::ProcessEvent(message);
  if (!mSession->mReleasePending) return 0;
  mSession->mReleasePending = false;
  mSession->ReportReleased();
  mSession->TransitionTo(INITIAL);
  return 0;
}
