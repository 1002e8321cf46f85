/*
 * Drives the process-wide logger through its static interface and checks what reaches a sink:
 * names, level filtering, rejected settings, the platform log and two threads at once. Level, type
 * and sink outlive a test, so a test that depends on them sets its own through Log::initialize. A
 * capture object lives on the test's stack and is passed as a raw pointer, hence the second
 * initialize call without a sink before such a test returns.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/android/log.h"
#include "rutil/AndroidLogger.h"
#include "rutil/CaptureLogger.h"
#include "rutil/Logger.h"

// The log macros tag their lines with this subsystem, which is why the tests below expect
// RESIP:TRANSPORT.
#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

using resip::CaptureLogger;
using resip::Log;
using resip::Subsystem;

namespace {

// Logs while the test binary's statics are still being built.
struct LogsAtStartup {
  // Runs before main, ahead of the Log::initialize calls in the tests, so the logger has to cope
  // with a line before it is configured. Nothing is asserted: a crash here would keep the whole
  // binary from starting.
  LogsAtStartup() { ErrLog(<< "logged during static initialisation"); }
} logsAtStartup;

TEST(Log, SubsystemPrintedNames) {
  const struct {
    const Subsystem& s;
    const char* name;
  } cases[] = {{Subsystem::APP, "RESIP:APP"},
               {Subsystem::CONTENTS, "RESIP:CONTENTS"},
               {Subsystem::DNS, "RESIP:DNS"},
               {Subsystem::DUM, "RESIP:DUM"},
               {Subsystem::PRESENCE, "RESIP:PRESENCE"},
               {Subsystem::SDP, "RESIP:SDP"},
               {Subsystem::SIP, "RESIP"},
               {Subsystem::TEST, "RESIP:TEST"},
               {Subsystem::TRANSACTION, "RESIP:TRANSACTION"},
               {Subsystem::TRANSPORT, "RESIP:TRANSPORT"},
               {Subsystem::STATS, "RESIP:STATS"},
               {Subsystem::REPRO, "REPRO:APP"},
               {Subsystem::NONE, "UNDEFINED"},
               {Subsystem::IMS, "IMS"}};
  for (const auto& c : cases) EXPECT_STREQ(c.s.name(), c.name);
  // These are the syslog severities, where a smaller number is more severe. There is no level 5,
  // and the range test below relies on that gap.
  EXPECT_EQ(static_cast<int>(Log::Crit), 2);
  EXPECT_EQ(static_cast<int>(Log::Err), 3);
  EXPECT_EQ(static_cast<int>(Log::Warning), 4);
  EXPECT_EQ(static_cast<int>(Log::Info), 6);
  EXPECT_EQ(static_cast<int>(Log::Debug), 7);
}

TEST(Log, CaptureRecordsLinesAtOrAboveTheLevel) {
  CaptureLogger capture;
  Log::initialize(Log::OnlyExternal, Log::Info, "ZelIms", nullptr, &capture);
  const int port = 5060;
  InfoLog(<< "TX Fifo non-empty " << port);
  // Debug is 7 and the limit is Info, 6, so this line is dropped and two entries remain.
  DebugLog(<< "too verbose");
  WarningLog(<< "warned");
  const auto entries = capture.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].level, Log::Info);
  EXPECT_EQ(entries[0].subsystem, "RESIP:TRANSPORT");
  EXPECT_EQ(entries[0].message, "TX Fifo non-empty 5060");
  EXPECT_TRUE(entries[0].file.postfix("LogTest.cpp"));
  EXPECT_TRUE(capture.contains(Log::Warning, "warned"));
  EXPECT_FALSE(capture.contains("too verbose"));
  Log::initialize(Log::OnlyExternal, Log::Info, "ZelIms");  // detach before capture goes
}

TEST(Log, LevelQueriesPerSubsystem) {
  Log::initialize(Log::OnlyExternal, Log::Info, "ZelIms");
  EXPECT_TRUE(Log::isLogging(Log::Info, Subsystem::SIP));
  EXPECT_FALSE(Log::isLogging(Log::Debug, Subsystem::SIP));
  EXPECT_FALSE(Log::isLogging(Log::None, Subsystem::SIP));
  // A level set for one subsystem leaves the others on the general one: DNS now passes Debug while
  // SIP still refuses it.
  Log::setLevel(Log::Debug, Subsystem::DNS);
  EXPECT_TRUE(Log::isLogging(Log::Debug, Subsystem::DNS));
  EXPECT_FALSE(Log::isLogging(Log::Debug, Subsystem::SIP));
  EXPECT_EQ(Log::level(Subsystem::DNS), Log::Debug);
  Log::setLevel(Log::Err);
  EXPECT_EQ(Log::level(), Log::Err);
  EXPECT_FALSE(Log::isLogging(Log::Info, Subsystem::SIP));
  Log::setLevel(Log::None);
  EXPECT_FALSE(Log::isLogging(Log::Crit, Subsystem::SIP));
}

TEST(Log, InitializeRejectsOutOfRangeTypeAndLevel) {
  EXPECT_THROW(Log::initialize(5, Log::Info, "ZelIms"), std::range_error);
  EXPECT_THROW(Log::initialize(Log::OnlyExternal, 9, "ZelIms"), std::range_error);
  // 5 lies between Warning and Info but names no level, so a plain check against the lowest and
  // highest values would not be enough.
  EXPECT_THROW(Log::initialize(Log::OnlyExternal, 5, "ZelIms"), std::range_error);
  EXPECT_THROW(Log::setLevel(42), std::range_error);
  EXPECT_NO_THROW(Log::initialize(7, 6, "ZelIms", nullptr, nullptr));
  EXPECT_EQ(Log::type(), Log::OnlyExternal);
  EXPECT_EQ(Log::appName(), "ZelIms");
}

TEST(Log, AndroidLoggerWritesToThePlatformLog) {
  platform::logring::Clear();
  // Passing a unique_ptr hands the sink over to the logger, unlike the raw pointer used for a
  // capture.
  Log::initialize(7, 6, "ZelIms", nullptr, std::make_unique<resip::AndroidLogger>());
  ErrLog(<< "bind failed on " << 5061);
  InfoLog(<< "info line");
  DebugLog(<< "debug line");
  const auto lines = platform::logring::Snapshot();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].priority, ANDROID_LOG_ERROR);
  EXPECT_EQ(lines[0].tag, "RESIP:TRANSPORT");
  EXPECT_NE(lines[0].text.find("bind failed on 5061"), std::string::npos) << lines[0].text;
  EXPECT_EQ(lines[1].priority, ANDROID_LOG_INFO);
  // Replacing an owned sink releases it (checked by the sanitizer build).
  Log::initialize(7, 6, "ZelIms", nullptr, std::make_unique<resip::AndroidLogger>());
  Log::initialize(7, 6, "ZelIms");
}

TEST(Log, ConcurrentLinesAreAllDelivered) {
  CaptureLogger capture;
  Log::initialize(Log::OnlyExternal, Log::Info, "ZelIms", nullptr, &capture);
  auto work = [] {
    for (int i = 0; i < 500; ++i) InfoLog(<< "line " << i);
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  // Counted after both joins: 2 threads times 500 lines. A line lost or garbled in its prefix
  // would make the count fall short.
  EXPECT_EQ(capture.count("line "), 1000u);
  Log::initialize(Log::OnlyExternal, Log::Info, "ZelIms");
}

TEST(Log, FileTypeFallsBackToStandardErrorWhenUnwritable) {
  // The directory does not exist, so the file cannot be opened; the type then reads back as Cerr
  // instead of the call throwing.
  Log::initialize(Log::File, Log::Info, "ZelIms", "/nonexistent-dir/x.log");
  EXPECT_EQ(Log::type(), Log::Cerr);
}

}  // namespace
