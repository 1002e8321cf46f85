// New INVITEs and called-party MESSAGEs at the call manager: the checks an incoming call must
// pass, the refusals with their responses, and the hand-over to a free call session.
#include <memory>
#include <string>

#include "call/CallManager.h"
#include "call/CallSession.h"
#include "media/AudioInterface.h"
#include "msgcreator/MessageMsgCreator.h"
#include "platform/device/ZelNativeFeature.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/NameAddr.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/ZelIms.h"
#include "runtime/records/CallRecords.h"
#include "runtime/siputil/SipUtil.h"
#include "ua/ConfigManager.h"
#include "ua/ImsUserProfile.h"
#include "ua/UserAgentManager.h"

namespace {

// Copies by size, since the buffer of a resip::Data need not end in a zero byte.
std::string Text(const resip::Data& data) { return std::string(data.data(), data.size()); }

// Drops plus signs, separators and letters, so that "+1 212-555-0100" and "12125550100" compare as
// equal.
std::string DigitsOf(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

// Either digit string contains the other: national and international forms of one number.
// A side without digits never matches: as an empty string it would be part of every number.
bool DigitsMatch(const std::string& uriDigits, const std::string& identity) {
  // "2125550100" matches the identity "+12125550100" because the longer string contains the
  // shorter. Only the identity is tested for being empty here; the caller has to pass URI digits
  // that are not empty.
  const std::string digits = DigitsOf(identity);
  if (digits.empty()) return false;
  return uriDigits.find(digits) != std::string::npos ||
         digits.find(uriDigits) != std::string::npos;
}

// The user part of a name-address or URI text; empty when it does not parse.
std::string UserOf(const std::string& text) {
  // Both the parsing and the reading of the user part stay inside the try, as resip reports
  // malformed text by throwing. The empty result then fails in DigitsMatch, so one bad identity
  // does not end the search through the others.
  try {
    resip::NameAddr address{resip::Data(text)};
    return Text(address.uri().user());
  } catch (const std::exception&) {
    return "";
  }
}

// MIME types compare without regard to case. A null type, as for a message without a content type,
// matches nothing.
bool IsType(const resip::Mime* type, const char* main, const char* sub) {
  return type && resip::isEqualNoCase(type->type(), main) && resip::isEqualNoCase(type->subType(), sub);
}

bool IsMultipartMixed(const resip::SipMessage& msg) {
  return IsType(resiputils::ContentTypeOf(msg), "multipart", "mixed");
}

}  // namespace

// Takes the SIP message out of the event and passes its ownership on to the handler of the method.
// Responses and other methods end here, and the message is freed on return.
void CallManager::ProcessSipMessage(EventMessage& message) {
  IMS_LOG(2, "%s()", "ProcessSipMessage");
  std::unique_ptr<Object> payload = message.TakeOwnedPayload();
  std::unique_ptr<resip::SipMessage> msg = TransactionUserHandler::MoveSipMessage(payload);
  if (!msg) return;
  // A message the parser let through may still fail on a header read late.
  try {
    if (msg->isResponse()) {
      IMS_LOG(2, "%s(): SIP resp %s %d, ignored", "ProcessSipMessage",
              msg->exists(resip::h_CSeq)
                  ? resip::getMethodName(msg->header(resip::h_CSeq).method()).c_str()
                  : "",
              msg->header(resip::h_StatusLine).statusCode());
      return;
    }
    // After either move msg is empty, so nothing behind the switch may read it.
    switch (msg->method()) {
      case resip::INVITE: ProcessInviteReq(std::move(msg)); break;
      case resip::MESSAGE: ProcessCdpnReq(std::move(msg)); break;
      default:
        IMS_LOG(1, "%s::%s() SIP request %s, ignored", "CALL-MGR", "ProcessSipMessage",
                resip::getMethodName(msg->method()).c_str());
        break;
    }
  } catch (const std::exception& e) {
    IMS_LOG(1, "%s(): message dropped: %s", "ProcessSipMessage", e.what());
  }
  return;
}

// The order of the checks matters. The profile comes first because it builds every response, then
// the headers are proved readable, then the operator's rules apply, and only an INVITE that passed
// all of this may take a session.
void CallManager::ProcessInviteReq(std::unique_ptr<resip::SipMessage> invite) {
  IMS_LOG(2, "%s()", METHOD_NAME);
  if (!invite) return;
  std::string viaHost;
  // An existing Via header can still hold an empty list, on which front() must not be called.
  if (invite->exists(resip::h_Vias) && !invite->header(resip::h_Vias).empty())
    viaHost = Text(invite->header(resip::h_Vias).front().sentHost());
  std::string remote;
  if (invite->exists(resip::h_From)) remote = Text(invite->header(resip::h_From).uri().getAor(false));

  UserAgentManager* uaMgr = mRoot ? mRoot->GetUserAgentManager() : nullptr;
  if (!uaMgr) {
    IMS_LOG(2, "%s: uaMgr is nullptr!!!!!!!", METHOD_NAME);
    return;
  }
  // The profile is found by the address the INVITE came from. Without one there is nothing to
  // build a response with, so the INVITE is dropped.
  ImsUserProfile* profile = uaMgr->GetUserProfile(invite->getSource(), "");
  if (!profile) {
    IMS_LOG(2, "%s: profile is nullptr!!!!!!!", METHOD_NAME);
    return;
  }
  // The call side reads these from the INVITE all along the call: one that does not parse
  // refuses the call here.
  const std::string unreadable = BaseSession::UnreadableHeaders(*invite);
  if (!unreadable.empty()) {
    IMS_LOG(1, "%s: INVITE refused, unreadable %s", METHOD_NAME, unreadable.c_str());
    resip::SipMessage refused;
    // MakeResponse returns 0 on success, and only a response that was really built is sent.
    if (profile->MakeResponse(refused, *invite, 400, "") == 0) SendSipToNW(refused);
    return;
  }
  // isValidSipMsg has already sent the refusal where one is due, so a second response must not be
  // made here.
  if (!isValidSipMsg(invite.get(), profile)) {
    IMS_LOG(1, "%s: inValid sipmsg", METHOD_NAME);
    return;
  }
  const int mno = static_cast<int>(profile->mMno);
  // For this operator the remote party is the whole From URI instead of the shorter address. The
  // value goes into the allocation of the session, so it has to be settled before that.
  if (mno == 1 && invite->exists(resip::h_From))
    remote = Text(invite->header(resip::h_From).uri().toString());
  IMS_LOG(2, "%s: host: %s remote: %s profile: %d", METHOD_NAME, viaHost.c_str(),
          ImsLogChecker(remote).c_str(), profile->mHandle);

  // Decided before a session is allocated, so the active calls are counted without the one this
  // INVITE may start.
  bool waitingAllowed;
  if ((mno == 5 || mno == 6) && profile->mUiccVersion.find("TTA-VoLTE/1.0") != std::string::npos) {
    IMS_LOG(2, "%s: CW Check for KOR UICC TTA Version 1.0", METHOD_NAME);
    waitingAllowed = CheckCallWaitingIndicator(profile->mHandle, invite.get(), profile->mMno);
  } else {
    waitingAllowed = CheckCallWaiting(profile->mHandle);
  }

  CallSession* session = AllocateCallSession(profile->mHandle, remote);
  // No free session, an emergency call in progress and forbidden call waiting all end in the same
  // 486. A session that was allocated is given back first, otherwise its slot would stay taken by
  // a call that never began.
  if (!session || isEmergencyCallOngoing() || !waitingAllowed) {
    if (session) session->SetHandedOut(false);
    resip::SipMessage busy;
    if (profile->MakeResponse(busy, *invite, 486, "") != 0) return;
    if (invite->exists(resip::h_RecordRoutes))
      busy.header(resip::h_RecordRoutes) = invite->header(resip::h_RecordRoutes);
    if (ZelNativeFeature::getInstance()->getEnableStatus("YorfFeature_Common_SupportEchoLocate")) {
      NotifyEcholocateSipMsg(*invite, "RECEIVED", session ? session->GetSessionId() : -1);
      NotifyEcholocateSipMsg(busy, "SENT", session ? session->GetSessionId() : -1);
    }
    SendSipToNW(busy);
    IMS_LOG(2, "%s(): send 486 User Busy", METHOD_NAME);
    return;
  }
  session->mIsIncomingCall = 1;
  InitModemForCall(session);
  // The INVITE now belongs to the message and can no longer be read here. If the message cannot be
  // queued, no event will ever drive the session, so its slot is given back.
  if (SendEventMessage(CreateEventMessageUptr(
          session, CallSession::EVENT_SIP,
          std::make_unique<UniquePtrData<resip::SipMessage>>(std::move(invite)))) != 0)
    session->SetHandedOut(false);
}

// Only INVITEs for Korean operators are examined; all others pass. On false the response has been
// sent from here, except for a null argument, where nothing is sent.
bool CallManager::isValidSipMsg(resip::SipMessage* msg, ImsUserProfile* profile) {
  if (!msg || !profile) return false;
  if (!profile->IsKoreaOperator()) return true;
  const int mno = static_cast<int>(profile->mMno);
  auto refuse = [&](int code, const char* text) {
    resip::SipMessage response;
    if (profile->MakeResponse(response, *msg, code, text) == 0) SendSipToNW(response);
  };

  // An Accept-Contact that does not parse counts as none.
  if (const resip::NameAddr* accept = resiputils::ReadHeader(*msg, resip::h_AcceptContacts)) {
    const resip::NameAddr& first = *accept;
    const resip::ExtensionParameter icsi("+g.3gpp.icsi-ref");
    const resip::ExtensionParameter audio("audio");
    const resip::ExtensionParameter video("video");
    // One of the three feature tags is enough. A contact that carries none of them gets 480.
    if (!first.exists(icsi) && !first.exists(audio) && !first.exists(video)) {
      refuse(480, "Feature TAG");
      IMS_LOG(2, "%s(): send 4XX Parsing Failed", METHOD_NAME);
      return false;
    }
  } else if (mno != 5) {
    // A missing Accept-Contact is refused for each operator that gets this far except number 5,
    // whose INVITE goes on to the body check.
    refuse(400, "Parsing Failed");
    IMS_LOG(2, "%s(): send 4XX Parsing Failed", METHOD_NAME);
    return false;
  }
  if (mno == 6 && !isRequestUriMatchedToUser(msg, profile)) {
    refuse(404, "Mismatch Request URI");
    IMS_LOG(2, "%s(): send 4XX Parsing Failed", METHOD_NAME);
    return false;
  }
  // The SDP may be the body itself or a part of a multipart/mixed body. An INVITE without either
  // is refused with 415, so a call whose offer would come later does not get through for these
  // operators.
  bool sdpBody = false;
  if (IsType(resiputils::ContentTypeOf(*msg), "application", "sdp")) {
    sdpBody = true;
  } else if (IsMultipartMixed(*msg)) {
    // The declared type does not guarantee the parsed one: the cast gives null when the body is no
    // multipart, and the INVITE then counts as having no SDP.
    if (auto* multipart = dynamic_cast<resip::MultipartMixedContents*>(msg->getContents())) {
      for (resip::Contents* part : multipart->parts()) {
        if (part && IsType(resiputils::ContentTypeOf(*part), "application", "sdp")) sdpBody = true;
      }
    }
  }
  if (!sdpBody) {
    refuse(415, "Content-Type");
    IMS_LOG(2, "%s(): send 415 Content-Type err", METHOD_NAME);
    return false;
  }
  return true;
}

bool CallManager::isRequestUriMatchedToUser(resip::SipMessage* msg, ImsUserProfile* profile) {
  if (!msg || !profile) return false;
  const std::string uriDigits = DigitsOf(Text(msg->header(resip::h_RequestLine).uri().user()));
  // A user part without digits, such as a name, is accepted because there is no number to compare.
  // This also keeps an empty string away from DigitsMatch, where it would be found in every
  // identity.
  if (uriDigits.empty()) return true;
  for (const std::string& associated : profile->mPaUriList)
    if (DigitsMatch(uriDigits, UserOf(associated))) return true;
  IMS_LOG(2, "Cannot find matchUri in pAssociatedUri");
  // The profile's own identity is tried last, after all associated ones have failed. If it is
  // empty too, the request is a mismatch.
  if (profile->mImpu.empty()) return false;
  if (DigitsMatch(uriDigits, UserOf(profile->mImpu))) return true;
  IMS_LOG(2, "Cannot find matchUri in IMPU");
  return false;
}

bool CallManager::CheckCallWaiting(int handle) {
  ConfigManager* config = mRoot ? mRoot->GetConfigManager() : nullptr;
  // Without a configuration call waiting counts as enabled, so a call is not refused for want of
  // settings.
  const bool enabled = !config || config->GetSsConfig().mCallWaiting;
  IMS_LOG(2, "%s: %s", METHOD_NAME, enabled ? "CW enabled" : "CW disabled");
  // Disabled call waiting refuses only a further call: with no active call on this handle the new
  // one is still let in.
  if (!enabled && GetActiveCallCount(handle) > 0) {
    IMS_LOG(2, "%s: CW disabled and another call is already ongoing(userbusy)", METHOD_NAME);
    return false;
  }
  return true;
}

bool CallManager::CheckCallWaitingIndicator(int handle, resip::SipMessage* msg,
                                            ImsUserProfile::MNO mno) {
  if (msg && IsMultipartMixed(*msg) && (mno == 5 || mno == 6)) {
    // Each of the two operators has its own body type and its own element, and both must fit.
    const char* subtype = mno == 5 ? "3gpp-ims+xml" : "vnd.3gpp.cw+xml";
    const char* indicator =
        mno == 5 ? "<call-waiting-indication/>" : "<communication-waiting-indication/>";
    if (auto* multipart = dynamic_cast<resip::MultipartMixedContents*>(msg->getContents())) {
      for (resip::Contents* part : multipart->parts()) {
        if (!part || !IsType(resiputils::ContentTypeOf(*part), "application", subtype)) continue;
        const std::string body = Text(part->getBodyData());
        IMS_LOG(2, "%s: Found body :: %s", METHOD_NAME, body.c_str());
        // An indicator in the body allows the call whatever the number of active calls. The
        // element is looked for as exact text, without parsing the XML.
        if (body.find(indicator) != std::string::npos) {
          IMS_LOG(2, "%s: Found cwIndicatorStr :: %s", METHOD_NAME, indicator);
          return true;
        }
      }
    }
  }
  // Without an indicator the call is let in only as the first one: a count of 0 gives true, a
  // count of 1 gives false.
  if (GetActiveCallCount(handle) > 0) {
    IMS_LOG(2, "%s: CW disabled and another call is already ongoing(userbusy)", METHOD_NAME);
    return false;
  }
  return true;
}

void CallManager::ProcessCdpnReq(std::unique_ptr<resip::SipMessage> message) {
  IMS_LOG(2, "%s()", METHOD_NAME);
  if (!message || !message->exists(resip::h_To)) return;
  const std::string uri = Text(message->header(resip::h_To).uri().toString());
  IMS_LOG(2, "cdpn info: %s", ImsLogChecker(uri).c_str());
  CdpnInfo record(10012, uri);
  // The host is told before the profile is looked up, so it hears of the called party even when no
  // 200 can be built below.
  OnNotify(&record);
  UserAgentManager* uaMgr = mRoot ? mRoot->GetUserAgentManager() : nullptr;
  ImsUserProfile* profile = uaMgr ? uaMgr->GetUserProfile(message->getSource(), "") : nullptr;
  if (!profile || !profile->mMessageMsgCreator) return;
  resip::SipMessage ok;
  if (profile->mMessageMsgCreator->Make200Ok(&ok, message.get()) == 0) SendSipToNW(ok);
}
