#include "ua/IPSecInterface.h"

#include <gtest/gtest.h>
#include <linux/pfkeyv2.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "platform/net/pfkey.h"
#include "runtime/Log.h"

using platform::net::pfkey::FakeKernel;
using platform::net::pfkey::Received;
using platform::net::pfkey::Reply;

namespace {

constexpr unsigned kSpiUcPs = 0x1001, kSpiUsPc = 0x1002, kSpiPcUS = 0x1003, kSpiPsUC = 0x0a0b0c0d;
constexpr unsigned kPortUc = 5100, kPortUs = 5101, kPortPc = 6100, kPortPs = 6101;
const std::string kAes = "AESKEY0123456789";     // 16 bytes
const std::string kInteg = "INTEGKEY01234567";   // 16 bytes

// "02 0e .. PID .." -> bytes; PID stands for this process id, little-endian.
std::string Hex(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  std::string tok;
  while (in >> tok) {
    if (tok == "PID") {
      uint32_t pid = static_cast<uint32_t>(getpid());
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((pid >> (8 * i)) & 0xff));
      continue;
    }
    out.push_back(static_cast<char>(std::stoul(tok, nullptr, 16)));
  }
  return out;
}

std::string Dump(const std::string& b) {
  std::string s;
  char x[4];
  for (size_t i = 0; i < b.size(); ++i) {
    std::snprintf(x, sizeof(x), "%02x", static_cast<unsigned char>(b[i]));
    s += x;
    s += (i % 8 == 7) ? "\n" : " ";
  }
  return s;
}

std::unique_ptr<IPSecInterface> Agreement(const std::string& enc = "aes-cbc",
                                          const std::string& encKey = kAes,
                                          const std::string& auth = "hmac-sha-1-96",
                                          const std::string& authKey = kInteg,
                                          const std::string& version = "ipv4",
                                          const std::string& local = "10.0.0.1",
                                          const std::string& proxy = "10.0.0.2") {
  auto s = std::make_unique<IPSecInterface>();
  s->SetIPSecInformation(kSpiUcPs, kSpiUsPc, kSpiPcUS, kSpiPsUC, kPortUc, kPortUs, kPortPc,
                         kPortPs, enc, encKey, auth, authKey, version, local, proxy);
  return s;
}

class IPSecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(IPSecInterface::RefCount(), 0);
    platform::net::setPfKeySocket(&kernel);
    IPSecInterface::SetCounters(0, 1, 1);
    IPSecInterface::SetReplyTimeoutMs(2000);
    SetLogLevel(4);
    platform::logring::Clear();
  }
  void TearDown() override {
    EXPECT_EQ(IPSecInterface::RefCount(), 0);
    EXPECT_EQ(IPSecInterface::SocketFd(), -1);
    platform::net::setPfKeySocket(nullptr);
  }

  FakeKernel kernel;
};

}  // namespace

