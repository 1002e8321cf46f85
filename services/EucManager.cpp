#include "services/EucManager.h"

#include <strings.h>

#include <cctype>
#include <list>

#include "messaging/ImHelper.h"
#include "msgcreator/EucMsgCreator.h"
#include "msgcreator/MessageMsgCreator.h"
#include "platform/clock.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Contents.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/EventMessage.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/RequestId.h"
#include "runtime/StringUtil.h"
#include "runtime/ZelIms.h"
#include "runtime/records/SmsRecords.h"
#include "rutil/BaseException.h"
#include "ua/ConfigManager.h"
#include "ua/ImsUserProfile.h"
#include "ua/TransactionUserHandler.h"
#include "ua/UserAgentManager.h"
#include "xml/EucBodyCreator.h"
#include "xml/XMLNode.h"
#include "xml/XMLReader.h"

const resip::Mime EucManager::EUC_REQUEST("application", "end-user-confirmation-request+xml");
const resip::Mime EucManager::EUC_NOTIFICATION("application", "end-user-notification-request+xml");
const resip::Mime EucManager::EUC_SYSTEM("application", "system-request+xml");
const resip::Mime EucManager::EUC_ACK("application", "end-user-confirmation-ack+xml");

const std::string EucAttribute::ID = "id";
const std::string EucAttribute::TYPE = "type";
const std::string EucAttribute::PIN = "pin";
const std::string EucAttribute::EXTERNAL_EUCR = "externalEUCR";
const std::string EucAttribute::TIMEOUT = "timeout";
const std::string EucAttribute::STATUS = "status";
const std::string EucAttribute::SUBJECT = "Subject";
const std::string EucAttribute::TEXT = "Text";
const std::string EucAttribute::BUTTON_OK = "ButtonOK";
const std::string EucAttribute::BUTTON_ACCEPT = "ButtonAccept";
const std::string EucAttribute::BUTTON_REJECT = "ButtonReject";
const std::string EucAttribute::DATA = "data";

namespace {

std::string Text(const resip::Data& d) { return std::string(d.data(), d.size()); }

std::string CallIdOf(const resip::SipMessage& msg) {
  return msg.exists(resip::h_CallId) ? Text(msg.header(resip::h_CallId).value()) : std::string();
}

bool WordTrue(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  return text.compare(i, std::string::npos, "true") == 0;
}

std::string FromAor(const resip::SipMessage& msg) {
  return msg.exists(resip::h_From) ? Text(msg.header(resip::h_From).uri().getAOR(false)) : std::string();
}

bool SameMime(const resip::Mime& a, const resip::Mime& b) {
  return strcasecmp(a.type().c_str(), b.type().c_str()) == 0 &&
         strcasecmp(a.subType().c_str(), b.subType().c_str()) == 0;
}

}  // namespace

EucManager::EucManager(ZelIms* root) : BaseManager(root) {}

EucManager::~EucManager() = default;

int EucManager::Initialize() {
  if (BaseManager::Initialize() != 0) return -1;
  RegisterForDeRegiEvent(this, EVENT_DEREGISTERED);
  return 0;
}

int EucManager::Finalize() {
  UnRegisterForDeRegiEvent(this);
  return BaseManager::Finalize();
}

bool EucManager::HandleEvent(EventMessage& message) {
  IMS_LOG(2, "%s: %d", GetName(), message.GetWhat());
  switch (message.GetWhat()) {
    case TransactionUserHandler::EVENT_SIP_MESSAGE:
      ProcessSipMessage(message);
      return true;
    case EVENT_SEND_RESPONSE:
      SendEucResponse(dynamic_cast<Request*>(message.GetPayload()));
      return true;
    case EVENT_DEREGISTERED:
      OnDeregistered();
      return true;
    default:
      return BaseManager::HandleEvent(message);
  }
}

int EucManager::ProcessSipMessage(EventMessage& message) {
  IMS_LOG(2, "%s:%s()", GetName(), "ProcessSipMessage");
  std::unique_ptr<Object> payload = message.TakeOwnedPayload();
  std::unique_ptr<resip::SipMessage> msg = TransactionUserHandler::MoveSipMessage(payload);
  if (!msg) return -1;
  if (msg->isResponse()) return ProcessSipResponseMessage(std::move(msg));
  if (msg->isRequest()) return ProcessSipRequestMessage(std::move(msg));
  return -1;
}

