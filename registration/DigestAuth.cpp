#include "registration/DigestAuth.h"

#include <cstdio>
#include <utility>

#include "runtime/StringUtil.h"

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

DigestAuth::~DigestAuth() { WipeString(mPassword); }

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
  ++mNc;
  return std::string();
}

bool DigestAuth::HasQop() const { return mQop == AUTH || mQop == AUTH_INT; }

std::string DigestAuth::getNC() const {
  if (!HasQop()) return std::string();
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(mNc));
  return text;
}

std::string DigestAuth::GetCnonce() const { return HasQop() ? mCnonce : std::string(); }
