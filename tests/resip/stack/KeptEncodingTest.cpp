// The wire text a message keeps from the sender's thread: it is what encoding the message
// would give at any later moment, or it is gone; and what the selector sends from it is
// what it sent when it encoded every message itself.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Helper.h"
#include "resip/stack/KeepAliveMessage.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/PlainContents.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/TransportSelector.h"
#include "resip/stack/Via.h"
#include "SipTestUtil.h"
#include "TransportSelectorTestUtil.h"

using namespace resip;
using siptest::crlf;

namespace
{

std::unique_ptr<SipMessage> parse(const std::string& text)
{
   std::unique_ptr<SipMessage> msg(SipMessage::make(Data(crlf(text))));
   EXPECT_TRUE(msg);
   return msg;
}

// A received INVITE, as a user answers it.
std::unique_ptr<SipMessage> invite(const std::string& vias, const std::string& extra = "")
{
   return parse("INVITE sip:uas@127.0.0.1:5060 SIP/2.0\n" + vias +
                "Max-Forwards: 70\n"
                "From: <sip:caller@127.0.0.1:5062>;tag=f1\n"
                "To: <sip:uas@127.0.0.1:5060>\n"
                "Call-ID: kept-1\n"
                "CSeq: 1   INVITE\n" + extra +
                "Content-Type: text/plain\n"
                "Content-Length: 5\n\n"
                "hello");
}

const std::string kOneVia = "Via: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bK-k1;rport\n";
const std::string kFoldedVia = "Via: SIP/2.0/UDP 127.0.0.1:5062;\n branch=z9hG4bK-k1;rport\n";
const std::string kTwoVias =
   "Via: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bK-k1;rport\n"
   "Via: SIP/2.0/TCP 192.0.2.7;branch=z9hG4bK-k0\n";

Data encoded(const SipMessage& msg)
{
   Data out;
   msg.encode(out);
   return out;
}

void fillRport(SipMessage& msg, int port)
{
   msg.changeHeader(Headers::Via, [&msg, port]() {
      Via& via = msg.header(h_Vias).front();
      if (!via.param(p_rport).hasValue()) via.param(p_rport).port() = port;
   });
}

TEST(KeptEncoding, TextStaysTheMessagesOwnOrGoes)
{
   struct Case
   {
      const char* name;
      std::string vias;
      std::function<void(SipMessage&)> change;
      bool kept;  // whether the text outlives the change
   };
   const std::vector<Case> cases = {
      {"nothing changed", kOneVia, [](SipMessage&) {}, true},
      {"const reads", kOneVia,
       [](SipMessage& m) {
          const SipMessage& view = m;
          (void)view.header(h_To).uri().host();
          (void)view.header(h_CSeq).method();
          (void)view.header(h_Vias).front().param(p_branch).getTransactionId();
       },
       true},
      {"rport filled", kOneVia, [](SipMessage& m) { fillRport(m, 5062); }, true},
      {"rport filled in a folded Via", kFoldedVia, [](SipMessage& m) { fillRport(m, 5062); },
       true},
      {"rport filled above a second Via", kTwoVias, [](SipMessage& m) { fillRport(m, 5062); },
       true},
      {"rport written into the Via's text", kOneVia,
       [](SipMessage& m) { EXPECT_TRUE(m.fillTopViaRport(5062)); }, true},
      {"rport written into the text, then the Contact anew", kTwoVias,
       [](SipMessage& m) {
          EXPECT_TRUE(m.fillTopViaRport(5062));
          m.changeHeader(Headers::Contact, [&m]() {
             m.header(h_Contacts).front().uri().host() = "uas.example.com";
          });
       },
       true},
      {"Contact anew, then rport written into the text", kTwoVias,
       [](SipMessage& m) {
          m.changeHeader(Headers::Contact, [&m]() {
             m.header(h_Contacts).front().uri().host() = "uas.example.com";
          });
          EXPECT_TRUE(m.fillTopViaRport(5062));
       },
       true},
      {"Contact host filled", kOneVia,
       [](SipMessage& m) {
          m.changeHeader(Headers::Contact, [&m]() {
             Uri& uri = m.header(h_Contacts).front().uri();
             uri.host() = "127.0.0.1";
             uri.port() = 5060;
          });
       },
       true},
      {"Via and Contact both written anew", kTwoVias,
       [](SipMessage& m) {
          m.changeHeader(Headers::Contact, [&m]() {
             m.header(h_Contacts).front().uri().host() = "uas.example.com";
          });
          fillRport(m, 5062);
       },
       true},
      {"Contact removed while being changed", kOneVia,
       [](SipMessage& m) { m.changeHeader(Headers::Contact, [&m]() { m.remove(h_Contacts); }); },
       true},
      {"another header reached while the Via changes", kOneVia,
       [](SipMessage& m) {
          m.changeHeader(Headers::Via, [&m]() {
             m.header(h_Vias).front().param(p_received) = "192.0.2.9";
             m.header(h_To).param(p_tag) = "late";
          });
       },
       false},
      {"a header not kept in place changed", kOneVia,
       [](SipMessage& m) { m.changeHeader(Headers::Route, [&m]() { m.header(h_Routes); }); },
       false},
      {"To reached without changing it", kOneVia, [](SipMessage& m) { m.header(h_To); }, false},
      {"status line reached", kOneVia, [](SipMessage& m) { m.header(h_StatusLine).reason() = "Fine"; },
       false},
      {"extension header added", kOneVia,
       [](SipMessage& m) { m.header(ExtensionHeader("X-Late")).push_back(StringCategory("1")); },
       false},
      {"header removed", kOneVia, [](SipMessage& m) { m.remove(h_CSeq); }, false},
      {"body handed out", kOneVia,
       [](SipMessage& m) {
          if (Contents* body = m.getContents())
          {
             static_cast<PlainContents*>(body)->text() = "changed";
          }
       },
       false},
      {"body replaced", kOneVia,
       [](SipMessage& m) { m.setContents(std::make_unique<PlainContents>(Data("other"))); },
       false},
      {"compact header names", kOneVia, [](SipMessage& m) { m.setCompactHeaders(true); },
       false},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      auto request = invite(c.vias);
      request->header(h_To).param(p_tag) = "t1";
      std::unique_ptr<SipMessage> response(Helper::makeResponse(*request, 200));
      response->setContents(std::make_unique<PlainContents>(Data("answer")));
      std::unique_ptr<SipMessage> msg(response->clone());
      msg->keepEncoding();
      c.change(*msg);
      EXPECT_EQ(msg->hasKeptEncoding(), c.kept);
      const Data truth = encoded(*msg);
      Data kept;
      if (msg->takeKeptEncoding(kept))
      {
         EXPECT_EQ(kept, truth);
      }
      EXPECT_FALSE(msg->hasKeptEncoding());
   }
}

// A change that throws part-way (a value that does not parse, lines the encoder refuses, a
// body that does not parse) leaves the message as if it had not started: no kept text that
// misses what the change did, and nothing that keeps a later change from dropping it. What
// goes on the wire afterwards is the message's own encoding.
TEST(KeptEncoding, AChangeThatThrowsLeavesNoStaleText)
{
   struct Case
   {
      const char* name;
      std::function<void(SipMessage&)> failing;  // throws
      std::function<void(SipMessage&)> then;     // a good change afterwards, if any
      const char* onWire;                        // then on the wire; null: nothing encodes
   };
   // The host the selector fills in, then a port that does not parse.
   auto contactHalfFilled = [](SipMessage& m) {
      m.changeHeader(Headers::Contact, [&m]() {
         Uri& uri = m.header(h_Contacts).front().uri();
         uri.host() = "203.0.113.5";
         uri.port() = Uri(Data("sip:alice@[::1")).port();
      });
   };
   auto contactUnparsed = [](SipMessage& m) {
      m.changeHeader(Headers::Contact, [&m]() {
         m.header(h_Contacts).front().uri().host() = Uri(Data("sip:[::1")).host();
      });
   };
   const std::vector<Case> cases = {
      {"Contact half filled", contactHalfFilled, nullptr, "Contact: <sip:alice@203.0.113.5>\r\n"},
      {"Contact changed again after a failed change", contactUnparsed,
       [](SipMessage& m) { m.header(h_Contacts).front().uri().host() = "203.0.113.5"; },
       "Contact: <sip:alice@203.0.113.5>\r\n"},
      {"Contact removed after a failed change", contactUnparsed,
       [](SipMessage& m) { m.remove(h_Contacts); }, "Call-ID: kept-1\r\n"},
      {"Via changed after a failed change",
       [](SipMessage& m) {
          m.changeHeader(Headers::Via, [&m]() {
             m.header(h_Vias).front().param(p_received) = Uri(Data("sip:[::1")).host();
          });
       },
       [](SipMessage& m) { m.header(h_Vias).front().param(p_received) = "192.0.2.9"; },
       ";received=192.0.2.9\r\n"},
      {"Contact lines the encoder refuses",
       [](SipMessage& m) {
          m.changeHeader(Headers::Contact, [&m]() {
             m.header(h_Contacts).front().uri().host() = "203.0.113.5\r\nX-Evil: 1";
          });
       },
       nullptr, nullptr},
      {"a body that does not parse set in place of the answer",
       [](SipMessage& m) {
          static const Data bad("v=0\r\nnot sdp");
          std::unique_ptr<Contents> body(Contents::createContents(Mime("application", "sdp"), bad));
          m.setContents(std::move(body));
       },
       nullptr, "Content-Length: 6\r\n\r\nanswer"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      auto request = invite(kOneVia, "Contact: <sip:alice@192.0.2.1>\n");
      request->header(h_To).param(p_tag) = "t1";
      std::unique_ptr<SipMessage> response(Helper::makeResponse(*request, 200));
      response->setRawHeader(request->getRawHeader(Headers::Contact), Headers::Contact);
      response->setContents(std::make_unique<PlainContents>(Data("answer")));
      std::unique_ptr<SipMessage> msg(response->clone());
      msg->keepEncoding();
      EXPECT_ANY_THROW(c.failing(*msg));
      if (c.then) c.then(*msg);
      if (c.onWire == nullptr)
      {
         EXPECT_ANY_THROW(encoded(*msg));
         EXPECT_FALSE(msg->hasKeptEncoding());
         continue;
      }
      const Data truth = encoded(*msg);
      EXPECT_NE(truth.find(c.onWire), Data::npos) << truth;
      Data kept;
      if (msg->takeKeptEncoding(kept))
      {
         EXPECT_EQ(kept, truth);
      }
   }
}

// A kind of message that writes itself its own way keeps its own text.
TEST(KeptEncoding, KeepAliveKeepsItsOwnText)
{
   KeepAliveMessage ping;
   std::unique_ptr<SipMessage> copy(ping.clone());
   copy->keepEncoding();
   Data kept;
   ASSERT_TRUE(copy->takeKeptEncoding(kept));
   EXPECT_EQ(kept, encoded(ping));
}

// The selector sends the kept text, written anew where it completes a header, or encodes
// the message again; either way the bytes are those it sent when it encoded every message
// itself.
class KeptEncodingSelectorTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      auto udp = std::make_unique<selectortest::FakeTransport>(parts.fifo, UDP, "127.0.0.1", 5060);
      mUdp = udp.get();
      parts.selector.addTransport(std::move(udp), true);
   }

