// Requests as a user hands them to SipStack::send, through a stack on loopback: each must
// end in a final response to the user or in send refusing it (an ACK in neither), never in
// a sanitizer report. The input is text, one field a line:
//    method
//    Request-URI
//    Route (empty: none)
//    top Via (empty: the user's usual one, with a branch of its own)
//    what the peer answers: status codes in order ("180 486"); "c": the user cancels an
//       INVITE once it rings, and the peer withholds its final answer for the CANCEL
//    the body (the rest)
// "PEER" in the Request-URI, Route or Via stands for the peer's address. The stack, the peer
// and a DNS server answering every name with NXDOMAIN run on this thread, in the process's
// own network namespace where the system allows one: the same input does the same, and a
// target nobody answers ends when nothing is left to do, by the user abandoning it.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Helper.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/SipStack.h"
#include "resip/stack/TransactionUser.h"
#include "resip/stack/Transport.h"
#include "resip/stack/ValueHeaders.h"
#include "tests/resip/stack/StackTestUtil.h"
#include "rutil/BaseException.h"
#include "rutil/FdSet.h"

using namespace resip;

namespace
{

const char* const kMethods[] = {"OPTIONS", "INVITE", "MESSAGE", "ACK",    "REGISTER",
                                "SUBSCRIBE", "NOTIFY", "INFO",  "UPDATE", "BYE",
                                "PUBLISH",   "REFER",  "PRACK", "CANCEL"};

// Rounds of the loop for one input, far above what any input takes.
const int kMaxRounds = 2000;

// Moves the process into a network namespace with only its loopback, so that no target the
// input names reaches a socket of another program. Stays where it is where that is not
// permitted.
void ownLoopback()
{
   if (::unshare(CLONE_NEWNET) != 0)
   {
      const uid_t uid = ::getuid();
      const gid_t gid = ::getgid();
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
      {
         std::fprintf(stderr, "send_request_fuzzer: no network namespace of its own\n");
         return;
      }
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1\n";
      std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1\n";
   }
   const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
   ifreq ifr{};
   std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
   if (fd < 0 || ::ioctl(fd, SIOCGIFFLAGS, &ifr) != 0 ||
       (ifr.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &ifr) != 0))
   {
      std::fprintf(stderr, "send_request_fuzzer: the loopback did not come up\n");
      std::abort();
   }
   ::close(fd);
}

int udpSocket(sockaddr_in& bound)
{
   const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
   bound = sockaddr_in{};
   bound.sin_family = AF_INET;
   bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   socklen_t len = sizeof(bound);
   if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&bound), len) != 0 ||
       ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0)
   {
      std::fprintf(stderr, "send_request_fuzzer: no loopback socket\n");
      std::abort();
   }
   return fd;
}

std::string receive(int fd, sockaddr_in* from = nullptr)
{
   char buf[65536];
   sockaddr_in peer{};
   socklen_t len = sizeof(peer);
   const ssize_t n =
      ::recvfrom(fd, buf, sizeof(buf), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&peer), &len);
   if (from) *from = peer;
   return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Every question gets NXDOMAIN.
void answerDns(int fd)
{
   sockaddr_in from{};
   std::string q = receive(fd, &from);
   if (q.size() < 12) return;
   q[2] = static_cast<char>(0x81);
   q[3] = static_cast<char>(0x83);
   for (int i = 6; i < 12; ++i) q[i] = 0;
   ::sendto(fd, q.data(), q.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof(from));
}

// The user: keeps what the stack hands it and answers any request that reaches it (the
// input may name the stack itself) with a 500.
class User : public siptest::TakingUser
{
public:
   User() : TakingUser("FuzzUser") {}
   std::vector<std::unique_ptr<SipMessage>> got;

private:
   void keep(Message* msg) override
   {
      std::unique_ptr<Message> owned(msg);
      if (dynamic_cast<SipMessage*>(owned.get()))
      {
         got.emplace_back(static_cast<SipMessage*>(owned.release()));
      }
   }
};

