// The services manager's pure helpers, the challenge reader, and the NAF digest exchange
// against a scripted HTTP peer on loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/EventMessage.h"
#include "runtime/RequestId.h"
#include "runtime/records/RegiRecords.h"
#include "runtime/records/SsRecords.h"
#include "tests/support/Milenage.h"
#include "tests/host/HarnessHost.h"
#include "tests/xcap/ScriptedHttp.h"
#include "tests/xcap/XcapSessionSupport.h"
#include "ua/ConfigManager.h"
#include "runtime/ZelIms.h"
#include "xcap/AuthParams.h"
#include "xcap/SSManager.h"
#include "xcap/SuppleStates.h"
#include "xcap/SupplementSession.h"

using xcaptest::Answer;
using xcaptest::Base64;
using xcaptest::Header;
using xcaptest::Md5Hex;
using xcaptest::OnScheduler;
using xcaptest::ScriptedHttp;
using zelhost::HarnessHost;

namespace {

// Each text is parsed and the whole map compared, so a surplus entry fails as surely as a missing
// one. That is how "cnonce" being misread as "nonce" would show. The cases also fix that the
// scheme word may be absent, that names come back in lower case while values keep theirs
// (Stale=TRUE gives "stale" and "TRUE"), and that commas, blanks and escaped quotes inside a
// quoted value do not split it.
TEST(AuthParamsTest, ChallengesAreReadByParameterWithQuotedValuesKept) {
  struct Case {
    std::string text;
    std::map<std::string, std::string> want;
  } cases[] = {
      {"Digest realm=\"a, b@x\", nonce=\"n 1,2\", qop=\"auth,auth-int\", algorithm=MD5",
       {{"realm", "a, b@x"}, {"nonce", "n 1,2"}, {"qop", "auth,auth-int"}, {"algorithm", "MD5"}}},
      // "nonce" is never found inside "cnonce" or "nextnonce".
      {"cnonce=\"c\", nextnonce=\"next\", qop=auth", {{"cnonce", "c"}, {"nextnonce", "next"}, {"qop", "auth"}}},
      {"Digest REALM=\"r\" , Stale=TRUE,opaque=\"o\\\"q\"",
       {{"realm", "r"}, {"stale", "TRUE"}, {"opaque", "o\"q"}}},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> got;
    EXPECT_TRUE(xcapauth::ParseAuthParams(c.text, &got)) << c.text;
    EXPECT_EQ(got, c.want) << c.text;
  }
  std::map<std::string, std::string> got;
  // Two malformed inputs must be refused as a whole: a quoted value that never closes, and a name
  // with no value.
  EXPECT_FALSE(xcapauth::ParseAuthParams("Digest nonce=\"open", &got));
  EXPECT_FALSE(xcapauth::ParseAuthParams("Digest realm", &got));

  std::string out;
  // Quoting adds the outer quotes and puts a backslash before each quote and backslash, so the
  // five characters a"b\c become nine.
  EXPECT_TRUE(xcapauth::QuoteValue("a\"b\\c", &out));
  EXPECT_EQ(out, "\"a\\\"b\\\\c\"");
  // A line break inside a value would end the header line and let the rest pass as a header of its
  // own, so quoting reports failure instead of escaping it.
  EXPECT_FALSE(xcapauth::QuoteValue("a\r\nX-Evil: 1", &out));
}

// The input is hex text: a DB tag, a length byte, then the data. In the first case the length 04
// selects A1B2C3D4 and the trailing FFEE is dropped. A length larger than what follows yields the
// bytes present, and a tag alone or an empty text yields an empty string.
TEST(SSManagerHelpersTest, GbaUAnswerIsTheTaggedBytes) {
  struct Case {
    std::string hex;
    std::string want;
  } cases[] = {
      {"DB04A1B2C3D4FFEE", "\xA1\xB2\xC3\xD4"},
      {"DB04A1B2", "\xA1\xB2"},  // shorter data: what there is
      {"DB", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SSManager::GetDecodeHexStr(c.hex), c.want) << c.hex;
}

TEST(SSManagerHelpersTest, KeyValidityAtItsBoundaryInUtc) {
  // 2030-01-01T00:00:00Z
  const long long midnight = 1893456000LL;
  // A key counts as valid while at least 30 seconds of its lifetime remain: at midnight - 30 it
  // still is, at midnight - 29 it no longer is. Lower-case "t" and "z" are accepted, and a
  // lifetime that cannot be read makes the key invalid instead of unlimited.
  struct Case {
    std::string lifetime;
    long long now;
    bool valid;
  } cases[] = {
      {"2030-01-01T00:00:00Z", midnight - 30, true},
      {"2030-01-01T00:00:00Z", midnight - 29, false},
      {"2030-01-01T00:00:00Z", midnight + 5, false},
      {"2030-01-01t00:00:00z", midnight - 3600, true},
      // Across a daylight-saving change the answer stays that of UTC.
      {"2030-03-31T01:30:00Z", 1901151000LL - 31, true},
      {"not a time", 0, false},
      {"", 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SSManager::IsKeyValidAt(c.lifetime, c.now), c.valid) << c.lifetime << " " << c.now;
  }
}

// Runs the real session against scripted peers. The session outlives a single test, so SetUp puts
// its states back and TearDown removes what a test left in it. Session members are touched inside
// OnScheduler, not directly from the test thread.
class NafExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xcaptest::StartHost();
    session = xcaptest::Session();
    ASSERT_NE(session, nullptr);
    // Other tests of this binary put a probe under key 0: the real states come back.
    ASSERT_TRUE(OnScheduler([&] {
      // Each key is deleted before it is added again, so the new state object replaces whatever an
      // earlier test registered there. The initial state is chosen only after all three are in
      // place.
      session->DelState(SupplementSession::STATE_INITIAL);
      session->AddState(SupplementSession::STATE_INITIAL, new SuppleInitial());
      session->DelState(SupplementSession::STATE_WAIT_NAF);
      session->AddState(SupplementSession::STATE_WAIT_NAF, new SuppleWaitNaf());
      session->DelState(SupplementSession::STATE_WAIT_BSF);
      session->AddState(SupplementSession::STATE_WAIT_BSF, new SuppleWaitBsf());
      session->SetInitialState(SupplementSession::STATE_INITIAL);
      session->InitiateSessionInfo();
    }));
    HarnessHost::Instance().Clear();
  }
  void TearDown() override {
    OnScheduler([&] {
      // The exchange is aborted before the session data is reset, so a transfer still running does
      // not go on working with cleared data.
      session->AbortHttpExchange();
      session->InitiateSessionInfo();
      session->ResetDocumentCacheTimer();
      // Under the operator code used here, listed addresses are taken without a DNS query, so a
      // leftover entry would steer the next test to this test's loopback address.
      session->mNafAddrList.clear();
      session->mBsfAddrList.clear();
    });
    GlobalConfig* global = ZelIms::GetInstance()->GetConfigManager()->GetGlobalConfig();
    // Assigning a default-built config drops the credentials, ports and GBA flag together,
    // including those a single test set on top of Configure.
    global->mXdmConfig = GlobalConfig::XDM_Config();
  }
  // Points the session at a scripted NAF on loopback. The first string becomes the digest user
  // name and the second its password, as the expected hashes below show; gba selects bootstrapping
  // in place of that password.
  void Configure(unsigned short nafPort, bool gba) {
    xcaptest::Xdm xdm;
    xdm.op = 61;  // known addresses are used without a DNS query
    xdm.port = nafPort;
    xdm.nafHost = "xcap.example.net";
    xcaptest::SetXdm(xdm);
    GlobalConfig* global = ZelIms::GetInstance()->GetConfigManager()->GetGlobalConfig();
    global->mXdmConfig.mXdmStr1 = "alice";
    global->mXdmConfig.mXdmStr2 = "secret";
    global->mXdmConfig.mXdmFlag = gba;
    // The host name is never looked up because its address is already listed. An ASSERT in a
    // helper leaves only the helper, so a failure here is recorded but the calling test carries
    // on.
    ASSERT_TRUE(OnScheduler([&] { session->mNafAddrList = {"127.0.0.1"}; }));
  }

