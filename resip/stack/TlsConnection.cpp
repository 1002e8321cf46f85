/*
 * Runs a TLS session over a connected socket, as client or server, through OpenSSL. The
 * constructor prepares the session and its peer checks; the handshake starts later, when read(),
 * write() or transportWrite() drives checkState(), and ends in Up or Broken. On success the
 * certificate's names are collected, and a client compares them with the expected name before
 * application data passes. The steps share mTlsState, mBio and mHandshakeWantsRead: a null mBio
 * marks a session no longer to be used, and the flag tells a handshake waiting for the peer from
 * one waiting to send.
 */
#include "resip/stack/TlsConnection.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <sys/socket.h>

#include <cerrno>
#include <mutex>

#include "resip/stack/TlsBaseTransport.h"
#include "resip/stack/TransportFailure.h"
#include "rutil/DnsUtil.h"
#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip
{

namespace
{

// The static takes one index for the whole process on the first call. The constructor stores the
// connection under it and fromStoreContext() looks it up there, so both must get the index here.
int connectionIndex()
{
   static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
   return index;
}

// Names from a peer certificate are kept in memory only, and only in a plain host-name
// form.
bool isPlainHostName(const Data& name)
{
   // For example, "sip.example.org" passes, while "*.example.org" fails on the star,
   // "sip:example.org" on the colon, "a..b" on the double dot, and an empty name at once.
   if (name.empty() || name.find("..") != Data::npos)
   {
      return false;
   }
   for (size_t i = 0; i < name.size(); ++i)
   {
      const char c = name[i];
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '-'))
      {
         return false;
      }
   }
   return true;
}

// The socket BIO of the library writes with write(), which raises SIGPIPE on a reset
// connection; this one writes with send(MSG_NOSIGNAL) and keeps the rest of the socket BIO.
int noSignalWrite(BIO* b, const char* data, int len)
{
   const ssize_t n = ::send(BIO_get_fd(b, nullptr), data, static_cast<size_t>(len), MSG_NOSIGNAL);
   // Flags from an earlier call are cleared first, then set again only for a passing errno such as
   // EAGAIN. SSL_get_error() relies on them: with the flag the session reports
   // SSL_ERROR_WANT_WRITE and can try later, without it the failure counts as a hard socket error.
   BIO_clear_retry_flags(b);
   if (n < 0 && BIO_sock_should_retry(-1))
   {
      BIO_set_retry_write(b);
   }
   return static_cast<int>(n);
}

const BIO_METHOD* noSignalSocketMethod()
{
   // Built once, on first use, and kept for the life of the process, because the BIOs made from it
   // go on pointing to it. If BIO_meth_new() fails, the null is kept too, and newSocketBio() uses
   // the library's own socket BIO from then on.
   static BIO_METHOD* method = [] {
      const BIO_METHOD* base = BIO_s_socket();
      BIO_METHOD* m = BIO_meth_new(BIO_TYPE_SOCKET, "socket without SIGPIPE");
      if (m)
      {
         BIO_meth_set_write(m, &noSignalWrite);
         BIO_meth_set_read(m, BIO_meth_get_read(base));
         BIO_meth_set_puts(m, BIO_meth_get_puts(base));
         BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(base));
         BIO_meth_set_create(m, BIO_meth_get_create(base));
         BIO_meth_set_destroy(m, BIO_meth_get_destroy(base));
      }
      return m;
   }();
   return method;
}

BIO* newSocketBio(int fd)
{
   const BIO_METHOD* method = noSignalSocketMethod();
   if (method == nullptr)
   {
      return BIO_new_socket(fd, BIO_NOCLOSE);
   }
   BIO* b = BIO_new(method);
   if (b)
   {
      // With BIO_NOCLOSE the descriptor stays open when the BIO is freed, so closing it is not the
      // session's task.
      BIO_set_fd(b, fd, BIO_NOCLOSE);
   }
   return b;
}

bool isIpAddress(const Data& text)
{
   in6_addr a6;
   in_addr a4;
   return inet_pton(AF_INET, text.c_str(), &a4) == 1 ||
          inet_pton(AF_INET6, text.c_str(), &a6) == 1;
}

}  // namespace

