#pragma once

#include <cstdint>

#include "rutil/Data.h"

namespace resip
{

class SipMessage;

// Makes the server nonces of digest challenges and reads back when a nonce was made, so a
// server keeps no nonce state.
class NonceHelper
{
public:
   class Nonce
   {
   public:
      explicit Nonce(uint64_t creationTime) : mCreationTime(creationTime) {}
      virtual ~Nonce() = default;
      // Seconds since 1970 (UTC); 0 when the nonce could not be read.
      uint64_t creationTime() const { return mCreationTime; }

   private:
      uint64_t mCreationTime;
   };

   virtual ~NonceHelper() = default;
   // The nonce for `timestamp` (decimal seconds) and the user of `request`'s From.
   virtual Data makeNonce(const SipMessage& request, const Data& timestamp) = 0;
   virtual Nonce parseNonce(const Data& nonce) = 0;
};

}  // namespace resip
