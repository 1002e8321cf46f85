#include "presence/SubscribeState.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <list>
#include <utility>

#include "call/CallManager.h"
#include "call/CallSession.h"
#include "messaging/IMSession.h"
#include "msgcreator/SubscribeMsgCreator.h"
#include "registration/RegistrationSession.h"
#include "resip/stack/HeaderFieldValue.h"
#include "resip/stack/HeaderFieldValueList.h"
#include "resip/stack/HeaderTypes.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/StatusLine.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/EventMessage.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/StringUtil.h"
#include "call/CallDialog.h"
#include "runtime/ZelIms.h"
#include "runtime/records/CallRecords.h"
#include "runtime/records/MessagingRecords.h"
#include "runtime/records/PresenceRecords.h"
#include "runtime/records/RegiRecords.h"
#include "ua/BaseManager.h"
#include "ua/ImsUserProfile.h"
#include "xml/XMLNode.h"
#include "xml/XMLReader.h"

namespace {

constexpr int kNotifyRegStatus = 10013;
constexpr int kNotifyDialogStatus = 20008;
// Large enough for any expiry, small enough that seconds x 1000 stays in range.
constexpr int64_t kMaxSeconds = int64_t{1} << 40;

std::string Text(const resip::Data& d) { return std::string(d.data(), d.size()); }

std::string Reason(resip::SipMessage* msg) {
  try {
    return Text(msg->header(resip::h_StatusLine).reason());
  } catch (const std::exception&) {
    return "";
  }
}

int StatusCode(resip::SipMessage* msg) {
  try {
    return msg->header(resip::h_StatusLine).responseCode();
  } catch (const std::exception&) {
    return 0;
  }
}

std::string RemoveChars(std::string text, const std::string& chars) {
  text.erase(std::remove_if(text.begin(), text.end(),
                            [&](char c) { return chars.find(c) != std::string::npos; }),
             text.end());
  return text;
}

const XMLNode* FirstChild(const XMLNode& node, const std::string& name) {
  auto it = node.children.find(name);
  if (it == node.children.end() || it->second.empty()) return nullptr;
  return &it->second.front();
}

std::string ChildText(const XMLNode& node, const std::string& name) {
  const XMLNode* child = FirstChild(node, name);
  return child ? child->value : std::string();
}

}  // namespace

SubscribeState::SubscribeState() = default;

SubscribeState::~SubscribeState() = default;

void SubscribeState::SetSession(SubscribeSession* session) {
  mSession = session;
  mUserProfile = session ? session->GetUserProfile() : nullptr;
  mHandle = session ? session->GetHandle() : -1;
  mType = session ? session->GetType() : -1;
}

int SubscribeState::TransitionTo(int key) {
  return mSession ? mSession->StateMachine::TransitionTo(key) : -1;
}

int SubscribeState::Mno() const { return mUserProfile ? static_cast<int>(mUserProfile->mMno) : 0; }

bool SubscribeState::TakeRetry() {
  if (mRetryCount < mRetryLimit - 1) {
    ++mRetryCount;
    return true;
  }
  mRetryCount = 0;
  return false;
}

// ---- numbers read from the network ----

int64_t SubscribeState::ParseSeconds(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  int64_t value = 0;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    value = value * 10 + (text[i] - '0');
    if (value > kMaxSeconds) value = kMaxSeconds;
  }
  if (digits == 0) return -1;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // A comment or parameters may follow the number (Retry-After: 30 (busy);duration=60).
  if (i < text.size() && text[i] != ';' && text[i] != '(') return -1;
  return value;
}

int64_t SubscribeState::ReadSeconds(const resip::SipMessage& msg, int headerType) {
  const resip::HeaderFieldValueList* values =
      msg.getRawHeader(static_cast<resip::Headers::Type>(headerType));
  if (!values || values->empty() || !values->front()) return -1;
  const resip::HeaderFieldValue* value = values->front();
  if (!value->getBuffer()) return -1;
  return ParseSeconds(std::string(value->getBuffer(), value->getLength()));
}

