// Video share sessions driven through their states against the recording video engine: the
// offer and its answers, a media host named by a domain name and its DNS answers (IPv4, IPv6,
// none), the engine's failures and its RTP/RTCP time-out codes, the offered share with its
// accept, reject and CANCEL, the host's stop and the late answers of a closing share.
#include <string>
#include <vector>

#include "ShareFixture.h"
#include "call/CallDialog.h"
#include "platform/engines/WexClient.h"
#include "runtime/RequestId.h"
#include "runtime/records/SystemRecords.h"
#include "sdp/VshSdpCreator.h"
#include "tests/msgcreator/SipLint.h"
#include "ua/DnsManager.h"

using platform::engines::WexService;
using sharetest::Drain;
using sharetest::OnScheduler;
using sharetest::ResponseTo;
using sharetest::ShareFixture;
using sharetest::StartLine;
using sharetest::WithBody;

namespace {

const char* const kRemote = "sip:peer@ims.example.net";

std::string BodyOf(const std::string& text) {
  const size_t end = text.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : text.substr(end + 4);
}

// The SDP as the other end would send it: our own video medium with its direction turned,
// its connection address (and address type) replaced.
std::string Mirror(const std::string& sdp, const std::string& host, const std::string& type = "IP4") {
  std::string out;
  size_t pos = 0;
  while (pos < sdp.size()) {
    size_t end = sdp.find("\r\n", pos);
    if (end == std::string::npos) end = sdp.size();
    std::string line = sdp.substr(pos, end - pos);
    pos = end + 2;
    if (line.empty()) continue;
    if (line.rfind("c=", 0) == 0) line = "c=IN " + type + " " + host;
    if (line.rfind("o=", 0) == 0) line = "o=peer 7 7 IN IP4 192.0.2.1";
    if (line == "a=sendonly") {
      line = "a=recvonly";
    } else if (line == "a=recvonly") {
      line = "a=sendonly";
    }
    out += line + "\n";
  }
  return out;
}

std::string Invite(const std::string& sdp, const std::string& callId = "vsh-in-1") {
  return WithBody("INVITE sip:sharer@127.0.0.1 SIP/2.0\n"
                  "Via: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bK-" + callId + "\n"
                  "Max-Forwards: 70\n"
                  "From: <sip:peer@ims.example.net>;tag=pt1\n"
                  "To: <sip:sharer@ims.example.net>\n"
                  "Call-ID: " + callId + "\n"
                  "CSeq: 1 INVITE\n"
                  "Contact: <sip:peer@127.0.0.1:5099>\n"
                  "Content-Type: application/sdp\n",
                  sdp);
}

std::string InDialog(const std::string& method, int cseq, const std::string& callId = "vsh-in-1") {
  return sharetest::Crlf(method + " sip:sharer@127.0.0.1 SIP/2.0\n"
                         "Via: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bK-" + method + callId +
                         "\n"
                         "Max-Forwards: 70\n"
                         "From: <sip:peer@ims.example.net>;tag=pt1\n"
                         "To: <sip:sharer@ims.example.net>\n"
                         "Call-ID: " + callId + "\n"
                         "CSeq: " + std::to_string(cseq) + " " + method + "\n"
                         "Content-Length: 0\n\n");
}

class VshSessionTest : public ShareFixture {
 protected:
  void SetUp() override {
    ShareFixture::SetUp();
    engine = WexService::Instance();
    engine->Reset();
  }
  void TearDown() override {
    ShareFixture::TearDown();
    EXPECT_TRUE(engine->WaitIdle());
  }

