// The transports of a registration over real UDP, TCP and TLS transports on loopback, with
// a stack stand-in that makes them and a fake PF_KEY kernel for the associations.
#include <gtest/gtest.h>
#include <linux/pfkeyv2.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/android/log.h"
#include "platform/net/pfkey.h"
#include "resip/stack/Compression.h"
#include "resip/stack/Security.h"
#include "resip/stack/TcpTransport.h"
#include "resip/stack/TlsTransport.h"
#include "resip/stack/TransactionMessage.h"
#include "resip/stack/TcpBaseTransport.h"
#include "resip/stack/Tuple.h"
#include "resip/stack/UdpTransport.h"
#include "runtime/Log.h"
#include "rutil/Fifo.h"
#include "rutil/FdSet.h"
#include "rutil/Timer.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/ua/ProfileRecord.h"
#include "ua/IPSecInterface.h"
#include "ua/ImsUserProfile.h"
#include "ua/SecTransportInterface.h"
#include "ua/SipStackBackend.h"
#include "ua/SipStackInterface.h"
#include "ua/UserAgentManager.h"

using zeltest::MakeRecord;
using zeltest::UaFields;

namespace {

// Makes real transports, always on loopback: a transport asked for every address gets the
// loopback address of its version.
class LoopbackStack : public SipStackBackend {
 public:
  // mCerts is declared before mSecurity, so the certificate directory already exists when the
  // security object is built from its path.
  LoopbackStack() : mSecurity(resip::Data(mCerts.path())) {
    // Started in the constructor body, once every member is built: the thread reads mStop, mLock
    // and mLive at once.
    mPump = std::thread([this] { Pump(); });
  }
  ~LoopbackStack() override {
    // Order matters here. The pump is joined first because it walks mLive, then the transports go
    // because they post into mRx, and only then is mRx drained, so nothing can be queued behind
    // the last delete.
    mStop = true;
    mPump.join();
    std::lock_guard<std::mutex> g(mLock);
    mLive.clear();
    while (resip::TransactionMessage* m = mRx.getNext(-1)) delete m;
  }

  // Kept for the transports added later; those already open don't change. A caller has to set it
  // before addTransport, and the starting -1 shows up in dscps if nobody did.
  void setTransportDscp(int dscp) override { mDscp = dscp; }
  // Every request is recorded in specs and dscps, even one that is then refused, while handedOver
  // grows only for transports really made. With one TCP refusal after a UDP transport, specs holds
  // two entries and handedOver one. The pointer returned is borrowed: mLive owns the transport
  // until removeTransport or the destructor.
  resip::Transport* addTransport(const TransportSpec& spec) override {
    std::lock_guard<std::mutex> g(mLock);
    specs.push_back(spec);
    dscps.push_back(mDscp);
    // As when the port is held by another socket for the stream protocol.
    if (spec.type == resip::TCP && refusedTcp > 0) {
      --refusedTcp;
      return nullptr;
    }
    // Works on a copy, so specs still shows the address as the caller gave it, empty included.
    resip::Data host = spec.localAddress;
    if (host.empty()) host = spec.version == resip::V6 ? "::1" : "127.0.0.1";
    std::unique_ptr<resip::Transport> t;
    switch (spec.type) {
      case resip::UDP:
        t = std::make_unique<resip::UdpTransport>(mRx, spec.port, spec.version, resip::StunDisabled,
                                                  host, nullptr, resip::Compression::Disabled,
                                                  spec.transportFlags, mDscp);
        break;
      case resip::TCP:
        t = std::make_unique<resip::TcpTransport>(mRx, spec.port, spec.version, host, nullptr,
                                                  resip::Compression::Disabled, 0, mDscp);
        break;
      // The constructor call takes no DSCP value, unlike the UDP and TCP ones; for TLS the value
      // is seen only through dscps.
      case resip::TLS:
        t = std::make_unique<resip::TlsTransport>(mRx, spec.port, spec.version, host, mSecurity,
                                                  spec.tlsDomain, resip::SecurityTypes::SSLv23,
                                                  nullptr, resip::Compression::Disabled);
        break;
      default:
        return nullptr;
    }
    // Runs while mLock is held and before the transport joins mLive, so the pump can't process a
    // transport that still lacks its domain, net id or IPsec flag. The snapshot taken next shows
    // whether prepare had set them by then.
    if (spec.prepare) spec.prepare(*t);
    // What the stack thread would read the moment it takes the transport.
    handedOver.push_back(HandedOver{std::string(t->tlsDomain().c_str()), t->getNetId(),
                                    t->isIPSecEnabled()});
    resip::Transport* raw = t.get();
    mLive.push_back(std::move(t));
    return raw;
  }
  // Unknown pointers give false and change nothing. The lock keeps the pump from being inside
  // process() of the transport being destroyed. Entries in removed are addresses of deleted
  // objects, good for counting and not for dereferencing.
  bool removeTransport(resip::Transport* transport) override {
    std::lock_guard<std::mutex> g(mLock);
    auto it = std::find_if(mLive.begin(), mLive.end(),
                           [transport](const auto& p) { return p.get() == transport; });
    if (it == mLive.end()) return false;
    removed.push_back(transport);
    mLive.erase(it);
    return true;
  }
  // Signalling and the transaction users play no part in these tests, so the calls do nothing.
  void send(const resip::SipMessage&, resip::TransactionUser*) override {}
  void sendTo(const resip::SipMessage&, const resip::Tuple&, resip::TransactionUser*) override {}
  void registerTransactionUser(resip::TransactionUser&) override {}
  void unregisterTransactionUser(resip::TransactionUser&) override {}
  void abandonClientTransaction(resip::TransactionUser*) override {}
  // Kept in call order, so a test can tell the UDP reset from the TCP reset by its index.
  void resetTransactionStateMap(const resip::Tuple& tuple) override { resets.push_back(tuple); }
  void checkAsyncProcessHandler() override {}
  resip::Message* receive() override { return nullptr; }
  void setFallbackPostNotify(resip::AsyncProcessHandler*) override {}
  void setStatisticsManagerEnabled(bool) override {}
  void run() override {}
  void shutdownAndJoin() override {}

