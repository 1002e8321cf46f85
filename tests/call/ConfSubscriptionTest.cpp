// The conference subscription seen from the conference session: which conference-info
// documents are applied (state and version against the stored one), what full and partial
// documents do to the stored users and the participant table, how each endpoint status,
// number form and anonymous party maps onto a participant and a host report, the end of the
// conference when nobody is left, and the subscription's outcome (success, termination,
// refusal with its one retry) against the real subscription session.
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "presence/SubscribeSession.h"
#include "ua/OutOfTransManager.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Helper.h"
#include "resip/stack/ValueHeaders.h"
#include "tests/call/ConfFixture.h"

namespace calltest {
namespace {

constexpr int kConfReport = 10006;

confUser User(const std::string& entity, const std::string& status, int legId = -1,
              const std::string& state = "", const std::string& display = "") {
  confUser u;
  u.mEntity = entity;
  u.mState = state;
  u.mDispText = display;
  u.mEndpoint.mEntity = entity + ";legid=" + std::to_string(legId);
  u.mEndpoint.mLegId = legId;
  u.mEndpoint.mStatus = status;
  return u;
}

// A document as the reader builds it; a user count of -2 counts the users.
std::unique_ptr<ConfSubscribeInfo> Doc(const std::string& state, int version,
                                       const std::vector<confUser>& users, int userCount = -2,
                                       bool stateValid = true) {
  auto info = std::make_unique<ConfSubscribeInfo>();
  info->mName = "conference-info";
  info->mEntity = "sip:conf-1@focus.example.net";
  info->mState = state;
  info->mVersion = version;
  info->mConfState.mValid = stateValid;
  info->mConfState.mUserCount = userCount == -2 ? static_cast<int>(users.size()) : userCount;
  for (const confUser& u : users) info->mUsers[u.mEntity] = u;
  return info;
}

class ConfSubscriptionTest : public ConfFixture {
 protected:
  // An established list conference of operator mno with that table and nothing received yet.
  void Start(int mno, const std::vector<ConfParticipant>& participants, bool anonymous = false) {
    SetMno(mno);
    OnScheduler([&] {
      // Requests can be sent: a P-CSCF, a local address and a preferred identity.
      ImsUserProfile* p = Profile(mHandle);
      p->mPcscfAddrList = {"127.0.0.1"};
      p->mLocalIpAddr = "127.0.0.1";
      p->mPrefId = p->mImpu;
      CallSession* c = Conf();
      c->Reset();
      c->resetSubscribeSession();
      c->mConfType = 1;
      c->mSessionDialog = MakeDialog("conf-1@10.0.0.5", "sip:+15550100@ims.example.net",
                                     "conf-local", "sip:conf-1@focus.example.net", "conf-remote")
                              .release();
      c->mState = CONNECTED;
      c->mAnonymousParticipantUpdate = anonymous;
      Fill(participants);
      c->mNextParticipantId = participants.empty() ? 0 : participants.back().mId + 1;
    });
    ASSERT_TRUE(Drain());
    host.Clear();
    ForgetSent();
    platform::logring::Clear();
  }

  // The document as event 8000, the way the subscription's reader posts it.
  void Receive(std::unique_ptr<ConfSubscribeInfo> info) {
    OnScheduler([&] {
      SendEventMessage(CreateEventMessage(Conf(), CallSession::EVENT_CONF_SUBSCRIBE_INFO,
                                          info.release(), 0, true));
    });
    ASSERT_TRUE(Drain());
  }

