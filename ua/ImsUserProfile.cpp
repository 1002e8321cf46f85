/*
 * Holds the settings of one IMS registration and turns them into what the SIP stack needs: feature
 * tags, local addresses, port numbers, route requests and stamped responses. The constructor
 * creates the message creators and the transport set, while the SDP creator comes with the media
 * configuration, so SetMediaConfig has to run before media ports are requested. Requested services
 * and tag ids pass through a filter and then operator rules into the feature list; later the
 * registered Contact is matched against the same tag table to find which services were granted.
 * The tag table, the MSRP port counter and the used media ports are shared between profiles, so a
 * change for one profile can be seen by the others. Addresses are first collected per IP family
 * from the network interface, and UpdateLocalIpAddr then picks the one in use.
 */
#include "ua/ImsUserProfile.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

#include "msgcreator/CallMsgCreator.h"
#include "msgcreator/EucMsgCreator.h"
#include "msgcreator/IMMsgCreator.h"
#include "msgcreator/MessageMsgCreator.h"
#include "msgcreator/OptionsMsgCreator.h"
#include "msgcreator/PublishMsgCreator.h"
#include "msgcreator/ReferMsgCreator.h"
#include "msgcreator/RegiMsgCreator.h"
#include "msgcreator/SipDialogMsgCreator.h"
#include "msgcreator/SubscribeMsgCreator.h"
#include "platform/device/ZelNativeFeature.h"
#include "resip/stack/ExtensionParameter.h"
#include "resip/stack/Helper.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/Log.h"
#include "runtime/StringUtil.h"
#include "runtime/SystemProperty.h"
#include "runtime/ZelIms.h"
#include "sdp/SdpCreator.h"
#include "ua/GlobalConfig.h"
#include "ua/IntfConf.h"
#include "ua/MsrpPortHolder.h"
#include "ua/SecTransportInterface.h"
#include "ua/SslContext.h"
#include "ua/UpdateRouteTable.h"
#include "xml/GeoMsgCreator.h"

// Maps a tag id to its text, where the id is the position in kFeatureTags. It is shared by the
// profiles and filled once by InitFeatureMap.
std::map<unsigned, std::string> ImsUserProfile::mFeatureTagMap;
// Shared by the profiles: the one constructed last with mUseUaAsServer set decides it.
// StampResponse does not read it and uses the profile's own mUserAgent.
std::string ImsUserProfile::sServerHeaderValue;
// The next MSRP port to try, not the last one given out. GetMsrpLocalPort brings it back into its
// range before use.
int ImsUserProfile::sMsrpPortCounter = 8880;

