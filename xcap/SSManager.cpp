#include "xcap/SSManager.h"

#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/UnservedRequest.h"
#include "runtime/ZelIms.h"
#include "runtime/records/SsRecords.h"
#include "xcap/SupplementSession.h"

SSManager::SSManager(ZelIms* root) : BaseManager(root), mNetId(0), mSession(nullptr) {}

SSManager::~SSManager() { delete mSession; }

int SSManager::Initialize() {
  if (BaseManager::Initialize() != 0) return -1;
  if (mSession) return 0;
  mSession = new SupplementSession(this, mRoot);
  GetEventScheduler()->AddHandler(mSession);
  // A scheduler that is not running yet initialises only the handlers it had at start.
  if (!mSession->IsInitialized()) mSession->Initialize();
  return 0;
}

int SSManager::Finalize() { return 0; }

bool SSManager::HandleEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case EVENT_SS_UPDATE_DNS:
      IMS_LOG(2, "Receive EVENT_SS_UPDATE_DNS Event from F/W");
      UpdateDnsInfo(dynamic_cast<Request*>(message.GetPayload()));
      return true;
    default:
      return IgnoreUnknownEvent(mRoot, GetName(), message);
  }
}

void SSManager::UpdateDnsInfo(Request* request) {
  auto* record = dynamic_cast<SSGetDns*>(request ? request->GetData() : nullptr);
  if (!record) {
    IMS_LOG(1, "%s: no DNS record", METHOD_NAME);
    if (request && mRoot) {
      mRoot->OnResponse(request, 0, GeneralRespData::FAILURE, GeneralRespData::REASON_REQUEST_FAILED);
    }
    return;
  }
  IMS_LOG(2, "UpdateDns Iface= %s  Netid = %d", record->mIface.c_str(), record->mNetId);
  if (&record->mDnsServers != &mDnsServerList) mDnsServerList = record->mDnsServers;
  mIface = record->mIface;
  mNetId = record->mNetId;
  if (&record->mList2 != &mLocalIpList) mLocalIpList = record->mList2;
  for (const std::string& server : mDnsServerList) IMS_LOG(2, "DnsList %s", server.c_str());
  IMS_LOG(2, "Get UpdateDns Iface %s", mIface.c_str());
  for (const std::string& address : mLocalIpList) IMS_LOG(2, "LocalIp %s", address.c_str());
  if (mRoot) mRoot->OnResponse(request, 0, GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE);
}
