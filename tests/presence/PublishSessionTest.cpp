// The publication session over the real managers with the stack captured: each host request
// in each state is sent or refused, each answer moves the state and reaches the host as a
// status record, refreshes come on the operator's time with the entity tag, and the session
// goes when its profile does.
#include <algorithm>

#include "tests/presence/PresenceFixture.h"
#include "ua/UserAgentManager.h"

namespace subtest {
namespace {

using namespace std::chrono_literals;

class PublishSessionTest : public PresenceTest {
 protected:
  // An event to the session; a host record travels in a pooled request. The request's
  // transaction, 0 without one.
  unsigned int PostTo(Handler* target, int event, ImsData* record) {
    // Stays 0 for an event without a record, which tells the caller that there is no answer to
    // wait for. Otherwise the pooled request and the caller's later WaitResponse() share this id.
    unsigned int trans = 0;
    if (record) trans = ++mTrans;
    OnScheduler([&] {
      Object* payload = nullptr;
      if (record) payload = Root()->AllocateRequest(trans, record->GetId(), record);
      SendEventMessage(CreateEventMessage(target, event, payload, 0, false));
    });
    Drain();
    return trans;
  }
  // The refresh timer's event with the CSeq it was armed with.
  void PostRefresh(PublishSession* s, int cseq) {
    // The CSeq shows whether the timer is still current. A test passes the session's local CSeq
    // for a valid timer; one below it stands for a timer armed before a later PUBLISH, and the
    // session ignores it.
    OnScheduler([&] {
      SendEventMessage(CreateEventMessage(s, PublishSession::EVENT_TRY_REPUBLISH,
                                          new PrimitiveData<int>(cseq), 0, true));
    });
    Drain();
  }
  int LocalCSeq(PublishSession* s) {
    int cseq = 0;
    OnScheduler([&] { cseq = static_cast<int>(s->GetDialog().GetLocalCSeq()); });
    return cseq;
  }
  std::string ETag(PublishSession* s) {
    std::string tag;
    OnScheduler([&] { tag = s->GetDialog().mSipETag.c_str(); });
    return tag;
  }
  ImsData* DialogRecord(int expires = 3600) {
    return new CallPublishData(RequestId::REQUEST_PUBLISH_DIALOG, mHandle,
                               "sip:user@ims.example.net", "Me",
                               "<?xml version=\"1.0\"?><dialog-info "
                               "xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\"0\" "
                               "state=\"full\" entity=\"sip:user@ims.example.net\"/>",
                               expires);
  }

  // A session of the handle brought to a state: 1 after the host's publish, 2 once it is
  // accepted (entity tag "e-1", 600 s), 3 after the host's removal.
  PublishSession* Reach(int state) {
    if (state == PublishSession::STATE_INITIAL) {
      PublishSession* s = nullptr;
      OnScheduler([&] { s = Root()->GetPresenceManager()->AllocatePublishSession(mHandle); });
      Drain();
      return s;
    }
    auto answer = Publish(3600);
    EXPECT_TRUE(answer && answer->Int("result") == 0);
    PublishSession* s = PubSession();
    // The steps add up: state 3 is reached through 1 and 2, so this branch is taken for both 2 and
    // 3. The acceptance has to come before the removal, because an unpublish in state 1 is
    // refused.
    if (state >= PublishSession::STATE_CONNECTED) {
      AnswerPublish(s, 200, "OK", "SIP-ETag: e-1\nExpires: 600\n");
    }
    if (state == PublishSession::STATE_DISCONNECTING) {
      auto removal = Unpublish();
      EXPECT_TRUE(removal && removal->Int("result") == 0);
    }
    EXPECT_EQ(PubState(s), state);
    // What the approach itself sent and reported is dropped, so a test counts from the requested
    // state onwards. AnswerPublish() still works afterwards, because LastSentRequest() searches
    // everything ever sent and not just what was left untaken.
    TakeSent();
    host.Clear();
    return s;
  }

