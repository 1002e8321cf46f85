#pragma once

#include <openssl/ssl.h>

#include <list>

#include "resip/stack/Connection.h"
#include "resip/stack/Security.h"
#include "resip/stack/SecurityTypes.h"

namespace resip
{

// A stream connection carried over TLS. The handshake is stepped from the read and write
// paths of the connection machinery. A client connection always checks the peer's chain
// against the trust store and the target host name; the store's verdict callback is asked
// only when that check fails. Stack thread only.
class TlsConnection : public Connection
{
public:
   enum TlsState
   {
      Initial = 0,
      Broken = 1,
      Handshaking = 2,
      Up = 3
   };

   // Throws BaseSecurity::Exception in the server role without a domain.
   TlsConnection(Transport* transport, const Tuple& who, int fd, Security* security,
                 bool server, Data domain, SecurityTypes::SSLType sslType,
                 Compression& compression);
   ~TlsConnection() override;

   static const char* fromState(TlsState state);

   // One handshake step; the state after it.
   TlsState checkState();
   TlsState state() const { return mTlsState; }
   bool isServer() const { return mServer; }

   using Connection::read;
   bool hasDataToRead() override;
   bool hasBufferedData() override { return hasDataToRead(); }
   bool isGood() override;
   bool isWritable() override;
   bool transportWrite() override;
   int read(char* buffer, int count) override;
   int write(const char* buffer, int count) override;

   void getPeerNames(std::list<Data>& peerNames) const;
   Data getPeerNamesData() const;
   // The host name the peer's certificate must carry (client role).
   const Data& expectedPeerName() const { return mExpectedName; }

   // The connection a certificate check runs for; null outside a handshake of ours.
   static TlsConnection* fromStoreContext(X509_STORE_CTX* ctx);

private:
   static int verifyCallback(int preverifyOk, X509_STORE_CTX* ctx);
   void computePeerName();
   void failHandshake();
   void drainErrors(bool codesAtError);
   bool peerNameMatches() const;

   bool mServer;
   Security* mSecurity;
   [[maybe_unused]] SecurityTypes::SSLType mSslType;  // the transport's context decides
   Data mDomain;
   TlsState mTlsState = Initial;
   bool mHandshakeWantsRead = false;
   SSL* mSsl = nullptr;
   BIO* mBio = nullptr;
   std::list<BaseSecurity::PeerName> mPeerNames;
   Data mExpectedName;
   // The store's verdict callback accepted a chain the library refused.
   bool mVerdictAccepted = false;
   // The library refused the chain because of the host name.
   bool mNameRefused = false;
};

}  // namespace resip