// The encoder's bytes against hand-written layouts (RFC 2367 and the Linux policy
// extension; host-order fields little-endian).
TEST_F(IPSecTest, EncodesMessagesByteForByte) {
  auto v4 = Agreement();
  ASSERT_EQ(v4->IPSecApplySAPolicy(1, 2, "10.0.0.1", "10.0.0.2", kPortUc, kPortPs), 0);
  ASSERT_EQ(v4->IPSecApplySAAssoc(1, "10.0.0.1", "10.0.0.2", kPortUc, kPortPs, kSpiPsUC), 0);
  ASSERT_EQ(IPSecInterface::IPSecDataReset(SADB_FLUSH), 0);
  auto v6 = Agreement("null", "", "hmac-md5-96", kInteg, "ipv6", "2001:db8::1", "2001:db8::2");
  ASSERT_EQ(v6->IPSecApplySAPolicy(1, 1, "2001:db8::2", "2001:db8::1", kPortPs, kPortUc), 0);
  ASSERT_EQ(v6->IPSecApplySAPolicy(3, 1, "2001:db8::2", "2001:db8::1", kPortPs, kPortUc), 0);

  const std::string v4Src = " 03 00 05 00 00 20 00 00  02 00 13 ec 0a 00 00 01  00 00 00 00 00 00 00 00";
  const std::string v4Dst = " 03 00 06 00 00 20 00 00  02 00 17 d5 0a 00 00 02  00 00 00 00 00 00 00 00";
  const std::string v6Src =
      " 05 00 05 00 00 80 00 00  0a 00 17 d5 00 00 00 00  20 01 0d b8 00 00 00 00"
      " 00 00 00 00 00 00 00 02  00 00 00 00 00 00 00 00";
  const std::string v6Dst =
      " 05 00 06 00 00 80 00 00  0a 00 13 ec 00 00 00 00  20 01 0d b8 00 00 00 00"
      " 00 00 00 00 00 00 00 01  00 00 00 00 00 00 00 00";
  struct Case {
    const char* name;
    std::string expected;
  } cases[] = {
      {"SPDADD outbound with policy",
       "02 0e 00 03 0c 00 00 00  00 00 00 00 PID " + v4Src + v4Dst +
           " 04 00 12 00 02 00 02 00  00 00 00 00 00 00 00 00"
           " 10 00 32 00 01 03 00 00  01 00 00 00 00 00 00 00"},
      {"SADD with SA, SA2, addresses and keys",
       "02 03 00 03 13 00 00 00  01 00 00 00 PID"
       " 02 00 01 00 0a 0b 0c 0d  04 00 03 0c 00 00 00 00"
       " 02 00 13 00 01 00 00 00  00 00 00 00 01 00 00 00 " +
           v4Src + v4Dst +
           " 03 00 09 00 80 00 00 00  41 45 53 4b 45 59 30 31 32 33 34 35 36 37 38 39"
           " 04 00 08 00 a0 00 00 00  49 4e 54 45 47 4b 45 59 30 31 32 33 34 35 36 37"
           " 00 00 00 00 00 00 00 00"},
      {"SADB_FLUSH", "02 09 00 03 02 00 00 00  02 00 00 00 PID"},
      {"SPDADD inbound over IPv6",
       "02 0e 00 03 10 00 00 00  03 00 00 00 PID " + v6Src + v6Dst +
           " 04 00 12 00 02 00 01 00  00 00 00 00 00 00 00 00"
           " 10 00 32 00 01 03 00 00  02 00 00 00 00 00 00 00"},
      {"SPDDELETE carries request id 0",
       "02 0f 00 03 10 00 00 00  04 00 00 00 PID " + v6Src + v6Dst +
           " 04 00 12 00 02 00 01 00  00 00 00 00 00 00 00 00"
           " 10 00 32 00 01 03 00 00  00 00 00 00 00 00 00 00"},
  };
  auto messages = kernel.Messages();
  ASSERT_EQ(messages.size(), std::size(cases));
  for (size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(messages[i].fault, "");
    std::string want = Hex(cases[i].expected);
    EXPECT_EQ(messages[i].bytes, want) << "got:\n" << Dump(messages[i].bytes) << "\nwant:\n"
                                       << Dump(want);
  }
}

