#pragma once

#include "resip/stack/NonceHelper.h"

namespace resip
{

// Nonces of the form "<timestamp>:<md5 hex of timestamp:user key>", keyed by a private key
// that is random per helper.
class BasicNonceHelper : public NonceHelper
{
public:
   BasicNonceHelper();
   ~BasicNonceHelper() override;

   // Nonces made under another key no longer match.
   void setPrivateKey(const Data& key);

   Data makeNonce(const SipMessage& request, const Data& timestamp) override;
   Nonce parseNonce(const Data& nonce) override;

private:
   Data mPrivateKey;
};

}  // namespace resip