  // Our own video offer, as text.
  std::string OwnOffer() {
    std::string text;
    OnScheduler([&] {
      VshSdpCreator creator(Profile());
      SdpContentsPtr offer = creator.CreateSdpOffer(nullptr);
      if (!offer) return;
      std::ostringstream out;
      offer->encode(out);
      text = out.str();
    });
    return text;
  }
  VshSession* Started(unsigned int* trans = nullptr) {
    VshSession* s = NewVsh();
    if (!s) return nullptr;
    unsigned int t = 0;
    Request(s, CshManager::EVENT_START_SESSION,
            new StartVshSession(RequestId::REQUEST_VSH_START_SESSION, sHandle, kRemote), &t);
    if (trans) *trans = t;
    return s;
  }
  // The calling side past its 200 OK whose SDP names the media host as given.
  VshSession* Answered(const std::string& host, const std::string& type = "IP4") {
    VshSession* s = Started();
    if (!s) return nullptr;
    const std::string invite = LastSent("INVITE ");
    Deliver(s, ResponseTo(invite, 200, Mirror(BodyOf(invite), host, type)));
    return s;
  }
  VshSession* Offered(const std::string& host = "192.0.2.9") {
    VshSession* s = NewVsh();
    if (s) Deliver(s, Invite(Mirror(OwnOffer(), host)));
    return s;
  }
  unsigned int Send(int event, ImsData* record) {
    unsigned int t = 0;
    Request(Vsh(), event, record, &t);
    return t;
  }
  unsigned int Stop(VshSession* s) {
    return Send(CshManager::EVENT_STOP_SESSION,
                new CshSessionRequest(RequestId::REQUEST_VSH_STOP_SESSION, IdOf(s)));
  }
  unsigned int Accept(VshSession* s) {
    return Send(CshManager::EVENT_ACCEPT_SESSION,
                new CshSessionRequest(RequestId::REQUEST_VSH_ACCEPT_SESSION, IdOf(s)));
  }
  void DnsAnswer(VshSession* s, std::list<std::string> addresses) {
    Post(s, DnsManager::EVENT_DNS_INTERNAL_RESPONSE,
         new DnsResponse(DnsManager::kDnsResponseNotifyId, -1, "media.peer.example", addresses, 0),
         0, true);
  }
  int Terminated(VshSession* s) {
    auto codes = Codes(VshSession::NOTIFY_TERMINATED);
    EXPECT_LE(codes.size(), 1u) << "one end notice per share";
    for (auto& c : codes)
      if (c.first == IdOf(s)) return c.second;
    return -1;
  }
  std::vector<std::string> EngineOps() {
    std::vector<std::string> ops;
    for (const std::string& op : engine->Ops())
      if (op != "connect") ops.push_back(op);
    return ops;
  }
  bool Did(const std::string& op) { return !engine->CallsOf(op).empty(); }

  WexService* engine = nullptr;
};

}  // namespace

TEST_F(VshSessionTest, StartSendsTheVideoOffer) {
  unsigned int trans = 0;
  VshSession* s = Started(&trans);
  ASSERT_NE(s, nullptr);
  auto answer = Answer(trans);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("session"), IdOf(s));
  EXPECT_EQ(answer->Int("code"), 0);
  EXPECT_EQ(StateOf(s), VshSession::UAC_STARTING);
  const std::string invite = LastSent("INVITE ");
  ASSERT_FALSE(invite.empty());
  EXPECT_EQ(StartLine(invite), std::string("INVITE ") + kRemote + " SIP/2.0");
  EXPECT_NE(invite.find("m=video"), std::string::npos) << invite;
  EXPECT_NE(invite.find("H264"), std::string::npos);
  EXPECT_EQ(std::string(s->GetName()), "VSH-SESSION(" + std::to_string(IdOf(s)) + ")");
  siplint::ExpectTsharkClean({invite});
}

