// The Refer-To of the conference REFERs: adding a party to an ad hoc merge conference (with
// the Replaces of the party's own call), the ad hoc list form, and the removal forms, each by
// the operator's rules for naming the party; and the number predicates of the conference code.
// Builders change no state; any failure gives an empty URI and a log.
#include <algorithm>
#include <cctype>
#include <exception>

#include "call/CallDialog.h"
#include "call/CallManager.h"
#include "call/CallSession.h"
#include "resip/stack/CallID.h"
#include "resip/stack/ExtensionParameter.h"
#include "resip/stack/NameAddr.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/Uri.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/Log.h"
#include "ua/ImsUserProfile.h"

namespace {

// Host compared in full on removal. The other anonymous checks only look for the word "anonymous"
// somewhere in the text.
const char* const kAnonymousHost = "anonymous.invalid";

// Copies by pointer and length, so the bytes need no terminating null.
std::string Text(const resip::Data& data) { return std::string(data.data(), data.size()); }

bool Contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

// A text shorter than the prefix compares unequal and gives false, so callers need no length check
// before cutting the prefix off.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool OneOf(int mno, std::initializer_list<int> values) {
  return std::find(values.begin(), values.end(), mno) != values.end();
}

// What follows the first `count` characters; empty for a shorter text.
std::string After(const std::string& text, size_t count) {
  return text.size() > count ? text.substr(count) : std::string();
}

// The scheme of a URI text, lower case; empty when it does not parse.
std::string SchemeOf(const std::string& text) {
  try {
    return Text(resip::Uri(resip::Data(text)).scheme());
  } catch (const std::exception&) {
    return "";
  }
}

// Adds user=phone unless the URI is a tel URI or has a user parameter already.
void AddUserPhone(resip::Uri& uri) {
  // An existing user parameter keeps its value, so a caller that wants user=phone in place of
  // another value must remove the old one first.
  if (Text(uri.scheme()) == "tel" || uri.exists(resip::p_user)) return;
  uri.param(resip::p_user) = "phone";
}

}  // namespace

// Reduces a URI to scheme, user, host and any port, dropping URI parameters. Text that does not
// parse gives an empty string rather than an exception, so callers test for empty.
std::string CallSession::GetParticipantUri(std::string uri) {
  try {
    return Text(resip::Uri(resip::Data(uri)).getAOR(true));
  } catch (const std::exception& e) {
    IMS_LOG(1, "%s: :(%d) not a URI (%s): %s", METHOD_NAME, mSessionId, e.what(),
            ImsLogChecker(uri).c_str());
    return "";
  }
}

// Returns the first match in the container's order, so with several parties in the same status the
// others are not reported. Empty means no match, or a matching party whose own URI is empty.
std::string CallSession::GetParticipantUriFromList(ConfParticipantStatus status) {
  for (const auto& entry : mConfParticipants) {
    if (entry.second.mStatus != status) continue;
    IMS_LOG(2, "%s: :(%d) Found a confParticipant(%d) with status(%d) ", METHOD_NAME, mSessionId,
            entry.first, static_cast<int>(status));
    return entry.second.mUri;
  }
  return "";
}

