// Refresh, re-registration and de-registration of a registered user agent against the
// scripted registrar: what each error answer to a re-REGISTER leads to per carrier, the
// answers that end a de-registration, a challenged de-REGISTER, and the host's requests on
// these paths answered once.
#include "call/CallManager.h"
#include "call/CallSession.h"
#include "presence/SubscribeSession.h"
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
    return Registered(fields, last);
  }
  // The same with the user agent's fields and extra header lines in the 200 OK (the
  // request's own Contact header replaces "@contact").
  int Registered(const zeltest::UaFields& fields, Datagram& last, std::string extra = "") {
    Datagram first;
    const int handle = Start(fields, first);
    if (handle <= 0) return -1;
    const size_t at = extra.find("@contact");
    if (at != std::string::npos) extra.replace(at, 8, HeaderValue(first.wire, "Contact"));
    pcscf.SendTo(Response(first.wire, 200, "OK",
                          "P-Associated-URI: <sip:alice@ims.example.net>\r\n" + extra),
                 first.from);
    if (!WaitStatus(200, 5000ms, handle).has_value()) return -1;
    last = first;
    return handle;
  }

  // The refresh timer fires: the re-REGISTER that went out.
  std::optional<Datagram> Refresh(int handle,
                                  std::chrono::milliseconds deadline = zeltest::kDefaultDeadline) {
    auto setup = std::make_unique<RegiSetupData>();
    setup->mUaHandle = handle;
    PostToSession(handle, RegistrationSession::EVENT_TRY_RE_REGISTER, nullptr, std::move(setup));
    return pcscf.Receive(deadline);
  }

  // A call of the user agent going on (in the call manager's first pool slot), or none.
  void SetCall(int handle, bool ongoing) {
    OnScheduler([&] {
      CallSession* call = Root()->GetCallManager()->GetCallSession(7);
      call->mState = ongoing ? CONNECTED : IDLE;
      call->SetProfileHandle(ongoing ? handle : -1);
    });
  }

  // The registration reports of one user agent (earlier rows' user agents may still report).
  std::vector<HostRecord> StatusesOf(int handle) {
    std::vector<HostRecord> out;
    for (const auto& n : Statuses())
      if (n.Int("uaHandle") == handle) out.push_back(n);
    return out;
  }

  // The host delay of the alarm with that identifier, or -1.
  int AlarmDelay(int alarmId) {
    for (const auto& n : NotificationsOf(20001))
      if (n.Int("first") == alarmId) return n.Int("second");
    return -1;
  }

  // A REGISTER left unanswered gets its final answer, so that its retransmissions do not
  // reach a later test's registrar on a reused port.
  void Settle(const std::optional<Datagram>& outstanding) {
    if (!outstanding) return;
    pcscf.SendTo(Response(outstanding->wire, 500, "Server Internal Error"), outstanding->from);
    Drain();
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
      {"carrier 3, 404: no retry", 3, 404, "Not Found", "", 6, false, 1, 0},
      {"carrier 3, 503 without outage: retried", 3, 503, "Service Unavailable", "", 3, true, -1, 0},
      {"carrier 3, 600: retried", 3, 600, "Busy Everywhere", "", 3, true, -1, 0},
      {"other carrier, 408 of the transaction layer", 12, 408, "Request Timeout", "", 6, false, 1,
       0},
      {"other carrier, 600", 12, 600, "Busy Everywhere", "", 6, false, 1, 0},
      {"carrier 34, 403", 34, 403, "Forbidden", "", 3, false, 0, 0},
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
      auto status = WaitStatus(c.code, 5000ms, handle);
      ASSERT_TRUE(status.has_value());
      EXPECT_EQ(status->Int("regiType"), c.reportedType);
      EXPECT_EQ(status->Int("retryAfter"), static_cast<int>(c.retryAfter));
      EXPECT_EQ(status->Text("reason"), c.reason);
    } else {
      Drain();
      EXPECT_TRUE(StatusesOf(handle).empty());
    }
    EXPECT_EQ(RefreshPending(handle), c.retry);
    if (c.retry) {
      OnScheduler([&] { EXPECT_EQ(Manager()->GetVaildRegiSession(handle)->mRetryPending, 1); });
      // The retry waits 30 s, behind a host alarm of that delay.
      bool alarm = false;
      for (const auto& n : NotificationsOf(20001)) alarm = alarm || n.Int("second") == 30000;
      EXPECT_TRUE(alarm);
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
  auto outstanding = Refresh(handle);
  ASSERT_TRUE(outstanding.has_value());
  PostToSession(handle, RegistrationSession::EVENT_REGISTER_EXPIRES, nullptr);
  auto removed = WaitStatus(200);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->Int("regiType"), 1);
  for (const auto& s : Statuses()) EXPECT_NE(s.Text("reason"), "Unsupported Event");
  Settle(outstanding);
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
      // Every other final answer ends it too, the stack's own timeout and no-DNS codes
      // included: nothing else would report the end.
      {"486", 486, "Busy Here", true},
      {"408", 408, "Request Timeout", true},
      {"703", 703, "No DNS", true},
      {"708, the stack's timer F", 708, "TimerF Timeout", true},
      {"183: provisional, still waiting", 183, "Session Progress", false},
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
      auto status = WaitStatus(200, 5000ms, handle);
      ASSERT_TRUE(status.has_value());
      EXPECT_EQ(status->Int("regiType"), 1);
    } else {
      ASSERT_TRUE(zeltest::WaitUntil([&] {
        return platform::logring::Contains("RegiDisConnecting: status code(183)");
      }));
      EXPECT_TRUE(Statuses().empty());
      Settle(dereg);
      // Its final answer ends it too: the report is taken here, not by a later wait.
      EXPECT_TRUE(WaitStatus(200, 5000ms, handle).has_value());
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
  ASSERT_TRUE(WaitStatus(200, 5000ms, handle).has_value());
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
  auto ended = WaitStatus(200, 5000ms, handle);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->Int("regiType"), 1);
}

