#pragma once
// The registration of one user agent: its state machine (eight states), the digest of its
// challenges, the IPsec associations and the transports they protect, the reg and dialog event
// subscriptions, and the refresh, expiry and access-network timers armed by each successful
// registration. Owned by the registration manager; scheduler thread only.
#include <list>
#include <map>
#include <memory>
#include <string>

#include "registration/DigestAuth.h"
#include "runtime/StateMachine.h"
#include "ua/BaseSession.h"

namespace resip {
class SipMessage;
}
class BaseManager;
class Handler;
class IPSecInterface;
class ImsData;
class ImsUserProfile;
class Object;
class RegiState;
class RegistrationManager;
class Request;
class SecTransportInterface;
class SubscribeSession;
class ZelIms;

class RegistrationSession : public BaseSession, public StateMachine {
 public:
  // State keys.
  static constexpr int REGI_INITIAL = 0;
  static constexpr int REGI_CONNECTING = 1;
  static constexpr int REGI_AUTHORIZING = 2;
  static constexpr int REGI_CONNECTED = 3;
  static constexpr int REGI_RECONNECTING = 4;
  static constexpr int REGI_REAUTHORIZING = 5;
  static constexpr int REGI_DISCONNECTING = 6;
  static constexpr int REGI_DISAUTHORIZING = 7;

  // Session events (90 connection terminated and 100 a response come from the stack bridge).
  static constexpr int EVENT_TRY_REGISTER = 101;               // Request, RegiSetupData
  static constexpr int EVENT_UPDATE_AKA_RESP = 103;            // Request, RegiAuth
  static constexpr int EVENT_TRY_RE_REGISTER = 104;            // optional RegiSetupData
  static constexpr int EVENT_TRY_DE_REGISTER = 105;            // Request, RegiSetupData
  static constexpr int EVENT_DEREGISTERED_BY_NETWORK = 107;    // optional RegContact
  static constexpr int EVENT_FINALIZE = 108;                   // PrimitiveData<int> handle
  static constexpr int EVENT_SET_PREFERRED_IMPU = 109;         // Request, UpdatePreferredImpu
  static constexpr int EVENT_REGISTER_EXPIRES = 110;
  static constexpr int EVENT_CALL_END = 111;
  static constexpr int EVENT_TRY_DIALOG_SUBSCRIBE = 112;
  static constexpr int EVENT_TRY_DIALOG_UNSUBSCRIBE = 113;
  static constexpr int EVENT_SIP_DIALOG_SEND_SIP = 114;        // Request, SendSipData
  static constexpr int EVENT_DEL_OLD_SA = 115;                 // PrimitiveData<int> or none
  static constexpr int EVENT_TRY_DIALOG_UNSUBSCRIBE_DONE = 116;
  static constexpr int EVENT_EMERGENCY_RE_REGISTER = 117;      // RegiSetupData
  static constexpr int EVENT_DELETE_TCP_CLIENT_SOCKET = 118;
  static constexpr int EVENT_TRY_DEREGISTER_FROM_KEEPALIVE = 119;
  static constexpr int EVENT_STACK_UPDATE_PANI = 120;
  static constexpr int EVENT_REG_SUBSCRIPTION_TERMINATED = 121;
  static constexpr int EVENT_TRY_REREGISTER_FROM_KEEPALIVE = 122;
  // The host did not answer an AKA challenge in time.
  static constexpr int EVENT_AKA_RESPONSE_TIMEOUT = 123;

  // How long an AKA challenge waits for the host's SIM answer.
  static constexpr long long kAkaResponseGuardMs = 30000;
  static constexpr int IMS_NOTIFY_REQUST_NONCE = 10002;

  // Subscription types of the two event packages the registration subscribes to, and the
  // events it posts to their sessions.
  static constexpr int SUBSCRIBE_REG = 0;
  static constexpr int SUBSCRIBE_DIALOG = 4;
  static constexpr int SUBSCRIBE_EVENT_TRY_SUBSCRIPTION = 101;
  static constexpr int SUBSCRIBE_EVENT_TRY_DESUBSCRIPTION = 102;  // the host's request
  static constexpr int SUBSCRIBE_EVENT_TRY_RESUBSCRIPTION = 104;
  static constexpr int SUBSCRIBE_EVENT_TRY_DIALOG_DESUBSCRIPTION = 108;
  static constexpr int SUBSCRIBE_EVENT_CALL_END = 109;

  // One replaced set of security associations waiting for its deletion.
  struct OldSaInfo {
    std::string mPcscf;
    int mLocalClientPort;
    int mPcscfServerPort;
    int mPcscfClientPort;
    int mLocalServerPort;
  };

  RegistrationSession(int handle, BaseManager* manager, ZelIms* root);
  ~RegistrationSession() override;