long long SubscribeState::ToDelayMs(int64_t seconds) {
  if (seconds <= 0) return 0;
  // The alarms take an int of milliseconds.
  if (seconds >= INT_MAX / 1000) return INT_MAX;
  return static_cast<long long>(seconds) * 1000;
}

// ---- sending ----

void SubscribeState::SendSipMsg(const resip::SipMessage& msg) {
  if (!mSession) return;
  const int mno = Mno();
  bool subscribe = false;
  try {
    subscribe = msg.exists(resip::h_CSeq) && msg.header(resip::h_CSeq).method() == resip::SUBSCRIBE;
  } catch (const std::exception&) {
  }
  if (subscribe && mUserProfile && (mUserProfile->IsKoreaOperator() || mno == 2 || mno == 34)) {
    mSession->CheckACBBeforeSend(static_cast<SIP_INFO_ACB_TYPE>(2));
  }
  mSession->BaseSession::SendSipMsg(msg);
}

int SubscribeState::TrySubscribe(const EventMessage& event) {
  IMS_LOG(2, "%s: %s()", GetName(), "TrySubscribe");
  Request* request = dynamic_cast<Request*>(event.GetPayload());
  const bool hostRequest = mType == SubscribeSession::TYPE_PRESENCE ||
                           mType == SubscribeSession::TYPE_GROUP_LIST ||
                           mType == SubscribeSession::TYPE_GROUP_INFO;
  if (!mSession || !mUserProfile || !mUserProfile->mSubscribeMsgCreator) {
    // No user agent to subscribe for: the host's request is still answered, so its slot
    // comes back.
    if (mSession && hostRequest && request) {
      GeneralRespData answer(mHandle, GeneralRespData::FAILURE,
                             GeneralRespData::REASON_REQUEST_FAILED);
      mSession->OnResponse(request, &answer);
    }
    return -1;
  }
  SubscribeMsgCreator* creator = mUserProfile->mSubscribeMsgCreator;
  auto msg = std::make_unique<resip::SipMessage>();
  ImsData* record = request ? request->GetData() : nullptr;
  int built = -1;
  switch (mType) {
    case SubscribeSession::TYPE_REG:
      built = creator->MakeSubscribe(msg.get(), "reg", "application", "reginfo+xml");
      if (Mno() == 34 && mSession->mExpires != 0) {
        IMS_LOG(2, "%s: setting expires kdddi %d", GetName(), static_cast<int>(mSession->mExpires));
        built = creator->MakeSubscribe(msg.get(), "reg", "application", "reginfo+xml",
                                       mSession->mExpires);
      }
      break;
    case SubscribeSession::TYPE_CALL_CONFERENCE:
      return TryConfSubscribe(event);
    case SubscribeSession::TYPE_PRESENCE:
      built = creator->MakeSubscribe(msg.get(), dynamic_cast<PresenceSubscribeData*>(record));
      break;
    case SubscribeSession::TYPE_DIALOG:
      built = creator->MakeSubscribe(msg.get(), "dialog", "application", "dialog-info+xml");
      break;
    case SubscribeSession::TYPE_GROUP_CHAT_CONFERENCE:
      built = creator->MakeSubscribe(msg.get(),
                                     dynamic_cast<ImConferenceSubscribeData*>(event.GetPayload()));
      break;
    case SubscribeSession::TYPE_GROUP_LIST:
      built = creator->MakeSubscribe(msg.get(), dynamic_cast<GroupListSubscribeData*>(record));
      break;
    case SubscribeSession::TYPE_GROUP_INFO:
      built = creator->MakeSubscribe(msg.get(), dynamic_cast<GroupInfoSubscribeData*>(record));
      break;
    default:
      break;
  }
  if (hostRequest && request) {
    GeneralRespData answer(mHandle, built == 0 ? GeneralRespData::SUCCESS : GeneralRespData::FAILURE,
                           built == 0 ? GeneralRespData::REASON_NONE
                                      : GeneralRespData::REASON_REQUEST_FAILED);
    mSession->OnResponse(request, &answer);
  }
  if (built != 0) {
    // Nothing to send: the subscription cannot start and stays where it is.
    IMS_LOG(1, "%s: %s() no SUBSCRIBE built", GetName(), "TrySubscribe");
    return 0;
  }
  // A NOTIFY that overtakes the 2xx carries the SUBSCRIBE's From tag as its To tag.
  BaseDialog seed;
  seed.SetCallId(msg->header(resip::h_CallId));
  if (msg->header(resip::h_From).exists(resip::p_tag)) {
    seed.SetRemoteTag(msg->header(resip::h_From).param(resip::p_tag));
  }
  mSession->UnRegisterDialogHandler(&mSession->mDialog);
  mSession->mDialog = seed;
  mSession->RegisterDialogHandler(&mSession->mDialog);
  SendSipMsg(*msg);
  mSession->SetLastSipMsg(std::move(msg));
  TransitionTo(SubscribeSession::STATE_CONNECTING);
  return 0;
}

