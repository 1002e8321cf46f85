#include "messaging/IMManager.h"

#include <algorithm>

#include "media/AudioEventData.h"
#include "media/AudioInterface.h"
#include "media/AudioInterfaceFactory.h"
#include "messaging/FTSession.h"
#include "messaging/ImHelper.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "rutil/BaseException.h"
#include "messaging/ImSessionRecords.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/UnservedRequest.h"
#include "runtime/ZelIms.h"
#include "runtime/records/MessagingRecords.h"
#include "ua/ImsUserProfile.h"
#include "ua/TransactionUserHandler.h"
#include "ua/UserAgentManager.h"

namespace {

// File transfer is offered by the CPM file-transfer service, the file-transfer IARI or the
// location-push IARI.
constexpr int kFeatureCpmFileTransfer = 12;
constexpr int kFeatureFileTransferIari = 21;
constexpr int kFeatureGeoPushIari = 30;

}  // namespace

IMManager::IMManager(ZelIms* root) : BaseManager(root) {}

IMManager::~IMManager() = default;

int IMManager::Initialize() {
  if (BaseManager::Initialize() != 0) return -1;
  RegisterForDeRegiEvent(this, EVENT_DEREGISTERED);
  return 0;
}

int IMManager::Finalize() {
  UnRegisterForDeRegiEvent(this);
  return BaseManager::Finalize();
}

bool IMManager::HandleEvent(EventMessage& message) {
  IMS_LOG(2, "%s: %d", GetName(), message.GetWhat());
  Request* request = dynamic_cast<Request*>(message.GetPayload());
  switch (message.GetWhat()) {
    case EVENT_START_FT_SESSION: DoStartFTSession(request); return true;
    case EVENT_ACCEPT_FT_SESSION: DoAcceptFTSession(request); return true;
    case EVENT_CANCEL_FT_SESSION: DoCancelFTSession(request); return true;
    case EVENT_DEREGISTERED: {
      auto* handle = dynamic_cast<PrimitiveData<int>*>(message.GetPayload());
      if (handle) OnDeregistered(handle->GetValue());
      return true;
    }
    case EVENT_DEDICATED_BEARER:
      OnDedicatedBearer(dynamic_cast<DedicatedBearerData*>(message.GetPayload()));
      return true;
    case EVENT_FT_SESSION_RELEASED:
      OnFtSessionReleased(dynamic_cast<FTSession*>(message.GetPayload()));
      return true;
    case TransactionUserHandler::EVENT_SIP_MESSAGE:
      OnIncomingRequest(message);
      return true;
    default:
      return IgnoreUnknownEvent(mRoot, GetName(), message);
  }
}

FTSession* IMManager::AllocateFTSession(int profileHandle, const std::string& sessionKey) {
  ImsUserProfile* profile = GetUserProfile(profileHandle);
  if (profile == nullptr) {
    IMS_LOG(1, "%s: profile not found!", METHOD_NAME);
    return nullptr;
  }
  RegisterForDedicatedBearer(profileHandle);
  if (!profile->IsSupportFeature(kFeatureCpmFileTransfer) &&
      !profile->IsSupportFeature(kFeatureFileTransferIari) &&
      !profile->IsSupportFeature(kFeatureGeoPushIari)) {
    IMS_LOG(1, "%s: profile not support FT", METHOD_NAME);
    return nullptr;
  }
  auto* session = new FTSession(sessionKey, profileHandle, this, mRoot);
  mFtSessions[session->GetSessionHandle()] = session;
  GetEventScheduler()->AddHandler(session);
  IMS_LOG(2, "%s: session - %d, 0x%p", METHOD_NAME, session->GetSessionHandle(),
          static_cast<void*>(session));
  return session;
}

FTSession* IMManager::FindFTSession(int sessionHandle) const {
  auto it = mFtSessions.find(sessionHandle);
  return it == mFtSessions.end() ? nullptr : it->second;
}

