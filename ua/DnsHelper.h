#pragma once
// One DNS query of the DNS service: a private c-ares channel bound to the IMS interface and
// talking to the servers of the request, walking NAPTR, then SRV, then A/AAAA (or starting at
// SRV or at the address query). The channel is run to completion by the caller's thread.
// NAPTR records are taken in order and preference (RFC 3403), SRV targets in priority order
// (RFC 2782); every address keeps the port of its own SRV record.
#include <ares.h>

#include <exception>
#include <list>
#include <string>
#include <vector>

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

  // One address query: the target's place in the SRV order and its SRV port (0 without SRV).
  struct HostQuery {
    DnsHelper* helper;
    int rank;
    int port;
  };

  static void Arescallback(void* arg, int status, int timeouts, unsigned char* answer,
                           int length);
  // `arg` is the HostQuery of the answer.
  static void AresHostcallback(void* arg, int status, int timeouts, hostent* host);

  void HandleNAPTRAnswer(int status, unsigned char* answer, int length);
  void HandleSRVAnswer(int status, unsigned char* answer, int length);
  void HandleHOSTAnswer(int status, hostent* host, const HostQuery& query);

  // Addresses found, best SRV target first (a target's addresses in their answer's order).
  std::list<std::string>& GetIpAddrList() { return mIpAddrList; }
  // The port of each address of GetIpAddrList, in the same order.
  const std::list<int>& GetPortList() const { return mPortList; }
  // The port of the first address; without an address, of the best SRV target; 0 when no SRV
  // step ran.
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
  // Tests only: runs before every answer is handled, so a test can make the handling of one
  // answer throw. Null (nothing runs) otherwise.
  static void SetAnswerHookForTest(void (*hook)());

 private:
  void CreateChannel(const char* method);
  // An answer could not be handled: the chain ends with no address.
  void Fail(const std::exception& e);
  void SendHostQuery(const std::string& name, int rank, int port);

  struct Found {
    int rank;
    std::string address;
    int port;
  };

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
  std::list<int> mPortList;
  std::vector<Found> mFound;
  // Address queries in flight or done; a list, so c-ares keeps valid pointers to them.
  std::list<HostQuery> mHostQueries;
  std::list<std::string> mDnsServers;
  Handler* mReplyTo;
  bool mChannelHandedOut;
  bool mHasServers;
  bool mFailed = false;
};

// SRV order: true when the first record's priority is lower.
bool Compare(ares_srv_reply const& first, ares_srv_reply const& second);
