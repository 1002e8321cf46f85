#include "registration/DigestAuth.h"

#include <openssl/evp.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "registration/Base64Adaptor.h"
#include "runtime/StringUtil.h"
#include "rutil/Random.h"

namespace {

constexpr size_t kMd5Length = 16;
constexpr size_t kHmacBlock = 64;
constexpr const char kAkaV2Text[] = "http-digest-akav2-password";
constexpr const char kCnonceAlphabet[] = "1234567890abcdef";
constexpr int kCnonceLength = 32;

// The 16 raw digest bytes of data.
std::string Md5Raw(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr) != 1 ||
      length != kMd5Length) {
    return std::string(kMd5Length, '\0');
  }
  std::string out(reinterpret_cast<const char*>(digest), length);
  OPENSSL_cleanse(digest, sizeof digest);
  return out;
}

std::string LowerHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}

std::string Md5Hex(const std::string& data) {
  std::string raw = Md5Raw(data);
  std::string out = LowerHex(raw);
  WipeString(raw);
  return out;
}

bool EqualsNoCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

DigestAuth::DigestAuth() : mNc(0) {}

DigestAuth::DigestAuth(const std::string& userName, const std::string& realm,
                       const std::string& password, const std::string& nonce,
                       const std::string& method, const std::string& uri,
                       const std::string& algorithm, const std::string& qop)
    : mUserName(userName),
      mRealm(realm),
      mPassword(password),
      mNonce(nonce),
      mMethod(method),
      mUri(uri),
      mNc(0),
      mAlgorithm(algorithm),
      mQop(qop) {}

DigestAuth::DigestAuth(const DigestAuth& other) = default;

DigestAuth& DigestAuth::operator=(const DigestAuth& other) {
  if (this != &other) {
    WipeString(mPassword);
    mUserName = other.mUserName;
    mRealm = other.mRealm;
    mPassword = other.mPassword;
    mNonce = other.mNonce;
    mCnonce = other.mCnonce;
    mMethod = other.mMethod;
    mUri = other.mUri;
    mNc = other.mNc;
    mAlgorithm = other.mAlgorithm;
    mQop = other.mQop;
    mEntityBody = other.mEntityBody;
  }
  return *this;
}

DigestAuth::~DigestAuth() {
  WipeString(mPassword);
  WipeString(mCnonce);
  WipeString(mEntityBody);
}

void DigestAuth::SetDigestAuth(std::string userName, std::string realm, std::string password,
                               std::string nonce, std::string method, std::string uri,
                               std::string algorithm, std::string qop, int nc,
                               std::string entityBody) {
  WipeString(mPassword);
  mUserName = std::move(userName);
  mRealm = std::move(realm);
  // Copied, not moved: a moved-from short text keeps its bytes where no wipe reaches them.
  mPassword.assign(password);
  WipeString(password);
  mNonce = std::move(nonce);
  mMethod = std::move(method);
  mUri = std::move(uri);
  mAlgorithm = std::move(algorithm);
  mQop = std::move(qop);
  mNc = nc;
  mEntityBody = std::move(entityBody);
}

std::string DigestAuth::MakeResp() {
  if (EqualsNoCase(mAlgorithm, "MD5") || EqualsNoCase(mAlgorithm, "AKAv1-MD5")) {
    return CalcResponseForMD5();
  }
  if (EqualsNoCase(mAlgorithm, "AKAv2-MD5")) return MakeRespByAKAv2MD5();
  return std::string();
}

std::string DigestAuth::MakeRespByMD5() { return CalcResponseForMD5(); }

std::string DigestAuth::MakeRespByAKAv1MD5() { return CalcResponseForMD5(); }

std::string DigestAuth::MakeRespByAKAv2MD5() {
  std::string key = mPassword;
  std::string derivedHex = MakePasswordForAKAv2(key);
  WipeString(key);
  std::string derived;
  {
    // The 16 HMAC bytes, Base64-encoded, are the password.
    Base64Adaptor codec(derivedHex, true, true);
    derived = codec.GetAkaResultByEncoder(static_cast<int>(kMd5Length));
  }
  WipeString(derivedHex);
  WipeString(mPassword);
  mPassword.assign(derived);
  WipeString(derived);
  return CalcResponseForMD5();
}

std::string DigestAuth::CalcResponseForMD5() {
  ++mNc;
  WipeString(mCnonce);
  mCnonce = MakeCnonce(kCnonceLength);
  std::string a1 = mUserName + ":" + mRealm + ":" + mPassword;
  std::string ha1 = Md5Hex(a1);
  WipeString(a1);
  std::string ha2;
  if (mQop == AUTH_INT) {
    ha2 = Md5Hex(mMethod + ":" + mUri + ":" + Md5Hex(mEntityBody));
  } else {
    ha2 = Md5Hex(mMethod + ":" + mUri);
  }
  std::string joined = HasQop() ? ha1 + ":" + mNonce + ":" + getNC() + ":" + mCnonce + ":" +
                                      mQop + ":" + ha2
                                : ha1 + ":" + mNonce + ":" + ha2;
  std::string response = Md5Hex(joined);
  WipeString(joined);
  WipeString(ha1);
  return response;
}

std::string DigestAuth::MakePasswordForAKAv2(const std::string& key) {
  // RFC 2104 over MD5 with its 64-byte block.
  std::string block = key.size() > kHmacBlock ? Md5Raw(key) : key;
  block.resize(kHmacBlock, '\0');
  std::string inner(kHmacBlock, '\0');
  std::string outer(kHmacBlock, '\0');
  for (size_t i = 0; i < kHmacBlock; ++i) {
    inner[i] = static_cast<char>(block[i] ^ 0x36);
    outer[i] = static_cast<char>(block[i] ^ 0x5c);
  }
  WipeString(block);
  inner += kAkaV2Text;
  std::string innerHash = Md5Raw(inner);
  WipeString(inner);
  outer += innerHash;
  WipeString(innerHash);
  std::string mac = Md5Raw(outer);
  WipeString(outer);
  std::string out = LowerHex(mac);
  WipeString(mac);
  return out;
}

std::string DigestAuth::MakeCnonce(int length) {
  std::string out;
  if (length < 1) return out;
  out.reserve(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) {
    // Taken unsigned: the absolute value of the most negative int has no int.
    const unsigned drawn = static_cast<unsigned>(resip::Random::getCryptoRandom());
    out += kCnonceAlphabet[drawn % 16u];
  }
  return out;
}

bool DigestAuth::HasQop() const { return mQop == AUTH || mQop == AUTH_INT; }

std::string DigestAuth::getNC() const {
  if (!HasQop()) return std::string();
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(mNc));
  return text;
}

std::string DigestAuth::GetCnonce() const { return HasQop() ? mCnonce : std::string(); }
