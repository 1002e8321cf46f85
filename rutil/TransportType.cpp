#include "rutil/TransportType.h"

#include <cstring>

namespace resip {

namespace {

struct Names {
  Data upper[MAX_TRANSPORT];
  Data lower[MAX_TRANSPORT];
  Names() {
    const char* const up[MAX_TRANSPORT] = {"UNKNOWN_TRANSPORT", "TLS", "TCP", "UDP", "SCTP",
                                           "DCCP", "DTLS", "WS", "WSS"};
    for (int i = 0; i < MAX_TRANSPORT; ++i) {
      upper[i] = up[i];
      lower[i] = up[i];
      if (i != UNKNOWN_TRANSPORT) lower[i].lowercase();
    }
  }
};

// Never destroyed: stack objects still print transport names while the process exits.
const Names& names() {
  static const Names* n = new Names;
  return *n;
}

int slot(TransportType type) {
  const int t = static_cast<int>(type);
  return (t > 0 && t < MAX_TRANSPORT) ? t : 0;
}

}  // namespace

const Data& toData(TransportType type) { return names().upper[slot(type)]; }

const Data& toDataLower(TransportType type) { return names().lower[slot(type)]; }

TransportType toTransportType(const Data& name) {
  for (int i = 1; i < MAX_TRANSPORT; ++i) {
    if (names().upper[i].isEqualNoCase(name)) return static_cast<TransportType>(i);
  }
  return UNKNOWN_TRANSPORT;
}

bool isReliable(TransportType type) {
  switch (type) {
    case TLS:
    case TCP:
    case SCTP:
    case WS:
    case WSS:
      return true;
    default:
      return false;
  }
}

GenericIPAddress::GenericIPAddress(const ::sockaddr& addr) : v6Address{} {
  std::memcpy(&v6Address, &addr, addr.sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
}

size_t GenericIPAddress::length() const {
  if (address.sa_family == AF_INET) return sizeof(sockaddr_in);
  if (address.sa_family == AF_INET6) return sizeof(sockaddr_in6);
  return 0;
}

bool operator==(const GenericIPAddress& a, const GenericIPAddress& b) {
  if (a.address.sa_family != b.address.sa_family) return false;
  if (a.isVersion4()) {
    return a.v4Address.sin_port == b.v4Address.sin_port &&
           a.v4Address.sin_addr.s_addr == b.v4Address.sin_addr.s_addr;
  }
  if (a.isVersion6()) {
    return a.v6Address.sin6_port == b.v6Address.sin6_port &&
           std::memcmp(&a.v6Address.sin6_addr, &b.v6Address.sin6_addr, sizeof(in6_addr)) == 0;
  }
  return true;
}

}  // namespace resip