  std::vector<std::string> Table() {
    std::vector<std::string> rows;
    OnScheduler([&] {
      for (const auto& entry : Conf()->mConfParticipants) rows.push_back(Row(entry.second));
    });
    return rows;
  }
  // The participant lists of the host's reports, in order.
  std::vector<std::string> Reports() {
    std::vector<std::string> out;
    for (auto& n : NotificationsOf(kConfReport))
      out.push_back(n.Text("event") + ":" + n.Text("participants"));
    return out;
  }
  int Count(const std::string& method) {
    int n = 0;
    for (const std::string& line : SentStartLines()) n += line.rfind(method + " ", 0) == 0;
    return n;
  }
  std::string LastSent(const std::string& method) {
    std::string found;
    for (const std::string& text : Sent())
      if (text.rfind(method + " ", 0) == 0) found = text;
    return found;
  }
  // The focus answers the last SUBSCRIBE.
  void AnswerSubscribe(int code) {
    auto subscribe = ParseSip(LastSent("SUBSCRIBE"));
    ASSERT_TRUE(subscribe);
    std::unique_ptr<resip::SipMessage> response(resip::Helper::makeResponse(*subscribe, code));
    if (code < 300) {
      if (!response->header(resip::h_To).exists(resip::p_tag))
        response->header(resip::h_To).param(resip::p_tag) = "focus-sub";
      response->header(resip::h_Expires).value() = 600;
      // The focus's Contact, as received text: the subscription's target for what follows.
      resip::Data encoded;
      response->encode(encoded);
      std::string text(encoded.data(), encoded.size());
      text.insert(text.find("\r\n") + 2, "Contact: <sip:focus@10.0.0.9:5060>\r\n");
      response = ParseSip(text);
      ASSERT_TRUE(response);
    }
    OnScheduler([&] {
      ASSERT_NE(Conf()->mConfSubscribeSession, nullptr);
      SendEventMessage(CreateEventMessageUptr(
          Conf()->mConfSubscribeSession, 100,
          std::make_unique<UniquePtrData<resip::SipMessage>>(std::move(response)), 0));
    });
    ASSERT_TRUE(Drain());
  }
  // A NOTIFY of the focus in the conference's own dialog, through the router as received.
  void FocusNotify(const std::string& event, const std::string& type, const std::string& body) {
    const std::string number = std::to_string(++mNotifyCSeq);
    const std::string text = "NOTIFY sip:+15550100@127.0.0.1 SIP/2.0\n"
                             "Via: SIP/2.0/UDP 10.0.0.9;branch=z9hG4bK-cn" + number +
                             "\nFrom: <sip:conf-1@focus.example.net>;tag=conf-remote\n"
                             "To: <sip:+15550100@ims.example.net>;tag=conf-local\n"
                             "Call-ID: conf-1@10.0.0.5\nCSeq: " + number +
                             " NOTIFY\nMax-Forwards: 70\nEvent: " + event +
                             "\nSubscription-State: active;expires=600\nContent-Type: " + type +
                             "\nContent-Length: " + std::to_string(body.size()) + "\n\n" + body;
    auto notify = ParseSip(text);
    ASSERT_TRUE(notify) << text;
    OnScheduler([&] {
      SendEventMessage(CreateEventMessageUptr(
          Root()->GetOutOfTransManager(), 100,
          std::make_unique<UniquePtrData<resip::SipMessage>>(std::move(notify)), 0));
    });
    ASSERT_TRUE(Drain());
  }
  int mNotifyCSeq = 20;
  // The answered conference starts its subscription (the set-up asked for one).
  void Subscribe() {
    OnScheduler([&] {
      Conf()->mEventSubscribe = true;
      Conf()->mSubscInDialog = true;
      Conf()->OnConfCallEstablished();
    });
    ASSERT_TRUE(Drain());
  }
};

// ---- which documents are applied ----

TEST_F(ConfSubscriptionTest, DocumentsAreAppliedByStateAndVersion) {
  struct Row {
    int mno;
    bool fullReceived;
    int stored;
    const char* state;
    int version;
    bool applied;
    bool resubscribe;
    const char* log;
  };
  const Row rows[] = {
      {7, false, -1, "partial", 10, false, false, "is not received even Once. Ignore NOTIFY"},
      {7, false, -1, "deleted", 10, false, false, "is not received even Once. Ignore NOTIFY"},
      {7, false, -1, "full", -1, false, false, "out-dated subscription info(-1/-1)"},
      {4, false, -1, "full", -1, true, false, "version in SKT is always same"},
      {7, true, 5, "full", 5, false, false, "out-dated subscription info(5/5)"},
      {4, true, 5, "full", 5, true, false, "subscription info(5/5)"},
      {4, true, 5, "partial", 3, true, false, "subscription info(3/5)"},
      {7, true, 5, "partial", 3, false, false, "out-dated subscription info(3/5)"},
      {7, true, 5, "partial", 6, true, false, nullptr},
      {7, true, 5, "partial", 7, false, true, "request for full subscription info"},
      {7, true, 5, "full", 9, true, false, nullptr},
      {7, true, 5, "deleted", 9, true, false, nullptr},
      {7, false, -1, "full", 0, true, false, nullptr},
      // The largest stored version: nothing is above it, and the gap test does not overflow.
      {7, true, INT_MAX, "partial", INT_MAX, false, false, "out-dated"},
      {7, true, INT_MIN, "partial", INT_MAX, false, true, "request for full subscription info"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mno) + " " + row.state + " " + std::to_string(row.stored) +
                 "/" + std::to_string(row.version));
    Start(row.mno, {});
    bool applied = false;
    bool resubscribe = false;
    OnScheduler([&] {
      CallSession* c = Conf();
      c->mFullInfoReceived = row.fullReceived;
      c->mConfSubscribeInfo.mVersion = row.stored;
      auto doc = Doc(row.state, row.version, {});
      applied = c->validateSubscrInfo(*doc);
      resubscribe = c->mResubscribeForFull;
    });
    EXPECT_EQ(applied, row.applied);
    EXPECT_EQ(resubscribe, row.resubscribe);
    if (row.log) {
      EXPECT_TRUE(Logged(row.log));
    }
  }
}

// A refused document leaves the stored state and the table as they were, and tells the host
// nothing; the first full one is stored.
TEST_F(ConfSubscriptionTest, IgnoredDocumentsChangeNothing) {
  Start(7, {P(0, "sip:+15550101@peer.example.net", 2, -1)});
  Receive(Doc("partial", 4, {User("sip:+15550101@focus", "on-hold")}));
  Receive(Doc("full", -1, {User("sip:+15550101@focus", "on-hold")}));
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(Table(), std::vector<std::string>{"0|sip:+15550101@peer.example.net|2|-1|-1|-1|"});
  OnScheduler([&] {
    EXPECT_FALSE(Conf()->mFullInfoReceived);
    EXPECT_TRUE(Conf()->mConfSubscribeInfo.mUsers.empty());
  });
  Receive(Doc("full", 1, {User("sip:+15550101@focus", "on-hold")}));
  EXPECT_EQ(Reports(), std::vector<std::string>{"2:0|sip:+15550101@peer.example.net|6|-1|-1|-1|;"});
  OnScheduler([&] {
    EXPECT_TRUE(Conf()->mFullInfoReceived);
    EXPECT_EQ(Conf()->mConfSubscribeInfo.mVersion, 1);
    EXPECT_EQ(Conf()->mConfSubscribeInfo.mUsers.count("sip:+15550101@focus"), 1u);
  });
}

// ---- endpoint statuses ----

TEST_F(ConfSubscriptionTest, EndpointStatusesBecomeParticipantStatuses) {
  struct Row {
    int mno;
    bool mtParticipant;
    int before;
    const char* endpoint;
    int after;  // 0: removed from the table
    bool reported;
    const char* log;
  };
  const Row rows[] = {
      {7, false, 2, "on-hold", 6, true, nullptr},
      {7, false, 2, "alerting", 5, true, nullptr},
      {7, false, 6, "connected", 2, true, nullptr},
      {7, false, 2, "disconnected", 0, true, "total of deleted participants : 1"},
      {7, false, 2, "disconnecting", 0, true, "total of deleted participants : 1"},
      {7, false, 2, "connect-fail", 0, true, "total of deleted participants : 1"},
      {7, false, 2, "muted", 2, false, "unsupported conference status in subscibe notify"},
      {7, false, 2, "", 2, false, "unsupported conference status in subscibe notify"},
      // The focus reports a party connected before our REFER's progress said so.
      {7, false, 1, "connected", 1, false, "notify 200 OK not yet received. Don't update yet"},
      {4, false, 1, "connected", 1, false, "notify 200 OK not yet received. Don't update yet"},
      {5, true, 1, "connected", 2, true, "Set participantId : 0"},
      {7, false, 1, "alerting", 5, true, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mno) + " " + row.endpoint + " from " +
                 std::to_string(row.before));
    Start(row.mno, {P(0, "sip:+15550101@peer.example.net", row.before, -1),
                    P(1, "sip:+15550102@peer.example.net", 2, -1)});
    OnScheduler([&] { Conf()->mIsMtConfParticipant = row.mtParticipant; });
    Receive(Doc("full", 1, {User("sip:+15550101@focus.example.net", row.endpoint)}));
    const std::vector<std::string> table = Table();
    if (row.after == 0) {
      EXPECT_EQ(table, std::vector<std::string>{"1|sip:+15550102@peer.example.net|2|-1|-1|-1|"});
      OnScheduler([&] { EXPECT_EQ(Conf()->mNumberOfDeletedUser, 1); });
      // Reported as non-active, then dropped.
      EXPECT_EQ(Reports(), std::vector<std::string>{
                               "2:0|sip:+15550101@peer.example.net|4|-1|-1|-1|;"
                               "1|sip:+15550102@peer.example.net|2|-1|-1|-1|;"});
    } else {
      ASSERT_FALSE(table.empty());
      EXPECT_EQ(table[0], "0|sip:+15550101@peer.example.net|" + std::to_string(row.after) +
                              "|-1|-1|-1|");
      EXPECT_EQ(Reports().size(), row.reported ? 1u : 0u);
    }
    if (row.log) {
      EXPECT_TRUE(Logged(row.log));
    }
  }
}

