// Wall-time view of the parser modes that scripts/bench-callgrind counts in instructions:
// framing alone; framing, the usual fields and re-encoding; everything parsed (headers and
// body) and re-encoded. On an IMS INVITE with SDP, a REGISTER and a 200 OK.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/BenchMessages.h"
#include "resip/stack/Contents.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"

namespace
{

// Maps a benchmark argument to its text: 0 and 1 pick the first two, and any other value falls to
// the 200 OK.
const std::string& message(int which)
{
   switch (which)
   {
      case 0:
         return zelbench::imsInvite();
      case 1:
         return zelbench::imsRegister();
      default:
         return zelbench::imsOk();
   }
}

void label(benchmark::State& state)
{
   // The order must match the cases of message(), or a result is reported under the wrong name.
   // The argument indexes the array unchecked, so it has to stay within 0 to 2.
   static const char* names[] = {"invite", "register", "ok"};
   state.SetLabel(names[state.range(0)]);
}

void BM_Frame(benchmark::State& state)
{
   const std::string& text = message(static_cast<int>(state.range(0)));
   const resip::Data bytes(text.data(), text.size());
   // The text is copied into bytes before the loop, so only framing and freeing the message are
   // timed.
   for (auto _ : state)
   {
      std::unique_ptr<resip::SipMessage> msg(resip::SipMessage::make(bytes, true));
      benchmark::DoNotOptimize(msg.get());
   }
   // Total bytes over the run, from which the library derives throughput: 1000 iterations of a
   // 1500-byte message count as 1,500,000.
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                           static_cast<int64_t>(bytes.size()));
   label(state);
}
// DenseRange includes both ends, so this runs once each for 0, 1 and 2.
BENCHMARK(BM_Frame)->DenseRange(0, 2);

void BM_FrameUsualEncode(benchmark::State& state)
{
   const std::string& text = message(static_cast<int>(state.range(0)));
   const resip::Data bytes(text.data(), text.size());
   for (auto _ : state)
   {
      std::unique_ptr<resip::SipMessage> msg(resip::SipMessage::make(bytes, true));
      // The result is handed to DoNotOptimize so that the compiler cannot drop the field reads as
      // unused.
      benchmark::DoNotOptimize(zelbench::readUsualFields(*msg));
      benchmark::DoNotOptimize(zelbench::encodeForWire(*msg).size());
   }
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                           static_cast<int64_t>(bytes.size()));
   label(state);
}
BENCHMARK(BM_FrameUsualEncode)->DenseRange(0, 2);

void BM_ParseAllEncode(benchmark::State& state)
{
   const std::string& text = message(static_cast<int>(state.range(0)));
   const resip::Data bytes(text.data(), text.size());
   for (auto _ : state)
   {
      std::unique_ptr<resip::SipMessage> msg(resip::SipMessage::make(bytes, true));
      // Headers and body are parsed before the encoding, so that the encoding works on parsed
      // fields.
      msg->parseAllHeaders();
      // A null body skips the body step, and the message is still encoded and counted.
      if (resip::Contents* body = msg->getContents())
      {
         body->checkParsed();
      }
      benchmark::DoNotOptimize(zelbench::encodeForWire(*msg).size());
   }
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                           static_cast<int64_t>(bytes.size()));
   label(state);
}
BENCHMARK(BM_ParseAllEncode)->DenseRange(0, 2);

// The INVITE with its SDP parsed and its codecs read, as the call layer reads an offer.
void BM_FrameUsualSdpEncode(benchmark::State& state)
{
   const resip::Data bytes(zelbench::imsInvite().data(), zelbench::imsInvite().size());
   for (auto _ : state)
   {
      std::unique_ptr<resip::SipMessage> msg(resip::SipMessage::make(bytes, true));
      benchmark::DoNotOptimize(zelbench::readUsualFields(*msg));
      // The cast gives null both for a missing body and for one of another type. Either ends the
      // run with an error, and the break is needed because SkipWithError does not leave the loop
      // itself.
      const auto* sdp = dynamic_cast<const resip::SdpContents*>(msg->getContents());
      if (sdp == nullptr)
      {
         state.SkipWithError("no SDP body");
         break;
      }
      // front() needs at least one media line in the SDP.
      benchmark::DoNotOptimize(sdp->session().media().front().codecs().size());
      benchmark::DoNotOptimize(zelbench::encodeForWire(*msg).size());
   }
}
BENCHMARK(BM_FrameUsualSdpEncode);

void BM_CopyMessage(benchmark::State& state)
{
   const resip::Data bytes(zelbench::imsInvite().data(), zelbench::imsInvite().size());
   std::unique_ptr<resip::SipMessage> msg(resip::SipMessage::make(bytes, true));
   // Done once before timing, so that the message being copied has already had its usual fields
   // read.
   zelbench::readUsualFields(*msg);
   for (auto _ : state)
   {
      // The copy is destroyed at the end of each iteration, so its destruction is timed too.
      resip::SipMessage copy(*msg);
      benchmark::DoNotOptimize(&copy);
   }
}
BENCHMARK(BM_CopyMessage);

}  // namespace
