#pragma once
// Address text helpers. Addresses are plain (no "[" "]" around IPv6 text).
#include <netinet/in.h>
#include <sys/socket.h>

#include "rutil/Data.h"

namespace resip {

class DnsUtil {
 public:
  static bool isIpV4Address(const Data& text);
  static bool isIpV6Address(const Data& text);
  static bool isIpAddress(const Data& text) { return isIpV4Address(text) || isIpV6Address(text); }
  // The canonical (RFC 5952) text of an IPv6 address; empty when it is not one.
  static Data canonicalizeIpV6Address(const Data& text);
  // The address inside a received IPv6 reference: the text itself when it is an address;
  // for the "x:::a.b.c.d" form that RFC 3261's grammar lets through (three colons before
  // an IPv4 part), the address "x::a.b.c.d" it stands for; empty otherwise.
  static Data ipV6Reference(const Data& text);
  // This machine's host name, read once.
  static const Data& getLocalHostName();

  // 1 on success, 0 when the text is not an address of that family.
  static int inet_pton(const Data& text, in_addr& out);
  static int inet_pton(const Data& text, in6_addr& out);
  static Data inet_ntop(const in_addr& addr);
  static Data inet_ntop(const in6_addr& addr);
  // The address part of an AF_INET or AF_INET6 socket address; empty for other families.
  static Data inet_ntop(const sockaddr& addr);
};

}  // namespace resip