// The three timers of a registration follow the expiry the registrar granted (Expires, or
// the expires of the device's own Contact, which wins) and the carrier's refresh rule: half
// the expiry below 1200 s, 600 s before it otherwise (630 s in GCF mode), always half for an
// emergency registration of carrier 33. The access-network event comes 4 s before the refresh.
TEST_F(ReRegistrationTest, RefreshTimersFollowTheGrantedExpiryAndTheCarrier) {
  struct Case {
    const char* name;
    unsigned mno;
    bool gcf;
    bool emergency;
    std::string extra;  // of the 200 OK
    int refresh, pani, expiry;  // ms
  } cases[] = {
      {"600 s", 7, false, false, "Expires: 600\r\n", 300000, 296000, 600000},
      {"1199 s: half", 7, false, false, "Expires: 1199\r\n", 599000, 595000, 1199000},
      {"1200 s: 600 s before", 7, false, false, "Expires: 1200\r\n", 600000, 596000, 1200000},
      {"3600 s", 7, false, false, "Expires: 3600\r\n", 3000000, 2996000, 3600000},
      {"3600 s in GCF mode", 7, true, false, "Expires: 3600\r\n", 2970000, 2966000, 3600000},
      {"3600 s, carrier 33", 33, false, false, "Expires: 3600\r\n", 3000000, 2996000, 3600000},
      {"3600 s, emergency of carrier 33", 33, false, true, "Expires: 3600\r\n", 1800000,
       1796000, 3600000},
      {"3600 s, emergency of another carrier", 7, false, true, "Expires: 3600\r\n", 3000000,
       2996000, 3600000},
      {"Contact expires over Expires", 7, false, false,
       "Expires: 3600\r\nContact: @contact;expires=1800\r\n", 1200000, 1196000, 1800000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    zeltest::UaFields fields;
    fields.mno = c.mno;
    fields.gcfMode = c.gcf;
    fields.isEmergency = c.emergency;
    Datagram last;
    const int handle = Registered(fields, last, c.extra);
    ASSERT_GT(handle, 0);
    int ids[3] = {-1, -1, -1};
    OnScheduler([&] {
      RegistrationSession* session = Manager()->GetVaildRegiSession(handle);
      ids[0] = session->mReRegAlarmId;
      ids[1] = session->mPaniAlarmId;
      ids[2] = session->mRegExpAlarmId;
    });
    EXPECT_EQ(AlarmDelay(ids[0]), c.refresh);
    EXPECT_EQ(AlarmDelay(ids[1]), c.pani);
    EXPECT_EQ(AlarmDelay(ids[2]), c.expiry);
    EXPECT_TRUE(RefreshPending(handle));
    DeleteUa(handle);
  }
}

// An error to a re-REGISTER during a call of the user agent: the carriers that keep the
// registration for the call hold the error back (nothing reported, still registered) and end
// the registration with it once the call ends; for the others, or without a call, the error
// acts at once.
TEST_F(ReRegistrationTest, ErrorDuringACallIsHeldUntilTheCallEndsForItsCarriers) {
  struct Case {
    unsigned mno;
    bool call;
    bool postponed;
  };
  std::vector<Case> cases;
  for (unsigned mno : {2u, 3u, 4u, 5u, 6u, 9u, 16u, 17u, 19u, 20u, 21u, 22u, 23u, 33u, 34u, 54u})
    cases.push_back({mno, true, true});
  for (unsigned mno : {7u, 12u, 52u, 97u}) cases.push_back({mno, true, false});
  cases.push_back({9, false, false});
  for (const Case& c : cases) {
    SCOPED_TRACE("carrier " + std::to_string(c.mno) + (c.call ? " during a call" : " without a call"));
    host.Clear();
    platform::logring::Clear();
    Datagram last;
    const int handle = Registered(c.mno, last);
    ASSERT_GT(handle, 0);
    SetCall(handle, c.call);
    host.Clear();
    auto refresh = Refresh(handle);
    ASSERT_TRUE(refresh.has_value());
    // 403 is never retried.
    pcscf.SendTo(Response(refresh->wire, 403, "Forbidden"), refresh->from);
    const bool kddi = c.mno == 34;
    if (c.postponed) {
      ASSERT_TRUE(zeltest::WaitUntil([&] {
        return platform::logring::Contains("RegiReConnecting: Postpone de-regstration until active call is ended");
      }));
      Drain();
      EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_CONNECTED);
      EXPECT_TRUE(StatusesOf(handle).empty());
      OnScheduler([&] {
        EXPECT_NE(Manager()->GetVaildRegiSession(handle)->GetLastErrorSipMsg(), nullptr);
      });
      // The call ends: the held error ends the registration.
      SetCall(handle, false);
      OnScheduler([&] {
        Root()->GetCallManager()->NotifyForCallEndEvent(new PrimitiveData<int>(handle));
      });
      auto status = WaitStatus(403, 5000ms, handle);
      ASSERT_TRUE(status.has_value());
      EXPECT_EQ(status->Int("regiType"), 1);
      EXPECT_EQ(status->Text("reason"), "Forbidden");
      EXPECT_EQ(status->Int("retryAfter"), 1) << "a removal by a response says so";
      EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_DISCONNECTING);
    } else {
      auto status = WaitStatus(403, 5000ms, handle);
      ASSERT_TRUE(status.has_value());
      EXPECT_EQ(status->Int("regiType"), kddi ? 0 : 1);
      EXPECT_EQ(StateOf(handle), kddi ? RegistrationSession::REGI_CONNECTED
                                      : RegistrationSession::REGI_DISCONNECTING);
    }
    SetCall(handle, false);
    DeleteUa(handle);
  }
}