  SupplementSession* session = nullptr;
};

TEST_F(NafExchangeTest, DigestGetAnswersTheHostOnceWithTheDocument) {
  const std::string doc =
      "<?xml version=\"1.0\"?><simservs xmlns=\"http://uri.etsi.org/ngn/params/xml/simservs/xcap\">"
      "<communication-waiting active=\"true\"/></simservs>";
  // The answers are given in order: a challenge first, then the document. Realm and nonce contain
  // commas on purpose, so a reader that splits the header at every comma would produce a wrong
  // digest.
  ScriptedHttp peer({
      Answer("401 Unauthorized",
             "WWW-Authenticate: Digest realm=\"xcap, home@naf.example\", nonce=\"n o,nce\", "
             "qop=\"auth,auth-int\", algorithm=MD5, opaque=\"op\"\r\n",
             ""),
      Answer("200 OK", "ETag: \"e1\"\r\nContent-Type: application/xcap-el+xml\r\n", doc),
  });
  Configure(peer.port(), false);
  const unsigned int transId = 9101;
  HarnessHost::Instance().Send(transId, new SSInfo(RequestId::REQUEST_SS_GET_CWINFO, "sip:alice@example.net"));
  auto answer = HarnessHost::Instance().WaitResponse(transId);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type, "ResponseSSCommWaitInfo");
  std::vector<std::string> requests = peer.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The first request goes out without credentials, because there is no nonce to compute a digest
  // from until the 401 has arrived.
  EXPECT_EQ(Header(requests[0], "Authorization"), "");
  EXPECT_EQ(Header(requests[0], "X-3GPP-Intended-Identity"), "\"sip:alice@example.net\"");
  std::string auth = Header(requests[1], "Authorization");
  std::map<std::string, std::string> params;
  ASSERT_TRUE(xcapauth::ParseAuthParams(auth, &params)) << auth;
  EXPECT_EQ(params["username"], "alice");
  EXPECT_EQ(params["realm"], "xcap, home@naf.example");
  EXPECT_EQ(params["nonce"], "n o,nce");
  // The server offers "auth,auth-int" and the client must name exactly one of them. The count is 1
  // because this is the first request made with this nonce.
  EXPECT_EQ(params["qop"], "auth");
  EXPECT_EQ(params["nc"], "00000001");
  EXPECT_EQ(params["opaque"], "op");
  ASSERT_EQ(params["cnonce"].size(), 32u);
  std::string uri = params["uri"];
  // Recomputes the digest as a server would: HA1 hashes user, realm and password, HA2 hashes
  // method and uri, and the response joins both with nonce, count, cnonce and qop. The cnonce is
  // taken from the request since the client makes it up.
  std::string ha1 = Md5Hex("alice:xcap, home@naf.example:secret");
  std::string ha2 = Md5Hex("GET:" + uri);
  EXPECT_EQ(params["response"],
            Md5Hex(ha1 + ":n o,nce:00000001:" + params["cnonce"] + ":auth:" + ha2));
  // The uri that was hashed has to be the one on the request line, or a server would reject the
  // digest. The 4 is the length of "GET ".
  EXPECT_EQ(requests[1].compare(0, 4 + uri.size(), "GET " + uri), 0);
  EXPECT_EQ(HarnessHost::Instance().ResponseCount(transId), 1u);
  std::string nafFqdn;
  ASSERT_TRUE(OnScheduler([&] { nafFqdn = session->mNafFqdn; }));
  EXPECT_EQ(nafFqdn, "naf.example");
}

