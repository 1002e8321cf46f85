#include "ua/TransactionUserHandler.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <exception>
#include <sstream>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/AlarmMessage.h"
#include "resip/stack/ConnectionTerminated.h"
#include "resip/stack/Contents.h"
#include "resip/stack/Helper.h"
#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/LoretMetricHandler.h"
#include "runtime/PayloadData.h"
#include "runtime/SipLogRedactor.h"
#include "runtime/ZelIms.h"
#include "runtime/records/SystemRecords.h"
#include "rutil/BaseException.h"
#include "rutil/LargeBlock.h"
#include "ua/ConfigManager.h"
#include "ua/KeepAliveManager.h"
#include "ua/OutOfTransManager.h"
#include "ua/SipStackInterface.h"
#include "ua/UserAgentManager.h"
#include "ua/VoiceEngineLink.h"

TransactionUserHandler::TransactionUserHandler() : TransactionUserHandler(nullptr) {}

StackUser::StackUser(TransactionUserHandler* owner)
    : resip::TransactionUser(DoNotRegisterForTransactionTermination,
                             DoNotRegisterForConnectionTermination, DoNotRegisterForKeepAlivePongs),
      mOwner(owner) {
  // No rules: only handlers that claim new requests take them.
  resip::MessageFilterRuleList noRules;
  setMessageFilterRuleList(noRules);
}

void StackUser::post(resip::Message* msg) {
  TransactionUserHandler* owner = mOwner.load();
  if (!owner) {
    delete msg;
    return;
  }
  owner->post(msg);
}

bool StackUser::isForMe(const resip::SipMessage& msg) const {
  return mClaimsNewRequests.load() || resip::TransactionUser::isForMe(msg);
}

TransactionUserHandler::TransactionUserHandler(ZelIms* root)
    : Handler(), mRoot(root), mStackUser(std::make_unique<StackUser>(this)) {
  // Built first, so the stack interface outlives every user registered with it.
  SipStackInterface::GetInstance();
}

TransactionUserHandler::~TransactionUserHandler() {
  // The stack lets go of the handler before any more of it goes: the unregistration waits out
  // a delivery under way, which may still read the stack user. That stays until the stack
  // thread has dropped what names it.
  mStackUser->Disown();
  SipStackInterface* stack = SipStackInterface::GetInstance();
  stack->UnregisterTransactionUser(this);
  stack->ReleaseTransactionUser(this, std::move(mStackUser));
}

int TransactionUserHandler::Initialize() {
  if (Handler::Initialize() != 0) return -1;
  const char* handlerName = GetName();
  mName = resip::Data(handlerName ? handlerName : "");
  mStackUser->SetName(mName);
  SipStackInterface::GetInstance()->RegisterTransactionUser(this);
  return 0;
}

int TransactionUserHandler::Finalize() {
  if (Handler::Finalize() != 0) return -1;
  SipStackInterface::GetInstance()->UnregisterTransactionUser(this);
  return 0;
}

void TransactionUserHandler::post(resip::Message* msg) {
  if (!msg) {
    IMS_LOG(2, "TransactionUserHandler::%s: No SipMessage received", "post");
    return;
  }
  // The stack thread runs this: nothing may leave it. What fails is dropped with a log line.
  std::unique_ptr<resip::Message> owned(msg);
  try {
    if (dynamic_cast<resip::SipMessage*>(msg)) {
      std::unique_ptr<resip::SipMessage> sip(static_cast<resip::SipMessage*>(owned.release()));
      PostSipMessage(sip);
      return;
    }
    if (auto* terminated = dynamic_cast<resip::ConnectionTerminated*>(msg)) {
      owned.release();
      SendEventMessage(CreateEventMessage(this, EVENT_CONNECTION_TERMINATED,
                                          new PointerData<resip::ConnectionTerminated*>(terminated),
                                          0, true));
      return;
    }
    if (auto* pong = dynamic_cast<resip::KeepAlivePong*>(msg)) {
      owned.release();
      SendEventMessage(CreateEventMessage(this, EVENT_KEEP_ALIVE_PONG,
                                          new PointerData<resip::KeepAlivePong*>(pong), 0, true));
      return;
    }
    if (auto* alarm = dynamic_cast<resip::AlarmMessage*>(msg)) {
      unsigned long duration = alarm->getDuration();
      int delay = duration > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<int>(duration);
      auto* data = new AlarmData(std::string(alarm->getTransactionId().c_str(),
                                             alarm->getTransactionId().size()),
                                 delay);
      owned.reset();
      SendEventMessage(CreateEventMessage(
          this, delay != 0 ? EVENT_STACK_TIMER_SET : EVENT_STACK_TIMER_CANCEL, data, 0, true));
      return;
    }
  } catch (const std::exception& e) {
    IMS_LOG(1, "TransactionUserHandler::%s: %s dropped: %s", "post", mName.c_str(), e.what());
    return;
  }
  IMS_LOG(2, "TransactionUserHandler::%s: No SipMessage received", "post");
}

