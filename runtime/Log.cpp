#include "runtime/Log.h"

#include <atomic>
#include <cstring>
#include <stdexcept>

#include "runtime/SystemProperty.h"

int logLevel = 2;

namespace {
// Set once the host (or a test) chose a level: Init then leaves it.
std::atomic<bool> gLevelSet{false};
}  // namespace

void SetLogLevel(int level) {
  if (CurrentLogLevel() >= 1)
    __android_log_print(ANDROID_LOG_ERROR, ZEL_LOG_TAG, "%s: Log level is %d.", "SetLogLevel",
                        level);
  __atomic_store_n(&logLevel, level, __ATOMIC_RELAXED);
  gLevelSet.store(true, std::memory_order_relaxed);
}

void LoadLogLevel(bool keepSetLevel) {
  SystemProperty* props = SystemProperty::GetInstance();
  std::string debugLevel = props->ReadProperty("ro.debug_level", "0x494d");
  std::string silentLog = props->ReadProperty("dev.silentlog.on", "");
  bool silent = silentLog == "On";
  IMS_LOG(1, "%s: debug level is %s and silent log is %s.", "LoadLogLevel", debugLevel.c_str(),
          silentLog.c_str());
  IMS_LOG(1, "%s: silent log is %d.", "LoadLogLevel", silent ? 1 : 0);

  int level = CurrentLogLevel();
  if (keepSetLevel && gLevelSet.load(std::memory_order_relaxed)) {
    IMS_LOG(1, "%s: Log level %d set before is kept.", "LoadLogLevel", level);
  } else if (silent) {
    level = 4;
  } else if (debugLevel == "0x4f4c") {
    level = 1;
  } else if (debugLevel == "0x494d") {
    level = 3;
  } else if (debugLevel == "0x4948") {
    level = 4;
  }
  __atomic_store_n(&logLevel, level, __ATOMIC_RELAXED);
  if (level >= 2) IMS_LOG(2, "%s: Log level is %d.", "LoadLogLevel", level);

  try {
    StartStackLog();
  } catch (const std::range_error&) {
    IMS_LOG(1, "%s: Failed to initialize resip log ", "LoadLogLevel");
  }
}

namespace {
std::atomic<bool> gShipBuild{true};
}

bool IsShipBuild() { return gShipBuild.load(std::memory_order_relaxed); }

void SetShipBuildForTest(bool ship) { gShipBuild.store(ship, std::memory_order_relaxed); }

std::string methodName(const std::string& pretty) {
  size_t colons = pretty.find("::");
  std::string prefix = colons == std::string::npos ? pretty : pretty.substr(0, colons);
  size_t blank = prefix.rfind(' ');
  size_t start = blank == std::string::npos ? 0 : blank + 1;
  size_t end = pretty.rfind('(');
  if (end == std::string::npos) end = pretty.size();
  if (end < start) return pretty.substr(start) + "()";
  return pretty.substr(start, end - start) + "()";
}

std::string ImsLogChecker(const std::string&) { return "xxxxx"; }
