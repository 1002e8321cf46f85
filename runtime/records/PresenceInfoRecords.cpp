#include "runtime/records/PresenceInfoRecords.h"

#include <utility>

NewPresenceInfo::NewPresenceInfo(int uaHandle, std::string subscriptionId)
    : ImsData(ID), mUaHandle(uaHandle), mSubscriptionId(std::move(subscriptionId)) {}

NewPresenceInfo::~NewPresenceInfo() = default;
