#pragma once
// The TCP socket of one MSRP connection, with the system's socket options.
#include <linux/socket.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include "msrp/MsrpSocketConfig.h"

namespace msrp {

class MsrpSocket {
 public:
  // SO_MARK carries the Android network id in its low 16 bits plus the explicitly-selected
  // bit and the system permission bits.
  static constexpr int NETID_MARK_BASE = 0xD0000;
  static constexpr int LISTEN_BACKLOG = 5;
  static constexpr int MAX_REFUSED_RETRIES = 5;
  // Between refused connects, so that the retries span a listener's start.
  static constexpr int REFUSED_RETRY_DELAY_MS = 200;

  // Creates the descriptor in the family of host, bound to the interface when one is named.
  MsrpSocket(const std::string& host, const std::string& interfaceName);
  virtual ~MsrpSocket();
  MsrpSocket(const MsrpSocket&) = delete;
  MsrpSocket& operator=(const MsrpSocket&) = delete;

  // The next peer of the listening socket (at the first call this socket's own descriptor,
  // which stays listening until StopListening), within the receive timeout counted from the
  // first call.
  virtual int Accept(__kernel_sockaddr_storage* peer);
  virtual int Connect(const std::string& host, int port);
  virtual int Send(char* buffer, int length, int flags);
  virtual int Recv(char* buffer, int length, int flags);
  virtual int Close(bool graceful);
  virtual void setFingerprint(std::string fingerprint);
  // Ends both directions (after a TLS close-notify when graceful) but keeps the descriptor,
  // so a thread still reading sees the end and no other socket can take its number.
  virtual int Shutdown(bool graceful);

  // The peer just accepted is dropped; the listener stays for the next Accept. TLS ends its
  // session too.
  virtual void DropPeer();
  // The listener kept since the first Accept is closed: the accepted peer is the one.
  void StopListening();
  // Before the accepted peer has said anything: 1 once it has sent something (or closed or
  // failed: Recv tells), 0 when it should give way, because another peer is waiting once
  // the grace has passed or the wait for the peer is over; -1 on a poll error.
  int WaitForPeerBytes(int graceMs);

  int Create(const std::string& host);
  // 1 for IPv6, 0 for IPv4, -1 when the host gives neither; fills the matching address.
  static int GetIpVersion(const char* host, sockaddr_in* v4, sockaddr_in6* v6);
  // On the socket that has held the port since it was handed out, when there is one.
  int Bind(const char* host, int port);
  int Listen();
  // From now on Accept takes a connection only from this address; one from elsewhere is
  // closed at once and the wait goes on (within the receive timeout, as a whole).
  void AcceptOnlyFrom(const std::string& host);
  // 0 when the peer's address equals the expected one (same family), else non-zero.
  static int CompareAddresses(const std::string& expected, __kernel_sockaddr_storage* peer);
  void Configure(const MsrpSocketConfig& config);
  // Wakes a connect or accept in progress on another thread and makes it fail.
  void Interrupt();

  int GetFd() const { return mFd; }
  const MsrpSocketConfig& GetConfig() const { return mConfig; }

 protected:
  bool IsInterrupted() const { return mInterrupted.load(); }
  // The descriptor as a thread that did not make it reads it: a passive socket changes it
  // while a sender may write.
  int CurrentFd();

  // Bytes already read from the peer and not yet returned by Recv (TLS).
  virtual bool HasPending() { return false; }

  int mFd = -1;
  std::string mInterfaceName;
  MsrpSocketConfig mConfig;

 private:
  // Takes the port's held socket in place of this one's descriptor, with this one's options.
  bool AdoptHeldSocket(int port, int version);
  // A fresh descriptor, unbound, with this one's options, in place of the current one.
  int Recreate(const std::string& host);

  // Held while the descriptor changes and by Interrupt, which may come from another thread.
  std::mutex mFdLock;
  std::atomic<bool> mInterrupted{false};
  // Accept keeps the listening descriptor here, so that a peer taken and dropped again (one
  // of another session) does not cost the session its own, and the whole wait for the peer
  // ends at one time.
  int mListenFd = -1;
  std::chrono::steady_clock::time_point mAcceptUntil;
  bool mCheckPeer = false;
  std::string mExpectedPeer;
};

}  // namespace msrp
