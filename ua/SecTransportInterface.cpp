/*
 * Opens, configures, suspends and removes the SIP transports of one profile, unprotected, over
 * IPsec or over TLS, according to the mode given at construction. The constructor takes addresses,
 * timers and socket settings from the profile; the IPsec or TLS ports have to be set before the
 * transports are created. Each transport is requested from the stack interface with a hook that
 * configures it before the stack thread sees it, and the returned pointer is filed under its mode.
 * The later calls work on those filed pointers, so a pointer has to leave its member when its
 * transport is removed.
 */
#include "ua/SecTransportInterface.h"

#include "resip/stack/Connection.h"
#include "resip/stack/ConnectionManager.h"
#include "resip/stack/TcpBaseTransport.h"
#include "resip/stack/TcpTransport.h"
#include "resip/stack/TlsBaseTransport.h"
#include "resip/stack/Transport.h"
#include "resip/stack/Tuple.h"
#include "runtime/Log.h"
#include "ua/ImsUserProfile.h"
#include "ua/SipStackInterface.h"

namespace {

// Only the exact text "ipv6" gives IPv6; an empty or differently spelled text counts as IPv4.
resip::IpVersion VersionOf(const std::string& text) {
  return text == "ipv6" ? resip::V6 : resip::V4;
}

// For these values of mMno the last timer argument is 0 instead of 80, so 100 Trying is sent
// without waiting.
bool ShortTimer100(int mno) { return mno == 16 || mno == 33 || mno == 34; }

resip::Tuple ServerTuple(const std::string& address, int port, resip::TransportType type,
                         const std::string& interfaceName) {
  resip::Tuple tuple(resip::Data(address), port, type);
  tuple.mInterface = resip::Data(interfaceName);
  return tuple;
}

}  // namespace

SecTransportInterface::SecTransportInterface(TransType mode, ImsUserProfile* profile)
    : mMode(mode), mProfile(profile) {
  // Without a profile nothing below is filled in, and the members keep their initial state.
  if (!profile) return;
  mLocalAddrs = profile->mLocalAddrByVersion;
  const bool shortT100 = ShortTimer100(static_cast<int>(profile->mMno));
  mSipTimer = resip::SipTimer(profile->mTimer1, profile->mTimer2, profile->mTimer4,
                              profile->mTimerA, profile->mTimerB, profile->mTimerC,
                              profile->mTimerD, profile->mTimerE, profile->mTimerF,
                              profile->mTimerG, profile->mTimerH, profile->mTimerI,
                              profile->mTimerJ, profile->mTimerK, profile->mTimerStale,
                              shortT100 ? 0u : 80u);  // 0: 100 Trying at once
  mTcpMss = profile->mMss;
  mMno = static_cast<int>(profile->mMno);
  mNetId = profile->mNetId;
  mInterface = profile->mInterface;
  mSelfPort = profile->mSelfPort;
  // The TOS byte of the profile, never the bare DSCP code point.
  mSipDscp = profile->mSipDscp;
}

SecTransportInterface::~SecTransportInterface() = default;

// Has to run before an IPsec CreateTransport, which reads the two local ports from these members.
void SecTransportInterface::SetPortForIPSec(int localClient, int localServer, int serverClient,
                                            int serverServer) {
  mLocalClientPort = localClient;
  mLocalServerPort = localServer;
  mServerClientPort = serverClient;
  mServerServerPort = serverServer;
}

// TLS uses the same member as the IPsec server port. Set it before CreateTransport, since
// CreateTlsTransport reads it when opening.
void SecTransportInterface::SetPortForTls(int port) { mLocalServerPort = port; }

// Reaches only the unprotected transports that are open now; one created later needs another call.
// They are already in the stack thread's hands, hence the store() on each.
void SecTransportInterface::SetDefaultServerPort(int port) {
  for (resip::Transport* t : mUdpTransports) t->mDefaultServerPort.store(port);
  for (resip::Transport* t : mTcpTransports) t->mDefaultServerPort.store(port);
}

void SecTransportInterface::Configure(resip::Transport* transport, bool ipsec) {
  transport->setSipTimer(mSipTimer);
  transport->setNetId(mNetId);
  transport->setInterfaceName(resip::Data(mInterface));
  transport->setIPSecEnabled(ipsec);
  // TLS transports leave here too: transport() gives TLS for them, although they are also built on
  // TCP. The segment size and the closing rules below are therefore for plain and IPsec TCP only.
  if (transport->transport() != resip::TCP) return;
  if (auto* tcp = dynamic_cast<resip::TcpBaseTransport*>(transport)) tcp->setTcpMss(mTcpMss);
  if (mMno == 8) {
    if (auto* tcp = dynamic_cast<resip::TcpTransport*>(transport)) tcp->mFailTransactionOnReset = true;
  }
  if (mMno == 1 || mMno == 44 || mMno == 54) transport->setGracefulClose(false);
}

