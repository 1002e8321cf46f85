// End-user confirmation through the real manager with the stack captured: the sender rule,
// each document type and shape read into its host record, the answer MESSAGE of each received
// request, the user's answer and what its responses and de-registration give the host.
#include "platform/clock.h"
#include "runtime/GeneralRespData.h"
#include "runtime/RequestId.h"
#include "runtime/records/SmsRecords.h"
#include "services/EucManager.h"
#include "tests/services/ShareFixture.h"
#include "ua/ConfigManager.h"

namespace {

using sharetest::Crlf;
using sharetest::Drain;
using sharetest::OnScheduler;
using sharetest::ShareFixture;
using zelhost::HostRecord;

// Joins the pairs as text@language with a bar between them, so two subjects read
// "Hello@en|Hallo@de". A text without a language keeps the sign, as in "Body@", and an empty list
// gives an empty string.
std::string Pairs(const std::vector<TextLangPair>& list) {
  std::string out;
  for (const TextLangPair& p : list) out += (out.empty() ? "" : "|") + p.mText + "@" + p.mLang;
  return out;
}

// Teaches the harness host to turn the confirmation records into named text fields. The host is a
// single instance shared by the tests, and SetUp calls this before each one, so the static flag
// keeps the copier from being added again.
void AddEucCopiers() {
  static bool added = false;
  if (added) return;
  added = true;
  zelhost::HarnessHost::Instance().AddCopier([](ImsData& record, HostRecord& out) {
    // The fields of the common base are read first, then those of the concrete record. A test can
    // thus ask for "id" or "remote" whichever document it sent, while "pin" or "timeout" exist for
    // their own type alone.
    if (auto* r = dynamic_cast<EucrNotiBase*>(&record)) {
      out.fields["id"] = r->mId;
      out.fields["subjects"] = Pairs(r->mSubjects);
      out.fields["texts"] = Pairs(r->mTexts);
      out.fields["remote"] = r->mRemoteUri;
      out.fields["time"] = std::to_string(r->mReceivedTime);
      if (auto* p = dynamic_cast<NotifyEucrPersistentReceived*>(r)) {
        out.fields["pin"] = std::to_string(p->mPin);
        out.fields["external"] = std::to_string(p->mExternalEucr);
        out.fields["accept"] = Pairs(p->mAcceptButtons);
        out.fields["reject"] = Pairs(p->mRejectButtons);
      }
      if (auto* v = dynamic_cast<NotifyEucrVolatileReceived*>(r)) out.fields["timeout"] = std::to_string(v->mTimeout);
      if (auto* a = dynamic_cast<NotifyEucrAckReceived*>(r)) out.fields["status"] = std::to_string(a->mStatus);
      if (auto* n = dynamic_cast<NotifyEucNotificationReceived*>(r)) out.fields["ok"] = Pairs(n->mOkButtons);
      return true;
    }
    // The system request is tested by itself because it has a type and data where the others have
    // lists of texts.
    if (auto* s = dynamic_cast<NotifyEucrSystemReceived*>(&record)) {
      out.fields["id"] = s->mId;
      out.fields["remote"] = s->mRemoteUri;
      out.fields["time"] = std::to_string(s->mReceivedTime);
      out.fields["type"] = s->mType;
      out.fields["data"] = s->mData;
      return true;
    }
    if (auto* g = dynamic_cast<EucrGeneralResponse*>(&record)) {
      out.fields["id"] = g->mId;
      out.fields["remote"] = g->mRemoteUri;
      out.fields["result"] = std::to_string(g->mResult);
      return true;
    }
    // False tells that the record is none of these and that nothing was copied.
    return false;
  });
}

// Written without "application/", which Request adds to a subtype that has no slash.
const char* const kConfirmation = "end-user-confirmation-request+xml";

class EucManagerTest : public ShareFixture {
 protected:
  void SetUp() override {
    ShareFixture::SetUp();
    AddEucCopiers();
    // Fixes the wall clock so that the time in a record can be compared exactly. It is set in
    // seconds and reported in milliseconds, hence 1700000000000 in the checks.
    platform::clock::SetTestWallClockSeconds(1700000000);
  }
  void TearDown() override {
    // Server setting, clock and pending answers are reset while the manager still exists, so this
    // must stay ahead of ShareFixture::TearDown.
    SetServer("");
    platform::clock::ClearTestWallClock();
    OnScheduler([&] { Euc()->OnDeregistered(); });
    ShareFixture::TearDown();
  }
  EucManager* Euc() { return Root()->GetEUCManager(); }
  void SetServer(const std::string& id) {
    // Written on the scheduler, where the manager's events are handled too. An empty string stands
    // for no configured server.
    OnScheduler([&] { Root()->GetConfigManager()->GetGlobalConfig()->mRcsConfig.mEndUserConfReqId = id; });
  }
  // Builds a received MESSAGE. An empty subtype leaves out the Content-Type line, and one with a
  // slash is used as it stands, which the multipart row needs. Lines in extra must end with a line
  // feed. The name hides the fixture's Request within this class.
  static std::string Request(const std::string& callId, const std::string& subtype,
                             const std::string& body, const std::string& extra = "") {
    // The body is converted before it is measured, because Content-Length has to count the added
    // carriage returns. It is appended outside the second Crlf call, so its length no longer
    // changes.
    const std::string b = Crlf(body);
    return Crlf("MESSAGE sip:sharer@127.0.0.1 SIP/2.0\n"
                "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-" + callId + "\n"
                "Max-Forwards: 70\n"
                "From: <sip:eucr@ims.example.net;transport=udp>;tag=srv1\n"
                "To: <sip:sharer@ims.example.net>\n"
                "Call-ID: " + callId + "\n"
                "CSeq: 1 MESSAGE\n" + extra +
                (subtype.empty() ? "" : "Content-Type: " + (subtype.find('/') == std::string::npos ? "application/" + subtype : subtype) + "\n") +
                "Content-Length: " + std::to_string(b.size()) + "\n\n") +
           b;
  }
  void FromNetwork(const std::string& text, const char* source = "127.0.0.1") {
    auto msg = sharetest::ParseSip(text);
    ASSERT_NE(msg, nullptr) << text;
    msg->setSource(resip::Tuple(resip::Data(source), 5060, resip::UDP));
    // Ownership leaves the unique_ptr here and is taken up again inside the lambda, which must
    // therefore run once.
    resip::SipMessage* raw = msg.release();
    OnScheduler([=] {
      SendEventMessage(CreateEventMessageUptr(
          Euc(), 100, std::make_unique<UniquePtrData<resip::SipMessage>>(std::unique_ptr<resip::SipMessage>(raw))));
    });
    Drain();
  }
  std::vector<std::string> SentResponses() {
    std::vector<std::string> out;
    for (const std::string& text : Sent())
      if (text.rfind("SIP/2.0 ", 0) == 0) out.push_back(text);
    return out;
  }
  int AnsweredCode() {
    auto sent = SentResponses();
    // More than one response gives -1, so a request answered twice cannot pass for one answered
    // properly. 0 means that none was sent.
    if (sent.size() != 1) return sent.empty() ? 0 : -1;
    return std::stoi(sent[0].substr(8, 3));
  }
  std::vector<HostRecord> EucNotes() {
    std::vector<HostRecord> out;
    // The five identifiers cover the records expected in DocumentsPerTypeAndShape. The result is
    // ordered by identifier and not by arrival, which does not matter as long as a test expects at
    // most one.
    for (int id = 10030; id <= 10034; ++id)
      for (const HostRecord& r : NotificationsOf(id)) out.push_back(r);
    return out;
  }
  // Sends the user's answer and returns its transaction number without waiting for the result,
  // since that depends on responses the test has yet to feed in.
  unsigned int Answer540(int handle, const std::string& id, const std::string& target) {
    unsigned int trans = 0;
    // The qualification is needed because the static Request above hides the fixture's function of
    // that name.
    ShareFixture::Request(Euc(), EucManager::EVENT_SEND_RESPONSE,
                          new EucResponseData(RequestId::REQUEST_EUCR_SEND_RESPONSE, handle, 0, id, "1234", target),
                          &trans);
    return trans;
  }
};

TEST_F(EucManagerTest, SendersPerConfiguredServer) {
  const std::string doc = "<EndUserNotification id=\"n1\"><Subject>Hi</Subject></EndUserNotification>";
  struct Row {
    const char* name;
    std::string server;
    std::string pai;  // "" for none
    const char* source;
    int code;  // 0 for no answer
    bool notified;
  };
  const Row rows[] = {
      {"no server configured, no identity", "", "", "127.0.0.1", 200, true},
      {"server configured, no identity", "sip:eucr@ims.example.net", "", "127.0.0.1", 403, false},
      {"server matches", "sip:eucr@ims.example.net", "sip:eucr@ims.example.net", "127.0.0.1", 200, true},
      {"server differs in case", "sip:eucr@ims.example.net", "sip:EUCR@ims.example.net", "127.0.0.1", 403, false},
      {"no user agent, no server", "", "", "192.0.2.9", 0, false},
      {"no user agent, matching server", "sip:eucr@ims.example.net", "sip:eucr@ims.example.net", "192.0.2.9", 0, false},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetServer(row.server);
    host.Clear();
    ForgetSent();
    const std::string extra = row.pai.empty() ? "" : "P-Asserted-Identity: <" + row.pai + ">\n";
    // A new Call-ID and branch for each row keep the requests from looking like repeats of one
    // another.
    FromNetwork(Request("snd-" + std::to_string(++n), "end-user-notification-request+xml", doc, extra), row.source);
    EXPECT_EQ(AnsweredCode(), row.code);
    EXPECT_EQ(EucNotes().size(), row.notified ? 1u : 0u);
  }
}

TEST_F(EucManagerTest, DocumentsPerTypeAndShape) {
  // Sets the value behind the default timeout: 64 times 500 ms is 32 s, which the row with timeout
  // "abc" expects.
  OnScheduler([&] { Profile()->mTimer1 = 500; });
  struct Row {
    const char* name;
    std::string subtype;
    std::string body;
    int code;
    int record;  // 0 for none
    // Lists just the fields a row cares about; others in the record are not compared.
    std::map<std::string, std::string> fields;
  };
  // The confirmation is in the second part, after a text part that has to be skipped. The boundary
  // b1 must agree with the one in the row's content type.
  const std::string multipart =
      "--b1\nContent-Type: text/plain\n\nignored\n--b1\nContent-Type: application/end-user-confirmation-request+xml\n\n"
      "<EndUserConfirmationRequest id=\"m1\" type=\"Persistent\"><Text>From a part</Text></EndUserConfirmationRequest>\n--b1--\n";
  // Attribute values are compared with their case: " true" with a leading blank sets the pin to 1,
  // while "TRUE" leaves pin and external at 0. In the same way the type "volatile" is refused with
  // 400 where "Volatile" is accepted.
  const Row rows[] = {
      {"notification", "end-user-notification-request+xml",
       "<EndUserNotification id=\"n1\"><Subject lang=\"en\">Hello</Subject><Subject lang=\"de\">Hallo</Subject>"
       "<Text>Body</Text><ButtonOK>OK</ButtonOK></EndUserNotification>",
       200, 10033, {{"id", "n1"}, {"subjects", "Hello@en|Hallo@de"}, {"texts", "Body@"}, {"ok", "OK@"}}},
      {"persistent, pin true", kConfirmation,
       "<EndUserConfirmationRequest id=\"c1\" type=\"Persistent\" pin=\" true\" externalEUCR=\"TRUE\">"
       "<Subject>S</Subject><ButtonAccept lang=\"en\">Yes</ButtonAccept><ButtonReject>No</ButtonReject>"
       "</EndUserConfirmationRequest>",
       200, 10030, {{"id", "c1"}, {"pin", "1"}, {"external", "0"}, {"accept", "Yes@en"}, {"reject", "No@"}}},
      {"volatile, timeout 15", kConfirmation,
       "<EndUserConfirmationRequest id=\"c2\" type=\"Volatile\" timeout=\"15\" pin=\"TRUE\"/>", 200, 10031,
       {{"timeout", "15"}, {"pin", "0"}}},
      {"volatile, timeout not a number", kConfirmation,
       "<EndUserConfirmationRequest id=\"c3\" type=\"Volatile\" timeout=\"abc\"/>", 200, 10031, {{"timeout", "32"}}},
      {"confirmation type in lower case", kConfirmation,
       "<EndUserConfirmationRequest id=\"c4\" type=\"volatile\"/>", 400, 0, {}},
      {"confirmation without type", kConfirmation, "<EndUserConfirmationRequest id=\"c5\"/>", 400, 0, {}},
      {"system request", "system-request+xml", "<SystemRequest id=\"s1\" type=\"revoke\" data=\"c1\"/>", 200,
       10034, {{"id", "s1"}, {"type", "revoke"}, {"data", "c1"}}},
      {"acknowledgement", "end-user-confirmation-ack+xml",
       "<EndUserConfirmationAck id=\"a1\" status=\"7\"><Text lang=\"fr\">Merci</Text></EndUserConfirmationAck>",
       200, 10032, {{"id", "a1"}, {"status", "7"}, {"texts", "Merci@fr"}}},
      {"acknowledgement without status", "end-user-confirmation-ack+xml",
       "<EndUserConfirmationAck id=\"a2\"/>", 200, 10032, {{"status", "0"}}},
      {"part of a multipart body", "multipart/mixed;boundary=b1", multipart, 200, 10030,
       {{"id", "m1"}, {"texts", "From a part@"}}},
      {"malformed document", "end-user-notification-request+xml", "<EndUserNotification id=\"x\">", 400, 0, {}},
      {"unknown content type", "vnd.example+xml", "<x/>", 415, 0, {}},
      {"no content type", "", "", 400, 0, {}},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    host.Clear();
    ForgetSent();
    FromNetwork(Request("doc-" + std::to_string(++n), row.subtype, row.body));
    EXPECT_EQ(AnsweredCode(), row.code);
    auto notes = EucNotes();
    ASSERT_EQ(notes.size(), row.record ? 1u : 0u);
    // A 415 has to name the types that are supported, so that the sender can choose another.
    if (row.code == 415) {
      EXPECT_NE(SentResponses()[0].find("Accept: application/end-user-notification-request+xml"), std::string::npos)
          << SentResponses()[0];
    }
    // Rows without a record end here, since the list is empty and has no first element to look at.
    if (!row.record) continue;
    EXPECT_EQ(notes[0].id, row.record);
    // The From header of the request carries ";transport=udp", which must not appear in the
    // address given to the host.
    EXPECT_EQ(notes[0].Text("remote"), "sip:eucr@ims.example.net");
    EXPECT_EQ(notes[0].Text("time"), "1700000000000");
    for (const auto& f : row.fields) EXPECT_EQ(notes[0].Text(f.first), f.second) << f.first;
  }
}

// A timeout or status an int cannot hold reads as none, as one that is no number does: the
// volatile request's timeout falls back to 64 * T1, the status to 0. Wrapped, 2^32 + 15
// became a 15 s timeout and 2^63 a timeout of -1.
TEST_F(EucManagerTest, NumbersBeyondAnIntReadAsNone) {
  // One value is tried in two places, as the timeout of a volatile request and as the status of an
  // acknowledgement, because what counts as "none" differs between them.
  struct Row {
    const char* value;
    const char* timeout;
    const char* status;
  };
  // The limits of a 32-bit int pass unchanged, and the values one beyond them on either side fall
  // back. The last row shows what the reading tolerates: a leading blank, a plus sign and trailing
  // text, so " +15 s" is 15.
  const Row rows[] = {
      {"2147483648", "32", "0"},
      {"4294967311", "32", "0"},
      {"9223372036854775808", "32", "0"},
      {"99999999999999999999999999999", "32", "0"},
      {"-2147483649", "32", "0"},
      {"2147483647", "2147483647", "2147483647"},
      {"-2147483648", "-2147483648", "-2147483648"},
      {" +15 s", "15", "15"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    host.Clear();
    ForgetSent();
    // The counter goes up twice for each row, so the first row uses num-1 and num-2 and the two
    // requests differ in Call-ID and branch.
    FromNetwork(Request("num-" + std::to_string(++n), kConfirmation,
                        std::string("<EndUserConfirmationRequest id=\"v1\" type=\"Volatile\" timeout=\"") +
                            row.value + "\"/>"));
    EXPECT_EQ(AnsweredCode(), 200);
    auto notes = EucNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].Text("timeout"), row.timeout);
    // The volatile record has to be cleared before the acknowledgement is sent, because EucNotes
    // gathers both kinds and the check below expects one.
    host.Clear();
    ForgetSent();
    FromNetwork(Request("num-" + std::to_string(++n), "end-user-confirmation-ack+xml",
                        std::string("<EndUserConfirmationAck id=\"a1\" status=\"") + row.value +
                            "\"/>"));
    EXPECT_EQ(AnsweredCode(), 200);
    notes = EucNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].Text("status"), row.status);
  }
}

