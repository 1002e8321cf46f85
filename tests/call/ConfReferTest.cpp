// Participants added to and removed from a conference by REFER on the conference session: the
// REFER sent per conference kind, the answers to it and its NOTIFYs, and the end of a party's
// own call once it joined.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/call/ConfFixture.h"
#include "tests/call/OutgoingCallFixture.h"

namespace calltest {
namespace {

constexpr int kConfReport = 10006;

class ConfReferTest : public ConfFixture {
 protected:
  void SetUp() override {
    ConfFixture::SetUp();
    static bool added = false;
    if (!added) {
      added = true;
      host.AddCopier([](ImsData& record, HostRecord& out) {
        auto* r = dynamic_cast<PairData<int, int>*>(&record);
        if (!r) return false;
        out.fields["session"] = std::to_string(r->GetValue().first);
        out.fields["code"] = std::to_string(r->GetValue().second);
        return true;
      });
    }
    OnScheduler([this] {
      // A P-CSCF and an address, so that the REFERs can be built.
      ImsUserProfile* p = Profile(mHandle);
      p->mPcscfAddrList = {"127.0.0.1"};
      p->mLocalIpAddr = "127.0.0.1";
      p->mPrefId = p->mImpu;
      Conf()->mSessionDialog = MakeDialog("conf-1@10.0.0.5", "sip:+15550100@ims.example.net",
                                          "conf-local", "sip:conf-1@focus.example.net",
                                          "conf-remote")
                                   .release();
      Conf()->mState = CONNECTED;
      for (int id : {8, 9}) {
        Session(id)->SetProfileHandle(mHandle);
        Session(id)->mSessionDialog =
            MakeDialog("call-" + std::to_string(id) + "@10.0.0.9", "sip:me@ims.example.net",
                       "local", "sip:+1555010" + std::to_string(id) + "@peer.example.net",
                       "remote")
                .release();
        Session(id)->mState = CONNECTED;
      }
    });
    ForgetSent();
    host.Clear();
  }

  // A response of the focus to our last REFER.
  std::unique_ptr<resip::SipMessage> ReferAnswer(int code) {
    std::string text = "SIP/2.0 " + std::to_string(code) + " Answer\n"
                       "Via: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK-r\n"
                       "From: <sip:+15550100@ims.example.net>;tag=conf-local\n"
                       "To: <sip:conf-1@focus.example.net>;tag=conf-remote\n"
                       "Call-ID: conf-1@10.0.0.5\nCSeq: 4 REFER\nContent-Length: 0\n\n";
    return ParseSip(text);
  }

  std::unique_ptr<resip::SipMessage> Notify(const std::string& frag, const std::string& id) {
    std::string text = "NOTIFY sip:me@127.0.0.1 SIP/2.0\n"
                       "Via: SIP/2.0/UDP 10.0.0.9;branch=z9hG4bK-n\n"
                       "From: <sip:conf-1@focus.example.net>;tag=conf-remote\n"
                       "To: <sip:+15550100@ims.example.net>;tag=conf-local\n"
                       "Call-ID: conf-1@10.0.0.5\nCSeq: 9 NOTIFY\n"
                       "Event: refer" + id + "\nSubscription-State: active\n"
                       "Content-Type: message/sipfrag\n"
                       "Content-Length: " + std::to_string(frag.size() + std::count(frag.begin(), frag.end(), '\n')) +
                       "\n\n" + frag;
    return ParseSip(text);
  }

  std::vector<std::string> SentRefers() {
    std::vector<std::string> out;
    for (const std::string& text : Sent())
      if (text.rfind("REFER ", 0) == 0) out.push_back(text);
    return out;
  }

  std::vector<HostRecord> ConfReports() { return NotificationsOf(kConfReport); }

  std::vector<int> ReferStatuses() {
    std::vector<int> out;
    for (auto& n : NotificationsOf(10009)) out.push_back(n.Int("code"));
    return out;
  }

