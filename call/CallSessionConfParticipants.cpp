// The conference's participant table: first-match lookups by status, REFER, leg, session and
// address, the status and REFER setters, the leg-id binding, the text dump, the log names and
// the conference report to the host. Lookups never add a participant.
#include <map>
#include <sstream>
#include <string>

#include "call/CallDialog.h"
#include "call/CallManager.h"
#include "call/CallSession.h"
#include "runtime/EventMessage.h"
#include "resip/stack/Uri.h"
#include "runtime/Log.h"
#include "ua/ImsUserProfile.h"

namespace {

// The conference report, IMS_NOTIFY_CONF_STATUS_CHANGED.
constexpr int kConfStatusNotify = 10006;
// Host part of the anonymous URI (RFC 3261 section 8.1.1.3, RFC 3323).
const char* const kAnonymousHost = "anonymous.invalid";

// Copies by length, so the result owns its characters and does not depend on a terminating zero.
std::string Text(const resip::Data& data) { return std::string(data.data(), data.size()); }

bool Contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

// compare stops at the end of a shorter text, so a text shorter than the prefix is simply unequal:
// "anon" does not start with "anonymous".
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Parses a URI text; false (and a log) when it is none. The stack's parse exception must not
// leave the scheduler thread.
bool ParseUri(const std::string& text, resip::Uri* out, const char* caller) {
  try {
    *out = resip::Uri(resip::Data(text));
    return true;
  } catch (const std::exception& e) {
    IMS_LOG(1, "%s: not a URI (%s): %s", caller, e.what(), ImsLogChecker(text).c_str());
    return false;
  }
}

// The longer of the two texts and the other one; a is the longer on a tie.
void LongShort(const std::string& a, const std::string& c, const std::string** longer,
               const std::string** shorter) {
  const bool aLonger = a.size() >= c.size();
  *longer = aLonger ? &a : &c;
  *shorter = aLonger ? &c : &a;
}

// The shorter text occurs in the longer. An empty address matches nothing: it would occur in
// every text and name whichever party comes first.
bool ContainmentMatch(const std::string& a, const std::string& c) {
  if (a.empty() || c.empty()) return false;
  const std::string* longer = nullptr;
  const std::string* shorter = nullptr;
  LongShort(a, c, &longer, &shorter);
  // It does not matter which side carries the country code: "5551234" and "+12025551234" match in
  // either order.
  return Contains(*longer, *shorter);
}

// The shorter text is a national number ("0" first) whose rest occurs in the longer; the
// rest is given back for the log.
bool LocalNumberMatch(const std::string& a, const std::string& c, std::string* rest) {
  if (a.empty() || c.empty()) return false;
  const std::string* longer = nullptr;
  const std::string* shorter = nullptr;
  LongShort(a, c, &longer, &shorter);
  // "01012345678" against "+821012345678" leaves the rest "1012345678", which occurs in the longer
  // text. A lone "0" is turned away because its rest would be empty and would occur in any text.
  if (shorter->size() < 2 || (*shorter)[0] != '0') return false;
  *rest = shorter->substr(1);
  return Contains(*longer, *rest);
}

}  // namespace

// The table is ordered by participant id, so with several candidates the lowest id wins. The add
// and remove steps below find their participant this way, by status, and not by an id handed from
// step to step.
int CallSession::GetParticipantIdFromList(ConfParticipantStatus status) {
  for (const auto& entry : mConfParticipants) {
    if (entry.second.mStatus != status) continue;
    IMS_LOG(2, "%s: :(%d) Found a confParticipant(%d) with status(%d) ", METHOD_NAME, mSessionId,
            entry.first, static_cast<int>(status));
    return entry.first;
  }
  return -1;
}

// The same walk as GetParticipantIdFromList, but the result is the call session stored with the
// participant, not the table key. The two numbers must not be mixed up when calling the setters.
int CallSession::GetSessionIdByStatus(ConfParticipantStatus status) {
  for (const auto& entry : mConfParticipants) {
    if (entry.second.mStatus != status) continue;
    IMS_LOG(2, "%s: :(%d) Found a confParticipant(%d) with status(%d) ", METHOD_NAME, mSessionId,
            entry.first, static_cast<int>(status));
    return entry.second.mSessionId;
  }
  return -1;
}

int CallSession::GetParticipantIdFromReferId(int referId) {
  for (const auto& entry : mConfParticipants) {
    if (entry.second.mReferId != referId) continue;
    IMS_LOG(2, "%s: :(%d) Found a confParticipant(%d) with referid(%d) ", METHOD_NAME,
            mSessionId, entry.first, referId);
    return entry.first;
  }
  return -1;
}