int SubscribeState::TryConfSubscribe(const EventMessage& event) {
  auto* data = dynamic_cast<ConfSubscribeData*>(event.GetPayload());
  if (!mSession || !mUserProfile || !mUserProfile->mSubscribeMsgCreator || !data) {
    IMS_LOG(1, "%s: %s() no conference data", GetName(), "TryConfSubscribe");
    return -1;
  }
  mSession->mCallDialog = data->mDialog;
  mSession->mInDialog = data->mInDialog;
  data->mStr.clear();
  if (Mno() == 2) {
    CallManager* calls = mSession->GetRoot() ? mSession->GetRoot()->GetCallManager() : nullptr;
    CallSession* conf = calls ? calls->GetConfSession() : nullptr;
    if (conf) data->mStr = conf->GetOrigUri();
  }
  auto msg = std::make_unique<resip::SipMessage>();
  if (mUserProfile->mSubscribeMsgCreator->MakeSubscribe(msg.get(), data) != 0) {
    IMS_LOG(1, "%s: %s() no SUBSCRIBE built", GetName(), "TryConfSubscribe");
    return 0;
  }
  BaseDialog seed;
  if (mSession->mInDialog && mSession->mCallDialog) {
    BaseDialog* call = mSession->mCallDialog;
    seed.SetCallId(call->GetCallId());
    seed.SetRemoteTag(call->GetRemoteTag());
    seed.SetLocalCSeq(call->GetLocalCSeq());
    while (seed.GetRSeq() < call->GetRSeq()) seed.IncreaseRSeq();
    seed.SetRemoteCSeq(call->GetRemoteCSeq());
  } else {
    seed.SetCallId(msg->header(resip::h_CallId));
    if (msg->header(resip::h_From).exists(resip::p_tag)) {
      seed.SetRemoteTag(msg->header(resip::h_From).param(resip::p_tag));
    }
  }
  mSession->UnRegisterDialogHandler(&mSession->mDialog);
  mSession->mDialog = seed;
  mSession->RegisterDialogHandler(&mSession->mDialog);
  if (mSession->mInDialog && mSession->mCallDialog) {
    // The call dialog's numbering now counts this SUBSCRIBE: its refresh and the call's next
    // request take the numbers after it.
    const uint32_t used = msg->header(resip::h_CSeq).sequence();
    if (used > mSession->mCallDialog->GetLocalCSeq()) mSession->mCallDialog->SetLocalCSeq(used);
  }
  SendSipMsg(*msg);
  mSession->SetLastSipMsg(std::move(msg));
  TransitionTo(SubscribeSession::STATE_CONNECTING);
  return 0;
}

