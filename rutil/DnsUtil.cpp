#include "rutil/DnsUtil.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <climits>

namespace resip {

bool DnsUtil::isIpV4Address(const Data& text) {
  // Dotted decimal starts with a digit: most host names are turned away without a parse.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  in_addr a;
  return inet_pton(text, a) == 1;
}

bool DnsUtil::isIpV6Address(const Data& text) {
  // Every IPv6 text has a colon.
  if (text.find(':') == Data::npos) return false;
  in6_addr a;
  return inet_pton(text, a) == 1;
}

Data DnsUtil::canonicalizeIpV6Address(const Data& text) {
  in6_addr a;
  if (inet_pton(text, a) != 1) return Data();
  return inet_ntop(a);
}

Data DnsUtil::ipV6Reference(const Data& text) {
  if (isIpV6Address(text)) return text;
  const size_t colons = text.find(":::");
  if (colons == Data::npos || text.find(":::", colons + 1) != Data::npos) return Data();
  const Data ipv4 = text.substr(colons + 3);
  if (!isIpV4Address(ipv4)) return Data();
  const Data repaired = text.substr(0, colons + 2) + ipv4;
  return isIpV6Address(repaired) ? repaired : Data();
}

const Data& DnsUtil::getLocalHostName() {
  static const Data& name = *new Data([] {
    char buf[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buf, sizeof(buf) - 1) != 0 || !buf[0]) return Data("localhost");
    return Data(buf);
  }());
  return name;
}

int DnsUtil::inet_pton(const Data& text, in_addr& out) {
  // The text may hold NUL bytes or lack a terminator; c_str() is always terminated, and
  // an embedded NUL must not make a prefix count as the address.
  if (text.empty() || text.find('\0') != Data::npos) return 0;
  return ::inet_pton(AF_INET, text.c_str(), &out) == 1 ? 1 : 0;
}

int DnsUtil::inet_pton(const Data& text, in6_addr& out) {
  if (text.empty() || text.find('\0') != Data::npos) return 0;
  return ::inet_pton(AF_INET6, text.c_str(), &out) == 1 ? 1 : 0;
}

Data DnsUtil::inet_ntop(const in_addr& addr) {
  // Dotted decimal written here: the C library's formats through sprintf.
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&addr.s_addr);
  char buf[INET_ADDRSTRLEN];
  char* p = buf;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) *p++ = '.';
    const unsigned v = b[i];
    if (v >= 100) *p++ = static_cast<char>('0' + v / 100);
    if (v >= 10) *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
  }
  return Data(buf, static_cast<size_t>(p - buf));
}

Data DnsUtil::inet_ntop(const in6_addr& addr) {
  char buf[INET6_ADDRSTRLEN];
  return ::inet_ntop(AF_INET6, &addr, buf, sizeof(buf)) ? Data(buf) : Data();
}

Data DnsUtil::inet_ntop(const sockaddr& addr) {
  if (addr.sa_family == AF_INET) return inet_ntop(reinterpret_cast<const sockaddr_in&>(addr).sin_addr);
  if (addr.sa_family == AF_INET6) return inet_ntop(reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr);
  return Data();
}

}  // namespace resip
