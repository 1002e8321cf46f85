// Refresh, re-registration and de-registration of a registered user agent against the
// scripted registrar: what each error answer to a re-REGISTER leads to per carrier, the
// answers that end a de-registration, a challenged de-REGISTER, and the host's requests on
// these paths answered once.
#include "runtime/EventMessage.h"
#include "tests/registration/ConnectingFixture.h"

namespace {

using namespace regitest;

class ReRegistrationTest : public ConnectingTest {
 protected:
  // A user agent of carrier mno registered with a 200 OK; the REGISTER that got it.
  int Registered(unsigned mno, Datagram& last) {
    zeltest::UaFields fields;
    fields.mno = mno;
    Datagram first;
    const int handle = Start(fields, first);
    if (handle <= 0) return -1;
    pcscf.SendTo(Response(first.wire, 200, "OK",
                          "P-Associated-URI: <sip:alice@ims.example.net>\r\n"),
                 first.from);
    if (!WaitStatus(200).has_value()) return -1;
    last = first;
    return handle;
  }

  // The refresh timer fires: the re-REGISTER that went out.
  std::optional<Datagram> Refresh(int handle) {
    auto setup = std::make_unique<RegiSetupData>();
    setup->mUaHandle = handle;
    PostToSession(handle, RegistrationSession::EVENT_TRY_RE_REGISTER, nullptr, std::move(setup));
    return pcscf.Receive();
  }

  bool RefreshPending(int handle) {
    bool pending = false;
    OnScheduler([&] {
      pending = hasDelayedEventMessages(Manager()->GetVaildRegiSession(handle),
                                        RegistrationSession::EVENT_TRY_RE_REGISTER);
    });
    return pending;
  }
};

TEST_F(ReRegistrationTest, ErrorToReRegisterRetriesFallsBackOrEndsPerCarrier) {
  struct Case {
    const char* name;
    unsigned mno;
    int code;
    const char* reason;
    const char* extra;
    int state;          // after the error
    bool retry;         // a refresh scheduled 30 s later
    int reportedType;   // -1: nothing reported
    unsigned retryAfter;
  } cases[] = {
      {"carrier 3, 500: retried", 3, 500, "Server Internal Error", "", 3, true, -1, 0},
      {"carrier 3, 403: no retry", 3, 403, "Forbidden", "", 6, false, 1, 0},
      {"carrier 3, 503 outage: no retry", 3, 503, "Service Unavailable: IMS Outage", "", 6,
       false, 1, 0},
      {"carrier 3, Retry-After 60: no retry", 3, 500, "Server Internal Error",
       "Retry-After: 60\r\n", 6, false, 1, 60},
      {"carrier 34: back to registered", 34, 500, "Server Internal Error", "", 3, false, 0, 0},
      {"other carrier: de-registered", 12, 480, "Temporarily Unavailable", "", 6, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    Datagram last;
    const int handle = Registered(c.mno, last);
    ASSERT_GT(handle, 0);
    host.Clear();
    auto refresh = Refresh(handle);
    ASSERT_TRUE(refresh.has_value());
    EXPECT_EQ(CSeqNumber(refresh->wire), CSeqNumber(last.wire) + 1);
    EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_RECONNECTING);

    pcscf.SendTo(Response(refresh->wire, c.code, c.reason, c.extra), refresh->from);
    ASSERT_TRUE(zeltest::WaitUntil([&] { return StateOf(handle) == c.state; }))
        << StateOf(handle);
    if (c.reportedType >= 0) {
      auto status = WaitStatus(c.code);
      ASSERT_TRUE(status.has_value());
      EXPECT_EQ(status->Int("regiType"), c.reportedType);
      EXPECT_EQ(status->Int("retryAfter"), static_cast<int>(c.retryAfter));
      EXPECT_EQ(status->Text("reason"), c.reason);
    } else {
      Drain();
      EXPECT_TRUE(Statuses().empty());
    }
    EXPECT_EQ(RefreshPending(handle), c.retry);
    if (c.retry) {
      OnScheduler([&] { EXPECT_EQ(Manager()->GetVaildRegiSession(handle)->mRetryPending, 1); });
      // A second error before any 200 OK is not retried again.
      auto again = Refresh(handle);
      ASSERT_TRUE(again.has_value());
      pcscf.SendTo(Response(again->wire, 500, "Server Internal Error"), again->from);
      ASSERT_TRUE(zeltest::WaitUntil(
          [&] { return StateOf(handle) == RegistrationSession::REGI_DISCONNECTING; }));
    }
  }
}

TEST_F(ReRegistrationTest, RefreshAnswered200StaysRegisteredAndExpiryDuringReRegisterRemoves) {
  Datagram last;
  const int handle = Registered(12, last);
  ASSERT_GT(handle, 0);
  host.Clear();
  auto refresh = Refresh(handle);
  ASSERT_TRUE(refresh.has_value());
  pcscf.SendTo(Response(refresh->wire, 200, "OK",
                        "P-Associated-URI: <sip:alice@ims.example.net>\r\n"),
               refresh->from);
  ASSERT_TRUE(WaitStatus(200).has_value());
  EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_CONNECTED);
  EXPECT_TRUE(RefreshPending(handle)) << "the next refresh is armed";

