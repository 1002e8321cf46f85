#pragma once
// An outgoing call driven inside the library: a user agent with a P-CSCF, the host's make-call
// request, the peer's responses and in-dialog requests built from the last INVITE sent and fed
// to the session as the stack would, and the call connected in dialog "b1".
#include <regex>
#include <string>
#include <vector>

#include "tests/call/CallFixture.h"

namespace calltest {

inline std::string HeaderOf(const std::string& msg, const std::string& name) {
  std::regex re("\r\n" + name + ": ([^\r]*)", std::regex::icase);
  std::smatch m;
  return std::regex_search(msg, m, re) ? m[1].str() : "";
}

inline const char* const kAnswerSdp =
    "v=0\no=- 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
    "m=audio 40000 RTP/AVP 100\na=rtpmap:100 AMR-WB/16000/1\n"
    "a=fmtp:100 mode-set=0,1,2;octet-align=0\na=sendrecv\n";

class OutgoingCallFixture : public CallFixture {
 protected:
  CallSession* S() { return Session(7); }

  // A user agent with a P-CSCF, so that its INVITEs can be built.
  int Ua(unsigned mno) {
    const int handle = CreateUa(mno);
    OnScheduler([&] {
      if (ImsUserProfile* p = Profile(handle)) {
        p->mPcscfAddrList = {"127.0.0.1"};
        p->mLocalIpAddr = "127.0.0.1";
        p->mPrefId = p->mImpu;
        // Operator 2 waits for the voice bearer: long enough that set-up steps finish first.
        p->mDbrTimer = 60000;
        // The scripted peer answers the INVITE's offer at once: offering inactive audio would
        // make the leg send an activation re-INVITE after the 200 (tested with the leg).
        p->mPrecondInitialSendrecv = true;
      }
    });
    return handle;
  }

  // The host's make-call request; the answer's result.
  int MakeCall(int handle, const std::string& target, int callType = 1) {
    auto answer = Ask(new CallSetupData(201, handle, target, "", "", "", "", callType, 0, 0, 0,
                                        nullptr, "", "", {}, "", "", false));
    return answer ? answer->Int("result") : -1;
  }

  // A new call of a user agent of the carrier to the callee, the calls before it reset; the
  // user agent's handle in handle.
  void Dial(unsigned mno, int& handle) {
    ResetCalls();
    handle = Ua(mno);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
  }

  // The last INVITE sent, also before the last ForgetSent.
  std::string LastInvite() {
    for (size_t i = sStack->SentCount(); i > mInviteBase; --i) {
      std::string text = sStack->SentText(i - 1);
      if (text.rfind("INVITE ", 0) == 0) return text;
    }
    return "";
  }
  // Rows that expect no INVITE start looking here.
  void ForgetInvites() { mInviteBase = sStack->SentCount(); }
  size_t mInviteBase = 0;

  // A response to the last INVITE from the dialog with that To tag.
  std::string Response(int code, const std::string& phrase, const std::string& tag,
                       const std::string& extra = "", const std::string& body = "") {
    const std::string invite = LastInvite();
    std::string text = "SIP/2.0 " + std::to_string(code) + " " + phrase + "\n";
    text += "Via: " + HeaderOf(invite, "Via") + "\n";
    text += "From: " + HeaderOf(invite, "From") + "\n";
    text += "To: " + HeaderOf(invite, "To") + (tag.empty() ? "" : ";tag=" + tag) + "\n";
    text += "Call-ID: " + HeaderOf(invite, "Call-ID") + "\n";
    text += "CSeq: " + HeaderOf(invite, "CSeq") + "\n";
    if (extra.find("Contact:") == std::string::npos) text += "Contact: <sip:callee@127.0.0.1:5070>\n";
    text += extra;
    if (!body.empty()) text += "Content-Type: application/sdp\n";
    text += "Content-Length: " + std::to_string(body.size() + CountNewlines(body)) + "\n\n" + body;
    return text;
  }

  // A request of the peer in the dialog with that To tag.
  std::string PeerRequest(const std::string& method, const std::string& tag,
                          const std::string& extra = "", const std::string& body = "",
                          const std::string& type = "") {
    const std::string invite = LastInvite();
    std::string from = HeaderOf(invite, "From");
    std::string text = method + " sip:caller@127.0.0.1 SIP/2.0\n";
    text += "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-peer" + method + "\n";
    text += "From: " + HeaderOf(invite, "To") + ";tag=" + tag + "\n";
    text += "To: " + from + "\n";
    text += "Call-ID: " + HeaderOf(invite, "Call-ID") + "\n";
    text += "CSeq: 9 " + method + "\n" + extra;
    if (!type.empty()) text += "Content-Type: " + type + "\n";
    text += "Content-Length: " + std::to_string(body.size() + CountNewlines(body)) + "\n\n" + body;
    return text;
  }

  static size_t CountNewlines(const std::string& body) {
    size_t n = 0;
    for (char c : body) n += c == '\n';
    return n;
  }

  void Feed(const std::string& text) {
    auto msg = ParseSip(text);
    ASSERT_TRUE(msg) << text;
    OnScheduler([&] { S()->OnSip(std::move(msg)); });
    Drain();
  }

  std::vector<int> Statuses() {
    std::vector<int> out;
    for (auto& n : NotificationsOf(10004)) out.push_back(n.Int("status"));
    return out;
  }

  HostRecord LastStatus() {
    auto all = NotificationsOf(10004);
    return all.empty() ? HostRecord() : all.back();
  }

  CALL_SESSION_STATE State() {
    CALL_SESSION_STATE state = IDLE;
    OnScheduler([&] { state = S()->GetState(); });
    return state;
  }

  // The messages sent since the test began whose text starts with the prefix.
  std::vector<std::string> SentWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& text : Sent())
      if (text.rfind(prefix, 0) == 0) out.push_back(text);
    return out;
  }

  // A host request handed over without waiting for its answer; its transaction.
  unsigned int SendRequest(ImsData* record) {
    const unsigned int trans = ++mTrans;
    host.Send(trans, record);
    Drain();
    return trans;
  }
  // The one answer of a transaction so far (none, or a second one, fails the test).
  std::optional<HostRecord> AnswerOf(unsigned int trans) {
    std::optional<HostRecord> found;
    size_t count = 0;
    for (auto& r : host.Responses())
      if (r.transId == trans) {
        found = r;
        ++count;
      }
    EXPECT_LE(count, 1u) << "answered more than once";
    return found;
  }

  // Up to the 200 OK of dialog "b1": the call is connected.
  void Connect(int handle) {
    ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
    Feed(Response(180, "Ringing", "b1"));
    Feed(Response(200, "OK", "b1", "", kAnswerSdp));
    ASSERT_EQ(State(), CONNECTED);
  }
};

}  // namespace calltest