// Builds the hook passed to AddTransPort. It captures `this`, so the object has to outlive the
// hook's run. `more` runs before Configure, so where both set the same thing Configure's value
// stands.
SipStackInterface::Prepare SecTransportInterface::Preparing(
    resip::TransportType type, bool ipsec, std::function<void(resip::Transport&)> more) {
  // Set before the stack thread has the transport: it reads them as soon as it does.
  return [this, type, ipsec, more = std::move(more)](resip::Transport& t) {
    // A transport of another type is left untouched. The creating methods make the same check on
    // the returned pointer and do not file such a transport.
    if (t.transport() != type) return;
    if (more) more(t);
    Configure(&t, ipsec);
  };
}

// Opens UDP and TCP for each local address, all on one port. Example: with IPv4 and IPv6 addresses
// and no port set, the first UDP socket picks 40000, and its TCP partner and both sockets of the
// other family must then open on 40000. If one cannot, all opened so far are removed and the next
// attempt starts again from port 0.
int SecTransportInterface::CreateTransport() {
  if (mMode != NO_SECURITY) return 0;
  // A port that is already set leaves nothing to pick, so there is no retry. The local copy is
  // needed because CreateNoSecTransport takes the port by reference; it changes it only when it is
  // 0.
  if (mSelfPort != 0 || mLocalAddrs.empty()) {
    int port = mSelfPort;
    for (const auto& entry : mLocalAddrs) CreateNoSecTransport(entry.first, entry.second, port);
    return 0;
  }
  // Contact and Via name one port for every transport: the first socket's pick is taken by
  // the others. A pick another socket holds for the other protocol or family is given up for
  // a new one.
  constexpr int kAttempts = 16;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int port = 0;
    bool complete = true;
    for (const auto& entry : mLocalAddrs) {
      if (!CreateNoSecTransport(entry.first, entry.second, port)) {
        complete = false;
        break;
      }
    }
    if (complete) {
      // Kept for later: a CreateTransport after DeleteAllTransport takes the fixed-port branch and
      // opens on this same port, as deletion does not clear it.
      mSelfPort = port;
      IMS_LOG(2, "%s: transports on the picked port %d", METHOD_NAME, port);
      return 0;
    }
    // The lists have to be empty before the next attempt, or they would mix transports of the
    // given-up port with those of the new one.
    RemoveNoSecTransports();
    // Not even a first port: another pick would fare no better.
    if (port == 0) break;
  }
  IMS_LOG(1, "%s: no port for every transport on %s", METHOD_NAME, mInterface.c_str());
  return -1;
}

void SecTransportInterface::RemoveNoSecTransports() {
  SipStackInterface* stack = SipStackInterface::GetInstance();
  for (resip::Transport* t : mUdpTransports) stack->RemoveTransPort(t);
  for (resip::Transport* t : mTcpTransports) stack->RemoveTransPort(t);
  mUdpTransports.clear();
  mTcpTransports.clear();
}

// The counterpart for the protected modes; in NO_SECURITY mode it does nothing and returns 0. The
// IP version is required, because one call serves one address family.
int SecTransportInterface::CreateTransport(const std::string& tlsDomain,
                                           const std::string& ipVersion) {
  if (mMode == NO_SECURITY) return 0;
  if (ipVersion.empty()) {
    IMS_LOG(1, "%s: no IP version", METHOD_NAME);
    return -1;
  }
  if (mMode == IPSEC) return CreateIpSecTransport(ipVersion) ? 0 : -1;
  CreateTlsTransport(tlsDomain, ipVersion);
  return 0;
}