// The peer challenges every time with the same nonce and no stale flag, so only the client's own
// limit can end the exchange. The limit counts all requests including the first one without
// credentials, and the caller still gets exactly one answer.
TEST_F(NafExchangeTest, RepeatedChallengesEndWith401) {
  std::string challenge = Answer("401 Unauthorized",
                                 "WWW-Authenticate: Digest realm=\"r\", nonce=\"abc\", algorithm=MD5\r\n", "");
  ScriptedHttp peer({challenge, challenge, challenge, challenge});
  Configure(peer.port(), false);
  const unsigned int transId = 9102;
  HarnessHost::Instance().Send(transId, new SSInfo(RequestId::REQUEST_SS_GET_CWINFO, "sip:alice@example.net"));
  auto answer = HarnessHost::Instance().WaitResponse(transId);
  ASSERT_TRUE(answer);
  EXPECT_EQ(peer.Requests().size(), static_cast<size_t>(SuppleWaitNaf::kMaxChallenges));
  EXPECT_EQ(HarnessHost::Instance().ResponseCount(transId), 1u);
}

}  // namespace

namespace {

// The test plays three parts: the BSF, the NAF, and the host that owns the SIM. The expected order
// is NAF challenge, BSF challenge, SIM answer, B-TID from the BSF, NAF key from the host, and
// finally the NAF request repeated with B-TID and key.
TEST_F(NafExchangeTest, GbaBootstrapThenNafRequestWithBtidAndKey) {
  zeltest::Milenage sim(zeltest::FromHex("465b5ce8b199b49faa5f0a2ee238a6bc"),
                        zeltest::FromHex("cd63cb71954a9f4e48a5994e37a02baf"));
  const std::string rand = zeltest::FromHex("23553cbe9637a89d218ae64dae47bf35");
  const std::string autn = sim.Autn(rand, zeltest::FromHex("ff9bb4d0b607"), zeltest::FromHex("b9b9"));
  // An AKA digest carries the SIM challenge in its nonce: RAND followed by AUTN, Base64 encoded.
  // The client has to take it apart again for the SIM.
  const std::string nonce = Base64(rand + autn);
  ScriptedHttp bsf({
      Answer("401 Unauthorized",
             "WWW-Authenticate: Digest realm=\"bsf.example.net\", nonce=\"" + nonce +
                 "\", algorithm=AKAv1-MD5, qop=\"auth\"\r\n",
             ""),
      Answer("200 OK", "Content-Type: application/vnd.3gpp.bsf+xml\r\n",
             "<BootstrappingInfo><btid>B1@bsf.example.net</btid>"
             "<lifetime>2099-01-01T00:00:00Z</lifetime></BootstrappingInfo>"),
  });
  ScriptedHttp naf({
      Answer("401 Unauthorized",
             "WWW-Authenticate: Digest realm=\"3GPP-bootstrapping@naf.example\", nonce=\"nn\", "
             "qop=\"auth\", algorithm=MD5\r\n",
             ""),
      Answer("200 OK", "ETag: \"e\"\r\n", "<simservs/>"),
  });
  Configure(naf.port(), true);
  GlobalConfig* global = ZelIms::GetInstance()->GetConfigManager()->GetGlobalConfig();
  // These set the BSF's host name, its port and the user name presented to it. As with the NAF,
  // the address is listed up front so that the name needs no lookup.
  global->mXdmConfig.mXdmStr5 = "bsf.example.net";
  global->mXdmConfig.mXdmInt2 = bsf.port();
  global->mXdmConfig.mXdmStr8 = "001010000000001@ims.example";
  ASSERT_TRUE(OnScheduler([&] { session->mBsfAddrList = {"127.0.0.1"}; }));

  const unsigned int transId = 9201;
  HarnessHost::Instance().Send(transId, new SSInfo(RequestId::REQUEST_SS_GET_CWINFO, "sip:alice@example.net"));
  // The exchange pauses here until the host returns a SIM result. The notification holds both
  // 16-byte values in hex, each preceded by 10, which is 16 in hexadecimal.
  auto challenge = HarnessHost::Instance().WaitNotify(10002);
  ASSERT_TRUE(challenge);
  EXPECT_EQ(challenge->fields["challenge"],
            "ME10" + zeltest::ToHex(rand, true) + "10" + zeltest::ToHex(autn, true));
  const std::string simAnswer = sim.SimAnswer(rand, autn, std::string(6, '\0'));
  HarnessHost::Instance().Send(9202, new RegiAuth(RequestId::REQUEST_UPDATE_AKA_RESPONSE,
                                                  RegiAuth::RECV_SS, 1, "", simAnswer));
  // This notification comes once the SIM answer has been used with the BSF. Waiting for it before
  // sending the key keeps the key from arriving ahead of the bootstrap it belongs to.
  ASSERT_TRUE(HarnessHost::Instance().WaitNotify(10019));
  HarnessHost::Instance().Send(9203, new SSGbaKeyData(RequestId::REQUEST_SS_UPDATE_GBA_KEY, "nafkey"));
  auto answer = HarnessHost::Instance().WaitResponse(transId);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type, "ResponseSSCommWaitInfo");