// ---- full documents ----

TEST_F(ConfSubscriptionTest, FullDocumentsReplaceTheStoredUsersAndReportOnlyChanges) {
  for (int mno : {7, 5}) {
    SCOPED_TRACE(mno);
    Start(mno, {P(0, "sip:+15550101@peer.example.net", 2, -1, -1, 4),
                P(1, "sip:+15550102@peer.example.net", 2, -1)});
    const confUser a = User("sip:+15550101@focus.example.net", "disconnecting", 3);
    const confUser b = User("sip:+15550102@focus.example.net", "on-hold", 4);
    Receive(Doc("full", 1, {a, b}));
    // Leg ids are bound first: the leaving party is then found by its leg.
    EXPECT_EQ(Table(), std::vector<std::string>{"1|sip:+15550102@peer.example.net|6|-1|4|-1|"});
    EXPECT_EQ(Reports().size(), 2u);
    // The table as it was left, in the log with its addresses masked.
    EXPECT_TRUE(Logged("CallSession::updateParticipantStatus(): \n:(20) <PID: 1, URI: xxxxx, "
                       "Legid: 4, Session-id: -1, Status: PARTICIPANT_ON_HOLD, Notified URI: >\n"));
    host.Clear();
    // The same statuses again: only a Korean operator goes over "disconnecting" once more.
    OnScheduler([&] { Conf()->mConfParticipants[0] = P(0, "sip:+15550101@peer.example.net", 2, -1, 3); });
    Receive(Doc("full", 2, {a, b}));
    EXPECT_EQ(Reports().size(), mno == 5 ? 1u : 0u);
    host.Clear();
    // A full document without b: b leaves the stored users, its participant stays.
    Receive(Doc("full", 3, {User("sip:+15550101@focus.example.net", "connected", 3)}));
    OnScheduler([&] {
      const auto& users = Conf()->mConfSubscribeInfo.mUsers;
      EXPECT_EQ(users.size(), 1u);
      EXPECT_EQ(users.count("sip:+15550102@focus.example.net"), 0u);
      EXPECT_EQ(Conf()->mConfSubscribeInfo.mVersion, 3);
      EXPECT_EQ(Conf()->mConfParticipants.count(1), 1u);
    });
  }
}