TEST_F(IPSecTest, OneAgreementInstallsEightMessagesInOrderWithMatchingRequestIds) {
  IPSecInterface::SetCounters(100, 7, 7);
  auto sa = Agreement();
  ASSERT_EQ(sa->IPSecOperateOnSPD(1), 0);
  ASSERT_EQ(sa->IPSecOperateOnSAD(1), 0);

  auto messages = kernel.Messages();
  ASSERT_EQ(messages.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(messages[i].type, i < 4 ? SADB_X_SPDADD : SADB_ADD) << i;
    EXPECT_EQ(messages[i].seq, 100 + i) << i;
    EXPECT_EQ(messages[i].pid, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(messages[i].fault, "");
  }

  struct Policy {
    int dir;
    const char* src;
    unsigned srcPort;
    const char* dst;
    unsigned dstPort;
  } policies[] = {{2, "10.0.0.1", kPortUc, "10.0.0.2", kPortPs},
                  {1, "10.0.0.2", kPortPs, "10.0.0.1", kPortUc},
                  {2, "10.0.0.1", kPortUs, "10.0.0.2", kPortPc},
                  {1, "10.0.0.2", kPortPc, "10.0.0.1", kPortUs}};
  auto spd = kernel.Spd();
  ASSERT_EQ(spd.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(spd[i].direction, policies[i].dir);
    EXPECT_EQ(spd[i].src.ip, policies[i].src);
    EXPECT_EQ(spd[i].src.port, policies[i].srcPort);
    EXPECT_EQ(spd[i].dst.ip, policies[i].dst);
    EXPECT_EQ(spd[i].dst.port, policies[i].dstPort);
    EXPECT_EQ(spd[i].src.prefixLength, 32);
    EXPECT_EQ(spd[i].protocol, 50);
    EXPECT_EQ(spd[i].mode, 1);
    EXPECT_EQ(spd[i].level, 3);
    EXPECT_EQ(spd[i].reqid, 7 + i);
  }

  struct Assoc {
    const char* src;
    const char* dst;
    unsigned spi;
  } assocs[] = {{"10.0.0.1", "10.0.0.2", kSpiPsUC},
                {"10.0.0.2", "10.0.0.1", kSpiUcPs},
                {"10.0.0.1", "10.0.0.2", kSpiPcUS},
                {"10.0.0.2", "10.0.0.1", kSpiUsPc}};
  auto sad = kernel.Sad();
  ASSERT_EQ(sad.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sad[i].src.ip, assocs[i].src);
    EXPECT_EQ(sad[i].dst.ip, assocs[i].dst);
    EXPECT_EQ(sad[i].spi, assocs[i].spi);
    // The same port pair on all four.
    EXPECT_EQ(sad[i].src.port, kPortUc);
    EXPECT_EQ(sad[i].dst.port, kPortPs);
    EXPECT_TRUE(sad[i].hasSa2);
    EXPECT_EQ(sad[i].mode, 1);
    EXPECT_EQ(sad[i].reqid, spd[i].reqid);
    EXPECT_EQ(sad[i].replay, 4);
    EXPECT_EQ(sad[i].encAlgorithm, SADB_X_EALG_AESCBC);
    EXPECT_EQ(sad[i].authAlgorithm, SADB_AALG_SHA1HMAC);
    EXPECT_EQ(sad[i].encKey, kAes);
    EXPECT_EQ(sad[i].authBits, 160);
  }

  // Removal: four policy deletes then four association deletes leave both tables empty.
  EXPECT_EQ(sa->IPSecOperateOnSPD(3), 0);
  EXPECT_EQ(sa->IPSecOperateOnSAD(3), 0);
  messages = kernel.Messages();
  ASSERT_EQ(messages.size(), 16u);
  for (size_t i = 8; i < 16; ++i) {
    EXPECT_EQ(messages[i].type, i < 12 ? SADB_X_SPDDELETE : SADB_DELETE) << i;
    EXPECT_EQ(messages[i].fault, "");
  }
  EXPECT_TRUE(kernel.Spd().empty());
  EXPECT_TRUE(kernel.Sad().empty());
  EXPECT_EQ(IPSecInterface::NextSequence(), 116u);
  EXPECT_EQ(IPSecInterface::NextPolicyReqId(), 11u);
  EXPECT_EQ(IPSecInterface::NextAssocReqId(), 11u);
}

TEST_F(IPSecTest, RequestIdsWrapAt32000ForPoliciesAndAssociations) {
  IPSecInterface::SetCounters(0, 31998, 31998);
  auto sa = Agreement();
  ASSERT_EQ(sa->IPSecOperateOnSPD(1), 0);
  ASSERT_EQ(sa->IPSecOperateOnSAD(1), 0);
  const uint32_t want[] = {31998, 31999, 1, 2};
  auto spd = kernel.Spd();
  auto sad = kernel.Sad();
  ASSERT_EQ(spd.size(), 4u);
  ASSERT_EQ(sad.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(spd[i].reqid, want[i]) << i;
    EXPECT_EQ(sad[i].reqid, want[i]) << i;
  }
  EXPECT_TRUE(platform::logring::Contains("IPSec Policy Max ReqNo (32000) reached. Reset reqNo to 1"));
  EXPECT_EQ(IPSecInterface::NextPolicyReqId(), 3u);
}

