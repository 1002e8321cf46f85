#include <memory>

#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/records/SsRecords.h"
#include "runtime/records/SystemRecords.h"
#include "xcap/SSManager.h"
#include "xcap/SuppleStates.h"
#include "xcap/SupplementSession.h"

namespace xcapstates {

void StartHostWait(SupplementSession* session) {
  StopHostWait(session);
  SendDelayedEventMessage(CreateEventMessage(session, EVENT_HOST_WAIT_EXPIRED), kHostWaitMs);
}

void StopHostWait(SupplementSession* session) {
  GetEventScheduler()->RemoveDelayedEventMessage(session, EVENT_HOST_WAIT_EXPIRED);
}

bool TakeDnsAnswer(Object* payload, const char* server, std::list<std::string>* addresses) {
  auto* answer = dynamic_cast<DnsResponse*>(payload);
  if (!answer || answer->mHandle != 1) {
    IMS_LOG(2, "This is not result from SupplementSession.");
    return false;
  }
  IMS_LOG(2, "Update %s DnsInfo %d", server, 1);
  for (const std::string& address : answer->mAddresses)
    IMS_LOG(2, "%s DnsList %s", server, address.c_str());
  *addresses = answer->mAddresses;
  return true;
}

void AppendDigestAnswer(const SessionInfo& info, std::vector<xcapauth::DigestParam>* params) {
  if (!info.qop.empty()) params->push_back({"qop", info.qop, false});
  if (!info.cnonce.empty()) params->push_back({"cnonce", info.cnonce, true});
  if (info.opaqueFieldExists) params->push_back({"opaque", info.opaque, true});
  if (!info.algorithm.empty()) params->push_back({"algorithm", info.algorithm, false});
  if (!info.qop.empty() && !info.nc.empty()) params->push_back({"nc", info.nc, false});
}

}  // namespace xcapstates

int SuppleInitial::ProcessEvent(EventMessage& message) {
  int what = message.GetWhat();
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  switch (what) {
    case SSManager::EVENT_GET_CALL_DIVERT_INFO:
    case SSManager::EVENT_GET_IN_CALL_BAR_INFO:
    case SSManager::EVENT_GET_OUT_CALL_BAR_INFO:
    case SSManager::EVENT_GET_CALL_WAIT_INFO:
    case SSManager::EVENT_GET_SIMSERV_DOC_INFO:
      mSession->mEventType = what;
      mSession->mRequest = request;
      return RequestInitInfo(request, SupplementSession::REQUEST_KIND_GET);
    case SSManager::EVENT_SET_CALL_DIVERT_INFO:
    case SSManager::EVENT_SET_IN_CALL_BAR_INFO:
    case SSManager::EVENT_SET_OUT_CALL_BAR_INFO:
    case SSManager::EVENT_SET_CALL_WAIT_INFO:
      mSession->mEventType = what;
      mSession->mRequest = request;
      return RequestInitInfo(request, SupplementSession::REQUEST_KIND_SET);
    default:
      return -1;
  }
}

int SuppleInitial::RequestInitInfo(Request* request, int kind) {
  SupplementSession* s = mSession;
  int event = s->mEventType;
  bool cacheable = event == SSManager::EVENT_GET_CALL_DIVERT_INFO ||
                   event == SSManager::EVENT_GET_IN_CALL_BAR_INFO ||
                   event == SSManager::EVENT_GET_OUT_CALL_BAR_INFO;
  s->mRequestKind = kind;
  if (kind == SupplementSession::REQUEST_KIND_GET && cacheable && s->HasCache()) {
    std::string text = s->GetXcapBodyCache();
    s->ResetDocumentCacheTimer();
    s->StartDocumentCacheTimer();
    s->TransitionTo(SupplementSession::STATE_WAIT_NAF);
    SendEventMessage(CreateEventMessageUptr(s, SSManager::EVENT_GET_INFO_DONE,
                                            std::make_unique<PrimitiveData<std::string>>(text)));
    return 0;
  }
  auto* record = dynamic_cast<SSInfo*>(request ? request->GetData() : nullptr);
  s->mXui = record ? record->mText : std::string();
  s->mRetrySimserv = false;
  s->mPrecondition = false;
  s->mFetchBeforeSet = false;
  s->mDocumentRead = false;
  s->mReadDocument.clear();
  s->mNafChallenges = 0;
  s->mRetryIndex = 1;
  s->mNodeSuffix.clear();
  s->mIsGbaU = false;
  if (SupplementSession::isFakeXcap()) {
    SendDelayedEventMessage(CreateEventMessage(s, SSManager::EVENT_REACTION_XCAP), 1000);
  } else if (s->RequestDns(true, static_cast<int>(s->mNafAddrList.size())) == 1) {
    SendEventMessage(CreateEventMessage(s, SSManager::EVENT_REACTION_XCAP));
  }
  s->TransitionTo(SupplementSession::STATE_WAIT_NAF);
  return 0;
}
