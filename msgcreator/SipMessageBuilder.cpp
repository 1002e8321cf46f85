#include "msgcreator/SipMessageBuilder.h"

#include <sstream>
#include <utility>

#include "msgcreator/SipBuilderParams.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Contents.h"
#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/GenericUri.h"
#include "resip/stack/Helper.h"
#include "resip/stack/SafeHeaderText.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/Log.h"
#include "runtime/siputil/SipUtil.h"
#include "ua/BaseDialog.h"
#include "ua/GlobalConfig.h"

using namespace builderparams;

SipMessageBuilder::SipMessageBuilder(ImsUserProfile* profile, BaseDialog* dialog,
                                     resip::SipMessage* request)
    : mProfile(profile), mDialog(dialog), mRequest(request) {}

SipMessageBuilder::~SipMessageBuilder() = default;

// ---- helpers of the class ----

resip::MethodTypes SipMessageBuilder::MessageMethod() const {
  if (mMessage.isRequest()) return mMessage.header(resip::h_RequestLine).method();
  if (mMessage.isResponse() && mMessage.exists(resip::h_CSeq)) {
    return mMessage.header(resip::h_CSeq).method();
  }
  return resip::UNKNOWN;
}

bool SipMessageBuilder::IsRequestMethod(resip::MethodTypes method) const {
  return mMessage.isRequest() && mMessage.header(resip::h_RequestLine).method() == method;
}

bool SipMessageBuilder::IsKorea() const { return mProfile && mProfile->IsKoreaOperator(); }

int SipMessageBuilder::Mno() const { return mProfile ? static_cast<int>(mProfile->mMno) : 0; }

void SipMessageBuilder::Fail(const char* where, const std::exception& e) {
  // The exception text may quote the host's value: only its kind is logged.
  const auto* base = dynamic_cast<const resip::BaseException*>(&e);
  IMS_LOG(1, "%s: malformed input (%s), message not built", where,
          base ? base->name() : "exception");
  mFailed = true;
}

void SipMessageBuilder::Fail(const char* where, const char* why) {
  IMS_LOG(1, "%s: %s, message not built", where, why);
  mFailed = true;
}

void SipMessageBuilder::InsertFirst(const char* name, const std::string& value) {
  InsertFirstValue(mMessage.header(resip::ExtensionHeader(name)),
                   resip::StringCategory(resip::Data(value)));
}

// ---- start line and whole message ----

SipMessageBuilder& SipMessageBuilder::SetRequest(resip::MethodTypes method,
                                                 const std::string& uri,
                                                 const std::string& userParam, bool escape) {
  try {
    resip::RequestLine& line = mMessage.header(resip::h_RequestLine);
    line = resip::RequestLine(method, resip::Data("SIP/2.0"));
    if (!uri.empty()) {
      const bool useEscape = Mno() == 3 ? false : escape;
      resip::Uri target(resip::Data(uri), useEscape);
      if (method == resip::REGISTER) {
        resip::Uri registrar;
        registrar.scheme() = target.scheme();
        registrar.host() = target.host();
        line.uri() = registrar;
      } else {
        line.uri() = target;
      }
      if (!userParam.empty()) line.uri().param(resip::p_user) = resip::Data(userParam);
    }
  } catch (const std::exception& e) {
    Fail(METHOD_NAME, e);
  }
  return *this;
}

SipMessageBuilder& SipMessageBuilder::SetStatus(int code, const std::string& reason) {
  try {
    resip::StatusLine& line = mMessage.header(resip::h_StatusLine);
    line.statusCode() = code;
    if (!reason.empty()) {
      line.reason() = resip::Data(reason);
    } else {
      resip::Helper::getResponseCodeReason(code, line.reason());
    }
  } catch (const std::exception& e) {
    Fail(METHOD_NAME, e);
  }
  return *this;
}

SipMessageBuilder& SipMessageBuilder::SetBody(resip::SipMessage* msg) {
  if (!msg) {
    Fail(METHOD_NAME, "no message to start from");
    return *this;
  }
  try {
    mMessage = *msg;
    if (mMessage.exists(resip::h_Vias) && !mMessage.header(resip::h_Vias).empty()) {
      mMessage.header(resip::h_Vias).front().param(resip::p_branch).reset();
    }
    if (mProfile && !mProfile->mIsIPSecEnabled) mMessage.remove(resip::h_SecurityClients);
    mMessage.remove(resip::ExtensionHeader("P-Access-Network-Info"));
    mMessage.remove(resip::ExtensionHeader("P-Last-Access-Network-Info"));
    mMessage.remove(resip::ExtensionHeader("P-Last-Cell-ID"));
    if (Mno() == 58) mMessage.remove(resip::ExtensionHeader("Cellular-Network-Info"));
  } catch (const std::exception& e) {
    Fail(METHOD_NAME, e);
  }
  return *this;
}

