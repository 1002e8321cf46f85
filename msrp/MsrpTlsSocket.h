#pragma once
// MSRP over TLS: the TCP socket with a TLS session on it. The peer is authenticated by the
// certificate fingerprint its SDP announced (RFC 4975 14, RFC 8122).
#include <openssl/ssl.h>

#include <mutex>
#include <string>

#include "msrp/MsrpSocket.h"

class SslContext;

namespace msrp {

class MsrpTlsSocket : public MsrpSocket {
 public:
  MsrpTlsSocket(const std::string& host, const std::string& interfaceName, SslContext* context);
  ~MsrpTlsSocket() override;

  int Accept(__kernel_sockaddr_storage* peer) override;
  void DropPeer() override;
  int Connect(const std::string& host, int port) override;
  // Writes all bytes (TLS may take them a record at a time); the count or -1.
  int Send(char* buffer, int length, int flags) override;
  // A count, 0 when the peer closed, or -1 with errno (EAGAIN after the receive timeout).
  int Recv(char* buffer, int length, int flags) override;
  int Close(bool graceful) override;
  int Shutdown(bool graceful) override;
  void setFingerprint(std::string fingerprint) override;
  std::string getFingerprint();

  // 0 when the peer's certificate matches the expected fingerprint, else -1.
  int verifySuppliedFingerPrint(SSL* ssl);
  // Null for a name outside sha-1, sha-224, sha-256, sha-512 (letter case ignored).
  static const EVP_MD* getDigestMethodByName(std::string name);

 private:
  bool HasPending() override;
  int StartTls(bool client);
  int Handshake(bool client);
  void FreeSsl();
  // Waits outside the TLS lock until the descriptor is ready: 1, 0 after the timeout
  // (seconds, none when below 1), -1 on error with errno set.
  int WaitReady(short events, int timeoutSeconds, bool retryInterrupt);

  SslContext* mContext;  // not owned
  SSL* mSsl = nullptr;
  std::string mFingerprint;
  // Held around every OpenSSL call on mSsl; never while waiting for the descriptor.
  std::mutex mSslLock;
};

}  // namespace msrp