bool SubscribeState::SendUnSubscribe() {
  if (!mSession || !mUserProfile || !mUserProfile->mSubscribeMsgCreator) return false;
  auto* last = const_cast<resip::SipMessage*>(mSession->GetLastSipMsg());
  int cseq = 0;
  if (mType == SubscribeSession::TYPE_CALL_CONFERENCE && mSession->mInDialog &&
      mSession->mCallDialog) {
    // The SUBSCRIBE shares the call dialog's numbering.
    mSession->mCallDialog->IncreaseLocalCSeq();
    cseq = static_cast<int>(mSession->mCallDialog->GetLocalCSeq());
  }
  auto msg = std::make_unique<resip::SipMessage>();
  if (mUserProfile->mSubscribeMsgCreator->MakeDeSubscribe(last, msg.get(), &mSession->mDialog,
                                                         mSession->mRemoteTarget, cseq) != 0) {
    IMS_LOG(1, "%s: no un-SUBSCRIBE built", GetName());
    return false;
  }
  SendSipMsg(*msg);
  mSession->SetLastSipMsg(std::move(msg));
  return true;
}

// ---- responses and requests ----

int SubscribeState::ProcessSipMsg(std::unique_ptr<resip::SipMessage> msg) {
  if (!msg) return -1;
  if (msg->isRequest()) return ProcessRequest(msg.get());
  return ProcessResponse(std::move(msg));
}

int SubscribeState::ProcessRequest(resip::SipMessage* msg) {
  try {
    if (msg->header(resip::h_CSeq).method() != resip::NOTIFY) return -1;
  } catch (const std::exception&) {
    return -1;
  }
  return ProcessMsgForNotify(msg);
}

int SubscribeState::ProcessResponse(std::unique_ptr<resip::SipMessage> response) {
  const resip::SipMessage* last = mSession ? mSession->GetLastSipMsg() : nullptr;
  const std::string lastId = last ? Text(last->getTransactionId()) : "";
  const std::string curId = Text(response->getTransactionId());
  if (!last || lastId != curId) {
    IMS_LOG(2, "%s: last msg:%s cur msg:%s", GetName(), lastId.c_str(), curId.c_str());
    return 1;
  }
  const int code = StatusCode(response.get());
  const int mno = Mno();
  // The stack's own 703 (no DNS) is the transaction's last word, as a network failure is:
  // it goes the way of the other failures below, or the subscription would wait for ever.
  // A provisional answer is not: the final one follows.
  if (code < 200) return 0;
  if (code >= 200 && code < 300) {
    mRetryCount = 0;
    return Process200OkResponse(response.get());
  }
  if (code == 423) {
    const int64_t minExpires = ReadSeconds(*response, resip::Headers::MinExpires);
    // Without a usable Min-Expires a retry would ask for the same refused expiry.
    if (mType == SubscribeSession::TYPE_REG && minExpires >= 0 && TakeRetry()) {
      IMS_LOG(2, "%s:  Minexpires 423: %d", GetName(), static_cast<int>(minExpires));
      mSession->mExpires = static_cast<unsigned>(std::min<int64_t>(minExpires, UINT_MAX));
      RetrySubscribe(response.get());
      return 0;
    }
    mRetryCount = 0;
    ProcessErrorResponse(std::move(response));
    return 0;
  }
  if (code == 481 || code == 503) {
    const bool retries = mno == 34 ? (mType == 1 || mType == SubscribeSession::TYPE_GROUP_CHAT_CONFERENCE)
                                   : (mType == SubscribeSession::TYPE_REG || mType == 1);
    if (retries && TakeRetry()) {
      RetrySubscribe(response.get());
      return 0;
    }
    ProcessErrorResponse(std::move(response));
    return 1;
  }
  if (code == 504) {
    if (mType == SubscribeSession::TYPE_REG && GetSubscribeInfoFromXml(response.get()) == 1) {
      SubscribeStatus status(kNotifyRegStatus, mHandle, 504, "Subscribe 504 with init-regi");
      mSession->OnNotify(&status);
      return 0;
    }
    ProcessErrorResponse(std::move(response));
    return 0;
  }
  if (mno == 34 && mType == SubscribeSession::TYPE_REG) {
    if (code == 403 || code == 404 || code == 408 || code == 500) {
      mRetryCount = 0;
      ProcessErrorResponse(std::move(response));
      return 0;
    }
    if (TakeRetry()) {
      mSession->mExpires = 600000;
      RetrySubscribe(response.get());
      return 0;
    }
    ProcessErrorResponse(std::move(response));
    return 0;
  }
  ProcessErrorResponse(std::move(response));
  return 0;
}

