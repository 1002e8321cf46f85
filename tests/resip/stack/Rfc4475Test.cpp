// The RFC 4475 torture messages, each sent as one datagram to a running stack: valid ones
// reach the transaction user and its answer goes out, invalid ones get the response the RFC
// names or are dropped, and the stack keeps working after every one. tests/data/rfc4475
// holds the messages as the RFC's archive has them and verdicts.tsv the RFC's verdicts.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "resip/stack/Helper.h"
#include "resip/stack/ValueHeaders.h"
#include "resip/stack/SendData.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/SipStack.h"
#include "resip/stack/TransactionController.h"
#include "resip/stack/TransactionUser.h"
#include "resip/stack/UdpTransport.h"
#include "tests/resip/stack/TransportTestUtil.h"
#include "tests/resip/stack/StackTestUtil.h"
#include "tests/support/Wait.h"

using namespace resip;
using transporttest::RawUdp;

namespace
{

const std::string kDir = std::string(ZEL_TEST_DATA) + "/rfc4475/";

// The wait for what must come: a sanitizer build on a loaded machine can take seconds.
constexpr std::chrono::milliseconds kArrives{20000};

struct Verdict
{
   std::string name;
   std::string klass;  // V, VA, VB, R, RL, RD, RT
   std::string what;
};

std::vector<Verdict> verdicts()
{
   std::vector<Verdict> out;
   std::ifstream in(kDir + "verdicts.tsv");
   std::string line;
   while (std::getline(in, line))
   {
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> f;
      std::stringstream ss(line);
      std::string field;
      while (std::getline(ss, field, '\t')) f.push_back(field);
      if (f.size() >= 4) out.push_back({f[0], f[2], f[3]});
   }
   return out;
}

std::string readFile(const std::string& path)
{
   std::ifstream in(path, std::ios::binary);
   std::ostringstream s;
   s << in.rdbuf();
   return s.str();
}

// The status codes the RFC names for a rejected message ("-> 400", "-> 501 (400 acceptable)").
std::set<int> namedCodes(const std::string& what)
{
   std::set<int> codes;
   const size_t arrow = what.find("->");
   if (arrow == std::string::npos) return codes;
   const std::string tail = what.substr(arrow);
   static const std::regex code("\\b([1-6][0-9][0-9])\\b");
   for (auto it = std::sregex_iterator(tail.begin(), tail.end(), code); it != std::sregex_iterator();
        ++it)
   {
      codes.insert(std::stoi((*it)[1]));
   }
   return codes;
}

// A UDP transport that keeps what the stack gives it to send and puts nothing on the wire:
// the torture messages name hosts and ports that are not ours.
class RecordingUdp : public UdpTransport
{
public:
   using UdpTransport::UdpTransport;
   void send(std::unique_ptr<SendData> data) override
   {
      if (data->command == SendData::NoCommand) sent.Push(std::string(data->data.c_str(), data->data.size()));
   }
   zeltest::WaitQueue<std::string> sent;
};

using siptest::QueueUser;
using siptest::StackRun;

int statusOf(const std::string& wire)
{
   if (wire.rfind("SIP/2.0 ", 0) != 0 || wire.size() < 11) return 0;
   return std::atoi(wire.substr(8, 3).c_str());
}

// The raw value of the first header line called `name` (long form as the files use it).
std::string rawHeader(const std::string& wire, const std::string& name)
{
   std::istringstream in(wire);
   std::string line;
   while (std::getline(in, line))
   {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) break;
      if (line.size() > name.size() && line.compare(0, name.size() + 1, name + ":") == 0)
      {
         return line.substr(line.find_first_not_of(' ', name.size() + 1));
      }
   }
   return "";
}

void PrintTo(const Verdict& v, std::ostream* os)
{
   *os << v.name << " (" << v.klass << ")";
}

class Rfc4475 : public ::testing::TestWithParam<Verdict>
{
protected:
   void SetUp() override
   {
      stack = std::make_unique<SipStack>();
      stack->statisticsManagerEnabled() = false;
      auto owned = std::make_unique<RecordingUdp>(stack->getTransactionController().stateMacFifo(),
                                                  0, V4, StunDisabled, Data("127.0.0.1"),
                                                  nullptr, stack->getCompression());
      udp = owned.get();
      stack->addTransport(std::move(owned));
      stackAddr = Tuple("127.0.0.1", udp->port(), V4, UDP);
      run = std::make_unique<StackRun>(*stack, tu);
   }
   void TearDown() override
   {
      run.reset();
      stack.reset();
   }

   // For a response: the request of ours it answers, so that it meets a transaction.
   void sendTheRequestItAnswers(const std::string& wire)
   {
      const std::string cseq = rawHeader(wire, "CSeq");
      const std::string method = cseq.substr(cseq.find(' ') + 1);
      const std::string text = method + " sip:user@127.0.0.1 SIP/2.0\r\n"
                               "Via: " + rawHeader(wire, "Via") + "\r\n"
                               "Max-Forwards: 70\r\n"
                               "To: <sip:user@127.0.0.1>\r\n"
                               "From: " + rawHeader(wire, "From") + "\r\n"
                               "Call-ID: " + rawHeader(wire, "Call-ID") + "\r\n"
                               "CSeq: " + cseq + "\r\n"
                               "Content-Length: 0\r\n\r\n";
      std::unique_ptr<SipMessage> request(SipMessage::make(Data(text), false));
      if (!request || !request->header(h_CSeq).isWellFormed()) return;  // e.g. an overlarge CSeq
      ASSERT_TRUE(stack->sendTo(*request, peer.tuple(), &tu));
      ASSERT_TRUE(udp->sent.Pop(kArrives)) << "our request did not go out";
   }