void EucManager::SendEucrMessageResp(std::unique_ptr<resip::SipMessage> msg, int code) {
  if (!msg) return;
  UserAgentManager* agents = mRoot ? mRoot->GetUserAgentManager() : nullptr;
  ImsUserProfile* profile = agents ? agents->GetUserProfile(msg->getSource(), "") : nullptr;
  if (!profile || !profile->mMessageMsgCreator) return;
  resip::SipMessage response;
  if (profile->mMessageMsgCreator->MakeSipResponse(&response, msg.get(), code) != 0) return;
  if (code == 415) {
    for (const resip::Mime* type : {&EUC_NOTIFICATION, &EUC_REQUEST, &EUC_SYSTEM, &EUC_ACK}) {
      response.header(resip::h_Accepts).push_back(*type);
    }
  }
  SendSipToNW(response);
}

int EucManager::ProcessSipRequestMessage(std::unique_ptr<resip::SipMessage> msg) {
  IMS_LOG(2, "%s:%s()", GetName(), "ProcessSipRequestMessage");
  try {
    UserAgentManager* agents = mRoot ? mRoot->GetUserAgentManager() : nullptr;
    ImsUserProfile* profile = agents ? agents->GetUserProfile(msg->getSource(), "") : nullptr;
    if (!profile) {
      // Not for a user agent of ours, whatever the configured server.
      IMS_LOG(1, "%s: profile not found!", GetName());
      return -1;
    }
    std::string asserted;
    if (msg->exists(resip::h_PAssertedIdentities) && !msg->header(resip::h_PAssertedIdentities).empty()) {
      asserted = Text(msg->header(resip::h_PAssertedIdentities).front().uri().toString());
    }
    ConfigManager* config = mRoot ? mRoot->GetConfigManager() : nullptr;
    const std::string server = config ? config->GetRcsConfig().mEndUserConfReqId : std::string();
    IMS_LOG(2, "P-Asserted-Identity = %s, end_user_conf_req_id = %s", ImsLogChecker(asserted).c_str(),
            ImsLogChecker(server).c_str());
    if (!server.empty() && server != asserted) {
      IMS_LOG(1, "%s: P-Asserted-Identity & configuration parameter enduserconfreqid not match!", GetName());
      SendEucrMessageResp(std::move(msg), 403);
      return -1;
    }
    if (!msg->exists(resip::h_ContentType)) {
      IMS_LOG(1, "%s: no content type", GetName());
      SendEucrMessageResp(std::move(msg), 400);
      return -1;
    }
    resip::Mime type = msg->header(resip::h_ContentType);
    if (strcasecmp(type.type().c_str(), "multipart") == 0) {
      // The document is one of the parts: the first confirmation type found decides.
      for (const resip::Mime* candidate : {&EUC_NOTIFICATION, &EUC_REQUEST, &EUC_SYSTEM, &EUC_ACK}) {
        if (ImHelper::GetContents(msg.get(), Text(candidate->type()), Text(candidate->subType()))) {
          type = *candidate;
          break;
        }
      }
    }
    IMS_LOG(2, "%s: id = %s, content type = %s/%s", GetName(), CallIdOf(*msg).c_str(),
            type.type().c_str(), type.subType().c_str());
    if (SameMime(type, EUC_NOTIFICATION)) return ProcessNotificationReq(std::move(msg));
    if (SameMime(type, EUC_REQUEST)) return ProcessConfirmationReq(std::move(msg));
    if (SameMime(type, EUC_SYSTEM)) return ProcessSystemReq(std::move(msg));
    if (SameMime(type, EUC_ACK)) return ProcessAcknowledgementReq(std::move(msg));
    IMS_LOG(1, "%s: Unknown contentType!", GetName());
    SendEucrMessageResp(std::move(msg), 415);
    return -1;
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: request unreadable: %s", GetName(), e.what());
    SendEucrMessageResp(std::move(msg), 400);
    return -1;
  }
}

bool EucManager::ReadDocument(resip::SipMessage& msg, const resip::Mime& type,
                              const char* formatMessage, XMLNode* root) {
  resip::Contents* part = nullptr;
  try {
    part = ImHelper::GetContents(&msg, Text(type.type()), Text(type.subType()));
  } catch (const resip::BaseException& e) {
    part = nullptr;
  }
  if (!part) {
    IMS_LOG(1, "%s: Content not found!", GetName());
    return false;
  }
  XMLReader reader(Text(part->getBodyData()));
  std::list<XMLNode> roots;
  if (reader.getRootNodes(roots) == 0 || roots.empty()) {
    IMS_LOG(1, formatMessage, GetName());
    return false;
  }
  *root = roots.front();
  return true;
}

