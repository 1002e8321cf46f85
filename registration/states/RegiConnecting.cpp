#include "registration/states/RegiConnecting.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>

#include "msgcreator/RegiMsgCreator.h"
#include "registration/Base64Adaptor.h"
#include "registration/RegistrationSession.h"
#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/ExtensionParameter.h"
#include "resip/stack/HeaderFieldValue.h"
#include "resip/stack/HeaderFieldValueList.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/Uri.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/SipError.h"
#include "runtime/StringUtil.h"
#include "runtime/records/RegiRecords.h"
#include "ua/ImsUserProfile.h"
#include "ua/TransactionUserHandler.h"

namespace {

constexpr int kInvalidData = 1002;
constexpr int kNotAcceptable = 406;
// An AKA nonce carries RAND and AUTN, 16 bytes each.
constexpr size_t kAkaNonceBytes = 32;
// Answers that make the device send the REGISTER again, and how often in a row they may.
constexpr int kRepeat401 = 401;
constexpr int kRepeat423 = 423;
constexpr int kRepeat420 = 420;
constexpr int kRepeatLimit = 3;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string Text(const resip::Data& data) { return std::string(data.data(), data.size()); }

// A parameter of a security mechanism; false when absent.
bool MechanismParam(const resip::Token& token, const char* name, std::string& value) {
  const resip::ExtensionParameter param(name);
  if (!token.exists(param)) return false;
  value = Text(token.param(param));
  return true;
}

// A decimal number in [low, high]; false for anything else.
bool DecimalIn(const std::string& text, unsigned long low, unsigned long high,
               unsigned long& value) {
  if (text.empty() || text.size() > 10 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  value = std::strtoul(text.c_str(), nullptr, 10);
  return value >= low && value <= high;
}

bool IsAka(const std::string& algorithm) {
  return algorithm == "AKAv1-MD5" || algorithm == "AKAv2-MD5";
}

}  // namespace

int RegiConnecting::ProcessEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case TransactionUserHandler::EVENT_SIP_MESSAGE:
      return ProcessSipMsg(TakeSipMessage(message));
    case RegistrationSession::EVENT_FINALIZE:
      return Finalize();
    case RegistrationSession::EVENT_TRY_DIALOG_UNSUBSCRIBE_DONE:
      return OnDialogUnsubscribeDone(nullptr);
    case RegistrationSession::EVENT_STACK_UPDATE_PANI:
      return onUpdatePani();
    case RegistrationSession::EVENT_TRY_REREGISTER_FROM_KEEPALIVE:
      // A REGISTER is pending already.
      return 0;
    default:
      return ProcessErrorEvent(message);
  }
}

SipMessagePtr RegiConnecting::TakeSipMessage(EventMessage& message) {
  std::unique_ptr<Object> payload = message.TakeOwnedPayload();
  return TransactionUserHandler::MoveSipMessage(payload);
}

int RegiConnecting::AuthorizingStateKey() const { return RegistrationSession::REGI_AUTHORIZING; }

