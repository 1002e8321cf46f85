// A received SDP body as the call and messaging layers take it: converted into the structured
// model, read by the MSRP SDP readers and the file-selector reader, and answered as a chat
// and as a standalone large message; every answer reads back as one MSRP medium.
#include <cstdlib>
#include <list>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "messaging/FtFileSelector.h"
#include "resip/stack/HeaderFieldValue.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"
#include "rutil/BaseException.h"
#include "sdp/FTSdpCreator.h"
#include "sdp/IMSdpCreator.h"
#include "sdp/SdpHelperResip.h"
#include "sdp/sdpcontainer/Sdp.h"
#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"

namespace
{

// One profile for every input, on the carrier that reads the SDP's own address.
ImsUserProfile& Profile()
{
   static GlobalConfig global;
   static ImsUserProfile* profile = [] {
      auto* p = new ImsUserProfile(
         &global, 1, "lo", 0, "ims", "sip:ue@example.net", "ue@example.net", "", "example.net",
         false, 1, "tcp", false, false, false, false, false, "", "", "", "", "", false, false, 0,
         0, "", ImsUserProfile::MNO(9), "", "", "", "", "", "", "", false, 0, 0, 0, 0, false, 0,
         0, "", false, false, false, false, 0, false, false, 5060, 0, "", "", false, false,
         false, "", 0, 0, 0, 0, "", false, false, 0, false, 0, false, false, false, false, false,
         std::list<std::string>{}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
      p->mLocalIpAddr = "192.0.2.10";
      p->mIpType = "ipv4";
      global.mRcsConfig.mRcsFlag1 = true;
      return p;
   }();
   return *profile;
}

void mustReadBack(const SdpContentsPtr& answer)
{
   if (!answer)
   {
      return;
   }
   const resip::Data text = answer->getBodyData();
   const resip::HeaderFieldValue raw(text.data(), static_cast<unsigned int>(text.size()));
   resip::SdpContents again(raw, resip::SdpContents::getStaticType());
   try
   {
      const auto& media = static_cast<const resip::SdpContents&>(again).session().media();
      if (media.size() != 1 || media.front().name() != "message")
      {
         abort();
      }
   }
   catch (const resip::BaseException&)
   {
      abort();  // what we write must parse
   }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
   zelfuzz::quietLog();
   logLevel = 0;
   const resip::Data text = zelfuzz::bytes(data, size);
   const resip::HeaderFieldValue raw(text.data(), static_cast<unsigned int>(text.size()));
   resip::SdpContents sdp(raw, resip::SdpContents::getStaticType());

   // The converter contains every parse error itself.
   std::unique_ptr<sdpcontainer::Sdp> model(SdpHelperResip::createSdpFromResipSdp(sdp));

   for (ImsUserProfile* profile : {static_cast<ImsUserProfile*>(nullptr), &Profile()})
   {
      IMSdpCreator reader(profile);
      (void)reader.GetAcceptTypes(&sdp);
      (void)reader.GetAcceptWrappedTypes(&sdp);
      (void)reader.getMediaPort(&sdp);
      (void)reader.GetMsrpAddress(&sdp);
      (void)reader.IsMsrpSetupActive(&sdp);
      (void)reader.IsInactiveExist(&sdp);
      (void)reader.IsClosedChat(&sdp);
      (void)reader.GetSlmFileSize(&sdp);
   }
   IMSdpCreator creator(&Profile());
   mustReadBack(creator.CreateSdp(false, false, false, true, {}, {}, &sdp, SDP_DIRECTION_SENDRECV));
   mustReadBack(creator.CreateSlmSdpResponse(&sdp));

   // The same body in an INVITE, as the file-transfer session reads it.
   const std::string invite = "INVITE sip:ue@192.0.2.10 SIP/2.0\r\n"
                              "Via: SIP/2.0/TCP 203.0.113.5;branch=z9hG4bK-1\r\n"
                              "From: <sip:peer@example.org>;tag=1\r\nTo: <sip:ue@example.net>\r\n"
                              "Call-ID: f@x\r\nCSeq: 1 INVITE\r\nContent-Type: application/sdp\r\n"
                              "Content-Length: " +
                              std::to_string(size) + "\r\n\r\n" + text.str();
   std::unique_ptr<resip::SipMessage> msg;
   try
   {
      msg.reset(resip::SipMessage::make(resip::Data(invite)));
   }
   catch (const resip::BaseException&)
   {
   }
   if (msg)
   {
      FTSdpCreator ft(&Profile());
      FtFileSelector selector;
      if (ft.GetFileSelector(selector, msg.get()) == 0)
      {
         mustReadBack(ft.CreateSdpResponse(selector, false));
      }
   }
   return 0;
}
