#include "runtime/records/UAProfileData.h"

#include <utility>

UAProfileData::UAProfileData(int id, int profileId, std::string const& interface, int networkId,
                              std::string const& pdn, std::string const& impu,
                              std::string const& impi, std::string const& profileText1,
                              std::string const& domain, bool profileFlag1, int qparam,
                              std::string const& transType, bool isEmergency, bool isIPSecEnabled,
                              bool useCompactHeaders, std::string const& encrAlgo,
                              std::string const& authAlgo, std::string const& profileText2,
                              std::string const& prefId, std::string const& remoteUriType,
                              bool precondition, bool precondInitialSendrecv, int sessionExpires,
                              int minSe, std::string refresher, unsigned int mno,
                              std::string userAgent, std::string const& displayName,
                              std::string const& softphoneDisplayName,
                              std::string const& profileText3, std::string const& instanceId,
                              std::string const& password, std::string const& messagingType,
                              bool isSoftphoneEnabled, int mss, int ringbackTimer,
                              int ringingTimer, int deviceType, bool gruuEnabled,
                              int audioInterface, int ttyType, std::string const& pani,
                              bool vceEnabled, bool gcfMode, bool selfFork, bool vowifiQos,
                              bool imDedicatedBearer, int profileNumber1,
                              bool regEventSubscription, bool noTcpKeepAlive, int selfPort,
                              int scmVersion, std::string const& msrpTransport,
                              std::string const& profileText4, bool profileFlag2,
                              bool profileFlag3, bool isXqEnabled, std::string const& rcsProfile,
                              int rat, int dbrTimer, int tcpRstUacErrorcode,
                              int tcpRstUasErrorcode, std::string const& profileText5,
                              bool usePemHeader, bool supportEct, int earlyMediaRtpTimeoutTimer,
                              bool addHistinfo, int supportedGeolocationPhase,
                              bool useProvisionalResponse100rel, bool use183OnProgressIncoming,
                              bool support183ForIr92v9Precondition, bool supportVoLTE,
                              bool supportLtePreferred, std::vector<std::string>& services,
                              std::vector<unsigned int>& featureIds, bool useUaAsServerHeader,
                              std::list<std::string>& profileList)
    : ImsData(id),
      mProfileId(profileId),
      mInterface(interface),
      mNetworkId(networkId),
      mPdn(pdn),
      mImpu(impu),
      mImpi(impi),
      mProfileText1(profileText1),
      mDomain(domain),
      mProfileFlag1(profileFlag1),
      mQparam(qparam),
      mTransType(transType),
      mIsEmergency(isEmergency),
      mIsIPSecEnabled(isIPSecEnabled),
      mVowifiQos(vowifiQos),
      mUseUaAsServerHeader(useUaAsServerHeader),
      mUseCompactHeaders(useCompactHeaders),
      mEncrAlgo(encrAlgo),
      mAuthAlgo(authAlgo),
      mProfileText2(profileText2),
      mPrefId(prefId),
      mRemoteUriType(remoteUriType),
      mPrecondition(precondition),
      mPrecondInitialSendrecv(precondInitialSendrecv),
      mSessionExpires(sessionExpires),
      mMinSe(minSe),
      mRefresher(std::move(refresher)),
      mMno(mno),
      mUserAgent(std::move(userAgent)),
      mDisplayName(displayName),
      mSoftphoneDisplayName(softphoneDisplayName),
      mProfileText3(profileText3),
      mInstanceId(instanceId),
      mPassword(password),
      mMessagingType(messagingType),
      mIsSoftphoneEnabled(isSoftphoneEnabled),
      mRingbackTimer(ringbackTimer),
      mRingingTimer(ringingTimer),
      mDeviceType(deviceType),
      mGruuEnabled(gruuEnabled),
      mAudioInterface(audioInterface),
      mTtyType(ttyType),
      mPani(pani),
      mVceEnabled(vceEnabled),
      mGcfMode(gcfMode),
      mSelfFork(selfFork),
      mImDedicatedBearer(imDedicatedBearer),
      mProfileNumber1(profileNumber1),
      mRegEventSubscription(regEventSubscription),
      mNoTcpKeepAlive(noTcpKeepAlive),
      mSelfPort(selfPort),
      mScmVersion(scmVersion),
      mMsrpTransport(msrpTransport),
      mProfileText4(profileText4),
      mProfileFlag2(profileFlag2),
      mProfileFlag3(profileFlag3),
      mIsXqEnabled(isXqEnabled),
      mRcsProfile(rcsProfile),
      mServices(services),
      mFeatureIds(featureIds),
      mRat(rat),
      mDbrTimer(dbrTimer),
      mTcpRstUacErrorcode(tcpRstUacErrorcode),
      mTcpRstUasErrorcode(tcpRstUasErrorcode),
      mProfileText5(profileText5),
      mUsePemHeader(usePemHeader),
      mSupportEct(supportEct),
      mEarlyMediaRtpTimeoutTimer(earlyMediaRtpTimeoutTimer),
      mAddHistinfo(addHistinfo),
      mSupportedGeolocationPhase(supportedGeolocationPhase),
      mUseProvisionalResponse100rel(useProvisionalResponse100rel),
      mUse183OnProgressIncoming(use183OnProgressIncoming),
      mSupport183ForIr92v9Precondition(support183ForIr92v9Precondition),
      mSupportVoLTE(supportVoLTE),
      mSupportLtePreferred(supportLtePreferred),
      mProfileList(profileList),
      mTimer1(0),
      mTimer2(0),
      mTimer4(0),
      mTimerA(0),
      mTimerB(0),
      mTimerC(0),
      mTimerD(0),
      mTimerE(0),
      mTimerF(0),
      mTimerG(0),
      mTimerH(0),
      mTimerI(0),
      mTimerJ(0),
      mTimerK(0),
      mTimerStale(0),
      mMss(mss) {}

