// The services manager's event table and answers, the AKA answers it stores for the BSF
// exchange, and the request header lists of the NAF and BSF exchanges per operator code.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/RequestId.h"
#include "runtime/RequestPool.h"
#include "runtime/SystemProperty.h"
#include "runtime/records/RegiRecords.h"
#include "runtime/records/SsRecords.h"
#include "tests/support/Milenage.h"
#include "tests/xcap/ExchangeFixture.h"
#include "tests/xcap/ScriptedHttp.h"

using xcaptest::OnScheduler;
using xcaptest::ProbeState;
using zelhost::HarnessHost;
using zelhost::HostRecord;

namespace {

const char* kXui = "sip:alice@example.net";

int PoolInUse() { return ZelIms::GetInstance()->GetRequestPool()->InUseCount(); }

class SSManagerTest : public xcaptest::ExchangeFixture {
 protected:
  void SetUp() override {
    ExchangeFixture::SetUp();
    manager = ZelIms::GetInstance()->GetSSManager();
    ASSERT_TRUE(OnScheduler([&] { probe = xcaptest::InstallProbe(session); }));
  }
  SSManager* manager = nullptr;
  ProbeState* probe = nullptr;
};

TEST_F(SSManagerTest, HostRequestsReachTheSessionAsTheirEventsWithTheirLogLine) {
  // The probe answers every request it is given, as the session's states do.
  probe->action = [](ProbeState&, EventMessage& m) {
    auto* request = dynamic_cast<Request*>(m.GetPayload());
    if (request) ZelIms::GetInstance()->OnResponse(request, 0, GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE);
    return 0;
  };
  struct Case {
    int reqId;
    ImsData* record;
    int event;
    const char* log;
  } cases[] = {
      {301, new SSGetDivInfo(301, 0, SS_MEDIA_NONE, kXui), 101, "Receive EVENT_GET_CALL_DIVERT_INFO Event form F/W"},
      {306, new SSSetDivInfo(306), 102, "Receive EVENT_SET_CALL_DIVERT_INFO Event form F/W"},
      {302, new SSGetBarrInfo(302, 10, SS_MEDIA_NONE, kXui), 103, "Receive EVENT_GET_IN_CALL_BAR_INFO Event form F/W"},
      {307, new SSSetBarrInfo(307), 104, "Receive EVENT_SET_IN_CALL_BAR_INFO Event form F/W"},
      {303, new SSGetBarrInfo(303, 1, SS_MEDIA_NONE, kXui), 105, "Receive EVENT_GET_OUT_CALL_BAR_INFO Event form F/W"},
      {308, new SSSetBarrInfo(308), 106, "Receive EVENT_SET_OUT_CALL_BAR_INFO Event form F/W"},
      {304, new SSInfo(304, kXui), 107, "Receive EVENT_GET_ORIG_ID_PRE_INFO Event form F/W"},
      {305, new SSInfo(305, kXui), 109, "Receive EVENT_GET_ORIG_ID_REST_INFO Event form F/W"},
      {309, new SSSetOIRInfo(309, true, kXui), 110, "Receive EVENT_SET_ORIG_ID_REST_INFO Event form F/W"},
      {310, new SSInfo(310, kXui), 115, "Receive EVENT_GET_CALL_WAIT_INFO Event form F/W"},
      {311, new SSSetCommWaitInfo(311, true, kXui), 116, "Receive EVENT_SET_CALL_WAIT_INFO Event form F/W"},
      {314, new SSInfo(314, kXui), 118, "Receive EVENT_GET_SIMSERV_DOC_INFO Event from F/W"},
  };
  SetLogLevel(2);
  int pool = PoolInUse();
  unsigned int transId = 9100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reqId);
    platform::logring::Clear();
    HarnessHost::Instance().Send(++transId, c.record);
    auto seen = probe->events.Pop();
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, c.event);
    auto answer = HarnessHost::Instance().WaitResponse(transId);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(platform::logring::Contains(c.log));
  }
  Settle();
  EXPECT_EQ(PoolInUse(), pool);

  // A request whose record is not the one its identifier names is answered with failure and
  // never reaches the session.
  HarnessHost::Instance().Send(9199, new SSGbaKeyData(RequestId::REQUEST_SS_GET_DIVINFO, "x"));
  auto refused = HarnessHost::Instance().WaitResponse(9199);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->type, "GeneralRespData");
  EXPECT_EQ(refused->Text("result"), "1");
  Settle();
  EXPECT_EQ(probe->events.Size(), 0u);
  EXPECT_EQ(PoolInUse(), pool);
}

