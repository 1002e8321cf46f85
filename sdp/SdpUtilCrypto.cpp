// Fields of one SDES "crypto" value: tag, suite, key parameter (RFC 4568). Each reader
// looks for fixed separators only and gives a fixed default for an absent field; none of
// them logs or keeps key material.
#include <cstdint>
#include <string>

#include "runtime/StringUtil.h"
#include "sdp/SdpUtil.h"

namespace {

const std::string kLifetime = "|2^";
const std::string kInline = "inline:";

// A number as the byte string reads it: blanks, optional sign, digits; 0, as for no digits,
// when it lies outside an int (a tag of 2^32 + 1 must not match tag 1).
unsigned int Number(const std::string& value, size_t start, size_t end = std::string::npos) {
  if (start >= value.size()) return 0;
  return static_cast<unsigned int>(ReadLeadingInt(value.substr(start, end - start)).value_or(0));
}

// Position of the "|" that ends the power-of-two lifetime, or npos.
size_t LifetimeEnd(const std::string& value) {
  size_t lifetime = value.find(kLifetime);
  if (lifetime == std::string::npos) return std::string::npos;
  return value.find('|', lifetime + kLifetime.size());
}

}  // namespace

unsigned int SdpUtil::GetCryptoTag(resip::Data& value) {
  const std::string& text = value.str();
  size_t blank = text.find(' ');
  if (blank == std::string::npos) return 0;
  return Number(text, 0, blank);
}

std::string SdpUtil::GetCryptoSuite(resip::Data& value) {
  const std::string& text = value.str();
  size_t first = text.find(' ');
  if (first == std::string::npos) return std::string();
  size_t second = text.find(' ', first + 1);
  if (second == std::string::npos) return std::string();
  return text.substr(first + 1, second - first - 1);
}

std::string SdpUtil::GetCryptoKeyMethod(resip::Data& value) {
  return value.str().find(kInline) != std::string::npos ? "inline" : std::string();
}

std::string SdpUtil::GetCryptoKeyValue(resip::Data& value) {
  const std::string& text = value.str();
  size_t colon = text.find(':');
  if (colon == std::string::npos) return std::string();
  return text.substr(colon + 1);
}

std::string SdpUtil::GetCryptoKey(resip::Data& value) {
  const std::string& text = value.str();
  size_t colon = text.find(':');
  if (colon == std::string::npos) return std::string();
  size_t bar = text.find('|', colon + 1);
  if (bar == std::string::npos) return text.substr(colon + 1);
  return text.substr(colon + 1, bar - colon - 1);
}

uint32_t SdpUtil::GetCryptoTTL(resip::Data& value) {
  const std::string& text = value.str();
  size_t lifetime = text.find(kLifetime);
  if (lifetime == std::string::npos) return 2147483648u;
  size_t start = lifetime + kLifetime.size();
  size_t end = text.find('|', start);
  if (end == std::string::npos) return 2147483648u;
  // Two to that power, saturated to 32 bits (a negative power truncates to 0). The
  // exponent is read without wrapping, so that a huge one saturates too.
  size_t i = text.find_first_not_of(" \t", start);
  if (i == std::string::npos || i >= end) return 1;
  bool negative = text[i] == '-';
  if (text[i] == '-' || text[i] == '+') ++i;
  unsigned exponent = 0;
  bool digits = false;
  for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i) {
    digits = true;
    if (exponent < 64) exponent = exponent * 10 + static_cast<unsigned>(text[i] - '0');
  }
  if (!digits) return 1;
  if (negative) return 0;
  if (exponent >= 32) return 4294967295u;
  return static_cast<uint32_t>(1u) << exponent;
}

unsigned int SdpUtil::GetCryptoMKI(resip::Data& value) {
  const std::string& text = value.str();
  size_t bar = LifetimeEnd(text);
  if (bar == std::string::npos) return 1;
  size_t colon = text.find(':', bar + 1);
  if (colon == std::string::npos) return 1;
  return Number(text, bar + 1, colon);
}

unsigned int SdpUtil::GetCryptoMKILength(resip::Data& value) {
  const std::string& text = value.str();
  size_t lifetime = text.find(kLifetime);
  if (lifetime == std::string::npos) return 32;
  size_t colon = text.find(':', lifetime + kLifetime.size());
  if (colon == std::string::npos) return 32;
  return Number(text, colon + 1);
}