UAProfileData::~UAProfileData() = default;

void UAProfileData::SetMediaConfig(unsigned int audioPort, bool isAmrOctecAlign,
                                   std::string audioCodec, unsigned int dtmfMode,
                                   std::string audioAs, std::string audioRs, std::string audioRr,
                                   std::string amrModeChangeCapability, unsigned int amrMaxRed,
                                   std::string amrMode, std::string amrWbMode,
                                   unsigned int amrPayload, unsigned int amrbePayload,
                                   unsigned int amrWbPayload, unsigned int amrbeWbPayload,
                                   unsigned int amrOpenPayload, unsigned int dtmfPayload,
                                   unsigned int dtmfWbPayload, unsigned int pTime,
                                   unsigned int maxTime, std::string videoCodec,
                                   unsigned int videoPort, unsigned int frameRate,
                                   std::string displayFormat, std::string packetizationMode,
                                   unsigned int h264VgaPayload, unsigned int h264VgaLPayload,
                                   unsigned int h264QvgaPayload, unsigned int h264QvgaLPayload,
                                   unsigned int h264CifPayload, unsigned int h264CifLPayload,
                                   unsigned int h263QcifPayload, unsigned int videoAs,
                                   unsigned int videoRs, unsigned int videoRr, bool audioAvpf,
                                   bool audioSrtp, bool videoAvpf, bool videoSrtp,
                                   bool videoCapabilities, bool enableScr, int rtpTimeout,
                                   int rtcpTimeout, bool audioRtcpXr, bool videoRtcpXr,
                                   bool enableEvsCodec, std::string evsDiscontinuousTransmission,
                                   std::string evsDtxRecv, std::string evsHeaderFull,
                                   std::string evsModeSwitch, std::string evsChannelSend,
                                   std::string evsChannelRecv, std::string evsChannelAwareReceive,
                                   std::string evsCodecModeRequest, std::string evsBitRateSend,
                                   std::string evsBitRateReceive, std::string evsBandwidthSend,
                                   std::string evsBandwidthReceive, int evsPayload,
                                   std::string evsDefaultBandwidth, std::string evsDefaultBitrate,
                                   bool enableRtcpOnActiveCall, bool ignoreRtcpTimeoutOnHoldCall,
                                   unsigned int amrbeMaxRed, unsigned int amrWbMaxRed,
                                   unsigned int amrbeWbMaxRed, unsigned int evsMaxRed,
                                   bool enableAvSync, std::string displayFormatHevc,
                                   unsigned int h264720pPayload, unsigned int h264720pLPayload) {
  mMediaConfig.audioPort = audioPort;
  mMediaConfig.isAmrOctecAlign = isAmrOctecAlign;
  mMediaConfig.audioCodec = std::move(audioCodec);
  mMediaConfig.dtmfMode = dtmfMode;
  mMediaConfig.audioAs = std::move(audioAs);
  mMediaConfig.audioRs = std::move(audioRs);
  mMediaConfig.audioRr = std::move(audioRr);
  mMediaConfig.amrModeChangeCapability = std::move(amrModeChangeCapability);
  mMediaConfig.amrMaxRed = amrMaxRed;
  mMediaConfig.amrMode = std::move(amrMode);
  mMediaConfig.amrWbMode = std::move(amrWbMode);
  mMediaConfig.amrPayload = amrPayload;
  mMediaConfig.amrbePayload = amrbePayload;
  mMediaConfig.amrWbPayload = amrWbPayload;
  mMediaConfig.amrbeWbPayload = amrbeWbPayload;
  mMediaConfig.amrOpenPayload = amrOpenPayload;
  mMediaConfig.dtmfPayload = dtmfPayload;
  mMediaConfig.dtmfWbPayload = dtmfWbPayload;
  mMediaConfig.pTime = pTime;
  mMediaConfig.maxTime = maxTime;
  mMediaConfig.videoCodec = std::move(videoCodec);
  mMediaConfig.videoPort = videoPort;
  mMediaConfig.frameRate = frameRate;
  mMediaConfig.displayFormat = std::move(displayFormat);
  mMediaConfig.packetizationMode = std::move(packetizationMode);
  mMediaConfig.h264VgaPayload = h264VgaPayload;
  mMediaConfig.h264VgaLPayload = h264VgaLPayload;
  mMediaConfig.h264QvgaPayload = h264QvgaPayload;
  mMediaConfig.h264QvgaLPayload = h264QvgaLPayload;
  mMediaConfig.h264CifPayload = h264CifPayload;
  mMediaConfig.h264CifLPayload = h264CifLPayload;
  mMediaConfig.h263QcifPayload = h263QcifPayload;
  mMediaConfig.videoAs = videoAs;
  mMediaConfig.videoRs = videoRs;
  mMediaConfig.videoRr = videoRr;
  mMediaConfig.audioAvpf = audioAvpf;
  mMediaConfig.audioSrtp = audioSrtp;
  mMediaConfig.videoAvpf = videoAvpf;
  mMediaConfig.videoSrtp = videoSrtp;
  mMediaConfig.videoCapabilities = videoCapabilities;
  mMediaConfig.enableScr = enableScr;
  mMediaConfig.rtpTimeout = rtpTimeout;
  mMediaConfig.rtcpTimeout = rtcpTimeout;
  mMediaConfig.audioRtcpXr = audioRtcpXr;
  mMediaConfig.videoRtcpXr = videoRtcpXr;
  mMediaConfig.enableEvsCodec = enableEvsCodec;
  mMediaConfig.evsDiscontinuousTransmission = std::move(evsDiscontinuousTransmission);
  mMediaConfig.evsDtxRecv = std::move(evsDtxRecv);
  mMediaConfig.evsHeaderFull = std::move(evsHeaderFull);
  mMediaConfig.evsModeSwitch = std::move(evsModeSwitch);
  mMediaConfig.evsChannelSend = std::move(evsChannelSend);
  mMediaConfig.evsChannelRecv = std::move(evsChannelRecv);
  mMediaConfig.evsChannelAwareReceive = std::move(evsChannelAwareReceive);
  mMediaConfig.evsCodecModeRequest = std::move(evsCodecModeRequest);
  mMediaConfig.evsBitRateSend = std::move(evsBitRateSend);
  mMediaConfig.evsBitRateReceive = std::move(evsBitRateReceive);
  mMediaConfig.evsBandwidthSend = std::move(evsBandwidthSend);
  mMediaConfig.evsBandwidthReceive = std::move(evsBandwidthReceive);
  mMediaConfig.evsPayload = evsPayload;
  mMediaConfig.evsDefaultBandwidth = std::move(evsDefaultBandwidth);
  mMediaConfig.evsDefaultBitrate = std::move(evsDefaultBitrate);
  mMediaConfig.enableRtcpOnActiveCall = enableRtcpOnActiveCall;
  mMediaConfig.ignoreRtcpTimeoutOnHoldCall = ignoreRtcpTimeoutOnHoldCall;
  mMediaConfig.amrbeMaxRed = amrbeMaxRed;
  mMediaConfig.amrWbMaxRed = amrWbMaxRed;
  mMediaConfig.amrbeWbMaxRed = amrbeWbMaxRed;
  mMediaConfig.evsMaxRed = evsMaxRed;
  mMediaConfig.enableAvSync = enableAvSync;
  mMediaConfig.displayFormatHevc = std::move(displayFormatHevc);
  mMediaConfig.h264720pPayload = h264720pPayload;
  mMediaConfig.h264720pLPayload = h264720pLPayload;
}

void UAProfileData::SetTimer(unsigned int t1, unsigned int t2, unsigned int t4,
                             unsigned int timerA, unsigned int timerB, unsigned int timerC,
                             unsigned int timerD, unsigned int timerE, unsigned int timerF,
                             unsigned int timerG, unsigned int timerH, unsigned int timerI,
                             unsigned int timerJ, unsigned int timerK, unsigned int timerStale) {
  mTimer1 = t1;
  mTimer2 = t2;
  mTimer4 = t4;
  mTimerA = timerA;
  mTimerB = timerB;
  mTimerC = timerC;
  mTimerD = timerD;
  mTimerE = timerE;
  mTimerF = timerF;
  mTimerG = timerG;
  mTimerH = timerH;
  mTimerI = timerI;
  mTimerJ = timerJ;
  mTimerK = timerK;
  mTimerStale = timerStale;
}

AudioInterfaceData::AudioInterfaceData(int id, int handle, const std::string& mode)
    : ImsData(id), mHandle(handle), mMode(mode) {}

AudioInterfaceData::~AudioInterfaceData() = default;