TEST_F(IPSecTest, KeysAndNamesFollowTheAlgorithm) {
  struct Case {
    const char* enc;
    std::string encKey;
    const char* auth;
    std::string authKey;
    const char* version;
    unsigned encNum;
    std::string wantEncKey;
    unsigned authNum;
    std::string wantAuthKey;
    IPSecInterface::IPSecIPVersion wantVersion;
  } cases[] = {
      {"des-ede3-cbc", kAes, "hmac-md5-96", kInteg, "ipv4", SADB_EALG_3DESCBC,
       kAes + kAes.substr(0, 8), SADB_AALG_MD5HMAC, kInteg, IPSecInterface::IPSEC_IPV4},
      {"DES-EDE3-CBC", kAes, "HMAC-SHA-1-96", kInteg, "IPv4", SADB_EALG_3DESCBC,
       kAes + kAes.substr(0, 8), SADB_AALG_SHA1HMAC, kInteg + std::string(4, '\0'),
       IPSecInterface::IPSEC_IPV4},
      {"null", kAes, "hmac-sha-1-96", std::string(20, 'k'), "ipv4", SADB_EALG_NULL, "",
       SADB_AALG_SHA1HMAC, std::string(20, 'k'), IPSecInterface::IPSEC_IPV4},
      {"Aes-Cbc", kAes, "hmac-md5-96", kInteg, "IPV6", SADB_X_EALG_AESCBC, kAes,
       SADB_AALG_MD5HMAC, kInteg, IPSecInterface::IPSEC_IPV6},
      {"blowfish", kAes, "hmac-sha-256", kInteg, "ipx", 0, kAes, 0, kInteg,
       IPSecInterface::IPSEC_IP_INVALID},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.enc) + "/" + c.auth);
    kernel.Reset();
    bool v6 = c.wantVersion == IPSecInterface::IPSEC_IPV6;
    auto sa = Agreement(c.enc, c.encKey, c.auth, c.authKey, c.version,
                        v6 ? "2001:db8::1" : "10.0.0.1", v6 ? "2001:db8::2" : "10.0.0.2");
    EXPECT_EQ(sa->EncAlgoNumber(), c.encNum);
    EXPECT_EQ(sa->AuthAlgoNumber(), c.authNum);
    EXPECT_EQ(sa->IpVersion(), c.wantVersion);
    sa->IPSecApplySAAssoc(1, v6 ? "2001:db8::1" : "10.0.0.1", v6 ? "2001:db8::2" : "10.0.0.2",
                          kPortUc, kPortPs, 77);
    auto sad = kernel.Sad();
    ASSERT_EQ(sad.size(), 1u);
    EXPECT_EQ(sad[0].encAlgorithm, c.encNum);
    EXPECT_EQ(sad[0].encKey, c.wantEncKey);
    EXPECT_EQ(sad[0].encBits, c.wantEncKey.size() * 8);
    EXPECT_EQ(sad[0].authKey, c.wantAuthKey);
    EXPECT_EQ(sad[0].authBits, c.wantAuthKey.size() * 8);
    if (c.wantVersion == IPSecInterface::IPSEC_IP_INVALID) {
      // An unknown version is sent as IPv4 with no prefix.
      EXPECT_EQ(sad[0].src.prefixLength, 0);
    } else {
      EXPECT_EQ(sad[0].src.prefixLength, v6 ? 128 : 32);
    }
  }
}