// Finds the participant a REFER's NOTIFY is about. With refer ids 12 for participant 1 and 9 for
// participant 2, a NOTIFY without an id (-1) means participant 2, id 12 means participant 1, and
// id 15 gives -1.
int CallSession::ListReferParticipant(int referId) {
  int first = -1;
  for (const auto& entry : mConfParticipants) {
    const int id = entry.second.mReferId;
    // Negative refer ids count as not recorded. On equal ids the strict comparison keeps the
    // participant found first. The [] access adds nothing, because first is by then a key taken
    // from this very table.
    if (id >= 0 && (first == -1 || id < mConfParticipants[first].mReferId)) first = entry.first;
  }
  // Without a recorded REFER only the party being invited can be meant.
  if (first == -1) return GetParticipantIdFromList(PARTICIPANT_INVITING);
  // A NOTIFY without an id answers the first REFER of the dialog (RFC 3515 §2.4.6).
  return referId != -1 ? GetParticipantIdFromReferId(referId) : first;
}

// UpdateParticipantLegId uses this to keep one leg id from being bound twice. Since -1 marks a
// participant without a leg, asking for -1 would find the first unbound one.
int CallSession::GetParticipantIdByLegId(int legId) {
  for (const auto& entry : mConfParticipants) {
    if (entry.second.mLegId != legId) continue;
    IMS_LOG(2, "%s: :(%d) Found a confParticipant(%d) with legid(%d) ", METHOD_NAME, mSessionId,
            entry.first, legId);
    return entry.first;
  }
  return -1;
}

// Callers hand in the result of a lookup unchecked, so -1 is expected here: it is logged, and find
// instead of [] keeps it from creating an entry.
void CallSession::SetParticipantStatus(int id, ConfParticipantStatus status) {
  auto it = mConfParticipants.find(id);
  if (it == mConfParticipants.end()) {
    IMS_LOG(2, "%s: :(%d) no participant(%d): status %s not set", METHOD_NAME, mSessionId, id,
            GetConfParticipantStatus(status).c_str());
    return;
  }
  it->second.mStatus = status;
}

// DoAddConfParticipant stores the dialog's CSeq here after sending a REFER; ListReferParticipant
// later compares it with the id of a NOTIFY.
void CallSession::SetReferId(int id, int referId) {
  if (id < 0) return;
  auto it = mConfParticipants.find(id);
  if (it == mConfParticipants.end()) {
    IMS_LOG(1, "%s: :(%d) no participant(%d): referId(%d) not set", METHOD_NAME, mSessionId, id,
            referId);
    return;
  }
  it->second.mReferId = referId;
  IMS_LOG(2, "%s: :(%d) setting referId(%d), pid(%d)", METHOD_NAME, mSessionId, referId, id);
}

// Binds a leg to the first participant of that address that has none, and a bound leg is not
// moved. If two entries share an address, legs 1 and 2 arriving in turn go to the lower and then
// the higher id, because the second call passes over the entry already bound.
void CallSession::UpdateParticipantLegId(const std::string& address, int legId) {
  if (legId < 0 || GetParticipantIdByLegId(legId) != -1) return;
  for (int id : GetParticipantIdListByAor(address)) {
    auto it = mConfParticipants.find(id);
    if (it == mConfParticipants.end() || it->second.mLegId != -1) continue;
    it->second.mLegId = legId;
    IMS_LOG(2, "%s: :(%d) Update %d's legid to %d", METHOD_NAME, mSessionId, id, legId);
    return;
  }
}

namespace {

// The table one line per participant; masked, each address goes through the log's mask (an
// absent one stays empty) and the layout stays readable.
std::string DumpTable(const std::map<int, ConfParticipant>& table, bool masked) {
  const auto shown = [masked](const std::string& address) {
    return masked && !address.empty() ? ImsLogChecker(address) : address;
  };
  std::ostringstream out;
  for (const auto& entry : table) {
    const ConfParticipant& p = entry.second;
    out << "<PID: " << p.mId << ", URI: " << shown(p.mUri) << ", Legid: " << p.mLegId
        << ", Session-id: " << p.mSessionId
        << ", Status: " << CallSession::GetConfParticipantStatus(p.mStatus)
        << ", Notified URI: " << shown(p.mNotifiedUri) << ">\n";
  }
  return out.str();
}

}  // namespace

// Shows the addresses in clear. The log lines here take LoggedConfParticipants instead, which
// masks them.
std::string CallSession::DumpConfParticipants() { return DumpTable(mConfParticipants, false); }

std::string CallSession::LoggedConfParticipants() { return DumpTable(mConfParticipants, true); }

