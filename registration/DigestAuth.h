#pragma once
// The digest calculator of a registration: the challenge's values, the password and the nonce
// count of the current nonce. Holds its place for the registration session; the response
// computation itself is not in yet, so MakeResp gives an empty response.
#include <string>

class DigestAuth {
 public:
  static constexpr const char* AUTH = "auth";
  static constexpr const char* AUTH_INT = "auth-int";

  DigestAuth();
  DigestAuth(const std::string& userName, const std::string& realm, const std::string& password,
             const std::string& nonce, const std::string& method, const std::string& uri,
             const std::string& algorithm, const std::string& qop);
  DigestAuth(const DigestAuth& other);
  DigestAuth& operator=(const DigestAuth& other);
  // The password is wiped.
  ~DigestAuth();

  // Replaces every value but the client nonce; nc is the number of responses already computed
  // with this nonce. The password replaced is wiped first.
  void SetDigestAuth(std::string userName, std::string realm, std::string password,
                     std::string nonce, std::string method, std::string uri,
                     std::string algorithm, std::string qop, int nc, std::string entityBody);
  // Counts one more response with the current nonce.
  std::string MakeResp();
  // Eight lower-case hex digits of the count with qop auth or auth-int, else empty.
  std::string getNC() const;
  // The client nonce of the last response with qop auth or auth-int, else empty.
  std::string GetCnonce() const;

  int GetNonceCount() const { return mNc; }

 private:
  bool HasQop() const;

  std::string mUserName;
  std::string mRealm;
  std::string mPassword;  // never logged
  std::string mNonce;
  std::string mCnonce;
  std::string mMethod;
  std::string mUri;
  int mNc;
  std::string mAlgorithm;
  std::string mQop;
  std::string mEntityBody;
};