  void Reset() {
    // Without this the next Reach() would find the previous row's session under the same handle,
    // in whatever state that row left it.
    OnScheduler([this] { Root()->GetPresenceManager()->FreeMaps(); });
    TakeSent();
    host.Clear();
  }
};

TEST_F(PublishSessionTest, EachRequestInEachStateIsSentOrRefused) {
  ASSERT_GT(Ua(7), 0);
  struct Row {
    int state;
    int event;
    bool sent;  // a PUBLISH left
    int after;  // state afterwards
  };
  // Events: 201 publish, 202 removal, 203 refresh timer, 205 dialog state. In states 1 and 3 a
  // PUBLISH is still unanswered, so everything is refused and the state stays. State 0 has no
  // entity tag to refresh or remove, so only the two full publications leave. State 2 takes all
  // four, the removal leading to 3 and the others to 1.
  const Row rows[] = {
      {0, 201, true, 1},  {0, 202, false, 0}, {0, 203, false, 0}, {0, 205, true, 1},
      {1, 201, false, 1}, {1, 202, false, 1}, {1, 203, false, 1}, {1, 205, false, 1},
      {2, 201, true, 1},  {2, 202, true, 3},  {2, 203, true, 1},  {2, 205, true, 1},
      {3, 201, false, 3}, {3, 202, false, 3}, {3, 203, false, 3}, {3, 205, false, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("state " + std::to_string(row.state) + " event " + std::to_string(row.event));
    Reset();
    PublishSession* s = Reach(row.state);
    ASSERT_NE(s, nullptr);
    unsigned int trans = 0;
    switch (row.event) {
      case 201:
        trans = PostTo(s, 201, new PresencePublishData(701, mHandle, Document(), 1200, ""));
        break;
      case 202:
        trans = PostTo(s, 202, new PresencePublishData(702, mHandle, nullptr, 0, ""));
        break;
      case 203:
        // The current CSeq makes the timer valid, so a refresh that does not leave in states 0, 1
        // and 3 is held back by the state and not as stale.
        PostRefresh(s, LocalCSeq(s));
        break;
      case 205:
        trans = PostTo(s, 205, DialogRecord());
        break;
    }
    const auto sent = SentStarting("PUBLISH ");
    EXPECT_EQ(sent.size(), row.sent ? 1u : 0u);
    if (trans) {
      auto answer = host.WaitResponse(trans);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->type, "GeneralRespData");
      EXPECT_EQ(answer->Int("value"), mHandle);
      EXPECT_EQ(answer->Int("result"), row.sent ? 0 : 1);
      EXPECT_EQ(answer->Int("reason"), row.sent ? 0 : 2);
    }
    EXPECT_EQ(PubState(s), row.after);
    if (row.sent && !sent.empty()) {
      const std::string& wire = sent[0];
      const bool removal = row.event == 202;
      const bool refresh = row.event == 203;
      EXPECT_EQ(HeaderOf(wire, "Event"), row.event == 205 ? "dialog" : "presence");
      if (removal) {
        EXPECT_EQ(HeaderOf(wire, "Expires"), "0");
      }
      // A removal and a refresh name the stored publication by its tag e-1 and carry no body. A
      // new publish from state 2 is the other way round: a body and no tag, even though e-1 is
      // known.
      EXPECT_EQ(HeaderOf(wire, "SIP-If-Match"), removal || refresh ? "e-1" : "");
      EXPECT_EQ(HeaderOf(wire, "Content-Type").empty(), removal || refresh);
    }
  }
}

TEST_F(PublishSessionTest, EachAnswerMovesTheStateAndReachesTheHost) {
  ASSERT_GT(Ua(7), 0);
  struct Row {
    const char* name;
    int state;
    int code;
    const char* extra;
    int notifyId;  // 0: nothing reported
    int result;
    int after;
    const char* etag;  // reported
    int refresh;
    int minExpires;
    int retryAfter;
  };
  // Refresh times are 70 percent of the accepted expiry: 3600 gives 2520 and 100 gives 70. The
  // removed row reports 420, which matches the 600 s accepted in Reach() and not this answer's
  // Expires 0. Failures report 0 and an empty tag, and like a finished removal they lead back to
  // state 0. The 180 reports nothing and leaves state 1 as it is.
  const Row rows[] = {
      {"accepted", 1, 200, "SIP-ETag: e-9\nExpires: 3600\n", 13002, 1, 2, "e-9", 2520, 0, 0},
      {"accepted 202", 1, 202, "SIP-ETag: e-8\nExpires: 100\n", 13002, 1, 2, "e-8", 70, 0, 0},
      {"precondition failed", 1, 412, "", 13002, 0, 0, "", 0, 0, 0},
      {"too brief", 1, 423, "Min-Expires: 1800\n", 13002, 0, 0, "", 0, 1800, 0},
      {"unavailable", 1, 503, "Retry-After: 30\n", 13002, 0, 0, "", 0, 0, 30},
      {"provisional", 1, 180, "", 0, 0, 1, "", 0, 0, 0},
      {"removed", 3, 200, "SIP-ETag: e-1\nExpires: 0\n", 13003, 1, 0, "e-1", 420, 0, 0},
      {"removal refused", 3, 481, "", 13003, 0, 0, "", 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reset();
    PublishSession* s = Reach(row.state);
    ASSERT_NE(s, nullptr);
    AnswerPublish(s, row.code, "Reason " + std::to_string(row.code), row.extra);
    const auto statuses = Notified(row.notifyId ? row.notifyId : 13002);
    // A status has to arrive under one id alone: a removal row may leave nothing under 13002, the
    // others nothing under 13003. For the provisional row both are checked, since statuses then
    // looks at 13002.
    const auto other = Notified(row.notifyId == 13003 ? 13002 : 13003);
    EXPECT_TRUE(other.empty());
    EXPECT_EQ(PubState(s), row.after);
    if (!row.notifyId) {
      EXPECT_TRUE(statuses.empty());
      continue;
    }
    ASSERT_EQ(statuses.size(), 1u);
    const HostRecord& st = statuses[0];
    EXPECT_EQ(st.Int("handle"), mHandle);
    EXPECT_EQ(st.Int("result"), row.result);
    EXPECT_EQ(st.Int("code"), row.code);
    EXPECT_EQ(st.Text("reason"), "Reason " + std::to_string(row.code));
    EXPECT_EQ(st.Text("etag"), row.etag);
    EXPECT_EQ(st.Int("refresh"), row.refresh);
    EXPECT_EQ(st.Int("minExpires"), row.minExpires);
    EXPECT_EQ(st.Int("retryAfter"), row.retryAfter);
    EXPECT_EQ(st.Int("isRefresh"), 0);
    if (row.after == PublishSession::STATE_CONNECTED) {
      // The refresh is armed behind a host alarm at the reported time.
      auto alarms = AlarmDelays();
      EXPECT_NE(std::find(alarms.begin(), alarms.end(), row.refresh * 1000), alarms.end());
      EXPECT_TRUE(Pending(s, PublishSession::EVENT_TRY_REPUBLISH));
    }
    if (row.after == PublishSession::STATE_INITIAL) {
      // Back to a new publication: no entity tag, CSeq 1.
      EXPECT_EQ(ETag(s), "");
      EXPECT_EQ(LocalCSeq(s), 1);
    }
  }
}

TEST_F(PublishSessionTest, RefreshTimeByOperatorAtItsBoundaries) {
  struct Row {
    unsigned mno;
    int expires;
    int refresh;
  };
  // The rows for operator 1 fit 80 percent, those for 2 fit 85. Operator 3 takes 90 percent above
  // 1200 s (1201 gives 1080.9, cut to 1080), and from there down the expiry less 120 s (1199 gives
  // 1079) with a floor of 10 s (100 gives 10). Operator 5 at 1201 gives 601, the expiry less 600
  // s. Operators 7 and 33 fit 70 percent, cut to whole seconds: 101 gives 70.
  const Row rows[] = {
      {1, 3600, 2880}, {1, 0, 0},      {2, 3600, 3060}, {2, 600, 510},  {3, 3600, 3240},
      {3, 1000, 880},  {3, 1200, 1080}, {3, 1201, 1080}, {3, 1199, 1079}, {3, 100, 10},   {3, 0, 10},
      {4, 3600, 3000}, {4, 1200, 600},  {5, 1200, 600},  {5, 1201, 601}, {6, 1, 0},
      {7, 3600, 2520}, {7, 0, 0},       {33, 101, 70},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("mno " + std::to_string(row.mno) + " expires " + std::to_string(row.expires));
    // CalculateRefreshTime() receives just the expiry, so the operator has to reach it through the
    // handle; hence a user agent for each row.
    ASSERT_GT(Ua(row.mno), 0);
    int refresh = -1;
    OnScheduler([&] {
      PublishSession s(mHandle, Root()->GetPresenceManager(), Root());
      refresh = s.CalculateRefreshTime(row.expires);
    });
    EXPECT_EQ(refresh, row.refresh);
  }
}

TEST_F(PublishSessionTest, RefreshCarriesTheEntityTagWhenItsTimeHasCome) {
  ASSERT_GT(Ua(7), 0);
  ASSERT_TRUE(Publish(3600));
  PublishSession* s = PubSession();
  AnswerPublish(s, 200, "OK", "SIP-ETag: e-1\nExpires: 600\n");  // refresh after 420 s
  TakeSent();
  const auto first = Notified(13002);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back().Int("isRefresh"), 0);
  host.Clear();

  Advance(419000);
  EXPECT_TRUE(SentStarting("PUBLISH ").empty());
  Advance(1000);
  auto refresh = SentStarting("PUBLISH ");
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(HeaderOf(refresh[0], "SIP-If-Match"), "e-1");
  // The refresh is the second request of the same dialog, so the CSeq goes from 1 to 2, while the
  // tag is the one from the last acceptance.
  EXPECT_EQ(HeaderOf(refresh[0], "CSeq"), "2 PUBLISH");
  EXPECT_EQ(HeaderOf(refresh[0], "Content-Type"), "");
  EXPECT_EQ(PubState(s), PublishSession::STATE_CONNECTING);

  AnswerPublish(s, 200, "OK", "SIP-ETag: e-2\nExpires: 600\n");
  auto statuses = Notified(13002);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].Int("isRefresh"), 1);
  EXPECT_EQ(statuses[0].Text("etag"), "e-2");
  EXPECT_EQ(PubState(s), PublishSession::STATE_CONNECTED);