TEST_F(SSManagerTest, EventsWithoutARouteGoToTheBaseClass) {
  SetLogLevel(2);
  for (int what : {108, 111, 112, 113, 114, 119, 122, 129, 170}) {
    SCOPED_TRACE(what);
    platform::logring::Clear();
    bool handled = true;
    ASSERT_TRUE(OnScheduler([&] {
      EventMessage message(manager, 0, what, nullptr, 0);
      handled = manager->HandleEvent(message);
    }));
    EXPECT_FALSE(handled);
    EXPECT_TRUE(platform::logring::Contains("Unknown event ignored"));
  }
  Settle();
  EXPECT_EQ(probe->events.Size(), 0u);
}

TEST_F(SSManagerTest, AkaAnswersAreStoredForTheBsfAndAcknowledged) {
  const zeltest::Milenage sim(zeltest::FromHex("465b5ce8b199b49faa5f0a2ee238a6bc"),
                              zeltest::FromHex("cd63cb71954a9f4e48a5994e37a02baf"));
  const std::string rand = zeltest::FromHex("23553cbe9637a89d218ae64dae47bf35");
  const std::string autn = sim.Autn(rand, zeltest::FromHex("000000000021"), zeltest::FromHex("8000"));
  const std::string ok = sim.SimAnswer(rand, autn, std::string(6, '\0'));
  const std::string sync = sim.SimAnswer(rand, autn, zeltest::FromHex("000000000040"));
  const std::string res = zeltest::FromHex(ok.substr(4, 16));
  struct Case {
    const char* name;
    bool gbaU;
    std::string answer;
    bool posted;  // acknowledged with success and passed to the BSF state
    std::string resp;
    std::string ck;
    std::string auts;
    const char* log;
  } cases[] = {
      {"GBA-U: tag, length, RES", true, "DB04A1B2C3D4FFEE", true, "\xA1\xB2\xC3\xD4", "CK-BEFORE", "AUTS-BEFORE", ""},
      {"GBA-U: shorter than its length", true, "DB04A1B2", true, "\xA1\xB2", "CK-BEFORE", "AUTS-BEFORE", ""},
      {"GBA-U: no RES", true, "DB", false, "RES-BEFORE", "CK-BEFORE", "AUTS-BEFORE", ""},
      {"GBA-ME: success", false, ok, true, res, ok.substr(22, 32), "", ""},
      {"GBA-ME: MAC failure still acknowledged", false, "9862", true, "", "", "AUTS-BEFORE",
       "Aka auth failure: AUTH_MAC_ERROR"},
      {"GBA-ME: synchronisation failure keeps AUTS", false, sync, true, "", "",
       xcaptest::Base64(zeltest::FromHex(sync.substr(4))), "Aka auth failure: AUTH_SQN_ERROR"},
      {"GBA-ME: not hexadecimal", false, "ZZ08", false, "RES-BEFORE", "CK-BEFORE", "AUTS-BEFORE", ""},
      {"GBA-ME: empty", false, "", false, "RES-BEFORE", "CK-BEFORE", "AUTS-BEFORE", ""},
  };
  SetLogLevel(2);
  int pool = PoolInUse();
  unsigned int transId = 9150;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::logring::Clear();
    ASSERT_TRUE(OnScheduler([&] {
      session->mIsGbaU = c.gbaU;
      session->mAkaResp = "RES-BEFORE";
      session->mAkaCk = "CK-BEFORE";
      session->mBsfInfo.auts = "AUTS-BEFORE";
    }));
    HarnessHost::Instance().Send(++transId, new RegiAuth(RequestId::REQUEST_UPDATE_AKA_RESPONSE, RegiAuth::RECV_SS,
                                                         1, "", c.answer));
    auto answer = HarnessHost::Instance().WaitResponse(transId);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Text("result"), c.posted ? "0" : "1");
    Settle();
    auto seen = probe->events.Size() ? probe->events.Pop() : std::optional<int>();
    EXPECT_EQ(seen.has_value(), c.posted);
    if (seen) {
      EXPECT_EQ(*seen, SSManager::EVENT_UPDATE_AKA_RESP);
    }
    std::string resp, ck, auts;
    ASSERT_TRUE(OnScheduler([&] {
      resp = session->mAkaResp;
      ck = session->mAkaCk;
      auts = session->mBsfInfo.auts;
    }));
    EXPECT_EQ(resp, c.resp);
    EXPECT_EQ(ck, c.ck);
    EXPECT_EQ(auts, c.auts);
    if (*c.log) {
      EXPECT_TRUE(platform::logring::Contains(c.log));
    }
  }
  Settle();
  EXPECT_EQ(PoolInUse(), pool);
}

// The state under test with its header list in view.
template <typename S>
class Headers : public S {
 public:
  using S::mHttpHeaders;
};

