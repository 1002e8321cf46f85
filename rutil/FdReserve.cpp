#include "rutil/FdReserve.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "rutil/FdSet.h"
#include "rutil/Log.h"
#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip {

namespace {

struct Reserve {
  std::mutex mutex;
  std::vector<int> fds;
};

// Never destroyed: sockets may still be opened while the process exits.
Reserve& reserve() {
  static Reserve& r = *new Reserve;
  return r;
}

}  // namespace

size_t FdReserve::fill(size_t count) {
  Reserve& r = reserve();
  std::lock_guard<std::mutex> g(r.mutex);
  while (r.fds.size() < count) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    if (!FdSet::valid(fd)) {
      // Nothing free below the limit now; a later fill may find room.
      ::close(fd);
      break;
    }
    r.fds.push_back(fd);
  }
  return r.fds.size();
}

int FdReserve::keepSelectable(int fd) {
  if (fd < 0 || FdSet::valid(fd)) return fd;
  const int flags = ::fcntl(fd, F_GETFD);
  int slot = -1;
  {
    Reserve& r = reserve();
    std::lock_guard<std::mutex> g(r.mutex);
    if (!r.fds.empty()) {
      slot = r.fds.back();
      r.fds.pop_back();
    }
  }
  // dup3 replaces the placeholder in one step: no other thread can take the number between.
  if (slot < 0 || ::dup3(fd, slot, (flags >= 0 && (flags & FD_CLOEXEC)) ? O_CLOEXEC : 0) < 0) {
    const int e = slot < 0 ? EMFILE : errno;
    if (slot >= 0) ::close(slot);
    ::close(fd);
    ErrLog(<< "Descriptor " << fd << " is beyond what select can watch (" << FD_SETSIZE
           << ") and no reserved one is left");
    errno = e;
    return -1;
  }
  ::close(fd);
  InfoLog(<< "Descriptor " << fd << " moved to reserved " << slot);
  return slot;
}

bool FdReserve::release() {
  int fd = -1;
  {
    Reserve& r = reserve();
    std::lock_guard<std::mutex> g(r.mutex);
    if (r.fds.empty()) return false;
    fd = r.fds.back();
    r.fds.pop_back();
  }
  ::close(fd);
  return true;
}

size_t FdReserve::held() {
  Reserve& r = reserve();
  std::lock_guard<std::mutex> g(r.mutex);
  return r.fds.size();
}

}  // namespace resip