namespace {

// One report of a received message (a copy for someone else): its failure costs the report
// only, never the message.
template <typename Step>
void Report(const char* what, Step step) {
  try {
    step();
  } catch (const std::exception& e) {
    IMS_LOG(1, "TransactionUserHandler::%s: %s of a received message failed: %s", "post", what,
            e.what());
  }
}

}  // namespace

void TransactionUserHandler::PostSipMessage(std::unique_ptr<resip::SipMessage>& owned) {
  if (mRoot) {
    Report("host log", [&] { LoggingSipMsgFromNW(*owned); });
    Report("modem line", [&] { ImsIpcNotifyInfo(*owned, "RECEIVED"); });
    Report("keep-alive refresh", [&] { RefreshKeepAlive(*owned); });
  }
  resip::SipMessage* received = owned.get();
  std::unique_ptr<Object> payload;
  std::unique_ptr<EventMessage> event;
  try {
    if (VerifySipMessage(owned) < 0) return;
    payload.reset(new UniquePtrData<resip::SipMessage>(std::move(owned)));
    event.reset(CreateEventMessageUptr(this, EVENT_SIP_MESSAGE, std::move(payload), 0));
  } catch (const std::exception& e) {
    IMS_LOG(1, "TransactionUserHandler::%s: %s dropped a received message: %s", "post",
            mName.c_str(), e.what());
    // Still held here: a request nobody will answer is answered now, so its transaction ends.
    if (owned || payload || event) AnswerUndelivered(*received);
    return;
  }
  if (mRoot && LoretMetricHandler::IsLoretLoggingStarted())
    Report("metrics copy", [&] { NotifyLoretSipMsg(*received, kLoretReceived); });
  // From here on only the scheduler thread touches the message.
  SendEventMessage(event.release());
}

void TransactionUserHandler::AnswerUndelivered(const resip::SipMessage& request) {
  try {
    if (!request.isRequest() || request.method() == resip::ACK) return;
    std::unique_ptr<resip::SipMessage> answer(resip::Helper::makeResponse(request, 500));
    SipStackInterface::GetInstance()->Send(*answer, this);
  } catch (const std::exception& e) {
    IMS_LOG(1, "TransactionUserHandler::%s: no 500 for a dropped request: %s", "post", e.what());
  }
}

std::unique_ptr<resip::SipMessage> TransactionUserHandler::MoveSipMessage(
    std::unique_ptr<Object>& payload) {
  if (!payload) return nullptr;
  auto* data = dynamic_cast<UniquePtrData<resip::SipMessage>*>(payload.get());
  if (!data) {
    IMS_LOG(1, "%s: Object is not %s", "MoveFromUniquePtrData", typeid(resip::SipMessage).name());
    return nullptr;
  }
  std::unique_ptr<resip::SipMessage> msg = data->Release();
  payload.reset();
  return msg;
}

resip::ConnectionTerminated* TransactionUserHandler::GetConnMessage(Object* payload) {
  auto* data = dynamic_cast<PointerData<resip::ConnectionTerminated*>*>(payload);
  if (!data) {
    IMS_LOG(1, "%s() Not ConnMessageData", "GetConnMessage");
    return nullptr;
  }
  return data->GetValue();
}

std::string TransactionUserHandler::EncodeSipText(const resip::SipMessage& msg) {
  try {
    // Sized once, the body copied straight in: no whole text beside it (a received body
    // may be megabytes).
    std::string text;
    msg.encode(text);
    return text;
  } catch (const resip::BaseException&) {
    return std::string();
  }
}

std::string TransactionUserHandler::UpToNul(std::string text) {
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

std::string TransactionUserHandler::byte2hexString(const char* bytes, int count) {
  std::string hex;
  if (!bytes || count < 1) return hex;
  if (count > 255) count = 255;
  hex.reserve(static_cast<size_t>(count) * 2);
  char digits[3];
  for (int i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(bytes[i]));
    hex += digits;
  }
  return hex;
}

