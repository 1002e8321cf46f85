#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <new>
#include <thread>
#include <vector>

#include "rutil/FdPoll.h"
#include "rutil/SelectInterruptor.h"
#include "tests/support/Wait.h"

using namespace resip;

namespace {

struct Pair {
  Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
  ~Pair() {
    if (fd[0] >= 0) ::close(fd[0]);
    if (fd[1] >= 0) ::close(fd[1]);
  }
  void poke() { ASSERT_EQ(::write(fd[1], "x", 1), 1); }
  int fd[2] = {-1, -1};
};

struct RecordingItem : FdPollItemIf {
  std::vector<FdPollEventMask> events;
  std::function<void()> onEvent;
  void processPollEvent(FdPollEventMask mask) override {
    events.push_back(mask);
    if (onEvent) onEvent();
  }
};

// Builds, selects without waiting, dispatches.
bool pass(FdPollGrp& grp) {
  FdSet fds;
  grp.buildFdSet(fds);
  if (fds.selectMilliSeconds(0) <= 0) return false;
  return grp.processFdSet(fds);
}

TEST(FdPollTest, DispatchesReadinessToTheRightItem) {
  std::unique_ptr<FdPollGrp> grp(FdPollGrp::create());
  Pair a, b;
  RecordingItem ia, ib;
  grp->addPollItem(a.fd[0], FPEM_Read, &ia);
  grp->addPollItem(b.fd[0], FPEM_Read | FPEM_Edge, &ib);  // 0x4001
  EXPECT_EQ(FPEM_Read | FPEM_Edge, 0x4001);
  EXPECT_FALSE(pass(*grp));

  b.poke();
  EXPECT_TRUE(pass(*grp));
  EXPECT_TRUE(ia.events.empty());
  ASSERT_EQ(ib.events.size(), 1u);
  EXPECT_EQ(ib.events[0], FPEM_Read);  // the edge flag is never reported
}

TEST(FdPollTest, MaskChangeToWriteAndBack) {
  std::unique_ptr<FdPollGrp> grp(FdPollGrp::create());
  Pair p;
  RecordingItem item;
  FdPollItemHandle h = grp->addPollItem(p.fd[0], FPEM_Read, &item);
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(pass(*grp));  // writable, but write is not asked for

  grp->modPollItem(h, FPEM_Read | FPEM_Write);
  ASSERT_TRUE(pass(*grp));
  ASSERT_EQ(item.events.size(), 1u);
  EXPECT_EQ(item.events[0], FPEM_Write);

  grp->modPollItem(h, FPEM_Read);
  EXPECT_FALSE(pass(*grp));
  p.poke();
  ASSERT_TRUE(pass(*grp));
  EXPECT_EQ(item.events.back(), FPEM_Read);
}

TEST(FdPollTest, ItemDeletedDuringDispatchIsNotTold) {
  std::unique_ptr<FdPollGrp> grp(FdPollGrp::create());
  Pair a, b, c;
  RecordingItem ia, ib;
  auto* ic = new RecordingItem;
  FdPollItemHandle hb = nullptr;
  FdPollItemHandle hc = nullptr;
  // The first item removes the second one, and the third removes (and frees) itself.
  ia.onEvent = [&] { grp->delPollItem(hb); };
  ic->onEvent = [&] {
    grp->delPollItem(hc);
    delete ic;
  };
  grp->addPollItem(a.fd[0], FPEM_Read, &ia);  // registration order is dispatch order
  hb = grp->addPollItem(b.fd[0], FPEM_Read, &ib);
  hc = grp->addPollItem(c.fd[0], FPEM_Read, ic);
  a.poke();
  b.poke();
  c.poke();
  EXPECT_TRUE(pass(*grp));
  EXPECT_EQ(ia.events.size(), 1u);
  EXPECT_TRUE(ib.events.empty());
  EXPECT_EQ(grp->size(), 1u);
  EXPECT_TRUE(pass(*grp));  // a still readable; deleted records are gone
  EXPECT_EQ(ia.events.size(), 2u);
}

// An item whose work throws (out of memory) has cleaned up what it could; the items behind
// it in the same pass are still told.
TEST(FdPollTest, ItemThatThrowsLeavesTheOthersOfThePassServed) {
  std::unique_ptr<FdPollGrp> grp(FdPollGrp::create());
  Pair a, b;
  RecordingItem ia, ib;
  ia.onEvent = [] { throw std::bad_alloc(); };
  grp->addPollItem(a.fd[0], FPEM_Read, &ia);
  grp->addPollItem(b.fd[0], FPEM_Read, &ib);
  a.poke();
  b.poke();
  EXPECT_NO_THROW(pass(*grp));
  EXPECT_EQ(ia.events.size(), 1u);
  EXPECT_EQ(ib.events.size(), 1u);
}

TEST(FdPollTest, ItemAddedDuringDispatchWaitsForNextPass) {
  std::unique_ptr<FdPollGrp> grp(FdPollGrp::create());
  Pair a, b;
  RecordingItem ia, ib;
  ia.onEvent = [&] {
    if (ia.events.size() == 1) grp->addPollItem(b.fd[0], FPEM_Read, &ib);
  };
  grp->addPollItem(a.fd[0], FPEM_Read, &ia);
  a.poke();
  b.poke();
  FdSet fds;
  grp->buildFdSet(fds);
  fds.setRead(b.fd[0]);  // as if the descriptor had been ready under an older owner
  ASSERT_GT(fds.selectMilliSeconds(0), 0);
  grp->processFdSet(fds);
  EXPECT_TRUE(ib.events.empty());
  EXPECT_TRUE(pass(*grp));
  EXPECT_EQ(ib.events.size(), 1u);
}

// A pending error is read (without consuming it) for the items that asked for errors;
// the others see their socket ready and meet the error in their own read.
TEST(FdPollTest, PeerResetIsReportedAsErrorToItemsThatAskForIt) {
  for (const FdPollEventMask mask : {FdPollEventMask(FPEM_Read | FPEM_Error), FPEM_Read}) {
    SCOPED_TRACE(mask);
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof(addr);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    int server = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);
    linger lg{1, 0};
    ::setsockopt(server, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
    ::close(server);  // RST

    std::unique_ptr<FdPollGrp> grp(FdPollGrp::create());
    RecordingItem item;
    grp->addPollItem(client, mask, &item);
    ASSERT_TRUE(zeltest::WaitUntil([&] { return pass(*grp); }));
    ASSERT_FALSE(item.events.empty());
    EXPECT_EQ(item.events[0], mask);
    // The error is still there for the item's own read.
    char buf[4];
    EXPECT_EQ(::recv(client, buf, sizeof(buf), 0), -1);
    EXPECT_EQ(errno, ECONNRESET);
    ::close(client);
    ::close(listener);
  }
}

TEST(FdPollTest, DescriptorsSelectCannotHoldAreRefused) {
  std::unique_ptr<FdPollGrp> grp(FdPollGrp::create());
  RecordingItem item;
  EXPECT_EQ(grp->addPollItem(FD_SETSIZE, FPEM_Read, &item), nullptr);
  EXPECT_EQ(grp->addPollItem(-1, FPEM_Read, &item), nullptr);
  EXPECT_EQ(grp->addPollItem(0, FPEM_Read, nullptr), nullptr);
  grp->modPollItem(nullptr, FPEM_Read);
  grp->delPollItem(nullptr);
  FdSet fds;
  EXPECT_FALSE(fds.setRead(FD_SETSIZE + 10));
  EXPECT_FALSE(fds.setWrite(-3));
  EXPECT_EQ(fds.size, 0);
  EXPECT_FALSE(fds.readyToRead(FD_SETSIZE + 10));
}

TEST(FdPollTest, InterruptorEndsALongSelectAtOnce) {
  std::unique_ptr<FdPollGrp> grp(FdPollGrp::create());
  SelectInterruptor interruptor;
  grp->addPollItem(interruptor.getReadSocket(), FPEM_Read, &interruptor);
  zeltest::Latch started(1), woke(1);
  int selected = -2;
  std::thread loop([&] {
    FdSet fds;
    grp->buildFdSet(fds);
    started.CountDown();
    selected = fds.selectMilliSeconds(2147483647u);
    grp->processFdSet(fds);
    woke.CountDown();
  });
  ASSERT_TRUE(started.Wait());
  interruptor.handleProcessNotification();
  ASSERT_TRUE(woke.Wait()) << "select was not woken";
  loop.join();
  EXPECT_EQ(selected, 1);
  // Drained by the dispatch: the next select finds nothing.
  EXPECT_FALSE(pass(*grp));

  // Many notifications before the loop looks still mean one wake-up and a drained pipe.
  for (int i = 0; i < 100000; ++i) interruptor.interrupt();
  EXPECT_TRUE(pass(*grp));
  EXPECT_FALSE(pass(*grp));
}

TEST(FdPollTest, SelectTimeoutSplitsMilliseconds) {
  FdSet fds;
  Pair p;
  fds.setRead(p.fd[0]);
  p.poke();
  EXPECT_EQ(fds.selectMilliSeconds(1500), 1);
  EXPECT_EQ(fds.numReady, 1);
  EXPECT_TRUE(fds.readyToRead(p.fd[0]));
  EXPECT_EQ(fds.size, p.fd[0] + 1);
}

}  // namespace
