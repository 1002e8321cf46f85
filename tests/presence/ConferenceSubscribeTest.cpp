// The conference subscription of a call sent inside the call's own dialog: its numbering is
// the call dialog's, and the call session hears every outcome.
#include "call/CallDialog.h"
#include "call/CallSession.h"
#include "tests/presence/SubscribeFixture.h"

namespace subtest {
namespace {

// Fixture for a subscription that lives inside an existing call dialog. Start sets up the dialog,
// the call and the session and posts the first subscription. Tests then answer requests or deliver
// NOTIFYs, and read what the call was told from call->heard (events) and call->infos (parsed
// documents). Both are queues, so an event left unread is what the next Pop returns.
class ConferenceSubscribeTest : public SubscribeTest {
 protected:
  void Start(unsigned mno) {
    ASSERT_GT(CreateUa(mno), 0);
    resip::CallID callId;
    callId.value() = "conf-call-1@10.2.2.2";
    dialog.SetCallId(callId);
    dialog.SetLocalTag(resip::Data("ue-tag"));
    dialog.SetRemoteTag(resip::Data("focus-tag"));
    // The call has already used number 5, so the first SUBSCRIBE must carry 6.
    dialog.SetLocalCSeq(5);
    dialog.SetLocalNameAddr(resip::NameAddr(resip::Data(Profile()->mImpu)));
    dialog.SetRemoteNameAddr(resip::NameAddr(resip::Data("sip:conf@ims.example.net")));
    BaseDialog::NameAddrs contacts;
    contacts.push_back(resip::NameAddr(resip::Data("<sip:focus@10.2.2.2:5060>;isfocus")));
    dialog.SetRemoteContact(contacts);
    OnScheduler([&] {
      // The call comes first because the session's constructor takes it. Both must be registered
      // with the scheduler before the subscription event is posted below.
      call = new RecordingCall(Root());
      GetEventScheduler()->AddHandler(call);
      mOwners.push_back(call);
      mSession = new SubscribeSession(mHandle, RegiManager(), Root(), static_cast<CallSession*>(call),
                                      SubscribeSession::TYPE_CALL_CONFERENCE);
      GetEventScheduler()->AddHandler(mSession);
      mSessions.push_back(mSession);
    });
    // Kept in a member because the event carries only a raw pointer to it, and because a test may
    // post the same data again after a failure.
    data = std::make_unique<ConfSubscribeData>(&dialog, resip::NameAddr(resip::Data("sip:conf@ims.example.net")),
                                               true, "stale", static_cast<CALL_DIRECTION>(0));
    Post(SubscribeSession::EVENT_TRY_SUBSCRIPTION, nullptr, data.get());
  }
  // A CSeq value reads like "6 SUBSCRIBE"; stoi takes the leading number and stops at the space.
  // It throws if the header does not start with a number, which fails the test.
  int CSeqOf(const std::string& text) { return std::stoi(HeaderOf(text, "CSeq")); }

  // The subscription of a carrier's user agent, accepted and heard by the call.
  void Subscribed(unsigned mno = 1) {
    Start(mno);
    Answer(200, "OK");
    // Takes the acceptance off the queue so that it is not mistaken for a later event. A failed
    // ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as
    // well.
    ASSERT_TRUE(call->heard.Pop());
  }
  // The conference document in an active NOTIFY, and what the call was given of it.
  auto InfoOf(const std::string& document) {
    Deliver(Notify("conference", "active", "application/conference-info+xml", document));
    // The result is empty if no document reached the call, so callers check it before reading
    // fields.
    return call->infos.Pop();
  }

