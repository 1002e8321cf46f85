/*
 * Turns the enumerators of SecurityAttributes into fixed words and prints a whole object as one
 * stretch of text for logs. The three toText switches have no default case and return an empty
 * string after the switch, so a value outside its enumeration prints as nothing instead of
 * failing. The stream operator builds on these overloads.
 */
#include "resip/stack/SecurityAttributes.h"

#include <ostream>

namespace resip
{

const char* SecurityAttributes::toText(SignatureStatus status)
{
   switch (status)
   {
      case SignatureNone:
         return "None";
      case SignatureIsBad:
         return "Bad";
      case SignatureTrusted:
         return "Trusted";
      case SignatureCATrusted:
         return "CA Trusted";
      case SignatureNotTrusted:
         return "Untrusted";
      case SignatureSelfSigned:
         return "Self-signed";
   }
   return "";
}

const char* SecurityAttributes::toText(IdentityStrength strength)
{
   switch (strength)
   {
      case From:
         return "From";
      case IdentityFailed:
         return "IdentityFailed";
      case Identity:
         return "Identity";
   }
   return "";
}

const char* SecurityAttributes::toText(OutgoingEncryptionLevel level)
{
   switch (level)
   {
      case None:
         return "None";
      case Sign:
         return "Sign";
      case Encrypt:
         return "Encrypt";
      case SignAndEncrypt:
         return "SignAndEncrypt";
   }
   return "";
}

// Writes no line break at the end, so the text can sit inside a longer log line. Signer and
// identity are printed as stored and are empty until somebody sets them.
std::ostream& operator<<(std::ostream& strm, const SecurityAttributes& sa)
{
   strm << "SecurityAttributes: identity=" << sa.getIdentity()
        << " strength=" << SecurityAttributes::toText(sa.getIdentityStrength())
        << " encrypted=" << (sa.isEncrypted() ? "true" : "false")
        << " status=" << SecurityAttributes::toText(sa.getSignatureStatus())
        << " signer=" << sa.getSigner() << " encryption level for outgoing message="
        << SecurityAttributes::toText(sa.getOutgoingEncryptionLevel())
        << " encryption performed=" << (sa.encryptionPerformed() ? "true" : "false");
   return strm;
}

}  // namespace resip
