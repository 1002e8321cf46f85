// The frame every messaging operation shares (build, User-Agent more-info, carrier rules),
// the recipient-list and revoke documents, and the group body of standalone messages.
#include <exception>

#include "messaging/IMManager.h"
#include "msgcreator/IMMsgCreator.h"
#include "msgcreator/IMMsgCreatorInternal.h"
#include "msgcreator/SipMessageBuilder.h"
#include "resip/stack/GenericContents.h"
#include "resip/stack/Helper.h"
#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/SafeHeaderText.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/Log.h"
#include "runtime/ZelIms.h"
#include "runtime/records/MessagingRecords.h"
#include "ua/GlobalConfig.h"
#include "ua/ImDialog.h"
#include "ua/ImsUserProfile.h"
#include "xml/XMLBuilder.h"
#include "xml/XMLError.h"
#include "xml/XMLMemoryWriter.h"

using namespace imcreator;

bool IMMsgCreator::IsCpm() const { return mProfile && mProfile->mImTech == "CPM"; }

int IMMsgCreator::Mno() const { return mProfile ? static_cast<int>(mProfile->mMno) : 0; }

// The RCS block's first text: where new group chats, group transfers and group messages go.
const std::string& IMMsgCreator::ConfFactoryUri() const {
  static const std::string& none = *new std::string();
  return mProfile && mProfile->mGlobalConfig ? mProfile->mGlobalConfig->mRcsConfig.mRcsText1
                                             : none;
}

// The RCS block's third text: carrier 9's URI for requests to several recipients.
const std::string& IMMsgCreator::OneToManyUri() const {
  static const std::string& none = *new std::string();
  return mProfile && mProfile->mGlobalConfig ? mProfile->mGlobalConfig->mRcsConfig.mRcsText3
                                             : none;
}

bool IMMsgCreator::Finish(SipMessageBuilder& builder, resip::SipMessage* out, const char* kind) {
  if (builder.Build(out) != 0) {
    IMS_LOG(1, "%s: message not built, nothing to send", kind);
    return false;
  }
  AddMoreInfoToSipUA(out);
  return true;
}

void IMMsgCreator::AddMoreInfoToSipUA(resip::SipMessage* msg) {
  if (!msg || !msg->exists(resip::h_UserAgent)) return;
  const std::string& info = ZelIms::GetInstance()->GetIMManager()->GetMoreInfoToSipUA();
  if (info.empty()) return;
  if (resip::hasLineBreakOrNul(resip::Data(info))) {
    IMS_LOG(1, "%s: more-info text would break the User-Agent line, left out", METHOD_NAME);
    return;
  }
  msg->header(resip::h_UserAgent).value() += resip::Data(" " + info);
}

void IMMsgCreator::AddPAssociatedFromForMno2(SipMessageBuilder& builder,
                                             const std::string& identity) {
  if (Mno() == 2 && !identity.empty()) builder.AddPAssociatedFrom(identity);
}

void IMMsgCreator::AddTelUriIdentity(SipMessageBuilder& builder) {
  if (Mno() != 1 || mProfile->mImpu.compare(0, 3, "sip") != 0) return;
  const std::string& impu = mProfile->mImpu;
  const size_t colon = impu.find(':');
  std::string tel = "tel:" + (colon == std::string::npos ? impu : impu.substr(colon + 1));
  const size_t at = tel.find('@');
  if (at != std::string::npos) tel.erase(at);
  builder.SetFrom(tel, resip::Helper::computeTag(resip::Helper::tagSize).c_str(), "");
  builder.AddPPreferredIdentity(tel);
}

void IMMsgCreator::AddKoreanRequireExplicit(SipMessageBuilder& builder) {
  if (!mProfile->IsKoreaOperator()) return;
  builder.AddAcceptContact("require", "", false);
  builder.AddAcceptContact("explicit", "", false);
}

