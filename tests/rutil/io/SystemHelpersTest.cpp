/*
 * Checks helpers that stand between the program and the system: hashing, directory listing, socket
 * options and the running of outside commands. Hashes are compared with published digests, and the
 * others mostly work on real files, sockets and programs. Socket options and commands go through
 * layers that tests can steer: one records calls and can make a chosen option fail, the other can
 * be swapped for a fake that answers from a table. That state is shared by the process, so each
 * test that changes it puts it back.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/net/diag.h"
#include "platform/net/sockopt.h"
#include "rutil/FileSystem.h"
#include "rutil/SHA1Stream.h"
#include "tests/support/TempDir.h"

using namespace resip;
namespace net = platform::net;

namespace {

TEST(SHA1StreamTest, KnownDigestsAndWebSocketAccept) {
  struct Case {
    const char* input;
    const char* hex;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
  };
  for (const Case& c : cases) {
    SHA1Stream s;
    s << c.input;
    EXPECT_EQ(s.getHex(), c.hex) << c.input;
  }
  // RFC 6455 section 1.3.
  SHA1Stream ws;
  // Pieces streamed in one after another are hashed as one text, with nothing put between them.
  ws << "dGhlIHNhbXBsZSBub25jZQ==" << "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  EXPECT_EQ(ws.getBin().base64encode(), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_EQ(ws.getBin().size(), 20u);
  EXPECT_EQ(ws.getBin(12).size(), 2u);
  // The argument counts bits: 12 bits take 2 bytes, and the 4 bits left over at the low end of the
  // second are cleared.
  EXPECT_EQ(static_cast<unsigned char>(ws.getBin(12)[1]) & 0x0f, 0);
}

TEST(FileSystemTest, ListsEntriesAndSkipsDotsMissingDirectoryIsEmpty) {
  zeltest::TempDir dir;
  dir.Write("domain_cert_a.pem", "x");
  dir.Write("root_cert_b.pem", "y");
  dir.Write("cadir/one.pem", "z");
  FileSystem::Directory d(dir.path());
  ASSERT_TRUE(d.exists());
  std::vector<std::string> names;
  for (const auto& e : d) names.push_back(e.name.c_str() + std::string(e.isDirectory ? "/" : ""));
  // The names come back sorted, not in the order written above. Only one level is listed: the file
  // inside the subdirectory does not appear.
  EXPECT_EQ(names, (std::vector<std::string>{"cadir/", "domain_cert_a.pem", "root_cert_b.pem"}));
  EXPECT_TRUE(FileSystem::isDirectory(dir.path() + "/cadir"));
  EXPECT_TRUE(FileSystem::isRegularFile(dir.path() + "/cadir/one.pem"));

  FileSystem::Directory missing(dir.path() + "/nope");
  EXPECT_FALSE(missing.exists());
  EXPECT_EQ(missing.size(), 0u);
  // A missing directory can be walked like an empty one, so exists is the way to tell them apart.
  EXPECT_TRUE(missing.begin() == missing.end());
}

class SockoptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    // Failures and journal outlast a single test, so leftovers are cleared before recording
    // starts. TearDown clears them again for tests that do not use this fixture.
    net::sockopt::ClearFailures();
    net::sockopt::ClearJournal();
    net::sockopt::EnableJournal(true);
  }
  void TearDown() override {
    net::sockopt::EnableJournal(false);
    net::sockopt::ClearFailures();
    net::sockopt::ClearJournal();
    ::close(fd);
  }
  int fd = -1;
};

TEST_F(SockoptTest, InjectedFailureNeverReachesTheSocket) {
  net::sockopt::FailOption(SOL_SOCKET, SO_RCVBUF, ENOBUFS);
  int before = 0;
  socklen_t len = sizeof(before);
  ASSERT_EQ(net::getSocketOption(fd, SOL_SOCKET, SO_RCVBUF, &before, &len), 0);
  errno = 0;
  // Asks for a size other than the current one, so a call that did reach the socket could show in
  // the value read back.
  EXPECT_EQ(net::setSocketOption(fd, SOL_SOCKET, SO_RCVBUF, before * 4), -1);
  EXPECT_EQ(errno, ENOBUFS);
  int after = 0;
  net::getSocketOption(fd, SOL_SOCKET, SO_RCVBUF, &after, &len);
  EXPECT_EQ(after, before);
  // Other options are untouched.
  EXPECT_EQ(net::setSocketOption(fd, SOL_SOCKET, SO_REUSEADDR, 1), 0);

  auto j = net::sockopt::Journal();
  // The refused call is recorded along with the one that went through; the reads are not.
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0].name, SO_RCVBUF);
  EXPECT_EQ(j[0].result, -1);
  EXPECT_EQ(j[0].error, ENOBUFS);
  EXPECT_EQ(j[1].name, SO_REUSEADDR);
  EXPECT_EQ(j[1].intValue(), 1);
  EXPECT_EQ(j[1].fd, fd);
}

TEST_F(SockoptTest, MarkReadsBackOnTheRealSocket) {
  if (::geteuid() != 0) GTEST_SKIP() << "SO_MARK needs root";
  // 0xd0000 is 851968, and 5 more give the 851973 read back below.
  ASSERT_EQ(net::setSocketOption(fd, SOL_SOCKET, SO_MARK, 0xd0000 + 5), 0);
  int mark = 0;
  socklen_t len = sizeof(mark);
  ASSERT_EQ(net::getSocketOption(fd, SOL_SOCKET, SO_MARK, &mark, &len), 0);
  EXPECT_EQ(mark, 851973);

  char dev[32] = "lo";
  // The whole 32-byte array is passed, so the journal keeps 32 bytes: the name, its ending zero
  // and the padding.
  EXPECT_EQ(net::setSocketOption(fd, SOL_SOCKET, SO_BINDTODEVICE, dev, sizeof(dev)), 0);
  auto j = net::sockopt::Journal();
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[1].value.size(), 32u);
  // The explicit length 3 keeps the zero byte in the expected string; without it the text would
  // stop after two characters.
  EXPECT_EQ(j[1].value.substr(0, 3), std::string("lo\0", 3));
}

TEST(DiagTest, RealRunnerCapturesBothStreamsWithoutShell) {
  net::RealCommandRunner runner;
  // A shell would expand the $ and the ; — run directly they are plain text.
  auto r = runner.run("/bin/echo", {"a;b", "$HOME"}, std::chrono::seconds(10));
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.output, "a;b $HOME\n");
  EXPECT_EQ(r.exitStatus, 0);

  auto err = runner.run("/bin/ls", {"/definitely/not/here"}, std::chrono::seconds(10));
  // A program that runs and fails still counts as started; its failure shows in the exit status.
  ASSERT_TRUE(err.started);
  EXPECT_NE(err.output.find("/definitely/not/here"), std::string::npos);  // stderr captured
  EXPECT_NE(err.exitStatus, 0);

  // Longer than one 127-byte piece.
  auto big = runner.run("/usr/bin/seq", {"1", "500"}, std::chrono::seconds(10));
  ASSERT_TRUE(big.started);
  // The end of the output is checked, as that is what would be lost if reading stopped after the
  // first piece.
  EXPECT_EQ(big.output.substr(big.output.size() - 4), "500\n");
}

TEST(DiagTest, RealRunnerFailuresAndTimeLimit) {
  net::RealCommandRunner runner;
  EXPECT_FALSE(runner.run("/no/such/program", {}, std::chrono::seconds(5)).started);
  // A bare name is not looked up in the search path: the runner wants a full path, which
  // LocateProgram gives.
  EXPECT_FALSE(runner.run("echo", {"relative"}, std::chrono::seconds(5)).started);

  auto slow = runner.run("/bin/sleep", {"30"}, std::chrono::milliseconds(200));
  EXPECT_TRUE(slow.started);
  // Started and timed out are both set, so a caller has to look at the second before relying on
  // the output.
  EXPECT_TRUE(slow.timedOut);
}

TEST(DiagTest, FakeRunnerAnswersFromTableAndRecordsCalls) {
  net::FakeCommandRunner fake;
  fake.SetOutput("/sbin/ip", "1: lo: <LOOPBACK>\n");
  net::SetCommandRunner(&fake);
  auto ok = net::GetCommandRunner().run("/sbin/ip", {"addr"}, std::chrono::seconds(1));
  auto missing = net::GetCommandRunner().run("/sbin/iptables", {"-L"}, std::chrono::seconds(1));
  // The global runner points at a local object, so it is reset before that object goes away, and
  // ahead of the checks, since a failed ASSERT leaves the test at once. Null brings the real
  // runner back, as the last check shows.
  net::SetCommandRunner(nullptr);
  EXPECT_TRUE(ok.started);
  EXPECT_EQ(ok.output, "1: lo: <LOOPBACK>\n");
  // A program without an entry in the table is reported as not started, but its call is still
  // recorded.
  EXPECT_FALSE(missing.started);
  auto j = fake.Journal();
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0], (std::vector<std::string>{"/sbin/ip", "addr"}));
  EXPECT_EQ(j[1], (std::vector<std::string>{"/sbin/iptables", "-L"}));
  EXPECT_NE(dynamic_cast<net::RealCommandRunner*>(&net::GetCommandRunner()), nullptr);
}

TEST(DiagTest, LocateProgramGivesAbsolutePathsForPlainNamesOnly) {
  EXPECT_EQ(net::LocateProgram("ip").front(), '/');
  // A plain name that is not found still gives a path, so the failure shows when it is run. The
  // empty result below is kept for names that are refused: empty, with dots leading upwards, a
  // slash, a space or a semicolon.
  EXPECT_EQ(net::LocateProgram("no-such-tool-here"), "/system/bin/no-such-tool-here");
  for (const char* bad : {"", "..", "../ip", "/bin/sh", "ip addr", "ip;reboot"}) {
    EXPECT_EQ(net::LocateProgram(bad), "") << bad;
  }
  EXPECT_NE(net::RoutingTablesPath().find("/data/misc/net/rt_tables"), std::string::npos);
}

}  // namespace