  // A timer armed for an earlier CSeq is stale: nothing leaves.
  PostRefresh(s, LocalCSeq(s) - 1);
  EXPECT_TRUE(SentStarting("PUBLISH ").empty());
  EXPECT_EQ(PubState(s), PublishSession::STATE_CONNECTED);

  // With the data transport suspended the refresh waits another interval.
  host.Clear();
  OnScheduler([&] { Profile()->mIsTransSuspended = true; });
  Advance(420000);
  EXPECT_TRUE(SentStarting("PUBLISH ").empty());
  auto alarms = AlarmDelays();
  EXPECT_NE(std::find(alarms.begin(), alarms.end(), 420000), alarms.end());
  EXPECT_TRUE(Pending(s, PublishSession::EVENT_TRY_REPUBLISH));
  OnScheduler([&] { Profile()->mIsTransSuspended = false; });
  // The timer armed again during the suspension sends this refresh, a further 420 s on. It carries
  // e-2 because the second acceptance replaced e-1.
  Advance(420000);
  refresh = SentStarting("PUBLISH ");
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(HeaderOf(refresh[0], "SIP-If-Match"), "e-2");
}

TEST_F(PublishSessionTest, OperatorTwoRetriesARefusedRefreshFourTimesThenReportsIt) {
  ASSERT_GT(Ua(2), 0);
  PublishSession* s = Reach(PublishSession::STATE_CONNECTED);  // 600 s: refresh after 510 s
  host.Clear();
  Advance(510000);
  ASSERT_EQ(SentStarting("PUBLISH ").size(), 1u);
  for (int retry = 1; retry <= PublishSession::kMaxBadRequestRetries; ++retry) {
    SCOPED_TRACE(retry);
    // AnswerPublish() replies to the newest PUBLISH sent, so each turn after the first refuses the
    // resend of the turn before. While retries remain, the host hears nothing, the session stays
    // in state 1 and keeps its tag, and the resend leaves within 1000 ms.
    AnswerPublish(s, 400, "Bad Request");
    EXPECT_TRUE(Notified(13002).empty());
    EXPECT_EQ(PubState(s), PublishSession::STATE_CONNECTING);
    Advance(1000);
    auto again = SentStarting("PUBLISH ");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(HeaderOf(again[0], "SIP-If-Match"), "e-1");
  }
  // One refusal more than the retries cover. This one is reported, marked as a refresh, and takes
  // the session back to state 0.
  AnswerPublish(s, 400, "Bad Request");
  auto statuses = Notified(13002);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].Int("code"), 400);
  EXPECT_EQ(statuses[0].Int("result"), 0);
  EXPECT_EQ(statuses[0].Int("isRefresh"), 1);
  EXPECT_EQ(PubState(s), PublishSession::STATE_INITIAL);
  Advance(1000);
  EXPECT_TRUE(SentStarting("PUBLISH ").empty());
}

