#include "rutil/DnsUtil.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace resip {

bool DnsUtil::isIpV4Address(const Data& text) {
  // Dotted decimal starts with a digit: most host names are turned away without a parse.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  in_addr a;
  return inet_pton(text, a) == 1;
}

namespace {

// Hex digits, and -1 for every other byte.
struct HexDigits {
  signed char value[256];
  constexpr HexDigits() : value{} {
    for (int i = 0; i < 256; ++i) value[i] = -1;
    for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) {
      value['a' + i] = static_cast<signed char>(10 + i);
      value['A' + i] = static_cast<signed char>(10 + i);
    }
  }
};
constexpr HexDigits kHexDigits;

int hexDigit(char c) { return kHexDigits.value[static_cast<unsigned char>(c)]; }

// Dotted decimal as the C library's inet_pton reads it for AF_INET: four parts of one to
// three digits, each at most 255, no leading zero, nothing before or after. Read here
// because the stack converts the host of every message it receives and sends, and the
// library would need a terminated copy first. out is written only on success.
bool readDottedQuad(const char* p, const char* end, unsigned char out[4]) {
  const size_t n = static_cast<size_t>(end - p);
  if (n - 7 > 8) return false;  // "0.0.0.0" to "255.255.255.255"
  // A terminated copy made of two overlapping moves that stay inside the text: the parse
  // below then stops at the terminator without checking for the end.
  unsigned char buf[16];
  if (n >= 8) {
    std::memcpy(buf, p, 8);
    std::memcpy(buf + n - 8, end - 8, 8);
  } else {
    std::memcpy(buf, p, 4);
    std::memcpy(buf + 3, p + 3, 4);
  }
  buf[n] = 0;
  const unsigned char* s = buf;
  unsigned char bytes[4];
  for (int i = 0;; ++i) {
    unsigned value = *s++ - '0';
    if (value > 9) return false;
    unsigned d = *s - '0';
    if (d <= 9) {
      if (value == 0) return false;  // a leading zero
      value = value * 10 + d;
      d = *++s - '0';
      if (d <= 9) {
        value = value * 10 + d;
        if (value > 255) return false;
        d = *++s - '0';
      }
    }
    bytes[i] = static_cast<unsigned char>(value);
    if (i == 3) break;
    // A fourth digit, or anything else where a dot belongs, ends here.
    if (d != static_cast<unsigned>('.' - '0')) return false;
    ++s;
  }
  // The last part must end the text: a fourth digit, a NUL or any other byte after it does not.
  if (s != buf + n) return false;
  std::memcpy(out, bytes, sizeof(bytes));
  return true;
}

bool isDottedQuad(const char* p, const char* end) {
  unsigned char bytes[4];
  return readDottedQuad(p, end, bytes);
}

// What the C library's inet_pton accepts for AF_INET6, without making the address: groups
// of up to four hex digits, one "::" at most, an IPv4 tail in the last four bytes. The
// stack asks this of every IPv6 host it reads.
bool isIpV6Text(const char* p, const char* end) {
  if (p == end) return false;
  const char* const begin = p;
  if (*p == ':' && (++p == end || *p != ':')) return false;
  const char* token = p;
  int bytes = 0;         // of the 16, written so far
  bool compressed = false;
  int digits = 0;
  unsigned value = 0;
  while (p < end) {
    const char c = *p++;
    const int d = hexDigit(c);
    if (d >= 0) {
      if (digits == 4) return false;
      value = (value << 4) | static_cast<unsigned>(d);
      ++digits;
      continue;
    }
    if (c == ':') {
      token = p;
      if (digits == 0) {
        if (compressed) return false;
        compressed = true;
        continue;
      }
      if (p == end || bytes + 2 > 16) return false;
      bytes += 2;
      digits = 0;
      value = 0;
      continue;
    }
    // An IPv4 tail only follows a colon: a dotted quad alone (any IPv4 host) is no
    // IPv6 address, and is turned away here without being read.
    if (c == '.' && token != begin && bytes + 4 <= 16 && isDottedQuad(token, end)) {
      bytes += 4;
      digits = 0;
      break;
    }
    return false;
  }
  if (digits > 0) {
    if (bytes + 2 > 16) return false;
    bytes += 2;
  }
  if (compressed) return bytes != 16;
  return bytes == 16;
}

}  // namespace

bool DnsUtil::isIpV6Address(const Data& text) {
  return isIpV6Text(text.data(), text.data() + text.size());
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

namespace {

// The C library reads a terminated text: a copy on the stack, so that a text borrowing its
// bytes is not made to copy them into itself. An embedded NUL must not make a prefix count
// as the address, and no address text is anywhere near the buffer's size.
int presentationToNetwork(int family, const Data& text, void* out) {
  char buf[64];
  if (text.empty() || text.size() >= sizeof(buf) || std::memchr(text.data(), 0, text.size())) {
    return 0;
  }
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = 0;
  return ::inet_pton(family, buf, out) == 1 ? 1 : 0;
}

}  // namespace

int DnsUtil::inet_pton(const Data& text, in_addr& out) {
  return readDottedQuad(text.data(), text.data() + text.size(),
                        reinterpret_cast<unsigned char*>(&out.s_addr))
             ? 1
             : 0;
}

int DnsUtil::inet_pton(const Data& text, in6_addr& out) {
  return presentationToNetwork(AF_INET6, text, &out);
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