TEST_F(VshSessionTest, AnswersToTheInvite) {
  struct Case {
    const char* name;
    int code;
    const char* host;
    int state;  // -1: released
    int terminated;
    bool ack;
    bool media;
  } cases[] = {
      {"ringing", 180, nullptr, VshSession::UAC_STARTING, -1, false, false},
      {"progress", 183, nullptr, VshSession::UAC_STARTING, -1, false, false},
      {"ip answer", 200, "192.0.2.10", VshSession::STARTED, -1, true, true},
      {"named host", 200, "media.peer.example", VshSession::DNS_PROCESSING, -1, true, false},
      {"busy", 486, nullptr, -1, CSH_TERMINATED, false, false},
      {"forbidden", 403, nullptr, -1, CSH_TERMINATED, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    engine->ClearCalls();
    VshSession* s = Started();
    ASSERT_NE(s, nullptr);
    const int id = IdOf(s);
    const std::string invite = LastSent("INVITE ");
    ForgetSent();
    const int timerBefore = s->GetTimerId();
    Deliver(s, ResponseTo(invite, c.code, c.host ? Mirror(BodyOf(invite), c.host) : ""));
    if (c.state < 0) {
      EXPECT_TRUE(WaitGoneVsh(id));
    } else {
      EXPECT_EQ(StateOf(s), c.state);
    }
    EXPECT_EQ(Terminated(s), c.terminated);
    if (c.code == 180) {
      EXPECT_NE(s->GetTimerId(), timerBefore);
    }
    if (c.code == 183) {
      EXPECT_EQ(s->GetTimerId(), timerBefore);
    }
    std::vector<std::string> lines = SentStartLines();
    EXPECT_EQ(!lines.empty() && lines.front().rfind("ACK ", 0) == 0, c.ack);
    EXPECT_EQ(Did("startChannel"), c.media);
    EXPECT_EQ(Did("StartCamera"), c.media) << "the calling side sends its camera";
    if (c.media) {
      auto started = Codes(VshSession::NOTIFY_STARTED);
      EXPECT_EQ(started, (std::vector<std::pair<int, int>>{{id, VSH_RESOLUTION_DEFAULT}}));
      EXPECT_EQ(engine->Last("setConnection").Text(1), "192.0.2.10");
    }
  }
}

TEST_F(VshSessionTest, DnsAnswersForTheMediaHost) {
  struct Case {
    const char* name;
    bool calling;
    std::list<std::string> addresses;
    const char* type;  // address type the engine's peer SDP then has
    const char* sent;  // start-line prefix of what goes out after the answer
    int terminated;
    bool media;
  } cases[] = {
      {"calling, IPv4", true, {"192.0.2.7", "192.0.2.8"}, "IP4", nullptr, -1, true},
      {"calling, IPv6", true, {"2001:db8::7"}, "IP6", nullptr, -1, true},
      {"calling, none", true, {}, nullptr, "BYE ", CSH_TERMINATED, false},
      {"called, IPv4", false, {"192.0.2.7"}, "IP4", "SIP/2.0 200", -1, true},
      {"called, IPv6", false, {"2001:db8::7"}, "IP6", "SIP/2.0 200", -1, true},
      {"called, none", false, {}, nullptr, "SIP/2.0 480", CSH_TERMINATED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    engine->ClearCalls();
    VshSession* s = nullptr;
    unsigned int accept = 0;
    if (c.calling) {
      s = Answered("media.peer.example");
    } else {
      s = Offered("media.peer.example");
      ASSERT_NE(s, nullptr);
      accept = Accept(s);
    }
    ASSERT_NE(s, nullptr);
    const int id = IdOf(s);
    ASSERT_EQ(StateOf(s), VshSession::DNS_PROCESSING);
    ForgetSent();
    DnsAnswer(s, c.addresses);
    std::vector<std::string> lines = SentStartLines();
    if (c.sent) {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.front().rfind(c.sent, 0), 0u) << lines.front();
    } else {
      EXPECT_TRUE(lines.empty());
    }
    EXPECT_EQ(Terminated(s), c.terminated);
    EXPECT_EQ(Did("startChannel"), c.media);
    if (!c.calling) {
      auto answer = Answer(accept);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->Int("code"), c.media ? 0 : CSH_TERMINATED);
      EXPECT_EQ(AnswersOf(accept), 1u);
    }
    if (c.media) {
      EXPECT_EQ(StateOf(s), VshSession::STARTED);
      EXPECT_EQ(s->GetResolvedAddress(), c.addresses.front());
      EXPECT_EQ(engine->Last("setConnection").Text(1), c.addresses.front());
      std::string address;
      int type = 0;
      OnScheduler([&] {
        const auto& connection = s->GetDialog()->GetRemoteSdp()->session().connection();
        address = connection.address().c_str();
        type = connection.addressType();
      });
      EXPECT_EQ(address, c.addresses.front());
      EXPECT_EQ(type, std::string(c.type) == "IP6" ? resip::SdpContents::IP6
                                                   : resip::SdpContents::IP4);
    } else {
      EXPECT_TRUE(WaitGoneVsh(id));
    }
  }
}

TEST_F(VshSessionTest, EngineFailuresEndTheShare) {
  struct Case {
    const char* op;
    bool calling;
  } cases[] = {
      {"createChannel", true}, {"startChannel", true},
      {"createChannel", false}, {"startChannel", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + (c.calling ? " calling" : " called"));
    host.Clear();
    engine->ResetScripts();
    engine->Script(c.op, {-1});
    VshSession* s = nullptr;
    unsigned int accept = 0;
    if (c.calling) {
      s = Answered("192.0.2.10");
    } else {
      s = Offered();
      ASSERT_NE(s, nullptr);
      ForgetSent();
      accept = Accept(s);
    }
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(WaitGoneVsh(IdOf(s)));
    EXPECT_EQ(Terminated(s), CSH_TERMINATED);
    EXPECT_FALSE(LastSent("BYE ").empty()) << "the peer's dialog is ended too";
    if (!c.calling) {
      auto answer = Answer(accept);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->Int("code"), CSH_TERMINATED);
    }
  }
}

