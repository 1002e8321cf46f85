#pragma once
// The host's user-agent creation record: one identity on one PDN, with its media
// configuration and SIP timers. It only stores what it is given.
//
// Some members carry something other than their names say; hosts built against this layout
// use the names, so they stay. The user agent takes mProfileText1 as the digest password,
// mProfileText2 as the digest algorithm ("MD5", "AKAv1-MD5"; a challenge's own algorithm
// replaces it) and mPassword as the digest realm (a challenge's realm replaces it); what the
// others carry is noted beside them.
#include <list>
#include <string>
#include <vector>

#include "runtime/ImsData.h"
#include "runtime/records/ImsMediaConfig.h"
#include "runtime/ZelExport.h"

class ZEL_EXPORT UAProfileData : public ImsData {
 public:
  // Filled by SetMediaConfig, member by member in argument order.
  using MediaConfig = ImsMediaConfig;

  UAProfileData(int id, int profileId, std::string const& interface, int networkId,
                std::string const& pdn, std::string const& impu, std::string const& impi,
                std::string const& profileText1, std::string const& domain, bool profileFlag1,
                int qparam, std::string const& transType, bool isEmergency, bool isIPSecEnabled,
                bool useCompactHeaders, std::string const& encrAlgo, std::string const& authAlgo,
                std::string const& profileText2, std::string const& prefId,
                std::string const& remoteUriType, bool precondition, bool precondInitialSendrecv,
                int sessionExpires, int minSe, std::string refresher, unsigned int mno,
                std::string userAgent, std::string const& displayName,
                std::string const& softphoneDisplayName, std::string const& profileText3,
                std::string const& instanceId, std::string const& password,
                std::string const& messagingType, bool isSoftphoneEnabled, int mss,
                int ringbackTimer, int ringingTimer, int deviceType, bool gruuEnabled,
                int audioInterface, int ttyType, std::string const& pani, bool vceEnabled,
                bool gcfMode, bool selfFork, bool vowifiQos, bool imDedicatedBearer,
                int profileNumber1, bool regEventSubscription, bool noTcpKeepAlive, int selfPort,
                int scmVersion, std::string const& msrpTransport, std::string const& profileText4,
                bool profileFlag2, bool profileFlag3, bool isXqEnabled,
                std::string const& rcsProfile, int rat, int dbrTimer, int tcpRstUacErrorcode,
                int tcpRstUasErrorcode, std::string const& profileText5, bool usePemHeader,
                bool supportEct, int earlyMediaRtpTimeoutTimer, bool addHistinfo,
                int supportedGeolocationPhase, bool useProvisionalResponse100rel,
                bool use183OnProgressIncoming, bool support183ForIr92v9Precondition,
                bool supportVoLTE, bool supportLtePreferred, std::vector<std::string>& services,
                std::vector<unsigned int>& featureIds, bool useUaAsServerHeader,
                std::list<std::string>& profileList);
  UAProfileData(const UAProfileData&) = delete;
  UAProfileData& operator=(const UAProfileData&) = delete;
  ~UAProfileData() override;

  void SetMediaConfig(unsigned int audioPort, bool isAmrOctecAlign, std::string audioCodec,
                      unsigned int dtmfMode, std::string audioAs, std::string audioRs,
                      std::string audioRr, std::string amrModeChangeCapability,
                      unsigned int amrMaxRed, std::string amrMode, std::string amrWbMode,
                      unsigned int amrPayload, unsigned int amrbePayload,
                      unsigned int amrWbPayload, unsigned int amrbeWbPayload,
                      unsigned int amrOpenPayload, unsigned int dtmfPayload,
                      unsigned int dtmfWbPayload, unsigned int pTime, unsigned int maxTime,
                      std::string videoCodec, unsigned int videoPort, unsigned int frameRate,
                      std::string displayFormat, std::string packetizationMode,
                      unsigned int h264VgaPayload, unsigned int h264VgaLPayload,
                      unsigned int h264QvgaPayload, unsigned int h264QvgaLPayload,
                      unsigned int h264CifPayload, unsigned int h264CifLPayload,
                      unsigned int h263QcifPayload, unsigned int videoAs, unsigned int videoRs,
                      unsigned int videoRr, bool audioAvpf, bool audioSrtp, bool videoAvpf,
                      bool videoSrtp, bool videoCapabilities, bool enableScr, int rtpTimeout,
                      int rtcpTimeout, bool audioRtcpXr, bool videoRtcpXr, bool enableEvsCodec,
                      std::string evsDiscontinuousTransmission, std::string evsDtxRecv,
                      std::string evsHeaderFull, std::string evsModeSwitch,
                      std::string evsChannelSend, std::string evsChannelRecv,
                      std::string evsChannelAwareReceive, std::string evsCodecModeRequest,
                      std::string evsBitRateSend, std::string evsBitRateReceive,
                      std::string evsBandwidthSend, std::string evsBandwidthReceive,
                      int evsPayload, std::string evsDefaultBandwidth,
                      std::string evsDefaultBitrate, bool enableRtcpOnActiveCall,
                      bool ignoreRtcpTimeoutOnHoldCall, unsigned int amrbeMaxRed,
                      unsigned int amrWbMaxRed, unsigned int amrbeWbMaxRed,
                      unsigned int evsMaxRed, bool enableAvSync, std::string displayFormatHevc,
                      unsigned int h264720pPayload, unsigned int h264720pLPayload);
  void SetTimer(unsigned int t1, unsigned int t2, unsigned int t4, unsigned int timerA,
                unsigned int timerB, unsigned int timerC, unsigned int timerD,
                unsigned int timerE, unsigned int timerF, unsigned int timerG,
                unsigned int timerH, unsigned int timerI, unsigned int timerJ,
                unsigned int timerK, unsigned int timerStale);

