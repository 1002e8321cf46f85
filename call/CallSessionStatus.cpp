// What the host hears of a call: status changes, the incoming-call report with the caller's
// identity chosen per operator, and the canned dialog events of the test switch.
#include <cstring>
#include <sstream>

#include "call/CallDialog.h"
#include "call/CallManager.h"
#include "call/CallSession.h"
#include "call/CallUasSession.h"
#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/SipLogRedactor.h"
#include "runtime/SystemProperty.h"
#include "sdp/SdpUtil.h"
#include "ua/ImsUserProfile.h"

namespace {

// RFC 3261 section 8.1.1.3.
const char* const kAnonymousUri = "sip:anonymous@anonymous.invalid";
// Peer reported for a Korean operator's call that has neither an asserted identity nor a Privacy
// header.
const char* const kUnknownUri = "sip:unknown@unknown.invalid";
const char* const kAnonymousHost = "anonymous.invalid";

// Copies by size, so a zero byte inside the value does not cut it short.
std::string Text(const resip::Data& data) { return std::string(data.data(), data.size()); }

std::string UriText(const resip::Uri& uri) { return Text(uri.toString()); }

// Without a semicolon, find gives npos and the whole text is returned; "100;a=b" becomes "100".
std::string CutAtSemicolon(const std::string& text) { return text.substr(0, text.find(';')); }

std::string ToLower(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for the negative values
  // a plain char can hold.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Text of an extension header's first value; empty without one.
std::string ExtensionValue(const resip::SipMessage& msg, const char* name) {
  resip::ExtensionHeader header(name);
  if (!msg.exists(header) || msg.header(header).empty()) return "";
  return Text(msg.header(header).front().value());
}

// True also for a header without a value, for which ExtensionValue gives an empty string.
bool HasExtension(const resip::SipMessage& msg, const char* name) {
  return msg.exists(resip::ExtensionHeader(name));
}

// The user part of the first tel entry of the PAI list, "+81" made the national "0".
std::string TelNumber(resip::SipMessage& invite) {
  // The header has to exist; NotifyIncomingCall calls this only when it does. Entries of another
  // scheme are passed over, and without a tel entry the result is empty.
  for (auto& entry : invite.header(resip::h_PAssertedIdentities)) {
    if (ToLower(Text(entry.uri().scheme())) != "tel") continue;
    std::string number = Text(entry.uri().user());
    // "+8131234" becomes "031234": three characters are cut and a zero is put in front. Other
    // numbers stay as they are.
    if (number.compare(0, 3, "+81") == 0) number = "0" + number.substr(3);
    return number;
  }
  return "";
}

}  // namespace

// Decides whether a change is reported, then starts video to suit it. A status equal to the
// current one is not reported unless it is repeatable. SendStatusRecord stores the new status;
// contents is moved there, or freed on return if no record is made.
void CallSession::NotifyStatusChanged(int status, int code, std::string reasonText,
                                      std::unique_ptr<AdditionalContents> contents,
                                      std::string text, int extra) {
  IMS_LOG(2, "%s: :(%d) Call Status Change %d to %d", METHOD_NAME, mSessionId, mCallStatus, status);
  // A CALLING (2) that comes after the call has gone past 0 and 1 is stored but not reported,
  // unless mNotifyCallingAgain is set. A redial from status 4, for example, sets mCallStatus to 2
  // in silence.
  if (mCallStatus != 0 && status == 2 && mCallStatus != 1 && !mNotifyCallingAgain) {
    IMS_LOG(2, "%s: skip notifying CALLING", METHOD_NAME);
    mCallStatus = 2;
    return;
  }
  ImsUserProfile* profile = GetUserProfile();
  // These may be reported twice in a row, because other fields of the record can differ while the
  // status is the same, as with a hold whose mPlayHoldTone has changed.
  const bool repeatable = status == 8 || status == 10 || status == 11 ||
                          (status == 12 && profile && profile->IsChinaOperator());
  if (repeatable || status != mCallStatus)
    SendStatusRecord(status, code, reasonText, std::move(contents), text, extra);
  // Runs even when the record was held back as a repeat, so a second 9 still calls StartVideo. A
  // missing profile counts as -1 and is not excluded; only operator 3 is.
  if ((profile ? static_cast<int>(profile->mMno) : -1) != 3 && IsVideoCallType(mCallType)) {
    if (status == 9 || status == 10 || status == 13)
      StartVideo(static_cast<SdpDirectionType>(0));
    else if (status == 8)
      StartVideo(static_cast<SdpDirectionType>(-1));
  }
}

void CallSession::SendStatusRecord(int status, int code, std::string reasonText,
                                   std::unique_ptr<AdditionalContents> contents, std::string text,
                                   int extra) {
  {
    // Stored before the record is built and the transfer test below reads it, and kept even when a
    // transfer holds the record back.
    mCallStatus = status;
    const int width =
        mVideoSession.GetFrameWidth() ? mVideoSession.GetFrameWidth() : mDefaultVideoWidth;
    const int height =
        mVideoSession.GetFrameHeight() ? mVideoSession.GetFrameHeight() : mDefaultVideoHeight;
    // The twelfth and thirteenth fields carry the video frame width and height.
    CallStatus record(
        10004, mHandle, mSessionId, mCallType, status, code, reasonText, mRemoteVideoCapa,
        mRemoteMmtelCapa, text.empty() ? mAudioSession.GetAudioCodecName() : text,
        std::move(contents), width, height, mConfText, mIsMtConfParticipant,
        mVideoSession.GetLocalRtpPort(), mVideoSession.GetLocalRtcpPort(),
        mVideoSession.GetRemoteRtpPort(), mVideoSession.GetRemoteRtcpPort(), mCallStatusText, extra,
        mPlayHoldTone, mUacInfoText, mCvoEnabled, mAlertInfoText, mVideoEarlymediaState);
    // During a transfer only the end of the call is reported.
    if (!mReferMsg || mCallStatus == 11) {
      // The host hears of the established call before OnConfCallEstablished does its work. While a
      // transfer holds back status 8, neither happens.
      OnNotify(&record);
      CallManager* manager = GetCallManager();
      if (status == 8 && manager && manager->isConfCall(mSessionId)) OnConfCallEstablished();
    }
  }
}

// Fills one record from the kept INVITE and reports it at the end. Name and peer are chosen in
// layers: asserted identity and From first, then operator rules that may overwrite them, so the
// order of the blocks decides the result.
void CallSession::NotifyIncomingCall() {
  IMS_LOG(2, "%s: :(%d)", METHOD_NAME, mSessionId);
  if (!mInviteMsg) return;
  resip::SipMessage& invite = *mInviteMsg;
  ImsUserProfile* profile = GetUserProfile();
  const int mno = profile ? static_cast<int>(profile->mMno) : -1;
  const bool korea = profile && profile->IsKoreaOperator();
  const bool china = profile && profile->IsChinaOperator();

  // Only a fallback: once the incoming leg has a dialog, its candidate answer decides the type,
  // which is what we would accept and not merely what the peer offered.
  CallType type = GetCallTypeFromSdp(nullptr);
  if (mUas && mUas->GetDialog()) {
    IMS_LOG(2, "%s: :(%d) Receive Call Type %d", METHOD_NAME, mSessionId, type);
    type = GetCallTypeFromSdp(mUas->GetDialog()->GetCandidateSdp());
    IMS_LOG(2, "%s: :(%d) Candidate Call Type %d", METHOD_NAME, mSessionId, type);
  }
  SetCallType(type, true, false);

  IncomingCall record(10005);
  record.mUaHandle = mHandle;
  record.mSessionId = mSessionId;
  record.mCallType = mCallType;
  if (invite.exists(resip::h_CallId)) record.mCallId = Text(invite.header(resip::h_CallId).value());
  // SRTP keys and credentials never leave in a record. Written once and redacted where it
  // lies: an INVITE may be megabytes.
  record.mInvite = EncodeSipText(invite);
  RedactSipTextInPlace(record.mInvite);

  // Both tests are needed, since front() on an empty list is undefined; the uses of this header's
  // first entry below rely on the flag.
  const bool hasPai = invite.exists(resip::h_PAssertedIdentities) &&
                      !invite.header(resip::h_PAssertedIdentities).empty();
  std::string name;
  std::string number;
  // Operator 18 is treated as if the header were absent: the list is emptied and the name comes
  // from the From header further down.
  if (!hasPai || mno == 18) {
    mInviteHeaders.clear();
  } else {
    auto& pais = invite.header(resip::h_PAssertedIdentities);
    name = Text(pais.front().displayName());
    // Operator 35 replaces a display name with the tel number, and 34 uses the tel number when
    // there is no display name. If no tel entry exists, the name stays empty here and the From
    // display name steps in below.
    if (!name.empty()) {
      if (mno == 35) {
        number = TelNumber(invite);
        name = CutAtSemicolon(number);
      } else {
        name = CutAtSemicolon(name);
      }
    } else if (mno == 34) {
      number = TelNumber(invite);
      name = CutAtSemicolon(number);
    } else {
      number = Text(pais.front().uri().user());
      name = CutAtSemicolon(number);
    }
    // Cleared first so that identities of an earlier INVITE do not mix in. The list is read again
    // below for operator 2 and by GetPAssertedIdentity.
    mInviteHeaders.clear();
    for (auto& entry : pais) mInviteHeaders.push_back(Text(entry.uri().toString()));
  }

  if (mno == 18 && invite.exists(resip::h_Replaces)) {
    std::string replaced = Text(invite.header(resip::h_Replaces).value());
    if (!replaced.empty()) record.mReplacesCallId = replaced;
  }

  std::string peer;
  // First choice of the peer: the asserted identity for these operators, the From header for the
  // others even when an asserted identity is there. With neither header the peer stays empty.
  if ((korea || mno == 110 || mno == 58) && hasPai)
    peer = UriText(invite.header(resip::h_PAssertedIdentities).front().uri());
  else if (invite.exists(resip::h_From))
    peer = UriText(invite.header(resip::h_From).uri());
  const std::string fromName =
      invite.exists(resip::h_From) ? Text(invite.header(resip::h_From).displayName()) : "";
  if (name.empty()) name = fromName;
  IMS_LOG(2, "%s: :(%d) peeruri=%s dispName=%s", METHOD_NAME, mSessionId,
          ImsLogChecker(peer).c_str(), ImsLogChecker(name).c_str());

  if (invite.exists(resip::h_ReferredBy))
    record.mReferredBy = UriText(invite.header(resip::h_ReferredBy).uri());
  // Overrides whatever name was gathered so far, the From fallback included.
  if (mno == 3)
    name = hasPai ? Text(invite.header(resip::h_PAssertedIdentities).front().uri().user())
                  : "RESTRICTED";
  // Whatever user part or parameters stand with that host, the host program gets the one fixed
  // anonymous URI.
  if (mno == 15 && peer.find(kAnonymousHost) != std::string::npos) peer = kAnonymousUri;
  if (mno == 2) {
    if (HasExtension(invite, "P-Associated-To"))
      record.mAssociatedTo = ExtensionValue(invite, "P-Associated-To");
    // The list is empty without an asserted identity, and then the From URI stays.
    if (!mInviteHeaders.empty()) peer = mInviteHeaders.front();
  }

  if (korea) {
    if (HasExtension(invite, "P-KT-Called-Party-SubID"))
      record.mCalledPartySubId = ExtensionValue(invite, "P-KT-Called-Party-SubID");
    // Read second, so this header wins over the one above when both are present. The first four
    // characters and everything from the at sign on are dropped: "abcd12@x" has its sign at 6 and
    // gives "12". With no sign, or one before position 5, the value is kept whole.
    if (HasExtension(invite, "P-SKT-NUMP-ID")) {
      const std::string value = ExtensionValue(invite, "P-SKT-NUMP-ID");
      const size_t at = value.find('@');
      record.mCalledPartySubId =
          (at != std::string::npos && at >= 5) ? value.substr(4, at - 4) : value;
    }
    if (invite.exists(resip::h_AlertInfos) && !invite.header(resip::h_AlertInfos).empty())
      record.mAlertInfo = Text(invite.header(resip::h_AlertInfos).front().uri());
    if (hasPai) {
      // Operator 5 with the service header takes the display name uncut; without that header it
      // keeps the name only if the peer contains "sip:00". The other Korean operators take the
      // From display name.
      if (mno == 5 && HasExtension(invite, "P-LGUplus-Svc-ID")) {
        name = Text(invite.header(resip::h_PAssertedIdentities).front().displayName());
        record.mSvcId = ExtensionValue(invite, "P-LGUplus-Svc-ID");
      } else if (mno == 5) {
        if (peer.find("sip:00") == std::string::npos) name.clear();
      } else {
        name = fromName;
      }
      IMS_LOG(2, "%s: :(%d) dispName = %s", METHOD_NAME, mSessionId, ImsLogChecker(name).c_str());
    } else {
      if (mno != 4) name.clear();
      // The Privacy header now decides the peer. A token that contains "id" makes it anonymous, a
      // header without such a token leaves the From URI, and no header at all gives the unknown
      // URI.
      if (invite.exists(resip::h_Privacies)) {
        bool anonymous = false;
        for (auto& privacy : invite.header(resip::h_Privacies)) {
          for (auto& token : privacy.value()) {
            const std::string value = Text(token);
            IMS_LOG(2, "%s: :privacy header : (%s)", METHOD_NAME, value.c_str());
            if (!anonymous && value.find("id") != std::string::npos) anonymous = true;
          }
        }
        if (anonymous) peer = kAnonymousUri;
      } else {
        peer = kUnknownUri;
      }
      IMS_LOG(2, "%s: :(%d) dispName = %s, peer = %s", METHOD_NAME, mSessionId,
              ImsLogChecker(name).c_str(), ImsLogChecker(peer).c_str());
    }
  } else if (invite.exists(resip::h_HistoryInfos) &&
             !invite.header(resip::h_HistoryInfos).empty()) {
    auto& history = invite.header(resip::h_HistoryInfos);
    if ((mno == 9 || mno == 17) && history.size() == 1) {
      record.mHistoryInfo.clear();
    } else if (mno == 33 && history.size() >= 3) {
      // Reports the last entry but one: of A, B and C, C is removed and B's user part is used.
      // This shortens the list in the kept INVITE itself; record.mInvite was encoded earlier and
      // still has all entries.
      history.pop_back();
      record.mHistoryInfo = Text(history.back().uri().user());
    } else {
      record.mHistoryInfo = Text(history.front().uri().user());
    }
  }

  // Only switches mCvoEnabled off, and never on again; the video medium is taken from the INVITE's
  // own SDP.
  if ((mno == 33 || china) && IsVideoCallType(mCallType)) {
    if (!SdpUtil::CvoEnabled(SdpUtil::getVideoMedium(GetSdpContents(mInviteMsg.get())))) {
      IMS_LOG(2, "%s: CVO disabled with calltype %d", METHOD_NAME, mCallType);
      mCvoEnabled = false;
    }
  }

  record.mPeerUri = peer;
  record.mDisplayName = name;
  OnNotify(&record);

  const std::string fake =
      SystemProperty::GetInstance()->ReadProperty("sys.ims.fakedialogevent", "");
  const std::string& callId = record.mCallId;
  // Both delays count from this moment, not from one another: early is posted at once, confirmed
  // with 10000 and terminated with 20000. The reject sequence has no confirmed step and ends with
  // 486.
  if (fake == "answer") {
    IMS_LOG(2, "%s: :(%d) [TEST CODE] simulating answer dialog event", METHOD_NAME, mSessionId);
    SendEventMessage(CreateEventMessage(
        this, EVENT_NOTIFY, createDialogEventDataForTest(callId, "early", "", 180), 0, true));
    PostDelayed(EVENT_NOTIFY, 10000, createDialogEventDataForTest(callId, "confirmed", "", 0));
    PostDelayed(EVENT_NOTIFY, 20000,
                createDialogEventDataForTest(callId, "terminated", "local-bye", 0));
  } else if (fake == "reject") {
    IMS_LOG(2, "%s: :(%d) [TEST CODE] simulating reject dialog event", METHOD_NAME, mSessionId);
    SendEventMessage(CreateEventMessage(
        this, EVENT_NOTIFY, createDialogEventDataForTest(callId, "early", "", 180), 0, true));
    PostDelayed(EVENT_NOTIFY, 10000,
                createDialogEventDataForTest(callId, "terminated", "rejected", 486));
  }
}

DialogEventData* CallSession::createDialogEventDataForTest(const std::string& callId,
                                                           const std::string& state,
                                                           const std::string& event, int code) {
  std::ostringstream doc;
  doc << "<?xml version=\"1.0\"?>\n"
      << "<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\"2\" "
         "state=\"partial\" entity=\"sip:+15550100@ims.test.invalid\">\n"
      << "  <dialog id=\"as7d900as8\" call-id=\"" << callId
      << "\" local-tag=\"1928301774\" direction=\"recipient\">\n"
      << "    <state";
  // An empty event or a zero code leaves its attribute out: the early document has code 180 and no
  // event, the confirmed one has neither.
  if (!event.empty()) doc << " event=\"" << event << "\"";
  if (code != 0) doc << " code=\"" << code << "\"";
  doc << ">" << state << "</state>\n"
      << "    <local>\n"
      << "      <identity display=\"Test User\">sip:+15550100@ims.test.invalid</identity>\n"
      << "      <target uri=\"sip:+15550100@ims.test.invalid\">\n"
      << "        <param pname=\"+sip.instance\" "
         "pval=\"&lt;urn:gsma:imei:00000000-000000-0&gt;\"/>\n"
      << "      </target>\n"
      << "    </local>\n"
      << "    <remote>\n"
      << "      <identity>sip:+15550199@ims.test.invalid</identity>\n"
      << "    </remote>\n"
      << "  </dialog>\n"
      << "</dialog-info>\n";
  // Allocated with new and returned as a raw pointer, so whoever receives it has to pass on or
  // free the object.
  return new DialogEventData(
      20005, mHandle,
      std::make_unique<AdditionalContents>("application/dialog-info+xml", doc.str()));
}

// Looks first for a SIP or SIPS entry in mInviteHeaders, then at the INVITE's first asserted
// identity of whatever scheme, then at From. For operators 3 and 11 an empty list ends the search
// at once with the anonymous URI, so the From address is not given out.
std::string CallSession::GetPAssertedIdentity() {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  const int mno = GetMno();
  if ((mno == 3 || mno == 11) && mInviteHeaders.empty()) return kAnonymousUri;
  for (const std::string& entry : mInviteHeaders) {
    // The lower-case copy serves the comparison only, as URI schemes ignore case; the entry is
    // returned as received.
    const std::string lower = ToLower(entry);
    if (lower.compare(0, 4, "sip:") == 0 || lower.compare(0, 5, "sips:") == 0) return entry;
  }
  if (!mInviteMsg) return "";
  if (mInviteMsg->exists(resip::h_PAssertedIdentities) &&
      !mInviteMsg->header(resip::h_PAssertedIdentities).empty())
    return UriText(mInviteMsg->header(resip::h_PAssertedIdentities).front().uri());
  if (mInviteMsg->exists(resip::h_From)) return UriText(mInviteMsg->header(resip::h_From).uri());
  return "";
}

// Unlike GetPAssertedIdentity, this accepts tel entries and does not fall back on the INVITE, so a
// list without a match gives an empty string. If a tel entry stands before a SIP one, this returns
// the tel entry and the other method the SIP one.
std::string CallSession::GetPAssertedIdentityForSipTelUri() {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  const int mno = GetMno();
  if ((mno == 3 || mno == 11) && mInviteHeaders.empty()) return kAnonymousUri;
  for (const std::string& entry : mInviteHeaders) {
    const std::string lower = ToLower(entry);
    if (lower.compare(0, 4, "sip:") == 0 || lower.compare(0, 5, "sips:") == 0 ||
        lower.compare(0, 4, "tel:") == 0) {
      IMS_LOG(2, "%s: :(%d) GetPAssertedIdentityForSipTelUri %s", METHOD_NAME, mSessionId,
              ImsLogChecker(entry).c_str());
      return entry;
    }
  }
  return "";
}
