#pragma once
// What the group-chat notification readers hand on: the conference picture of one group chat
// (to its chat session), and the group list and one group's details (to the host).
#include <string>
#include <vector>

#include "runtime/ImsData.h"
#include "runtime/ZelExport.h"

struct ZEL_EXPORT ImConfUserJoiningInfo {
  std::string mWhen;
  std::string mReason;
  std::string mBy;
};

struct ZEL_EXPORT ImConfUserDisconnectionInfo {
  std::string mWhen;
  std::string mReason;
  std::string mBy;
};

struct ZEL_EXPORT ImConfUserEndpoint {
  std::string mEntity;
  std::string mStatus;
  std::string mDisconnectionMethod;
  ImConfUserJoiningInfo mJoiningInfo;
  ImConfUserDisconnectionInfo mDisconnectionInfo;
  std::string mDisplayName;
};

// One participant of a group chat.
struct ZEL_EXPORT ImConfUser {
  std::string mEntity;
  std::string mState;
  bool mYourOwn = false;
  std::string mRole;
  ImConfUserEndpoint mEndpoint;
};

class ZEL_EXPORT ImConfDesc {
 public:
  virtual ~ImConfDesc();
  int mMaxUserCount = 0;
  std::string mSubject;
};

class ZEL_EXPORT ImConfState {
 public:
  virtual ~ImConfState();
  int mUserCount = 0;
  bool mActive = false;
};

// The conference-info document of a group chat, handed to its chat session (event 400).
class ZEL_EXPORT ImConfSubscribeInfo : public ImsData {
 public:
  ImConfSubscribeInfo();
  ~ImConfSubscribeInfo() override;

  std::string mName;
  std::string mEntity;
  std::string mState = "full";
  int mVersion = 0;
  ImConfDesc mConfDesc;
  ImConfState mConfState;
  std::vector<ImConfUser> mUsers;  // in document order
};

class ZEL_EXPORT ImGroupChat {
 public:
  virtual ~ImGroupChat();
  std::string mMethod;
  std::string mEntity;
  std::string mConversationId;
  std::string mName;
};

// Notification 11010: the group chats the user belongs to.
class ZEL_EXPORT ImGroupListSubscribeInfo : public ImsData {
 public:
  static constexpr int ID = 11010;
  ImGroupListSubscribeInfo();
  ~ImGroupListSubscribeInfo() override;

  std::string mName;
  std::string mEntity;
  std::string mState = "full";
  int mVersion = 0;
  bool mIncrease = false;
  std::vector<ImGroupChat> mGroups;  // in document order
};

class ZEL_EXPORT ImConfInfoUpdated {
 public:
  virtual ~ImConfInfoUpdated();
  int mUaHandle = 0;
  std::string mState;
  std::string mSubject;
  int mMaxUserCount = 0;
  std::vector<ImConfUser> mUsers;  // in document order
};

// Notification 11011: the details and participants of one group chat.
class ZEL_EXPORT ImGroupInfoSubscribeInfo : public ImsData {
 public:
  static constexpr int ID = 11011;
  ImGroupInfoSubscribeInfo();
  ~ImGroupInfoSubscribeInfo() override;

  std::string mEntity;
  ImConfInfoUpdated mInfo;
};

// Notification 19000: the conference picture of a group chat, as its subscription received it.
class ZEL_EXPORT NotifyImConfInfoUpdated : public ImsData {
 public:
  static constexpr int ID = 19000;
  NotifyImConfInfoUpdated(int sessionId, const std::string& state, int maxUserCount,
                          const std::string& subject);
  ~NotifyImConfInfoUpdated() override;

  int mSessionId;
  std::string mState;
  int mMaxUserCount;
  std::vector<ImConfUser> mUsers;  // in document order
  std::string mSubject;
};