void IMManager::DoStartFTSession(Request* request) {
  auto* data = request ? dynamic_cast<FtStartSessionData*>(request->GetData()) : nullptr;
  const std::string key = data && data->mParam ? data->mParam->mSessionKey : std::string();
  FTSession* session = data ? AllocateFTSession(data->mUaHandle, key) : nullptr;
  if (session == nullptr) {
    IMS_LOG(1, "%s: session allocation failed!", METHOD_NAME);
  } else if (SendEventMessage(CreateEventMessage(session, EVENT_START_FT_SESSION, request)) == 0) {
    return;
  } else {
    IMS_LOG(1, "%s: send message failed!", METHOD_NAME);
  }
  if (request == nullptr) return;
  StartSessionResponse response(request->GetReqId(), 0, ImError{ImError::NOT_CARRIED_OUT, -1},
                                key);
  OnResponse(request, &response);
}

void IMManager::DoAcceptFTSession(Request* request) {
  auto* data = request ? dynamic_cast<FtAcceptSessionData*>(request->GetData()) : nullptr;
  FTSession* session = data ? FindFTSession(data->mSessionId) : nullptr;
  if (session == nullptr) {
    IMS_LOG(1, "%s: no session found!", METHOD_NAME);
    if (request == nullptr) return;
    StartSessionResponse response(request->GetReqId(), data ? data->mSessionId : 0,
                                  ImError{ImError::NOT_CARRIED_OUT, -1}, "");
    OnResponse(request, &response);
    return;
  }
  if (SendEventMessage(CreateEventMessage(session, EVENT_ACCEPT_FT_SESSION, request)) != 0) {
    IMS_LOG(1, "%s: send message failed!", METHOD_NAME);
  }
}

void IMManager::DoCancelFTSession(Request* request) {
  auto* data = request ? dynamic_cast<FtCancelSessionData*>(request->GetData()) : nullptr;
  FTSession* session = data ? FindFTSession(data->mSessionId) : nullptr;
  if (session && SendEventMessage(CreateEventMessage(session, EVENT_CANCEL_FT_SESSION, request)) == 0)
    return;
  IMS_LOG(1, "%s: %s", METHOD_NAME, session ? "send message failed!" : "no session found!");
  if (request == nullptr) return;
  CloseSessionResponse response(request->GetReqId(), data ? data->mSessionId : 0,
                                CloseSessionResponse::REFUSED);
  OnResponse(request, &response);
}

bool IMManager::IsFileTransferOffer(resip::SipMessage& invite) {
  try {
    auto* sdp = dynamic_cast<resip::SdpContents*>(ImHelper::GetContents(&invite, "application", "sdp"));
    return sdp && ImHelper::GetMedia(*sdp, "message").exists("file-selector");
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: body unreadable: %s", METHOD_NAME, e.what());
    return false;
  }
}

void IMManager::OnIncomingRequest(EventMessage& message) {
  std::unique_ptr<Object> payload = message.TakeOwnedPayload();
  std::unique_ptr<resip::SipMessage> msg = TransactionUserHandler::MoveSipMessage(payload);
  if (!msg || !msg->isRequest()) return;
  ImsUserProfile* profile = nullptr;
  try {
    if (msg->method() != resip::INVITE) {
      IMS_LOG(2, "%s: %s not taken here", METHOD_NAME, resip::getMethodName(msg->method()).c_str());
      return;
    }
    profile = mRoot ? mRoot->GetUserAgentManager()->GetUserProfile(msg->getSource(), "") : nullptr;
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: request unreadable: %s", METHOD_NAME, e.what());
    return;
  }
  if (profile == nullptr) {
    IMS_LOG(1, "%s: profile not found!", METHOD_NAME);
    return;
  }
  if (!IsFileTransferOffer(*msg)) {
    // Chat and standalone-message invitations have no session here yet.
    IMS_LOG(2, "%s: not a file offer, not taken", METHOD_NAME);
    return;
  }
  // A session per offered file; one that cannot be made is refused, not left to retransmit.
  FTSession* session = AllocateFTSession(profile->mHandle, "");
  if (session == nullptr) {
    resip::SipMessage response;
    if (profile->MakeResponse(response, *msg, 488, "") == 0) SendSipToNW(response);
    return;
  }
  SendEventMessage(CreateEventMessageUptr(
      session, TransactionUserHandler::EVENT_SIP_MESSAGE,
      std::make_unique<UniquePtrData<resip::SipMessage>>(std::move(msg))));
}