  size_t LiveCount() {
    std::lock_guard<std::mutex> g(mLock);
    return mLive.size();
  }

  // Plain copies instead of a pointer, so the values stay readable after the transport is removed.
  struct HandedOver {
    std::string tlsDomain;
    int netId;
    bool ipsec;
  };
  std::vector<TransportSpec> specs;
  std::vector<int> dscps;
  std::vector<HandedOver> handedOver;
  std::vector<resip::Transport*> removed;
  std::vector<resip::Tuple> resets;
  int refusedTcp = 0;  // TCP transports still to refuse

 private:
  // Plays the stack thread for the stream transports, so that posted connection work runs.
  void Pump() {
    // The select has a zero timeout, so mLock is held for one quick pass, and the sleep comes
    // after the lock is released. Waiting under the lock would stall addTransport, removeTransport
    // and LiveCount on the test's thread.
    while (!mStop) {
      {
        std::lock_guard<std::mutex> g(mLock);
        resip::FdSet fds;
        for (auto& t : mLive) t->buildFdSet(fds);
        fds.selectMilliSeconds(0);
        for (auto& t : mLive) t->process(fds);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  zeltest::TempDir mCerts;
  resip::Security mSecurity;
  // Declared before mLive because the transports hold a reference to it and must be destroyed
  // first.
  resip::Fifo<resip::TransactionMessage> mRx;
  std::mutex mLock;
  std::vector<std::unique_ptr<resip::Transport>> mLive;
  int mDscp = -1;
  // Atomic because the destructor sets it without taking mLock while the pump reads it.
  std::atomic<bool> mStop{false};
  std::thread mPump;
};

int FreePort() { return zeltest::FreeLoopbackPort(SOCK_DGRAM); }

// Gives each test its own LoopbackStack, installed in the process-wide SipStackInterface, and at
// most one profile at a time. The transports a profile opens land in that stack, where the test
// reads them back.
class SecTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = std::make_unique<LoopbackStack>();
    // Taken before the move, since the interface becomes the owner and the tests still need to
    // reach the recorded calls.
    stack = s.get();
    SipStackInterface::GetInstance()->InstallStack(std::move(s));
    // T100 is one static value for the whole process, so it is put back in TearDown whatever a
    // test's profiles did to it.
    savedT100 = resip::Timer::T100;
  }
  void TearDown() override {
    // The profile gives its transports back to the stack when it is destroyed, so it has to go
    // while the stack is still installed.
    profile.reset();
    SipStackInterface::GetInstance()->InstallStack(nullptr);
    resip::Timer::T100 = savedT100;
  }
  // The fields come by value, so setting the interface leaves the caller's copy alone. The pointer
  // returned is owned by the fixture and is valid until profile is reset or Build runs again;
  // tests that build in a loop reset the profile at the end of each round.
  ImsUserProfile* Build(UaFields f) {
    f.interface = "lo";
    record = MakeRecord(f);
    profile.reset(manager.CreateUserProfile(record.get()));
    return profile.get();
  }

  LoopbackStack* stack = nullptr;
  unsigned long savedT100 = 0;
  UserAgentManager manager{nullptr};
  std::unique_ptr<UAProfileData> record;
  // Declared last, so it is destroyed before the record and the manager it was made from.
  std::unique_ptr<ImsUserProfile> profile;
};

}  // namespace

// Follows one profile through its whole life: opening on a named port, a changed default server
// port, suspend and resume, and removal. Both transports must agree on port, address, interface
// and timers, which is why one loop checks them.
TEST_F(SecTransportTest, ProfileOpensUdpAndTcpOnItsAddressAndPort) {
  UaFields f;
  f.selfPort = FreePort();
  f.mno = 3;  // TOS byte 184
  f.mss = 1220;
  ImsUserProfile* p = Build(f);
  SecTransportInterface* set = p->mSecTransport;
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->UdpTransports().size(), 1u);
  ASSERT_EQ(set->TcpTransports().size(), 1u);
  resip::Transport* udp = set->UdpTransports().front();
  resip::Transport* tcp = set->TcpTransports().front();
  for (resip::Transport* t : {udp, tcp}) {
    SCOPED_TRACE(resip::toData(t->transport()).c_str());
    EXPECT_EQ(t->port(), f.selfPort);
    EXPECT_EQ(std::string(t->hostAddress().c_str()), "127.0.0.1");
    // Neither this test nor Build sets the net id; 7 comes along with the record's other fields.
    EXPECT_EQ(t->getNetId(), 7);
    EXPECT_EQ(std::string(t->interfaceName().c_str()), "lo");
    EXPECT_FALSE(t->isIPSecEnabled());
    EXPECT_EQ(t->getSipTimer().TimerB(), p->mTimerB);
    EXPECT_EQ(t->getSipTimer().TimerStale(), p->mTimerStale);
    // Compared with a plain 80 while the two timers above are compared with the profile's own
    // fields.
    EXPECT_EQ(t->getSipTimer().Timer100(), 80u);
    EXPECT_TRUE(t->isGracefulClose());
  }
  // Only the TOS byte reaches the stack.
  ASSERT_EQ(stack->dscps.size(), 2u);
  // One entry per addTransport call, so a size of two also proves that no transport was tried and
  // given up.
  EXPECT_EQ(stack->dscps[0], 184);
  EXPECT_EQ(stack->dscps[1], 184);
  EXPECT_EQ(std::string(stack->specs[0].localAddress.c_str()), "127.0.0.1");

