// Participant state from conference-info documents: a full document replaces the stored users,
// a partial one adds and merges users, and each user's endpoint status becomes the status of
// the participant it names, reported to the host. A participant that left is dropped.
#include <climits>
#include <string>

#include "call/CallSession.h"
#include "resip/stack/Uri.h"
#include "runtime/Log.h"
#include "ua/ImsUserProfile.h"

namespace {

// The anonymous URI (RFC 3261 section 8.1.1.3, RFC 3323) and its host.
const char* const kAnonymousUri = "sip:anonymous@anonymous.invalid";
const char* const kAnonymousHost = "anonymous.invalid";

// The host of a URI text; empty when it is none.
std::string HostOf(const std::string& text) {
  // resip throws on text it cannot parse. The empty host returned then does not equal the
  // anonymous host, so such an entity is treated as an ordinary one.
  try {
    const resip::Uri uri{resip::Data(text)};
    return std::string(uri.host().data(), uri.host().size());
  } catch (const std::exception&) {
    return "";
  }
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  // compare() stops at the end of a shorter text, so "anon" against the prefix "anonymous" is
  // simply unequal and needs no length check.
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// Applies a full document. On false nothing of it has been stored, neither its version nor its
// users, and the caller returns before setting mFullInfoReceived, so the next full document is
// again handled as the first.
bool CallSession::updateConfSubsrInfoFull(const ConfSubscribeInfo& info) {
  const int mno = GetMno();
  // A side that was invited into the conference has no set-up list naming the other parties. They
  // are entered from the document here, before updateParticipantStatus looks them up.
  if ((mno == 4 || mno == 5) && mIsMtConfParticipant) {
    for (const auto& entry : info.mUsers) {
      const confUser& user = entry.second;
      bool found = false;
      // The URIs are compared as exact text, not by address of record.
      for (const auto& p : mConfParticipants) found = found || p.second.mUri == user.mEntity;
      IMS_LOG(2, "%s: found : %d", METHOD_NAME, found ? 1 : 0);
      if (found) continue;
      AddSetupParticipant(user.mEntity, -1);
      IMS_LOG(2, "%s: :(%d) prepareConferenceInfo(MT): %s", METHOD_NAME, mSessionId,
              ImsLogChecker(GetParticipantAoRFromUri(user.mEntity)).c_str());
    }
  }
  if (!mFullInfoReceived) {
    IMS_LOG(2, "%s: :(%d) subscription info first full update", METHOD_NAME, mSessionId);
    // One user in the first document means nobody else has joined yet, so that entity is taken as
    // the host's. For operator 52, updateParticipantStatus later skips the user with this URI.
    if (info.mConfState.mUserCount == 1 && info.mUsers.size() == 1) {
      mConfHostUri = info.mUsers.begin()->second.mEntity;
      IMS_LOG(2, "%s: :(%d) update host uri as %s", METHOD_NAME, mSessionId,
              ImsLogChecker(mConfHostUri).c_str());
    } else if (info.mUsers.empty() && mno == 52) {
      IMS_LOG(2, "%s: : subscription info discarded - empty '<users>' tag", METHOD_NAME);
      return false;
    }
  } else {
    IMS_LOG(2, "%s: :(%d) subscription info full update;", METHOD_NAME, mSessionId);
  }
  updateParticipantStatus(info);
  return true;
}

// Compares each user with the stored document, reports the differences, and only then replaces the
// stored document.
void CallSession::updateParticipantStatus(const ConfSubscribeInfo& info) {
  for (const auto& entry : info.mUsers) {
    // Leg ids go into the table in a pass of their own, because notifyConfSubscribeStatus finds a
    // participant by leg id when the document gives one. A negative leg id means none was given.
    if (entry.second.mEndpoint.mLegId >= 0)
      UpdateParticipantLegId(entry.first, entry.second.mEndpoint.mLegId);
  }
  const int mno = GetMno();
  ImsUserProfile* profile = GetUserProfile();
  const bool korea = profile && profile->IsKoreaOperator();
  for (const auto& entry : info.mUsers) {
    const confUser& user = entry.second;
    if (mno == 52 && user.mEntity == mConfHostUri) {
      IMS_LOG(2, "%s: :(%d) (%s) is host. Do not update.", METHOD_NAME, mSessionId,
              ImsLogChecker(user.mEntity).c_str());
      continue;
    }
    const auto stored = mConfSubscribeInfo.mUsers.find(entry.first);
    // A user is reported when it is new or its status changed; a repeated "connected" causes no
    // event. Korean operators are the exception for "disconnecting", which is reported on each
    // document that carries it.
    if (stored == mConfSubscribeInfo.mUsers.end()) {
      IMS_LOG(2, "%s: :(%d) %s first update from N/W", METHOD_NAME, mSessionId,
              ImsLogChecker(entry.first).c_str());
      notifyConfSubscribeStatus(user, info.mConfState.mUserCount);
    } else if (user.mEndpoint.mStatus != stored->second.mEndpoint.mStatus ||
               (korea && user.mEndpoint.mStatus == "disconnecting")) {
      notifyConfSubscribeStatus(user, info.mConfState.mUserCount);
    }
  }
  // Has to follow the loop, which needs the old statuses. This also stores the version that
  // validateSubscrInfo compares the next document with.
  mConfSubscribeInfo = info;
  IMS_LOG(2, "%s: \n:(%d) %s", METHOD_NAME, mSessionId, LoggedConfParticipants().c_str());
}

// Merges the users of a partial document by their map key: a known user goes to updateConfUser, a
// new one is stored, tied to a participant and reported.
int CallSession::updateConfUserList(std::map<std::string, confUser>& users, int userCount) {
  for (auto& entry : users) {
    auto stored = mConfSubscribeInfo.mUsers.find(entry.first);
    if (stored != mConfSubscribeInfo.mUsers.end()) {
      updateConfUser(stored->second, entry.second, userCount);
      continue;
    }
    mConfSubscribeInfo.mUsers[entry.first] = entry.second;
    const int legId = entry.second.mEndpoint.mLegId;
    if (legId >= 0) {
      // A new user's leg id goes to a participant that has none yet, which the table marks with
      // -1. If participant 2 still has -1 and the document says leg 3, participant 2 gets leg 3.
      const int id = GetParticipantIdByLegId(-1);
      if (id != -1) {
        IMS_LOG(2, "%s: :(%d) Update participant %d legid %d", METHOD_NAME, mSessionId, id, legId);
        mConfParticipants[id].mLegId = legId;
      } else {
        IMS_LOG(2, "%s: :(%d) No session with legid -1", METHOD_NAME, mSessionId);
      }
    }
    // Comes after the leg id was assigned, since the lookup inside goes by that id.
    notifyConfSubscribeStatus(entry.second, userCount);
  }
  return 0;
}

// Merges at two levels. A "full" user replaces the stored one whole; otherwise the display text is
// updated and the endpoint is looked at by itself. A "full" endpoint is replaced whole, while any
// other changes just the status and so keeps the stored leg id.
int CallSession::updateConfUser(confUser& stored, confUser& newUser, int userCount) {
  IMS_LOG(2, "%s: :(%d) newUser's mState:%s, mDispText:%s, mEndpointStatus:%s, mLegId:%d",
          METHOD_NAME, mSessionId, newUser.mState.c_str(), ImsLogChecker(newUser.mDispText).c_str(),
          newUser.mEndpoint.mStatus.c_str(), newUser.mEndpoint.mLegId);
  if (newUser.mState == "full") {
    stored = newUser;
  } else {
    if (stored.mDispText != newUser.mDispText) stored.mDispText = newUser.mDispText;
    if (newUser.mEndpoint.mState == "full") {
      stored.mEndpoint = newUser.mEndpoint;
    } else if (stored.mEndpoint.mStatus != newUser.mEndpoint.mStatus) {
      stored.mEndpoint.mStatus = newUser.mEndpoint.mStatus;
    }
  }
  mConfInitDone = true;
  // Reports the user as received, not as merged, so the participant is looked up by the leg id or
  // entity in this document. Unlike the full update, this happens even if the status did not
  // change.
  notifyConfSubscribeStatus(newUser, userCount);
  return 0;
}

// Works in three steps: it ties an anonymous entity to a table entry, finds the participant by leg
// id or address, then turns the endpoint status into a participant status. A participant that has
// gone is reported first and erased afterwards.
void CallSession::notifyConfSubscribeStatus(const confUser& user, int userCount) {
  const int mno = GetMno();
  const std::string& entity = user.mEntity;
  const endpoint& ep = user.mEndpoint;
  const bool connected = ep.mStatus == "connected";
  // Applies just to a user without a leg id, where the entity is all there is to identify it by.
  // Both the host and the start of the user part must be anonymous.
  if (mAnonymousParticipantUpdate && !entity.empty() && ep.mLegId == -1 &&
      HostOf(entity) == kAnonymousHost &&
      StartsWith(GetParticipantAoRFromUri(entity), "anonymous")) {
    IMS_LOG(2, "%s: :(%d) received notify for %s. Update!!", METHOD_NAME, mSessionId,
            ImsLogChecker(entity).c_str());
    // An entity already held as a participant's mUri or mNotifiedUri was tied earlier, and nothing
    // is rewritten.
    bool known = false;
    for (const auto& p : mConfParticipants)
      known = known || p.second.mUri == entity || p.second.mNotifiedUri == entity;
    // The participant the focus counts this party as: looked up, never made up. The count
    // is the focus's and may be any number.
    const long long counted = static_cast<long long>(mNumberOfDeletedUser) + userCount - 2;
    // Ids come from a running counter, so deleted participants still take up numbers and are added
    // back. With 1 deleted and a user count of 4, 1 + 4 - 2 gives id 3. With none deleted and a
    // count of 0 the result is -2, which matches nobody.
    const int countedId = counted < INT_MIN || counted > INT_MAX ? -1 : static_cast<int>(counted);
    auto nameCounted = [&] {
      auto it = countedId < 0 ? mConfParticipants.end() : mConfParticipants.find(countedId);
      if (it == mConfParticipants.end()) {
        IMS_LOG(2, "%s: :(%d) no participant(%d) for the anonymous party; not rewritten",
                METHOD_NAME, mSessionId, countedId);
        return;
      }
      IMS_LOG(2, "%s: :(%d) replace mNotifiedUri by anonymous: %s --> %s", METHOD_NAME,
              mSessionId, ImsLogChecker(it->second.mUri).c_str(), ImsLogChecker(entity).c_str());
      // Only mNotifiedUri changes; mUri keeps the address the participant was set up with.
      it->second.mNotifiedUri = entity;
    };
    if (!known && mno != 30) {
      // For these operators a connected party is placed by the count. Otherwise the first
      // participant still holding the plain anonymous URI takes over the entity.
      if ((mno == 58 || mno == 51 || mno == 36 || mno == 37 || mno == 52) && connected) {
        nameCounted();
      } else {
        for (auto& p : mConfParticipants) {
          if (p.second.mUri != kAnonymousUri) continue;
          IMS_LOG(2, "%s: :(%d) replace mUri by anonymous: %s --> %s", METHOD_NAME, mSessionId,
                  ImsLogChecker(p.second.mUri).c_str(), ImsLogChecker(entity).c_str());
          p.second.mUri = entity;
          // One entity stands for one party, so the remaining anonymous entries are left for other
          // entities.
          break;
        }
      }
    } else if (!known) {
      // Reached for operator 30 alone. An unknown anonymous party that is not connected is dropped
      // before any participant lookup.
      if (!connected) {
        IMS_LOG(2, "%s: :(%d) Participant not exist: %s", METHOD_NAME, mSessionId,
                ImsLogChecker(entity).c_str());
        return;
      }
      nameCounted();
    }
  }

  int id = -1;
  // A leg id takes precedence over the URI, and there is no fallback to the URI if the leg is not
  // found.
  if (ep.mLegId >= 0) {
    id = GetParticipantIdByLegId(ep.mLegId);
  } else {
    IMS_LOG(2, "%s: :(%d) Find participant by uri %s", METHOD_NAME, mSessionId,
            ImsLogChecker(entity).c_str());
    if (entity.empty()) return;
    const std::string aor = GetParticipantAoRFromUri(entity);
    id = GetParticipantIdByAor(aor);
    // The focus may write a number with or without its leading plus, so the other form is tried:
    // "+123456" becomes "123456" and the reverse. The size test keeps the alternative from being
    // empty.
    if (id == -1 && aor.size() >= 2) {
      std::string other;
      if (aor[0] == '+') {
        // For operator 126 the trailing digits are used instead: the last 9 of a number with a
        // plus, the last 8 of one without. Shorter numbers get the ordinary treatment.
        other = mno == 126 && aor.size() >= 9 ? aor.substr(aor.size() - 9) : aor.substr(1);
        IMS_LOG(2, "%s: :(%d) Find participant by userUri %s", METHOD_NAME, mSessionId,
                ImsLogChecker(other).c_str());
      } else {
        other = mno == 126 && aor.size() >= 8 ? aor.substr(aor.size() - 8) : "+" + aor;
        IMS_LOG(2, "%s: :(%d) Find participant by newNumber %s", METHOD_NAME, mSessionId,
                ImsLogChecker(other).c_str());
      }
      id = GetParticipantIdByAor(other);
    }
  }
  // The code below relies on the entry existing, for the status change and the erase alike.
  if (id == -1 || !mConfParticipants.count(id)) {
    IMS_LOG(2, "%s: :(%d) Participant not found: %s", METHOD_NAME, mSessionId,
            ImsLogChecker(entity).c_str());
    return;
  }

  ConfParticipantStatus status;
  if (connected) {
    status = PARTICIPANT_ACTIVE;
  } else if (ep.mStatus == "disconnected" || ep.mStatus == "disconnecting" ||
             ep.mStatus == "connect-fail") {
    status = PARTICIPANT_NON_ACTIVE;
  } else if (ep.mStatus == "on-hold") {
    status = PARTICIPANT_ON_HOLD;
  } else if (ep.mStatus == "alerting") {
    status = PARTICIPANT_ALERTING;
  } else {
    IMS_LOG(1, "%s: :(%d) unsupported conference status in subscibe notify", METHOD_NAME,
            mSessionId);
    return;
  }
  // An invited participant becomes active through its REFER first, so an early "connected" is held
  // back. Operators 4 and 5 on an invited side are exempt: updateConfSubsrInfoFull made those
  // entries INVITING without a REFER from here.
  if (connected && GetParticipantStatusFromId(id) == PARTICIPANT_INVITING) {
    if ((mno == 4 || mno == 5) && mIsMtConfParticipant) {
      IMS_LOG(2, "%s: Set participantId : %d", METHOD_NAME, id);
    } else {
      IMS_LOG(2, "Participant refer notify 200 OK not yet received. Don't update yet");
      return;
    }
  }
  SetParticipantStatus(id, status);
  // The host is told before the erase below, while a departed participant is still in the table
  // with its new status.
  NotifyConfCallEvent(PARTICIPANT_UPDATED, static_cast<ConfParticipantStatus>(0));
  if (status == PARTICIPANT_NON_ACTIVE) {
    mConfParticipants.erase(id);
    // This total feeds the id calculation for anonymous parties above, so it must rise with each
    // erase.
    ++mNumberOfDeletedUser;
    IMS_LOG(2, "%s: :(%d) total of deleted participants : %d", METHOD_NAME, mSessionId,
            mNumberOfDeletedUser);
  }
}
