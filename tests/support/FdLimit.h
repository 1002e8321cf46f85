#pragma once
// This process's descriptors for tests of what the library does near their limits: the
// count in /proc/self/fd, a soft limit set for a scope and restored after it, descriptors
// held so that the next ones opened get high numbers, and the process's CPU time.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <vector>

namespace zeltest {

// Open descriptors (the directory's own one not counted).
inline int OpenDescriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') ++n;
    }
    ::closedir(d);
    --n;
  }
  return n;
}

// The highest open descriptor, -1 when none.
inline int HighestDescriptor() {
  int high = -1;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    const int dirFd = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const int fd = std::atoi(e->d_name);
      if (fd != dirFd && fd > high) high = fd;
    }
    ::closedir(d);
  }
  return high;
}

// CPU seconds of every thread of this process so far.
inline double ProcessCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The lowest descriptor number free now.
inline int LowestFree() {
  const int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
  if (fd >= 0) ::close(fd);
  return fd;
}

// The soft descriptor limit for the life of the object; the previous one comes back after.
class ScopedFdLimit {
 public:
  // Only saves the limit: Set changes it.
  ScopedFdLimit() { mSavedOk = ::getrlimit(RLIMIT_NOFILE, &mSaved) == 0; }
  explicit ScopedFdLimit(rlim_t soft) : ScopedFdLimit() { Set(soft); }
  ~ScopedFdLimit() { Restore(); }
  ScopedFdLimit(const ScopedFdLimit&) = delete;
  ScopedFdLimit& operator=(const ScopedFdLimit&) = delete;
  // The soft limit from now on, the hard one as saved; false when the hard one is lower or
  // the change is refused.
  bool Set(rlim_t soft) {
    mOk = false;
    if (!mSavedOk || soft > mSaved.rlim_max) return false;
    rlimit changed = mSaved;
    changed.rlim_cur = soft;
    mOk = ::setrlimit(RLIMIT_NOFILE, &changed) == 0;
    return mOk;
  }
  // The last Set took.
  bool ok() const { return mOk; }
  void Restore() {
    if (mSavedOk) ::setrlimit(RLIMIT_NOFILE, &mSaved);
    mSavedOk = false;
    mOk = false;
  }
  static rlim_t Hard() {
    rlimit r{};
    ::getrlimit(RLIMIT_NOFILE, &r);
    return r.rlim_max;
  }
  static rlim_t Soft() {
    rlimit r{};
    ::getrlimit(RLIMIT_NOFILE, &r);
    return r.rlim_cur;
  }

 private:
  rlimit mSaved{};
  bool mSavedOk = false;
  bool mOk = false;
};

// Descriptors (of /dev/null) held until Release or destruction.
class HeldDescriptors {
 public:
  HeldDescriptors() = default;
  ~HeldDescriptors() { Release(); }
  HeldDescriptors(const HeldDescriptors&) = delete;
  HeldDescriptors& operator=(const HeldDescriptors&) = delete;

  // Takes every free number below `number`, so that the next one opened is at least
  // `number`; false when the limit stops it first.
  bool FillBelow(int number) {
    for (;;) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) return false;
      if (fd >= number) {
        ::close(fd);
        return true;
      }
      mFds.push_back(fd);
    }
  }
  void Release() {
    for (int fd : mFds) ::close(fd);
    mFds.clear();
  }
  size_t size() const { return mFds.size(); }

 private:
  std::vector<int> mFds;
};

// Lets this process open exactly `spare` more descriptors: every free number below the
// highest open one is taken, and the soft limit set just above the spare ones.
class DescriptorSqueeze {
 public:
  explicit DescriptorSqueeze(int spare) : mLimit(Squeeze(spare)) {}
  bool ok() const { return mLimit.ok(); }
  // Gives the descriptors back first, so what the library retries finds them.
  void Release() {
    mLimit.Restore();
    mHeld.Release();
  }
  ~DescriptorSqueeze() { Release(); }

 private:
  rlim_t Squeeze(int spare) {
    const int top = HighestDescriptor() + 1;
    mHeld.FillBelow(top);
    return static_cast<rlim_t>(top + spare);
  }

  HeldDescriptors mHeld;
  ScopedFdLimit mLimit;
};

}  // namespace zeltest
