#include "ua/NetUtils.h"

#include <arpa/inet.h>

#include <cstring>

namespace {

// The address family of text and its bytes in out (16 bytes of room); 0 when it is neither.
int Convert(const std::string& text, unsigned char* out) {
  if (inet_pton(AF_INET6, text.c_str(), out) == 1) return AF_INET6;
  if (inet_pton(AF_INET, text.c_str(), out) == 1) return AF_INET;
  return 0;
}

}  // namespace

bool NetUtils::IsSameIpAddr(std::string first, std::string second) {
  unsigned char a[16] = {0};
  unsigned char b[16] = {0};
  const int familyA = Convert(first, a);
  const int familyB = Convert(second, b);
  if (familyA == 0 || familyA != familyB) return false;
  return std::memcmp(a, b, familyA == AF_INET6 ? 16 : 4) == 0;
}

bool NetUtils::IsIpAddress(std::string text) {
  unsigned char bytes[16];
  return Convert(text, bytes) != 0;
}