// Reduces a URI to its user part without parameters: the user "12345;phone-context=x" becomes
// "12345". Text that does not parse gives an empty string, which the matching helpers treat as no
// match.
std::string CallSession::GetParticipantAoRFromUri(std::string uri) {
  resip::Uri parsed;
  if (!ParseUri(uri, &parsed, METHOD_NAME)) return "";
  const std::string user = Text(parsed.user());
  return user.substr(0, user.find(';'));
}

// Expects a bare user part, not a URI. For each participant in id order the notified address is
// tried first, then the address it was added with; the first participant to pass any test is
// returned, even if a later one would match more exactly.
int CallSession::GetParticipantIdByAor(const std::string& aor) {
  if (aor.empty()) {
    IMS_LOG(2, "%s: :(%d) empty address matches no participant", METHOD_NAME, mSessionId);
    return -1;
  }
  ImsUserProfile* profile = GetUserProfile();
  // Without a profile the call counts as not Korean, and the looser containment rules apply.
  const bool korea = profile && profile->IsKoreaOperator();
  for (const auto& entry : mConfParticipants) {
    const ConfParticipant& p = entry.second;
    if (p.mUri.empty()) continue;
    if (!p.mNotifiedUri.empty()) {
      IMS_LOG(2, "%s: :(%d) confParticipant(%d) saved notifiedUri : (%s) ", METHOD_NAME,
              mSessionId, entry.first, ImsLogChecker(p.mNotifiedUri).c_str());
      // The notified address must be equal, containment is not enough. If it differs, the
      // participant is still compared by mUri below, unless the notified address is an anonymous
      // one, which rules the participant out altogether.
      const std::string notified = GetParticipantAoRFromUri(p.mNotifiedUri);
      if (notified == aor) {
        IMS_LOG(2, "%s: :(%d) Found a confParticipant(%d) with notified URI(%s) ", METHOD_NAME,
                mSessionId, entry.first, ImsLogChecker(aor).c_str());
        return entry.first;
      }
      if (Contains(notified, "anonymous")) continue;
    }
    const std::string candidate = GetParticipantAoRFromUri(p.mUri);
    // Short Korean numbers only match as a whole.
    if (aor.size() <= 10 && korea) {
      // For such a number this is the last test: "1234567" does not find "021234567", although
      // containment would accept it.
      if (candidate != aor) continue;
      IMS_LOG(2, "%s: :(%d) Found a confParticipant(%d) with status(%s) ", METHOD_NAME,
              mSessionId, entry.first, ImsLogChecker(aor).c_str());
      return entry.first;
    }
    if (ContainmentMatch(aor, candidate)) {
      IMS_LOG(2, "%s: :(%d) Found a confParticipant(%d) with status(%s) ", METHOD_NAME,
              mSessionId, entry.first, ImsLogChecker(aor).c_str());
      return entry.first;
    }
    std::string rest;
    // Reached when neither text contains the other, as with a national number against the same
    // number in international form.
    if (LocalNumberMatch(aor, candidate, &rest)) {
      IMS_LOG(2, "%s: :(%d) Found a confParticipant(%d) with local number(%s) ", METHOD_NAME,
              mSessionId, entry.first, ImsLogChecker(rest).c_str());
      return entry.first;
    }
  }
  return -1;
}

// Unlike GetParticipantIdByAor this takes a whole URI and returns every match in id order. It
// compares only mUri, by containment: notified addresses, the Korean rule and the national number
// rule play no part.
std::vector<int> CallSession::GetParticipantIdListByAor(const std::string& uri) {
  std::vector<int> ids;
  resip::Uri parsed;
  if (!ParseUri(uri, &parsed, METHOD_NAME)) return ids;
  std::string aor = Text(parsed.user());
  aor = aor.substr(0, aor.find(';'));
  // Anonymous users may be numbered. Cutting "anonymous2" down to "anonymous" lets it match an
  // entry stored as "anonymous1", which containment of the full names would miss.
  if (Text(parsed.host()) == kAnonymousHost && StartsWith(aor, "anonymous")) aor = "anonymous";
  if (aor.empty()) {
    IMS_LOG(2, "%s: :(%d) empty address matches no participant", METHOD_NAME, mSessionId);
    return ids;
  }
  for (const auto& entry : mConfParticipants) {
    if (entry.second.mUri.empty()) continue;
    if (!ContainmentMatch(aor, GetParticipantAoRFromUri(entry.second.mUri))) continue;
    IMS_LOG(2, "%s: :(%d) Found a confParticipant(%d) with status(%s) ", METHOD_NAME, mSessionId,
            entry.first, ImsLogChecker(aor).c_str());
    ids.push_back(entry.first);
  }
  return ids;
}

