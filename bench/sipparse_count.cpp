// Runs one parser mode on one message a given number of times and prints the heap
// allocations per message. Meant to run under callgrind (scripts/bench-callgrind), which
// counts the instructions of zelMeasuredLoop only: figures that stay the same on a loaded
// machine, unlike wall time.
//   sipparse_count <frame|usual|all> <message> [iterations]
// Messages: invite register ok, and the INVITE shaped (BenchMessages.h): distinct samename
// vias params allow routes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/BenchMessages.h"
#include "bench/CountingNew.h"
#include "resip/stack/Contents.h"
#include "resip/stack/SipMessage.h"

namespace
{

enum Mode
{
   Frame,
   Usual,
   All
};

std::size_t gArenaBytes = 0;

std::size_t runOnce(Mode mode, const resip::Data& bytes)
{
   std::unique_ptr<resip::SipMessage> msg(resip::SipMessage::make(bytes, true));
   if (!msg)
   {
      std::fprintf(stderr, "the message does not frame\n");
      std::exit(1);
   }
   if (mode == Frame)
   {
      gArenaBytes = msg->arenaBytesUsed();
      return msg->isRequest() ? 1 : 2;
   }
   std::size_t sum = 0;
   if (mode == Usual)
   {
      sum += zelbench::readUsualFields(*msg);
   }
   else
   {
      msg->parseAllHeaders();
      if (resip::Contents* body = msg->getContents())
      {
         body->checkParsed();
      }
   }
   const resip::Data wire = zelbench::encodeForWire(*msg);
   gArenaBytes = msg->arenaBytesUsed();
   return sum + wire.size();
}

}  // namespace

// The measured part; its name is what the callgrind script collects.
extern "C" __attribute__((noinline)) std::size_t zelMeasuredLoop(int mode, const void* bytes,
                                                                 long iterations)
{
   std::size_t sum = 0;
   for (long i = 0; i < iterations; ++i)
   {
      sum += runOnce(static_cast<Mode>(mode), *static_cast<const resip::Data*>(bytes));
   }
   return sum;
}

int main(int argc, char** argv)
{
   if (argc < 3)
   {
      std::fprintf(stderr, "usage: %s <frame|usual|all> <message> [iterations]\n", argv[0]);
      return 2;
   }
   const std::string modeName = argv[1];
   const std::string messageName = argv[2];
   const long iterations = argc > 3 ? std::atol(argv[3]) : 1000;
   Mode mode;
   if (modeName == "frame")
   {
      mode = Frame;
   }
   else if (modeName == "usual")
   {
      mode = Usual;
   }
   else if (modeName == "all")
   {
      mode = All;
   }
   else
   {
      std::fprintf(stderr, "unknown mode %s\n", modeName.c_str());
      return 2;
   }
   const std::string* text = nullptr;
   const std::string shaped = zelbench::imsInviteShaped(messageName);
   if (!shaped.empty())
   {
      text = &shaped;
   }
   else if (messageName == "invite")
   {
      text = &zelbench::imsInvite();
   }
   else if (messageName == "register")
   {
      text = &zelbench::imsRegister();
   }
   else if (messageName == "ok")
   {
      text = &zelbench::imsOk();
   }
   else
   {
      std::fprintf(stderr, "unknown message %s\n", messageName.c_str());
      return 2;
   }
   const resip::Data bytes(text->data(), text->size());

   // Process-wide tables and first-use statics are built outside the measured loop.
   runOnce(mode, bytes);
   const unsigned long before = zelbench::threadAllocations();
   const std::size_t sum = zelMeasuredLoop(mode, &bytes, iterations);
   const unsigned long allocations = zelbench::threadAllocations() - before;
   std::printf("message=%s bytes=%zu mode=%s iterations=%ld allocations/message=%.1f "
               "arena=%zu check=%zu\n",
               messageName.c_str(), bytes.size(), modeName.c_str(), iterations,
               static_cast<double>(allocations) / static_cast<double>(iterations), gArenaBytes,
               sum / static_cast<std::size_t>(iterations));
   return 0;
}