TEST_F(PublishSessionTest, EachAcceptedPublishReplacesTheRouteSet) {
  ASSERT_GT(Ua(7), 0);
  ASSERT_TRUE(Publish(600));
  PublishSession* s = PubSession();
  auto routes = [&] {
    std::vector<std::string> out;
    OnScheduler([&] {
      for (const resip::NameAddr& r : s->GetDialog().GetRouteSet())
        out.push_back(resip::Data::from(r.uri()).c_str());
    });
    return out;
  };
  AnswerPublish(s, 200, "OK",
                "SIP-ETag: e-1\nExpires: 600\nRecord-Route: <sip:p1.example.net;lr>, "
                "<sip:p2.example.net:5070;transport=udp;lr>\n");
  // The addresses are compared as read from the dialog's route set: for p2 the port 5070 and
  // transport=udp are absent, while lr remains.
  EXPECT_EQ(routes(), (std::vector<std::string>{"sip:p1.example.net;lr", "sip:p2.example.net;lr"}));
  TakeSent();
  Advance(420000);
  ASSERT_EQ(SentStarting("PUBLISH ").size(), 1u);
  AnswerPublish(s, 200, "OK", "SIP-ETag: e-2\nExpires: 600\nRecord-Route: <sip:p3.example.net;lr>\n");
  // Replaced, not extended: p1 and p2 would still be listed if the refresh's answer were added to
  // the old set.
  EXPECT_EQ(routes(), (std::vector<std::string>{"sip:p3.example.net;lr"}));
}

