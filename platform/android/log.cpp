#include "platform/android/log.h"

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

struct Ring {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<platform::logring::Line> lines;
  // Bytes of the tags and texts in lines.
  size_t bytes = 0;
  bool toStderr = false;
  Ring() {
    const char* e = std::getenv("ZEL_IMS_LOG_STDERR");
    toStderr = e && std::strcmp(e, "1") == 0;
  }
};

// Never destroyed: threads and static destructors may still log while the process exits.
Ring& ring() {
  static Ring* r = new Ring;
  return *r;
}

bool matches(const platform::logring::Line& l, const std::string& needle, const std::string& tag) {
  return (tag.empty() || l.tag == tag) && l.text.find(needle) != std::string::npos;
}

size_t sizeOf(const platform::logring::Line& l) { return l.tag.size() + l.text.size(); }

}  // namespace

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
  using platform::logring::kCapacityBytes;
  Ring& r = ring();
  if (tag == nullptr) tag = "";
  if (text == nullptr) text = "";
  if (r.toStderr) std::fprintf(stderr, "%d/%s: %s\n", prio, tag, text);
  std::string t(tag, std::min(std::strlen(tag), kCapacityBytes));
  // Only the start of a line the ring could not hold is copied.
  std::string s(text, strnlen(text, kCapacityBytes - t.size()));
  {
    std::lock_guard<std::mutex> g(r.mutex);
    const size_t size = t.size() + s.size();
    while (!r.lines.empty() &&
           (r.lines.size() >= platform::logring::kCapacity || r.bytes + size > kCapacityBytes)) {
      r.bytes -= sizeOf(r.lines.front());
      r.lines.pop_front();
    }
    r.lines.push_back({prio, std::move(t), std::move(s)});
    r.bytes += size;
  }
  r.changed.notify_all();
  return 1;
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  if (fmt == nullptr) return __android_log_write(prio, tag, "");
  char buf[4096];  // the device's log truncates long lines too
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  return __android_log_write(prio, tag, buf);
}

namespace platform {
namespace logring {

std::vector<Line> Snapshot() {
  Ring& r = ring();
  std::lock_guard<std::mutex> g(r.mutex);
  return {r.lines.begin(), r.lines.end()};
}

void Clear() {
  Ring& r = ring();
  std::lock_guard<std::mutex> g(r.mutex);
  r.lines.clear();
  r.bytes = 0;
}

size_t Bytes() {
  Ring& r = ring();
  std::lock_guard<std::mutex> g(r.mutex);
  return r.bytes;
}

bool Contains(const std::string& needle, const std::string& tag) {
  Ring& r = ring();
  std::lock_guard<std::mutex> g(r.mutex);
  for (const auto& l : r.lines)
    if (matches(l, needle, tag)) return true;
  return false;
}

bool WaitForLine(const std::string& needle, std::chrono::milliseconds timeout,
                 const std::string& tag) {
  Ring& r = ring();
  std::unique_lock<std::mutex> g(r.mutex);
  return r.changed.wait_for(g, timeout, [&] {
    for (const auto& l : r.lines)
      if (matches(l, needle, tag)) return true;
    return false;
  });
}

}  // namespace logring
}  // namespace platform