  // The new port must reach a TCP transport that is already open, without opening it again.
  p->UpdateDefaultServerPort(5090);
  EXPECT_EQ(tcp->mDefaultServerPort.load(), 5090);

  set->Suspend();
  EXPECT_TRUE(udp->isSuspended());
  EXPECT_TRUE(tcp->isSuspended());
  set->Resume();
  EXPECT_FALSE(udp->isSuspended());
  EXPECT_FALSE(tcp->isSuspended());

  // Removing everything resets the transactions towards the P-CSCF once per group.
  EXPECT_EQ(set->DeleteAllTransport("127.0.0.1", 5060), 0);
  // The udp and tcp pointers dangle from here on, since the stack has destroyed both objects; the
  // remaining checks read only the lists and the recorded resets.
  EXPECT_TRUE(set->UdpTransports().empty());
  EXPECT_TRUE(set->TcpTransports().empty());
  EXPECT_EQ(stack->LiveCount(), 0u);
  ASSERT_EQ(stack->resets.size(), 2u);
  EXPECT_EQ(stack->resets[0].getType(), resip::UDP);
  EXPECT_EQ(stack->resets[1].getType(), resip::TCP);
  // This is the port handed to DeleteAllTransport, the P-CSCF's, and not the profile's own port.
  EXPECT_EQ(stack->resets[1].getPort(), 5060);
  EXPECT_EQ(std::string(stack->resets[1].mInterface.c_str()), "lo");
}

