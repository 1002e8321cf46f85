#include "resip/stack/ContentsRegistry.h"

#include "resip/stack/CpimContents.h"
#include "resip/stack/OctetContents.h"
#include "resip/stack/PlainContents.h"
#include "resip/stack/SdpContents.h"

namespace resip
{

// Naming every class here also keeps its object file in any program that reads bodies.
bool registerStackContents()
{
   static const bool done = [] {
      SdpContents::init();
      OctetContents::init();
      CpimContents::init();
      PlainContents::init();
      return true;
   }();
   return done;
}

}  // namespace resip