namespace {

const char* TF(bool value) { return value ? "T" : "F"; }

bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool ContainsId(const std::vector<unsigned>& list, unsigned id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Takes out the first occurrence; true when there was one.
bool RemoveId(std::vector<unsigned>& list, unsigned id) {
  auto it = std::find(list.begin(), list.end(), id);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

// The position of an entry is its id, counted from 0: "audio" is 5, "text" is 44. AllowedIds,
// ServiceOfId, ExtendFeatureList and the id ranges in UpdateServiceList all use these numbers, so
// an entry inserted in the middle would shift the meaning of those after it; new ones belong at
// the end. The two adjacent literals with "largemsg" join into the single entry 10.
const char* const kFeatureTags[] = {
    "+g.gsma.rcs.ipcall",
    "+g.gsma.rcs.ipcall;video",
    "+g.gsma.rcs.ipvideocallonly",
    "+g.3gpp.cs-voice",
    "+g.3gpp.smsip",
    "audio",
    "video",
    "+cdpn",
    "+cdmaless",
    "urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel",
    "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.msg,urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm."
    "largemsg",
    "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.session",
    "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.filetransfer",
    "urn%3Aurn-7%3A3gpp-service.ims.icsi.gsma.callcomposer",
    "urn%3Aurn-7%3A3gpp-service.ims.icsi.gsma.sharedmap",
    "urn%3Aurn-7%3A3gpp-service.ims.icsi.gsma.callunanswered",
    "urn%3Aurn-7%3A3gpp-service.ims.icsi.gsma.sharedsketch",
    "urn%3Aurn-7%3A3gpp-application.ims.iari.gsma-is",
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.dp",
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.im",
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.fullsfgroupchat",
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.ft",
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.ftthumb",
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.ftstandfw",
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.fthttp",
    "urn:urn-7:3gpp-application.ims.iari.gsma-vs",
    "urn%3Aurn-7%3A3gpp-application.ims.iari.joyn.intmsg",
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.sp",
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.geopull",
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.geopullft",
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.geopush",
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.mnc000.mcc460.cloudfile;version=1_0",
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.fthttpextra",
    "barCycle",
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.mnc000.mcc460.vemoticon;version=1_0",
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.mnc000.mcc460.gpmanage;vs=1",
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.sticker",
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.ftsms",
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.geosms",
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.mnc000.mcc460.cardmsg;version=1_0",
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.lastseenactive",
    "+g.gsma.rcs.telephony=\"cs,volte\"",
    "+g.gsma.rcs.telephony=\"cs\"",
    "+g.3gpp.mid-call;+g.3gpp.srvcc-alerting;+g.3gpp.ps2cs-srvcc-orig-pre-alerting",
    "text",
};

// Strips one pair of enclosing quotes. The length test keeps a text that is a single quote
// character from counting as both the opening and the closing one.
std::string Unquote(const std::string& text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

// Ids each enabled service allows.
const std::vector<unsigned>* AllowedIds(const std::string& service) {
  // Allocated once and not destroyed, so the table stays valid during static destruction. The
  // order of ids in a row has no effect, because FilterFeatureWithService keeps the order of the
  // request. Services without a row, such as "smsip" and "cdpn", give null and allow no id; their
  // tags are added by ExtendFeatureList.
  static const auto& kAllowed = *new std::map<std::string, std::vector<unsigned>>{
      {"mmtel", {0, 9}},
      {"mmtel-video", {0, 1, 6, 9}},
      {"im", {19, 26, 20, 33, 35, 34, 36, 39}},
      {"slm", {10}},
      {"ft", {21, 22, 23, 31}},
      {"ft_http", {24, 32, 37}},
      {"is", {17}},
      {"vs", {3}},
      {"presence", {18, 27}},
      {"gls", {28, 29, 30, 38}},
      {"ec", {13, 14, 16, 15}},
      {"text", {44}},
  };
  auto it = kAllowed.find(service);
  return it == kAllowed.end() ? nullptr : &it->second;
}

// The service a found tag stands for; empty for none.
std::string ServiceOfId(unsigned id) {
  // This is not the plain inverse of AllowedIds: it also knows the ids that ExtendFeatureList puts
  // in, such as 4, 11 and 12. Ids without a case, for example 5, 7 and 8, give the empty string,
  // which UpdateServiceList logs and passes over.
  switch (id) {
    case 0: case 9: return "mmtel";
    case 1: case 2: case 6: return "mmtel-video";
    case 3: case 25: return "vs";
    case 4: return "smsip";
    case 10: return "slm";
    case 11: case 19: case 20: case 26: case 34: case 39: return "im";
    case 12: case 21: case 22: case 23: case 31: return "ft";
    case 13: case 14: case 15: case 16: return "ec";
    case 17: return "is";
    case 18: case 27: return "presence";
    case 24: return "ft_http";
    case 28: case 29: case 30: return "gls";
    case 44: return "text";
    default: return "";
  }
}

}  // namespace

// Some values are changed on the way in: `impu` is stored twice, so that the original identity
// stays available in mOrigImpu, and the reg-event subscription is switched off for an emergency
// profile whatever the caller asked for. `refresher` and `curPani` come by value and are moved
// into place.
ImsUserProfile::ImsUserProfile(
    GlobalConfig* globalConfig, int uaId, const std::string& interface, int netId,
    const std::string& pdn, const std::string& impu, const std::string& impi,
    const std::string& password, const std::string& domain, bool supportOutbound, int qparam,
    const std::string& transType, bool isEmergency, bool isIPSecEnabled, bool precondOnWlan,
    bool useUaAsServer, bool useCompactHeaders, const std::string& encrAlgo,
    const std::string& authAlgo, const std::string& digestAlgo, const std::string& prefId,
    const std::string& remoteUriType, bool supportPrecondition, bool precondInitialSendrecv,
    int sessionExpires, int minSE, std::string refresher, MNO mno, const std::string& userAgent,
    const std::string& displayName, const std::string& contactDisplayName,
    const std::string& localSessionId, const std::string& instanceId, const std::string& realm,
    const std::string& imTech, bool isSoftphoneEnabled, int mss, int ringbackTimer,
    int ringingTimer, int mobilityType, bool supportGruu, int voiceEngineMode, int ttyType,
    std::string curPani, bool vceConfig, bool isGcfMode, bool useSelfFork,
    bool useDedicatedBearer, int hostInt49, bool subscribeRegEvent, bool noTcpConnRefresh,
    int selfPort, int scmVersion, const std::string& msrpTransType, const std::string& tlsDomain,
    bool fullCodecOnHold, bool addRcsTelephonyTag, bool isXqEnabled,
    const std::string& rcsProfileVersion, int rat, int dbrTimer, int tcpRstUacErrorcode,
    int tcpRstUasErrorcode, const std::string& privacyValue, bool usePemHeader, bool supportEct,
    int earlyMediaRtpTimeoutTimer, bool addHistinfo, int supportedGeolocationPhase,
    bool useProvisionalResponse100rel, bool use183OnProgressIncoming,
    bool support183ForIr92v9Precondition, bool supportVoLTE, bool supportLtePreferred,
    const std::list<std::string>& dnsServerList, unsigned timer1, unsigned timer2,
    unsigned timer4, unsigned timerA, unsigned timerB, unsigned timerC, unsigned timerD,
    unsigned timerE, unsigned timerF, unsigned timerG, unsigned timerH, unsigned timerI,
    unsigned timerJ, unsigned timerK, unsigned timerStale)
    : mGlobalConfig(globalConfig),
      mUaId(uaId),
      mInterface(interface),
      mNetId(netId),
      mPdn(pdn),
      mTransType(transType),
      mImpu(impu),
      mOrigImpu(impu),
      mImpi(impi),
      mDomain(domain),
      mQparam(qparam),
      mPrefId(prefId),
      mRemoteUriType(remoteUriType),
      mLocalSessionId(localSessionId),
      mInstanceId(instanceId),
      mSupportOutbound(supportOutbound),
      mDnsServerList(dnsServerList),
      mPassword(password),
      mDigestAlgo(digestAlgo),
      mIsIPSecEnabled(isIPSecEnabled),
      mPrecondOnWlan(precondOnWlan),
      mUseUaAsServer(useUaAsServer),
      mUseCompactHeaders(useCompactHeaders),
      mEncrAlgo(encrAlgo),
      mAuthAlgo(authAlgo),
      mSupportPrecondition(supportPrecondition),
      mPrecondInitialSendrecv(precondInitialSendrecv),
      mIsEmergency(isEmergency),
      mSupportGruu(supportGruu),
      mSubscribeRegEvent(subscribeRegEvent && !isEmergency),
      mTlsDomain(tlsDomain),
      mFullCodecOnHold(fullCodecOnHold),
      mAddRcsTelephonyTag(addRcsTelephonyTag),
      mCurPani(std::move(curPani)),
      mRat(rat),
      mSessionExpires(sessionExpires),
      mMinSE(minSE),
      mRefresher(std::move(refresher)),
      mMno(mno),
      mUserAgent(userAgent),
      mDisplayName(displayName),
      mContactDisplayName(contactDisplayName),
      mRealm(realm),
      mImTech(imTech),
      mRingbackTimer(ringbackTimer),
      mRingingTimer(ringingTimer),
      mVoiceEngineMode(voiceEngineMode),
      mTtyType(ttyType),
      mIsSoftphoneEnabled(isSoftphoneEnabled),
      mVceConfig(vceConfig),
      mIsGcfMode(isGcfMode),
      mUseSelfFork(useSelfFork),
      mTimer1(timer1),
      mTimer2(timer2),
      mTimer4(timer4),
      mTimerA(timerA),
      mTimerB(timerB),
      mTimerC(timerC),
      mTimerD(timerD),
      mTimerE(timerE),
      mTimerF(timerF),
      mTimerG(timerG),
      mTimerH(timerH),
      mTimerI(timerI),
      mTimerJ(timerJ),
      mTimerK(timerK),
      mTimerStale(timerStale),
      mMss(mss),
      mMobilityType(mobilityType),
      mUseDedicatedBearer(useDedicatedBearer),
      mHostInt49(hostInt49),
      mNoTcpConnRefresh(noTcpConnRefresh),
      mSelfPort(selfPort),
      mScmVersion(scmVersion),
      mMsrpTransType(msrpTransType),
      mIsXqEnabled(isXqEnabled),
      mRcsProfileVersion(rcsProfileVersion),
      mDbrTimer(dbrTimer),
      mTcpRstUacErrorcode(tcpRstUacErrorcode),
      mTcpRstUasErrorcode(tcpRstUasErrorcode),
      mPrivacyValue(privacyValue),
      mUsePemHeader(usePemHeader),
      mSupportEct(supportEct),
      mEarlyMediaRtpTimeoutTimer(earlyMediaRtpTimeoutTimer),
      mAddHistinfo(addHistinfo),
      mSupportedGeolocationPhase(supportedGeolocationPhase),
      mUseProvisionalResponse100rel(useProvisionalResponse100rel),
      mUse183OnProgressIncoming(use183OnProgressIncoming),
      mSupport183ForIr92v9Precondition(support183ForIr92v9Precondition),
      mSupportVoLTE(supportVoLTE),
      mSupportLtePreferred(supportLtePreferred) {
  // The creators receive `this` while the constructor is still running. The members from the
  // initializer list are set by then, but the addresses, the tag table and the transport set are
  // not, so a creator's constructor must not rely on those. The profile owns the creators and
  // deletes them in its destructor.
  mRegiMsgCreator = new RegiMsgCreator(this);
  mCallMsgCreator = new CallMsgCreator(this);
  mSubscribeMsgCreator = new SubscribeMsgCreator(this);
  mPublishMsgCreator = new PublishMsgCreator(this);
  mOptionsMsgCreator = new OptionsMsgCreator(this);
  mReferMsgCreator = new ReferMsgCreator(this);
  mMessageMsgCreator = new MessageMsgCreator(this);
  mIMMsgCreator = new IMMsgCreator(this);
  mSipDialogMsgCreator = new SipDialogMsgCreator(this);
  mGeoMsgCreator = new GeoMsgCreator(this);
  mEucMsgCreator = new EucMsgCreator(this);

  // The result is not checked, so a profile without an address on its interface is still built.
  // The call can also replace mMss (see the mMno 14 case there), which is why it comes before the
  // transports are created.
  GetAddrByInterface(mInterface);

  // The global configuration is optional. Where profiles share one, the profile built last
  // determines the user agent in it.
  if (mGlobalConfig) mGlobalConfig->mUserAgent = userAgent;

  mEvsSettingEnabled = false;
  mLastPaniTime = 0;
  mHandle = 0;

  InitFeatureMap();
  setDscpOption();

  // After addresses, ports, MSS and DSCP: the transport set copies them.
  mSecTransport = new SecTransportInterface(SecTransportInterface::NO_SECURITY, this);
  mSecTransport->CreateTransport();
  // Port 0 asks for any free port: from here on the profile names the one its transports hold
  // (Contact, Via, the registration's local ports). Still 0 when none could be had.
  if (mSelfPort == 0) mSelfPort = mSecTransport->SelfPort();
  // Has to follow the step that takes over the transport's port; otherwise a profile that asked
  // for any free port would record 0 here. Client and server side start with the same number.
  mLClientPort = static_cast<unsigned>(mSelfPort);
  mLServerPort = static_cast<unsigned>(mSelfPort);

  if (mUseUaAsServer) sServerHeaderValue = mUserAgent;

  IMS_LOG(2, "%s: MSS %d", METHOD_NAME, mMss);
  IMS_LOG(2, "%s: timer1 %d", METHOD_NAME, mTimer1);
  IMS_LOG(2, "%s: timer2 %d", METHOD_NAME, mTimer2);
  IMS_LOG(2, "%s: timer4 %d", METHOD_NAME, mTimer4);
  IMS_LOG(2, "%s: timerA %d", METHOD_NAME, mTimerA);
  IMS_LOG(2, "%s: timerB %d", METHOD_NAME, mTimerB);
  IMS_LOG(2, "%s: timerC %d", METHOD_NAME, mTimerC);
  IMS_LOG(2, "%s: timerD %d", METHOD_NAME, mTimerD);
  IMS_LOG(2, "%s: timerE %d", METHOD_NAME, mTimerE);
  IMS_LOG(2, "%s: timerF %d", METHOD_NAME, mTimerF);
  IMS_LOG(2, "%s: timerG %d", METHOD_NAME, mTimerG);
  IMS_LOG(2, "%s: timerH %d", METHOD_NAME, mTimerH);
  IMS_LOG(2, "%s: timerI %d", METHOD_NAME, mTimerI);
  IMS_LOG(2, "%s: timerJ %d", METHOD_NAME, mTimerJ);
  IMS_LOG(2, "%s: timerK %d", METHOD_NAME, mTimerK);
  IMS_LOG(2, "%s: mSelfPort %d", METHOD_NAME, mSelfPort);
  IMS_LOG(2, "%s: mScmVersion %d", METHOD_NAME, mScmVersion);
  IMS_LOG(2, "%s: IsXqEnabled %s", METHOD_NAME, TF(mIsXqEnabled));
  IMS_LOG(2, "%s: mRat %d", METHOD_NAME, mRat);
  IMS_LOG(2, "%s: mDbrTimer %d", METHOD_NAME, mDbrTimer);
  IMS_LOG(2, "%s: mTcpRstUacErrorcode %d", METHOD_NAME, mTcpRstUacErrorcode);
  IMS_LOG(2, "%s: mTcpRstUasErrorcode %d", METHOD_NAME, mTcpRstUasErrorcode);
  IMS_LOG(2, "%s: mUsePemHeader %d", METHOD_NAME, mUsePemHeader);
  IMS_LOG(2, "%s: mSupportEct %d", METHOD_NAME, mSupportEct);
  IMS_LOG(2, "%s: mEarlyMediaRtpTimeoutTimer %d", METHOD_NAME, mEarlyMediaRtpTimeoutTimer);
  IMS_LOG(2, "%s: mAddHistinfo %s", METHOD_NAME, TF(mAddHistinfo));
  IMS_LOG(2, "%s: mSupportedGeolocationPhase %d", METHOD_NAME, mSupportedGeolocationPhase);
  IMS_LOG(2, "%s: mUseProvisionalResponse100rel %s", METHOD_NAME,
          TF(mUseProvisionalResponse100rel));
  IMS_LOG(2, "%s: mUse183OnProgressIncoming %s", METHOD_NAME, TF(mUse183OnProgressIncoming));
  IMS_LOG(2, "%s: mSupport183ForIr92v9Precondition %s", METHOD_NAME,
          TF(mSupport183ForIr92v9Precondition));
  IMS_LOG(2, "%s: mSupportVoLTE %s", METHOD_NAME, TF(mSupportVoLTE));
  IMS_LOG(2, "%s: mSupportLtePreferred %s", METHOD_NAME, TF(mSupportLtePreferred));
}

// The credential strings are wiped first, while their buffers still exist; freeing a string does
// not clear its memory. The transport set goes last, because shutting it down needs the server
// address and port that the profile still holds.
ImsUserProfile::~ImsUserProfile() {
  WipeString(mPassword);
  WipeString(mAkaResult);
  WipeString(mCk);
  WipeString(mIk);
  delete mRegiMsgCreator;
  delete mCallMsgCreator;
  delete mSubscribeMsgCreator;
  delete mPublishMsgCreator;
  delete mOptionsMsgCreator;
  delete mReferMsgCreator;
  delete mSdpCreator;
  delete mIMMsgCreator;
  delete mMessageMsgCreator;
  delete mSslContext;
  delete mSipDialogMsgCreator;
  delete mGeoMsgCreator;
  delete mEucMsgCreator;
  if (mSecTransport) {
    // A copy, with a guard because front() on an empty list is undefined. Without a known server
    // the transports are shut down with an empty address.
    const std::string pcscf = mPcscfAddrList.empty() ? std::string() : mPcscfAddrList.front();
    mSecTransport->DeleteAllTransport(pcscf, mSServerPort);
    delete mSecTransport;
  }
}

// Has two effects in this code: ExtendFeatureList may exchange tag 9 for tag 5, and
// getFreeLocalPort starts from the configured base port for these operators instead of moving on
// from the last one.
bool ImsUserProfile::IsKoreaOperator() const { return mMno == 4 || mMno == 5 || mMno == 6; }

bool ImsUserProfile::IsChinaOperator() const { return mMno == 9 || mMno == 16 || mMno == 17; }

bool ImsUserProfile::IsCanadaOperator() const {
  return mMno == 11 || mMno == 12 || mMno == 14 || mMno == 137;
}

bool ImsUserProfile::IsOrange() const {
  return mMno == 37 || mMno == 92 || mMno == 93 || mMno == 94 || mMno == 112;
}

bool ImsUserProfile::IsTmobile() const {
  switch (static_cast<int>(mMno)) {
    case 52: case 97: case 105: case 107: case 108: case 109: case 117: case 118:
      return true;
    default:
      return false;
  }
}

// The configuration flag alone is not enough: for an operator other than 1 the answer is false
// even when the flag is set.
bool ImsUserProfile::IsXqEnabled() const { return mIsXqEnabled && mMno == 1; }

// Two vetoes come before the configured value. A "wifi" PDN rules preconditions out regardless of
// mPrecondOnWlan; that flag lifts only the second veto, where the access network information names
// IEEE-802.11 on some other PDN. The answer can therefore change during the profile's life as
// mCurPani changes.
bool ImsUserProfile::IsPreConditionSupport() const {
  if (mPdn == "wifi") return false;
  if (!mPrecondOnWlan && mCurPani.find("IEEE-802.11") != std::string::npos) return false;
  IMS_LOG(2, "Current pdn is %s, precond: %d", mPdn.c_str(), mSupportPrecondition);
  return mSupportPrecondition;
}

// Returns the whole traffic-class byte, not the bare DSCP. The DSCP fills the upper six bits, so
// the value is the DSCP times four: 46 gives 184 and 34 gives 136. Operators not listed get 0, the
// default marking.
int ImsUserProfile::DscpForMno(int mno) {
  switch (mno) {
    case 3: case 100: return 184;  // DSCP 46
    case 92: return 192;           // DSCP 48
    case 116: return 160;          // DSCP 40
    case 48: return 136;           // DSCP 34
    default: return 0;
  }
}

void ImsUserProfile::setDscpOption() { mSipDscp = DscpForMno(mMno); }

// ---- feature tags and services ----

void ImsUserProfile::InitFeatureMap() {
  // The table is shared, so profiles after the first find it filled and leave it alone.
  if (!mFeatureTagMap.empty()) return;
  unsigned id = 0;
  for (const char* tag : kFeatureTags) mFeatureTagMap[id++] = tag;
}

// Reduces the requested ids to those the services allow, then applies the operator rules. The
// result keeps the order of the request without repeats: services {"mmtel"} with features {9, 1,
// 9, 0} allow {0, 9} and leave {9, 0}, because 1 belongs to "mmtel-video". The services replace
// mServiceList, which UpdateServiceList later compares with the Contact.
void ImsUserProfile::FilterFeatureWithService(const std::vector<unsigned>& features,
                                              const std::vector<std::string>& services) {
  // The caller may hand back our own lists.
  const std::vector<unsigned> requested = features;
  // UpdateFeatureTag passes mServiceList itself, which needs no assignment. The ids were copied
  // above because mFeatureList is cleared before they are read again.
  if (&services != &mServiceList) mServiceList = services;
  for (const auto& service : mServiceList) IMS_LOG(2, "%s: service:%s", METHOD_NAME, service.c_str());
  for (unsigned id : requested) {
    auto tag = mFeatureTagMap.find(id);
    IMS_LOG(2, "%s: feature:%s", METHOD_NAME, tag == mFeatureTagMap.end() ? "" : tag->second.c_str());
  }

  // May hold an id twice, for instance 0 and 9 when both "mmtel" and "mmtel-video" are requested.
  // That does no harm, as the list is only searched.
  std::vector<unsigned> allowed;
  for (const auto& service : mServiceList) {
    if (const auto* ids = AllowedIds(service)) allowed.insert(allowed.end(), ids->begin(), ids->end());
  }

  mFeatureList.clear();
  for (unsigned id : requested) {
    if (ContainsId(allowed, id) && !ContainsId(mFeatureList, id)) mFeatureList.push_back(id);
  }

  // Must come after the filter: ids added there, such as 4, 5, 7, 11 and 41, are in no AllowedIds
  // row and would be thrown out again.
  ExtendFeatureList(mFeatureList, mServiceList);

  for (unsigned id : mFeatureList) {
    auto tag = mFeatureTagMap.find(id);
    IMS_LOG(2, "%s: update feature:%s", METHOD_NAME,
            tag == mFeatureTagMap.end() ? "" : tag->second.c_str());
  }
}

// Filters again with the services already stored, so it needs an earlier FilterFeatureWithService
// call; with an empty service list the filter lets no id through.
void ImsUserProfile::UpdateFeatureTag(const std::vector<unsigned>& features) {
  FilterFeatureWithService(features, mServiceList);
}

// Edits `features` in place, so a rule sees what the rules before it have done. Replacements take
// an id out and append its substitute, which moves that tag to the end of the list.
void ImsUserProfile::ExtendFeatureList(std::vector<unsigned>& features,
                                       const std::vector<std::string>& services) {
  if (Contains(services, "smsip")) features.push_back(4);

  // With CPM, chat and file transfer are announced by their CPM service tags in place of the older
  // ones. The ids {19, 20, 21} become {20, 11, 12}. A substitute is added only if the tag it
  // replaces was present.
  if (mImTech == "CPM") {
    if (RemoveId(features, 19)) features.push_back(11);
    if (RemoveId(features, 21)) features.push_back(12);
  }

  if (mMno == 2 && Contains(services, "cdpn")) {
    IMS_LOG(2, "%s: found cdpn line in PPA. adding mmtel feature tag.", METHOD_NAME);
    features.push_back(7);
  }

  // RemoveId stands last on purpose: the short-circuit keeps it from changing the list unless the
  // first two conditions hold. This applies to a request with "mmtel-video" but no "mmtel", where
  // 9 passes the filter and is then exchanged for the plain "audio" tag.
  if (IsKoreaOperator() && !Contains(services, "mmtel") && RemoveId(features, 9)) {
    features.push_back(5);
  }

  // This operator gets no presence tags even if "presence" is requested. Video without voice is
  // announced as telephony over "cs" (42) and still carries the MMTEL reference 9; the search
  // beforehand avoids adding 9 twice.
  if (mMno == 3) {
    RemoveId(features, 18);
    RemoveId(features, 27);
    if (!Contains(services, "mmtel") && Contains(services, "mmtel-video")) {
      features.push_back(42);
      if (!ContainsId(features, 9)) features.push_back(9);
    }
    if (Contains(services, "mmtel")) {
      // The else branch is taken for an emergency profile as well as in GCF mode; either one keeps
      // tag 41 out.
      if (!mIsEmergency && !mIsGcfMode) {
        features.push_back(41);
        IMS_LOG(2, "GCF mode is disabled");
      } else {
        IMS_LOG(2, "GCF mode is enabled");
      }
    }
    const std::string extended =
        ZelNativeFeature::getInstance()->getString("YorfFeature_IMS_ConfigExtendedFeatures", "");
    if (extended.find("CDMAless") != std::string::npos) features.push_back(8);
  }

  IMS_LOG(2, "%s: TTYType = %d", METHOD_NAME, mTtyType);
  // TTY type 3 brings in the "text" tag even when no "text" service was requested.
  if (mTtyType == 3) features.push_back(44);
}

// Works out which requested services the network has registered. Tags found in the Contact are
// turned into service names, and mServiceList is then cut down to those names. A Contact whose
// ICSI reference holds the MMTEL entry hits id 9 and yields "mmtel"; with {"mmtel", "im"}
// requested and no chat tag present, mRegisteredServiceList becomes {"mmtel"}.
void ImsUserProfile::UpdateServiceList(const resip::NameAddr& contact) {
  IMS_LOG(2, "UpdateServiceList");
  // These count as registered whenever they are requested, whatever the Contact carries.
  std::vector<std::string> found = {"presence", "euc", "cdpn", "options", "profile"};

  // Parameter values of the registered Contact; a malformed Contact gives none.
  auto paramValue = [&contact](const char* name, std::string& value) {
    // resip parses a header when it is first touched, so even exists() can throw on bad input.
    // Catching it here makes the parameter count as absent instead of aborting the whole update.
    // For "text" and "video" only presence is reported and `value` stays as it was.
    try {
      // The parser keeps these two as typed parameters.
      if (std::string(name) == "text") return contact.exists(resip::p_text);
      if (std::string(name) == "video") return contact.exists(resip::p_video);
      resip::ExtensionParameter param(name);
      if (!contact.exists(param)) return false;
      value = contact.param(param).c_str();
      return true;
    } catch (...) {
      return false;
    }
  };
  std::string icsi;
  std::string iari;
  // Both reference parameters are read once before the loop. One value can list several
  // references, which is why the tags are searched for inside it and not compared as a whole.
  const bool hasIcsi = paramValue("+g.3gpp.icsi-ref", icsi);
  const bool hasIari = paramValue("+g.3gpp.iari-ref", iari);

  for (const auto& [id, tag] : mFeatureTagMap) {
    bool hit = false;
    // The id decides where a tag is looked for: 9 to 16 in the ICSI value, 17 to 40 in the IARI
    // value, the rest as Contact parameters. These bounds must move along with kFeatureTags. The
    // search is by substring, so a Contact with the geopullft tag also hits the geopull tag, and
    // both mean "gls". Entry 10 is two references joined by a comma and hits only when they stand
    // side by side in that order.
    if (id >= 9 && id <= 16) {
      hit = hasIcsi && icsi.find(tag) != std::string::npos;
    } else if (id >= 17 && id <= 40) {
      hit = hasIari && iari.find(tag) != std::string::npos;
    } else if (id == 6) {
      try {
        hit = contact.exists(resip::p_video);
      } catch (...) {
        hit = false;
      }
    } else if (id < 9) {
      std::string ignored;
      hit = paramValue(tag.c_str(), ignored);
    } else {
      // 41 to 44 are plain Contact parameters; a tag may name several, with quoted values.
      hit = true;
      std::string rest = tag;
      // Splits the tag at semicolons, and each part must be present for a hit. Tag 43 has three
      // parts without values, so all three parameters have to exist. Tag 41 has one part with a
      // value: the name before '=' is looked up and the value then compared.
      while (hit && !rest.empty()) {
        const size_t semi = rest.find(';');
        std::string part = rest.substr(0, semi);
        rest = semi == std::string::npos ? std::string() : rest.substr(semi + 1);
        const size_t eq = part.find('=');
        std::string value;
        if (!paramValue(part.substr(0, eq).c_str(), value)) {
          hit = false;
        } else if (eq != std::string::npos) {
          // Quotes are removed from both sides, so the comparison does not depend on whether the
          // parser kept them. The values must be equal as a whole: "cs" does not satisfy the tag
          // that asks for "cs,volte".
          hit = Unquote(value) == Unquote(part.substr(eq + 1));
        }
      }
    }
    if (!hit) continue;
    IMS_LOG(2, "found feature tag %d, %s", id, tag.c_str());
    // Several tags can lead to the same service, so `found` may repeat a name; it is only
    // searched, never handed out.
    const std::string service = ServiceOfId(id);
    if (service.empty()) {
      IMS_LOG(2, "not defined service of feature tag %s", tag.c_str());
    } else {
      found.push_back(service);
    }
  }

  // Rebuilt from nothing at each call, so a service missing from the new Contact drops out. The
  // order follows mServiceList, and a service found in the Contact but not requested is ignored.
  mRegisteredServiceList.clear();
  for (const auto& service : mServiceList) {
    if (Contains(found, service)) {
      mRegisteredServiceList.push_back(service);
      IMS_LOG(2, "%s: requested service %s is registered", METHOD_NAME, service.c_str());
    } else {
      IMS_LOG(2, "%s: requested service %s is not registered", METHOD_NAME, service.c_str());
    }
  }
}

// Looks at the list after the operator rules. With CPM, a requested 19 therefore answers false and
// 11 answers true. Negative ids are rejected before the conversion to unsigned.
bool ImsUserProfile::IsSupportFeature(int id) const {
  return id >= 0 && ContainsId(mFeatureList, static_cast<unsigned>(id));
}

// Goes by the requested services, not the registered ones. Having only "slm", "smsip" or the voice
// and video services does not make an RCS profile.
bool ImsUserProfile::IsRcsProfile() const {
  for (const char* service : {"im", "ft", "ft_http", "is", "vs", "presence", "gls", "ec"}) {
    if (Contains(mServiceList, service)) return true;
  }
  return false;
}

// ---- media configuration ----

void ImsUserProfile::SetMediaConfig(
    unsigned audioPort, bool isAmrOctecAlign, std::string audioCodec, unsigned dtmfMode,
    std::string audioAs, std::string audioRs, std::string audioRr,
    std::string amrModeChangeCapability, unsigned amrMaxRed, std::string amrMode,
    std::string amrWbMode, unsigned amrPayload, unsigned amrbePayload, unsigned amrWbPayload,
    unsigned amrbeWbPayload, unsigned amrOpenPayload, unsigned dtmfPayload,
    unsigned dtmfWbPayload, unsigned pTime, unsigned maxTime, std::string videoCodec,
    unsigned videoPort, unsigned frameRate, std::string displayFormat,
    std::string packetizationMode, unsigned h264VgaPayload, unsigned h264VgaLPayload,
    unsigned h264QvgaPayload, unsigned h264QvgaLPayload, unsigned h264CifPayload,
    unsigned h264CifLPayload, unsigned h263QcifPayload, unsigned videoAs, unsigned videoRs,
    unsigned videoRr, bool audioAvpf, bool audioSrtp, bool videoAvpf, bool vidoeSrtp,
    bool videoCapabilities, bool enableScr, int rtpTimeout, int rtcpTimeout, bool audioRtcpXr,
    bool videoRtcpXr, bool enableEvsCodec, std::string evsDiscontinuousTransmission,
    std::string evsDtxRecv, std::string evsHeaderFull, std::string evsModeSwitch,
    std::string evsChannelSend, std::string evsChannelRecv, std::string evsChannelAwareReceive,
    std::string evsCodecModeRequest, std::string evsBitRateSend, std::string evsBitRateReceive,
    std::string evsBandwidthSend, std::string evsBandwidthReceive, int evsPayload,
    std::string evsDefaultBandwidth, std::string evsDefaultBitrate, bool enableRtcpOnActiveCall,
    bool ignoreRtcpTimeoutOnHoldCall, unsigned amrbeMaxRed, unsigned amrWbMaxRed,
    unsigned amrbeWbMaxRed, unsigned evsMaxRed, bool enableAvSync, std::string displayFormatHevc,
    unsigned h264720pPayload, unsigned h264720pLPayload) {
  // The values fill the record by position, so this order has to match the member order of
  // MEDIA_Config. Many neighbours share a type; two swapped payload numbers would compile without
  // complaint and end up in the wrong fields. A new member needs its place in the parameter list,
  // here and in the log of the other overload.
  SetMediaConfig(MEDIA_Config{
      audioPort, isAmrOctecAlign, std::move(audioCodec), dtmfMode, std::move(audioAs),
      std::move(audioRs), std::move(audioRr), std::move(amrModeChangeCapability), amrMaxRed,
      std::move(amrMode), std::move(amrWbMode), amrPayload, amrbePayload, amrWbPayload,
      amrbeWbPayload, amrOpenPayload, dtmfPayload, dtmfWbPayload, pTime, maxTime,
      std::move(videoCodec), videoPort, frameRate, std::move(displayFormat),
      std::move(packetizationMode), h264VgaPayload, h264VgaLPayload, h264QvgaPayload,
      h264QvgaLPayload, h264CifPayload, h264CifLPayload, h263QcifPayload, videoAs, videoRs, videoRr,
      audioAvpf, audioSrtp, videoAvpf, vidoeSrtp, videoCapabilities, enableScr, rtpTimeout,
      rtcpTimeout, audioRtcpXr, videoRtcpXr, enableEvsCodec,
      std::move(evsDiscontinuousTransmission), std::move(evsDtxRecv), std::move(evsHeaderFull),
      std::move(evsModeSwitch), std::move(evsChannelSend), std::move(evsChannelRecv),
      std::move(evsChannelAwareReceive), std::move(evsCodecModeRequest), std::move(evsBitRateSend),
      std::move(evsBitRateReceive), std::move(evsBandwidthSend), std::move(evsBandwidthReceive),
      evsPayload, std::move(evsDefaultBandwidth), std::move(evsDefaultBitrate),
      enableRtcpOnActiveCall, ignoreRtcpTimeoutOnHoldCall, amrbeMaxRed, amrWbMaxRed, amrbeWbMaxRed,
      evsMaxRed, enableAvSync, std::move(displayFormatHevc), h264720pPayload, h264720pLPayload});
}

// The configuration path that the flat overload also ends in. Logging is done first because the
// strings in `c` are moved out when the record is stored and must not be read after that.
void ImsUserProfile::SetMediaConfig(MEDIA_Config c) {
  // Kept in a named string because `m` points into its buffer; taking c_str() from the temporary
  // would leave the pointer dangling for the lines that follow.
  const std::string name = methodName(__PRETTY_FUNCTION__);
  const char* m = name.c_str();
  IMS_LOG(2, "%s: %s", m, "received CONFIG");
  IMS_LOG(2, "%s: audioPort:%d", m, c.audioPort);
  IMS_LOG(2, "%s: isAmrOctecAlign:%d", m, c.isAmrOctecAlign);
  IMS_LOG(2, "%s: audioCodec:%s", m, c.audioCodec.c_str());
  IMS_LOG(2, "%s: dtmfMode:%d", m, c.dtmfMode);
  IMS_LOG(2, "%s: audioAs:%s", m, c.audioAs.c_str());
  IMS_LOG(2, "%s: audioRs:%s", m, c.audioRs.c_str());
  IMS_LOG(2, "%s: audioRr:%s", m, c.audioRr.c_str());
  IMS_LOG(2, "%s: amrModeChangeCapability:%s", m, c.amrModeChangeCapability.c_str());
  IMS_LOG(2, "%s: amrMode:%s", m, c.amrMode.c_str());
  IMS_LOG(2, "%s: amrWbMode:%s", m, c.amrWbMode.c_str());
  IMS_LOG(2, "%s: amrPayload:%d", m, c.amrPayload);
  IMS_LOG(2, "%s: amrbePayload:%d", m, c.amrbePayload);
  IMS_LOG(2, "%s: amrWbPayload:%d", m, c.amrWbPayload);
  IMS_LOG(2, "%s: amrbeWbPayload:%d", m, c.amrbeWbPayload);
  IMS_LOG(2, "%s: amrOpenPayload:%d", m, c.amrOpenPayload);
  IMS_LOG(2, "%s: dtmfPayload:%d", m, c.dtmfPayload);
  IMS_LOG(2, "%s: dtmfWbPayload:%d", m, c.dtmfWbPayload);
  IMS_LOG(2, "%s: amrMaxRed:%d", m, c.amrMaxRed);
  IMS_LOG(2, "%s: amrbeMaxRed:%d", m, c.amrbeMaxRed);
  IMS_LOG(2, "%s: amrWbMaxRed:%d", m, c.amrWbMaxRed);
  IMS_LOG(2, "%s: amrbeWbMaxRed:%d", m, c.amrbeWbMaxRed);
  IMS_LOG(2, "%s: evsMaxRed:%d", m, c.evsMaxRed);
  IMS_LOG(2, "%s: pTime:%d", m, c.pTime);
  IMS_LOG(2, "%s: maxTime:%d", m, c.maxTime);
  IMS_LOG(2, "%s: videoCodec:%s", m, c.videoCodec.c_str());
  IMS_LOG(2, "%s: videoPort:%d", m, c.videoPort);
  IMS_LOG(2, "%s: frameRate:%d", m, c.frameRate);
  IMS_LOG(2, "%s: displayFormat:%s", m, c.displayFormat.c_str());
  IMS_LOG(2, "%s: packetizationMode:%s", m, c.packetizationMode.c_str());
  IMS_LOG(2, "%s: h264VgaPayload:%d", m, c.h264VgaPayload);
  IMS_LOG(2, "%s: h264VgaLPayload:%d", m, c.h264VgaLPayload);
  IMS_LOG(2, "%s: h264QvgaPayload:%d", m, c.h264QvgaPayload);
  IMS_LOG(2, "%s: h264QvgaLPayload:%d", m, c.h264QvgaLPayload);
  IMS_LOG(2, "%s: h264CifPayload:%d", m, c.h264CifPayload);
  IMS_LOG(2, "%s: h264CifLPayload:%d", m, c.h264CifLPayload);
  IMS_LOG(2, "%s: h263QcifPayload:%d", m, c.h263QcifPayload);
  IMS_LOG(2, "%s: videoAs:%d", m, c.videoAs);
  IMS_LOG(2, "%s: videoRs:%d", m, c.videoRs);
  IMS_LOG(2, "%s: videoRr:%d", m, c.videoRr);
  IMS_LOG(2, "%s: audioAvpf:%d", m, c.audioAvpf);
  IMS_LOG(2, "%s: audioSrtp:%d", m, c.audioSrtp);
  IMS_LOG(2, "%s: videoAvpf:%d", m, c.videoAvpf);
  IMS_LOG(2, "%s: vidoeSrtp:%d", m, c.videoSrtp);
  IMS_LOG(2, "%s: videoCapabilities:%d", m, c.videoCapabilities);
  IMS_LOG(2, "%s: enableScr:%d", m, c.enableScr);
  IMS_LOG(2, "%s: rtpTimeout:%d", m, c.rtpTimeout);
  IMS_LOG(2, "%s: rtcpTimeout:%d", m, c.rtcpTimeout);
  IMS_LOG(2, "%s: audioRtcpXr:%d", m, c.audioRtcpXr);
  IMS_LOG(2, "%s: videoRtcpXr:%d", m, c.videoRtcpXr);
  IMS_LOG(2, "%s: enableEvsCodec:%d", m, c.enableEvsCodec);
  IMS_LOG(2, "%s: evsDiscontinuousTransmission:%s", m, c.evsDiscontinuousTransmission.c_str());
  IMS_LOG(2, "%s: evsDtxRecv:%s", m, c.evsDtxRecv.c_str());
  IMS_LOG(2, "%s: evsHeaderFull:%s", m, c.evsHeaderFull.c_str());
  IMS_LOG(2, "%s: evsModeSwitch:%s", m, c.evsModeSwitch.c_str());
  IMS_LOG(2, "%s: evsChannelSend:%s", m, c.evsChannelSend.c_str());
  IMS_LOG(2, "%s: evsChannelRecv:%s", m, c.evsChannelRecv.c_str());
  IMS_LOG(2, "%s: evsChannelAwareReceive:%s", m, c.evsChannelAwareReceive.c_str());
  IMS_LOG(2, "%s: evsCodecModeRequest:%s", m, c.evsCodecModeRequest.c_str());
  IMS_LOG(2, "%s: evsBitRateSend:%s", m, c.evsBitRateSend.c_str());
  IMS_LOG(2, "%s: evsBitRateReceive:%s", m, c.evsBitRateReceive.c_str());
  IMS_LOG(2, "%s: evsBandwidthSend:%s", m, c.evsBandwidthSend.c_str());
  IMS_LOG(2, "%s: evsBandwidthReceive:%s", m, c.evsBandwidthReceive.c_str());
  IMS_LOG(2, "%s: evsPayload:%d", m, c.evsPayload);
  IMS_LOG(2, "%s: evsDefaultBandwidth:%s", m, c.evsDefaultBandwidth.c_str());
  IMS_LOG(2, "%s: evsDefaultBitrate:%s", m, c.evsDefaultBitrate.c_str());
  IMS_LOG(2, "%s: enableRtcpOnActiveCall:%d", m, c.enableRtcpOnActiveCall);
  IMS_LOG(2, "%s: ignoreRtcpTimeoutOnHoldCall:%d", m, c.ignoreRtcpTimeoutOnHoldCall);
  IMS_LOG(2, "%s: enableAvSync:%d", m, c.enableAvSync);
  IMS_LOG(2, "%s: displayFormatHevc:%s", m, c.displayFormatHevc.c_str());
  IMS_LOG(2, "%s: h264720pPayload:%d", m, c.h264720pPayload);
  IMS_LOG(2, "%s: h264720pLPayload:%d", m, c.h264720pLPayload);

  mLocalAudioPort = static_cast<int>(c.audioPort);
  // From here on getFreeLocalPort starts from the new base ports. Ports handed out earlier stay
  // marked as used until they are released.
  mMediaConfig = std::move(c);

  // Last: the SDP creator builds its media model from the record.
  delete mSdpCreator;
  // A second configuration replaces the creator, so a pointer to the previous one must not be kept
  // across this call.
  mSdpCreator = new SdpCreator(this);
}

// ---- addresses, identities, expiry, location ----

int ImsUserProfile::GetAddrByInterface(const std::string& interfaceName) {
  {
    // The two IP families are queried independently, and an interface with both ends up with both
    // map entries. A failed query or an empty address leaves an earlier entry for that family as
    // it was.
    IntfConfV6 query;
    if (query.Init() == 0) {
      const std::string addr = query.GetAddrByInf(interfaceName.c_str());
      // For this operator the segment size follows the interface: an MTU of 1500 gives 1440. When
      // the MTU cannot be read, the configured mMss stays.
      if (mMno == 14) {
        const int mtu = query.GetMtu(interfaceName.c_str());
        if (mtu > 0) mMss = mtu - 60;
      }
      query.Close();
      if (!addr.empty()) {
        if (!IsShipBuild()) IMS_LOG(2, "%s() ipv6 addr:%s", METHOD_NAME, addr.c_str());
        mLocalAddrByVersion["ipv6"] = addr;
      }
    }
  }
  {
    IntfConf query;
    if (query.Init() == 0) {
      const std::string addr = query.GetAddrByInf(interfaceName.c_str());
      query.Close();
      if (!addr.empty()) {
        if (!IsShipBuild()) IMS_LOG(2, "%s() ipv4 addr:%s", METHOD_NAME, addr.c_str());
        mLocalAddrByVersion["ipv4"] = addr;
      }
    }
  }
  // Tells whether any address is known, not whether this call found one: an entry from an earlier
  // call is enough for 0.
  return mLocalAddrByVersion.empty() ? -1 : 0;
}

// inet_pton returns 1 for a valid bare address only, so an empty text, an IPv4 address or an IPv6
// address in brackets gives false. Callers here treat all of those as IPv4.
bool ImsUserProfile::IsIpV6Addr(const std::string& text) {
  in6_addr addr{};
  return inet_pton(AF_INET6, text.c_str(), &addr) == 1;
}

int ImsUserProfile::UpdateLocalIpAddr(const std::string& ip) {
  mIpType = IsIpV6Addr(ip) ? "ipv6" : "ipv4";
  auto it = mLocalAddrByVersion.find(mIpType);
  if (it == mLocalAddrByVersion.end()) {
    IMS_LOG(1, "%s: Failed to update Local Ip Addr", METHOD_NAME);
    return -1;
  }
  mLocalIpAddr = it->second;
  if (!IsShipBuild()) IMS_LOG(2, "Local Ip Addr is %s", mLocalIpAddr.c_str());
  // The certificate is created with the local address, so a successful update builds a new context
  // to match. Either TLS for SIP or TLS for MSRP is enough to need one.
  if (mTransType == "tls" || mMsrpTransType == "MSRPoTLS") {
    delete mSslContext;
    mSslContext = new SslContext();
    mSslContext->CreateCertificate("Quelmar RCS Client", mLocalIpAddr);
  }
  return 0;
}

void ImsUserProfile::UpdateDefaultServerPort(int port) {
  if (mSecTransport) mSecTransport->SetDefaultServerPort(port);
}

namespace {
// Without a configuration record (tests, early start) the profiles share this one set.
std::set<int>& FallbackUsedPorts() {
  static std::set<int>& ports = *new std::set<int>();
  return ports;
}
}  // namespace

// Hands out an unused media port, or -1. Kinds 2 and 8 use the video base, others the audio base.
// Steps of two keep the parity of the base, leaving the odd neighbour of an even RTP port for
// RTCP. With base 50000 and no port in use, successive calls give 50000, 50002, 50004.
int ImsUserProfile::getFreeLocalPort(int mediaKind) {
  std::set<int>& used = mGlobalConfig ? mGlobalConfig->mUsedLocalPorts : FallbackUsedPorts();
  const bool video = mediaKind == 2 || mediaKind == 8;
  const unsigned base = video ? mMediaConfig.videoPort : mMediaConfig.audioPort;
  unsigned candidate = base;
  // Moving on from the last port avoids giving a port just released straight to the next call. The
  // window ends 100 above the base: after 50100 comes 50102, which lies outside, so the following
  // call starts at 50000 again. Korean operators skip this and search from the base, so their
  // released ports are reused first.
  if (!IsKoreaOperator()) {
    int& last = video ? mLastVideoPort : mLastAudioPort;
    const unsigned lastPort = static_cast<unsigned>(last);
    if (base <= lastPort && lastPort <= base + 100) candidate = lastPort + 2;
    // Remembers where the search started, not the port it found. If 50000 is taken and 50002 is
    // returned, the next search starts at 50002, finds it in use and goes on to 50004.
    last = static_cast<int>(candidate);
  }
  int port = static_cast<int>(candidate);
  while (used.count(port) != 0 && port < 65525) port += 2;
  if (port >= 65525) {
    // Never hand out a port in use: look again from the base up to the candidate.
    port = static_cast<int>(base);
    while (used.count(port) != 0 && port < static_cast<int>(candidate)) port += 2;
    // The second search can end in two ways without a result: it reached the starting point and
    // found nothing free, or the base itself lies at or above the limit of 65525. In both cases
    // nothing is marked as used.
    if (used.count(port) != 0 || port >= 65525) {
      IMS_LOG(1, "%s: No free local port", METHOD_NAME);
      return -1;
    }
  }
  IMS_LOG(2, "%s: Free Local Port : %d", METHOD_NAME, port);
  // Two records with different purposes: the shared set keeps other profiles off the port, and
  // mHandedOutPorts lets ReleaseAllPort find what belongs to this profile.
  used.insert(port);
  mHandedOutPorts.insert(port);
  return port;
}

// Prefers the exact video base and falls back to the general search when that port is in use or is
// the same as the audio base, which an audio stream may need. The fallback can return -1. Taking
// the base directly does not touch mLastVideoPort; a later search may start at the base and simply
// steps over it.
int ImsUserProfile::getVideoLocalPort() {
  std::set<int>& used = mGlobalConfig ? mGlobalConfig->mUsedLocalPorts : FallbackUsedPorts();
  int port;
  const int base = static_cast<int>(mMediaConfig.videoPort);
  // A video base already in use goes through the scan like any other port.
  if (mMediaConfig.videoPort != mMediaConfig.audioPort && used.count(base) == 0) {
    port = base;
    used.insert(port);
    mHandedOutPorts.insert(port);
  } else {
    port = getFreeLocalPort(2);
  }
  IMS_LOG(2, "%s: get video Local Port for SKT Upgrade call : %d", METHOD_NAME, port);
  return port;
}

// Removes the port from the shared set without checking who took it, so pass only ports this
// profile received; another profile's port would become free while still in use. Releasing a port
// that is not marked changes nothing.
void ImsUserProfile::ReleaseUsedPort(int port) {
  std::set<int>& used = mGlobalConfig ? mGlobalConfig->mUsedLocalPorts : FallbackUsedPorts();
  IMS_LOG(2, "%s: Release Port : %d", METHOD_NAME, port);
  used.erase(port);
  mHandedOutPorts.erase(port);
}

// Walks this profile's own record and not the shared set, so ports of other profiles stay marked.
void ImsUserProfile::ReleaseAllPort() {
  std::set<int>& used = mGlobalConfig ? mGlobalConfig->mUsedLocalPorts : FallbackUsedPorts();
  IMS_LOG(2, "%s: Release %zu ports", METHOD_NAME, mHandedOutPorts.size());
  for (int port : mHandedOutPorts) used.erase(port);
  mHandedOutPorts.clear();
}

int ImsUserProfile::GetMsrpLocalPort() {
  // One counter for every profile, so two profiles never share an MSRP port at once; a port
  // a session still holds is passed over, however long ago it was handed out, and so is one
  // another program has bound: the MSRP connection could not bind it once it is in the SDP.
  const bool ipv6 = IsIpV6Addr(mLocalIpAddr);
  int unbindable = 0;
  // One full turn through the range at most, so the call ends even when each port is held or bound
  // elsewhere. The address family follows mLocalIpAddr, so UpdateLocalIpAddr should have run
  // before; an empty address is bound as IPv4.
  for (int tries = 0; tries < kMsrpPortCount; ++tries) {
    if (sMsrpPortCounter >= kMsrpPortFirst + kMsrpPortCount || sMsrpPortCounter < kMsrpPortFirst)
      sMsrpPortCounter = kMsrpPortFirst;
    // The counter moves on even if this port turns out to be unusable, so the next try, from any
    // profile, begins one further. After the last port of the range it points past the end, and
    // the test above brings it back to the first.
    const int port = sMsrpPortCounter++;
    if (MsrpPortHolder::IsHeld(port)) continue;
    const int fd = MsrpPortHolder::BindPort(port, ipv6);
    if (fd < 0) {
      ++unbindable;
      continue;
    }
    if (unbindable > 0) IMS_LOG(2, "%s: %d MSRP ports in use elsewhere passed over", METHOD_NAME, unbindable);
    mMsrpPortCounter = sMsrpPortCounter;
    // The bound descriptor is passed on together with the port instead of being closed here.
    // Closing it would let another program take the port between this call and its use.
    MsrpPortHolder::HandedOut(port, fd);
    return port;
  }
  IMS_LOG(1, "%s: no MSRP port free (%d in use elsewhere)", METHOD_NAME, unbindable);
  return -1;
}

// Counts the users of an address and reports only the first. Two adds followed by two removes send
// one ADD at the first call and one REMOVE at the last, so adds and removes must be paired.
void ImsUserProfile::AddToRouteTable(const std::string& address) {
  auto it = mRouteTable.find(address);
  if (it != mRouteTable.end()) {
    ++it->second;
    IMS_LOG(2, "%s: AddToRouteTable - count : %d", METHOD_NAME, it->second);
    return;
  }
  IMS_LOG(2, "%s: AddToRouteTable -add ipaddress", METHOD_NAME);
  mRouteTable[address] = 1;
  UpdateRouteTable record(mHandle, UpdateRouteTable::ADD, address);
  ZelIms::GetInstance()->OnNotify(&record);
}

void ImsUserProfile::RemoveFromRouteTable(const std::string& address) {
  auto it = mRouteTable.find(address);
  if (it == mRouteTable.end()) {
    IMS_LOG(1, "%s: Not registered address: %s", METHOD_NAME, address.c_str());
    return;
  }
  // The last user falls through to the erase below, so an entry in the table always has a count of
  // at least 1. That is what lets AddToRouteTable treat a missing entry as a new route.
  if (it->second != 1) {
    --it->second;
    return;
  }
  mRouteTable.erase(it);
  UpdateRouteTable record(mHandle, UpdateRouteTable::REMOVE, address);
  ZelIms::GetInstance()->OnNotify(&record);
}

void ImsUserProfile::AddPAssociatedUri(const std::string& uri) {
  if (!IsShipBuild()) IMS_LOG(2, "%s:%s", "AddPAssociatedUri", uri.c_str());
  mPaUriList.push_back(uri);
}

void ImsUserProfile::DeletePreferredAssociation() {
  IMS_LOG(2, "%s:", "DeletePreferredAssociation");
  mPreferredAssociationList.clear();
}

void ImsUserProfile::AddPreferredAssociation(const std::string& uri) {
  if (!IsShipBuild()) IMS_LOG(2, "%s:%s", "AddPreferredAssociation", uri.c_str());
  mPreferredAssociationList.push_back(uri);
}

// Keeps the stored entries that contain at least one of `uris` and drops the rest; nothing from
// `uris` is added. The test is a substring search, so an entry with brackets and parameters around
// the URI still matches. An empty `uris` clears the list.
void ImsUserProfile::UpdatePreferredAssociation(const std::vector<std::string>& uris) {
  std::vector<std::string> kept;
  for (const auto& entry : mPreferredAssociationList) {
    for (const auto& uri : uris) {
      if (entry.find(uri) != std::string::npos) {
        kept.push_back(entry);
        // Stops at the first match, so an entry that fits several URIs is kept once.
        break;
      }
    }
  }
  mPreferredAssociationList.swap(kept);
}

// Gives the seconds to wait before refreshing a registration. From 1200 upwards a fixed margin is
// taken off: 3600 gives 3000, or 2970 in GCF mode. Below that it is half: 1199 gives 599. As the
// margin is at most 630, the unsigned subtraction cannot wrap. Operator 33 uses half for emergency
// registrations of any length, so 3600 gives 1800.
unsigned ImsUserProfile::CalRefreshExpires(unsigned expires) {
  const unsigned margin = mIsGcfMode ? 630 : 600;
  if (mMno == 33 && mIsEmergency) return expires / 2;
  return expires < 1200 ? expires / 2 : expires - margin;
}

bool ImsUserProfile::UriMatches(const std::string& uri) const {
  if (uri.empty()) return false;
  size_t start = 0;
  const size_t at = uri.find('@');
  if (at != std::string::npos) {
    start = at + 1;
  } else {
    // No user part: the host follows the scheme ("sip:", "sips:").
    const size_t colon = uri.find(':');
    // A colon alone does not prove a scheme, since a bare IPv6 address has them too. Requiring
    // letters before it, and then the name sip or sips, keeps "abcd::1" from losing its first
    // group.
    if (colon != std::string::npos && colon > 0 &&
        std::all_of(uri.begin(), uri.begin() + colon,
                    [](unsigned char c) { return std::isalpha(c) != 0; })) {
      const std::string scheme = uri.substr(0, colon);
      std::string lower;
      for (unsigned char c : scheme) lower += static_cast<char>(std::tolower(c));
      if (lower == "sip" || lower == "sips") start = colon + 1;
    }
  }
  // Skips the opening bracket of an IPv6 literal; the closing one is no address character and ends
  // the run below.
  if (start < uri.size() && uri[start] == '[') ++start;

  const size_t dot = uri.find('.', start);
  const size_t colon = uri.find(':', start);
  if (dot == std::string::npos && colon == std::string::npos) return false;
  const bool v4 = dot != std::string::npos && (colon == std::string::npos || dot < colon);
  const char* chars = v4 ? "0123456789." : "0123456789aAbBcCdDeEfF:.";
  // Cuts off what follows the address, such as a port after IPv4, a bracket or parameters. For a
  // host name whose first character is not in the set, the result is empty and inet_pton rejects
  // it.
  const size_t end = uri.find_first_not_of(chars, start);
  const std::string ip = uri.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (!IsShipBuild()) IMS_LOG(2, "%s: ip=%s", METHOD_NAME, ip.c_str());

  // The same IPv6 address can be written in several ways, with capitals or leading zeros. Passing
  // it through binary form and back gives one spelling, so that the plain text comparison with the
  // stored addresses works. The buffer size for IPv6 also covers IPv4.
  char canonical[INET6_ADDRSTRLEN] = {0};
  if (v4) {
    in_addr addr{};
    if (inet_pton(AF_INET, ip.c_str(), &addr) != 1) return false;
    inet_ntop(AF_INET, &addr, canonical, sizeof(canonical));
  } else {
    in6_addr addr{};
    if (inet_pton(AF_INET6, ip.c_str(), &addr) != 1) return false;
    inet_ntop(AF_INET6, &addr, canonical, sizeof(canonical));
  }
  IMS_LOG(2, "%s: normalized ip=%s", METHOD_NAME, canonical);
  for (const auto& [family, local] : mLocalAddrByVersion) {
    IMS_LOG(2, "%s: Local ip=%s (%s)", METHOD_NAME, local.c_str(), family.c_str());
    if (local == canonical) return true;
  }
  return false;
}

// An empty identity counts as a match, unlike in UriMatches, where an empty URI does not. A caller
// that needs a real comparison has to check for empty first.
bool ImsUserProfile::ImpiMatches(const std::string& impi) const {
  return impi.empty() || impi == mImpi;
}

bool ImsUserProfile::CallIdMatches(const std::string& callId) const { return callId == mCallId; }

// Replaces the whole location at once, so a field passed as empty clears the earlier value. An
// empty country makes the next IsCountryinUS call read the system property again.
void ImsUserProfile::UpdateGeolocation(std::string latitude, std::string longitude,
                                       std::string text3, std::string radius, std::string method,
                                       std::string retentionExpiry, std::string srsName,
                                       std::string radiusUom, std::string text9,
                                       std::string deviceId, std::string country, std::string a1,
                                       std::string a3, std::string a6, std::string hno,
                                       std::string pc, std::string time) {
  mGeoLatitude = std::move(latitude);
  mGeoLongitude = std::move(longitude);
  mGeoText3 = std::move(text3);
  mGeoRadius = std::move(radius);
  mGeoMethod = std::move(method);
  mGeoRetentionExpiry = std::move(retentionExpiry);
  mGeoSrsName = std::move(srsName);
  mGeoRadiusUom = std::move(radiusUom);
  mGeoText9 = std::move(text9);
  mGeoDeviceId = std::move(deviceId);
  mGeoCountry = std::move(country);
  mGeoA1 = std::move(a1);
  mGeoA3 = std::move(a3);
  mGeoA6 = std::move(a6);
  mGeoHno = std::move(hno);
  mGeoPc = std::move(pc);
  mGeoTime = std::move(time);
  IMS_LOG(2, "%s: complete", METHOD_NAME);
}

bool ImsUserProfile::IsCountryinUS() {
  if (mGeoCountry.empty()) {
    // The value read is kept in mGeoCountry and used until the next UpdateGeolocation. If the
    // property is empty too, the next call tries again.
    mGeoCountry = SystemProperty::GetInstance()->ReadProperty("gsm.operator.iso-country", "");
  }
  // Hosts write the country code in either case.
  std::string lower;
  for (unsigned char c : mGeoCountry) lower += static_cast<char>(std::tolower(c));
  // A search and not a comparison, because the property can list one country per SIM, as in
  // "us,kr".
  return lower.find("us") != std::string::npos;
}

// Builds the answer from the request and then stamps this profile's choices on it. Parsing of the
// request's headers may happen only now, so a malformed request throws here. It is turned into -1,
// and the caller has no response to send in that case.
int ImsUserProfile::MakeResponse(resip::SipMessage& response, const resip::SipMessage& request,
                                 int code, std::string reason) {
  try {
    resip::Helper::makeResponse(response, request, code, resip::Data(reason));
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: cannot answer the request (%s)", METHOD_NAME, e.name());
    // Throws away what was filled in before the exception, so no half-built message is left in the
    // caller's object.
    response = resip::SipMessage();
    return -1;
  }
  StampResponse(response, code);
  return 0;
}

// Same course as the overload above, with a Contact for responses that need one.
int ImsUserProfile::MakeResponse(resip::SipMessage& response, const resip::SipMessage& request,
                                 int code, const resip::NameAddr& contact, std::string reason) {
  try {
    resip::Helper::makeResponse(response, request, code, contact, resip::Data(reason));
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: cannot answer the request (%s)", METHOD_NAME, e.name());
    response = resip::SipMessage();
    return -1;
  }
  StampResponse(response, code);
  return 0;
}

// The last step of both MakeResponse overloads. It sets the interface, network, segment size and
// client port from the profile, so the response leaves on the network this registration belongs
// to.
void ImsUserProfile::StampResponse(resip::SipMessage& response, int code) const {
  if (!mInterface.empty()) response.setInterfaceName(resip::Data(mInterface));
  response.setNetworkId(mNetId);
  response.setTcpMss(mMss);
  response.setClientPort(static_cast<int>(mPortForSip));
  // This profile's choices only: another profile's messages keep theirs.
  response.setCompactHeaders(mUseCompactHeaders);
  // A 100 Trying carries no Server header, and one already in the response is left as it is.
  if (code != 100 && mUseUaAsServer && !mUserAgent.empty() && !response.exists(resip::h_Server)) {
    response.header(resip::h_Server).value() = resip::Data(mUserAgent);
  }
  // For a busy answer with operator 34, the current access network information goes in front and
  // values already present follow it. A header holding A becomes mCurPani, A. The container is
  // rebuilt because push_back appends only at the end.
  if (code == 486 && mMno == 34 && !mCurPani.empty()) {
    static const resip::ExtensionHeader& kPani = *new resip::ExtensionHeader("P-Access-Network-Info");
    resip::ParserContainer<resip::StringCategory>& values = response.header(kPani);
    resip::ParserContainer<resip::StringCategory> first;
    first.push_back(resip::StringCategory(resip::Data(mCurPani)));
    for (const auto& v : values) first.push_back(v);
    values = first;
  }
}

void ImsUserProfile::SetEvsSetting(bool enabled) {
  IMS_LOG(2, "%s: IsEvsSettingEnabled : %d", METHOD_NAME, enabled);
  mEvsSettingEnabled = enabled;
}

// The setting counts for operator 9 alone. For the others the answer is true, whatever
// SetEvsSetting stored.
bool ImsUserProfile::IsEvsSettingEnabled() const {
  if (mMno != 9) return true;
  IMS_LOG(2, "%s: IsEvsSettingEnabled : %d", METHOD_NAME, mEvsSettingEnabled);
  return mEvsSettingEnabled;
}

// Writes a profile for diagnostics. The password and the authentication results are left out on
// purpose of what is printed, and new secret members should stay out as well. The parameter is an
// ostringstream, so the profile must come first in a chain: after `strm << "text"` the expression
// is a plain ostream and this overload no longer fits.
std::ostringstream& operator<<(std::ostringstream& strm, const ImsUserProfile& p) {
  strm << "ImsUserProfile: [" << "mHandle=" << p.mHandle << " mInterface=" << p.mInterface
       << " mPdn=" << p.mPdn << " mLocalIpAddr=" << p.mLocalIpAddr << " mIpType=" << p.mIpType
       << " mTransType=" << p.mTransType << " mImpu=" << p.mImpu << " mImpi=" << p.mImpi
       << " mDomain=" << p.mDomain << " mRegiExp=" << p.mRegiExp
       << " mSessionExpires=" << p.mSessionExpires << " mRingbackTimer=" << p.mRingbackTimer
       << " mRingingTimer=" << p.mRingingTimer << " mQparam=" << p.mQparam
       << " mPrefId=" << p.mPrefId << " mRemoteUriType=" << p.mRemoteUriType
       << " mIsIPSecEnabled=" << (p.mIsIPSecEnabled ? 1 : 0) << " mEncrAlgo=" << p.mEncrAlgo
       << " mAuthAlgo=" << p.mAuthAlgo;
  strm << " mPcscfAddrList=[";
  for (const auto& a : p.mPcscfAddrList) strm << " " << a;
  strm << "] mServiceList=[";
  for (const auto& s : p.mServiceList) strm << " " << s;
  strm << "] mPaUriList=[";
  for (const auto& u : p.mPaUriList) strm << " " << u;
  strm << "]";
  strm << " mLClientPort=" << p.mLClientPort << " mLServerPort=" << p.mLServerPort
       << " mSClientPort=" << p.mSClientPort << " mSServerPort=" << p.mSServerPort
       << " mPortForSip=" << p.mPortForSip << " mLClientSpi=" << p.mLClientSpi
       << " mLServerSpi=" << p.mLServerSpi << " mSClientSpi=" << p.mSClientSpi
       << " mSServerSpi=" << p.mSServerSpi << "]";
  return strm;
}