int SubscribeState::RetrySubscribe(resip::SipMessage* response) {
  const int code = StatusCode(response);
  int64_t delay = ReadSeconds(*response, resip::Headers::RetryAfter);
  // Without Retry-After only a 423 (a new expiry) goes again at once; anything else waits.
  if (delay < 0 || (delay == 0 && Mno() == 34)) delay = code == 423 ? 0 : mDefaultRetryDelay;
  IMS_LOG(2, "%s:  mUserProfile->mMno:%d retryafter: %d", GetName(), Mno(),
          static_cast<int>(std::min<int64_t>(delay, INT_MAX)));
  mSession->CancelTimer(SubscribeSession::EVENT_TRY_RESUBSCRIPTION);
  if (delay < 1) {
    SendEventMessage(CreateEventMessage(mSession, SubscribeSession::EVENT_TRY_RESUBSCRIPTION));
  } else {
    mSession->ArmTimer(SubscribeSession::EVENT_TRY_RESUBSCRIPTION, ToDelayMs(delay));
  }
  SubscribeStatus status(kNotifyRegStatus, mHandle, code, Reason(response));
  mSession->OnNotify(&status);
  TransitionTo(SubscribeSession::STATE_CONNECTING);
  return 0;
}

int SubscribeState::ProcessErrorResponse(std::unique_ptr<resip::SipMessage> response) {
  IMS_LOG(2, "%s:%s()", GetName(), "ProcessErrorResponse");
  const int code = StatusCode(response.get());
  const std::string reason = Reason(response.get());
  switch (mType) {
    case SubscribeSession::TYPE_REG: {
      SubscribeStatus status(kNotifyRegStatus, mHandle, code, reason);
      mSession->OnNotify(&status);
      if (mUserProfile && mUserProfile->IsKoreaOperator()) {
        IMS_LOG(2, "%s: skip OnTerminated for KoreaOperator", GetName());
      } else {
        mSession->OnTerminated();
      }
      break;
    }
    case SubscribeSession::TYPE_CALL_CONFERENCE:
      if (Handler* call = mSession->CallHandler()) {
        SendEventMessage(CreateEventMessage(call, CallSession::EVENT_CONF_SUBSCRIPTION_FAILED,
                                            nullptr, code));
      }
      break;
    case SubscribeSession::TYPE_PRESENCE: {
      int64_t minExpires = ReadSeconds(*response, resip::Headers::MinExpires);
      if (minExpires < 0) minExpires = 0;
      PresenceSubscribeStatus status(mHandle, false, code, reason, mSession->mSubscriptionId,
                                     static_cast<int>(std::min<int64_t>(minExpires, INT_MAX)));
      mSession->OnNotify(&status);
      mSession->OnTerminated();
      break;
    }
    case SubscribeSession::TYPE_DIALOG: {
      DialogSubscribeStatus status(kNotifyDialogStatus, mHandle, code, reason);
      mSession->OnNotify(&status);
      break;
    }
    case SubscribeSession::TYPE_GROUP_CHAT_CONFERENCE:
      if (Handler* im = mSession->ImHandler()) {
        SendEventMessage(CreateEventMessage(im, IMSession::EVENT_GROUP_CHAT_SUBSCRIPTION_FAILED,
                                            nullptr, code));
      }
      break;
    case SubscribeSession::TYPE_GROUP_LIST:
    case SubscribeSession::TYPE_GROUP_INFO: {
      GroupChatSubscribeStatus status(mHandle, false, code, reason, mSession->mSubscriptionId);
      mSession->OnNotify(&status);
      mSession->OnTerminated();
      break;
    }
    default:
      break;
  }
  TransitionTo(SubscribeSession::STATE_INITIAL);
  return 0;
}