  std::vector<std::string> CallStatuses() {
    std::vector<std::string> out;
    for (auto& n : NotificationsOf(10004))
      out.push_back(n.Text("status") + "/" + n.Text("code") + " " + n.Text("reasonText"));
    return out;
  }
};

// Answers to the REFER of a merge conference, while adding and while removing a participant.
TEST_F(ConfReferTest, MergeConferenceReferAnswers) {
  struct Row {
    int cmd;  // 0 adding, 1 removing
    int code;
    std::vector<int> keys;
    int status1;  // the status of participant 1 afterwards, -1 erased
    CALL_SESSION_STATE state;
    std::vector<int> referStatuses;
    std::vector<std::string> callStatuses;
    bool bye;
  };
  const Row rows[] = {
      {0, 486, {0}, -1, CONNECTED, {}, {"11/486 Busy Here"}, false},
      {0, 400, {0}, -1, CONNECTED, {}, {"11/400 Already disconnected"}, false},
      {0, 403, {0}, -1, CONNECTED, {403}, {}, false},
      {0, 202, {0, 1}, PARTICIPANT_INVITING, WAIT_REFER, {}, {}, false},
      {1, 403, {0, 1}, PARTICIPANT_ACTIVE, CONNECTED, {403}, {}, false},
      {1, 404, {0, 1}, PARTICIPANT_ACTIVE, CONNECTED, {404}, {}, false},
      {1, 405, {0, 1}, PARTICIPANT_ACTIVE, CONNECTED, {405}, {}, false},
      {1, 486, {0, 1}, PARTICIPANT_REMOVING, WAIT_REFER, {}, {}, false},
      // Anything else ends the conference.
      {0, 480, {0, 1}, PARTICIPANT_INVITING, TERMINATING, {}, {"11/5000 Internal Service Error"},
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.cmd) + " " + std::to_string(row.code));
    host.Clear();
    ForgetSent();
    auto answer = ReferAnswer(row.code);
    ASSERT_TRUE(answer);
    OnScheduler([&] {
      CallSession* c = Conf();
      c->mConfType = 0;
      c->mConfInitDone = true;
      c->mUpdateConfCmd = row.cmd;
      c->mState = WAIT_REFER;
      Fill({P(0, "sip:+15550107@peer.example.net", PARTICIPANT_ACTIVE, 7),
            P(1, "sip:+15550108@peer.example.net",
              row.cmd == 0 ? PARTICIPANT_INVITING : PARTICIPANT_REMOVING, 8)});
      c->OnSip_WaitRefer(answer.get());
    });
    ASSERT_TRUE(Drain());
    OnScheduler([&] {
      EXPECT_EQ(Keys(), row.keys);
      if (row.status1 != -1) {
        EXPECT_EQ(Conf()->mConfParticipants[1].mStatus, row.status1);
      }
      EXPECT_EQ(Conf()->GetState(), row.state);
    });
    EXPECT_EQ(ReferStatuses(), row.referStatuses);
    EXPECT_EQ(CallStatuses(), row.callStatuses);
    bool bye = false;
    for (const std::string& line : SentStartLines()) bye |= line.rfind("BYE ", 0) == 0;
    EXPECT_EQ(bye, row.bye);
    OnScheduler([&] { Conf()->mState = CONNECTED; });
  }
}

// A list conference adds its participants one after the other: each 202 counts the participant
// as added and sends the REFER for the next, whose refer id is its CSeq.
TEST_F(ConfReferTest, ListConferenceAddsParticipantsInTurn) {
  OnScheduler([&] {
    Conf()->mConfType = 1;
    Fill({P(0, "sip:+15550201@ims.example.net", PARTICIPANT_INVITING, -1),
          P(1, "sip:+15550202@ims.example.net", PARTICIPANT_INVITING, -1)});
    Conf()->DoAddConfParticipant();
  });
  ASSERT_TRUE(Drain());
  ASSERT_EQ(SentRefers().size(), 1u);
  EXPECT_EQ(SentRefers()[0].rfind("REFER sip:focus@10.0.0.9:5060 ", 0), 0u);
  EXPECT_NE(SentRefers()[0].find("+15550201"), std::string::npos);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto answer = ReferAnswer(202);
    OnScheduler([&] {
      EXPECT_EQ(Conf()->GetState(), WAIT_REFER);
      EXPECT_EQ(Conf()->mConfParticipants[round].mReferId,
                static_cast<int>(Conf()->mSessionDialog->GetLocalCSeq()));
      Conf()->OnSip_WaitRefer(answer.get());
    });
    ASSERT_TRUE(Drain());
  }
  auto refers = SentRefers();
  ASSERT_EQ(refers.size(), 2u);
  EXPECT_NE(refers[1].find("+15550202"), std::string::npos);
  OnScheduler([&] {
    EXPECT_EQ(Conf()->mConfParticipants[0].mStatus, PARTICIPANT_ACTIVE);
    EXPECT_EQ(Conf()->mConfParticipants[1].mStatus, PARTICIPANT_ACTIVE);
    EXPECT_EQ(Conf()->GetState(), CONNECTED);
  });
  // Each 202 reported the participant added.
  auto reports = ConfReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].Int("event"), PARTICIPANT_ADDED);
  EXPECT_NE(reports[1].Text("participants").find("1|sip:+15550202@ims.example.net|2|"),
            std::string::npos)
      << reports[1].Text("participants");
  EXPECT_TRUE(Logged("All particpants added to conference session"));
}