// Answers only after mFullInfoReceived is set. A leg id of -1 is turned away first, because it
// stands for a participant without a leg and could not name one user.
std::string CallSession::GetParticipantUriFromSubscribeInfo(int legId) {
  if (legId == -1 || !mFullInfoReceived) return "";
  IMS_LOG(2, "%s: :(%d) Find Participants in Subscribe Info (legid=%d)", METHOD_NAME, mSessionId,
          legId);
  for (const auto& entry : mConfSubscribeInfo.mUsers) {
    if (entry.second.mEndpoint.mLegId == legId) return entry.second.mEntity;
  }
  return "";
}

// The lookup by address, with the same containment and national number rules as the participant
// table. It walks the subscribed user list, so it can find parties that the table does not hold.
std::string CallSession::GetParticipantUriFromSubscribeInfo(const std::string& uri) {
  const std::string aor = GetParticipantAoRFromUri(uri);
  if (!mFullInfoReceived) return "";
  if (aor.empty()) {
    IMS_LOG(2, "%s: :(%d) empty address matches no user", METHOD_NAME, mSessionId);
    return "";
  }
  for (const auto& entry : mConfSubscribeInfo.mUsers) {
    const confUser& user = entry.second;
    // A user without an entity is compared by its display text; one with neither is skipped.
    const std::string& text = user.mEntity.empty() ? user.mDispText : user.mEntity;
    if (text.empty()) continue;
    // Display text need not be a URI, and GetParticipantAoRFromUri yields nothing for text that
    // does not parse, so the text passes through GetParticipantUri first. An empty candidate then
    // fails both matches.
    const std::string candidate = GetParticipantAoRFromUri(GetParticipantUri(text));
    std::string rest;
    if (ContainmentMatch(aor, candidate)) {
      IMS_LOG(2, "%s: :(%d) found parti in Subscribe Info; %s", METHOD_NAME, mSessionId,
              ImsLogChecker(uri).c_str());
      return user.mEntity;
    }
    if (LocalNumberMatch(aor, candidate, &rest)) {
      IMS_LOG(2, "%s: :(%d) found parti with local number in Subscribe Info; %s ", METHOD_NAME,
              mSessionId, ImsLogChecker(uri).c_str());
      return user.mEntity;
    }
  }
  return "";
}

int CallSession::GetParticipantIdBySessionId(int sessionId) {
  for (const auto& entry : mConfParticipants) {
    if (entry.second.mSessionId != sessionId) continue;
    IMS_LOG(2, "%s: :(%d) Found a participant(%d) by sessionId(%d)", METHOD_NAME, mSessionId,
            entry.first, sessionId);
    return entry.first;
  }
  return -1;
}

// An unknown id gives status 0, the same value that NotifyConfCallEvent reads as no filter. A
// caller that passes the result on must tell the two apart itself.
ConfParticipantStatus CallSession::GetParticipantStatusFromId(int id) {
  auto it = mConfParticipants.find(id);
  if (it == mConfParticipants.end()) return static_cast<ConfParticipantStatus>(0);
  IMS_LOG(2, "%s: :(%d) Found a confParticipant(%d) with status(%d) ", METHOD_NAME, mSessionId,
          id, static_cast<int>(it->second.mStatus));
  return it->second.mStatus;
}

std::string CallSession::GetConfCallEventType(ConfCallEvent event) {
  switch (event) {
    case PARTICIPANT_ADDED: return "PARTICIPANT_ADDED";
    case PARTICIPANT_REMOVED: return "PARTICIPANT_REMOVED";
    case PARTICIPANT_UPDATED: return "PARTICIPANT_UPDATED";
  }
  return "PARTICIPANT_UNKNOWN";
}

// Statuses are also cast from plain numbers, as in OnConfParticipantAdded; a value that is none of
// the enumerators leaves the switch and gets the last name.
std::string CallSession::GetConfParticipantStatus(ConfParticipantStatus status) {
  switch (status) {
    case PARTICIPANT_INVITING: return "PARTICIPANT_INVITING";
    case PARTICIPANT_ACTIVE: return "PARTICIPANT_ACTIVE";
    case PARTICIPANT_REMOVING: return "PARTICIPANT_REMOVING";
    case PARTICIPANT_NON_ACTIVE: return "PARTICIPANT_NON_ACTIVE";
    case PARTICIPANT_ALERTING: return "PARTICIPANT_ALERTING";
    case PARTICIPANT_ON_HOLD: return "PARTICIPANT_ON_HOLD";
  }
  return "PARTICIPANT_STATUS_UNKNOWN";
}

