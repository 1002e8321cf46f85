#include "resip/stack/BasicNonceHelper.h"

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "rutil/Logger.h"
#include "rutil/Random.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::SIP

namespace resip
{

BasicNonceHelper::BasicNonceHelper() : mPrivateKey(Random::getCryptoRandomHex(24))
{
}

BasicNonceHelper::~BasicNonceHelper() = default;

void BasicNonceHelper::setPrivateKey(const Data& key)
{
   if (&key != &mPrivateKey)
   {
      mPrivateKey = key;
   }
}

Data BasicNonceHelper::makeNonce(const SipMessage& request, const Data& timestamp)
{
   Data input;
   input.reserve(100);
   input += timestamp;
   input += ":";
   input += request.header(h_From).uri().user();
   input += mPrivateKey;

   Data nonce;
   nonce.reserve(100);
   nonce += timestamp;
   nonce += ":";
   nonce += input.md5();
   return nonce;
}

NonceHelper::Nonce BasicNonceHelper::parseNonce(const Data& nonce)
{
   if (!nonce.empty() && (nonce[0] < '0' || nonce[0] > '9'))
   {
      InfoLog(<< "Invalid nonce; expected timestamp.");
      return Nonce(0);
   }
   const Data::size_type colon = nonce.find(":");
   if (colon == Data::npos)
   {
      InfoLog(<< "Invalid nonce; expected timestamp terminator.");
      return Nonce(0);
   }
   return Nonce(nonce.substr(0, colon).convertUInt64());
}

}  // namespace resip
