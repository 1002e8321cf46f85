// Socket creation and options, read back from the descriptor.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "msrp/MsrpSocket.h"
#include "platform/android/log.h"
#include "platform/net/sockopt.h"
#include "tests/support/OwnNetwork.h"
#include "ua/MsrpPortHolder.h"

using namespace msrp;

namespace {

int IntOption(int fd, int level, int name) {
  int value = -1;
  socklen_t length = sizeof(value);
  if (getsockopt(fd, level, name, &value, &length) != 0) return -1;
  return value;
}

long TimeoutOption(int fd, int name) {
  timeval tv{};
  socklen_t length = sizeof(tv);
  getsockopt(fd, SOL_SOCKET, name, &tv, &length);
  return tv.tv_sec;
}

// Whether this process may set SO_MARK at all (it needs CAP_NET_ADMIN).
bool MayMark() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int mark = 1;
  bool ok = setsockopt(fd, SOL_SOCKET, SO_MARK, &mark, sizeof(mark)) == 0;
  close(fd);
  return ok;
}

struct Seam {
  ~Seam() { platform::net::sockopt::ClearFailures(); }
};

}  // namespace

TEST(MsrpSocket, FamilyComesFromTheHost) {
  struct Row {
    const char* host;
    int version;
    int family;
  } rows[] = {{"127.0.0.1", 0, AF_INET}, {"::1", 1, AF_INET6}, {"not an address", -1, -1}};
  for (const Row& r : rows) {
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    EXPECT_EQ(MsrpSocket::GetIpVersion(r.host, &v4, &v6), r.version) << r.host;
    MsrpSocket socket(r.host, "");
    if (r.family < 0) {
      EXPECT_EQ(socket.GetFd(), -1);
      continue;
    }
    ASSERT_GE(socket.GetFd(), 0);
    sockaddr_storage local{};
    socklen_t length = sizeof(local);
    getsockname(socket.GetFd(), reinterpret_cast<sockaddr*>(&local), &length);
    EXPECT_EQ(local.ss_family, r.family) << r.host;
    EXPECT_EQ(IntOption(socket.GetFd(), SOL_SOCKET, SO_REUSEADDR), 1);
  }
}

TEST(MsrpSocket, ConfiguredOptionsReachTheDescriptor) {
  MsrpSocket socket("127.0.0.1", "");
  ASSERT_GE(socket.GetFd(), 0);
  MsrpSocketConfig config;
  config.mReceiveTimeout = 3;
  config.mSendTimeout = 4;
  config.mMss = 1200;
  config.mNetworkId = 100;
  config.mTcpNoDelay = true;
  socket.Configure(config);
  const int fd = socket.GetFd();
  EXPECT_EQ(TimeoutOption(fd, SO_RCVTIMEO), 3);
  EXPECT_EQ(TimeoutOption(fd, SO_SNDTIMEO), 4);
  EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_MAXSEG), 1200);
  EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_NODELAY), 1);
  if (MayMark()) {
    EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_MARK), 0xD0000 + 100);
  }

  // Values below 1 (and no-delay off) leave the defaults alone.
  MsrpSocket plain("127.0.0.1", "");
  plain.Configure(MsrpSocketConfig());
  EXPECT_EQ(TimeoutOption(plain.GetFd(), SO_RCVTIMEO), 0);
  EXPECT_EQ(TimeoutOption(plain.GetFd(), SO_SNDTIMEO), 0);
  EXPECT_EQ(IntOption(plain.GetFd(), IPPROTO_TCP, TCP_NODELAY), 0);
  EXPECT_EQ(IntOption(plain.GetFd(), SOL_SOCKET, SO_MARK), 0);
}

TEST(MsrpSocket, OptionFailuresAreOnlyLogged) {
  Seam seam;
  platform::logring::Clear();
  platform::net::sockopt::FailOption(SOL_SOCKET, SO_MARK, EPERM);
  platform::net::sockopt::FailOption(IPPROTO_TCP, TCP_MAXSEG, EINVAL);
  MsrpSocket socket("127.0.0.1", "");
  MsrpSocketConfig config;
  config.mMss = 1;
  config.mNetworkId = 7;
  config.mTcpNoDelay = true;
  socket.Configure(config);
  EXPECT_TRUE(platform::logring::Contains("failed to set netid: netid = 7"));
  EXPECT_TRUE(platform::logring::Contains("failed to set mss: mss = 1"));
  EXPECT_EQ(IntOption(socket.GetFd(), IPPROTO_TCP, TCP_NODELAY), 1);
}

