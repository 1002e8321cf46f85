// Setting up a conference on the conference session: the host's request by session state and
// conference kind, the participant table and subscription switches it prepares, the INVITE to
// the factory sent (and re-sent in the same dialog), what the focus's answer starts per
// operator, the release of the subscription, and the focus test of an ordinary call.
#include <string>
#include <vector>

#include "presence/SubscribeSession.h"
#include "tests/call/ConfFixture.h"

namespace calltest {
namespace {

// Sends conference requests to one conference session (id 20) backed by three connected calls (7,
// 8 and 9), then compares the answer, the participant table, the messages sent and the log with
// what is expected. SetUp rebuilds the calls for each test; the table-driven tests reuse those
// sessions from row to row, so a row first resets the conference and clears earlier output.
// Requests either go through Result, which returns the host's answer, or call the session's own
// methods directly to reach a later stage. Session state is set and read inside OnScheduler, and
// Drain lets queued events finish before their effects are checked.
constexpr int kConfReport = 10006;
constexpr int kCallStatus = 10004;
const char* kFactory = "sip:conf-factory@ims.example.net";

class ConfSetupTest : public ConfFixture {
 protected:
  void SetUp() override {
    ConfFixture::SetUp();
    OnScheduler([this] {
      ImsUserProfile* p = Profile(mHandle);
      // Without a P-CSCF, a local address and a preferred identity on the profile, requests cannot
      // be sent and the tests that count INVITEs or REFERs would see none.
      p->mPcscfAddrList = {"127.0.0.1"};
      p->mLocalIpAddr = "127.0.0.1";
      p->mPrefId = p->mImpu;
      for (int id : {7, 8, 9}) {
        Session(id)->SetProfileHandle(mHandle);
        Session(id)->mSessionUri = "sip:+1555010" + std::to_string(id) + "@peer.example.net";
        Session(id)->mSessionDialog =
            MakeDialog("call-" + std::to_string(id) + "@10.0.0.9", "sip:me@ims.example.net",
                       "local" + std::to_string(id),
                       "sip:+1555010" + std::to_string(id) + "@peer.example.net", "remote")
                .release();
        Session(id)->mState = CONNECTED;
      }
    });
    // Whatever the preparation sent or reported is dropped, so a test's counts start from zero.
    ForgetSent();
    host.Clear();
  }