TEST_F(SSManagerTest, NafHeaderListPerOperatorCode) {
  SystemProperty::GetInstance()->WriteProperty("persist.ims.xcap.asserted_identity", "tel:+15550009999");
  struct Case {
    int op;
    bool digest;
    bool body;
    std::vector<std::string> want;
  } cases[] = {
      {0, false, false,
       {"Host: xcap.example.net", "X-3GPP-Intended-Identity: \"sip:alice@example.net\"", "User-Agent: 3gpp-gba",
        "Content-Length: 0", "Connection: Keep-Alive"}},
      {35, false, true,
       {"Host: xcap.example.net", "X-3GPP-Intended-Identity: \"sip:alice@example.net\"",
        "User-Agent: Zel/1.0 3gpp-gba", "Content-Type: application/xcap-el+xml", "If-Match: \"e9\"", "Expect:"}},
      {118, false, false,
       {"Host: xcap.example.net", "X-3GPP-Intended-Identity: \"sip:alice@example.net\"",
        "User-Agent: Zel/1.0 3gpp-gba", "Content-Length: 0", "Connection: Keep-Alive"}},
      {52, false, false,
       {"Host: xcap.example.net", "X-3GPP-Intended-Identity: \"sip:alice@example.net\"", "User-Agent: Zel/1.0",
        "Content-Length: 0", "Connection: Keep-Alive"}},
      {97, true, false,
       {"Host: xcap.example.net", "X-3GPP-Intended-Identity: \"sip:alice@example.net\"", "User-Agent: Zel/1.0",
        "Authorization: Digest username=\"alice\", realm=\"r\\\"q\", nonce=\"n\", uri=\"/x\", qop=auth, "
        "cnonce=\"c0\", opaque=\"o\", algorithm=MD5, nc=00000001, response=\"ab\"",
        "Content-Length: 0", "Connection: Keep-Alive"}},
      {102, false, false,
       {"Host: xcap.example.net", "X-3GPP-Asserted-Identity: \"tel:+15550009999\"", "User-Agent: 3gpp-gba",
        "Content-Length: 0", "Connection: Keep-Alive"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    Configure(c.op, 80, false);
    std::vector<std::string> got;
    bool made = false;
    ASSERT_TRUE(OnScheduler([&] {
      Headers<SuppleWaitNaf> state;
      state.SetSession(session);
      session->mXui = kXui;
      session->mETag = "\"e9\"";
      session->ResetNafInfo();
      if (c.digest) {
        SessionInfo& naf = session->mNafInfo;
        naf.username = "alice";
        naf.realm = "r\"q";
        naf.nonce = "n";
        naf.uri = "/x";
        naf.qop = "auth";
        naf.cnonce = "c0";
        naf.opaqueFieldExists = true;
        naf.opaque = "o";
        naf.algorithm = "MD5";
        naf.nc = "00000001";
        naf.response = "ab";
      }
      made = state.MakeHTTPHeader(c.body);
      got = state.mHttpHeaders;
      session->ResetNafInfo();
    }));
    EXPECT_TRUE(made);
    EXPECT_EQ(got, c.want);
  }
  // A value with a line break cannot stand in a header: the request is not made.
  Configure(0, 80, false);
  bool made = true;
  ASSERT_TRUE(OnScheduler([&] {
    Headers<SuppleWaitNaf> state;
    state.SetSession(session);
    session->mXui = kXui;
    session->mNafInfo.algorithm = "MD5";
    session->mNafInfo.realm = "r\r\nX-Evil: 1";
    made = state.MakeHTTPHeader(false);
    session->ResetNafInfo();
  }));
  EXPECT_FALSE(made);
  SystemProperty::GetInstance()->WriteProperty("persist.ims.xcap.asserted_identity", "");
}

TEST_F(SSManagerTest, BsfHeaderListPerOperatorCodeAndGbaMode) {
  const std::string first =
      "Authorization: Digest username=\"001010000000001@ims.example\", realm=\"bsf.example.net\", uri=\"/\", "
      "nonce=\"\", response=\"\"";
  const std::string domain =
      "Authorization: Digest username=\"001010000000001@ims.example\", realm=\"ims.example\", uri=\"/\", "
      "nonce=\"\", response=\"\"";
  struct Case {
    int op;
    bool gbaU;
    std::vector<std::string> want;
  } cases[] = {
      {0, false,
       {"host: bsf.example.net", "Accept:", "User-Agent: Bootstrapping Client Agent 3gpp-gba-tmpi", first,
        "Content-Length: 0", "Connection: Keep-Alive"}},
      {47, false,
       {"Host: bsf.example.net", "Accept:", "User-Agent: Bootstrapping Client Agent 3gpp-gba-tmpi", first,
        "Content-Length: 0", "Connection: Keep-Alive"}},
      {45, true,
       {"host: bsf.example.net", "Accept:", "User-Agent: 3gpp-gba-tmpi", first, "Content-Length: 0",
        "Connection: Keep-Alive"}},
      {0, true,
       {"host: bsf.example.net", "Accept:", "User-Agent: GBA-service; 0.1; 3gpp-gba-uicc", first,
        "Content-Length: 0", "Connection: Keep-Alive"}},
      {52, false,
       {"host: bsf.example.net", "Accept:", "User-Agent: Zel/1.0", first, "Content-Length: 0",
        "Connection: Keep-Alive"}},
      {118, false,
       {"host: bsf.example.net", "Accept:", "User-Agent: Zel/1.0 3gpp-gba", first, "Content-Length: 0",
        "Connection: Keep-Alive"}},
      {2, false,
       {"host: bsf.example.net", "Accept:", "User-Agent: Bootstrapping Client Agent 3gpp-gba-tmpi", domain,
        "X-TMUS-IMEI: 356938035643809", "Content-Length: 0", "Connection: Keep-Alive"}},
      {119, false,
       {"host: bsf.example.net", "Accept:", "User-Agent: Bootstrapping Client Agent 3gpp-gba-tmpi", domain,
        "Content-Length: 0", "Connection: Keep-Alive"}},
  };
  Global()->mImei = "356938035643809";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.op) + (c.gbaU ? " GBA-U" : ""));
    Configure(c.op, 80, true);
    ConfigureBsf(8080);
    std::vector<std::string> got;
    ASSERT_TRUE(OnScheduler([&] {
      Headers<SuppleWaitBsf> state;
      state.SetSession(session);
      session->ResetBsfAuthInfo();
      session->mIsGbaU = c.gbaU;
      session->mBsfInfo.username = "001010000000001@ims.example";
      session->mBsfInfo.uri = "/";
      EXPECT_TRUE(state.MakeHTTPHeader());
      got = state.mHttpHeaders;
      session->mIsGbaU = false;
    }));
    EXPECT_EQ(got, c.want);
  }
  // After the challenge: the digest, AUTS once, then not again.
  Configure(0, 80, true);
  ConfigureBsf(8080);
  std::vector<std::string> withAuts, after;
  ASSERT_TRUE(OnScheduler([&] {
    Headers<SuppleWaitBsf> state;
    state.SetSession(session);
    SessionInfo& bsf = session->mBsfInfo;
    bsf.username = "u@d";
    bsf.uri = "/";
    bsf.nonce = "bm9uY2U=";
    bsf.qop = "auth";
    bsf.cnonce = "c1";
    bsf.algorithm = "AKAv1-MD5";
    bsf.nc = "00000001";
    bsf.auts = "QVVUUw==";
    bsf.response = "r1";
    state.MakeHTTPHeader();
    withAuts = state.mHttpHeaders;
    state.MakeHTTPHeader();
    after = state.mHttpHeaders;
    session->ResetBsfAuthInfo();
  }));
  ASSERT_EQ(withAuts.size(), 6u);
  EXPECT_EQ(withAuts[3],
            "Authorization: Digest username=\"u@d\", realm=\"bsf.example.net\", uri=\"/\", nonce=\"bm9uY2U=\", "
            "qop=auth, cnonce=\"c1\", algorithm=AKAv1-MD5, nc=00000001, auts=\"QVVUUw==\", response=\"r1\"");
  ASSERT_EQ(after.size(), 6u);
  EXPECT_EQ(after[3].find("auts"), std::string::npos) << after[3];
}

TEST_F(SSManagerTest, BsfRequestUrlPerPortAndAddress) {
  struct Case {
    int port;
    std::list<std::string> addresses;
    int index;
    std::string url;
  } cases[] = {
      {443, {"192.0.2.1"}, 1, "https://192.0.2.1:443/"},
      {8080, {"192.0.2.1", "192.0.2.2"}, 2, "192.0.2.2:8080/"},
      {443, {"2001:db8::1"}, 1, "https://[2001:db8::1]:443/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Configure(0, 80, true);
    ConfigureBsf(static_cast<unsigned short>(c.port), c.addresses);
    std::string url;
    ASSERT_TRUE(OnScheduler([&] {
      SuppleWaitBsf state;
      state.SetSession(session);
      session->mRetryIndex = c.index;
      url = state.MakeReqURL();
      session->mRetryIndex = 1;
    }));
    EXPECT_EQ(url, c.url);
  }
}

}  // namespace
