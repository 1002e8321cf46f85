#include "ua/UserAgentManager.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <cstdint>
#include <sstream>

#include "resip/stack/Tuple.h"
#include "runtime/EventMessage.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/SystemProperty.h"
#include "runtime/ZelIms.h"
#include "runtime/records/AccessNetworkRecords.h"
#include "runtime/records/UAProfileData.h"
#include "ua/ConfigManager.h"
#include "ua/ImsUserProfile.h"
#include "ua/SipStackInterface.h"
#include "ua/VoiceEngineLink.h"

namespace {

const char kUuidProperty[] = "persist.sys.ims_uuid";

bool Contains(const std::vector<std::string>& list, const char* value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::string TupleText(const resip::Tuple& tuple) {
  std::ostringstream out;
  out << tuple;
  return out.str();
}

// Carriers whose requests carry the last access network as well.
bool KeepsLastPani(int mno) {
  static const int kCarriers[] = {2, 9, 30, 48, 49, 58, 60, 61, 74, 75, 77, 99, 116, 133, 135, 149};
  return std::find(std::begin(kCarriers), std::end(kCarriers), mno) != std::end(kCarriers);
}

constexpr int kMnoTimeInPlani = 58;

// The request's record when it is of the kind asked for; null otherwise.
template <typename Record>
Record* RecordOf(Request* request) {
  return request ? dynamic_cast<Record*>(request->GetData()) : nullptr;
}

}  // namespace

UserAgentManager::UserAgentManager(ZelIms* root) : BaseManager(root) {}

UserAgentManager::~UserAgentManager() {
  // Only at process exit: nothing runs on the profiles any more.
  for (auto& entry : mProfiles) delete entry.second;
  for (UserIdentity* identity : mUserIdentities) delete identity;
}

int UserAgentManager::Initialize() { return Handler::Initialize() != 0 ? -1 : 0; }

int UserAgentManager::Finalize() { return Handler::Finalize(); }

bool UserAgentManager::ProcessSipMessage(resip::SipMessage* /*msg*/) { return false; }

bool UserAgentManager::HandleEvent(EventMessage& message) {
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  switch (message.GetWhat()) {
    case EVENT_UA_CREATION:
      DoCreateUa(request);
      return true;
    case EVENT_UA_DELETION:
      DoDeleteUa(request);
      return true;
    case EVENT_UPDATE_PANI:
      UpdatePani(request);
      return true;
    case EVENT_UPDATE_FEATURE_TAG:
      UpdateFeatureTag(request);
      return true;
    case EVENT_UPDATE_VCE_CONFIG:
      UpdateVceConfig(request);
      return true;
    case EVENT_UPDATE_AUDIO_INTERFACE:
      UpdateAudioInterface(request);
      return true;
    case EVENT_UPDATE_GEOLOCATION:
      UpdateGeolocation(request);
      return true;
    case EVENT_UPDATE_RAT:
      UpdateRat(request);
      return true;
    case EVENT_UPDATE_TIME_IN_PLANI:
      UpdateTimeInPlani(request);
      return true;
    default:
      return BaseManager::HandleEvent(message);
  }
}

void UserAgentManager::Answer(Request* request, int value, bool success, int reason) {
  if (!request) return;
  GeneralRespData response(request->GetReqId(), value,
                           success ? GeneralRespData::SUCCESS : GeneralRespData::FAILURE,
                           static_cast<GeneralRespData::GeneralReason>(reason));
  OnResponse(request, &response);
}

ImsUserProfile* UserAgentManager::GetUserProfile(int handle) {
  if (handle < 0) return nullptr;
  auto it = mProfiles.find(static_cast<unsigned>(handle));
  return it == mProfiles.end() ? nullptr : it->second;
}

// ---- creation and deletion ----

ImsUserProfile* UserAgentManager::CreateUserProfile(UAProfileData* r) {
  GlobalConfig* global = nullptr;
  if (mRoot && mRoot->GetConfigManager()) global = mRoot->GetConfigManager()->GetGlobalConfig();
  auto* profile = new ImsUserProfile(
      global, r->mProfileId, r->mInterface, r->mNetworkId, r->mPdn, r->mImpu, r->mImpi,
      r->mProfileText1, r->mDomain, r->mProfileFlag1, r->mQparam, r->mTransType, r->mIsEmergency,
      r->mIsIPSecEnabled, r->mVowifiQos, r->mUseUaAsServerHeader, r->mUseCompactHeaders,
      r->mEncrAlgo, r->mAuthAlgo, r->mProfileText2, r->mPrefId, r->mRemoteUriType,
      r->mPrecondition, r->mPrecondInitialSendrecv, r->mSessionExpires, r->mMinSe, r->mRefresher,
      static_cast<ImsUserProfile::MNO>(r->mMno), r->mUserAgent, r->mDisplayName,
      r->mSoftphoneDisplayName, r->mProfileText3, r->mInstanceId, r->mPassword,
      r->mMessagingType, r->mIsSoftphoneEnabled, r->mMss, r->mRingbackTimer, r->mRingingTimer,
      r->mDeviceType, r->mGruuEnabled, r->mAudioInterface, r->mTtyType, r->mPani, r->mVceEnabled,
      r->mGcfMode, r->mSelfFork, r->mImDedicatedBearer, r->mProfileNumber1,
      r->mRegEventSubscription, r->mNoTcpKeepAlive, r->mSelfPort, r->mScmVersion,
      r->mMsrpTransport, r->mProfileText4, r->mProfileFlag2, r->mProfileFlag3, r->mIsXqEnabled,
      r->mRcsProfile, r->mRat, r->mDbrTimer, r->mTcpRstUacErrorcode, r->mTcpRstUasErrorcode,
      r->mProfileText5, r->mUsePemHeader, r->mSupportEct, r->mEarlyMediaRtpTimeoutTimer,
      r->mAddHistinfo, r->mSupportedGeolocationPhase, r->mUseProvisionalResponse100rel,
      r->mUse183OnProgressIncoming, r->mSupport183ForIr92v9Precondition, r->mSupportVoLTE,
      r->mSupportLtePreferred, r->mProfileList, r->mTimer1, r->mTimer2, r->mTimer4, r->mTimerA,
      r->mTimerB, r->mTimerC, r->mTimerD, r->mTimerE, r->mTimerF, r->mTimerG, r->mTimerH,
      r->mTimerI, r->mTimerJ, r->mTimerK, r->mTimerStale);

  UAProfileData::MediaConfig& m = r->mMediaConfig;
  if (profile->mMno == 12) m.audioCodec = "AMRBE-WB,AMR-WB,EXT1,EXT2,AMRBE,AMR,DTMFWB,DTMF";
  profile->SetMediaConfig(m);

  SystemProperty::GetInstance()->WriteProperty("persist.sys.e911.gcf",
                                               profile->mIsGcfMode ? "gcf" : "");

  if ((profile->IsKoreaOperator() || profile->mMno == 3) && profile->mPdn == "emergency") {
    profile->FilterFeatureWithService(r->mFeatureIds, r->mServices);
  }
  // mUseCompactHeaders needs no switch here: every message built or answered for this profile
  // carries it, and the other profiles keep their own form.
  return profile;
}

void UserAgentManager::DoCreateUa(Request* request) {
  if (!request) return;
  auto* record = RecordOf<UAProfileData>(request);
  if (!record) {
    IMS_LOG(1, "%s: no user agent record", METHOD_NAME);
    Answer(request, 0, false, GeneralRespData::REASON_REQUEST_FAILED);
    return;
  }
  IMS_LOG(2, "%s: ###Profile### id[%d]", METHOD_NAME, record->mProfileId);

  for (const auto& entry : mProfiles) {
    const ImsUserProfile* p = entry.second;
    if (p->mImpu == record->mImpu && p->mImpi == record->mImpi &&
        p->mInterface == record->mInterface && p->mPdn == record->mPdn &&
        p->mUaId == record->mProfileId) {
      IMS_LOG(2, "%s: Same UA already exists", METHOD_NAME);
      Answer(request, 0, false, GeneralRespData::REASON_SERVICE_FAILED);
      return;
    }
  }

  ImsUserProfile* profile = CreateUserProfile(record);
  if (profile->mSelfPort == 0 && !profile->mLocalAddrByVersion.empty()) {
    // Port 0 and no port for its transports: Contact could name none, and peers would send to
    // 5060. (Without an address nothing is opened on any port, and nothing is sent.)
    IMS_LOG(1, "%s: selfPort 0 and no port to name on %s", METHOD_NAME,
            record->mInterface.c_str());
    delete profile;
    GeneralRespData refusal(request->GetReqId(), 0, GeneralRespData::FAILURE,
                            GeneralRespData::REASON_REQUEST_FAILED,
                            "selfPort 0: no port could be bound for SIP on " + record->mInterface,
                            -1);
    OnResponse(request, &refusal);
    return;
  }

  // The counter keeps handles of successive creations apart; the address spreads them.
  mHandleCounter = (mHandleCounter + 1) % 10000;
  unsigned handle = mHandleCounter + static_cast<unsigned>(reinterpret_cast<uintptr_t>(profile) % 32768);
  while (mProfiles.count(handle) != 0) ++handle;
  profile->mHandle = static_cast<int>(handle);
  IMS_LOG(2, "%s: Create New Profile Handle[%d]", METHOD_NAME, profile->mHandle);
  mProfiles[handle] = profile;

  profile->mUserIdentity = AllocateUserIdentity(record->mPdn, record->mImpu, record->mImpi);

  if (profile->mPdn != "wifi") {
    SetWifi(false);
    VoiceEngineLink* engine = VoiceEngineLink::Installed();
    if (engine && GetActiveCallCount() == 0)
      engine->Initialize(profile->mMno, static_cast<int>(profile->mMediaConfig.dtmfMode));
  }
  Answer(request, profile->mHandle, true, GeneralRespData::REASON_NONE);
}

void UserAgentManager::DoDeleteUa(Request* request) {
  if (!request) return;
  auto* record = RecordOf<PrimitiveData<int>>(request);
  if (!record) {
    IMS_LOG(1, "%s: no user agent deletion record", METHOD_NAME);
    Answer(request, 0, false, GeneralRespData::REASON_REQUEST_FAILED);
    return;
  }
  const int handle = record->GetValue();
  ImsUserProfile* profile = GetUserProfile(handle);
  if (!profile) {
    IMS_LOG(1, "%s: Can't find profile handle[%d] to delete", METHOD_NAME, handle);
    Answer(request, 0, false, GeneralRespData::REASON_NOT_AVAILABLE);
    return;
  }
  // The registration side tears its session down and then calls DeleteUa.
  RequestRegiSessionDeletion(handle);
  IMS_LOG(2, "%s: Find profile handle[%d] to delete", METHOD_NAME, handle);
  if (profile->mPdn != "wifi") {
    if (VoiceEngineLink* engine = VoiceEngineLink::Installed()) {
      if (profile->mVoiceEngineMode == 1) {
        if (GetActiveCallCount() == 0) engine->InitEngine(0, 4);
      } else {
        engine->SetPdnInfo("0.0.0.0", profile->mPdn, false);
      }
    }
  }
  Answer(request, handle, true, GeneralRespData::REASON_NONE);
}

int UserAgentManager::DeleteUa(int handle) {
  ImsUserProfile* profile = GetUserProfile(handle);
  if (!profile) {
    IMS_LOG(1, "%s: Can't find profile handle[%d] to delete", METHOD_NAME, handle);
    return -1;
  }
  IMS_LOG(2, "%s: Find profile handle[%d] to delete", METHOD_NAME, handle);
  mProfiles.erase(static_cast<unsigned>(handle));
  delete profile;
  ReservePcscfSources();
  return 0;
}

void UserAgentManager::ReservePcscfSources() {
  std::vector<std::string> addresses;
  for (const auto& entry : mProfiles) {
    for (const std::string& pcscf : entry.second->mPcscfAddrList) addresses.push_back(pcscf);
  }
  SipStackInterface* stack =
      mRoot ? mRoot->GetSipStackInterface() : SipStackInterface::GetInstance();
  if (stack) stack->SetReservedSources(addresses);
}

// ---- identities, ports, instance identifiers ----

unsigned UserAgentManager::AllocateRegiId() {
  unsigned id = mNextRegiId;
  mNextRegiId += kRegiIdStep;
  return id;
}

unsigned UserAgentManager::AllocateBasePort() {
  unsigned base = mBasePort + kBasePortStep;
  if (base == kBasePortEnd) base = kFirstBasePort + kBasePortStep;
  mBasePort = base;
  return base;
}

bool UserAgentManager::IsIdentityInUse(const UserIdentity* identity) const {
  for (const auto& entry : mProfiles)
    if (entry.second->mUserIdentity == identity) return true;
  return false;
}

UserIdentity* UserAgentManager::AllocateUserIdentity(const std::string& pdn,
                                                     const std::string& impu,
                                                     const std::string& impi) {
  const UserIdentity wanted(pdn, impu, impi);
  for (UserIdentity* identity : mUserIdentities) {
    // A record still held by a live user agent keeps its ports and identifier: they are
    // under that user agent's security associations.
    if (*identity != wanted || IsIdentityInUse(identity)) continue;
    unsigned base = AllocateBasePort();
    identity->Assign(identity->mRegiId + 1, base + 1, base);
    return identity;
  }
  auto* identity = new UserIdentity(pdn, impu, impi);
  unsigned base = AllocateBasePort();
  identity->Assign(AllocateRegiId(), base + 1, base);
  mUserIdentities.push_back(identity);
  return identity;
}

std::string UserAgentManager::AllocateInstanceId(const std::string& imei) {
  if (imei.size() != 15) {
    // The IMEI names the device: never in the log.
    IMS_LOG(1, "%s:%s() wrong imei:%s", GetName(), "AllocateInstanceId", ImsLogChecker(imei).c_str());
    return kFallbackImeiUrn;
  }
  std::string urn = "<urn:gsma:imei:" + imei.substr(0, 8) + "-" + imei.substr(8, 6) + "-" +
                    imei.substr(14, 1) + ">";
  IMS_LOG(2, "%s:%s() instanceId:%s", GetName(), "AllocateInstanceId", ImsLogChecker(urn).c_str());
  return urn;
}

std::string UserAgentManager::AllocateInstanceId() {
  SystemProperty* properties = SystemProperty::GetInstance();
  std::string stored = properties->ReadProperty(kUuidProperty, "");
  if (!stored.empty()) return stored;
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_lower(uuid, text);
  std::string urn = std::string("<urn:uuid:") + text + ">";
  properties->WriteProperty(kUuidProperty, urn.c_str());
  return urn;
}

// ---- profile of a received message ----

void UserAgentManager::DumpTuple(const resip::Tuple& tuple) {
  IMS_LOG(2, "%s: %s", GetName(), TupleText(tuple).c_str());
}

ImsUserProfile* UserAgentManager::GetUserProfile(const resip::Tuple& source,
                                                 const std::string& interfaceName) {
  const char* name = GetName();
  // The lists change with registrations (and emergency calls): the stack follows them.
  ReservePcscfSources();
  IMS_LOG(2, "%s: findSrc+++", name);
  DumpTuple(source);
  IMS_LOG(2, "%s: findSrc---", name);
  const resip::TransportType type = source.getType();

  // The P-CSCF with its protected port for the transport.
  for (const auto& entry : mProfiles) {
    ImsUserProfile* p = entry.second;
    const std::string pcscf = p->mPcscfAddrList.empty() ? std::string() : p->mPcscfAddrList.front();
    int port = type == resip::TCP ? static_cast<int>(p->mSServerPort)
               : type == resip::UDP ? static_cast<int>(p->mSClientPort)
                                    : 0;
    resip::Tuple candidate(resip::Data(pcscf), port, type);
    IMS_LOG(2, "%s: existSrc+++", name);
    DumpTuple(candidate);
    IMS_LOG(2, "%s: existSrc---", name);
    IMS_LOG(2, "%s: pcscf(%s) findSrc type(%d), port(%d)", name, pcscf.c_str(), static_cast<int>(type), port);
    if (candidate == source) {
      IMS_LOG(2, "%s: Match with port", name);
      return p;
    }
  }

  // The P-CSCF on the source's own port, on the given interface when one is named.
  for (const auto& entry : mProfiles) {
    ImsUserProfile* p = entry.second;
    const std::string pcscf = p->mPcscfAddrList.empty() ? std::string() : p->mPcscfAddrList.front();
    resip::Tuple candidate(resip::Data(pcscf), source.getPort(), type);
    IMS_LOG(2, "%s: existSrc+++", name);
    DumpTuple(candidate);
    IMS_LOG(2, "%s: existSrc---", name);
    IMS_LOG(2, "%s: pcscf(%s) findSrc type(%d), findSrc port(%d)", name, pcscf.c_str(),
            static_cast<int>(type), source.getPort());
    if (!(candidate == source)) continue;
    if (interfaceName.empty()) {
      IMS_LOG(2, "%s: Match with PCSCF", name);
      return p;
    }
    if (p->mInterface == interfaceName) {
      IMS_LOG(2, "%s: Match with Interface", name);
      return p;
    }
  }

  // Carrier rules for networks whose requests come from addresses other than the P-CSCF.
  for (const auto& entry : mProfiles) {
    if (entry.second->mMno == 8) {
      IMS_LOG(2, "%s: carrier match for a message from %s, port %d", name,
              ImsLogChecker(TupleText(source)).c_str(), source.getPort());
      return entry.second;
    }
  }
  for (const auto& entry : mProfiles) {
    ImsUserProfile* p = entry.second;
    if ((p->mMno == 4 || p->mMno == 5) &&
        (Contains(p->mServiceList, "mmtel") || Contains(p->mServiceList, "mmtel-video"))) {
      IMS_LOG(2, "%s: SKT,LGT device. if IP address is not match, return volte profile.", name);
      IMS_LOG(2, "%s: carrier match for a message from %s, port %d", name,
              ImsLogChecker(TupleText(source)).c_str(), source.getPort());
      return p;
    }
  }
  IMS_LOG(2, "%s: not Match", name);
  return nullptr;
}

// ---- profile updates ----

int UserAgentManager::UpdatePani(Request* request) {
  IMS_LOG(2, "%s:%s()", GetName(), "UpdatePani");
  auto* record = RecordOf<PaniData>(request);
  ImsUserProfile* profile = record ? GetUserProfile(record->mUaHandle) : nullptr;
  if (!profile) {
    IMS_LOG(2, "%s: userProfile is null.", GetName());
    Answer(request, 0, false, GeneralRespData::REASON_NOT_AVAILABLE);
    return -1;
  }
  IMS_LOG(2, "%s: PANI=%s", GetName(), record->mPani.c_str());
  if (KeepsLastPani(profile->mMno)) {
    if (record->mLastPani.empty()) {
      profile->mLastPani.clear();
    } else {
      IMS_LOG(2, "%s: LAST PANI=%s", GetName(), record->mLastPani.c_str());
      profile->mLastPani = record->mLastPani;
      if (profile->mMno == kMnoTimeInPlani) profile->mLastPaniTime = static_cast<int64_t>(mTimeInPlani);
    }
  }
  profile->mCurPani = record->mPani;
  if (profile->mPdn == "wifi" || profile->mCurPani.find("IEEE-802.11") != std::string::npos)
    SetWifi(true);
  else if (profile->mPdn == "ims" || profile->mPdn == "emergency")
    SetWifi(false);
  Answer(request, profile->mHandle, true, GeneralRespData::REASON_NONE);
  return 0;
}

int UserAgentManager::UpdateTimeInPlani(Request* request) {
  IMS_LOG(2, "%s:%s()", GetName(), "UpdateTimeInPlani");
  auto* record = RecordOf<TimeInPlaniData>(request);
  ImsUserProfile* profile = record ? GetUserProfile(record->mUaHandle) : nullptr;
  if (!profile) {
    IMS_LOG(2, "%s: userProfile is null.", GetName());
    Answer(request, 0, false, GeneralRespData::REASON_NOT_AVAILABLE);
    return -1;
  }
  if (profile->mMno == kMnoTimeInPlani) {
    mTimeInPlani = record->mTimeInPlani;
    IMS_LOG(2, "UpdateTimeInPlani = %llu", static_cast<unsigned long long>(mTimeInPlani));
  }
  Answer(request, profile->mHandle, true, GeneralRespData::REASON_NONE);
  return 0;
}

int UserAgentManager::UpdateRat(Request* request) {
  IMS_LOG(2, "%s:%s()", GetName(), "UpdateRat");
  auto* record = RecordOf<RatData>(request);
  if (record) IMS_LOG(2, "%s: RAT=%d", GetName(), record->mRat);
  ImsUserProfile* profile = record ? GetUserProfile(record->mUaHandle) : nullptr;
  if (!profile) {
    IMS_LOG(2, "%s: userProfile is null.", GetName());
    Answer(request, 0, false, GeneralRespData::REASON_NOT_AVAILABLE);
    return -1;
  }
  profile->mRat = record->mRat;
  Answer(request, profile->mHandle, true, GeneralRespData::REASON_NONE);
  return 0;
}

int UserAgentManager::UpdateAudioInterface(Request* request) {
  IMS_LOG(2, "%s:%s()", GetName(), "UpdateAudioInterface");
  auto* record = RecordOf<AudioInterfaceData>(request);
  ImsUserProfile* profile = record ? GetUserProfile(record->mHandle) : nullptr;
  if (!profile) {
    Answer(request, 0, false, GeneralRespData::REASON_NOT_AVAILABLE);
    return -1;
  }
  IMS_LOG(2, "%s: AudioInterface mode = %s", "UpdateAudioInterface", record->mMode.c_str());
  RequestAudioInterfaceUpdate(profile->mHandle, record->mMode);
  Answer(request, profile->mHandle, true, GeneralRespData::REASON_NONE);
  return 0;
}

int UserAgentManager::UpdateFeatureTag(Request* request) {
  IMS_LOG(2, "%s:%s()", GetName(), "UpdateFeatureTag");
  auto* record = RecordOf<PairData<int, std::vector<unsigned>>>(request);
  const int handle = record ? record->GetValue().first : 0;
  ImsUserProfile* profile = record ? GetUserProfile(handle) : nullptr;
  if (!profile) {
    IMS_LOG(2, "%s:%s(): handle %d not found ", GetName(), "UpdateFeatureTag", handle);
    Answer(request, 0, false, GeneralRespData::REASON_NOT_AVAILABLE);
    return -1;
  }
  profile->UpdateFeatureTag(record->GetValue().second);
  Answer(request, profile->mHandle, true, GeneralRespData::REASON_NONE);
  return 0;
}

int UserAgentManager::UpdateVceConfig(Request* request) {
  IMS_LOG(2, "%s:%s()", GetName(), "UpdateVceConfig");
  auto* record = RecordOf<PairData<int, int>>(request);
  if (record) IMS_LOG(2, "%s: VCE Config : %d", GetName(), record->GetValue().second);
  const int handle = record ? record->GetValue().first : 0;
  ImsUserProfile* profile = record ? GetUserProfile(handle) : nullptr;
  if (!profile) {
    IMS_LOG(1, "%s: userprofile %d is not exist", GetName(), handle);
    Answer(request, 0, false, GeneralRespData::REASON_NOT_AVAILABLE);
    return -1;
  }
  const bool enabled = record->GetValue().second != 0;
  profile->mVceConfig = enabled;
  profile->mSubscribeDialogEvent = enabled;
  IMS_LOG(2, "%s: event=%d", GetName(), enabled ? 112 : 113);
  RequestDialogSubscription(profile->mHandle, enabled);
  Answer(request, profile->mHandle, true, GeneralRespData::REASON_NONE);
  return 0;
}

int UserAgentManager::UpdateGeolocation(Request* request) {
  IMS_LOG(2, "%s:%s()", GetName(), "UpdateGeolocation");
  auto* g = RecordOf<GeolocationData>(request);
  ImsUserProfile* profile = g ? GetUserProfile(g->mUaHandle) : nullptr;
  if (!profile) {
    Answer(request, 0, false, GeneralRespData::REASON_NOT_AVAILABLE);
    return -1;
  }
  profile->UpdateGeolocation(g->mLatitude, g->mLongitude, g->mGeoText3, g->mRadius, g->mMethod,
                             g->mGeoText6, g->mSrsName, g->mRadiusUom, g->mGeoText9,
                             g->mGeoText10, g->mCountry, g->mA1, g->mA3, g->mA6, g->mHno, g->mPc,
                             g->mGeoText17);
  Answer(request, profile->mHandle, true, GeneralRespData::REASON_NONE);
  return 0;
}
