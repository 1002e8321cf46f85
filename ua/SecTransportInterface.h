#pragma once
// The SIP transports of one registration in one security mode: created through the stack
// interface, configured from the profile, and later suspended, resumed and removed. The
// transports belong to the stack; the set only keeps pointers. Event-loop thread only.
#include <list>
#include <map>
#include <string>

#include "resip/stack/SipTimer.h"
#include "ua/SipStackInterface.h"

namespace resip {
class Transport;
}
class ImsUserProfile;

class SecTransportInterface {
 public:
  enum TransType { NO_SECURITY = 0, IPSEC = 1, TLS = 2 };
  typedef TransType SecMode;

  SecTransportInterface(TransType mode, ImsUserProfile* profile);
  // Frees the set's own members only; the owner calls DeleteAllTransport first.
  virtual ~SecTransportInterface();
  SecTransportInterface(const SecTransportInterface&) = delete;
  SecTransportInterface& operator=(const SecTransportInterface&) = delete;

  void SetPortForIPSec(int localClient, int localServer, int serverClient, int serverServer);
  void SetPortForTls(int port);
  void SetDefaultServerPort(int port);

  // No security: one UDP and one TCP transport per local address, on the profile's port; 0.
  // For port 0 every one of them takes the port the kernel picks for the first (SelfPort()
  // then tells it); -1 when there are addresses but no such port could be had for all.
  virtual int CreateTransport();
  // IPsec or TLS: -1 for an empty ipVersion, or when the protected transports could not be
  // opened; else 0.
  virtual int CreateTransport(const std::string& tlsDomain, const std::string& ipVersion);
  // UDP, then TCP on the port UDP got; a port of 0 becomes the kernel's pick. False when
  // either could not be opened.
  bool CreateNoSecTransport(const std::string& ipVersion, const std::string& localIp, int& port);
  // False when the client transport of the association could not be opened.
  bool CreateIpSecTransport(const std::string& ipVersion);
  void CreateTlsTransport(const std::string& tlsDomain, const std::string& ipVersion);

  virtual int DeleteAllTransport(const std::string& serverAddress, unsigned int serverPort);
  int DeleteUnUsedTransport(const std::string& serverAddress, int oldClientPort, int serverPortA,
                            int serverPortB, int unused);
  int DeleteClientTcpTransport(const std::string& serverAddress, int clientPort, int serverPort);

  void Suspend();
  void Resume();

  TransType GetMode() const { return mMode; }
  ImsUserProfile* GetProfile() const { return mProfile; }
  const resip::SipTimer& GetSipTimer() const { return mSipTimer; }
  const std::list<resip::Transport*>& UdpTransports() const { return mUdpTransports; }
  const std::list<resip::Transport*>& TcpTransports() const { return mTcpTransports; }
  resip::Transport* ServerUdpTransport() const { return mServerUdp; }
  resip::Transport* ServerTcpTransport() const { return mServerTcp; }
  const std::map<int, resip::Transport*>& ClientUdpTransports() const { return mClientUdp; }
  resip::Transport* TlsTransport() const { return mTlsTransport; }
  int LocalClientPort() const { return mLocalClientPort; }
  // The unprotected transports' port: the profile's, or the kernel's pick for 0.
  int SelfPort() const { return mSelfPort; }
  int LocalServerPort() const { return mLocalServerPort; }

 private:
  void Configure(resip::Transport* transport, bool ipsec);
  // The settings of a new transport of `type` (and `more`), as a step run before the stack
  // thread has it; a transport of another type is left alone.
  SipStackInterface::Prepare Preparing(resip::TransportType type, bool ipsec,
                                       std::function<void(resip::Transport&)> more = {});
  void SetSuspended(bool on);
  void RemoveNoSecTransports();

  TransType mMode;
  ImsUserProfile* mProfile;
  std::map<std::string, std::string> mLocalAddrs;
  int mLocalClientPort = 0;
  int mLocalServerPort = 0;  // also the TLS port
  int mServerClientPort = 0;
  int mServerServerPort = 0;
  std::list<resip::Transport*> mUdpTransports;
  std::list<resip::Transport*> mTcpTransports;
  resip::Transport* mServerUdp = nullptr;
  resip::Transport* mServerTcp = nullptr;
  std::map<int, resip::Transport*> mClientUdp;
  resip::Transport* mTlsTransport = nullptr;
  resip::SipTimer mSipTimer;
  int mTcpMss = 0;
  int mMno = 0;
  int mNetId = 0;
  std::string mInterface;
  int mSelfPort = 0;
  int mSipDscp = 0;
};