struct Loopback
{
   Loopback()
   {
      zelfuzz::quietLog();
      ownLoopback();
      sockaddr_in dnsAddr{};
      dns = udpSocket(dnsAddr);
      peer = udpSocket(peerAddr);
      DnsStub::NameserverList servers;
      servers.push_back(GenericIPAddress(dnsAddr));
      stack = std::make_unique<SipStack>(nullptr, servers);
      stack->statisticsManagerEnabled() = false;
      Transport* udp = stack->addTransport(UDP, 0, V4, StunDisabled, "127.0.0.1");
      if (!udp)
      {
         std::fprintf(stderr, "send_request_fuzzer: no UDP transport\n");
         std::abort();
      }
      stackTuple = Tuple("127.0.0.1", udp->port(), V4, UDP);
      stack->registerTransactionUser(user);
      peerText = "127.0.0.1:" + std::to_string(ntohs(peerAddr.sin_port));
   }

   // One pass of the loop; false when nothing was ready and nothing is due.
   bool round()
   {
      FdSet fds;
      stack->buildFdSet(fds);
      fds.setRead(peer);
      fds.setRead(dns);
      const bool due = stack->getTimeTillNextProcessMS() == 0;
      const int ready = fds.selectMilliSeconds(0);
      stack->process(fds);
      if (ready > 0 && fds.readyToRead(dns)) answerDns(dns);
      if (ready > 0 && fds.readyToRead(peer)) answerPeer();
      answerUserRequests();
      return due || ready > 0;
   }

   void sendFromPeer(const SipMessage& msg)
   {
      const Data text = Data::from(msg);
      ::sendto(peer, text.data(), text.size(), 0, &stackTuple.getSockaddr(),
               stackTuple.length());
   }

   void answerPeer()
   {
      std::unique_ptr<SipMessage> req(SipMessage::make(Data(receive(peer)), true));
      if (!req || !req->isRequest()) return;
      try
      {
         if (req->method() == ACK) return;
         if (req->method() == CANCEL)
         {
            std::unique_ptr<SipMessage> ok(Helper::makeResponse(*req, 200));
            sendFromPeer(*ok);
            if (ringing)
            {
               std::unique_ptr<SipMessage> terminated(Helper::makeResponse(*ringing, 487));
               sendFromPeer(*terminated);
               ringing.reset();
            }
            return;
         }
         for (int code : codes)
         {
            std::unique_ptr<SipMessage> rsp(Helper::makeResponse(*req, code));
            if (code > 100) rsp->header(h_To).param(p_tag) = "peer";
            sendFromPeer(*rsp);
         }
         if (cancels && req->method() == INVITE) ringing = std::move(req);
      }
      catch (const BaseException&)
      {
         // A request the peer cannot answer: the user's transaction ends without it.
      }
   }

   void answerUserRequests()
   {
      for (size_t i = 0; i < user.got.size(); ++i)
      {
         SipMessage& msg = *user.got[i];
         if (!msg.isRequest() || answered.count(&msg)) continue;
         answered.insert(&msg);
         try
         {
            if (msg.method() == ACK) continue;
            std::unique_ptr<SipMessage> rsp(Helper::makeResponse(msg, 500));
            stack->send(*rsp, &user);
         }
         catch (const BaseException&)
         {
         }
      }
   }

   int dns = -1;
   int peer = -1;
   sockaddr_in peerAddr{};
   std::string peerText;
   Tuple stackTuple;
   User user;
   std::unique_ptr<SipStack> stack;
   // What the peer does with the current input's request.
   std::vector<int> codes;
   bool cancels = false;
   std::unique_ptr<SipMessage> ringing;
   std::set<const SipMessage*> answered;
};

std::vector<std::string> lines(const std::string& text, size_t fields)
{
   std::vector<std::string> out;
   size_t start = 0;
   while (out.size() + 1 < fields)
   {
      const size_t end = text.find('\n', start);
      if (end == std::string::npos) break;
      out.push_back(text.substr(start, end - start));
      start = end + 1;
   }
   out.push_back(start <= text.size() ? text.substr(start) : std::string());
   while (out.size() < fields) out.emplace_back();
   return out;
}

void replacePeer(std::string& field, const std::string& peer)
{
   for (size_t at = field.find("PEER"); at != std::string::npos; at = field.find("PEER", at))
   {
      field.replace(at, 4, peer);
      at += peer.size();
   }
}

