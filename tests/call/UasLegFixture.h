#pragma once
// The incoming call leg inside the real library: a user agent of the operator, the leg of a
// new call built from a caller's request in text, the INVITE responses sent through it, and
// every message sent parsed back and linted with tshark at the end of the test.
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "call/CallDialog.h"
#include "call/CallUasSession.h"
#include "tests/call/CallFixture.h"
#include "tests/msgcreator/SipLint.h"

namespace calltest {

const char* const kOffer =
    "v=0\n"
    "o=caller 1 1 IN IP4 127.0.0.1\n"
    "s=-\n"
    "c=IN IP4 127.0.0.1\n"
    "t=0 0\n"
    "m=audio 40000 RTP/AVP 97\n"
    "a=rtpmap:97 AMR-WB/16000\n"
    "a=sendrecv\n";

// The same offer with the caller's QoS preconditions: none met yet.
inline const std::string kPrecondOffer = std::string(kOffer) +
                                  "a=curr:qos local none\n"
                                  "a=curr:qos remote none\n"
                                  "a=des:qos mandatory local sendrecv\n"
                                  "a=des:qos optional remote sendrecv\n";

inline std::string HeaderOf(const std::string& msg, const std::string& name) {
  std::regex re("\r\n" + name + ": ([^\r]*)", std::regex::icase);
  std::smatch m;
  return std::regex_search(msg, m, re) ? m[1].str() : "";
}

inline std::string StartLine(const std::string& msg) { return msg.substr(0, msg.find("\r\n")); }
inline bool HasSdp(const std::string& msg) { return msg.find("\r\n\r\nv=0") != std::string::npos; }

// A request of the caller; method INVITE opens the call.
inline std::string Request(const std::string& method, int cseq, const std::string& headers,
                           bool sdp, const std::string& toTag = "",
                           const std::string& offer = kOffer,
                           const std::string& type = "application/sdp") {
  const std::string body = sdp ? Crlf(offer) : "";
  std::string text = method + " sip:+15550100@ims.example.net SIP/2.0\n"
                     "Via: SIP/2.0/UDP 127.0.0.21:5060;branch=z9hG4bK-" + method +
                     std::to_string(cseq) + "\n"
                     "Max-Forwards: 70\n"
                     "From: <sip:+15550199@ims.example.net>;tag=caller1\n"
                     "To: <sip:+15550100@ims.example.net>" +
                     (toTag.empty() ? "" : ";tag=" + toTag) + "\n"
                     "Call-ID: uas-1@127.0.0.21\n"
                     "CSeq: " + std::to_string(cseq) + " " + method + "\n"
                     "Contact: <sip:+15550199@127.0.0.21:5070>\n" + headers;
  if (sdp) text += "Content-Type: " + type + "\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\n\n" + body;
  return text;
}

class UasLegFixture : public CallFixture {
 protected:
  CallSession* S() { return Session(mSessionId); }
  CallUasSession& L() { return *S()->mUas; }

  // A user agent of the operator; long SIP timers, so that only the test fires them. The
  // plain 180 route unless a row asks for the precondition 183.
  int Ua(unsigned mno, const std::function<void(ImsUserProfile&)>& tweak = {}) {
    mHandle = CreateUa(mno);
    OnScheduler([&] {
      ImsUserProfile* p = Profile(mHandle);
      if (!p) return;
      p->mPcscfAddrList = {"127.0.0.21"};
      p->mLocalIpAddr = "127.0.0.1";
      p->mPrefId = p->mImpu;
      p->mTimer1 = 5000;
      p->mTimer2 = 40000;
      // The bearer wait now ends the call: only the test fires it.
      p->mDbrTimer = 60000;
      p->mSupport183ForIr92v9Precondition = false;
      if (tweak) tweak(*p);
    });
    return mHandle;
  }

  // The leg of a new call for the INVITE, taken for processing as the session takes it.
  void Leg(const std::string& invite) {
    OnScheduler([&] {
      S()->SetProfileHandle(mHandle);
      S()->mState = WAIT_UAS_SESSION;
      S()->mInviteMsg = ParseSip(invite);
      ASSERT_TRUE(S()->mInviteMsg);
      S()->CreateUas();
      L().OnSip(S()->mInviteMsg.get());
    });
    ForgetSent();
  }

  int Send(int code, const std::string& reason = "", bool delayed = false,
           resip::SipMessage* request = nullptr) {
    int result = 0;
    OnScheduler([&] { result = L().SendInviteResp(code, reason, 1, delayed, request); });
    Drain();
    return result;
  }

  // Fires the retransmission timer of the code now, as the session's clock would.
  void FireRetransmission(int code) {
    OnScheduler([&] {
      auto it = S()->mRetransTimers.find(code);
      ASSERT_NE(it, S()->mRetransTimers.end()) << code;
      S()->CancelDelayedMessage(it->second.first);
      S()->HandleRetransmissionTimer(code);
    });
    Drain();
  }

  // Every response sent: framed, parsed back, kept for the tshark lint at the end.
  std::vector<std::string> Checked() {
    auto sent = Sent();
    for (const std::string& wire : sent) {
      siplint::ExpectParsesBack(wire);
      mLinted.push_back(wire);
    }
    return sent;
  }

  void TearDown() override {
    siplint::ExpectTsharkClean(mLinted);
    CallFixture::TearDown();
  }

  int mHandle = -1;
  // The session the leg is made in: 20 is the conference session.
  int mSessionId = 7;
  std::vector<std::string> mLinted;
};

}  // namespace calltest
