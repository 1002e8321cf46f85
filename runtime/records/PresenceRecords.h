#pragma once
// Host requests of subscriptions and publications, read by the SUBSCRIBE and PUBLISH composers.
#include <string>
#include <vector>

#include "runtime/ImsData.h"
#include "runtime/ZelExport.h"

class Presentity;

class ZEL_EXPORT GroupListSubscribeData : public ImsData {
 public:
  GroupListSubscribeData(int handle, std::string key, int version);
  ~GroupListSubscribeData() override;

  int mHandle;
  std::string mKey;
  int mVersion;  // of the group list the device knows
};

class ZEL_EXPORT GroupInfoSubscribeData : public ImsData {
 public:
  GroupInfoSubscribeData(int handle, std::string key, std::string groupUri);
  ~GroupInfoSubscribeData() override;

  int mHandle;
  std::string mKey;
  std::string mGroupUri;
};

// REQUEST_PRESENCE_SUBSCRIBE and REQUEST_PRESENCE_UNSUBSCRIBE: the subscription of a user
// agent named by the host's identifier.
class ZEL_EXPORT PresenceSubscribeData : public ImsData {
 public:
  PresenceSubscribeData(std::vector<std::string> uris, bool anonymous, bool list, bool gzip,
                        int expires);
  PresenceSubscribeData(int id, int handle, std::string subscriptionId,
                        std::vector<std::string> uris, bool anonymous, bool list, bool gzip,
                        int expires);
  ~PresenceSubscribeData() override;

  int mHandle;  // -1 when none was given
  std::string mSubscriptionId;
  std::vector<std::string> mUris;
  bool mAnonymous;
  bool mList;  // one resource-list subscription for all URIs; else the first URI alone
  bool mGzip;
  int mExpires;
};

// REQUEST_PRESENCE_PUBLISH and REQUEST_PRESENCE_UNPUBLISH. The presentity stays the caller's.
class ZEL_EXPORT PresencePublishData : public ImsData {
 public:
  PresencePublishData(Presentity* presentity, int expireTime, std::string entityTag);
  PresencePublishData(int id, int handle, Presentity* presentity, int expireTime,
                      std::string entityTag);
  ~PresencePublishData() override;

  int mHandle;  // -1 when none was given
  Presentity* mPresentity;
  int mExpireTime;
  std::string mEntityTag;  // empty: a new publication
};

// REQUEST_PUBLISH_DIALOG: the dialog state of a user agent's calls.
class ZEL_EXPORT CallPublishData : public ImsData {
 public:
  CallPublishData(std::string target, std::string displayName, std::string body, int expires);
  CallPublishData(int id, int handle, std::string target, std::string displayName,
                  std::string body, int expires);
  ~CallPublishData() override;

  int mHandle;  // -1 when none was given
  std::string mTarget;
  std::string mDisplayName;
  std::string mBody;  // dialog-info document
  int mExpires;       // 0 removes the publication
};

// Notification 13004: the outcome of a presence subscription.
class ZEL_EXPORT PresenceSubscribeStatus : public ImsData {
 public:
  static constexpr int ID = 13004;
  PresenceSubscribeStatus(int uaHandle, bool success, int statusCode, std::string reason,
                          std::string subscriptionId, int minExpires);
  ~PresenceSubscribeStatus() override;

  int mUaHandle;
  bool mSuccess;
  int mStatusCode;
  std::string mReason;
  std::string mSubscriptionId;
  int mMinExpires;  // seconds, 0 when the response had none
};

// Notification 11009: the outcome of a group-list or group-info subscription.
class ZEL_EXPORT GroupChatSubscribeStatus : public ImsData {
 public:
  static constexpr int ID = 11009;
  GroupChatSubscribeStatus(int uaHandle, bool success, int statusCode, std::string reason,
                           std::string subscriptionId);
  ~GroupChatSubscribeStatus() override;

  int mUaHandle;
  bool mSuccess;
  int mStatusCode;
  std::string mReason;
  std::string mSubscriptionId;
};

// Notifications 13002 and 13003 (presence publication and its removal) and 10020 (call dialog
// publication): the network's answer to one PUBLISH.
class ZEL_EXPORT PresencePublishStatus : public ImsData {
 public:
  static constexpr int PRESENCE_PUBLISH_ID = 13002;
  static constexpr int PRESENCE_UNPUBLISH_ID = 13003;
  static constexpr int CALL_PUBLISH_ID = 10020;
  PresencePublishStatus(int id, int handle, int result);
  ~PresencePublishStatus() override;

  int mHandle;
  int mResult;  // 1 for a 2xx, else 0
  int mStatusCode;
  std::string mReason;
  std::string mETag;      // 2xx only
  int mRefreshTime;       // seconds until the refresh, 2xx only
  int mMinExpires;        // 0 when the response had none
  bool mIsRefresh;        // the answer to a refresh the session sent itself
  int mRetryAfter;        // 0 when the response had none
};

// Notification 15001: a capability query received, or the answer to one of ours.
class ZEL_EXPORT NotifyOptionsReceivedInfo : public ImsData {
 public:
  static constexpr int ID = 15001;
  NotifyOptionsReceivedInfo();
  ~NotifyOptionsReceivedInfo() override;

  int mHandle;  // 0 when no profile was found for a response
  std::string mRemoteUri;
  bool mIsResponse;
  bool mIsCapable;
  int mResultCode;  // 0; 6 automaton; error kinds 1 to 9 for a failed query
  std::vector<int> mFeatures;
  std::string mCallId;
  int mLastSeen;  // -1 when not given
};
