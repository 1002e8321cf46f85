#include "messaging/IMSession.h"

#include <memory>

#include "messaging/IMManager.h"
#include "msgcreator/HeaderReaders.h"
#include "msgcreator/IMMsgCreator.h"
#include "resip/stack/SipMessage.h"
#include "rutil/BaseException.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/UnservedRequest.h"
#include "ua/ImsUserProfile.h"
#include "ua/TransactionUserHandler.h"

IMSession::IMSession(const std::string& sessionKey, int handle, const std::string& featureParam,
                     BaseManager* manager, ZelIms* root)
    : BaseIMSession(handle, manager, root), mSessionKey(sessionKey), mFeatureParam(featureParam) {}

IMSession::IMSession(int handle, BaseManager* manager, ZelIms* root)
    : BaseIMSession(handle, manager, root) {}

IMSession::~IMSession() = default;

bool IMSession::HandleEvent(EventMessage& message) {
  IMS_LOG(2, "%s: event %d", GetName(), message.GetWhat());
  if (mReleased) return false;
  const int what = message.GetWhat();
  if (what == TransactionUserHandler::EVENT_SIP_MESSAGE) {
    std::unique_ptr<Object> payload = message.TakeOwnedPayload();
    std::unique_ptr<resip::SipMessage> msg = TransactionUserHandler::MoveSipMessage(payload);
    IMMsgCreator* creator = mUserProfile ? mUserProfile->mIMMsgCreator : nullptr;
    if (msg && msg->isRequest() && creator) {
      resip::SipMessage response;
      try {
        const int made = msg->method() == resip::INVITE
                             ? creator->MakeImInviteResponse(&response, nullptr, msg.get(), 503,
                                                             "", WarningHdr(nullptr), nullptr)
                             : creator->MakeMessageResponse(&response, msg.get(), 503);
        if (made == 0) SendSipMsg(response);
      } catch (const resip::BaseException& e) {
        IMS_LOG(1, "%s: request unreadable: %s", GetName(), e.what());
      }
    }
    ReportReleased();
    return true;
  }
  if (dynamic_cast<Request*>(message.GetPayload())) {
    IgnoreUnknownEvent(mRoot, GetName(), message);
    // A session opened by the refused request does not stay behind.
    if (what == IMManager::EVENT_START_IM_SESSION || what == IMManager::EVENT_SEND_IM_SLM_MSG ||
        what == IMManager::EVENT_SEND_SLM_FILE) {
      ReportReleased();
    }
    return true;
  }
  if (what == IMManager::EVENT_DEREGISTERED) {
    ReportReleased();
    return true;
  }
  return BaseSession::HandleEvent(message);
}

void IMSession::ReportReleased() {
  if (mReleased) return;
  mReleased = true;
  if (mManager == nullptr) return;
  SendEventMessage(
      CreateEventMessage(mManager, IMManager::EVENT_IM_SESSION_RELEASED, this, 0, true));
}
