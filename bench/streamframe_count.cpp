// Frames messages received over a stream connection, fed to the connection's own read path
// (Connection::read: the read budget, the framing, the hand-up to the transport) from
// memory instead of a socket, whole or cut into reads of a given size, and prints per
// message the reads, the heap allocations and what the delivered messages hold. Meant to
// run under callgrind (scripts/bench-stream-callgrind), which counts the instructions of
// zelMeasuredLoop only.
//   streamframe_count <tcp|ws> <message> <whole|N> [iterations]
// Messages: invite register ok, the INVITE shaped as in BenchMessages.h (distinct samename
// vias params allow routes distinct220, and over ws collide), body1m (the INVITE with a body of 1 MiB), pipeline (64 short
// requests back to back, about 14 kB), and over ws only upgrade (the WebSocket upgrade
// request, about 8 kB, each round on a new connection). Over ws each SIP message is one
// binary frame; whole hands the connection as much as it asks for at once (8,192 bytes).
// Over tcp, distinct samename and allow have more headers than a stream message may: each
// round frames them on a new connection up to its refusal.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/BenchMessages.h"
#include "bench/CountingNew.h"
#include "resip/stack/Compression.h"
#include "resip/stack/ConnectionManager.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/TcpConnection.h"
#include "resip/stack/TcpTransport.h"
#include "resip/stack/WsConnection.h"
#include "resip/stack/WsFrameExtractor.h"
#include "resip/stack/WsTransport.h"
#include "rutil/Fifo.h"
#include "rutil/Logger.h"

using namespace resip;

namespace
{

// What the peer sends, and the cuts of the reads.
struct Source
{
   const char* bytes = nullptr;
   std::size_t size = 0;
   std::size_t pos = 0;
   std::size_t cut = 0;  // 0: whatever the connection asks for
   unsigned long reads = 0;