  // Declared before data, which is given its address, so that it is destroyed after data.
  CallDialog dialog;
  RecordingCall* call = nullptr;
  std::unique_ptr<ConfSubscribeData> data;
};

TEST_F(ConferenceSubscribeTest, InDialogSubscriptionSharesTheCallsNumberingAndReportsToTheCall) {
  Start(1);
  auto sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(HeaderOf(sent[0], "Call-ID"), "conf-call-1@10.2.2.2");
  EXPECT_EQ(CSeqOf(sent[0]), 6);
  EXPECT_TRUE(data->mStr.empty()) << "the originating URI is only for operator 2";

  Answer(200, "OK", "Contact: <sip:focus@10.2.2.2:5060>;isfocus\nExpires: 3600\n");
  auto established = call->heard.Pop();
  ASSERT_TRUE(established);
  EXPECT_EQ(established->what, CallSession::EVENT_CONF_SUBSCRIBED);
  // The argument matters as much as the event: a subscription ended by the network is reported
  // with the same event and 2 instead of 1.
  EXPECT_EQ(established->arg, 1);

  // The refresh and the removal take the call dialog's next numbers.
  Post(SubscribeSession::EVENT_TRY_RESUBSCRIPTION);
  sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(CSeqOf(sent[0]), 7);
  Answer(200, "OK", "Expires: 3600\n");
  // Takes what the call heard about the refresh, so that the next Pop gives the outcome of the
  // removal.
  call->heard.Pop();
  Post(SubscribeSession::EVENT_CONF_TRY_DESUBSCRIPTION);
  sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(CSeqOf(sent[0]), 8);
  EXPECT_EQ(HeaderOf(sent[0], "Expires"), "0");
  // The call hears of the removal before any answer to it has been delivered, which is why the
  // session is still disconnecting here.
  auto unsubscribed = call->heard.Pop();
  ASSERT_TRUE(unsubscribed);
  EXPECT_EQ(unsubscribed->what, CallSession::EVENT_CONF_UNSUBSCRIBED);
  EXPECT_EQ(StateKey(), SubscribeSession::STATE_DISCONNECTING);
  uint32_t callCSeq = 0;
  // The dialog is read on the scheduler, where the session uses it. Requests 6, 7 and 8 must have
  // been counted in the call's own dialog; otherwise the call's next request would reuse a number.
  OnScheduler([&] { callCSeq = dialog.GetLocalCSeq(); });
  EXPECT_EQ(callCSeq, 8u);
}

TEST_F(ConferenceSubscribeTest, FailureAndTerminationReachTheCall) {
  Start(1);
  TakeSent();
  Answer(488, "Not Acceptable Here");
  auto failed = call->heard.Pop();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->what, CallSession::EVENT_CONF_SUBSCRIPTION_FAILED);
  // The argument of a failure is the SIP status code itself.
  EXPECT_EQ(failed->arg, 488);
  // Back in the initial state, the same session can subscribe again, as the next step does with
  // the same data.
  EXPECT_EQ(StateKey(), SubscribeSession::STATE_INITIAL);

  Post(SubscribeSession::EVENT_TRY_SUBSCRIPTION, nullptr, data.get());
  Answer(200, "OK");
  // Removes the event of the second acceptance, so the next one read is the termination.
  call->heard.Pop();
  TakeSent();
  Deliver(Notify("conference", "terminated;reason=noresource", "application/conference-info+xml",
                 "<conference-info/>"));
  auto terminated = call->heard.Pop();
  ASSERT_TRUE(terminated);
  EXPECT_EQ(terminated->what, CallSession::EVENT_CONF_SUBSCRIBED);
  EXPECT_EQ(terminated->arg, 2);
  // Even the NOTIFY that ends the subscription gets its answer, and exactly one.
  EXPECT_EQ(Answers(), std::vector<int>{200});
}

// Inside the call's dialog every request of the dialog reaches the subscription too: it
// answers only the conference package's NOTIFYs and leaves the rest (a REFER's progress, a
// NOTIFY without a package, a BYE) to the call, in every state, so no request is answered
// twice.
TEST_F(ConferenceSubscribeTest, InDialogSubscriptionAnswersOnlyConferenceNotifies) {
  Start(1);
  TakeSent();
  struct Row {
    const char* event;
    std::vector<int> answers;
  };
  // An empty list means that the subscription sends no answer at all. The last row shows that a
  // parameter after the package name does not make the REFER's NOTIFY its own.
  const Row rows[] = {{"refer", {}}, {"", {}}, {"conference", {200}}, {"refer;id=6", {}}};
  // The connecting pass must come first, because answering the SUBSCRIBE moves the session on for
  // good. It also covers a NOTIFY that overtakes the 200 to the SUBSCRIBE.
  for (bool connected : {false, true}) {
    if (connected) {
      Answer(200, "OK", "Contact: <sip:focus@10.2.2.2:5060>;isfocus\nExpires: 3600\n");
      call->heard.Pop();
      TakeSent();
    }
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.event) + (connected ? " connected" : " connecting"));
      const bool conference = std::string(row.event) == "conference";
      Deliver(Notify(row.event, "active",
                     conference ? "application/conference-info+xml" : "message/sipfrag",
                     conference ? "<conference-info state=\"full\" version=\"1\"/>"
                                : "SIP/2.0 200 OK"));
      EXPECT_EQ(Answers(), row.answers);
    }
  }
  std::string bye = Notify("", "", "", "");
  // Turns a NOTIFY into a BYE in two places, since SIP requires the method in the request line and
  // in CSeq to agree. The first replace covers the text up to the first space; the second finds
  // the method at the end of the CSeq line and replaces its six letters, keeping the newline.
  bye.replace(0, bye.find(" "), "BYE");
  bye.replace(bye.find("NOTIFY\n"), 6, "BYE");
  Deliver(bye);
  EXPECT_TRUE(Answers().empty());
  // The BYE must not move the subscription's state either; ending the dialog is left to the call.
  EXPECT_EQ(StateKey(), SubscribeSession::STATE_CONNECTED);
}

