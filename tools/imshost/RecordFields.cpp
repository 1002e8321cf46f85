#include "tools/imshost/RecordFields.h"

#include "tools/imshost/FieldText.h"
#include "tools/imshost/RequestRecords.h"

#include <functional>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "messaging/ImSessionRecords.h"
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
  return [name, member](T& r, Out& out) {
    if constexpr (std::is_same_v<M, std::string>) {
      if ((r.*member).size() > kLongestText) {
        out.push_back(RecordField{name, std::string(), true, &(r.*member)});
        return;
      }
    }
    Put(out, name, r.*member);
  };
}

// A messaging outcome as result and reason.
template <typename T>
FieldReader<T> Outcome(ImError T::*member) {
  return [member](T& r, Out& out) {
    Put(out, "result", (r.*member).mType);
    Put(out, "reason", (r.*member).mCode);
  };
}

// A received message's body: shown only as set or empty, with its length.
FieldReader<NotifyImMessageReceived> ReceivedBody() {
  return [](NotifyImMessageReceived& r, Out& out) {
    const std::string body = r.mMessage ? r.mMessage->mBody : std::string();
    Put(out, "body", std::string(body.empty() ? "" : "***"));
    Put(out, "bodyLength", body.size());
  };
}

// A text of the chat message a record carries, empty without one.
template <typename T>
FieldReader<T> MessageText(const char* name, std::string ImMessage::*member) {
  return [name, member](T& r, Out& out) {
    Put(out, name, r.mMessage ? (*r.mMessage).*member : std::string());
  };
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
      // Chat answers and notifications.
      Reads<StartSessionResponse>("StartSessionResponse",
                                  {F("sessionId", &StartSessionResponse::mSessionId),
                                   Outcome(&StartSessionResponse::mError),
                                   F("sessionKey", &StartSessionResponse::mSessionKey)}),
      Reads<CloseSessionResponse>("CloseSessionResponse",
                                  {F("sessionId", &CloseSessionResponse::mSessionId),
                                   F("result", &CloseSessionResponse::mResult),
                                   F("reason", &CloseSessionResponse::mReason)}),
      Reads<ResponseSendImMessage>("ResponseSendImMessage",
                                   {F("sessionId", &ResponseSendImMessage::mSessionId),
                                    F("messageId", &ResponseSendImMessage::mMessageId),
                                    Outcome(&ResponseSendImMessage::mError)}),
      Reads<SendImSlmMessageResponse>("SendImSlmMessageResponse",
                                      {F("messageId", &SendImSlmMessageResponse::mMessageId),
                                       Outcome(&SendImSlmMessageResponse::mError)}),
      Reads<SessionStartedNotify>(
          "SessionStartedNotify",
          {F("sessionId", &SessionStartedNotify::mSessionId), Outcome(&SessionStartedNotify::mError),
           [](SessionStartedNotify& r, Out& out) { Put(out, "retryAfter", r.mRetry.mRetryAfter); },
           [](SessionStartedNotify& r, Out& out) { Put(out, "warningCode", r.mWarning.mCode); },
           [](SessionStartedNotify& r, Out& out) { Put(out, "warningText", r.mWarning.mText); }}),
      Reads<SessionEstablishedNotify>("SessionEstablishedNotify",
                                      {F("sessionId", &SessionEstablishedNotify::mSessionId),
                                       Outcome(&SessionEstablishedNotify::mError),
                                       F("acceptTypes", &SessionEstablishedNotify::mAcceptTypes)}),
      Reads<SessionClosedNotify>(
          "SessionClosedNotify",
          {F("sessionId", &SessionClosedNotify::mSessionId), Outcome(&SessionClosedNotify::mError),
           [](SessionClosedNotify& r, Out& out) { Put(out, "cause", r.mReason.mCause); },
           [](SessionClosedNotify& r, Out& out) { Put(out, "reasonText", r.mReason.mText); }}),
      // The parameters are the chat's own, lent for the call.
      Reads<IncomingImChatNotification>(
          "IncomingImChatNotification",
          {F("sessionId", &IncomingImChatNotification::mSessionId),
           [](IncomingImChatNotification& r, Out& out) {
             const ImSessionParam empty;
             const ImSessionParam& p = r.mParam ? *r.mParam : empty;
             Put(out, "peer", p.mStr4);
             Put(out, "recipients", p.mRecipients);
             Put(out, "alias", p.mAlias);
             Put(out, "subject", p.mSubject);
             Put(out, "group", p.mGroupFlag);
             Put(out, "contributionId", p.mContributionId);
             Put(out, "conversationId", p.mConversationId);
           },
           F("msrpHost", &IncomingImChatNotification::mRemoteMsrpAddress),
           F("deferred", &IncomingImChatNotification::mFlag1),
           F("storeAndForward", &IncomingImChatNotification::mFlag2)}),
      Reads<NotifyImMessageReceived>(
          "NotifyImMessageReceived",
          {F("sessionId", &NotifyImMessageReceived::mSessionId),
           MessageText<NotifyImMessageReceived>("from", &ImMessage::mFrom),
           MessageText<NotifyImMessageReceived>("contentType", &ImMessage::mContentType),
           MessageText<NotifyImMessageReceived>("messageId", &ImMessage::mMessageId),
           MessageText<NotifyImMessageReceived>("dateTime", &ImMessage::mDateTime),
           [](NotifyImMessageReceived& r, Out& out) {
             std::string disposition;
             if (r.mMessage) {
               auto it = r.mMessage->mHeaders.find("imdn.disposition-notification");
               if (it != r.mMessage->mHeaders.end()) disposition = it->second;
             }
             Put(out, "disposition", disposition);
           },
           ReceivedBody()}),
      Reads<NotifyImNotificationReceived>(
          "NotifyImNotificationReceived",
          {F("sessionId", &NotifyImNotificationReceived::mSessionId),
           F("sender", &NotifyImNotificationReceived::mSender),
           [](NotifyImNotificationReceived& r, Out& out) { Put(out, "messageId", r.mImdn.mMessageId); },
           [](NotifyImNotificationReceived& r, Out& out) { Put(out, "dateTime", r.mImdn.mDateTime); },
           [](NotifyImNotificationReceived& r, Out& out) {
             std::vector<int> statuses(r.mImdn.mStatuses.begin(), r.mImdn.mStatuses.end());
             Put(out, "statuses", statuses);
           }}),
      Reads<NotifyImMessageReportReceived>(
          "NotifyImMessageReportReceived",
          {F("sessionId", &NotifyImMessageReportReceived::mSessionId),
           F("imdnId", &NotifyImMessageReportReceived::mImdnId),
           F("kind", &NotifyImMessageReportReceived::mKind),
           F("status", &NotifyImMessageReportReceived::mStatus),
           F("isChatMessage", &NotifyImMessageReportReceived::mIsChatMessage)}),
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

namespace {

bool Escaped(char c) { return c == '"' || c == '\\' || c == '\r' || c == '\n' || c == '\t'; }

}  // namespace

std::string FormatFields(const std::vector<RecordField>& fields) {
  // Sized first: a text of megabytes grown by doubling would be held twice over.
  size_t size = 256;
  for (const RecordField& f : fields) {
    const std::string_view v = std::string_view(f.Value()).substr(0, kLongestText);
    size += f.name.size() + v.size() + 40;
    if (f.text)
      for (char c : v) size += Escaped(c);
  }
  std::string line;
  line.reserve(size);
  for (const RecordField& f : fields) {
    line += ' ';
    line += f.name;
    line += '=';
    if (!f.text) {
      line += f.value;
      continue;
    }
    line += '"';
    const std::string& whole = f.Value();
    for (char c : std::string_view(whole).substr(0, kLongestText)) {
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
    if (whole.size() > kLongestText)
      line += "(cut from " + std::to_string(whole.size()) + " bytes)";
  }
  return line;
}

}  // namespace imshost
