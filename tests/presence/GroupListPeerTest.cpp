// A group-list subscription over the real SIP stack against a small notifier in the test (a
// loopback UDP socket): it accepts the SUBSCRIBE, then sends a gzip-encoded list NOTIFY, one
// whose compressed body is corrupt, and a bodiless "terminated" NOTIFY. Each is answered 200;
// only the first reaches the host, and the last ends the subscription.
#include <sstream>

#include "presence/ZlibUtils.h"
#include "tests/presence/SubscribeFixture.h"
#include "tests/registration/RegistrarScript.h"

namespace subtest {
namespace {

using namespace std::chrono_literals;
using regitest::Datagram;
using regitest::HeaderValue;
using regitest::LoopbackSocket;

const char* const kList = R"(<?xml version="1.0" encoding="UTF-8"?>
<conference-info entity="sip:me@ims.example.net" state="full">
  <conference-list>
    <grouplist-ver version="4"/>
    <grouplist increase="false">
      <group-info method="add" entity="sip:g1@ims.example.net">
        <conversationid>c-1</conversationid><name>Family</name></group-info>
      <group-info method="add" entity="sip:g2@ims.example.net">
        <conversationid>c-2</conversationid><name>Work</name></group-info>
    </grouplist>
  </conference-list>
</conference-info>)";

class GroupListPeerTest : public SubscribeTest {
 protected:
  // False lets the SUBSCRIBE leave through the real stack, so it arrives at `peer` as a datagram.
  bool CapturesStack() const override { return false; }

  // Builds a request inside the dialog the SUBSCRIBE opened. The notifier was the called side
  // there, so From and To change places: From takes the SUBSCRIBE's To plus the tag given in the
  // 200, and To takes its From with the device's own tag. `contact` must be filled first, because
  // it is the request URI.
  std::string Notify(const Datagram& subscribe, int cseq, const std::string& state,
                     const std::string& extra, const std::string& body) {
    std::ostringstream out;
    // The branch ends in the CSeq, so NOTIFY 1, 2 and 3 are separate transactions and not
    // retransmissions of one. `extra` holds whole header lines ending in CRLF, or nothing.
    // Content-Length counts the bytes of the string, so a compressed body with zero bytes goes out
    // whole.
    out << "NOTIFY " << contact << " SIP/2.0\r\n"
        << "Via: SIP/2.0/UDP 127.0.0.1:" << peer.Port() << ";branch=z9hG4bK-gl-" << cseq << "\r\n"
        << "From: " << HeaderValue(subscribe.wire, "To") << ";tag=gl-notifier\r\n"
        << "To: " << HeaderValue(subscribe.wire, "From") << "\r\n"
        << "Call-ID: " << HeaderValue(subscribe.wire, "Call-ID") << "\r\n"
        << "CSeq: " << cseq << " NOTIFY\r\n"
        << "Max-Forwards: 70\r\n"
        << "Contact: <sip:grouplist@127.0.0.1:" << peer.Port() << ">\r\n"
        << "Event: grouplist\r\n"
        << "Subscription-State: " << state << "\r\n"
        << extra << "Content-Length: " << body.size() << "\r\n\r\n"
        << body;
    return out.str();
  }

  // The device's final answer to the NOTIFY of that CSeq.
  int AnswerTo(int cseq) {
    const std::string want = std::to_string(cseq) + " NOTIFY";
    // The ten seconds apply to each datagram, not to the whole wait. Requests, such as a repeated
    // SUBSCRIBE, and answers to another CSeq are read and dropped. Silence ends the loop with -1.
    while (auto d = peer.Receive(10000ms)) {
      if (d->wire.rfind("SIP/2.0 ", 0) == 0 && HeaderValue(d->wire, "CSeq") == want) {
        // "SIP/2.0 " is eight characters long, so the three status digits start at offset 8.
        return std::stoi(d->wire.substr(8, 3));
      }
    }
    return -1;
  }