// Works in three steps: find the party's own call and its dialog, choose the text that names the
// party, then add the method and Replaces. The dialog is required even when the name does not come
// from it, because Replaces is built from its identifiers. Callers must treat an empty URI as
// failure.
resip::Uri CallSession::getAdhocConfAddReferTo(int participantId, CallSessionType type) {
  auto found = mConfParticipants.find(participantId);
  if (found == mConfParticipants.end()) {
    IMS_LOG(1, "%s: :(%d) no participant(%d)", METHOD_NAME, mSessionId, participantId);
    return resip::Uri();
  }
  const ConfParticipant& p = found->second;
  const int mno = GetMno();
  ImsUserProfile* profile = GetUserProfile();
  const std::string domain = profile ? profile->mDomain : "";
  CallManager* manager = GetCallManager();
  int sessionId = p.mSessionId;
  // Here the call to replace is the manager's active non-conference session, not the one stored
  // with the participant. The name is still built from the participant's URI.
  if (mno == 4) {
    sessionId = manager ? manager->GetActiveSessionIdExceptConf() : -1;
    IMS_LOG(2, "%s: getAdhocConfAddReferTo : mActiveSessionId : %d", METHOD_NAME, sessionId);
  }
  // A missing manager gives a null call as well, so the one check below covers both cases.
  CallSession* call = manager ? manager->GetCallSession(sessionId) : nullptr;
  if (!call) {
    IMS_LOG(1, "%s: :(%d) No active call session for conference %d", METHOD_NAME, mSessionId,
            p.mSessionId);
    return resip::Uri();
  }
  CallDialog* dialog = call->mSessionDialog;
  if (!dialog) {
    IMS_LOG(1, "%s: :(%d) call session %d has no dialog", METHOD_NAME, mSessionId, sessionId);
    return resip::Uri();
  }

  try {
    const std::string user = GetParticipantAoRFromUri(p.mUri);
    const std::string aor = GetParticipantUri(p.mUri);
    // With an empty user this becomes "sip:@domain", which is why branches that use it set byUser
    // and are checked before the text is parsed.
    const std::string sipUser = "sip:" + user + "@" + domain;
    std::string text;
    bool fromDialog = false;
    // The text names the party by its user part; without one it would name the domain.
    bool byUser = false;
    // This test comes before the operator branches, so when tel URIs are not allowed the rules
    // further down, such as the +82 rewrite, do not apply.
    if (mTelUriAllowed == 0) {
      // An empty asserted identity does not fall back to the user form; the empty-text check below
      // ends the build.
      if (static_cast<int>(type) == 1 && mReferToByAssertedId) {
        text = call->GetPAssertedIdentity();
      } else {
        text = sipUser;
        byUser = true;
        // The stored URI is used whole, so an anonymous party keeps its own host instead of being
        // placed in the home domain.
        if (mno == 73 && Contains(p.mUri, "anonymous")) {
          text = p.mUri;
          byUser = false;
        }
        if (OneOf(mno, {9, 29, 17}) && SchemeOf(p.mUri) == "tel" &&
            Contains(p.mUri, "phone-context")) {
          text = "sip:" + user + ";phone-context=" + domain + "@" + domain;
          byUser = true;
        }
      }
    } else if (mno == 4) {
      // Turns the international form into the national one: +821012345678 loses three characters
      // and gains a 0, giving 01012345678.
      text = "sip:" + (StartsWith(user, "+82") ? "0" + user.substr(3) : user) + "@" + domain;
      byUser = true;
    } else if (OneOf(mno, {76, 40, 126})) {
      text = sipUser;
      byUser = true;
    } else if (mno == 1) {
      text = aor;
      if (Contains(text, "tel")) {
        text = Text(resip::Uri::fromTel(resip::Uri(resip::Data(p.mUri)),
                                        resip::Uri(resip::Data("sip:" + domain)))
                        .toString());
      }
      IMS_LOG(2, "%s: :(%d) sessUri: %s", METHOD_NAME, mSessionId, ImsLogChecker(text).c_str());
    } else if (OneOf(mno, {81, 15, 58, 36, 62, 57, 124, 39, 121, 35, 37, 132, 46, 149, 150, 45})) {
      text = aor;
      if (Contains(text, "tel")) {
        text = sipUser;
        byUser = true;
      }
      IMS_LOG(2, "%s: :(%d) sessUri: %s", METHOD_NAME, mSessionId, ImsLogChecker(text).c_str());
    } else {
      fromDialog = true;
    }

    resip::Uri referTo;
    if (fromDialog) {
      // This is a copy, so the removals below leave the dialog's remote address as it was.
      referTo = dialog->GetRemoteNameAddr().uri();
      referTo.remove(resip::ExtensionParameter("cpc"));
      // AddUserPhone leaves an existing user parameter alone, so the old one has to go first for
      // user=phone to be set.
      referTo.remove(resip::p_user);
      // Refreshes the text so that the anonymous check below sees the dialog's address; in this
      // branch it would otherwise be empty.
      text = Text(referTo.toString());
    } else {
      if ((byUser && user.empty()) || text.empty()) {
        IMS_LOG(1, "%s: :(%d) participant(%d) has no usable address", METHOD_NAME, mSessionId,
                participantId);
        return resip::Uri();
      }
      referTo = resip::Uri(resip::Data(text));
    }
    if (mno == 45) {
      IMS_LOG(2, "%s: :(%d) Do not add user=phone", METHOD_NAME, mSessionId);
    } else if (!Contains(text, "anonymous")) {
      AddUserPhone(referTo);
    }
    referTo.param(resip::p_method) = "INVITE";

    // The party's own call, which the focus takes over.
    resip::CallID replaces;
    replaces.value() = dialog->GetCallId().value();
    // Replaces is matched by the far end of the call, whose local tag is this side's remote tag.
    // Hence the remote tag goes in to-tag and the local one in from-tag; swapped, they would not
    // match the party's dialog.
    replaces.param(resip::p_toTag) = dialog->GetRemoteTag();
    replaces.param(resip::p_fromTag) = dialog->GetLocalTag();
    // Embedded in the URI, the header travels inside the Refer-To, and the INVITE it triggers
    // carries it to the party.
    referTo.embedded().header(resip::h_Replaces) = replaces;

    IMS_LOG(2, "%s: :(%d) referTo:%s", METHOD_NAME, mSessionId,
            ImsLogChecker(Text(referTo.toString())).c_str());
    return referTo;
  } catch (const std::exception& e) {
    IMS_LOG(1, "%s: :(%d) no Refer-To for participant(%d): %s", METHOD_NAME, mSessionId,
            participantId, e.what());
    return resip::Uri();
  }
}

