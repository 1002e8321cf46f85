#pragma once
// Socket settings an MSRP session's owner hands to Open.
class SslContext;

namespace msrp {

struct MsrpSocketConfig {
  int mReceiveTimeout = 0;  // seconds; SO_RCVTIMEO and the read-timeout period when >= 1
  int mSendTimeout = 0;     // seconds; SO_SNDTIMEO and the limit of connect and send retries
  int mMss = 0;             // TCP_MAXSEG when >= 1
  int mNetworkId = 0;       // Android network id; SO_MARK when >= 1
  bool mTcpNoDelay = false;
  SslContext* mTlsContext = nullptr;  // not owned; non-null selects MSRP over TLS
};

}  // namespace msrp