// Port 0: the kernel picks the UDP port and TCP takes the same, the one port Contact and Via
// name; a pick TCP cannot have is given up for another; with none for both the profile holds
// no transport and no port.
TEST_F(SecTransportTest, PortZeroPutsEveryTransportOnTheKernelsPick) {
  // refusedTcp is how many TCP requests the stack turns down before it accepts one. With 2, the
  // first two UDP picks are opened and removed and the third is kept. With 1000, the refusals
  // outlast the 16 picks the code is willing to make, so nothing stays open.
  struct Case {
    const char* name;
    int refusedTcp;
    bool opened;
  } cases[] = {{"FirstPick", 0, true}, {"PicksHeldForTcpGivenUp", 2, true},
               {"NoPickForBoth", 1000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stack->refusedTcp = c.refusedTcp;
    // removed keeps growing across the cases, and resetting a profile adds its two transports. The
    // second case thus starts at 2 and stands at 4 when checked, which gives the 2 picks given up.
    const size_t removedBefore = stack->removed.size();
    UaFields f;
    f.selfPort = 0;
    ImsUserProfile* p = Build(f);
    SecTransportInterface* set = p->mSecTransport;
    if (!c.opened) {
      EXPECT_EQ(set->SelfPort(), 0);
      // The profile must not name a port in Contact or Via when nothing listens on it.
      EXPECT_EQ(p->mSelfPort, 0);
      EXPECT_TRUE(set->UdpTransports().empty());
      EXPECT_TRUE(set->TcpTransports().empty());
      EXPECT_EQ(stack->LiveCount(), 0u);
      EXPECT_EQ(stack->removed.size() - removedBefore, 16u) << "a bounded number of picks";
    } else {
      ASSERT_EQ(set->UdpTransports().size(), 1u);
      ASSERT_EQ(set->TcpTransports().size(), 1u);
      // The number can't be known beforehand, so the UDP transport's port is the reference for
      // TCP, the set and the profile.
      const int port = set->UdpTransports().front()->port();
      EXPECT_GT(port, 0);
      EXPECT_EQ(set->TcpTransports().front()->port(), port);
      EXPECT_EQ(set->SelfPort(), port);
      EXPECT_EQ(p->mSelfPort, port);
      // The local client and server ports follow the pick as well, so that no field keeps the 0 it
      // was asked with.
      EXPECT_EQ(p->mLServerPort, static_cast<unsigned>(port));
      EXPECT_EQ(p->mLClientPort, static_cast<unsigned>(port));
      EXPECT_EQ(stack->removed.size() - removedBefore, static_cast<size_t>(c.refusedTcp))
          << "each pick given up goes";
      // Exactly the kept pair is alive: a UDP transport left over from a given-up pick would make
      // it three.
      EXPECT_EQ(stack->LiveCount(), 2u);
    }
    profile.reset();
    // The last case uses up only some of its 1000 refusals; the rest must not meet a later TCP
    // request.
    stack->refusedTcp = 0;
  }
}

// Each row pairs an operator code with what it must give: codes 16, 34 and 33 have Timer100 at 0,
// codes 1 and 54 turn the graceful close off, and only code 8 fails the transactions on a reset.
TEST_F(SecTransportTest, OperatorCodesSetTimerAndTcpOptions) {
  struct Case {
    unsigned mno;
    unsigned timer100;
    bool graceful;
    bool failOnReset;
  } cases[] = {{7, 80, true, false},  {16, 0, true, false},  {34, 0, true, false},
               {1, 80, false, false}, {54, 80, false, false}, {8, 80, true, true},
               {33, 0, true, false},  {3, 80, true, false}};
  // Cases run one after another in one process: an operator that sends 100 Trying at once
  // must not change the profiles made after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mno);
    UaFields f;
    f.selfPort = 0;
    f.mno = c.mno;
    ImsUserProfile* p = Build(f);
    ASSERT_EQ(p->mSecTransport->TcpTransports().size(), 1u);
    // mFailTransactionOnReset is read through the concrete TCP type, so the cast must succeed
    // before the checks.
    auto* tcp = dynamic_cast<resip::TcpTransport*>(p->mSecTransport->TcpTransports().front());
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(tcp->getSipTimer().Timer100(), c.timer100);
    // The 0 of codes 16, 34 and 33 must live in the transport's own timer. Written to the static
    // T100, it would reach the next row, for instance code 1 after code 34, which expects 80.
    EXPECT_EQ(resip::Timer::T100, 80ul);
    EXPECT_EQ(tcp->isGracefulClose(), c.graceful);
    EXPECT_EQ(tcp->mFailTransactionOnReset, c.failOnReset);
    profile.reset();
  }
}

