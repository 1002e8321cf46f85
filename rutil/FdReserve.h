#pragma once
// Descriptors a select loop can watch are the numbers below FD_SETSIZE. The kernel hands out
// the lowest free number, so a socket numbered at or above the limit means every number below
// it is taken, and moving it down (F_DUPFD) finds nothing free either: only numbers held back
// beforehand can take its place. The reserve holds a few such numbers, placeholders open on
// /dev/null, for the sockets a loop must be able to open whatever else the process holds.
// Process-wide and safe from any thread.
#include <cstddef>

namespace resip {

class FdReserve {
 public:
  // What the stack keeps: its transports' sockets and a connection to its proxy, made again.
  static constexpr size_t DefaultCount = 8;

  // Takes placeholders until `count` are held, as far as free numbers below the limit allow.
  // Returns how many are held.
  static size_t fill(size_t count = DefaultCount);
  // fd itself when a loop can watch it; otherwise the same open file moved onto a placeholder
  // (fd is closed, its close-on-exec flag kept). -1 with errno EMFILE, fd closed, when no
  // placeholder is left.
  static int keepSelectable(int fd);
  // Gives up one placeholder, so that the next descriptor the process opens can have its
  // number (after EMFILE). False when none is held.
  static bool release();
  static size_t held();
};

}  // namespace resip
