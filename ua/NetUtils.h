#pragma once
// Comparison and classification of IP address texts.
#include <string>

class NetUtils {
 public:
  // True when both texts are addresses of one family with equal bytes: compressed and full
  // IPv6 forms compare equal, an IPv4 address and its IPv4-mapped IPv6 form do not.
  static bool IsSameIpAddr(std::string first, std::string second);
  // True for an IPv4 or IPv6 literal (no host names, ports or brackets).
  static bool IsIpAddress(std::string text);
};
