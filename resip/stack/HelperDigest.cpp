// Digest authentication (RFC 2617 with MD5) on the server and the client side.
#include <cstdio>
#include <memory>
#include <vector>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/BasicNonceHelper.h"
#include "resip/stack/Contents.h"
#include "resip/stack/Helper.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/DataStream.h"
#include "rutil/Logger.h"
#include "rutil/ResipClock.h"

// Issues digest challenges, checks the credentials that come back, and answers challenges received
// from others. A server-side nonce carries its creation time, so no list of issued nonces is kept:
// the check reads the time back, recomputes the nonce from the request and compares. The three
// authenticate methods share one checking routine, and the client methods share one routine that
// fills in credentials. Both sides compute the response through the same function, so a change to
// its text affects checking and answering alike. The shared state is the nonce helper pointer,
// created on first use and deleted at process exit.
#define RESIPROCATE_SUBSYSTEM resip::Subsystem::SIP

namespace resip
{

// Null until a helper is installed or first needed. Go through getNonceHelper rather than reading
// it directly.
NonceHelper* Helper::mNonceHelperPtr = nullptr;

namespace
{

const Data DigestScheme("digest");
const Data DigestSchemeWritten("Digest");
const Data Md5("MD5");
const Data QopAuth("auth");
const Data QopAuthInt("auth-int");
const Data QopOptionsText("auth,auth-int");
const Data StaleTrue("true");
// Stands in for the body hash when auth-int is used on a message without a body.
const Data EmptyBodyDigest = Data().md5();

bool isDigestScheme(const Data& scheme)
{
   return scheme.size() == DigestScheme.size() && scheme.isEqualNoCase(DigestScheme);
}

uint64_t nowSeconds()
{
   // The clock counts microseconds. Nonce timestamps and expiresDelta are in seconds, so this
   // conversion has to stay in step with them.
   return ResipClock::getSystemTime() / 1000000;
}

Data bodyDigest(const Contents* body)
{
   if (body == nullptr)
   {
      return EmptyBodyDigest;
   }
   Data text;
   {
      // The stream writes its buffered output into text when it is destroyed. The inner block ends
      // its life before the hash is taken; without it, the hash could miss data.
      DataStream ds(text);
      body->encode(ds);
   }
   return text.md5();
}

// The pieces of a qop list: split at commas, leading white space of each skipped.
std::vector<Data> qopPieces(const Data& list)
{
   std::vector<Data> pieces;
   Data::size_type start = 0;
   // The comparison includes list.size(), so an empty list yields one empty piece and "auth,"
   // yields "auth" and an empty one. Empty pieces match no option and do no harm to the callers.
   while (start <= list.size())
   {
      Data::size_type comma = list.find(',', start);
      if (comma == Data::npos)
      {
         comma = list.size();
      }
      Data::size_type first = start;
      while (first < comma && (list[first] == ' ' || list[first] == '\t'))
      {
         ++first;
      }
      pieces.push_back(list.substr(first, comma - first));
      start = comma + 1;
   }
   return pieces;
}

// Says what the secret is and how the outcome is reported. Password means a clear password that
// still has to be hashed with user name and realm; the other two take the finished HA1. Advanced
// also reads just one kind of header, returns the user name on success, and reports a foreign
// nonce as Malformed where the others say Failed.
enum class CheckKind
{
   Password,
   HA1,
   Advanced
};

std::pair<Helper::AuthResult, Data> checkCredentials(const SipMessage& request,
                                                     const Data& realm, const Data& secret,
                                                     int expiresDelta, CheckKind kind,
                                                     bool proxyAuthorization)
{
   using Result = std::pair<Helper::AuthResult, Data>;
   InfoLog(<< (kind == CheckKind::HA1 ? "Authenticating with HA1: realm="
                                      : "Authenticating: realm=")
           << realm << " expires=" << expiresDelta);

   // These point into the request's headers and are valid as long as the request is not modified.
   std::vector<const Auth*> credentials;
   if (kind == CheckKind::Advanced)
   {
      // The caller chooses between Proxy-Authorization and Authorization here; the other kinds
      // collect both, proxy credentials first.
      const bool present = proxyAuthorization ? request.exists(h_ProxyAuthorizations)
                                              : request.exists(h_Authorizations);
      if (!present)
      {
         InfoLog(<< "No authentication headers. Failing request.");
         return Result(Helper::Failed, Data());
      }
      const ParserContainer<Auth>& values = proxyAuthorization
                                               ? request.header(h_ProxyAuthorizations)
                                               : request.header(h_Authorizations);
      if (values.empty())
      {
         // The header is there but holds no value, which is reported as Malformed, unlike an
         // absent header, which is Failed.
         return Result(Helper::Malformed, Data());
      }
      for (const Auth& a : values)
      {
         credentials.push_back(&a);
      }
   }
   else
   {
      if (request.exists(h_ProxyAuthorizations))
      {
         for (const Auth& a : request.header(h_ProxyAuthorizations))
         {
            credentials.push_back(&a);
         }
      }
      if (request.exists(h_Authorizations))
      {
         for (const Auth& a : request.header(h_Authorizations))
         {
            credentials.push_back(&a);
         }
      }
      if (credentials.empty())
      {
         InfoLog(<< "No authentication headers. Failing request.");
         return Result(Helper::Failed, Data());
      }
   }

   const Data& method = getMethodName(request.header(h_RequestLine).method());
   for (const Auth* cred : credentials)
   {
      // Credentials come from the network: one that does not parse is malformed.
      if (!cred->isWellFormed() || !cred->exists(p_realm) || !cred->exists(p_nonce) ||
          !cred->exists(p_response) || cred->param(p_realm) != realm)
      {
         return Result(Helper::Malformed, Data());
      }
      if (!isDigestScheme(cred->scheme()))
      {
         InfoLog(<< "Scheme must be Digest");
         // Another scheme does not decide the outcome; the next credential may still be a digest
         // one.
         continue;
      }
      const Data& nonce = cred->param(p_nonce);
      const uint64_t created = Helper::getNonceHelper()->parseNonce(nonce).creationTime();
      // A creation time of 0 is treated as a nonce that could not be read.
      if (created == 0)
      {
         return Result(Helper::Malformed, Data());
      }
      // A delta of 0 or less switches expiry off. With a nonce created at 1000 and a delta of 300,
      // second 1300 is still accepted and 1301 gives Expired. The cast follows the sign test, so a
      // negative delta cannot turn into a huge number.
      if (expiresDelta > 0 && created + static_cast<uint64_t>(expiresDelta) < nowSeconds())
      {
         InfoLog(<< "Nonce has expired.");
         return Result(Helper::Expired, Data());
      }
      // Rebuilding the nonce from this request and the claimed time shows whether this server's
      // helper made it. The time must be turned into text just as makeChallenge does, or no nonce
      // would ever match.
      const Data expected = Helper::makeNonce(request, Data(static_cast<unsigned long long>(created)));
      if (expected != nonce)
      {
         if (kind == CheckKind::Advanced)
         {
            InfoLog(<< "Not my nonce. expected=" << expected << " received=" << nonce
                    << " then=" << created);
            return Result(Helper::Malformed, Data());
         }
         InfoLog(<< "Not my nonce.");
         return Result(Helper::Failed, Data());
      }
      if (kind != CheckKind::Advanced)
      {
         InfoLog(<< " username=" << (cred->exists(p_username) ? cred->param(p_username) : Data())
                 << " realm=" << realm << " method=" << method
                 << " uri=" << (cred->exists(p_uri) ? cred->param(p_uri) : Data())
                 << " nonce=" << nonce);
      }

      // From here on both forms of secret are alike: ha1 is the hash of user:realm:password,
      // either computed now or supplied by the caller.
      Data ha1;
      if (kind == CheckKind::Password)
      {
         Data a1(cred->exists(p_username) ? cred->param(p_username) : Data());
         a1 += ":";
         a1 += realm;
         a1 += ":";
         a1 += secret;
         ha1 = a1.md5();
      }
      else
      {
         ha1 = secret;
      }
      const Data user = cred->exists(p_username) ? cred->param(p_username) : Data();

      if (cred->exists(p_qop))
      {
         const Data& qop = cred->param(p_qop);
         // A credential names the single option it used, not a list, so the whole value is
         // compared.
         if (qop != QopAuth && qop != QopAuthInt)
         {
            InfoLog(<< "Unsupported qop=" << qop);
            return Result(Helper::Failed, Data());
         }
         // The hash for a qop covers all three of these. If one is missing, the credential is
         // skipped and the next one tried.
         if (cred->exists(p_uri) && cred->exists(p_cnonce) && cred->exists(p_nc))
         {
            const Data digest = Helper::makeResponseMD5WithA1(
               ha1, method, cred->param(p_uri), nonce, qop, cred->param(p_cnonce),
               cred->param(p_nc), request.getContents());
            if (digest == cred->param(p_response))
            {
               // The user name goes back for the Advanced kind only; for the others the second
               // value is empty.
               return Result(Helper::Authenticated, kind == CheckKind::Advanced ? user : Data());
            }
            return Result(Helper::Failed, Data());
         }
         continue;
      }
      // Without qop the shorter form of the hash applies, made of HA1, nonce and HA2.
      if (cred->exists(p_uri))
      {
         const Data digest = Helper::makeResponseMD5WithA1(ha1, method, cred->param(p_uri), nonce);
         if (digest == cred->param(p_response))
         {
            return Result(Helper::Authenticated, kind == CheckKind::Advanced ? user : Data());
         }
         return Result(Helper::Failed, Data());
      }
   }
   // Reached when each credential was skipped, because of its scheme or a missing parameter, and
   // none led to a verdict.
   return Result(Helper::Malformed, Data());
}

// WithA1 tells what secret is: true for a finished HA1, false for a clear password. The challenge
// must have a realm and a nonce, which algorithmAndQopSupported checks.
template <bool WithA1>
void fillCredentials(const SipMessage& request, const Data& username, const Data& secret,
                     const Auth& challenge, const Data& cnonce, const Data& qop,
                     const Data& nonceCountString, Auth& auth)
{
   auth.scheme() = DigestSchemeWritten;
   auth.param(p_username) = username;
   const Data& realm = challenge.param(p_realm);
   const Data& nonce = challenge.param(p_nonce);
   auth.param(p_realm) = realm;
   auth.param(p_nonce) = nonce;

   // The same text goes into the uri parameter and into the hash. The server hashes the parameter
   // it receives, so the two must not differ.
   const Data digestUri = request.header(h_RequestLine).uri().toString();
   auth.param(p_uri) = digestUri;

   const Data& method = getMethodName(request.header(h_RequestLine).method());
   const Data ha1 = WithA1 ? secret : Data(username + ":" + realm + ":" + secret).md5();
   // An empty qop selects the form without cnonce and count, and those parameters are then left
   // out of the credentials too.
   if (!qop.empty())
   {
      auth.param(p_response) = Helper::makeResponseMD5WithA1(
         ha1, method, digestUri, nonce, qop, cnonce, nonceCountString, request.getContents());
      auth.param(p_cnonce) = cnonce;
      auth.param(p_nc) = nonceCountString;
      auth.param(p_qop) = qop;
   }
   else
   {
      auth.param(p_response) = Helper::makeResponseMD5WithA1(ha1, method, digestUri, nonce);
   }

   // The challenge's algorithm is echoed as received, while the hash above is MD5 in any case.
   // Test the challenge with algorithmAndQopSupported before answering it.
   auth.param(p_algorithm) = challenge.exists(p_algorithm) ? challenge.param(p_algorithm) : Md5;
   // The opaque value goes back unchanged, and is omitted when the challenge had none or an empty
   // one.
   if (challenge.exists(p_opaque) && !challenge.param(p_opaque).empty())
   {
      auth.param(p_opaque) = challenge.param(p_opaque);
   }
}

}  // namespace

// Deletes the installed nonce helper at process exit.
struct HelperStatics
{
   ~HelperStatics()
   {
      delete Helper::mNonceHelperPtr;
      // Cleared so that a late call to getNonceHelper during shutdown makes a new helper and does
      // not use the deleted one.
      Helper::mNonceHelperPtr = nullptr;
   }
};
namespace
{
HelperStatics helperStatics;
}

// Nonce helper.

void Helper::setNonceHelper(NonceHelper* helper)
{
   // Ownership passes to Helper: the object must come from new, and the caller must not delete it.
   // Install it before the first challenge goes out, because returned nonces are checked by
   // whichever helper is installed at that time.
   mNonceHelperPtr = helper;
}

NonceHelper* Helper::getNonceHelper()
{
   // Falls back to a BasicNonceHelper, so callers get a usable pointer without any setup.
   if (mNonceHelperPtr == nullptr)
   {
      mNonceHelperPtr = new BasicNonceHelper();
   }
   return mNonceHelperPtr;
}

Data Helper::makeNonce(const SipMessage& request, const Data& timestamp)
{
   return getNonceHelper()->makeNonce(request, timestamp);
}

// Response computation.

Data Helper::makeResponseMD5WithA1(const Data& a1, const Data& method, const Data& digestUri,
                                   const Data& nonce, const Data& qop, const Data& cnonce,
                                   const Data& cnonceCount, const Contents* entityBody)
{
   // The a1 argument is already the hash, not the user:realm:password text. The hashed text is
   // HA1:nonce:HA2 without qop, and HA1:nonce:count:cnonce:qop:HA2 with it. The count goes in as
   // the text that was sent, leading zeros included.
   Data a2(method);
   a2 += ":";
   a2 += digestUri;
   // The body takes part for auth-int only; with auth or no qop, entityBody is ignored.
   if (qop == QopAuthInt)
   {
      a2 += ":";
      a2 += bodyDigest(entityBody);
   }

   Data text(a1);
   text += ":";
   text += nonce;
   text += ":";
   if (!qop.empty())
   {
      text += cnonceCount;
      text += ":";
      text += cnonce;
      text += ":";
      text += qop;
      text += ":";
   }
   text += a2.md5();
   return text.md5();
}

Data Helper::makeResponseMD5(const Data& username, const Data& password, const Data& realm,
                             const Data& method, const Data& digestUri, const Data& nonce,
                             const Data& qop, const Data& cnonce, const Data& cnonceCount,
                             const Contents* entityBody)
{
   // The hash wants the realm before the password, while the parameters come the other way round.
   // All are Data, so swapped arguments compile and simply give a wrong hash.
   Data a1(username);
   a1 += ":";
   a1 += realm;
   a1 += ":";
   a1 += password;
   return makeResponseMD5WithA1(a1.md5(), method, digestUri, nonce, qop, cnonce, cnonceCount,
                                entityBody);
}

// Server side.

SipMessage* Helper::makeChallenge(const SipMessage& request, const Data& realm, bool useAuth,
                                  bool stale, bool proxy)
{
   Auth challenge;
   challenge.scheme() = DigestSchemeWritten;
   // The current second is built into the nonce, and checkCredentials later reads it back to judge
   // the nonce's age.
   challenge.param(p_nonce) =
      makeNonce(request, Data(static_cast<unsigned long long>(nowSeconds())));
   challenge.param(p_algorithm) = Md5;
   challenge.param(p_realm) = realm;
   if (useAuth)
   {
      challenge.param(p_qopOptions) = QopOptionsText;
   }
   if (stale)
   {
      // Tells the client that its nonce was too old but that the user need not be asked again. It
      // suits the answer to an Expired result.
      challenge.param(p_stale) = StaleTrue;
   }

   // Holds the response while the challenge is added, so that an exception does not leak it. On
   // return the caller owns it.
   std::unique_ptr<SipMessage> response(makeResponse(request, proxy ? 407 : 401));
   if (proxy)
   {
      response->header(h_ProxyAuthenticates).push_back(challenge);
   }
   else
   {
      response->header(h_WWWAuthenticates).push_back(challenge);
   }
   return response.release();
}

SipMessage* Helper::makeWWWChallenge(const SipMessage& request, const Data& realm, bool useAuth,
                                     bool stale)
{
   return makeChallenge(request, realm, useAuth, stale, false);
}

SipMessage* Helper::makeProxyChallenge(const SipMessage& request, const Data& realm,
                                       bool useAuth, bool stale)
{
   return makeChallenge(request, realm, useAuth, stale, true);
}

Helper::AuthResult Helper::authenticateRequest(const SipMessage& request, const Data& realm,
                                               const Data& password, int expiresDelta)
{
   // Takes the clear password; the user name is read from the credentials themselves.
   return checkCredentials(request, realm, password, expiresDelta, CheckKind::Password, false)
      .first;
}

Helper::AuthResult Helper::authenticateRequestWithA1(const SipMessage& request,
                                                     const Data& realm, const Data& hA1,
                                                     int expiresDelta)
{
   // Here hA1 is the stored hash of user:realm:password, so it must have been made with this same
   // realm.
   return checkCredentials(request, realm, hA1, expiresDelta, CheckKind::HA1, false).first;
}

std::pair<Helper::AuthResult, Data> Helper::advancedAuthenticateRequest(
   const SipMessage& request, const Data& realm, const Data& a1, int expiresDelta,
   bool proxyAuthorization)
{
   return checkCredentials(request, realm, a1, expiresDelta, CheckKind::Advanced,
                           proxyAuthorization);
}

// Client side.

Data Helper::qopOption(const Auth& challenge)
{
   // Our own challenges hold the offer under qopOptions; a received one holds it under qop
   // (both are named "qop" on the wire). RFC 2617 asks a client to answer either.
   Data offered;
   // The stronger auth-int wins wherever it stands in the list: "auth,auth-int" first notes auth,
   // then returns auth-int. An offer with neither gives an empty result, which makes the callers
   // answer without qop.
   if (challenge.exists(p_qopOptions))
   {
      offered = challenge.param(p_qopOptions);
   }
   else if (challenge.exists(p_qop))
   {
      offered = challenge.param(p_qop);
   }
   if (offered.empty())
   {
      return Data();
   }
   bool auth = false;
   for (const Data& piece : qopPieces(offered))
   {
      if (piece == QopAuthInt)
      {
         return QopAuthInt;
      }
      auth = auth || piece == QopAuth;
   }
   return auth ? QopAuth : Data();
}

void Helper::updateNonceCount(unsigned int& nonceCount, Data& nonceCountString)
{
   // A string that is already filled means the count was raised for this request. Several
   // challenges answered together therefore share one count; clear the string before the next
   // request.
   if (!nonceCountString.empty())
   {
      return;
   }
   ++nonceCount;
   // Eight hex digits plus the terminator, which the zero fill supplies. A count of 25 is raised
   // to 26 and written as "0000001a".
   char buffer[9] = {};
   integer2hex(buffer, nonceCount, true);
   nonceCountString = Data(buffer);
   InfoLog(<< "nonceCount is now: [" << nonceCountString << "]");
}

Auth Helper::makeChallengeResponseAuth(const SipMessage& request, const Data& username,
                                       const Data& password, const Auth& challenge,
                                       const Data& cnonce, unsigned int& nonceCount,
                                       Data& nonceCountString)
{
   const Data qop = qopOption(challenge);
   // The count belongs to the qop form of the hash, so without qop neither the number nor the
   // string changes.
   if (!qop.empty())
   {
      updateNonceCount(nonceCount, nonceCountString);
   }
   Auth auth;
   makeChallengeResponseAuth(request, username, password, challenge, cnonce, qop,
                             nonceCountString, auth);
   return auth;
}

void Helper::makeChallengeResponseAuth(const SipMessage& request, const Data& username,
                                       const Data& password, const Auth& challenge,
                                       const Data& cnonce, const Data& qop,
                                       const Data& nonceCountString, Auth& auth)
{
   // This overload trusts the caller's choice: qop and count string are used as given, and with a
   // qop the string must already be filled.
   fillCredentials<false>(request, username, password, challenge, cnonce, qop,
                          nonceCountString, auth);
}

Auth Helper::makeChallengeResponseAuthWithA1(const SipMessage& request, const Data& username,
                                             const Data& passwordHashA1, const Auth& challenge,
                                             const Data& cnonce, unsigned int& nonceCount,
                                             Data& nonceCountString)
{
   // Runs the same steps as the password variant, but the hash passed in must have been made with
   // the challenge's realm.
   const Data qop = qopOption(challenge);
   if (!qop.empty())
   {
      updateNonceCount(nonceCount, nonceCountString);
   }
   Auth auth;
   makeChallengeResponseAuthWithA1(request, username, passwordHashA1, challenge, cnonce, qop,
                                   nonceCountString, auth);
   return auth;
}

void Helper::makeChallengeResponseAuthWithA1(const SipMessage& request, const Data& username,
                                             const Data& passwordHashA1, const Auth& challenge,
                                             const Data& cnonce, const Data& qop,
                                             const Data& nonceCountString, Auth& auth)
{
   fillCredentials<true>(request, username, passwordHashA1, challenge, cnonce, qop,
                         nonceCountString, auth);
}

bool Helper::algorithmAndQopSupported(const Auth& challenge)
{
   // Both values enter the hash, so a challenge lacking one cannot be answered.
   if (!challenge.exists(p_nonce) || !challenge.exists(p_realm))
   {
      return false;
   }
   // A missing algorithm means MD5 and is accepted.
   if (challenge.exists(p_algorithm) && !challenge.param(p_algorithm).isEqualNoCase(Md5))
   {
      return false;
   }
   // A list such as "auth-conf,auth" passes on its second piece, while "auth-conf" alone is
   // refused. A challenge without qop is fine, since the older form of the hash serves it.
   if (challenge.exists(p_qop))
   {
      // A received challenge lists its options; one we can use is enough.
      for (const Data& piece : qopPieces(challenge.param(p_qop)))
      {
         if (piece.isEqualNoCase(QopAuth) || piece.isEqualNoCase(QopAuthInt))
         {
            return true;
         }
      }
      return false;
   }
   return true;
}

SipMessage& Helper::addAuthorization(SipMessage& request, const SipMessage& challengeResponse,
                                     const Data& username, const Data& password,
                                     const Data& cnonce, unsigned int& nonceCount)
{
   // Starts empty and is shared by both loops, so nonceCount goes up at most once per call,
   // however many challenges are answered.
   Data nonceCountString;
   if (challengeResponse.exists(h_ProxyAuthenticates))
   {
      for (const Auth& challenge : challengeResponse.header(h_ProxyAuthenticates))
      {
         // Each challenge is answered in the header matching its origin: proxy challenges in
         // Proxy-Authorization, the others in Authorization. The Request-URI, method and body are
         // hashed here, so they must be final before this call.
         request.header(h_ProxyAuthorizations)
            .push_back(makeChallengeResponseAuth(request, username, password, challenge, cnonce,
                                                 nonceCount, nonceCountString));
      }
   }
   if (challengeResponse.exists(h_WWWAuthenticates))
   {
      for (const Auth& challenge : challengeResponse.header(h_WWWAuthenticates))
      {
         request.header(h_Authorizations)
            .push_back(makeChallengeResponseAuth(request, username, password, challenge, cnonce,
                                                 nonceCount, nonceCountString));
      }
   }
   return request;
}

}  // namespace resip