// Uses a second SecTransportInterface in TLS mode beside the profile's own. CreateTransport has
// three outcomes here: no arguments opens nothing and returns 0, a domain with an empty version
// returns -1, and both together open the transport.
TEST_F(SecTransportTest, TlsProfileGetsItsTlsTransport) {
  UaFields f;
  f.transType = "tls";
  f.selfPort = 0;
  ImsUserProfile* p = Build(f);
  SecTransportInterface tls(SecTransportInterface::TLS, p);
  EXPECT_EQ(tls.CreateTransport(), 0);  // nothing without a domain and version
  EXPECT_EQ(tls.TlsTransport(), nullptr);
  EXPECT_EQ(tls.CreateTransport(p->mTlsDomain, ""), -1);
  EXPECT_EQ(tls.TlsTransport(), nullptr);

  tls.SetPortForTls(0);
  // Index of the next request in specs and dscps, which grow together. It also fits handedOver
  // here, because no request of this test is refused.
  const size_t before = stack->dscps.size();
  ASSERT_EQ(tls.CreateTransport(p->mTlsDomain, "ipv4"), 0);
  ASSERT_NE(tls.TlsTransport(), nullptr);
  resip::Transport* t = tls.TlsTransport();
  EXPECT_EQ(t->transport(), resip::TLS);
  EXPECT_EQ(std::string(t->tlsDomain().c_str()), "tls.example.net");
  EXPECT_FALSE(t->isIPSecEnabled());
  EXPECT_EQ(t->getNetId(), 7);
  // The stack starts at -1, so a 0 means the value was set on purpose and not merely left alone.
  EXPECT_EQ(stack->dscps[before], 0);
  EXPECT_TRUE(stack->specs[before].localAddress.empty());
  // The stack files a TLS transport under its domain when it takes it: set by then.
  ASSERT_EQ(stack->handedOver.size(), before + 1);
  EXPECT_EQ(stack->handedOver[before].tlsDomain, "tls.example.net");
  EXPECT_EQ(stack->handedOver[before].netId, 7);

  tls.Suspend();
  EXPECT_TRUE(t->isSuspended());
  tls.DeleteAllTransport("127.0.0.1", 5061);
  EXPECT_EQ(tls.TlsTransport(), nullptr);
  ASSERT_FALSE(stack->resets.empty());
  // The newest entry is read, so resets recorded before this one don't matter.
  EXPECT_EQ(stack->resets.back().getType(), resip::TLS);
}

// Adds a fake PF_KEY kernel to the fixture, so policies and associations are recorded and checked
// without touching the real one.
class IpSecSetUpTest : public SecTransportTest {
 protected:
  void SetUp() override {
    SecTransportTest::SetUp();
    // A global pointer to a member of this fixture, which is why TearDown must clear it before the
    // fixture is destroyed.
    platform::net::setPfKeySocket(&kernel);
    // Set through static calls, so the values outlive a test; setting them here gives each test
    // the same start.
    IPSecInterface::SetCounters(0, 1, 1);
    IPSecInterface::SetReplyTimeoutMs(2000);
  }
  void TearDown() override {
    // The profile and stack go first, while the fake kernel is still there to answer, and only
    // then is it unhooked.
    SecTransportTest::TearDown();
    platform::net::setPfKeySocket(nullptr);
  }

  // What the registration does for one agreement: the protected transports, then the
  // policies and associations; any failure undoes the set-up.
  int SetUpAgreement(SecTransportInterface& set, IPSecInterface& sa, ImsUserProfile* p) {
    // The ports must be in place before CreateTransport, which opens the protected transports on
    // the two local ones.
    set.SetPortForIPSec(static_cast<int>(p->mLClientPort), static_cast<int>(p->mLServerPort),
                        static_cast<int>(p->mSClientPort), static_cast<int>(p->mSServerPort));
    if (set.CreateTransport(p->mTlsDomain, "ipv4") != 0) return -1;
    // A failed policy step skips the association step. Either failure takes the transports down
    // again, so the caller sees -1 and no protected transport.
    if (sa.IPSecOperateOnSPD(IPSecInterface::OP_ADD) != 0 ||
        sa.IPSecOperateOnSAD(IPSecInterface::OP_ADD) != 0) {
      set.DeleteAllTransport("127.0.0.1", p->mSServerPort);
      return -1;
    }
    return 0;
  }

  platform::net::pfkey::FakeKernel kernel;
};

