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
  OutOfTransManager* router =
      mRoot && OutOfTransManager::Alive() ? mRoot->GetOutOfTransManager() : nullptr;
  if (router) router->RegisterDialogHandler(handler, dialog);
}

void BaseManager::UnRegisterDialogHandler(Handler* handler, BaseDialog* dialog) {
  OutOfTransManager* router =
      mRoot && OutOfTransManager::Alive() ? mRoot->GetOutOfTransManager() : nullptr;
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

std::unique_ptr<SipMessageData> BaseManager::BuildSentLogRecord(const resip::SipMessage& msg,
                                                                int mno) {
  std::string text = EncodeSipText(msg);
  auto record = std::make_unique<SipMessageData>(kSipLogNotifyId, 0, SipMessageData::SIP_SENT,
                                                 SipMessageData::SIP_ORIGIN_EXTERNAL, "");
  if (mno == kMnoMaskingSms) MaskSmsText(msg, false, text, &record->mSmsHex);
  RedactSipTextInPlace(text);
  record->mMessage = std::move(text);
  return record;
}

void BaseManager::LoggingSipMsgToNW(const resip::SipMessage& msg) {
  std::unique_ptr<SipMessageData> record = BuildSentLogRecord(msg, XdmOperator());
  OnNotify(record.get());
  DiscardText(record->mMessage);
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
