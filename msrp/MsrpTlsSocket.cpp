/*
 * Runs a TLS session over the TCP descriptor of the base class and takes a peer only when its
 * certificate hashes to the fingerprint set beforehand. Connect and Accept let MsrpSocket obtain
 * the connection, then pass through StartTls, Handshake and verifySuppliedFingerPrint; a failure
 * there closes the connection and frees the session. Send and Recv call OpenSSL under mSslLock and
 * release it before polling the descriptor, so a waiting reader does not hold up a writer.
 * setFingerprint has to come before Connect or Accept, because the check happens inside them.
 */
#include "msrp/MsrpTlsSocket.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "runtime/Log.h"
#include "ua/SslContext.h"

namespace msrp {

namespace {

// A socket BIO of our own: sends with MSG_NOSIGNAL (the host owns its signals) and never
// blocks, so every wait for the descriptor happens outside the TLS lock.
struct BioState {
  // Copied when the BIO is made. A later change of the socket's descriptor does not reach it, so
  // StartTls makes a new BIO for each connection.
  int fd;
  bool eof;
};

// The retry flag is what SSL_get_error turns into SSL_ERROR_WANT_WRITE, on which Send and
// Handshake poll and try again. Without it a full send buffer would look like a broken connection.
int BioWrite(BIO* bio, const char* data, int length) {
  auto* state = static_cast<BioState*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  ssize_t n = send(state->fd, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
    BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

int BioRead(BIO* bio, char* data, int length) {
  auto* state = static_cast<BioState*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  ssize_t n = recv(state->fd, data, static_cast<size_t>(length), MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
    BIO_set_retry_read(bio);
  // The end of the stream gets no retry flag: waiting for more bytes would be pointless. OpenSSL
  // asks for the mark through BIO_CTRL_EOF to tell an end from a failed read.
  if (n == 0) state->eof = true;
  return static_cast<int>(n);
}

int BioPuts(BIO* bio, const char* text) { return BioWrite(bio, text, int(std::strlen(text))); }

long BioCtrl(BIO* bio, int cmd, long, void* ptr) {
  auto* state = static_cast<BioState*>(BIO_get_data(bio));
  switch (cmd) {
    // Nothing is buffered here, but the handshake flushes its BIO and takes a result of 0 or less
    // as a failure, so the answer has to be 1.
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
      return 1;
    case BIO_CTRL_EOF:
      return state && state->eof ? 1 : 0;
    case BIO_C_GET_FD:
      if (!state) return -1;
      if (ptr) *static_cast<int*>(ptr) = state->fd;
      return state->fd;
    default:
      return 0;
  }
}

// A new BIO has no state and counts as uninitialised, which makes OpenSSL refuse reads and writes
// on it until NewSocketBio has attached a descriptor.
int BioCreate(BIO* bio) {
  BIO_set_data(bio, nullptr);
  BIO_set_init(bio, 0);
  return 1;
}

// The descriptor belongs to the socket: the BIO never closes it.
int BioDestroy(BIO* bio) {
  delete static_cast<BioState*>(BIO_get_data(bio));
  BIO_set_data(bio, nullptr);
  return 1;
}

// Built on first use and shared by all sockets; the static initialiser runs once even when several
// threads arrive together. A null result makes NewSocketBio return null as well.
BIO_METHOD* SocketMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "msrp socket");
    if (!m) return m;
    BIO_meth_set_write(m, BioWrite);
    BIO_meth_set_read(m, BioRead);
    BIO_meth_set_puts(m, BioPuts);
    BIO_meth_set_ctrl(m, BioCtrl);
    BIO_meth_set_create(m, BioCreate);
    BIO_meth_set_destroy(m, BioDestroy);
    return m;
  }();
  return method;
}

BIO* NewSocketBio(int fd) {
  BIO_METHOD* method = SocketMethod();
  if (!method || fd < 0) return nullptr;
  BIO* bio = BIO_new(method);
  if (!bio) return nullptr;
  // The BIO owns this state and BioDestroy deletes it. The caller owns the BIO until SSL_set_bio
  // hands it to the session.
  BIO_set_data(bio, new BioState{fd, false});
  BIO_set_init(bio, 1);
  return bio;
}

// Every queued OpenSSL error, its text in a buffer of this call.
void LogSslErrors(const char* method, bool handshake) {
  // Logging may change errno, so the value at entry is used in each message and put back at the
  // end.
  const int savedErrno = errno;
  unsigned long code;
  // ERR_get_error removes the entry it returns, so the loop also empties this thread's queue.
  while ((code = ERR_get_error()) != 0) {
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    if (handshake)
      IMS_LOG(1, "%s: SSL protocol error %d;  sslError %li; errno %d - %s", method, 1,
              static_cast<long>(code), savedErrno, text);
    else
      IMS_LOG(1, "%s: SSL protocol error %d ssl_error %li; errno %d - %s", method, 1,
              static_cast<long>(code), savedErrno, text);
  }
  errno = savedErrno;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only for characters that IsHex accepts: 'F' gives 70 - 65 + 10 = 15.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// "AB:CD:..." of exactly `size` pairs; false for anything else.
bool ParseHexPairs(const std::string& hex, size_t size, std::vector<unsigned char>* out) {
  // Every pair but the last is followed by a colon, so 20 bytes take 20 * 3 - 1 = 59 characters.
  // Testing this first keeps all the indexes below in range.
  if (hex.size() != size * 3 - 1) return false;
  out->clear();
  for (size_t i = 0; i < size; ++i) {
    const size_t at = i * 3;
    if (!IsHex(hex[at]) || !IsHex(hex[at + 1])) return false;
    if (i + 1 < size && hex[at + 2] != ':') return false;
    out->push_back(static_cast<unsigned char>(HexValue(hex[at]) * 16 + HexValue(hex[at + 1])));
  }
  return true;
}

}  // namespace

MsrpTlsSocket::MsrpTlsSocket(const std::string& host, const std::string& interfaceName,
                             SslContext* context)
    : MsrpSocket(host, interfaceName), mContext(context) {
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
}

MsrpTlsSocket::~MsrpTlsSocket() { FreeSsl(); }

// SSL_free also frees the BIO attached to the session and accepts null. The mutex is not
// recursive, so no caller may hold mSslLock.
void MsrpTlsSocket::FreeSsl() {
  std::lock_guard<std::mutex> guard(mSslLock);
  SSL_free(mSsl);
  mSsl = nullptr;
}

// Expected as a digest name, blanks and colon-separated hex pairs. It is stored unchecked; a
// malformed value shows up when the peer is verified.
void MsrpTlsSocket::setFingerprint(std::string fingerprint) { mFingerprint = fingerprint; }

std::string MsrpTlsSocket::getFingerprint() { return mFingerprint; }

int MsrpTlsSocket::WaitReady(short events, int timeoutSeconds, bool retryInterrupt) {
  const int timeoutMs = timeoutSeconds >= 1 ? timeoutSeconds * 1000 : -1;
  for (;;) {
    pollfd p{};
    // Read again on every pass, since another thread may have changed the descriptor.
    p.fd = CurrentFd();
    p.events = events;
    int rc = poll(&p, 1, timeoutMs);
    // Also reached on POLLERR or POLLHUP: the OpenSSL call that the caller repeats then reports
    // the actual failure.
    if (rc > 0) return 1;
    if (rc == 0) return 0;
    // Recv passes false for retryInterrupt, so that a signal reaches its caller as EINTR; the
    // other callers go on waiting unless Interrupt was called.
    if (errno == EINTR && retryInterrupt && !IsInterrupted()) continue;
    return -1;
  }
}

int MsrpTlsSocket::Connect(const std::string& host, int port) {
  if (MsrpSocket::Connect(host, port) != 0) return -1;
  // On failure the caller is left with neither a connection nor a session, and a later Send or
  // Recv fails with ENOTCONN.
  if (StartTls(true) != 0) {
    MsrpSocket::Close(false);
    FreeSsl();
    return -1;
  }
  return 0;
}

// Bytes OpenSSL has already decrypted no longer show up when the descriptor is polled, so they
// have to be asked for separately.
bool MsrpTlsSocket::HasPending() {
  std::lock_guard<std::mutex> guard(mSslLock);
  return mSsl && SSL_pending(mSsl) > 0;
}

void MsrpTlsSocket::DropPeer() {
  // The next peer starts a session of its own.
  FreeSsl();
  MsrpSocket::DropPeer();
}

int MsrpTlsSocket::Accept(__kernel_sockaddr_storage* peer) {
  if (MsrpSocket::Accept(peer) != 0) return -1;
  if (StartTls(false) != 0) {
    MsrpSocket::Close(false);
    FreeSsl();
    return -1;
  }
  return 0;
}

int MsrpTlsSocket::StartTls(bool client) {
  BIO* bio = NewSocketBio(mFd);
  if (!bio) {
    IMS_LOG(1, "%s: BIO_new_socket failed", METHOD_NAME);
    return -1;
  }
  {
    std::lock_guard<std::mutex> guard(mSslLock);
    // A session still present is kept and only gets the new BIO. DropPeer and the failure paths of
    // Connect and Accept free it, so the next peer starts with a new one.
    if (!mSsl) {
      SSL_CTX* ctx = mContext ? mContext->GetSslCtx() : nullptr;
      mSsl = ctx ? SSL_new(ctx) : nullptr;
    }
    if (!mSsl) {
      IMS_LOG(1, "%s: SSL_new failed", METHOD_NAME);
      // The session does not own the BIO yet, so it is freed here; after SSL_set_bio, SSL_free
      // does that.
      BIO_free(bio);
      return -1;
    }
    // With the same BIO for both directions SSL_set_bio takes over a single reference, so one
    // BIO_new is enough.
    SSL_set_bio(mSsl, bio, bio);
  }
  if (Handshake(client) != 0) return -1;
  int rc = verifySuppliedFingerPrint(mSsl);
  if (rc != 0) {
    IMS_LOG(1, "%s: verifySuppliedFingerPrint = : %d", METHOD_NAME, rc);
    return -1;
  }
  return 0;
}

int MsrpTlsSocket::Handshake(bool client) {
  for (;;) {
    int rc;
    int error;
    int savedErrno;
    {
      std::lock_guard<std::mutex> guard(mSslLock);
      // SSL_get_error also looks at this thread's error queue; an old entry would turn a mere
      // want-read into a protocol error.
      ERR_clear_error();
      rc = client ? SSL_connect(mSsl) : SSL_accept(mSsl);
      error = SSL_get_error(mSsl, rc);
      savedErrno = errno;
    }
    if (rc == 1) return 0;
    if ((error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) && !IsInterrupted()) {
      // Either role both reads and writes during a handshake, so the direction and its timeout
      // follow the error, not the client flag.
      const bool read = error == SSL_ERROR_WANT_READ;
      int ready = WaitReady(read ? POLLIN : POLLOUT,
                            read ? mConfig.mReceiveTimeout : mConfig.mSendTimeout, true);
      if (ready == 1) continue;
      // A poll that times out leaves errno alone, so the log gets ETIMEDOUT instead of an
      // unrelated value.
      savedErrno = ready == 0 ? ETIMEDOUT : errno;
    }
    IMS_LOG(1, "%s: errono = %d SSL error = %d", METHOD_NAME, savedErrno, error);
    if (error == SSL_ERROR_SSL)
      LogSslErrors(METHOD_NAME, true);
    ERR_clear_error();
    return -1;
  }
}

const EVP_MD* MsrpTlsSocket::getDigestMethodByName(std::string name) {
  // MD5 and MD4 are broken: a fingerprint naming them authenticates nothing (RFC 8122 5).
  static const struct {
    const char* name;
    const EVP_MD* (*digest)();
  } kDigests[] = {
      {"sha-1", EVP_sha1}, {"sha-224", EVP_sha224}, {"sha-256", EVP_sha256}, {"sha-512", EVP_sha512}};
  // The whole name has to match: "SHA-256" finds its entry, "sha256" gives null.
  for (const auto& entry : kDigests)
    if (strcasecmp(name.c_str(), entry.name) == 0) return entry.digest();
  IMS_LOG(1, "%s: Unknown algo [%s]", METHOD_NAME, name.c_str());
  return nullptr;
}

int MsrpTlsSocket::verifySuppliedFingerPrint(SSL* ssl) {
  if (!ssl) return -1;
  long verify = SSL_get_verify_result(ssl);
  IMS_LOG(2, "%s: CA verification: %s", METHOD_NAME, X509_verify_cert_error_string(verify));
  // The fingerprint is compared even when the chain verifies: a certificate some authority
  // signed is not the one this session's SDP named.
  X509* cert = SSL_get1_peer_certificate(ssl);
  // A TLS server receives a certificate only if it asked for one, so for an accepted peer this
  // depends on the settings of the SslContext.
  if (!cert) {
    IMS_LOG(1, "%s: PEER did not provide certificate fail", METHOD_NAME);
    return -1;
  }
  int result = -1;
  // The loop runs once: each break leads to X509_free below with result still -1, and only a match
  // sets it to 0.
  do {
    const std::string blanks = " \t";
    size_t nameStart = mFingerprint.find_first_not_of(blanks);
    if (nameStart == std::string::npos) {
      IMS_LOG(1, "%s: no fingerprint to match the peer against", METHOD_NAME);
      break;
    }
    // For "sha-1 AB:CD" nameStart is 0, nameEnd 5, hexStart 6 and hexEnd 10, so the name is
    // "sha-1" and the hex text has 10 + 1 - 6 = 5 characters. That is short of the 59 SHA-1 needs
    // and is refused. Without a blank after the name, hexStart is npos and the value is refused
    // too.
    size_t nameEnd = mFingerprint.find_first_of(blanks, nameStart);
    size_t hexStart =
        nameEnd == std::string::npos ? nameEnd : mFingerprint.find_first_not_of(blanks, nameEnd);
    size_t hexEnd = mFingerprint.find_last_not_of(blanks);
    std::string name = mFingerprint.substr(nameStart, nameEnd - nameStart);
    const EVP_MD* md = getDigestMethodByName(name);
    if (!md) {
      IMS_LOG(1, "%s: Invalid DigestAlgo", METHOD_NAME);
      break;
    }
    const int size = EVP_MD_get_size(md);
    std::vector<unsigned char> expected;
    if (hexStart == std::string::npos || size <= 0 ||
        !ParseHexPairs(mFingerprint.substr(hexStart, hexEnd + 1 - hexStart),
                       static_cast<size_t>(size), &expected)) {
      IMS_LOG(1, "%s: malformed fingerprint for %s", METHOD_NAME, name.c_str());
      break;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(cert, md, digest, &length) != 1 || length != static_cast<unsigned>(size)) {
      IMS_LOG(1, "%s: X509_digest failed", METHOD_NAME);
      break;
    }
    if (CRYPTO_memcmp(digest, expected.data(), length) == 0) {
      IMS_LOG(2, "%s: Fingerprint matched!", METHOD_NAME);
      result = 0;
    } else {
      IMS_LOG(1, "%s: Fingerprint match failed!", METHOD_NAME);
    }
  } while (false);
  X509_free(cert);
  return result;
}

int MsrpTlsSocket::Send(char* buffer, int length, int) {
  // An empty write succeeds without touching the session, even when there is none.
  if (length < 1) return 0;
  int written = 0;
  while (written < length) {
    int rc;
    int error;
    int savedErrno;
    {
      std::lock_guard<std::mutex> guard(mSslLock);
      // Also while the next peer of a passive socket is still in its handshake.
      if (!mSsl || !SSL_is_init_finished(mSsl)) {
        errno = ENOTCONN;
        return -1;
      }
      ERR_clear_error();
      // After a want-read or want-write OpenSSL expects the same buffer and length again; written
      // changes only on success, so the repeated call matches.
      rc = SSL_write(mSsl, buffer + written, length - written);
      error = SSL_get_error(mSsl, rc);
      savedErrno = errno;
    }
    if (rc > 0) {
      written += rc;
      continue;
    }
    if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) {
      const bool read = error == SSL_ERROR_WANT_READ;
      int ready = WaitReady(read ? POLLIN : POLLOUT, mConfig.mSendTimeout, true);
      if (ready == 1) continue;
      IMS_LOG(1, "%s: %s", METHOD_NAME, read ? "SSL want read" : "SSL want write");
      // A timeout looks like that of a plain socket with SO_SNDTIMEO. The result is -1 even when
      // earlier records have gone out: the partial count is not reported.
      errno = ready == 0 ? EAGAIN : errno;
      return -1;
    }
    if (error == SSL_ERROR_SSL) {
      LogSslErrors(METHOD_NAME, false);
    } else if (error == SSL_ERROR_SYSCALL) {
      IMS_LOG(1, "%s: SSL error syscall %d(%s)", METHOD_NAME, savedErrno, strerror(savedErrno));
    }
    ERR_clear_error();
    // OpenSSL can fail without a system error; EPIPE then keeps the caller from reading an errno
    // of 0.
    errno = savedErrno != 0 ? savedErrno : EPIPE;
    return -1;
  }
  return written;
}

int MsrpTlsSocket::Recv(char* buffer, int length, int) {
  for (;;) {
    int rc;
    int error;
    int savedErrno;
    bool eof = false;
    {
      std::lock_guard<std::mutex> guard(mSslLock);
      if (!mSsl) {
        errno = ENOTCONN;
        return -1;
      }
      ERR_clear_error();
      rc = SSL_read(mSsl, buffer, length);
      error = SSL_get_error(mSsl, rc);
      savedErrno = errno;
      // OpenSSL 3 reports a stream that ends without close-notify as a protocol error with this
      // reason. Peeking leaves the entry in the queue for LogSslErrors if it turns out to be
      // another one.
      if (error == SSL_ERROR_SSL &&
          ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
        eof = true;
    }
    if (rc > 0) return rc;
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      // The lock is free during this wait, so another thread can send while this one waits for
      // data.
      int ready = WaitReady(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT,
                            mConfig.mReceiveTimeout, false);
      if (ready == 1) continue;
      // As a plain socket with SO_RCVTIMEO would: EAGAIN after the timeout, EINTR as it came.
      if (ready == 0) errno = EAGAIN;
      return -1;
    }
    // The peer's close-notify, or its end of the stream without one.
    if (error == SSL_ERROR_ZERO_RETURN || eof || (error == SSL_ERROR_SYSCALL && rc == 0)) {
      ERR_clear_error();
      return 0;
    }
    if (error == SSL_ERROR_SSL) {
      LogSslErrors(METHOD_NAME, false);
      savedErrno = EPROTO;
    } else if (error == SSL_ERROR_SYSCALL) {
      IMS_LOG(1, "%s: SSL error syscall %d(%s)", METHOD_NAME, savedErrno, strerror(savedErrno));
    }
    ERR_clear_error();
    // A broken session must end the receive loop, never look like a timeout.
    if (savedErrno == 0 || savedErrno == EAGAIN || savedErrno == EINTR || savedErrno == ENOBUFS)
      savedErrno = EPROTO;
    // ECONNRESET, for example, passes through unchanged, while 0 or a leftover EAGAIN has become
    // EPROTO.
    errno = savedErrno;
    return -1;
  }
}

int MsrpTlsSocket::Shutdown(bool graceful) {
  if (graceful) {
    // The lock covers only the close-notify, which has to go out before the base class ends the
    // sending direction. The BIO never blocks, so a full send buffer cannot hold this up.
    std::lock_guard<std::mutex> guard(mSslLock);
    // One close-notify; the peer's answer is not awaited.
    if (mSsl && SSL_is_init_finished(mSsl)) SSL_shutdown(mSsl);
    ERR_clear_error();
  }
  return MsrpSocket::Shutdown(graceful);
}

int MsrpTlsSocket::Close(bool graceful) {
  IMS_LOG(2, "%s: fd = %d", METHOD_NAME, mFd);
  if (graceful) {
    std::lock_guard<std::mutex> guard(mSslLock);
    // SSL_shutdown during a handshake is an error, hence the test. It comes before the base Close
    // because the alert still needs the open descriptor.
    if (mSsl && SSL_is_init_finished(mSsl)) SSL_shutdown(mSsl);
    ERR_clear_error();
  }
  return MsrpSocket::Close(graceful);
}

}  // namespace msrp
