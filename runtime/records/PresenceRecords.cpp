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
    : ImsData(-1),
      mUris(std::move(uris)),
      mAnonymous(anonymous),
      mList(list),
      mGzip(gzip),
      mExpires(expires) {}

PresenceSubscribeData::~PresenceSubscribeData() = default;

PresencePublishData::PresencePublishData(Presentity* presentity, int expireTime,
                                         std::string entityTag)
    : ImsData(-1),
      mPresentity(presentity),
      mExpireTime(expireTime),
      mEntityTag(std::move(entityTag)) {}

PresencePublishData::~PresencePublishData() = default;

CallPublishData::CallPublishData(std::string target, std::string displayName, std::string body,
                                 int expires)
    : ImsData(-1),
      mTarget(std::move(target)),
      mDisplayName(std::move(displayName)),
      mBody(std::move(body)),
      mExpires(expires) {}

CallPublishData::~CallPublishData() = default;
