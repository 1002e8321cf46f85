/*
 * Checks the network diagnostics that run system programs and log their output. A dump looks up
 * the routing table number of an interface in a names file, then runs a fixed series of programs
 * with that number as an argument, logging each run between markers. The fixture redirects three
 * process-wide settings, the path root, the command runner and the logger, so that tests read a
 * temporary directory, record argument lists in a journal and capture messages. The last test does
 * without the fixture and starts the real ip program.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/net/diag.h"
#include "platform/paths.h"
#include "resip/stack/NetDiagnostics.h"
#include "rutil/CaptureLogger.h"
#include "rutil/Log.h"
#include "tests/support/TempDir.h"

namespace
{

using Args = std::vector<std::string>;
using platform::net::LocateProgram;

// The settings changed here are global, so what SetUp() installs must be taken back before the
// members it points to are destroyed.
class NetDiagnostics : public ::testing::Test
{
protected:
   void SetUp() override
   {
      platform::paths::SetRoot(mRoot.path());
      platform::net::SetCommandRunner(&mRunner);
      // Messages go only to mCapture, and at Debug level, so the Info messages that the tests look
      // for are not filtered out.
      resip::Log::initialize(resip::Log::OnlyExternal, resip::Log::Debug, "test", nullptr,
                             &mCapture);
   }

   // Runs before the fixture's members are destroyed. Without it the logger and the command runner
   // would keep pointers to a dead mCapture and mRunner, and later tests would use them.
   void TearDown() override
   {
      resip::Log::initialize(resip::Log::Cerr, resip::Log::Err, "test");
      platform::net::SetCommandRunner(nullptr);
      platform::paths::SetRoot("");
   }

   void writeTables(const std::string& content)
   {
      mRoot.Write("data/misc/net/rt_tables", content);
   }

   std::vector<std::string> messages() const
   {
      std::vector<std::string> out;
      for (const auto& e : mCapture.entries()) out.push_back(e.message.c_str());
      return out;
   }

   zeltest::TempDir mRoot;
   platform::net::FakeCommandRunner mRunner;
   resip::CaptureLogger mCapture;
};

TEST_F(NetDiagnostics, CommandOutputIsReturnedAndLoggedLineByLineBetweenMarkers)
{
   // The fake finds canned output by the located path, not by the bare name; a program with no
   // entry cannot be started.
   mRunner.SetOutput(LocateProgram("ip"), "1: lo: <LOOPBACK>\n    inet 127.0.0.1/8\n");

   EXPECT_EQ(resip::execSystemCmd("ip", {"addr", "show"}),
             "1: lo: <LOOPBACK>\n    inet 127.0.0.1/8\n");

   // Each output line becomes its own message and keeps its line feed and leading blanks. The
   // echoed command shows the name as given, while the journal below has the absolute path.
   EXPECT_EQ(messages(), (std::vector<std::string>{"====RESULT_FOR_SYSTEM_CMD START====\n",
                                                   "# ip addr show\n",
                                                   "1: lo: <LOOPBACK>\n",
                                                   "    inet 127.0.0.1/8\n",
                                                   "====RESULT_FOR_SYSTEM_CMD END======\n"}));
   ASSERT_EQ(mRunner.Journal().size(), 1u);
   const Args call = mRunner.Journal()[0];
   // An assertion that stops the test, because the next line reads the first character.
   ASSERT_FALSE(call[0].empty());
   EXPECT_EQ(call[0][0], '/');  // by absolute path, never looked up by a shell
   EXPECT_EQ(Args(call.begin() + 1, call.end()), (Args{"addr", "show"}));
}

TEST_F(NetDiagnostics, ProgramThatCannotStartGivesErrorWithMarkersStillLogged)
{
   // Nothing canned for iptables: the fake cannot start it.
   EXPECT_EQ(resip::execSystemCmd("iptables", {"-L", "-n"}), "ERROR");
   EXPECT_EQ(messages(), (std::vector<std::string>{"====RESULT_FOR_SYSTEM_CMD START====\n",
                                                   "# iptables -L -n\n", "ERROR\n",
                                                   "====RESULT_FOR_SYSTEM_CMD END======\n"}));
}

TEST_F(NetDiagnostics, ProgramNamesThatAreNotPlainNamesNeverRun)
{
   for (const std::string name : {"ip; reboot", "../ip", "/bin/sh", "ip addr", "$(id)", ""})
   {
      EXPECT_EQ(resip::execSystemCmd(name, {}), "ERROR") << name;
   }
   // "ERROR" is also the result of a failed start, so the return value alone does not show that
   // the name was refused. The empty journal does: the runner was not even asked.
   EXPECT_TRUE(mRunner.Journal().empty());
}

// An interface name must match a whole entry; with no match the answer is the default "1008". So
// rmnet_data finds neither rmnet_data0 nor rmnet_data1. Blanks or a tab may separate the number
// from the name, and lines without a leading number are passed over. 99999999999999999999 is
// beyond 64 bits, so that entry is skipped and the search goes on to 1030.
TEST_F(NetDiagnostics, TableIdFromTheRoutingTableNamesFile)
{
   struct Case
   {
      const char* file;
      const char* interfaceName;
      const char* expected;
   };
   const Case cases[] = {
      {"1011 rmnet_data0\n1012 rmnet_data1\n", "rmnet_data1", "1012"},
      {"1011 rmnet_data0\n1012 rmnet_data1\n", "rmnet_data0", "1011"},
      {"1011 rmnet_data0\n1012 rmnet_data1\n", "rmnet_data", "1008"},   // prefix of both
      {"1011 rmnet_data0\n1012 rmnet_data1\n", "rmnet_data10", "1008"},
      {"1011 rmnet_data0\n1012 rmnet_data1\n", "", "1008"},
      {"1011 wlan0\n1099 wlan0\n", "wlan0", "1011"},                     // first entry wins
      {"# comment\n\nstray text here\n255\tlocal\n  1020   ims \n", "ims", "1020"},
      {"1011 rmnet_data0", "rmnet_data0", "1011"},                         // no final line feed
      {"99999999999999999999 big\n1030 big\n", "big", "1030"},            // out of range: skipped
      {"", "rmnet0", "1008"},
   };
   for (const Case& c : cases)
   {
      writeTables(c.file);
      EXPECT_EQ(resip::extractTableId(c.interfaceName), c.expected)
         << "file [" << c.file << "] interface [" << c.interfaceName << "]";
   }
   // An empty file is not a failure: it gives the default without the message logged for a file
   // that cannot be opened.
   EXPECT_FALSE(mCapture.contains("fopen error"));
}

TEST_F(NetDiagnostics, MissingTableFileGivesDefaultAndLogs)
{
   // No table file is written in this test, so opening it fails under the fresh root.
   EXPECT_EQ(resip::extractTableId("rmnet_data1"), "1008");
   EXPECT_TRUE(mCapture.contains(resip::Log::Info, "fopen error"));
}

TEST_F(NetDiagnostics, DumpRunsTheProgramsInOrderWithTheInterfaceTable)
{
   writeTables("1011 rmnet_data0\n1012 rmnet_data1\n");
   const std::string ip = LocateProgram("ip");
   mRunner.SetOutput(ip, "ok\n");
   mRunner.SetOutput(LocateProgram("netstat"), "tcp 0 0 127.0.0.1:5060\n");

   resip::dumpIpLayerInfo("rmnet_data1");

   const std::vector<Args> expected = {
      {ip, "addr", "show"},
      {ip, "-4", "rule", "show"},
      {ip, "-6", "rule", "show"},
      {ip, "-4", "route", "show", "table", "1012"},
      {ip, "-6", "route", "show", "table", "1012"},
      {LocateProgram("iptables"), "-L", "-n", "-v", "-x"},
      {LocateProgram("ip6tables"), "-L", "-n", "-v", "-x"},
      {LocateProgram("netstat"), "-a", "-n", "-t", "-u"},
   };
   // The order is part of the check. Starts that fail are in the journal too and do not end the
   // series: netstat still runs after iptables and ip6tables have failed.
   EXPECT_EQ(mRunner.Journal(), expected);
   EXPECT_TRUE(mCapture.contains(resip::Log::Info, "Interface to destination is [rmnet_data1]\n"));
   // iptables and ip6tables are not canned: both take the "ERROR" path.
   EXPECT_EQ(mCapture.count("ERROR\n"), 2u);
   // One pair of markers for each of the eight programs, including the two that could not start.
   EXPECT_EQ(mCapture.count("====RESULT_FOR_SYSTEM_CMD START====\n"), 8u);
   EXPECT_EQ(mCapture.count("====RESULT_FOR_SYSTEM_CMD END======\n"), 8u);
}

TEST_F(NetDiagnostics, InterfaceNamesNeverReachProgramArguments)
{
   const std::string hostile[] = {
      "rmnet0; reboot", "$(reboot)", "`id`", "a|b", "x\ny", "--help", "-4", " ", "1012",
      "rmnet0 && rm -rf /", "table", "show",
   };
   for (const std::string& name : hostile)
   {
      // Named in the file as well: only the number from the file may reach the arguments.
      writeTables("1013 " + name + "\n");
      // The fake lives through the whole loop, so without this the calls would add up and the
      // count of eight would hold only for the first name.
      mRunner.ClearJournal();
      resip::dumpIpLayerInfo(name);

      const std::vector<Args> journal = mRunner.Journal();
      ASSERT_EQ(journal.size(), 8u) << name;
      size_t withTable = 0;
      for (const Args& call : journal)
      {
         // Starts at 1 because element 0 is the program's path.
         for (size_t i = 1; i < call.size(); ++i)
         {
            const std::string& arg = call[i];
            const bool known = arg == "addr" || arg == "show" || arg == "rule" ||
                               arg == "route" || arg == "table" || arg == "-4" ||
                               arg == "-6" || arg == "-L" || arg == "-n" || arg == "-v" ||
                               arg == "-x" || arg == "-a" || arg == "-t" || arg == "-u";
            // True for digits only. "-4" and "-6" have a dash and so are not counted as table
            // numbers.
            const bool table = arg.find_first_not_of("0123456789") == std::string::npos;
            EXPECT_TRUE(known || table) << "interface [" << name << "] argument [" << arg << "]";
            withTable += table;
         }
      }
      // One number each for the IPv4 and the IPv6 route command.
      EXPECT_EQ(withTable, 2u) << name;
   }
}

// The lookup accepts a signed number and returns "-5" as it stands; the digits-only check comes
// later, in the dump, which replaces it with 1008. Entries 3 and 4 of the journal are the two
// route commands, with the table number as last argument.
TEST_F(NetDiagnostics, TableNumbersThatAreNotDigitsFallBackToTheDefault)
{
   writeTables("-5 rmnet0\n");
   EXPECT_EQ(resip::extractTableId("rmnet0"), "-5");
   resip::dumpIpLayerInfo("rmnet0");
   const std::vector<Args> journal = mRunner.Journal();
   ASSERT_EQ(journal.size(), 8u);
   EXPECT_EQ(journal[3].back(), "1008");
   EXPECT_EQ(journal[4].back(), "1008");
}

// Uses no fixture, so no fake runner is installed and real processes are started.
TEST(NetDiagnosticsReal, RealProgramRunsWithoutAShell)
{
   const std::string ip = LocateProgram("ip");
   if (::access(ip.c_str(), X_OK) != 0) GTEST_SKIP() << "no ip utility";
   resip::CaptureLogger capture;
   resip::Log::initialize(resip::Log::OnlyExternal, resip::Log::Debug, "test", nullptr, &capture);
   // Under a shell the ";" would end the command; here it is only a bad argument to ip.
   const std::string result = resip::execSystemCmd("ip", {"addr", "show", "dev", "lo"});
   const std::string bad = resip::execSystemCmd("ip", {"addr;", "echo", "INJECTED"});
   // capture is a local object, so the logger has to be pointed elsewhere before the test returns.
   resip::Log::initialize(resip::Log::Cerr, resip::Log::Err, "test");
   EXPECT_NE(result.find("127.0.0.1"), std::string::npos) << result;
   // The line feed belongs to the search: it is what echo would print after the word if a shell
   // had split the command.
   EXPECT_EQ(bad.find("INJECTED\n"), std::string::npos) << bad;
   // A bad argument is not a failed start: ip ran and refused it, so its own output comes back and
   // not "ERROR".
   EXPECT_NE(bad, "ERROR");
}

}  // namespace