std::string methodOf(const std::string& field)
{
   for (const char* m : kMethods)
   {
      if (field == m) return m;
   }
   const unsigned char pick = field.empty() ? 0 : static_cast<unsigned char>(field[0]);
   return kMethods[pick % (sizeof(kMethods) / sizeof(kMethods[0]))];
}

bool isFinalFor(const SipMessage& msg, const Data& callId, const std::string& method)
{
   if (!msg.isResponse()) return false;
   try
   {
      return msg.header(h_StatusLine).statusCode() >= 200 &&
             msg.header(h_CallId).value() == callId &&
             msg.header(h_CSeq).unknownMethodName() == Data(method);
   }
   catch (const BaseException&)
   {
      return false;
   }
}

Loopback& loopback()
{
   static Loopback* made = new Loopback();
   return *made;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
   // Before libFuzzer starts a thread: a user namespace takes only a process of one.
   loopback();
   return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
   Loopback& loop = loopback();
   static unsigned count = 0;
   const std::string id = std::to_string(++count);
   std::vector<std::string> f = lines(std::string(reinterpret_cast<const char*>(data), size), 6);
   const std::string method = methodOf(f[0]);
   for (size_t i = 1; i <= 3; ++i) replacePeer(f[i], loop.peerText);
   loop.codes.clear();
   loop.cancels = false;
   loop.ringing.reset();
   for (size_t start = 0; start < f[4].size();)
   {
      size_t end = f[4].find(' ', start);
      if (end == std::string::npos) end = f[4].size();
      const std::string word = f[4].substr(start, end - start);
      start = end + 1;
      if (word == "c") loop.cancels = true;
      const int code = std::atoi(word.c_str());
      if (code >= 100 && code < 700) loop.codes.push_back(code);
   }

   std::string text = method + " " + f[1] + " SIP/2.0\r\n";
   text += "Via: " + (f[3].empty() ? "SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKfuzz" + id : f[3]) +
           "\r\n";
   text += "Max-Forwards: 70\r\n";
   if (!f[2].empty()) text += "Route: " + f[2] + "\r\n";
   text += "To: <sip:bob@example.com>\r\n"
           "From: <sip:alice@example.com>;tag=fuzz\r\n"
           "Call-ID: fuzz-" + id + "\r\n"
           "CSeq: 1 " + method + "\r\n";
   if (!f[5].empty()) text += "Content-Type: text/plain\r\n";
   text += "Content-Length: " + std::to_string(f[5].size()) + "\r\n\r\n" + f[5];

   std::unique_ptr<SipMessage> msg(SipMessage::make(Data(text), false));
   if (!msg) return 0;  // not a message a user could build
   const bool taken = loop.stack->send(*msg, &loop.user);

   // Until nothing is left to do; then the user abandons what is still open, once.
   bool abandoned = false;
   bool cancelled = false;
   const Data callId(("fuzz-" + id).c_str());
   auto finished = [&] {
      for (const auto& got : loop.user.got)
      {
         if (isFinalFor(*got, callId, method)) return true;
      }
      return false;
   };
   int round = 0;
   for (; round < kMaxRounds; ++round)
   {
      const bool busy = loop.round();
      if (loop.cancels && !cancelled && method == "INVITE")
      {
         for (const auto& got : loop.user.got)
         {
            if (got->isResponse() && got->header(h_StatusLine).statusCode() > 100 &&
                got->header(h_StatusLine).statusCode() < 200)
            {
               loop.stack->cancelClientInviteTransaction(got->getTransactionId());
               cancelled = true;
               break;
            }
         }
      }
      if (busy) continue;
      if (abandoned) break;
      loop.stack->abandonClientTransaction(loop.user);
      abandoned = true;
   }
   if (round == kMaxRounds)
   {
      std::fprintf(stderr, "send_request_fuzzer: still at work after %d rounds on\n%s\n",
                   kMaxRounds, text.c_str());
      std::abort();
   }
   if (taken && method != "ACK" && !finished())
   {
      std::fprintf(stderr, "send_request_fuzzer: the user heard nothing of\n%s\n", text.c_str());
      std::abort();
   }
   loop.user.got.clear();
   loop.answered.clear();
   loop.ringing.reset();
   return 0;
}