// The network (a reg-event NOTIFY, passed on by the subscription as event 107), the expiry
// timer and the keep-alive end a registration from the registered state and while a re-REGISTER
// is out: the listeners hear of it, the host gets a type 1 report with the code the contact's
// state gives, and the session waits in the de-registering state.
TEST_F(ReRegistrationTest, NetworkOrTimerEndsTheRegistration) {
  struct Case {
    const char* name;
    unsigned mno;
    int event;
    RegContact::State state;
    RegContact::Event contactEvent;
    int code;
    const char* reason;
  } cases[] = {
      {"NOTIFY terminated, expired", 7, 107, RegContact::TERMINATED, RegContact::EXPIRED, 711,
       "Notify terminated deactivated"},
      {"NOTIFY terminated, deactivated", 7, 107, RegContact::TERMINATED, RegContact::DEACTIVATED,
       711, "Notify terminated deactivated"},
      {"NOTIFY terminated, probation", 7, 107, RegContact::TERMINATED, RegContact::PROBATION, 711,
       "Notify terminated deactivated"},
      {"NOTIFY terminated, rejected", 7, 107, RegContact::TERMINATED, RegContact::REJECTED, 712,
       "Notify terminated rejected"},
      {"NOTIFY terminated, unregistered", 7, 107, RegContact::TERMINATED,
       RegContact::UNREGISTERED, 200, ""},
      {"NOTIFY terminated, unregistered, carrier 34", 34, 107, RegContact::TERMINATED,
       RegContact::UNREGISTERED, 714, "Notify terminated unregistered"},
      {"NOTIFY active", 7, 107, RegContact::ACTIVE, RegContact::REGISTERED, 200, ""},
      {"expiry", 7, RegistrationSession::EVENT_REGISTER_EXPIRES, RegContact::ACTIVE,
       RegContact::REGISTERED, 200, "OK"},
      {"keep-alive lost", 7, RegistrationSession::EVENT_TRY_DEREGISTER_FROM_KEEPALIVE,
       RegContact::ACTIVE, RegContact::REGISTERED, 200, "OK"},
  };
  Listener listener;
  GetEventScheduler()->AddHandler(&listener);
  OnScheduler([&] { Manager()->RegisterForDeRegiEvent(&listener, 778); });
  for (const Case& c : cases) {
    for (const bool reRegistering : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (reRegistering ? ", re-REGISTER out" : ", registered"));
      host.Clear();
      Datagram last;
      const int handle = Registered(c.mno, last);
      ASSERT_GT(handle, 0);
      std::optional<Datagram> outstanding;
      if (reRegistering) {
        outstanding = Refresh(handle);
        ASSERT_TRUE(outstanding.has_value());
      }
      host.Clear();
      while (listener.heard.Pop(0ms)) {
      }
      std::unique_ptr<Object> contact;
      if (c.event == 107) {
        contact = std::make_unique<RegContact>(-1, "sip:alice@127.0.0.1", "", c.state, c.contactEvent);
      }
      PostToSession(handle, c.event, nullptr, std::move(contact));
      auto status = WaitStatus(c.code, 5000ms, handle);
      ASSERT_TRUE(status.has_value());
      EXPECT_EQ(status->Int("regiType"), 1);
      EXPECT_EQ(status->Text("reason"), c.reason);
      EXPECT_EQ(StatusesOf(handle).size(), 1u);
      EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_DISCONNECTING);
      auto heard = listener.heard.Pop();
      ASSERT_TRUE(heard.has_value());
      EXPECT_EQ(*heard, std::make_pair(778, handle));
      EXPECT_FALSE(pcscf.Receive(50ms).has_value()) << "the network ended it: nothing to send";
      Settle(outstanding);
      DeleteUa(handle);
    }
  }
  OnScheduler([&] { Manager()->UnRegisterForDeRegiEvent(&listener); });
  GetEventScheduler()->RemoveHandler(&listener);
}

