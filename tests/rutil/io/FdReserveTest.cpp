// Descriptors kept below the select limit: the reserve of placeholder numbers and what takes
// them. The low numbers are taken for the test as a process holding many files takes them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "rutil/FdReserve.h"
#include "rutil/FdSet.h"
#include "rutil/SelectInterruptor.h"
#include "tests/support/FdLimit.h"

using namespace resip;

namespace {

class FdReserveTest : public ::testing::Test {
 protected:
  // Select can watch only numbers below FD_SETSIZE, so the tests need room for sockets above it:
  // 64 numbers more. The reserve is filled while low numbers are still free, and must hold at
  // least two, so that giving one up does not empty it.
  void SetUp() override {
    if (zeltest::ScopedFdLimit::Hard() < static_cast<rlim_t>(FD_SETSIZE) + 64)
      GTEST_SKIP() << "the hard descriptor limit (" << zeltest::ScopedFdLimit::Hard()
                   << ") is too low to go past " << FD_SETSIZE;
    ASSERT_TRUE(limit.Set(FD_SETSIZE + 64));
    FdReserve::fill();
    ASSERT_GT(FdReserve::held(), 1u);
  }
  void TearDown() override {
    // Low numbers are freed first because the reserve can only be refilled from them. The reserve
    // belongs to the whole process, so what a test spent has to be put back for the next one.
    FreeLowNumbers();
    FdReserve::fill();
    limit.Restore();
  }

  // Every free number below the limit taken.
  void TakeLowNumbers() { ASSERT_TRUE(taken.FillBelow(FD_SETSIZE)); }
  void FreeLowNumbers() { taken.Release(); }

  // F_GETFD fails on a number that is not open and changes nothing on one that is.
  static bool Open(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

  zeltest::ScopedFdLimit limit;
  zeltest::HeldDescriptors taken;
};

TEST_F(FdReserveTest, LowDescriptorStaysAsItIs) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_TRUE(FdSet::valid(fd));
  const size_t held = FdReserve::held();
  EXPECT_EQ(FdReserve::keepSelectable(fd), fd);
  EXPECT_EQ(FdReserve::held(), held);
  ::close(fd);
  // The -1 of a failed socket call can be passed straight in and comes back as it is.
  EXPECT_EQ(FdReserve::keepSelectable(-1), -1);
}

TEST_F(FdReserveTest, HighDescriptorMovesOntoAReservedNumberAsTheSameSocket) {
  // Both settings are tried because dup2 leaves close-on-exec off on the new number; a move has to
  // carry the flag over itself.
  for (const bool cloexec : {false, true}) {
    SCOPED_TRACE(cloexec);
    // On the second pass this takes again the number freed by closing the moved socket.
    TakeLowNumbers();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | (cloexec ? SOCK_CLOEXEC : 0), 0);
    ASSERT_GE(fd, FD_SETSIZE);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a port. Read back before and after the move, it shows that both
    // numbers name the same socket.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
    socklen_t length = sizeof(local);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);

    const size_t held = FdReserve::held();
    const int moved = FdReserve::keepSelectable(fd);
    ASSERT_TRUE(FdSet::valid(moved)) << moved;
    EXPECT_FALSE(Open(fd));
    EXPECT_EQ(FdReserve::held(), held - 1);
    sockaddr_in after{};
    length = sizeof(after);
    ASSERT_EQ(::getsockname(moved, reinterpret_cast<sockaddr*>(&after), &length), 0);
    EXPECT_EQ(after.sin_port, local.sin_port);
    EXPECT_EQ((::fcntl(moved, F_GETFD) & FD_CLOEXEC) != 0, cloexec);
    ::close(moved);
  }
}

TEST_F(FdReserveTest, HighDescriptorIsClosedWhenTheReserveIsSpent) {
  // The reserve is emptied before the low numbers are taken, so that the numbers it lets go are
  // taken too and none is left for the move.
  while (FdReserve::release()) {
  }
  EXPECT_EQ(FdReserve::held(), 0u);
  TakeLowNumbers();
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, FD_SETSIZE);
  // Cleared so that EMFILE below can only come from the call under test.
  errno = 0;
  EXPECT_EQ(FdReserve::keepSelectable(fd), -1);
  EXPECT_EQ(errno, EMFILE);
  EXPECT_FALSE(Open(fd));
  // Nothing below the limit is free: filling finds no room until numbers are freed.
  EXPECT_EQ(FdReserve::fill(), 0u);
  FreeLowNumbers();
  EXPECT_EQ(FdReserve::fill(), FdReserve::DefaultCount);
}

TEST_F(FdReserveTest, ReleasedNumberIsTheNextOneOpened) {
  TakeLowNumbers();
  const size_t held = FdReserve::held();
  ASSERT_TRUE(FdReserve::release());
  EXPECT_EQ(FdReserve::held(), held - 1);
  // The system hands out the lowest free number, and the one just released is the only one free
  // below the limit.
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  EXPECT_TRUE(FdSet::valid(fd)) << fd;
  ::close(fd);
}

TEST_F(FdReserveTest, InterruptorReadEndIsOneTheLoopCanWatch) {
  TakeLowNumbers();
  SelectInterruptor interruptor;
  EXPECT_TRUE(FdSet::valid(interruptor.getReadSocket())) << interruptor.getReadSocket();
  FdSet fdset;
  interruptor.buildFdSet(fdset);
  // Notified before the wait, so select finds the read end ready at once and returns 1 instead of
  // running out the second.
  interruptor.handleProcessNotification();
  EXPECT_EQ(fdset.selectMilliSeconds(1000), 1);
  EXPECT_TRUE(fdset.readyToRead(interruptor.getReadSocket()));
}

}  // namespace