   int take(char* into, int count)
   {
      std::size_t n = size - pos;
      if (n == 0)
      {
         return 0;  // as a non-blocking socket with nothing ready
      }
      if (n > static_cast<std::size_t>(count))
      {
         n = static_cast<std::size_t>(count);
      }
      if (cut != 0 && n > cut)
      {
         n = cut;
      }
      std::memcpy(into, bytes + pos, n);
      pos += n;
      ++reads;
      return static_cast<int>(n);
   }
};

template <class Base>
class Fed : public Base
{
public:
   template <class... Args>
   explicit Fed(Source& source, Args&&... args)
      : Base(std::forward<Args>(args)...), mSource(source)
   {
   }
   using Connection::read;
   int read(char* buffer, int count) override { return mSource.take(buffer, count); }
   int write(const char*, int count) override { return count; }

private:
   Source& mSource;
};

int connectedSocket()
{
   int fds[2];
   if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
   {
      std::perror("socketpair");
      std::exit(1);
   }
   ::close(fds[1]);
   return fds[0];
}

const Tuple& peer()
{
   static const Tuple who(Data("127.0.0.1"), 5070, V4, TCP);
   return who;
}

std::string shortRequest(int i)
{
   const std::string n = std::to_string(i);
   return "OPTIONS sip:bob@192.0.2.1 SIP/2.0\r\n"
          "Via: SIP/2.0/TCP 192.0.2.2:5060;branch=z9hG4bK-p" + n + "\r\n"
          "Max-Forwards: 70\r\n"
          "To: <sip:bob@192.0.2.1>\r\n"
          "From: <sip:alice@192.0.2.2>;tag=" + n + "\r\n"
          "Call-ID: p" + n + "\r\n"
          "CSeq: 1 OPTIONS\r\n"
          "Content-Length: 0\r\n\r\n";
}

std::string upgradeRequest()
{
   std::string text = "GET / HTTP/1.1\r\n"
                      "Host: 192.0.2.1:5062\r\n"
                      "Upgrade: websocket\r\n"
                      "Connection: Upgrade\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                      "Origin: http://192.0.2.2\r\n"
                      "Sec-WebSocket-Protocol: sip\r\n"
                      "Sec-WebSocket-Version: 13\r\n"
                      "Cookie: ";
   for (int i = 0; i < 850; ++i)
   {
      text += (i > 0 ? "; " : "") + ("c" + std::to_string(i)) + "=v";
   }
   return text + "\r\n\r\n";
}

// The SIP messages of one round, and how many there are.
std::string messagesOf(const std::string& name, int& count)
{
   count = 1;
   const std::string shaped = zelbench::imsInviteShaped(name);
   if (!shaped.empty())
   {
      return shaped;
   }
   if (name == "invite")
   {
      return zelbench::imsInvite();
   }
   if (name == "register")
   {
      return zelbench::imsRegister();
   }
   if (name == "ok")
   {
      return zelbench::imsOk();
   }
   if (name == "body1m")
   {
      std::string body;
      const std::string line = "a=x-filler:0123456789abcdefghijklmnopqrstuvwxyz0123456789\r\n";
      while (body.size() + line.size() <= 1024 * 1024)
      {
         body += line;
      }
      body.resize(1024 * 1024, 'x');
      const std::string& headers = zelbench::imsInviteHeaders();
      return siptest::crlf(headers) + "Content-Length: " + std::to_string(body.size()) +
             "\r\n\r\n" + body;
   }
   if (name == "pipeline")
   {
      count = 64;
      std::string all;
      for (int i = 0; i < count; ++i)
      {
         all += shortRequest(i);
      }
      return all;
   }
   return std::string();
}

struct Round
{
   Fifo<TransactionMessage>* rx;
   Compression* compression;
   TcpBaseTransport* transport;
   Connection* connection;  // null: a new one each round
   bool upgrade;            // the new one is a WebSocket server's
   bool refused;            // the connection closes on these bytes
   Source* source;
   const std::string* wire;
   int expected;
};

unsigned long gHeldBytes = 0;

Connection* newConnection(Round& r)
{
   if (r.upgrade)
   {
      return new Fed<WsConnection>(*r.source, SharedPtr<WsConnectionValidator>(), true,
                                   r.transport, peer(), connectedSocket(), *r.compression);
   }
   return new Fed<TcpConnection>(*r.source, r.transport, peer(), connectedSocket(),
                                 *r.compression);
}

// Feeds one round's bytes and takes what the transport handed up.
void runOnce(Round& r)
{
   r.source->bytes = r.wire->data();
   r.source->size = r.wire->size();
   r.source->pos = 0;
   Connection* c = r.connection != nullptr ? r.connection : newConnection(r);
   const bool open = c->performReads(0);
   if (r.refused)
   {
      if (open)
      {
         std::fprintf(stderr, "the connection took what it should refuse\n");
         std::exit(1);
      }
   }
   else if (!open || r.source->pos != r.source->size)
   {
      std::fprintf(stderr, "the connection closed or stopped reading\n");
      std::exit(1);
   }
   gHeldBytes = 0;
   if (r.connection == nullptr && open)
   {
      if (c->outstandingSendCount() != 0 || c->getCurrentState() != ConnectionBase::WebSocket)
      {
         std::fprintf(stderr, "the upgrade was not answered\n");
         std::exit(1);
      }
      c->finalizeConnection();
   }
   else if (open)
   {
      gHeldBytes = c->receiveAccount()->bytes();
   }
   r.transport->process();
   int got = 0;
   while (TransactionMessage* m = r.rx->getNext(-1))
   {
      got += dynamic_cast<SipMessage*>(m) != nullptr ? 1 : 0;
      delete m;
   }
   if (got != r.expected)
   {
      std::fprintf(stderr, "%d messages handed up of %d\n", got, r.expected);
      std::exit(1);
   }
}

}  // namespace

// The measured part; its name is what the callgrind script collects.
extern "C" __attribute__((noinline)) void zelMeasuredLoop(void* round, long iterations)
{
   for (long i = 0; i < iterations; ++i)
   {
      runOnce(*static_cast<Round*>(round));
   }
}

