// One MSRP connection's byte stream read in arbitrary cuts: fed whole, byte by byte and in
// pieces of sizes drawn from the input, the parser yields the same messages (count, every
// field, the bodies) and fails, or not, alike. The pieces are fed as the connection feeds
// them: what the parser leaves unconsumed comes again with the next bytes. The messages then
// go to sessions on the paths of the first SEND, in memory and in file mode: whatever their
// Byte-Range numbers, what a session holds stays within its budget and the bytes received.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "msrp/IncomingData.h"
#include "msrp/MsrpParser.h"
#include "msrp/MsrpSession.h"
#include "runtime/Log.h"

namespace
{

struct Message
{
   int method;
   std::string tid;
   int code;
   std::string from, to, messageId, status, contentType;
   int success, failure;
   char flag;
   int64_t start, end, total;
   bool rangeValid;
   std::string content;
   int64_t contentLength;
   std::map<std::string, std::string> others;

   bool operator==(const Message& o) const
   {
      return method == o.method && tid == o.tid && code == o.code && from == o.from &&
             to == o.to && messageId == o.messageId && status == o.status &&
             contentType == o.contentType && success == o.success && failure == o.failure &&
             flag == o.flag && start == o.start && end == o.end && total == o.total &&
             rangeValid == o.rangeValid && content == o.content &&
             contentLength == o.contentLength && others == o.others;
   }
   bool operator!=(const Message& o) const { return !(*this == o); }
};

Message of(const msrp::IncomingData& d)
{
   Message m;
   m.method = d.GetMethod();
   m.tid = d.GetTransactionId();
   m.code = d.GetStatusCode();
   m.from = d.GetFromPath();
   m.to = d.GetToPath();
   m.messageId = d.GetMessageId();
   m.status = d.GetStatus();
   m.contentType = d.GetContentType();
   m.success = d.GetSuccessReportOption();
   m.failure = d.GetFailureReportOption();
   m.flag = d.GetContinuationFlag();
   m.start = d.GetRangeStart();
   m.end = d.GetRangeEnd();
   m.total = d.GetRangeTotal();
   m.rangeValid = d.IsRangeValid();
   if (d.GetContent() != nullptr)
   {
      m.content = d.GetContent()->str();
   }
   m.contentLength = d.GetContentLength();
   m.others = d.GetHeaders();
   return m;
}

struct Outcome
{
   std::vector<Message> messages;
   bool failed = false;
};

[[noreturn]] void fail(const char* what, size_t index)
{
   std::fprintf(stderr, "%s (message %zu)\n", what, index);
   std::abort();
}

// Feeds the stream in pieces of the given sizes, taken in turn (the last piece takes what is
// left), the way the connection's receive loop does; bodies longer than maxBody fail it.
Outcome feed(const std::string& stream, const std::vector<size_t>& sizes,
             int64_t maxBody = INT64_MAX)
{
   msrp::MsrpParser parser;
   parser.SetMaxContentLength(maxBody);
   Outcome out;
   std::string pending;
   size_t at = 0;
   for (size_t turn = 0; at < stream.size() && !out.failed; ++turn)
   {
      const size_t size = sizes.empty() ? stream.size() : sizes[turn % sizes.size()];
      const size_t take = size < stream.size() - at ? size : stream.size() - at;
      pending.append(stream, at, take);
      at += take;
      while (!pending.empty())
      {
         const int consumed = parser.Parse(pending.data(), static_cast<int>(pending.size()));
         if (consumed < 0 || static_cast<size_t>(consumed) > pending.size())
         {
            fail("consumed more than it was given", out.messages.size());
         }
         pending.erase(0, static_cast<size_t>(consumed));
         if (parser.IsFailed())
         {
            out.failed = true;
            break;
         }
         if (parser.GetState() == msrp::MsrpParser::COMPLETE)
         {
            out.messages.push_back(of(*parser.GetParsedMessage()));
            continue;
         }
         if (consumed == 0)
         {
            break;
         }
      }
   }
   return out;
}

void same(const Outcome& whole, const Outcome& cut)
{
   if (whole.messages.size() != cut.messages.size())
   {
      fail("another number of messages", cut.messages.size());
   }
   for (size_t i = 0; i < whole.messages.size(); ++i)
   {
      if (whole.messages[i] != cut.messages[i])
      {
         fail("another message", i);
      }
   }
   if (whole.failed != cut.failed)
   {
      fail("failed in one reading only", cut.messages.size());
   }
}

// Hands every message of the stream to a session that was never opened (its answers go
// nowhere), as the receive thread does, and checks what the session holds after each.
void receive(const std::string& stream, const std::string& file, int64_t bound)
{
   msrp::MsrpParser parser;
   std::vector<std::unique_ptr<msrp::IncomingData>> messages;
   int64_t position = 0;
   const int64_t size = static_cast<int64_t>(stream.size());
   while (position < size && !parser.IsFailed())
   {
      position += parser.Parse(stream.data() + position, static_cast<int>(size - position));
      if (parser.GetState() != msrp::MsrpParser::COMPLETE)
      {
         break;
      }
      messages.push_back(parser.GetParsedMessage());
   }
   std::string local, remote;
   for (const auto& m : messages)
   {
      if (m->GetMethod() == msrp::MSRP_METHOD_SEND)
      {
         local = m->GetToPath();
         remote = m->GetFromPath();
         break;
      }
   }
   if (local.empty())
   {
      return;
   }
   msrp::MsrpSession session("MSRP-fuzz", msrp::MsrpAddress{"127.0.0.1", 0, local},
                             msrp::MsrpAddress{"127.0.0.1", 1, remote}, true, 64, nullptr, file,
                             0, "");
   if (bound > 0)
   {
      session.SetReceiveBound(bound);
   }
   const int64_t budget = std::max(msrp::MsrpSession::MAX_INCOMPLETE_BYTES,
                                   session.GetReceiveBound());
   int64_t received = 0;
   for (auto& m : messages)
   {
      received += m->GetContentLength();
      session.OnReceive(std::move(m));
      const int64_t held = session.GetIncomingBytes();
      if (session.GetIncomingCount() > msrp::MsrpSession::MAX_INCOMPLETE_MESSAGES ||
          session.GetIncomingPieces() > msrp::MsrpSession::MAX_INCOMPLETE_PIECES ||
          held > budget || held > received || (!file.empty() && held != 0))
      {
         fail("a session holds more than it may", 0);
      }
   }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
   zelfuzz::quietLog();
   logLevel = 0;
   const std::string stream(reinterpret_cast<const char*>(data), size);
   const Outcome whole = feed(stream, {});
   same(whole, feed(stream, {1}));
   // Piece sizes from a small generator seeded by the input, so that each input keeps its cuts.
   uint32_t state = 2166136261u;
   for (unsigned char c : stream)
   {
      state = (state ^ c) * 16777619u;
   }
   for (int pattern = 0; pattern < 4; ++pattern)
   {
      std::vector<size_t> sizes;
      for (int i = 0; i < 16; ++i)
      {
         state = state * 1103515245u + 12345u;
         sizes.push_back(1 + (state >> 16) % (pattern == 0 ? 4u : 64u << pattern));
      }
      same(whole, feed(stream, sizes));
   }
   // A session's bound on bodies fails the stream at the same message however it is cut.
   same(feed(stream, {}, 32), feed(stream, {1}, 32));
   receive(stream, "", 0);
   receive(stream, "", 32);
   receive(stream, "/dev/null", 1LL << 40);
   return 0;
}