int SubscribeState::GetSubscribeInfoFromXml(resip::SipMessage* response) {
  const resip::HeaderFieldValue& raw = response->getRawBody();
  if ((response->exists(resip::h_ContentLength) &&
       response->header(resip::h_ContentLength).value() == 0) ||
      !raw.getBuffer() || raw.getLength() == 0) {
    return 0;
  }
  XMLReader reader(std::string(raw.getBuffer(), raw.getLength()));
  std::list<XMLNode> roots;
  if (!reader.getRootNodes(roots) || roots.empty()) {
    IMS_LOG(1, "%s: xml format is wrong", GetName());
    return 0;
  }
  const XMLNode* service = FirstChild(roots.front(), "alternative-service");
  if (!service) return 0;
  const std::string reason = RemoveChars(ChildText(*service, "reason"), "\n");
  const std::string action = RemoveChars(ChildText(*service, "action"), "\n");
  if (reason == "Register Request" && action == "initial-registration") {
    IMS_LOG(1, "%s: subscribe 504 has fields for initial register", GetName());
    return 1;
  }
  return 0;
}

int SubscribeState::ProcessErrorEvent(const EventMessage& event) {
  const int what = event.GetWhat();
  IMS_LOG(1, "%s:%s() unsupported event:%d", GetName(), "ProcessErrorEvent", what);
  Object* payload = event.GetPayload();
  if (payload && what == SubscribeSession::EVENT_TRY_DESUBSCRIPTION && mUserProfile &&
      mUserProfile->IsKoreaOperator()) {
    if (Handler* registration = mSession->RegistrationHandler()) {
      SendEventMessage(CreateEventMessage(registration, RegistrationSession::EVENT_TRY_DE_REGISTER,
                                          payload, 0, false));
      TransitionTo(SubscribeSession::STATE_DISCONNECTING);
      return 0;
    }
  }
  if (payload && what == SubscribeSession::EVENT_GROUP_CHAT_TRY_DESUBSCRIPTION) {
    if (Handler* im = mSession->ImHandler()) {
      SendEventMessage(
          CreateEventMessage(im, IMSession::EVENT_GROUP_CHAT_UNSUBSCRIBED, payload, 0, false));
      TransitionTo(SubscribeSession::STATE_DISCONNECTING);
      return 0;
    }
  }
  if (auto* request = dynamic_cast<Request*>(payload)) {
    GeneralRespData answer(mHandle, GeneralRespData::FAILURE, GeneralRespData::REASON_STATE_ERROR);
    mSession->OnResponse(request, &answer);
  }
  return -1;
}

int SubscribeState::ConvertSubscribeType(const std::string& package) {
  if (package == "reg") return SubscribeSession::TYPE_REG;
  if (package == "presence") return SubscribeSession::TYPE_PRESENCE;
  return -1;
}

std::string SubscribeState::NotifyPackage(const resip::SipMessage& notify) const {
  if (!notify.exists(resip::h_Event)) return std::string();
  const resip::Token& event = notify.header(resip::h_Event);
  if (event.isWellFormed()) return Text(event.value());
  switch (mType) {
    case SubscribeSession::TYPE_REG: return "reg";
    case SubscribeSession::TYPE_CALL_CONFERENCE:
    case SubscribeSession::TYPE_GROUP_CHAT_CONFERENCE: return "conference";
    case SubscribeSession::TYPE_PRESENCE: return "presence";
    case SubscribeSession::TYPE_DIALOG: return "dialog";
    case SubscribeSession::TYPE_GROUP_LIST: return "grouplist";
    case SubscribeSession::TYPE_GROUP_INFO: return "groupinfo";
    default: return std::string();
  }
}

int SubscribeState::Process200OkResponse(resip::SipMessage*) { return 0; }

bool SubscribeState::NeedToProcessMsgForNotify(resip::SipMessage*) { return true; }

// ---- NOTIFY ----

void SubscribeState::AnswerNotify(resip::SipMessage* notify, int code) {
  if (!mSession || !mUserProfile || !notify) return;
  resip::SipMessage response;
  int made = -1;
  if (code == 200) {
    if (mUserProfile->mSubscribeMsgCreator) {
      made = mUserProfile->mSubscribeMsgCreator->Make200OkForSubscribe(&response, notify);
    }
  } else {
    made = mUserProfile->MakeResponse(response, *notify, code, "");
  }
  if (made != 0) {
    IMS_LOG(1, "%s: no %d to the NOTIFY", GetName(), code);
    return;
  }
  SendSipMsg(response);
}

