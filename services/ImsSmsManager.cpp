#include "services/ImsSmsManager.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <exception>

#include "media/AudioEventData.h"
#include "media/AudioInterface.h"
#include "media/AudioInterfaceFactory.h"
#include "msgcreator/MessageMsgCreator.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Contents.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/EventMessage.h"
#include "runtime/GeneralRespData.h"
#include "runtime/ImsException.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/RequestId.h"
#include "runtime/UnservedRequest.h"
#include "runtime/ZelIms.h"
#include "runtime/records/SmsRecords.h"
#include "runtime/siputil/SipUtil.h"
#include "rutil/BaseException.h"
#include "ua/ImsUserProfile.h"
#include "ua/TransactionUserHandler.h"
#include "ua/UserAgentManager.h"

namespace {

constexpr int kMnoDiz = 3;
constexpr int kMnoSpr = 8;
constexpr int kFeatureSmsIp = 4;
constexpr int kAcbTypeSms = 5;

std::string Text(const resip::Data& d) { return std::string(d.data(), d.size()); }

// The body's bytes as received.
std::string BodyBytes(const resip::SipMessage& msg) {
  const resip::HeaderFieldValue& raw = msg.getRawBody();
  if (raw.getBuffer() && raw.getLength() > 0) return std::string(raw.getBuffer(), raw.getLength());
  if (resip::Contents* contents = msg.getContents()) return Text(contents->getBodyData());
  return std::string();
}

std::string CallIdOf(const resip::SipMessage& msg) {
  return msg.exists(resip::h_CallId) ? Text(msg.header(resip::h_CallId).value()) : std::string();
}

}  // namespace

ImsSmsManager::ImsSmsManager(ZelIms* root)
    : BaseManager(root), mModem(AudioInterfaceFactory::GetAudioInterface("DROMO")) {}

ImsSmsManager::~ImsSmsManager() = default;

int ImsSmsManager::Initialize() {
  if (BaseManager::Initialize() != 0) return -1;
  if (mModem) mModem->RegisterForRrcConnectionEvent(this, EVENT_RRC_CONNECTION);
  return 0;
}

bool ImsSmsManager::HandleEvent(EventMessage& message) {
  Request* request = dynamic_cast<Request*>(message.GetPayload());
  switch (message.GetWhat()) {
    case TransactionUserHandler::EVENT_SIP_MESSAGE: {
      IMS_LOG(2, "IMSSMS-MGR: Receive SIP Message from N/W");
      std::unique_ptr<Object> payload = message.TakeOwnedPayload();
      std::unique_ptr<resip::SipMessage> msg = TransactionUserHandler::MoveSipMessage(payload);
      if (msg) ProcessSipMessage(msg.get());
      return true;
    }
    case EVENT_SEND_IMSSMS:
      try {
        DoSendImsSms(request);
      } catch (const ImsSmsManagerException& e) {
        IMS_LOG(1, "exception occured");
        IMS_LOG(1, "exception %s, %s, %d", e.GetMessage().c_str(), e.GetFunction().c_str(),
                e.GetLine());
        Request* failed = e.GetRequest();
        if (failed && failed->GetReqId() == RequestId::REQUEST_SENDMSG) {
          AnswerSendFailure(failed, e.GetCode(), e.GetMessage(), "");
        }
      } catch (const std::exception& e) {
        // Still answered: a send the host never hears of keeps its slot for ever.
        IMS_LOG(1, "unhandled exception occured");
        if (request) AnswerSendFailure(request, -1, "SMS not sent", "");
      }
      return true;
    case EVENT_SEND_IMSSMS_DONE:
      OnSendImsSmsDone(dynamic_cast<SendMessageResponse*>(message.GetPayload()));
      return true;
    case EVENT_SEND_RP_ACK_RESP:
      DoSendRpAckResp(request);
      return true;
    case EVENT_SEND_RECEIVED_SMS_RESP:
      DoReceiveSmsResp(request);
      return true;
    case EVENT_MSG_SET_MSGAPP_INFO_TO_SIP_UA:
      SetMsgAppInfoToSipUA(request);
      return true;
    case EVENT_RECEIVED_SMS_EXPIRED:
      if (auto* key = dynamic_cast<PairData<int, std::string>*>(message.GetPayload())) {
        OnReceivedExpired(key->GetValue().first, key->GetValue().second);
      }
      return true;
    case EVENT_INCOMING_IMSSMS: {
      IMS_LOG(2, "IMSSMS-MGR: EVENT_INCOMING_MESSAGE");
      std::unique_ptr<Object> payload = message.TakeOwnedPayload();
      OnIncomingImsSms(TransactionUserHandler::MoveSipMessage(payload));
      return true;
    }
    case EVENT_RRC_CONNECTION: {
      IMS_LOG(2, "IMSSMS-MGR: EVENT_RRC_CONNECTION");
      Object* payload = message.GetPayload() ? message.GetPayload() : message.GetOwnedPayload();
      OnRrcConnectionEvent(dynamic_cast<RrcConnectionData*>(payload));
      return true;
    }
    default:
      return BaseManager::HandleEvent(message);
  }
}

