#pragma once

#include <memory>
#include <string>
#include <utility>

#include "resip/stack/Auth.h"
#include "resip/stack/MethodTypes.h"
#include "resip/stack/NameAddr.h"
#include "resip/stack/Tuple.h"
#include "resip/stack/Uri.h"
#include "rutil/Data.h"

namespace resip
{

class Contents;
class NonceHelper;
class SdpContents;
class Security;
class SecurityAttributes;
class SipMessage;

// Static operations that build requests and responses from other messages, make the random
// values SIP needs, answer and check digest challenges, look into nested bodies and check
// received messages.
class Helper
{
public:
   // Random bytes in a tag: 8 hexadecimal characters.
   static const int tagSize;
   // The Server header text of responses made here; empty means none.
   static std::string serverHeaderValue;

   // Generators. Tags, Call-IDs and branches come from the crypto random source.
   static Data computeTag(int numBytes);
   // 24 characters of URL-safe base64, always ending in "..".
   static Data computeCallId();
   // "z9hG4bK", 8 hex, "C1", 4 hex.
   static Data computeUniqueBranch();
   static int jitterValue(int input, int lowerPercentage, int upperPercentage,
                          int minimum = 0);
   // Writes no NUL; out must hold at least 9 zeroed characters.
   static void integer2hex(char* out, unsigned int value, bool leadingZeros = true);
   static unsigned int hex2integer(const char* text);

   // Requests (the caller owns them).
   static SipMessage* makeRequest(const NameAddr& target, const NameAddr& from,
                                  const NameAddr& contact, MethodTypes method);
   static SipMessage* makeRequest(const NameAddr& target, const NameAddr& from,
                                  MethodTypes method);
   static SipMessage* makeInvite(const NameAddr& target, const NameAddr& from,
                                 const NameAddr& contact);
   static SipMessage* makeInvite(const NameAddr& target, const NameAddr& from);
   static SipMessage* makeSubscribe(const NameAddr& target, const NameAddr& from,
                                    const NameAddr& contact);
   static SipMessage* makeSubscribe(const NameAddr& target, const NameAddr& from);
   static SipMessage* makePublish(const NameAddr& target, const NameAddr& from,
                                  const NameAddr& contact);
   static SipMessage* makePublish(const NameAddr& target, const NameAddr& from);
   static SipMessage* makeMessage(const NameAddr& target, const NameAddr& from,
                                  const NameAddr& contact);
   static SipMessage* makeMessage(const NameAddr& target, const NameAddr& from);
   static SipMessage* makeRegister(const NameAddr& to, const NameAddr& from,
                                   const NameAddr& contact);
   static SipMessage* makeRegister(const NameAddr& to, const NameAddr& from);
   static SipMessage* makeRegister(const NameAddr& to, const Data& transport,
                                   const NameAddr& contact);
   static SipMessage* makeRegister(const NameAddr& to, const Data& transport);

   // Responses.
   static void makeResponse(SipMessage& response, const SipMessage& request, int responseCode,
                            const Data& reason = Data::Empty(),
                            const Data& hostname = Data::Empty(),
                            const Data& warning = Data::Empty());
   static void makeResponse(SipMessage& response, const SipMessage& request, int responseCode,
                            const NameAddr& myContact, const Data& reason = Data::Empty(),
                            const Data& hostname = Data::Empty(),
                            const Data& warning = Data::Empty());
   static SipMessage* makeResponse(const SipMessage& request, int responseCode,
                                   const Data& reason = Data::Empty(),
                                   const Data& hostname = Data::Empty(),
                                   const Data& warning = Data::Empty());
   static SipMessage* makeResponse(const SipMessage& request, int responseCode,
                                   const NameAddr& myContact,
                                   const Data& reason = Data::Empty(),
                                   const Data& hostname = Data::Empty(),
                                   const Data& warning = Data::Empty());
   // len < 0: every method; len 0: no Allow header.
   static SipMessage* make405(const SipMessage& request, const int* allowedMethods = nullptr,
                              int len = -1);
   static void makeRawResponse(Data& raw, const SipMessage& request, int responseCode,
                               const Data& additionalHeaders = Data::Empty(),
                               const Data& body = Data::Empty());
   // Leaves reason unchanged for a code without a phrase.
   static void getResponseCodeReason(int responseCode, Data& reason);
   static void setServerHeaderValue(std::string value);

   static SipMessage* makeCancel(const SipMessage& request);
   static SipMessage* makeFailureAck(const SipMessage& request, const SipMessage& response);

   // Digest authentication (RFC 2617, MD5).
   enum AuthResult
   {
      Failed = 1,
      Authenticated = 2,
      Expired = 3,
      Malformed = 4
   };
   using AuthOutcome = AuthResult;

   static void setNonceHelper(NonceHelper* helper);
   static NonceHelper* getNonceHelper();
   static Data makeNonce(const SipMessage& request, const Data& timestamp);