namespace {

// The body as it came from the wire, or as a locally built message holds it (then written
// into `written`). Not copied: a received body may be megabytes.
std::string_view BodyBytes(const resip::SipMessage& msg, resip::Data& written) {
  const resip::HeaderFieldValue& raw = msg.getRawBody();
  if (raw.getBuffer() && raw.getLength() > 0)
    return std::string_view(raw.getBuffer(), raw.getLength());
  try {
    resip::Contents* contents = msg.getContents();
    if (!contents) return std::string_view();
    written = contents->getBodyData();
    return std::string_view(written.data(), written.size());
  } catch (const resip::BaseException&) {
    return std::string_view();
  }
}

bool IsSmsSubtype(const resip::SipMessage& msg) {
  try {
    return msg.exists(resip::h_ContentType) &&
           msg.header(resip::h_ContentType).subType() == "vnd.3gpp.sms";
  } catch (const resip::BaseException&) {
    return false;
  }
}

bool HasInReplyTo(const resip::SipMessage& msg, bool needValue) {
  try {
    if (!msg.exists(resip::h_InReplyTo)) return false;
    return !needValue || !msg.header(resip::h_InReplyTo).value().empty();
  } catch (const resip::BaseException&) {
    return false;
  }
}

bool IsMessageMethod(const resip::SipMessage& msg, bool byCSeq) {
  try {
    if (!byCSeq) return msg.isRequest() && msg.method() == resip::MESSAGE;
    return msg.exists(resip::h_CSeq) && msg.header(resip::h_CSeq).method() == resip::MESSAGE;
  } catch (const resip::BaseException&) {
    return false;
  }
}

// The RP header of an RP message (message type, reference, both addresses, the user-data
// length) and the first octet of its user data. When the length bytes cannot be read or
// point past the body, only the fixed part (type and reference) is shown: what follows may
// be user data.
size_t RpHeaderLength(std::string_view body) {
  constexpr size_t kFixed = 2;
  const auto* b = reinterpret_cast<const unsigned char*>(body.data());
  const size_t size = body.size();
  if (size <= kFixed) return size;
  const size_t destinationAt = kFixed + 1 + b[kFixed];
  if (destinationAt >= size) return kFixed;
  const size_t length = destinationAt + 1 + b[destinationAt] + 2;
  return length <= size ? length : kFixed;
}

}  // namespace

bool TransactionUserHandler::MaskSmsText(const resip::SipMessage& msg, bool received,
                                         std::string& text, std::string* hex) {
  // Received: any message of a MESSAGE transaction; sent: MESSAGE requests only.
  if (!IsMessageMethod(msg, received)) return false;
  resip::Data written;
  const std::string_view body = BodyBytes(msg, written);
  if (body.empty()) return false;
  const bool smsReply = IsSmsSubtype(msg) && HasInReplyTo(msg, received);
  size_t shown;
  if (received) {
    // A report or an RP-ACK shows its message type only.
    shown = smsReply || static_cast<unsigned char>(body[0]) == 0x03 ? 1 : RpHeaderLength(body);
  } else {
    // A sent report carries no user data of the peer's.
    if (smsReply) return false;
    shown = RpHeaderLength(body);
  }
  size_t length = body.size();
  try {
    if (msg.exists(resip::h_ContentLength))
      length = std::min<size_t>(length, msg.header(resip::h_ContentLength).value());
  } catch (const resip::BaseException&) {
    length = body.size();
  }
  if (hex) {
    *hex = byte2hexString(body.data(), static_cast<int>(std::min<size_t>(shown, 255)));
    while (hex->size() < 2 * length) *hex += "ff";
  }
  // The binary body may itself hold CR LF pairs: only the header block stays.
  size_t headerEnd = text.find("\r\n\r\n");
  if (headerEnd != std::string::npos) text.resize(headerEnd + 4);
  return true;
}

int TransactionUserHandler::XdmOperator() {
  ConfigManager* config = mRoot ? mRoot->GetConfigManager() : nullptr;
  return config ? config->GetXdmOperator() : 0;
}

void TransactionUserHandler::LoggingSipMsgFromNW(const resip::SipMessage& msg) {
  IMS_LOG(4, "%s", METHOD_NAME);
  std::string text = EncodeSipText(msg);
  std::string hex;
  if (XdmOperator() == kMnoMaskingSms) MaskSmsText(msg, true, text, &hex);
  text = UpToNul(std::move(text));
  RedactSipTextInPlace(text);
  SipMessageData record(kSipLogNotifyId, 0, SipMessageData::SIP_RECEIVED,
                        msg.isExternal() ? SipMessageData::SIP_ORIGIN_EXTERNAL
                                         : SipMessageData::SIP_ORIGIN_INTERNAL,
                        std::string());
  // Moved in: the text of a large message is not copied once more for the record.
  record.mMessage = std::move(text);
  record.mSmsHex = std::move(hex);
  mRoot->OnNotify(&record);
  DiscardText(record.mMessage);
}