TEST_F(PublishSessionTest, ZeroExpiryIsRefusedOutsideUp10) {
  struct Row {
    const char* rcsProfile;
    bool sent;
  };
  for (const Row& row : {Row{"UP_1.0", true}, Row{"UP_2.4", false}}) {
    SCOPED_TRACE(row.rcsProfile);
    // A user agent for each row, so that the second publish does not meet the first row's session,
    // whose PUBLISH is still out and would cause a refusal of its own.
    ASSERT_GT(Ua(7), 0);
    OnScheduler([&] { Profile()->mRcsProfileVersion = row.rcsProfile; });
    TakeSent();
    auto answer = Publish(0);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Int("result"), row.sent ? 0 : 1);
    EXPECT_EQ(answer->Int("reason"), row.sent ? 0 : 2);
    EXPECT_EQ(SentStarting("PUBLISH ").size(), row.sent ? 1u : 0u);
    EXPECT_EQ(PubState(PubSession()), row.sent ? 1 : 0);
  }
}

TEST_F(PublishSessionTest, ARefreshWithoutItsProfileEndsThePublicationAtItsOwner) {
  struct Row {
    const char* name;
    // Selects the owner of the session: the call manager for a dialog publication, reported as
    // 10020, or the presence manager, reported as 13002.
    bool dialog;
  };
  for (const Row& row : {Row{"presence", false}, Row{"call dialog", true}}) {
    SCOPED_TRACE(row.name);
    ASSERT_GT(Ua(7), 0);
    PublishSession* s = nullptr;
    if (row.dialog) {
      auto answer = Ask(DialogRecord(600));
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->Int("result"), 0);
      EXPECT_EQ(answer->Int("value"), mHandle);
      // The request has already made this session, so allocating for the same handle serves as the
      // lookup and returns it.
      OnScheduler([&] { s = Root()->GetCallManager()->AllocatePublishSession(mHandle); });
    } else {
      ASSERT_TRUE(Publish(600));
      s = PubSession();
    }
    ASSERT_NE(s, nullptr);
    AnswerPublish(s, 200, "OK", "SIP-ETag: e-1\nExpires: 600\n");
    TakeSent();
    ASSERT_EQ(Notified(row.dialog ? 10020 : 13002).size(), 1u);
    EXPECT_EQ(PubState(s), PublishSession::STATE_CONNECTED);
    platform::logring::Clear();
    // Deleted after the timer was armed, so the refresh due at 420 s is what comes upon the
    // missing profile.
    OnScheduler([&] { Root()->GetUserAgentManager()->DeleteUa(mHandle); });
    Advance(420000);
    EXPECT_TRUE(SentStarting("PUBLISH ").empty());
    if (row.dialog) {
      // The log is read before the direct call below, since that call enters the same method and
      // could write the same line.
      bool released = false;
      for (const auto& line : platform::logring::Snapshot())
        if (line.text.find("OnPublishDialogTerminated(): handle=" + std::to_string(mHandle)) !=
            std::string::npos)
          released = true;
      EXPECT_TRUE(released);
      int again = 0;
      // A result of -1 tells that the handle has no session left to end. AllocatePublishSession()
      // could not show this, as it would make a new one.
      OnScheduler([&] { again = Root()->GetCallManager()->OnPublishDialogTerminated(mHandle); });
      EXPECT_EQ(again, -1) << "the call manager still holds the session";
    } else {
      EXPECT_EQ(PubSession(), nullptr);
    }
  }
}

}  // namespace
}  // namespace subtest

