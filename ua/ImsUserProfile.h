#pragma once
// The per-registration profile: identities, PDN and interface, addresses and ports, IPsec and
// digest state, SIP timers, operator code, options, feature and service lists and the media
// configuration. A public record read and written by the parts that use it; it owns the
// message creators, the SDP creator, its no-security transport set and its TLS context.
// Event-scheduler thread only.
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "resip/stack/NameAddr.h"
#include "resip/stack/ParserContainer.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/Token.h"
#include "resip/stack/Uri.h"
#include "runtime/records/ImsMediaConfig.h"

struct GlobalConfig;
class RegiMsgCreator;
class CallMsgCreator;
class SubscribeMsgCreator;
class PublishMsgCreator;
class OptionsMsgCreator;
class ReferMsgCreator;
class MessageMsgCreator;
class SdpCreator;
class IMMsgCreator;
class SipDialogMsgCreator;
class GeoMsgCreator;
class EucMsgCreator;
class SecTransportInterface;
class SslContext;
class UserIdentity;

class ImsUserProfile {
 public:
  // Operator code carried from the host; the predicates below group the codes.
  enum MNO : int { MNO_DEFAULT = 0 };
  // Feature id, 0 to 44 (see mFeatureTagMap).
  typedef unsigned FeatureTag;

  // The host record's media block, kept as the host gave it.
  using MEDIA_Config = ImsMediaConfig;

  ImsUserProfile(GlobalConfig* globalConfig, int uaId, const std::string& interface, int netId,
                 const std::string& pdn, const std::string& impu, const std::string& impi,
                 const std::string& password, const std::string& domain, bool supportOutbound,
                 int qparam, const std::string& transType, bool isEmergency, bool isIPSecEnabled,
                 bool precondOnWlan, bool useUaAsServer, bool useCompactHeaders,
                 const std::string& encrAlgo, const std::string& authAlgo,
                 const std::string& digestAlgo, const std::string& prefId,
                 const std::string& remoteUriType, bool supportPrecondition,
                 bool precondInitialSendrecv, int sessionExpires, int minSE,
                 std::string refresher, MNO mno, const std::string& userAgent,
                 const std::string& displayName, const std::string& contactDisplayName,
                 const std::string& localSessionId, const std::string& instanceId,
                 const std::string& realm, const std::string& imTech, bool isSoftphoneEnabled,
                 int mss, int ringbackTimer, int ringingTimer, int mobilityType,
                 bool supportGruu, int voiceEngineMode, int ttyType, std::string curPani,
                 bool vceConfig, bool isGcfMode, bool useSelfFork, bool useDedicatedBearer,
                 int hostInt49, bool subscribeRegEvent, bool noTcpConnRefresh, int selfPort,
                 int scmVersion, const std::string& msrpTransType, const std::string& tlsDomain,
                 bool fullCodecOnHold, bool addRcsTelephonyTag, bool isXqEnabled,
                 const std::string& rcsProfileVersion, int rat, int dbrTimer,
                 int tcpRstUacErrorcode, int tcpRstUasErrorcode,
                 const std::string& privacyValue, bool usePemHeader, bool supportEct,
                 int earlyMediaRtpTimeoutTimer, bool addHistinfo, int supportedGeolocationPhase,
                 bool useProvisionalResponse100rel, bool use183OnProgressIncoming,
                 bool support183ForIr92v9Precondition, bool supportVoLTE,
                 bool supportLtePreferred, const std::list<std::string>& dnsServerList,
                 unsigned timer1, unsigned timer2, unsigned timer4, unsigned timerA,
                 unsigned timerB, unsigned timerC, unsigned timerD, unsigned timerE,
                 unsigned timerF, unsigned timerG, unsigned timerH, unsigned timerI,
                 unsigned timerJ, unsigned timerK, unsigned timerStale);
  virtual ~ImsUserProfile();
  ImsUserProfile(const ImsUserProfile&) = delete;
  ImsUserProfile& operator=(const ImsUserProfile&) = delete;