// ---- the conference-info reader of a call conference ----

const char* const kFullConference = R"(<?xml version="1.0" encoding="UTF-8"?>
<conference-info xmlns="urn:ietf:params:xml:ns:conference-info"
    entity="sip:conf-1@conf.example.net" state="full" version="7">
  <conference-description>
    <display-text>Team call</display-text>
    <subject>Budget</subject>
    <free-text>Bring numbers</free-text>
    <maximum-user-count>8</maximum-user-count>
    <conf-uris>
      <entry><uri>sip:conf-1@conf.example.net</uri><display-text>main</display-text>
        <purpose>participation</purpose><modified>never</modified></entry>
    </conf-uris>
    <service-uris>
      <entry><uri>http://a.example.net</uri><purpose>web-page</purpose></entry>
      <entry><uri>http://b.example.net</uri><purpose>recording</purpose></entry>
      <entry><uri>http://c.example.net</uri><purpose>event</purpose></entry>
    </service-uris>
  </conference-description>
  <conference-state><user-count>5</user-count><active>1</active><locked>true</locked></conference-state>
  <users>
    <user entity="sip:alice@example.net" state="full">
      <display-text>Alice (old)</display-text>
    </user>
    <user entity="sip:bob@example.net" state="full">
      <display-text>Bob</display-text>
      <endpoint entity="sip:bob@10.0.0.2;legid=3;x=legid=12">
        <display-text>Bob's phone</display-text>
        <status>disconnected</status>
        <joining-method>dialed-in</joining-method>
        <joining-type>dial-out</joining-type>
        <disconnection-method>departed</disconnection-method>
        <disconnection-info><when>2026-12-28T08:00:00Z</when><reason>BYE</reason>
          <by>sip:bob@example.net</by></disconnection-info>
        <media id="1"><display-text>voice</display-text><type>audio</type><label>10</label>
          <src-id>432</src-id><status>sendrecv</status></media>
        <call-type>volte</call-type>
      </endpoint>
    </user>
    <user entity="sip:alice@example.net" state="partial">
      <display-text>Alice</display-text>
    </user>
  </users>
</conference-info>)";

