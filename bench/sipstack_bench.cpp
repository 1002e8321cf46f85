// Framing, lazy header access and re-encoding of a typical INVITE with SDP (about 1 KB).
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"

namespace
{

std::string crlf(const std::string& text)
{
   std::string out;
   for (char c : text)
   {
      if (c == '\n')
      {
         out += '\r';
      }
      out += c;
   }
   return out;
}

const std::string& invite()
{
   static const std::string text = [] {
      const std::string sdp = crlf(
         "v=0\n"
         "o=alice 2890844526 2890844526 IN IP4 192.0.2.101\n"
         "s=-\n"
         "c=IN IP4 192.0.2.101\n"
         "b=AS:64\n"
         "t=0 0\n"
         "m=audio 49172 RTP/AVP 104 0 8 101\n"
         "a=rtpmap:104 AMR-WB/16000\n"
         "a=fmtp:104 mode-change-capability=2;max-red=0\n"
         "a=rtpmap:0 PCMU/8000\n"
         "a=rtpmap:8 PCMA/8000\n"
         "a=rtpmap:101 telephone-event/8000\n"
         "a=fmtp:101 0-15\n"
         "a=ptime:20\n"
         "a=sendrecv\n");
      std::string headers =
         "INVITE sip:+15551234567@ims.example.com;user=phone SIP/2.0\n"
         "Via: SIP/2.0/UDP [2001:db8::1]:5060;branch=z9hG4bK-524287-1---a84b4c76e66710;rport\n"
         "Max-Forwards: 70\n"
         "Route: <sip:pcscf.ims.example.com:5060;lr>\n"
         "Contact: <sip:alice@[2001:db8::1]:5060>;+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel\"\n"
         "To: <sip:+15551234567@ims.example.com;user=phone>\n"
         "From: <sip:+15557654321@ims.example.com>;tag=1928301774\n"
         "Call-ID: a84b4c76e66710a84b4c76@2001:db8::1\n"
         "CSeq: 1 INVITE\n"
         "Allow: INVITE, ACK, CANCEL, BYE, UPDATE, PRACK, MESSAGE, REFER, NOTIFY, OPTIONS\n"
         "Content-Type: application/sdp\n"
         "Supported: 100rel, timer, precondition\n"
         "User-Agent: zel-ims/1.0\n"
         "Accept-Contact: *;+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel\"\n"
         "P-Preferred-Identity: <sip:+15557654321@ims.example.com>\n";
      headers += "Content-Length: " + std::to_string(sdp.size()) + "\n\n";
      return crlf(headers) + sdp;
   }();
   return text;
}

void BM_FrameInvite(benchmark::State& state)
{
   const resip::Data bytes(invite().data(), invite().size());
   for (auto _ : state)
   {
      std::unique_ptr<resip::SipMessage> msg(resip::SipMessage::make(bytes, true));
      benchmark::DoNotOptimize(msg.get());
   }
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                           static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_FrameInvite);

// What a transaction user reads of a new INVITE.
void accessUsualHeaders(const resip::SipMessage& msg)
{
   benchmark::DoNotOptimize(msg.getTransactionId());
   benchmark::DoNotOptimize(msg.header(resip::h_RequestLine).uri().user());
   benchmark::DoNotOptimize(msg.header(resip::h_To).uri().host());
   benchmark::DoNotOptimize(msg.header(resip::h_From).param(resip::p_tag));
   benchmark::DoNotOptimize(msg.header(resip::h_CallID).value());
   benchmark::DoNotOptimize(msg.header(resip::h_CSeq).sequence());
   benchmark::DoNotOptimize(msg.header(resip::h_Contacts).front().uri().port());
   benchmark::DoNotOptimize(msg.header(resip::h_MaxForwards).value());
   benchmark::DoNotOptimize(msg.header(resip::h_ContentType).subType());
}

void BM_FrameAccessEncode(benchmark::State& state)
{
   const resip::Data bytes(invite().data(), invite().size());
   for (auto _ : state)
   {
      std::unique_ptr<resip::SipMessage> msg(resip::SipMessage::make(bytes, true));
      accessUsualHeaders(*msg);
      std::ostringstream out;
      msg->encode(out);
      benchmark::DoNotOptimize(out.str().size());
   }
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                           static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_FrameAccessEncode);

// The same with the SDP body parsed and its codecs read.
void BM_FrameAccessSdpEncode(benchmark::State& state)
{
   const resip::Data bytes(invite().data(), invite().size());
   for (auto _ : state)
   {
      std::unique_ptr<resip::SipMessage> msg(resip::SipMessage::make(bytes, true));
      accessUsualHeaders(*msg);
      const auto* sdp = dynamic_cast<const resip::SdpContents*>(msg->getContents());
      if (sdp == nullptr)
      {
         state.SkipWithError("no SDP body");
         break;
      }
      benchmark::DoNotOptimize(sdp->session().media().front().codecs().size());
      std::ostringstream out;
      msg->encode(out);
      benchmark::DoNotOptimize(out.str().size());
   }
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                           static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_FrameAccessSdpEncode);

void BM_ParseAllAndEncode(benchmark::State& state)
{
   const resip::Data bytes(invite().data(), invite().size());
   for (auto _ : state)
   {
      std::unique_ptr<resip::SipMessage> msg(resip::SipMessage::make(bytes, true));
      msg->parseAllHeaders();
      std::ostringstream out;
      msg->encode(out);
      benchmark::DoNotOptimize(out.str().size());
   }
}
BENCHMARK(BM_ParseAllAndEncode);

void BM_CopyMessage(benchmark::State& state)
{
   const resip::Data bytes(invite().data(), invite().size());
   std::unique_ptr<resip::SipMessage> msg(resip::SipMessage::make(bytes, true));
   accessUsualHeaders(*msg);
   for (auto _ : state)
   {
      resip::SipMessage copy(*msg);
      benchmark::DoNotOptimize(&copy);
   }
}
BENCHMARK(BM_CopyMessage);

}  // namespace
