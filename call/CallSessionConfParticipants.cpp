// The conference's participant table: first-match lookups by status, REFER, leg, session and
// address, the status and REFER setters, the leg-id binding, the text dump, the log names and
// the conference report to the host. Lookups never add a participant.
#include <sstream>

#include "call/CallSession.h"
#include "resip/stack/Uri.h"
#include "runtime/Log.h"
#include "ua/ImsUserProfile.h"

namespace {

// The conference report, IMS_NOTIFY_CONF_STATUS_CHANGED.
constexpr int kConfStatusNotify = 10006;
// Host part of the anonymous URI (RFC 3261 section 8.1.1.3, RFC 3323).
const char* const kAnonymousHost = "anonymous.invalid";

std::string Text(const resip::Data& data) { return std::string(data.data(), data.size()); }

bool Contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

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
  return Contains(*longer, *shorter);
}

// The shorter text is a national number ("0" first) whose rest occurs in the longer; the
// rest is given back for the log.
bool LocalNumberMatch(const std::string& a, const std::string& c, std::string* rest) {
  if (a.empty() || c.empty()) return false;
  const std::string* longer = nullptr;
  const std::string* shorter = nullptr;
  LongShort(a, c, &longer, &shorter);
  if (shorter->size() < 2 || (*shorter)[0] != '0') return false;
  *rest = shorter->substr(1);
  return Contains(*longer, *rest);
}

}  // namespace

int CallSession::GetParticipantIdFromList(ConfParticipantStatus status) {
  for (const auto& entry : mConfParticipants) {
    if (entry.second.mStatus != status) continue;
    IMS_LOG(2, "%s: :(%d) Found a confParticipant(%d) with status(%d) ", METHOD_NAME, mSessionId,
            entry.first, static_cast<int>(status));
    return entry.first;
  }
  return -1;
}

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

int CallSession::GetParticipantIdByLegId(int legId) {
  for (const auto& entry : mConfParticipants) {
    if (entry.second.mLegId != legId) continue;
    IMS_LOG(2, "%s: :(%d) Found a confParticipant(%d) with legid(%d) ", METHOD_NAME, mSessionId,
            entry.first, legId);
    return entry.first;
  }
  return -1;
}

void CallSession::SetParticipantStatus(int id, ConfParticipantStatus status) {
  auto it = mConfParticipants.find(id);
  if (it == mConfParticipants.end()) {
    IMS_LOG(2, "%s: :(%d) no participant(%d): status %s not set", METHOD_NAME, mSessionId, id,
            GetConfParticipantStatus(status).c_str());
    return;
  }
  it->second.mStatus = status;
}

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

std::string CallSession::DumpConfParticipants() {
  std::ostringstream out;
  for (const auto& entry : mConfParticipants) {
    const ConfParticipant& p = entry.second;
    out << "<PID: " << p.mId << ", URI: " << p.mUri << ", Legid: " << p.mLegId
        << ", Session-id: " << p.mSessionId << ", Status: " << GetConfParticipantStatus(p.mStatus)
        << ", Notified URI: " << p.mNotifiedUri << ">\n";
  }
  return out.str();
}

std::string CallSession::GetParticipantAoRFromUri(std::string uri) {
  resip::Uri parsed;
  if (!ParseUri(uri, &parsed, METHOD_NAME)) return "";
  const std::string user = Text(parsed.user());
  return user.substr(0, user.find(';'));
}

int CallSession::GetParticipantIdByAor(const std::string& aor) {
  if (aor.empty()) {
    IMS_LOG(2, "%s: :(%d) empty address matches no participant", METHOD_NAME, mSessionId);
    return -1;
  }
  ImsUserProfile* profile = GetUserProfile();
  const bool korea = profile && profile->IsKoreaOperator();
  for (const auto& entry : mConfParticipants) {
    const ConfParticipant& p = entry.second;
    if (p.mUri.empty()) continue;
    if (!p.mNotifiedUri.empty()) {
      IMS_LOG(2, "%s: :(%d) confParticipant(%d) saved notifiedUri : (%s) ", METHOD_NAME,
              mSessionId, entry.first, ImsLogChecker(p.mNotifiedUri).c_str());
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
    if (LocalNumberMatch(aor, candidate, &rest)) {
      IMS_LOG(2, "%s: :(%d) Found a confParticipant(%d) with local number(%s) ", METHOD_NAME,
              mSessionId, entry.first, ImsLogChecker(rest).c_str());
      return entry.first;
    }
  }
  return -1;
}

std::vector<int> CallSession::GetParticipantIdListByAor(const std::string& uri) {
  std::vector<int> ids;
  resip::Uri parsed;
  if (!ParseUri(uri, &parsed, METHOD_NAME)) return ids;
  std::string aor = Text(parsed.user());
  aor = aor.substr(0, aor.find(';'));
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

std::string CallSession::GetParticipantUriFromSubscribeInfo(int legId) {
  if (legId == -1 || !mFullInfoReceived) return "";
  IMS_LOG(2, "%s: :(%d) Find Participants in Subscribe Info (legid=%d)", METHOD_NAME, mSessionId,
          legId);
  for (const auto& entry : mConfSubscribeInfo.mUsers) {
    if (entry.second.mEndpoint.mLegId == legId) return entry.second.mEntity;
  }
  return "";
}

std::string CallSession::GetParticipantUriFromSubscribeInfo(const std::string& uri) {
  const std::string aor = GetParticipantAoRFromUri(uri);
  if (!mFullInfoReceived) return "";
  if (aor.empty()) {
    IMS_LOG(2, "%s: :(%d) empty address matches no user", METHOD_NAME, mSessionId);
    return "";
  }
  for (const auto& entry : mConfSubscribeInfo.mUsers) {
    const confUser& user = entry.second;
    const std::string& text = user.mEntity.empty() ? user.mDispText : user.mEntity;
    if (text.empty()) continue;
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

void CallSession::NotifyConfCallEvent(ConfCallEvent event, ConfParticipantStatus status) {
  ConfCallStatus report(kConfStatusNotify);
  report.mSessionId = mSessionId;
  report.mEvent = event;
  for (const auto& entry : mConfParticipants) {
    if (status == 0 || entry.second.mStatus == status) report.mParticipants.push_back(entry.second);
  }
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId,
          ImsLogChecker(DumpConfParticipants()).c_str());
  IMS_LOG(2, "%s: :(%d) Event: %s", METHOD_NAME, mSessionId, GetConfCallEventType(event).c_str());
  OnNotify(&report);
}
