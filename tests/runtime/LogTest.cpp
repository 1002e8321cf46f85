#include <gtest/gtest.h>
#include <time.h>

#include <string>

#include "platform/android/log.h"
#include "platform/android/properties.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "runtime/ElapsedRealTime.h"
#include "runtime/Log.h"
#include "runtime/SystemProperty.h"
#include "rutil/Log.h"
#include "tests/support/LogLevel.h"
#include "tests/support/TempDir.h"

namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::properties::ClearAll();
    platform::logring::Clear();
    zeltest::SetTestLogLevel(2);
  }
  void TearDown() override { platform::properties::ClearAll(); }
};

TEST_F(LogTest, LinesCarryTagAndErrorPriorityAndAreGatedByLevel) {
  IMS_LOG(2, "plain %d", 7);
  IMS_LOG(4, "too detailed");
  auto lines = platform::logring::Snapshot();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].tag, "[ZAB7.1]");
  EXPECT_EQ(lines[0].priority, ANDROID_LOG_ERROR);
  EXPECT_EQ(lines[0].text, "plain 7");
}

struct LevelCase {
  const char* debugLevel;  // nullptr: unset
  const char* silentLog;   // nullptr: unset
  int before;
  int after;
  bool levelLine;
};

TEST_F(LogTest, LoadLogLevelFollowsProperties) {
  const LevelCase cases[] = {
      {nullptr, nullptr, 2, 3, true},       // default "0x494d"
      {"0x4f4c", nullptr, 2, 1, false},     // failures only: no "Log level is" line
      {"0x494d", nullptr, 1, 3, true},
      {"0x4948", nullptr, 2, 4, true},
      {"0x4f4c", "On", 2, 4, true},         // silent log wins
      {"0x494d", "On", 1, 4, true},
      {"0x4f4c", "on", 2, 1, false},        // only "On" counts
      {"bogus", nullptr, 2, 2, true},       // unknown value keeps the level
      {"bogus", nullptr, 1, 1, false},
      {"", nullptr, 4, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.debugLevel ? c.debugLevel : "(unset)") + " / " +
                 (c.silentLog ? c.silentLog : "(unset)") + " from " +
                 std::to_string(c.before));
    platform::properties::ClearAll();
    platform::logring::Clear();
    if (c.debugLevel) platform::properties::Set("ro.debug_level", c.debugLevel);
    if (c.silentLog) platform::properties::Set("dev.silentlog.on", c.silentLog);
    zeltest::SetTestLogLevel(c.before);
    LoadLogLevel();
    EXPECT_EQ(CurrentLogLevel(), c.after);
    std::string debug = c.debugLevel ? c.debugLevel : "0x494d";
    std::string silent = c.silentLog ? c.silentLog : "";
    EXPECT_TRUE(platform::logring::Contains("LoadLogLevel: debug level is " + debug +
                                            " and silent log is " + silent + "."));
    EXPECT_TRUE(platform::logring::Contains(
        std::string("LoadLogLevel: silent log is ") + (silent == "On" ? "1" : "0") + "."));
    EXPECT_EQ(platform::logring::Contains("LoadLogLevel: Log level is " +
                                          std::to_string(c.after) + "."),
              c.levelLine);
  }
}

TEST_F(LogTest, LoadLogLevelStartsTheStackLogOnTheAndroidSink) {
  LoadLogLevel();
  EXPECT_EQ(resip::Log::type(), resip::Log::OnlyExternal);
  EXPECT_EQ(resip::Log::level(), resip::Log::Info);
  EXPECT_EQ(resip::Log::appName(), resip::Data("ZelIms"));
  platform::logring::Clear();
  resip::Log::emit(resip::Log::Info, resip::Subsystem::APP, __FILE__, __LINE__,
                   resip::Data("stack line"));
  EXPECT_TRUE(platform::logring::Contains("stack line"));
  LoadLogLevel();  // reloading replaces the sink
  EXPECT_FALSE(platform::logring::Contains("Failed to initialize resip log"));
}

TEST_F(LogTest, SetLogLevelLogsWhenCurrentLevelAllowsAndStoresUnchecked) {
  SetLogLevel(9);
  EXPECT_EQ(CurrentLogLevel(), 9);
  EXPECT_TRUE(platform::logring::Contains("SetLogLevel: Log level is 9."));
  zeltest::SetTestLogLevel(0);
  platform::logring::Clear();
  SetLogLevel(-3);
  EXPECT_EQ(CurrentLogLevel(), -3);
  EXPECT_FALSE(platform::logring::Contains("Log level is"));
}