int RegiConnecting::ProcessSipMsg(SipMessagePtr response) {
  if (!response) {
    IMS_LOG(1, "%s %s() SipMessage shouldn't be null", GetName(), "ProcessSipMsg");
    return -1;
  }
  if (!mSession || !mProfile) return -1;
  int code = 0;
  std::string reason;
  try {
    if (!response->isResponse()) return 0;
    code = response->header(resip::h_StatusLine).statusCode();
    reason = Text(response->header(resip::h_StatusLine).reason());
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: unreadable status line", METHOD_NAME);
    return 0;
  }
  const SipErrorBase error(code, reason);

  // A late response to an earlier REGISTER changes nothing.
  resip::SipMessage* last = mSession->LastSipMsg();
  if (!last || !last->isRequest() || last->getTransactionId() != response->getTransactionId()) {
    return 0;
  }
  IMS_LOG(2, "%s: %s:status code(%d)", "ProcessSipMsg", GetName(), error.GetCode());

  switch (code) {
    case 100:
      return 0;
    case 200:
      mSession->ResetRepeatedAnswers();
      return Process200OkResponse(response.get());
    case 401:
      return ProcessAuthorization(response.get());
    case 423:
    case 422:
      if (!CountRepeatedAnswer(kRepeat423, kRepeatLimit)) return -1;
      return Process423Response(response.get());
    case 420:
      if (!CountRepeatedAnswer(kRepeat420, kRepeatLimit)) return -1;
      return Process420Response(response.get());
    case 421:
      if (static_cast<int>(mProfile->mMno) == 2) {
        IMS_LOG(2, "%s %s() error should be handled same as 420 for TMO", GetName(),
                "ProcessSipMsg");
        if (!CountRepeatedAnswer(kRepeat420, kRepeatLimit)) return -1;
        return Process420Response(response.get());
      }
      break;
    default:
      // Below 200 only provisional answers, which wait for the final one.
      if (code > 100 && code < 200) return 0;
      break;
  }
  // 703 (no DNS) and every other final answer end the attempt with a report.
  mSession->ResetRepeatedAnswers();
  return ProcessErrorResp(std::move(response));
}

bool RegiConnecting::CountRepeatedAnswer(int kind, int limit) {
  if (mSession->CountRepeatedAnswer(kind) < limit) return true;
  IMS_LOG(1, "%s:%s() answer %d came %d times in a row: attempt ended", GetName(),
          "CountRepeatedAnswer", kind, limit);
  mSession->ResetRepeatedAnswers();
  ReportOutcome(kInvalidData, InternalError::GetRespCodeReason(kInvalidData), 0, 0);
  return false;
}

// ---- 200 OK ----

