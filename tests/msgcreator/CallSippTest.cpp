// Calls against sipp (Debian sip-tester) on loopback, with the creator's messages on the wire:
// our INVITE rung, answered and acknowledged, then ended by our BYE; and a call to us that asks
// for reliable provisional responses, answered with our 100, reliable 180, PRACK answer and
// 200, and ended by the caller. sipp's scenarios fail on any missing or malformed answer; every
// message either side sent is linted, tshark included.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/msgcreator/CallFixture.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"

namespace {

using namespace calltest;
using namespace std::chrono_literals;

// Our side of the wire: one UDP socket on loopback.
class Udp {
 public:
  // Binding to port 0 lets the system choose a free port, and getsockname reads it back. If any
  // step fails, mPort stays 0, which the fixture's SetUp checks before a test runs.
  Udp() {
    mFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (mFd >= 0 && ::bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      mPort = ntohs(a.sin_port);
    }
  }
  ~Udp() {
    if (mFd >= 0) ::close(mFd);
  }
  int port() const { return mPort; }

  void SendTo(int port, const std::string& wire) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::sendto(mFd, wire.data(), wire.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }

  // The next datagram that holds a message matching want, within the deadline; the port it
  // came from in from. Others (retransmissions, provisional answers) are skipped.
  std::unique_ptr<resip::SipMessage> Next(const std::function<bool(resip::SipMessage&)>& want,
                                          std::string& text, int& from) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p = {mFd, POLLIN, 0};
      // Waits in slices of 100 ms so that the deadline is looked at again even when nothing
      // arrives. A timeout and a poll error both lead back to the loop.
      if (::poll(&p, 1, 100) != 1) continue;
      // Larger than any UDP payload can be, so a datagram is never cut off and then parsed as a
      // shorter message.
      char buffer[65536];
      sockaddr_in src{};
      socklen_t len = sizeof src;
      const ssize_t n =
          ::recvfrom(mFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&src), &len);
      if (n <= 0) continue;
      std::string wire(buffer, static_cast<size_t>(n));
      std::unique_ptr<resip::SipMessage> msg(
          resip::SipMessage::make(resip::Data(wire.data(), wire.size()), true));
      // A datagram that doesn't parse gives null and is passed over like an unwanted one. text and
      // from are written only for the message that is returned.
      if (!msg || !want(*msg)) continue;
      text = wire;
      from = ntohs(src.sin_port);
      return msg;
    }
    return nullptr;
  }

 private:
  int mFd = -1;
  int mPort = 0;
};

// The CSeq method is compared as well as the code, because a repeated 200 to the INVITE would
// otherwise pass for the 200 to the BYE. The arguments are captured by value, since the returned
// function outlives this call.
std::function<bool(resip::SipMessage&)> ResponseTo(int code, resip::MethodTypes method) {
  return [=](resip::SipMessage& m) {
    return m.isResponse() && m.header(resip::h_StatusLine).statusCode() == code &&
           m.header(resip::h_CSeq).method() == method;
  };
}

std::function<bool(resip::SipMessage&)> RequestOf(resip::MethodTypes method) {
  return [=](resip::SipMessage& m) {
    return m.isRequest() && m.header(resip::h_RequestLine).method() == method;
  };
}

// Works on its own copy, so the message keeps its tag. The dialog is given the address and the tag
// separately.
resip::NameAddr WithoutTag(resip::NameAddr addr) {
  addr.remove(resip::p_tag);
  return addr;
}

class CallSippTest : public CallTest {
 protected:
  void SetUp() override {
    CallTest::SetUp();
    // The skip leaves SetUp at once and the test body isn't run, so the ports and the profile are
    // set only when sipp can be started.
    if (!zeltest::HaveProgram("sipp")) GTEST_SKIP() << "sipp is not installed";
    ASSERT_GT(ours.port(), 0);
    sippPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    ASSERT_GT(sippPort, 0);
    p = CallProfile(7);
    p->mLocalIpAddr = "127.0.0.1";
    // The profile takes our socket as its own address and sipp's port as that of its P-CSCF, so
    // both ends named in it really exist on loopback.
    p->mLServerPort = static_cast<unsigned>(ours.port());
    p->mPcscfAddrList = {"127.0.0.1"};
    p->mSServerPort = static_cast<unsigned>(sippPort);
  }

