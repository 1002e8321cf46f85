// A received CPIM message (message/cpim): the stack's body and the messaging layer's reading
// of its header blocks, name spaces, IMDN routes, derived values, body and IMDN documents.
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "messaging/CpimWrapper.h"
#include "resip/stack/CpimContents.h"
#include "rutil/BaseException.h"
#include "rutil/DataStream.h"

using namespace resip;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
   zelfuzz::quietLog();
   const Data text = zelfuzz::bytes(data, size);
   try
   {
      std::unique_ptr<Contents> body(Contents::createContents(CpimContents::getStaticType(), text));
      Data out;
      DataStream ds(out);
      body->encode(ds);
   }
   catch (BaseException&)
   {
   }

   CpimWrapper cpim(text);
   (void)cpim.IsWellFormed();
   (void)cpim.Header("From");
   (void)cpim.Header("imdn.Message-ID");
   (void)cpim.Headers("NS");
   (void)cpim.GetRecRoutes();
   (void)cpim.GetNamespaces();
   (void)cpim.GetContentType();
   (void)cpim.GetCcReceivers();
   (void)cpim.IsAttachment();
   (void)cpim.CheckContentType("message/imdn+xml");
   std::string parsed;
   cpim.ParseBody(parsed);
   try
   {
      (void)cpim.DecodeImdnPayload();
   }
   catch (BaseException&)
   {
      // An unreadable content type or multipart body; the callers catch it the same way.
   }
   return 0;
}
