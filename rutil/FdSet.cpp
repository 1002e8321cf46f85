/*
 * Fills the three sets for select and runs it. The setters raise size, which select takes as its
 * bound, and a successful call overwrites the sets with what is ready, so a loop resets and adds
 * its descriptors again before the next call.
 */
#include "rutil/FdSet.h"

#include "rutil/Log.h"
#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip {

namespace {
bool refuse(int fd) {
  ErrLog(<< "Descriptor " << fd << " cannot be used with select (limit " << FD_SETSIZE << ")");
  return false;
}
}  // namespace

void FdSet::reset() {
  FD_ZERO(&read);
  FD_ZERO(&write);
  FD_ZERO(&except);
  size = 0;
  numReady = 0;
}

bool FdSet::setRead(int fd) {
  if (!valid(fd)) return refuse(fd);
  FD_SET(fd, &read);
  if (fd + 1 > size) size = fd + 1;
  return true;
}

bool FdSet::setWrite(int fd) {
  if (!valid(fd)) return refuse(fd);
  FD_SET(fd, &write);
  if (fd + 1 > size) size = fd + 1;
  return true;
}

bool FdSet::setExcept(int fd) {
  if (!valid(fd)) return refuse(fd);
  FD_SET(fd, &except);
  if (fd + 1 > size) size = fd + 1;
  return true;
}

void FdSet::clear(int fd) {
  // size is not lowered below: a bound that is too high is still valid for select.
  if (!valid(fd)) return;
  FD_CLR(fd, &read);
  FD_CLR(fd, &write);
  FD_CLR(fd, &except);
}

int FdSet::select(struct timeval& tv) {
  numReady = ::select(size, &read, &write, &except, &tv);
  return numReady;
}

int FdSet::selectMilliSeconds(unsigned long ms) {
  struct timeval tv;
  // 1500 ms becomes 1 s and 500000 us, keeping tv_usec below one million.
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return select(tv);
}

}  // namespace resip
