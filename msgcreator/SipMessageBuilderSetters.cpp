// The builder's setters: each records one header of the message under construction.
#include <initializer_list>

#include "msgcreator/SipBuilderParams.h"
#include "msgcreator/SipMessageBuilder.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Contents.h"
#include "resip/stack/GenericUri.h"
#include "resip/stack/SafeHeaderText.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/Log.h"
#include "runtime/siputil/SipUtil.h"
#include "ua/GlobalConfig.h"

using namespace builderparams;

namespace {

// Host text that would break a header line is refused before it is parsed or written.
bool HasLineBreak(std::initializer_list<const std::string*> texts) {
  for (const std::string* t : texts) {
    if (resip::hasLineBreakOrNul(resip::Data(*t))) return true;
  }
  return false;
}

resip::NameAddr AddressOf(const std::string& uri, bool escape = true) {
  return resip::NameAddr(resip::Uri(resip::Data(uri), escape));
}

}  // namespace

#define BUILDER_TRY try {
#define BUILDER_CATCH                   \
  }                                     \
  catch (const std::exception& e) {     \
    Fail(METHOD_NAME, e);               \
  }                                     \
  return *this;

// ---- addressing ----

SipMessageBuilder& SipMessageBuilder::SetTo(const std::string& uri, const std::string& tag,
                                            const std::string& displayName, bool escape) {
  BUILDER_TRY
  if (HasLineBreak({&uri, &tag, &displayName})) {
    Fail(METHOD_NAME, "line break in To");
    return *this;
  }
  resip::NameAddr to = AddressOf(uri, Mno() == 3 ? false : escape);
  if (!tag.empty()) to.param(resip::p_tag) = resip::Data(tag);
  if (!displayName.empty()) to.displayName() = resip::Data(displayName);
  mMessage.header(resip::h_To) = to;
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetTagOfTo(const std::string& tag) {
  BUILDER_TRY
  if (HasLineBreak({&tag})) {
    Fail(METHOD_NAME, "line break in tag");
    return *this;
  }
  if (mMessage.exists(resip::h_To) && !tag.empty()) {
    mMessage.header(resip::h_To).param(resip::p_tag) = resip::Data(tag);
  }
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetFrom(const std::string& uri, const std::string& tag,
                                              const std::string& displayName) {
  BUILDER_TRY
  if (HasLineBreak({&uri, &tag, &displayName})) {
    Fail(METHOD_NAME, "line break in From");
    return *this;
  }
  resip::NameAddr from = AddressOf(uri);
  if (!tag.empty()) from.param(resip::p_tag) = resip::Data(tag);
  if (!displayName.empty()) from.displayName() = resip::Data(displayName);
  mMessage.header(resip::h_From) = from;
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetVia(const resip::SipMessage& msg) {
  BUILDER_TRY
  if (msg.exists(resip::h_Vias)) mMessage.header(resip::h_Vias) = msg.header(resip::h_Vias);
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::ModifyVia(unsigned port) {
  BUILDER_TRY
  if (mMessage.exists(resip::h_Vias) && !mMessage.header(resip::h_Vias).empty()) {
    mMessage.header(resip::h_Vias).front().sentPort() = static_cast<int>(port);
  }
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::ModifyContact(unsigned port) {
  BUILDER_TRY
  if (mMessage.exists(resip::h_Contacts) && !mMessage.header(resip::h_Contacts).empty()) {
    mMessage.header(resip::h_Contacts).front().uri().port() = static_cast<int>(port);
  }
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetReplaces(const std::string& callId,
                                                  const std::string& toTag,
                                                  const std::string& fromTag) {
  BUILDER_TRY
  if (HasLineBreak({&callId, &toTag, &fromTag})) {
    Fail(METHOD_NAME, "line break in Replaces");
    return *this;
  }
  resip::CallID& replaces = mMessage.header(resip::h_Replaces);
  replaces.value() = resip::Data(callId);
  replaces.param(resip::p_toTag) = resip::Data(toTag);
  replaces.param(resip::p_fromTag) = resip::Data(fromTag);
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetReferTo(const std::string& uri) {
  BUILDER_TRY
  if (uri.empty()) {
    IMS_LOG(1, "%s: Ignore empty string", METHOD_NAME);
    return *this;
  }
  if (HasLineBreak({&uri})) {
    Fail(METHOD_NAME, "line break in Refer-To");
    return *this;
  }
  mMessage.header(resip::h_ReferTo) = AddressOf(uri);
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetReferTo(const resip::Uri& uri) {
  BUILDER_TRY
  mMessage.header(resip::h_ReferTo) = resip::NameAddr(uri);
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetReferToParam(const std::string& name,
                                                      const std::string& value) {
  BUILDER_TRY
  if (!mMessage.exists(resip::h_ReferTo) || name.empty()) return *this;
  if (HasLineBreak({&name, &value})) {
    Fail(METHOD_NAME, "line break in Refer-To parameter");
    return *this;
  }
  resip::NameAddr& referTo = mMessage.header(resip::h_ReferTo);
  if (value.empty()) {
    AddFlag(referTo, name);
  } else {
    AddParam(referTo, name, value, false);
  }
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetReferredBy(const std::string& uri) {
  BUILDER_TRY
  if (uri.empty()) {
    IMS_LOG(1, "%s: Ignore empty string", METHOD_NAME);
    return *this;
  }
  if (HasLineBreak({&uri})) {
    Fail(METHOD_NAME, "line break in Referred-By");
    return *this;
  }
  resip::NameAddr by = AddressOf(uri);
  by.remove(resip::p_tag);
  mMessage.header(resip::h_ReferredBy) = by;
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetReferSub(const std::string& value) {
  BUILDER_TRY
  mMessage.header(resip::h_ReferSub).value() = resip::Data(value);
  BUILDER_CATCH
}

// ---- identity and network headers ----

SipMessageBuilder& SipMessageBuilder::AddPPreferredIdentity(const std::string& uri) {
  BUILDER_TRY
  if (HasLineBreak({&uri})) {
    Fail(METHOD_NAME, "line break in P-Preferred-Identity");
    return *this;
  }
  mMessage.header(resip::h_PPreferredIdentities).push_back(AddressOf(uri));
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::AddPPreferredIdentity(const std::string& user,
                                                            const std::string& host) {
  BUILDER_TRY
  if (HasLineBreak({&user, &host})) {
    Fail(METHOD_NAME, "line break in P-Preferred-Identity");
    return *this;
  }
  resip::Uri uri;
  uri.scheme() = "sip";
  uri.user() = resip::Data(user);
  uri.host() = resip::Data(host);
  mMessage.header(resip::h_PPreferredIdentities).push_back(resip::NameAddr(uri));
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::AddPPreferredIdentityWithAlias(const std::string& uri,
                                                                     const std::string& alias) {
  BUILDER_TRY
  if (HasLineBreak({&uri, &alias})) {
    Fail(METHOD_NAME, "line break in P-Preferred-Identity");
    return *this;
  }
  resip::NameAddr id = AddressOf(uri);
  if (!alias.empty()) id.displayName() = resip::Data(alias);
  mMessage.header(resip::h_PPreferredIdentities).push_back(id);
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::AddPAssociatedFrom(const std::string& uri) {
  BUILDER_TRY
  if (HasLineBreak({&uri})) {
    Fail(METHOD_NAME, "line break in P-Associated-From");
    return *this;
  }
  (void)resip::Uri(resip::Data(uri));  // refuse what does not parse
  InsertFirst("P-Associated-From", "<" + uri + ">");
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::AddPPreferredService(const std::string& value) {
  BUILDER_TRY
  InsertFirst("P-Preferred-Service", value);
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::AddPAccessNetworkInfo(const std::string& value) {
  BUILDER_TRY
  InsertFirst("P-Access-Network-Info", value);
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::AddPEmergencyInfo(const std::string& value) {
  BUILDER_TRY
  InsertFirst("P-Emergency-Info", value);
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetPEarlyMedia(const std::string& value) {
  BUILDER_TRY
  InsertFirst("P-Early-Media", value);
  BUILDER_CATCH
}

// ---- option tags, capabilities and descriptive headers ----

SipMessageBuilder& SipMessageBuilder::AddSupported(const std::string& tag) {
  BUILDER_TRY
  mMessage.header(resip::h_Supporteds).push_back(resip::Token(resip::Data(tag)));
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::ClearSupported() {
  mMessage.remove(resip::h_Supporteds);
  return *this;
}

SipMessageBuilder& SipMessageBuilder::AddRequire(const std::string& tag) {
  BUILDER_TRY
  mMessage.header(resip::h_Requires).push_back(resip::Token(resip::Data(tag)));
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::ClearRequire() {
  if (mMessage.exists(resip::h_Requires)) mMessage.remove(resip::h_Requires);
  return *this;
}

SipMessageBuilder& SipMessageBuilder::ClearProxyRequire() {
  if (mMessage.exists(resip::h_ProxyRequires)) mMessage.remove(resip::h_ProxyRequires);
  return *this;
}

SipMessageBuilder& SipMessageBuilder::AddReqDisposition(const std::string& value) {
  BUILDER_TRY
  mMessage.header(resip::h_RequestDispositions).push_back(resip::Token(resip::Data(value)));
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::AddAccept(const std::string& type,
                                                const std::string& subtype) {
  BUILDER_TRY
  mMessage.header(resip::h_Accepts)
      .push_back(resip::Mime(resip::Data(type), resip::Data(subtype)));
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::AddAcceptEncoding(const std::string& value) {
  BUILDER_TRY
  mMessage.header(resip::h_AcceptEncodings).push_back(resip::Token(resip::Data(value)));
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::AddAcceptContact(const std::string& tag,
                                                       const std::string& value,
                                                       bool newEntry) {
  BUILDER_TRY
  if (HasLineBreak({&tag, &value})) {
    Fail(METHOD_NAME, "line break in Accept-Contact");
    return *this;
  }
  resip::ParserContainer<resip::NameAddr>& contacts = mMessage.header(resip::h_AcceptContacts);
  if (newEntry || contacts.empty()) contacts.push_back(resip::NameAddr(resip::Data("*")));
  if (tag.empty()) return *this;
  if (value.empty()) {
    AddFlag(contacts.back(), tag);
  } else {
    AddParam(contacts.back(), tag, value, true);
  }
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::AddAlertInfo(const std::string& value) {
  BUILDER_TRY
  if (HasLineBreak({&value})) {
    Fail(METHOD_NAME, "line break in Alert-Info");
    return *this;
  }
  const resip::Data text(value);
  resip::HeaderFieldValue raw(text.data(), static_cast<unsigned int>(text.size()));
  resip::GenericUri info(raw, resip::Headers::AlertInfo, nullptr);
  info.checkParsed();
  // The copy owns its bytes.
  mMessage.header(resip::h_AlertInfos).push_back(info);
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::AddPrivacy(const std::string& value) {
  BUILDER_TRY
  mMessage.header(resip::h_Privacies).push_back(resip::PrivacyCategory(resip::Data(value)));
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetDefulatAllow() {
  if (!mProfile) {
    IMS_LOG(1, "%s: mProfile is null", METHOD_NAME);
    return *this;
  }
  if (!mProfile->mGlobalConfig) {
    IMS_LOG(1, "%s: globalConfig is null", METHOD_NAME);
    return *this;
  }
  BUILDER_TRY
  for (const auto& method : mProfile->mGlobalConfig->mAllowList) {
    mMessage.header(resip::h_Allows).push_back(resip::Token(resip::Data(method)));
  }
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetEvent(const std::string& value) {
  BUILDER_TRY
  mMessage.header(resip::h_Event).value() = resip::Data(value);
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetSubject(const std::string& value) {
  if (value.empty()) {
    IMS_LOG(1, "%s: Ignore empty string", METHOD_NAME);
    return *this;
  }
  BUILDER_TRY
  mMessage.header(resip::h_Subject).value() = resip::Data(value);
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetInReplyTo(const std::string& value) {
  if (value.empty()) {
    IMS_LOG(1, "%s: Ignore empty string", METHOD_NAME);
    return *this;
  }
  BUILDER_TRY
  mMessage.header(resip::h_InReplyTo).value() = resip::Data(value);
  BUILDER_CATCH
}

// ---- sequence numbers, expiry and timers ----

SipMessageBuilder& SipMessageBuilder::SetCSeq(int seq, resip::MethodTypes method) {
  BUILDER_TRY
  resip::CSeqCategory& cseq = mMessage.header(resip::h_CSeq);
  cseq.sequence() = static_cast<unsigned>(seq);
  cseq.method() = method;
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetRSeq(int rseq) {
  BUILDER_TRY
  mMessage.header(resip::h_RSeq).value() = static_cast<unsigned>(rseq);
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetRAck(int rseq, int cseq, resip::MethodTypes method) {
  BUILDER_TRY
  resip::RAckCategory& rack = mMessage.header(resip::h_RAck);
  rack.rSequence() = static_cast<unsigned>(rseq);
  rack.cSequence() = static_cast<unsigned>(cseq);
  rack.method() = method;
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetExpires(int seconds) {
  BUILDER_TRY
  mMessage.header(resip::h_Expires).value() = static_cast<unsigned>(seconds);
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetSessionExpires(int seconds,
                                                        const std::string& refresher) {
  BUILDER_TRY
  resip::ExpiresCategory& se = mMessage.header(resip::h_SessionExpires);
  se.value() = static_cast<unsigned>(seconds);
  if (!refresher.empty()) se.param(resip::p_refresher) = resip::Data(refresher);
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetDefaultSessionExpires() {
  if (!mProfile || mProfile->mSessionExpires < 1) return *this;
  const std::string& refresher = mProfile->mRefresher;
  return SetSessionExpires(mProfile->mSessionExpires,
                           refresher == "uac" || refresher == "uas" ? refresher : std::string());
}

SipMessageBuilder& SipMessageBuilder::SetMinSE(int seconds) {
  BUILDER_TRY
  mMessage.header(resip::h_MinSE).value() = static_cast<unsigned>(seconds);
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetDefaultMinSE() {
  if (!mProfile || mProfile->mMinSE < 91) return *this;
  return SetMinSE(mProfile->mMinSE);
}

SipMessageBuilder& SipMessageBuilder::SetTimer1(unsigned ms) {
  mTimer1 = ms;
  return *this;
}

SipMessageBuilder& SipMessageBuilder::SetTimerF(unsigned ms) {
  mTimerF = ms;
  return *this;
}

SipMessageBuilder& SipMessageBuilder::SetPortForSip(unsigned port) {
  mPortForSip = port;
  return *this;
}

// ---- reasons and warnings ----

SipMessageBuilder& SipMessageBuilder::AddReason(int cause, const std::string& text) {
  return AddReason("SIP", cause, text, {});
}

SipMessageBuilder& SipMessageBuilder::AddReason(const std::string& protocol, int cause,
                                                const std::string& text,
                                                const std::vector<std::string>& params) {
  BUILDER_TRY
  if (HasLineBreak({&protocol, &text})) {
    Fail(METHOD_NAME, "line break in Reason");
    return *this;
  }
  resip::Token reason{resip::Data(protocol)};
  if (cause >= 1) AddParam(reason, "cause", std::to_string(cause), false);
  if (!text.empty()) AddParam(reason, "text", text, true);
  for (const auto& param : params) {
    if (HasLineBreak({&param})) {
      Fail(METHOD_NAME, "line break in Reason");
      return *this;
    }
    // Entries come as name=value; a bare name is added without value.
    AddParamText(reason, param);
  }
  mMessage.header(resip::h_Reasons).push_back(reason);
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::AddWarning(int code, const std::string& agent,
                                                 const std::string& text) {
  BUILDER_TRY
  resip::WarningCategory warning;
  warning.code() = static_cast<unsigned>(code);
  warning.hostname() = resip::Data(agent);
  warning.text() = resip::Data(text);
  mMessage.header(resip::h_Warnings).push_back(warning);
  BUILDER_CATCH
}

// ---- messaging session headers ----

SipMessageBuilder& SipMessageBuilder::SetContributionId(const std::string& value) {
  if (value.empty()) {
    IMS_LOG(1, "%s: Ignore empty string", METHOD_NAME);
    return *this;
  }
  BUILDER_TRY
  InsertFirstValue(mMessage.header(resiputils::h_ContributionID),
                   resip::StringCategory(resip::Data(value)));
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetConversationId(const std::string& value) {
  if (value.empty()) {
    IMS_LOG(1, "%s: Ignore empty string", METHOD_NAME);
    return *this;
  }
  BUILDER_TRY
  InsertFirstValue(mMessage.header(resiputils::h_ConversationID),
                   resip::StringCategory(resip::Data(value)));
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetInReplyToContributionId(const std::string& value) {
  if (value.empty()) {
    IMS_LOG(1, "%s: Ignore empty string", METHOD_NAME);
    return *this;
  }
  BUILDER_TRY
  InsertFirstValue(mMessage.header(resiputils::h_InReplyToContributionID),
                   resip::StringCategory(resip::Data(value)));
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetSessionReplaces(const std::string& value) {
  if (value.empty()) return *this;
  BUILDER_TRY
  InsertFirstValue(mMessage.header(resiputils::h_SessionReplaces),
                   resip::StringCategory(resip::Data(value)));
  BUILDER_CATCH
}

// ---- body ----

SipMessageBuilder& SipMessageBuilder::SetContents(const resip::Contents* contents, int length,
                                                  const std::string& type,
                                                  const std::string& subtype) {
  BUILDER_TRY
  if (contents) mMessage.setContents(contents);
  if (length != -1) mMessage.header(resip::h_ContentLength).value() = static_cast<unsigned>(length);
  if (!type.empty()) mMessage.header(resip::h_ContentType).type() = resip::Data(type);
  if (!subtype.empty()) mMessage.header(resip::h_ContentType).subType() = resip::Data(subtype);
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::ReleaseContents() {
  BUILDER_TRY
  mMessage.releaseContents();
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetContentDisposition(const std::string& value) {
  BUILDER_TRY
  mMessage.header(resip::h_ContentDisposition).value() = resip::Data(value);
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetContentId(const std::string& value) {
  BUILDER_TRY
  mMessage.header(resip::h_ContentId).value() = resip::Data(value);
  BUILDER_CATCH
}

SipMessageBuilder& SipMessageBuilder::SetContentEncoding(const std::string& value) {
  BUILDER_TRY
  mMessage.header(resip::h_ContentEncoding).value() = resip::Data(value);
  BUILDER_CATCH
}