  int Initialize() override;
  int Finalize() override;
  // Always true: the state decides.
  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "REGI-SESSION"; }
  // Gives a state its session, profile and handle; a state that cannot be added is deleted.
  virtual int AddState(int key, RegiState* state);
  using StateMachine::AddState;

  // A report for the host, or "terminated" from a state's finalisation (which goes to the
  // manager instead); a successful registration re-arms the timers.
  void NotifyStatusChanged(ImsData* record);
  void CancelRegiTimers();
  void SetLastErrorSipMsg(std::unique_ptr<resip::SipMessage> msg);
  resip::SipMessage* GetLastErrorSipMsg() const { return mLastErrorSipMsg.get(); }
  int NotifyForDeRegisterd(Object* data);
  void SendStopSignallingIPC();

  // Security associations and their transports.
  void CreateIPSec();
  void DeleteOldIPSec(const std::string& pcscf, int localClientPort, int pcscfServerPort,
                      int pcscfClientPort, int localServerPort);
  void AddOldSaInfo(const std::string& pcscf, int localClientPort, int pcscfServerPort,
                    int pcscfClientPort, int localServerPort);
  void DeleteOldSaList();
  void DeleteAllIPSec();
  // Associations exist (the IPsec flag may have been cleared since they were made).
  bool HasIPSec() const { return !mIPSecTable.empty(); }
  int DeleteClientTcpTransport();
  void SuspendTransPort();
  void ResumeTransPort();

  bool DetermineCurrentRegiState(int key) const;

  // The reg and dialog event subscriptions.
  int TrySubscription();
  int TrySubscriptionFailed();
  int TryDialogSubscribe();
  int TryDialogUnsubscribe();
  int OnDialogUnsubscribeDone();
  SubscribeSession* GetSubscrSession() const { return mSubscrSession; }
  SubscribeSession* GetDialogSubscribeSession() const { return mSubscrDlgSession; }

  // The digest response for request into the profile; the second form with the values loaded
  // last time (one more response with the same nonce).
  int MakeRespByMD5(resip::SipMessage* request, bool restartNonceCount);
  int MakeRespByMD5();

  // The password of AKA responses (RES, or RES IK CK for AKAv2), kept apart from the
  // configured one so that neither stands in for the other. Wiped when cleared.
  void SetAkaPassword(const std::string& password);
  void ClearAkaPassword();
  // The digest algorithm the host configured for the user agent starts with AKA.
  bool IsAkaProfile() const;
  // The guard on the host's answer to an AKA challenge.
  void ArmAkaGuard();
  void CancelAkaGuard();
  // Answers that make the device send the same REGISTER again, counted in a row; the count
  // of kind including this one.
  int CountRepeatedAnswer(int kind);
  void ResetRepeatedAnswers();

  bool UriMatches(const std::string& uri) const;
  bool ImpiMatches(const std::string& impi) const;
  bool CallIdMatches(const std::string& callId) const;
  bool UriMatchesforGruu(const std::string& gruu) const;

  // The services above this layer (defined with the root): the subscription sessions, the
  // call manager's queries and call-end notices (the manager hears them as its event 110), the
  // host-driven dialog manager and the modem engine.
  int RegisterForCallEndEvent();
  void UnRegisterForCallEndEvent();
  SubscribeSession* NewSubscribeSession(int type);
  static Handler* AsHandler(SubscribeSession* session);
  bool IsEmergencyCallOngoing();
  bool IsNormalCallOngoing();
  // Posts the host's SIP send to the dialog manager, which answers it; -1 when it cannot.
  int PassSipDialogSendSip(Request* request);
  // The modem's registration permission: 0 available, 1 blocked.
  int IsCpImsRegiAvailable();

  // Identity values in log lines: in full only at the debug level.
  static std::string LogId(const std::string& value);

  ImsUserProfile* GetProfile() const { return mProfile; }
  ZelIms* GetRoot() const { return mRoot; }
  RegistrationManager* GetRegiManager() const;
  SecTransportInterface* GetSecTransport() const { return mSecTransport; }
  const std::map<int, IPSecInterface*>& GetIPSecTable() const { return mIPSecTable; }
  const std::list<OldSaInfo>& GetOldSaList() const { return mOldSaList; }
  const DigestAuth& GetDigestAuth() const { return mDigestAuth; }
  // The request of the last REGISTER sent, kept by the base.
  resip::SipMessage* LastSipMsg() const { return mLastSipMsg.get(); }

  int mRetryPending = 0;
  int mChallengeCount = 0;
  bool mIsRefresh = false;
  int mRegExpAlarmId = -1;
  int mCpImsRegiAvailable = 0;
  int mPaniAlarmId = -1;
  int mReRegAlarmId = -1;

 private:
  void EndSubscribeSession(SubscribeSession*& session);
  // Posts a timer event backed by a host alarm; the alarm identifier or -1.
  int ArmTimer(int event, std::unique_ptr<Object> payload, long long delayMs);

  std::map<int, IPSecInterface*> mIPSecTable;
  SecTransportInterface* mSecTransport = nullptr;
  SubscribeSession* mSubscrSession = nullptr;
  SubscribeSession* mSubscrDlgSession = nullptr;
  DigestAuth mDigestAuth;
  ImsUserProfile* mProfile = nullptr;
  std::unique_ptr<resip::SipMessage> mLastErrorSipMsg;
  std::list<OldSaInfo> mOldSaList;
  bool mStatesAdded = false;
  std::string mConfiguredDigestAlgo;
  std::string mAkaPassword;  // never logged
  int mRepeatedKind = 0;
  int mRepeatedCount = 0;
};