TEST(MethodNameTest, CutsPrettyFunctionNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"int ReqRouter::DoRouteReq(Request *)", "ReqRouter::DoRouteReq()"},
      {"void LoadLogLevel()", "LoadLogLevel()"},
      {"virtual bool AlarmManager::HandleEvent(EventMessage &)", "AlarmManager::HandleEvent()"},
      {"static int A::B::C(int)", "A::B::C()"},
      {"Handler::Handler()", "Handler::Handler()"},
      {"Plain", "Plain()"},
      {"", "()"},
      // The last blank lies inside the parameters: the text from it to the end is taken.
      {"int f(int a)", "a)()"},
      // A qualified return type holds the first "::": the cut starts at the beginning.
      {"std::string Probe::Name()", "std::string Probe::Name()"},
  };
  for (const auto& c : cases) EXPECT_EQ(methodName(c.first), c.second) << c.first;
}

struct Probe {
  int Name(std::string* out) {
    *out = METHOD_NAME;
    return 0;
  }
  virtual ~Probe() = default;
  virtual bool HandleEvent(int) { return false; }
};

TEST(MethodNameTest, MacroNamesTheEnclosingMethod) {
  Probe p;
  std::string name;
  p.Name(&name);
  EXPECT_EQ(name, "{anonymous}::Probe::Name()");
}

TEST(ImsLogCheckerTest, MasksEverything) {
  EXPECT_EQ(ImsLogChecker("tel:+15551234567"), "xxxxx");
  EXPECT_EQ(ImsLogChecker(""), "xxxxx");
  EXPECT_TRUE(IsShipBuild());
}

TEST_F(LogTest, SystemPropertyReadsAndWrites) {
  SystemProperty* sp = SystemProperty::GetInstance();
  EXPECT_EQ(sp, SystemProperty::GetInstance());
  EXPECT_EQ(sp->ReadPropertyInt("persist.test.int", 5), 5);
  platform::properties::Set("persist.test.int", "abc");
  EXPECT_EQ(sp->ReadPropertyInt("persist.test.int", 5), 0);
  platform::properties::Set("persist.test.int", "-42");
  EXPECT_EQ(sp->ReadPropertyInt("persist.test.int", 5), -42);

  EXPECT_EQ(sp->ReadProperty("persist.test.str", "dflt"), "dflt");
  sp->WritePropertyInt("persist.test.w", 17);
  EXPECT_EQ(sp->WriteProperty("persist.test.s", "v"), 0);
  auto journal = platform::properties::Journal();
  ASSERT_GE(journal.size(), 2u);
  EXPECT_EQ(journal[journal.size() - 2], std::make_pair(std::string("persist.test.w"),
                                                        std::string("17")));
  EXPECT_EQ(sp->ReadProperty("persist.test.s", ""), "v");

  // 91 characters at most, into a caller buffer of 92.
  platform::properties::Set("persist.test.long", std::string(200, 'x'));
  char buffer[PROPERTY_VALUE_MAX];
  EXPECT_EQ(sp->ReadProperty("persist.test.long", buffer, ""), 91);
  EXPECT_EQ(std::string(buffer), std::string(91, 'x'));
}

long long BootTimeMs() {
  struct timespec ts;
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

TEST(ElapsedRealTimeTest, CountsFromBootWithoutAlarmDeviceAndNeverGoesBack) {
  // A regular file where the alarm device would be: its ioctl fails and boot time is used.
  zeltest::TempDir dir;
  dir.Write("dev/alarm", "");
  platform::paths::SetRoot(dir.path());

  long long before = BootTimeMs();
  long long t1 = ElapsedRealTime();
  long long after = BootTimeMs();
  EXPECT_GE(t1, before);
  EXPECT_LE(t1, after);
  long long prev = t1;
  for (int i = 0; i < 1000; ++i) {
    long long t = ElapsedRealTime();
    EXPECT_GE(t, prev);
    prev = t;
  }
  EXPECT_FALSE(platform::logring::Contains("monotonic="));
  platform::paths::SetRoot("");
}

TEST(ElapsedRealTimeTest, IncludesTestOffset) {
  long long base = ElapsedRealTime();
  platform::clock::SetTestOffsetMs(60000);
  long long later = ElapsedRealTime();
  platform::clock::SetTestOffsetMs(0);
  EXPECT_GE(later - base, 60000);
  EXPECT_LT(later - base, 70000);
}

}  // namespace
