/*
 * Builds PF_KEY messages byte by byte and sends them to an in-process FakeKernel, checking the
 * errno of its replies and the association and policy tables it keeps. The small builders make
 * single extensions, Message() puts a header with the matching length in front of them, and the
 * fixture's Round() sends the result and reads one reply. The tests cover malformed input, the
 * life of table entries, replies bent on request and the counting of descriptors. One test opens
 * the real socket instead and is skipped where that works.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/pfkeyv2.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/net/pfkey.h"

using platform::net::PfKeySocket;
using platform::net::pfkey::FakeKernel;
using platform::net::pfkey::Reply;

namespace {

// Little-endian message writer (the fields are host order, x86/ARM little-endian).
struct Bytes {
  // The writers append to this string and return the object, so a whole message can be chained in
  // one expression. Reading .b at the end copies the text out before the temporary is gone.
  std::string b;
  Bytes& u8(unsigned v) {
    b.push_back(static_cast<char>(v));
    return *this;
  }
  Bytes& u16(unsigned v) { return u8(v & 0xff).u8((v >> 8) & 0xff); }
  Bytes& u32(uint32_t v) { return u16(v & 0xffff).u16(v >> 16); }
  // Ports, SPIs and addresses are in network order even inside a host-order message, so they need
  // the be variants.
  Bytes& be16(unsigned v) { return u8((v >> 8) & 0xff).u8(v & 0xff); }
  Bytes& be32(uint32_t v) { return be16(v >> 16).be16(v & 0xffff); }
  Bytes& raw(const std::string& s) {
    b += s;
    return *this;
  }
  Bytes& zero(size_t n) {
    b.append(n, '\0');
    return *this;
  }
};

// The 16-byte base header. `units` is the length of the whole message in 8-byte words, so 2 stands
// for a bare header; it is taken as given, which lets a test write a wrong one. The process id is
// what a reply is matched by, together with seq.
std::string Header(uint8_t type, uint8_t satype, uint16_t units, uint32_t seq) {
  return Bytes().u8(2).u8(type).u8(0).u8(satype).u16(units).u16(0).u32(seq).u32(getpid()).b;
}

// Makes 24 bytes, or 3 units: 8 of extension header and a 16-byte sockaddr_in. inet_pton already
// gives network order, so the address is copied raw, and the last 8 bytes are padding that must be
// zero.
std::string Address4(uint16_t extType, const char* ip, uint16_t port) {
  in_addr a;
  inet_pton(AF_INET, ip, &a);
  return Bytes()
      .u16(3).u16(extType).u8(0).u8(32).u16(0)
      .u16(AF_INET).be16(port).raw(std::string(reinterpret_cast<char*>(&a), 4)).zero(8)
      .b;
}

std::string SaExt(uint32_t spi) {
  return Bytes().u16(2).u16(SADB_EXT_SA).be32(spi).u8(4).u8(0).u8(3).u8(12).u32(0).b;
}

// Rounds header and key up to 8 bytes and fills with zeros: a 20-byte key gives (8 + 20 + 7) / 8 *
// 8 = 32, so 4 bytes of padding. The length is in units of 8 bytes but the key size is in bits,
// here 160.
std::string KeyExt(uint16_t extType, const std::string& key) {
  size_t len = (8 + key.size() + 7) / 8 * 8;
  return Bytes().u16(len / 8).u16(extType).u16(key.size() * 8).u16(0).raw(key)
      .zero(len - 8 - key.size()).b;
}

// A 16-byte policy followed by one 16-byte request. The extension length counts 8-byte units (4),
// while the request's own length is in bytes (16).
std::string PolicyExt(uint8_t dir, uint32_t reqid) {
  return Bytes()
      .u16(4).u16(SADB_X_EXT_POLICY).u16(2).u8(dir).u8(0).u32(0).u32(0)
      .u16(16).u16(50).u8(1).u8(3).u16(0).u32(reqid).u32(0)
      .b;
}

// The division drops a remainder, so the extensions must add up to a multiple of 8 or the header
// will disagree with the real size.
std::string Message(uint8_t type, uint32_t seq, const std::string& exts,
                    uint8_t satype = SADB_SATYPE_ESP) {
  return Header(type, satype, static_cast<uint16_t>((16 + exts.size()) / 8), seq) + exts;
}

class PfKeyFake : public ::testing::Test {
 protected:
  void SetUp() override {
    fd = kernel.open();
    ASSERT_GE(fd, 0);
  }
  void TearDown() override { kernel.close(fd); }

  // Sends a message and returns the reply errno, or -1 when nothing came.
  int Round(const std::string& m, sadb_msg* reply = nullptr) {
    EXPECT_EQ(kernel.send(fd, m.data(), m.size()), static_cast<ssize_t>(m.size()));
    char buf[1024];
    ssize_t n = kernel.recv(fd, buf, sizeof(buf), 2000);
    // `reply` is left as it was when nothing usable arrives, so a caller that reads it should
    // start from a zeroed struct.
    if (n < static_cast<ssize_t>(sizeof(sadb_msg))) return -1;
    sadb_msg h;
    std::memcpy(&h, buf, sizeof(h));
    if (reply) *reply = h;
    return h.sadb_msg_errno;
  }

  FakeKernel kernel;
  int fd = -1;
};

}  // namespace

TEST(PfKeyReal, OpensTheKernelSocketOrReportsTheMissingFamily) {
  platform::net::setPfKeySocket(nullptr);
  // errno is checked further down, so nothing that could change it may come between a failed open
  // and that check.
  int fd = platform::net::pfKeySocket().open();
  if (fd >= 0) {
    platform::net::pfKeySocket().close(fd);
    GTEST_SKIP() << "this kernel has PF_KEY";
  }
  // A kernel without PF_KEY reports the missing family; one that has it may still refuse a process
  // without the rights.
  EXPECT_TRUE(errno == EAFNOSUPPORT || errno == EPERM || errno == EACCES) << errno;
}

TEST_F(PfKeyFake, RefusesMalformedMessagesWithEinval) {
  std::string goodAddr = Address4(SADB_EXT_ADDRESS_SRC, "10.0.0.1", 5060);
  std::string badPadAddr = goodAddr;
  // Byte 23 is the last of the address's padding, which covers bytes 16 to 23.
  badPadAddr[23] = 1;
  // The length of 2 units is true for these 16 bytes, so the fault lies in the 8 bytes left for
  // the address, too few for a sockaddr_in.
  std::string shortAddr = Bytes().u16(2).u16(SADB_EXT_ADDRESS_SRC).zero(4).u16(AF_INET).zero(6).b;
  std::string keyBadPad = KeyExt(SADB_EXT_KEY_AUTH, "abc");
  // With a 3-byte key the extension takes 16 bytes and the padding is bytes 11 to 15, so this
  // spoils the last one.
  keyBadPad[15] = 'x';
  // The lengths are chosen to reach the check each name states. For example, "extension past end"
  // claims 9 units, 72 bytes, where 16 follow, and "key length" claims 128 bits with room for 8
  // bytes.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"short", Header(SADB_FLUSH, 3, 2, 1).substr(0, 12)},
      {"not 8-byte aligned", Header(SADB_FLUSH, 3, 2, 1) + "abcd"},
      {"bad version", Bytes().u8(1).u8(SADB_FLUSH).u8(0).u8(3).u16(2).u16(0).u32(1).u32(1).b},
      {"length mismatch", Header(SADB_FLUSH, 3, 3, 1)},
      {"errno set", Bytes().u8(2).u8(SADB_FLUSH).u8(5).u8(3).u16(2).u16(0).u32(1).u32(1).b},
      {"extension length 0", Message(SADB_ADD, 1, Bytes().u16(0).u16(1).zero(12).b)},
      {"extension past end", Message(SADB_ADD, 1, Bytes().u16(9).u16(1).zero(12).b)},
      {"unknown extension", Message(SADB_ADD, 1, Bytes().u16(2).u16(99).zero(12).b)},
      {"duplicate", Message(SADB_ADD, 1, SaExt(1) + SaExt(2))},
      {"SA wrong length", Message(SADB_ADD, 1, Bytes().u16(3).u16(1).zero(20).b)},
      {"address too short", Message(SADB_ADD, 1, shortAddr)},
      {"address padding", Message(SADB_X_SPDADD, 1, badPadAddr)},
      {"key padding", Message(SADB_ADD, 1, keyBadPad)},
      {"key length", Message(SADB_ADD, 1, Bytes().u16(2).u16(SADB_EXT_KEY_AUTH).u16(8 * 16)
                                               .u16(0).zero(8).b)},
      {"policy request length",
       Message(SADB_X_SPDADD, 1, Bytes().u16(4).u16(SADB_X_EXT_POLICY).u16(2).u8(1).u8(0)
                                      .u32(0).u32(0).u16(24).u16(50).zero(12).b)},
      {"missing addresses", Message(SADB_ADD, 1, SaExt(1))},
      {"policy without request", Message(SADB_X_SPDADD, 1,
                                         goodAddr + Address4(SADB_EXT_ADDRESS_DST, "10.0.0.2", 1) +
                                             Bytes().u16(2).u16(SADB_X_EXT_POLICY).u16(2).u8(1)
                                                 .u8(0).u32(0).u32(0).b)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = kernel.MessageCount();
    if (c.bytes.size() < sizeof(sadb_msg)) {
      // Too short to echo: recorded, no answer.
      kernel.send(fd, c.bytes.data(), c.bytes.size());
      ASSERT_TRUE(kernel.WaitForMessages(before + 1));
      EXPECT_FALSE(kernel.Messages().back().fault.empty());
      continue;
    }
    EXPECT_EQ(Round(c.bytes), EINVAL);
    // A refused message is still recorded, and exactly once.
    ASSERT_EQ(kernel.MessageCount(), before + 1);
  }
  // None of the refused messages may leave an entry behind.
  EXPECT_TRUE(kernel.Sad().empty());
  EXPECT_TRUE(kernel.Spd().empty());
}

TEST_F(PfKeyFake, KeepsAssociationAndPolicyTables) {
  std::string ends = Address4(SADB_EXT_ADDRESS_SRC, "10.0.0.1", 5000) +
                     Address4(SADB_EXT_ADDRESS_DST, "10.0.0.2", 6000);
  std::string add = Message(SADB_ADD, 1,
                            SaExt(0x1234) +
                                Bytes().u16(2).u16(SADB_X_EXT_SA2).u8(1).zero(3).u32(0).u32(7).b +
                                ends + KeyExt(SADB_EXT_KEY_ENCRYPT, std::string(16, 'e')) +
                                KeyExt(SADB_EXT_KEY_AUTH, std::string(20, 'a')));
  sadb_msg reply{};
  EXPECT_EQ(Round(add, &reply), 0);
  EXPECT_EQ(reply.sadb_msg_type, SADB_ADD);
  EXPECT_EQ(reply.sadb_msg_seq, 1u);
  EXPECT_EQ(reply.sadb_msg_pid, static_cast<uint32_t>(getpid()));
  // Two units are a bare header: the reply doesn't echo the extensions of the request.
  EXPECT_EQ(reply.sadb_msg_len, 2);
  // Adding the same association twice is refused and, as the size below shows, doesn't add a
  // second entry.
  EXPECT_EQ(Round(add), EEXIST);
  auto sad = kernel.Sad();
  ASSERT_EQ(sad.size(), 1u);
  EXPECT_EQ(sad[0].spi, 0x1234u);
  EXPECT_EQ(sad[0].reqid, 7u);
  EXPECT_EQ(sad[0].mode, 1);
  EXPECT_EQ(sad[0].src.ip, "10.0.0.1");
  EXPECT_EQ(sad[0].dst.port, 6000);
  EXPECT_EQ(sad[0].encBits, 128);
  EXPECT_EQ(sad[0].authKey, std::string(20, 'a'));

  std::string policy = Message(SADB_X_SPDADD, 2, ends + PolicyExt(2, 7));
  EXPECT_EQ(Round(policy), 0);
  EXPECT_EQ(Round(policy), EEXIST);
  ASSERT_EQ(kernel.Spd().size(), 1u);
  EXPECT_EQ(kernel.Spd()[0].reqid, 7u);
  EXPECT_EQ(kernel.Spd()[0].direction, 2);
  EXPECT_EQ(kernel.Spd()[0].level, 3);

  // The direction is part of what identifies a policy, so 1 finds nothing. The request id is not:
  // the next line deletes the policy stored with 7 while passing 0.
  EXPECT_EQ(Round(Message(SADB_X_SPDDELETE, 3, ends + PolicyExt(1, 0))), ENOENT);
  EXPECT_EQ(Round(Message(SADB_X_SPDDELETE, 3, ends + PolicyExt(2, 0))), 0);
  EXPECT_TRUE(kernel.Spd().empty());
  // An unknown association gives ESRCH, whereas an unknown policy gave ENOENT.
  EXPECT_EQ(Round(Message(SADB_DELETE, 4, SaExt(0x9999) + ends)), ESRCH);
  EXPECT_EQ(Round(Message(SADB_DELETE, 4, SaExt(0x1234) + ends)), 0);
  EXPECT_TRUE(kernel.Sad().empty());

  EXPECT_EQ(Round(add), 0);
  EXPECT_EQ(Round(policy), 0);
  // Both tables are filled again first, to show that each flush empties its own table and leaves
  // the other alone.
  EXPECT_EQ(Round(Header(SADB_FLUSH, 3, 2, 5)), 0);
  EXPECT_TRUE(kernel.Sad().empty());
  EXPECT_EQ(kernel.Spd().size(), 1u);
  EXPECT_EQ(Round(Header(SADB_X_SPDFLUSH, 3, 2, 6)), 0);
  EXPECT_TRUE(kernel.Spd().empty());
  // The refusals above came from the state of the tables, not from the form of the messages, so
  // none has a fault recorded.
  for (const auto& m : kernel.Messages()) EXPECT_EQ(m.fault, "");
}

TEST_F(PfKeyFake, AnswersAsTheTestChooses) {
  std::string flush = Header(SADB_FLUSH, 3, 2, 42);
  kernel.SetErrno(SADB_FLUSH, EPERM);
  EXPECT_EQ(Round(flush), EPERM);
  kernel.SetErrno(SADB_FLUSH, 0);
  EXPECT_EQ(Round(flush), 0);

  // One entry is used up for each message sent, in this order. StrayThenNormal puts two replies in
  // the queue for a single message.
  kernel.QueueReplies({Reply::WrongSeq, Reply::WrongPid, Reply::StrayThenNormal, Reply::Drop});
  sadb_msg h{};
  Round(flush, &h);
  EXPECT_NE(h.sadb_msg_seq, 42u);
  Round(flush, &h);
  EXPECT_EQ(h.sadb_msg_seq, 42u);
  EXPECT_NE(h.sadb_msg_pid, static_cast<uint32_t>(getpid()));
  Round(flush, &h);  // the stray
  EXPECT_EQ(h.sadb_msg_pid, 0u);
  char buf[64];
  // Reads the second reply directly, as Round() would send another message and use up the next
  // entry.
  ASSERT_EQ(kernel.recv(fd, buf, sizeof(buf), 2000), 16);
  std::memcpy(&h, buf, sizeof(h));
  EXPECT_EQ(h.sadb_msg_seq, 42u);

  // Sent without Round() so that the wait for the dropped reply is 50 ms and not 2000, and errno
  // can be checked.
  kernel.send(fd, flush.data(), flush.size());
  errno = 0;
  EXPECT_EQ(kernel.recv(fd, buf, sizeof(buf), 50), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  // Two flushes for the errno setting and four for the queued replies, the dropped one included:
  // the message is recorded even when its answer is not sent.
  EXPECT_EQ(kernel.MessageCount(), 6u);
}

TEST(PfKeyFakeOpen, CountsOpensClosesAndFailures) {
  FakeKernel kernel;
  int a = kernel.open();
  int b = kernel.open();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(kernel.OpenDescriptors(), 2);
  kernel.close(a);
  EXPECT_EQ(kernel.OpenDescriptors(), 1);
  kernel.FailOpen(EMFILE);
  errno = 0;
  EXPECT_EQ(kernel.open(), -1);
  EXPECT_EQ(errno, EMFILE);
  kernel.close(b);
  // The failed open counts neither as an open nor as a held descriptor, so two opens and two
  // closes leave zero.
  EXPECT_EQ(kernel.Opens(), 2);
  EXPECT_EQ(kernel.Closes(), 2);
  EXPECT_EQ(kernel.OpenDescriptors(), 0);
}
