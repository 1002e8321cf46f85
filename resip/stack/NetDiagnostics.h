#pragma once
// The device's IP-layer state written to the stack log after a failed send, bind or
// connect. Programs run without a shell; no name from outside reaches their arguments.
#include <chrono>
#include <string>
#include <vector>

namespace resip
{

// Time limit of one diagnostic program.
constexpr std::chrono::milliseconds kSystemCmdTimeLimit{5000};

// Runs program (a bare name such as "ip", found in the system directories) with
// arguments; its standard output and error, or "ERROR" when it cannot be started.
// The command and each line of its output are logged between marker lines.
std::string execSystemCmd(const std::string& program, const std::vector<std::string>& arguments);

// The routing table number of the interface from the routing-table names file, as
// decimal text; "1008" when the file is missing or names no such interface.
std::string extractTableId(const std::string& interfaceName);

// Addresses, policy rules, the interface's routes, packet filters and sockets.
void dumpIpLayerInfo(const std::string& interfaceName);

}  // namespace resip
