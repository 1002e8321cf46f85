// SUBSCRIBE (presence and reg), PUBLISH (presence) and OPTIONS as the creators make them,
// sent on loopback to Kamailio with its presence modules (config in tests/peers): each is
// answered 2xx, and every SUBSCRIBE is followed by a NOTIFY to our Contact.
#include <arpa/inet.h>
#include <poll.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "msgcreator/OptionsMsgCreator.h"
#include "msgcreator/PublishMsgCreator.h"
#include "msgcreator/SubscribeMsgCreator.h"
#include "presence/PublishDialog.h"
#include "runtime/records/PresenceRecords.h"
#include "runtime/records/Presentity.h"
#include "tests/msgcreator/BuilderFixture.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"

namespace {

using namespace buildertest;
using namespace std::chrono_literals;

// Our UDP socket on loopback, on a port the kernel chose.
class Device {
 public:
  // The local port is left zero, so bind lets the kernel choose one, and getsockname then reads
  // the choice back for Port(). Sending goes to mPeer on loopback at the server's port.
  explicit Device(int serverPort) {
    mFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(mFd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    socklen_t length = sizeof(local);
    getsockname(mFd, reinterpret_cast<sockaddr*>(&local), &length);
    mPort = ntohs(local.sin_port);
    mPeer.sin_family = AF_INET;
    mPeer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    mPeer.sin_port = htons(static_cast<uint16_t>(serverPort));
  }
  ~Device() { close(mFd); }

  int Port() const { return mPort; }
  // The socket is never connected, so the destination is given with each datagram, and Receive
  // takes whatever reaches the port, from any sender.
  void Send(const std::string& text) {
    sendto(mFd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&mPeer), sizeof(mPeer));
  }
  // The next datagram, or "" when none came before the deadline.
  std::string Receive(std::chrono::milliseconds deadline) {
    pollfd p{mFd, POLLIN, 0};
    // poll gives 0 on timeout and -1 on error; both end as an empty string, which callers read as
    // nothing received.
    if (poll(&p, 1, static_cast<int>(deadline.count())) != 1) return "";
    // Larger than the biggest UDP payload, so one recv holds a whole SIP message without cutting
    // it.
    char buffer[65536];
    const ssize_t n = recv(mFd, buffer, sizeof(buffer), 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
  }

 private:
  int mFd = -1;
  int mPort = 0;
  sockaddr_in mPeer{};
};

// The status of a SIP response, or -1 for anything else. The prefix is eight characters long, so
// "SIP/2.0 200 OK" is read from offset 8 and gives 200, while a request such as NOTIFY gives -1.
int StatusOf(const std::string& response) {
  if (response.compare(0, 8, "SIP/2.0 ") != 0) return -1;
  return std::atoi(response.c_str() + 8);
}

class PresenceKamailioTest : public BuilderTest {};

TEST_F(PresenceKamailioTest, SubscribePublishAndOptionsAreAnsweredByAPresenceServer) {
  if (!zeltest::HaveProgram("kamailio")) GTEST_SKIP() << "kamailio is not installed";
  const std::string tables = "/usr/share/kamailio/dbtext/kamailio";
  // Both the presence module and the text database tables have to be there; if either is missing
  // the test is skipped, not failed.
  if (system(("test -f /usr/lib/x86_64-linux-gnu/kamailio/modules/presence.so -a -d " + tables)
                 .c_str()) != 0) {
    GTEST_SKIP() << "kamailio's presence modules are not installed";
  }
  zeltest::TempDir dir;
  // The server gets its own copy of the tables, named in DB_URL below, so what it stores in this
  // run does not touch the installed ones.
  ASSERT_EQ(system(("cp -r " + tables + " '" + dir.path() + "/db'").c_str()), 0);
  const int port = zeltest::FreeLoopbackPort(SOCK_DGRAM);
  ASSERT_GT(port, 0);
  zeltest::PeerProcess server(
      {"kamailio", "-f", std::string(ZEL_TEST_DATA) + "/../peers/kamailio-presence.cfg", "-l",
       "udp:127.0.0.1:" + std::to_string(port), "-A", "DB_URL=\"text://" + dir.path() + "/db\"",
       "-DD", "-E", "-Y", dir.path(), "-n", "1", "-m", "16", "-M", "4"},
      dir.path() + "/kamailio.log");
  ASSERT_TRUE(server.Started());
  // The wait also ends when the server exits, so a bad start does not use up the 15 seconds.
  // Running() is asked again afterwards to tell a bound port from a dead process.
  ASSERT_TRUE(zeltest::WaitUntil([&] { return zeltest::UdpPortBound(port) || !server.Running(); },
                                 15000ms) &&
              server.Running())
      << server.Output();

  Device device(port);
  ImsUserProfile* p = Profile();
  p->mLocalIpAddr = "127.0.0.1";
  p->mPcscfAddrList = {"127.0.0.1"};
  p->mSServerPort = static_cast<unsigned>(port);
  // The device's real port goes into the profile before any message is built, because the NOTIFY
  // has to come back to this same socket.
  p->mLServerPort = static_cast<unsigned>(device.Port());
  p->mFeatureList = {5, 9, 19};

  // Answers and NOTIFYs arrive in any order: a NOTIFY is answered 200 as the device does.
  auto exchange = [&](resip::SipMessage& request, bool notify) {
    const std::string wire = Keep(request);
    device.Send(wire);
    int status = -1;
    bool notified = false;
    const auto until = std::chrono::steady_clock::now() + 10s;
    // Provisional answers are not stored, so after a 100 status is still -1 and the loop goes on.
    // Ten seconds bound the wait; one last Receive may add up to two more.
    while ((status < 200 || (notify && !notified)) && std::chrono::steady_clock::now() < until) {
      const std::string in = device.Receive(2000ms);
      if (in.empty()) continue;
      if (in.rfind("NOTIFY ", 0) == 0) {
        notified = true;
        std::unique_ptr<resip::SipMessage> parsed(
            resip::SipMessage::make(resip::Data(in.data(), in.size()), true));
        ASSERT_TRUE(parsed) << in;
        resip::SipMessage ok;
        ASSERT_EQ(p->mSubscribeMsgCreator->Make200OkForSubscribe(&ok, parsed.get()), 0);
        // Answered within the loop, since the NOTIFY may come before the 2xx to our SUBSCRIBE.
        device.Send(Encode(ok));
      } else if (StatusOf(in) >= 200) {
        status = StatusOf(in);
      }
    }
    // If no final answer came, status is still -1 and fails here, with the request and the
    // server's output shown.
    EXPECT_GE(status, 200) << wire << server.Output();
    EXPECT_LT(status, 300) << wire << server.Output();
    if (notify) {
      EXPECT_TRUE(notified) << wire;
    }
  };

  {
    SCOPED_TRACE("PUBLISH presence");
    std::vector<PersonTuple*> persons;
    std::vector<ServiceTuple*> services;
    std::vector<DeviceTuple*> devices;
    std::vector<Element*> notes, a, b, c, d;
    ServiceTuple::Status open("open");
    services.push_back(new ServiceTuple("org.openmobilealliance:IM-session", "t1", "1.0", "",
                                        open, a, b, c, d, ""));
    Presentity presentity(p->mImpu, persons, services, devices, notes, "");
    PublishDialog dialog;
    dialog.SetLocalCSeq(1);
    dialog.mExpires = 3600;
    PresencePublishData data(&presentity, 3600, "");
    resip::SipMessage publish;
    // The type selects which data argument is used: the presence data is given here and the call
    // data is null.
    ASSERT_EQ(p->mPublishMsgCreator->MakePublish(&publish, &dialog, PUBLISH_TYPE_PRESENCE, &data,
                                                 nullptr),
              0);
    exchange(publish, false);
  }
  {
    SCOPED_TRACE("SUBSCRIBE presence");
    PresenceSubscribeData data({p->mImpu}, false, false, false, 0);
    resip::SipMessage subscribe;
    ASSERT_EQ(p->mSubscribeMsgCreator->MakeSubscribe(&subscribe, &data), 0);
    // Besides the 2xx, a NOTIFY must arrive before the deadline.
    exchange(subscribe, true);
  }
  {
    SCOPED_TRACE("SUBSCRIBE reg");
    // This form of MakeSubscribe takes no data object, only the event and the two halves of the
    // accepted content type, so the expiry is put in the profile.
    p->mSubscribeExpires = 600;
    resip::SipMessage subscribe;
    ASSERT_EQ(p->mSubscribeMsgCreator->MakeSubscribe(&subscribe, "reg", "application",
                                                     "reginfo+xml"),
              0);
    exchange(subscribe, true);
  }
  {
    SCOPED_TRACE("OPTIONS");
    resip::SipMessage options;
    ASSERT_EQ(p->mOptionsMsgCreator->MakeOptions(&options, p->mImpu, {}), 0);
    exchange(options, false);
  }
}

}  // namespace