  std::vector<std::string> bsfRequests = bsf.Requests();
  ASSERT_EQ(bsfRequests.size(), 2u);
  std::map<std::string, std::string> first;
  // The first BSF request already names the user, so the BSF can tell whose challenge to produce,
  // while nonce and response are still empty.
  ASSERT_TRUE(xcapauth::ParseAuthParams(Header(bsfRequests[0], "Authorization"), &first));
  EXPECT_EQ(first["username"], "001010000000001@ims.example");
  EXPECT_EQ(first["nonce"], "");
  EXPECT_EQ(first["response"], "");
  std::map<std::string, std::string> second;
  ASSERT_TRUE(xcapauth::ParseAuthParams(Header(bsfRequests[1], "Authorization"), &second));
  // Skips the first four hex digits of the SIM answer and takes the next 16, which are the 8 bytes
  // of RES. Those raw bytes, not their hex text, serve as the digest password.
  const std::string res = zeltest::FromHex(simAnswer.substr(4, 16));
  std::string ha1 = Md5Hex("001010000000001@ims.example:bsf.example.net:" + res);
  EXPECT_EQ(second["response"], Md5Hex(ha1 + ":" + nonce + ":00000001:" + second["cnonce"] +
                                       ":auth:" + Md5Hex("GET:/")));

  std::vector<std::string> nafRequests = naf.Requests();
  ASSERT_EQ(nafRequests.size(), 2u);
  std::map<std::string, std::string> gba;
  ASSERT_TRUE(xcapauth::ParseAuthParams(Header(nafRequests[1], "Authorization"), &gba));
  EXPECT_EQ(gba["username"], "B1@bsf.example.net");
  // Towards the NAF the B-TID takes the place of the user name and the host's key that of the
  // password; the configured "alice" and "secret" play no part.
  std::string nafHa1 = Md5Hex("B1@bsf.example.net:3GPP-bootstrapping@naf.example:nafkey");
  EXPECT_EQ(gba["response"], Md5Hex(nafHa1 + ":nn:00000001:" + gba["cnonce"] + ":auth:" +
                                    Md5Hex("GET:" + gba["uri"])));
  // The SIM result and the key are requests of their own, so each must be answered once under its
  // own id and not be mixed up with the get.
  for (unsigned int id : {transId, 9202u, 9203u}) {
    EXPECT_EQ(HarnessHost::Instance().ResponseCount(id), 1u) << id;
  }
}

}  // namespace