TEST_F(ConfSubscriptionTest, FirstFullDocumentHostAndEmptyUsersByOperator) {
  // One user only: the focus's host, which operator 52 never takes for a participant.
  for (int mno : {52, 7}) {
    SCOPED_TRACE(mno);
    Start(mno, {P(0, "sip:+15550101@peer.example.net", 2, -1)});
    Receive(Doc("full", 1, {User("sip:+15550101@focus.example.net", "on-hold")}));
    OnScheduler([&] {
      EXPECT_EQ(Conf()->mConfHostUri, "sip:+15550101@focus.example.net");
      EXPECT_EQ(Conf()->mConfSubscribeInfo.mUsers.size(), 1u) << "stored either way";
    });
    EXPECT_EQ(Reports().size(), mno == 52 ? 0u : 1u);
    EXPECT_EQ(Logged("is host. Do not update."), mno == 52);
  }
  // No users at all: operator 52 discards the document and waits for a real one.
  for (int mno : {52, 7}) {
    SCOPED_TRACE(mno);
    Start(mno, {P(0, "sip:+15550101@peer.example.net", 2, -1)});
    Receive(Doc("full", 1, {}, 2));
    OnScheduler([&] {
      EXPECT_EQ(Conf()->mFullInfoReceived, mno != 52);
      EXPECT_EQ(Conf()->mConfSubscribeInfo.mVersion, mno == 52 ? -1 : 1);
    });
    EXPECT_EQ(Logged("subscription info discarded - empty '<users>' tag"), mno == 52);
  }
}

// A Korean participant leg learns the conference's parties from the full documents.
TEST_F(ConfSubscriptionTest, ParticipantLegBuildsItsTableFromFullDocuments) {
  for (int mno : {4, 5, 7}) {
    SCOPED_TRACE(mno);
    Start(mno, {P(0, "sip:+15550101@focus.example.net", 2, -1)});
    OnScheduler([&] { Conf()->mIsMtConfParticipant = true; });
    Receive(Doc("full", 1, {User("sip:+15550101@focus.example.net", "connected"),
                            User("sip:+15550105@focus.example.net", "connected")}));
    if (mno == 7) {
      EXPECT_EQ(Table().size(), 1u);
      continue;
    }
    // Added inviting, then made active at once by the same document.
    EXPECT_EQ(Table(), (std::vector<std::string>{"0|sip:+15550101@focus.example.net|2|-1|-1|-1|",
                                                 "1|sip:+15550105@focus.example.net|2|-1|-1|-1|"}));
    EXPECT_TRUE(Logged("found : 1"));
    EXPECT_TRUE(Logged("found : 0"));
  }
}

// ---- partial documents ----

TEST_F(ConfSubscriptionTest, PartialDocumentsAddAndMergeUsers) {
  Start(7, {P(0, "sip:+15550101@peer.example.net", 2, -1), P(1, "sip:+15550102@peer.example.net", 2, -1)});
  confUser a = User("sip:+15550101@focus.example.net", "connected", -1, "full", "Ann");
  a.mEndpoint.mDispText = "Ann's phone";
  Receive(Doc("full", 1, {a}));
  host.Clear();

  // A new user with a leg: the first participant without one takes the leg.
  Receive(Doc("partial", 2, {User("sip:+15550102@focus.example.net", "alerting", 6)}));
  EXPECT_EQ(Table(), (std::vector<std::string>{"0|sip:+15550101@peer.example.net|5|-1|6|-1|",
                                               "1|sip:+15550102@peer.example.net|2|-1|-1|-1|"}));
  EXPECT_TRUE(Logged("Update participant 0 legid 6"));
  // The leg points at participant 0, so the alerting status lands there.
  EXPECT_EQ(Reports(), std::vector<std::string>{
                           "2:0|sip:+15550101@peer.example.net|5|-1|6|-1|;"
                           "1|sip:+15550102@peer.example.net|2|-1|-1|-1|;"});
  host.Clear();

  // A known user in state partial: the display text (even an empty one) and the status are
  // taken, the rest of the stored endpoint stays; the unchanged status is still reported.
  confUser partial = User("sip:+15550101@focus.example.net", "connected", -1, "partial", "");
  Receive(Doc("partial", 3, {partial}, 2));
  OnScheduler([&] {
    const confUser& stored = Conf()->mConfSubscribeInfo.mUsers["sip:+15550101@focus.example.net"];
    EXPECT_EQ(stored.mDispText, "");
    EXPECT_EQ(stored.mEndpoint.mDispText, "Ann's phone");
    EXPECT_EQ(stored.mEndpoint.mLegId, -1);
    EXPECT_EQ(stored.mEndpoint.mStatus, "connected");
    EXPECT_TRUE(Conf()->mConfInitDone);
    EXPECT_EQ(Conf()->mConfSubscribeInfo.mVersion, 3);
    EXPECT_EQ(Conf()->mConfSubscribeInfo.mConfState.mUserCount, 2);
  });
  EXPECT_EQ(Reports(), std::vector<std::string>{
                           "2:0|sip:+15550101@peer.example.net|2|-1|6|-1|;"
                           "1|sip:+15550102@peer.example.net|2|-1|-1|-1|;"});
  host.Clear();

  // The endpoint in state full replaces the stored endpoint; a user in state full replaces
  // the whole user.
  partial.mEndpoint.mState = "full";
  partial.mEndpoint.mLegId = -1;
  partial.mEndpoint.mStatus = "on-hold";
  partial.mEndpoint.mDispText = "desk";
  Receive(Doc("partial", 4, {partial}, 2));
  OnScheduler([&] {
    const confUser& stored = Conf()->mConfSubscribeInfo.mUsers["sip:+15550101@focus.example.net"];
    EXPECT_EQ(stored.mEndpoint.mDispText, "desk");
    EXPECT_EQ(stored.mEndpoint.mStatus, "on-hold");
    EXPECT_EQ(stored.mState, "full") << "only a whole user in state full is replaced";
  });
  EXPECT_EQ(Reports(), std::vector<std::string>{
                           "2:0|sip:+15550101@peer.example.net|6|-1|6|-1|;"
                           "1|sip:+15550102@peer.example.net|2|-1|-1|-1|;"});

  // A partial document never drops users; the counts follow conference-state, or the stored
  // users when it is missing.
  auto noState = Doc("partial", 5, {}, 7, false);
  noState->mConfDesc.mValid = true;
  noState->mConfDesc.mMaxUserCount = 12;
  Receive(std::move(noState));
  OnScheduler([&] {
    EXPECT_EQ(Conf()->mConfSubscribeInfo.mUsers.size(), 2u);
    EXPECT_EQ(Conf()->mConfSubscribeInfo.mConfState.mUserCount, 2);
    EXPECT_EQ(Conf()->mConfSubscribeInfo.mConfDesc.mMaxUserCount, 12);
  });
  EXPECT_TRUE(Logged("<conference-state> not valid, conf participants count 2"));
  EXPECT_TRUE(Logged("conf max user count changed 12"));
  Receive(Doc("partial", 6, {}, 3));
  EXPECT_TRUE(Logged("conf participants count changed from 2 to 3"));
  // A new user without a leg binds no leg.
  Receive(Doc("partial", 7, {User("sip:+15550109@focus.example.net", "connected")}, 3));
  EXPECT_TRUE(Logged("Participant not found"));
}