   // The bytes sent for msg, which are also the message's own encoding afterwards.
   Data send(SipMessage& msg)
   {
      Tuple target("127.0.0.1", 5062, UDP);
      const size_t before = mUdp->sent.size();
      EXPECT_TRUE(parts.selector.transmit(&msg, target, nullptr, nullptr));
      EXPECT_EQ(mUdp->sent.size(), before + 1);
      if (mUdp->sent.size() != before + 1) return Data();
      EXPECT_EQ(encoded(msg), mUdp->sent.back()->data);
      EXPECT_FALSE(msg.hasKeptEncoding());
      return mUdp->sent.back()->data;
   }

   selectortest::SelectorParts parts;
   selectortest::FakeTransport* mUdp = nullptr;
};

TEST_F(KeptEncodingSelectorTest, SentBytesAreThoseOfEncodingAtTransmit)
{
   struct Case
   {
      const char* name;
      std::string vias;
      std::string extra;
      int code;
      std::function<void(SipMessage&)> edit;  // what the user does to its response
   };
   const std::vector<Case> cases = {
      {"180 with rport filled", kOneVia, "", 180, nullptr},
      {"200 whose empty Contact the stack completes", kOneVia, "", 200, nullptr},
      {"200 with the user's Contact", kOneVia, "", 200,
       [](SipMessage& m) {
          m.header(h_Contacts).clear();
          NameAddr contact;
          contact.uri().user() = "uas";
          contact.uri().host() = "127.0.0.1";
          contact.uri().port() = 5060;
          m.header(h_Contacts).push_back(contact);
       }},
      {"200 with a Contact copied as received", kOneVia,
       "Contact: <sip:uas@127.0.0.1:5060>  ;expires=60\n", 200, nullptr},
      {"response through a proxy (two Vias)", kTwoVias, "", 486, nullptr},
      {"folded Via", kFoldedVia, "", 180, nullptr},
      {"Via with a set rport", "Via: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bK-k1;rport=7000\n",
       "", 180, nullptr},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      auto request = invite(c.vias, c.extra);
      request->header(h_To).param(p_tag) = "t1";
      std::unique_ptr<SipMessage> response(Helper::makeResponse(*request, c.code));
      if (c.extra.find("Contact") != std::string::npos)
      {
         // A Contact taken over from the request as it came, not written from its fields.
         response->setRawHeader(request->getRawHeader(Headers::Contact), Headers::Contact);
      }
      else if (c.edit)
      {
         c.edit(*response);
      }
      std::unique_ptr<SipMessage> plain(response->clone());
      std::unique_ptr<SipMessage> kept(response->clone());
      kept->keepEncoding();
      EXPECT_EQ(send(*kept), send(*plain));
   }
}