int RegiConnecting::Process200OkResponse(resip::SipMessage* response) {
  IMS_LOG(2, "%s:%s()", GetName(), "Process200OkResponse");
  ImsUserProfile& p = *mProfile;
  p.mPortForSip = p.mLClientPort;
  mSession->SendStopSignallingIPC();
  // The AKA password stays: an Authentication-Info nextnonce is answered with the same RES.

  try {
    // 2. Expires.
    if (response->exists(resip::h_Expires) && response->header(resip::h_Expires).isWellFormed()) {
      p.mRegiExp = response->header(resip::h_Expires).value();
      IMS_LOG(2, "%s:%s() Updated regi exp:%d", GetName(), "Process200OkResponse", p.mRegiExp);
    }
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: malformed Expires", METHOD_NAME);
  }

  try {
    // 3. Server.
    if (response->exists(resip::h_Server) && p.mPaUriList.empty()) {
      const std::string server = Text(response->header(resip::h_Server).value());
      if (Upper(server).rfind("PIDENTIFIER", 0) == 0) p.mServerIdentifier = server;
    }
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: malformed Server", METHOD_NAME);
  }

  // 4. Authentication-Info nextnonce, read from the header text. Never logged.
  if (const resip::HeaderFieldValueList* info =
          response->getRawHeader(resip::Headers::AuthenticationInfo)) {
    IMS_LOG(2, "authenticationInfo header found");
    std::string text;
    for (const resip::HeaderFieldValue& value : *info) {
      if (!text.empty()) text += ",";
      text.append(value.getBuffer(), value.getLength());
    }
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find(',', start);
      if (end == std::string::npos) end = text.size();
      std::string element = text.substr(start, end - start);
      element.erase(0, element.find_first_not_of(" \t\r\n"));
      if (element.rfind("nextnonce", 0) == 0) {
        IMS_LOG(2, "authenticationInfo found nextnonce param");
        const size_t open = element.find('"');
        const size_t close = open == std::string::npos ? open : element.find('"', open + 1);
        if (close != std::string::npos) p.mNonce = element.substr(open + 1, close - open - 1);
        break;
      }
      start = end + 1;
    }
  }

  try {
    // 5. P-Associated-URI.
    if (response->exists(resip::h_PAssociatedUris)) {
      p.mPaUriList.clear();
      for (const resip::NameAddr& entry : response->header(resip::h_PAssociatedUris)) {
        if (!entry.isWellFormed()) continue;
        p.AddPAssociatedUri(Text(resip::Data::from(entry.uri())));
      }
    }
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: malformed P-Associated-URI", METHOD_NAME);
  }

  // 6. The own Contact among those registered.
  resip::NameAddr own;
  own.setAllContacts();
  try {
    if (response->exists(resip::h_Contacts) && !response->header(resip::h_Contacts).empty()) {
      resip::ParserContainer<resip::NameAddr>& contacts = response->header(resip::h_Contacts);
      if (contacts.size() == 1) {
        if (contacts.front().isWellFormed()) own = contacts.front();
      } else {
        std::string user;
        resip::SipMessage* last = mSession->LastSipMsg();
        try {
          if (last && last->exists(resip::h_Contacts) && !last->header(resip::h_Contacts).empty()) {
            user = Text(last->header(resip::h_Contacts).front().uri().user());
          } else {
            user = Text(resip::Uri(resip::Data(p.mImpu)).user());
          }
        } catch (const std::exception&) {
          user.clear();
        }
        resip::Uri expected;
        expected.scheme() = "sip";
        expected.user() = resip::Data(user);
        expected.host() = resip::Data(p.mLocalIpAddr);
        expected.port() = static_cast<int>(p.mLServerPort);
        const bool dtm = static_cast<int>(p.mMno) == 52 && p.IsRcsProfile();
        int bestQ = -1;
        for (const resip::NameAddr& entry : contacts) {
          if (!entry.isWellFormed()) continue;
          resip::Uri candidate = expected;
          if (dtm) {
            IMS_LOG(2, "ignore transport parameter in Contact for DTM");
            if (entry.uri().exists(resip::p_transport)) {
              candidate.param(resip::p_transport) = entry.uri().param(resip::p_transport);
            }
          }
          if (!(entry.uri() == candidate)) continue;
          if (entry.exists(resip::p_Instance) &&
              Text(entry.param(resip::p_Instance)) != p.mInstanceId) {
            continue;
          }
          if (!IsShipBuild()) {
            IMS_LOG(2, "Contact uri: %s My uri:%s",
                    RegistrationSession::LogId(Text(resip::Data::from(entry.uri()))).c_str(),
                    RegistrationSession::LogId(Text(resip::Data::from(candidate))).c_str());
          }
          const int q = entry.exists(resip::p_q) ? entry.param(resip::p_q).getValue() : 0;
          IMS_LOG(2, "%s: q parameter : %f", METHOD_NAME, q / 1000.0);
          if (q >= bestQ) {
            bestQ = q;
            own = entry;
          }
        }
      }
    }
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: malformed Contact", METHOD_NAME);
  }
  p.UpdateServiceList(own);
  try {
    if (!own.isAllContacts() && own.exists(resip::p_expires)) {
      p.mRegiExp = own.param(resip::p_expires);
      IMS_LOG(2, "%s:%s() Updated regi exp:%d from Contacts", GetName(), "Process200OkResponse",
              p.mRegiExp);
    }
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: malformed Contact expires", METHOD_NAME);
  }

  // 7. GRUUs of the contacts of this instance.
  try {
    if (p.mSupportGruu && response->exists(resip::h_Contacts)) {
      for (const resip::NameAddr& entry : response->header(resip::h_Contacts)) {
        if (!entry.isWellFormed() || !entry.exists(resip::p_Instance) ||
            Text(entry.param(resip::p_Instance)) != p.mInstanceId) {
          continue;
        }
        if (entry.exists(resip::p_pubGruu)) {
          p.mPubGruu = resip::Uri(entry.param(resip::p_pubGruu));
          IMS_LOG(2, "%s: Set pub-gruu: %s", METHOD_NAME,
                  RegistrationSession::LogId(Text(entry.param(resip::p_pubGruu))).c_str());
        }
        if (entry.exists(resip::p_tempGruu)) {
          p.mTempGruu = resip::Uri(entry.param(resip::p_tempGruu));
        }
      }
    }
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: malformed GRUU", METHOD_NAME);
  }

  // 8. and 9. The first associated identity is the one in use.
  if (!p.mPaUriList.empty()) {
    p.mImpu = p.mPaUriList.front();
    p.mPrefId = p.mPaUriList.front();
  }
  if (static_cast<int>(p.mMno) == 2) p.UpdatePreferredAssociation(p.mPaUriList);

  // 10. and 11. Routes and outbound.
  try {
    if (response->exists(resip::h_ServiceRoutes)) {
      p.mServiceRoute = response->header(resip::h_ServiceRoutes);
    }
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: malformed Service-Route", METHOD_NAME);
  }
  try {
    if (response->exists(resip::h_Paths)) p.mPath = response->header(resip::h_Paths);
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: malformed Path", METHOD_NAME);
  }
  if (p.mSupportOutbound) {
    bool keep = false;
    try {
      if (response->exists(resip::h_Paths) && !response->header(resip::h_Paths).empty()) {
        keep = response->header(resip::h_Paths).back().uri().exists(resip::p_ob);
      }
      if (!keep && response->exists(resip::h_Requires)) {
        for (const resip::Token& option : response->header(resip::h_Requires)) {
          if (Text(option.value()) == "outbound") keep = true;
        }
      }
    } catch (const std::exception&) {
      keep = false;
    }
    p.mSupportOutbound = keep;
  }

  // 12. Emergency call mode.
  try {
    const resip::ExtensionHeader mode("P-Emergency-Call-Mode-Preference");
    if (response->exists(mode) && !response->header(mode).empty()) {
      const std::string value = Text(response->header(mode).front().value());
      p.mEmergencyCallMode = (value == "3GPP-IMS" || value == "WLAN") ? 1 : 0;
    }
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: malformed P-Emergency-Call-Mode-Preference", METHOD_NAME);
  }

  // 13. The host hears of the registration; the session arms its timers.
  int code = 200;
  std::string reason = "OK";
  try {
    code = response->header(resip::h_StatusLine).statusCode();
    reason = Text(response->header(resip::h_StatusLine).reason());
  } catch (const std::exception&) {
  }
  RegiStatus status(kRegiStatusNotifyId, mHandle, p.mRegisteredServiceList,
                    static_cast<RegiStatus::RegiType>(kRegiTypeOutcome), code, reason, 0,
                    static_cast<unsigned>(p.mEmergencyCallMode));
  if (!p.mPaUriList.empty()) status.mList = p.mPaUriList;
  mSession->NotifyStatusChanged(&status);

  // 14. to 16.
  if (static_cast<int>(p.mMno) == 53) SetTransportRetried(false);
  TransitionTo(RegistrationSession::REGI_CONNECTED);
  if (p.mSubscribeDialogEvent && static_cast<int>(p.mMno) == 3) {
    if (p.IsSupportFeature(9) && p.IsSupportFeature(41)) {
      if (mSession->GetSubscrSession()) mSession->TryDialogSubscribe();
    } else {
      IMS_LOG(2, "%s: Register wihout MMTEL, Dialog Event Unsubscribe", GetName());
      mSession->TryDialogUnsubscribe();
    }
  }

  // 17. Call-ID.
  try {
    if (response->exists(resip::h_CallID)) {
      p.mCallId = Text(response->header(resip::h_CallID).value());
      IMS_LOG(2, "Updated CallId value: \"%s\"", RegistrationSession::LogId(p.mCallId).c_str());
    }
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: malformed Call-ID", METHOD_NAME);
  }

  // 18.
  if (p.IsRcsProfile()) mSession->mChallengeCount = 0;
  return 0;
}