// Status 0 puts the whole table into the report, any other status only the participants that have
// it now. The status must therefore be set before the call, and a removed participant must still
// be in the table.
void CallSession::NotifyConfCallEvent(ConfCallEvent event, ConfParticipantStatus status) {
  ConfCallStatus report(kConfStatusNotify);
  report.mSessionId = mSessionId;
  report.mEvent = event;
  for (const auto& entry : mConfParticipants) {
    if (status == 0 || entry.second.mStatus == status) report.mParticipants.push_back(entry.second);
  }
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, LoggedConfParticipants().c_str());
  IMS_LOG(2, "%s: :(%d) Event: %s", METHOD_NAME, mSessionId, GetConfCallEventType(event).c_str());
  // The report lives on this stack frame, so the pointer is good only for the duration of
  // OnNotify.
  OnNotify(&report);
}

// Participants brought in by REFER, one at a time, and taken out again.

namespace {

std::string UriText(const resip::Uri& uri) {
  const resip::Data text = uri.toString();
  return std::string(text.data(), text.size());
}

// The empty check comes before front(), which is undefined on an empty list. Callers get an empty
// text when there is no dialog or no contact.
std::string FirstRemoteContact(CallDialog* dialog) {
  if (!dialog || dialog->GetRemoteContact().empty()) return "";
  return UriText(dialog->GetRemoteContact().front().uri());
}

}  // namespace

// Joins the steps of a REFER together. It returns true for events it does not handle as well, so
// the result does not tell whether anything was done.
bool CallSession::OnConfReferEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case EVENT_REFER_DONE: OnCallSessionReferDone(message); break;
    case EVENT_PARTICIPANT_ADDING: OnParticipantAddingToConf(message); break;
    case EVENT_ADD_CONF_PARTICIPANT: DoAddConfParticipant(); break;
    case EVENT_CONF_DELETED_PARTICIPANT: {
      IMS_LOG(2, "rapis EVENT_CONF_DELETED_PARTICIPANT");
      auto* session = dynamic_cast<PrimitiveData<int>*>(message.GetPayload());
      const int sessionId = session ? session->GetValue() : message.GetArg();
      // The status must be set before OnConfParticipantDeleted runs, since that method finds its
      // participant by PARTICIPANT_REMOVING. An unknown session gives -1, which
      // SetParticipantStatus only logs.
      SetParticipantStatus(GetParticipantIdBySessionId(sessionId), PARTICIPANT_REMOVING);
      OnConfParticipantDeleted();
      break;
    }
    default: break;
  }
  return true;
}

