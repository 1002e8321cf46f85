#include "services/CshManager.h"

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/ZelIms.h"
#include "runtime/records/ShareRecords.h"
#include "rutil/BaseException.h"
#include "ua/TransactionUserHandler.h"
#include "ua/UserAgentManager.h"

CshManager::CshManager(ZelIms* root) : BaseManager(root) {}

CshManager::~CshManager() = default;

int CshManager::Initialize() {
  if (BaseManager::Initialize() != 0) return -1;
  RegisterForDeRegiEvent(this, EVENT_DEREGISTERED);
  return 0;
}

int CshManager::Finalize() {
  UnRegisterForDeRegiEvent(this);
  return BaseManager::Finalize();
}

bool CshManager::HandleEvent(EventMessage& message) {
  IMS_LOG(4, "%s: %d", GetName(), message.GetWhat());
  Request* request = dynamic_cast<Request*>(message.GetPayload());
  switch (message.GetWhat()) {
    case EVENT_SIP_MESSAGE:
      ProcessSipMessage(message);
      return true;
    case EVENT_START_SESSION:
      DoStartSession(request);
      return true;
    case EVENT_ACCEPT_SESSION:
      DoAcceptSession(request);
      return true;
    case EVENT_STOP_SESSION:
      DoStopSession(request);
      return true;
    case EVENT_DEREGISTERED: {
      auto* handle = dynamic_cast<PrimitiveData<int>*>(message.GetPayload());
      if (handle) OnDeregistered(handle->GetValue());
      return true;
    }
    case EVENT_SESSION_RELEASED:
      OnSessionReleased(message.GetPayload());
      return true;
    default:
      return false;
  }
}

int CshManager::ProcessSipMessage(EventMessage& message) {
  std::unique_ptr<Object> payload = message.TakeOwnedPayload();
  SipMessagePtr msg = TransactionUserHandler::MoveSipMessage(payload);
  if (!msg) return 0;
  try {
    if (msg->isRequest()) {
      if (msg->method() == resip::INVITE) return ProcessInviteReq(std::move(msg));
      if (msg->method() == resip::CANCEL) return ProcessCancelReq(std::move(msg));
      IMS_LOG(1, "%s: SIP request %s, ignored", GetName(),
              resip::getMethodName(msg->method()).c_str());
      return -1;
    }
    if (msg->isResponse()) {
      IMS_LOG(1, "%s: SIP resp %s %d", GetName(),
              resip::getMethodName(msg->header(resip::h_CSeq).method()).c_str(),
              msg->header(resip::h_StatusLine).statusCode());
      return -1;
    }
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: unreadable SIP message: %s", GetName(), e.what());
    return -1;
  }
  return 0;
}

ImsUserProfile* CshManager::FindProfile(const resip::SipMessage& request) {
  UserAgentManager* agents = mRoot ? mRoot->GetUserAgentManager() : nullptr;
  return agents ? agents->GetUserProfile(request.getSource(), "") : nullptr;
}

void CshManager::AnswerFailure(Request* request, int sessionId) {
  if (request == nullptr) return;
  TupleData<int, CshError> response(sessionId, CSH_TERMINATED);
  OnResponse(request, &response);
}
