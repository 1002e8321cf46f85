#pragma once
// One DNS query of the DNS service: a private c-ares channel bound to the IMS interface and
// talking to the servers of the request, walking NAPTR, then SRV, then A/AAAA (or starting at
// SRV or at the address query). The channel is run to completion by the caller's thread.
#include <ares.h>

#include <list>
#include <string>

class Handler;

class DnsHelper {
 public:
  enum QuerySteps { QUERY_IDLE = 1, QUERY_NAPTR = 2, QUERY_SRV = 3, QUERY_HOST = 4 };
  enum ServiceTypes { STYPE_UDP = 1, STYPE_TCP = 2, STYPE_TLS = 3 };

  // NAPTR services accepted per transport, compared without regard to case.
  static const char* const STYPE_STR_UDP;
  static const char* const STYPE_STR_TCP;
  static const char* const STYPE_STR_TLS;
  static const char* const SHTYPE_STR_UDP;
  static const char* const SHTYPE_STR_TCP;
  static const char* const SHTYPE_STR_TLS;

  DnsHelper(int handle, std::list<std::string> servers, std::string interface, std::string type,
            std::string transport, std::string family, std::string host, Handler* replyTo);
  // The same request again with another family (the IPv4 retry).
  DnsHelper(DnsHelper* from, std::string family);
  // Destroys the channel only when it was never handed out by QueryDns.
  ~DnsHelper();
  DnsHelper(const DnsHelper&) = delete;
  DnsHelper& operator=(const DnsHelper&) = delete;

  // Starts the chain; the channel to run (the caller then owns and destroys it), or null when
  // nothing can start.
  ares_channel QueryDns();

  void SetDnsServers(ares_channel channel);
  void SetServiceType(std::string transport);
  QuerySteps getType();
  void SendAresQuery(QuerySteps step, std::string name);
  bool checkServiceType(ServiceTypes type, char const* service);

  static void Arescallback(void* arg, int status, int timeouts, unsigned char* answer,
                           int length);
  static void AresHostcallback(void* arg, int status, int timeouts, hostent* host);

  void HandleNAPTRAnswer(int status, unsigned char* answer, int length);
  void HandleSRVAnswer(int status, unsigned char* answer, int length);
  void HandleHOSTAnswer(int status, hostent* host);

  std::list<std::string>& GetIpAddrList() { return mIpAddrList; }
  int GetPort() const { return mPort; }
  int GetHandle() const { return mHandle; }
  const std::string& GetHost() const { return mHost; }
  const std::string& GetFamily() const { return mFamily; }
  const std::string& GetResolvedName() const { return mResolvedName; }
  // AF_INET or AF_INET6: the family of the servers and address queries.
  int GetAddressFamily() const { return mAddressFamily; }
  Handler* GetReplyTo() const { return mReplyTo; }
  ares_channel GetChannel() const { return mChannel; }
  QuerySteps GetQueryStep() const { return mQueryStep; }

  // DNS servers are reached on this port (53 when 0); lets tests use a loopback server.
  static void SetServerPortForTest(unsigned short port);
  // Per-try timeout and tries of new channels (c-ares defaults when either is 0); lets tests
  // reach a silent server's time-out quickly.
  static void SetTimeoutForTest(int timeoutMs, int tries);

 private:
  void CreateChannel(const char* method);

  ares_channel mChannel;
  int mHandle;
  std::string mInterface;
  std::string mHost;
  std::string mResolvedName;
  int mAddressFamily;
  int mPort;
  std::string mType;
  std::string mTransport;
  std::string mFamily;
  ServiceTypes mServiceType;
  QuerySteps mQueryStep;
  std::list<std::string> mIpAddrList;
  std::list<std::string> mDnsServers;
  Handler* mReplyTo;
  bool mChannelHandedOut;
  bool mHasServers;
};

// SRV order: true when the first record's priority is lower.
bool Compare(ares_srv_reply const& first, ares_srv_reply const& second);
