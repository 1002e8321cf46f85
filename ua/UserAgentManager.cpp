#include "ua/UserAgentManager.h"

#include "runtime/EventMessage.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/SystemProperty.h"
#include "runtime/ZelIms.h"
#include "runtime/records/UAProfileData.h"
#include "ua/ConfigManager.h"
#include "ua/ImsUserProfile.h"

UserAgentManager::UserAgentManager(ZelIms* root) : BaseManager(root) {}

UserAgentManager::~UserAgentManager() {
  for (auto& entry : mProfiles) delete entry.second;
}

bool UserAgentManager::HandleEvent(EventMessage& message) {
  if (message.GetWhat() == EVENT_UA_CREATION) {
    DoCreateUa(dynamic_cast<Request*>(message.GetPayload()));
    return true;
  }
  return BaseManager::HandleEvent(message);
}

ImsUserProfile* UserAgentManager::GetUserProfile(int handle) {
  auto it = mProfiles.find(handle);
  return it == mProfiles.end() ? nullptr : it->second;
}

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
  profile->SetMediaConfig(
      m.audioPort, m.isAmrOctecAlign, m.audioCodec, m.dtmfMode, m.audioAs, m.audioRs, m.audioRr,
      m.amrModeChangeCapability, m.amrMaxRed, m.amrMode, m.amrWbMode, m.amrPayload,
      m.amrbePayload, m.amrWbPayload, m.amrbeWbPayload, m.amrOpenPayload, m.dtmfPayload,
      m.dtmfWbPayload, m.pTime, m.maxTime, m.videoCodec, m.videoPort, m.frameRate,
      m.displayFormat, m.packetizationMode, m.h264VgaPayload, m.h264VgaLPayload,
      m.h264QvgaPayload, m.h264QvgaLPayload, m.h264CifPayload, m.h264CifLPayload,
      m.h263QcifPayload, m.videoAs, m.videoRs, m.videoRr, m.audioAvpf, m.audioSrtp, m.videoAvpf,
      m.videoSrtp, m.videoCapabilities, m.enableScr, m.rtpTimeout, m.rtcpTimeout, m.audioRtcpXr,
      m.videoRtcpXr, m.enableEvsCodec, m.evsDiscontinuousTransmission, m.evsDtxRecv,
      m.evsHeaderFull, m.evsModeSwitch, m.evsChannelSend, m.evsChannelRecv,
      m.evsChannelAwareReceive, m.evsCodecModeRequest, m.evsBitRateSend, m.evsBitRateReceive,
      m.evsBandwidthSend, m.evsBandwidthReceive, m.evsPayload, m.evsDefaultBandwidth,
      m.evsDefaultBitrate, m.enableRtcpOnActiveCall, m.ignoreRtcpTimeoutOnHoldCall,
      m.amrbeMaxRed, m.amrWbMaxRed, m.amrbeWbMaxRed, m.evsMaxRed, m.enableAvSync,
      m.displayFormatHevc, m.h264720pPayload, m.h264720pLPayload);

  SystemProperty::GetInstance()->WriteProperty("persist.sys.e911.gcf",
                                               profile->mIsGcfMode ? "gcf" : "");

  if ((profile->IsKoreaOperator() || profile->mMno == 3) && profile->mPdn == "emergency") {
    profile->FilterFeatureWithService(r->mFeatureIds, r->mServices);
  }
  // Compact header names are switched on by the message builder, which is not part of this
  // layer yet; the profile keeps the flag for it.
  return profile;
}

void UserAgentManager::DoCreateUa(Request* request) {
  if (!request) return;
  auto* record = dynamic_cast<UAProfileData*>(request->GetData());
  if (!record) {
    IMS_LOG(1, "%s: no user agent record", METHOD_NAME);
    GeneralRespData refused(0, GeneralRespData::FAILURE, GeneralRespData::REASON_REQUEST_FAILED);
    OnResponse(request, &refused);
    return;
  }
  IMS_LOG(2, "%s: ###Profile### id[%d]", METHOD_NAME, record->mProfileId);

  for (const auto& entry : mProfiles) {
    const ImsUserProfile* p = entry.second;
    if (p->mImpu == record->mImpu && p->mImpi == record->mImpi &&
        p->mInterface == record->mInterface && p->mPdn == record->mPdn &&
        p->mUaId == record->mProfileId) {
      IMS_LOG(2, "%s: Same UA already exists", METHOD_NAME);
      GeneralRespData refused(0, GeneralRespData::FAILURE, GeneralRespData::REASON_SERVICE_FAILED);
      OnResponse(request, &refused);
      return;
    }
  }

  ImsUserProfile* profile = CreateUserProfile(record);

  // Handles stay positive and unique among the current profiles.
  mHandleCounter = (mHandleCounter + 1) % 10000;
  int handle = mHandleCounter == 0 ? 1 : mHandleCounter;
  while (mProfiles.count(handle) != 0) handle = handle >= 9999 ? 1 : handle + 1;
  profile->mHandle = handle;
  IMS_LOG(2, "%s: Create New Profile Handle[%d]", METHOD_NAME, handle);
  mProfiles[handle] = profile;
  profile->mUserIdentityId = handle;

  if (profile->mPdn != "wifi") SetWifi(false);

  GeneralRespData created(handle, GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE);
  OnResponse(request, &created);
}
