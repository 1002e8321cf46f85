/*
 * Runs a thread that reads fixed-size messages from a pipe and turns them into virtual calls.
 * Notify writes on any thread; the loop in Run polls the pipe, first reports a due time-out, then
 * reads, and calls OnReceive once a message is complete. The time-out is asked for afresh in each
 * round, so a callback can change it. A pipe that breaks is replaced and reading goes on. Start
 * must follow construction, and after StopThread it fails.
 */
#include "runtime/AsyncReceiver.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <exception>
#include <vector>

#include "runtime/ElapsedRealTime.h"
#include "runtime/Log.h"

namespace {

// The receiver's thread body: waits on the pipe (and a stop descriptor) with the receiver's
// time-out and hands complete messages to it.
class AsyncReceiverRunnable : public Runnable {
 public:
  // Without its stop descriptor (none left in the process) the thread looks for a stop
  // request this often; otherwise only a message could wake it to see one.
  static constexpr int kStopCheckMs = 100;

  // A size of zero or less still gives a buffer of one byte.
  AsyncReceiverRunnable(AsyncReceiver* receiver, int messageSize)
      : mBuffer(messageSize > 0 ? messageSize : 1), mReceiver(receiver),
        mStopFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (mStopFd < 0)
      IMS_LOG(1, "Async message receiver has no stop descriptor: %s; checking every %d ms",
              strerror(errno), kStopCheckMs);
  }
  ~AsyncReceiverRunnable() override {
    if (mStopFd >= 0) close(mStopFd);
  }

  // The flag is set before the write, so the woken thread finds it. The stop descriptor is not
  // read afterwards, so it stays readable and a later poll returns at once too.
  void RequestStop() override {
    mStop.store(true);
    if (mStopFd >= 0) {
      uint64_t one = 1;
      ssize_t n = write(mStopFd, &one, sizeof(one));
      (void)n;
    }
  }

  void Run() override;

 private:
  // One message or time-out is one unit of the receiver's work: what it throws is logged
  // and the thread reads on.
  template <typename Work>
  static void Guarded(const char* what, Work work) {
    try {
      work();
    } catch (const std::exception& e) {
      IMS_LOG(1, "Async message receiver: %s failed: %s", what, e.what());
    }
  }

  std::vector<char> mBuffer;
  AsyncReceiver* mReceiver;
  int mStopFd;
  std::atomic<bool> mStop{false};
};

// The variable remaining counts the bytes the current message still lacks. With a size of 4, a
// read of 3 bytes leaves 1, the next read goes to offset 3, and its single byte completes the
// message and sets remaining back to 4.
void AsyncReceiverRunnable::Run() {
  if (mReceiver->GetReadEnd() == -1) {
    IMS_LOG(1, "FATAL: Async message receiver pipe is not open");
    return;
  }
  const int size = mReceiver->GetMessageSize();
  int remaining = size;
  while (!mStop.load()) {
    long long ms = 0;
    int timeout = -1;
    if (mReceiver->GetTimeout(&ms) != -1) {
      if (ms < 0) ms = 0;
      // An absolute time lets the loop tell, whatever ended the poll, whether the time-out is
      // really due. A poll cut short by the INT_MAX or stop-check limit is therefore not taken for
      // one.
      mReceiver->SetDeadline(ElapsedRealTime() + ms);
      timeout = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    } else {
      mReceiver->SetDeadline(-1);
    }

    if (mStopFd < 0 && (timeout < 0 || timeout > kStopCheckMs)) timeout = kStopCheckMs;

    int readEnd = mReceiver->GetReadEnd();
    struct pollfd fds[2];
    fds[0].fd = readEnd;
    fds[0].events = POLLIN;
    fds[0].revents = 0;
    fds[1].fd = mStopFd;
    fds[1].events = POLLIN;
    fds[1].revents = 0;
    int rc = poll(fds, 2, timeout);
    // A stop request goes before a message or time-out that the same poll found.
    if (mStop.load()) break;
    if (rc < 0) continue;

    long long deadline = mReceiver->GetDeadline();
    if (deadline >= 0 && ElapsedRealTime() >= deadline)
      Guarded("time-out", [this] { mReceiver->OnTimedOut(); });

    // The result of poll also counts the stop descriptor, so the pipe's own revents decides
    // whether there is something to read. A negative descriptor is skipped by poll.
    if (rc == 0 || readEnd < 0 || fds[0].revents == 0) continue;

    ssize_t n = -1;
    // An invalid descriptor is not read; n stays -1 and the last branch opens a new pipe.
    if (!(fds[0].revents & POLLNVAL)) n = read(readEnd, mBuffer.data() + (size - remaining),
                                              static_cast<size_t>(remaining));
    if (n > 0 && n < remaining) {
      remaining -= static_cast<int>(n);
    } else if (n == remaining) {
      remaining = size;
      Guarded("message", [this, size] { mReceiver->OnReceive(mBuffer.data(), size); });
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN) && !(fds[0].revents & POLLNVAL)) {
      continue;
    } else {
      // End of file or a broken descriptor: carry on over a fresh pipe.
      mReceiver->OpenPipe();
      // The part of a message read so far is given up, because its rest was lost with the old
      // pipe.
      remaining = size;
    }
  }
}

}  // namespace