// Invites one participant per call. When its REFER is done, OnConfParticipantAdded changes its
// status and posts EVENT_ADD_CONF_PARTICIPANT, which leads back here for the next one, until no
// participant is left in PARTICIPANT_INVITING. The conference type and the operator decide in
// whose dialog the REFER goes and what it refers to.
void CallSession::DoAddConfParticipant() {
  const int id = GetParticipantIdFromList(PARTICIPANT_INVITING);
  if (id == -1) {
    IMS_LOG(2, "%s: :(%d) All particpants added to conference session", METHOD_NAME, mSessionId);
    return;
  }
  // Marks the running command as an add: with 0 OnCallSessionReferDone goes to
  // OnConfParticipantAdded, with any other value to OnConfParticipantDeleted.
  mUpdateConfCmd = 0;
  if ((mConfType != 0 && mConfType != 1) || !mSessionDialog) return;
  const int mno = GetMno();
  const ConfParticipant participant = mConfParticipants[id];
  const std::string referredBy = GetParticipantUri(UriText(mSessionDialog->GetLocalNameAddr().uri()));
  const std::string focus = FirstRemoteContact(mSessionDialog);
  CallManager* manager = GetCallManager();
  auto failed = [&](const char* reason) {
    NotifyStatusChanged(11, 800, reason, nullptr, "", 0);
  };
  if (mConfType == 1) {
    if (mno != 4) {
      CallReferData refer(0, mSessionDialog->GetRemoteNameAddr(),
                          mSessionDialog->GetLocalNameAddr(),
                          generateAdhocListReferTo(mSessionDialog, id), referredBy, "", false, "",
                          "", mConfType, GetParticipantUriFromList(PARTICIPANT_INVITING), focus,
                          mCallType);
      DoMakeRefer(&refer);
      // RFC 3515 ties a NOTIFY to its REFER by the CSeq of the REFER, so the number is read after
      // DoMakeRefer; read earlier, it could belong to a previous request.
      SetReferId(id, static_cast<int>(mSessionDialog->GetLocalCSeq()));
      return;
    }
    const int activeId = manager ? manager->GetActiveSessionIdExceptConf() : -1;
    IMS_LOG(2, "%s: mActiveSessionId : %d", METHOD_NAME, activeId);
    CallSession* active = manager ? manager->GetCallSession(activeId) : nullptr;
    // With no other active call, the REFER uses the conference's own dialog and names the list,
    // with call type 2 instead of mCallType.
    if (!active) {
      CallReferData refer(0, mSessionDialog->GetRemoteNameAddr(),
                          mSessionDialog->GetLocalNameAddr(),
                          generateAdhocListReferTo(mSessionDialog, id), referredBy, "", false, "",
                          "", mConfType, GetParticipantUriFromList(PARTICIPANT_INVITING), focus,
                          static_cast<CallType>(2));
      DoMakeRefer(&refer);
      return;
    }
    if (!active->mSessionDialog) {
      IMS_LOG(2, "%s: :(%d) dialog session missing for %d", METHOD_NAME, mSessionId, activeId);
      failed("no dialog in call session");
      return;
    }
    // Only the user parts are compared, so differing hosts or parameters do not matter. If the
    // invited party is the peer of the active call, the target comes from getAdhocConfAddReferTo
    // for that call; otherwise it is the list form.
    const bool same = GetParticipantAoRFromUri(participant.mUri) ==
                      GetParticipantAoRFromUri(UriText(active->mSessionDialog->GetRemoteNameAddr().uri()));
    const resip::Uri referTo =
        same ? getAdhocConfAddReferTo(id, static_cast<CallSessionType>(active->mIsIncomingCall))
             : generateAdhocListReferTo(mSessionDialog, id);
    CallReferData refer(0, active->mSessionDialog->GetRemoteNameAddr(),
                        active->mSessionDialog->GetLocalNameAddr(), referTo, referredBy, "", false,
                        "", "", mConfType, "", focus, active->mCallType);
    DoMakeRefer(&refer);
    return;
  }
  // Only conference type 0 gets this far. Here each participant is expected to have a call session
  // of its own, and the REFER is addressed with the names from that call's dialog.
  CallSession* call = manager ? manager->GetCallSession(participant.mSessionId) : nullptr;
  if (!call) {
    IMS_LOG(2, "%s: :(%d) No active call session for conference %d", METHOD_NAME, mSessionId,
            participant.mSessionId);
    failed("no call session to add");
    return;
  }
  if (!call->mSessionDialog) {
    IMS_LOG(2, "%s: :(%d) dialog session missing for %d", METHOD_NAME, mSessionId,
            participant.mSessionId);
    failed("no dialog in call session");
    return;
  }
  if (mno == 2) {
    resip::Uri referTo;
    // The focus is empty when the conference has no remote contact, and resip throws on text it
    // cannot parse. Catching it here turns the case into a reported failure and keeps the
    // exception out of the event loop.
    try {
      referTo = resip::Uri(resip::Data(focus));
    } catch (const std::exception&) {
      failed("no dialog in call session");
      return;
    }
    referTo.param(resip::p_method) = "INVITE";
    IMS_LOG(2, "%s: :(%d) referTo:%s", METHOD_NAME, mSessionId,
            ImsLogChecker(UriText(referTo)).c_str());
    // This REFER is made by the participant's session, not by the conference: the event is
    // addressed to call and handled later. The data therefore sits on the heap and moves into the
    // event, whereas the other branches can use a local object for their direct DoMakeRefer.
    auto refer = std::make_unique<CallReferData>(
        0, call->mSessionDialog->GetRemoteNameAddr(), call->mSessionDialog->GetLocalNameAddr(),
        referTo, referredBy, "", false, "", "", mConfType, "",
        FirstRemoteContact(call->mSessionDialog), call->mCallType);
    SendEventMessage(CreateEventMessageUptr(call, EVENT_MAKE_REFER, std::move(refer), 0));
    return;
  }
  CallReferData refer(0, call->mSessionDialog->GetRemoteNameAddr(),
                      call->mSessionDialog->GetLocalNameAddr(),
                      getAdhocConfAddReferTo(id, static_cast<CallSessionType>(call->mIsIncomingCall)),
                      referredBy, "", false, "", "", mConfType, "", focus, call->mCallType);
  DoMakeRefer(&refer);
}