  // Operator predicates.
  bool IsKoreaOperator() const;
  bool IsChinaOperator() const;
  bool IsCanadaOperator() const;
  bool IsOrange() const;
  bool IsTmobile() const;
  bool IsXqEnabled() const;
  bool IsVolteSupported() const { return mSupportVoLTE; }
  int getTtyType() const { return mTtyType; }
  bool IsPreCondInitialSendrecv() const { return mPrecondInitialSendrecv; }
  bool IsPreConditionSupport() const;
  // The TOS byte of SIP sockets from the operator code.
  void setDscpOption();
  static int DscpForMno(int mno);

  // Feature tags and services.
  static void InitFeatureMap();
  void FilterFeatureWithService(const std::vector<unsigned>& features,
                                const std::vector<std::string>& services);
  void UpdateFeatureTag(const std::vector<unsigned>& features);
  void ExtendFeatureList(std::vector<unsigned>& features, const std::vector<std::string>& services);
  void UpdateServiceList(const resip::NameAddr& contact);
  bool IsSupportFeature(int id) const;
  bool IsRcsProfile() const;

  // Media configuration; creates the SDP creator last.
  void SetMediaConfig(unsigned audioPort, bool isAmrOctecAlign, std::string audioCodec,
                      unsigned dtmfMode, std::string audioAs, std::string audioRs,
                      std::string audioRr, std::string amrModeChangeCapability,
                      unsigned amrMaxRed, std::string amrMode, std::string amrWbMode,
                      unsigned amrPayload, unsigned amrbePayload, unsigned amrWbPayload,
                      unsigned amrbeWbPayload, unsigned amrOpenPayload, unsigned dtmfPayload,
                      unsigned dtmfWbPayload, unsigned pTime, unsigned maxTime,
                      std::string videoCodec, unsigned videoPort, unsigned frameRate,
                      std::string displayFormat, std::string packetizationMode,
                      unsigned h264VgaPayload, unsigned h264VgaLPayload,
                      unsigned h264QvgaPayload, unsigned h264QvgaLPayload,
                      unsigned h264CifPayload, unsigned h264CifLPayload,
                      unsigned h263QcifPayload, unsigned videoAs, unsigned videoRs,
                      unsigned videoRr, bool audioAvpf, bool audioSrtp, bool videoAvpf,
                      bool vidoeSrtp, bool videoCapabilities, bool enableScr, int rtpTimeout,
                      int rtcpTimeout, bool audioRtcpXr, bool videoRtcpXr, bool enableEvsCodec,
                      std::string evsDiscontinuousTransmission, std::string evsDtxRecv,
                      std::string evsHeaderFull, std::string evsModeSwitch,
                      std::string evsChannelSend, std::string evsChannelRecv,
                      std::string evsChannelAwareReceive, std::string evsCodecModeRequest,
                      std::string evsBitRateSend, std::string evsBitRateReceive,
                      std::string evsBandwidthSend, std::string evsBandwidthReceive,
                      int evsPayload, std::string evsDefaultBandwidth,
                      std::string evsDefaultBitrate, bool enableRtcpOnActiveCall,
                      bool ignoreRtcpTimeoutOnHoldCall, unsigned amrbeMaxRed,
                      unsigned amrWbMaxRed, unsigned amrbeWbMaxRed, unsigned evsMaxRed,
                      bool enableAvSync, std::string displayFormatHevc,
                      unsigned h264720pPayload, unsigned h264720pLPayload);
  // The same, from a whole media block (the host record's).
  void SetMediaConfig(MEDIA_Config config);