// ---- matching users to participants ----

TEST_F(ConfSubscriptionTest, UsersFindParticipantsByNumberForms) {
  struct Row {
    int mno;
    const char* participant;
    const char* entity;
    bool found;
    const char* log;
  };
  const Row rows[] = {
      // Korean short numbers match only as a whole: the forms with and without "+" meet
      // through the fallbacks.
      {5, "sip:123456789@peer.example.net", "sip:+123456789@focus.example.net", true,
       "Find participant by userUri"},
      {5, "sip:+123456789@peer.example.net", "sip:123456789@focus.example.net", true,
       "Find participant by newNumber"},
      {5, "sip:223456789@peer.example.net", "sip:+123456789@focus.example.net", false, nullptr},
      // Operator 126 compares the last nine digits of an international number, or the last
      // eight of a national one.
      {126, "sip:+44612345678@peer.example.net", "sip:+33612345678@focus.example.net", true,
       "Find participant by userUri"},
      {7, "sip:+44612345678@peer.example.net", "sip:+33612345678@focus.example.net", false,
       nullptr},
      {126, "sip:+4412345678@peer.example.net", "sip:0012345678@focus.example.net", true,
       "Find participant by newNumber"},
      {7, "sip:+4412345678@peer.example.net", "sip:0012345678@focus.example.net", false, nullptr},
      // Entities that are no URI, or none at all, name nobody.
      {7, "sip:+15550101@peer.example.net", "not a <uri>", false, "Participant not found"},
      {7, "sip:+15550101@peer.example.net", "", false, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mno) + " " + row.participant + " " + row.entity);
    Start(row.mno, {P(0, row.participant, 2, -1)});
    Receive(Doc("full", 1, {User(row.entity, "on-hold")}));
    EXPECT_EQ(Table()[0], std::string("0|") + row.participant + (row.found ? "|6" : "|2") +
                              "|-1|-1|-1|");
    if (row.log) {
      EXPECT_TRUE(Logged(row.log));
    }
    const std::string user = std::string(row.entity).substr(0, std::string(row.entity).find('@'));
    if (user.size() > 4) {
      EXPECT_FALSE(Logged(user.substr(4))) << "addresses are masked in the log";
    }
  }
}

