#pragma once
// The local network the end-to-end host tests run against: a network namespace of the test's
// own where one is permitted, and Kamailio as registrar, presence server and proxy
// (tests/peers/kamailio-mainjob.cfg) on loopback ports handed out free, stopped by its pid.
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/OwnNetwork.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/Wait.h"

namespace hosttest {

inline std::string FileText(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A password made for the run.
inline std::string RunPassword() {
  std::random_device random;
  std::string out;
  for (int i = 0; i < 12; ++i) out += "0123456789abcdef"[random() % 16];
  return out;
}

using zeltest::OwnLoopback;
using zeltest::WriteFile;

// Kamailio of the main job with its db_text tables copied into `dir`, the users (name,
// password) of ims.example.net in its subscriber table, listening on `ports` loopback UDP
// ports (the first is its own URI). A user agent registered through one port is reached
// through that port.
class Registrar {
 public:
  static constexpr const char* kTables = "/usr/share/kamailio/dbtext/kamailio";

  // False when Kamailio did not come up; a port picked free may be taken by another process
  // before Kamailio binds it, so the caller tries again.
  bool Start(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& users,
             size_t portCount, const std::vector<std::string>& extra = {}) {
    Stop();
    if (std::system(("rm -rf '" + dir + "/db' && cp -r " + std::string(kTables) + " '" + dir +
                     "/db'").c_str()) != 0) {
      return false;
    }
    std::ofstream table(dir + "/db/subscriber");
    table << "id(int,auto) username(string) domain(string) password(string) ha1(string,null) "
             "ha1b(string,null) \n";
    for (size_t i = 0; i < users.size(); ++i)
      table << i + 1 << ":" << users[i].first << ":ims.example.net:" << users[i].second << "::\n";
    table.close();
    ports.clear();
    for (size_t i = 0; i < portCount; ++i) ports.push_back(zeltest::FreeLoopbackPort(SOCK_DGRAM));
    std::vector<std::string> argv{"kamailio", "-f",
                                  std::string(ZEL_TEST_DATA) + "/../peers/kamailio-mainjob.cfg"};
    for (int port : ports) {
      argv.push_back("-l");
      argv.push_back("udp:127.0.0.1:" + std::to_string(port));
    }
    for (const std::string& a :
         {std::string("-A"), "DB_URL=\"text://" + dir + "/db\"", std::string("-A"),
          "SELF_URI=\"sip:127.0.0.1:" + std::to_string(ports[0]) + "\"", std::string("-DD"),
          std::string("-E"), std::string("-Y"), dir}) {
      argv.push_back(a);
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    process = std::make_unique<zeltest::PeerProcess>(argv, dir + "/kamailio.log");
    return zeltest::WaitUntil(
               [&] {
                 if (!process->Running()) return true;
                 for (int port : ports)
                   if (!zeltest::UdpPortBound(port)) return false;
                 return true;
               },
               std::chrono::milliseconds(15000)) &&
           process->Running();
  }

  void Stop() {
    if (process) process->Stop();
  }

  std::vector<int> ports;
  std::unique_ptr<zeltest::PeerProcess> process;
};

}  // namespace hosttest