std::string EucManager::Attribute(const XMLNode& node, const std::string& name) {
  auto it = node.attributes.find(name);
  return it == node.attributes.end() ? std::string() : it->second;
}

std::vector<TextLangPair> EucManager::ReadTexts(XMLNode& root, const std::string& name) {
  std::vector<TextLangPair> out;
  auto it = root.children.find(name);
  if (it == root.children.end()) return out;
  for (const XMLNode& child : it->second) out.push_back(TextLangPair{child.value, Attribute(child, "lang")});
  return out;
}

namespace {

template <typename R>
void FillCommon(R& record, XMLNode& root, const resip::SipMessage& msg) {
  record.mId = root.attributes.count(EucAttribute::ID) ? root.attributes[EucAttribute::ID] : "";
  record.mRemoteUri = FromAor(msg);
  record.mReceivedTime = platform::clock::WallClockMs();
}

}  // namespace

int EucManager::ProcessNotificationReq(std::unique_ptr<resip::SipMessage> msg) {
  XMLNode root;
  if (!ReadDocument(*msg, EUC_NOTIFICATION, "%s: End User Notification xml incorrect format!", &root)) {
    SendEucrMessageResp(std::move(msg), 400);
    return -1;
  }
  NotifyEucNotificationReceived record;
  FillCommon(record, root, *msg);
  record.mSubjects = ReadTexts(root, EucAttribute::SUBJECT);
  record.mTexts = ReadTexts(root, EucAttribute::TEXT);
  record.mOkButtons = ReadTexts(root, EucAttribute::BUTTON_OK);
  OnNotify(&record);
  SendEucrMessageResp(std::move(msg), 200);
  return 0;
}

int EucManager::ProcessConfirmationReq(std::unique_ptr<resip::SipMessage> msg) {
  XMLNode root;
  if (!ReadDocument(*msg, EUC_REQUEST, "%s: End User Confirmation Request xml incorrect format!", &root)) {
    SendEucrMessageResp(std::move(msg), 400);
    return -1;
  }
  const std::string type = Attribute(root, EucAttribute::TYPE);
  const bool persistent = type == NotifyEucrPersistentReceived::TYPE;
  const bool isVolatile = type == NotifyEucrVolatileReceived::TYPE;
  if (!persistent && !isVolatile) {
    IMS_LOG(1, "%s: Unknown End User Confirmation Request type!", GetName());
    SendEucrMessageResp(std::move(msg), 400);
    return -1;
  }
  NotifyEucrVolatileReceived volatileRecord;
  NotifyEucrPersistentReceived persistentRecord;
  NotifyEucrPersistentReceived& record = isVolatile ? volatileRecord : persistentRecord;
  FillCommon(record, root, *msg);
  record.mSubjects = ReadTexts(root, EucAttribute::SUBJECT);
  record.mTexts = ReadTexts(root, EucAttribute::TEXT);
  record.mPin = WordTrue(Attribute(root, EucAttribute::PIN));
  record.mExternalEucr = WordTrue(Attribute(root, EucAttribute::EXTERNAL_EUCR));
  record.mAcceptButtons = ReadTexts(root, EucAttribute::BUTTON_ACCEPT);
  record.mRejectButtons = ReadTexts(root, EucAttribute::BUTTON_REJECT);
  if (isVolatile) {
    // A number an int cannot hold reads as none, like one that is no number.
    int timeout = ReadLeadingInt(Attribute(root, EucAttribute::TIMEOUT)).value_or(0);
    if (timeout == 0) {
      UserAgentManager* agents = mRoot ? mRoot->GetUserAgentManager() : nullptr;
      ImsUserProfile* profile = agents ? agents->GetUserProfile(msg->getSource(), "") : nullptr;
      timeout = profile ? static_cast<int>(64 * profile->mTimer1 / 1000) : 0;
    }
    volatileRecord.mTimeout = timeout;
  }
  OnNotify(&record);
  SendEucrMessageResp(std::move(msg), 200);
  return 0;
}