SipMessageBuilder& SipMessageBuilder::Remove(const resip::HeaderBase& header) {
  mMessage.remove(header);
  return *this;
}

int SipMessageBuilder::Build(resip::SipMessage* out) {
  return BuildWith(out, &SipMessageBuilder::BuildSteps, METHOD_NAME);
}

// One checked path for every way of building: the steps differ, the guards and the copy-out do not.
int SipMessageBuilder::BuildWith(resip::SipMessage* out, void (SipMessageBuilder::*steps)(),
                                 const std::string& where) {
  if (!out) {
    IMS_LOG(1, "%s: no message to fill", where.c_str());
    return -1;
  }
  if (mFailed) {
    IMS_LOG(1, "%s: an earlier step failed, message not built", where.c_str());
    return -1;
  }
  if (!mProfile) {
    Fail(where.c_str(), "no profile");
    return -1;
  }
  if (!mMessage.isRequest() && !mMessage.isResponse()) {
    Fail(where.c_str(), "no start line");
    return -1;
  }
  try {
    (this->*steps)();
    if (mFailed) return -1;
    CopyOut(out);
  } catch (const std::exception& e) {
    Fail(where.c_str(), e);
    return -1;
  }
  return 0;
}

void SipMessageBuilder::CopyOut(resip::SipMessage* out) {
  // Writing refuses values with line breaks: find out here rather than on the stack thread.
  std::ostringstream probe;
  mMessage.encode(probe);
  *out = mMessage;
}

void SipMessageBuilder::BuildSteps() {
  // 1. Contact.
  if (!mMessage.exists(resip::h_Contacts)) {
    if (mMessage.isResponse()) {
      if (mMessage.header(resip::h_StatusLine).statusCode() != 100) {
        if (!mMessage.exists(resip::h_CSeq) && mRequest && mRequest->exists(resip::h_CSeq)) {
          mMessage.header(resip::h_CSeq) = mRequest->header(resip::h_CSeq);
        }
        GenerateContact(true);
      }
    } else {
      GenerateContact(true);
    }
  }
  if (mFailed) return;
  // 2. and 3.
  if (mMessage.isRequest()) {
    BuildRequestHeaders();
  } else if (mRequest) {
    BuildResponseHeaders();
  }
  if (mFailed) return;
  // 4. Session-ID of the carriers that send it.
  if (Mno() == 15 || Mno() == 35) AddSessionIdHdr();
  BuildCommonHeaders();
}