// The host ends a registration: with a de-REGISTER (also after its reg-event subscription
// ended), locally, or not at all for an emergency registration; each request is answered once,
// before any response of the network, and the listeners hear of the end.
TEST_F(ReRegistrationTest, HostDeRegistrationPerRequestAndState) {
  struct Case {
    const char* name;
    bool emergency;
    bool subscribed;      // the reg-event subscription runs
    bool reRegistering;   // a re-REGISTER is out
    int event;            // 101 through the manager, or 105 straight to the session
    bool network;         // the record asks for a network de-registration
    int expiry;
    int result;
    bool sent;            // a de-REGISTER goes out
    int state;
    bool reported;        // type 1, 200 "OK" at once
    bool heard;
  } cases[] = {
      {"network", false, false, false, 101, true, 0, 0, true, 6, false, true},
      {"network, after the reg-event subscription", false, true, false, 101, true, 0, 0, true, 6,
       false, true},
      {"local", false, false, false, 101, false, 0, 0, false, 6, true, true},
      {"emergency registration", true, false, false, 101, true, 0, 0, false, 3, false, true},
      {"handed back with an expiry", false, false, false, 105, true, 600, 1, false, 3, false,
       false},
      {"local while re-registering", false, false, true, 101, false, 0, 0, false, 6, true, true},
      {"network while re-registering", false, false, true, 101, true, 0, 1, false, 4, false,
       false},
  };
  Listener listener;
  GetEventScheduler()->AddHandler(&listener);
  OnScheduler([&] { Manager()->RegisterForDeRegiEvent(&listener, 779); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    zeltest::UaFields fields;
    fields.isEmergency = c.emergency;
    Datagram last;
    const int handle = Registered(fields, last);
    ASSERT_GT(handle, 0);
    if (c.subscribed) {
      auto answer = Ask(new UpdatePreferredImpu(RequestId::REQUEST_SET_PREFERRED_IMPU, handle,
                                                "sip:alice@ims.example.net"));
      ASSERT_TRUE(answer.has_value());
      OnScheduler([&] { EXPECT_NE(Manager()->GetVaildRegiSession(handle)->GetSubscrSession(), nullptr); });
      // The reg-event SUBSCRIBE is accepted: only an accepted subscription is ended first.
      auto subscribe = pcscf.Receive(5000ms);
      ASSERT_TRUE(subscribe.has_value());
      ASSERT_EQ(subscribe->wire.compare(0, 10, "SUBSCRIBE "), 0) << subscribe->wire;
      pcscf.SendTo(Response(subscribe->wire, 200, "OK", "Expires: 600000\r\n"), subscribe->from);
      // The 200 comes in through the transport thread: wait until the subscription took it.
      ASSERT_TRUE(zeltest::WaitUntil([&] {
        bool connected = false;
        OnScheduler([&] {
          SubscribeSession* s = Manager()->GetVaildRegiSession(handle)->GetSubscrSession();
          connected = s && s->GetCurrentState() == s->GetState(SubscribeSession::STATE_CONNECTED);
        });
        return connected;
      }));
      Drain();
    }
    std::optional<Datagram> outstanding;
    if (c.reRegistering) {
      outstanding = Refresh(handle);
      ASSERT_TRUE(outstanding.has_value());
    }
    host.Clear();
    while (listener.heard.Pop(0ms)) {
    }

    auto setup = Setup(handle, c.expiry);
    setup->mFlag = c.network;
    std::optional<HostRecord> answer;
    if (c.event == 101) {
      answer = Ask(setup.release());
    } else {
      const unsigned int trans = PostToSession(handle, c.event, setup.release());
      answer = host.WaitResponse(trans);
      Drain();
      EXPECT_EQ(host.ResponseCount(trans), 1u);
    }
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->Int("result"), c.result);
    auto sent = pcscf.Receive(c.sent ? 5000ms : 200ms);
    ASSERT_EQ(sent.has_value(), c.sent);
    if (sent) {
      EXPECT_EQ(HeaderValue(sent->wire, "Expires"), "0");
      EXPECT_EQ(CSeqNumber(sent->wire), CSeqNumber(last.wire) + 1);
    }
    Drain();
    EXPECT_EQ(StateOf(handle), c.state);
    auto statuses = StatusesOf(handle);
    if (c.reported) {
      ASSERT_EQ(statuses.size(), 1u);
      EXPECT_EQ(statuses.front().Int("regiType"), 1);
      EXPECT_EQ(statuses.front().Int("statusCode"), 200);
      EXPECT_EQ(statuses.front().Text("reason"), "OK");
    } else {
      EXPECT_TRUE(statuses.empty());
    }
    auto heard = listener.heard.Pop(c.heard ? 10000ms : 100ms);
    EXPECT_EQ(heard.has_value(), c.heard);
    if (sent) {
      // Its 200 OK ends it as far as the host is concerned.
      pcscf.SendTo(Response(sent->wire, 200, "OK"), sent->from);
      auto ended = WaitStatus(200, 5000ms, handle);
      ASSERT_TRUE(ended.has_value());
      EXPECT_EQ(ended->Int("regiType"), 1);
    }
    Settle(outstanding);
    DeleteUa(handle);
  }
  OnScheduler([&] { Manager()->UnRegisterForDeRegiEvent(&listener); });
  GetEventScheduler()->RemoveHandler(&listener);
}

