/*
 * Calls the socket helpers on a real UDP socket and checks their return values, log lines and the
 * socket options they set. The fixture routes logging into a capture object and turns on the
 * sockopt journal before opening the socket, so a test can compare what was tried with what the
 * kernel reports. Failures of a chosen option are injected through the same sockopt layer. Logger,
 * journal and injected failures outlive a single test, so they are reset on both sides of it.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "platform/net/sockopt.h"
#include "resip/stack/SocketHelpers.h"
#include "rutil/CaptureLogger.h"
#include "rutil/Log.h"

namespace
{

namespace sockopt = platform::net::sockopt;

class SocketHelpers : public ::testing::Test
{
protected:
   void SetUp() override
   {
      resip::Log::initialize(resip::Log::OnlyExternal, resip::Log::Debug, "test", nullptr,
                             &mCapture);
      sockopt::ClearFailures();
      sockopt::ClearJournal();
      sockopt::EnableJournal(true);
      mFd = ::socket(AF_INET, SOCK_DGRAM, 0);
      ASSERT_GE(mFd, 0);
   }

   void TearDown() override
   {
      // mFd is -1 when socket() failed or when a test has given the descriptor away.
      if (mFd >= 0) ::close(mFd);
      sockopt::EnableJournal(false);
      sockopt::ClearJournal();
      sockopt::ClearFailures();
      // mCapture dies with the fixture, so the logger is pointed away from it before that happens.
      resip::Log::initialize(resip::Log::Cerr, resip::Log::Err, "test");
   }

   // Lists the SO_RCVBUF sizes requested on this test's descriptor in journal order, refused ones
   // included.
   std::vector<int> rcvBufSizesTried() const
   {
      std::vector<int> sizes;
      for (const auto& e : sockopt::Journal())
      {
         if (e.fd == mFd && e.level == SOL_SOCKET && e.name == SO_RCVBUF)
         {
            sizes.push_back(e.intValue());
         }
      }
      return sizes;
   }

   int rcvBuf() const
   {
      int v = 0;
      socklen_t len = sizeof(v);
      ::getsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &v, &len);
      return v;
   }

   static long readProc(const char* path)
   {
      std::ifstream in(path);
      long v = -1;
      // A failed extraction can store 0 in v, so the stream state decides, and -1 stands for a
      // missing file and a non-number alike.
      if (!(in >> v)) return -1;
      return v;
   }

   resip::CaptureLogger mCapture;
   int mFd = -1;
};

TEST_F(SocketHelpers, BlockingModeToggles)
{
   ASSERT_TRUE(resip::makeSocketNonBlocking(mFd));
   EXPECT_NE(::fcntl(mFd, F_GETFL) & O_NONBLOCK, 0);
   ASSERT_TRUE(resip::makeSocketBlocking(mFd));
   EXPECT_EQ(::fcntl(mFd, F_GETFL) & O_NONBLOCK, 0);

   EXPECT_FALSE(resip::makeSocketNonBlocking(-1));
   EXPECT_FALSE(resip::makeSocketBlocking(-1));
}

TEST_F(SocketHelpers, CloseLogsAndReportsAFailedClose)
{
   const int fd = mFd;
   // closeSocket() takes the descriptor over; without this, TearDown() would close the same number
   // again.
   mFd = -1;
   EXPECT_EQ(resip::closeSocket(fd), 0);
   EXPECT_TRUE(mCapture.contains(resip::Log::Info, resip::Data("Close socket ") + resip::Data(fd)));
   EXPECT_FALSE(mCapture.contains("Failed to shutdown socket"));

   mCapture.clear();
   // The number is no longer open, so this close fails with EBADF; a descriptor opened in between
   // could reuse it.
   EXPECT_EQ(resip::closeSocket(fd), -1);
   EXPECT_TRUE(mCapture.contains(resip::Log::Info,
                                 resip::Data("Failed to shutdown socket ") + resip::Data(fd) +
                                    " : " + strerror(EBADF)));
}

TEST_F(SocketHelpers, PendingError)
{
   EXPECT_EQ(resip::getSocketError(mFd), 0);
   EXPECT_FALSE(mCapture.contains("getsockopt()"));

   // The query itself failing answers 0, not an error the caller would act on.
   EXPECT_EQ(resip::getSocketError(-1), 0);
   EXPECT_TRUE(mCapture.contains(resip::Log::Info, resip::Data("getsockopt(): ") + strerror(EBADF)));
}

TEST_F(SocketHelpers, ReceiveBufferGoalBelowMinimumLeavesTheSocketAlone)
{
   const int before = rcvBuf();
   // Both goals lie under the 1024 floor: the answer is -1 with no setsockopt call, yet each logs
   // an error, hence the count of 2.
   EXPECT_EQ(resip::setSocketRcvBufLen(mFd, 512), -1);
   EXPECT_EQ(resip::setSocketRcvBufLen(mFd, 1023), -1);
   EXPECT_TRUE(rcvBufSizesTried().empty());
   EXPECT_EQ(rcvBuf(), before);
   EXPECT_EQ(mCapture.count(resip::Log::Err, "setsockopt(SO_RCVBUF) failed"), 2u);
}

TEST_F(SocketHelpers, ReceiveBufferGoalMetInFull)
{
   EXPECT_EQ(resip::setSocketRcvBufLen(mFd, 65536), 65536);
   const int got = rcvBuf();
   EXPECT_GE(got, 65536);
   EXPECT_EQ(rcvBufSizesTried(), (std::vector<int>{65536}));
   EXPECT_TRUE(mCapture.contains(resip::Log::Info,
                                 resip::Data("setsockopt(SO_RCVBUF) goal 65536 met (set=65536,get=") +
                                    resip::Data(got) + ")"));
}

TEST_F(SocketHelpers, ReceiveBufferRefusedHalvesDownToTheFloor)
{
   sockopt::FailOption(SOL_SOCKET, SO_RCVBUF, ENOBUFS);
   // Seven trials run from 65536 down to 1024; the next half, 512, is under the floor, so the
   // search ends with -1.
   EXPECT_EQ(resip::setSocketRcvBufLen(mFd, 65536), -1);
   EXPECT_EQ(rcvBufSizesTried(),
             (std::vector<int>{65536, 32768, 16384, 8192, 4096, 2048, 1024}));
   EXPECT_TRUE(mCapture.contains(resip::Log::Err, "setsockopt(SO_RCVBUF) failed"));
   EXPECT_FALSE(mCapture.contains(" met (set="));

   // A goal in the last band gets one trial only.
   sockopt::ClearJournal();
   EXPECT_EQ(resip::setSocketRcvBufLen(mFd, 1500), -1);
   EXPECT_EQ(rcvBufSizesTried(), (std::vector<int>{1500}));
}

TEST_F(SocketHelpers, ReceiveBufferAboveTheSystemCapIsNotMet)
{
   // The kernel caps SO_RCVBUF at rmem_max and reads back twice the value it kept.
   const long rmemMax = readProc("/proc/sys/net/core/rmem_max");
   // goal is four times rmem_max, so this bound keeps it within an int.
   if (rmemMax <= 0 || rmemMax > INT_MAX / 4) GTEST_SKIP() << "rmem_max unusable";
   const int cap = static_cast<int>(2 * rmemMax);
   const int goal = 2 * cap;

   // goal fails (read-back cap < goal), cap is accepted; growing by cap/10 fails at once.
   EXPECT_EQ(resip::setSocketRcvBufLen(mFd, goal), cap);
   // With rmem_max 212992, cap is 425984 and goal 851968; the trials are 851968, 425984, 425984
   // again and 468582, which still reads back 425984.
   EXPECT_EQ(rcvBufSizesTried(), (std::vector<int>{goal, cap, cap, cap + cap / 10}));
   EXPECT_TRUE(mCapture.contains(resip::Log::Err,
                                 resip::Data("setsockopt(SO_RCVBUF) goal ") + resip::Data(goal) +
                                    " not met (set=" + resip::Data(cap) + ",get=" +
                                    resip::Data(cap) + ")"));
}

TEST_F(SocketHelpers, FdLimitAlreadyHighEnoughIsLeftAlone)
{
   rlimit before{};
   ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
   if (before.rlim_cur < 16 || before.rlim_cur == RLIM_INFINITY) GTEST_SKIP();
   // One below the soft limit is already satisfied; the helper answers with the target, not with
   // the higher limit in force.
   const unsigned target = static_cast<unsigned>(before.rlim_cur - 1);
   EXPECT_EQ(resip::increaseLimitFds(target), static_cast<int>(target));
   rlimit after{};
   ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
   EXPECT_EQ(after.rlim_cur, before.rlim_cur);
   EXPECT_EQ(after.rlim_max, before.rlim_max);
}

TEST_F(SocketHelpers, FdLimitAboveTheKernelMaximumFails)
{
   // No process may go beyond fs.nr_open, root included.
   const long nrOpen = readProc("/proc/sys/fs/nr_open");
   rlimit before{};
   ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
   if (nrOpen <= 0 || nrOpen >= INT_MAX || before.rlim_max == RLIM_INFINITY) GTEST_SKIP();
   const unsigned target = static_cast<unsigned>(nrOpen + 1);

   EXPECT_EQ(resip::increaseLimitFds(target), -1);
   // The text stops at "uid=" because the number after it depends on who runs the test.
   EXPECT_TRUE(mCapture.contains(resip::Log::Crit,
                                 resip::Data("setrlimit(NOFILE)=(c=") + resip::Data(target) +
                                    ",m=" + resip::Data(target) + ",uid="));
   // The warning has to appear exactly when the effective user is not root, so the test holds for
   // both.
   EXPECT_EQ(mCapture.contains("Attempting to increase number of fds when not root"),
             ::geteuid() != 0);
   rlimit after{};
   ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
   EXPECT_EQ(after.rlim_cur, before.rlim_cur);
}

}  // namespace
