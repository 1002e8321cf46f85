#pragma once
// Supplementary services over XCAP.
#include <list>
#include <string>

#include "ua/BaseManager.h"

class EventMessage;
class Request;
class SupplementSession;
class ZelIms;

class SSManager : public BaseManager {
 public:
  static constexpr int EVENT_GET_CALL_DIVERT_INFO = 101;
  static constexpr int EVENT_SET_CALL_DIVERT_INFO = 102;
  static constexpr int EVENT_GET_IN_CALL_BAR_INFO = 103;
  static constexpr int EVENT_SET_IN_CALL_BAR_INFO = 104;
  static constexpr int EVENT_GET_OUT_CALL_BAR_INFO = 105;
  static constexpr int EVENT_SET_OUT_CALL_BAR_INFO = 106;
  static constexpr int EVENT_GET_ORIG_ID_PRE_INFO = 107;
  static constexpr int EVENT_SET_ORIG_ID_PRE_INFO = 108;
  static constexpr int EVENT_GET_ORIG_ID_REST_INFO = 109;
  static constexpr int EVENT_SET_ORIG_ID_REST_INFO = 110;
  static constexpr int EVENT_GET_TERM_ID_PRE_INFO = 111;
  static constexpr int EVENT_SET_TERM_ID_PRE_INFO = 112;
  static constexpr int EVENT_GET_TERM_ID_REST_INFO = 113;
  static constexpr int EVENT_SET_TERM_ID_REST_INFO = 114;
  static constexpr int EVENT_GET_CALL_WAIT_INFO = 115;
  static constexpr int EVENT_SET_CALL_WAIT_INFO = 116;
  static constexpr int EVENT_UPDATE_AKA_REQ = 117;
  static constexpr int EVENT_GET_SIMSERV_DOC_INFO = 118;
  static constexpr int EVENT_GET_INFO_DONE = 120;
  static constexpr int EVENT_SET_INFO_DONE = 121;
  static constexpr int EVENT_SS_UPDATE_DNS = 130;
  static constexpr int EVENT_BFS_AUTH_DONE = 151;
  static constexpr int EVENT_UPDATE_AKA_RESP = 152;
  static constexpr int EVENT_SS_UPDATE_GBA_KEY = 153;
  static constexpr int EVENT_SS_RESET_CONFIGURE = 161;
  static constexpr int EVENT_REACTION_XCAP = 170;
  static constexpr int EVENT_SS_ERROR = 1000;

  explicit SSManager(ZelIms* root);
  ~SSManager() override;

  // Creates the one XCAP session and schedules it.
  int Initialize() override;
  int Finalize() override;
  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "SS-MGR"; }

  // Hands the host's request to the session; answers failure at once when it cannot.
  void DoSSInfo(int event, Request* request);
  void ResetSSConfiguration(int event, Request* request);
  void SSInfoDone(const EventMessage& message);
  void DoRequestAkaAuth(const EventMessage& message);
  // The host's answer to the BSF's AKA challenge: RES (and CK, IK or AUTS) into the session.
  void GetAKARequestDone(int event, Request* request);
  // The BSF accepted the device: the host is asked for the NAF key (10019).
  void GetBSFRequestDone(int event, Request* request);
  void GetSSUpdateGbaKey(Request* request);
  // The network of the XCAP traffic from the host's SSGetDns record; answers success.
  void UpdateDnsInfo(Request* request);
  // Tag, length, then that many bytes: the bytes.
  static std::string GetDecodeHexStr(std::string hex);
  // True while the session's GBA key lifetime is at least 30 s ahead.
  bool CalculateKeyValidity();
  // The key-validity decision for a given now (seconds since the epoch, UTC).
  static bool IsKeyValidAt(const std::string& lifetime, long long nowUtc);

  SupplementSession* GetSession() const { return mSession; }

  // Read by the session at its next DNS query and HTTP request.
  std::list<std::string> mDnsServerList;
  std::string mIface;
  std::list<std::string> mLocalIpList;
  int mNetId;
  SupplementSession* mSession;
};
