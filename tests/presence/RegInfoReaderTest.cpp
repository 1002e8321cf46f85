// The reg NOTIFY reader: every contact branch, the registration actions it starts, what the
// host hears, and the de-registration held back during a call.
#include <algorithm>

#include "call/CallManager.h"
#include "call/CallSession.h"
#include "tests/presence/SubscribeFixture.h"

namespace subtest {
namespace {

constexpr int kNone = -1;

struct RegRow {
  const char* name;
  unsigned mno;
  bool ownAor;
  const char* contacts;  // the contact elements of the one registration
  int refreshAlarmMs;    // re-registration asked after this delay, kNone for none
  bool deregisterNow;    // event 107 to the registration at once
  bool deregisterLater;  // event 107 to the registration after a delay
  int regInfoCount;      // contacts of the RegInfoList sent, kNone for none
  const char* regImpu;   // the identity of RegImpu, nullptr for none
};

#define OWN_URI "<uri>sip:127.0.0.1:5070;transport=udp</uri><impi>%IMPI%</impi>"

const RegRow kRows[] = {
    {"ShortenedTo600RefreshesAfter300s", 1, true,
     "<contact state=\"active\" event=\"shortened\" expires=\"600\">" OWN_URI "</contact>", 300000,
     false, false, kNone, "sip:127.0.0.1:5070"},
    {"ShortenedTo3600RefreshesAfter3000s", 1, true,
     "<contact state=\"active\" event=\"shortened\" expires=\"3600\">" OWN_URI "</contact>", 3000000,
     false, false, kNone, "sip:127.0.0.1:5070"},
    {"ShortenedWithoutNumberAsksNothing", 1, true,
     "<contact state=\"active\" event=\"shortened\" expires=\"x\">" OWN_URI "</contact>", kNone,
     false, false, kNone, "sip:127.0.0.1:5070"},
    {"TerminatedDeactivatedDeregistersAtOnce", 1, true,
     "<contact state=\"terminated\" event=\"deactivated\">" OWN_URI "</contact>", kNone, true,
     false, kNone, nullptr},
    {"ProbationWithRetryAfterOfOperator6Waits", 6, true,
     "<contact state=\"terminated\" event=\"probation\" retry-after=\"30\">" OWN_URI "</contact>",
     kNone, false, true, kNone, nullptr},
    {"ProbationOfOperator1DeregistersAtOnce", 1, true,
     "<contact state=\"terminated\" event=\"probation\" retry-after=\"30\">" OWN_URI "</contact>",
     kNone, true, false, kNone, nullptr},
    {"TerminatedRegisteredChangesNothing", 1, true,
     "<contact state=\"terminated\" event=\"registered\">" OWN_URI "</contact>", kNone, false, false,
     kNone, nullptr},
    {"UnknownRegistrationIsSkipped", 1, true,
     "<contact state=\"terminated\" event=\"expired\"><uri>sip:10.9.9.9:5070</uri>"
     "<impi>%IMPI%</impi></contact>",
     kNone, false, false, kNone, nullptr},
    {"OtherIdentityIsNotRead", 1, false,
     "<contact state=\"terminated\" event=\"deactivated\">" OWN_URI "</contact>", kNone, false,
     false, kNone, nullptr},
    {"OtherIdentityIsReadByOperator18", 18, false,
     "<contact state=\"terminated\" event=\"deactivated\">" OWN_URI "</contact>", kNone, true,
     false, kNone, nullptr},
    {"OtherDevicesGruuIsListed", 1, true,
     "<contact state=\"active\" event=\"registered\">" OWN_URI "</contact>"
     "<contact state=\"active\" event=\"registered\"><pub-gruu uri=\"sip:u@ims;gr=other\"/>"
     "<unknown-param name=\"+sip.instance\">&lt;urn:gsma:imei:2&gt;</unknown-param></contact>",
     kNone, false, false, 1, "sip:127.0.0.1:5070"},
    {"QuotedInstanceOverLinesIsOurs", 1, true,
     "<contact state=\"terminated\" event=\"rejected\">" OWN_URI
     "<unknown-param name=\"+sip.instance\">\n  \"&lt;urn:gsma:imei:1&gt;\"\r\n</unknown-param>"
     "</contact>",
     kNone, true, false, kNone, nullptr},
    {"OnlyOtherDevicesStopsReading", 1, true,
     "<contact state=\"terminated\" event=\"deactivated\">" OWN_URI
     "<unknown-param name=\"+sip.instance\">&lt;urn:gsma:imei:2&gt;</unknown-param></contact>",
     kNone, false, false, kNone, nullptr},
};

class RegInfoTest : public SubscribeTest {
 protected:
  void SetUp() override {
    SubscribeTest::SetUp();
  }
  // A connected reg subscription of operator mno, and the registration of its profile that
  // the lookups find.
  void Connect(unsigned mno) {
    ASSERT_GT(CreateUa(mno), 0);
    OnScheduler([&] { Profile()->mLocalAddrByVersion["IPv4"] = "127.0.0.1"; });
    mRegistration = ListRegistration(mHandle);
    mFound = mRegistration;
    MakeSession(SubscribeSession::TYPE_REG);
    Post(SubscribeSession::EVENT_TRY_SUBSCRIPTION);
    Answer(200, "OK", "Expires: 600000\n");
    ASSERT_EQ(StateKey(), SubscribeSession::STATE_CONNECTED);
    TakeSent();
    host.Clear();
  }
  std::string Reginfo(const std::string& aor, std::string contacts) {
    for (size_t at = contacts.find("%IMPI%"); at != std::string::npos; at = contacts.find("%IMPI%")) {
      contacts.replace(at, 6, Profile()->mImpi);
    }
    return "<?xml version=\"1.0\"?>\n<reginfo xmlns=\"urn:ietf:params:xml:ns:reginfo\" "
           "version=\"0\" state=\"full\"><registration aor=\"" +
           aor + "\" id=\"r1\" state=\"active\">" + contacts + "</registration></reginfo>";
  }
  RegistrationSession* mFound = nullptr;
};

class RegInfoTableTest : public RegInfoTest, public ::testing::WithParamInterface<RegRow> {};

TEST_P(RegInfoTableTest, ContactBranches) {
  const RegRow& row = GetParam();
  Connect(row.mno);
  const std::string aor = row.ownAor ? Profile()->mImpu : std::string("sip:someone@else.net");
  const std::string body = Reginfo(aor, row.contacts);
  Deliver(Notify("reg", "active;expires=600000", "application/reginfo+xml", body));
  EXPECT_EQ(Answers(), std::vector<int>{200});
  auto heard = mRegistration->heard.PopMatching(
      [](const Heard& h) { return h.what == RegistrationSession::EVENT_DEREGISTERED_BY_NETWORK; },
      std::chrono::milliseconds(row.deregisterNow ? 10000 : 200));
  EXPECT_EQ(heard.has_value(), row.deregisterNow);
  if (heard) {
    EXPECT_EQ(heard->state, RegContact::TERMINATED);
  }
  EXPECT_EQ(Pending(mFound, RegistrationSession::EVENT_DEREGISTERED_BY_NETWORK), row.deregisterLater);

  std::vector<int> alarms = AlarmDelays();
  // Every read NOTIFY opens the signalling window.
  EXPECT_NE(std::find(alarms.begin(), alarms.end(), SubscribeSession::kIpcWindowMs), alarms.end());
  const bool refresh = std::find(alarms.begin(), alarms.end(), row.refreshAlarmMs) != alarms.end();
  EXPECT_EQ(refresh, row.refreshAlarmMs != kNone);
  EXPECT_EQ(Pending(mFound, RegistrationSession::EVENT_TRY_RE_REGISTER), row.refreshAlarmMs != kNone);

  auto lists = Notified(RegInfoList::ID);
  if (row.regInfoCount == kNone) {
    EXPECT_TRUE(lists.empty());
  } else {
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].Int("count"), row.regInfoCount);
  }
  auto impus = Notified(RegImpu::ID);
  if (!row.regImpu) {
    EXPECT_TRUE(impus.empty());
  } else {
    ASSERT_EQ(impus.size(), 1u);
    EXPECT_EQ(impus[0].Text("impu"), row.regImpu);
  }
}