int main(int argc, char** argv)
{
   if (argc < 4)
   {
      std::fprintf(stderr, "usage: %s <tcp|ws> <message> <whole|N> [iterations]\n", argv[0]);
      return 2;
   }
   const std::string transportName = argv[1];
   const std::string messageName = argv[2];
   const std::string cutName = argv[3];
   const long iterations = argc > 4 ? std::atol(argv[4]) : 100;
   const bool ws = transportName == "ws";
   if (!ws && transportName != "tcp")
   {
      std::fprintf(stderr, "unknown transport %s\n", transportName.c_str());
      return 2;
   }
   const std::size_t cut = cutName == "whole" ? 0 : std::strtoul(cutName.c_str(), nullptr, 10);
   if (cutName != "whole" && cut == 0)
   {
      std::fprintf(stderr, "unknown cut %s\n", cutName.c_str());
      return 2;
   }
   Log::initialize(Log::Cout, Log::None, argv[0]);
   // What is handed up is taken at the end of each round: reads are not held back for it.
   ConnectionManager::ConnectionInFlightBytes = 0;

   const bool upgrade = messageName == "upgrade";
   int count = 1;
   const std::string sip = upgrade ? upgradeRequest() : messagesOf(messageName, count);
   if (sip.empty() || (upgrade && !ws))
   {
      std::fprintf(stderr, "unknown message %s\n", messageName.c_str());
      return 2;
   }
   std::string wire = sip;
   if (ws && !upgrade)
   {
      // One frame per message, as the far end sends them.
      wire.clear();
      std::size_t at = 0;
      for (int i = 0; i < count; ++i)
      {
         std::size_t end = sip.find("\r\n\r\n", at) + 4;
         const std::size_t cl = sip.rfind("Content-Length: ", end);
         end += std::strtoul(sip.c_str() + cl + 16, nullptr, 10);
         const Data framed = WsFrameExtractor::frame(Data(sip.data() + at, end - at));
         wire.append(framed.data(), framed.size());
         at = end;
      }
   }

   Fifo<TransactionMessage> rx;
   Compression compression;
   std::unique_ptr<TcpBaseTransport> transport;
   if (upgrade)
   {
      transport = std::make_unique<WsTransport>(rx, 0, V4, Data("127.0.0.1"), nullptr,
                                                compression, RESIP_TRANSPORT_FLAG_NOBIND);
   }
   else
   {
      transport = std::make_unique<TcpTransport>(rx, 0, V4, Data("127.0.0.1"), nullptr,
                                                 compression, RESIP_TRANSPORT_FLAG_NOBIND);
   }
   Source source;
   source.cut = cut;
   // More headers than a stream message may have: each round frames up to the refusal, on
   // a connection of its own.
   const bool refused = !ws && (messageName == "distinct" || messageName == "samename" ||
                                messageName == "allow");
   std::unique_ptr<Connection> connection;
   if (upgrade || refused)
   {
      count = 0;
   }
   else if (ws)
   {
      connection = std::make_unique<Fed<WsConnection>>(source, SharedPtr<WsConnectionValidator>(),
                                                        false, transport.get(), peer(),
                                                        connectedSocket(), compression);
   }
   else
   {
      connection = std::make_unique<Fed<TcpConnection>>(source, transport.get(), peer(),
                                                         connectedSocket(), compression);
   }
   Round round{&rx,     &compression, transport.get(), connection.get(), upgrade,
               refused, &source,      &wire,           count};

   // First-use tables and statics are built outside the measured loop.
   runOnce(round);
   source.reads = 0;
   const unsigned long before = zelbench::threadAllocations();
   zelMeasuredLoop(&round, iterations);
   const unsigned long allocations = zelbench::threadAllocations() - before;
   const double perRound = static_cast<double>(iterations);
   const double messages = count > 0 ? count : 1;
   std::printf("transport=%s message=%s cut=%s bytes=%zu messages=%d%s iterations=%ld "
               "reads/round=%.1f allocations/message=%.1f held/message=%.0f\n",
               transportName.c_str(), messageName.c_str(), cutName.c_str(), wire.size(), count,
               refused ? " refused" : "", iterations, static_cast<double>(source.reads) / perRound,
               static_cast<double>(allocations) / perRound / messages,
               static_cast<double>(gHeldBytes) / messages);
   if (connection)
   {
      connection.release()->finalizeConnection();
   }
   return 0;
}
