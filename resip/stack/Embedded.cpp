/*
 * Percent-escapes text byte by byte and turns it back. Encoding looks each byte up in a set built
 * on first use, while decoding fills a raw array whose length is returned separately, since the
 * bytes carry no terminator and may include zeros.
 */
#include "resip/stack/Embedded.h"

#include <bitset>
#include <cstring>

namespace resip
{

namespace
{

const std::bitset<256>& keptAsIs()
{
   static const std::bitset<256> set = [] {
      std::bitset<256> s;
      const char* keep =
         "!$'()*+,-.0123456789:?ABCDEFGHIJKLMNOPQRSTUVWXYZ[]_abcdefghijklmnopqrstuvwxyz~";
      for (const char* c = keep; *c; ++c)
      {
         s.set(static_cast<unsigned char>(*c));
      }
      return s;
   }();
   return set;
}

int hexValue(char c)
{
   if (c >= '0' && c <= '9') return c - '0';
   if (c >= 'a' && c <= 'f') return c - 'a' + 10;
   if (c >= 'A' && c <= 'F') return c - 'A' + 10;
   return 0;  // not a hex digit: counts as 0
}

}  // namespace

Data Embedded::encode(const Data& text)
{
   static const char hex[] = "0123456789ABCDEF";
   Data out;
   out.reserve(text.size() * 11 / 10);
   for (size_t i = 0; i < text.size(); ++i)
   {
      // Without the unsigned cast, a byte above 0x7f could become a negative index where char is
      // signed.
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (keptAsIs()[c])
      {
         out += static_cast<char>(c);
      }
      else
      {
         // A space (0x20) becomes %20; the percent sign is not in the kept set either, so a
         // literal one survives the round trip as %25.
         out += '%';
         out += hex[c >> 4];
         out += hex[c & 0x0f];
      }
   }
   return out;
}

char* Embedded::decode(const Data& text, unsigned int& count)
{
   const size_t n = text.size();
   // Decoding never lengthens the text, so n bytes are enough; empty input still yields an array
   // to delete[].
   char* out = new char[n > 0 ? n : 1];
   const char* in = text.data();
   count = 0;
   for (size_t i = 0; i < n; ++i)
   {
      // Both digits must lie inside the text: %41 becomes A, but a trailing %4 is copied
      // unchanged.
      if (in[i] == '%' && i + 2 < n)
      {
         out[count++] = static_cast<char>((hexValue(in[i + 1]) << 4) | hexValue(in[i + 2]));
         i += 2;
      }
      else
      {
         out[count++] = in[i];
      }
   }
   return out;
}

}  // namespace resip