INSTANTIATE_TEST_SUITE_P(Reginfo, RegInfoTableTest, ::testing::ValuesIn(kRows), RowName());

TEST_F(RegInfoTest, TerminatedContactOfAnotherPdnIsIgnored) {
  for (const char* pdn : {"internet", "ims"}) {
    zeltest::UaFields other;
    other.pdn = pdn;
    ASSERT_GT(CreateUa(1, other), 0);
    const std::string callId = std::string("call-on-") + pdn;
    OnScheduler([&] { Profile()->mCallId = callId; });
    RecordingRegistration* found = ListRegistration(mHandle);
    Connect(1);
    const std::string body =
        Reginfo(Profile()->mImpu, "<contact state=\"terminated\" event=\"deactivated\">" OWN_URI
                                  "<callid>" + callId + "</callid></contact>");
    Deliver(Notify("reg", "active", "application/reginfo+xml", body));
    EXPECT_EQ(Answers(), std::vector<int>{200});
    const bool ends = std::string(pdn) == "ims";
    auto heard = found->heard.Pop(std::chrono::milliseconds(ends ? 10000 : 200));
    EXPECT_EQ(heard.has_value(), ends) << pdn;
  }
}

TEST_F(RegInfoTest, KddiTerminatedWithoutBodyEndsTheRegistration) {
  Connect(34);
  Deliver(Notify("reg", "terminated;reason=deactivated", "", ""));
  auto heard = mRegistration->heard.Pop();
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->what, RegistrationSession::EVENT_DEREGISTERED_BY_NETWORK);
  EXPECT_EQ(heard->state, RegContact::TERMINATED);
  EXPECT_EQ(heard->event, RegContact::UNREGISTERED);
  EXPECT_EQ(Answers(), std::vector<int>{200});
}