// ---- 423/422 and 420 ----

int RegiConnecting::SendRebuilt(bool after423) {
  resip::SipMessage* last = mSession->LastSipMsg();
  auto next = std::make_unique<resip::SipMessage>();
  RegiMsgCreator* creator = mProfile->mRegiMsgCreator;
  const int built = !creator ? -1
                    : after423 ? creator->MakeRegiAfter423Response(last, next.get())
                               : creator->MakeRegiAfter420Response(last, next.get());
  if (built != 0) {
    IMS_LOG(1, "%s: REGISTER not built again", METHOD_NAME);
    ReportOutcome(kInvalidData, InternalError::GetRespCodeReason(kInvalidData), 0, 0);
    return -1;
  }
  // The same flow as the REGISTER it replaces.
  if (last && last->getDestination().mFlowKey != 0) next->setDestination(last->getDestination());
  SendSipMsg(*next);
  mSession->SetLastSipMsg(std::move(next));
  return 0;
}

int RegiConnecting::Process423Response(resip::SipMessage* response) {
  IMS_LOG(2, "%s:%s()", GetName(), "Process423Response");
  unsigned minExpires = 0;
  bool found = false;
  try {
    if (response->exists(resip::h_MinExpires) &&
        response->header(resip::h_MinExpires).isWellFormed()) {
      minExpires = response->header(resip::h_MinExpires).value();
      found = true;
    }
  } catch (const std::exception&) {
    found = false;
  }
  if (!found) {
    ReportOutcome(kInvalidData, InternalError::GetRespCodeReason(kInvalidData), 0, 0);
    return -1;
  }
  mProfile->mRegiExp = minExpires;
  // The stored answer is computed again for the same challenge with the next nonce count;
  // reloaded, so that an AKAv2 password is derived from its keys again.
  if (!mProfile->mQop.empty() && !mProfile->mResponse.empty()) {
    mSession->MakeRespByMD5(mSession->LastSipMsg(), false);
  }
  return SendRebuilt(true);
}

