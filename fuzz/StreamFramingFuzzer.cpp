// SIP over a byte stream: the input is cut into chunks of sizes taken from the input itself
// and fed to a connection's framing as reads would be, then every message the framing
// hands up is parsed whole and re-encoded.
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "resip/stack/Compression.h"
#include "resip/stack/ConnectionBase.h"
#include "resip/stack/InternalTransport.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/TcpTransport.h"
#include "rutil/BaseException.h"
#include "rutil/DataStream.h"
#include "rutil/Fifo.h"

using namespace resip;

namespace
{

// The framing of a stream connection without its socket.
class Framing : public ConnectionBase
{
public:
   Framing(Transport* transport, const Tuple& who, Compression& compression)
      : ConnectionBase(transport, who, compression)
   {
   }
   // False once the framing asks for the connection to close.
   bool feed(const uint8_t* bytes, size_t count)
   {
      while (count > 0)
      {
         std::pair<char*, std::size_t> room = getWriteBuffer();
         if (room.first == nullptr || room.second == 0)
         {
            return false;
         }
         const size_t take = count < room.second ? count : room.second;
         std::memcpy(room.first, bytes, take);
         room.first[take] = 0;  // the reader leaves a terminator after the bytes
         if (!preparseNewBytes(static_cast<int>(take)))
         {
            return false;
         }
         bytes += take;
         count -= take;
      }
      return true;
   }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
   zelfuzz::quietLog();
   if (size < 1)
   {
      return 0;
   }
   // The first byte picks the chunk size pattern.
   const unsigned pattern = data[0];
   ++data;
   --size;

   Compression compression;
   Fifo<TransactionMessage> rx;
   TcpTransport transport(rx, 0, V4, Data("127.0.0.1"), nullptr, compression,
                          RESIP_TRANSPORT_FLAG_NOBIND);
   {
      Framing framing(&transport, Tuple(Data("127.0.0.1"), 5070, V4, TCP), compression);
      size_t pos = 0;
      unsigned step = 0;
      while (pos < size)
      {
         size_t chunk = 1 + ((pattern * 131u + step * 17u) % 97u);
         if (pattern & 0x80u)
         {
            chunk *= 64;  // large reads too
         }
         if (chunk > size - pos)
         {
            chunk = size - pos;
         }
         if (!framing.feed(data + pos, chunk))
         {
            break;
         }
         pos += chunk;
         ++step;
      }
   }
   while (TransactionMessage* m = rx.getNext(-1))
   {
      std::unique_ptr<TransactionMessage> owned(m);
      if (auto* sip = dynamic_cast<SipMessage*>(m))
      {
         try
         {
            sip->parseAllHeaders();
            Data out;
            DataStream ds(out);
            sip->encode(ds);
         }
         catch (BaseException&)
         {
         }
      }
   }
   return 0;
}