TEST_F(IpSecSetUpTest, AgreementOpensProtectedTransportsAndInstallsEightMessages) {
  UaFields f;
  f.ipsec = true;
  f.selfPort = 0;
  ImsUserProfile* p = Build(f);
  // Replaces the ports Build filled in from the profile's own pick. Client and server get separate
  // free ports, since each needs a UDP transport on the same address.
  p->mLClientPort = static_cast<unsigned>(FreePort());
  p->mLServerPort = static_cast<unsigned>(FreePort());
  p->mSClientPort = 6100;
  p->mSServerPort = 6101;
  SecTransportInterface set(SecTransportInterface::IPSEC, p);
  auto sa = std::make_unique<IPSecInterface>();
  // Four different SPIs, one for each of the four associations counted below, and two keys of 16
  // characters each.
  sa->SetIPSecInformation(0x1001, 0x1002, 0x1003, 0x1004, p->mLClientPort, p->mLServerPort,
                          p->mSClientPort, p->mSServerPort, "aes-cbc", "AESKEY0123456789",
                          "hmac-sha-1-96", "INTEGKEY01234567", "ipv4", "127.0.0.1", "127.0.0.2");
  ASSERT_EQ(SetUpAgreement(set, *sa, p), 0);

  resip::Transport* serverUdp = set.ServerUdpTransport();
  resip::Transport* serverTcp = set.ServerTcpTransport();
  ASSERT_NE(serverUdp, nullptr);
  ASSERT_NE(serverTcp, nullptr);
  ASSERT_EQ(set.ClientUdpTransports().size(), 1u);
  // The client transports are keyed by their local port; at() throws if the key is absent, which
  // fails the test.
  resip::Transport* client = set.ClientUdpTransports().at(static_cast<int>(p->mLClientPort));
  EXPECT_EQ(serverUdp->port(), static_cast<int>(p->mLServerPort));
  EXPECT_EQ(serverTcp->port(), static_cast<int>(p->mLServerPort));
  EXPECT_EQ(client->port(), static_cast<int>(p->mLClientPort));
  EXPECT_EQ(serverUdp->getClientPort(), static_cast<int>(p->mLClientPort));
  for (resip::Transport* t : {serverUdp, serverTcp, client}) {
    EXPECT_TRUE(t->isIPSecEnabled());
    // Bound to the registration's own address, not to every address.
    EXPECT_EQ(std::string(t->hostAddress().c_str()), "127.0.0.1");
  }
  // The protected transports are the last three requests, as the profile opened its own pair
  // earlier. The checks above have shown that three exist, so the unsigned subtraction can't wrap.
  for (size_t i = stack->specs.size() - 3; i < stack->specs.size(); ++i) {
    EXPECT_EQ(std::string(stack->specs[i].localAddress.c_str()), "127.0.0.1");
  }
  ASSERT_GE(stack->handedOver.size(), 3u);
  for (size_t i = stack->handedOver.size() - 3; i < stack->handedOver.size(); ++i) {
    EXPECT_TRUE(stack->handedOver[i].ipsec) << "protected before the stack thread has it";
  }

  auto messages = kernel.Messages();
  ASSERT_EQ(messages.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    // All four policies come before the first association, as SetUpAgreement orders the two steps:
    // indexes 0 to 3 are SPDADD and 4 to 7 are ADD.
    EXPECT_EQ(messages[i].type, i < 4 ? SADB_X_SPDADD : SADB_ADD) << i;
    EXPECT_EQ(messages[i].fault, "") << i;
  }
  auto spd = kernel.Spd();
  ASSERT_EQ(spd.size(), 4u);
  EXPECT_EQ(spd[0].src.ip, "127.0.0.1");
  // The first policy covers traffic from the local client port to the P-CSCF's server port.
  EXPECT_EQ(spd[0].src.port, p->mLClientPort);
  EXPECT_EQ(spd[0].dst.port, p->mSServerPort);
  EXPECT_EQ(kernel.Sad().size(), 4u);

  // A second association adds one client transport and keeps the server side.
  const int oldClient = static_cast<int>(p->mLClientPort);
  // Only the client port is new; the local server port stays as it was, so the server transports
  // must come back as the very same objects.
  p->mLClientPort = static_cast<unsigned>(FreePort());
  set.SetPortForIPSec(static_cast<int>(p->mLClientPort), static_cast<int>(p->mLServerPort),
                      6200, 6201);
  ASSERT_EQ(set.CreateTransport(p->mTlsDomain, "ipv4"), 0);
  EXPECT_EQ(set.ClientUdpTransports().size(), 2u);
  EXPECT_EQ(set.ServerUdpTransport(), serverUdp);
  EXPECT_EQ(set.ServerTcpTransport(), serverTcp);

  // The old association goes: only its client transport.
  EXPECT_EQ(set.DeleteUnUsedTransport("127.0.0.2", oldClient, 6101, 6100, 0), 0);
  ASSERT_EQ(set.ClientUdpTransports().size(), 1u);
  // The remaining key is the new port, so it was the old transport that went. The client pointer
  // above isn't used again after this.
  EXPECT_EQ(set.ClientUdpTransports().count(static_cast<int>(p->mLClientPort)), 1u);
  EXPECT_EQ(set.ServerTcpTransport(), serverTcp);
  // An unknown client port changes nothing.
  EXPECT_EQ(set.DeleteUnUsedTransport("127.0.0.2", 1, 6101, 6100, 0), 0);
  EXPECT_EQ(set.ClientUdpTransports().size(), 1u);
  // No connection from port 5000 exists, and that still counts as success.
  EXPECT_EQ(set.DeleteClientTcpTransport("127.0.0.2", 5000, 6101), 0);

  set.Suspend();
  EXPECT_TRUE(serverUdp->isSuspended());
  EXPECT_TRUE(serverTcp->isSuspended());
  set.Resume();
  EXPECT_FALSE(serverTcp->isSuspended());

  // Counted from here, so resets made by the calls before don't blur the two expected from the
  // final removal.
  const size_t resetsBefore = stack->resets.size();
  set.DeleteAllTransport("127.0.0.2", 6101);
  EXPECT_EQ(set.ServerUdpTransport(), nullptr);
  EXPECT_EQ(set.ServerTcpTransport(), nullptr);
  EXPECT_TRUE(set.ClientUdpTransports().empty());
  // UDP and TCP server groups only; client transports go without a reset.
  EXPECT_EQ(stack->resets.size(), resetsBefore + 2);
  EXPECT_EQ(sa->IPSecOperateOnSPD(IPSecInterface::OP_DELETE), 0);
  EXPECT_EQ(sa->IPSecOperateOnSAD(IPSecInterface::OP_DELETE), 0);
  sa.reset();
}

