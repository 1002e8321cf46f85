#include "runtime/records/GroupChatRecords.h"

ImConfDesc::~ImConfDesc() = default;
ImConfState::~ImConfState() = default;

ImConfSubscribeInfo::ImConfSubscribeInfo() : ImsData(-1) {}
ImConfSubscribeInfo::~ImConfSubscribeInfo() = default;

ImGroupChat::~ImGroupChat() = default;

ImGroupListSubscribeInfo::ImGroupListSubscribeInfo() : ImsData(ID) {}
ImGroupListSubscribeInfo::~ImGroupListSubscribeInfo() = default;

ImConfInfoUpdated::~ImConfInfoUpdated() = default;

ImGroupInfoSubscribeInfo::ImGroupInfoSubscribeInfo() : ImsData(ID) {}
ImGroupInfoSubscribeInfo::~ImGroupInfoSubscribeInfo() = default;

NotifyImConfInfoUpdated::NotifyImConfInfoUpdated(int sessionId, const std::string& state,
                                                 int maxUserCount, const std::string& subject)
    : ImsData(ID),
      mSessionId(sessionId),
      mState(state),
      mMaxUserCount(maxUserCount),
      mSubject(subject) {}
NotifyImConfInfoUpdated::~NotifyImConfInfoUpdated() = default;