TEST_F(ConfSubscriptionTest, AnonymousPartiesRewriteAddressesByOperator) {
  const std::string anon = "sip:anonymous@anonymous.invalid";
  const std::string party = "sip:anonymous-2@anonymous.invalid";
  struct Row {
    int mno;
    bool allowed;
    const char* endpoint;
    int userCount;
    std::vector<std::string> table;
    const char* log;
  };
  const std::vector<Row> rows = {
      // Other operators: the participant invited as the anonymous URI takes the entity.
      {7, true, "on-hold", 2,
       {"0|sip:+15550101@peer.example.net|2|-1|-1|-1|", "1|" + party + "|6|-1|-1|-1|"},
       "replace mUri by anonymous: "},
      // Without the conference's permission nothing is rewritten.
      {7, false, "on-hold", 2,
       {"0|sip:+15550101@peer.example.net|2|-1|-1|-1|", "1|" + anon + "|6|-1|-1|-1|"}, nullptr},
      // A connected anonymous party of operator 51 names the participant the focus counts.
      {51, true, "connected", 3,
       {"0|sip:+15550101@peer.example.net|2|-1|-1|-1|", "1|" + anon + "|2|-1|-1|-1|" + party},
       "replace mNotifiedUri by anonymous"},
      {51, true, "on-hold", 2,
       {"0|sip:+15550101@peer.example.net|2|-1|-1|-1|", "1|" + party + "|6|-1|-1|-1|"},
       "replace mUri by anonymous"},
      {30, true, "connected", 3,
       {"0|sip:+15550101@peer.example.net|2|-1|-1|-1|", "1|" + anon + "|2|-1|-1|-1|" + party},
       "replace mNotifiedUri by anonymous"},
      {30, true, "on-hold", 3,
       {"0|sip:+15550101@peer.example.net|2|-1|-1|-1|", "1|" + anon + "|5|-1|-1|-1|"},
       "Participant not exist"},
      // The counted participant is not in the table: it is looked up, never made up, and the
      // party is then found by its address alone.
      {51, true, "connected", 9,
       {"0|sip:+15550101@peer.example.net|2|-1|-1|-1|", "1|" + anon + "|2|-1|-1|-1|"},
       "no participant(7) for the anonymous party; not rewritten"},
      {30, true, "connected", 9,
       {"0|sip:+15550101@peer.example.net|2|-1|-1|-1|", "1|" + anon + "|2|-1|-1|-1|"},
       "no participant(7) for the anonymous party; not rewritten"},
      {51, true, "connected", INT_MAX,
       {"0|sip:+15550101@peer.example.net|2|-1|-1|-1|", "1|" + anon + "|2|-1|-1|-1|"},
       "for the anonymous party; not rewritten"},
      {51, true, "connected", INT_MIN,
       {"0|sip:+15550101@peer.example.net|2|-1|-1|-1|", "1|" + anon + "|2|-1|-1|-1|"},
       "no participant(-1) for the anonymous party; not rewritten"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mno) + " " + row.endpoint + " " +
                 std::to_string(row.userCount) + (row.allowed ? "" : " not allowed"));
    Start(row.mno, {P(0, "sip:+15550101@peer.example.net", 2, -1), P(1, anon, 5, -1)},
          row.allowed);
    Receive(Doc("full", 1, {User(party, row.endpoint)}, row.userCount));
    EXPECT_EQ(Table(), row.table);
    if (row.log) {
      EXPECT_TRUE(Logged(row.log));
    }
    EXPECT_EQ(Logged("received notify for "), row.allowed);
    EXPECT_EQ(Keys(), (std::vector<int>{0, 1})) << "no participant was added";
    EXPECT_FALSE(Logged("anonymous-2")) << "addresses are masked in the log";
  }
  // A party the table knows already by that address is not rewritten again.
  Start(7, {P(0, party, 2, -1), P(1, anon, 5, -1)}, true);
  Receive(Doc("full", 1, {User(party, "on-hold")}));
  EXPECT_EQ(Table(), (std::vector<std::string>{"0|" + party + "|6|-1|-1|-1|",
                                               "1|" + anon + "|5|-1|-1|-1|"}));
  EXPECT_FALSE(Logged("replace mUri by anonymous"));
}

// ---- the end of the conference and the deleted document ----

TEST_F(ConfSubscriptionTest, NobodyLeftEndsTheConferenceAndDeletedOnlyUnsubscribes) {
  SetMno(7);
  Start(7, {P(0, "sip:+15550101@peer.example.net", 1, -1)});
  Subscribe();
  ASSERT_EQ(Count("SUBSCRIBE"), 1);
  const std::string subscribe = LastSent("SUBSCRIBE");
  EXPECT_NE(subscribe.find("Event: conference"), std::string::npos) << subscribe;
  EXPECT_NE(subscribe.find("Call-ID: conf-1@10.0.0.5"), std::string::npos) << "in the dialog";
  AnswerSubscribe(200);
  EXPECT_EQ(Count("REFER"), 1) << "participants are invited once subscribed";
  OnScheduler([&] {
    Conf()->SetParticipantStatus(0, PARTICIPANT_ACTIVE);
    Conf()->mState = CONNECTED;
  });

  // The first full document carries nobody: the conference is not ended on it.
  Receive(Doc("full", 1, {}, 0));
  EXPECT_EQ(Count("BYE"), 0);
  // "deleted": un-subscribed, the call stays, later documents are still read.
  ForgetSent();
  Receive(Doc("deleted", 2, {}));
  EXPECT_EQ(Count("SUBSCRIBE"), 1);
  EXPECT_NE(LastSent("SUBSCRIBE").find("Expires: 0"), std::string::npos);
  EXPECT_EQ(Count("BYE"), 0);
  OnScheduler([&] { EXPECT_EQ(Conf()->GetState(), CONNECTED); });
  // The deleted document stored nothing, not even its version.
  Receive(Doc("partial", 2, {User("sip:+15550101@focus.example.net", "on-hold")}, 1));
  EXPECT_EQ(Table()[0], "0|sip:+15550101@peer.example.net|6|-1|-1|6|");

  // A partial document that leaves nobody ends the call.
  ForgetSent();
  Receive(Doc("partial", 3, {User("sip:+15550101@focus.example.net", "disconnected")}, 0));
  EXPECT_EQ(Count("BYE"), 1);
  EXPECT_TRUE(Logged("no user left in conf end conf session"));
  OnScheduler([&] { EXPECT_EQ(Conf()->GetState(), TERMINATING); });

  // On an idle session the subscription is ended without a BYE.
  Start(7, {P(0, "sip:+15550101@peer.example.net", 2, -1)});
  OnScheduler([&] {
    Conf()->mState = IDLE;
    Conf()->mFullInfoReceived = true;
    Conf()->mConfSubscribeInfo.mVersion = 1;
  });
  Receive(Doc("partial", 2, {}, 0));
  EXPECT_TRUE(Logged("no user left in conf end conf session"));
  EXPECT_EQ(Count("BYE"), 0);
}

