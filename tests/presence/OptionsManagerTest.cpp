// Capability exchange over the real options manager with the stack captured: our query and
// what each answer of a peer reports to the host; a peer's query answered at once or kept for
// the host, with the waiting ones bounded in number and in time; every refusal answered.
#include "tests/presence/PresenceFixture.h"

namespace subtest {
namespace {

const char* const kChat = "urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.im";
const char* const kFt = "urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.ft";
const char* const kMmtel = "urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel";

class OptionsManagerTest : public PresenceTest {
 protected:
  OptionsManager* Manager() { return Root()->GetOptionsManager(); }
  size_t PendingCount() {
    size_t n = 0;
    OnScheduler([&] { n = Manager()->PendingCount(); });
    return n;
  }
  // A user agent offering voice over IMS, chat and file transfer; the only one, so that the
  // queries from the P-CSCF's address are its.
  int OptionsUa(std::vector<std::string> services) {
    OnScheduler([&] {
      for (int handle : mHandles) Root()->GetUserAgentManager()->DeleteUa(handle);
    });
    if (Ua(7) <= 0) return -1;
    OnScheduler([&] {
      Profile()->mServiceList = services;
      Profile()->mFeatureList = {9, 19, 21};
    });
    return mHandle;
  }

  // A peer's query; its Contact carries `contactParams`.
  static std::string Query(const std::string& callId, const std::string& contactParams,
                           int cseq = 1) {
    std::ostringstream out;
    out << "OPTIONS sip:user@ims.example.net SIP/2.0\n"
        << "Via: SIP/2.0/UDP 127.0.0.1:5999;branch=z9hG4bK-" << callId << "-" << cseq << "\n"
        << "From: <sip:peer@ims.example.net>;tag=peer-" << cseq << "\n"
        << "To: <sip:user@ims.example.net>\n"
        << "Call-ID: " << callId << "\n"
        << "CSeq: " << cseq << " OPTIONS\n"
        << "Max-Forwards: 70\n";
    if (!contactParams.empty()) out << "Contact: <sip:peer@127.0.0.1:5999>" << contactParams << "\n";
    out << "Accept: application/sdp\n"
        << "Content-Length: 0\n\n";
    return out.str();
  }
  std::optional<HostRecord> Answer752(const std::string& callId, std::vector<unsigned> features,
                                      int lastSeen = -1, int handle = -2) {
    return Ask(new OptionsData(RequestId::REQUEST_OPTIONS_SEND_RESPONSE,
                               handle == -2 ? mHandle : handle, "", features, callId, lastSeen));
  }
};

TEST_F(OptionsManagerTest, EachAnswerToOurQueryReachesTheHost) {
  ASSERT_GT(OptionsUa({}), 0);
  struct Row {
    const char* name;
    int code;
    const char* contact;  // "" for none
    int resultCode;
    int capable;
    const char* features;
    int lastSeen;
  };
  const Row rows[] = {
      {"last seen 120", 200,
       ";+g.3gpp.iari-ref=\"urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.lastseenactive.120\"", 0, 1,
       "40", 120},
      {"last seen without number", 200,
       ";+g.3gpp.iari-ref=\"urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.lastseenactive\"", 0, 1,
       "40", -1},
      {"automaton", 200,
       ";+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel\";automata", 6, 0, "9", -1},
      {"fthttpextra holds fthttp", 200,
       ";+g.3gpp.iari-ref=\"urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.fthttpextra\"", 0, 1,
       "24,32", -1},
      {"plain tags and video", 200, ";+g.3gpp.smsip;video;+g.3gpp.cs-voice;barCycle", 0, 1,
       "3,4,6,33", -1},
      {"no contact", 200, "", 0, 1, "", -1},
      {"not found", 404, "", 1, 0, "", -1},
      {"declined everywhere", 604, "", 2, 0, "", -1},
      {"unavailable", 480, "", 3, 0, "", -1},
      {"timeout", 408, "", 4, 0, "", -1},
      {"bad request", 400, "", 7, 0, "", -1},
      {"forbidden", 403, "", 8, 0, "", -1},
      {"other 2xx", 202, "", 9, 0, "", -1},
      {"redirect", 302, "", 9, 0, "", -1},
      {"server error", 500, "", 9, 0, "", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto accepted = Ask(new OptionsData(RequestId::REQUEST_OPTIONS_CAP_EXCHANGE, mHandle,
                                        "sip:friend@ims.example.net", {19u}));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->Int("result"), 0);
    EXPECT_EQ(accepted->Int("value"), mHandle);
    auto sent = SentStarting("OPTIONS ");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind("OPTIONS sip:friend@ims.example.net", 0), 0u);
    std::string extra;
    if (*row.contact) extra = std::string("Contact: <sip:friend@127.0.0.1:5999>") + row.contact + "\n";
    host.Clear();
    DeliverTo(Manager(), ResponseTo(sent[0], row.code, "Reason", extra));
    auto reports = Notified(15001);
    ASSERT_EQ(reports.size(), 1u);
    const HostRecord& r = reports[0];
    EXPECT_EQ(r.Int("handle"), mHandle);
    EXPECT_EQ(r.Text("remote"), "sip:friend@ims.example.net");
    EXPECT_EQ(r.Int("isResponse"), 1);
    EXPECT_EQ(r.Int("capable"), row.capable);
    EXPECT_EQ(r.Int("resultCode"), row.resultCode);
    EXPECT_EQ(r.Text("features"), row.features);
    EXPECT_EQ(r.Int("lastSeen"), row.lastSeen);
    EXPECT_EQ(r.Text("callId"), HeaderOf(sent[0], "Call-ID"));
  }
  // A provisional answer is not the answer: only the final one is reported.
  ASSERT_TRUE(Ask(new OptionsData(RequestId::REQUEST_OPTIONS_CAP_EXCHANGE, mHandle,
                                  "sip:friend@ims.example.net", {})));
  auto sent = SentStarting("OPTIONS ");
  ASSERT_EQ(sent.size(), 1u);
  host.Clear();
  DeliverTo(Manager(), ResponseTo(sent[0], 100, "Trying"));
  EXPECT_TRUE(Notified(15001).empty());
  DeliverTo(Manager(), ResponseTo(sent[0], 200, "OK"));
  EXPECT_EQ(Notified(15001).size(), 1u);
}

TEST_F(OptionsManagerTest, APeersQueryIsAnsweredByServiceListAndOfferedFeatures) {
  struct Row {
    const char* name;
    std::vector<std::string> services;
    std::string contact;
    bool answered;  // at once
    std::vector<const char*> advertised;
    std::vector<const char*> withheld;
    const char* reported;
  };
  const std::string chatOnly = std::string(";+g.3gpp.iari-ref=\"") + kChat + "\"";
  const std::vector<Row> rows = {
      {"offers nothing", {}, "", true, {kMmtel, kChat, kFt}, {}, ""},
      {"offers chat", {}, chatOnly, true, {kChat}, {kMmtel, kFt}, "19"},
      {"host answers", {"mmtel", "options"}, chatOnly, false, {}, {}, "19"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_GT(OptionsUa(row.services), 0);
    TakeSent();
    host.Clear();
    const std::string callId = std::string("q-") + std::to_string(mHandle);
    DeliverTo(Manager(), Query(callId, row.contact));
    auto answers = SentStarting("SIP/2.0 ");
    ASSERT_EQ(answers.size(), row.answered ? 1u : 0u);
    if (row.answered) {
      EXPECT_EQ(answers[0].rfind("SIP/2.0 200", 0), 0u);
      EXPECT_EQ(HeaderOf(answers[0], "Call-ID"), callId);
      const std::string contact = HeaderOf(answers[0], "Contact");
      for (const char* tag : row.advertised) EXPECT_NE(contact.find(tag), std::string::npos) << tag;
      for (const char* tag : row.withheld) EXPECT_EQ(contact.find(tag), std::string::npos) << tag;
    }
    EXPECT_EQ(PendingCount(), row.answered ? 0u : 1u);
    auto reports = Notified(15001);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Int("handle"), mHandle);
    EXPECT_EQ(reports[0].Int("isResponse"), 0);
    EXPECT_EQ(reports[0].Int("capable"), 1);
    EXPECT_EQ(reports[0].Text("remote"), "sip:peer@ims.example.net");
    EXPECT_EQ(reports[0].Text("callId"), callId);
    EXPECT_EQ(reports[0].Text("features"), row.reported);
    OnScheduler([&] { Manager()->ClearPending(); });
  }

  // A query from an address no profile knows is neither answered nor reported.
  host.Clear();
  auto msg = ParseSip(Query("q-stranger", ""));
  ASSERT_TRUE(msg);
  msg->setSource(resip::Tuple(resip::Data("127.0.0.2"), 5999, resip::UDP));
  OnScheduler([&] {
    SendEventMessage(CreateEventMessageUptr(
        Manager(), 100, std::make_unique<UniquePtrData<resip::SipMessage>>(std::move(msg)), 0));
  });
  Drain();
  EXPECT_TRUE(SentStarting("SIP/2.0 ").empty());
  EXPECT_TRUE(Notified(15001).empty());
}

TEST_F(OptionsManagerTest, AWaitingQueryIsAnsweredOnceWithTheHostsFeatures) {
  ASSERT_GT(OptionsUa({"options"}), 0);
  const std::string chat = std::string(";+g.3gpp.iari-ref=\"") + kChat + "\"";
  DeliverTo(Manager(), Query("q-1", chat, 1));
  DeliverTo(Manager(), Query("q-1", chat, 2));  // the same Call-ID: replaces the first
  EXPECT_EQ(PendingCount(), 1u);
  EXPECT_TRUE(SentStarting("SIP/2.0 ").empty());

  auto answer = Answer752("q-1", {19u, 40u}, 30);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("result"), 0);
  EXPECT_EQ(answer->Int("value"), mHandle);
  auto sent = SentStarting("SIP/2.0 ");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(HeaderOf(sent[0], "CSeq"), "2 OPTIONS");
  const std::string contact = HeaderOf(sent[0], "Contact");
  EXPECT_NE(contact.find(kChat), std::string::npos);
  EXPECT_NE(contact.find("lastseenactive.30"), std::string::npos);
  EXPECT_EQ(PendingCount(), 0u);