void TransactionUserHandler::DiscardText(std::string& text) {
  // The interface hands the text out as a std::string, from the heap, which would keep the
  // pages of a large one once it is freed: they go back to the system first.
  if (resip::LargeBlock::isLarge(text.capacity()))
    resip::LargeBlock::discardPages(&text[0], text.capacity());
}

void TransactionUserHandler::RefreshKeepAlive(const resip::SipMessage& msg) {
  KeepAliveManager* keepAlive = mRoot->GetKeepAliveManager();
  if (!keepAlive) return;
  // The few fields the refresh reads, not a copy of the message and its body.
  std::unique_ptr<Object> payload(new PrimitiveData<KeepAliveRefresh>(KeepAliveRefresh(msg)));
  SendEventMessage(CreateEventMessageUptr(keepAlive, EVENT_KEEP_ALIVE_REFRESH, std::move(payload), 0));
}

ZelIms* TransactionUserHandler::RootForRouting() {
  // The manager accessors do not use the object: a handler without root reaches them too.
  return mRoot ? mRoot : ZelIms::GetInstance();
}

int TransactionUserHandler::VerifySipMessage(std::unique_ptr<resip::SipMessage>& msg) {
  IMS_LOG(4, "%s", METHOD_NAME);
  // An absent header, or a Call-ID without a value, counts as malformed too: every service
  // keys its dialogs by them.
  std::string reason;
  bool good = false;
  try {
    good = msg->exists(resip::h_From) && msg->header(resip::h_From).isWellFormed();
  } catch (const resip::BaseException&) {
    good = false;
  }
  if (!good) reason += "Malformed From, ";
  try {
    good = msg->exists(resip::h_To) && msg->header(resip::h_To).isWellFormed();
  } catch (const resip::BaseException&) {
    good = false;
  }
  if (!good) reason += "Malformed To, ";
  try {
    good = msg->exists(resip::h_CallID) && msg->header(resip::h_CallID).isWellFormed() &&
           !msg->header(resip::h_CallID).value().empty();
  } catch (const resip::BaseException&) {
    good = false;
  }
  if (!good) reason += "Malformed Call-Id, ";
  if (reason.empty()) return 0;
  // The reason names the peer's headers: it goes nowhere.
  OutOfTransManager* router = RootForRouting()->GetOutOfTransManager();
  std::unique_ptr<Object> payload(new UniquePtrData<resip::SipMessage>(std::move(msg)));
  SendEventMessage(CreateEventMessageUptr(router, EVENT_MALFORMED_SIP_MESSAGE, std::move(payload), 0));
  return -1;
}

bool TransactionUserHandler::IsWifi() {
  UserAgentManager* ua = mRoot ? mRoot->GetUserAgentManager() : nullptr;
  return ua && ua->IsWifi();
}

void TransactionUserHandler::ImsIpcNotifyInfo(const resip::SipMessage& msg, const std::string& dir) {
  if (IsWifi()) return;
  VoiceEngineLink* engine = VoiceEngineLink::Installed();
  if (!engine) return;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  if (!localtime_r(&now.tv_sec, &local)) {
    IMS_LOG(2, "%s() time is null", "ImsIpcNotifyInfo");
    return;
  }
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min,
                local.tm_sec, now.tv_nsec / 1000000L);
  std::string line(stamp);
  line += dir == "SENT" ? ">" : "<";
  try {
    if (msg.isResponse()) {
      const auto& status = msg.header(resip::h_StatusLine);
      line += std::to_string(status.statusCode());
      line += " ";
      line.append(status.reason().c_str(), status.reason().size());
      line += ":";
    } else {
      const resip::Data& method = msg.methodStr();
      line.append(method.c_str(), method.size());
      line += ":";
    }
    if (msg.exists(resip::h_CSeq)) {
      const auto& cseq = msg.header(resip::h_CSeq);
      line += std::to_string(cseq.sequence());
      line += " ";
      const resip::Data& method = cseq.method() == resip::UNKNOWN ? cseq.unknownMethodName()
                                                                  : resip::getMethodName(cseq.method());
      line.append(method.c_str(), method.size());
    }
    if (msg.exists(resip::h_Reasons) && !msg.header(resip::h_Reasons).empty()) {
      const auto& reason = msg.header(resip::h_Reasons).front();
      if (reason.exists(resip::p_text)) {
        const resip::Data& text = reason.param(resip::p_text);
        line += " ";
        line.append(text.c_str(), text.size());
      }
    }
  } catch (const resip::BaseException&) {
    // A header that does not parse: the line stops where the message stopped making sense.
  }
  engine->SendNotiInfo(&line[0], static_cast<int>(line.size()));
}

