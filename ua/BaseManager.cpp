#include "ua/BaseManager.h"

#include <cstdio>

#include "resip/stack/Contents.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/LoretMetricHandler.h"
#include "runtime/SipLogRedactor.h"
#include "runtime/SystemProperty.h"
#include "runtime/UnservedRequest.h"
#include "runtime/ZelIms.h"
#include "runtime/records/SystemRecords.h"
#include "platform/device/ZelNativeFeature.h"
#include "rutil/BaseException.h"
#include "ua/ConfigManager.h"
#include "ua/OutOfTransManager.h"
#include "ua/SipStackInterface.h"
#include "ua/UserAgentManager.h"

BaseManager::BaseManager(ZelIms* root) : TransactionUserHandler(root), mRoot(root) {}

BaseManager::~BaseManager() = default;

int BaseManager::Initialize() { return TransactionUserHandler::Initialize() != 0 ? -1 : 0; }

int BaseManager::Finalize() { return TransactionUserHandler::Finalize(); }

bool BaseManager::HandleEvent(EventMessage& message) {
  return IgnoreUnknownEvent(mRoot, "BASE-MGR", message);
}

bool BaseManager::ProcessSipMessage(resip::SipMessage* /*msg*/) { return false; }

void BaseManager::RegisterDialogHandler(Handler* handler, BaseDialog* dialog) {
  OutOfTransManager* router = mRoot ? mRoot->GetOutOfTransManager() : nullptr;
  if (router) router->RegisterDialogHandler(handler, dialog);
}

void BaseManager::UnRegisterDialogHandler(Handler* handler, BaseDialog* dialog) {
  OutOfTransManager* router = mRoot ? mRoot->GetOutOfTransManager() : nullptr;
  if (router) router->UnRegisterDialogHandler(handler, dialog);
}

void BaseManager::SendSipToNW(const resip::SipMessage& msg) { SendSipToNW(msg, this); }

void BaseManager::SendSipToNW(const resip::SipMessage& msg, TransactionUserHandler* tu) {
  LoggingSipMsgToNW(msg);
  ImsIpcSignalingInfo(1);
  if (LoretMetricHandler::IsLoretLoggingStarted()) NotifyLoretSipMsg(msg, kLoretSent);
  ImsIpcNotifyInfo(msg, "SENT");
  SipStackInterface* stack = mRoot ? mRoot->GetSipStackInterface() : SipStackInterface::GetInstance();
  stack->Send(msg, tu);
}

std::string BaseManager::byte2hexString(const char* bytes, int count) {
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

// Whether an operator-9 MESSAGE body is shown only as its RP header in hex.
bool MustMaskSmsBody(const resip::SipMessage& msg, const resip::Data& body) {
  if (!msg.isRequest() || msg.method() != resip::MESSAGE || body.empty()) return false;
  bool inReplyTo = msg.exists(resip::h_InReplyTo);
  bool smsType = false;
  try {
    smsType = msg.exists(resip::h_ContentType) &&
              msg.header(resip::h_ContentType).subType() == "vnd.3gpp.sms";
  } catch (const resip::BaseException&) {
    smsType = false;
  }
  return !(inReplyTo && smsType);
}

resip::Data BodyOf(const resip::SipMessage& msg) {
  try {
    resip::Contents* contents = msg.getContents();
    return contents ? contents->getBodyData() : resip::Data();
  } catch (const resip::BaseException&) {
    return resip::Data();
  }
}

}  // namespace

std::unique_ptr<SipMessageData> BaseManager::BuildSentLogRecord(const resip::SipMessage& msg,
                                                                int mno) {
  std::string text = EncodeSipText(msg);
  auto record = std::make_unique<SipMessageData>(kSipLogNotifyId, 0, SipMessageData::SIP_SENT,
                                                 SipMessageData::SIP_ORIGIN_EXTERNAL, "");
  if (mno == kMnoMaskingSms) {
    resip::Data body = BodyOf(msg);
    if (MustMaskSmsBody(msg, body)) {
      const auto* b = reinterpret_cast<const unsigned char*>(body.data());
      const size_t size = body.size();
      // RP header and the first octet of the user data, never past the body's end.
      size_t shown = size;
      if (size > 2 && static_cast<size_t>(3) + b[2] < size)
        shown = std::min(size, static_cast<size_t>(6) + b[2] + b[3 + b[2]]);
      size_t length = size;
      try {
        if (msg.exists(resip::h_ContentLength))
          length = std::min<size_t>(size, msg.header(resip::h_ContentLength).value());
      } catch (const resip::BaseException&) {
        length = size;
      }
      std::string hex = byte2hexString(body.data(), static_cast<int>(std::min<size_t>(shown, 255)));
      while (hex.size() < 2 * length) hex += "ff";
      record->mSmsHex = hex;
      // Only the header block stays: a binary body may itself hold CR LF pairs.
      size_t headerEnd = text.find("\r\n\r\n");
      if (headerEnd != std::string::npos) text.resize(headerEnd + 4);
    }
  }
  record->mMessage = RedactSipText(text);
  return record;
}

void BaseManager::LoggingSipMsgToNW(const resip::SipMessage& msg) {
  int mno = 0;
  if (ConfigManager* config = mRoot ? mRoot->GetConfigManager() : nullptr) {
    GlobalConfig::XDM_Config xdm = config->GetXdmConfig();
    mno = xdm.mMno;
  }
  std::unique_ptr<SipMessageData> record = BuildSentLogRecord(msg, mno);
  OnNotify(record.get());
}

void BaseManager::ImsIpcSignalingInfo(unsigned char mode) {
  SystemProperty* properties = SystemProperty::GetInstance();
  std::string startIpc = properties->ReadProperty("persist.ims.dsds.start_ipc", "false");
  std::string endIpc = properties->ReadProperty("persist.ims.dsds.end_ipc", "false");
  int volteSimId = properties->ReadPropertyInt("persist.ims.dsds.volte_simid", -1);
  int ddsSocket = properties->ReadPropertyInt("ril.dds.socket_num", -1);
  IMS_LOG(2, "%s: mode: %d", METHOD_NAME, mode);
  if (volteSimId == ddsSocket) return;
  if (!((mode == 1 && startIpc == "true") || (mode == 2 && endIpc == "true"))) return;
  std::string feature =
      ZelNativeFeature::getInstance()->getString("YorfFeature_IMS_SupportDualLteSingleIms", "");
  IMS_LOG(2, "YORF check: %s", feature.c_str());
  if (feature.find("TRUE") == std::string::npos) return;
  IMS_LOG(2, "send ims signalling true");
  ImsIpcSetSignalingInfo(mode);
}

int BaseManager::OnResponse(Request* request, ImsData* response) {
  return mRoot ? mRoot->OnResponse(request, response) : -1;
}

void BaseManager::OnNotify(ImsData* notification) {
  if (mRoot) mRoot->OnNotify(notification);
}

ImsUserProfile* BaseManager::GetUserProfile(int handle) {
  UserAgentManager* ua = mRoot ? mRoot->GetUserAgentManager() : nullptr;
  return ua ? ua->GetUserProfile(handle) : nullptr;
}

void BaseManager::DoAbandonClientTransaction(TransactionUserHandler* tu) {
  SipStackInterface* stack = mRoot ? mRoot->GetSipStackInterface() : SipStackInterface::GetInstance();
  stack->AbandonClientTransaction(tu ? tu : this);
}