  int mProfileId;
  std::string mInterface;
  int mNetworkId;
  std::string mPdn;
  std::string mImpu;
  std::string mImpi;
  std::string mProfileText1;  // the digest password
  std::string mDomain;
  bool mProfileFlag1;  // outbound (RFC 5626) supported
  int mQparam;
  std::string mTransType;
  bool mIsEmergency;
  bool mIsIPSecEnabled;
  bool mVowifiQos;  // preconditions kept on Wi-Fi
  bool mUseUaAsServerHeader;
  bool mUseCompactHeaders;
  std::string mEncrAlgo;
  std::string mAuthAlgo;
  std::string mProfileText2;  // the digest algorithm
  std::string mPrefId;
  std::string mRemoteUriType;
  bool mPrecondition;
  bool mPrecondInitialSendrecv;
  int mSessionExpires;
  int mMinSe;
  std::string mRefresher;
  unsigned int mMno;
  std::string mUserAgent;
  std::string mDisplayName;
  std::string mSoftphoneDisplayName;  // a softphone REGISTER's Contact display name
  std::string mProfileText3;  // the fixed Session-ID value, if any
  std::string mInstanceId;
  std::string mPassword;  // the digest realm (not the password: mProfileText1)
  std::string mMessagingType;  // the messaging technology ("CPM" or another)
  bool mIsSoftphoneEnabled;
  int mRingbackTimer;
  int mRingingTimer;
  int mDeviceType;  // the mobility: 2 puts "mobility=fixed" into Contact
  bool mGruuEnabled;
  int mAudioInterface;  // the voice engine mode
  int mTtyType;
  std::string mPani;
  bool mVceEnabled;
  bool mGcfMode;
  bool mSelfFork;
  bool mImDedicatedBearer;
  int mProfileNumber1;  // kept, read by nothing
  bool mRegEventSubscription;
  bool mNoTcpKeepAlive;  // no keep-alive refresh of the TCP connection
  int mSelfPort;  // the SIP port of UDP and TCP; 0 for one the kernel picks
  int mScmVersion;
  std::string mMsrpTransport;
  std::string mProfileText4;  // the TLS domain
  bool mProfileFlag2;  // every codec offered again on hold and resume
  bool mProfileFlag3;  // the RCS telephony feature tag in REGISTER
  bool mIsXqEnabled;
  std::string mRcsProfile;
  std::vector<std::string> mServices;
  std::vector<unsigned int> mFeatureIds;
  int mRat;
  int mDbrTimer;
  int mTcpRstUacErrorcode;
  int mTcpRstUasErrorcode;
  std::string mProfileText5;  // the Privacy header value of calls
  bool mUsePemHeader;
  bool mSupportEct;
  int mEarlyMediaRtpTimeoutTimer;
  bool mAddHistinfo;
  int mSupportedGeolocationPhase;
  bool mUseProvisionalResponse100rel;
  bool mUse183OnProgressIncoming;
  bool mSupport183ForIr92v9Precondition;
  bool mSupportVoLTE;
  bool mSupportLtePreferred;
  std::list<std::string> mProfileList;  // the DNS servers
  // SIP timer durations in milliseconds: T1, T2, T4, Timers A to K and the stale timer.
  unsigned int mTimer1;
  unsigned int mTimer2;
  unsigned int mTimer4;
  unsigned int mTimerA;
  unsigned int mTimerB;
  unsigned int mTimerC;
  unsigned int mTimerD;
  unsigned int mTimerE;
  unsigned int mTimerF;
  unsigned int mTimerG;
  unsigned int mTimerH;
  unsigned int mTimerI;
  unsigned int mTimerJ;
  unsigned int mTimerK;
  unsigned int mTimerStale;
  int mMss;
  MediaConfig mMediaConfig;
};

// REQUEST_UPDATE_AUDIO_INTERFACE: the voice engine mode ("STOP", "DROMO", "KVO", "NURT" ...)
// for the calls of one user agent; passed on as it is to the call manager.
class ZEL_EXPORT AudioInterfaceData : public ImsData {
 public:
  AudioInterfaceData(int id, int handle, const std::string& mode);
  ~AudioInterfaceData() override;

  int mHandle;
  std::string mMode;
};