// Uses the session's own conference dialog and ignores the one passed in. Outside operators 34 and
// 4 the result is the local address of that dialog, and participantId is not looked up, so an
// unknown id is not rejected.
resip::Uri CallSession::generateAdhocListReferTo(CallDialog* /*dialog*/, int participantId) {
  if (!mSessionDialog) {
    IMS_LOG(1, "%s: :(%d) no conference dialog", METHOD_NAME, mSessionId);
    return resip::Uri();
  }
  try {
    resip::Uri referTo = mSessionDialog->GetLocalNameAddr().uri();
    const int mno = GetMno();
    if (mno == 34 || mno == 4) {
      auto found = mConfParticipants.find(participantId);
      if (found == mConfParticipants.end()) {
        IMS_LOG(1, "%s: :(%d) no participant(%d)", METHOD_NAME, mSessionId, participantId);
        return resip::Uri();
      }
      std::string user = GetParticipantAoRFromUri(found->second.mUri);
      if (user.empty()) {
        IMS_LOG(1, "%s: :(%d) participant(%d) has no user part", METHOD_NAME, mSessionId,
                participantId);
        return resip::Uri();
      }
      if (mno == 4 && StartsWith(user, "+82")) user = "0" + user.substr(3);
      ImsUserProfile* profile = GetUserProfile();
      referTo = resip::Uri(resip::Data("sip:" + user + "@" + (profile ? profile->mDomain : "")));
    }
    // Any command other than 1 or 0 leaves the URI without a method parameter.
    if (mUpdateConfCmd == 1) {
      referTo.param(resip::p_method) = "BYE";
    } else if (mUpdateConfCmd == 0) {
      referTo.param(resip::p_method) = "INVITE";
    }
    return referTo;
  } catch (const std::exception& e) {
    IMS_LOG(1, "%s: :(%d) no Refer-To for participant(%d): %s", METHOD_NAME, mSessionId,
            participantId, e.what());
    return resip::Uri();
  }
}

