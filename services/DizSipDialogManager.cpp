#include "services/DizSipDialogManager.h"

#include "msgcreator/SipDialogMsgCreator.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/EventMessage.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/SipLogRedactor.h"
#include "runtime/ZelIms.h"
#include "runtime/records/SystemRecords.h"
#include "rutil/BaseException.h"
#include "services/DizSipDialogSendEvent.h"
#include "ua/BaseDialog.h"
#include "ua/ImsUserProfile.h"
#include "ua/TransactionUserHandler.h"
#include "ua/UserAgentManager.h"

namespace {

std::string Text(const resip::Data& d) { return std::string(d.data(), d.size()); }

std::string CallIdOf(const resip::SipMessage& msg) {
  return msg.exists(resip::h_CallId) ? Text(msg.header(resip::h_CallId).value()) : std::string();
}

resip::Data TagOf(const resip::NameAddr& addr) {
  return addr.exists(resip::p_tag) ? addr.param(resip::p_tag) : resip::Data();
}

std::unique_ptr<BaseDialog> MakeDialog(const resip::SipMessage& msg, const resip::Data& local,
                                       const resip::Data& remote) {
  auto dialog = std::make_unique<BaseDialog>();
  dialog->SetCallId(msg.header(resip::h_CallId));
  dialog->SetLocalTag(local);
  dialog->SetRemoteTag(remote);
  return dialog;
}

resip::MethodTypes CSeqMethod(const resip::SipMessage& msg) {
  return msg.exists(resip::h_CSeq) ? msg.header(resip::h_CSeq).method() : resip::UNKNOWN;
}

}  // namespace

DizSipDialogManager::DizSipDialogManager(ZelIms* root) : BaseManager(root) {}

DizSipDialogManager::~DizSipDialogManager() = default;

int DizSipDialogManager::Initialize() {
  if (BaseManager::Initialize() != 0) return -1;
  RegisterForDeRegiEvent(this, EVENT_DEREGISTERED);
  return 0;
}

int DizSipDialogManager::Finalize() {
  UnRegisterForDeRegiEvent(this);
  return BaseManager::Finalize();
}

bool DizSipDialogManager::HandleEvent(EventMessage& message) {
  IMS_LOG(3, "DizSipDialogManager %s", "HandleEvent");
  switch (message.GetWhat()) {
    case TransactionUserHandler::EVENT_SIP_MESSAGE:
      IMS_LOG(3, "Receive SIP Message from N/W");
      ProcessSipMessage(message);
      return true;
    case EVENT_DIZSIPDIALOG_SEND_SIP: {
      Object* payload = message.GetPayload() ? message.GetPayload() : message.GetOwnedPayload();
      TrySipDialogSendSip(dynamic_cast<DizSipDialogSendEvent*>(payload));
      return true;
    }
    case EVENT_DEREGISTERED:
      OnDeregistered();
      return true;
    case EVENT_OPEN_SIP_DIALOG:
      IMS_LOG(2, "%s(): open sip dialog event", "HandleEvent");
      OnOpenSipDialog(dynamic_cast<Request*>(message.GetPayload()));
      return true;
    default:
      return BaseManager::HandleEvent(message);
  }
}

BaseDialog* DizSipDialogManager::FindCallDialog(const std::string& callId) const {
  auto it = mCallDialogs.find(callId);
  return it == mCallDialogs.end() ? nullptr : it->second.get();
}

BaseDialog* DizSipDialogManager::FindSubscriptionDialog(const std::string& event) const {
  auto it = mSubscriptionDialogs.find(event);
  return it == mSubscriptionDialogs.end() ? nullptr : it->second.get();
}

void DizSipDialogManager::Forget(std::unique_ptr<BaseDialog>& dialog) {
  if (dialog) UnRegisterDialogHandler(this, dialog.get());
  dialog.reset();
}

