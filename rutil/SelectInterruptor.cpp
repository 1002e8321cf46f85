#include "rutil/SelectInterruptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "rutil/FdReserve.h"

namespace resip {

SelectInterruptor::SelectInterruptor() {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("SelectInterruptor pipe: ") + std::strerror(errno));
  }
  // The read end is watched by a loop; the write end never is.
  mReadFd = FdReserve::keepSelectable(fds[0]);
  mWriteFd = fds[1];
  if (mReadFd < 0) {
    const int e = errno;
    ::close(mWriteFd);
    throw std::runtime_error(std::string("SelectInterruptor pipe: ") + std::strerror(e));
  }
}

SelectInterruptor::~SelectInterruptor() {
  ::close(mReadFd);
  ::close(mWriteFd);
}

void SelectInterruptor::handleProcessNotification() {
  const char wake = 1;
  ssize_t n;
  do {
    n = ::write(mWriteFd, &wake, 1);
  } while (n < 0 && errno == EINTR);
  // EAGAIN: the pipe is full, so the loop will wake anyway.
}

void SelectInterruptor::process(FdSet& fdset) {
  if (fdset.readyToRead(mReadFd)) drain();
}

void SelectInterruptor::processPollEvent(FdPollEventMask mask) {
  if (mask & FPEM_Read) drain();
}

void SelectInterruptor::drain() {
  char buf[256];
  for (;;) {
    ssize_t n = ::read(mReadFd, buf, sizeof(buf));
    // Less than asked for: the pipe is empty now, and reading again would only say so.
    if (n == static_cast<ssize_t>(sizeof(buf))) continue;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
}

}  // namespace resip
