#pragma once
// Records of registration and of the subscriptions that follow it.
#include <list>
#include <string>
#include <vector>

#include "runtime/ImsData.h"
#include "runtime/ZelExport.h"

// REQUEST_REGISTRATION, and the registration service's own re-registrations.
class ZEL_EXPORT RegiSetupData : public ImsData {
 public:
  RegiSetupData();
  explicit RegiSetupData(int id);
  RegiSetupData(int id, int uaHandle, std::list<std::string> const& pcscfList, int pcscfPort,
                std::vector<std::string> const& services, int regiExp,
                std::vector<std::string> const& preferredAssociations,
                std::vector<unsigned int> const& featureIds, bool flag,
                std::vector<std::string> const& list, std::string text);
  ~RegiSetupData() override;

  int mUaHandle;
  std::list<std::string> mPcscfList;
  int mPcscfPort;
  std::vector<std::string> mServices;
  int mRegiExp;
  std::vector<std::string> mPreferredAssociations;
  std::vector<unsigned int> mFeatureIds;
  bool mFlag;
  std::vector<std::string> mList;
  std::string mText;
};

// Notification 10001: a registration state change. What a host receives: mRegiType 0 in every
// report of a registration's outcome (a 200 among them) and 1 in a report of a de-registration
// or a removal, whatever the names say; mImpuList, for a 200, the asked-for services the
// registrar confirmed in the own Contact (else the services asked for); mList the
// P-Associated-URI identities of a 200; mValue, for a 200, the emergency-call-mode preference.
class ZEL_EXPORT RegiStatus : public ImsData {
 public:
  enum RegiType { NOT_REGISTERED = 0, REGISTERED = 1 };

  RegiStatus();
  explicit RegiStatus(int id);
  RegiStatus(int id, int uaHandle, std::vector<std::string> const& impuList, RegiType regiType,
             int statusCode, std::string const& reason, unsigned int retryAfter,
             unsigned int value);
  ~RegiStatus() override;

  int mUaHandle;
  std::vector<std::string> mImpuList;
  RegiType mRegiType;
  std::vector<std::string> mList;
  int mStatusCode;
  std::string mReason;
  unsigned int mRetryAfter;
  unsigned int mValue;
};

// Notification 10002 with an AKA challenge; REQUEST_UPDATE_AKA_RESPONSE with the answer.
class ZEL_EXPORT RegiAuth : public ImsData {
 public:
  enum AKA_RESP_RECV_MANAGER { RECV_REGISTRATION = 0, RECV_SS = 1 };

  RegiAuth();
  RegiAuth(int id, AKA_RESP_RECV_MANAGER recvManager);
  RegiAuth(int id, AKA_RESP_RECV_MANAGER recvManager, int handle, std::string const& challenge,
           std::string const& response);
  ~RegiAuth() override;

  AKA_RESP_RECV_MANAGER mRecvManager;
  int mHandle;
  std::string mChallenge;
  std::string mResponse;
};

// One contact of a registration-event document.
class ZEL_EXPORT RegContact : public ImsData {
 public:
  enum State { ACTIVE = 1, TERMINATED = 2 };
  enum Event {
    REGISTERED = 0,
    CREATED = 1,
    REFRESHED = 2,
    SHORTENED = 3,
    EXPIRED = 4,
    DEACTIVATED = 5,
    PROBATION = 6,
    UNREGISTERED = 7,
    REJECTED = 8,
  };

  RegContact(int id, std::string const& uri, std::string const& displayName, State state,
             Event event);
  RegContact(RegContact const& other);
  RegContact& operator=(RegContact const& other);
  ~RegContact() override;

  // Registration-event texts, compared exactly.
  static State ConvertToRegState(std::string const& state);
  static Event ConvertToRegEvent(std::string const& event);

  std::string mUri;
  std::string mDisplayName;
  State mState;
  Event mEvent;
  std::string mText;
};

// Notification 10013: the result of a subscription.
class ZEL_EXPORT SubscribeStatus : public ImsData {
 public:
  SubscribeStatus();
  explicit SubscribeStatus(int id);
  SubscribeStatus(int id, int value, int statusCode, std::string const& text);
  ~SubscribeStatus() override;

  int mValue;
  int mStatusCode;
  std::string mText;
};

// REQUEST_SET_PREFERRED_IMPU.
class ZEL_EXPORT UpdatePreferredImpu : public ImsData {
 public:
  UpdatePreferredImpu();
  explicit UpdatePreferredImpu(int id);
  UpdatePreferredImpu(int id, int uaHandle, std::string const& impu);
  ~UpdatePreferredImpu() override;

  int mUaHandle;
  std::string mImpu;
};

// REQUEST_NETWORK_SUSPENDED.
class ZEL_EXPORT NetworkSuspended : public ImsData {
 public:
  NetworkSuspended();
  explicit NetworkSuspended(int id);
  NetworkSuspended(int id, int uaHandle, bool suspended);
  ~NetworkSuspended() override;

  int mUaHandle;
  bool mSuspended;
};

// REQUEST_DELETE_TCP_CLIENT_SOCKET.
class ZEL_EXPORT DeleteTcpClientSocket : public ImsData {
 public:
  DeleteTcpClientSocket();
  explicit DeleteTcpClientSocket(int id);
  DeleteTcpClientSocket(int id, int uaHandle);
  ~DeleteTcpClientSocket() override;

  int mUaHandle;
};

// REQUEST_UPDATE_EVS_SETTING_ENABLED.
class ZEL_EXPORT UpdateEvsSettingEnabled : public ImsData {
 public:
  UpdateEvsSettingEnabled();
  explicit UpdateEvsSettingEnabled(int id);
  UpdateEvsSettingEnabled(int id, int uaHandle, bool enabled);
  ~UpdateEvsSettingEnabled() override;

  int mUaHandle;
  bool mEnabled;
};

// Notification 10007: the contacts of the user's other devices read from a reg NOTIFY.
class ZEL_EXPORT RegInfoList : public ImsData {
 public:
  static constexpr int ID = 10007;
  explicit RegInfoList(int uaHandle);
  ~RegInfoList() override;

  int mUaHandle;
  std::vector<RegContact> mContacts;
};

// Notification 10025: the public identity the network lists as registered for this device.
class ZEL_EXPORT RegImpu : public ImsData {
 public:
  static constexpr int ID = 10025;
  RegImpu(std::string const& impu, int uaHandle);
  ~RegImpu() override;

  std::string mImpu;
  int mUaHandle;
};