void SipMessageBuilder::BuildRequestHeaders() {
  ImsUserProfile& p = *mProfile;
  const resip::MethodTypes method = mMessage.header(resip::h_RequestLine).method();

  // 2.1 Initial REGISTER credentials and security agreement.
  if (method == resip::REGISTER) {
    if (!mMessage.exists(resip::h_Authorizations)) GenerateAuthorization();
    if (p.mIsIPSecEnabled && !mMessage.exists(resip::h_SecurityClients)) GenerateSecurityClient();
    if (mFailed) return;
  }

  // 2.2 Request-URI.
  resip::Uri& target = mMessage.header(resip::h_RequestLine).uri();
  if (target.getAor(false).empty()) {
    if (mDialog && !mDialog->GetRemoteContact().empty()) {
      target = mDialog->GetRemoteContact().front().uri();
    } else if (mRequest && mRequest->isRequest()) {
      target = mRequest->header(resip::h_RequestLine).uri();
    }
    if (target.getAor(false).empty()) {
      Fail(METHOD_NAME, "no Request-URI");
      return;
    }
  }

  // 2.3 To.
  if (!mMessage.exists(resip::h_To)) {
    if (mDialog) {
      resip::NameAddr to(mDialog->GetRemoteNameAddr());
      if (!mDialog->GetRemoteTag().empty()) {
        to.param(resip::p_tag) = mDialog->GetRemoteTag();
      } else {
        to.remove(resip::p_tag);
      }
      mMessage.header(resip::h_To) = to;
    } else if (mRequest && mRequest->exists(resip::h_To) &&
               mRequest->header(resip::h_To).exists(resip::p_tag)) {
      mMessage.header(resip::h_To) = mRequest->header(resip::h_To);
    } else {
      resip::NameAddr to{resip::Uri(resip::Data(p.mImpu))};
      if (!p.mDisplayName.empty()) to.displayName() = resip::Data(p.mDisplayName);
      mMessage.header(resip::h_To) = to;
    }
  }

  // 2.4 From.
  if (!mMessage.exists(resip::h_From)) {
    if (mDialog) {
      resip::NameAddr from(mDialog->GetLocalNameAddr());
      if (!mDialog->GetLocalTag().empty()) {
        from.param(resip::p_tag) = mDialog->GetLocalTag();
      } else {
        from.remove(resip::p_tag);
      }
      mMessage.header(resip::h_From) = from;
    } else if (mRequest && mRequest->exists(resip::h_From)) {
      mMessage.header(resip::h_From) = mRequest->header(resip::h_From);
    } else {
      resip::NameAddr from{resip::Uri(resip::Data(p.mImpu))};
      from.param(resip::p_tag) = resip::Helper::computeTag(resip::Helper::tagSize);
      if (!p.mDisplayName.empty()) from.displayName() = resip::Data(p.mDisplayName);
      mMessage.header(resip::h_From) = from;
    }
  }

  // 2.5 Route.
  if (!mMessage.exists(resip::h_Routes) &&
      (method != resip::REGISTER || static_cast<int>(p.mMno) == 35)) {
    if (mDialog && !mDialog->GetRouteSet().empty()) {
      mMessage.header(resip::h_Routes) = mDialog->GetRouteSet();
    } else if (mRequest && mRequest->exists(resip::h_Routes)) {
      mMessage.header(resip::h_Routes) = mRequest->header(resip::h_Routes);
    } else {
      AddDefaultRoute();
      if (mFailed) return;
    }
  }

  // 2.6 CSeq.
  if (!mMessage.exists(resip::h_CSeq)) {
    resip::CSeqCategory& cseq = mMessage.header(resip::h_CSeq);
    cseq.method() = method;
    if (mDialog) {
      cseq.sequence() = mDialog->GetLocalCSeq();
    } else if (mRequest && mRequest->exists(resip::h_CSeq)) {
      cseq.sequence() = mRequest->header(resip::h_CSeq).sequence();
    } else {
      cseq.sequence() = 1;
    }
  }

  // 2.7 Max-Forwards.
  if (!mMessage.exists(resip::h_MaxForwards)) mMessage.header(resip::h_MaxForwards).value() = 70;

  // 2.8 Call-ID.
  if (!mMessage.exists(resip::h_CallID)) {
    if (mDialog && !mDialog->GetCallId().value().empty()) {
      mMessage.header(resip::h_CallID) = mDialog->GetCallId();
    } else if (mRequest && mRequest->exists(resip::h_CallID)) {
      mMessage.header(resip::h_CallID) = mRequest->header(resip::h_CallID);
    } else {
      mMessage.header(resip::h_CallID).value() =
          resip::Helper::computeCallId() + "@" + resip::Data(p.mLocalIpAddr);
    }
  }

  // 2.9 and 2.10 Security-Verify.
  if (!p.mSecurityVerify.empty()) mMessage.header(resip::h_SecurityVerifies) = p.mSecurityVerify;
  if (static_cast<int>(p.mMno) == 64 && method == resip::PRACK &&
      mMessage.exists(resip::h_SecurityVerifies)) {
    mMessage.remove(resip::h_SecurityVerifies);
  }

  // 2.11 Allow.
  if (!mMessage.exists(resip::h_Allows) && !(method == resip::REGISTER && IsKorea())) {
    SetDefulatAllow();
  }

  // 2.12 P-Preferred-Identity.
  if (!mMessage.exists(resip::h_PPreferredIdentities) && method != resip::REGISTER) {
    const std::string& id = !p.mPrefId.empty() ? p.mPrefId : p.mImpu;
    mMessage.header(resip::h_PPreferredIdentities)
        .push_back(resip::NameAddr(resip::Uri(resip::Data(id))));
  }

  // 2.13 sec-agree.
  if (p.mIsIPSecEnabled) {
    AddTokenOnce(mMessage.header(resip::h_Supporteds), "sec-agree");
    const bool emergencyByeOnCallPcscf =
        method == resip::BYE && p.mUseCallPcscfList && p.mIsEmergency && p.mIsGcfMode;
    if (method != resip::CANCEL && !emergencyByeOnCallPcscf) {
      AddTokenOnce(mMessage.header(resip::h_Requires), "sec-agree");
      AddTokenOnce(mMessage.header(resip::h_ProxyRequires), "sec-agree");
    }
  }

  // 2.14 Methods that carry no Contact.
  if (method == resip::ACK || method == resip::BYE || method == resip::CANCEL ||
      method == resip::MESSAGE || method == resip::PRACK) {
    mMessage.remove(resip::h_Contacts);
  }
}

