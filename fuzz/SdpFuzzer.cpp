// An SDP body: parsed, every session and media field read, and written back.
#include <memory>

#include "FuzzSupport.h"
#include "resip/stack/SdpContents.h"
#include "rutil/BaseException.h"
#include "rutil/DataStream.h"

using namespace resip;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
   zelfuzz::quietLog();
   const Data text = zelfuzz::bytes(data, size);
   std::unique_ptr<Contents> body(Contents::createContents(SdpContents::getStaticType(), text));
   auto* sdp = dynamic_cast<SdpContents*>(body.get());
   if (sdp == nullptr)
   {
      return 0;
   }
   try
   {
      // The stack parses contents lazily, so malformed text throws at this first access rather
      // than at creation, which is why the try starts here.
      SdpContents::Session& session = sdp->session();
      for (SdpContents::Session::Medium& m : session.media())
      {
         (void)m.codecs();
         (void)m.getConnections();
      }
      Data out;
      DataStream ds(out);
      sdp->encode(ds);
      // The stream buffers its writes and is still alive when the text is read below; without the
      // flush, out could be missing its tail.
      ds.flush();
      // What was written reads again.
      std::unique_ptr<Contents> again(Contents::createContents(SdpContents::getStaticType(), out));
      if (auto* reread = dynamic_cast<SdpContents*>(again.get()))
      {
         (void)reread->session().media().size();
      }
   }
   catch (BaseException&)
   {
   }
   // A body that fails to parse ends here too, as an ordinary result.
   return 0;
}