// The focus's sipfrag NOTIFY 200 after a list conference's 202 adds nothing more: the party
// was reported added on the 202, and the next party, whose REFER is under way, stays inviting
// until its own 202, its REFER still awaited.
TEST_F(ConfReferTest, ListConferenceNotifyAfterItsAcceptedReferIsNoSecondAddition) {
  OnScheduler([&] {
    Conf()->mConfType = 1;
    Conf()->mUpdateConfCmd = 0;
    Fill({P(0, "sip:+15550201@ims.example.net", PARTICIPANT_INVITING, -1),
          P(1, "sip:+15550202@ims.example.net", PARTICIPANT_INVITING, -1)});
    Conf()->DoAddConfParticipant();
  });
  ASSERT_TRUE(Drain());
  std::vector<int> referIds;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto answer = ReferAnswer(202);
    OnScheduler([&] {
      referIds.push_back(Conf()->mConfParticipants[round].mReferId);
      Conf()->OnSip_WaitRefer(answer.get());
    });
    ASSERT_TRUE(Drain());
    ASSERT_EQ(ConfReports().size(), static_cast<size_t>(round + 1));
    auto notify = Notify("SIP/2.0 200 OK\n", ";id=" + std::to_string(referIds.back()));
    ASSERT_TRUE(notify);
    OnScheduler([&] { Conf()->ProcessReferNotify(notify.get()); });
    ASSERT_TRUE(Drain());
    EXPECT_EQ(ConfReports().size(), static_cast<size_t>(round + 1)) << "one report per party";
    OnScheduler([&] {
      EXPECT_EQ(Conf()->mConfParticipants[0].mStatus, PARTICIPANT_ACTIVE);
      EXPECT_EQ(Conf()->mConfParticipants[1].mStatus,
                round == 0 ? PARTICIPANT_INVITING : PARTICIPANT_ACTIVE);
      // The next party's REFER is still awaited.
      EXPECT_EQ(Conf()->GetState(), round == 0 ? WAIT_REFER : CONNECTED);
    });
  }
  EXPECT_EQ(SentRefers().size(), 2u);
  EXPECT_EQ(ReferStatuses(), (std::vector<int>{200, 200}));
  auto reports = ConfReports();
  ASSERT_EQ(reports.size(), 2u);
  for (auto& r : reports) EXPECT_EQ(r.Int("event"), PARTICIPANT_ADDED);
}

