#pragma once
// The "response" of an HTTP digest Authorization (RFC 2617) with its "nc" and "cnonce", for
// MD5, AKAv1-MD5 (RFC 3310: the password is RES) and AKAv2-MD5 (RFC 4169: the password is
// derived from RES, IK and CK). A plain value type: the registration keeps one per session,
// the XCAP client one per session or per request. None of its values is ever logged.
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
  // The password, the client nonce and the body are wiped.
  ~DigestAuth();

  // Replaces every value but the client nonce; nc is the number of responses already computed
  // with this nonce (0 for a new nonce). The password replaced is wiped first.
  void SetDigestAuth(std::string userName, std::string realm, std::string password,
                     std::string nonce, std::string method, std::string uri,
                     std::string algorithm, std::string qop, int nc, std::string entityBody);
  // By the algorithm (any case): MD5 and AKAv1-MD5, AKAv2-MD5; empty for any other name.
  std::string MakeResp();
  std::string MakeRespByMD5();
  std::string MakeRespByAKAv1MD5();
  std::string MakeRespByAKAv2MD5();
  // The RFC 2617 response over the current values: one more nonce count, a new client nonce.
  std::string CalcResponseForMD5();
  // 32 lower-case hex digits: HMAC-MD5 of "http-digest-akav2-password" under key.
  static std::string MakePasswordForAKAv2(const std::string& key);
  // length characters of the sixteen lower-case hex digits, from the crypto random source.
  static std::string MakeCnonce(int length);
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