// An error on SPDADD stops the set-up at its first step, and one on ADD stops it after the
// policies are in. Both must end the same way: -1 and no protected transport.
TEST_F(IpSecSetUpTest, KernelErrorFailsTheSetUpAndClosesTheProtectedTransports) {
  struct Case {
    uint8_t type;
    int err;
  } cases[] = {{SADB_X_SPDADD, EEXIST}, {SADB_ADD, EINVAL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    // Clears the error and messages of the case before, so that the second case gets past its
    // policies.
    kernel.Reset();
    kernel.SetErrno(c.type, c.err);
    UaFields f;
    f.selfPort = 0;
    ImsUserProfile* p = Build(f);
    p->mLClientPort = static_cast<unsigned>(FreePort());
    p->mLServerPort = static_cast<unsigned>(FreePort());
    // Taken after Build, so the profile's own transports are in the count; getting the same number
    // back shows that only the protected ones were closed.
    const size_t liveBefore = stack->LiveCount();
    SecTransportInterface set(SecTransportInterface::IPSEC, p);
    auto sa = std::make_unique<IPSecInterface>();
    sa->SetIPSecInformation(1, 2, 3, 4, p->mLClientPort, p->mLServerPort, 6100, 6101, "aes-cbc",
                            "AESKEY0123456789", "hmac-sha-1-96", "INTEGKEY01234567", "ipv4",
                            "127.0.0.1", "127.0.0.2");
    EXPECT_EQ(SetUpAgreement(set, *sa, p), -1);
    EXPECT_EQ(set.ServerUdpTransport(), nullptr);
    EXPECT_TRUE(set.ClientUdpTransports().empty());
    EXPECT_EQ(stack->LiveCount(), liveBefore);
    sa.reset();
    profile.reset();
  }
}

TEST_F(IpSecSetUpTest, ProtectedPortsNeedTheRegistrationsAddress) {
  UaFields f;
  f.selfPort = 0;
  ImsUserProfile* p = Build(f);
  SecTransportInterface set(SecTransportInterface::IPSEC, p);
  // With the ports known, the calls below differ only in the version: none opens nothing, an empty
  // one fails, and one without a local address fails.
  set.SetPortForIPSec(FreePort(), FreePort(), 6100, 6101);
  EXPECT_EQ(set.CreateTransport() , 0);
  EXPECT_TRUE(set.ClientUdpTransports().empty());
  EXPECT_EQ(set.CreateTransport("", ""), -1);
  // Loopback has no IPv6 address in the profile here, so nothing opens.
  if (p->mLocalAddrByVersion.count("ipv6") == 0) {
    EXPECT_EQ(set.CreateTransport("", "ipv6"), -1);
    EXPECT_EQ(set.ServerUdpTransport(), nullptr);
  }
  // A client port already taken fails the set-up.
  int busy = socket(AF_INET, SOCK_DGRAM, 0);
  // Zero-filled, so the bind asks for port 0 and the kernel picks; getsockname then tells which
  // port is held. The socket stays open until CreateTransport has run into it.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  socklen_t len = sizeof(a);
  getsockname(busy, reinterpret_cast<sockaddr*>(&a), &len);
  set.SetPortForIPSec(ntohs(a.sin_port), FreePort(), 6100, 6101);
  EXPECT_EQ(set.CreateTransport("", "ipv4"), -1);
  EXPECT_TRUE(set.ClientUdpTransports().empty());
  close(busy);
  set.DeleteAllTransport("127.0.0.2", 6101);
}

namespace {

// A peer on loopback bound to its own port and connected to `port`.
int ConnectFrom(int port, int* localPort) {
  // Binding before connecting makes the local port known in advance, and the tests need it to name
  // the connection. The caller owns the descriptor returned; on a failed connect it is closed and
  // -1 comes back.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *localPort = ntohs(a.sin_port);
  // Reuses the address for the destination, as both ends are loopback. The local port has to be
  // saved before this line overwrites it.
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// Three ways to end a peer's TCP connection: with its old association, by a client reset on the
// protected side, and by one on the plain side. The first two close it, while the third leaves it
// open.
TEST_F(IpSecSetUpTest, OldAssociationAndClientResetCloseTheirTcpConnections) {
  // Two of the checks look for log lines, so the level must let them through and the ring must
  // start empty.
  SetLogLevel(4);
  platform::logring::Clear();
  UaFields f;
  f.selfPort = 0;
  ImsUserProfile* p = Build(f);
  // The mode given here decides that the transports are protected; the record's ipsec field isn't
  // set in this test.
  SecTransportInterface set(SecTransportInterface::IPSEC, p);
  set.SetPortForIPSec(FreePort(), FreePort(), 6100, 6101);
  ASSERT_EQ(set.CreateTransport("", "ipv4"), 0);
  auto* serverTcp = dynamic_cast<resip::TcpBaseTransport*>(set.ServerTcpTransport());
  ASSERT_NE(serverTcp, nullptr);

  // The P-CSCF's connection from its old server port is closed with the old association.
  int peerPort = 0;
  int peer = ConnectFrom(serverTcp->port(), &peerPort);
  ASSERT_GE(peer, 0);
  // Names the connection as the server sees it, by the peer's address and port.
  resip::Tuple who(resip::Data("127.0.0.1"), peerPort, resip::TCP);
  // The connection is accepted on the pump's thread, so it appears some time after connect
  // returns.
  ASSERT_TRUE(zeltest::WaitUntil([&] { return serverTcp->hasConnection(who); },
                                 std::chrono::seconds(5)));
  // The peer's port is the fourth argument, and it alone matches anything here; the client port 1
  // belongs to no transport.
  EXPECT_EQ(set.DeleteUnUsedTransport("127.0.0.1", 1, 1, peerPort, 0), 0);
  EXPECT_FALSE(serverTcp->hasConnection(who));
  char byte;
  // An orderly close reads as 0 and a reset as -1, and both mean the connection is gone. One still
  // open would block here.
  EXPECT_LE(recv(peer, &byte, 1, 0), 0);
  close(peer);

  // A client reset on the protected side deletes the connection.
  peer = ConnectFrom(serverTcp->port(), &peerPort);
  ASSERT_GE(peer, 0);
  resip::Tuple again(resip::Data("127.0.0.1"), peerPort, resip::TCP);
  ASSERT_TRUE(zeltest::WaitUntil([&] { return serverTcp->hasConnection(again); },
                                 std::chrono::seconds(5)));
  // Here the peer's port comes third, after a 0 in the place of the client port.
  EXPECT_EQ(set.DeleteClientTcpTransport("127.0.0.1", 0, peerPort), 0);
  EXPECT_FALSE(serverTcp->hasConnection(again));
  EXPECT_TRUE(platform::logring::Contains("TCP(IPSEC) socket Reset for SIP."));
  close(peer);

  // On the no-security side the connection is only marked.
  auto* plain = dynamic_cast<resip::TcpBaseTransport*>(p->mSecTransport->TcpTransports().front());
  ASSERT_NE(plain, nullptr);
  peer = ConnectFrom(plain->port(), &peerPort);
  ASSERT_GE(peer, 0);
  resip::Tuple plainWho(resip::Data("127.0.0.1"), peerPort, resip::TCP);
  ASSERT_TRUE(zeltest::WaitUntil([&] { return plain->hasConnection(plainWho); },
                                 std::chrono::seconds(5)));
  EXPECT_EQ(p->mSecTransport->DeleteClientTcpTransport("127.0.0.1", 0, peerPort), 0);
  // Checked right after the call: the result is 0 just as on the protected side, so only the
  // connection and the log line tell the two apart.
  EXPECT_TRUE(plain->hasConnection(plainWho));
  EXPECT_TRUE(platform::logring::Contains("TCP(NON-IPSEC) Socket Reset flag for SIP."));
  close(peer);
  set.DeleteAllTransport("127.0.0.1", 6101);
}