// A failure NOTIFY for an accepted REFER of a list conference: the party that REFER invited is
// reported removed and leaves the table; the party whose REFER is under way stays inviting, its
// REFER still awaited, and is added on its own 202 as every later party is.
TEST_F(ConfReferTest, ListConferenceFailureNotifyRemovesThePartyItsReferInvited) {
  struct Row {
    const char* name;
    int failing;  // the party whose REFER the NOTIFY answers
    bool withId;  // the NOTIFY names the REFER; without, it answers the dialog's first
  };
  const Row rows[] = {
      {"first party", 0, true},
      {"middle party", 1, true},
      {"last party", 2, true},
      {"first party, NOTIFY without an id", 0, false},
  };
  const std::vector<std::string> uris = {"sip:+15550201@ims.example.net",
                                         "sip:+15550202@ims.example.net",
                                         "sip:+15550203@ims.example.net"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    host.Clear();
    ForgetSent();
    OnScheduler([&] {
      Conf()->mConfType = 1;
      Conf()->mUpdateConfCmd = 0;
      Conf()->mCallStatus = 0;
      Fill({P(0, uris[0], PARTICIPANT_INVITING, -1), P(1, uris[1], PARTICIPANT_INVITING, -1),
            P(2, uris[2], PARTICIPANT_INVITING, -1)});
      Conf()->DoAddConfParticipant();
    });
    ASSERT_TRUE(Drain());
    auto accept = [&](int party) {
      auto answer = ReferAnswer(202);
      OnScheduler([&] {
        ASSERT_EQ(Conf()->GetState(), WAIT_REFER) << party;
        Conf()->OnSip_WaitRefer(answer.get());
      });
      ASSERT_TRUE(Drain());
    };
    for (int party = 0; party <= row.failing; ++party) accept(party);
    int referId = -1;
    OnScheduler([&] { referId = Conf()->mConfParticipants[row.failing].mReferId; });
    ASSERT_GE(referId, 0);
    const size_t reportsBefore = ConfReports().size();
    auto notify = Notify("SIP/2.0 486 Busy Here\n",
                         row.withId ? ";id=" + std::to_string(referId) : "");
    ASSERT_TRUE(notify);
    OnScheduler([&] { Conf()->ProcessReferNotify(notify.get()); });
    ASSERT_TRUE(Drain());
    EXPECT_EQ(CallStatuses(), std::vector<std::string>{"11/800 refer notify error"});
    auto reports = ConfReports();
    ASSERT_EQ(reports.size(), reportsBefore + 1);
    EXPECT_EQ(reports.back().Int("event"), PARTICIPANT_REMOVED);
    EXPECT_NE(reports.back().Text("participants").find(std::to_string(row.failing) + "|" +
                                                       uris[row.failing] + "|4|"),
              std::string::npos)
        << reports.back().Text("participants");
    OnScheduler([&] {
      EXPECT_EQ(Conf()->mConfParticipants.count(row.failing), 0u);
      for (int party = 0; party < 3; ++party) {
        if (party == row.failing) continue;
        ASSERT_EQ(Conf()->mConfParticipants.count(party), 1u) << party;
        EXPECT_EQ(Conf()->mConfParticipants[party].mStatus,
                  party < row.failing ? PARTICIPANT_ACTIVE : PARTICIPANT_INVITING)
            << party;
      }
      // The next party's REFER is still awaited.
      EXPECT_EQ(Conf()->GetState(), row.failing < 2 ? WAIT_REFER : CONNECTED);
    });
    for (int party = row.failing + 1; party < 3; ++party) accept(party);
    OnScheduler([&] {
      std::vector<int> left;
      for (int party = 0; party < 3; ++party)
        if (party != row.failing) left.push_back(party);
      EXPECT_EQ(Keys(), left);
      for (int party : left) {
        EXPECT_EQ(Conf()->mConfParticipants[party].mStatus, PARTICIPANT_ACTIVE) << party;
      }
      EXPECT_EQ(Conf()->GetState(), CONNECTED);
    });
    EXPECT_EQ(SentRefers().size(), 3u) << "one REFER per party";
    OnScheduler([&] { Conf()->mState = CONNECTED; });
  }
}

