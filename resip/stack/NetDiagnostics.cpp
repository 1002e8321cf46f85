/*
 * Logs the IP-layer state by running system tools one after another and copying their output to
 * the log. dumpIpLayerInfo() drives it: it first shows addresses and rules, then turns the
 * interface name into a table number with extractTableId() and uses that number for the route
 * queries. execSystemCmd() runs and logs each program, which is why its return value can be
 * ignored there.
 */
#include "resip/stack/NetDiagnostics.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>

#include "platform/net/diag.h"
#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip
{

namespace
{

const char* const kDefaultTable = "1008";
const size_t kMaxTableName = 127;

// One "%d %127s" entry of a routing-table names line; false for anything else
// (comments, blank lines, stray text), which the caller skips.
bool
parseTableLine(const std::string& line, long& id, std::string& name)
{
   const char* p = line.c_str();
   while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
   if (!(*p == '-' || *p == '+' || (*p >= '0' && *p <= '9'))) return false;
   char* end = nullptr;
   // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would reject
   // a good number.
   errno = 0;
   const long value = std::strtol(p, &end, 10);
   // A lone sign leaves end at p. The int limits matter where long is wider than int.
   if (end == p || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
   p = end;
   while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
   const char* start = p;
   // "1008 wlan0" yields 1008 and "wlan0". A longer name is cut to 127 characters, so it cannot
   // equal a full interface name beyond that length.
   while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\v' && *p != '\f' &&
          static_cast<size_t>(p - start) < kMaxTableName)
   {
      ++p;
   }
   if (p == start) return false;
   id = value;
   name.assign(start, p);
   return true;
}

bool
allDigits(const std::string& text)
{
   if (text.empty()) return false;
   for (char c : text)
   {
      if (c < '0' || c > '9') return false;
   }
   return true;
}

}  // namespace

std::string
execSystemCmd(const std::string& program, const std::vector<std::string>& arguments)
{
   std::string result;
   const std::string path = platform::net::LocateProgram(program);
   platform::net::CommandResult run;
   if (!path.empty())
   {
      run = platform::net::GetCommandRunner().run(path, arguments, kSystemCmdTimeLimit);
   }
   result = run.started ? run.output : std::string("ERROR");

   std::string command = "# " + program;
   for (const std::string& a : arguments)
   {
      command += " ";
      command += a;
   }

   InfoLog(<< "====RESULT_FOR_SYSTEM_CMD START====\n");
   InfoLog(<< command << "\n");
   size_t pos = 0;
   while (pos < result.size())
   {
      size_t lf = result.find('\n', pos);
      // A last line without a newline runs to the end of the text; pos then passes the size and
      // the loop ends. Output that ends in a newline adds no empty line.
      if (lf == std::string::npos) lf = result.size();
      InfoLog(<< result.substr(pos, lf - pos) << "\n");
      pos = lf + 1;
   }
   InfoLog(<< "====RESULT_FOR_SYSTEM_CMD END======\n");
   return result;
}

std::string
extractTableId(const std::string& interfaceName)
{
   std::ifstream in(platform::net::RoutingTablesPath());
   if (!in)
   {
      InfoLog(<< "fopen error");
      return kDefaultTable;
   }
   std::string line;
   while (std::getline(in, line))
   {
      long id = 0;
      std::string name;
      // The first matching entry wins.
      if (parseTableLine(line, id, name) && name == interfaceName)
      {
         return std::to_string(id);
      }
   }
   return kDefaultTable;
}

void
dumpIpLayerInfo(const std::string& interfaceName)
{
   // The calls block in turn, so eight programs that each use up the 5-second limit hold the
   // caller for about 40 seconds.
   execSystemCmd("ip", {"addr", "show"});
   execSystemCmd("ip", {"-4", "rule", "show"});
   execSystemCmd("ip", {"-6", "rule", "show"});
   InfoLog(<< "Interface to destination is [" << interfaceName << "]\n");

   // Only the number from the file reaches the arguments, never the interface name.
   std::string table = extractTableId(interfaceName);
   // A negative number in the file arrives as text such as "-5", fails the digit check and is
   // replaced by the default table.
   if (!allDigits(table)) table = kDefaultTable;
   execSystemCmd("ip", {"-4", "route", "show", "table", table});
   execSystemCmd("ip", {"-6", "route", "show", "table", table});
   execSystemCmd("iptables", {"-L", "-n", "-v", "-x"});
   execSystemCmd("ip6tables", {"-L", "-n", "-v", "-x"});
   execSystemCmd("netstat", {"-a", "-n", "-t", "-u"});
}

}  // namespace resip