void TransactionUserHandler::ImsIpcSetSignalingInfo(unsigned char mode) {
  if (IsWifi()) return;
  VoiceEngineLink* engine = VoiceEngineLink::Installed();
  if (engine) engine->SendSignalingInfo(mode);
}

void TransactionUserHandler::NotifyLoretSipMsg(const resip::SipMessage& msg, int direction) {
  std::string text = EncodeSipText(msg);
  if (XdmOperator() == kMnoMaskingSms) MaskSmsText(msg, direction == kLoretReceived, text, nullptr);
  text = UpToNul(std::move(text));
  RedactSipTextInPlace(text);
  LoretMetricHandler::GetInstance()->SendLoretSIPData(direction, text.c_str(),
                                                      static_cast<int>(text.size()));
  DiscardText(text);
}

namespace {

std::string Text(const resip::Data& data) { return std::string(data.data(), data.size()); }

template <typename T>
std::string Encoded(const T& value) {
  std::ostringstream out;
  value.encode(out);
  return out.str();
}

bool IsSdp(const resip::Mime& type) {
  return resip::isEqualNoCase(type.type(), "application") && resip::isEqualNoCase(type.subType(), "sdp");
}

// The SDP text of the body, or of the first SDP part of a multipart/mixed body.
std::string SdpText(const resip::SipMessage& msg) {
  if (!msg.exists(resip::h_ContentType)) return std::string();
  const resip::Mime& type = msg.header(resip::h_ContentType);
  if (IsSdp(type)) {
    resip::Data written;
    return std::string(BodyBytes(msg, written));
  }
  if (!resip::isEqualNoCase(type.type(), "multipart") || !resip::isEqualNoCase(type.subType(), "mixed"))
    return std::string();
  // Looked at, not changed: the body stays written as it came.
  const auto* mixed = dynamic_cast<const resip::MultipartMixedContents*>(msg.getContents());
  if (!mixed) return std::string();
  for (const resip::Contents* part : mixed->parts()) {
    if (part && IsSdp(part->header(resip::h_ContentType))) return Text(part->getBodyData());
  }
  return std::string();
}

}  // namespace

void TransactionUserHandler::NotifyEcholocateSipMsg(const resip::SipMessage& msg,
                                                    const std::string& dir, int sessionNo) {
  IMS_LOG(4, "%s", METHOD_NAME);
  EcholocateData record(kEcholocateNotifyId);
  record.mType = EcholocateData::ECHO_SIGNAL;
  EcholocateData::EchoSignalMsg& s = record.mSignal;
  s.mStr1 = dir;
  try {
    if (msg.exists(resip::h_CallID)) s.mStr2 = Text(msg.header(resip::h_CallID).value());
    if (msg.exists(resip::h_CSeq)) {
      const auto& cseq = msg.header(resip::h_CSeq);
      const resip::Data& method = cseq.method() == resip::UNKNOWN ? cseq.unknownMethodName()
                                                                  : resip::getMethodName(cseq.method());
      s.mStr3 = std::to_string(cseq.sequence()) + " " + Text(method);
    }
    if (msg.isRequest()) {
      const auto& line = msg.header(resip::h_RequestLine);
      s.mStr4 = Text(msg.methodStr()) + " " + Text(line.uri().toString()) + " " +
                Text(line.getSipVersion());
    } else {
      const auto& line = msg.header(resip::h_StatusLine);
      s.mStr4 = Text(line.getSipVersion()) + " " + std::to_string(line.statusCode()) + " " +
                Text(line.reason()) + " ";
    }
    if (msg.exists(resip::h_Reasons)) {
      std::string reasons;
      for (const auto& reason : msg.header(resip::h_Reasons)) {
        if (!reasons.empty()) reasons += "/";
        reasons += Encoded(reason);
      }
      s.mStr5 = reasons;
    }
    std::string sdp = SdpText(msg);
    // Keys of the media stay out of what leaves the library.
    if (!sdp.empty()) s.mStr6 = ";\"" + RedactSipText(sdp);
  } catch (const resip::BaseException&) {
    // A header that does not parse leaves its text empty.
  }
  s.mStr7 = std::to_string(sessionNo);
  if (mRoot) mRoot->OnNotify(&record);
}