// Closes one add step: the participant leaves PARTICIPANT_INVITING, the host gets a report, the
// separate call is ended where there is one, and the next add is posted. With no inviting
// participant id is -1, and the status setter merely logs it.
void CallSession::OnConfParticipantAdded() {
  const int id = GetParticipantIdFromList(PARTICIPANT_INVITING);
  const int mno = GetMno();
  if (mno == 4 && mConfType == 1) {
    IMS_LOG(2, "%s: If participant status is still inviting, should set to unknown instead of active",
            METHOD_NAME);
    SetParticipantStatus(id, static_cast<ConfParticipantStatus>(0));
    // Filter 0 reports the whole table here, while the other branch lists just the active
    // participants.
    NotifyConfCallEvent(PARTICIPANT_ADDED, static_cast<ConfParticipantStatus>(0));
  } else {
    SetParticipantStatus(id, PARTICIPANT_ACTIVE);
    NotifyConfCallEvent(PARTICIPANT_ADDED, PARTICIPANT_ACTIVE);
  }
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, LoggedConfParticipants().c_str());
  // For type 0 the party now takes part through the conference, so its own call is ended. For type
  // 1 this is done only for operator 4, where the REFER went through the active call, and it is
  // that call which ends.
  if (mConfType == 0) {
    if (id != -1 && mConfParticipants.count(id)) endParticipantSession(mConfParticipants[id].mSessionId);
  } else if (mConfType == 1 && mno == 4) {
    CallManager* manager = GetCallManager();
    const int active = manager ? manager->GetActiveSessionIdExceptConf() : -1;
    IMS_LOG(2, "%s: Silent end sessionId  : %d", METHOD_NAME, active);
    endParticipantSession(active);
  }
  // Must come after the status change above: DoAddConfParticipant takes the first inviting
  // participant and would otherwise pick the same one again.
  SendEventMessage(CreateEventMessage(this, EVENT_ADD_CONF_PARTICIPANT, nullptr, 0));
}

void CallSession::OnCallSessionReferDone(EventMessage& event) {
  const int referStatus = event.GetArg();
  IMS_LOG(2, "%s: :(%d) OnCallSessionReferDone mUpdateConfCmd=%d referStatus: %d", METHOD_NAME,
          mSessionId, mUpdateConfCmd, referStatus);
  // A zero argument means that the REFER failed. The add status is reset and the failure reported,
  // and neither completion step runs, so the participant table stays unchanged.
  if (referStatus == 0) {
    mParticipantAddToConfStatus = NOT_INITIATED;
    NotifyStatusChanged(11, 800, "refer notify error", nullptr, "", 0);
    return;
  }
  if (mUpdateConfCmd != 0)
    OnConfParticipantDeleted();
  else
    OnConfParticipantAdded();
}

// Runs on a participant's own session as well as on the conference. The former merely notes the
// add status; the rest is for a conference that learns that a participant's call ended too early.
void CallSession::OnParticipantAddingToConf(EventMessage& event) {
  const int status = event.GetArg();
  IMS_LOG(2, "%s: :(%d) add: %s", METHOD_NAME, mSessionId,
          GetParticipantToConfStatus(status).c_str());
  // The number comes from outside the enum, so its range is checked before the cast.
  if (status < NOT_INITIATED || status > FAIL) return;
  mParticipantAddToConfStatus = static_cast<ConfParticipantAddStatus>(status);
  if (status != PREMATURE_END || !CallManager::isConfCall(mSessionId)) return;
  // The ended call names itself in a payload the event owns.
  Object* held = event.GetOwnedPayload() ? event.GetOwnedPayload() : event.GetPayload();
  auto* payload = dynamic_cast<PrimitiveData<int>*>(held);
  const int lost = payload ? payload->GetValue() : -1;
  IMS_LOG(2, "%s: :(%d) handle conference failure; participant session lost %d", METHOD_NAME,
          mSessionId, lost);
  const int id = GetParticipantIdFromList(PARTICIPANT_INVITING);
  // Only the loss of the party being invited changes the table; if another call ended, the
  // invitation goes on. The test for -1 must come first, because [] with an unknown key would
  // insert an empty participant.
  if (id != -1 && mConfParticipants[id].mSessionId == lost) {
    mConfParticipants.erase(id);
    NotifyStatusChanged(11, 800, "participant call session ended before REFER succes", nullptr,
                        "", 0);
  }
  // The peer ended that call already: nothing else would end its session now.
  CallManager* manager = GetCallManager();
  // Leaves out this session's own id, so that the conference cannot end itself. Without a payload
  // lost is -1.
  CallSession* call = manager && lost != mSessionId ? manager->GetCallSession(lost) : nullptr;
  if (call && call->GetParticipantToConfStatus() == PREMATURE_END) endParticipantSession(lost);
}

// Handles a 487 for an add in a type 0 conference; during a removal it does nothing. The invited
// participant leaves the table, but its call is not ended.
void CallSession::ProcessReferNotify487() {
  if (mConfType != 0 || mUpdateConfCmd != 0) return;
  const int id = GetParticipantIdFromList(PARTICIPANT_INVITING);
  IMS_LOG(2, "%s: :(%d) Notify 487 received; for Participant %d", METHOD_NAME, mSessionId, id);
  if (id == -1) return;
  // Read before the erase, because the id is still needed to find the call afterwards.
  const int sessionId = mConfParticipants[id].mSessionId;
  mConfParticipants.erase(id);
  CallManager* manager = GetCallManager();
  // Received by OnParticipantAddingToConf in that call, NOT_INITIATED is in range and resets its
  // add status, with no further step.
  if (CallSession* call = manager ? manager->GetCallSession(sessionId) : nullptr)
    SendEventMessage(CreateEventMessage(call, EVENT_PARTICIPANT_ADDING, nullptr, NOT_INITIATED));
}