int EucManager::ProcessSystemReq(std::unique_ptr<resip::SipMessage> msg) {
  XMLNode root;
  if (!ReadDocument(*msg, EUC_SYSTEM, "%s: System Request xml incorrect format!", &root)) {
    SendEucrMessageResp(std::move(msg), 400);
    return -1;
  }
  NotifyEucrSystemReceived record;
  FillCommon(record, root, *msg);
  record.mType = Attribute(root, EucAttribute::TYPE);
  record.mData = Attribute(root, EucAttribute::DATA);
  OnNotify(&record);
  SendEucrMessageResp(std::move(msg), 200);
  return 0;
}

int EucManager::ProcessAcknowledgementReq(std::unique_ptr<resip::SipMessage> msg) {
  XMLNode root;
  if (!ReadDocument(*msg, EUC_ACK, "%s: Acknowledge Request xml incorrect format!", &root)) {
    SendEucrMessageResp(std::move(msg), 400);
    return -1;
  }
  NotifyEucrAckReceived record;
  FillCommon(record, root, *msg);
  record.mSubjects = ReadTexts(root, EucAttribute::SUBJECT);
  record.mTexts = ReadTexts(root, EucAttribute::TEXT);
  record.mStatus = ReadLeadingInt(Attribute(root, EucAttribute::STATUS)).value_or(0);
  OnNotify(&record);
  SendEucrMessageResp(std::move(msg), 200);
  return 0;
}

int EucManager::SendEucResponse(Request* request) {
  auto* data = request ? dynamic_cast<EucResponseData*>(request->GetData()) : nullptr;
  if (!data) {
    if (request && mRoot) {
      mRoot->OnResponse(request, static_cast<unsigned int>(-1), GeneralRespData::FAILURE,
                        GeneralRespData::REASON_REQUEST_FAILED);
    }
    return 0;
  }
  auto fail = [&] {
    EucrGeneralResponse response(request->GetReqId(), data->mConfirmationId, data->mTargetUri,
                                 EucrGeneralResponse::REFUSED);
    OnResponse(request, &response);
    return 0;
  };
  ImsUserProfile* profile = GetUserProfile(data->mUaHandle);
  if (!profile || !profile->mEucMsgCreator) {
    IMS_LOG(1, "%s: no profile for handle %d", GetName(), data->mUaHandle);
    return fail();
  }
  EucBodyCreator creator;
  const std::string body = creator.MakeEucrResponse(data);
  resip::SipMessage msg;
  if (body.empty() || profile->mEucMsgCreator->MakeMessage(&msg, data->mTargetUri, body) != 0) {
    IMS_LOG(1, "%s: answer not built", GetName());
    return fail();
  }
  const std::string callId = CallIdOf(msg);
  SendSipToNW(msg);
  DialogEucrData& entry = mPending[callId];
  entry.mRequest = request;
  entry.mId = data->mConfirmationId;
  entry.mTargetUri = data->mTargetUri;
  return 0;
}

int EucManager::ProcessSipResponseMessage(std::unique_ptr<resip::SipMessage> msg) {
  IMS_LOG(2, "%s:%s()", GetName(), "ProcessSipResponseMessage");
  int code = 0;
  std::string callId;
  try {
    code = msg->header(resip::h_StatusLine).statusCode();
    callId = CallIdOf(*msg);
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: response unreadable: %s", GetName(), e.what());
    return -1;
  }
  auto it = mPending.find(callId);
  if (it == mPending.end()) {
    IMS_LOG(1, "%s: No corresponding EUCR id to callID %s!", GetName(), callId.c_str());
    return -1;
  }
  // Only the final response ends an answer.
  if (code < 200) return 0;
  EucrGeneralResponse response(it->second.mRequest->GetReqId(), it->second.mId, it->second.mTargetUri,
                               code == 200 ? EucrGeneralResponse::ANSWERED : EucrGeneralResponse::REFUSED);
  Request* request = it->second.mRequest;
  mPending.erase(it);
  OnResponse(request, &response);
  return 0;
}

void EucManager::OnDeregistered() {
  std::map<std::string, DialogEucrData> pending;
  pending.swap(mPending);
  for (auto& entry : pending) {
    EucrGeneralResponse response(entry.second.mRequest->GetReqId(), entry.second.mId,
                                 entry.second.mTargetUri, EucrGeneralResponse::DROPPED);
    OnResponse(entry.second.mRequest, &response);
  }
}