int RegiConnecting::Process420Response(resip::SipMessage* response) {
  IMS_LOG(2, "%s:%s()", GetName(), "Process420Response");
  bool found = false;
  try {
    if (response->exists(resip::h_Unsupporteds)) {
      found = true;
      for (const resip::Token& option : response->header(resip::h_Unsupporteds)) {
        const std::string tag = Text(option.value());
        if (tag == "sec-agree") mProfile->mIsIPSecEnabled = false;
        if (tag == "gruu") mProfile->mSupportGruu = false;
        if (tag == "path") mProfile->mSupportPath = false;
      }
    }
  } catch (const std::exception&) {
    found = false;
  }
  if (!found) {
    ReportOutcome(kInvalidData, InternalError::GetRespCodeReason(kInvalidData), 0, 0);
    return -1;
  }
  return SendRebuilt(false);
}

// ---- other final answers ----

int RegiConnecting::ProcessErrorResp(SipMessagePtr response) {
  ImsUserProfile& p = *mProfile;
  if (mSession->HasIPSec()) mSession->DeleteAllIPSec();
  unsigned retryAfter = 0;
  int code = 0;
  std::string reason;
  try {
    if (response->exists(resip::h_RetryAfter) && response->header(resip::h_RetryAfter).isWellFormed()) {
      retryAfter = response->header(resip::h_RetryAfter).value();
    }
  } catch (const std::exception&) {
    retryAfter = 0;
  }
  try {
    code = response->header(resip::h_StatusLine).statusCode();
    reason = Text(response->header(resip::h_StatusLine).reason());
  } catch (const std::exception&) {
  }
  mSession->SendStopSignallingIPC();
  mSession->CancelAkaGuard();
  mSession->ClearAkaPassword();
  ReportOutcome(code, reason, retryAfter, 0);
  if (p.mIsEmergency) {
    p.mLClientPort = 5060;
    p.mLServerPort = 5060;
    p.mSClientPort = 5060;
    p.mSServerPort = 5060;
    p.mPortForSip = 5060;
    p.mSecurityServerList.clear();
  }
  TransitionTo(RegistrationSession::REGI_DISCONNECTING);
  return 0;
}

// ---- challenges ----