  // With remote, sipp is told whom to call; without it, sipp waits on sippPort to be called. It
  // ends after one call, and -timeout_error turns running into the 40 second limit into a failure,
  // so a stalled scenario can't pass.
  std::unique_ptr<zeltest::PeerProcess> Sipp(const std::string& scenario,
                                             const std::string& remote = "") {
    std::vector<std::string> argv = {"sipp"};
    if (!remote.empty()) argv.push_back(remote);
    for (const std::string& a :
         {std::string("-sf"), std::string(ZEL_TEST_DATA) + "/../peers/sipp/" + scenario,
          std::string("-i"), std::string("127.0.0.1"), std::string("-p"),
          std::to_string(sippPort), std::string("-m"), std::string("1"), std::string("-timeout"),
          std::string("40s"), std::string("-timeout_error"), std::string("-nostdin"),
          std::string("-trace_err"), std::string("-error_file"), dir.path() + "/errors.log"}) {
      argv.push_back(a);
    }
    auto peer = std::make_unique<zeltest::PeerProcess>(argv, dir.path() + "/sipp.out");
    return peer;
  }

  // sipp ended on its own, with success.
  void ExpectPassed(zeltest::PeerProcess& sipp) {
    // The 60 seconds are longer than sipp's own limit of 40, so a stuck sipp gives up by itself
    // and its error file is there to be shown.
    ASSERT_TRUE(zeltest::WaitUntil([&] { return !sipp.Running(); }, 60000ms)) << sipp.Output();
    std::ifstream errors(dir.path() + "/errors.log");
    std::stringstream text;
    text << errors.rdbuf();
    EXPECT_EQ(sipp.ExitCode(), 0) << sipp.Output() << text.str();
  }

  // Goes through Keep so that the text sent is the same text that is kept for the lint.
  void Send(int port, const resip::SipMessage& msg) { ours.SendTo(port, Keep(msg)); }

  // Only the message that was waited for is added to mWires; the ones skipped on the way are not.
  // The sender's port is stored only on success, so the caller's variable is otherwise unchanged.
  std::unique_ptr<resip::SipMessage> Receive(const std::function<bool(resip::SipMessage&)>& want,
                                             int* from = nullptr) {
    std::string text;
    int port = 0;
    auto msg = ours.Next(want, text, port);
    if (msg) {
      mWires.push_back(text);
      if (from) *from = port;
    }
    return msg;
  }

  Udp ours;
  int sippPort = 0;
  ImsUserProfile* p = nullptr;
  zeltest::TempDir dir;
};

TEST_F(CallSippTest, OurCallIsRungAnsweredAcknowledgedAndEndedByUs) {
  auto sipp = Sipp("call-uas.xml");
  ASSERT_TRUE(sipp->Started());
  // The INVITE below is sent once and not repeated, and a datagram to a port nobody has bound yet
  // is lost, so sipp must be listening first.
  ASSERT_TRUE(zeltest::WaitUntil([&] { return zeltest::UdpPortBound(sippPort); }, 10000ms))
      << sipp->Output();
  CallMsgCreator& creator = *p->mCallMsgCreator;

  CallSetupData setup(201, 1, "sip:callee@127.0.0.1:" + std::to_string(sippPort), "", "Alice",
                      "callee", "", 1, 0, 0, 0, nullptr, "", "",
                      std::map<std::string, std::string>(), "", "", false);
  auto offer = Offer();
  resip::SipMessage invite;
  ASSERT_EQ(creator.MakeInvite(SESSION_MODIFY_INITIAL, &invite, nullptr, &setup, offer.get(),
                               nullptr),
            0);
  Send(sippPort, invite);
  // The order of these waits matters: each one discards whatever doesn't match, so a 180 read
  // while waiting for the 100 would be gone for the next line.
  ASSERT_TRUE(Receive(ResponseTo(100, resip::INVITE)));
  ASSERT_TRUE(Receive(ResponseTo(180, resip::INVITE)));
  auto ok = Receive(ResponseTo(200, resip::INVITE));
  ASSERT_TRUE(ok);

  // The dialog as the outgoing leg keeps it from the 200.
  CallDialog dialog;
  // We are the caller, so our side is the From of the INVITE and the peer's is the To. The remote
  // tag and contact exist only once the peer has answered, which is why they are read from the
  // 200.
  dialog.SetCallId(invite.header(resip::h_CallID));
  dialog.SetLocalNameAddr(WithoutTag(invite.header(resip::h_From)));
  dialog.SetLocalTag(invite.header(resip::h_From).param(resip::p_tag));
  dialog.SetRemoteNameAddr(WithoutTag(ok->header(resip::h_To)));
  dialog.SetRemoteTag(ok->header(resip::h_To).param(resip::p_tag));
  dialog.SetRemoteContact(ok->header(resip::h_Contacts));
  dialog.SetLocalCSeq(1);

  resip::SipMessage ack;
  ASSERT_EQ(creator.MakeAck(&ack, &dialog, &invite, true), 0);
  Send(sippPort, ack);
  // Raised from 1 to 2 only after the ACK: an ACK shares the number of its INVITE, while the BYE
  // is a new request and needs a higher one.
  dialog.IncreaseLocalCSeq();
  CallEndData::Reason reason("Q.850", 16, "Normal call clearing", 0);
  resip::SipMessage bye;
  ASSERT_EQ(creator.MakeBye(&bye, &dialog, &reason), 0);
  Send(sippPort, bye);
  ASSERT_TRUE(Receive(ResponseTo(200, resip::BYE)));
  ExpectPassed(*sipp);
}

