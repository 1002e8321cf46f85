// The registration manager towards the host and the other managers: deleting a user agent
// ends its session and frees every request slot, each host request reaching the manager gets
// one answer with its reason, the lookups return the lowest matching handle, and a TLS chain
// is decided only by the verdict given for it within the bound.
#include <algorithm>
#include <future>
#include <set>

#include "platform/net/pfkey.h"
#include "resip/stack/Uri.h"
#include "rutil/Data.h"
#include "tests/registration/RegistrationFixture.h"

namespace {

using namespace regitest;

std::unique_ptr<X509CertChainData> Chain() {
  std::vector<std::unique_ptr<resip::Data>> certs;
  certs.push_back(std::make_unique<resip::Data>("\x30\x03\x02\x01\x01"));
  return std::make_unique<X509CertChainData>(0, std::move(certs));
}

// Deleting a user agent, with or without a registration: the de-registration listeners hear
// it, the session goes through its finalisation ("terminated", never shown to the host), the
// user agent goes, and the pool holds no request of it any more.
TEST_F(RegistrationTest, DeletingTheUserAgentEndsItsSessionAndFreesEverySlot) {
  for (const bool registered : {true, false}) {
    SCOPED_TRACE(registered ? "registered" : "never registered");
    Drain();
    const int slotsBefore = PoolInUse();
    Listener listener;
    GetEventScheduler()->AddHandler(&listener);
    OnScheduler([&] { Manager()->RegisterForDeRegiEvent(&listener, 777); });

    const int handle = CreateUa();
    ASSERT_GT(handle, 0);
    if (registered) {
      auto answer = Ask(Setup(handle).release());
      ASSERT_TRUE(answer.has_value());
      EXPECT_EQ(answer->Int("result"), 0);
      ASSERT_FALSE(registrar.Receive().empty());
      ASSERT_NE(Session(handle), nullptr);
    }
    host.Clear();

    auto deleted = Ask(new PrimitiveData<int>(RequestId::REQUEST_UA_DELETION, handle));
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(deleted->Int("result"), 0);
    auto heard = listener.heard.Pop();
    ASSERT_TRUE(heard.has_value());
    EXPECT_EQ(*heard, std::make_pair(777, handle));
    EXPECT_TRUE(zeltest::WaitUntil([&] {
      bool gone = false;
      OnScheduler([&] { gone = !Manager()->GetVaildRegiSession(handle) && !Profile(handle); });
      return gone;
    })) << "the session and the user agent stay";
    Drain();
    EXPECT_EQ(PoolInUse(), slotsBefore);
    for (const HostRecord& n : host.Notifications()) {
      EXPECT_EQ(n.Text("text"), "") << "a status text reached the host";
    }

    OnScheduler([&] { Manager()->UnRegisterForDeRegiEvent(&listener); });
    GetEventScheduler()->RemoveHandler(&listener);
  }
}

enum class Holder { NoProfile, ProfileOnly, Session };

struct AnswerCase {
  const char* name;
  Holder holder;
  std::function<ImsData*(int handle)> record;
  int result;
  int reason;
};

// Every request the manager handles is answered once, by the manager or the session's state,
// with the reason the host reads.
TEST_F(RegistrationTest, HostRequestsAnsweredOnceWithTheirReason) {
  const std::vector<AnswerCase> cases = {
      {"registration for an unknown handle", Holder::NoProfile,
       [this](int h) { return Setup(h).release(); }, 1, 5},
      {"AKA answer without a session", Holder::ProfileOnly,
       [](int h) {
         return new RegiAuth(RequestId::REQUEST_UPDATE_AKA_RESPONSE, RegiAuth::RECV_REGISTRATION,
                             h, "", "DB08");
       },
       1, 5},
      {"preferred identity refused by the initial state", Holder::ProfileOnly,
       [](int h) {
         return new UpdatePreferredImpu(RequestId::REQUEST_SET_PREFERRED_IMPU, h,
                                        "sip:preferred@ims.example.net");
       },
       1, 2},
      {"preferred identity for an unknown handle", Holder::NoProfile,
       [](int h) {
         return new UpdatePreferredImpu(RequestId::REQUEST_SET_PREFERRED_IMPU, h,
                                        "sip:preferred@ims.example.net");
       },
       1, 5},
      {"suspend without a session", Holder::ProfileOnly,
       [](int h) { return new NetworkSuspended(RequestId::REQUEST_NETWORK_SUSPENDED, h, true); },
       1, 4},
      {"suspend", Holder::Session,
       [](int h) { return new NetworkSuspended(RequestId::REQUEST_NETWORK_SUSPENDED, h, true); },
       0, 0},
      {"TCP sockets without a session", Holder::ProfileOnly,
       [](int h) { return new DeleteTcpClientSocket(RequestId::REQUEST_DELETE_TCP_CLIENT_SOCKET, h); },
       1, 4},
      {"TCP sockets", Holder::Session,
       [](int h) { return new DeleteTcpClientSocket(RequestId::REQUEST_DELETE_TCP_CLIENT_SOCKET, h); },
       0, 0},
      {"EVS setting without a session", Holder::ProfileOnly,
       [](int h) {
         return new UpdateEvsSettingEnabled(RequestId::REQUEST_UPDATE_EVS_SETTING_ENABLED, h, true);
       },
       1, 4},
      {"EVS setting", Holder::Session,
       [](int h) {
         return new UpdateEvsSettingEnabled(RequestId::REQUEST_UPDATE_EVS_SETTING_ENABLED, h, true);
       },
       0, 0},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    int handle = -7;  // never a user agent's handle
    if (c.holder != Holder::NoProfile) {
      handle = CreateUa();
      ASSERT_GT(handle, 0);
    }
    if (c.holder == Holder::Session) {
      ASSERT_NE(SessionIn(handle, RegistrationSession::REGI_INITIAL), nullptr);
    }
    // The slot of the row before is freed after its answer reached the host.
    zeltest::WaitUntil([&] { return PoolInUse() == 0; });
    const int slotsBefore = PoolInUse();
    auto answer = Ask(c.record(handle));
    ASSERT_TRUE(answer.has_value()) << "never answered";
    EXPECT_EQ(answer->Int("result"), c.result);
    EXPECT_EQ(answer->Int("reason"), c.reason);
    EXPECT_TRUE(zeltest::WaitUntil([&] { return PoolInUse() == slotsBefore; }))
        << "the request slot stays taken";
    if (c.holder == Holder::NoProfile) {
      EXPECT_EQ(Session(handle), nullptr) << "a session without a profile";
    }
  }
}

// The lookups of other subsystems: the lowest handle whose registration matches, none when
// nothing does; the identities they compare are masked in the log.
TEST_F(RegistrationTest, LookupsFindTheLowestMatchingRegistration) {
  // Handles are not given in order: the lower one is the first.
  const int a = CreateUa();
  const int b = CreateUa();
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  const int first = std::min(a, b);
  const int second = std::max(a, b);
  ASSERT_NE(SessionIn(first, RegistrationSession::REGI_INITIAL), nullptr);
  ASSERT_NE(SessionIn(second, RegistrationSession::REGI_INITIAL), nullptr);
  const std::string shared = "shared-" + std::to_string(first) + "@lookup";
  const std::string own = "own-" + std::to_string(second) + "@lookup";
  const std::string gruu = "sip:user@ims.example.net;gr=urn:uuid:" + std::to_string(second);
  std::string secondImpi;
  OnScheduler([&] {
    Profile(first)->mCallId = shared;
    Profile(second)->mCallId = shared;
    Profile(second)->mPubGruu = resip::Uri(resip::Data(gruu));
    secondImpi = Profile(second)->mImpi;
  });
  const std::string gruuText = [&] {
    std::string text;
    OnScheduler([&] { text = resip::Data::from(Profile(second)->mPubGruu).c_str(); });
    return text;
  }();

  struct Lookup {
    const char* name;
    std::function<RegistrationSession*()> find;
    int expected;  // -1 none
  };
  RegistrationManager* m = Manager();
  const std::vector<Lookup> lookups = {
      {"shared Call-ID", [&] { return m->GetRegiSessionByCallId(shared); }, first},
      {"unknown Call-ID", [&] { return m->GetRegiSessionByCallId(own); }, -1},
      {"GRUU", [&] { return m->GetRegiSessionByGruu(gruuText); }, second},
      {"other GRUU", [&] { return m->GetRegiSessionByGruu(gruuText + "x"); }, -1},
      {"empty GRUU", [&] { return m->GetRegiSessionByGruu(""); }, -1},
      {"local address and identity",
       [&] { return m->GetRegiSessionByUriAndImpi("sip:user@127.0.0.1", secondImpi); }, second},
      {"identity of nobody",
       [&] { return m->GetRegiSessionByUriAndImpi("sip:user@127.0.0.1", "nobody@x"); }, -1},
      {"foreign address", [&] { return m->GetRegiSessionByUri("sip:user@192.0.2.77"); }, -1},
  };
  for (const Lookup& l : lookups) {
    SCOPED_TRACE(l.name);
    int found = -2;
    OnScheduler([&] {
      RegistrationSession* s = l.find();
      found = s ? s->GetHandle() : -1;
    });
    EXPECT_EQ(found, l.expected);
  }

  // The GRUU compared is an identity: in log lines only masked, unless at the debug level.
  for (const int level : {3, 4}) {
    SCOPED_TRACE(level);
    SetLogLevel(level);
    platform::logring::Clear();
    OnScheduler([&] { m->GetRegiSessionByGruu(gruuText); });
    EXPECT_EQ(platform::logring::Contains(gruuText), level == 4);
  }
  SetLogLevel(3);
}

// A chain waits for its own verdict: the host's answer within the bound decides it, no answer
// refuses it, and an answer to a chain whose wait ended decides nothing later, also when it
// comes while the next chain waits and has not reached the host yet. Each 902 is answered once.
TEST_F(RegistrationTest, TlsChainDecidedOnlyByItsOwnVerdictInTime) {
  Manager()->SetX509VerdictTimeout(400ms);
  struct Step {
    const char* name;
    int verdict;           // 1 accept, 0 reject, -1 none in time
    bool lateBeforeShown;  // a late accept arrives while this chain waits, not yet shown
    int expected;
  };
  const std::vector<Step> steps = {
      {"accepted", 1, false, 1},
      {"rejected", 0, false, 0},
      {"no verdict", -1, false, 0},
      {"the late accept is not the next chain's", -1, true, 0},
      {"accepted after a late one", 1, false, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    host.Clear();
    platform::logring::Clear();
    // Holding the scheduler keeps the chain from the host until the late verdict is in.
    auto gate = std::make_shared<zeltest::Latch>(1);
    if (s.lateBeforeShown) {
      auto job = std::make_unique<Runner::Job>([gate] { gate->Wait(5s); });
      SendEventMessage(CreateEventMessageUptr(
          TheRunner(), 1, std::make_unique<UniquePtrData<Runner::Job>>(std::move(job))));
    }
    auto result = std::async(std::launch::async, [this] { return Manager()->VerifyX509Cert(Chain()); });
    if (s.lateBeforeShown) {
      ASSERT_TRUE(platform::logring::WaitForLine("VerifyX509Cert()", 2s));
      const unsigned int trans = ++mTrans;
      host.Send(trans, new PrimitiveData<bool>(RequestId::REQUEST_X509_CERT_VERIFY_RESULT, true));
      EXPECT_TRUE(host.WaitResponse(trans).has_value()) << "a late verdict still gets its answer";
      gate->CountDown();
    }
    ASSERT_TRUE(host.WaitNotify(RegistrationManager::IMS_NOTIFY_X509_CERT_VERITY_REQUEST).has_value());
    if (s.verdict >= 0) {
      auto answer = Ask(new PrimitiveData<bool>(RequestId::REQUEST_X509_CERT_VERIFY_RESULT, s.verdict == 1));
      ASSERT_TRUE(answer.has_value());
      EXPECT_EQ(answer->Int("result"), 0);
    }
    ASSERT_EQ(result.wait_for(3s), std::future_status::ready);
    EXPECT_EQ(result.get(), s.expected);
  }
  Manager()->SetX509VerdictTimeout(std::chrono::milliseconds(RegistrationManager::kX509VerdictTimeoutMs));
}

// Secrets of the registration at the most verbose log level: the password and nonce reach no
// log line when the digest is made, and CK and IK leave the profile once the security associations hold
// them; the associations go with the session.
TEST_F(RegistrationTest, KeyMaterialNeverLoggedAndDroppedOnceHandedOn) {
  platform::net::pfkey::FakeKernel kernel;
  platform::net::setPfKeySocket(&kernel);
  // Reset on every way out, a failed assertion included: later tests of the process must not
  // reach the kernel that goes with this scope.
  struct Seam {
    ~Seam() { platform::net::setPfKeySocket(nullptr); }
  } seam;
  zeltest::UaFields fields;
  fields.ipsec = true;
  fields.text1 = "pw-5ecret-71";
  const int handle = CreateUa(fields);
  ASSERT_GT(handle, 0);
  auto answer = Ask(Setup(handle).release());
  ASSERT_TRUE(answer.has_value());
  ASSERT_EQ(answer->Int("result"), 0);
  SetLogLevel(4);
  platform::logring::Clear();

  const std::string nonce = "n0nce-5ecret-42";
  const std::string ck = "CK-5ecret-0123456";
  const std::string ik = "IK-5ecret-6543210";
  std::string password, restarted, continued, ckAfter, ikAfter;
  const int clientPort = DevicePorts::Instance().Take(1);
  const int serverPort = DevicePorts::Instance().Take(1);
  OnScheduler([&] {
    RegistrationSession* session = Manager()->GetVaildRegiSession(handle);
    ImsUserProfile* p = Profile(handle);
    ASSERT_NE(session, nullptr);
    password = p->mPassword;
    p->mNonce = nonce;
    p->mQop = "auth";
    p->mDigestAlgo = "MD5";
    p->mNonceCount = "00000007";
    ASSERT_EQ(session->MakeRespByMD5(session->LastSipMsg(), true), 0);
    restarted = p->mNonceCount;
    ASSERT_EQ(session->MakeRespByMD5(session->LastSipMsg(), false), 0);
    continued = p->mNonceCount;

    p->mLClientPort = static_cast<unsigned>(clientPort);
    p->mLServerPort = static_cast<unsigned>(serverPort);
    p->mSClientPort = 6100;
    p->mSServerPort = 6101;
    p->mLClientSpi = "4097";
    p->mLServerSpi = "4098";
    p->mSClientSpi = "4099";
    p->mSServerSpi = "4100";
    p->mEncrAlgo = "aes-cbc";
    p->mAuthAlgo = "hmac-sha-1-96";
    p->mCk = ck;
    p->mIk = ik;
    session->CreateIPSec();
    ckAfter = p->mCk;
    ikAfter = p->mIk;
  });
  EXPECT_EQ(password, "pw-5ecret-71");
  EXPECT_EQ(restarted, "00000001");
  EXPECT_EQ(continued, "00000002");
  EXPECT_EQ(ckAfter, "");
  EXPECT_EQ(ikAfter, "");
  EXPECT_FALSE(kernel.Sad().empty()) << "no security associations were made";
  for (const std::string& secret : {password, nonce, ck, ik}) {
    EXPECT_FALSE(platform::logring::Contains(secret)) << secret << " was logged";
  }
  SetLogLevel(3);

  auto deleted = Ask(new PrimitiveData<int>(RequestId::REQUEST_UA_DELETION, handle));
  ASSERT_TRUE(deleted.has_value());
  EXPECT_TRUE(zeltest::WaitUntil([&] { return Session(handle) == nullptr; }));
  EXPECT_TRUE(zeltest::WaitUntil([&] { return kernel.Sad().empty(); }))
      << "the associations outlived the session";
  platform::net::setPfKeySocket(nullptr);
}

// Each successful registration report arms refresh, access-network and expiry timers from the
// profile's expiry, each with its host alarm, and replaces those of the report before; other
// reports arm nothing. Every report reaches the host.
TEST_F(RegistrationTest, SuccessfulReportArmsTheThreeTimersAndReplacesTheEarlierOnes) {
  const int handle = CreateUa();
  ASSERT_GT(handle, 0);
  RegistrationSession* session = SessionIn(handle, RegistrationSession::REGI_CONNECTED);
  ASSERT_NE(session, nullptr);
  struct Step {
    const char* name;
    unsigned expiry;
    bool paUris;
    int type;
    int code;
    std::multiset<int> delays;  // of the host alarms asked for
    size_t cancelled;           // host alarms cancelled
    bool armed;                 // the three events wait on the scheduler afterwards
  };
  const std::vector<Step> steps = {
      {"600 s", 600, true, 0, 200, {296000, 300000, 600000}, 0, true},
      {"then 3600 s", 3600, true, 0, 200, {2996000, 3000000, 3600000}, 3, true},
      {"de-registration report", 3600, true, 1, 200, {}, 0, true},
      {"failure report", 3600, true, 0, 403, {}, 0, true},
      {"no P-Associated-URI", 600, false, 0, 200, {}, 0, true},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    host.Clear();
    bool armed[3] = {false, false, false};
    // The alarms of this session only: other user agents' stack timers ask for alarms too.
    std::set<int> before;
    std::set<int> after;
    OnScheduler([&] {
      before = {session->mReRegAlarmId, session->mPaniAlarmId, session->mRegExpAlarmId};
      ImsUserProfile* p = Profile(handle);
      p->mRegiExp = st.expiry;
      p->mPaUriList = st.paUris ? std::vector<std::string>{"sip:user@ims.example.net"}
                                : std::vector<std::string>{};
      RegiStatus status(10001, handle, {}, static_cast<RegiStatus::RegiType>(st.type), st.code,
                        "", 0, 0);
      session->NotifyStatusChanged(&status);
      const int events[3] = {RegistrationSession::EVENT_TRY_RE_REGISTER,
                             RegistrationSession::EVENT_STACK_UPDATE_PANI,
                             RegistrationSession::EVENT_REGISTER_EXPIRES};
      for (int i = 0; i < 3; ++i) {
        armed[i] = GetEventScheduler()->hasDelayedEventMessages(session, events[i]) != 0;
      }
      after = {session->mReRegAlarmId, session->mPaniAlarmId, session->mRegExpAlarmId};
    });
    std::multiset<int> delays;
    size_t cancelled = 0;
    size_t reports = 0;
    for (const HostRecord& n : host.Notifications()) {
      if (n.id == 20001 && after.count(n.Int("first"))) delays.insert(n.Int("second"));
      if (n.id == 20002 && before.count(n.Int("value"))) ++cancelled;
      if (n.id == 10001 && n.Int("statusCode") == st.code) ++reports;
    }
    EXPECT_EQ(delays, st.delays);
    EXPECT_EQ(cancelled, st.cancelled);
    EXPECT_EQ(reports, 1u);
    for (bool a : armed) EXPECT_EQ(a, st.armed);
  }
  SendEventMessage(CreateEventMessageUptr(Manager(), RegistrationManager::EVENT_ERROR_FROM_REGISESS,
                                          std::make_unique<PrimitiveData<int>>(handle), 0));
  Drain();
}

}  // namespace
