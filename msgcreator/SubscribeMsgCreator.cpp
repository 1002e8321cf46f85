#include "msgcreator/SubscribeMsgCreator.h"

#include <libxml/tree.h>

#include <exception>
#include <memory>

#include "call/CallDialog.h"
#include "msgcreator/CallMsgCreatorInternal.h"
#include "msgcreator/IMMsgCreator.h"
#include "msgcreator/SipBuilderParams.h"
#include "msgcreator/SipMessageBuilder.h"
#include "presence/ZlibUtils.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/GenericContents.h"
#include "resip/stack/Mime.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"
#include "runtime/records/CallRecords.h"
#include "runtime/records/MessagingRecords.h"
#include "runtime/records/PresenceRecords.h"
#include "ua/BaseDialog.h"
#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"
#include "xml/XMLBuilder.h"
#include "xml/XMLMemoryWriter.h"

using namespace builderparams;
using namespace callmsg;

namespace {

std::string Text(const resip::Data& d) { return std::string(d.data(), d.size()); }

void RemoveInstance(resip::SipMessage& msg) {
  if (!msg.exists(resip::h_Contacts) || msg.header(resip::h_Contacts).empty()) return;
  resip::NameAddr& contact = msg.header(resip::h_Contacts).front();
  if (!contact.isAllContacts()) RemoveParam(contact, "+sip.instance");
}

void ConferenceHeaders(SipMessageBuilder& b, int expires) {
  b.SetExpires(expires);
  b.SetEvent("conference");
  b.AddAccept("application", "conference-info+xml");
}

}  // namespace

SubscribeMsgCreator::SubscribeMsgCreator(ImsUserProfile* profile) : BaseMsgCreator(profile) {}

SubscribeMsgCreator::~SubscribeMsgCreator() = default;

int SubscribeMsgCreator::Finish(SipMessageBuilder& builder, resip::SipMessage* out, bool force,
                                const char* what) {
  resip::SipMessage built;
  if (builder.Build(&built) != 0) {
    IMS_LOG(1, "%s: SUBSCRIBE not built", what);
    return -1;
  }
  SelectTransType(resip::SUBSCRIBE, mProfile->mInterface, &built, force);
  *out = built;
  return 0;
}