bool IMMsgCreator::StandaloneTarget(const std::vector<ImParticipant>& recipients,
                                    std::string& target, const char* kind) const {
  if (recipients.empty()) {
    IMS_LOG(1, "%s: no recipient, nothing to send", kind);
    return false;
  }
  if (recipients.size() < 2) {
    target = recipients.front().mUri;
  } else {
    target = Mno() == 9 && !OneToManyUri().empty() ? OneToManyUri() : ConfFactoryUri();
  }
  if (target.empty()) {
    IMS_LOG(1, "%s: no URI to send to, nothing to send", kind);
    return false;
  }
  return true;
}

void IMMsgCreator::AddSessionTimerHeaders(SipMessageBuilder& builder, ImDialog* dialog) {
  if (dialog->IsTimerSupported()) builder.AddSupported("timer");
  if (dialog->GetSessionInterval() > 0) {
    if (dialog->IsTimerRequired()) builder.AddRequire("timer");
    builder.SetSessionExpires(dialog->GetSessionInterval(), dialog->IsRefresher() ? "uas" : "uac");
  }
}

std::unique_ptr<resip::GenericContents> IMMsgCreator::CreateRecipientListContents(
    const std::vector<ImParticipant>& participants) {
  IMS_LOG(2, "%s: ", METHOD_NAME);
  try {
    XMLMemoryWriter memory;
    XMLBuilder builder(&memory);
    XMLNode& root = builder.addNode("resource-lists");
    root.attributes["xmlns"] = "urn:ietf:params:xml:ns:resource-lists";
    root.attributes["xmlns:cp"] = "urn:ietf:params:xml:ns:copycontrol";
    root.attributes["xmlns:xsi"] = "http://www.w3.org/2001/XMLSchema-instance";
    XMLNode& list = root["list"];
    for (const ImParticipant& participant : participants) {
      XMLNode& entry = list.addChild("entry");
      entry.attributes["uri"] = participant.mUri;
      entry.attributes["cp:copyControl"] =
          participant.mType == 2 ? "cc" : participant.mType == 3 ? "bcc" : "to";
    }
    builder.write();
    auto body = std::make_unique<resip::GenericContents>(resip::Data(memory.getContent()),
                                                         ResourceListsMime());
    body->header(resip::h_ContentDisposition) = RecipientListDisposition();
    return body;
  } catch (const XMLError& e) {
    IMS_LOG(1, "%s: recipient list not written: %s", METHOD_NAME, e.what());
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: recipient list not written", METHOD_NAME);
  }
  return nullptr;
}

std::unique_ptr<resip::GenericContents> IMMsgCreator::CreateMessageRevokeContents(
    const std::string& to, const std::string& messageId) {
  try {
    XMLMemoryWriter memory;
    XMLBuilder builder(&memory);
    XMLNode& root = builder.addNode("imRevoke");
    root.attributes["xmlns"] = "urn:gsma:params:xml:ns:rcs:rcs:rcsrevoke";
    root["Message-ID"].value = messageId;
    root["From"].value = mProfile ? mProfile->mImpu : std::string();
    root["To"].value = to;
    builder.write();
    return std::make_unique<resip::GenericContents>(resip::Data(memory.getContent()),
                                                    RcsRevokeMime());
  } catch (const XMLError& e) {
    IMS_LOG(1, "%s: revoke document not written: %s", METHOD_NAME, e.what());
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: revoke document not written", METHOD_NAME);
  }
  return nullptr;
}

int IMMsgCreator::SetMultiContentsForGroup(resip::SipMessage* msg, resip::Contents* contents,
                                           const std::vector<ImParticipant>& recipients) {
  if (!msg || !contents || recipients.empty()) {
    IMS_LOG(1, "%s: no message, body or recipient", METHOD_NAME);
    return -1;
  }
  std::unique_ptr<resip::GenericContents> list = CreateRecipientListContents(recipients);
  if (!list) return -1;
  try {
    resip::MultipartMixedContents mixed;
    mixed.parts().push_back(contents->clone());
    mixed.parts().push_back(list.release());
    msg->setContents(&mixed);
    const bool invite =
        msg->isRequest() && msg->header(resip::h_RequestLine).method() == resip::INVITE;
    msg->header(resip::h_Requires)
        .push_back(resip::Token(invite ? "recipient-list-invite" : "recipient-list-message"));
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: group body not set", METHOD_NAME);
    return -1;
  }
  return 0;
}