void SipMessageBuilder::AddDefaultRoute() {
  const ImsUserProfile& p = *mProfile;
  if (p.mPcscfAddrList.empty()) {
    Fail(METHOD_NAME, "no P-CSCF address for Route");
    return;
  }
  resip::Uri proxy;
  proxy.scheme() = "sip";
  proxy.host() = resip::Data(p.mPcscfAddrList.front());
  proxy.port() = static_cast<int>(p.mSServerPort);
  proxy.param(resip::p_lr);
  resip::ParserContainer<resip::NameAddr>& routes = mMessage.header(resip::h_Routes);
  routes.push_back(resip::NameAddr(proxy));
  for (const auto& route : p.mServiceRoute) routes.push_back(route);
}

void SipMessageBuilder::BuildResponseHeaders() {
  const int code = mMessage.header(resip::h_StatusLine).statusCode();
  // 3.1 To.
  if (!mMessage.exists(resip::h_To) && mRequest->exists(resip::h_To)) {
    resip::NameAddr& to = mMessage.header(resip::h_To);
    to = mRequest->header(resip::h_To);
    if (!to.exists(resip::p_tag) || to.param(resip::p_tag).empty()) {
      // A dialog that has no local tag yet must not give the response an empty one.
      if (mDialog && !mDialog->GetLocalTag().empty()) {
        to.param(resip::p_tag) = mDialog->GetLocalTag();
      } else {
        to.param(resip::p_tag) = resip::Helper::computeTag(resip::Helper::tagSize);
      }
    }
    if (code == 100) to.remove(resip::p_tag);
  }
  // 3.2 to 3.6.
  if (!mMessage.exists(resip::h_From) && mRequest->exists(resip::h_From)) {
    mMessage.header(resip::h_From) = mRequest->header(resip::h_From);
  }
  if (!mMessage.exists(resip::h_Vias) && mRequest->exists(resip::h_Vias)) {
    mMessage.header(resip::h_Vias) = mRequest->header(resip::h_Vias);
  }
  if (!mMessage.exists(resip::h_RecordRoutes) && code != 100 &&
      mRequest->exists(resip::h_RecordRoutes)) {
    mMessage.header(resip::h_RecordRoutes) = mRequest->header(resip::h_RecordRoutes);
  }
  if (!mMessage.exists(resip::h_CSeq) && mRequest->exists(resip::h_CSeq)) {
    mMessage.header(resip::h_CSeq) = mRequest->header(resip::h_CSeq);
  }
  if (!mMessage.exists(resip::h_CallID) && mRequest->exists(resip::h_CallID)) {
    mMessage.header(resip::h_CallID) = mRequest->header(resip::h_CallID);
  }
  if (!mMessage.exists(resip::h_MaxForwards) && code != 100) {
    mMessage.header(resip::h_MaxForwards).value() = 70;
  }
}

void SipMessageBuilder::BuildCommonHeaders() {
  ImsUserProfile& p = *mProfile;
  const bool response = mMessage.isResponse();
  const bool trying = response && mMessage.header(resip::h_StatusLine).statusCode() == 100;

  // 5. Via.
  if (!mMessage.exists(resip::h_Vias) || mMessage.header(resip::h_Vias).empty()) {
    resip::Via via;
    via.sentHost() = resip::Data(p.mLocalIpAddr);
    via.sentPort() = static_cast<int>(p.mLServerPort);
    if (IsRequestMethod(resip::REGISTER) && p.mIpType == "ipv4" && !IsKorea()) {
      AddFlag(via, "keep");
    }
    InsertFirstValue(mMessage.header(resip::h_Vias), via);
  }

  // 6. and 7. User-Agent and Server: an empty text would make an empty header.
  if (!mMessage.exists(resip::h_UserAgent) && !trying && !p.mUserAgent.empty()) {
    mMessage.header(resip::h_UserAgent).value() = resip::Data(p.mUserAgent);
  }
  if (response && !trying && p.mUseUaAsServer && !p.mUserAgent.empty() &&
      !mMessage.exists(resip::h_Server)) {
    mMessage.header(resip::h_Server).value() = resip::Data(p.mUserAgent);
  }

  // 8. Current access network.
  static const resip::ExtensionHeader& kPani = *new resip::ExtensionHeader("P-Access-Network-Info");
  if (!mMessage.exists(kPani) && !p.mCurPani.empty() && !trying) {
    bool wanted = true;
    if (IsRequestMethod(resip::ACK)) wanted = static_cast<int>(p.mMno) == 34;
    if (IsRequestMethod(resip::CANCEL)) wanted = false;
    if (wanted) {
      InsertFirst("P-Access-Network-Info", p.mCurPani);
      IMS_LOG(2, "update current pani:%s", p.mCurPani.c_str());
    }
  }

  // 9. to 11.
  AddLastAccessNetwork();
  RemoveDisabledHeaders();
  MergeThirdPartyExtraHeaders();
  if (mFailed) return;

  // 12. and 13.
  SetSendAttributes();
}