  struct Row {
    const char* name;
    std::string callId;
    int handle;
  };
  const Row refusals[] = {
      {"answered already", "q-1", -2},
      {"empty Call-ID", "", -2},
      {"unknown Call-ID", "q-unknown", -2},
      {"no profile", "q-1", 424242},
  };
  for (const Row& row : refusals) {
    SCOPED_TRACE(row.name);
    auto refused = Answer752(row.callId, {19u}, -1, row.handle);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Int("result"), 1);
    EXPECT_EQ(refused->Int("reason"), 4);
    EXPECT_TRUE(SentStarting("SIP/2.0 ").empty());
  }
  auto noProfile = Ask(new OptionsData(RequestId::REQUEST_OPTIONS_CAP_EXCHANGE, 424242,
                                       "sip:friend@ims.example.net", {}));
  ASSERT_TRUE(noProfile);
  EXPECT_EQ(noProfile->Int("result"), 1);
  EXPECT_EQ(noProfile->Int("reason"), 4);
  for (int id : {751, 752}) {
    auto bare = Ask(new ImsData(id));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->Int("result"), 1);
    EXPECT_EQ(bare->Int("reason"), 4);
  }
  EXPECT_TRUE(SentStarting("OPTIONS ").empty());
}

TEST_F(OptionsManagerTest, WaitingQueriesAreBoundedInNumberAndTime) {
  ASSERT_GT(OptionsUa({"options"}), 0);
  OnScheduler([&] { Manager()->SetMaxPendingOptions(2); });
  for (const char* id : {"w-1", "w-2"}) DeliverTo(Manager(), Query(id, ""));
  EXPECT_EQ(PendingCount(), 2u);
  EXPECT_TRUE(SentStarting("SIP/2.0 ").empty());
  // One more waits for no one: answered at once, with the profile's features.
  DeliverTo(Manager(), Query("w-3", ""));
  auto sent = SentStarting("SIP/2.0 ");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(HeaderOf(sent[0], "Call-ID"), "w-3");
  EXPECT_NE(HeaderOf(sent[0], "Contact").find(kMmtel), std::string::npos);
  EXPECT_EQ(PendingCount(), 2u);
  // A query already waiting is still replaced at the bound.
  DeliverTo(Manager(), Query("w-2", "", 2));
  EXPECT_TRUE(SentStarting("SIP/2.0 ").empty());
  EXPECT_EQ(PendingCount(), 2u);

  // After 64 T1 the peer has given up: the queries are dropped and the host's late answer
  // refused.
  unsigned t1 = 0;
  OnScheduler([&] { t1 = Profile()->mTimer1; });
  ASSERT_GT(t1, 0u);
  Advance(static_cast<long long>(OptionsManager::kPendingLifetimeT1) * t1 - 1000);
  EXPECT_EQ(PendingCount(), 2u);
  Advance(1000);
  EXPECT_EQ(PendingCount(), 0u);
  auto late = Answer752("w-1", {19u});
  ASSERT_TRUE(late);
  EXPECT_EQ(late->Int("result"), 1);
  EXPECT_EQ(late->Int("reason"), 4);
  EXPECT_TRUE(SentStarting("SIP/2.0 ").empty());
}

}  // namespace
}  // namespace subtest