TEST_F(CallSippTest, CallToUsGetsReliableRingingAndIsAnsweredAndEndedByTheCaller) {
  // There is no wait for a port here: our socket was bound when the fixture was built, so the
  // first INVITE is queued even if nobody is reading yet.
  auto sipp = Sipp("call-uac-100rel.xml", "127.0.0.1:" + std::to_string(ours.port()));
  ASSERT_TRUE(sipp->Started());
  CallMsgCreator& creator = *p->mCallMsgCreator;

  // Receives the port the INVITE came from; all our answers go back to it.
  int caller = 0;
  auto invite = Receive(RequestOf(resip::INVITE), &caller);
  ASSERT_TRUE(invite) << sipp->Output();
  resip::SipMessage trying;
  ASSERT_EQ(creator.Make100Trying(&trying, nullptr, invite.get()), 0);
  Send(caller, trying);

  // The dialog as the incoming leg keeps it from the INVITE.
  CallDialog dialog;
  // The mirror image of the outgoing leg: our side is now the To and the caller's is the From. The
  // tag for our side is chosen here, since the caller's first INVITE can't know it.
  dialog.SetCallId(invite->header(resip::h_CallID));
  dialog.SetLocalNameAddr(invite->header(resip::h_To));
  dialog.SetLocalTag("callee-tag");
  dialog.SetRemoteNameAddr(WithoutTag(invite->header(resip::h_From)));
  dialog.SetRemoteTag(invite->header(resip::h_From).param(resip::p_tag));
  dialog.SetRemoteContact(invite->header(resip::h_Contacts));
  dialog.mSessionExpires = 1800;
  dialog.mPeerSupportsTimer = true;

  resip::SipMessage ringing;
  // Sent as reliable from a fresh dialog, so it carries RSeq 1, and the caller must confirm
  // exactly that number in the RAck of its PRACK, which is checked below.
  ASSERT_EQ(creator.MakeInviteResponse(&ringing, &dialog, invite.get(), 180, "", nullptr, true,
                                       false, true, 1),
            0);
  Send(caller, ringing);
  auto prack = Receive(RequestOf(resip::PRACK));
  ASSERT_TRUE(prack) << sipp->Output();
  EXPECT_EQ(prack->header(resip::h_RAck).rSequence(), 1u);
  resip::SipMessage prackOk;
  ASSERT_EQ(creator.MakePrackResponse(&prackOk, prack.get(), 200, &dialog, nullptr), 0);
  Send(caller, prackOk);

  auto answer = Offer();
  resip::SipMessage ok;
  // The reliable flag is false because RSeq and PRACK exist only for provisional responses; the
  // final 200 is confirmed by the ACK.
  ASSERT_EQ(creator.MakeInviteResponse(&ok, &dialog, invite.get(), 200, "", answer.get(), false,
                                       false, true, 1),
            0);
  Send(caller, ok);
  // The ACK is awaited before the BYE because waiting for the BYE first would throw the ACK away.
  ASSERT_TRUE(Receive(RequestOf(resip::ACK))) << sipp->Output();
  auto bye = Receive(RequestOf(resip::BYE));
  ASSERT_TRUE(bye) << sipp->Output();
  resip::SipMessage byeOk;
  ASSERT_EQ(creator.MakeByeResponse(&byeOk, bye.get(), 200, &dialog), 0);
  Send(caller, byeOk);
  ExpectPassed(*sipp);
}

}  // namespace