int DizSipDialogManager::TrySipDialogSendSip(DizSipDialogSendEvent* event) {
  IMS_LOG(2, "%s:%s()", GetName(), "TrySipDialogSendSip");
  if (!event || !event->mRequest) {
    IMS_LOG(1, "%s: no send event", METHOD_NAME);
    return 0;
  }
  Request* request = event->mRequest;
  event->mRequest = nullptr;
  auto* data = dynamic_cast<SendSipData*>(request->GetData());
  auto refuse = [&] {
    SendSipResponse response(request->GetReqId(), event->mHandle, "", false);
    OnResponse(request, &response);
    return 0;
  };
  if (!data) return refuse();
  // The host's text may hold credentials: logged only as the SIP log shows it.
  IMS_LOG(3, "%s", RedactSipText(data->mMessage).c_str());
  std::unique_ptr<resip::SipMessage> parsed;
  try {
    // Parsed as ours, not as received: the message built on it would otherwise carry the
    // received mark, and the stack would take the host's request for one from the network.
    parsed.reset(resip::SipMessage::make(resip::Data(data->mMessage.data(), data->mMessage.size()), false));
    if (parsed) parsed->parseAllHeaders();
  } catch (const resip::BaseException& e) {
    parsed.reset();
  }
  if (!parsed) {
    IMS_LOG(1, "Unable to parse SIP message %s:%s()", GetName(), "TrySipDialogSendSip");
    return refuse();
  }
  ImsUserProfile* profile = GetUserProfile(event->mHandle);
  if (!profile || !profile->mSipDialogMsgCreator) {
    IMS_LOG(1, "%s: no profile for handle %d", GetName(), event->mHandle);
    return refuse();
  }
  resip::SipMessage out;
  if (profile->mSipDialogMsgCreator->MakeSipDialogSendSip(event->mReference.get(), &out, parsed.get()) != 0) {
    IMS_LOG(1, "%s: message not built", GetName());
    return refuse();
  }
  std::string encoded;
  try {
    const resip::MethodTypes method = CSeqMethod(out);
    if (out.isRequest()) {
      if (method == resip::INVITE) {
        ProcessNewDialog(&out, false);
      } else if (method == resip::SUBSCRIBE) {
        const std::string eventName =
            out.exists(resip::h_Event) ? Text(out.header(resip::h_Event).value()) : std::string();
        const bool subscribe = out.exists(resip::h_Expires) && out.header(resip::h_Expires).value() != 0;
        auto it = mSubscriptionDialogs.find(eventName);
        if (subscribe) {
          const std::string callId = CallIdOf(out);
          IMS_LOG(2, "Registering dialog handler for call ID %s:%s()", callId.c_str(), "TrySipDialogSendSip");
          IMS_LOG(2, "%s: callId registered : %s", GetName(), callId.c_str());
          // A new subscription for the package replaces the old one's dialog.
          if (it != mSubscriptionDialogs.end()) Forget(it->second);
          const resip::Data tag = TagOf(out.header(resip::h_From));
          std::unique_ptr<BaseDialog>& slot = mSubscriptionDialogs[eventName];
          slot = MakeDialog(out, tag, tag);
          RegisterDialogHandler(this, slot.get());
        } else if (it != mSubscriptionDialogs.end()) {
          Forget(it->second);
          mSubscriptionDialogs.erase(it);
        }
      }
    } else if (method == resip::INVITE && out.header(resip::h_StatusLine).statusCode() >= 300) {
      TerminateDialog(&out);
    }
    SendSipToNW(out);
    // After the send: the stack has the answer before the request's hold goes.
    if (out.isResponse()) ReleaseAnswered(out);
    resip::Data wire;
    out.encode(wire);
    encoded = Text(wire);
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: message unusable: %s", GetName(), e.what());
    return refuse();
  }
  SendSipResponse response(request->GetReqId(), event->mHandle, encoded, true);
  OnResponse(request, &response);
  return 0;
}

void DizSipDialogManager::HoldForHost(std::unique_ptr<resip::SipMessage> request) {
  if (!request) return;
  if (mHeldForHost.size() >= kHeldForHost) mHeldForHost.pop_front();
  mHeldForHost.push_back(std::move(request));
}

void DizSipDialogManager::ReleaseAnswered(const resip::SipMessage& response) {
  if (response.header(resip::h_StatusLine).statusCode() < 200) return;
  const resip::Data& tid = response.getTransactionId();
  for (auto it = mHeldForHost.begin(); it != mHeldForHost.end(); ++it) {
    if ((*it)->getTransactionId() == tid) {
      mHeldForHost.erase(it);
      return;
    }
  }
}

void DizSipDialogManager::ProcessNewDialog(resip::SipMessage* msg, bool received) {
  IMS_LOG(2, "%s:%s()", GetName(), "ProcessNewDialog");
  if (!msg) return;
  const std::string callId = CallIdOf(*msg);
  if (mCallDialogs.count(callId) != 0) return;
  IMS_LOG(2, "Registering dialog handler for call ID %s:%s()", callId.c_str(), "ProcessNewDialog");
  IMS_LOG(2, "%s: callId registered : %s", GetName(), callId.c_str());
  const resip::Data from = TagOf(msg->header(resip::h_From));
  const resip::Data to = TagOf(msg->header(resip::h_To));
  std::unique_ptr<BaseDialog> dialog = received ? MakeDialog(*msg, to.empty() ? from : to, from)
                                                : MakeDialog(*msg, from, to.empty() ? from : to);
  BaseDialog* raw = dialog.get();
  mCallDialogs[callId] = std::move(dialog);
  RegisterDialogHandler(this, raw);
}