int RegiConnecting::ProcessAuthorization(resip::SipMessage* response) {
  IMS_LOG(2, "%s:%s()", GetName(), "ProcessAuthorization");
  ImsUserProfile& p = *mProfile;
  const std::string unauthorized = "Unauthorized";

  if (mSession->mChallengeCount == 2) {
    RegiStatus status(kRegiStatusNotifyId, mHandle, p.mServiceList,
                      static_cast<RegiStatus::RegiType>(kRegiTypeOutcome), 401, unauthorized, 0,
                      0);
    mSession->NotifyStatusChanged(&status);
    mSession->mChallengeCount = 0;
    mSession->ResetRepeatedAnswers();
    return -1;
  }
  // Without the carrier's own limit, challenges that never end in a 200 OK stop too.
  if (!p.IsRcsProfile() && !CountRepeatedAnswer(kRepeat401, kRepeatLimit)) return -1;

  if (p.mIsIPSecEnabled && UpdateInfoForIPSec(response) != 0) {
    IMS_LOG(1, "%s:%s() Failed to update information for IPSEC", GetName(),
            "ProcessAuthorization");
    const int code = p.IsKoreaOperator() ? kNotAcceptable : kInvalidData;
    ReportOutcome(code, InternalError::GetRespCodeReason(code), 0, 0);
    return -1;
  }

  try {
    if (response->exists(resip::h_Vias) && !response->header(resip::h_Vias).empty() &&
        response->header(resip::h_Vias).front().exists(resip::p_received)) {
      p.mReceivedAddr = Text(response->header(resip::h_Vias).front().param(resip::p_received));
    }
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: malformed Via", METHOD_NAME);
  }

  if (UpdateInfoForAuthentication(response) != 0) {
    IMS_LOG(1, "%s:%s() Failed to update information for Authentication", GetName(),
            "ProcessAuthorization");
    ReportOutcome(kInvalidData, InternalError::GetRespCodeReason(kInvalidData), 0, 0);
    return -1;
  }

  const std::string& algorithm = p.mDigestAlgo;
  if (IsAka(algorithm)) {
    Base64Adaptor codec(p.mNonce, false, false);
    if (codec.DecodedLength() < kAkaNonceBytes) {
      // No RAND and AUTN to give the SIM.
      IMS_LOG(1, "%s:%s() AKA nonce of %zu bytes refused", GetName(), "ProcessAuthorization",
              codec.DecodedLength());
      ReportOutcome(kInvalidData, InternalError::GetRespCodeReason(kInvalidData), 0, 0);
      return -1;
    }
    RegiAuth auth(RegistrationSession::IMS_NOTIFY_REQUST_NONCE, RegiAuth::RECV_REGISTRATION);
    auth.mChallenge = codec.GetAkaResultByDecoder();
    mSession->NotifyStatusChanged(&auth);
    WipeString(auth.mChallenge);
    mSession->ArmAkaGuard();
  } else if (algorithm == "MD5") {
    // Answered on entering the authorizing state. A SIM-based registration answers MD5 only
    // with a configured password: never with RES, and never with nothing.
    if (mSession->IsAkaProfile() && p.mPassword.empty()) {
      IMS_LOG(1, "%s:%s() MD5 challenge without a configured password", GetName(),
              "ProcessAuthorization");
      ReportOutcome(kInvalidData, InternalError::GetRespCodeReason(kInvalidData), 0, 0);
      return -1;
    }
  } else {
    ReportOutcome(kInvalidData, InternalError::GetRespCodeReason(kInvalidData), 0, 0);
    return -1;
  }

  TransitionTo(AuthorizingStateKey());
  if (static_cast<int>(p.mMno) == 34) mSession->DeleteAllIPSec();
  if (p.IsRcsProfile()) ++mSession->mChallengeCount;
  return 0;
}