TEST_F(ConferenceSubscribeTest, AFullDocumentReachesTheCallFieldByField) {
  Start(1);
  Answer(200, "OK", "Contact: <sip:focus@10.2.2.2:5060>;isfocus\nExpires: 3600\n");
  ASSERT_TRUE(call->heard.Pop());
  TakeSent();
  Deliver(Notify("conference", "active", "application/conference-info+xml", kFullConference));
  EXPECT_EQ(Answers(), std::vector<int>{200});
  auto info = call->infos.Pop();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->mName, "conference-info");
  EXPECT_EQ(info->mEntity, "sip:conf-1@conf.example.net");
  EXPECT_EQ(info->mState, "full");
  EXPECT_EQ(info->mVersion, 7);
  // mValid tells whether the element was in the document at all; a document without
  // conference-state leaves it false.
  EXPECT_TRUE(info->mConfState.mValid);
  EXPECT_EQ(info->mConfState.mUserCount, 5);
  EXPECT_TRUE(info->mConfState.mActive);
  EXPECT_FALSE(info->mConfState.mLocked) << "only \"1\" is true";
  const ConferenceDesc& desc = info->mConfDesc;
  EXPECT_TRUE(desc.mValid);
  EXPECT_EQ(desc.mDispText, "Team call");
  EXPECT_EQ(desc.mSubject, "Budget");
  EXPECT_EQ(desc.mFreeText, "Bring numbers");
  EXPECT_EQ(desc.mMaxUserCount, 8);
  ASSERT_EQ(desc.mServiceUris.size(), 3u);
  EXPECT_EQ(desc.mServiceUris[0].mUri, "http://c.example.net") << "reverse document order";
  EXPECT_EQ(desc.mServiceUris[1].mUri, "http://b.example.net");
  EXPECT_EQ(desc.mServiceUris[2].mUri, "http://a.example.net");
  // The purpose moves with its URI, so reversing the list keeps the two paired.
  EXPECT_EQ(desc.mServiceUris[2].mPurpose, "web-page");
  ASSERT_EQ(desc.mConfUris.size(), 1u);
  EXPECT_EQ(desc.mConfUris[0].mDispText, "main");
  EXPECT_EQ(desc.mConfUris[0].mPurpose, "participation");
  EXPECT_EQ(desc.mConfUris[0].mModified, "never");
  // Three user elements give two entries because the map is keyed by entity.
  ASSERT_EQ(info->mUsers.size(), 2u);
  const confUser& alice = info->mUsers.at("sip:alice@example.net");
  EXPECT_EQ(alice.mState, "partial") << "the later user of one entity replaces the earlier";
  EXPECT_EQ(alice.mDispText, "Alice");
  // Alice has no endpoint, and -1 stands for no leg id.
  EXPECT_EQ(alice.mEndpoint.mLegId, -1);
  const endpoint& bob = info->mUsers.at("sip:bob@example.net").mEndpoint;
  EXPECT_EQ(bob.mEntity, "sip:bob@10.0.0.2;legid=3;x=legid=12");
  EXPECT_EQ(bob.mLegId, 12) << "the number after the last legid=";
  // display-text appears in the user, its endpoint and the media, and status in the last two. Each
  // value must stay at its own level: "Bob", "Bob's phone" and "voice" are three different fields.
  EXPECT_EQ(bob.mDispText, "Bob's phone");
  EXPECT_EQ(bob.mStatus, "disconnected");
  // The joining-method next to it says dialed-in, so mixing up the two elements would show here.
  EXPECT_EQ(bob.mJoiningType, "dial-out");
  EXPECT_EQ(bob.mDisconnectionMethod, "departed");
  EXPECT_EQ(bob.mDisconnectionInfo.mWhen, "2026-12-28T08:00:00Z");
  EXPECT_EQ(bob.mDisconnectionInfo.mReason, "BYE");
  EXPECT_EQ(bob.mDisconnectionInfo.mBy, "sip:bob@example.net");
  EXPECT_EQ(bob.mMedia.mDispText, "voice");
  EXPECT_EQ(bob.mMedia.mType, "audio");
  EXPECT_EQ(bob.mMedia.mLabel, "10");
  EXPECT_EQ(bob.mMedia.mSrcId, "432");
  EXPECT_EQ(bob.mMedia.mStatus, "sendrecv");
  EXPECT_EQ(bob.mCallType, "volte");
  // The user's state="full" is not passed down to its endpoint, which has no state attribute of
  // its own.
  EXPECT_TRUE(bob.mState.empty());
  // The only when element belongs to disconnection-info and must not turn up in the joining info.
  EXPECT_TRUE(bob.mJoiningInfo.mWhen.empty());
}