int SubscribeMsgCreator::MakeSubscribe(resip::SipMessage* out, const std::string& event,
                                       const std::string& type, const std::string& subtype) {
  if (!mProfile || !out) return -1;
  ImsUserProfile& p = *mProfile;
  const int mno = Mno(p);
  try {
    SipMessageBuilder b(mProfile, nullptr, nullptr);
    b.SetRequest(resip::SUBSCRIBE, p.mImpu, "", true);
    b.SetExpires(static_cast<int>(p.mSubscribeExpires));
    b.SetEvent(event);
    b.AddAccept(type, subtype);
    if (event == "reg" || event == "dialog") b.AddPPreferredAssociation();
    if (mno == 35) b.SetContactWithoutFeatureTag();
    resip::SipMessage built;
    if (b.Build(&built) != 0) {
      IMS_LOG(1, "%s: SUBSCRIBE not built", METHOD_NAME);
      return -1;
    }
    if (mno == 98 || mno == 35) RemoveInstance(built);
    SelectTransType(resip::SUBSCRIBE, p.mInterface, &built, false);
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: SUBSCRIBE not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

int SubscribeMsgCreator::MakeSubscribe(resip::SipMessage* out, const std::string& event,
                                       const std::string& type, const std::string& subtype,
                                       unsigned expires) {
  if (!mProfile || !out) return -1;
  IMS_LOG(2, "%s:  Minexpires 423: %d", METHOD_NAME, static_cast<int>(expires));
  SipMessageBuilder b(mProfile, nullptr, nullptr);
  b.SetRequest(resip::SUBSCRIBE, mProfile->mImpu, "", true);
  b.SetExpires(static_cast<int>(expires));
  b.SetEvent(event);
  b.AddAccept(type, subtype);
  if (event == "reg" || event == "dialog") b.AddPPreferredAssociation();
  return Finish(b, out, false, METHOD_NAME);
}

int SubscribeMsgCreator::MakeSubscribe(resip::SipMessage* out, ImConferenceSubscribeData* data) {
  if (!mProfile || !out || !data || data->mRemoteContact.empty()) {
    IMS_LOG(1, "%s: no conference focus to subscribe to", METHOD_NAME);
    return -1;
  }
  ImsUserProfile& p = *mProfile;
  const int mno = Mno(p);
  const bool korea = p.IsKoreaOperator();
  SipMessageBuilder b(mProfile, nullptr, nullptr);
  b.SetRequest(resip::SUBSCRIBE, data->mRemoteContact, "", true);
  b.SetTo(data->mRemoteContact, "", "", true);
  ConferenceHeaders(b, 3600);
  b.AddPPreferredService(IMMsgCreator::CPM_CHAT_GROUP_ICSI);
  if (p.mImTech != "CPM") {
    b.AddAcceptContact(IMMsgCreator::SIMPLE_IM_TAG, "", false);
    if (korea) {
      b.AddAcceptContact("require", "", false);
      b.AddAcceptContact("explicit", "", false);
    }
  } else {
    b.AddAcceptContact(IMMsgCreator::ICSI_TAG, IMMsgCreator::CPM_CHAT_PCENT_ICSI, false);
    b.AddContactFeatureTag(11);
  }
  if (korea) b.AddAcceptEncoding("gzip");
  if (mno == 1 && p.mImpu.rfind("sip", 0) == 0) {
    // The identity as a tel URI: the user part of the SIP identity.
    const size_t colon = p.mImpu.find(':');
    std::string tel = "tel:" + p.mImpu.substr(colon + 1);
    const size_t at = tel.find('@');
    if (at != std::string::npos) tel.erase(at);
    b.SetFrom(tel, NewTag(), "");
    b.AddPPreferredIdentity(tel);
  }
  if (mno == 9) {
    const auto tag = ImsUserProfile::mFeatureTagMap.find(11);
    if (tag != ImsUserProfile::mFeatureTagMap.end()) {
      b.AddAcceptContact(IMMsgCreator::ICSI_TAG, tag->second, false);
    }
  }
  return Finish(b, out, false, METHOD_NAME);
}

int SubscribeMsgCreator::MakeSubscribe(resip::SipMessage* out, ConfSubscribeData* data) {
  CallDialog* dialog = data ? data->mDialog : nullptr;
  if (!mProfile || !out || !dialog || dialog->GetRemoteContact().empty()) {
    IMS_LOG(1, "%s: no call dialog with a remote Contact", METHOD_NAME);
    return -1;
  }
  ImsUserProfile& p = *mProfile;
  const int mno = Mno(p);
  try {
    resip::NameAddr& contact = dialog->GetRemoteContact().front();
    resip::NameAddr remote = dialog->GetRemoteNameAddr();
    if (mno == 5) {
      RemoveParam(contact.uri(), "transport");
      RemoveParam(contact.uri(), "isfocus");
      remote = contact;
    }
    if (!data->mInDialog) remote = contact;
    std::string requestUri = Text(contact.uri().toString());
    std::string to = Text(remote.uri().toString());
    if (mno == 4) {
      if (static_cast<int>(data->mDirection) == 1) {
        to = Text(contact.uri().toString());
      } else {
        requestUri = Text(data->mTarget.uri().toString());
        to = requestUri;
      }
    }
    if (mno == 89) {
      RemoveParam(contact.uri(), "transport");
      RemoveParam(contact.uri(), "yop");
      requestUri = Text(contact.uri().toString());
    }
    SipMessageBuilder b(mProfile, nullptr, nullptr);
    b.SetRequest(resip::SUBSCRIBE, requestUri, "", true);
    ConferenceHeaders(b, mno == 106 || mno == 15 ? 7200 : 3600);
    b.AddSupported("replaces");
    b.SetTo(to, "", "", true);
    if (mno == 4) {
      if (p.IsSupportFeature(5)) {
        b.AddAcceptContact("audio", "", false);
      } else {
        b.AddAcceptContact(kIcsiRef, kIcsiMmtel, false);
      }
      if (p.IsSupportFeature(6)) b.AddAcceptContact("video", "", false);
    }
    if (mno == 5) b.AddAcceptContact("video", "", false);
    if (mno == 2 && !data->mStr.empty()) b.AddPAssociatedFrom(data->mStr);
    resip::SipMessage built;
    if (b.Build(&built) != 0) {
      IMS_LOG(1, "%s: SUBSCRIBE not built", METHOD_NAME);
      return -1;
    }
    built.header(resip::h_To).remove(resip::p_tag);
    if (mno == 4 || mno == 5) {
      resip::NameAddr own{resip::Data(p.mImpu)};
      dialog->SetLocalNameAddr(own);
    }
    built.header(resip::h_From) = dialog->GetLocalNameAddr();
    if (mno == 98) RemoveInstance(built);
    if (!data->mInDialog) {
      built.header(resip::h_From).param(resip::p_tag) = resip::Data(NewTag());
    } else {
      built.header(resip::h_CSeq).sequence() = dialog->GetLocalCSeq() + 1;
      built.header(resip::h_From).param(resip::p_tag) = dialog->GetLocalTag();
      built.header(resip::h_CallId) = dialog->GetCallId();
      if (mno == 4) {
        built.header(resip::h_From).param(resip::p_tag) = resip::Data(NewTag());
      } else if (mno != 5 && !dialog->GetRemoteTag().empty()) {
        built.header(resip::h_To).param(resip::p_tag) = dialog->GetRemoteTag();
      }
    }
    SelectTransType(resip::SUBSCRIBE, p.mInterface, &built, false);
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: SUBSCRIBE not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

int SubscribeMsgCreator::MakeSubscribe(resip::SipMessage* out, GroupListSubscribeData* data) {
  const std::string uri =
      mProfile && mProfile->mGlobalConfig ? mProfile->mGlobalConfig->mGroupListUri : "";
  if (!out || !data || uri.empty()) {
    IMS_LOG(1, "%s: no group-list service", METHOD_NAME);
    return -1;
  }
  SipMessageBuilder b(mProfile, nullptr, nullptr);
  b.SetRequest(resip::SUBSCRIBE, uri, "", true);
  b.SetTo(uri, "", "", true);
  b.SetExpires(0);
  b.SetEvent("grouplist");
  b.AddAccept("application", "conference-info+xml");
  std::unique_ptr<resip::Contents> body(CreateGroupListSubscribeXmlContents(data->mVersion));
  if (!body) return -1;
  const resip::Data text = body->getBodyData();
  b.SetContents(body.get(), static_cast<int>(text.size()), "application", "grouplist-ver+xml");
  return Finish(b, out, false, METHOD_NAME);
}

resip::Contents* SubscribeMsgCreator::CreateGroupListSubscribeXmlContents(int version) {
  static const resip::Mime& kType = *new resip::Mime("application", "grouplist-ver+xml");
  static const resip::Token& kDisposition = *new resip::Token(resip::Data("recipient-list"));
  try {
    XMLMemoryWriter writer;
    XMLBuilder builder(&writer);
    builder.addNode("grouplist-ver").attributes["version"] = std::to_string(version);
    builder.write();
    auto* body = new resip::GenericContents(resip::Data(writer.getContent()), kType);
    body->header(resip::h_ContentDisposition) = kDisposition;
    return body;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: group-list body not written", METHOD_NAME);
    return nullptr;
  }
}

int SubscribeMsgCreator::MakeSubscribe(resip::SipMessage* out, GroupInfoSubscribeData* data) {
  if (!mProfile || !out || !data || data->mGroupUri.empty()) return -1;
  SipMessageBuilder b(mProfile, nullptr, nullptr);
  b.SetRequest(resip::SUBSCRIBE, data->mGroupUri, "", true);
  b.SetTo(data->mGroupUri, "", "", true);
  b.SetExpires(0);
  b.SetEvent("groupinfo");
  b.AddAccept("application", "conference-info+xml");
  return Finish(b, out, false, METHOD_NAME);
}

int SubscribeMsgCreator::MakeSubscribe(resip::SipMessage* out, PresenceSubscribeData* data) {
  if (!mProfile || !out || !data || data->mUris.empty()) {
    IMS_LOG(1, "%s: no contact to subscribe to", METHOD_NAME);
    return -1;
  }
  ImsUserProfile& p = *mProfile;
  const int mno = Mno(p);
  const bool korea = p.IsKoreaOperator();
  try {
    SipMessageBuilder b(mProfile, nullptr, nullptr);
    if (data->mList) {
      MakeListSubscribe(b, data);
    } else {
      MakeIndividualSubscribe(b, data);
    }
    if (data->mAnonymous) {
      b.SetFrom(kAnonymousUri, NewTag(), "Anonymous");
    } else {
      b.SetFrom(p.mImpu, NewTag(), "");
    }
    b.SetEvent("presence");
    b.AddSupported("sec-agree");
    b.AddAcceptContact("+g.oma.sip-im", "", false);
    b.AddAcceptContact("explicit", "", false);
    b.AddAcceptContact("require", "", false);
    b.AddAcceptEncoding("gzip");
    if (data->mGzip && data->mList) b.SetContentEncoding("gzip");
    if (mno == 12) {
      b.SetContactWithoutFeatureTag();
      b.AddAccept("application", "rlmi+xml");
    } else if (korea) {
      b.SetContactWithoutFeatureTag();
    }
    resip::SipMessage built;
    if (b.Build(&built) != 0) {
      IMS_LOG(1, "%s: SUBSCRIBE not built", METHOD_NAME);
      return -1;
    }
    if (mno == 2) {
      const size_t word = p.mUserAgent.find("PIDENTIFIER");
      if (word != std::string::npos && built.exists(resip::h_UserAgent)) {
        built.header(resip::h_UserAgent).value() = resip::Data(p.mUserAgent.substr(0, word));
      }
      built.remove(resip::ExtensionHeader("P-Preferred-Association"));
    }
    if (data->mList && mno == 3) {
      AddParam(built.header(resip::h_RequestLine).uri(), "pres-list", "dummy-rfc5367", false);
      AddParam(built.header(resip::h_To).uri(), "pres-list", "dummy-rfc5367", false);
    }
    if (mno == 1 || korea) {
      InsertFirstValue(built.header(resip::h_Privacies),
                       resip::PrivacyCategory(resip::Data("id")));
    }
    SelectTransType(resip::SUBSCRIBE, p.mInterface, &built, true);
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: SUBSCRIBE not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

void SubscribeMsgCreator::MakeListSubscribe(SipMessageBuilder& b, PresenceSubscribeData* data) {
  const std::string& impu = mProfile->mImpu;
  b.SetRequest(resip::SUBSCRIBE, impu, "", true);
  b.SetTo(impu, "", "", true);
  b.SetExpires(data->mExpires);
  b.AddAccept("application", "pidf+xml");
  b.AddAccept("application", "pidf-diff+xml");
  b.AddAccept("multipart", "related");
  b.AddAccept("application", "rlmi+xml");
  b.AddAccept("application", "simple-filter+xml");
  b.AddRequire("recipient-list-subscribe");
  b.AddSupported("eventlist");
  std::unique_ptr<resip::GenericContents> body(
      MakeSubscriptionListContents(data->mUris, data->mGzip));
  if (!body) return;
  const resip::Data text = body->getBodyData();
  b.SetContents(body.get(), static_cast<int>(text.size()), "application", "resource-lists+xml");
  b.SetContentDisposition("recipient-list");
}

void SubscribeMsgCreator::MakeIndividualSubscribe(SipMessageBuilder& b,
                                                  PresenceSubscribeData* data) {
  const std::string& uri = data->mUris.front();
  b.SetRequest(resip::SUBSCRIBE, uri, "", true);
  b.SetTo(uri, "", "", true);
  b.SetExpires(0);
  b.AddAccept("application", "pidf+xml");
  b.AddAccept("multipart", "related");
}

resip::GenericContents* SubscribeMsgCreator::MakeSubscriptionListContents(
    const std::vector<std::string>& uris, bool gzip) {
  const auto x = [](const char* s) { return reinterpret_cast<const xmlChar*>(s); };
  const bool dummy = mProfile && Mno(*mProfile) == 3;
  xmlDocPtr doc = xmlNewDoc(x("1.0"));
  xmlNodePtr root = xmlNewNode(nullptr, x("resource-lists"));
  xmlDocSetRootElement(doc, root);
  xmlSetNs(root, xmlNewNs(root, x("urn:ietf:params:xml:ns:resource-lists"), nullptr));
  xmlNewNs(root, x("http://www.w3.org/2001/XMLSchema-instance"), x("xsi"));
  xmlNodePtr list = xmlNewChild(root, nullptr, x("list"), nullptr);
  xmlNewProp(list, x("name"), x(dummy ? "dummy-rfc5367" : "list-1"));
  for (const std::string& uri : uris) {
    IMS_LOG(2, "%s: subscribe list:%s", METHOD_NAME, ImsLogChecker(uri).c_str());
    xmlNodePtr entry = xmlNewChild(list, nullptr, x("entry"), nullptr);
    xmlNewProp(entry, x("uri"), x(uri.c_str()));
  }
  xmlChar* dumped = nullptr;
  int length = 0;
  xmlDocDumpFormatMemory(doc, &dumped, &length, 1);
  xmlFreeDoc(doc);
  if (!dumped) return nullptr;
  std::string text(reinterpret_cast<const char*>(dumped), static_cast<size_t>(length));
  xmlFree(dumped);
  try {
    if (gzip) text = ZlibUtils::Compress(text);
  } catch (const std::exception& e) {
    IMS_LOG(1, "%s: %s", METHOD_NAME, e.what());
    return nullptr;
  }
  auto* body = new resip::GenericContents(resip::Data(text.data(), text.size()),
                                          resip::Mime("application", "resource-lists+xml"));
  body->header(resip::h_ContentDisposition) = resip::Token(resip::Data("recipient-list"));
  return body;
}

int SubscribeMsgCreator::MakeReSubscribe(resip::SipMessage* prev, resip::SipMessage* out,
                                         BaseDialog* dialog, const std::string& target,
                                         int cseq) {
  if (!mProfile || !out || !prev || !prev->exists(resip::h_CSeq)) {
    IMS_LOG(1, "%s: no SUBSCRIBE to refresh", METHOD_NAME);
    return -1;
  }
  ImsUserProfile& p = *mProfile;
  try {
    SipMessageBuilder b(mProfile, nullptr, nullptr);
    b.SetBody(prev);
    if (p.IsChinaOperator()) {
      b.SetRequest(resip::SUBSCRIBE, target.empty() ? p.mRegSubscribeContact : target, "", true);
    }
    const int next = cseq != 0 ? cseq : static_cast<int>(prev->header(resip::h_CSeq).sequence()) + 1;
    b.SetCSeq(next, resip::SUBSCRIBE);
    if (dialog && !dialog->GetRemoteTag().empty()) b.SetTagOfTo(Text(dialog->GetRemoteTag()));
    resip::SipMessage built;
    if (b.Build(&built) != 0) {
      IMS_LOG(1, "%s: SUBSCRIBE not built", METHOD_NAME);
      return -1;
    }
    if (dialog && !dialog->GetRouteSet().empty()) {
      built.header(resip::h_Routes) = dialog->GetRouteSet();
    }
    SelectTransType(resip::SUBSCRIBE, p.mInterface, &built, true);
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: SUBSCRIBE not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

int SubscribeMsgCreator::MakeDeSubscribe(resip::SipMessage* prev, resip::SipMessage* out,
                                         BaseDialog* dialog, const std::string& target,
                                         int cseq) {
  if (!mProfile || !out || !prev || !prev->exists(resip::h_CSeq) || !dialog) {
    IMS_LOG(1, "%s: no SUBSCRIBE or dialog to end", METHOD_NAME);
    return -1;
  }
  ImsUserProfile& p = *mProfile;
  try {
    SipMessageBuilder b(mProfile, nullptr, nullptr);
    b.SetBody(prev);
    const std::string& uri = target.empty() ? p.mRegSubscribeContact : target;
    if (!uri.empty()) b.SetRequest(resip::SUBSCRIBE, uri, "", true);
    const int next = cseq != 0 ? cseq : static_cast<int>(prev->header(resip::h_CSeq).sequence()) + 1;
    b.SetCSeq(next, resip::SUBSCRIBE);
    b.SetExpires(0);
    if (!dialog->GetRemoteTag().empty()) b.SetTagOfTo(Text(dialog->GetRemoteTag()));
    b.Remove(resip::h_Routes);
    b.SetTimer1(30000);
    return Finish(b, out, true, METHOD_NAME);
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: SUBSCRIBE not built", METHOD_NAME);
    return -1;
  }
}

int SubscribeMsgCreator::Make200OkForSubscribe(resip::SipMessage* out,
                                               resip::SipMessage* request) {
  if (!mProfile || !out || !request) return -1;
  SipMessageBuilder b(mProfile, nullptr, request);
  b.SetStatus(200, "");
  resip::SipMessage built;
  if (b.Build(&built) != 0) {
    IMS_LOG(1, "%s: 200 OK not built", METHOD_NAME);
    return -1;
  }
  *out = built;
  return 0;
}
