// An SMS MESSAGE of the operator whose log masks SMS, with an arbitrary RP message as its body:
// the masked copy (the text and the hex) never shows a byte of user data. The first input
// byte chooses the direction, a report's In-Reply-To, the SMS type and request or response;
// the rest is the body.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "resip/stack/SipMessage.h"
#include "ua/TransactionUserHandler.h"
#include "runtime/Log.h"

namespace
{

// How many leading body bytes may be shown: the RP header walked field by field (type,
// reference, originator and destination addresses with their length bytes, the user-data
// length) and the first user-data octet; the fixed type and reference when a field is cut.
size_t showable(const std::string& body, bool typeOnly)
{
   if (typeOnly)
   {
      return 1;
   }
   const size_t fixed = body.size() < 2 ? body.size() : 2;
   size_t at = 2;
   for (int addresses = 0; addresses < 2; ++addresses)
   {
      if (at >= body.size())
      {
         return fixed;
      }
      at += 1 + static_cast<unsigned char>(body[at]);
   }
   at += 2;  // the user-data length and the first user-data octet
   return at <= body.size() ? at : fixed;
}

[[noreturn]] void fail(const char* what)
{
   std::fprintf(stderr, "%s\n", what);
   std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
   zelfuzz::quietLog();
   logLevel = 0;
   if (size < 1)
   {
      return 0;
   }
   const uint8_t flags = data[0];
   const bool received = (flags & 1) != 0;
   const bool inReplyTo = (flags & 2) != 0;
   const bool sms = (flags & 4) != 0;
   const bool response = (flags & 8) != 0;
   const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);

   std::string wire =
      response ? "SIP/2.0 200 OK\r\n" : "MESSAGE sip:+15550100@ims.example.net SIP/2.0\r\n";
   wire += "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKsms\r\n"
           "From: <sip:+15550101@ims.example.net>;tag=1\r\n"
           "To: <sip:+15550100@ims.example.net>\r\n"
           "Call-ID: sms@fuzz\r\nCSeq: 1 MESSAGE\r\n";
   if (inReplyTo)
   {
      wire += "In-Reply-To: r@fuzz\r\n";
   }
   wire += sms ? "Content-Type: application/vnd.3gpp.sms\r\n"
               : "Content-Type: application/vnd.3gpp2.sms\r\n";
   wire += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
   std::unique_ptr<resip::SipMessage> msg(
      resip::SipMessage::make(resip::Data(wire.data(), wire.size()), received));
   if (!msg)
   {
      return 0;
   }
   const std::string whole = TransactionUserHandler::EncodeSipText(*msg);
   std::string text = whole;
   std::string hex;
   if (!TransactionUserHandler::MaskSmsText(*msg, received, text, &hex))
   {
      // Only what we send and that carries no user data of the peer's (a report, a response)
      // stays whole.
      if (!body.empty() && (received || (!response && !(sms && inReplyTo))))
      {
         fail("an SMS body left unmasked");
      }
      return 0;
   }
   const size_t headerEnd = whole.find("\r\n\r\n");
   if (headerEnd == std::string::npos || text != whole.substr(0, headerEnd + 4))
   {
      fail("the text keeps more than the header block");
   }
   const bool typeOnly =
      received && ((sms && inReplyTo) || static_cast<unsigned char>(body[0]) == 0x03);
   const size_t shown = showable(body, typeOnly);
   if (hex.size() != 2 * body.size())
   {
      fail("the hex is not as long as the body");
   }
   // The hex shows at most 255 bytes.
   const size_t digits = 2 * (shown < 255 ? shown : 255);
   if (hex.compare(0, digits, TransactionUserHandler::byte2hexString(
                                 body.data(), static_cast<int>(shown))) != 0)
   {
      fail("the RP header is not shown as it is");
   }
   if (hex.find_first_not_of('f', digits) != std::string::npos)
   {
      fail("a byte past the RP header is shown");
   }
   return 0;
}
