#pragma once
// The states of the XCAP session: SSInitial takes a request and finds the XCAP server,
// SSWaitNaf runs the HTTP exchange with it (digest with configured credentials or with the
// GBA key), SSWaitBsf bootstraps the GBA key with the BSF.
#include <list>
#include <string>
#include <vector>

#include "xcap/AuthParams.h"
#include "xcap/SupplState.h"

class DnsResponse;
struct SessionInfo;
class PrimitiveDataString;
class Request;

class SuppleInitial : public SupplState {
 public:
  const char* GetName() override { return "SSInitial"; }
  int ProcessEvent(EventMessage& message) override;
  int RequestInitInfo(Request* request, int kind);
};

class SuppleWaitNaf : public SupplState {
 public:
  // Consecutive 401 answers after which the request fails with 401.
  static constexpr int kMaxChallenges = 3;

  const char* GetName() override { return "SSWaitNaf"; }
  int ProcessEvent(EventMessage& message) override;
  int SetDnsInfo(Object* answer);
  int ResponseQuery(const std::string& body, int event);
  void SendQueryToNetwork();
  // False when a value cannot be written into the Authorization header.
  bool MakeHTTPHeader(bool hasBody);

 private:
  void HandleAnswer(int status, const std::vector<std::string>& headers, std::string body);
  void HandleChallenge(const std::string& body);
  void RetryOrError(int status, std::string body);
  void EndWithError(int status, std::string body);
  void PostSelf(int event);

  bool mSentAsPut = false;
};

class SuppleWaitBsf : public SupplState {
 public:
  const char* GetName() override { return "SSWaitBsf"; }
  void Enter() override;
  int ProcessEvent(EventMessage& message) override;
  int SetDnsInfo(Object* answer);
  int DoGetBSFAuth();
  int SendQueryToNetwork(bool akaAnswered);
  std::string MakeReqURL();
  bool MakeHTTPHeader();

 private:
  void HandleAnswer(int status, const std::vector<std::string>& headers, std::string body);
  void RetryOrError(int status, std::string body);
  void EndWithError(int status, std::string body);

  int mChallenges = 0;
};

namespace xcapstates {

// An event the session posts itself when the host leaves an AKA answer or a NAF key unsent.
constexpr int EVENT_HOST_WAIT_EXPIRED = 172;
// How long the host is waited for an AKA answer or a NAF key, in milliseconds.
constexpr long long kHostWaitMs = 30000;
void StartHostWait(class SupplementSession* session);
void StopHostWait(class SupplementSession* session);

// The addresses of a DNS answer meant for the session (handle 1), logged under the server's
// name; false when the answer is another's. An empty answer gives no addresses.
bool TakeDnsAnswer(Object* payload, const char* server, std::list<std::string>* addresses);

// The answer part of a digest Authorization shared by the BSF and the NAF exchange: qop,
// cnonce, opaque, algorithm and nc, each when the challenge or the answer has it.
void AppendDigestAnswer(const SessionInfo& info,
                        std::vector<xcapauth::DigestParam>* params);

}  // namespace xcapstates