   static Data makeResponseMD5WithA1(const Data& a1, const Data& method, const Data& digestUri,
                                     const Data& nonce, const Data& qop = Data::Empty(),
                                     const Data& cnonce = Data::Empty(),
                                     const Data& cnonceCount = Data::Empty(),
                                     const Contents* entityBody = nullptr);
   static Data makeResponseMD5(const Data& username, const Data& password, const Data& realm,
                               const Data& method, const Data& digestUri, const Data& nonce,
                               const Data& qop = Data::Empty(),
                               const Data& cnonce = Data::Empty(),
                               const Data& cnonceCount = Data::Empty(),
                               const Contents* entityBody = nullptr);

   static SipMessage* makeChallenge(const SipMessage& request, const Data& realm,
                                    bool useAuth = false, bool stale = false,
                                    bool proxy = false);
   static SipMessage* makeWWWChallenge(const SipMessage& request, const Data& realm,
                                       bool useAuth = false, bool stale = false);
   static SipMessage* makeProxyChallenge(const SipMessage& request, const Data& realm,
                                         bool useAuth = false, bool stale = false);

   static AuthResult authenticateRequest(const SipMessage& request, const Data& realm,
                                         const Data& password, int expiresDelta = 0);
   static AuthResult authenticateRequestWithA1(const SipMessage& request, const Data& realm,
                                               const Data& hA1, int expiresDelta = 0);
   static std::pair<AuthResult, Data> advancedAuthenticateRequest(
      const SipMessage& request, const Data& realm, const Data& a1, int expiresDelta = 0,
      bool proxyAuthorization = true);

   // "auth-int", "auth" or empty; reads the offered options of our own challenges and the
   // qop list of received ones.
   static Data qopOption(const Auth& challenge);
   static void updateNonceCount(unsigned int& nonceCount, Data& nonceCountString);
   static Auth makeChallengeResponseAuth(const SipMessage& request, const Data& username,
                                         const Data& password, const Auth& challenge,
                                         const Data& cnonce, unsigned int& nonceCount,
                                         Data& nonceCountString);
   static void makeChallengeResponseAuth(const SipMessage& request, const Data& username,
                                         const Data& password, const Auth& challenge,
                                         const Data& cnonce, const Data& qop,
                                         const Data& nonceCountString, Auth& auth);
   static Auth makeChallengeResponseAuthWithA1(const SipMessage& request,
                                               const Data& username, const Data& passwordHashA1,
                                               const Auth& challenge, const Data& cnonce,
                                               unsigned int& nonceCount,
                                               Data& nonceCountString);
   static void makeChallengeResponseAuthWithA1(const SipMessage& request,
                                               const Data& username, const Data& passwordHashA1,
                                               const Auth& challenge, const Data& cnonce,
                                               const Data& qop, const Data& nonceCountString,
                                               Auth& auth);
   static bool algorithmAndQopSupported(const Auth& challenge);
   static SipMessage& addAuthorization(SipMessage& request, const SipMessage& challengeResponse,
                                       const Data& username, const Data& password,
                                       const Data& cnonce, unsigned int& nonceCount);

   // Bodies.
   // An owned body with owned security attributes; copies move from their source.
   class ContentsSecAttrs
   {
   public:
      ContentsSecAttrs();
      ContentsSecAttrs(std::unique_ptr<Contents> contents,
                       std::unique_ptr<SecurityAttributes> attributes);
      ContentsSecAttrs(const ContentsSecAttrs& rhs);
      ContentsSecAttrs& operator=(const ContentsSecAttrs& rhs);
      ~ContentsSecAttrs();

      mutable std::unique_ptr<Contents> mContents;
      mutable std::unique_ptr<SecurityAttributes> mAttributes;
   };

   static std::unique_ptr<SdpContents> getSdp(Contents* tree);
   static ContentsSecAttrs extractFromPkcs7(const SipMessage& message, Security& security);

   // Checks, routing and reply addresses.
   static bool validateMessage(const SipMessage& message, Data* reason = nullptr);
   static int getPortForReply(SipMessage& request, bool overIpsec);
   // 0..5 by status code (see the table in the implementation).
   static int determineFailureMessageEffect(const SipMessage& response);
   static void processStrictRoute(SipMessage& request);
   static void massageRoute(const SipMessage& request, NameAddr& route);
   static Uri makeUri(const Data& aor, const Data& scheme = Data("sip"));
   static Uri fromAor(const Data& aor, const Data& scheme = Data("sip"));
   static bool isClientBehindNAT(const SipMessage& request, bool checkAddressKinds = false);
   static Tuple getClientPublicAddress(const SipMessage& request);

private:
   friend struct HelperStatics;
   static NonceHelper* mNonceHelperPtr;
};

// The SDP body inside tree (not a copy), or null.
SdpContents* getSdpRecurse(Contents* tree);
// A new body without its signing layers (owned by the caller), or null.
Contents* extractFromPkcs7Recurse(Contents* tree, const Data& signerAor,
                                  const Data& receiverAor, SecurityAttributes* attributes,
                                  Security& security);

}  // namespace resip
