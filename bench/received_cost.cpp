// What one received SIP message costs the library above the transport: the library on its
// real stack with one user agent whose P-CSCF is a TCP peer on loopback, which sends one
// message at a time and reads the answer. Per message it prints the heap bytes the library
// allocated for it, the most it held at once above what it held before (peak), and what it
// still held once the answer was out and its threads were idle (kept). What the host does with
// the records lent to it is not counted: this host only looks at them.
//   received_cost [rounds] [case...]   (each case rounds times, 3 by default; all cases
//                                       unless some are named)
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "runtime/EventScheduler.h"
#include "runtime/GeneralRespData.h"
#include "runtime/ZelIms.h"
#include "tests/support/HeapMeter.h"
#include "tests/support/SchedulerJobs.h"
#include "tests/ua/ProfileRecord.h"
#include "ua/ImsUserProfile.h"
#include "ua/UserAgentManager.h"

namespace
{

std::mutex gLock;
int gUaHandle = -1;

void onResponse(unsigned int transId, ImsData* response)
{
   zeltest::UncountedScope host;
   if (auto* r = dynamic_cast<GeneralRespData*>(response))
   {
      std::lock_guard<std::mutex> g(gLock);
      if (transId == 1 && r->mResult == GeneralRespData::SUCCESS)
      {
         gUaHandle = r->mValue;
      }
   }
}

void onNotify(ImsData* notification)
{
   zeltest::UncountedScope host;
   (void)notification;
}

IMS_Env gEnv = {&onResponse, &onNotify};

std::string wire(const std::string& head, const std::string& body)
{
   return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The start line and headers of a request of the case with identifier `id`; CANCEL and ACK
// take the INVITE's identifier, and the ACK the To tag of the answer it acknowledges.
std::string requestHead(const std::string& method, const std::string& id, int ourPort,
                        int peerPort, const std::string& type, const std::string& toTag = "")
{
   std::string head = method + " sip:alice@127.0.0.1:" + std::to_string(ourPort) +
                      ";transport=tcp SIP/2.0\r\n"
                      "Via: SIP/2.0/TCP 127.0.0.1:" + std::to_string(peerPort) +
                      ";branch=z9hG4bK-cost-" + id + "\r\n"
                      "Max-Forwards: 70\r\n"
                      "From: <sip:bob@ims.example.net>;tag=cost" + id + "\r\n"
                      "To: <sip:alice@ims.example.net>" + (toTag.empty() ? "" : ";tag=" + toTag) +
                      "\r\n"
                      "Call-ID: cost-" + id + "@127.0.0.1\r\n"
                      "CSeq: 1 " + method + "\r\n"
                      "Contact: <sip:bob@127.0.0.1:" + std::to_string(peerPort) +
                      ";transport=tcp>\r\n";
   if (!type.empty())
   {
      head += "Content-Type: " + type + "\r\n";
   }
   return head;
}

// The value of a header line of a message, or empty.
std::string headerValue(const std::string& msg, const std::string& name)
{
   const size_t at = msg.find("\r\n" + name + ":");
   if (at == std::string::npos)
   {
      return std::string();
   }
   size_t start = at + 3 + name.size();
   while (start < msg.size() && msg[start] == ' ')
   {
      ++start;
   }
   return msg.substr(start, msg.find("\r\n", start) - start);
}

const char* const kSdpHead =
   "v=0\r\no=bob 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n";

// SDP offers of about `size` bytes, in the shapes a peer may choose: one audio stream with
// many attribute lines, many streams, one stream with many formats, many rtpmap lines.
std::string sdpAttributes(size_t size)
{
   std::string sdp = std::string(kSdpHead) + "m=audio 49170 RTP/AVP 0 101\r\n"
                     "a=rtpmap:0 PCMU/8000\r\na=rtpmap:101 telephone-event/8000\r\n";
   for (int i = 0; sdp.size() < size; ++i)
   {
      sdp += "a=x-filler" + std::to_string(i) + ":0123456789abcdef0123456789abcdef\r\n";
   }
   return sdp;
}

std::string sdpMedia(size_t size)
{
   std::string sdp = kSdpHead;
   for (int i = 0; sdp.size() < size; ++i)
   {
      sdp += "m=audio " + std::to_string(10000 + 2 * (i % 20000)) +
             " RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
   }
   return sdp;
}

std::string sdpFormats(size_t size)
{
   std::string formats;
   for (int i = 0; formats.size() + 200 < size; ++i)
   {
      formats += " " + std::to_string(96 + i % 32);
   }
   return std::string(kSdpHead) + "m=audio 49170 RTP/AVP" + formats + "\r\n";
}

// rtpmap lines of distinct payload numbers and as many fmtp lines that match none of them.
std::string sdpRtpmapsFmtps(size_t size)
{
   std::string maps;
   std::string fmtps;
   for (int i = 0; maps.size() + fmtps.size() + 200 < size; ++i)
   {
      maps += "a=rtpmap:" + std::to_string(1000 + i) + " X/8000\r\n";
      fmtps += "a=fmtp:" + std::to_string(900000 + i) + " p=1\r\n";
   }
   return std::string(kSdpHead) + "m=audio 49170 RTP/AVP 0\r\n" + maps + fmtps;
}

std::string sdpRtpmaps(size_t size)
{
   std::string sdp = std::string(kSdpHead) + "m=audio 49170 RTP/AVP 0 96 97 98 99 100 101\r\n";
   for (int i = 0; sdp.size() < size; ++i)
   {
      const int pt = 96 + i % 6;
      sdp += "a=rtpmap:" + std::to_string(pt) + " AMR-WB/16000\r\na=fmtp:" + std::to_string(pt) +
             " mode-change-capability=2;max-red=0\r\n";
   }
   return sdp;
}

// A multipart/mixed body nested `depth` deep, each level one part: the boundary of the
// outermost level goes in the Content-Type.
std::string deepMultipart(int depth)
{
   std::string open;
   std::string close;
   for (int i = 1; i < depth; ++i)
   {
      open += "--b" + std::to_string(i) + "\r\nContent-Type: multipart/mixed;boundary=b" +
              std::to_string(i + 1) + "\r\n\r\n";
   }
   open += "--b" + std::to_string(depth) + "\r\nContent-Type: text/plain\r\n\r\nx";
   for (int i = depth; i >= 1; --i)
   {
      close += "\r\n--b" + std::to_string(i) + "--";
   }
   return open + close;
}

// CPU time of the whole process, in milliseconds.
long cpuMs()
{
   timespec t{};
   clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
   return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// The tag of a response's To header, or empty.
std::string toTagOf(const std::string& response)
{
   const std::string to = headerValue(response, "To");
   const size_t tag = to.find("tag=");
   return tag == std::string::npos ? std::string() : to.substr(tag + 4, to.find(';', tag) - tag - 4);
}

// A multipart/mixed body of about `size` bytes of one-byte parts without headers.
std::string wideMultipart(size_t size)
{
   std::string body;
   while (body.size() < size)
   {
      body += "--w\r\n\r\nx\r\n";
   }
   return body + "--w--";
}

long vmRssKb()
{
   FILE* f = std::fopen("/proc/self/status", "r");
   if (f == nullptr)
   {
      return -1;
   }
   char line[256];
   long kb = -1;
   while (std::fgets(line, sizeof line, f) != nullptr)
   {
      if (std::strncmp(line, "VmRSS:", 6) == 0)
      {
         kb = std::atol(line + 6);
      }
   }
   std::fclose(f);
   return kb;
}

class Peer
{
public:
   bool open(int port, int to)
   {
      mFd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(port));
      int one = 1;
      ::setsockopt(mFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      if (::bind(mFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      {
         return false;
      }
      addr.sin_port = htons(static_cast<uint16_t>(to));
      return ::connect(mFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
   }
   void close()
   {
      if (mFd >= 0)
      {
         ::close(mFd);
      }
      mFd = -1;
   }
   bool send(const std::string& text)
   {
      size_t at = 0;
      while (at < text.size())
      {
         const ssize_t n = ::send(mFd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
         if (n <= 0)
         {
            return false;
         }
         at += static_cast<size_t>(n);
      }
      return true;
   }
   // The next response whose code is at least `least` (and whose CSeq names `method` when one
   // is given), whole, within 20 s; "none" or "closed" when none came.
   std::string awaitResponse(int least, const std::string& method = "")
   {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::chrono::steady_clock::now() < end)
      {
         for (;;)
         {
            const size_t head = mIn.find("\r\n\r\n");
            if (head == std::string::npos)
            {
               break;
            }
            const size_t length =
               std::strtoul(headerValue(mIn.substr(0, head + 2), "Content-Length").c_str(),
                            nullptr, 10);
            if (mIn.size() < head + 4 + length)
            {
               break;
            }
            const std::string msg = mIn.substr(0, head + 4 + length);
            mIn.erase(0, head + 4 + length);
            const bool named =
               method.empty() || headerValue(msg, "CSeq").find(" " + method) != std::string::npos;
            if (msg.rfind("SIP/2.0 ", 0) == 0 && std::atoi(msg.c_str() + 8) >= least && named)
            {
               return msg;
            }
         }
         pollfd p = {mFd, POLLIN, 0};
         if (::poll(&p, 1, 100) == 1)
         {
            char buffer[65536];
            const ssize_t n = ::recv(mFd, buffer, sizeof buffer, 0);
            if (n <= 0)
            {
               return "closed";
            }
            mIn.append(buffer, static_cast<size_t>(n));
         }
      }
      return "none";
   }

private:
   int mFd = -1;
   std::string mIn;
};

int freePort()
{
   const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
   sockaddr_in addr{};
   addr.sin_family = AF_INET;
   addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
   socklen_t len = sizeof addr;
   ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
   ::close(fd);
   return ntohs(addr.sin_port);
}

// Both library threads idle: the scheduler ran a job, and the stack took no more messages.
void settle()
{
   for (int i = 0; i < 5; ++i)
   {
      zeltest::Drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
   }
}

}  // namespace

int main(int argc, char** argv)
{
   const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
   SetLogLevel(3);
   if (ZelIms::GetInstance()->Init(&gEnv) != 0)
   {
      std::fprintf(stderr, "Init failed\n");
      return 1;
   }
   // The user agent opens its own transports on its port.
   const int ourPort = freePort();
   const int peerPort = freePort();

   zeltest::UaFields fields;
   fields.mno = 12;
   fields.selfPort = ourPort;
   fields.transType = "tcp";
   ZelIms::GetInstance()->OnRequest(1, zeltest::MakeRecord(fields).release());
   for (int i = 0; i < 500; ++i)
   {
      {
         std::lock_guard<std::mutex> g(gLock);
         if (gUaHandle >= 0)
         {
            break;
         }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
   }
   const int handle = gUaHandle;
   if (handle < 0)
   {
      std::fprintf(stderr, "no user agent\n");
      return 1;
   }
   zeltest::OnScheduler(
      [&]
      {
         ImsUserProfile* p = ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(handle);
         if (p == nullptr)
         {
            return;
         }
         p->mPcscfAddrList = {"127.0.0.1"};
         p->mSClientPort = static_cast<unsigned>(peerPort);
         p->mSServerPort = static_cast<unsigned>(peerPort);
         p->mLocalIpAddr = "127.0.0.1";
         p->mPrefId = p->mImpu;
      });

   Peer peer;
   bool connected = false;
   for (int i = 0; i < 500 && !connected; ++i)
   {
      connected = peer.open(peerPort, ourPort);
      if (!connected)
      {
         peer.close();
         std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
   }
   if (!connected)
   {
      std::fprintf(stderr, "no connection\n");
      return 1;
   }

   struct Case
   {
      const char* name;
      const char* method;
      const char* type;
      std::string body;
      int least;  // the response code the case waits for
   };
   const Case cases[] = {
      {"options-300B", "OPTIONS", "", "", 200},
      {"sdp-attributes", "INVITE", "application/sdp", sdpAttributes(250 * 1024), 180},
      {"sdp-media", "INVITE", "application/sdp", sdpMedia(250 * 1024), 180},
      {"sdp-media-1M", "INVITE", "application/sdp", sdpMedia(1000 * 1024), 180},
      {"sdp-formats", "INVITE", "application/sdp", sdpFormats(250 * 1024), 180},
      {"sdp-rtpmaps", "INVITE", "application/sdp", sdpRtpmaps(250 * 1024), 180},
      {"sdp-rtpmap-fmtp", "INVITE", "application/sdp", sdpRtpmapsFmtps(250 * 1024), 180},
      // Within the 64 kB the library reads of a description.
      {"sdp-media-60k", "INVITE", "application/sdp", sdpMedia(60 * 1024), 180},
      {"sdp-rtpmap-fmtp-60k", "INVITE", "application/sdp", sdpRtpmapsFmtps(60 * 1024), 180},
      {"message-10MB", "MESSAGE", "text/plain", std::string(10 * 1024 * 1024 - 2048, 'x'), 200},
      {"options-10MB", "OPTIONS", "text/plain", std::string(10 * 1024 * 1024 - 2048, 'x'), 200},
      {"invite-deep-mp", "INVITE", "multipart/mixed;boundary=b1", deepMultipart(100000), 180},
      {"invite-wide-mp", "INVITE", "multipart/mixed;boundary=w", wideMultipart(1000 * 1024), 180},
   };
   std::printf("%-18s %10s %12s %12s %12s %10s %8s %7s %s\n", "case", "bytes", "allocated",
               "peak", "kept", "allocs", "rss_kB", "cpu_ms", "answer");
   int n = 0;
   for (const Case& c : cases)
   {
      bool chosen = argc <= 2;
      for (int i = 2; i < argc; ++i)
      {
         chosen = chosen || std::strcmp(argv[i], c.name) == 0;
      }
      if (!chosen)
      {
         continue;
      }
      for (int r = 0; r < rounds; ++r)
      {
         const std::string id = std::string(c.method) + std::to_string(++n);
         const std::string text = wire(requestHead(c.method, id, ourPort, peerPort, c.type), c.body);
         settle();
         zeltest::ResetHeapPeak();
         const zeltest::HeapFigures before = zeltest::GetHeapFigures();
         const long cpuBefore = cpuMs();
         peer.send(text);
         // "none": no such answer in 20 s (a call that waits for the host to ring it).
         const std::string response = peer.awaitResponse(c.least);
         const long cpu = cpuMs() - cpuBefore;
         settle();
         const zeltest::HeapFigures after = zeltest::GetHeapFigures();
         const std::string answer = response.substr(0, response.find("\r\n"));
         std::printf("%-18s %10zu %12llu %12lld %12lld %10llu %8ld %7ld %s\n", c.name,
                     text.size(), after.allocated - before.allocated, after.peak - before.live,
                     after.live - before.live, after.allocations - before.allocations,
                     vmRssKb(), cpu, answer.c_str());
         const int code = answer.rfind("SIP/2.0 ", 0) == 0 ? std::atoi(answer.c_str() + 8) : 0;
         const bool invite = std::strcmp(c.method, "INVITE") == 0;
         if (invite && code >= 300)
         {
            peer.send(wire(requestHead("ACK", id, ourPort, peerPort, "", toTagOf(response)), ""));
         }
         if (invite && code < 200)
         {
            // A call left waiting is cancelled, so that the next INVITE is not refused as one
            // call too many; what the ended call still holds is printed as "ended".
            peer.send(wire(requestHead("CANCEL", id, ourPort, peerPort, ""), ""));
            const std::string refused = peer.awaitResponse(300, "INVITE");
            peer.send(wire(requestHead("ACK", id, ourPort, peerPort, "", toTagOf(refused)), ""));
            settle();
            std::printf("%-18s %10s %12s %12s %12lld %10s %8ld %7s %s\n", "  ended", "", "", "",
                        zeltest::GetHeapFigures().live - before.live, "", vmRssKb(), "",
                        refused.substr(0, refused.find("\r\n")).c_str());
         }
         std::fflush(stdout);
      }
   }
   struct mallinfo2 mi = mallinfo2();
   std::printf("heap in use %zu, arena %zu\n", mi.uordblks, mi.arena);
   std::fflush(stdout);
   std::_Exit(0);
}
