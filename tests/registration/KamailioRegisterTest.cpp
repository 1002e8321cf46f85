// MD5 digest registration through the whole library against a real registrar: Kamailio with
// auth_db over a db_text subscriber table (config in tests/peers). The initial REGISTER is
// challenged, the authorised REGISTER verifies against the subscriber's password, and the
// host hears of the registration; a wrong password is challenged again until the attempt ends.
#include "tests/registration/ConnectingFixture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace regitest;

class KamailioRegisterTest : public ConnectingTest {
 protected:
  // Kamailio on a free loopback port with two subscribers (user and user-b) of one password;
  // false when it did not come up.
  bool StartRegistrar(const std::string& user, const std::string& password,
                      const std::vector<std::string>& defines = {}) {
    dir.Write("db/version", "table_name(string) table_version(int) \nsubscriber:7\n");
    dir.Write("db/subscriber",
              "id(int,auto) username(string) domain(string) password(string) ha1(string,null) "
              "ha1b(string,null) \n1:" + user + ":ims.example.net:" + password + "::\n2:" +
                  user + "-b:ims.example.net:" + password + "::\n");
    port = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    std::vector<std::string> args{"kamailio", "-f",
                                  std::string(ZEL_TEST_DATA) + "/../peers/kamailio-auth-registrar.cfg",
                                  "-l", "udp:127.0.0.1:" + std::to_string(port), "-A",
                                  "DBURL=\"text://" + dir.path() + "/db\"", "-DD", "-E", "-Y",
                                  dir.path(), "-n", "1", "-m", "16", "-M", "4"};
    for (const std::string& define : defines) {
      args.push_back("-A");
      args.push_back(define);
    }
    peer = std::make_unique<zeltest::PeerProcess>(args, dir.path() + "/kamailio.log");
    return zeltest::WaitUntil([&] { return zeltest::UdpPortBound(port) || !peer->Running(); }) &&
           peer->Running();
  }

  int Register(const std::string& user, const std::string& password, int expiry = 600) {
    zeltest::UaFields fields;
    fields.impu = "sip:" + user + "@ims.example.net";
    fields.impi = user + "@ims.example.net";
    fields.text1 = password;
    fields.digestAlgo = "MD5";
    const int handle = CreateUa(fields);
    if (handle <= 0) return -1;
    auto setup = Setup(handle, expiry);
    setup->mPcscfPort = port;
    auto answer = Ask(setup.release());
    return answer && answer->Int("result") == 0 ? handle : -1;
  }

  zeltest::TempDir dir;
  int port = 0;
  std::unique_ptr<zeltest::PeerProcess> peer;
};

TEST_F(KamailioRegisterTest, Md5ChallengeAnsweredAndRegistered) {
  if (!zeltest::HaveProgram("kamailio")) GTEST_SKIP() << "kamailio is not installed";
  ASSERT_TRUE(StartRegistrar("kam1", "s3cret-Pass")) << peer->Output();

  const int handle = Register("kam1", "s3cret-Pass");
  ASSERT_GT(handle, 0);
  auto status = WaitStatus(200);
  ASSERT_TRUE(status.has_value()) << peer->Output();
  EXPECT_EQ(status->Int("uaHandle"), handle);
  EXPECT_EQ(status->Int("regiType"), 0);
  EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_CONNECTED);
  OnScheduler([&] {
    ImsUserProfile* p = Profile(handle);
    EXPECT_EQ(p->mDigestAlgo, "MD5");
    EXPECT_EQ(p->mQop, "auth");
    EXPECT_EQ(p->mNonceCount, "00000001");
    EXPECT_GT(p->mRegiExp, 0u);
  });

  // A wrong password: Kamailio challenges each answer again; the third 401 in a row ends it.
  host.Clear();
  const int wrong = Register("kam1-b", "not-the-password");
  ASSERT_GT(wrong, 0);
  auto refused = WaitStatus(1002, 10000ms);
  ASSERT_TRUE(refused.has_value()) << peer->Output();
  EXPECT_EQ(refused->Int("uaHandle"), wrong);
  for (const auto& s : Statuses()) EXPECT_NE(s.Int("statusCode"), 200);
}

// A 4-second binding refreshed twice, the first refresh challenged again because the nonce
// went stale (re-authorised with a new nonce count), then the host's de-registration: a
// de-REGISTER with Expires 0 answered 200 and reported as ended.
TEST_F(KamailioRegisterTest, RefreshedTwiceReAuthorisedWhenStaleAndDeRegistered) {
  if (!zeltest::HaveProgram("kamailio")) GTEST_SKIP() << "kamailio is not installed";
  ASSERT_TRUE(StartRegistrar("kam2", "An0ther-Pass", {"MIN_EXPIRES=4", "WITH_PAU", "NONCE_EXPIRE=1"}))
      << peer->Output();
  const int handle = Register("kam2", "An0ther-Pass", 4);
  ASSERT_GT(handle, 0);
  auto registrations = [&] {
    int n = 0;
    for (const auto& s : Statuses())
      if (s.Int("statusCode") == 200 && s.Int("regiType") == 0) ++n;
    return n;
  };
  ASSERT_TRUE(zeltest::WaitUntil([&] { return registrations() >= 3; }, 15000ms)) << peer->Output();
  EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_CONNECTED);
  // The registrar's challenges as the host saw them: the initial one and the stale refresh.
  int challenges = 0;
  for (const auto& m : NotificationsOf(10003))
    if (m.Text("message").rfind("SIP/2.0 401", 0) == 0) ++challenges;
  EXPECT_GE(challenges, 2);
  for (const auto& s : Statuses()) EXPECT_NE(s.Int("statusCode"), 401);

  host.Clear();
  auto setup = Setup(handle, 0);
  setup->mFlag = true;
  auto answer = Ask(setup.release());
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->Int("result"), 0);
  auto ended = WaitStatus(200, 5000ms);
  ASSERT_TRUE(ended.has_value()) << peer->Output();
  EXPECT_EQ(ended->Int("regiType"), 1);
  bool deRegisterSent = false;
  for (const auto& m : NotificationsOf(10003)) {
    const std::string text = m.Text("message");
    if (text.rfind("REGISTER ", 0) == 0 && text.find("\r\nExpires: 0\r\n") != std::string::npos)
      deRegisterSent = true;
  }
  EXPECT_TRUE(deRegisterSent);
}

}  // namespace