TEST_F(VshSessionTest, EngineStateCodesWhileStarted) {
  struct Case {
    int code;
    bool ends;
  } cases[] = {{19, false}, {20, true}, {21, true}, {22, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    host.Clear();
    VshSession* s = Answered("192.0.2.10");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(StateOf(s), VshSession::STARTED);
    ForgetSent();
    engine->ClearCalls();
    ASSERT_TRUE(engine->RaiseEvent(3, c.code, 0, 0, 0));
    ASSERT_TRUE(engine->WaitIdle());
    Drain();
    if (c.ends) {
      EXPECT_TRUE(WaitGoneVsh(IdOf(s)));
      EXPECT_EQ(Terminated(s), CSH_TRANSPORT_TIMEOUT);
      EXPECT_FALSE(LastSent("BYE ").empty());
      EXPECT_TRUE(Did("StopCamera"));
      EXPECT_TRUE(Did("stopChannel"));
    } else {
      EXPECT_EQ(StateOf(s), VshSession::STARTED);
      EXPECT_EQ(Terminated(s), -1);
      Post(s, CshManager::EVENT_DEREGISTERED);
    }
  }
}

TEST_F(VshSessionTest, HostStopWhileStartedWaitsForTheByeAnswer) {
  VshSession* s = Answered("192.0.2.10");
  ASSERT_NE(s, nullptr);
  ForgetSent();
  engine->ClearCalls();
  const unsigned int trans = Stop(s);
  auto answer = Answer(trans);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("code"), 0);
  const std::string bye = LastSent("BYE ");
  ASSERT_FALSE(bye.empty());
  EXPECT_TRUE(Did("StopCamera"));
  EXPECT_TRUE(Did("stopChannel"));
  EXPECT_EQ(Terminated(s), -1) << "the end notice waits for the BYE's answer";
  EXPECT_EQ(StateOf(s), VshSession::STARTED);
  Deliver(s, ResponseTo(bye, 200));
  EXPECT_EQ(Terminated(s), CSH_TERMINATED);
  EXPECT_TRUE(WaitGoneVsh(IdOf(s)));
  siplint::ExpectTsharkClean({bye});
}

TEST_F(VshSessionTest, OfferedShare) {
  struct Case {
    const char* name;
    int event;  // 0: the peer's CANCEL
    const char* sent;
    int answer;  // -1: no host request
    int terminated;
    bool media;
  } cases[] = {
      {"accept", CshManager::EVENT_ACCEPT_SESSION, "SIP/2.0 200", 0, -1, true},
      {"reject", CshManager::EVENT_STOP_SESSION, "SIP/2.0 603", 0, -1, false},
      {"cancel", 0, "SIP/2.0 200", -1, CSH_TERMINATED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    engine->ClearCalls();
    ForgetSent();
    VshSession* s = Offered();
    ASSERT_NE(s, nullptr);
    auto offers = NotificationsOf(VshSession::NOTIFY_INCOMING);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].Int("session"), IdOf(s));
    EXPECT_EQ(offers[0].Text("remote"), kRemote);
    EXPECT_EQ(SentStartLines(), std::vector<std::string>{"SIP/2.0 180 Ringing"});
    ForgetSent();
    unsigned int trans = 0;
    if (c.event == CshManager::EVENT_ACCEPT_SESSION) trans = Accept(s);
    if (c.event == CshManager::EVENT_STOP_SESSION) trans = Stop(s);
    if (c.event == 0) Deliver(s, InDialog("CANCEL", 1));
    std::vector<std::string> lines = SentStartLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind(c.sent, 0), 0u) << lines.front();
    if (c.event == 0) {
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[1].rfind("SIP/2.0 487", 0), 0u);
    }
    if (c.answer >= 0) {
      auto answer = Answer(trans);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->Int("code"), c.answer);
    }
    EXPECT_EQ(Terminated(s), c.terminated);
    EXPECT_EQ(Did("startChannel"), c.media);
    EXPECT_FALSE(Did("StartCamera")) << "the called side only receives";
    if (c.media) {
      EXPECT_EQ(StateOf(s), VshSession::STARTED);
      const std::string ok = LastSent("SIP/2.0 200");
      EXPECT_NE(ok.find("m=video"), std::string::npos) << ok;
      siplint::ExpectTsharkClean({ok});
      // The peer's BYE ends it.
      ForgetSent();
      Deliver(s, InDialog("BYE", 2));
      EXPECT_EQ(SentStartLines().front().rfind("SIP/2.0 200", 0), 0u);
      EXPECT_EQ(Terminated(s), CSH_TERMINATED);
    }
    EXPECT_TRUE(WaitGoneVsh(IdOf(s)));
  }
}

