#pragma once
// Capability exchange with SIP OPTIONS: sends the host's query, reports the peer's answer as
// notification 15001, and answers queries from peers at once or, when the profile lists the
// "options" service, with the capabilities the host gives for them (request 752). The only
// state kept is the received queries waiting for the host. Scheduler thread only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "resip/stack/NameAddr.h"
#include "resip/stack/ParserContainer.h"
#include "ua/BaseManager.h"

class EventMessage;
class ImsUserProfile;
class Request;
class ZelIms;

namespace resip {
class SipMessage;
}

class OptionsManager : public BaseManager {
 public:
  // Defined, neither sent nor handled.
  static constexpr int EVENT_CREATE_OPTIONS_SESS = 101;
  static constexpr int EVENT_SEND_OPTIONS = 102;
  static constexpr int EVENT_ERROR_FROM_OPTIONS_SESS = 103;
  static constexpr int EVENT_SEND_OPTIONS_RESPONSE = 104;
  // A waiting query's client transaction has given up (payload PairData: serial, Call-ID).
  static constexpr int EVENT_PENDING_OPTIONS_EXPIRED = 105;

  // Queries that may wait for the host at once; one beyond is answered at once.
  static constexpr size_t kDefaultMaxPendingOptions = 64;
  // A waiting query is dropped after this many T1 (the peer's transaction has ended).
  static constexpr int kPendingLifetimeT1 = 64;

  enum Htype { ACCEPT_CONTACT = 0, CONTACT = 1 };

  explicit OptionsManager(ZelIms* root);
  ~OptionsManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "OPTIONS-MGR"; }

  using BaseManager::ProcessSipMessage;
  int ProcessSipMessage(std::unique_ptr<resip::SipMessage> msg);
  int TryOptionsExchange(Request* request);
  int SendOptionsResponse(Request* request);
  int ProcessReqMsg(std::unique_ptr<resip::SipMessage> request);
  int ProcessRespSipMessage(std::unique_ptr<resip::SipMessage> response);
  int Process200OkResponse(resip::SipMessage* response);
  int ProcessErrorMsg(resip::SipMessage* response);

  std::vector<int> MakeFeature(resip::SipMessage* msg, Htype type);
  void ExtractFeature(const resip::NameAddr& entry, ImsUserProfile* profile, std::vector<int>& list);
  bool IsAutomataIncluded(const resip::ParserContainer<resip::NameAddr>& contacts);
  bool IsLastSeenIncluded(std::vector<int> features);
  int extractLastSeenDuration(const resip::ParserContainer<resip::NameAddr>& contacts);
  // The error kind reported for a status other than 200.
  static int ErrorKind(int statusCode);

  void SetMaxPendingOptions(size_t count) { mMaxPendingOptions = count; }
  size_t PendingCount() const { return mPendingOptions.size(); }
  // Drops every waiting query (tests, between cases).
  void ClearPending() { mPendingOptions.clear(); }

 private:
  struct Pending {
    std::unique_ptr<resip::SipMessage> request;
    int serial = 0;
  };
  void OnPendingExpired(int serial, const std::string& callId);
  void Refuse(Request* request, int value);

  std::map<std::string, Pending> mPendingOptions;
  size_t mMaxPendingOptions = kDefaultMaxPendingOptions;
  int mPendingSerial = 0;
};