  // The binding runs out while the next re-REGISTER is unanswered: removed, not "unsupported".
  host.Clear();
  ASSERT_TRUE(Refresh(handle).has_value());
  PostToSession(handle, RegistrationSession::EVENT_REGISTER_EXPIRES, nullptr);
  auto removed = WaitStatus(200);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->Int("regiType"), 1);
  for (const auto& s : Statuses()) EXPECT_NE(s.Text("reason"), "Unsupported Event");
}

TEST_F(ReRegistrationTest, DeRegisterEndsOnItsAnswersAndIsReAuthorisedWhenChallenged) {
  struct Case {
    const char* name;
    int code;
    const char* reason;
    bool ends;  // reported as de-registered (type 1, 200)
  } cases[] = {
      {"200", 200, "OK", true},
      {"481", 481, "Call/Transaction Does Not Exist", true},
      {"503", 503, "Service Unavailable", true},
      {"486: unsupported, nothing changes", 486, "Busy Here", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    Datagram last;
    const int handle = Registered(12, last);
    ASSERT_GT(handle, 0);
    host.Clear();
    auto setup = Setup(handle, 0);
    setup->mFlag = true;
    auto answer = Ask(setup.release());
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->Int("result"), 0) << "answered before the de-REGISTER's response";
    auto dereg = pcscf.Receive();
    ASSERT_TRUE(dereg.has_value());
    EXPECT_EQ(HeaderValue(dereg->wire, "Expires"), "0");
    EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_DISCONNECTING);

    pcscf.SendTo(Response(dereg->wire, c.code, c.reason), dereg->from);
    if (c.ends) {
      auto status = WaitStatus(200);
      ASSERT_TRUE(status.has_value());
      EXPECT_EQ(status->Int("regiType"), 1);
    } else {
      ASSERT_TRUE(zeltest::WaitUntil([&] {
        return platform::logring::Contains("RegiDisConnecting: Unsupported Sip Message(486)");
      }));
      EXPECT_TRUE(Statuses().empty());
    }
    EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_DISCONNECTING);
  }

  // A challenged de-REGISTER is answered with the digest and ends on its 200.
  host.Clear();
  zeltest::UaFields fields;
  fields.digestAlgo = "MD5";
  Datagram first;
  const int handle = Start(fields, first);
  ASSERT_GT(handle, 0);
  pcscf.SendTo(Response(first.wire, 401, "Unauthorized",
                        Challenge("MD5", "bm9uY2Ux", ", qop=\"auth\"")),
               first.from);
  auto authorised = pcscf.Receive();
  ASSERT_TRUE(authorised.has_value());
  pcscf.SendTo(Response(authorised->wire, 200, "OK",
                        "P-Associated-URI: <sip:alice@ims.example.net>\r\n"),
               authorised->from);
  ASSERT_TRUE(WaitStatus(200).has_value());
  host.Clear();
  auto setup = Setup(handle, 0);
  setup->mFlag = true;
  ASSERT_TRUE(Ask(setup.release()).has_value());
  auto dereg = pcscf.Receive();
  ASSERT_TRUE(dereg.has_value());
  EXPECT_EQ(DigestParams(HeaderValue(dereg->wire, "Authorization")).at("nc"), "00000002");
  pcscf.SendTo(Response(dereg->wire, 401, "Unauthorized",
                        Challenge("MD5", "bm9uY2Uy", ", qop=\"auth\", stale=true")),
               dereg->from);
  auto again = pcscf.Receive();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(HeaderValue(again->wire, "Expires"), "0");
  EXPECT_EQ(CSeqNumber(again->wire), CSeqNumber(dereg->wire) + 1);
  const auto a = DigestParams(HeaderValue(again->wire, "Authorization"));
  EXPECT_EQ(a.at("nonce"), "bm9uY2Uy");
  EXPECT_EQ(a.at("nc"), "00000001");
  EXPECT_EQ(a.at("response"), ExpectedResponse(a, fields.text1));
  EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_DISCONNECTING);
  pcscf.SendTo(Response(again->wire, 200, "OK"), again->from);
  auto ended = WaitStatus(200);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->Int("regiType"), 1);
}

}  // namespace
