#pragma once
// Calls of both directions driven inside the library: outgoing calls as OutgoingCallFixture
// makes them, and incoming calls from a caller whose requests are built here and handed to the
// call manager as the stack would, taken by the host with its progress and accept requests.
#include <string>
#include <vector>

#include "call/CallDialog.h"
#include "call/CallUasSession.h"
#include "tests/call/OutgoingCallFixture.h"

namespace calltest {

class BothWaysCallFixture : public OutgoingCallFixture {
 protected:
  // A request of the caller of an incoming call, with extra header lines; the INVITE opens
  // it, the others name the dialog by our tag.
  std::string Caller(const std::string& method, int cseq, const std::string& body = "",
                     const std::string& extra = "") {
    std::string toTag;
    OnScheduler([&] {
      if (S()->GetSessionDialog()) toTag = S()->GetSessionDialog()->GetLocalTag().c_str();
      else if (S()->mUas && S()->mUas->GetDialog())
        toTag = S()->mUas->GetDialog()->GetLocalTag().c_str();
    });
    const std::string wire = Crlf(body);
    std::string text = method + " sip:+15550100@ims.example.net SIP/2.0\n"
                       "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-c" + method +
                       std::to_string(cseq) + "\n"
                       "Max-Forwards: 70\n"
                       "From: <sip:+15550199@ims.example.net>;tag=caller1\n"
                       "To: <sip:+15550100@ims.example.net>" +
                       (method == "INVITE" && cseq == 1 ? "" : ";tag=" + toTag) + "\n"
                       "Call-ID: in-1@127.0.0.1\n"
                       "CSeq: " + std::to_string(cseq) + " " + method + "\n";
    if (extra.find("Contact:") == std::string::npos)
      text += "Contact: <sip:+15550199@127.0.0.1:5070>\n";
    text += extra;
    if (!body.empty() && extra.find("Content-Type:") == std::string::npos)
      text += "Content-Type: application/sdp\n";
    return text + "Content-Length: " + std::to_string(wire.size()) + "\n\n" + body;
  }

  // A user agent whose P-CSCF no other one of the test has: the manager gives an incoming
  // INVITE to the user agent of the P-CSCF it comes from.
  int IncomingUa(unsigned mno) {
    const int handle = Ua(mno);
    mPcscf = "127.0.0." + std::to_string(40 + ++mPcscfCount);
    OnScheduler([&] {
      if (ImsUserProfile* p = Profile(handle)) p->mPcscfAddrList = {mPcscf};
    });
    return handle;
  }

  // A new incoming call with the offer, through the call manager as the stack hands it over.
  void Incoming(const std::string& offer) {
    auto msg = ParseSip(Caller("INVITE", 1, offer));
    ASSERT_TRUE(msg);
    msg->setSource(resip::Tuple(resip::Data(mPcscf), 5060, resip::UDP));
    SendEventMessage(CreateEventMessageUptr(
        Manager(), 100, std::make_unique<UniquePtrData<resip::SipMessage>>(std::move(msg))));
    Drain();
    ASSERT_EQ(State(), WAIT_UAS_SESSION);
  }

  // The host takes the incoming call: progress, accept, and the caller's ACK connect it.
  void Answered(const std::string& offer, unsigned mno = 12, bool acked = true) {
    ResetCalls();
    const int handle = IncomingUa(mno);
    ASSERT_GT(handle, 0);
    // The plain 180 route: no bearer is awaited.
    OnScheduler([&] { Profile(handle)->mSupport183ForIr92v9Precondition = false; });
    Incoming(offer);
    auto progress = Ask(new CallSessionId(218, 7));
    ASSERT_TRUE(progress && progress->Int("result") == 0);
    auto accept = Ask(new CallAcceptData(205, 7, 12));
    ASSERT_TRUE(accept && accept->Int("result") == 0);
    if (!acked) return;
    Feed(Caller("ACK", 1));
    ASSERT_EQ(State(), CONNECTED);
    host.Clear();
    ForgetSent();
  }

  // The answer of the peer to a request we sent.
  std::string AnswerTo(const std::string& request, int code, const std::string& body = "") {
    const std::string wire = Crlf(body);
    std::string text = "SIP/2.0 " + std::to_string(code) + " OK\n";
    for (const char* name : {"Via", "From", "To", "Call-ID", "CSeq"})
      text += std::string(name) + ": " + HeaderOf(request, name) + "\n";
    text += "Contact: <sip:+15550199@127.0.0.1:5070>\n";
    if (!body.empty()) text += "Content-Type: application/sdp\n";
    return text + "Content-Length: " + std::to_string(wire.size()) + "\n\n" + body;
  }

  std::vector<HostRecord> Ends() {
    std::vector<HostRecord> out;
    for (auto& n : NotificationsOf(10004))
      if (n.Int("status") == 11) out.push_back(n);
    return out;
  }

  std::string mPcscf = "127.0.0.1";
  int mPcscfCount = 0;
};

}  // namespace calltest