// One document, many endpoints: how the leg id is read from each entity.
TEST_F(ConferenceSubscribeTest, LegIdIsTheNumberAfterTheLastLegidOrNone) {
  // The number must follow legid= directly, though a space and a sign are accepted, and reading
  // stops at the first other character: " -5;z" gives -5. No number, or one too large for an int,
  // gives -1.
  const std::vector<std::pair<std::string, int>> rows = {
      {"sip:a@x;legid=12", 12},       {"sip:a@x;legid=x12", -1},
      {"sip:a@x", -1},                {"sip:a@x;legid=1;y=legid=7", 7},
      {"sip:a@x;legid=99999999999", -1}, {"sip:a@x;legid= -5;z", -5},
      {"sip:a@x;legid=", -1},
  };
  std::string users;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Users are named u0, u1 and so on, so that a result can be matched to its row, whatever order
    // the map keeps.
    users += "<user entity=\"u" + std::to_string(i) + "\"><endpoint entity=\"" + rows[i].first +
             "\"/></user>";
  }
  ASSERT_NO_FATAL_FAILURE(Subscribed());
  auto info = InfoOf("<conference-info state=\"partial\" version=\"2\"><users>" + users +
                     "</users></conference-info>");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->mConfState.mUserCount, -1) << "a partial document keeps the count unknown";
  EXPECT_FALSE(info->mConfState.mValid);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(info->mUsers.at("u" + std::to_string(i)).mEndpoint.mLegId, rows[i].second)
        << rows[i].first;
  }
}

// The root's version as the call compares it: -1, no version, when the attribute is absent;
// one an int cannot hold reads as 0, as one that is no number, never wrapped into an older or
// newer one.
TEST_F(ConferenceSubscribeTest, VersionIsReadAndAnAbsentOneIsNone) {
  // The large values are chosen by what cutting them to 32 bits would give: 4294967308 is 2^32 +
  // 12 and would become 12, and -2147483649 would become 2147483647. 2147483647 is the largest
  // version that is kept.
  const std::vector<std::pair<std::string, int>> rows = {
      {"", -1},
      {" version=\"0\"", 0},
      {" version=\"12\"", 12},
      {" version=\"x\"", 0},
      {" version=\"2147483647\"", 2147483647},
      {" version=\"2147483648\"", 0},
      {" version=\"4294967308\"", 0},
      {" version=\"9223372036854775808\"", 0},
      {" version=\"123456789012345678901234567890\"", 0},
      {" version=\"-2147483649\"", 0}};
  ASSERT_NO_FATAL_FAILURE(Subscribed());
  // One subscription serves all rows. The version drops from 12 to 0 on the way and the document
  // still reaches the call, so the reader itself does not filter by version.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.first);
    auto info = InfoOf("<conference-info state=\"full\"" + row.first + "><users/></conference-info>");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mVersion, row.second);
  }
}

// A user count an int cannot hold reads as 0, as one that is no number.
TEST_F(ConferenceSubscribeTest, CountsBeyondAnIntReadAsNone) {
  // 4294967303 is 2^32 + 7 and would wrap to 7, a believable count. -4294967297 would wrap to -1,
  // which means unknown, whereas an unreadable count is 0.
  const std::vector<std::pair<std::string, int>> rows = {
      {"7", 7},          {"2147483648", 0},           {"4294967303", 0},
      {"abc", 0},        {"9223372036854775808", 0}, {"-4294967297", 0}};
  ASSERT_NO_FATAL_FAILURE(Subscribed());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.first);
    // The same text goes into both counts, so the maximum and the current number are held to one
    // rule.
    auto info = InfoOf("<conference-info state=\"full\" version=\"1\"><conference-description>"
                       "<maximum-user-count>" + row.first + "</maximum-user-count>"
                       "</conference-description><conference-state><user-count>" + row.first +
                       "</user-count></conference-state><users/></conference-info>");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mConfState.mUserCount, row.second);
    EXPECT_EQ(info->mConfDesc.mMaxUserCount, row.second);
  }
}