bool RegiConnecting::isCommonSecurityMechanism(const resip::Token& mechanism) {
  const ImsUserProfile& p = *mProfile;
  // Only the 3GPP IPsec agreement in ESP transport mode is set up by this device.
  if (Lower(Text(mechanism.value())) != "ipsec-3gpp") return false;
  std::string prot;
  std::string mod;
  if (MechanismParam(mechanism, "prot", prot) && Lower(prot) != "esp") return false;
  if (MechanismParam(mechanism, "mod", mod) && Lower(mod) != "trans") return false;

  std::string alg;
  if (!MechanismParam(mechanism, "alg", alg)) return false;
  if (p.mAuthAlgo == "both") {
    if (alg != "hmac-md5-96" && alg != "hmac-sha-1-96") return false;
  } else if (alg != p.mAuthAlgo) {
    return false;
  }

  // No ealg means no encryption: acceptable only where the device offered null.
  std::string ealg = "null";
  MechanismParam(mechanism, "ealg", ealg);
  const std::string& offered = p.mEncrAlgo;
  if (ealg == "null") return offered == "all" || offered == "null" || offered == "none";
  if (offered == "all" || offered == "both") return ealg == "des-ede3-cbc" || ealg == "aes-cbc";
  return ealg == offered;
}

int RegiConnecting::UpdateInfoForIPSec(resip::SipMessage* response) {
  ImsUserProfile& p = *mProfile;
  try {
    if (!response->exists(resip::h_SecurityServers) ||
        response->header(resip::h_SecurityServers).empty()) {
      IMS_LOG(1, "%s:%s() SecurityVerify does not exist", GetName(), "UpdateInfoForIPSec");
      return -1;
    }
    resip::ParserContainer<resip::Token>& servers = response->header(resip::h_SecurityServers);
    p.mSecurityServerList = servers;

    struct Choice {
      std::string ealg, alg;
      unsigned long portC = 0, portS = 0, spiC = 0, spiS = 0;
    };
    bool chosen = false;
    Choice best;
    int bestQ = 0;
    int lastQ = 0;
    for (const resip::Token& entry : servers) {
      if (!entry.isWellFormed()) {
        IMS_LOG(1, "%s:%s() SecurityVerrfy format is worng", GetName(), "UpdateInfoForIPSec");
        return -1;
      }
      if (!isCommonSecurityMechanism(entry)) continue;
      const int q = entry.exists(resip::p_q) ? entry.param(resip::p_q).getValue() : 0;
      lastQ = q;
      if (q < bestQ) continue;
      Choice c;
      c.ealg = "null";
      MechanismParam(entry, "ealg", c.ealg);
      MechanismParam(entry, "alg", c.alg);
      std::string portC, portS, spiC, spiS;
      // An agreement that names no ports or SPIs cannot be set up.
      if (!MechanismParam(entry, "port-c", portC) || !MechanismParam(entry, "port-s", portS) ||
          !MechanismParam(entry, "spi-c", spiC) || !MechanismParam(entry, "spi-s", spiS) ||
          !DecimalIn(portC, 1, 65535, c.portC) || !DecimalIn(portS, 1, 65535, c.portS) ||
          !DecimalIn(spiC, 1, 0xffffffffUL, c.spiC) || !DecimalIn(spiS, 1, 0xffffffffUL, c.spiS)) {
        IMS_LOG(1, "%s:%s() SecurityVerrfy format is worng", GetName(), "UpdateInfoForIPSec");
        return -1;
      }
      best = c;
      bestQ = q;
      chosen = true;
      if (static_cast<int>(p.mMno) == 41) break;
    }
    if (!chosen) {
      // Stale ports and SPIs must not be taken for an agreement.
      IMS_LOG(1, "%s:%s() no offered mechanism is acceptable", GetName(), "UpdateInfoForIPSec");
      return -1;
    }
    p.mNegotiatedEncrAlgo = best.ealg;
    p.mNegotiatedAuthAlgo = best.alg;
    p.mSClientPort = static_cast<unsigned>(best.portC);
    p.mDefaultServerPort = p.mSServerPort;
    p.mSServerPort = static_cast<unsigned>(best.portS);
    p.mSClientSpi = std::to_string(best.spiC);
    p.mSServerSpi = std::to_string(best.spiS);
    // The next requests verify the whole offer.
    p.mSecurityVerify = p.mSecurityServerList;
    resip::SipMessage* last = mSession->LastSipMsg();
    if (last && last->exists(resip::h_SecurityClients) &&
        !last->header(resip::h_SecurityClients).empty()) {
      const resip::Token& client = last->header(resip::h_SecurityClients).front();
      std::string portC, portS;
      unsigned long value = 0;
      if (MechanismParam(client, "port-c", portC) && DecimalIn(portC, 1, 65535, value)) {
        p.mLClientPort = static_cast<unsigned>(value);
      }
      if (MechanismParam(client, "port-s", portS) && DecimalIn(portS, 1, 65535, value)) {
        p.mLServerPort = static_cast<unsigned>(value);
      }
    }
    if (!IsShipBuild()) {
      IMS_LOG(2, "%s:%s() qValue:%d Auth Alg:%s Encr Alg:%s", GetName(), "UpdateInfoForIPSec",
              lastQ, best.alg.c_str(), best.ealg.c_str());
      IMS_LOG(2, "%s:%s() proxy client port:%d proxy server port:%d", GetName(),
              "UpdateInfoForIPSec", p.mSClientPort, p.mSServerPort);
      IMS_LOG(2, "%s:%s() proxy client spi:%s proxy server spi:%s", GetName(),
              "UpdateInfoForIPSec", p.mSClientSpi.c_str(), p.mSServerSpi.c_str());
    }
    return 0;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s:%s() SecurityVerrfy format is worng", GetName(), "UpdateInfoForIPSec");
    return -1;
  }
}