void ImsSmsManager::AnswerSendFailure(Request* request, int status, const std::string& reason,
                                      const std::string& callId) {
  if (!request) return;
  SendMessageResponse response(RequestId::REQUEST_SENDMSG, mLastHandle, status, reason, callId, -1,
                               "", "", "");
  OnResponse(request, &response);
}

int ImsSmsManager::DoSendImsSms(Request* request) {
  auto* data = request ? dynamic_cast<SendMessageData*>(request->GetData()) : nullptr;
  if (!data) {
    // Not a send the host could have meant: refused like any record without its fields.
    IMS_LOG(1, "%s: no message data", GetName());
    if (request && mRoot) {
      mRoot->OnResponse(request, static_cast<unsigned int>(-1), GeneralRespData::FAILURE,
                        GeneralRespData::REASON_REQUEST_FAILED);
    }
    return -1;
  }
  mLastHandle = data->mUaHandle;
  ImsUserProfile* profile = GetUserProfile(data->mUaHandle);
  if (!profile) {
    IMS_LOG(1, "imsUserProfile == NULL");
    throw ImsSmsManagerException("DoSendImsSms", __LINE__, "ProfileHandle NULL exception", -1,
                                 request);
  }
  resip::SipMessage msg;
  if (!profile->mMessageMsgCreator || profile->mMessageMsgCreator->MakeSmsMessage(&msg, data) != 0) {
    throw ImsSmsManagerException("DoSendImsSms", __LINE__, "SMS message could not be built", -1,
                                 request);
  }
  if (profile->mMno == kMnoDiz) {
    resip::Data wire;
    msg.encode(wire);
    if (wire.size() > kDizMaxSipSize) {
      throw ImsSmsManagerException("DoSendImsSms", __LINE__,
                                   "total size of the SIP message should not exceed 1300 bytes", -1,
                                   request);
    }
  }
  const bool barringHandOff =
      profile->IsKoreaOperator() || profile->mMno == 2 || profile->mMno == 34 || profile->mIsGcfMode;
  UserAgentManager* agents = mRoot ? mRoot->GetUserAgentManager() : nullptr;
  if (barringHandOff && !(agents && agents->IsWifi()) && mModem) mModem->SendACBInfo(kAcbTypeSms);
  const std::string callId = CallIdOf(msg);
  mPendingSends[callId] = request;
  SendSipToNW(msg);
  IMS_LOG(2, "IMSSMS-MGR: SentImsSms");
  return 0;
}