// Whether the refresh timer sends the re-REGISTER: held back for an emergency registration
// without an emergency call (except carrier 3) and while the transport is suspended (except
// Korean carriers, flag cleared), turned into a local de-registration off LTE and Wi-Fi for
// the carriers with feature 9 that keep no registration on 2G and 3G.
TEST_F(ReRegistrationTest, RefreshSentOrHeldBackPerCarrierAndAccess) {
  enum Outcome { SENT, HELD, ENDED };
  struct Case {
    const char* name;
    unsigned mno;
    bool emergency;
    bool suspended;
    bool feature9;
    std::string pani;
    Outcome outcome;
  } cases[] = {
      {"plain", 7, false, false, false, "3GPP-E-UTRAN-FDD; utran-cell-id-3gpp=001", SENT},
      {"emergency without an emergency call", 7, true, false, false, "3GPP-E-UTRAN-FDD", HELD},
      {"emergency, carrier 3", 3, true, false, false, "3GPP-E-UTRAN-FDD", SENT},
      {"suspended", 7, false, true, false, "3GPP-E-UTRAN-FDD", HELD},
      {"suspended, Korean carrier", 5, false, true, false, "3GPP-E-UTRAN-FDD", SENT},
      {"carrier 97 with feature 9 on 3G", 97, false, false, true, "3GPP-UTRAN-FDD", ENDED},
      {"carrier 52 with feature 9 on 2G", 52, false, false, true, "3GPP-GERAN", ENDED},
      {"carrier 103 with feature 9 on LTE", 103, false, false, true, "3GPP-E-UTRAN-FDD", SENT},
      {"carrier 128 with feature 9 on Wi-Fi", 128, false, false, true,
       "IEEE-802.11;i-wlan-node-id=ffffffffffff", SENT},
      {"carrier 97 without feature 9 on 3G", 97, false, false, false, "3GPP-UTRAN-FDD", SENT},
      {"another carrier with feature 9 on 3G", 7, false, false, true, "3GPP-UTRAN-FDD", SENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    zeltest::UaFields fields;
    fields.mno = c.mno;
    fields.isEmergency = c.emergency;
    Datagram last;
    const int handle = Registered(fields, last);
    ASSERT_GT(handle, 0);
    OnScheduler([&] {
      ImsUserProfile* p = Profile(handle);
      p->mCurPani = c.pani;
      p->mIsTransSuspended = c.suspended;
      if (c.feature9) {
        p->mFeatureList.push_back(9);
      } else {
        p->mFeatureList.erase(std::remove(p->mFeatureList.begin(), p->mFeatureList.end(), 9u),
                              p->mFeatureList.end());
      }
    });
    host.Clear();
    auto sent = Refresh(handle, c.outcome == SENT ? 5000ms : 300ms);
    ASSERT_EQ(sent.has_value(), c.outcome == SENT);
    Drain();
    bool refreshFlag = true;
    OnScheduler([&] { refreshFlag = Manager()->GetVaildRegiSession(handle)->mIsRefresh; });
    switch (c.outcome) {
      case SENT:
        EXPECT_EQ(CSeqNumber(sent->wire), CSeqNumber(last.wire) + 1);
        EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_RECONNECTING);
        EXPECT_TRUE(refreshFlag);
        EXPECT_TRUE(StatusesOf(handle).empty());
        break;
      case HELD:
        EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_CONNECTED);
        EXPECT_TRUE(StatusesOf(handle).empty());
        if (c.suspended) {
          EXPECT_FALSE(refreshFlag) << "a held-back refresh is not one";
        }
        break;
      case ENDED: {
        EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_DISCONNECTING);
        auto statuses = StatusesOf(handle);
        ASSERT_EQ(statuses.size(), 1u);
        EXPECT_EQ(statuses.front().Int("regiType"), 1);
        EXPECT_EQ(statuses.front().Int("statusCode"), 200);
        break;
      }
    }
    OnScheduler([&] { Profile(handle)->mIsTransSuspended = false; });
    Settle(sent);
    DeleteUa(handle);
  }
}

}  // namespace
