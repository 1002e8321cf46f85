#include "runtime/records/PresenceRecords.h"

#include <utility>

GroupListSubscribeData::GroupListSubscribeData(int handle, std::string key, int version)
    : ImsData(-1), mHandle(handle), mKey(std::move(key)), mVersion(version) {}

GroupListSubscribeData::~GroupListSubscribeData() = default;

GroupInfoSubscribeData::GroupInfoSubscribeData(int handle, std::string key, std::string groupUri)
    : ImsData(-1), mHandle(handle), mKey(std::move(key)), mGroupUri(std::move(groupUri)) {}

GroupInfoSubscribeData::~GroupInfoSubscribeData() = default;

PresenceSubscribeData::PresenceSubscribeData(std::vector<std::string> uris, bool anonymous,
                                             bool list, bool gzip, int expires)
    : PresenceSubscribeData(-1, -1, std::string(), std::move(uris), anonymous, list, gzip,
                            expires) {}

PresenceSubscribeData::PresenceSubscribeData(int id, int handle, std::string subscriptionId,
                                             std::vector<std::string> uris, bool anonymous,
                                             bool list, bool gzip, int expires)
    : ImsData(id),
      mHandle(handle),
      mSubscriptionId(std::move(subscriptionId)),
      mUris(std::move(uris)),
      mAnonymous(anonymous),
      mList(list),
      mGzip(gzip),
      mExpires(expires) {}

PresenceSubscribeData::~PresenceSubscribeData() = default;

PresencePublishData::PresencePublishData(Presentity* presentity, int expireTime,
                                         std::string entityTag)
    : PresencePublishData(-1, -1, presentity, expireTime, std::move(entityTag)) {}

PresencePublishData::PresencePublishData(int id, int handle, Presentity* presentity,
                                         int expireTime, std::string entityTag)
    : ImsData(id),
      mHandle(handle),
      mPresentity(presentity),
      mExpireTime(expireTime),
      mEntityTag(std::move(entityTag)) {}

PresencePublishData::~PresencePublishData() = default;

CallPublishData::CallPublishData(std::string target, std::string displayName, std::string body,
                                 int expires)
    : CallPublishData(-1, -1, std::move(target), std::move(displayName), std::move(body),
                      expires) {}

CallPublishData::CallPublishData(int id, int handle, std::string target, std::string displayName,
                                 std::string body, int expires)
    : ImsData(id),
      mHandle(handle),
      mTarget(std::move(target)),
      mDisplayName(std::move(displayName)),
      mBody(std::move(body)),
      mExpires(expires) {}

CallPublishData::~CallPublishData() = default;

PresenceSubscribeStatus::PresenceSubscribeStatus(int uaHandle, bool success, int statusCode,
                                                 std::string reason, std::string subscriptionId,
                                                 int minExpires)
    : ImsData(ID),
      mUaHandle(uaHandle),
      mSuccess(success),
      mStatusCode(statusCode),
      mReason(std::move(reason)),
      mSubscriptionId(std::move(subscriptionId)),
      mMinExpires(minExpires) {}

PresenceSubscribeStatus::~PresenceSubscribeStatus() = default;

GroupChatSubscribeStatus::GroupChatSubscribeStatus(int uaHandle, bool success, int statusCode,
                                                   std::string reason, std::string subscriptionId)
    : ImsData(ID),
      mUaHandle(uaHandle),
      mSuccess(success),
      mStatusCode(statusCode),
      mReason(std::move(reason)),
      mSubscriptionId(std::move(subscriptionId)) {}

GroupChatSubscribeStatus::~GroupChatSubscribeStatus() = default;

PresencePublishStatus::PresencePublishStatus(int id, int handle, int result)
    : ImsData(id),
      mHandle(handle),
      mResult(result),
      mStatusCode(0),
      mRefreshTime(0),
      mMinExpires(0),
      mIsRefresh(false),
      mRetryAfter(0) {}

PresencePublishStatus::~PresencePublishStatus() = default;

NotifyOptionsReceivedInfo::NotifyOptionsReceivedInfo()
    : ImsData(ID),
      mHandle(0),
      mIsResponse(false),
      mIsCapable(false),
      mResultCode(0),
      mLastSeen(-1) {}

NotifyOptionsReceivedInfo::~NotifyOptionsReceivedInfo() = default;
