// Socket creation and options, read back from the descriptor.
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "msrp/MsrpSocket.h"
#include "platform/android/log.h"
#include "platform/net/sockopt.h"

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