// In the conference's own dialog the focus's NOTIFYs reach both the call and the
// subscription: each is answered exactly once, the conference one by the subscription (its
// document reaches the call), the REFER's progress by the call.
TEST_F(ConfSubscriptionTest, NotifiesInTheConferenceDialogAreAnsweredOnce) {
  Start(7, {P(0, "sip:+15550101@peer.example.net", 1, -1)});
  OnScheduler([&] { Conf()->RegisterDialogHandler(Conf()->mSessionDialog); });
  Subscribe();
  AnswerSubscribe(200);
  ASSERT_EQ(Count("REFER"), 1);
  const std::string refer = LastSent("REFER");
  const std::string cseq = refer.substr(refer.find("CSeq: ") + 6, refer.find(" REFER") -
                                                                       refer.find("CSeq: ") - 6);
  const std::string conference =
      "<conference-info xmlns=\"urn:ietf:params:xml:ns:conference-info\" "
      "entity=\"sip:conf-1@focus.example.net\" state=\"full\" version=\"1\"><users>"
      "<user entity=\"sip:+15550100@focus.example.net\"><endpoint "
      "entity=\"sip:+15550100@10.0.0.9\"><status>connected</status></endpoint></user>"
      "</users></conference-info>";
  struct Row {
    const char* event;
    const char* type;
    std::string body;
  };
  const Row rows[] = {{"conference", "application/conference-info+xml", conference},
                      {"refer;id=", "message/sipfrag", "SIP/2.0 200 OK"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.event);
    ForgetSent();
    std::string event = row.event;
    if (event.back() == '=') event += cseq;
    FocusNotify(event, row.type, row.body);
    EXPECT_EQ(SentStartLines(), std::vector<std::string>{"SIP/2.0 200 OK"});
  }
  OnScheduler([&] {
    EXPECT_TRUE(Conf()->mFullInfoReceived) << "the document reached the call";
    EXPECT_EQ(Conf()->mConfHostUri, "sip:+15550100@focus.example.net");
  });
  EXPECT_TRUE(Logged("conference NOTIFY left to the subscription"));
  EXPECT_TRUE(Logged("a request of the call's dialog, left to the call"));
}

// A document without a version, read from the focus's NOTIFY, is never newer than the stored
// one: neither before the first versioned document nor after one with version 0.
TEST_F(ConfSubscriptionTest, DocumentWithoutVersionIsNeverNewer) {
  Start(7, {P(0, "sip:+15550101@peer.example.net", 2, -1)});
  OnScheduler([&] { Conf()->RegisterDialogHandler(Conf()->mSessionDialog); });
  Subscribe();
  AnswerSubscribe(200);
  const auto document = [](const std::string& version, const std::string& status) {
    return "<conference-info xmlns=\"urn:ietf:params:xml:ns:conference-info\" "
           "entity=\"sip:conf-1@focus.example.net\" state=\"full\"" + version + "><users>"
           "<user entity=\"sip:+15550101@focus.example.net\"><endpoint "
           "entity=\"sip:+15550101@10.0.0.9\"><status>" + status + "</status></endpoint></user>"
           "</users></conference-info>";
  };
  const std::string type = "application/conference-info+xml";
  FocusNotify("conference", type, document("", "on-hold"));
  EXPECT_TRUE(Logged("out-dated subscription info(-1/-1)"));
  OnScheduler([&] { EXPECT_FALSE(Conf()->mFullInfoReceived); });
  FocusNotify("conference", type, document(" version=\"0\"", "on-hold"));
  EXPECT_EQ(Reports(), std::vector<std::string>{"2:0|sip:+15550101@peer.example.net|6|-1|-1|-1|;"});
  host.Clear();
  FocusNotify("conference", type, document("", "connected"));
  EXPECT_TRUE(Logged("out-dated subscription info(-1/0)"));
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(Table(), std::vector<std::string>{"0|sip:+15550101@peer.example.net|6|-1|-1|-1|"});
  OnScheduler([&] { EXPECT_EQ(Conf()->mConfSubscribeInfo.mVersion, 0); });
}

// ---- the subscription's outcome ----

