// Every REGISTER kind against a real registrar: Kamailio with all of its sanity checks on
// (config in tests/peers). The registration runs as the registration states drive it: the
// initial REGISTER is challenged, the digest answer computed here for the challenge, and every
// later kind is built from the one before and answered 200; none is refused as malformed.
#include <arpa/inet.h>
#include <openssl/evp.h>
#include <poll.h>

#include <regex>

#include "msgcreator/RegiMsgCreator.h"
#include "tests/msgcreator/BuilderFixture.h"
#include "tests/msgcreator/RegisterSupport.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"

namespace {

using namespace buildertest;
using namespace registertest;
using namespace std::chrono_literals;

// MD5 as 32 lower-case hex digits, the form that digest authentication hashes again. The case
// matters, because HA1 and HA2 go into the final hash as text.
std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    // Two digits for every byte keep the leading zero, so 10 becomes "0a"; pair has a third place
    // for the terminator.
    std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// The value of name="value" in a header, without the quotes, or "" when it is not there. The name
// goes into the pattern as it stands, so it must not hold characters special to a regular
// expression.
std::string Quoted(const std::string& header, const std::string& name) {
  std::smatch m;
  if (std::regex_search(header, m, std::regex(name + "=\"([^\"]*)\""))) return m[1];
  return "";
}

// A UDP socket of the device on loopback, talking to the registrar.
class Device {
 public:
  explicit Device(int registrarPort) {
    mFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(mFd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    mPeer.sin_family = AF_INET;
    mPeer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    mPeer.sin_port = htons(static_cast<uint16_t>(registrarPort));
  }
  ~Device() { close(mFd); }

  // The registrar's answer, or "" when none came before the deadline.
  std::string Exchange(const std::string& request, std::chrono::milliseconds deadline) {
    // One request, one answer: the first datagram that arrives is returned, whatever its status.
    // The steps below therefore run strictly one after the other.
    sendto(mFd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&mPeer),
           sizeof(mPeer));
    pollfd p{mFd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(deadline.count())) != 1) return "";
    char buffer[65536];
    const ssize_t n = recv(mFd, buffer, sizeof(buffer), 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
  }

 private:
  int mFd = -1;
  sockaddr_in mPeer{};
};

int StatusOf(const std::string& response) {
  if (response.compare(0, 8, "SIP/2.0 ") != 0) return -1;
  return std::atoi(response.c_str() + 8);
}

// The parameter tells whether the profile uses IPsec; the whole sequence runs once for each value.
class RegisterKamailioTest : public BuilderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RegisterKamailioTest, EveryKindIsAcceptedByASanityCheckingRegistrar) {
  if (!zeltest::HaveProgram("kamailio")) GTEST_SKIP() << "kamailio is not installed";
  const bool ipsec = GetParam();
  zeltest::TempDir dir;
  const int port = zeltest::FreeLoopbackPort(SOCK_DGRAM);
  ASSERT_GT(port, 0);
  // The registrar gets this password through REG_PASSWORD and the test uses it for HA1, so the two
  // agree without a fixed account.
  const std::string password = "pw-" + std::to_string(port);
  zeltest::PeerProcess registrar(
      {"kamailio", "-f", std::string(ZEL_TEST_DATA) + "/../peers/kamailio-registrar.cfg", "-l",
       "udp:127.0.0.1:" + std::to_string(port), "-A", "REG_PASSWORD=\"" + password + "\"", "-DD",
       "-E", "-Y", dir.path(), "-n", "1", "-m", "16", "-M", "4"},
      dir.path() + "/kamailio.log");
  ASSERT_TRUE(registrar.Started());
  // Ends as soon as the port is bound or the process has died; the second Running() tells which,
  // and a failure shows the log.
  ASSERT_TRUE(zeltest::WaitUntil([&] { return zeltest::UdpPortBound(port) || !registrar.Running(); },
                                 15000ms) &&
              registrar.Running())
      << registrar.Output();

  UaFields f;
  f.ipsec = ipsec;
  f.digestAlgo = "MD5";
  ImsUserProfile* p = Profile(f);
  p->mLocalIpAddr = "127.0.0.1";
  p->mPcscfAddrList = {"127.0.0.1"};
  p->mSupportPath = true;
  p->mSupportGruu = true;
  p->mRegiExp = 3600;
  RegiMsgCreator& creator = *p->mRegiMsgCreator;
  Device device(port);