// Prepares the session without sending anything. The destructor does not run when a constructor
// throws, so anything acquired before a throw must be released first, as mSsl is when no BIO can
// be made.
TlsConnection::TlsConnection(Transport* transport, const Tuple& who, int fd,
                             Security* security, bool server, Data domain,
                             SecurityTypes::SSLType sslType, Compression& compression)
   : Connection(transport, who, fd, compression),
     mServer(server),
     mSecurity(security),
     mSslType(sslType),
     mDomain(domain)
{
   DebugLog(<< "Creating TLS connection for domain " << mDomain << " " << who << " on " << fd);
   if (mServer)
   {
      DebugLog(<< "Trying to form TLS connection - acting as server");
      if (mDomain.empty())
      {
         ErrLog(<< "Tranport was not created with a server domain so can not act as server");
         throw BaseSecurity::Exception("Trying to act as server but no domain specified",
                                       __FILE__, __LINE__);
      }
   }
   else
   {
      DebugLog(<< "Trying to form TLS connection - acting as client");
   }

   TlsBaseTransport* tlsTransport = dynamic_cast<TlsBaseTransport*>(transport);
   if (tlsTransport == nullptr || tlsTransport->getCtx() == nullptr)
   {
      throw BaseSecurity::Exception("TLS connection needs a TLS transport with a context",
                                    __FILE__, __LINE__);
   }
   // The session takes its own reference to the context, so it stays usable even if the transport
   // releases its domain context earlier.
   mSsl = SSL_new(tlsTransport->getCtx());
   if (mSsl == nullptr)
   {
      ERR_clear_error();
      throw BaseSecurity::Exception("SSL_new failed", __FILE__, __LINE__);
   }
   // OpenSSL hands verifyCallback() only a store context; this entry is its way back to the
   // connection.
   SSL_set_ex_data(mSsl, connectionIndex(), this);

   if (mServer)
   {
      // Mandatory ends the handshake when the client sends no certificate. Optional asks for one
      // and goes on without it, but a certificate that is sent still has to verify. None does not
      // ask at all.
      switch (tlsTransport->clientVerificationMode())
      {
         case SecurityTypes::Mandatory:
            DebugLog(<< "Mandatory client certificate mode");
            SSL_set_verify(mSsl, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
            break;
         case SecurityTypes::Optional:
            DebugLog(<< "Optional client certificate mode");
            SSL_set_verify(mSsl, SSL_VERIFY_PEER, nullptr);
            break;
         case SecurityTypes::None:
         default:
            DebugLog(<< "Not expecting client certificate");
            SSL_set_verify(mSsl, SSL_VERIFY_NONE, nullptr);
            break;
      }
   }
   else
   {
      // The library checks the chain and the host name; the host's callback only gets a
      // say on what the library refused.
      mExpectedName = who.getTargetDomain();
      if (mExpectedName.empty())
      {
         mExpectedName = mDomain;
      }
      if (mExpectedName.empty())
      {
         mExpectedName = Tuple::inet_ntop(who);
      }
      X509_VERIFY_PARAM* param = SSL_get0_param(mSsl);
      // A pattern such as "s*.example.org" is refused in either case. "*.example.org" can match
      // "sip.example.org" only while mAllowWildcardCertificates is on.
      unsigned int flags = X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS;
      if (!BaseSecurity::mAllowWildcardCertificates)
      {
         flags |= X509_CHECK_FLAG_NO_WILDCARDS;
      }
      X509_VERIFY_PARAM_set_hostflags(param, flags);
      // Certificates hold addresses and host names in different kinds of entry, so each has its
      // own call.
      if (isIpAddress(mExpectedName))
      {
         X509_VERIFY_PARAM_set1_ip_asc(param, mExpectedName.c_str());
      }
      else
      {
         SSL_set1_host(mSsl, mExpectedName.c_str());
      }
      SSL_set_verify(mSsl, SSL_VERIFY_PEER, &TlsConnection::verifyCallback);
   }

   mBio = newSocketBio(fd);
   if (mBio == nullptr)
   {
      SSL_free(mSsl);
      mSsl = nullptr;
      ERR_clear_error();
      throw BaseSecurity::Exception("BIO_new_socket failed", __FILE__, __LINE__);
   }
   // The session owns the BIO from here on, with one reference for both directions. mBio is only a
   // borrowed pointer: setting it to null frees nothing, and SSL_free() releases the BIO.
   SSL_set_bio(mSsl, mBio, mBio);
   mTlsState = Initial;
   mHandshakeWantsRead = false;
}

TlsConnection::~TlsConnection()
{
   // A server we never got a session with (refused chain or name, refused protocol, reset
   // or closed during the handshake) is a failed target, like one that refused the connect.
   mSetUpFailed = !mServer && mTlsState != Up;
   if (mSsl)
   {
      // A close notification is owed only on a session that finished its handshake and
      // whose socket still works.
      if (mFailureReason != TransportFailure::FailureConnectionException && mBio &&
          SSL_is_init_finished(mSsl))
      {
         // A single call sends the close notification without waiting for the peer's, as the
         // session is freed right after.
         SSL_shutdown(mSsl);
      }
      SSL_free(mSsl);
      mSsl = nullptr;
   }
   // The error queue belongs to the thread, not to the session, so entries left here could be
   // taken for errors of another connection.
   ERR_clear_error();
}

const char* TlsConnection::fromState(TlsState state)
{
   switch (state)
   {
      case Initial:
         return "Initial";
      case Broken:
         return "Broken";
      case Handshaking:
         return "Handshaking";
      case Up:
         return "Up";
   }
   return "????";
}

// Goes from the store context to its session and on to the connection the constructor stored
// there. A missing link gives null, which callers have to allow for.
TlsConnection* TlsConnection::fromStoreContext(X509_STORE_CTX* ctx)
{
   if (ctx == nullptr)
   {
      return nullptr;
   }
   SSL* ssl = static_cast<SSL*>(
      X509_STORE_CTX_get_ex_data(ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
   if (ssl == nullptr)
   {
      return nullptr;
   }
   return static_cast<TlsConnection*>(SSL_get_ex_data(ssl, connectionIndex()));
}

// Runs inside the client's handshake while the server's chain is checked; 1 lets the check go on
// and 0 ends it. When the host accepts a refused certificate, the stored error is reset as well,
// since computePeerName() collects no names while the verify result is a failure.
int TlsConnection::verifyCallback(int preverifyOk, X509_STORE_CTX* ctx)
{
   if (preverifyOk)
   {
      return 1;
   }
   TlsConnection* conn = fromStoreContext(ctx);
   // Read before the host's callback runs, so the name test below sees the library's own error
   // even if the callback sets another.
   const int err = X509_STORE_CTX_get_error(ctx);
   BaseSecurity::VerifyCallback verdict =
      conn && conn->mSecurity ? conn->mSecurity->getVerifyCallback() : nullptr;
   if (verdict && verdict(0, ctx))
   {
      conn->mVerdictAccepted = true;
      X509_STORE_CTX_set_error(ctx, X509_V_OK);
      return 1;
   }
   if (conn && err == X509_V_ERR_HOSTNAME_MISMATCH)
   {
      conn->mNameRefused = true;
   }
   return BaseSecurity::builtInVerifyCallback(0, ctx);
}

bool TlsConnection::peerNameMatches() const
{
   // One matching name is enough. With no names collected the result is false, so a client refuses
   // such a server unless the host's callback accepted it.
   for (const BaseSecurity::PeerName& name : mPeerNames)
   {
      if (BaseSecurity::matchHostName(name.mName, mExpectedName))
      {
         return true;
      }
   }
   return false;
}

// Advances the handshake by one attempt and returns the state reached. Up and Broken are final
// here, so calls after that cost nothing; in between, each call picks up where the last one had to
// wait for the socket.
TlsConnection::TlsState TlsConnection::checkState()
{
   if (mTlsState == Broken || mTlsState == Up)
   {
      return mTlsState;
   }
   // SSL_get_error() also looks at the thread's error queue. A stale entry could turn a plain wait
   // for the socket into SSL_ERROR_SSL and break a good handshake.
   ERR_clear_error();

   if (mTlsState == Initial)
   {
      if (!mServer)
      {
         DebugLog(<< "TLS handshake starting (client mode)");
         if (!mDomain.empty())
         {
            // The server name travels in the client's first handshake message, so it has to be set
            // before SSL_do_handshake() runs.
            DebugLog(<< "Setting SNI: " << mDomain);
            SSL_set_tlsext_host_name(mSsl, mDomain.c_str());
         }
         SSL_set_connect_state(mSsl);
      }
      else
      {
         DebugLog(<< "TLS handshake starting (Server mode)");
         SSL_set_accept_state(mSsl);
      }
      mTlsState = Handshaking;
   }

   mHandshakeWantsRead = false;
   const int ok = SSL_do_handshake(mSsl);
   if (ok > 0)
   {
      DebugLog(<< "TLS connected");
      // Must come before the name check, which compares against the mPeerNames filled in here.
      computePeerName();
      // The host's verdict stands for a chain it accepted; otherwise the name is checked
      // here too, by the stack's own rules.
      if (!mServer && !mVerdictAccepted && !peerNameMatches())
      {
         mTlsState = Broken;
         mBio = nullptr;
         mFailureReason = TransportFailure::FailureCertNameMismatch;
         ErrLog(<< "Certificate name mismatch: trying to connect to <" << mExpectedName
                << "> remote cert domain(s) are <" << getPeerNamesData() << ">");
         return mTlsState;
      }
      DebugLog(<< "TLS handshake done for peer " << getPeerNamesData());
      mTlsState = Up;
      // Messages queued during the handshake could not be sent, and the connection may have
      // stopped asking for writability while it waited for the peer. Asking again gets them
      // moving.
      if (!mOutstandingSends.empty())
      {
         ensureWritable();
      }
      return mTlsState;
   }

   const int err = SSL_get_error(mSsl, ok);
   // Copied before the logging below, which may change errno.
   const int sysErr = errno;
   switch (err)
   {
      case SSL_ERROR_WANT_READ:
         DebugLog(<< "TLS handshake want read");
         // Nothing can be sent until the peer answers. With the flag set, isWritable() is false
         // and transportWrite() returns true, so a socket that is merely writable does not keep
         // waking the handshake.
         mHandshakeWantsRead = true;
         return mTlsState;
      case SSL_ERROR_WANT_WRITE:
         DebugLog(<< "TLS handshake want write");
         ensureWritable();
         return mTlsState;
      case SSL_ERROR_WANT_X509_LOOKUP:
         DebugLog(<< "Try later / SSL_ERROR_WANT_X509_LOOKUP");
         return mTlsState;
      case SSL_ERROR_SYSCALL:
         if (sysErr == EAGAIN || sysErr == EINTR)
         {
            DebugLog(<< "try later");
            return mTlsState;
         }
         ErrLog(<< "socket error " << sysErr);
         Transport::error(sysErr);
         // An errno of 0 means the peer closed the connection rather than that the socket failed.
         // On a server that asks for certificates this gets a hint in the log.
         if (sysErr == 0 && mServer)
         {
            TlsBaseTransport* t = dynamic_cast<TlsBaseTransport*>(mTransport);
            if (t && t->clientVerificationMode() != SecurityTypes::None)
            {
               DebugLog(<< "client may have disconnected to prompt for user certificate, "
                           "because it can't supply a certificate (verification mode == "
                        << (t->clientVerificationMode() == SecurityTypes::Mandatory
                               ? "Mandatory"
                               : "Optional")
                        << " for this transport) or because it does not support using "
                           "client certificates over WebSockets");
            }
         }
         failHandshake();
         return mTlsState;
      case SSL_ERROR_ZERO_RETURN:
         // The peer closed the session before it was set up: nothing can follow.
         DebugLog(<< "TLS connection closed cleanly");
         failHandshake();
         return mTlsState;
      case SSL_ERROR_WANT_CONNECT:
         DebugLog(<< "BIO not connected, try later");
         return mTlsState;
      case SSL_ERROR_WANT_ACCEPT:
         DebugLog(<< "TLS connection want accept");
         return mTlsState;
      case SSL_ERROR_SSL:
      {
         // The reason is chosen here because failHandshake() sets none. mNameRefused comes from
         // verifyCallback() and separates a wrong host name from other certificate or protocol
         // failures.
         mFailureReason = mNameRefused ? TransportFailure::FailureCertNameMismatch
                                       : TransportFailure::FailureCertValidation;
         WarningLog(<< "SSL cipher or certificate failure SSL_ERROR_SSL");
         if (mNameRefused)
         {
            ErrLog(<< "Certificate name mismatch: trying to connect to <" << mExpectedName
                   << ">");
         }
         // This call returns a counted reference, hence the X509_free() at the end of the branch.
         X509* cert = SSL_get1_peer_certificate(mSsl);
         if (cert == nullptr)
         {
            DebugLog(<< "protocol did not reach certificate exchange phase, peer does not "
                        "have a certificate or the certificate was not accepted");
            TlsBaseTransport* t = dynamic_cast<TlsBaseTransport*>(mTransport);
            if (!mServer)
            {
               ErrLog(<< "Server did not present any certificiate to us, certificate invalid "
                         "or protocol did not reach certificate exchange");
            }
            else if (t && t->clientVerificationMode() == SecurityTypes::Mandatory)
            {
               ErrLog(<< "Mandatory client certificate verification required, protocol "
                         "failed, client did not send a certificate or it was not valid");
            }
         }
         else
         {
            DebugLog(<< "a certificate was received from the peer");
            const long vr = SSL_get_verify_result(mSsl);
            if (vr == X509_V_OK)
            {
               DebugLog(<< "peer supplied a ceritifcate, but it has not been checked or it "
                           "was checked successfully");
            }
            else
            {
               ErrLog(<< "peer certificate validation failure: "
                      << X509_verify_cert_error_string(vr));
               DebugLog(<< "additional validation checks may have failed but only one is "
                           "ever logged - please check peer certificate carefully");
            }
            X509_free(cert);
         }
         failHandshake();
         return mTlsState;
      }
      default:
         DebugLog(<< "unrecognised/unhandled SSL_get_error result: " << err);
         failHandshake();
         return mTlsState;
   }
}

// Each ERR_get_error_all() call removes one entry, so the loop logs the oldest error first and
// leaves the thread's queue empty. The flag only chooses whether the code, file and line go to the
// error or the debug log.
void TlsConnection::drainErrors(bool codesAtError)
{
   const char* file = nullptr;
   int line = 0;
   unsigned long code = ERR_get_error_all(&file, &line, nullptr, nullptr, nullptr);
   if (code == 0)
   {
      WarningLog(<< "no reason found with ERR_get_error_line");
      return;
   }
   for (; code != 0; code = ERR_get_error_all(&file, &line, nullptr, nullptr, nullptr))
   {
      char buf[256];
      ERR_error_string_n(code, buf, sizeof(buf));
      ErrLog(<< buf);
      if (codesAtError)
      {
         ErrLog(<< "Error code = " << code << " file=" << (file ? file : "") << " line=" << line);
      }
      else
      {
         DebugLog(<< "Error code = " << code << " file=" << (file ? file : "")
                  << " line=" << line);
      }
   }
}

// Ends the handshake for good: later reads and writes return -1, and with mBio null the destructor
// sends no close notification. A caller with a specific failure reason sets mFailureReason itself.
void TlsConnection::failHandshake()
{
   ErrLog(<< "TLS handshake failed ");
   drainErrors(true);
   mBio = nullptr;
   mTlsState = Broken;
}

// Fills mPeerNames from a verified peer certificate. With no certificate or a failed verify result
// the list stays as it was, which is empty on a new connection. That is normal for a server that
// does not ask for client certificates.
void TlsConnection::computePeerName()
{
   if (mBio == nullptr)
   {
      ErrLog(<< "bad bio");
      return;
   }
   const SSL_CIPHER* cipher = SSL_get_current_cipher(mSsl);
   DebugLog(<< "TLS sessions set up with " << SSL_get_version(mSsl) << " "
            << (cipher ? SSL_CIPHER_get_version(cipher) : "") << " "
            << (cipher ? SSL_CIPHER_get_name(cipher) : "") << " ");

   X509* cert = SSL_get1_peer_certificate(mSsl);
   if (cert == nullptr)
   {
      DebugLog(<< "No peer certificate in TLS connection");
      return;
   }
   if (SSL_get_verify_result(mSsl) != X509_V_OK)
   {
      DebugLog(<< "Peer certificate in TLS connection is not valid");
      X509_free(cert);
      return;
   }
   mPeerNames.clear();
   TlsBaseTransport* t = dynamic_cast<TlsBaseTransport*>(mTransport);
   BaseSecurity::getCertNames(cert, mPeerNames, t && t->useEmailAsSip());
   if (mPeerNames.empty())
   {
      ErrLog(<< "Invalid certificate: no subjectAltName/CommonName found");
      X509_free(cert);
      return;
   }
   // A chain that passed only by the host's verdict is not stored, so that exception does not
   // carry over into later identity checks.
   if (!mServer && mSecurity && !mVerdictAccepted)
   {
      // The verified server certificate serves later identity checks of its domains. It
      // stays in memory: peer certificates are never written to the certificate directory.
      for (const BaseSecurity::PeerName& name : mPeerNames)
      {
         if (isPlainHostName(name.mName) && !mSecurity->hasDomainCert(name.mName))
         {
            // The extra reference goes with the certificate to addCertX509(), once for each stored
            // name. The reference taken above is still released at the end.
            X509_up_ref(cert);
            mSecurity->addCertX509(BaseSecurity::DomainCert, name.mName, cert, false);
         }
      }
   }
   X509_free(cert);
}

// Returns the bytes read, 0 when the handshake or the socket has to wait, and -1 when the session
// is broken, closed or failed. The first calls may do nothing but handshake work.
int TlsConnection::read(char* buffer, int count)
{
   switch (checkState())
   {
      case Broken:
         return -1;
      case Up:
         break;
      default:
         return 0;
   }
   if (mBio == nullptr)
   {
      DebugLog(<< "Got TLS read bad bio  ");
      return 0;
   }
   // Once a close notification has been sent or received, the connection is reported as closed.
   if (!isGood())
   {
      return -1;
   }

   int bytesRead = SSL_read(mSsl, buffer, count);
   DebugLog(<< "SSL_read returned " << bytesRead);
   if (bytesRead > 0)
   {
      const int pending = SSL_pending(mSsl);
      if (pending > 0)
      {
         // Decrypted bytes left in the session are taken now, right after the first
         // part, so that the framing sees them without waiting for the socket.
         std::pair<char*, std::size_t> cur = getCurrentWriteBuffer();
         char* room = nullptr;
         // With 4096 bytes of room, 1000 read and 500 pending, the rest goes to buffer + 1000. A
         // buffer filled exactly, 1000 of 1000, is extended by 500. Otherwise, as with 1200 bytes
         // of room or a buffer that is not the connection's current one, room stays null; the rest
         // waits in the session, where hasDataToRead() finds it.
         if (cur.first == buffer &&
             cur.second >= static_cast<std::size_t>(bytesRead) + static_cast<std::size_t>(pending))
         {
            room = buffer + bytesRead;
         }
         else if (cur.first == buffer && cur.second == static_cast<std::size_t>(bytesRead))
         {
            room = getWriteBufferForExtraBytes(pending);
         }
         if (room)
         {
            DebugLog(<< "reading remaining buffered bytes");
            const int more = SSL_read(mSsl, room, pending);
            DebugLog(<< "SSL_read returned  " << more);
            if (more > 0)
            {
               bytesRead += more;
            }
            // An error on the second read leaves the bytes of the first one good.
         }
      }
      DebugLog(<< "SSL bytesRead=" << bytesRead);
      return bytesRead;
   }

   const int err = SSL_get_error(mSsl, bytesRead);
   switch (err)
   {
      case SSL_ERROR_NONE:
      case SSL_ERROR_WANT_READ:
      case SSL_ERROR_WANT_WRITE:
         DebugLog(<< "Got TLS read got condition of " << err);
         return 0;
      // A close notification from the peer, SSL_ERROR_ZERO_RETURN, also ends up here and gives -1.
      // The error is only peeked at for the log, so the queue is cleared afterwards.
      default:
      {
         char buf[256];
         ERR_error_string_n(ERR_peek_error(), buf, sizeof(buf));
         ErrLog(<< "Got TLS read ret=" << bytesRead << " error=" << err << " " << buf
                << (err == SSL_ERROR_SYSCALL
                       ? " - intermediate certificates may be missing from local PEM file"
                       : ""));
         ERR_clear_error();
         return -1;
      }
   }
}

// Returns the bytes taken, 0 when nothing could be sent yet, and -1 on failure. After a 0 the
// caller keeps its data and offers it again; OpenSSL expects a write that had to wait to be
// repeated with the same bytes.
int TlsConnection::write(const char* buffer, int count)
{
   switch (checkState())
   {
      case Broken:
         return -1;
      case Up:
         break;
      default:
         DebugLog(<< "Tried to Tls write - but connection is not Up");
         return 0;
   }
   if (mBio == nullptr)
   {
      DebugLog(<< "Got TLS write bad bio ");
      return 0;
   }
   const int ret = SSL_write(mSsl, buffer, count);
   if (ret < 0)
   {
      const int err = SSL_get_error(mSsl, ret);
      if (err == SSL_ERROR_NONE || err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE)
      {
         DebugLog(<< "Got TLS write got condition of " << err);
         return 0;
      }
      drainErrors(false);
      ErrLog(<< "Got TLS write error=" << err << " ret=" << ret);
      return -1;
   }
   DebugLog(<< "Did TLS write " << ret << " " << count);
   return ret;
}

// Uses a writable socket to advance the handshake. True means the handshake now waits for the peer
// and there is no point in watching for writability. False lets the caller go on to write(), which
// also turns a Broken state into -1.
bool TlsConnection::transportWrite()
{
   switch (mTlsState)
   {
      case Initial:
      case Handshaking:
         checkState();
         if (mTlsState == Handshaking)
         {
            DebugLog(<< "Transportwrite--Handshaking--remove from write: "
                     << mHandshakeWantsRead);
            return mHandshakeWantsRead;
         }
         DebugLog(<< "Transportwrite--Handshake complete, in " << fromState(mTlsState)
                  << " calling write");
         return false;
      default:
         DebugLog(<< "Transportwrite--" << fromState(mTlsState) << " fall through to write");
         return false;
   }
}

bool TlsConnection::hasDataToRead()
{
   // A handshake is not started from here; one already under way is advanced by checkState().
   if (mTlsState == Initial)
   {
      return false;
   }
   // Bytes already decrypted no longer show up as readable on the socket, so the session has to be
   // asked for them.
   return checkState() == Up && SSL_pending(mSsl) > 0;
}

bool TlsConnection::isGood()
{
   if (mBio == nullptr)
   {
      return false;
   }
   // Zero means that no close notification has gone in either direction.
   return SSL_get_shutdown(mSsl) == 0;
}

bool TlsConnection::isWritable()
{
   // Initial counts as writable because the first write is what starts a client's handshake.
   // During the handshake the answer depends on which direction it waits for, and a Broken session
   // is never writable.
   switch (mTlsState)
   {
      case Initial:
      case Up:
         return isGood();
      case Handshaking:
         return !mHandshakeWantsRead;
      default:
         return false;
   }
}

void TlsConnection::getPeerNames(std::list<Data>& peerNames) const
{
   // Names are appended; what the list already holds stays.
   for (const BaseSecurity::PeerName& n : mPeerNames)
   {
      peerNames.push_back(n.mName);
   }
}

Data TlsConnection::getPeerNamesData() const
{
   // Two names give "a.example.org, b.example.org"; without names the result is empty.
   Data out;
   for (const BaseSecurity::PeerName& n : mPeerNames)
   {
      if (!out.empty())
      {
         out += ", ";
      }
      out += n.mName;
   }
   return out;
}

}  // namespace resip