// Needs neither the party's call nor its dialog, since a removal carries no Replaces. Several
// operators prefer the address reported through the conference subscription, and fall back to the
// stored one.
resip::Uri CallSession::getAdhocConfRemoveReferTo(int participantId, CallSessionType /*type*/) {
  auto found = mConfParticipants.find(participantId);
  if (found == mConfParticipants.end()) {
    IMS_LOG(1, "%s: :(%d) no participant(%d)", METHOD_NAME, mSessionId, participantId);
    return resip::Uri();
  }
  const ConfParticipant& p = found->second;
  const int mno = GetMno();
  ImsUserProfile* profile = GetUserProfile();
  const std::string domain = profile ? profile->mDomain : "";

  try {
    const std::string user = GetParticipantAoRFromUri(p.mUri);
    const std::string aor = GetParticipantUri(p.mUri);
    const std::string sipUser = "sip:" + user + "@" + domain;
    std::string text;
    // The text names the party by a user part; without one it would name the domain.
    bool byUser = false;
    // The sources are tried in order: subscription entry for the leg, anonymous address, asserted
    // identity, then user at home domain. Each is used only while the text is still empty.
    if (OneOf(mno, {3, 11, 9, 106, 17})) {
      text = GetParticipantUriFromSubscribeInfo(p.mLegId);
      if (text.empty() && StartsWith(user, "anonymous")) {
        resip::Uri parsed(resip::Data(p.mUri));
        if (Text(parsed.host()) == kAnonymousHost) text = "sip:" + user + "@" + kAnonymousHost;
      }
      if (text.empty()) {
        auto asserted = mParticipantAssertedIds.find(participantId);
        if (mReferToByAssertedId && asserted != mParticipantAssertedIds.end()) {
          text = asserted->second;
        } else {
          text = sipUser;
          byUser = true;
        }
      }
    } else if (mno == 1) {
      text = GetParticipantUriFromSubscribeInfo(p.mLegId);
      if (text.empty()) text = aor;
      if (Contains(text, "tel")) {
        text = Text(resip::Uri::fromTel(resip::Uri(resip::Data(p.mUri)),
                                        resip::Uri(resip::Data("sip:" + domain)))
                        .toString());
        IMS_LOG(2, "%s: :(%d) Convert Tel to SIP URI:%s", METHOD_NAME, mSessionId,
                ImsLogChecker(text).c_str());
      }
    } else if (OneOf(mno, {8, 7, 79})) {
      // The subscription lookup is keyed by the party's URI here, not by its leg id as in the
      // branches above.
      text = GetParticipantUriFromSubscribeInfo(p.mUri);
      if (text.empty()) text = aor;
    } else if (mno == 60) {
      // There is no fallback to the stored address: an empty lookup result ends in the failure
      // return below.
      text = GetParticipantUriFromSubscribeInfo(p.mUri);
      IMS_LOG(2, "%s: :(%d) notified URI:%s", METHOD_NAME, mSessionId,
              ImsLogChecker(text).c_str());
      // A number in international form is named in the home domain.
      if (text.size() >= 5 && text[4] == '+') {
        const std::string number = GetParticipantAoRFromUri(text);
        text = number.empty() ? std::string() : "sip:" + number + "@" + domain;
      }
    } else if (mno == 30 && !p.mNotifiedUri.empty()) {
      text = GetParticipantUri(p.mNotifiedUri);
    } else if (OneOf(mno, {81, 58, 74, 61, 36, 62, 57, 30, 32, 39, 48, 73, 84, 121, 37, 40, 111,
                           35, 141})) {
      text = aor;
      if (Contains(text, "tel")) {
        text = sipUser;
        byUser = true;
      }
    } else if (mno == 85) {
      text = aor;
      // The leading "sip:" and the escaped or plain "#" give way to the country code.
      if (Contains(text, "%23")) {
        text = "sip:+51" + After(text, 7);
      } else if (Contains(text, "#")) {
        text = "sip:+51" + After(text, 5);
      }
      IMS_LOG(2, "%s: :(%d) Movistar Peru referTo: %s", METHOD_NAME, mSessionId,
              ImsLogChecker(text).c_str());
    } else if (mno == 76) {
      text = aor;
      if (Contains(text, "tel")) {
        text = "sip:" + user + ";phone-context=" + domain + "@" + domain;
        byUser = true;
      }
    } else if (OneOf(mno, {52, 51})) {
      // The stored address is used only when there is no notified URI. A notified URI that does
      // not parse gives empty text and so the failure return.
      text = p.mNotifiedUri.empty() ? aor : GetParticipantUri(p.mNotifiedUri);
    } else {
      text = aor;
    }

    if (text.empty() || (byUser && user.empty())) {
      IMS_LOG(1, "%s: :(%d) participant(%d) has no usable address", METHOD_NAME, mSessionId,
              participantId);
      return resip::Uri();
    }
    // The braces matter: with parentheses this line would declare a function named referTo instead
    // of a variable.
    resip::Uri referTo{resip::Data(text)};
    if (mno == 73) {
      // The empty-domain test is needed because an empty string is found in every text, which
      // would add user=phone to every address.
      if (Contains(text, "phone-context") || (!domain.empty() && Contains(text, domain)))
        AddUserPhone(referTo);
    } else if (mno == 45) {
      IMS_LOG(2, "%s: :(%d) Do not add user=phone", METHOD_NAME, mSessionId);
    } else if (!Contains(text, "anonymous")) {
      AddUserPhone(referTo);
    }
    referTo.param(resip::p_method) = "BYE";
    IMS_LOG(2, "%s: :(%d) referTo:%s", METHOD_NAME, mSessionId,
            ImsLogChecker(Text(referTo.toString())).c_str());
    return referTo;
  } catch (const std::exception& e) {
    IMS_LOG(1, "%s: :(%d) no Refer-To for participant(%d): %s", METHOD_NAME, mSessionId,
            participantId, e.what());
    return resip::Uri();
  }
}

