/*
 * Checks how an interface name becomes an address or an MTU, and how address text becomes bytes
 * and back, for IPv4 and IPv6. The IPv4 and MTU tests ask the running system about its loopback,
 * so their results depend on the host. Most IPv6 address tests use a fixture that redirects a
 * static table path to a temporary file and then looks names up through a fresh object. The last
 * IPv6 test forks a child instead, because it changes network and path settings that must not
 * reach the other tests.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/android/log.h"
#include "platform/paths.h"
#include "runtime/Log.h"
#include "tests/support/LogLevel.h"
#include "tests/support/OwnNetwork.h"
#include "tests/support/TempDir.h"
#include "ua/IntfConf.h"
#include "ua/NetUtils.h"

namespace {

using platform::logring::Contains;

TEST(IntfConfTest, LoopbackAddressAndMtu) {
  IntfConf conf;
  ASSERT_EQ(conf.Init(), 0);
  EXPECT_EQ(conf.Init(), 0);  // the open socket is reused
  EXPECT_EQ(conf.GetAddrByInf("lo"), "127.0.0.1");
  // 65536 is the MTU Linux gives its loopback device by default.
  EXPECT_EQ(conf.GetMtu("lo"), 65536);
  conf.Close();
  conf.Close();  // closing twice is harmless
}

TEST(IntfConfTest, UnknownInterfaceClosedSocketAndLongNames) {
  struct Case {
    const char* name;
    bool init;
  };
  const Case cases[] = {
      {"nosuchif0", true},
      {"lo", false},  // never opened
      {"", true},
      {nullptr, true},
      // Only the first 15 characters name the interface; none of these exists.
      {"lo-with-a-name-far-longer-than-fifteen", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    IntfConf conf;
    // Skipping Init leaves the object without a socket; both lookups, and the Close after them,
    // must cope with that.
    if (c.init) {
      ASSERT_EQ(conf.Init(), 0);
    }
    EXPECT_EQ(conf.GetAddrByInf(c.name), "");
    EXPECT_EQ(conf.GetMtu(c.name), -1);
    conf.Close();
  }
  IntfConf closed;
  ASSERT_EQ(closed.Init(), 0);
  closed.Close();
  EXPECT_EQ(closed.GetMtu("lo"), -1);
  EXPECT_EQ(closed.GetAddrByInf("lo"), "");
}

TEST(IntfConfTest, AddressConversions) {
  IntfConf v4;
  IntfConfV6 v6;
  // Sixteen bytes hold an IPv6 address; an IPv4 conversion fills the first four.
  unsigned char bytes[16];
  char text[100];
  ASSERT_EQ(v4.AddressPToN("192.0.2.9", bytes), bytes);
  EXPECT_STREQ(v4.AddressNToP(bytes, text, sizeof(text)), "192.0.2.9");
  EXPECT_EQ(v4.AddressPToN("2001:db8::1", bytes), nullptr);
  EXPECT_EQ(v4.AddressNToP(bytes, text, 4), nullptr);  // buffer too small
  ASSERT_EQ(v6.AddressPToN("2001:db8::1", bytes), bytes);
  EXPECT_STREQ(v6.AddressNToP(bytes, text, sizeof(text)), "2001:db8::1");
  EXPECT_EQ(v6.AddressPToN("192.0.2.9", bytes), nullptr);

  sockaddr_in in{};
  unsigned char four[4] = {10, 1, 2, 3};
  v4.InitSockAddrIn(reinterpret_cast<sockaddr*>(&in), four);
  EXPECT_EQ(in.sin_family, AF_INET);
  EXPECT_EQ(in.sin_port, 0);
  // The four bytes are already in network order: 10, 1, 2, 3 reads as 0x0a010203 after ntohl.
  EXPECT_EQ(ntohl(in.sin_addr.s_addr), 0x0a010203u);
  in6_addr a6{};
  v6.InitSockAddrIn(&a6, bytes);
  EXPECT_EQ(std::memcmp(a6.s6_addr, bytes, 16), 0);
}

TEST(IntfConfTest, V6SocketAndMtu) {
  IntfConfV6 conf;
  ASSERT_EQ(conf.Init(), 0);
  EXPECT_EQ(conf.GetMtu("lo"), 65536);
  EXPECT_EQ(conf.GetMtu("nosuchif0"), -1);
  conf.Close();
}

// The kernel's IPv6 address table, read from files a test supplies.
class IntfConfV6FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sets just the path. The file appears when a test calls Table, so a test that doesn't call it
    // sees a missing table.
    IntfConfV6::SetTableForTest(mDir.path() + "/if_inet6");
    mOldLevel = CurrentLogLevel();
    zeltest::SetTestLogLevel(2);
    platform::logring::Clear();
  }
  void TearDown() override {
    // The path is static and would otherwise outlast this test's temporary directory.
    IntfConfV6::SetTableForTest("");
    zeltest::SetTestLogLevel(mOldLevel);
  }
  void Table(const std::string& content) { mDir.Write("if_inet6", content); }
  std::string Lookup(const char* name) {
    // No Init here: the IPv6 address comes from the table file, not from a socket.
    IntfConfV6 conf;
    return conf.GetAddrByInf(name);
  }

  zeltest::TempDir mDir;
  int mOldLevel = 0;
};

// Columns are the address in 32 hex digits, then interface index, prefix length, scope and flags
// in hex, then the name. Scope 10 is host, 20 link-local and 00 global.
const char* const kLoopback = "00000000000000000000000000000001 01 80 10 80       lo\n";
const char* const kLinkLocal = "fe800000000000000211223344556677 02 40 20 80   rmnet0\n";
const char* const kGlobalA = "20010db8000000000000000000000001 02 40 00 00   rmnet0\n";
const char* const kGlobalB = "20010db8000000010000000000000abc 02 40 00 00   rmnet0\n";
const char* const kOtherIf = "20010db8000000020000000000000002 03 40 00 00    wlan0\n";

TEST_F(IntfConfV6FileTest, GlobalAddressPickedLastWins) {
  struct Case {
    std::string table;
    const char* name;
    const char* want;
  };
  // In the second row kGlobalA matches first, the link-local line leaves that result alone, and
  // kGlobalB then replaces it, giving 2001:db8:0:1::abc.
  const Case cases[] = {
      {std::string(kLoopback) + kLinkLocal + kGlobalA + kOtherIf, "rmnet0", "2001:db8::1"},
      {std::string(kGlobalA) + kLinkLocal + kGlobalB, "rmnet0", "2001:db8:0:1::abc"},
      {std::string(kLinkLocal) + kLoopback, "rmnet0", ""},  // link-local only
      {std::string(kLoopback), "lo", ""},                   // host scope
      {std::string(kGlobalA) + kOtherIf, "wlan0", "2001:db8:0:2::2"},
      // Interface 256 and above: its index takes three digits.
      {"20010db8000000030000000000000003 100 40 00 80   rmnet9\n", "rmnet9", "2001:db8:0:3::3"},
      {std::string(kGlobalA), "rmnet", ""},   // a prefix of a name is not the name
      {std::string(kGlobalA), "rmnet00", ""},
      {std::string(kGlobalA), nullptr, ""},
      {"", "rmnet0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table + " / " + (c.name ? c.name : "(null)"));
    Table(c.table);
    EXPECT_EQ(Lookup(c.name), c.want);
  }
}

TEST_F(IntfConfV6FileTest, CorruptLinesAreSkipped) {
  // The valid row comes last, so a reader that gave up at an earlier bad line would never reach
  // it.
  Table(std::string("garbage without any fields\n") +
        "20010db8zz0000000000000000000001 02 40 00 00   rmnet0\n" +  // bad hex
        "20010db8000000000000000000000009 02 40 00\n" +              // fields missing
        std::string(600, 'x') + "\n" +                               // overlong line
        kGlobalA + "\n\n");
  EXPECT_EQ(Lookup("rmnet0"), "2001:db8::1");
}

// A phone lists an address per PDN, privacy addresses and link-local ones on every interface:
// the global address of the interface asked for may come after hundreds of other lines.
TEST_F(IntfConfV6FileTest, EveryLineOfALongTableIsRead) {
  struct Case {
    int before;  // lines of other interfaces ahead of the address
    int after;   // and behind it
  };
  const Case cases[] = {{29, 0}, {30, 0}, {31, 5}, {400, 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " lines before");
    std::string table;
    // Even turns add a global address of wlan0, odd ones a link-local address of rmnet0; neither
    // may be returned. Rows are 54 bytes, so the 400/400 case makes 801 rows, or 43254 bytes.
    for (int i = 0; i < c.before; ++i) table += i % 2 ? kLinkLocal : kOtherIf;
    table += kGlobalB;
    for (int i = 0; i < c.after; ++i) table += kLoopback;
    Table(table);
    EXPECT_EQ(Lookup("rmnet0"), "2001:db8:0:1::abc");
  }
  std::string junk;
  for (int i = 0; i < 1000; ++i) junk += "not a table line\n";
  Table(junk + kGlobalA);
  EXPECT_EQ(Lookup("rmnet0"), "2001:db8::1");
  EXPECT_FALSE(Contains("corrupted without EOF"));
}

TEST_F(IntfConfV6FileTest, MissingTable) {
  EXPECT_EQ(Lookup("rmnet0"), "");
  // The message names the kernel's path even though the lookup was pointed at the temporary
  // directory.
  EXPECT_TRUE(Contains("GetAddrByInf(): Couldn't open proc file /proc/net/if_inet6"));
}

// The device-path root maps device files (/data, /sdcard); the kernel's own table is read
// where the kernel has it. In a child with a network namespace of its own, whose loopback
// holds a global address, the address is found with a root set that has no such file.
TEST(IntfConfV6KernelTableTest, AddressIsFoundWithTheDevicePathRootSet) {
  zeltest::TempDir root;
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(out[0]);
    // "-" means the setup did not succeed and leads to a skip. A lookup that finds nothing sends
    // an empty string instead, which fails the final comparison.
    std::string found = "-";
    bool moved = false;
    if (zeltest::OwnLoopback(&moved) && moved) {
      // nodad skips duplicate address detection, so the address is usable at once.
      if (std::system("ip -6 addr add 2001:db8::10/128 dev lo nodad") == 0) {
        platform::paths::SetRoot(root.path());
        IntfConfV6 conf;
        found = conf.GetAddrByInf("lo");
      }
    }
    const ssize_t n = write(out[1], found.data(), found.size());
    // _exit runs no destructors or exit handlers, so the child does not tear down its copies of
    // the test state.
    _exit(n == static_cast<ssize_t>(found.size()) ? 0 : 1);
  }
  // While the parent holds a write end, read never reports end of file and the loop below would
  // hang.
  close(out[1]);
  std::string got;
  char buffer[128];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (got == "-") GTEST_SKIP() << "no network namespace of the test's own here";
  EXPECT_EQ(got, "2001:db8::10");
}

TEST(NetUtilsTest, SameAddressAndAddressText) {
  struct Same {
    const char* a;
    const char* b;
    bool same;
  };
  const Same same[] = {
      {"2001:db8::1", "2001:0db8:0000:0000:0000:0000:0000:0001", true},
      {"2001:DB8::1", "2001:db8::1", true},
      {"2001:db8::1", "2001:db8::2", false},
      {"10.0.0.1", "10.0.0.1", true},
      {"10.0.0.1", "10.0.0.2", false},
      {"10.0.0.1", "::ffff:10.0.0.1", false},  // families differ
      {"10.0.0.1", "pcscf.example.net", false},
      {"", "", false},
      {"10.0.0.1:5060", "10.0.0.1:5060", false},
  };
  for (const Same& c : same) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(NetUtils::IsSameIpAddr(c.a, c.b), c.same);
    // The swapped call checks that argument order does not matter.
    EXPECT_EQ(NetUtils::IsSameIpAddr(c.b, c.a), c.same);
  }
  struct Text {
    const char* text;
    bool address;
  };
  // A port or brackets disqualify the text, and so does the three-part "192.0.2", which inet_aton
  // would accept.
  const Text texts[] = {
      {"192.0.2.1", true},        {"2001:db8::1", true},   {"::1", true},
      {"::ffff:192.0.2.1", true}, {"pcscf.example", false}, {"192.0.2.1:5060", false},
      {"[2001:db8::1]", false},   {"", false},             {"192.0.2", false},
  };
  for (const Text& c : texts) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NetUtils::IsIpAddress(c.text), c.address);
  }
}

}  // namespace