bool ImsSmsManager::ProcessSipMessage(resip::SipMessage* msg) {
  if (!msg || !msg->isResponse()) return false;
  int status = -1;
  std::string reason;
  std::string callId;
  try {
    callId = CallIdOf(*msg);
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: response unreadable: %s", GetName(), e.what());
    return false;
  }
  try {
    status = msg->header(resip::h_StatusLine).statusCode();
    reason = Text(msg->header(resip::h_StatusLine).reason());
  } catch (const resip::BaseException& e) {
    // Still the end of the send: answered as a failure without a status.
    IMS_LOG(1, "%s: response unreadable: %s", GetName(), e.what());
  }
  IMS_LOG(2, "%s: resip-status code(%d), reason(%s)", GetName(), status, reason.c_str());
  if (status == 100) {
    IMS_LOG(2, "IMSSMS-MGR: ignore 100 trying");
    return true;
  }
  if (status > 100 && status < 200) {
    // Only the final response ends a send.
    IMS_LOG(2, "IMSSMS-MGR: ignore provisional %d", status);
    return true;
  }
  if (status == 200) {
    IMS_LOG(2, "IMSSMS-MGR: It is 200 OK");
  } else if (status == 202) {
    IMS_LOG(2, "IMSSMS-MGR: It is 202 ACCEPT");
  } else if (status == 708) {
    IMS_LOG(2, "IMSSMS-MGR: 708 statusCode convert to 408");
    status = 408;
  } else {
    IMS_LOG(2, "IMSSMS-MGR: It is error case");
  }
  auto it = mPendingSends.find(callId);
  if (it == mPendingSends.end()) {
    IMS_LOG(1, "IMSSMS-MGR: send msg response, unknown Call-ID");
    return false;
  }
  // A final answer ends the send whatever its other headers hold: one that does not parse
  // reads as absent, a wait beyond an int as the longest one.
  const std::string unreadable =
      resiputils::UnreadableHeaders(*msg, resip::h_RetryAfter, resip::h_ContentType);
  if (!unreadable.empty()) IMS_LOG(1, "%s: unreadable %s taken as absent", GetName(), unreadable.c_str());
  int retryAfter = -1;
  if (const resip::UInt32Category* retry = resiputils::ReadHeader(*msg, resip::h_RetryAfter)) {
    retryAfter = static_cast<int>(std::min<unsigned int>(retry->value(), INT_MAX));
  }
  std::string body, type, subtype;
  std::string bytes;
  try {
    bytes = BodyBytes(*msg);
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: body unreadable: %s", GetName(), e.what());
  }
  if (!bytes.empty()) {
    body = std::string(bytes.c_str());
    if (const resip::Mime* contentType = resiputils::ContentTypeOf(*msg)) {
      type = Text(contentType->type());
      subtype = Text(contentType->subType());
    }
  }
  auto* result = new SendMessageResponse(it->second->GetReqId(), mLastHandle, status, reason,
                                         callId, retryAfter, body, type, subtype);
  SendEventMessage(CreateEventMessage(this, EVENT_SEND_IMSSMS_DONE, result, 0, true));
  return true;
}

int ImsSmsManager::OnSendImsSmsDone(SendMessageResponse* response) {
  if (!response) return -1;
  auto it = mPendingSends.find(response->mCallId);
  if (it == mPendingSends.end()) return -1;
  Request* request = it->second;
  mPendingSends.erase(it);
  OnResponse(request, response);
  ImsIpcSignalingInfo(2);
  return 0;
}

void ImsSmsManager::Store(const std::string& key, std::unique_ptr<resip::SipMessage> msg) {
  Received& entry = mReceived[key];
  entry.message = std::move(msg);
  entry.serial = ++mReceivedSerial;
  SendDelayedEventMessage(CreateEventMessage(this, EVENT_RECEIVED_SMS_EXPIRED,
                                             new PairData<int, std::string>(entry.serial, key), 0,
                                             true),
                          kHostAnswerMs);
}