  // Builds a set-up request for the factory; confType 0 is a merge of the calls in ids, 1 a list
  // of the addresses in uris. The record goes raw to Result, and a test does not touch it
  // afterwards.
  ConfCallSetupData* Setup(int confType, std::vector<int> ids, std::vector<std::string> uris,
                           const std::string& policy = "") {
    return new ConfCallSetupData(209, mHandle, kFactory, 1, confType, policy, "", "", "", "", "",
                                 std::move(ids), std::move(uris), {});
  }
  // Gives 0 for an accepted request and 1 for a failed one; -1 means no answer came at all, so a
  // lost answer cannot pass for either.
  int Result(ImsData* record) {
    auto answer = Ask(record);
    return answer ? answer->Int("result") : -1;
  }
  std::vector<std::string> Table() {
    std::vector<std::string> rows;
    OnScheduler([&] {
      for (const auto& entry : Conf()->mConfParticipants) rows.push_back(Row(entry.second));
    });
    return rows;
  }
  // Compares the whole start line, so an INVITE to another target is not counted and neither is a
  // response.
  int Invites() {
    int n = 0;
    for (const std::string& line : SentStartLines())
      if (line == std::string("INVITE ") + kFactory + " SIP/2.0") ++n;
    return n;
  }
  // Keeps only reports about session 20, since the ordinary calls may report their own status.
  std::vector<int> Statuses() {
    std::vector<int> out;
    for (auto& n : NotificationsOf(kCallStatus))
      if (n.Int("session") == 20) out.push_back(n.Int("status"));
    return out;
  }
};

// Every row must be accepted with exactly one INVITE, even a merge that names no call and a
// session still marked connected from an earlier conference. The kind decides which input fills
// the table: a list uses the addresses, a merge the calls, and type 5 neither, although its row
// supplies both.
TEST_F(ConfSetupTest, SetupByStateAndKind) {
  struct Row {
    const char* name;
    CALL_SESSION_STATE state;
    int confType;
    std::vector<int> ids;
    std::vector<std::string> uris;
    std::vector<std::string> table;
    const char* log;
  };
  const std::vector<Row> rows = {
      {"list of three", IDLE, 1, {}, {"sip:a@x.net", "sip:b@x.net", "tel:+15550199"},
       {"0|sip:a@x.net|1|-1|-1|-1|", "1|sip:b@x.net|1|-1|-1|-1|", "2|tel:+15550199|1|-1|-1|-1|"},
       "confType: CONF_TYPE_ADHOC_LIST"},
      {"merge of two", IDLE, 0, {7, 8}, {},
       {"0|sip:+15550107@peer.example.net|1|7|-1|-1|",
        "1|sip:+15550108@peer.example.net|1|8|-1|-1|"},
       "confType: CONF_TYPE_ADHOC_MERGE"},
      {"merge of none", IDLE, 0, {}, {}, {}, "confType: CONF_TYPE_ADHOC_MERGE"},
      {"predefined", IDLE, 5, {7}, {"sip:a@x.net"}, {}, "confType: CONF_TYPE_PREDEF"},
      {"leftover", CONNECTED, 1, {}, {"sip:a@x.net"}, {"0|sip:a@x.net|1|-1|-1|-1|"},
       "previous conference didn't end gracefully; CONNECTED"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OnScheduler([&] {
      Conf()->Reset();
      // Set after Reset, which leaves the session idle and would wipe out the row's state.
      Conf()->mState = row.state;
    });
    ForgetSent();
    host.Clear();
    platform::logring::Clear();
    EXPECT_EQ(Result(Setup(row.confType, row.ids, row.uris)), 0);
    EXPECT_EQ(Table(), row.table);
    EXPECT_EQ(Invites(), 1);
    // Comparing whole vectors also proves that the host was told once, not merely that status 2
    // was among the reports.
    EXPECT_EQ(Statuses(), std::vector<int>{2});
    EXPECT_TRUE(Logged(row.log));
    OnScheduler([&] {
      EXPECT_EQ(Conf()->GetState(), WAIT_UAC_SESSION);
      EXPECT_EQ(Conf()->mConfType, row.confType);
      // Sending the INVITE does not complete the set-up; the flag has to stay false while the
      // focus has not answered.
      EXPECT_FALSE(Conf()->mConfInitDone);
    });
  }
  // Checked once after all rows: a single request whose pool slot was not given back would leave
  // the count above zero.
  EXPECT_EQ(PoolInUse(), 0);
}

// A merge naming a call that is not there, or one without a peer: the request fails, nothing
// is sent, the session is idle again, and the calls already told that they join hear that the
// conference is not coming.
TEST_F(ConfSetupTest, FailingMergeUndoesTheEarlierCalls) {
  struct Row {
    const char* name;
    std::vector<int> ids;
    // May be left empty; an empty function tests false and is skipped.
    std::function<void()> prepare;
    const char* log;
  };
  // Call 7 comes first in both rows, so it has already been told that it joins when the second id
  // fails. With the ids the other way round there would be nothing to undo.
  const std::vector<Row> rows = {
      {"unknown call", {7, 12}, {}, "cannot find session: 12"},
      {"no peer", {7, 8}, [this] { Session(8)->mSessionUri.clear(); }, "Session Uri was wrong: 8"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OnScheduler([&] {
      Conf()->Reset();
      // Starts from a value that is neither INITIATED nor NOT_INITIATED, so the final check shows
      // that the call really was told of the failure.
      Session(7)->SetConfParticipantAddStatus(SUCCESS);
      // The "no peer" row clears the address of call 8 and nothing puts it back within the test,
      // so a row that needs call 8 has to come before it.
      if (row.prepare) row.prepare();
    });
    ForgetSent();
    platform::logring::Clear();
    EXPECT_EQ(Result(Setup(0, row.ids, {})), 1);
    // The answer can arrive before call 7 has handled the message that takes its joining back;
    // draining first keeps the checks below from running too early.
    ASSERT_TRUE(Drain());
    EXPECT_TRUE(Logged(row.log));
    EXPECT_TRUE(Logged("setup failed"));
    EXPECT_TRUE(Logged("add: INITIATED"));
    EXPECT_EQ(Invites(), 0);
    EXPECT_TRUE(Table().empty());
    OnScheduler([&] {
      EXPECT_EQ(Conf()->GetState(), IDLE);
      EXPECT_EQ(Session(7)->GetParticipantToConfStatus(), NOT_INITIATED);
    });
  }
  EXPECT_EQ(PoolInUse(), 0);
}

// Without a user profile the request is answered (its pool slot comes back) and the session
// stays idle.
TEST_F(ConfSetupTest, SetupWithoutProfileFailsAndStaysIdle) {
  OnScheduler([&] { Conf()->Reset(); });
  ConfCallSetupData* data = Setup(1, {}, {"sip:a@x.net"});
  // Setup fills in the valid handle, so it is replaced here by one that has no profile.
  data->mUaHandle = 999;
  EXPECT_EQ(Result(data), 1);
  EXPECT_TRUE(Logged("userProfile is NULL"));
  EXPECT_EQ(Invites(), 0);
  EXPECT_TRUE(Statuses().empty());
  OnScheduler([&] { EXPECT_EQ(Conf()->GetState(), IDLE); });
  EXPECT_EQ(PoolInUse(), 0);
}

TEST_F(ConfSetupTest, SubscriptionPolicyAndSwitches) {
  struct Row {
    const char* policy;
    bool mtFocus;
    int mno;
    const char* outOfDialog;
    bool subscribe;
    bool unsubscribe;
    bool inDialog;
  };
  // A policy text decides both subscription switches by itself. With an empty one, a participant
  // of another party's conference subscribes under operators 4 and 5 but not 7, while
  // unsubscribing stays on. The out-of-dialog switch "1" turns mSubscInDialog off, and operator 5
  // has it off even when that switch is empty.
  const std::vector<Row> rows = {
      {"both_subscribe_unsubscribe", false, 7, "", true, true, true},
      {"only_subscribe", false, 7, "", true, false, true},
      {"", false, 7, "1", false, true, false},
      {"", true, 7, "", false, true, true},
      {"", true, 4, "", true, true, true},
      {"", true, 5, "", true, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.policy) + "/" + std::to_string(row.mno));
    SetMno(row.mno);
    OnScheduler([&] {
      CallSession* c = Conf();
      c->Reset();
      c->mIsMtConfParticipant = row.mtFocus;
      // The record is a local passed straight to prepareConferenceInfo, so only the preparation
      // runs: no answer is awaited and no INVITE is expected.
      ConfCallSetupData data(209, mHandle, kFactory, 1, 2, row.policy, row.outOfDialog, "",
                             "siponly", "1", "1", {}, {}, {});
      EXPECT_TRUE(c->prepareConferenceInfo(&data));
      EXPECT_EQ(c->isConfSubscribeNeeded(), row.subscribe);
      EXPECT_EQ(c->isConfUnsubscribeNeeded(), row.unsubscribe);
      EXPECT_EQ(c->mSubscInDialog, row.inDialog);
      EXPECT_EQ(c->mTelUriAllowed, 0);
      EXPECT_TRUE(c->mReferToByAssertedId);
      EXPECT_TRUE(c->mAnonymousParticipantUpdate);
      // -1 stands for no conference document stored yet, so that a first document with version 0
      // already counts as newer.
      EXPECT_EQ(c->mConfSubscribeInfo.mVersion, -1);
      c->mIsMtConfParticipant = false;
    });
  }
}

// The Korean list of one: the active call's peer joins first unless it is the one listed.
TEST_F(ConfSetupTest, KoreanListOfOneAddsTheActivePeer) {
  SetMno(4);
  struct Row {
    const char* listed;
    std::vector<std::string> table;
  };
  // Addresses are compared by number, not by host: the first row lists +15550107, the number of
  // call 7's peer, at another host, and gets one entry. In the second row +15550199 differs, so
  // the peer takes id 0 and the listed party id 1. The peer is added as a plain address, hence
  // session id -1, unlike in a merge.
  const std::vector<Row> rows = {
      {"sip:+15550107@other.example.net", {"0|sip:+15550107@other.example.net|1|-1|-1|-1|"}},
      {"sip:+15550199@x.net",
       {"0|sip:+15550107@peer.example.net|1|-1|-1|-1|", "1|sip:+15550199@x.net|1|-1|-1|-1|"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.listed);
    OnScheduler([&] {
      Conf()->Reset();
      ConfCallSetupData data(209, mHandle, kFactory, 1, 1, "", "", "", "", "", "", {},
                             {row.listed}, {});
      EXPECT_TRUE(Conf()->prepareConferenceInfo(&data));
    });
    EXPECT_EQ(Table(), row.table);
  }
}

// The focus answered: per operator, a subscription, a wait for the re-INVITE, the first
// REFER, or (operator 34 merges) every merged call reported in at once.
TEST_F(ConfSetupTest, AnsweredConferenceByOperator) {
  struct Row {
    int mno;
    int confType;
    const char* policy;
    bool subscription;
    bool refer;
    const char* log;
  };
  // Where a subscription is started, no REFER may go out yet; the participants are invited once it
  // is accepted. Without one the REFER follows at once, except that a merge under operator 8 waits
  // for the re-INVITE, while a list under the same operator does not.
  const std::vector<Row> rows = {
      {7, 1, "both_subscribe_unsubscribe", true, false, "InDialog 1"},
      {7, 1, "", false, true, "mEventSubscribe: 0"},
      {8, 0, "", false, false, "wait for re-INVITE negotiation for conference complete setup"},
      {8, 1, "", false, true, "mEventSubscribe: 0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mno) + "/" + row.policy);
    SetMno(row.mno);
    OnScheduler([&] {
      CallSession* c = Conf();
      c->Reset();
      // Carries both a call and an address so that one record serves merges and lists; the kind
      // picks the input. Either way there is one participant, hence at most one REFER.
      ConfCallSetupData data(209, mHandle, kFactory, 1, row.confType, row.policy, "", "", "",
                             "", "", {7}, {"sip:a@x.net"}, {});
      ASSERT_TRUE(c->prepareConferenceInfo(&data));
      c->mSessionDialog = MakeDialog("conf-1@10.0.0.5", "sip:+15550100@ims.example.net",
                                     "conf-local", "sip:conf-1@focus.example.net", "conf-remote")
                              .release();
      c->mState = CONNECTED;
    });
    ASSERT_TRUE(Drain());
    // Drops what the preparation may have sent, so that only the effect of OnConfCallEstablished
    // is counted.
    ForgetSent();
    platform::logring::Clear();
    OnScheduler([&] { Conf()->OnConfCallEstablished(); });
    ASSERT_TRUE(Drain());
    EXPECT_TRUE(Logged(row.log));
    OnScheduler([&] { EXPECT_EQ(Conf()->mConfSubscribeSession != nullptr, row.subscription); });
    int refers = 0;
    for (const std::string& line : SentStartLines())
      if (line.rfind("REFER ", 0) == 0) ++refers;
    EXPECT_EQ(refers, row.refer ? 1 : 0);
    OnScheduler([&] {
      Conf()->resetSubscribeSession();
      EXPECT_EQ(Conf()->mConfSubscribeSession, nullptr);
      // Released a second time on purpose: the call has to cope with a session that has no
      // subscription, which is also what the first call meets in three of the four rows.
      Conf()->resetSubscribeSession();
    });
  }
}

// Operator 34 merges: the INVITE lists the merged calls' dialogs, and once the focus answers
// every merged call, however many, is active with one report to the host.
TEST_F(ConfSetupTest, KddiMergeListsDialogsAndReportsEveryCallOnce) {
  SetMno(34);
  OnScheduler([&] {
    Conf()->Reset();
    // Gives each dialog its own session id, so that finding "sid9" in the INVITE proves the third
    // call was listed with its own value.
    for (int id : {7, 8, 9}) Session(id)->mSessionDialog->SetLocalSessionId("sid" + std::to_string(id));
  });
  // A merge does not invite listed addresses, so this one must not appear in the INVITE, though
  // the stored copy of the request still has to keep it.
  ConfCallSetupData* data = Setup(0, {7, 8, 9}, {"sip:ignored@x.net"});
  EXPECT_EQ(Result(data), 0);
  ASSERT_EQ(Invites(), 1);
  std::string invite;
  for (const std::string& text : Sent())
    if (text.rfind("INVITE ", 0) == 0) invite = text;
  // Call 8 is looked up by Call-ID and call 9 by session id, which covers both identifiers and
  // shows that the list goes beyond the first call.
  EXPECT_NE(invite.find("Call-ID=call-8@10.0.0.9"), std::string::npos) << invite;
  EXPECT_NE(invite.find("Session-ID=sid9"), std::string::npos) << invite;
  EXPECT_EQ(invite.find("ignored"), std::string::npos) << invite;
  OnScheduler([&] {
    // The copy kept for a retried INVITE holds the list as the host sent it.
    EXPECT_EQ(Conf()->mConfCallSetupData.mParticipants,
              std::vector<std::string>{"sip:ignored@x.net"});
  });
  host.Clear();
  ForgetSent();
  OnScheduler([&] { Conf()->OnConfCallEstablished(); });
  ASSERT_TRUE(Drain());
  for (const std::string& row : Table()) EXPECT_EQ(row.substr(row.find('|', row.find('|') + 1), 3), "|2|") << row;
  EXPECT_EQ(NotificationsOf(kConfReport).size(), 1u);
  // The INVITE already named the calls, so no REFER may follow.
  EXPECT_TRUE(SentStartLines().empty());
  OnScheduler([&] { EXPECT_EQ(Conf()->mConfSubscribeSession, nullptr); });
}

// A retried INVITE stays in the dialog of the first: Call-ID, From tag, next CSeq and the
// session interval asked for.
TEST_F(ConfSetupTest, RetriedInviteKeepsTheDialog) {
  // The first request goes through the normal path because the retry is built from the copy of it
  // that the session keeps.
  EXPECT_EQ(Result(Setup(1, {}, {"sip:a@x.net"})), 0);
  OnScheduler([&] {
    CallSession* c = Conf();
    // Stands in for the dialog left by the first INVITE; its Call-ID and local tag are the ones
    // the retry must carry.
    c->mSessionDialog = MakeDialog("conf-1@10.0.0.5", "sip:+15550100@ims.example.net",
                                   "conf-local", "sip:conf-1@focus.example.net", "conf-remote")
                            .release();
    c->mSessionDialog->mMinSE = 1800;
    c->mSessionDialog->mSessionExpires = 1800;
    // The retry event is posted with the session already in REDIALING, and sending the new INVITE
    // brings it back to WAIT_UAC_SESSION.
    c->mState = REDIALING;
  });
  ForgetSent();
  OnScheduler([&] {
    SendEventMessage(CreateEventMessage(Conf(), CallSession::EVENT_REMAKE_CONF_CALL));
  });
  ASSERT_TRUE(Drain());
  ASSERT_EQ(Invites(), 1);
  const std::string invite = Sent().back();
  EXPECT_NE(invite.find("Call-ID: conf-1@10.0.0.5"), std::string::npos) << invite;
  EXPECT_NE(invite.find("tag=conf-local"), std::string::npos) << invite;
  // 4 is the next number in a dialog made by MakeDialog; a retry that opened a new dialog would
  // not continue the count.
  EXPECT_NE(invite.find("CSeq: 4 INVITE"), std::string::npos) << invite;
  EXPECT_NE(invite.find("Min-SE: 1800"), std::string::npos) << invite;
  // Still one row: preparing the retry must not add the same address again as participant 1.
  EXPECT_EQ(Table(), std::vector<std::string>{"0|sip:a@x.net|1|-1|-1|-1|"});
  OnScheduler([&] { EXPECT_EQ(Conf()->GetState(), WAIT_UAC_SESSION); });
}

// A call counts as a conference participant when its remote Contact carries the isfocus parameter.
// Call 8 has no such Contact and stays ordinary, while call 7 has one and is marked.
TEST_F(ConfSetupTest, FocusContactMarksAnOrdinaryCallOnly) {
  OnScheduler([&] {
    BaseDialog::NameAddrs contacts;
    resip::NameAddr focus(resip::Uri(resip::Data("sip:conf-1@focus.example.net")));
    focus.param(resip::p_isFocus);
    contacts.push_back(focus);
    Session(7)->mSessionDialog->SetRemoteContact(contacts);
    EXPECT_FALSE(Session(8)->SetIsMtConfParticipant());
    EXPECT_TRUE(Session(7)->SetIsMtConfParticipant());
    EXPECT_TRUE(Session(7)->mIsMtConfParticipant);
    // The conference session always faces a focus, so the same Contact must not turn it into a
    // participant of someone else's conference.
    Conf()->mSessionDialog = MakeDialog("c@x", "sip:a@x", "l", "sip:b@x", "r").release();
    Conf()->mSessionDialog->SetRemoteContact(contacts);
    EXPECT_FALSE(Conf()->SetIsMtConfParticipant());
    SetMno(5);
    Session(9)->mSessionDialog->SetRemoteContact(contacts);
    // Under operator 5, a call that is itself being extended expects a focus to appear, so the
    // Contact must not mark it while the extension is pending.
    Session(9)->mExtendToConfPending = true;
    EXPECT_FALSE(Session(9)->SetIsMtConfParticipant());
    Session(9)->mExtendToConfPending = false;
    Session(7)->mIsMtConfParticipant = false;
  });
}

}  // namespace
}  // namespace calltest

namespace calltest {
namespace {

// A completed re-INVITE: a Korean call asked to extend, or whose peer turned out a focus,
// becomes a conference leg; the operator 8 conference that waited brings its participants in.
TEST_F(ConfSetupTest, CompletedReInviteTurnsCallIntoConferenceOrAddsParticipants) {
  struct Row {
    int mno;
    bool focusContact;
    bool extendPending;
    bool waitReInvite;
    bool converted;
    int refers;
  };
  // Operator 5 converts a call whose peer became a focus, operator 4 one with an extension
  // pending, but operator 4 does not convert on the focus Contact alone. Operator 7 ignores both
  // signs. Operator 8 sends its REFER only if the conference was waiting for the re-INVITE.
  const std::vector<Row> rows = {
      {5, true, false, false, true, 0},  {4, false, true, false, true, 0},
      {4, true, false, false, false, 0}, {7, true, true, false, false, 0},
      {8, false, false, true, false, 1}, {8, false, false, false, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mno) + "/" + std::to_string(row.focusContact) + "/" +
                 std::to_string(row.extendPending) + "/" + std::to_string(row.waitReInvite));
    SetMno(row.mno);
    OnScheduler([&] {
      CallSession* c = Conf();
      c->Reset();
      ConfCallSetupData data(209, mHandle, kFactory, 1, 1, "", "", "", "", "", "", {},
                             {"sip:a@x.net"}, {});
      ASSERT_TRUE(c->prepareConferenceInfo(&data));
      c->mSessionDialog = MakeDialog("conf-1@10.0.0.5", "sip:+15550100@ims.example.net",
                                     "conf-local", "sip:conf-1@focus.example.net", "conf-remote")
                              .release();
      c->mState = CONNECTED;
      c->mWaitConfReInvite = row.waitReInvite;
      CallSession* call = Session(7);
      // The stored request has kind 2 while mConfType starts at -1, so finding 2 afterwards shows
      // that the conversion ran and took the kind from the request.
      call->mConfCallSetupData = ConfCallSetupData(209, mHandle, "", 1, 2, "", "", "", "", "", "",
                                                   {}, {}, {});
      call->mConfType = -1;
      call->mExtendToConfPending = row.extendPending;
      call->mIsMtConfParticipant = false;
      if (row.focusContact) {
        BaseDialog::NameAddrs contacts;
        resip::NameAddr focus(resip::Uri(resip::Data("sip:conf-1@focus.example.net")));
        focus.param(resip::p_isFocus);
        contacts.push_back(focus);
        call->mSessionDialog->SetRemoteContact(contacts);
      }
    });
    ASSERT_TRUE(Drain());
    ForgetSent();
    platform::logring::Clear();
    OnScheduler([&] {
      // Both sessions get the event in every row, which also checks that the one not concerned is
      // left alone.
      Session(7)->OnConfReInviteDone(row.mno);
      Conf()->OnConfReInviteDone(row.mno);
    });
    ASSERT_TRUE(Drain());
    EXPECT_EQ(Logged("converted to conference session"), row.converted);
    int refers = 0;
    for (const std::string& line : SentStartLines())
      if (line.rfind("REFER ", 0) == 0) ++refers;
    EXPECT_EQ(refers, row.refers);
    OnScheduler([&] {
      EXPECT_EQ(Session(7)->mConfType, row.converted ? 2 : -1);
      // Fails only when a converted call still has its extension pending; for a call that was not
      // converted the flag is left open.
      EXPECT_FALSE(Session(7)->mExtendToConfPending && row.converted);
      EXPECT_FALSE(Conf()->mWaitConfReInvite);
      Session(7)->mExtendToConfPending = false;
      Session(7)->mIsMtConfParticipant = false;
    });
  }
}

}  // namespace
}  // namespace calltest

namespace calltest {
namespace {

// An established call extended into a conference: answered at once, one REFER to the peer
// naming the factory and the recipients, the peer the one active participant. Without an
// established dialog nothing is sent and the request fails.
TEST_F(ConfSetupTest, ExtensionRefersThePeerToTheFactory) {
  // An extension names the existing call in the id list, here call 7, and the parties to bring in
  // as addresses.
  auto extend = [&](int confType, std::vector<std::string> uris) {
    return Result(new ConfCallSetupData(222, mHandle, kFactory, 1, confType, "", "", "", "", "",
                                        "", {7}, std::move(uris), {}));
  };
  EXPECT_EQ(extend(1, {"sip:a@x.net", "sip:b@x.net"}), 0);
  ASSERT_TRUE(Drain());
  std::string refer;
  for (const std::string& text : Sent())
    if (text.rfind("REFER ", 0) == 0) refer = text;
  ASSERT_FALSE(refer.empty());
  EXPECT_EQ(refer.rfind("REFER sip:focus@10.0.0.9:5060 SIP/2.0", 0), 0u) << refer;
  EXPECT_NE(refer.find("conf-factory@ims.example.net;method=INVITE"), std::string::npos) << refer;
  // The closing quote ties the match to an address written as a quoted attribute value in the
  // recipient list.
  EXPECT_NE(refer.find("a@x.net\""), std::string::npos) << refer;
  EXPECT_NE(refer.find("b@x.net\""), std::string::npos) << refer;
  OnScheduler([&] {
    CallSession* call = Session(7);
    EXPECT_TRUE(call->mExtendToConfPending);
    ASSERT_EQ(call->mConfParticipants.size(), 1u);
    EXPECT_EQ(Row(call->mConfParticipants.begin()->second),
              "0|sip:+15550107@peer.example.net|2|-1|-1|-1|");
    // Reset takes the dialog away and the state is put back to CONNECTED, so the request below
    // fails for want of a dialog and not because of the state.
    call->Reset();
    call->mState = CONNECTED;
  });
  ForgetSent();
  EXPECT_EQ(extend(0, {}), 1);
  ASSERT_TRUE(Drain());
  EXPECT_TRUE(SentStartLines().empty());
  OnScheduler([&] {
    EXPECT_FALSE(Session(7)->mExtendToConfPending);
    EXPECT_TRUE(Session(7)->mConfParticipants.empty());
  });
  EXPECT_EQ(PoolInUse(), 0);
}

TEST_F(ConfSetupTest, UpdateAddsOrRemovesOneParticipant) {
  struct Row {
    const char* name;
    int mno;
    int confType;
    CALL_SESSION_STATE state;
    int cmd;
    // Depends on kind and command: removing from a merge takes a participant id, adding to one
    // takes the id of the call to join. List rows leave it at 0 and use the address.
    int value;
    const char* uri;
    int result;
    std::vector<std::string> table;
  };
  // The two entries share a number and differ only in the user parameter, so removing by address
  // has to stop at the first match.
  const std::string a0 = "0|sip:+15550101@x.net|2|-1|-1|-1|";
  const std::string a1 = "1|sip:+15550101@x.net;user=phone|2|-1|-1|-1|";
  // Command 0 adds, 1 removes, and any other fails without touching the table. A removed party
  // stays with status 3. While a REFER is under way operator 5 refuses an add, yet the new row
  // stays without a REFER number; operator 1 sends it, and the row shows 4. Kind 2 accepts an add
  // but leaves the table as it is.
  const std::vector<Row> rows = {
      {"list remove, first of two", 7, 1, CONNECTED, 1, 0, "sip:+15550101@x.net", 0,
       {"0|sip:+15550101@x.net|3|-1|-1|-1|", a1}},
      {"list remove, nobody", 7, 1, CONNECTED, 1, 0, "sip:+15550199@x.net", 1, {a0, a1}},
      {"merge remove, unknown id", 7, 0, CONNECTED, 1, 9, "", 1, {a0, a1}},
      {"merge remove", 7, 0, CONNECTED, 1, 1, "", 0,
       {a0, "1|sip:+15550101@x.net;user=phone|3|-1|-1|-1|"}},
      {"predefined add", 7, 2, CONNECTED, 0, 0, "sip:c@x.net", 0, {a0, a1}},
      {"unknown command", 7, 1, CONNECTED, 5, 0, "", 1, {a0, a1}},
      {"list add", 7, 1, CONNECTED, 0, 0, "sip:c@x.net", 0,
       {a0, a1, "2|sip:c@x.net|1|-1|-1|4|"}},
      {"korean add during REFER", 5, 1, WAIT_REFER, 0, 0, "sip:c@x.net", 1,
       {a0, a1, "2|sip:c@x.net|1|-1|-1|-1|"}},
      {"other add during REFER", 1, 1, WAIT_REFER, 0, 0, "sip:c@x.net", 0,
       {a0, a1, "2|sip:c@x.net|1|-1|-1|4|"}},
      {"merge add", 7, 0, CONNECTED, 0, 8, "", 0,
       {a0, a1, "2|sip:+15550108@peer.example.net|1|8|-1|-1|"}},
      {"merge add, unknown call", 7, 0, CONNECTED, 0, 12, "", 1, {a0, a1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetMno(row.mno);
    OnScheduler([&] {
      CallSession* c = Conf();
      c->Reset();
      c->mConfType = row.confType;
      Fill({P(0, "sip:+15550101@x.net", 2, -1), P(1, "sip:+15550101@x.net;user=phone", 2, -1)});
      // Ids 0 and 1 are taken by the entries just filled in, so the next party must get 2 or it
      // would collide with one of them.
      c->mNextParticipantId = 2;
      c->mSessionDialog = MakeDialog("conf-1@10.0.0.5", "sip:+15550100@ims.example.net",
                                     "conf-local", "sip:conf-1@focus.example.net", "conf-remote")
                              .release();
      c->mState = row.state;
      // Cleared for each row, so that INITIATED in the "merge add" row can only come from that
      // row's request.
      Session(8)->SetConfParticipantAddStatus(NOT_INITIATED);
    });
    EXPECT_EQ(Result(new ConfCallUpdateSession(215, 20, row.cmd, row.value, row.uri)), row.result);
    ASSERT_TRUE(Drain());
    EXPECT_EQ(Table(), row.table);
    OnScheduler([&] {
      // The command is remembered and the set-up counts as done in every row, including those
      // whose request fails.
      EXPECT_EQ(Conf()->mUpdateConfCmd, row.cmd);
      EXPECT_TRUE(Conf()->mConfInitDone);
      if (std::string(row.name) == "merge add") {
        EXPECT_EQ(Session(8)->GetParticipantToConfStatus(), INITIATED);
      }
    });
  }
  EXPECT_EQ(PoolInUse(), 0);
}

}  // namespace
}  // namespace calltest