  // Local addresses, identities, expiry and location.
  int GetAddrByInterface(const std::string& interfaceName);
  int UpdateLocalIpAddr(const std::string& ip);
  static bool IsIpV6Addr(const std::string& text);
  void UpdateDefaultServerPort(int port);
  // Local RTP ports (1 audio, 2 video) from the process-wide used set; -1 when none is free.
  int getFreeLocalPort(int mediaKind);
  int getVideoLocalPort();
  void ReleaseUsedPort(int port);
  // MSRP ports 8880 .. 9880, handed out in turn across all profiles, never one a session
  // still holds (MsrpPortHolder) nor one that cannot be bound on the family of the local
  // address; bound from now until the MSRP connection takes it. -1 when none is left.
  static constexpr int kMsrpPortFirst = 8880;
  static constexpr int kMsrpPortCount = 1001;
  int GetMsrpLocalPort();
  // Reference-counted media peer routes; the host hears of the first add and the last remove.
  void AddToRouteTable(const std::string& address);
  void RemoveFromRouteTable(const std::string& address);
  void AddPAssociatedUri(const std::string& uri);
  void DeletePreferredAssociation();
  void AddPreferredAssociation(const std::string& uri);
  void UpdatePreferredAssociation(const std::vector<std::string>& uris);
  unsigned CalRefreshExpires(unsigned expires);
  bool UriMatches(const std::string& uri) const;
  bool ImpiMatches(const std::string& impi) const;
  bool CallIdMatches(const std::string& callId) const;
  void UpdateGeolocation(std::string latitude, std::string longitude, std::string text3,
                         std::string radius, std::string method, std::string retentionExpiry,
                         std::string srsName, std::string radiusUom, std::string text9,
                         std::string deviceId, std::string country, std::string a1,
                         std::string a3, std::string a6, std::string hno, std::string pc,
                         std::string time);
  bool IsCountryinUS();
  // The response to request, stamped with this profile's transmit hints, Server text and
  // header-name form; -1 (response left empty) when the request cannot be answered.
  int MakeResponse(resip::SipMessage& response, const resip::SipMessage& request, int code,
                   std::string reason);
  int MakeResponse(resip::SipMessage& response, const resip::SipMessage& request, int code,
                   const resip::NameAddr& contact, std::string reason);
  void SetEvsSetting(bool enabled);
  bool IsEvsSettingEnabled() const;

  // Shared by all profiles: feature id to tag text.
  static std::map<unsigned, std::string> mFeatureTagMap;
  // The value every response made by the stack carries as Server (last profile that asked).
  static std::string sServerHeaderValue;
  // Next MSRP port of the process.
  static int sMsrpPortCounter;

  // Owned objects and links.
  RegiMsgCreator* mRegiMsgCreator = nullptr;
  CallMsgCreator* mCallMsgCreator = nullptr;
  SubscribeMsgCreator* mSubscribeMsgCreator = nullptr;
  PublishMsgCreator* mPublishMsgCreator = nullptr;
  OptionsMsgCreator* mOptionsMsgCreator = nullptr;
  ReferMsgCreator* mReferMsgCreator = nullptr;
  MessageMsgCreator* mMessageMsgCreator = nullptr;
  SdpCreator* mSdpCreator = nullptr;
  IMMsgCreator* mIMMsgCreator = nullptr;
  GlobalConfig* mGlobalConfig;
  SipDialogMsgCreator* mSipDialogMsgCreator = nullptr;
  GeoMsgCreator* mGeoMsgCreator = nullptr;
  EucMsgCreator* mEucMsgCreator = nullptr;
  SecTransportInterface* mSecTransport = nullptr;

