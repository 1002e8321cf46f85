// A host process registering: the library loaded with dlopen, a user agent created by the
// host's request, the initial REGISTER reaching a registrar on loopback that never answers,
// and the host answered at once.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/support/PeerProcess.h"
#include "tests/support/Wait.h"
#include "tests/tools/SharedHost.h"
#include "tools/imshost/ImsLibrary.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;
using hosttest::SharedHost;

class HostRegistration : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.loaded) << lib.Error();
    root = host.root;
    ASSERT_EQ(host.initResult, 0);
    registrar = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(registrar, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
    socklen_t length = sizeof(local);
    getsockname(registrar, reinterpret_cast<sockaddr*>(&local), &length);
    registrarPort = ntohs(local.sin_port);
  }
  void TearDown() override {
    if (registrar >= 0) close(registrar);
  }

  // The one answer of a request built from its fields.
  std::map<std::string, std::string> Ask(const char* request, const Fields& fields) {
    std::string error;
    ImsData* record = lib.NewRequestRecord(lib.RequestIdOf(request), fields, &error);
    EXPECT_NE(record, nullptr) << request << ": " << error;
    if (!record) return {};
    const unsigned int trans = host.NextTrans();
    lib.OnRequest(root, trans, record);
    auto answer = host.AnswerOf(trans);
    EXPECT_TRUE(answer.has_value()) << request << " not answered";
    return answer ? answer->fields : std::map<std::string, std::string>{};
  }

  std::string Received(std::chrono::milliseconds deadline) {
    pollfd p{registrar, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(deadline.count())) != 1) return "";
    char buffer[65536];
    const ssize_t n = recv(registrar, buffer, sizeof(buffer), 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
  }

  SharedHost& host = SharedHost::Get();
  imshost::ImsLibrary& lib = host.lib;
  ZelIms* root = nullptr;
  int registrar = -1;
  int registrarPort = 0;
};

TEST_F(HostRegistration, InitialRegisterSentAndAnsweredAtOnce) {
  const std::string selfPort = std::to_string(zeltest::FreeLoopbackPort(SOCK_DGRAM));
  auto created = Ask("REQUEST_UA_CREATION",
                     {{"profileId", "1"}, {"interface", "lo"}, {"pdn", "ims"},
                      {"impu", "sip:host-e2e@ims.example.net"}, {"impi", "host-e2e@ims.example.net"},
                      {"domain", "ims.example.net"}, {"transType", "udp"}, {"mno", "7"},
                      {"selfPort", selfPort}, {"regEventSubscription", "false"}, {"t1", "500"}});
  ASSERT_EQ(created["result"], "0");
  const std::string handle = created["value"];
  ASSERT_FALSE(handle.empty());

  // Unknown handle first: refused by the manager at once, nothing sent.
  const std::string port = std::to_string(registrarPort);
  auto unknown = Ask("REQUEST_REGISTRATION", {{"uaHandle", "-7"}, {"pcscf", "127.0.0.1"},
                                              {"pcscfPort", port}, {"regiExp", "600"}});
  EXPECT_EQ(unknown["result"], "1");
  EXPECT_EQ(unknown["reason"], "5");

  auto registered = Ask("REQUEST_REGISTRATION", {{"uaHandle", handle}, {"pcscf", "127.0.0.1"},
                                                 {"pcscfPort", port}, {"regiExp", "600"}});
  EXPECT_EQ(registered["result"], "0");
  EXPECT_EQ(registered["reason"], "0");
  EXPECT_EQ(registered["value"], handle);
  const std::string wire = Received(std::chrono::milliseconds(5000));
  ASSERT_FALSE(wire.empty()) << "no REGISTER reached the registrar";
  EXPECT_EQ(wire.rfind("REGISTER sip:ims.example.net SIP/2.0\r\n", 0), 0u) << wire;
  EXPECT_NE(wire.find("\r\nExpires: 600\r\n"), std::string::npos) << wire;
}

TEST_F(HostRegistration, UserAgentDeletedThroughTheToolsRecord) {
  const std::string selfPort = std::to_string(zeltest::FreeLoopbackPort(SOCK_DGRAM));
  auto created = Ask("REQUEST_UA_CREATION",
                     {{"profileId", "2"}, {"interface", "lo"}, {"pdn", "ims"},
                      {"impu", "sip:host-del@ims.example.net"}, {"impi", "host-del@ims.example.net"},
                      {"domain", "ims.example.net"}, {"transType", "udp"}, {"mno", "7"},
                      {"selfPort", selfPort}, {"regEventSubscription", "false"}});
  ASSERT_EQ(created["result"], "0");
  const std::string handle = created["value"];
  ASSERT_FALSE(handle.empty());

  auto deleted = Ask("REQUEST_UA_DELETION", {{"value", handle}});
  EXPECT_EQ(deleted["result"], "0");
  EXPECT_EQ(deleted["value"], handle);
  // Once gone, the handle is unknown to a second deletion.
  EXPECT_TRUE(zeltest::WaitUntil(
      [&] { return Ask("REQUEST_UA_DELETION", {{"value", handle}})["result"] == "1"; }));
  auto unknown = Ask("REQUEST_UA_DELETION", {{"value", handle}});
  EXPECT_EQ(unknown["result"], "1");
  EXPECT_EQ(unknown["reason"], "4");
}

}  // namespace