// The port the request came from goes into a bare rport where the Via's text has it; the
// rest of the Via goes out as it came. The text sent is the message's own encoding, with
// or without the text kept on the sender's thread, and it reads back as the same Via.
TEST_F(KeptEncodingSelectorTest, RportIsFilledInTheViaAsItCame)
{
   struct Case
   {
      const char* name;
      std::string vias;
      std::function<void(SipMessage&)> edit;  // what the user does to its response
      std::string sentVia;                    // the top Via line sent
      int rport;                              // what the sent Via's rport reads
   };
   const std::string branch = "branch=z9hG4bK-r1";
   const std::vector<Case> cases = {
      {"last parameter", "Via: SIP/2.0/UDP 127.0.0.1:5070;" + branch + ";rport\n", nullptr,
       "Via: SIP/2.0/UDP 127.0.0.1:5070;" + branch + ";rport=5062", 5062},
      {"before other parameters", "Via: SIP/2.0/UDP 127.0.0.1:5070;rport;" + branch + ";x=1\n",
       nullptr, "Via: SIP/2.0/UDP 127.0.0.1:5070;rport=5062;" + branch + ";x=1", 5062},
      {"compact name and odd spacing",
       "v: SIP/2.0/UDP  127.0.0.1:5070 ;  rport  ;" + branch + "\n", nullptr,
       "Via: SIP/2.0/UDP  127.0.0.1:5070 ;  rport=5062  ;" + branch, 5062},
      {"upper-case name", "Via: SIP/2.0/UDP 127.0.0.1:5070;" + branch + ";RPORT\n", nullptr,
       "Via: SIP/2.0/UDP 127.0.0.1:5070;" + branch + ";RPORT=5062", 5062},
      {"the name inside other parameters first",
       "Via: SIP/2.0/UDP 127.0.0.1:5070;xrport=rport;rport;" + branch + "\n", nullptr,
       "Via: SIP/2.0/UDP 127.0.0.1:5070;xrport=rport;rport=5062;" + branch, 5062},
      {"top of two Vias",
       "Via: SIP/2.0/UDP 127.0.0.1:5070;" + branch + ";rport\n"
       "Via: SIP/2.0/UDP 192.0.2.7;branch=z9hG4bK-r0;rport\n",
       nullptr, "Via: SIP/2.0/UDP 127.0.0.1:5070;" + branch + ";rport=5062\r\n"
                "Via: SIP/2.0/UDP 192.0.2.7;branch=z9hG4bK-r0;rport", 5062},
      {"a set rport stays", "Via: SIP/2.0/UDP 127.0.0.1:5070;" + branch + ";rport=7000\n",
       nullptr, "Via: SIP/2.0/UDP 127.0.0.1:5070;" + branch + ";rport=7000", 7000},
      // Not bare in the text (the parse took the bad number for a bare rport): written anew.
      {"a bad number", "Via: SIP/2.0/UDP 127.0.0.1:5070 ;" + branch + ";rport=x\n", nullptr,
       "Via: SIP/2.0/UDP 127.0.0.1:5070;" + branch + ";rport=5062", 5062},
      {"a Via the user changed", "Via: SIP/2.0/UDP 127.0.0.1:5070 ;" + branch + ";rport\n",
       [](SipMessage& m) { m.header(h_Vias).front().param(p_ttl) = 3; },
       "Via: SIP/2.0/UDP 127.0.0.1:5070;" + branch + ";rport=5062;ttl=3", 5062},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      auto request = invite(c.vias);
      request->header(h_To).param(p_tag) = "t1";
      std::unique_ptr<SipMessage> response(Helper::makeResponse(*request, 180));
      if (c.edit) c.edit(*response);
      std::unique_ptr<SipMessage> plain(response->clone());
      std::unique_ptr<SipMessage> kept(response->clone());
      kept->keepEncoding();
      const Data sent = send(*kept);
      EXPECT_EQ(sent, send(*plain));
      EXPECT_NE(sent.str().find("\r\n" + c.sentVia + "\r\n"), std::string::npos) << sent;
      for (const SipMessage* m : {static_cast<const SipMessage*>(kept.get()),
                                  static_cast<const SipMessage*>(plain.get())})
      {
         EXPECT_EQ(m->header(h_Vias).front().param(p_rport).port(), c.rport);
         EXPECT_EQ(m->header(h_Vias).front().param(p_branch).getTransactionId(),
                   request->header(h_Vias).front().param(p_branch).getTransactionId());
      }
      std::unique_ptr<SipMessage> back(SipMessage::make(sent));
      ASSERT_TRUE(back);
      const Via& top = static_cast<const SipMessage&>(*back).header(h_Vias).front();
      EXPECT_TRUE(top.param(p_rport).hasValue());
      EXPECT_EQ(top.param(p_rport).port(), c.rport);
      EXPECT_EQ(top.sentPort(), 5070);
      EXPECT_EQ(static_cast<const SipMessage&>(*back).header(h_Vias).size(),
                request->header(h_Vias).size());
   }
}

// A request from the user: the stack fills the Via's sent-by; the text sent matches the
// whole message's encoding.
TEST_F(KeptEncodingSelectorTest, RequestWhoseViaTheStackCompletes)
{
   std::unique_ptr<SipMessage> request(parse("OPTIONS sip:peer@127.0.0.1:5062 SIP/2.0\n"
                                             "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-o1\n"
                                             "Max-Forwards: 70\n"
                                             "From: <sip:uas@127.0.0.1>;tag=f9\n"
                                             "To: <sip:peer@127.0.0.1:5062>\n"
                                             "Call-ID: kept-2\n"
                                             "CSeq: 7 OPTIONS\n"
                                             "Content-Length: 0\n\n"));
   Via& via = request->header(h_Vias).front();
   via.sentHost() = "";
   via.transport() = "";
   via.sentPort() = 0;
   std::unique_ptr<SipMessage> plain(request->clone());
   std::unique_ptr<SipMessage> kept(request->clone());
   kept->keepEncoding();
   const Data old = send(*plain);
   const Data now = send(*kept);
   EXPECT_EQ(now, old);
   EXPECT_NE(now.str().find("Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-o1\r\n"),
             std::string::npos)
      << now;
}

}  // namespace