void SipMessageBuilder::SetSendAttributes() {
  const ImsUserProfile& p = *mProfile;
  // Send attributes and the profile's header-name form.
  mMessage.setInterfaceName(resip::Data(p.mInterface));
  mMessage.setNetworkId(p.mNetId);
  mMessage.setTcpMss(p.mMss);
  mMessage.setClientPort(static_cast<int>(mPortForSip != 0 ? mPortForSip : p.mPortForSip));
  if (p.mUseCompactHeaders) useCompactHeaders();
  // Timers.
  SetTimer();
}

void SipMessageBuilder::AddLastAccessNetwork() {
  ImsUserProfile& p = *mProfile;
  if (p.mLastPani.empty()) return;
  const int mno = static_cast<int>(p.mMno);
  const char* name = "Cellular-Network-Info";
  std::string value = p.mLastPani;
  if (mno == 2) {
    name = "P-Last-Access-Network-Info";
  } else if (mno == 60 || mno == 61 || mno == 74 || mno == 99 || mno == 116) {
    name = "P-Last-Cell-ID";
  } else if (mno == 58) {
    const long long age = static_cast<long long>(time(nullptr)) - p.mLastPaniTime;
    value += ";cell-info-age=" + std::to_string(age);
  }
  if (mMessage.exists(resip::ExtensionHeader(name))) return;
  InsertFirst(name, value);
  IMS_LOG(3, "update last pani:%s", value.c_str());
}

void SipMessageBuilder::RemoveDisabledHeaders() {
  for (const auto& name : mDisabledHeaders) {
    IMS_LOG(2, "%s disable so remove in Body", name.c_str());
    if (name.empty()) continue;
    const resip::ExtensionHeader header{resip::Data(name)};
    if (mMessage.exists(header)) mMessage.remove(header);
  }
}

void SipMessageBuilder::MergeThirdPartyExtraHeaders() {
  for (const auto& [name, value] : mThirdPartyExtraHeaders) {
    IMS_LOG(2, "%s: header_name[%s], header_value[%s]", METHOD_NAME, name.c_str(),
            ImsLogChecker(value).c_str());
    if (!IsHeaderName(name) || resip::hasLineBreakOrNul(resip::Data(value))) {
      Fail(METHOD_NAME, "malformed extra header from the host");
      return;
    }
    const resip::Headers::Type type =
        resip::Headers::getType(name.data(), static_cast<int>(name.size()));
    const resip::HeaderBase* known =
        type != resip::Headers::UNKNOWN ? resip::HeaderBase::getInstance(type) : nullptr;
    if (known && mMessage.exists(*known)) {
      IMS_LOG(2, "%s: header [%s] is present", METHOD_NAME, name.c_str());
      AppendToExistingHeaders(type, value);
    } else {
      IMS_LOG(2, "%s: header [%s] is not present", METHOD_NAME, name.c_str());
      InsertFirstValue(mMessage.header(resip::ExtensionHeader(resip::Data(name))),
                       resip::StringCategory(resip::Data(value)));
    }
    if (mFailed) return;
  }
}

SipMessageBuilder& SipMessageBuilder::SetTimer() {
  if (!mProfile) return *this;
  const ImsUserProfile& p = *mProfile;
  mMessage.setSipTimer(resip::SipTimer(mTimer1 != 0 ? mTimer1 : p.mTimer1, p.mTimer2, p.mTimer4,
                                       p.mTimerA, p.mTimerB, p.mTimerC, p.mTimerD, p.mTimerE,
                                       mTimerF != 0 ? mTimerF : p.mTimerF, p.mTimerG, p.mTimerH,
                                       p.mTimerI, p.mTimerJ, p.mTimerK, p.mTimerStale, 80));
  return *this;
}

SipMessageBuilder& SipMessageBuilder::useCompactHeaders() {
  mMessage.setCompactHeaders(true);
  return *this;
}