// One rule of the reader: the operator and NOTIFY body going in, the SIP answer and the record for
// the call coming out. Rows that post nothing fill userCount and active with 0 and false, which
// are not compared.
struct ConfRow {
  const char* name;
  unsigned mno;
  std::string body;
  bool contentLength;  // the NOTIFY carries a Content-Length header
  int answer;
  bool posted;
  int userCount;  // when posted
  bool active;
};

// googletest gives each row a new fixture object, which the table needs because the operator
// number is fixed when Start creates the user agent.
class ConfReaderTableTest : public ConferenceSubscribeTest,
                            public ::testing::WithParamInterface<ConfRow> {};

TEST_P(ConfReaderTableTest, AnswerAndRecord) {
  const ConfRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(Subscribed(row.mno));
  TakeSent();
  std::string notify = Notify("conference", "active", "application/conference-info+xml", row.body);
  if (!row.contentLength) {
    const size_t at = notify.find("Content-Length:");
    // Erases the header line together with its newline, hence the + 1. With the header at 100 and
    // the newline at 118, 19 characters go. Leaving the newline would make an empty line, which
    // ends the headers early.
    notify.erase(at, notify.find('\n', at) + 1 - at);
  }
  Deliver(notify);
  EXPECT_EQ(Answers(), std::vector<int>{row.answer});
  // A row that expects a record waits up to five seconds for it. The others use a zero timeout and
  // look only at what has come by then, so they do not slow the table down.
  auto info = call->infos.Pop(std::chrono::milliseconds(row.posted ? 5000 : 0));
  ASSERT_EQ(info.has_value(), row.posted);
  if (!info) return;
  EXPECT_EQ(info->mConfState.mUserCount, row.userCount);
  EXPECT_EQ(info->mConfState.mActive, row.active);
}

// Four elements but three entities, as "a" is listed twice. A count taken from the users must
// therefore give 3, not 4.
const char* const kThreeUsers =
    "<users><user entity=\"a\"/><user entity=\"b\"/><user entity=\"c\"/><user entity=\"a\"/></users>";

// Without a user count, only state="full" lets the listed users be counted, which gives 0 if there
// are none; otherwise the count stays -1. A bad body posts nothing, and the operator decides
// between 400 and 200. An empty body is answered 200 but posts nothing. A missing Content-Length
// matters for operator 5, which refuses a document that operator 1 accepts in the same form.
INSTANTIATE_TEST_SUITE_P(
    Rules, ConfReaderTableTest,
    ::testing::Values(
        ConfRow{"full without user count counts the users", 1,
                std::string("<conference-info state=\"full\">") + kThreeUsers + "</conference-info>",
                true, 200, true, 3, false},
        ConfRow{"partial without user count keeps it unknown", 1,
                std::string("<conference-info state=\"partial\">") + kThreeUsers +
                    "</conference-info>",
                true, 200, true, -1, false},
        ConfRow{"no state attribute is not full", 1,
                std::string("<conference-info>") + kThreeUsers + "</conference-info>", true, 200,
                true, -1, false},
        ConfRow{"active true is not active", 1,
                "<conference-info state=\"full\"><conference-state><active>true</active>"
                "</conference-state></conference-info>",
                true, 200, true, 0, false},
        ConfRow{"active 1 is active and user count read", 1,
                "<conference-info><conference-state><user-count>4</user-count><active>1</active>"
                "</conference-state></conference-info>",
                true, 200, true, 4, true},
        ConfRow{"empty body is answered", 1, "", true, 200, false, 0, false},
        ConfRow{"other root is refused", 1, "<dialog-info/>", true, 400, false, 0, false},
        ConfRow{"not xml is refused", 1, "conference-info", true, 400, false, 0, false},
        ConfRow{"operator 36 answers a bad body", 36, "<dialog-info/>", true, 200, false, 0, false},
        ConfRow{"operator 13 answers a bad body", 13, "not xml", true, 200, false, 0, false},
        ConfRow{"korean operator without content length", 5,
                "<conference-info state=\"full\"/>", false, 400, false, 0, false},
        ConfRow{"without content length elsewhere", 1, "<conference-info state=\"full\"/>", false,
                200, true, 0, false}),
    RowName());

}  // namespace
}  // namespace subtest