// Operator 2 holds a network de-registration back while a call of the profile goes on.
TEST_F(RegInfoTest, DeregistrationWaitsForTheEndOfTheCall) {
  Connect(2);
  CallSession* call = nullptr;
  OnScheduler([&] {
    call = Root()->GetCallManager()->GetCallSession(7);
    call->SetProfileHandle(mHandle);
    call->mState = CONNECTED;
  });
  ASSERT_NE(call, nullptr);
  const std::string body = Reginfo(
      Profile()->mImpu, "<contact state=\"terminated\" event=\"deactivated\">" OWN_URI "</contact>");
  Deliver(Notify("reg", "active", "application/reginfo+xml", body));
  EXPECT_EQ(Answers(), std::vector<int>{200});
  EXPECT_FALSE(mRegistration->heard.Pop(std::chrono::milliseconds(200)));
  EXPECT_TRUE(platform::logring::Contains("Postpone de-regstration until active call is ended"));

  // The call ends: the registration manager passes the end on as event 109.
  OnScheduler([&] {
    call->mState = CONNECTED;
    call->SetState(IDLE);
    call->SetProfileHandle(-1);
  });
  Post(SubscribeSession::EVENT_CALL_END);
  auto heard = mRegistration->heard.Pop();
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->what, RegistrationSession::EVENT_DEREGISTERED_BY_NETWORK);
  EXPECT_EQ(heard->state, RegContact::TERMINATED);
  EXPECT_EQ(heard->event, RegContact::DEACTIVATED);
}

}  // namespace
}  // namespace subtest
