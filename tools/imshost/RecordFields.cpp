#include "tools/imshost/RecordFields.h"

#include "tools/imshost/FieldText.h"
#include "tools/imshost/RequestRecords.h"

#include <functional>
#include <list>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/GeneralRespData.h"
#include "runtime/PayloadData.h"
#include "runtime/records/CallRecords.h"
#include "runtime/records/PresenceInfoRecords.h"
#include "runtime/records/PresenceRecords.h"
#include "runtime/records/RegiRecords.h"
#include "runtime/records/SmsRecords.h"
#include "runtime/records/SystemRecords.h"
#include "runtime/records/XdmRecords.h"

namespace imshost {

namespace {

using fieldtext::Out;
using fieldtext::Put;

template <typename T>
using FieldReader = std::function<void(T&, Out&)>;

template <typename T, typename M>
FieldReader<T> F(const char* name, M T::*member) {
  return [name, member](T& r, Out& out) { Put(out, name, r.*member); };
}

struct TypeReader {
  const char* type;
  std::function<void(ImsData&, Out&)> read;
};

template <typename T>
TypeReader Reads(const char* type, std::vector<FieldReader<T>> fields) {
  return TypeReader{type, [fields](ImsData& r, Out& out) {
                      for (const auto& f : fields) f(static_cast<T&>(r), out);
                    }};
}

template <typename G>
std::vector<FieldReader<G>> GeneralFields() {
  return {F("value", &G::mValue), F("result", &G::mResult), F("reason", &G::mReason),
          F("text", &G::mText), F("extra", &G::mExtra)};
}

// Responses and notifications the library lends to the host. Credentials (an AKA answer)
// and key dumps are left out on purpose.
const std::vector<TypeReader>& Table() {
  // Never destroyed: the library's threads may still report while the process exits.
  static const std::vector<TypeReader>& table = *new std::vector<TypeReader>{
      Reads<GeneralRespData>("GeneralRespData", GeneralFields<GeneralRespData>()),
      Reads<CallRespData>("CallRespData",
                          {F("uaHandle", &CallRespData::mUaHandle),
                           F("sessionId", &CallRespData::mSessionId),
                           F("result", &CallRespData::mResult), F("reason", &CallRespData::mReason),
                           F("callId", &CallRespData::mCallId)}),
      Reads<GeneralNotifyData>("GeneralNotifyData", GeneralFields<GeneralNotifyData>()),
      Reads<CallStatus>("CallStatus",
                        {F("uaHandle", &CallStatus::mUaHandle), F("sessionId", &CallStatus::mSessionId),
                         F("callType", &CallStatus::mCallType),
                         F("callStatus", &CallStatus::mCallStatus),
                         F("statusCode", &CallStatus::mStatusCode),
                         F("reasonText", &CallStatus::mReasonText),
                         F("peerInfo", &CallStatus::mPeerInfo)}),
      Reads<IncomingCall>("IncomingCall",
                          {F("uaHandle", &IncomingCall::mUaHandle),
                           F("sessionId", &IncomingCall::mSessionId),
                           F("callType", &IncomingCall::mCallType),
                           F("peerUri", &IncomingCall::mPeerUri),
                           F("displayName", &IncomingCall::mDisplayName),
                           F("callId", &IncomingCall::mCallId)}),
      Reads<PresencePublishStatus>(
          "PresencePublishStatus",
          {F("handle", &PresencePublishStatus::mHandle), F("result", &PresencePublishStatus::mResult),
           F("statusCode", &PresencePublishStatus::mStatusCode),
           F("reason", &PresencePublishStatus::mReason), F("etag", &PresencePublishStatus::mETag),
           F("refresh", &PresencePublishStatus::mRefreshTime),
           F("isRefresh", &PresencePublishStatus::mIsRefresh)}),
      Reads<PresenceSubscribeStatus>(
          "PresenceSubscribeStatus",
          {F("uaHandle", &PresenceSubscribeStatus::mUaHandle),
           F("success", &PresenceSubscribeStatus::mSuccess),
           F("statusCode", &PresenceSubscribeStatus::mStatusCode),
           F("reason", &PresenceSubscribeStatus::mReason),
           F("subscriptionId", &PresenceSubscribeStatus::mSubscriptionId)}),
      // Each contact as c<N>.uri, c<N>.state and its services' basic states in order.
      Reads<NewPresenceInfo>(
          "NewPresenceInfo",
          {F("uaHandle", &NewPresenceInfo::mUaHandle),
           F("subscriptionId", &NewPresenceInfo::mSubscriptionId),
           [](NewPresenceInfo& r, Out& out) { Put(out, "count", r.mContacts.size()); },
           [](NewPresenceInfo& r, Out& out) {
             for (size_t i = 0; i < r.mContacts.size(); ++i) {
               const ContactInfo* c = r.mContacts[i].get();
               if (!c) continue;
               const std::string at = "c" + std::to_string(i) + ".";
               std::vector<std::string> basic;
               for (const auto& service : c->mServices)
                 if (service) basic.push_back(service->mBasicStatus);
               out.push_back(RecordField{at + "uri", c->mUri, true});
               out.push_back(RecordField{at + "state", c->mState, true});
               fieldtext::PutList(out, "", basic);
               out.back().name = at + "basic";
             }
           }}),
      Reads<PairData<int, int>>(
          "PairData<int, int>",
          {[](PairData<int, int>& r, Out& out) { Put(out, "first", r.GetValue().first); },
           [](PairData<int, int>& r, Out& out) { Put(out, "second", r.GetValue().second); }}),
      Reads<PrimitiveData<int>>(
          "PrimitiveData<int>",
          {[](PrimitiveData<int>& r, Out& out) { Put(out, "value", r.GetValue()); }}),
      Reads<RegiStatus>("RegiStatus",
                        {F("uaHandle", &RegiStatus::mUaHandle), F("impus", &RegiStatus::mImpuList),
                         F("regiType", &RegiStatus::mRegiType), F("list", &RegiStatus::mList),
                         F("statusCode", &RegiStatus::mStatusCode), F("reason", &RegiStatus::mReason),
                         F("retryAfter", &RegiStatus::mRetryAfter), F("value", &RegiStatus::mValue)}),
      Reads<RegiAuth>("RegiAuth", {F("receiver", &RegiAuth::mRecvManager), F("handle", &RegiAuth::mHandle),
                                   F("challenge", &RegiAuth::mChallenge)}),
      Reads<RegImpu>("RegImpu", {F("impu", &RegImpu::mImpu), F("uaHandle", &RegImpu::mUaHandle)}),
      Reads<RegContact>("RegContact",
                        {F("uri", &RegContact::mUri), F("displayName", &RegContact::mDisplayName),
                         F("state", &RegContact::mState), F("event", &RegContact::mEvent),
                         F("text", &RegContact::mText)}),
      Reads<SubscribeStatus>("SubscribeStatus",
                             {F("value", &SubscribeStatus::mValue),
                              F("statusCode", &SubscribeStatus::mStatusCode),
                              F("text", &SubscribeStatus::mText)}),
      Reads<SendMessageResponse>(
          "SendMessageResponse",
          {F("uaHandle", &SendMessageResponse::mUaHandle),
           F("statusCode", &SendMessageResponse::mStatusCode),
           F("reason", &SendMessageResponse::mReason), F("callId", &SendMessageResponse::mCallId),
           F("retryAfter", &SendMessageResponse::mRetryAfter), F("body", &SendMessageResponse::mBody),
           F("contentType", &SendMessageResponse::mContentType),
           F("contentSubType", &SendMessageResponse::mContentSubType)}),
      Reads<SmsReceiveNoti>("SmsReceiveNoti",
                            {F("callId", &SmsReceiveNoti::mCallId), F("pdu", &SmsReceiveNoti::mPdu),
                             F("contentType", &SmsReceiveNoti::mContentType),
                             F("contentSubType", &SmsReceiveNoti::mContentSubType),
                             F("length", &SmsReceiveNoti::mLength), F("smsc", &SmsReceiveNoti::mSmsc),
                             F("uaHandle", &SmsReceiveNoti::mUaHandle)}),
      Reads<RpAckNoti>("RpAckNoti", {F("callId", &RpAckNoti::mCallId), F("pdu", &RpAckNoti::mPdu),
                                     F("length", &RpAckNoti::mLength),
                                     F("contentType", &RpAckNoti::mContentType),
                                     F("contentSubType", &RpAckNoti::mContentSubType)}),
      Reads<SipMessageData>("SipMessageData",
                            {F("value", &SipMessageData::mValue),
                             F("direction", &SipMessageData::mDirection),
                             F("origin", &SipMessageData::mOrigin),
                             F("message", &SipMessageData::mMessage),
                             F("smsHex", &SipMessageData::mSmsHex)}),
      Reads<AlarmData>("AlarmData", {F("alarmId", &AlarmData::mAlarmId), F("name", &AlarmData::mName),
                                     F("delay", &AlarmData::mDelay)}),
      Reads<DnsResponse>("DnsResponse", {F("host", &DnsResponse::mHost),
                                         F("addresses", &DnsResponse::mAddresses),
                                         F("port", &DnsResponse::mPort),
                                         F("handle", &DnsResponse::mHandle)}),
      Reads<SendSipResponse>("SendSipResponse", {F("uaHandle", &SendSipResponse::mUaHandle),
                                                 F("text", &SendSipResponse::mText),
                                                 F("result", &SendSipResponse::mResult)}),
      Reads<XCapMessageData>("XCapMessageData", {F("value", &XCapMessageData::mValue),
                                                 F("direction", &XCapMessageData::mDirection),
                                                 F("message", &XCapMessageData::mMessage)}),
      Reads<XdmGeneralResponse>(
          "XdmGeneralResponse",
          {F("handle", &XdmGeneralResponse::mHandle), F("success", &XdmGeneralResponse::mSuccess),
           F("text", &XdmGeneralResponse::mText), F("pairs", &XdmGeneralResponse::mPairs),
           F("number", &XdmGeneralResponse::mNumber), F("text2", &XdmGeneralResponse::mText2),
           F("text3", &XdmGeneralResponse::mText3)}),
  };
  return table;
}

}  // namespace

bool ReadRecordFields(const std::string& type, ImsData& record, std::vector<RecordField>* out) {
  for (const TypeReader& reader : Table()) {
    if (type != reader.type) continue;
    reader.read(record, *out);
    return true;
  }
  return ReadRequestRecordFields(type, record, out);
}

std::string FormatFields(const std::vector<RecordField>& fields) {
  std::string line;
  for (const RecordField& f : fields) {
    line += " " + f.name + "=";
    if (!f.text) {
      line += f.value;
      continue;
    }
    line += '"';
    for (char c : f.value) {
      switch (c) {
        case '"': line += "\\\""; break;
        case '\\': line += "\\\\"; break;
        case '\r': line += "\\r"; break;
        case '\n': line += "\\n"; break;
        case '\t': line += "\\t"; break;
        default: line += c;
      }
    }
    line += '"';
  }
  return line;
}

}  // namespace imshost