  bool mIsTransSuspended = false;
  int mHandle = 0;
  int mUaId;
  std::string mCallId;
  std::string mInterface;
  int mNetId;
  std::string mPdn;
  std::map<std::string, std::string> mLocalAddrByVersion;
  std::string mLocalIpAddr;
  std::string mIpType;
  std::string mTransType;
  std::string mImpu;
  std::string mOrigImpu;
  std::string mImpi;
  std::string mDomain;
  unsigned mRegiExp = 0;
  // The registrar's Server text when it identifies itself (taken before any registration).
  std::string mServerIdentifier;
  // 1 when the network prefers emergency calls over IMS (P-Emergency-Call-Mode-Preference).
  int mEmergencyCallMode = 0;
  // The "received" address of the first Via of the last challenge.
  std::string mReceivedAddr;
  int mQparam;
  std::string mPrefId;
  std::string mRemoteUriType;
  std::string mLocalSessionId;
  std::string mInstanceId;
  bool mSupportOutbound;
  std::list<std::string> mPcscfAddrList;
  std::vector<std::string> mServiceList;
  std::vector<std::string> mRegisteredServiceList;
  std::vector<std::string> mPaUriList;
  std::vector<std::string> mPreferredAssociationList;
  std::list<std::string> mDnsServerList;
  // Never logged or dumped.
  std::string mPassword;
  std::string mDigestAlgo;
  std::string mAuthUserName;
  std::string mResponse;
  std::string mNonce;
  std::string mQop;
  std::string mNonceCount;
  std::string mAkaResult;
  // The rest of the last answer that REGISTERs carry: client nonce, opaque of the challenge and
  // the Base64 AUTS of a synchronisation failure (empty otherwise).
  std::string mCnonce;
  std::string mOpaque;
  std::string mAuts;
  // The AKA cipher and integrity keys (raw bytes) until the security associations hold them.
  // Never logged; wiped once loaded and when the profile goes.
  std::string mCk;
  std::string mIk;
  bool mIsIPSecEnabled;
  bool mPrecondOnWlan;
  bool mUseUaAsServer;
  bool mUseCompactHeaders;
  std::string mEncrAlgo;
  std::string mAuthAlgo;
  unsigned mLClientPort = 5060;
  unsigned mLServerPort = 5060;
  unsigned mSClientPort = 5060;
  unsigned mSServerPort = 5060;
  unsigned mDefaultServerPort = 5060;
  unsigned mPortForSip = 5060;
  std::string mLClientSpi;
  std::string mLServerSpi;
  std::string mSClientSpi;
  std::string mSServerSpi;
  // Device SPIs (spi-c, spi-s) of the security associations in the kernel, by the client port
  // they are bound to: a new offer made while they live must repeat neither.
  std::map<unsigned, std::pair<uint32_t, uint32_t>> mDeviceSasInUse;
  std::string mNegotiatedEncrAlgo = "null";
  std::string mNegotiatedAuthAlgo;
  resip::ParserContainer<resip::Token> mSecurityServerList;
  // Security-Verify of every request once the security agreement has run; empty before.
  resip::ParserContainer<resip::Token> mSecurityVerify;
  bool mSupportPrecondition;
  bool mPrecondInitialSendrecv;
  int mLocalAudioPort = 1024;
  resip::ParserContainer<resip::NameAddr> mServiceRoute;
  resip::ParserContainer<resip::NameAddr> mPath;
  bool mSupportPath = true;
  resip::Uri mPubGruu;
  resip::Uri mTempGruu;
  bool mIsEmergency;
  // Written by each initial call INVITE: the call's own P-CSCF list is in use.
  bool mUseCallPcscfList = false;
  bool mSupportGruu;
  // This device is the user's primary one: the reg NOTIFY reader reports the contacts of the
  // other devices. No host record sets it yet.
  bool mIsPrimaryDevice = false;
  bool mSubscribeRegEvent;
  std::string mTlsDomain;
  bool mFullCodecOnHold;
  bool mAddRcsTelephonyTag;
  bool mSubscribeDialogEvent = false;
  // The identity record of this user agent, kept by the user agent manager; not owned.
  UserIdentity* mUserIdentity = nullptr;
  std::string mCurPani;
  std::string mLastPani;
  int64_t mLastPaniTime = 0;
  int mRat;
  // Geolocation block, in the host's record order.
  std::string mGeoLatitude;
  std::string mGeoLongitude;
  std::string mGeoText3;
  std::string mGeoRadius;
  std::string mGeoMethod;
  std::string mGeoRetentionExpiry;
  std::string mGeoSrsName;
  std::string mGeoRadiusUom;
  std::string mGeoText9;
  std::string mGeoDeviceId;
  std::string mGeoCountry;
  std::string mGeoA1;
  std::string mGeoA3;
  std::string mGeoA6;
  std::string mGeoHno;
  std::string mGeoPc;
  std::string mGeoTime;
  int mSessionExpires;
  int mMinSE;
  std::string mRefresher;
  MNO mMno;
  std::string mUserAgent;
  // Appended to User-Agent where P-Preferred-Association is sent.
  std::string mUserAgentSuffix;
  std::string mDisplayName;
  std::string mContactDisplayName;
  std::string mRealm;
  std::string mImTech;
  // Expires of the reg and dialog subscriptions.
  unsigned mSubscribeExpires = 600000;
  // Contact of the last 2xx to the reg subscription: where its refresh and removal go.
  std::string mRegSubscribeContact;
  int mRingbackTimer;
  int mRingingTimer;
  int mVoiceEngineMode;
  int mTtyType;
  std::vector<unsigned> mFeatureList;
  std::vector<std::string> mThirdPartyFeatureTags;
  std::vector<std::string> mThirdPartyResetTags;
  SslContext* mSslContext = nullptr;
  MEDIA_Config mMediaConfig;
  bool mIsSoftphoneEnabled;
  // The operator wants the host told of every audio direction change of a call, recvonly
  // included.
  bool mReportEveryAudioDirection = false;
  bool mVceConfig;
  bool mIsGcfMode;
  bool mUseSelfFork;
  int mLastAudioPort = 0;
  int mLastVideoPort = 0;
  unsigned mTimer1;
  unsigned mTimer2;
  unsigned mTimer4;
  unsigned mTimerA;
  unsigned mTimerB;
  unsigned mTimerC;
  unsigned mTimerD;
  unsigned mTimerE;
  unsigned mTimerF;
  unsigned mTimerG;
  unsigned mTimerH;
  unsigned mTimerI;
  unsigned mTimerJ;
  unsigned mTimerK;
  unsigned mTimerStale;
  int mMss;
  int mMobilityType;
  int mMsrpPortCounter = 8880;
  std::map<std::string, int> mRouteTable;
  bool mUseDedicatedBearer;
  int mHostInt49;
  bool mNoTcpConnRefresh;
  int mSelfPort;
  int mScmVersion;
  std::string mMsrpTransType;
  // Never logged.
  std::string mAccessToken;
  int mSipDscp = 0;
  bool mIsXqEnabled;
  std::string mRcsProfileVersion;
  int64_t mRetryPaniTime = -1;
  int mDbrTimer;
  int mTcpRstUacErrorcode;
  int mTcpRstUasErrorcode;
  std::string mPrivacyValue;
  bool mUsePemHeader;
  bool mSupportEct;
  int mEarlyMediaRtpTimeoutTimer;
  bool mAddHistinfo;
  int mSupportedGeolocationPhase;
  bool mUseProvisionalResponse100rel;
  bool mUse183OnProgressIncoming;
  bool mSupport183ForIr92v9Precondition;
  bool mEvsSettingEnabled = false;
  bool mSupportVoLTE;
  bool mSupportLtePreferred;
  // Call rules the host's records carry no value for; each default leaves its rule off.
  // Milliseconds since boot until which new calls are refused (a network Retry-After).
  uint64_t mRetryAfterUntil = 0;
  // Early media only from a P-Early-Media header, never from the SDP direction alone.
  bool mPEarlyMediaOnly = false;
  // Video ring-back on provisional responses is not supported.
  bool IsVideoCrbtSupported() const { return false; }
  // The UICC's version text (for example "TTA-VoLTE/1.0").
  std::string mUiccVersion;
  // Ringing of an incoming call reported after a short delay.
  bool mDeferredRinging = false;
  // The dedicated-bearer timer is not run over Wi-Fi access.
  bool mDbrWifiCheck = false;
  // No UPDATE on an early dialog.
  bool mSuppressEarlyUpdate = false;
  // A released call waits in the wait-release state before it is idle again.
  bool mWaitRelease = false;

 private:
  // Media ports this profile took from the process-wide used set.
  std::set<int> mHandedOutPorts;

 public:
  // Gives back to the used set every port this profile handed out (and only those).
  void ReleaseAllPort();

 private:
  void StampResponse(resip::SipMessage& response, int code) const;
};

// One-line dump without secrets; identities in it are personal data.
std::ostringstream& operator<<(std::ostringstream& strm, const ImsUserProfile& profile);
