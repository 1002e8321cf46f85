#include "registration/Base64Adaptor.h"

#include <algorithm>

#include "runtime/StringUtil.h"

namespace {

constexpr uint8_t kAkaSuccessTag = 0xDB;
constexpr uint8_t kAkaSyncFailureTag = 0xDC;
// The challenge carries 16 bytes of RAND and 16 of AUTN.
constexpr size_t kRandLength = 16;
constexpr size_t kChallengeLength = 32;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendHex(std::string& out, uint8_t byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0f];
}

std::string ToHex(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) AppendHex(out, static_cast<uint8_t>(c));
  return out;
}

}  // namespace

Base64Adaptor::Base64Adaptor(const std::string& input, bool encode, bool hexInput)
    : mRespCode(AKA_RESP_SUCCESS),
      mBase64Table("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") {
  if (!encode) {
    SetBaseForDecoding(input);
  } else if (!hexInput) {
    SetBaseForEncoding(input);
  } else {
    SetBaseForHexEncoding(input);
  }
}

Base64Adaptor::~Base64Adaptor() {
  std::fill(mBitStream.begin(), mBitStream.end(), 0);
  WipeString(mByteStream);
  WipeString(mRespKey);
  WipeString(mEncrKey);
  WipeString(mAuthKey);
}

void Base64Adaptor::AppendBits(unsigned value, int bits) {
  for (int i = bits - 1; i >= 0; --i) mBitStream.push_back(static_cast<uint8_t>((value >> i) & 1));
}

uint8_t Base64Adaptor::ByteAt(size_t index) const {
  return static_cast<uint8_t>(mByteStream[index]);
}

int Base64Adaptor::SetBaseForDecoding(const std::string& text) {
  for (char c : text) {
    int value = -1;
    if (c >= 'A' && c <= 'Z') {
      value = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      value = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      value = c - '0' + 52;
    } else if (c == '+') {
      value = 62;
    } else if (c == '/') {
      value = 63;
    } else if (c == '.') {
      value = 0;
    } else if (c == '=') {
      break;
    }
    // Line breaks, blanks and any other character are skipped.
    if (value >= 0) AppendBits(static_cast<unsigned>(value), 6);
  }
  return 0;
}

int Base64Adaptor::SetBaseForEncoding(const std::string& bytes) {
  mByteStream = bytes;
  for (char c : bytes) AppendBits(static_cast<uint8_t>(c), 8);
  return 0;
}

int Base64Adaptor::SetBaseForHexEncoding(const std::string& hex) {
  bool hexOk = true;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = HexValue(hex[i]);
    const int low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) hexOk = false;
    mByteStream += static_cast<char>(((high < 0 ? 0 : high) << 4) | (low < 0 ? 0 : low));
  }
  if (hex.size() == 16 && hexOk) return 0;
  if (!hexOk || mByteStream.size() < 2) {
    mRespCode = AKA_RESP_MALFORMED;
    return -1;
  }
  const uint8_t tag = ByteAt(0);
  if (tag == kAkaSuccessTag) {
    mRespCode = AKA_RESP_SUCCESS;
    if (UpdateKeyUsingAkaResp() != 0 || mMalformed || mRespKey.empty()) {
      mRespCode = AKA_RESP_MALFORMED;
      return -1;
    }
    return 0;
  }
  if (tag == kAkaSyncFailureTag) {
    const uint8_t second = ByteAt(1);
    if (second == 0x00 || second == 0xAC) {
      mRespCode = AKA_RESP_MAC_FAILURE;
    } else {
      // AUTS must be all there: a cut one would be sent as a wrong resynchronisation.
      mRespCode = 2u + second <= mByteStream.size() ? AKA_RESP_SYNC_FAILURE : AKA_RESP_MALFORMED;
    }
    return -1;
  }
  mRespCode = AKA_RESP_MAC_FAILURE;
  return -1;
}

