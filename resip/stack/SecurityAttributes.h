/*
 * Keeps plain values behind getters and setters, with no checks between them: setting a signer,
 * for example, leaves the signature status as it was. A new object claims nothing, being unsigned,
 * unencrypted, of strength From and with no protection asked for on the way out.
 */
#pragma once

#include <iosfwd>

#include "rutil/Data.h"

namespace resip
{

// What the security layer found out about a message (signature, identity, encryption) and
// what it is to do to an outgoing one. A SipMessage owns one.
class SecurityAttributes
{
public:
   enum SignatureStatus
   {
      SignatureNone,
      SignatureIsBad,
      SignatureTrusted,
      SignatureCATrusted,
      SignatureNotTrusted,
      SignatureSelfSigned
   };

   enum IdentityStrength
   {
      From,
      IdentityFailed,
      Identity
   };

   // The enumerations are unscoped, so their names share the scope of the class: a name such as
   // None or Identity cannot be used again in another of them.
   enum OutgoingEncryptionLevel
   {
      None,
      Sign,
      Encrypt,
      SignAndEncrypt
   };

   SecurityAttributes() = default;

   bool isEncrypted() const { return mIsEncrypted; }
   // One way: no setter here takes the mark back, short of assigning a whole new object.
   void setEncrypted() { mIsEncrypted = true; }

   SignatureStatus getSignatureStatus() const { return mSigStatus; }
   void setSignatureStatus(SignatureStatus status) { mSigStatus = status; }

   const Data& getSigner() const { return mSigner; }
   void setSigner(const Data& signer) { mSigner = signer; }

   const Data& getIdentity() const { return mIdentity; }
   void setIdentity(const Data& identity) { mIdentity = identity; }

   IdentityStrength getIdentityStrength() const { return mStrength; }
   void setIdentityStrength(IdentityStrength strength) { mStrength = strength; }

   OutgoingEncryptionLevel getOutgoingEncryptionLevel() const { return mLevel; }
   void setOutgoingEncryptionLevel(OutgoingEncryptionLevel level) { mLevel = level; }

   bool encryptionPerformed() const { return mEncryptionPerformed; }
   void setEncryptionPerformed(bool performed) { mEncryptionPerformed = performed; }

   // Printed names of the values.
   static const char* toText(SignatureStatus status);
   // The pointers returned are string literals, so there is nothing to free.
   static const char* toText(IdentityStrength strength);
   static const char* toText(OutgoingEncryptionLevel level);

private:
   bool mIsEncrypted = false;
   SignatureStatus mSigStatus = SignatureNone;
   Data mSigner;
   Data mIdentity;
   IdentityStrength mStrength = From;
   OutgoingEncryptionLevel mLevel = None;
   bool mEncryptionPerformed = false;
};

std::ostream& operator<<(std::ostream& strm, const SecurityAttributes& sa);

}  // namespace resip