TEST_F(IPSecTest, KernelErrorsFailTheOperation) {
  struct Case {
    uint8_t type;
    int err;
    bool policies;
  } cases[] = {
      {SADB_X_SPDADD, EEXIST, true},
      {SADB_X_SPDDELETE, ENOENT, true},
      {SADB_ADD, EINVAL, false},
      {SADB_DELETE, ESRCH, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    kernel.Reset();
    auto sa = Agreement();
    kernel.SetErrno(c.type, c.err);
    int op = (c.type == SADB_X_SPDADD || c.type == SADB_ADD) ? 1 : 3;
    int result = c.policies ? sa->IPSecOperateOnSPD(op) : sa->IPSecOperateOnSAD(op);
    EXPECT_EQ(result, -1);
    // All four are still sent.
    EXPECT_EQ(kernel.MessageCount(), 4u);
    EXPECT_TRUE(platform::logring::Contains("sadb_msg_errno: " + std::to_string(c.err)));
  }
  // Deleting what was never added is reported by the kernel and fails.
  kernel.Reset();
  auto sa = Agreement();
  EXPECT_EQ(sa->IPSecOperateOnSAD(3), -1);
  EXPECT_EQ(sa->IPSecOperateOnSPD(1), 0);
  EXPECT_EQ(sa->IPSecOperateOnSPD(1), -1);  // EEXIST

  kernel.SetErrno(SADB_FLUSH, EPERM);
  EXPECT_EQ(IPSecInterface::IPSecDataReset(SADB_FLUSH), -1);
  EXPECT_EQ(IPSecInterface::IPSecDataReset(SADB_X_SPDFLUSH), 0);
  EXPECT_TRUE(kernel.Spd().empty());
}

TEST_F(IPSecTest, MissingOrForeignRepliesFailAfterTheDeadline) {
  IPSecInterface::SetReplyTimeoutMs(100);
  auto sa = Agreement();
  struct Case {
    const char* name;
    Reply reply;
    int want;
  } cases[] = {
      {"no reply", Reply::Drop, -1},
      {"wrong sequence", Reply::WrongSeq, -1},
      {"wrong process", Reply::WrongPid, -1},
      {"stray broadcast then ours", Reply::StrayThenNormal, 0},
      {"normal", Reply::Normal, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::logring::Clear();
    kernel.QueueReplies({c.reply});
    EXPECT_EQ(sa->IPSecApplySAPolicy(1, 2, "10.0.0.1", "10.0.0.2", kPortUc, kPortPs), c.want);
    if (c.want < 0) {
      EXPECT_TRUE(platform::logring::Contains("recv PF KEY error !!"));
    }
    kernel.QueueReplies({c.reply});
    EXPECT_EQ(sa->IPSecApplySAAssoc(1, "10.0.0.1", "10.0.0.2", kPortUc, kPortPs, kSpiPsUC),
              c.want);
    if (c.want < 0) {
      EXPECT_TRUE(platform::logring::Contains(" recv PF KEY error!!"));
    }
    kernel.QueueReplies({c.reply});
    EXPECT_EQ(IPSecInterface::IPSecDataReset(SADB_FLUSH), c.want);
    if (c.want < 0) {
      EXPECT_TRUE(platform::logring::Contains("ipsec spd flush: receive error"));
    }
    // Clear the tables for the next round without a reply queued.
    kernel.Reset();
  }
  // A late answer to an abandoned message is skipped by the next operation.
  kernel.QueueReplies({Reply::WrongSeq});
  EXPECT_EQ(IPSecInterface::IPSecDataReset(SADB_X_SPDFLUSH), -1);
  EXPECT_EQ(IPSecInterface::IPSecDataReset(SADB_X_SPDFLUSH), 0);
}

TEST_F(IPSecTest, UnparsableAddressIsLeftOutAndTheKernelRefuses) {
  auto sa = Agreement("aes-cbc", kAes, "hmac-sha-1-96", kInteg, "ipv4", "not-an-ip", "10.0.0.2");
  EXPECT_EQ(sa->IPSecOperateOnSPD(1), -1);
  EXPECT_TRUE(platform::logring::Contains("Not setting IpAddress in SA"));
  auto messages = kernel.Messages();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].fault, "");  // well formed, only short of an address
  EXPECT_TRUE(kernel.Spd().empty());

  // An IPv6 address under an IPv4 agreement does not parse either.
  auto mixed = Agreement("aes-cbc", kAes, "hmac-sha-1-96", kInteg, "ipv4", "2001:db8::1",
                         "10.0.0.2");
  EXPECT_EQ(mixed->IPSecOperateOnSAD(1), -1);
}

TEST_F(IPSecTest, OversizedKeyIsNotSent) {
  auto sa = Agreement("aes-cbc", std::string(3000, 'x'));
  EXPECT_EQ(sa->IPSecApplySAAssoc(1, "10.0.0.1", "10.0.0.2", kPortUc, kPortPs, 1), -1);
  EXPECT_EQ(kernel.MessageCount(), 0u);
}

TEST_F(IPSecTest, KeysNeverReachTheLog) {
  const std::string enc = "SecretEncKey0001";
  const std::string auth = "SecretAuthKey002";
  {
    auto sa = Agreement("des-ede3-cbc", enc, "hmac-md5-96", auth);
    ASSERT_EQ(sa->IPSecOperateOnSPD(1), 0);
    ASSERT_EQ(sa->IPSecOperateOnSAD(1), 0);
    kernel.SetErrno(SADB_DELETE, ESRCH);
    sa->IPSecOperateOnSAD(3);
  }
  auto lines = platform::logring::Snapshot();
  ASSERT_FALSE(lines.empty());
  for (const auto& l : lines) {
    EXPECT_EQ(l.text.find("Secret"), std::string::npos) << l.text;
  }
  EXPECT_TRUE(platform::logring::Contains("Add encrAlgo:des-ede3-cbc, reqID:1"));
}

