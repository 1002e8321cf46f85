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
  bool StartRegistrar(const std::string& user, const std::string& password) {
    dir.Write("db/version", "table_name(string) table_version(int) \nsubscriber:7\n");
    dir.Write("db/subscriber",
              "id(int,auto) username(string) domain(string) password(string) ha1(string,null) "
              "ha1b(string,null) \n1:" + user + ":ims.example.net:" + password + "::\n2:" +
                  user + "-b:ims.example.net:" + password + "::\n");
    port = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    peer = std::make_unique<zeltest::PeerProcess>(
        std::vector<std::string>{"kamailio", "-f",
                                 std::string(ZEL_TEST_DATA) + "/../peers/kamailio-auth-registrar.cfg",
                                 "-l", "udp:127.0.0.1:" + std::to_string(port), "-A",
                                 "DBURL=\"text://" + dir.path() + "/db\"", "-DD", "-E", "-Y",
                                 dir.path(), "-n", "1", "-m", "16", "-M", "4"},
        dir.path() + "/kamailio.log");
    return zeltest::WaitUntil([&] { return zeltest::UdpPortBound(port) || !peer->Running(); }) &&
           peer->Running();
  }

  int Register(const std::string& user, const std::string& password) {
    zeltest::UaFields fields;
    fields.impu = "sip:" + user + "@ims.example.net";
    fields.impi = user + "@ims.example.net";
    fields.text1 = password;
    fields.digestAlgo = "MD5";
    const int handle = CreateUa(fields);
    if (handle <= 0) return -1;
    auto setup = Setup(handle);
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

}  // namespace