// The update command picks the form: 2 names the focus itself and ignores participantId, 1 names
// the participant, and anything else gives an empty URI.
resip::Uri CallSession::generateAdhocMergeRemoveReferTo(CallDialog* /*dialog*/, int participantId,
                                                        CallSessionType type) {
  if (mUpdateConfCmd == 2) {
    // The focus-BYE form; no host request sets this command yet.
    if (!mSessionDialog) {
      IMS_LOG(1, "%s: :(%d) no conference dialog", METHOD_NAME, mSessionId);
      return resip::Uri();
    }
    resip::Uri referTo = mSessionDialog->GetRemoteNameAddr().uri();
    referTo.param(resip::p_method) = "BYE";
    return referTo;
  }
  if (mUpdateConfCmd == 1) return getAdhocConfRemoveReferTo(participantId, type);
  return resip::Uri();
}

bool CallSession::isTwoToNine(char c) { return c >= '2' && c <= '9'; }

// Accepts exactly ten digits with the first and fourth in 2 to 9: 2125550123 passes, 2121550123
// fails on its fourth digit. Separators or a leading "+" make it false.
bool CallSession::isNanp(std::string number) {
  if (number.size() != 10) return false;
  for (char c : number) {
    // The cast is required because isdigit has undefined behaviour for negative values, which a
    // plain char may hold.
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return isTwoToNine(number[0]) && isTwoToNine(number[3]);
}

// Takes the eleven-digit form with the leading 1, such as 12125550123. The empty test guards the
// first character, and a lone "1" leaves an empty rest that isNanp refuses.
bool CallSession::isOneNanp(std::string number) {
  return !number.empty() && number[0] == '1' && isNanp(number.substr(1));
}
