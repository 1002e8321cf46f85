#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/android/log.h"
#include "runtime/AsyncReceiver.h"
#include "runtime/Log.h"
#include "runtime/Thread.h"
#include "tests/support/FdLimit.h"
#include "tests/support/LogLevel.h"
#include "tests/support/Wait.h"

namespace {

// Runs until asked to stop; remembers whether IsSelf held on its own thread.
class LoopRunnable : public Runnable {
 public:
  explicit LoopRunnable(Thread** self) : mSelf(self) {}
  void Run() override {
    selfSeen = (*mSelf)->IsSelf();
    running.CountDown();
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void RequestStop() override { stop.store(true); }

  std::atomic<bool> stop{false};
  std::atomic<bool> selfSeen{false};
  zeltest::Latch running{1};

 private:
  Thread** mSelf;
};

TEST(ThreadTest, StartsOnceStopsByRequestAndKnowsItself) {
  platform::logring::Clear();
  zeltest::SetTestLogLevel(2);
  Thread* thread = nullptr;
  auto* runnable = new LoopRunnable(&thread);
  thread = new Thread(runnable, true);
  EXPECT_EQ(thread->Stop(), -1);
  EXPECT_TRUE(platform::logring::Contains("Thread not started"));

  ASSERT_EQ(thread->Start(), 0);
  ASSERT_TRUE(runnable->running.Wait());
  EXPECT_TRUE(runnable->selfSeen.load());
  EXPECT_FALSE(thread->IsSelf());
  EXPECT_EQ(thread->Start(), -1);
  EXPECT_TRUE(platform::logring::Contains("Thread already started."));
  EXPECT_TRUE(platform::logring::Contains("Force-exit is required for this thread"));

  EXPECT_EQ(thread->Stop(), 0);
  EXPECT_TRUE(runnable->stop.load());
  EXPECT_TRUE(platform::logring::Contains("Thread stopped"));
  delete thread;  // deletes the runnable too
}

TEST(ThreadTest, DefaultThreadRunsNothing) {
  Thread thread;
  ASSERT_EQ(thread.Start(), 0);
  EXPECT_EQ(thread.Stop(), 0);
}

// Fixed-size messages and time-outs, observed from the test.
class TestReceiver : public AsyncReceiver {
 public:
  explicit TestReceiver(int size) : AsyncReceiver(size) {}
  ~TestReceiver() override { StopThread(); }

  void OnReceive(char* buffer, int length) override {
    std::string text(buffer, static_cast<size_t>(length));
    if (text == "FAIL") throw std::length_error("basic_string::_M_create");
    messages.Push(text);
  }
  void OnTimedOut() override {
    timeouts.fetch_add(1);
    timeoutMs.store(-1);
    if (failTimeout.exchange(false)) throw std::bad_alloc();
  }
  int GetTimeout(long long* ms) override {
    long long t = timeoutMs.load();
    if (t < 0) return -1;
    *ms = t;
    return 0;
  }

