#pragma once
// Stand-in for the Android log: every line goes to a bounded in-memory ring (for tests)
// and to stderr when ZEL_IMS_LOG_STDERR=1. The ring holds at most kCapacity lines and
// kCapacityBytes bytes of tags and texts, the oldest lines going first; a line longer than
// the whole ring keeps its start.
#include <chrono>
#include <string>
#include <vector>

extern "C" {
enum android_LogPriority {
  ANDROID_LOG_UNKNOWN = 0,
  ANDROID_LOG_DEFAULT,
  ANDROID_LOG_VERBOSE,
  ANDROID_LOG_DEBUG,
  ANDROID_LOG_INFO,
  ANDROID_LOG_WARN,
  ANDROID_LOG_ERROR,
  ANDROID_LOG_FATAL,
  ANDROID_LOG_SILENT,
};
int __android_log_print(int prio, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
int __android_log_write(int prio, const char* tag, const char* text);
}

namespace platform {
namespace logring {

struct Line {
  int priority;
  std::string tag;
  std::string text;
};

constexpr size_t kCapacity = 20000;
// The stack logs whole SIP messages at its debug levels: a line may be megabytes.
constexpr size_t kCapacityBytes = 4 << 20;

std::vector<Line> Snapshot();
void Clear();
// Bytes of tags and texts in the ring now.
size_t Bytes();
// True once a line containing `needle` (and from `tag` when not empty) is in the ring.
bool WaitForLine(const std::string& needle, std::chrono::milliseconds timeout,
                 const std::string& tag = "");
bool Contains(const std::string& needle, const std::string& tag = "");

}  // namespace logring
}  // namespace platform
