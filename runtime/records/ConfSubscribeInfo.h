#pragma once
// One conference-info document of the conference event package in memory. The conference
// subscription's reader fills a ConfSubscribeInfo from each NOTIFY body and posts it to the
// conference call, which keeps the last accepted state. Plain values: no XML, no parsing.
#include <map>
#include <string>
#include <vector>

#include "runtime/ImsData.h"

// conference-state.
class ConferenceState {
 public:
  ConferenceState() = default;
  ConferenceState(const ConferenceState&) = default;
  ConferenceState& operator=(const ConferenceState&) = default;
  virtual ~ConferenceState();

  bool mValid = false;  // the element was present
  int mUserCount = -1;
  bool mActive = false;
  bool mLocked = false;
};

// One entry of conf-uris or service-uris.
class UriType {
 public:
  UriType() = default;
  UriType(const UriType&) = default;
  UriType& operator=(const UriType&) = default;
  virtual ~UriType();

  std::string mUri;
  std::string mDispText;
  std::string mPurpose;
  std::string mModified;
};

// conference-description.
class ConferenceDesc {
 public:
  ConferenceDesc() = default;
  ConferenceDesc(const ConferenceDesc&) = default;
  ConferenceDesc& operator=(const ConferenceDesc&) = default;
  virtual ~ConferenceDesc();

  void Clear();

  bool mValid = false;  // the element was present
  std::string mDispText;
  std::string mSubject;
  std::string mFreeText;
  // Both lists hold their entries in reverse document order (the reader puts each in front).
  std::vector<UriType> mConfUris;
  std::vector<UriType> mServiceUris;
  int mMaxUserCount = 0;
};

// An execution-type element (referred, joining-info, disconnection-info).
class executionType {
 public:
  executionType() = default;
  executionType(const executionType&) = default;
  executionType& operator=(const executionType&) = default;
  virtual ~executionType();

  std::string mWhen;
  std::string mReason;
  std::string mBy;
};

// A media element of an endpoint; its id attribute is not kept.
class mediaType {
 public:
  mediaType() = default;
  mediaType(const mediaType&) = default;
  mediaType& operator=(const mediaType&) = default;
  virtual ~mediaType();

  std::string mDispText;
  std::string mLabel;
  std::string mType;
  std::string mSrcId;
  std::string mStatus;
};

// An endpoint element of a user.
class endpoint {
 public:
  endpoint() = default;
  endpoint(const endpoint&) = default;
  endpoint& operator=(const endpoint&) = default;
  virtual ~endpoint();

  std::string mEntity;
  std::string mState;
  std::string mDispText;
  // The number after the last "legid=" of the entity; -1 when it has none.
  int mLegId = -1;
  executionType mReferred;
  std::string mStatus;  // connection state: "connected", "on-hold", "disconnected", ...
  std::string mJoiningType;
  executionType mJoiningInfo;
  std::string mDisconnectionMethod;
  executionType mDisconnectionInfo;
  mediaType mMedia;  // the first media element
  std::string mCallType;
};

// A user element of users.
class confUser {
 public:
  confUser() = default;
  confUser(const confUser&) = default;
  confUser& operator=(const confUser&) = default;
  virtual ~confUser();

  std::string mEntity;  // the key of the user in ConfSubscribeInfo::mUsers
  std::string mState;   // "full", "partial" or "deleted"
  std::string mDispText;
  std::vector<UriType> mAssociatedAors;
  endpoint mEndpoint;  // the first endpoint element
};

class ConfSubscribeInfo : public ImsData {
 public:
  ConfSubscribeInfo();
  // A copy keeps the source's id and is unshared (reference count -1).
  ConfSubscribeInfo(const ConfSubscribeInfo& other);
  // Copies the id and every field; the target's own reference count stays.
  ConfSubscribeInfo& operator=(const ConfSubscribeInfo& other);
  ~ConfSubscribeInfo() override;

  // Empty in place: the state text becomes empty too, not "full".
  void Clear();
  // The record as one log line (threshold 2); the user and endpoint entities are masked.
  void Print() const;

  std::string mName;    // the document element's name
  std::string mEntity;  // the conference URI
  std::string mState = "full";
  int mVersion = -1;
  bool mFullUpdated = false;
  ConferenceState mConfState;
  ConferenceDesc mConfDesc;
  std::map<std::string, confUser> mUsers;  // by user entity
};