TEST(MsrpSocket, InterfaceBinding) {
  Seam seam;
  {
    // Where the process may bind to a device, the name reaches the descriptor.
    MsrpSocket socket("127.0.0.1", "lo");
    ASSERT_GE(socket.GetFd(), 0);
    char name[32] = {};
    socklen_t length = sizeof(name);
    if (getsockopt(socket.GetFd(), SOL_SOCKET, SO_BINDTODEVICE, name, &length) == 0 && name[0]) {
      EXPECT_STREQ(name, "lo");
    }
  }
  struct Row {
    int error;
    bool usable;
  } rows[] = {{EPERM, true}, {ENODEV, false}};
  for (const Row& r : rows) {
    platform::net::sockopt::ClearFailures();
    platform::net::sockopt::FailOption(SOL_SOCKET, SO_BINDTODEVICE, r.error);
    MsrpSocket socket("127.0.0.1", "rmnet_data0");
    EXPECT_EQ(socket.GetFd() >= 0, r.usable) << strerror(r.error);
  }
}

// The port's socket, held since the port went into the SDP, becomes the connection's own with
// the connection's options, and keeps the port: no other socket binds it in between. One held
// on the other family is closed first, and the connection binds as before. Checked on a thread
// in a network namespace of its own.
TEST(MsrpSocket, BindTakesTheSocketHeldForThePort) {
  struct Row {
    const char* name;
    bool heldOnIpv6;
    const char* host;
    bool taken;
  } rows[] = {{"IPv4", false, "127.0.0.1", true},
              {"IPv6", true, "::1", true},
              {"held on IPv6, connection on IPv4", true, "127.0.0.1", false}};
  const bool entered = zeltest::OnThreadInOwnNetwork([&] {
    int port = 9400;
    for (const Row& r : rows) {
      SCOPED_TRACE(r.name);
      ++port;
      MsrpPortHolder session;
      const int held = MsrpPortHolder::BindPort(port, r.heldOnIpv6);
      ASSERT_GE(held, 0);
      {
        MsrpPortHolder::Scope scope(session);
        MsrpPortHolder::HandedOut(port, held);
      }
      MsrpSocket socket(r.host, "");
      MsrpSocketConfig config;
      config.mReceiveTimeout = 3;
      socket.Configure(config);
      ASSERT_EQ(socket.Bind(r.host, port), 0);
      EXPECT_EQ(socket.GetFd() == held, r.taken);
      EXPECT_EQ(TimeoutOption(socket.GetFd(), SO_RCVTIMEO), 3);
      // The held socket keeps SO_REUSEADDR off, so none binds beside it before it listens; a
      // socket of the connection's own has it.
      EXPECT_EQ(IntOption(socket.GetFd(), SOL_SOCKET, SO_REUSEADDR), r.taken ? 0 : 1);
      if (r.taken) {
        MsrpSocket early(r.host, "");
        EXPECT_NE(early.Bind(r.host, port), 0) << "another socket bound beside it before it listened";
      }
      EXPECT_EQ(socket.Listen(), 0);
      MsrpSocket other(r.host, "");
      EXPECT_NE(other.Bind(r.host, port), 0) << "another socket took the listening port";
    }
  });
  if (!entered) GTEST_SKIP() << "no network namespace of the test's own here";
}

// An active end whose port another connection to the same peer port still uses (the ports
// of another process's chat, bound beside it with SO_REUSEADDR as a listener may be) connects
// from another port: the peer knows it by its path, not its TCP port.
TEST(MsrpSocket, ConnectGoesFromAnotherPortWhenThePairIsTaken) {
  const bool entered = zeltest::OnThreadInOwnNetwork([&] {
    const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq req{};
    std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
    req.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
    ASSERT_EQ(ioctl(control, SIOCSIFFLAGS, &req), 0);
    close(control);
    const int one = 1;
    auto address = [](int port) {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port));
      return a;
    };
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in peer = address(9501);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    // The other connection from port 9500 to the same peer port, kept up.
    const int other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in local = address(9500);
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
    ASSERT_EQ(connect(other, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)), 0);
    const int first = accept(listener, nullptr, nullptr);
    ASSERT_GE(first, 0);

    MsrpSocket socket("127.0.0.1", "");
    MsrpSocketConfig config;
    config.mSendTimeout = 2;
    config.mReceiveTimeout = 2;
    socket.Configure(config);
    ASSERT_EQ(socket.Bind("127.0.0.1", 9500), 0);
    ASSERT_EQ(socket.Connect("127.0.0.1", 9501), 0);
    const int accepted = accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    EXPECT_EQ(TimeoutOption(socket.GetFd(), SO_SNDTIMEO), 2) << "with the socket's options";
    char byte = 'x';
    EXPECT_EQ(socket.Send(&byte, 1, 0), 1);
    char got = 0;
    EXPECT_EQ(read(accepted, &got, 1), 1);
    EXPECT_EQ(got, 'x');
    for (int fd : {accepted, first, other, listener}) close(fd);
  });
  if (!entered) GTEST_SKIP() << "no network namespace of the test's own here";
}
