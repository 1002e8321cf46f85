#include "resip/stack/ContentsRegistry.h"

#include "resip/stack/CpimContents.h"
#include "resip/stack/MultipartAlternativeContents.h"
#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/MultipartRelatedContents.h"
#include "resip/stack/MultipartSignedContents.h"
#include "resip/stack/OctetContents.h"
#include "resip/stack/Pkcs7Contents.h"
#include "resip/stack/PlainContents.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipFrag.h"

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
      Pkcs7Contents::init();
      Pkcs7SignedContents::init();
      MultipartMixedContents::init();
      MultipartSignedContents::init();
      MultipartAlternativeContents::init();
      MultipartRelatedContents::init();
      SipFrag::init();
      return true;
   }();
   return done;
}

}  // namespace resip