TEST_F(ConfSubscriptionTest, AcceptedSubscriptionInvitesParticipantsByOperator) {
  struct Row {
    int mno;
    bool waitReInvite;
    bool resubscribe;
    int arg;
    bool refer;
    bool eventSubscribe;
    const char* log;
  };
  const Row rows[] = {
      {7, false, false, 1, true, true, "conference subscribe success"},
      {4, false, false, 1, true, false, nullptr},
      {5, false, false, 1, false, false, "In this case, no need refer"},
      {6, false, false, 1, false, true, "In this case, no need refer"},
      {8, true, false, 1, false, true, "wait for re-INVITE negotiation"},
      {131, false, true, 1, false, true, "Resubscribe event, no need to send refer"},
      {131, false, false, 1, true, true, nullptr},
      {7, false, false, 2, false, true, "conference subscribe failed. ignore end conference"},
      {7, false, false, 3, false, true, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mno) + " arg " + std::to_string(row.arg));
    Start(row.mno, {P(0, "sip:+15550101@peer.example.net", 1, -1)});
    uint32_t before = 0;
    OnScheduler([&] {
      Conf()->mSubscInDialog = true;
      Conf()->mEventSubscribe = true;
      Conf()->mWaitConfReInvite = row.waitReInvite;
      Conf()->mResubscribeForFull = row.resubscribe;
      before = Conf()->mSessionDialog->GetLocalCSeq();
      SendEventMessage(CreateEventMessage(Conf(), CallSession::EVENT_CONF_SUBSCRIBED, nullptr,
                                          row.arg));
    });
    ASSERT_TRUE(Drain());
    EXPECT_EQ(Count("REFER"), row.refer ? 1 : 0);
    OnScheduler([&] {
      EXPECT_EQ(Conf()->mEventSubscribe, row.eventSubscribe);
      if (row.arg == 1 && !row.refer) {
        EXPECT_EQ(Conf()->mSessionDialog->GetLocalCSeq(), before + 1) << "the SUBSCRIBE's number";
      }
      if (row.resubscribe) {
        EXPECT_FALSE(Conf()->mResubscribeForFull);
      }
    });
    if (row.log) {
      EXPECT_TRUE(Logged(row.log));
    }
  }
}

// A refusing focus gets the SUBSCRIBE once more, then the conference goes on without the
// event package: the subscription is released and the participants are invited.
TEST_F(ConfSubscriptionTest, RefusedSubscriptionIsTriedOnceMoreThenTheConferenceGoesOnWithout) {
  struct Row {
    int mno;
    std::vector<int> answers;
    int subscribes;
  };
  const Row rows[] = {
      {7, {403, 403}, 2},
      {7, {403, 200}, 2},
      {9, {403}, 1},
      {39, {403}, 1},
      {41, {403}, 1},
      {7, {488}, 1},
      {7, {500}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mno) + " " + ::testing::PrintToString(row.answers));
    Start(row.mno, {P(0, "sip:+15550101@peer.example.net", 1, -1)});
    Subscribe();
    for (int code : row.answers) AnswerSubscribe(code);
    EXPECT_EQ(Count("SUBSCRIBE"), row.subscribes);
    EXPECT_EQ(Count("REFER"), 1) << "the participants are invited either way";
    const bool released = row.answers.back() != 200;
    OnScheduler([&] {
      EXPECT_EQ(Conf()->mConfSubscribeSession == nullptr, released);
      EXPECT_EQ(Conf()->GetState(), WAIT_REFER) << "a refusal never ends the call";
    });
    if (released) {
      EXPECT_TRUE(Logged("Add participants;"));
    }
  }
  // After an accepted retry, a later refusal is tried once more again.
  Start(7, {P(0, "sip:+15550101@peer.example.net", 1, -1)});
  Subscribe();
  AnswerSubscribe(403);
  AnswerSubscribe(200);
  OnScheduler([&] { EXPECT_FALSE(Conf()->mConfSubscribeRetried); });
}

// The subscription stays a while after the conference ends (its release is delayed): a refresh
// due then no longer takes its number from the deleted call dialog.
TEST_F(ConfSubscriptionTest, SubscriptionOutlivingTheCallForgetsItsDialog) {
  Start(7, {P(0, "sip:+15550101@peer.example.net", 1, -1)});
  Subscribe();
  AnswerSubscribe(200);
  ForgetSent();
  OnScheduler([&] {
    Conf()->Reset();
    ASSERT_NE(Conf()->mConfSubscribeSession, nullptr) << "released later";
    EXPECT_EQ(Conf()->mConfSubscribeSession->mCallDialog, nullptr);
    SendEventMessage(CreateEventMessage(Conf()->mConfSubscribeSession,
                                        SubscribeSession::EVENT_TRY_RESUBSCRIPTION));
  });
  ASSERT_TRUE(Drain());
  EXPECT_EQ(Count("SUBSCRIBE"), 1);
}

// A call that joined a conference as a participant only stops wanting the subscription.
TEST_F(ConfSubscriptionTest, RefusalOnAParticipantLegOnlyClearsTheWish) {
  CallSession* leg = Session(7);
  OnScheduler([&] {
    leg->SetProfileHandle(mHandle);
    leg->mEventSubscribe = true;
    leg->mState = CONNECTED;
    SendEventMessage(
        CreateEventMessage(leg, CallSession::EVENT_CONF_SUBSCRIPTION_FAILED, nullptr, 403));
  });
  ASSERT_TRUE(Drain());
  OnScheduler([&] { EXPECT_FALSE(leg->mEventSubscribe); });
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace calltest