void SubscribeState::UpdateExpires(unsigned expires) {
  mSession->mExpires = expires;
  if (mType == SubscribeSession::TYPE_PRESENCE || mType == SubscribeSession::TYPE_GROUP_LIST ||
      mType == SubscribeSession::TYPE_GROUP_INFO) {
    return;
  }
  mSession->CancelTimer(SubscribeSession::EVENT_TRY_RESUBSCRIPTION);
  const unsigned refresh = mUserProfile ? mUserProfile->CalRefreshExpires(expires) : expires / 2;
  // A refresh due at once is refused by the alarms: none is armed then.
  mSession->ArmTimer(SubscribeSession::EVENT_TRY_RESUBSCRIPTION, ToDelayMs(refresh));
}

int SubscribeState::ProcessMsgForNotify(resip::SipMessage* notify) {
  std::string state;
  std::string package;
  try {
    if (const resip::HeaderFieldValueList* values =
            notify->getRawHeader(resip::Headers::SubscriptionState)) {
      if (!values->empty() && values->front() && values->front()->getBuffer()) {
        // state *( ";" param ), read here so that an odd expires value counts as none.
        const std::string raw(values->front()->getBuffer(), values->front()->getLength());
        size_t semi = raw.find(';');
        state = Trim(raw.substr(0, semi), " \t");
        while (semi != std::string::npos) {
          const size_t next = raw.find(';', semi + 1);
          const std::string param = raw.substr(semi + 1, next == std::string::npos
                                                             ? std::string::npos
                                                             : next - semi - 1);
          const size_t eq = param.find('=');
          if (eq != std::string::npos && toLower(Trim(param.substr(0, eq), " \t")) == "expires") {
            const int64_t expires = ParseSeconds(param.substr(eq + 1));
            if (expires >= 0) UpdateExpires(static_cast<unsigned>(std::min<int64_t>(expires, UINT_MAX)));
          }
          semi = next;
        }
      }
    }
    if (notify->exists(resip::h_Event)) {
      package = NotifyPackage(*notify);
      IMS_LOG(2, "%s:%s() event type:%s", GetName(), "ProcessMsgForNotify", package.c_str());
    }
  } catch (const std::exception&) {
    IMS_LOG(1, "%s:%s() headers do not parse", GetName(), "ProcessMsgForNotify");
    AnswerNotify(notify, 400);
    return -1;
  }
  if (state == "terminated") {
    if (Handler* im = mSession->ImHandler()) {
      SendEventMessage(CreateEventMessage(im, IMSession::EVENT_GROUP_CHAT_SUBSCRIBED, nullptr, 2));
    } else if (Handler* call = mSession->CallHandler()) {
      SendEventMessage(CreateEventMessage(call, CallSession::EVENT_CONF_SUBSCRIBED, nullptr, 2));
    }
  }
  int result = 0;
  if (package == "reg") {
    result = ProcessMsgForNotifyRegi(package, notify);
  } else if (package == "conference") {
    result = ProcessMsgForNotifyConf(notify);
  } else if (package == "presence") {
    result = GetPresenceInfoFromXml(notify);
    if (result < 0) IMS_LOG(1, "%s:%s() failed to get presence info", GetName(), "ProcessMsgForNotify");
  } else if (package == "dialog") {
    ProcessMsgForNotifyDialog(notify);
  } else if (package == "grouplist" || package == "groupinfo") {
    result = GetGroupInfoFromXml(notify);
    if (result < 0) IMS_LOG(1, "%s:%s() failed to get group list", GetName(), "ProcessMsgForNotify");
  }
  if (result == kWrongPackage) {
    AnswerNotify(notify, 489);
    return -1;
  }
  if (result < 0) {
    AnswerNotify(notify, 400);
    return -1;
  }
  AnswerNotify(notify, 200);
  return 0;
}
