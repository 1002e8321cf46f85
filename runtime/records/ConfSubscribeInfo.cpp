/*
 * Copies, resets and logs a conference record: its state, its description with two URI lists, and
 * its users. Clear empties the record for reuse and passes the description on to
 * ConferenceDesc::Clear, while Print only reads and builds one text for a single log call.
 */
#include "runtime/records/ConfSubscribeInfo.h"

#include <sstream>

#include "runtime/Log.h"

ConferenceState::~ConferenceState() = default;
UriType::~UriType() = default;
executionType::~executionType() = default;
mediaType::~mediaType() = default;
endpoint::~endpoint() = default;
confUser::~confUser() = default;

ConferenceDesc::~ConferenceDesc() = default;

void ConferenceDesc::Clear() {
  mValid = false;
  mDispText.clear();
  mSubject.clear();
  mFreeText.clear();
  mMaxUserCount = 0;
  mConfUris.clear();
  mServiceUris.clear();
}

// The identifier starts at -1; a real one can come later, for instance through assignment.
ConfSubscribeInfo::ConfSubscribeInfo() : ImsData(-1) {}

ConfSubscribeInfo::ConfSubscribeInfo(const ConfSubscribeInfo& other) = default;

// Copies the identifier too, unlike the assignment of CallSetupData. The list is written by hand,
// so a new member must be added here, whereas the defaulted copy constructor takes it up by
// itself.
ConfSubscribeInfo& ConfSubscribeInfo::operator=(const ConfSubscribeInfo& other) {
  if (this == &other) return *this;
  mId = other.mId;
  mName = other.mName;
  mEntity = other.mEntity;
  mState = other.mState;
  mVersion = other.mVersion;
  mFullUpdated = other.mFullUpdated;
  mConfState = other.mConfState;
  mConfDesc = other.mConfDesc;
  mUsers = other.mUsers;
  return *this;
}

ConfSubscribeInfo::~ConfSubscribeInfo() = default;

// Leaves mId as it was. The version goes to -1, so a cleared record differs from one at version 0.
void ConfSubscribeInfo::Clear() {
  mFullUpdated = false;
  mVersion = -1;
  mName.clear();
  mEntity.clear();
  mState.clear();
  mConfState = ConferenceState();
  mConfDesc.Clear();
  mUsers.clear();
}

void ConfSubscribeInfo::Print() const {
  std::ostringstream out;
  out << "Name: " << mName << "\nEntity " << mEntity << " State " << mState << " Version "
      << mVersion << " fullUpdated " << mFullUpdated;
  out << "\nConf-State valid: " << mConfState.mValid << " userCount: " << mConfState.mUserCount;
  out << "\nConf-Desc valid: " << mConfDesc.mValid << " Sub: " << mConfDesc.mSubject << " max "
      << mConfDesc.mMaxUserCount;
  out << "\n\tConf-Uris ";
  for (const UriType& uri : mConfDesc.mConfUris) out << "\n\t\t " << uri.mUri;
  out << "\n\tService-Uris ";
  for (const UriType& uri : mConfDesc.mServiceUris) out << "\n\t\t " << uri.mUri;
  // Users are the parties' own addresses: masked like every other address in the log.
  for (const auto& entry : mUsers) {
    const confUser& user = entry.second;
    out << "\nUsers " << ImsLogChecker(entry.first) << "\n\t " << user.mDispText << "  "
        << user.mState << "\n\t endPoint " << ImsLogChecker(user.mEndpoint.mEntity)
        << "\n\t  state: " << user.mEndpoint.mState << "\n\t  legid: " << user.mEndpoint.mLegId
        << " connection: " << user.mEndpoint.mStatus;
  }
  // The text goes in as an argument, so a percent sign in a subject or URI is not read as a
  // format.
  IMS_LOG(2, "%s", out.str().c_str());
}
