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

class ZEL_EXPORT PresenceSubscribeData : public ImsData {
 public:
  PresenceSubscribeData(std::vector<std::string> uris, bool anonymous, bool list, bool gzip,
                        int expires);
  ~PresenceSubscribeData() override;

  std::vector<std::string> mUris;
  bool mAnonymous;
  bool mList;  // one resource-list subscription for all URIs; else the first URI alone
  bool mGzip;
  int mExpires;
};

// The presentity stays the caller's.
class ZEL_EXPORT PresencePublishData : public ImsData {
 public:
  PresencePublishData(Presentity* presentity, int expireTime, std::string entityTag);
  ~PresencePublishData() override;

  Presentity* mPresentity;
  int mExpireTime;
  std::string mEntityTag;  // empty: a new publication
};

class ZEL_EXPORT CallPublishData : public ImsData {
 public:
  CallPublishData(std::string target, std::string displayName, std::string body, int expires);
  ~CallPublishData() override;

  std::string mTarget;
  std::string mDisplayName;
  std::string mBody;  // dialog-info document
  int mExpires;       // 0 removes the publication
};