void IMManager::OnDeregistered(int profileHandle) {
  IMS_LOG(2, "%s: %d", METHOD_NAME, profileHandle);
  for (auto& entry : mFtSessions) {
    IMS_LOG(2, "%s: session - 0x%p", METHOD_NAME, static_cast<void*>(entry.second));
    if (entry.second->GetHandle() == profileHandle) {
      SendEventMessage(CreateEventMessage(entry.second, EVENT_DEREGISTERED));
    }
  }
}

void IMManager::OnFtSessionReleased(FTSession* session) {
  if (session == nullptr) return;
  // The event message holds the session's last reference and deletes it.
  if (mFtSessions.erase(session->GetSessionHandle()) == 0) return;
  IMS_LOG(2, "%s: removing session - %d, 0x%p", METHOD_NAME, session->GetSessionHandle(),
          static_cast<void*>(session));
  GetEventScheduler()->RemoveHandler(session);
}

namespace {

// Set once the modem engine reports its bearers to the manager; never cleared.
bool sBearerRegistered = false;

}  // namespace

void IMManager::RegisterForDedicatedBearer(int profileHandle) {
  if (sBearerRegistered) return;
  ImsUserProfile* profile = GetUserProfile(profileHandle);
  if (profile == nullptr || !profile->IsPreConditionSupport()) {
    IMS_LOG(2, "%s: No dedicated bearer", METHOD_NAME);
    return;
  }
  AudioInterface* dromo = AudioInterfaceFactory::GetAudioInterface("DROMO");
  if (dromo == nullptr || dromo->Initialize(static_cast<ImsUserProfile::MNO>(0), 0) != 0) {
    // Tried again with the next allocation.
    IMS_LOG(1, "%s: DROMO interface initialization failed!", METHOD_NAME);
    return;
  }
  if (dromo->RegisterForDedicatedBearer(this, EVENT_DEDICATED_BEARER) == 0) sBearerRegistered = true;
}

bool IMManager::IsMsrpBearer(const DedicatedBearerData& bearer) {
  return bearer.mQci >= 6 && bearer.mQci <= 8;
}

void IMManager::OnDedicatedBearer(DedicatedBearerData* bearer) {
  IMS_LOG(2, "%s: %s", METHOD_NAME, GetName());
  if (bearer == nullptr) return;
  bearer->Dump();
  if (!IsMsrpBearer(*bearer)) return;
  if (bearer->IsActive()) {
    DedicatedBearer entry;
    entry.mPdn = bearer->mPdnType;
    entry.mState = bearer->mState;
    entry.mBearerId = bearer->mBearerId;
    for (const DedicatedBearerData::FilterRecord& filter : bearer->mFilters)
      entry.mPortRanges.emplace_back(filter.mRemotePortStart, filter.mRemotePortEnd);
    mDedicatedBearers.insert(mDedicatedBearers.begin(), entry);
    return;
  }
  mDedicatedBearers.erase(
      std::remove_if(mDedicatedBearers.begin(), mDedicatedBearers.end(),
                     [&](const DedicatedBearer& b) {
                       return b.mPdn == bearer->mPdnType && b.mBearerId == bearer->mBearerId;
                     }),
      mDedicatedBearers.end());
}

bool IMManager::IsDedicatedBearerEnabled(ImsUserProfile* profile, int port) {
  if (profile == nullptr) {
    IMS_LOG(2, "%s: No check dedicated bearer for msrp traffic.", METHOD_NAME);
    return true;
  }
  IMS_LOG(2, "%s: used = %d, pdn = %s, pani = %s", METHOD_NAME,
          profile->mUseDedicatedBearer ? 1 : 0, profile->mPdn.c_str(), profile->mCurPani.c_str());
  if (!profile->mUseDedicatedBearer || profile->mPdn != "ims" ||
      profile->mCurPani.find("3GPP-E-UTRAN-FDD") == std::string::npos) {
    IMS_LOG(2, "%s: No check dedicated bearer for msrp traffic.", METHOD_NAME);
    return true;
  }
  for (const DedicatedBearer& bearer : mDedicatedBearers) {
    if (bearer.mPdn != profile->mPdn) continue;
    for (const auto& range : bearer.mPortRanges) {
      if (range.first != 0 && (port < range.first || port > range.second)) continue;
      if (bearer.mState == 1 || bearer.mState == 2) {
        IMS_LOG(2, "%s: %s", METHOD_NAME, bearer.mState == 1 ? "enabled" : "disabled");
        return true;
      }
    }
  }
  return false;
}