int RegiConnecting::UpdateInfoForAuthentication(resip::SipMessage* response) {
  ImsUserProfile& p = *mProfile;
  std::string algorithm;
  try {
    if (response->exists(resip::h_WWWAuthenticates) &&
        !response->header(resip::h_WWWAuthenticates).empty()) {
      const resip::Auth& challenge = response->header(resip::h_WWWAuthenticates).front();
      if (!challenge.isWellFormed()) {
        IMS_LOG(1, "%s:%s() WWWAuthenticates is malformed", GetName(),
                "UpdateInfoForAuthentication");
        return -1;
      }
      if (challenge.exists(resip::p_algorithm)) algorithm = Text(challenge.param(resip::p_algorithm));
      if (!challenge.exists(resip::p_nonce) || challenge.param(resip::p_nonce).empty()) {
        IMS_LOG(1, "%s:%s() Invalid Nonce value", GetName(), "UpdateInfoForAuthentication");
        return -1;
      }
      WipeString(p.mNonce);
      p.mNonce = Text(challenge.param(resip::p_nonce));
      if (challenge.exists(resip::p_opaque)) p.mOpaque = Text(challenge.param(resip::p_opaque));
      if (challenge.exists(resip::p_qop)) {
        const std::string qop = Lower(Text(challenge.param(resip::p_qop)));
        if (qop.find("auth-int") != std::string::npos) {
          p.mQop = "auth-int";
        } else if (qop.find("auth") != std::string::npos) {
          p.mQop = "auth";
        } else {
          p.mQop = qop;
        }
      }
      if (challenge.exists(resip::p_realm)) p.mRealm = Text(challenge.param(resip::p_realm));
    }
  } catch (const std::exception&) {
    IMS_LOG(1, "%s:%s() WWWAuthenticates is malformed", GetName(), "UpdateInfoForAuthentication");
    return -1;
  }
  if (algorithm.empty()) algorithm = "MD5";
  if (!p.mDigestAlgo.empty() && p.mDigestAlgo != algorithm) {
    IMS_LOG(2, "%s:%s() Auth algo is mismatched: %s:%s updated to %s", GetName(),
            "UpdateInfoForAuthentication", p.mDigestAlgo.c_str(), algorithm.c_str(),
            algorithm.c_str());
  }
  p.mDigestAlgo = algorithm;
  return 0;
}