  zeltest::WaitQueue<std::string> messages;
  std::atomic<int> timeouts{0};
  std::atomic<long long> timeoutMs{-1};
  std::atomic<bool> failTimeout{false};
};

TEST(AsyncReceiverTest, DeliversWholeMessagesInOrder) {
  TestReceiver receiver(8);
  ASSERT_GE(receiver.GetReadEnd(), 0);
  ASSERT_EQ(receiver.Start(), 0);
  char a[] = "AAAAAAAA";
  char b[] = "BBBBBBBB";
  ASSERT_EQ(receiver.Notify(a, 8), 0);
  ASSERT_EQ(receiver.Notify(b, 8), 0);
  EXPECT_EQ(receiver.messages.Pop().value_or(""), "AAAAAAAA");
  EXPECT_EQ(receiver.messages.Pop().value_or(""), "BBBBBBBB");
}

TEST(AsyncReceiverTest, CallsOnTimedOutWhenDeadlinePasses) {
  TestReceiver receiver(4);
  receiver.timeoutMs.store(20);
  ASSERT_EQ(receiver.Start(), 0);
  EXPECT_TRUE(zeltest::WaitUntil([&] { return receiver.timeouts.load() == 1; }));
}

// The thread under the scheduler and the stack's receiver: what one message or time-out
// throws is logged, and the thread goes on with the next.
TEST(AsyncReceiverTest, MessageOrTimeOutThatThrowsLeavesTheThreadServing) {
  SetLogLevel(2);
  platform::logring::Clear();
  TestReceiver receiver(4);
  receiver.failTimeout.store(true);
  receiver.timeoutMs.store(0);
  ASSERT_EQ(receiver.Start(), 0);
  EXPECT_TRUE(zeltest::WaitUntil([&] { return receiver.timeouts.load() == 1; }));
  char fail[] = "FAIL";
  char next[] = "next";
  ASSERT_EQ(receiver.Notify(fail, 4), 0);
  ASSERT_EQ(receiver.Notify(next, 4), 0);
  EXPECT_EQ(receiver.messages.Pop().value_or(""), "next");
  EXPECT_TRUE(platform::logring::Contains("Async message receiver: time-out failed: std::bad_alloc"));
  EXPECT_TRUE(platform::logring::Contains(
      "Async message receiver: message failed: basic_string::_M_create"));
}

TEST(AsyncReceiverTest, ReopenedPipeKeepsServing) {
  zeltest::SetTestLogLevel(4);
  platform::logring::Clear();
  TestReceiver receiver(4);
  ASSERT_EQ(receiver.OpenPipe(), 0);
  EXPECT_TRUE(platform::logring::Contains("Open command pipe again(mPipeR)"));
  EXPECT_TRUE(platform::logring::Contains("Open command pipe again(mPipeW)"));
  ASSERT_EQ(receiver.Start(), 0);
  char m[] = "ping";
  ASSERT_EQ(receiver.Notify(m, 4), 0);
  EXPECT_EQ(receiver.messages.Pop().value_or(""), "ping");
}

TEST(AsyncReceiverTest, NotifyOnClosedPipeFails) {
  platform::logring::Clear();
  zeltest::SetTestLogLevel(2);
  TestReceiver receiver(4);
  receiver.ClosePipe();
  char m[] = "ping";
  EXPECT_EQ(receiver.Notify(m, 4), -1);
  EXPECT_TRUE(platform::logring::Contains("FATAL: Notify() - command pipe is not open"));
  // The thread ends at once on a closed pipe.
  ASSERT_EQ(receiver.Start(), 0);
  EXPECT_TRUE(platform::logring::WaitForLine("FATAL: Async message receiver pipe is not open",
                                             std::chrono::seconds(5)));
}

// Out of descriptors the receiver gets its pipe but not its stop descriptor: stopping it
// still ends the thread.
TEST(AsyncReceiverTest, StopsWithoutItsStopDescriptor) {
  platform::logring::Clear();
  zeltest::SetTestLogLevel(2);
  {
    // The same path once with descriptors to spare: the sanitizer build checks an object's
    // type the first time with a pipe of its own, which the squeeze would refuse.
    TestReceiver warm(4);
    ASSERT_EQ(warm.Start(), 0);
  }
  std::unique_ptr<TestReceiver> receiver;
  {
    zeltest::DescriptorSqueeze squeeze(2);  // the pipe's two ends
    ASSERT_TRUE(squeeze.ok());
    receiver = std::make_unique<TestReceiver>(4);
  }
  ASSERT_GE(receiver->GetReadEnd(), 0);
  EXPECT_TRUE(platform::logring::Contains("Async message receiver has no stop descriptor"));
  ASSERT_EQ(receiver->Start(), 0);
  char m[] = "ping";
  ASSERT_EQ(receiver->Notify(m, 4), 0);
  EXPECT_EQ(receiver->messages.Pop().value_or(""), "ping");

  zeltest::Latch stopped(1);
  std::thread stopper([&] {
    receiver->StopThread();
    stopped.CountDown();
  });
  if (!stopped.Wait(std::chrono::milliseconds(5000))) {
    char wake[] = "wake";  // a message lets the waiting thread see the stop, so the test ends
    receiver->Notify(wake, 4);
    stopper.join();
    FAIL() << "the receiver's thread did not stop";
  }
  stopper.join();
}

}  // namespace