// `port` goes in and out: 0 asks for a free port, and the number picked by the UDP socket is
// written back for the sockets that follow. True means both UDP and TCP are open. With a given
// port TCP is still tried after UDP failed, so a fixed port may end up with one protocol.
bool SecTransportInterface::CreateNoSecTransport(const std::string& ipVersion,
                                                 const std::string& localIp, int& port) {
  SipStackInterface* stack = SipStackInterface::GetInstance();
  const resip::IpVersion version = VersionOf(ipVersion);
  resip::Transport* udp = stack->AddTransPort(resip::UDP, port, version, localIp, mSipDscp,
                                              Preparing(resip::UDP, false));
  const bool udpOpen = udp && udp->transport() == resip::UDP;
  if (udpOpen) {
    mUdpTransports.push_back(udp);
    if (port == 0) port = udp->port();
  } else if (port == 0) {
    // UDP got no port at all, so there is no number TCP could share. The port stays 0, which tells
    // CreateTransport to stop trying.
    return false;
  }
  resip::Transport* tcp = stack->AddTransPort(resip::TCP, port, version, localIp, mSipDscp,
                                              Preparing(resip::TCP, false));
  const bool tcpOpen = tcp && tcp->transport() == resip::TCP;
  if (tcpOpen) mTcpTransports.push_back(tcp);
  return udpOpen && tcpOpen;
}

bool SecTransportInterface::CreateIpSecTransport(const std::string& ipVersion) {
  SipStackInterface* stack = SipStackInterface::GetInstance();
  const resip::IpVersion version = VersionOf(ipVersion);
  // Protected ports listen on the registration's own address only.
  const std::string key = version == resip::V6 ? "ipv6" : "ipv4";
  auto addr = mLocalAddrs.find(key);
  if (addr == mLocalAddrs.end() || addr->second.empty()) {
    IMS_LOG(1, "%s: no local %s address", METHOD_NAME, key.c_str());
    return false;
  }
  const std::string& localIp = addr->second;

  // The server pair is opened only while no client transport is filed. Example: the first call
  // with client port 6000 and server port 6001 opens UDP and TCP on 6001 and UDP on 6000; a later
  // call with client port 6002 adds just UDP on 6002 and keeps the pair on 6001.
  if (mClientUdp.empty()) {
    const int clientPort = mLocalClientPort;
    resip::Transport* udp = stack->AddTransPort(
        resip::UDP, mLocalServerPort, version, localIp, mSipDscp,
        Preparing(resip::UDP, true, [clientPort](resip::Transport& t) { t.setClientPort(clientPort); }));
    if (udp && udp->transport() == resip::UDP) mServerUdp = udp;
    resip::Transport* tcp = stack->AddTransPort(resip::TCP, mLocalServerPort, version, localIp,
                                                mSipDscp, Preparing(resip::TCP, true));
    if (tcp && tcp->transport() == resip::TCP) mServerTcp = tcp;
  }
  resip::Transport* client = stack->AddTransPort(resip::UDP, mLocalClientPort, version, localIp,
                                                 mSipDscp, Preparing(resip::UDP, true));
  if (!client || client->transport() != resip::UDP) {
    IMS_LOG(1, "%s: no client transport on %d", METHOD_NAME, mLocalClientPort);
    return false;
  }
  // Filed by local port, so that DeleteUnUsedTransport can remove an old client port while a newer
  // one stays in use.
  mClientUdp[mLocalClientPort] = client;
  return true;
}

void SecTransportInterface::CreateTlsTransport(const std::string& tlsDomain,
                                               const std::string& ipVersion) {
  const resip::Data domain(tlsDomain);
  resip::Transport* tls = SipStackInterface::GetInstance()->AddTransPort(
      resip::TLS, mLocalServerPort, VersionOf(ipVersion), 0,
      Preparing(resip::TLS, false, [domain](resip::Transport& t) {
        // The stack files a TLS transport under its domain when it takes it.
        if (auto* base = dynamic_cast<resip::TlsBaseTransport*>(&t)) base->setTlsDomain(domain);
      }));
  if (!tls || tls->transport() != resip::TLS) return;
  mTlsTransport = tls;
}