namespace subtest {
namespace {

TEST_F(PublishSessionTest, TheDialogStateIsRefreshedUnderItsOwnPackage) {
  ASSERT_GT(Ua(7), 0);
  auto answer = Ask(DialogRecord(600));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("result"), 0);
  PublishSession* s = nullptr;
  OnScheduler([&] { s = Root()->GetCallManager()->AllocatePublishSession(mHandle); });
  auto initial = SentStarting("PUBLISH ");
  ASSERT_EQ(initial.size(), 1u);
  EXPECT_EQ(HeaderOf(initial[0], "Event"), "dialog");
  AnswerPublish(s, 200, "OK", "SIP-ETag: d-1\nExpires: 600\n");
  auto accepted = Notified(10020);
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(accepted[0].Int("result"), 1);
  host.Clear();

  Advance(420000);
  auto refresh = SentStarting("PUBLISH ");
  ASSERT_EQ(refresh.size(), 1u);
  // The refresh is started by a timer and has no host record to read from, so the session must
  // have kept the target address, the dialog package and the expiry from the first publication.
  EXPECT_EQ(refresh[0].rfind("PUBLISH sip:user@ims.example.net", 0), 0u);
  EXPECT_EQ(HeaderOf(refresh[0], "Event"), "dialog");
  EXPECT_EQ(HeaderOf(refresh[0], "SIP-If-Match"), "d-1");
  EXPECT_EQ(HeaderOf(refresh[0], "Expires"), "600");
  EXPECT_EQ(HeaderOf(refresh[0], "Content-Type"), "");
  AnswerPublish(s, 200, "OK", "SIP-ETag: d-2\nExpires: 600\n");
  auto refreshed = Notified(10020);
  ASSERT_EQ(refreshed.size(), 1u);
  EXPECT_EQ(refreshed[0].Int("isRefresh"), 1);
  EXPECT_EQ(refreshed[0].Text("etag"), "d-2");
}

}  // namespace
}  // namespace subtest