   RawUdp peer;
   QueueUser tu;
   std::unique_ptr<SipStack> stack;
   RecordingUdp* udp = nullptr;
   Tuple stackAddr;
   std::unique_ptr<StackRun> run;
};

TEST_P(Rfc4475, ReceivedAsTheRfcSays)
{
   const Verdict& v = GetParam();
   SCOPED_TRACE(v.what);
   const std::string wire = readFile(kDir + v.name + ".sip");
   ASSERT_FALSE(wire.empty()) << v.name;
   const bool isResponse = wire.rfind("SIP/", 0) == 0;
   if (isResponse) sendTheRequestItAnswers(wire);

   const bool valid = v.klass == "V" || v.klass == "VA" || v.klass == "VB";
   const bool mayAccept = valid || v.klass == "RL" || v.klass == "RT";
   const bool mayDrop = !(valid && (!isResponse || v.klass != "VA"));
   // The code the RFC names, where the stack can read what it needs to answer: a bad
   // version, and bad values inside intact lines (an empty Via element, an open quote).
   static const std::map<std::string, int> answered = {
      {"badvers", 505}, {"badinv01", 400}, {"quotbal", 400}};
   const auto named = answered.find(v.name);

   peer.sendTo(stackAddr, wire);
   // What must come (the message handed on, the named answer) is waited for as long as a
   // loaded machine needs; where the stack may as well drop it, a short look is enough.
   if (!mayDrop)
   {
      EXPECT_TRUE(zeltest::WaitUntil([&] { return tu.queue.Size() > 0; }, kArrives))
         << "a valid message did not reach the user";
   }
   else if (named != answered.end())
   {
      EXPECT_TRUE(zeltest::WaitUntil([&] { return udp->sent.Size() > 0; }, kArrives))
         << "not answered";
   }
   else
   {
      zeltest::WaitUntil([&] { return tu.queue.Size() > 0 || udp->sent.Size() > 0; },
                         std::chrono::milliseconds(1000));
   }
   auto delivered = tu.queue.Pop(std::chrono::milliseconds(100));
   EXPECT_FALSE(tu.queue.Pop(std::chrono::milliseconds(0))) << "handed on twice";
   std::vector<int> answers;
   while (auto d = udp->sent.Pop(std::chrono::milliseconds(0)))
   {
      if (statusOf(*d) != 0) answers.push_back(statusOf(*d));  // not our own retransmissions
   }

   if (delivered)
   {
      EXPECT_TRUE(mayAccept) << "an invalid message reached the user";
      if (v.klass == "V")
      {
         SipMessage copy(**delivered);
         EXPECT_NO_THROW(copy.parseAllHeaders()) << "a header of a valid message does not parse";
      }
      if ((*delivered)->isRequest() && (*delivered)->method() != ACK)
      {
         // The user answers; the answer must go out.
         std::unique_ptr<SipMessage> ok(Helper::makeResponse(**delivered, 200));
         EXPECT_TRUE(stack->send(*ok, &tu));
         bool sent = false;
         while (auto d = udp->sent.Pop(kArrives))
         {
            if (statusOf(*d) == 200)
            {
               sent = true;
               break;
            }
         }
         EXPECT_TRUE(sent) << "the user's 200 did not go out";
      }
   }
   else
   {
      EXPECT_TRUE(mayDrop) << "a valid message did not reach the user";
      std::set<int> allowed = namedCodes(v.what);
      if (allowed.empty()) allowed.insert(400);
      for (int code : answers)
      {
         if (code == 100) continue;
         EXPECT_TRUE(allowed.count(code)) << "answered " << code;
      }
      if (named != answered.end())
      {
         EXPECT_EQ(answers, std::vector<int>{named->second});
      }
   }

   // The stack still works.
   peer.sendTo(stackAddr, "OPTIONS sip:bob@127.0.0.1 SIP/2.0\r\n"
                          "Via: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKafter;rport\r\n"
                          "Max-Forwards: 70\r\n"
                          "To: <sip:bob@127.0.0.1>\r\n"
                          "From: <sip:alice@127.0.0.1>;tag=after\r\n"
                          "Call-ID: after-" + v.name + "\r\n"
                          "CSeq: 1 OPTIONS\r\n"
                          "Content-Length: 0\r\n\r\n");
   auto after = tu.queue.PopMatching([&](const std::shared_ptr<SipMessage>& m) {
      return m->isRequest() && m->header(h_CallId).value() == Data("after-" + v.name);
   }, kArrives);
   EXPECT_TRUE(after) << "the stack stopped taking requests";
}

INSTANTIATE_TEST_SUITE_P(Torture, Rfc4475, ::testing::ValuesIn(verdicts()),
                         [](const ::testing::TestParamInfo<Verdict>& info) {
                            std::string name = info.param.name;
                            for (char& c : name)
                            {
                               if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                            }
                            return name;
                         });

}  // namespace