int ImsSmsManager::OnIncomingImsSms(std::unique_ptr<resip::SipMessage> msg) {
  if (!msg || !msg->isRequest()) return -1;
  ImsUserProfile* profile = nullptr;
  try {
    UserAgentManager* agents = mRoot ? mRoot->GetUserAgentManager() : nullptr;
    profile = agents ? agents->GetUserProfile(msg->getSource(), "") : nullptr;
    if (!profile) {
      // Not for a user agent of ours: nothing to answer with, and nobody to tell.
      IMS_LOG(1, "%s: profile not found!", GetName());
      return -1;
    }
    if (profile->mMno == kMnoSpr && !profile->IsSupportFeature(kFeatureSmsIp)) {
      IMS_LOG(1, "SPR SMSIP is not Registered. reject with 488");
      resip::SipMessage response;
      if (profile->mMessageMsgCreator &&
          profile->mMessageMsgCreator->MakeSipResponse(&response, msg.get(), 488) == 0) {
        SendSipToNW(response);
      }
      return 0;
    }
    if (msg->method() != resip::MESSAGE) {
      IMS_LOG(1, "%s got not MESSAGE", GetName());
      return -1;
    }
    IMS_LOG(2, "%s got MESSAGE", GetName());
    std::string inReplyTo;
    if (msg->exists(resip::h_InReplyTo)) inReplyTo = Text(msg->header(resip::h_InReplyTo).value());
    std::string type, subtype;
    if (msg->exists(resip::h_ContentType)) {
      type = Text(msg->header(resip::h_ContentType).type());
      subtype = Text(msg->header(resip::h_ContentType).subType());
    }
    const std::string bytes = BodyBytes(*msg);
    const int length = static_cast<int>(bytes.size());
    if (!inReplyTo.empty() && subtype == "vnd.3gpp.sms") {
      IMS_LOG(2, "%s got send Message ack", GetName());
      mRpAckCounter = (mRpAckCounter + 1) % 10;
      std::string key = inReplyTo + " " + std::to_string(mRpAckCounter);
      IMS_LOG(2, "in-reply-to : %s", key.c_str());
      IMS_LOG(2, "Length of result code: %d", length);
      std::string hex = byte2hexString(bytes.data(), length);
      Store(key, std::move(msg));
      RpAckNoti noti(20003, key, hex, length, type, subtype);
      OnNotify(&noti);
      return 0;
    }
    IMS_LOG(2, "%s got a Message", GetName());
    std::string callId = CallIdOf(*msg);
    if (mReceived.count(callId) != 0) {
      IMS_LOG(1,
              "%s received incorrect SIP MESSAGE(another SIP MESSAGE with the same Call-ID=%s is "
              "now processing).",
              GetName(), callId.c_str());
      if (profile->mMessageMsgCreator) {
        IMS_LOG(1, "%s will send failure response and will ignore SIP MESSAGE.", GetName());
        resip::SipMessage response;
        if (profile->mMessageMsgCreator->MakeSipResponse(&response, msg.get(), 606) == 0) {
          SendSipToNW(response);
        }
      }
      return -1;
    }
    std::string hex = byte2hexString(bytes.data(), length);
    if (hex.compare(0, 2, "03") == 0) {
      IMS_LOG(2, "%s has no inReplyTo, but has RpAck", GetName());
      Store(callId, std::move(msg));
      RpAckNoti noti(20003, callId, hex, length, type, subtype);
      OnNotify(&noti);
      return 0;
    }
    std::string smsc;
    if (msg->exists(resip::h_PAssertedIdentities) && !msg->header(resip::h_PAssertedIdentities).empty()) {
      smsc = Text(msg->header(resip::h_PAssertedIdentities).front().uri().toString());
    } else if (msg->exists(resip::h_From)) {
      smsc = Text(msg->header(resip::h_From).uri().toString());
    }
    IMS_LOG(2, "%s: %s/%s", GetName(), type.c_str(), subtype.c_str());
    IMS_LOG(2, "smsNotiLength : %d", length);
    IMS_LOG(2, "callID : %s", callId.c_str());
    IMS_LOG(2, "smscUri : %s", ImsLogChecker(smsc).c_str());
    IMS_LOG(2, "uaHandler : %d", profile->mHandle);
    const int handle = profile->mHandle;
    Store(callId, std::move(msg));
    SmsReceiveNoti noti(20004, callId, hex, length, type, subtype, smsc, handle);
    OnNotify(&noti);
    return 0;
  } catch (const resip::BaseException& e) {
    // A MESSAGE whose headers do not parse is refused rather than left to retransmit.
    IMS_LOG(1, "%s: MESSAGE unreadable: %s", GetName(), e.what());
    resip::SipMessage response;
    if (msg && profile && profile->mMessageMsgCreator &&
        profile->mMessageMsgCreator->MakeSipResponse(&response, msg.get(), 400) == 0) {
      SendSipToNW(response);
    }
    return -1;
  }
}

bool ImsSmsManager::AnswerStored(const std::string& key, int handle, int code, bool endSignalling) {
  auto it = mReceived.find(key);
  if (it == mReceived.end()) {
    IMS_LOG(1, "%s: no stored MESSAGE for the key", GetName());
    return false;
  }
  ImsUserProfile* profile = GetUserProfile(handle);
  if (!profile || !profile->mMessageMsgCreator) {
    // Kept: the host may answer again with its handle, or the wait ends it.
    IMS_LOG(1, "%s: no profile for handle %d", GetName(), handle);
    return false;
  }
  std::unique_ptr<resip::SipMessage> stored = std::move(it->second.message);
  mReceived.erase(it);
  resip::SipMessage response;
  const int built = code == 200 ? profile->mMessageMsgCreator->Make200Ok(&response, stored.get())
                                : profile->mMessageMsgCreator->MakeSipResponse(&response, stored.get(), code);
  if (built != 0) {
    IMS_LOG(1, "%s: response %d not built", GetName(), code);
    return false;
  }
  SendSipToNW(response);
  if (endSignalling) ImsIpcSignalingInfo(2);
  return true;
}

