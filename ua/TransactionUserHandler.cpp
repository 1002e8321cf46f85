#include "ua/TransactionUserHandler.h"

#include <climits>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sstream>

#include "resip/stack/AlarmMessage.h"
#include "resip/stack/ConnectionTerminated.h"
#include "resip/stack/AddressHeaders.h"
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
#include "ua/KeepAliveManager.h"
#include "ua/SipStackInterface.h"
#include "ua/UserAgentManager.h"
#include "ua/VoiceEngineLink.h"

TransactionUserHandler::TransactionUserHandler() : TransactionUserHandler(nullptr) {}

TransactionUserHandler::TransactionUserHandler(ZelIms* root)
    : Handler(),
      resip::TransactionUser(DoNotRegisterForTransactionTermination,
                             DoNotRegisterForConnectionTermination, DoNotRegisterForKeepAlivePongs),
      mRoot(root) {
  // No rules: only users that override isForMe take new requests.
  resip::MessageFilterRuleList noRules;
  setMessageFilterRuleList(noRules);
  // Built first, so the stack interface outlives every user registered with it.
  SipStackInterface::GetInstance();
}

TransactionUserHandler::~TransactionUserHandler() {
  // A user destroyed without Finalize must not stay reachable from the stack thread.
  SipStackInterface::GetInstance()->UnregisterTransactionUser(this);
}

int TransactionUserHandler::Initialize() {
  if (Handler::Initialize() != 0) return -1;
  const char* handlerName = GetName();
  mTuName = resip::Data(handlerName ? handlerName : "");
  SipStackInterface::GetInstance()->RegisterTransactionUser(this);
  return 0;
}

int TransactionUserHandler::Finalize() {
  if (Handler::Finalize() != 0) return -1;
  SipStackInterface::GetInstance()->UnregisterTransactionUser(this);
  return 0;
}

void TransactionUserHandler::postToTransactionUser(
    resip::Message* msg, resip::TimeLimitFifo<resip::Message>::DepthUsage /*usage*/) {
  post(msg);
}

void TransactionUserHandler::post(resip::Message* msg) {
  if (!msg) {
    IMS_LOG(2, "TransactionUserHandler::%s: No SipMessage received", "post");
    return;
  }
  if (auto* sip = dynamic_cast<resip::SipMessage*>(msg)) {
    std::unique_ptr<resip::SipMessage> owned(sip);
    if (mRoot) {
      LoggingSipMsgFromNW(*owned);
      ImsIpcNotifyInfo(*owned, "RECEIVED");
      RefreshKeepAlive(*owned);
    }
    if (VerifySipMessage(*owned) != 0) {
      // The reason may name the peer's identities: not logged.
      IMS_LOG(1, "TransactionUserHandler::%s: Malformed SIP message dropped", "post");
      return;
    }
    const bool copyToMetrics = LoretMetricHandler::IsLoretLoggingStarted();
    if (copyToMetrics) NotifyLoretSipMsg(*owned, kLoretReceived);
    std::unique_ptr<Object> payload(new UniquePtrData<resip::SipMessage>(std::move(owned)));
    // From here on only the scheduler thread touches the message.
    SendEventMessage(CreateEventMessageUptr(this, EVENT_SIP_MESSAGE, std::move(payload), 0));
    return;
  }
  if (auto* terminated = dynamic_cast<resip::ConnectionTerminated*>(msg)) {
    SendEventMessage(CreateEventMessage(this, EVENT_CONNECTION_TERMINATED,
                                        new PointerData<resip::ConnectionTerminated*>(terminated),
                                        0, true));
    return;
  }
  if (auto* pong = dynamic_cast<resip::KeepAlivePong*>(msg)) {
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
    delete msg;
    SendEventMessage(CreateEventMessage(
        this, delay != 0 ? EVENT_STACK_TIMER_SET : EVENT_STACK_TIMER_CANCEL, data, 0, true));
    return;
  }
  IMS_LOG(2, "TransactionUserHandler::%s: No SipMessage received", "post");
  delete msg;
}

std::string TransactionUserHandler::EncodeSipText(const resip::SipMessage& msg) {
  try {
    std::ostringstream text;
    msg.encode(text);
    return text.str();
  } catch (const resip::BaseException&) {
    return std::string();
  }
}

void TransactionUserHandler::LoggingSipMsgFromNW(const resip::SipMessage& msg) {
  IMS_LOG(4, "%s", METHOD_NAME);
  SipMessageData record(10003, 0, SipMessageData::SIP_RECEIVED,
                        msg.isExternal() ? SipMessageData::SIP_ORIGIN_EXTERNAL
                                         : SipMessageData::SIP_ORIGIN_INTERNAL,
                        RedactSipText(EncodeSipText(msg)));
  mRoot->OnNotify(&record);
}

void TransactionUserHandler::RefreshKeepAlive(const resip::SipMessage& msg) {
  KeepAliveManager* keepAlive = mRoot->GetKeepAliveManager();
  if (!keepAlive) return;
  std::unique_ptr<resip::SipMessage> copy(msg.clone());
  std::unique_ptr<Object> payload(new UniquePtrData<resip::SipMessage>(std::move(copy)));
  SendEventMessage(CreateEventMessageUptr(keepAlive, EVENT_KEEP_ALIVE_REFRESH, std::move(payload), 0));
}

int TransactionUserHandler::VerifySipMessage(resip::SipMessage& msg) {
  IMS_LOG(4, "%s", METHOD_NAME);
  bool good = true;
  try {
    if (!msg.exists(resip::h_From) || !msg.header(resip::h_From).isWellFormed()) good = false;
  } catch (const resip::BaseException&) {
    good = false;
  }
  try {
    if (!msg.exists(resip::h_To) || !msg.header(resip::h_To).isWellFormed()) good = false;
  } catch (const resip::BaseException&) {
    good = false;
  }
  try {
    if (!msg.exists(resip::h_CallID) || !msg.header(resip::h_CallID).isWellFormed() ||
        msg.header(resip::h_CallID).value().empty())
      good = false;
  } catch (const resip::BaseException&) {
    good = false;
  }
  return good ? 0 : -1;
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
  std::string text = RedactSipText(EncodeSipText(msg));
  LoretMetricHandler::GetInstance()->SendLoretSIPData(direction, text.c_str(),
                                                      static_cast<int>(text.size()));
}
