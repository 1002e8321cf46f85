/*
 * Small text helpers without shared state, plus random strings drawn from the stack's crypto
 * source. Both comparisons go through toLower. The random functions build on each other: the range
 * form draws a length without bias and hands it to the fixed-length form, which turns random bytes
 * into characters and discards those that would skew the result.
 */
#include "runtime/StringUtil.h"

#include <string.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <sstream>
#include <utility>

#include "rutil/Random.h"

namespace {

const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr unsigned kAlphabetSize = sizeof(kAlphabet) - 1;  // 62

// Uniform in [0, bound) from the crypto source; rejection keeps it free of modulo bias.
uint32_t CryptoBelow(uint32_t bound) {
  // bound must not be 0. For bound 10 the limit is 4294967290, so each remainder comes from
  // equally many accepted values; the six values from there up are drawn again.
  const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  for (;;) {
    const uint32_t v = static_cast<uint32_t>(resip::Random::getCryptoRandom());
    if (v < limit) return v % bound;
  }
}

}  // namespace

std::string toLower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::optional<int> ReadLeadingInt(const std::string& text) {
  const char* start = text.c_str();
  char* end = nullptr;
  // strtol sets errno only on failure, so an old ERANGE must be cleared. Where long is wider than
  // int, the INT_MAX and INT_MIN checks catch what ERANGE does not.
  errno = 0;
  const long value = std::strtol(start, &end, 10);
  if (end == start || errno == ERANGE || value > INT_MAX || value < INT_MIN) return std::nullopt;
  return static_cast<int>(value);
}

std::string Trim(const std::string& text, const std::string& chars) {
  if (chars.empty()) return text;
  const size_t first = text.find_first_not_of(chars);
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(chars);
  return text.substr(first, last - first + 1);
}

int CompareIgnoreCase(std::string& a, std::string& b, size_t pos, size_t len) {
  a = toLower(std::move(a));
  b = toLower(std::move(b));
  // Throws std::out_of_range when pos is beyond the end of a; a len past the end is cut to what is
  // left.
  return a.compare(pos, len, b);
}

int CompareNoCase(std::string a, std::string b) {
  return toLower(std::move(a)).compare(toLower(std::move(b)));
}

std::vector<std::string>& Split(const std::string& text, char delim,
                                std::vector<std::string>& out) {
  std::istringstream in(text);
  std::string piece;
  while (std::getline(in, piece, delim)) out.push_back(piece);
  return out;
}

std::vector<std::string> Split(const std::string& text, char delim) {
  std::vector<std::string> out;
  Split(text, delim, out);
  return out;
}

std::string GenerateRandomString(int length) {
  if (length < 1) return std::string();
  // One batch of crypto bytes, topped up only for the rare rejected byte.
  std::string out;
  out.reserve(static_cast<size_t>(length));
  const unsigned limit = 256 - 256 % kAlphabetSize;  // 248: keeps the draw uniform
  while (out.size() < static_cast<size_t>(length)) {
    const resip::Data bytes =
        resip::Random::getCryptoRandom(static_cast<size_t>(length) - out.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
      const unsigned b = static_cast<unsigned char>(bytes.data()[i]);
      // 62 * 4 = 248, so each character stands for four byte values: 61 and 123 both give 'z',
      // while 248 to 255 are dropped.
      if (b < limit) out.push_back(kAlphabet[b % kAlphabetSize]);
    }
  }
  return out;
}

std::string GenerateRandomString(int min, int max) {
  if (min > max) std::swap(min, max);
  const int64_t span = static_cast<int64_t>(max) - min + 1;  // at most 2^32
  // A span of 2^32 would become 0 as uint32_t, and a plain 32-bit draw is already uniform there.
  // For 8 to 12 the span is 5 and the offset 0 to 4.
  const int64_t offset =
      span > UINT32_MAX ? static_cast<uint32_t>(resip::Random::getCryptoRandom())
                        : CryptoBelow(static_cast<uint32_t>(span));
  return GenerateRandomString(static_cast<int>(min + offset));
}

namespace resiputils {

void AddCpimFromIdentity(std::string& uri, const std::string& instance) {
  if (instance.empty()) return;
  const size_t e = (!uri.empty() && uri.back() == '>') ? 1 : 0;
  std::string inner = instance;
  if (instance.front() == '<')
    inner = instance.size() >= 2 ? instance.substr(1, instance.size() - 2) : std::string();
  const std::string pieces =
      "?Accept-Contact=+sip.instance%3D%22%3C" + inner + "%3E%22%3Brequire%3Bexplicit";
  uri.insert(uri.size() - e, pieces);
}

}  // namespace resiputils

void WipeString(std::string& text) {
  // Wiped before clear(), which sets the size to 0 and would leave no length to wipe.
  if (!text.empty()) explicit_bzero(&text[0], text.size());
  text.clear();
}