// An offer whose Record-Route does not parse leaves the dialog without its route set: the
// requests of the share go to the peer's Contact through the outbound proxy only.
TEST_F(VshSessionTest, UnreadableRecordRouteOfTheOfferIsNotKept) {
  VshSession* s = NewVsh();
  ASSERT_NE(s, nullptr);
  std::string invite = Invite(Mirror(OwnOffer(), "192.0.2.9"));
  const std::string contact = "Contact: <sip:peer@127.0.0.1:5099>\r\n";
  invite.replace(invite.find(contact), contact.size(),
                 contact + "Record-Route: <sip:p1.example.net;lr>, @@@\r\n");
  Deliver(s, invite);
  EXPECT_EQ(SentStartLines(), std::vector<std::string>{"SIP/2.0 180 Ringing"});
  const unsigned int accepted = Accept(s);
  ASSERT_TRUE(Answer(accepted));
  ASSERT_EQ(StateOf(s), VshSession::STARTED);
  ForgetSent();
  const unsigned int stopped = Stop(s);
  const std::string bye = LastSent("BYE ");
  ASSERT_FALSE(bye.empty());
  EXPECT_EQ(bye.rfind("BYE sip:peer@127.0.0.1:5099", 0), 0u) << bye;
  EXPECT_EQ(bye.find("p1.example.net"), std::string::npos) << bye;
  EXPECT_EQ(bye.find("@@@"), std::string::npos) << bye;
  Deliver(s, ResponseTo(bye, 200));
  EXPECT_TRUE(Answer(stopped));
  EXPECT_TRUE(WaitGoneVsh(IdOf(s)));
}

TEST_F(VshSessionTest, ClosingShare) {
  struct Case {
    const char* name;
    int code;  // the late answer; 0: none, the closing timer fires
    std::vector<std::string> sent;
  } cases[] = {
      {"late 200", 200, {"ACK ", "BYE "}},
      {"487", 487, {}},
      {"no answer", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    VshSession* s = Started();
    ASSERT_NE(s, nullptr);
    const int id = IdOf(s);
    const std::string invite = LastSent("INVITE ");
    const unsigned int trans = Stop(s);
    auto answer = Answer(trans);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Int("code"), CSH_TERMINATED);
    EXPECT_FALSE(LastSent("CANCEL ").empty());
    ASSERT_EQ(StateOf(s), VshSession::CLOSING);
    // De-registration does not end it early.
    Post(s, CshManager::EVENT_DEREGISTERED);
    EXPECT_EQ(StateOf(s), VshSession::CLOSING);
    EXPECT_EQ(Terminated(s), -1);
    ForgetSent();
    if (c.code != 0) {
      Deliver(s, ResponseTo(invite, c.code, c.code == 200 ? Mirror(BodyOf(invite), "192.0.2.10") : ""));
    } else {
      Advance(20500);
    }
    std::vector<std::string> lines = SentStartLines();
    ASSERT_EQ(lines.size(), c.sent.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(c.sent[i], 0), 0u) << lines[i];
    EXPECT_EQ(Terminated(s), CSH_TERMINATED);
    EXPECT_TRUE(WaitGoneVsh(id));
  }
}

TEST_F(VshSessionTest, RequestsOutsideTheirStateAreRefusedOnce) {
  VshSession* s = Started();
  ASSERT_NE(s, nullptr);
  // An accept for a share this side started.
  const unsigned int trans = Accept(s);
  auto answer = Answer(trans);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("code"), CSH_TERMINATED);
  EXPECT_EQ(AnswersOf(trans), 1u);
  EXPECT_EQ(StateOf(s), VshSession::UAC_STARTING);
}
