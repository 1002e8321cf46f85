// A flow token as a peer hands it back (in a Route or Contact): read with and without the
// salt; a token that reads is written again and reads back to the same flow.
#include "FuzzSupport.h"
#include "resip/stack/Tuple.h"

using namespace resip;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
   zelfuzz::quietLog();
   const Data token = zelfuzz::bytes(data, size);
   static const Data salt("fuzz-salt");
   for (const Data* s : {&Data::Empty(), &salt})
   {
      const Tuple t = Tuple::makeTupleFromBinaryToken(token, *s);
      if (t.getType() == UNKNOWN_TRANSPORT)
      {
         continue;
      }
      Data again;
      Tuple::writeBinaryToken(t, again, *s);
      const Tuple back = Tuple::makeTupleFromBinaryToken(again, *s);
      if (!(back == t) || back.mFlowKey != t.mFlowKey)
      {
         __builtin_trap();  // a token that reads must survive being written again
      }
   }
   return 0;
}
