#include "runtime/records/RegiRecords.h"

#include <utility>

RegiSetupData::RegiSetupData() : RegiSetupData(-1) {}

RegiSetupData::RegiSetupData(int id)
    : ImsData(id), mUaHandle(-1), mPcscfPort(0), mRegiExp(0), mFlag(false) {}

RegiSetupData::RegiSetupData(int id, int uaHandle, std::list<std::string> const& pcscfList,
                             int pcscfPort, std::vector<std::string> const& services,
                             int regiExp, std::vector<std::string> const& preferredAssociations,
                             std::vector<unsigned int> const& featureIds, bool flag,
                             std::vector<std::string> const& list, std::string text)
    : ImsData(id),
      mUaHandle(uaHandle),
      mPcscfList(pcscfList),
      mPcscfPort(pcscfPort),
      mServices(services),
      mRegiExp(regiExp),
      mPreferredAssociations(preferredAssociations),
      mFeatureIds(featureIds),
      mFlag(flag),
      mList(list),
      mText(std::move(text)) {}

RegiSetupData::~RegiSetupData() = default;

RegiStatus::RegiStatus() : RegiStatus(-1) {}

RegiStatus::RegiStatus(int id)
    : ImsData(id), mUaHandle(-1), mRegiType(REGISTERED), mStatusCode(0), mRetryAfter(0),
      mValue(0) {}

RegiStatus::RegiStatus(int id, int uaHandle, std::vector<std::string> const& impuList,
                       RegiType regiType, int statusCode, std::string const& reason,
                       unsigned int retryAfter, unsigned int value)
    : ImsData(id),
      mUaHandle(uaHandle),
      mImpuList(impuList),
      mRegiType(regiType),
      mStatusCode(statusCode),
      mReason(reason),
      mRetryAfter(retryAfter),
      mValue(value) {}

RegiStatus::~RegiStatus() = default;

RegiAuth::RegiAuth() : RegiAuth(-1, RECV_REGISTRATION) {}

RegiAuth::RegiAuth(int id, AKA_RESP_RECV_MANAGER recvManager)
    : ImsData(id), mRecvManager(recvManager), mHandle(-1) {}

RegiAuth::RegiAuth(int id, AKA_RESP_RECV_MANAGER recvManager, int handle,
                   std::string const& challenge, std::string const& response)
    : ImsData(id),
      mRecvManager(recvManager),
      mHandle(handle),
      mChallenge(challenge),
      mResponse(response) {}

RegiAuth::~RegiAuth() = default;

RegContact::RegContact(int id, std::string const& uri, std::string const& displayName,
                       State state, Event event)
    : ImsData(id), mUri(uri), mDisplayName(displayName), mState(state), mEvent(event) {}

RegContact::RegContact(RegContact const& other)
    : ImsData(other),
      mUri(other.mUri),
      mDisplayName(other.mDisplayName),
      mState(other.mState),
      mEvent(other.mEvent),
      mText(other.mText) {}

// Kept so contacts can live in a std::vector; like a copy, it keeps the source's identifier.
RegContact& RegContact::operator=(RegContact const& other) {
  if (this != &other) {
    mId = other.mId;
    mUri = other.mUri;
    mDisplayName = other.mDisplayName;
    mState = other.mState;
    mEvent = other.mEvent;
    mText = other.mText;
  }
  return *this;
}

RegContact::~RegContact() = default;

RegContact::State RegContact::ConvertToRegState(std::string const& state) {
  return state == "active" ? ACTIVE : TERMINATED;
}

RegContact::Event RegContact::ConvertToRegEvent(std::string const& event) {
  static const struct {
    const char* text;
    Event event;
  } kEvents[] = {
      {"registered", REGISTERED}, {"created", CREATED},         {"refreshed", REFRESHED},
      {"shortened", SHORTENED},   {"expired", EXPIRED},         {"deactivated", DEACTIVATED},
      {"probation", PROBATION},   {"unregistered", UNREGISTERED}, {"rejected", REJECTED},
  };
  for (const auto& entry : kEvents) {
    if (event == entry.text) return entry.event;
  }
  return DEACTIVATED;
}

SubscribeStatus::SubscribeStatus() : SubscribeStatus(-1) {}

SubscribeStatus::SubscribeStatus(int id) : ImsData(id), mValue(-1), mStatusCode(-1) {}

SubscribeStatus::SubscribeStatus(int id, int value, int statusCode, std::string const& text)
    : ImsData(id), mValue(value), mStatusCode(statusCode), mText(text) {}

SubscribeStatus::~SubscribeStatus() = default;

UpdatePreferredImpu::UpdatePreferredImpu() : UpdatePreferredImpu(-1) {}

UpdatePreferredImpu::UpdatePreferredImpu(int id) : ImsData(id), mUaHandle(-1) {}

UpdatePreferredImpu::UpdatePreferredImpu(int id, int uaHandle, std::string const& impu)
    : ImsData(id), mUaHandle(uaHandle), mImpu(impu) {}

UpdatePreferredImpu::~UpdatePreferredImpu() = default;

NetworkSuspended::NetworkSuspended() : NetworkSuspended(-1) {}

NetworkSuspended::NetworkSuspended(int id) : ImsData(id), mUaHandle(-1), mSuspended(false) {}

NetworkSuspended::NetworkSuspended(int id, int uaHandle, bool suspended)
    : ImsData(id), mUaHandle(uaHandle), mSuspended(suspended) {}

NetworkSuspended::~NetworkSuspended() = default;

DeleteTcpClientSocket::DeleteTcpClientSocket() : DeleteTcpClientSocket(-1) {}

DeleteTcpClientSocket::DeleteTcpClientSocket(int id) : ImsData(id), mUaHandle(-1) {}

DeleteTcpClientSocket::DeleteTcpClientSocket(int id, int uaHandle)
    : ImsData(id), mUaHandle(uaHandle) {}

DeleteTcpClientSocket::~DeleteTcpClientSocket() = default;

UpdateEvsSettingEnabled::UpdateEvsSettingEnabled() : UpdateEvsSettingEnabled(-1) {}

UpdateEvsSettingEnabled::UpdateEvsSettingEnabled(int id)
    : ImsData(id), mUaHandle(-1), mEnabled(false) {}

UpdateEvsSettingEnabled::UpdateEvsSettingEnabled(int id, int uaHandle, bool enabled)
    : ImsData(id), mUaHandle(uaHandle), mEnabled(enabled) {}

UpdateEvsSettingEnabled::~UpdateEvsSettingEnabled() = default;

RegInfoList::RegInfoList(int uaHandle) : ImsData(ID), mUaHandle(uaHandle) {}

RegInfoList::~RegInfoList() = default;

RegImpu::RegImpu(std::string const& impu, int uaHandle)
    : ImsData(ID), mImpu(impu), mUaHandle(uaHandle) {}

RegImpu::~RegImpu() = default;