// Sends the REFER that takes the participant marked PARTICIPANT_REMOVING out of the conference.
// The entry stays in the table for now; OnConfParticipantDeleted drops it later. Type 1 names the
// participant in a list, type 0 refers to it with the merge form.
void CallSession::DoRemoveConfParticipant() {
  mConfInitDone = true;
  const int id = GetParticipantIdFromList(PARTICIPANT_REMOVING);
  if ((mConfType != 0 && mConfType != 1) || !mSessionDialog) return;
  const std::string referredBy =
      GetParticipantUri(UriText(mSessionDialog->GetLocalNameAddr().uri()));
  const resip::Uri referTo =
      mConfType == 1
          ? generateAdhocListReferTo(mSessionDialog, id)
          : generateAdhocMergeRemoveReferTo(mSessionDialog, id,
                                            static_cast<CallSessionType>(mIsIncomingCall));
  CallReferData refer(0, mSessionDialog->GetRemoteNameAddr(), mSessionDialog->GetLocalNameAddr(),
                      referTo, referredBy, "", false, "", "", mConfType,
                      mConfType == 1 ? GetParticipantUriFromList(PARTICIPANT_REMOVING) : "",
                      FirstRemoteContact(mSessionDialog), mCallType);
  DoMakeRefer(&refer);
}

// The order matters: the participant becomes NON_ACTIVE, the report picks it up by that status,
// and only then is it erased. Erased earlier, it would be missing from the report to the host.
void CallSession::OnConfParticipantDeleted() {
  const int id = GetParticipantIdFromList(PARTICIPANT_REMOVING);
  if (id != -1) SetParticipantStatus(id, PARTICIPANT_NON_ACTIVE);
  const int mno = GetMno();
  if (mno == 1 && mConfSubscribeSession) setConfUnsubscribeNeeded(true);
  // Operator 34 with type 1 gets an update with the whole table, which still contains the leaving
  // participant as NON_ACTIVE.
  if (mno == 34 && mConfType == 1)
    NotifyConfCallEvent(PARTICIPANT_UPDATED, static_cast<ConfParticipantStatus>(0));
  else
    NotifyConfCallEvent(PARTICIPANT_REMOVED, PARTICIPANT_NON_ACTIVE);
  if (mno == 30) ++mNumberOfDeletedUser;
  // Erased by id and not by status, so that an entry which was NON_ACTIVE before stays.
  if (id != -1) mConfParticipants.erase(id);
  IMS_LOG(2, "%s: :(%d) participantId : %d, mNumberOfDeletedUser : %d", METHOD_NAME, mSessionId,
          id, mNumberOfDeletedUser);
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, LoggedConfParticipants().c_str());
}

// Ends a participant's separate call by posting EVENT_END_CALL_SILENT to that session, so the call
// is still there when this returns. An unknown or IDLE session is only logged, which lets callers
// pass an id they have not checked.
void CallSession::endParticipantSession(int sessionId) {
  CallManager* manager = GetCallManager();
  CallSession* call = manager ? manager->GetCallSession(sessionId) : nullptr;
  if (!call || call->GetState() == IDLE) {
    IMS_LOG(2, "%s: :(%d) no active session for %d", METHOD_NAME, mSessionId, sessionId);
    return;
  }
  const int mno = GetMno();
  EventMessage* end = nullptr;
  if (mno == 3 || mno == 54) {
    // These two operators get a reason text along with the end. The data is moved into the event
    // because it is read after this method has returned.
    auto data = std::make_unique<CallEndData>(
        -1, mSessionId,
        std::make_unique<CallEndData::Reason>("SIP", 0, "Far Device Joined N-way Call", 0));
    end = CreateEventMessageUptr(call, EVENT_END_CALL_SILENT, std::move(data), 0);
  } else {
    end = CreateEventMessage(call, EVENT_END_CALL_SILENT, nullptr, 0);
  }
  // Exactly one of the three branches sends the event built above. Operator 4 has it delayed by
  // 1000. Operator 116 waits 1500 to give the network time for its own BYE, but only while the
  // call has not ended early; after an early end there is nothing to wait for and the event goes
  // out at once.
  if (mno == 4) {
    SendDelayedEventMessage(end, 1000);
  } else if (mno == 116 && !call->isParticipantPrematerEnded()) {
    IMS_LOG(2, "%s: :(%d) Session %d is NOT premature ended. So delay for waiting BYE from the network.",
            METHOD_NAME, mSessionId, sessionId);
    SendDelayedEventMessage(end, 1500);
  } else {
    SendEventMessage(end);
  }
}