  LoopbackSocket peer;
  // The device's Contact URI without its angle brackets, empty until the test has read the
  // SUBSCRIBE.
  std::string contact;
};

TEST_F(GroupListPeerTest, GzipListThenCorruptThenTerminated) {
  zeltest::UaFields fields;
  fields.selfPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
  ASSERT_GT(CreateUa(1, fields), 0);
  // The profile is changed before the session exists, so that its first SUBSCRIBE already goes to
  // the port of `peer`.
  OnScheduler([&] {
    ImsUserProfile* p = Profile();
    p->mSServerPort = static_cast<unsigned>(peer.Port());
    p->mLocalAddrByVersion["IPv4"] = "127.0.0.1";
    p->mGlobalConfig->mGroupListUri = "sip:grouplist@ims.example.net";
  });
  MakeSession(SubscribeSession::TYPE_GROUP_LIST, "groups");
  Post(SubscribeSession::EVENT_TRY_SUBSCRIPTION, new GroupListSubscribeData(mHandle, "groups", 3));

  auto subscribe = peer.Receive(10000ms);
  ASSERT_TRUE(subscribe);
  ASSERT_EQ(subscribe->wire.rfind("SUBSCRIBE ", 0), 0u) << subscribe->wire;
  EXPECT_EQ(HeaderValue(subscribe->wire, "Event"), "grouplist");
  const std::string from = HeaderValue(subscribe->wire, "Contact");
  // Cuts out what stands between the brackets: for "<sip:a@b>" they are at 0 and 8, which gives
  // seven characters from index 1, "sip:a@b".
  contact = from.substr(from.find('<') + 1, from.find('>') - from.find('<') - 1);
  std::ostringstream ok;
  ok << "SIP/2.0 200 OK\r\n";
  // These headers go back unchanged, since the stack matches the response to its request by them.
  for (const char* name : {"Via", "From", "Call-ID", "CSeq"}) {
    ok << name << ": " << HeaderValue(subscribe->wire, name) << "\r\n";
  }
  // The To tag completes the dialog. It must equal the From tag that Notify() writes, or the later
  // NOTIFYs would belong to no known dialog.
  ok << "To: " << HeaderValue(subscribe->wire, "To") << ";tag=gl-notifier\r\n"
     << "Contact: <sip:grouplist@127.0.0.1:" << peer.Port() << ">\r\n"
     << "Expires: 3600\r\nContent-Length: 0\r\n\r\n";
  peer.SendTo(ok.str(), subscribe->from);
  // The NOTIFYs start only once the session has taken the 200.
  ASSERT_TRUE(zeltest::WaitUntil([&] { return StateKey() == SubscribeSession::STATE_CONNECTED; }));

  const std::string gzip = "Content-Type: application/conference-info+xml\r\nContent-Encoding: gzip\r\n";
  peer.SendTo(Notify(*subscribe, 1, "active;expires=3600", gzip, ZlibUtils::Compress(kList)),
              subscribe->from);
  EXPECT_EQ(AnswerTo(1), 200);
  // The answer on the wire and the record at the host are separate events, so the record gets a
  // wait of its own.
  ASSERT_TRUE(zeltest::WaitUntil([&] { return !Notified(ImGroupListSubscribeInfo::ID).empty(); }));
  auto lists = Notified(ImGroupListSubscribeInfo::ID);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].Text("version"), "4");
  EXPECT_EQ(lists[0].Text("count"), "2");
  EXPECT_EQ(lists[0].Text("g0"), "add|sip:g1@ims.example.net|c-1|Family");
  EXPECT_EQ(lists[0].Text("g1"), "add|sip:g2@ims.example.net|c-2|Work");

  std::string corrupt = ZlibUtils::Compress(kList);
  // The fixed gzip header takes ten bytes, so starting at 12 leaves it readable and damages what
  // follows. The XOR value is not zero, so every third byte from there really changes.
  for (size_t i = 12; i < corrupt.size(); i += 3) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
  peer.SendTo(Notify(*subscribe, 2, "active;expires=3600", gzip, corrupt), subscribe->from);
  EXPECT_EQ(AnswerTo(2), 200);

  peer.SendTo(Notify(*subscribe, 3, "terminated;reason=timeout", "", ""), subscribe->from);
  EXPECT_EQ(AnswerTo(3), 200);
  // The count is taken after both later NOTIFYs were answered, so a record from either of them
  // would show here.
  EXPECT_EQ(Notified(ImGroupListSubscribeInfo::ID).size(), 1u) << "only the readable list";
  // The end reaches the messaging manager after its delay.
  Advance(SubscribeSession::kTerminatedDelayMs + 1);
  auto ended = mOwnerManager->heard.PopMatching([](const Heard& h) {
    return h.what == SubscribeSession::EVENT_GROUP_LIST_SUBSCRIPTION_ENDED;
  });
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->handle, mHandle);
  EXPECT_EQ(ended->text, "groups");
}

}  // namespace
}  // namespace subtest
