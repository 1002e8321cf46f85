#include "tools/imshost/RequestRecords.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <type_traits>

#include "runtime/PayloadData.h"
#include "runtime/RequestId.h"
#include "runtime/records/AccessNetworkRecords.h"
#include "runtime/records/CallRecords.h"
#include "runtime/records/ConfigData.h"
#include "runtime/records/MessagingRecords.h"
#include "runtime/records/PresenceRecords.h"
#include "runtime/records/Presentity.h"
#include "runtime/records/RegiRecords.h"
#include "runtime/records/SmsRecords.h"
#include "runtime/records/SystemRecords.h"
#include "runtime/records/UAProfileData.h"
#include "tools/imshost/FieldText.h"

namespace imshost {

namespace {

// Values as scripts write them.
bool Parse(const std::string& s, long long lo, long long hi, long long* out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool Parse(const std::string& s, int* out) {
  long long v = 0;
  if (!Parse(s, INT_MIN, INT_MAX, &v)) return false;
  *out = static_cast<int>(v);
  return true;
}

bool Parse(const std::string& s, unsigned int* out) {
  long long v = 0;
  if (!Parse(s, 0, UINT_MAX, &v)) return false;
  *out = static_cast<unsigned int>(v);
  return true;
}

bool Parse(const std::string& s, bool* out) {
  if (s == "1" || s == "true") *out = true;
  else if (s == "0" || s == "false") *out = false;
  else return false;
  return true;
}

bool Parse(const std::string& s, std::string* out) {
  *out = s;
  return true;
}

template <typename E>
std::enable_if_t<std::is_enum_v<E>, bool> Parse(const std::string& s, E* out) {
  int v = 0;
  if (!Parse(s, &v)) return false;
  *out = static_cast<E>(v);
  return true;
}

std::vector<std::string> SplitList(const std::string& s) {
  std::vector<std::string> items;
  if (s.empty()) return items;
  size_t start = 0;
  for (;;) {
    size_t comma = s.find(',', start);
    items.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

template <typename C>
bool ParseList(const std::string& s, C* out) {
  C items;
  for (const std::string& item : SplitList(s)) {
    typename C::value_type v{};
    if (!Parse(item, &v)) return false;
    items.push_back(v);
  }
  *out = std::move(items);
  return true;
}

template <typename T>
bool Parse(const std::string& s, std::vector<T>* out) {
  return ParseList(s, out);
}

template <typename T>
bool Parse(const std::string& s, std::list<T>* out) {
  return ParseList(s, out);
}

bool Parse(const std::string& s, std::map<std::string, std::string>* out) {
  std::map<std::string, std::string> pairs;
  for (const std::string& item : SplitList(s)) {
    size_t colon = item.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    pairs[item.substr(0, colon)] = item.substr(colon + 1);
  }
  *out = std::move(pairs);
  return true;
}

struct FieldDef {
  const char* name;
  std::function<bool(ImsData&, const std::string&)> set;
  std::function<void(ImsData&, std::vector<RecordField>&)> get;
};

// A member reached through an accessor.
template <typename T, typename Get>
FieldDef A(const char* name, Get get) {
  return FieldDef{name,
                  [get](ImsData& r, const std::string& v) {
                    return Parse(v, &get(static_cast<T&>(r)));
                  },
                  [name, get](ImsData& r, std::vector<RecordField>& out) {
                    fieldtext::Put(out, name, get(static_cast<T&>(r)));
                  }};
}

// A public member of the record.
template <typename T, typename M>
FieldDef F(const char* name, M T::*member) {
  return A<T>(name, [member](T& r) -> M& { return r.*member; });
}

// A secret (a password): set from the script, printed only as set or empty.
template <typename T>
FieldDef Secret(const char* name, std::string T::*member) {
  FieldDef def = F(name, member);
  def.get = [name, member](ImsData& r, std::vector<RecordField>& out) {
    const std::string shown = (static_cast<T&>(r).*member).empty() ? "" : "***";
    fieldtext::Put(out, name, shown);
  };
  return def;
}

// A message body: set from the script, printed only as set or empty, like a secret.
template <typename T>
FieldDef Body(const char* name, std::string& (*member)(T&)) {
  FieldDef def = A<T>(name, member);
  def.get = [name, member](ImsData& r, std::vector<RecordField>& out) {
    fieldtext::Put(out, name, std::string(member(static_cast<T&>(r)).empty() ? "" : "***"));
  };
  return def;
}

// A configuration block member: like the record's setters, it records the block's tag once.
template <typename M>
FieldDef Tagged(const char* name, M ConfigData::*member, ConfigData::UPDATED_CONFIG tag) {
  FieldDef def = F(name, member);
  def.set = [member, tag](ImsData& r, const std::string& v) {
    auto& config = static_cast<ConfigData&>(r);
    if (!Parse(v, &(config.*member))) return false;
    for (int t : config.mUpdated)
      if (t == tag) return true;
    config.mUpdated.push_back(tag);
    return true;
  };
  return def;
}

// ById: (int id); IdInts1..3: the identifier and one to three ints (given -1, then 0s);
// Publish: a presence document of one service tuple the host keeps; Unpublish: none.
// IdIntText, IdIntsText: the identifier, one or two ints (-1, then -1) and a text; Chat and
// ChatMessage: a chat's parameters and its message, both empty and owned by the record.
enum class Ctor {
  ById, Default, UaProfile, IdInts1, IdInts2, IdInts3, CallSetup, Subscribe, Publish, Unpublish,
  IdIntText, IdIntsText, Chat, ChatMessage
};

struct RecordDef {
  const char* type;
  std::vector<int> requests;
  Ctor kind;
  const char* symbol;
  size_t size;
  std::vector<FieldDef> fields;
};

// Default arguments of any parameter type; references bind to empty values.
template <typename T>
struct Arg {
  static T get() { return T(); }
};
template <typename T>
struct Arg<T&> {
  static T& get() {
    static thread_local std::remove_const_t<T> value;
    value = std::remove_const_t<T>();
    return value;
  }
};

template <typename... P>
void CallConstructor(void* fn, void* memory, int id) {
  reinterpret_cast<void (*)(void*, int, P...)>(fn)(memory, id, Arg<P>::get()...);
}

// The one constructor of the user-agent creation record, with its parameters as the header
// declares them (after the identifier).
void ConstructUaProfile(void* fn, void* memory, int id) {
  using S = std::string const&;
  using V = std::string;
  CallConstructor<int, S, int, S, S, S, S, S, bool, int, S, bool, bool, bool, S, S, S, S, S, bool,
                  bool, int, int, V, unsigned int, V, S, S, S, S, S, S, bool, int, int, int, int,
                  bool, int, int, S, bool, bool, bool, bool, bool, int, bool, bool, int, int, S, S,
                  bool, bool, bool, S, int, int, int, int, S, bool, bool, int, bool, int, bool, bool,
                  bool, bool, bool, std::vector<std::string>&, std::vector<unsigned int>&, bool,
                  std::list<std::string>&>(fn, memory, id);
}

// The one service tuple of a published document; null for a removal.
ServiceTuple* TupleOf(PresencePublishData& r) {
  return r.mPresentity && !r.mPresentity->mServices.empty() ? r.mPresentity->mServices.front()
                                                            : nullptr;
}

// A text of the published document.
FieldDef Doc(const char* name, std::string* (*member)(PresencePublishData&)) {
  return FieldDef{name,
                  [member](ImsData& r, const std::string& v) {
                    std::string* text = member(static_cast<PresencePublishData&>(r));
                    if (!text) return false;
                    *text = v;
                    return true;
                  },
                  [name, member](ImsData& r, std::vector<RecordField>& out) {
                    if (std::string* text = member(static_cast<PresencePublishData&>(r)))
                      fieldtext::Put(out, name, *text);
                  }};
}

// The disposition notifications a chat message asks for ("positive-delivery", "display"):
// set as the message's header, printed without adding one.
FieldDef Disposition(const char* name) {
  constexpr const char* kHeader = "imdn.disposition-notification";
  FieldDef def = A<RequestSendImMessage>(name, [](RequestSendImMessage& r) -> std::string& {
    return r.mMessage->mHeaders[kHeader];
  });
  def.get = [name](ImsData& r, std::vector<RecordField>& out) {
    const auto& headers = static_cast<RequestSendImMessage&>(r).mMessage->mHeaders;
    auto it = headers.find(kHeader);
    fieldtext::Put(out, name, it == headers.end() ? std::string() : it->second);
  };
  return def;
}

using U = UAProfileData;
using Chat = ImStartSessionData;
using ChatMessage = RequestSendImMessage;
using Noti = RequestSendImNotiStatus;
using MC = UAProfileData::MediaConfig;
using IntData = PrimitiveData<int>;

const std::vector<RecordDef>& Table() {
  // Never destroyed: the library's threads may still report while the process exits.
  static const std::vector<RecordDef>& table = *new std::vector<RecordDef>{
      {"ConfigData", {RequestId::REQUEST_UPDATE_COMMON_CONFIG}, Ctor::ById, "_ZN10ConfigDataC1Ei",
       sizeof(ConfigData),
       {F("imei", &ConfigData::mImei), F("regiText2", &ConfigData::mRegiText2),
        F("regiText3", &ConfigData::mRegiText3),
        Tagged("callFlag1", &ConfigData::mCallFlag1, ConfigData::UPDATED_CALL),
        Tagged("callFlag2", &ConfigData::mCallFlag2, ConfigData::UPDATED_CALL),
        Tagged("callFlag3", &ConfigData::mCallFlag3, ConfigData::UPDATED_CALL),
        Tagged("srvcc", &ConfigData::mSrvcc, ConfigData::UPDATED_SRVCC),
        Tagged("screen", &ConfigData::mScreen, ConfigData::UPDATED_SCREEN),
        Tagged("features", &ConfigData::mFeatures, ConfigData::UPDATED_FEATURE),
        Tagged("rcsChunkSize", &ConfigData::mRcsInt1, ConfigData::UPDATED_RCS),
        F("updated", &ConfigData::mUpdated)}},
      {"UAProfileData", {RequestId::REQUEST_UA_CREATION}, Ctor::UaProfile,
       "_ZN13UAProfileDataC1EiiRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEiS7_S7_S7_"
       "S7_S7_biS7_bbbS7_S7_S7_S7_S7_bbiiS5_jS5_S7_S7_S7_S7_S7_S7_biiiibiiS7_bbbbbibbiiS7_S7_bbbS7_"
       "iiiiS7_bbibibbbbbRSt6vectorIS5_SaIS5_EERS8_IjSaIjEEbRNS0_4listIS5_S9_EE",
       sizeof(UAProfileData),
       {F("profileId", &U::mProfileId), F("interface", &U::mInterface),
        F("networkId", &U::mNetworkId), F("pdn", &U::mPdn), F("impu", &U::mImpu),
        F("impi", &U::mImpi), Secret("password", &U::mProfileText1),
        F("digestAlgo", &U::mProfileText2), F("realm", &U::mPassword), F("domain", &U::mDomain), F("transType", &U::mTransType),
        F("isEmergency", &U::mIsEmergency), F("isIPSecEnabled", &U::mIsIPSecEnabled),
        F("useCompactHeaders", &U::mUseCompactHeaders), F("encrAlgo", &U::mEncrAlgo),
        F("authAlgo", &U::mAuthAlgo), F("mno", &U::mMno), F("userAgent", &U::mUserAgent),
        F("displayName", &U::mDisplayName), F("instanceId", &U::mInstanceId),
        F("pani", &U::mPani), F("gcfMode", &U::mGcfMode), F("selfPort", &U::mSelfPort),
        F("regEventSubscription", &U::mRegEventSubscription), F("services", &U::mServices),
        F("featureIds", &U::mFeatureIds), F("rat", &U::mRat), F("profileList", &U::mProfileList),
        F("precondition", &U::mPrecondition), F("sessionExpires", &U::mSessionExpires),
        F("use100rel", &U::mUseProvisionalResponse100rel),
        F("use183OnProgress", &U::mUse183OnProgressIncoming),
        F("precondition183", &U::mSupport183ForIr92v9Precondition),
        F("supportVoLTE", &U::mSupportVoLTE), F("rcsProfile", &U::mRcsProfile),
        F("t1", &U::mTimer1), F("t2", &U::mTimer2), F("t4", &U::mTimer4),
        F("timerA", &U::mTimerA), F("timerB", &U::mTimerB), F("timerC", &U::mTimerC),
        F("timerD", &U::mTimerD), F("timerE", &U::mTimerE), F("timerF", &U::mTimerF),
        F("timerG", &U::mTimerG), F("timerH", &U::mTimerH), F("timerI", &U::mTimerI),
        F("timerJ", &U::mTimerJ), F("timerK", &U::mTimerK), F("timerStale", &U::mTimerStale),
        F("mss", &U::mMss),
        A<U>("audioPort", [](U& r) -> unsigned int& { return r.mMediaConfig.audioPort; }),
        A<U>("audioCodec", [](U& r) -> std::string& { return r.mMediaConfig.audioCodec; }),
        A<U>("videoPort", [](U& r) -> unsigned int& { return r.mMediaConfig.videoPort; }),
        A<U>("videoCodec", [](U& r) -> std::string& { return r.mMediaConfig.videoCodec; })}},
      {"PrimitiveData<int>", {RequestId::REQUEST_UA_DELETION}, Ctor::IdInts1,
       "_ZN13PrimitiveDataIiEC1Eii", sizeof(IntData),
       {A<IntData>("value", [](IntData& r) -> int& { return r.GetValue(); })}},
      {"RegiSetupData", {RequestId::REQUEST_REGISTRATION}, Ctor::ById,
       "_ZN13RegiSetupDataC1Ei", sizeof(RegiSetupData),
       {F("uaHandle", &RegiSetupData::mUaHandle), F("pcscf", &RegiSetupData::mPcscfList),
        F("pcscfPort", &RegiSetupData::mPcscfPort), F("services", &RegiSetupData::mServices),
        F("regiExp", &RegiSetupData::mRegiExp),
        F("preferredAssociations", &RegiSetupData::mPreferredAssociations),
        F("featureIds", &RegiSetupData::mFeatureIds), F("flag", &RegiSetupData::mFlag),
        F("list", &RegiSetupData::mList), F("text", &RegiSetupData::mText)}},
      {"RegiAuth", {RequestId::REQUEST_UPDATE_AKA_RESPONSE}, Ctor::Default, "_ZN8RegiAuthC1Ev",
       sizeof(RegiAuth),
       {F("receiver", &RegiAuth::mRecvManager), F("handle", &RegiAuth::mHandle),
        F("challenge", &RegiAuth::mChallenge), F("response", &RegiAuth::mResponse)}},
      {"UpdatePreferredImpu", {RequestId::REQUEST_SET_PREFERRED_IMPU}, Ctor::ById,
       "_ZN19UpdatePreferredImpuC1Ei", sizeof(UpdatePreferredImpu),
       {F("uaHandle", &UpdatePreferredImpu::mUaHandle), F("impu", &UpdatePreferredImpu::mImpu)}},
      {"NetworkSuspended", {RequestId::REQUEST_NETWORK_SUSPENDED}, Ctor::ById,
       "_ZN16NetworkSuspendedC1Ei", sizeof(NetworkSuspended),
       {F("uaHandle", &NetworkSuspended::mUaHandle),
        F("suspended", &NetworkSuspended::mSuspended)}},
      {"SendMessageData", {RequestId::REQUEST_SENDMSG}, Ctor::ById, "_ZN15SendMessageDataC1Ei",
       sizeof(SendMessageData),
       {F("uaHandle", &SendMessageData::mUaHandle), F("smsc", &SendMessageData::mSmsc),
        F("from", &SendMessageData::mFrom), F("contentType", &SendMessageData::mContentType),
        F("contentSubType", &SendMessageData::mContentSubType),
        F("length", &SendMessageData::mLength), F("pdu", &SendMessageData::mPdu),
        F("inReplyTo", &SendMessageData::mInReplyTo)}},
      {"RpAckResponse", {RequestId::REQUEST_SEND_RP_ACK_RESP}, Ctor::ById,
       "_ZN13RpAckResponseC1Ei", sizeof(RpAckResponse),
       {F("uaHandle", &RpAckResponse::mUaHandle), F("callId", &RpAckResponse::mCallId)}},
      {"SmsReceiveResponse", {RequestId::REQUEST_SEND_RECEIVED_SMS_RESP}, Ctor::ById,
       "_ZN18SmsReceiveResponseC1Ei", sizeof(SmsReceiveResponse),
       {F("uaHandle", &SmsReceiveResponse::mUaHandle), F("callId", &SmsReceiveResponse::mCallId),
        F("statusCode", &SmsReceiveResponse::mStatusCode)}},
      {"PaniData", {RequestId::REQUEST_UPDATE_PANI}, Ctor::ById, "_ZN8PaniDataC1Ei",
       sizeof(PaniData),
       {F("uaHandle", &PaniData::mUaHandle), F("pani", &PaniData::mPani),
        F("lastPani", &PaniData::mLastPani)}},
      {"RatData", {RequestId::REQUEST_UPDATE_RAT}, Ctor::Default, "_ZN7RatDataC1Ev",
       sizeof(RatData), {F("uaHandle", &RatData::mUaHandle), F("rat", &RatData::mRat)}},
      {"AlarmData", {RequestId::REQUEST_ALARM_WAKE_UP}, Ctor::ById, "_ZN9AlarmDataC1Ei",
       sizeof(AlarmData),
       {F("alarmId", &AlarmData::mAlarmId), F("name", &AlarmData::mName),
        F("delay", &AlarmData::mDelay)}},
      {"SendSipData", {RequestId::REQUEST_SIP_DIALOG_SEND_SIP, RequestId::REQUEST_SIP_DIALOG_OPEN},
       Ctor::ById, "_ZN11SendSipDataC1Ei", sizeof(SendSipData),
       {F("uaHandle", &SendSipData::mUaHandle), F("message", &SendSipData::mMessage)}},
      {"DeleteTcpClientSocket", {RequestId::REQUEST_DELETE_TCP_CLIENT_SOCKET}, Ctor::ById,
       "_ZN21DeleteTcpClientSocketC1Ei", sizeof(DeleteTcpClientSocket),
       {F("uaHandle", &DeleteTcpClientSocket::mUaHandle)}},
      // Call requests that name a session.
      {"CallEndData", {RequestId::REQUEST_END_CALL}, Ctor::IdInts1, "_ZN11CallEndDataC1Eii",
       sizeof(CallEndData), {F("sessionId", &CallEndData::mSessionId)}},
      {"CallHold", {RequestId::REQUEST_HOLD_CALL}, Ctor::IdInts1, "_ZN8CallHoldC1Eii",
       sizeof(CallHold), {F("sessionId", &CallHold::mSessionId)}},
      {"CallResume", {RequestId::REQUEST_RESUME_CALL}, Ctor::IdInts1, "_ZN10CallResumeC1Eii",
       sizeof(CallResume), {F("sessionId", &CallResume::mSessionId)}},
      {"VideoHold", {RequestId::REQUEST_HOLD_VIDEO}, Ctor::IdInts1, "_ZN9VideoHoldC1Eii",
       sizeof(VideoHold), {F("sessionId", &VideoHold::mSessionId)}},
      {"VideoResume", {RequestId::REQUEST_RESUME_VIDEO}, Ctor::IdInts1, "_ZN11VideoResumeC1Eii",
       sizeof(VideoResume), {F("sessionId", &VideoResume::mSessionId)}},
      {"CallSessionId", {RequestId::REQUEST_PROGRESS_INCOMING_CALL}, Ctor::IdInts1,
       "_ZN13CallSessionIdC1Eii", sizeof(CallSessionId),
       {F("sessionId", &CallSessionId::mSessionId)}},
      {"CallTransferSessionData",
       {RequestId::REQUEST_ACCEPT_TRANSFER_CALL, RequestId::REQUEST_CANCEL_TRANSFER_CALL},
       Ctor::IdInts1, "_ZN23CallTransferSessionDataC1Eii", sizeof(CallTransferSessionData),
       {F("sessionId", &CallTransferSessionData::mSessionId)}},
      {"CallAcceptData", {RequestId::REQUEST_ACCEPT_CALL}, Ctor::IdInts2,
       "_ZN14CallAcceptDataC1Eiii", sizeof(CallAcceptData),
       {F("sessionId", &CallAcceptData::mSessionId), F("callType", &CallAcceptData::mCallType)}},
      {"CallSendDtmf", {RequestId::REQUEST_SEND_DTMF}, Ctor::IdInts2, "_ZN12CallSendDtmfC1Eiii",
       sizeof(CallSendDtmf),
       {F("sessionId", &CallSendDtmf::mSessionId), F("code", &CallSendDtmf::mCode)}},
      {"RejectModifyCallType", {RequestId::REQUEST_REJECT_MODIFY_CALL_TYPE}, Ctor::IdInts2,
       "_ZN20RejectModifyCallTypeC1Eiii", sizeof(RejectModifyCallType),
       {F("sessionId", &RejectModifyCallType::mSessionId),
        F("reason", &RejectModifyCallType::mReason)}},
      {"ModifyCallTypeData", {RequestId::REQUEST_MODIFY_CALL_TYPE}, Ctor::IdInts3,
       "_ZN18ModifyCallTypeDataC1Eiiii", sizeof(ModifyCallTypeData),
       {F("sessionId", &ModifyCallTypeData::mSessionId),
        F("oldCallType", &ModifyCallTypeData::mOldCallType),
        F("newCallType", &ModifyCallTypeData::mNewCallType)}},
      {"UpdateSimInfoData", {RequestId::REQUEST_UPDATE_SIM_INFO}, Ctor::IdInts1,
       "_ZN17UpdateSimInfoDataC1Eii", sizeof(UpdateSimInfoData),
       {F("phoneId", &UpdateSimInfoData::mPhoneId)}},
      {"CallSetupData", {RequestId::REQUEST_MAKE_CALL}, Ctor::CallSetup,
       "_ZN13CallSetupDataC1EiiNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES5_S5_S5_S5_"
       "iiiiSt10unique_ptrI18AdditionalContentsSt14default_deleteIS7_EES5_S5_St3mapIS5_S5_"
       "St4lessIS5_ESaISt4pairIKS5_S5_EEES5_S5_b",
       sizeof(CallSetupData),
       {F("uaHandle", &CallSetupData::mUaHandle), F("destination", &CallSetupData::mDestination),
        F("origUri", &CallSetupData::mOrigUri), F("dialNumber", &CallSetupData::mDialNumber),
        F("callType", &CallSetupData::mCallType), F("pcscf", &CallSetupData::mPcscfList),
        F("pcscfPort", &CallSetupData::mPcscfPort), F("cli", &CallSetupData::mCli)}},
      {"PresenceSubscribeData",
       {RequestId::REQUEST_PRESENCE_SUBSCRIBE, RequestId::REQUEST_PRESENCE_UNSUBSCRIBE},
       Ctor::Subscribe,
       "_ZN21PresenceSubscribeDataC1EiiNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt6vector"
       "IS5_SaIS5_EEbbbi",
       sizeof(PresenceSubscribeData),
       {F("uaHandle", &PresenceSubscribeData::mHandle),
        F("subscriptionId", &PresenceSubscribeData::mSubscriptionId),
        F("uris", &PresenceSubscribeData::mUris), F("anonymous", &PresenceSubscribeData::mAnonymous),
        F("list", &PresenceSubscribeData::mList), F("gzip", &PresenceSubscribeData::mGzip),
        F("expires", &PresenceSubscribeData::mExpires)}},
      {"PresencePublishData", {RequestId::REQUEST_PRESENCE_PUBLISH}, Ctor::Publish,
       "_ZN19PresencePublishDataC1EiiP10PresentityiNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIc"
       "EEE",
       sizeof(PresencePublishData),
       {F("uaHandle", &PresencePublishData::mHandle),
        F("expires", &PresencePublishData::mExpireTime),
        F("etag", &PresencePublishData::mEntityTag),
        Doc("entity", [](PresencePublishData& r) -> std::string* {
          return r.mPresentity ? &r.mPresentity->mEntity : nullptr;
        }),
        Doc("service", [](PresencePublishData& r) -> std::string* {
          ServiceTuple* t = TupleOf(r);
          return t ? &t->mServiceId : nullptr;
        }),
        Doc("tupleId", [](PresencePublishData& r) -> std::string* {
          ServiceTuple* t = TupleOf(r);
          return t ? &t->mId : nullptr;
        }),
        Doc("basic", [](PresencePublishData& r) -> std::string* {
          ServiceTuple* t = TupleOf(r);
          return t ? &t->mStatus.mBasic : nullptr;
        })}},
      {"PresencePublishData", {RequestId::REQUEST_PRESENCE_UNPUBLISH}, Ctor::Unpublish,
       "_ZN19PresencePublishDataC1EiiP10PresentityiNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIc"
       "EEE",
       sizeof(PresencePublishData),
       {F("uaHandle", &PresencePublishData::mHandle),
        F("etag", &PresencePublishData::mEntityTag)}},
      // Chat requests.
      {"ImStartSessionData", {RequestId::REQUEST_IM_START_SESSION}, Ctor::Chat,
       "_ZN18ImStartSessionDataC1EiiP14ImSessionParamSt10unique_ptrI9ImMessageSt14default_"
       "deleteIS3_EE",
       sizeof(Chat),
       {F("uaHandle", &Chat::mUaHandle),
        A<Chat>("sessionKey", [](Chat& r) -> std::string& { return r.mParam->mSessionKey; }),
        A<Chat>("recipients",
                [](Chat& r) -> std::vector<std::string>& { return r.mParam->mRecipients; }),
        A<Chat>("subject", [](Chat& r) -> std::string& { return r.mParam->mSubject; }),
        A<Chat>("contributionId", [](Chat& r) -> std::string& { return r.mParam->mContributionId; }),
        A<Chat>("conversationId",
                [](Chat& r) -> std::string& { return r.mParam->mConversationId; }),
        A<Chat>("closeAfterSetup", [](Chat& r) -> bool& { return r.mParam->mCloseAfterSetup; })}},
      {"RequestAcceptImSession", {RequestId::REQUEST_ACCEPT_IM_SESSION}, Ctor::IdIntText,
       "_ZN22RequestAcceptImSessionC1EiiRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
       sizeof(RequestAcceptImSession),
       {F("sessionId", &RequestAcceptImSession::mSessionId),
        F("userAlias", &RequestAcceptImSession::mUserAlias)}},
      {"RequestCloseImSession",
       {RequestId::REQUEST_IM_CLOSE_SESSION, RequestId::REQUEST_REJECT_IM_SESSION}, Ctor::IdIntsText,
       "_ZN21RequestCloseImSessionC1EiiiRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
       sizeof(RequestCloseImSession),
       {F("sessionId", &RequestCloseImSession::mSessionId),
        F("reasonCause", &RequestCloseImSession::mReasonCause),
        F("reasonText", &RequestCloseImSession::mReasonText)}},
      {"RequestSendImMessage", {RequestId::REQUEST_IM_SENDMSG}, Ctor::ChatMessage,
       "_ZN20RequestSendImMessageC1EiiSt10unique_ptrI9ImMessageSt14default_deleteIS1_EE",
       sizeof(ChatMessage),
       {F("sessionId", &ChatMessage::mSessionId),
        A<ChatMessage>("messageId",
                       [](ChatMessage& r) -> std::string& { return r.mMessage->mMessageId; }),
        A<ChatMessage>("contentType",
                       [](ChatMessage& r) -> std::string& { return r.mMessage->mContentType; }),
        A<ChatMessage>("dateTime",
                       [](ChatMessage& r) -> std::string& { return r.mMessage->mDateTime; }),
        Disposition("disposition"),
        Body<ChatMessage>("body", [](ChatMessage& r) -> std::string& { return r.mMessage->mBody; })}},
      {"RequestSendImNotiStatus", {RequestId::REQUEST_IM_SEND_NOTI_STATUS}, Ctor::IdInts1,
       "_ZN23RequestSendImNotiStatusC1Eii", sizeof(Noti),
       {F("uaHandle", &Noti::mUaHandle), F("sessionId", &Noti::mSessionId),
        F("serviceType", &Noti::mServiceType), F("remoteUri", &Noti::mRemoteUri),
        F("messageId", &Noti::mMessageId), F("dateTime", &Noti::mDateTime),
        F("status", &Noti::mStatus), F("conversationId", &Noti::mConversationId),
        F("contributionId", &Noti::mContributionId)}},
      {"UpdateEvsSettingEnabled", {RequestId::REQUEST_UPDATE_EVS_SETTING_ENABLED}, Ctor::ById,
       "_ZN23UpdateEvsSettingEnabledC1Ei", sizeof(UpdateEvsSettingEnabled),
       {F("uaHandle", &UpdateEvsSettingEnabled::mUaHandle),
        F("enabled", &UpdateEvsSettingEnabled::mEnabled)}},
  };
  return table;
}

const RecordDef* Find(int reqId) {
  for (const RecordDef& d : Table())
    for (int id : d.requests)
      if (id == reqId) return &d;
  return nullptr;
}

constexpr const char* kPlainConstructor = "_ZN7ImsDataC1Ei";

// The documents handed to the library: a publication's document stays the host's, and the
// library may read it until the process ends.
std::vector<Presentity*>& KeptDocuments() {
  static std::vector<Presentity*>& kept = *new std::vector<Presentity*>;
  return kept;
}

// A presentity with one open service tuple, built by the library's own constructors; null when
// one of them is missing.
Presentity* NewPresentity(const SymbolLookup& lookup) {
  void* statusCtor = lookup("_ZN12ServiceTuple6StatusC1ERKNSt7__cxx1112basic_stringIcSt11char_"
                            "traitsIcESaIcEEE");
  void* tupleCtor = lookup("_ZN12ServiceTupleC1ERKNSt7__cxx1112basic_stringIcSt11char_traitsIcES"
                           "aIcEEES7_S7_S7_RNS_6StatusERSt6vectorIP7ElementSaISC_EESF_SF_SF_S7_");
  void* docCtor = lookup("_ZN10PresentityC1ERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE"
                         "ERSt6vectorIP11PersonTupleSaISA_EERS8_IP12ServiceTupleSaISF_EERS8_IP11"
                         "DeviceTupleSaISK_EERS8_IP7ElementSaISP_EES7_");
  if (!statusCtor || !tupleCtor || !docCtor) return nullptr;
  using S = const std::string&;
  using Elements = std::vector<Element*>;
  alignas(ServiceTuple::Status) unsigned char statusMemory[sizeof(ServiceTuple::Status)];
  reinterpret_cast<void (*)(void*, S)>(statusCtor)(statusMemory, "open");
  auto* status = reinterpret_cast<ServiceTuple::Status*>(statusMemory);
  Elements capabilities, contacts, extensions, notes;
  void* tuple = ::operator new(sizeof(ServiceTuple));
  reinterpret_cast<void (*)(void*, S, S, S, S, ServiceTuple::Status&, Elements&, Elements&,
                            Elements&, Elements&, S)>(tupleCtor)(
      tuple, "org.openmobilealliance:IM-session", "tuple-zel-1", "1.0", "", *status, capabilities,
      contacts, extensions, notes, "");
  status->~Status();  // through the library's virtual destructor
  std::vector<PersonTuple*> persons;
  std::vector<ServiceTuple*> services{static_cast<ServiceTuple*>(tuple)};
  std::vector<DeviceTuple*> devices;
  Elements docNotes;
  void* doc = ::operator new(sizeof(Presentity));
  reinterpret_cast<void (*)(void*, S, std::vector<PersonTuple*>&, std::vector<ServiceTuple*>&,
                            std::vector<DeviceTuple*>&, Elements&, S)>(docCtor)(
      doc, "", persons, services, devices, docNotes, "");
  KeptDocuments().push_back(static_cast<Presentity*>(doc));
  return static_cast<Presentity*>(doc);
}

}  // namespace

const char* RequestRecordType(int reqId) {
  const RecordDef* d = Find(reqId);
  return d ? d->type : nullptr;
}

bool ReadRequestRecordFields(const std::string& type, ImsData& record,
                             std::vector<RecordField>* out) {
  for (const RecordDef& d : Table()) {
    if (type != d.type) continue;
    for (const FieldDef& f : d.fields) f.get(record, *out);
    return true;
  }
  return false;
}

std::vector<std::string> RequestRecordFields(int reqId) {
  std::vector<std::string> names;
  if (const RecordDef* d = Find(reqId))
    for (const FieldDef& f : d->fields) names.push_back(f.name);
  return names;
}

ImsData* BuildRequestRecord(int reqId, const std::vector<std::pair<std::string, std::string>>& fields,
                            const SymbolLookup& lookup, std::string* error) {
  const RecordDef* d = Find(reqId);
  if (!d && !fields.empty()) {
    *error = "request " + std::to_string(reqId) + " carries a plain record: no field " +
             fields.begin()->first;
    return nullptr;
  }
  // Every field is checked before anything is built.
  if (d) {
    for (const auto& f : fields) {
      bool known = false;
      for (const FieldDef& def : d->fields) known = known || f.first == def.name;
      if (!known) {
        *error = std::string(d->type) + " has no field " + f.first;
        return nullptr;
      }
    }
  }
  const char* symbol = d ? d->symbol : kPlainConstructor;
  void* fn = lookup(symbol);
  if (!fn) {
    *error = std::string("the library lacks the constructor of ") + (d ? d->type : "ImsData");
    return nullptr;
  }
  void* memory = ::operator new(d ? d->size : sizeof(ImsData));
  ImsData* record = static_cast<ImsData*>(memory);
  switch (d ? d->kind : Ctor::ById) {
    case Ctor::ById:
      reinterpret_cast<void (*)(void*, int)>(fn)(memory, reqId);
      break;
    case Ctor::Default:
      reinterpret_cast<void (*)(void*)>(fn)(memory);
      record->SetId(reqId);
      break;
    case Ctor::UaProfile:
      ConstructUaProfile(fn, memory, reqId);
      break;
    case Ctor::IdInts1:
      reinterpret_cast<void (*)(void*, int, int)>(fn)(memory, reqId, -1);
      break;
    case Ctor::IdInts2:
      reinterpret_cast<void (*)(void*, int, int, int)>(fn)(memory, reqId, -1, 0);
      break;
    case Ctor::IdInts3:
      reinterpret_cast<void (*)(void*, int, int, int, int)>(fn)(memory, reqId, -1, 0, 0);
      break;
    case Ctor::CallSetup:
      CallConstructor<int, std::string, std::string, std::string, std::string, std::string, int,
                      int, int, int, std::unique_ptr<AdditionalContents>, std::string,
                      std::string, std::map<std::string, std::string>, std::string, std::string,
                      bool>(fn, memory, reqId);
      break;
    case Ctor::Subscribe:
      CallConstructor<int, std::string, std::vector<std::string>, bool, bool, bool, int>(
          fn, memory, reqId);
      break;
    case Ctor::IdIntText:
      reinterpret_cast<void (*)(void*, int, int, std::string const&)>(fn)(memory, reqId, -1,
                                                                           std::string());
      break;
    case Ctor::IdIntsText:
      reinterpret_cast<void (*)(void*, int, int, int, std::string const&)>(fn)(
          memory, reqId, -1, -1, std::string());
      break;
    case Ctor::Chat:
      reinterpret_cast<void (*)(void*, int, int, ImSessionParam*, std::unique_ptr<ImMessage>)>(fn)(
          memory, reqId, -1, new ImSessionParam, std::make_unique<ImMessage>());
      break;
    case Ctor::ChatMessage:
      reinterpret_cast<void (*)(void*, int, int, std::unique_ptr<ImMessage>)>(fn)(
          memory, reqId, -1, std::make_unique<ImMessage>());
      break;
    case Ctor::Publish:
    case Ctor::Unpublish: {
      Presentity* doc = d->kind == Ctor::Publish ? NewPresentity(lookup) : nullptr;
      if (d->kind == Ctor::Publish && !doc) {
        ::operator delete(memory);
        *error = "the library lacks the constructors of the presence document";
        return nullptr;
      }
      reinterpret_cast<void (*)(void*, int, int, Presentity*, int, std::string)>(fn)(
          memory, reqId, -1, doc, 0, std::string());
      break;
    }
  }
  if (!d) return record;
  for (const auto& f : fields) {
    for (const FieldDef& def : d->fields) {
      if (f.first != def.name) continue;
      if (!def.set(*record, f.second)) {
        *error = std::string(d->type) + " field " + f.first + ": bad value " + f.second;
        // Through the record's own deleting destructor.
        delete record;
        return nullptr;
      }
    }
  }
  return record;
}

}  // namespace imshost
