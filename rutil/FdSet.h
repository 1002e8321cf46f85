#pragma once
// Descriptor sets for select(): read, write and exception sets, the highest descriptor
// plus one, and the count select returned. Descriptors outside 0..FD_SETSIZE-1 cannot be
// held by an fd_set and are refused (logged) rather than written past the set.
#include <sys/select.h>
#include <sys/time.h>

namespace resip {

class FdSet {
 public:
  FdSet() { reset(); }

  void reset();
  // Each returns false (and leaves the sets alone) for a descriptor select cannot hold.
  bool setRead(int fd);
  bool setWrite(int fd);
  bool setExcept(int fd);
  // Removes the descriptor from all three sets.
  void clear(int fd);

  bool readyToRead(int fd) const { return valid(fd) && FD_ISSET(fd, &read); }
  bool readyToWrite(int fd) const { return valid(fd) && FD_ISSET(fd, &write); }
  bool hasException(int fd) const { return valid(fd) && FD_ISSET(fd, &except); }

  // select over the sets; the result is also stored in numReady.
  int select(struct timeval& tv);
  // The timeout as ms / 1000 seconds and (ms % 1000) * 1000 microseconds.
  int selectMilliSeconds(unsigned long ms);

  static bool valid(int fd) { return fd >= 0 && fd < FD_SETSIZE; }

  fd_set read;
  fd_set write;
  fd_set except;
  int size;      // highest descriptor + 1
  int numReady;  // what the last select returned
};

// Something a select loop serves: it adds its descriptors, says when it next needs to
// run, and processes what became ready.
class FdSetIOObserver {
 public:
  virtual ~FdSetIOObserver() = default;
  virtual void buildFdSet(FdSet& fdset) = 0;
  virtual unsigned int getTimeTillNextProcessMS() = 0;
  virtual void process(FdSet& fdset) = 0;
};

}  // namespace resip