void DizSipDialogManager::TerminateDialog(resip::SipMessage* msg) {
  IMS_LOG(2, "%s:%s()", GetName(), "TerminateDialog");
  if (!msg) return;
  auto it = mCallDialogs.find(CallIdOf(*msg));
  if (it == mCallDialogs.end()) return;
  Forget(it->second);
  mCallDialogs.erase(it);
}

void DizSipDialogManager::Send480ErrorResponse(resip::SipMessage* request) {
  IMS_LOG(2, "%s:%s()", GetName(), "Send480ErrorResponse");
  UserAgentManager* agents = mRoot ? mRoot->GetUserAgentManager() : nullptr;
  ImsUserProfile* profile = agents && request ? agents->GetUserProfile(request->getSource(), "") : nullptr;
  if (!profile || !profile->mSipDialogMsgCreator) return;
  IMS_LOG(2, "Sending 480 error response %s:%s()", GetName(), "Send480ErrorResponse");
  resip::SipMessage response;
  if (profile->mSipDialogMsgCreator->Make480ErrorResponse(request, &response) == 0) SendSipToNW(response);
}

int DizSipDialogManager::ProcessSipMessage(EventMessage& message) {
  IMS_LOG(2, "%s()", "ProcessSipMessage");
  std::unique_ptr<Object> payload = message.TakeOwnedPayload();
  std::unique_ptr<resip::SipMessage> msg = TransactionUserHandler::MoveSipMessage(payload);
  if (!msg) return -1;
  try {
    if (msg->isRequest()) {
      const resip::MethodTypes method = msg->method();
      if (method == resip::BYE) {
        TerminateDialog(msg.get());
        HoldForHost(std::move(msg));
        return 0;
      }
      if (method == resip::INVITE || method == resip::MESSAGE) {
        const bool inDialog = method == resip::INVITE && mCallDialogs.count(CallIdOf(*msg)) != 0;
        UserAgentManager* agents = mRoot ? mRoot->GetUserAgentManager() : nullptr;
        ImsUserProfile* profile = agents ? agents->GetUserProfile(msg->getSource(), "") : nullptr;
        if (!profile && !inDialog) {
          // Not for a user agent of ours: no dialog is made for it.
          IMS_LOG(1, "%s: profile not found!", GetName());
          return -1;
        }
        if (!mDialogsOpen) {
          Send480ErrorResponse(msg.get());
          return 0;
        }
        if (method == resip::INVITE) ProcessNewDialog(msg.get(), true);
        HoldForHost(std::move(msg));
        return 0;
      }
      IMS_LOG(2, "%s::%s() SIP request %s, ignored", GetName(), "ProcessSipMessage",
              Text(msg->methodStr()).c_str());
      // The host sees it in the SIP log and may still answer it.
      if (method != resip::ACK) HoldForHost(std::move(msg));
      return -1;
    }
    if (msg->isResponse()) {
      const int code = msg->header(resip::h_StatusLine).statusCode();
      const resip::MethodTypes method = CSeqMethod(*msg);
      const std::string name = resip::getMethodName(method).c_str();
      if (method == resip::INVITE && code >= 300) {
        IMS_LOG(2, "%s(): SIP resp %s %d, terminating dialog for error response", "ProcessSipMessage",
                name.c_str(), code);
        TerminateDialog(msg.get());
        return 0;
      }
      if (method == resip::BYE) {
        TerminateDialog(msg.get());
        return 0;
      }
      IMS_LOG(2, "%s(): SIP resp %s %d, ignored", "ProcessSipMessage", name.c_str(), code);
    }
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: message unreadable: %s", GetName(), e.what());
  }
  return -1;
}

void DizSipDialogManager::OnOpenSipDialog(Request* request) {
  auto* data = request ? dynamic_cast<SendSipData*>(request->GetData()) : nullptr;
  if (data) mDialogsOpen = (data->mUaHandle & 0xff) != 0;
  // Answered so that the host's request gives its slot back.
  if (request && mRoot) {
    mRoot->OnResponse(request, static_cast<unsigned int>(-1),
                      data ? GeneralRespData::SUCCESS : GeneralRespData::FAILURE,
                      data ? GeneralRespData::REASON_NONE : GeneralRespData::REASON_REQUEST_FAILED);
  }
}

void DizSipDialogManager::OnDeregistered() {
  IMS_LOG(2, "%s:%s()", GetName(), "OnDeregistered");
  for (auto& entry : mCallDialogs) Forget(entry.second);
  for (auto& entry : mSubscriptionDialogs) Forget(entry.second);
  mCallDialogs.clear();
  mSubscriptionDialogs.clear();
  mHeldForHost.clear();
}