// The NOTIFYs of a merge conference's REFER: success adds the party and ends its own call,
// failure drops it with the status the operator wants.
TEST_F(ConfReferTest, MergeConferenceNotifies) {
  struct Row {
    int mno;
    const char* frag;
    std::vector<int> keys;
    std::vector<std::string> callStatuses;
    bool ownCallEnded;
  };
  const Row rows[] = {
      {7, "SIP/2.0 200 OK\n", {0, 1}, {}, true},
      {7, "SIP/2.0 486 Busy Here\n", {0}, {"11/800 refer notify error"}, false},
      {4, "SIP/2.0 486 Busy Here\n", {0}, {"14/800 refer notify error"}, false},
      {4, "SIP/2.0 408 Request Timeout\n", {0}, {"14/408 refer notify error"}, false},
      // 487: the party's own call hears that it is not being added any more.
      {7, "SIP/2.0 487 Request Terminated\n", {0}, {"11/800 refer notify error"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.frag);
    host.Clear();
    ForgetSent();
    SetMno(row.mno);
    auto notify = Notify(row.frag, ";id=5");
    ASSERT_TRUE(notify);
    OnScheduler([&] {
      CallSession* c = Conf();
      c->mConfType = 0;
      c->mUpdateConfCmd = 0;
      c->mState = WAIT_REFER;
      // A status equal to the last one reported is not repeated.
      c->mCallStatus = 0;
      Session(8)->mState = CONNECTED;
      Session(8)->SetConfParticipantAddStatus(INITIATED);
      Fill({P(0, "sip:+15550107@peer.example.net", PARTICIPANT_ACTIVE, 9),
            P(1, "sip:+15550108@peer.example.net", PARTICIPANT_INVITING, 8)});
      c->ProcessReferNotify(notify.get());
    });
    ASSERT_TRUE(Drain());
    OnScheduler([&] {
      EXPECT_EQ(Keys(), row.keys);
      EXPECT_EQ(Conf()->GetState(), CONNECTED);
      if (std::string(row.frag).find("487") != std::string::npos) {
        EXPECT_EQ(Session(8)->GetParticipantToConfStatus(), NOT_INITIATED);
      }
    });
    EXPECT_EQ(CallStatuses(), row.callStatuses);
    EXPECT_EQ(ReferStatuses().size(), 1u);
    bool bye = false;
    for (const std::string& line : SentStartLines()) bye |= line.rfind("BYE ", 0) == 0;
    EXPECT_EQ(bye, row.ownCallEnded);
    // The NOTIFY is answered from the conference dialog, without Record-Route.
    EXPECT_EQ(SentStartLines().front().rfind("SIP/2.0 200", 0), 0u);
    OnScheduler([&] {
      Session(8)->mState = CONNECTED;
      Session(8)->SetState(IDLE);
      Session(8)->mSessionDialog =
          MakeDialog("call-8@10.0.0.9", "sip:me@ims.example.net", "local",
                     "sip:+15550108@peer.example.net", "remote")
              .release();
      Session(8)->SetProfileHandle(mHandle);
    });
  }
}

// A removal: the REFER to the focus, then the participant dropped once the NOTIFY says so.
TEST_F(ConfReferTest, RemovalReferAndCompletion) {
  OnScheduler([&] {
    CallSession* c = Conf();
    c->mConfType = 0;
    c->mUpdateConfCmd = 1;
    Fill({P(0, "sip:+15550107@peer.example.net", PARTICIPANT_ACTIVE, 9),
          P(1, "sip:+15550108@peer.example.net", PARTICIPANT_REMOVING, 8)});
    c->DoRemoveConfParticipant();
    EXPECT_TRUE(c->mConfInitDone);
    EXPECT_EQ(c->GetState(), WAIT_REFER);
  });
  auto refers = SentRefers();
  ASSERT_EQ(refers.size(), 1u);
  EXPECT_EQ(refers[0].rfind("REFER sip:focus@10.0.0.9:5060 ", 0), 0u);
  EXPECT_NE(HeaderOf(refers[0], "Refer-To").find("method=BYE"), std::string::npos);
  auto notify = Notify("SIP/2.0 200 OK\n", "");
  OnScheduler([&] { Conf()->ProcessReferNotify(notify.get()); });
  ASSERT_TRUE(Drain());
  OnScheduler([&] {
    EXPECT_EQ(Keys(), std::vector<int>{0});
    EXPECT_EQ(Conf()->GetState(), CONNECTED);
  });
  auto reports = ConfReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Int("event"), PARTICIPANT_REMOVED);
  EXPECT_EQ(reports[0].Text("participants").rfind("1|sip:+15550108@peer.example.net|4|", 0), 0u)
      << reports[0].Text("participants");
  EXPECT_TRUE(Logged("participantId : 1, mNumberOfDeletedUser : 0"));

  // A party's own call that is gone is only logged.
  OnScheduler([&] { Conf()->endParticipantSession(12); });
  EXPECT_TRUE(Logged("no active session for 12"));
}

}  // namespace
}  // namespace calltest