int ImsSmsManager::DoSendRpAckResp(Request* request) {
  IMS_LOG(2, "%s", "DoSendRpAckResp");
  auto* data = request ? dynamic_cast<RpAckResponse*>(request->GetData()) : nullptr;
  const bool done = data && AnswerStored(data->mCallId, data->mUaHandle, 200, true);
  if (request && mRoot) {
    mRoot->OnResponse(request, 0u, done ? GeneralRespData::SUCCESS : GeneralRespData::FAILURE,
                      done ? GeneralRespData::REASON_NONE : GeneralRespData::REASON_REQUEST_FAILED);
  }
  return 0;
}

int ImsSmsManager::DoReceiveSmsResp(Request* request) {
  IMS_LOG(2, "%s", "DoReceiveSmsResp");
  auto* data = request ? dynamic_cast<SmsReceiveResponse*>(request->GetData()) : nullptr;
  const bool valid = data && data->mStatusCode >= 200 && data->mStatusCode <= 699;
  if (data && !valid) IMS_LOG(1, "%s: status %d refused", GetName(), data->mStatusCode);
  const bool done = valid && AnswerStored(data->mCallId, data->mUaHandle, data->mStatusCode, false);
  if (request && mRoot) {
    mRoot->OnResponse(request, 0u, done ? GeneralRespData::SUCCESS : GeneralRespData::FAILURE,
                      done ? GeneralRespData::REASON_NONE : GeneralRespData::REASON_REQUEST_FAILED);
  }
  return 0;
}

int ImsSmsManager::SetMsgAppInfoToSipUA(Request* request) {
  auto* data = request ? dynamic_cast<PrimitiveData<std::string>*>(request->GetData()) : nullptr;
  if (data) {
    IMS_LOG(2, "%s: %s", GetName(), data->GetValue().c_str());
    mMsgAppInfo = data->GetValue();
  }
  if (request && mRoot) {
    mRoot->OnResponse(request, static_cast<unsigned int>(-1),
                      data ? GeneralRespData::SUCCESS : GeneralRespData::FAILURE,
                      data ? GeneralRespData::REASON_NONE : GeneralRespData::REASON_REQUEST_FAILED);
  }
  return 0;
}

void ImsSmsManager::OnReceivedExpired(int serial, const std::string& key) {
  auto it = mReceived.find(key);
  // A MESSAGE stored under the key since has its own wait.
  if (it == mReceived.end() || it->second.serial != serial) return;
  IMS_LOG(1, "%s: no answer from the host in time, 408", GetName());
  std::unique_ptr<resip::SipMessage> stored = std::move(it->second.message);
  mReceived.erase(it);
  UserAgentManager* agents = mRoot ? mRoot->GetUserAgentManager() : nullptr;
  ImsUserProfile* profile = agents && stored ? agents->GetUserProfile(stored->getSource(), "") : nullptr;
  resip::SipMessage response;
  if (profile && profile->mMessageMsgCreator &&
      profile->mMessageMsgCreator->MakeSipResponse(&response, stored.get(), 408) == 0) {
    SendSipToNW(response);
  }
}

void ImsSmsManager::OnRrcConnectionEvent(RrcConnectionData* data) {
  if (!data || (data->mState != 1 && data->mState != 2)) return;
  ImsUserProfile* profile = GetUserProfile(mLastHandle);
  if (!profile || profile->mMno != kMnoDiz) return;
  DoAbandonClientTransaction(nullptr);
  // The abandoned MESSAGEs will get no response: their sends end as timed out.
  std::map<std::string, Request*> abandoned;
  abandoned.swap(mPendingSends);
  for (auto& entry : abandoned) {
    AnswerSendFailure(entry.second, 408, "Request Timeout", entry.first);
  }
  if (!abandoned.empty()) ImsIpcSignalingInfo(2);
}

std::string ImsSmsManager::byte2hexString(const char* data, int length) {
  if (!data || length < 1) return std::string();
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(static_cast<size_t>(length) * 2);
  for (int i = 0; i < length; ++i) {
    const unsigned char b = static_cast<unsigned char>(data[i]);
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}