int Base64Adaptor::CheckRespCode() const {
  if (mByteStream.size() < 2) return AKA_RESP_MALFORMED;
  const uint8_t tag = ByteAt(0);
  if (tag == kAkaSuccessTag) return AKA_RESP_SUCCESS;
  if (tag == kAkaSyncFailureTag) {
    const uint8_t second = ByteAt(1);
    return (second == 0x00 || second == 0xAC) ? AKA_RESP_MAC_FAILURE : AKA_RESP_SYNC_FAILURE;
  }
  return AKA_RESP_MAC_FAILURE;
}

int Base64Adaptor::UpdateKeyUsingAkaResp() {
  WipeString(mRespKey);
  WipeString(mEncrKey);
  WipeString(mAuthKey);
  mMalformed = false;
  size_t at = 1;
  // One length-prefixed field; false when the data ends before its length byte.
  auto field = [&](std::string& out) {
    if (at >= mByteStream.size()) return false;
    const size_t length = ByteAt(at++);
    const size_t available = std::min(length, mByteStream.size() - at);
    out.assign(mByteStream, at, available);
    at += available;
    if (available < length || length == 0) mMalformed = true;
    return true;
  };
  if (!field(mRespKey)) return -1;
  if (!field(mEncrKey)) return -1;
  if (!field(mAuthKey)) return -1;
  // A trailing Kc is not read.
  return 0;
}

size_t Base64Adaptor::AutsLength() const {
  if (mRespCode != AKA_RESP_SYNC_FAILURE || mByteStream.size() < 2) return 0;
  return std::min<size_t>(ByteAt(1), mByteStream.size() - 2);
}

std::string Base64Adaptor::GetResultByDecoder() const {
  std::string out;
  const size_t bytes = mBitStream.size() / 8;
  out.reserve(bytes);
  for (size_t i = 0; i < bytes; ++i) {
    unsigned value = 0;
    for (size_t b = 0; b < 8; ++b) value = (value << 1) | mBitStream[i * 8 + b];
    out += static_cast<char>(value);
  }
  return out;
}

std::string Base64Adaptor::GetAkaResultByDecoder() const {
  std::string decoded = GetResultByDecoder();
  std::string out = "10";
  const size_t used = std::min(decoded.size(), kChallengeLength);
  for (size_t i = 0; i < used; ++i) {
    AppendHex(out, static_cast<uint8_t>(decoded[i]));
    if (i + 1 == kRandLength) out += "10";
  }
  WipeString(decoded);
  return out;
}

std::string Base64Adaptor::GetResultByEncoder() const {
  std::string out;
  const size_t bits = mBitStream.size();
  for (size_t at = 0; at < bits; at += 6) {
    unsigned value = 0;
    for (size_t b = 0; b < 6; ++b) {
      value <<= 1;
      if (at + b < bits) value |= mBitStream[at + b];
    }
    out += mBase64Table[value];
  }
  const size_t wholeBytes = bits / 8;
  if (wholeBytes % 3 == 1) {
    out += "==";
  } else if (wholeBytes % 3 == 2) {
    out += "=";
  }
  return out;
}

std::string Base64Adaptor::GetAkaResultByEncoder(int n) {
  const size_t count = n <= 0 ? 0 : std::min(static_cast<size_t>(n), mByteStream.size());
  for (size_t i = 0; i < count; ++i) AppendBits(ByteAt(i), 8);
  return GetResultByEncoder();
}

std::string Base64Adaptor::GetAkaResultByEncoder() {
  if (mByteStream.size() >= 2) {
    const size_t length = std::min<size_t>(ByteAt(1), mByteStream.size() - 2);
    for (size_t i = 0; i < length; ++i) AppendBits(ByteAt(2 + i), 8);
  }
  return GetResultByEncoder();
}

std::string Base64Adaptor::GetEncrKeyHexStr() const { return ToHex(mEncrKey); }

std::string Base64Adaptor::GetAuthKeyHexStr() const { return ToHex(mAuthKey); }