TEST_F(IPSecTest, SocketIsSharedAndReferenceCounted) {
  {
    IPSecInterface uninformed;  // never takes a reference
  }
  EXPECT_EQ(kernel.Opens(), 0);

  auto first = Agreement();
  int fd = IPSecInterface::SocketFd();
  EXPECT_GE(fd, 0);
  EXPECT_EQ(IPSecInterface::RefCount(), 1);
  // Informing an object again takes no second reference.
  first->SetIPSecInformation(kSpiUcPs, kSpiUsPc, kSpiPcUS, kSpiPsUC, kPortUc, kPortUs, kPortPc,
                             kPortPs, "aes-cbc", kAes, "hmac-md5-96", kInteg, "ipv4",
                             "10.0.0.1", "10.0.0.2");
  EXPECT_EQ(IPSecInterface::RefCount(), 1);

  auto second = Agreement();
  EXPECT_EQ(IPSecInterface::RefCount(), 2);
  EXPECT_EQ(IPSecInterface::SocketFd(), fd);
  EXPECT_EQ(kernel.Opens(), 1);
  {
    IPSecInterface uninformed;
  }
  first.reset();
  EXPECT_EQ(IPSecInterface::RefCount(), 1);
  EXPECT_EQ(IPSecInterface::SocketFd(), fd);
  EXPECT_EQ(kernel.Closes(), 0);
  EXPECT_EQ(second->IPSecOperateOnSPD(1), 0);

  second.reset();
  EXPECT_EQ(IPSecInterface::RefCount(), 0);
  EXPECT_EQ(IPSecInterface::SocketFd(), -1);
  EXPECT_EQ(kernel.Closes(), 1);
  EXPECT_EQ(kernel.OpenDescriptors(), 0);
  EXPECT_TRUE(platform::logring::Contains("Close sock fd:"));

  // A new agreement opens a fresh socket.
  auto third = Agreement();
  EXPECT_EQ(kernel.Opens(), 2);
  EXPECT_EQ(third->IPSecOperateOnSAD(1), 0);
}

TEST_F(IPSecTest, WithoutASocketEveryOperationFails) {
  kernel.FailOpen(EAFNOSUPPORT);
  auto sa = Agreement();
  EXPECT_EQ(IPSecInterface::SocketFd(), -1);
  EXPECT_TRUE(platform::logring::Contains("IPSec Init : PF_KEY socket creation failed"));
  EXPECT_EQ(sa->IPSecOperateOnSPD(1), -1);
  EXPECT_TRUE(platform::logring::Contains("invaild sockfd"));
  EXPECT_EQ(sa->IPSecOperateOnSAD(1), -1);
  EXPECT_TRUE(platform::logring::Contains(" send PF KEY error!!"));
  EXPECT_EQ(IPSecInterface::IPSecDataReset(SADB_FLUSH), -1);
  EXPECT_TRUE(platform::logring::Contains("ipsec invalid sockfd"));
  EXPECT_EQ(kernel.MessageCount(), 0u);

  // The next agreement tries to open again while the first still holds its reference.
  kernel.FailOpen(0);
  auto next = Agreement();
  EXPECT_GE(IPSecInterface::SocketFd(), 0);
  EXPECT_EQ(IPSecInterface::RefCount(), 2);
  EXPECT_EQ(sa->IPSecOperateOnSPD(1), 0);
}

TEST(IPSecRealSocket, ThisKernelHasNoPfKeyAndOperationsFail) {
  platform::net::setPfKeySocket(nullptr);
  IPSecInterface::SetReplyTimeoutMs(200);
  auto sa = Agreement();
  if (IPSecInterface::SocketFd() >= 0) GTEST_SKIP() << "this kernel has PF_KEY";
  EXPECT_EQ(sa->IPSecOperateOnSPD(1), -1);
  EXPECT_EQ(sa->IPSecOperateOnSAD(1), -1);
}
