#pragma once
// Transport kinds with their names, and the socket address type transports use.
#include <netinet/in.h>
#include <sys/socket.h>

#include "rutil/Data.h"

namespace resip {

enum TransportType {
  UNKNOWN_TRANSPORT = 0,
  TLS = 1,
  TCP = 2,
  UDP = 3,
  SCTP = 4,
  DCCP = 5,
  DTLS = 6,
  WS = 7,
  WSS = 8,
  MAX_TRANSPORT = 9,
};

enum IpVersion { V4 = 0, V6 = 1 };

// "TLS", "TCP", ...; "UNKNOWN_TRANSPORT" for 0 and anything out of range.
const Data& toData(TransportType type);
// "tls", "tcp", ...; "UNKNOWN_TRANSPORT" for 0 and anything out of range.
const Data& toDataLower(TransportType type);
// Case-insensitive match against the upper-case names; UNKNOWN_TRANSPORT when none matches.
TransportType toTransportType(const Data& name);
// TLS, TCP, SCTP, WS and WSS.
bool isReliable(TransportType type);

// Called after a transport creates a socket: (socket, transport type, file, line).
typedef void (*AfterSocketCreationFuncPtr)(int socket, int transportType, const char* file, int line);

// An IPv4 (16-byte) or IPv6 (28-byte) socket address.
struct GenericIPAddress {
  GenericIPAddress() : v6Address{} {}
  explicit GenericIPAddress(const sockaddr_in& v4) : v6Address{} { v4Address = v4; }
  explicit GenericIPAddress(const sockaddr_in6& v6) : v6Address(v6) {}
  // Copies 28 bytes for AF_INET6, else 16.
  explicit GenericIPAddress(const sockaddr& addr);

  size_t length() const;  // 16, 28, or 0 for another family
  bool isVersion4() const { return address.sa_family == AF_INET; }
  bool isVersion6() const { return address.sa_family == AF_INET6; }

  union {
    ::sockaddr address;
    sockaddr_in v4Address;
    sockaddr_in6 v6Address;
  };
};

bool operator==(const GenericIPAddress& a, const GenericIPAddress& b);

}  // namespace resip