// Removes what the current mode has filed. For each protocol the transactions towards the server
// are reset first, then the transports go. Protocols with nothing filed are skipped, so a second
// call does nothing.
int SecTransportInterface::DeleteAllTransport(const std::string& serverAddress,
                                              unsigned int serverPort) {
  SipStackInterface* stack = SipStackInterface::GetInstance();
  const int port = static_cast<int>(serverPort);
  auto resetTowards = [&](resip::TransportType type) {
    resip::Tuple tuple = ServerTuple(serverAddress, port, type, mInterface);
    stack->ResetTransactionMap(tuple);
  };
  switch (mMode) {
    case TLS:
      if (mTlsTransport) {
        resetTowards(resip::TLS);
        stack->RemoveTransPort(mTlsTransport);
        mTlsTransport = nullptr;
      }
      break;
    case IPSEC:
      if (mServerUdp) {
        resetTowards(resip::UDP);
        stack->RemoveTransPort(mServerUdp);
        mServerUdp = nullptr;
      }
      if (mServerTcp) {
        resetTowards(resip::TCP);
        stack->RemoveTransPort(mServerTcp);
        mServerTcp = nullptr;
      }
      // No reset of their own: the one made for the UDP server transport above names the same
      // server address and port.
      for (auto& entry : mClientUdp) stack->RemoveTransPort(entry.second);
      mClientUdp.clear();
      break;
    case NO_SECURITY:
      if (!mUdpTransports.empty()) {
        resetTowards(resip::UDP);
        for (resip::Transport* t : mUdpTransports) stack->RemoveTransPort(t);
        mUdpTransports.clear();
      }
      if (!mTcpTransports.empty()) {
        resetTowards(resip::TCP);
        for (resip::Transport* t : mTcpTransports) stack->RemoveTransPort(t);
        mTcpTransports.clear();
      }
      break;
  }
  return 0;
}

// Retires one old client port after a newer one has taken over: its UDP transport goes, and so do
// the TCP connections to the two given server ports. The server transports themselves stay open.
int SecTransportInterface::DeleteUnUsedTransport(const std::string& serverAddress,
                                                 int oldClientPort, int serverPortA,
                                                 int serverPortB, int /*unused*/) {
  auto client = mClientUdp.find(oldClientPort);
  if (client != mClientUdp.end()) {
    SipStackInterface::GetInstance()->RemoveTransPort(client->second);
    mClientUdp.erase(client);
  }
  // The cast of a null mServerTcp gives null, so without an IPsec TCP transport the work ends
  // after the UDP part.
  auto* tcp = dynamic_cast<resip::TcpBaseTransport*>(mServerTcp);
  if (!tcp) return 0;
  resip::Tuple a = ServerTuple(serverAddress, serverPortA, resip::TCP, mInterface);
  // Only the first tuple names the local client port; the second is looked up by server address
  // and port without one.
  a.cport = oldClientPort;
  resip::Tuple b = ServerTuple(serverAddress, serverPortB, resip::TCP, mInterface);
  // The connection table is the stack thread's: the look-ups and deletions run there.
  tcp->runOnStackThread([&a, &b](resip::ConnectionManager& manager) {
    if (resip::Connection* c = manager.findConnection(a)) delete c;
    if (resip::Connection* c = manager.findConnection(b)) delete c;
  });
  return 0;
}

// Resets the TCP connection between this client port and the server port, leaving the transports
// in place. Both the IPsec and the unprotected transports are asked; those of a mode not in use
// are null or an empty list, so asking them costs nothing.
int SecTransportInterface::DeleteClientTcpTransport(const std::string& serverAddress,
                                                    int clientPort, int serverPort) {
  resip::Tuple tuple = ServerTuple(serverAddress, serverPort, resip::TCP, mInterface);
  tuple.cport = clientPort;
  if (auto* tcp = dynamic_cast<resip::TcpBaseTransport*>(mServerTcp)) {
    if (tcp->resetConnection(tuple, true)) {
      IMS_LOG(2, "%s: TCP(IPSEC) socket Reset for SIP.", METHOD_NAME);
    }
  }
  for (resip::Transport* t : mTcpTransports) {
    auto* plain = dynamic_cast<resip::TcpBaseTransport*>(t);
    if (plain && plain->resetConnection(tuple, false)) {
      IMS_LOG(2, "%s: TCP(NON-IPSEC) Socket Reset flag for SIP.", METHOD_NAME);
    }
  }
  return 0;
}

// Walks the transports of all modes without looking at mMode: what the mode does not use is null
// or empty, and the null check skips it. A new member holding transports has to be added here, or
// it would keep running through a suspend.
void SecTransportInterface::SetSuspended(bool on) {
  auto apply = [on](resip::Transport* t) {
    if (!t) return;
    if (on) {
      t->suspend();
    } else {
      t->resume();
    }
  };
  for (resip::Transport* t : mUdpTransports) apply(t);
  for (resip::Transport* t : mTcpTransports) apply(t);
  apply(mServerUdp);
  apply(mServerTcp);
  for (auto& entry : mClientUdp) apply(entry.second);
  apply(mTlsTransport);
}

void SecTransportInterface::Suspend() { SetSuspended(true); }

void SecTransportInterface::Resume() { SetSuspended(false); }