  struct Step {
    const char* kind;
    int status;
  };
  // The order counts, since each kind after the first is built from the message before it. Only
  // the initial REGISTER is to be challenged; the error kinds follow a 200 here, so they test the
  // form of the message and not a real refusal.
  const Step steps[] = {{"initial", 401},  {"after 401", 200}, {"refresh", 200},
                        {"after 420", 200}, {"after 423", 200}, {"after MAC failure", 200},
                        {"after SQN failure", 200}, {"after transport failure", 200},
                        {"de-REGISTER", 200}};
  resip::SipMessage prev;
  std::string challenge;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.kind);
    const std::string kind = s.kind;
    resip::SipMessage out;
    int result = -1;
    if (kind == "initial") {
      result = creator.MakeInitialRegistration(&out);
    } else if (kind == "after 401") {
      // The authorizing state's answer to the registrar's challenge.
      const std::string realm = Quoted(challenge, "realm");
      const std::string nonce = Quoted(challenge, "nonce");
      ASSERT_FALSE(nonce.empty()) << challenge;
      p->mRealm = realm;
      // Comes before the hashes, which read the nonce count and the cnonce from the profile. They
      // must be the values sent in the header, or the registrar computes another response.
      StoreDigestAnswer(*p, nonce, "");
      // The digest with qop auth: HA1 covers user, realm and password, HA2 covers method and URI,
      // and the response joins them with nonce, count and cnonce. The URI hashed here has to match
      // the one in the Authorization header.
      const std::string ha1 = Md5Hex(p->mImpi + ":" + realm + ":" + password);
      const std::string ha2 = Md5Hex("REGISTER:sip:" + p->mDomain);
      p->mResponse = Md5Hex(ha1 + ":" + nonce + ":" + p->mNonceCount + ":" + p->mCnonce +
                            ":auth:" + ha2);
      p->mOpaque.clear();
      // prev is still the initial REGISTER here, and the agreement must be stored before the next
      // request is built from it.
      if (ipsec) StoreSecurityAgreement(*p, prev);
      result = creator.MakeRegiAfterAuthorization(&prev, &out);
    } else if (kind == "refresh") {
      p->mPortForSip = p->mLClientPort;
      result = creator.MakeReRegistration(&prev, &out, nullptr);
    } else if (kind == "after 420") {
      // The profile change is what a 420 would lead to. It is not undone, so the later steps run
      // without GRUU as well.
      p->mSupportGruu = false;
      result = creator.MakeRegiAfter420Response(&prev, &out);
    } else if (kind == "after 423") {
      // The wanted expiry drops from 3600 to 1800 and stays there for the steps that follow.
      p->mRegiExp = 1800;
      result = creator.MakeRegiAfter423Response(&prev, &out);
    } else if (kind == "after MAC failure") {
      result = creator.MakeRegiAfterMacError(&prev, &out);
    } else if (kind == "after SQN failure") {
      // Remains in the profile during the transport failure step and is cleared before the
      // de-REGISTER.
      p->mAuts = "AAECAwQFBgcICQoLDA0=";
      result = creator.MakeRegiAfterSQNError(&prev, &out);
    } else if (kind == "after transport failure") {
      result = creator.MakeRegiAfterTCPError(&prev, &out);
    } else {
      p->mAuts.clear();
      result = creator.MakeDeRegistration(&prev, &out);
    }
    ASSERT_EQ(result, 0);
    const std::string wire = Keep(out);
    const std::string answer = device.Exchange(wire, 5000ms);
    ASSERT_FALSE(answer.empty()) << "no answer to\n" << wire << registrar.Output();
    EXPECT_EQ(StatusOf(answer), s.status) << wire << "\n---\n" << answer;
    // Kept for the next step, which takes realm and nonce from it.
    if (s.status == 401) challenge = Line(answer, "WWW-Authenticate");
    if (kind == "de-REGISTER") {
      // A 200 to REGISTER lists the bindings that remain, so a missing Contact proves the removal,
      // and its presence in the other steps proves that the binding is held.
      EXPECT_FALSE(Has(answer, "Contact")) << "the binding is still there:\n" << answer;
    } else if (s.status == 200) {
      EXPECT_TRUE(Has(answer, "Contact")) << answer;
    }
    // Done last, so that the builders above still see the previous request while making the new
    // one.
    prev = out;
  }
}

INSTANTIATE_TEST_SUITE_P(Security, RegisterKamailioTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Becomes part of the test name, so it must be unique and made of
                           // letters, digits or underscores.
                           return info.param ? std::string("IPsec") : std::string("None");
                         });

}  // namespace