AsyncReceiver::AsyncReceiver(int messageSize, bool wakeUpOnly)
    : mReadEnd(-1), mWriteEnd(-1), mThread(nullptr), mMessageSize(messageSize), mDeadline(-1),
      mWakeUpOnly(wakeUpOnly) {
  OpenPipe();
  // The thread is only created here. It must run after the derived constructor is done, since it
  // calls the derived overrides; that is why Start is a separate step.
  mThread = new Thread(new AsyncReceiverRunnable(this, messageSize), true);
}

AsyncReceiver::~AsyncReceiver() {
  StopThread();
  ClosePipe();
}

// May be called repeatedly: a derived destructor calls it first, and the base destructor then
// deletes a null pointer, which does nothing.
void AsyncReceiver::StopThread() {
  delete mThread;  // stops and joins a started thread
  mThread = nullptr;
}

void AsyncReceiver::OnTimedOut() {}

int AsyncReceiver::GetTimeout(long long*) { return -1; }

int AsyncReceiver::Start() {
  if (!mThread) return -1;
  return mThread->Start();
}

int AsyncReceiver::GetReadEnd() { return mReadEnd.load(); }

int AsyncReceiver::Notify(char* buffer, int length) {
  std::lock_guard<std::mutex> g(mPipeLock);
  if (mWriteEnd == -1) {
    IMS_LOG(1, "FATAL: %s() - command pipe is not open", "Notify");
    return -1;
  }
  if (length < 0 || (length > 0 && !buffer)) return -1;
  ssize_t n;
  // A write interrupted by a signal before it transferred anything is simply repeated.
  do {
    n = write(mWriteEnd, buffer, static_cast<size_t>(length));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (mWakeUpOnly && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    IMS_LOG(1, "FATAL: %s() - %s", "Notify", strerror(errno));
    return -1;
  }
  return 0;
}

void AsyncReceiver::CloseEnds() {
  if (mReadEnd != -1) close(mReadEnd);
  if (mWriteEnd != -1) close(mWriteEnd);
  mReadEnd = -1;
  mWriteEnd = -1;
}

int AsyncReceiver::OpenPipe() {
  std::lock_guard<std::mutex> g(mPipeLock);
  if (mReadEnd != -1) {
    IMS_LOG(4, "Open command pipe again(mPipeR)");
    close(mReadEnd);
  }
  if (mWriteEnd != -1) {
    IMS_LOG(4, "Open command pipe again(mPipeW)");
    close(mWriteEnd);
  }
  mReadEnd = -1;
  mWriteEnd = -1;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    IMS_LOG(1, "Command pipe create fail");
    return -1;
  }
  // The reader polls first; the writer must never block the poster when only wake-ups travel.
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  if (mWakeUpOnly) fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  mReadEnd = fds[0];
  mWriteEnd = fds[1];
  IMS_LOG(4, "Open command pipe=%d", fds[0]);
  return 0;
}

int AsyncReceiver::ClosePipe() {
  std::lock_guard<std::mutex> g(mPipeLock);
  CloseEnds();
  return -1;
}

void AsyncReceiver::ProcessTimeout() {
  long long deadline = GetDeadline();
  // A negative deadline means that no time-out is set; other values are times on the
  // ElapsedRealTime clock.
  if (deadline >= 0 && ElapsedRealTime() >= deadline) OnTimedOut();
}