TEST_F(EucManagerTest, TheUsersAnswerEndsWithItsFinalResponseOrDeregistration) {
  struct Row {
    const char* name;
    // All but the last are provisional and must leave the request open; the last one must end it.
    // The list may not be empty.
    std::vector<int> responses;
    // Of the final responses listed, 200 alone gives 0; 202 gives 2 just as 403 and 408 do. The
    // value 1 is for de-registration, checked at the end.
    int result;
  };
  const Row rows[] = {
      {"200 after 100", {100, 200}, 0},
      {"202", {202}, 2},
      {"403", {403}, 2},
      {"timed out", {408}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ForgetSent();
    const unsigned int trans = Answer540(sHandle, "conf-1", "sip:eucr@ims.example.net");
    const std::string sent = LastSent("MESSAGE ");
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(sent.find("end-user-confirmation-response+xml"), std::string::npos);
    EXPECT_NE(sent.find("conf-1"), std::string::npos);
    EXPECT_NE(sent.find("accept"), std::string::npos);
    // For {100, 200} the loop feeds in the 100 and expects no answer yet; the 200 follows after
    // it.
    for (size_t i = 0; i + 1 < row.responses.size(); ++i) {
      FromNetwork(sharetest::ResponseTo(sent, row.responses[i]));
      EXPECT_EQ(AnswersOf(trans), 0u);
    }
    FromNetwork(sharetest::ResponseTo(sent, row.responses.back()));
    auto answer = Answer(trans);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Int("result"), row.result);
    EXPECT_EQ(answer->Text("id"), "conf-1");
    EXPECT_EQ(answer->Text("remote"), "sip:eucr@ims.example.net");
    // A late 200 for the finished request must not produce a second answer for the host.
    FromNetwork(sharetest::ResponseTo(sent, 200));
    EXPECT_EQ(AnswersOf(trans), 1u);
  }
  // Without a profile for the handle the answer fails at once.
  const unsigned int none = Answer540(999, "conf-x", "sip:eucr@ims.example.net");
  // No response is fed in here, so the failure has to come from the manager itself.
  auto refused = Answer(none);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Int("result"), 2);
  // Two answers pending at de-registration are both ended.
  const unsigned int a = Answer540(sHandle, "conf-a", "sip:one@ims.example.net");
  const unsigned int b = Answer540(sHandle, "conf-b", "sip:two@ims.example.net");
  size_t pending = 0;
  OnScheduler([&] { pending = Euc()->PendingCount(); });
  // Exactly two also shows that the finished rows above and the refused answer left nothing
  // pending.
  EXPECT_EQ(pending, 2u);
  OnScheduler([&] { SendEventMessage(CreateEventMessage(Euc(), EucManager::EVENT_DEREGISTERED)); });
  Drain();
  // Each transaction is paired with its own target, so results handed to the wrong request would
  // be noticed.
  for (auto [trans, target] : {std::pair<unsigned, const char*>{a, "sip:one@ims.example.net"}, {b, "sip:two@ims.example.net"}}) {
    auto answer = Answer(trans);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Int("result"), 1);
    EXPECT_EQ(answer->Text("remote"), target);
    EXPECT_EQ(AnswersOf(trans), 1u);
  }
}

}  // namespace
