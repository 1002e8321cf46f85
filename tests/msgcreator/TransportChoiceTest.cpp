// Transport of outgoing messages: the profile's setting, the per-method memory, and the size
// rule against the MSS the interface's MTU gives by address family and carrier. The MTU comes
// from a real interface: the loopback of a network namespace the test makes, set per case.
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "msgcreator/BaseMsgCreator.h"
#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/GenericContents.h"
#include "resip/stack/Mime.h"
#include "resip/stack/Tuple.h"
#include "resip/stack/UdpTransport.h"
#include "rutil/Fifo.h"
#include "tests/msgcreator/BuilderFixture.h"
#include "tests/support/OwnNetwork.h"

namespace {

using namespace buildertest;

bool SetLoopbackMtu(int mtu) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq req;
  std::memset(&req, 0, sizeof(req));
  std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
  req.ifr_mtu = mtu;
  const bool ok = ioctl(fd, SIOCSIFMTU, &req) == 0;
  close(fd);
  return ok;
}


class TransportTest : public BuilderTest {
 protected:
  // A profile that leaves the choice to the size rule: no configured transport or MSS.
  ImsUserProfile* SizeRuled(int mno, const std::string& ipType = "ipv4") {
    ImsUserProfile* p = Profile(UaFields(), mno);
    p->mTransType.clear();
    p->mMss = 0;
    p->mIpType = ipType;
    return p;
  }

  // A request of exactly size bytes on the wire once its Via says UDP, with a body of
  // bodySize bytes in it.
  resip::SipMessage Request(ImsUserProfile* p, resip::MethodTypes method, long size,
                            size_t bodySize = 0) {
    SipMessageBuilder b(p, nullptr, nullptr);
    b.SetRequest(method, "sip:peer@ims.example.net", "", true);
    b.SetTo("sip:peer@ims.example.net", "", "", true);
    std::unique_ptr<resip::GenericContents> body;
    if (bodySize > 0) {
      body = std::make_unique<resip::GenericContents>(resip::Data(std::string(bodySize, 'b')),
                                                      resip::Mime("text", "plain"));
      b.SetContents(body.get(), -1, "", "");
    }
    resip::SipMessage msg;
    EXPECT_EQ(b.Build(&msg), 0);
    msg.header(resip::h_Vias).front().transport() = "UDP";
    const long bare = static_cast<long>(Encode(msg).size());
    const long pad = size - bare - static_cast<long>(std::strlen("X-Pad: \r\n"));
    EXPECT_GT(pad, 0) << "a request of " << size << " bytes cannot be made";
    if (pad > 0) {
      msg.header(resip::ExtensionHeader("X-Pad"))
          .push_back(resip::StringCategory(resip::Data(std::string(pad, 'p'))));
    }
    EXPECT_EQ(static_cast<long>(Encode(msg).size()), size);
    return msg;
  }

  static std::string ViaTransport(const resip::SipMessage& msg) {
    return msg.header(resip::h_Vias).front().transport().c_str();
  }
  static std::string ViaParam(const resip::SipMessage& msg) {
    const std::string wire = Encode(msg);
    const std::string via = Line(wire, "Via");
    const size_t at = via.find(";transport=");
    if (at == std::string::npos) return "";
    return via.substr(at + 11, via.find(';', at + 1) - at - 11);
  }
  static std::string Target(const resip::SipMessage& msg) {
    return msg.hasForceTarget() ? msg.getForceTarget().toString().c_str() : "";
  }
};

TEST_F(TransportTest, SizeRuleByMtuFamilyCarrierAndMethod) {
  struct Case {
    const char* name;
    int mno;
    const char* ipType;
    int mtu;
    int configuredMss;
    const char* pani;  // empty: the profile's cellular one
    resip::MethodTypes method;
    long size;
    size_t body;
    const char* want;
  };
  const Case cases[] = {
      {"v4 at the MSS", 0, "ipv4", 1500, 0, "", resip::INVITE, 1472, 0, "UDP"},
      {"v4 one above", 0, "ipv4", 1500, 0, "", resip::INVITE, 1473, 0, "TCP"},
      {"v4 below", 0, "ipv4", 1500, 0, "", resip::MESSAGE, 900, 0, "UDP"},
      {"v6 at the MSS", 0, "ipv6", 1500, 0, "", resip::INVITE, 1432, 0, "UDP"},
      {"v6 one above", 0, "ipv6", 1500, 0, "", resip::INVITE, 1433, 0, "TCP"},
      // The whole message counts once, its body included: not the body a second time.
      {"body counted once", 0, "ipv4", 1500, 0, "", resip::INVITE, 1400, 700, "UDP"},
      {"body over the MSS", 0, "ipv4", 1500, 0, "", resip::MESSAGE, 1473, 600, "TCP"},
      {"configured MSS", 0, "ipv4", 1500, 1000, "", resip::MESSAGE, 1001, 0, "TCP"},
      {"carrier 33 at its limit", 33, "ipv4", 1500, 0, "", resip::INVITE, 1272, 0, "UDP"},
      {"carrier 33 above", 33, "ipv4", 1500, 0, "", resip::INVITE, 1273, 0, "TCP"},
      {"Orange on 1500 keeps the MSS", 92, "ipv4", 1500, 0, "", resip::INVITE, 1472, 0, "UDP"},
      {"Orange on 1400 at 1200", 92, "ipv4", 1400, 0, "", resip::INVITE, 1200, 0, "UDP"},
      {"Orange on 1400 above", 92, "ipv4", 1400, 0, "", resip::INVITE, 1201, 0, "TCP"},
      {"Orange over a configured MSS", 37, "ipv4", 1400, 1400, "", resip::INVITE, 1201, 0,
       "TCP"},
      {"carrier 129 on Wi-Fi", 129, "ipv4", 1500, 1300, "IEEE-802.11;i-wlan-node-id=0", resip::INVITE,
       1452, 0, "UDP"},
      {"carrier 129 on Wi-Fi above", 129, "ipv4", 1500, 1300, "IEEE-802.11;i-wlan-node-id=0",
       resip::INVITE, 1453, 0, "TCP"},
      {"carrier 129 on LTE", 129, "ipv4", 1500, 1300, "", resip::INVITE, 1301, 0, "TCP"},
      {"carrier 29 INVITE", 29, "ipv4", 1500, 0, "", resip::INVITE, 700, 0, "TCP"},
      {"carrier 29 MESSAGE", 29, "ipv4", 1500, 0, "", resip::MESSAGE, 700, 0, "UDP"},
      {"unknown family", 0, "", 1500, 0, "", resip::MESSAGE, 700, 0, "TCP"},
  };
  const bool ran = zeltest::OnThreadInOwnNetwork([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_TRUE(SetLoopbackMtu(c.mtu));
      ImsUserProfile* p = SizeRuled(c.mno, c.ipType);
      p->mMss = c.configuredMss;
      if (*c.pani) p->mCurPani = c.pani;
      resip::SipMessage msg = Request(p, c.method, c.size, c.body);
      BaseMsgCreator creator(p);
      std::string interfaceName = "lo";
      EXPECT_EQ(creator.SelectTransType(c.method, interfaceName, &msg, false), 0);
      EXPECT_EQ(ViaTransport(msg), c.want);
      EXPECT_EQ(ViaParam(msg), c.want);
      EXPECT_EQ(Target(msg), std::string("sip:10.0.0.1:5062;transport=") + c.want);
      EXPECT_EQ(creator.GetTransType(c.method), c.want);
      Keep(msg);
    }
  });
  if (!ran) GTEST_SKIP() << "no network namespace for a loopback of chosen MTU";
}

TEST_F(TransportTest, ConfiguredTransportAndMethodMemory) {
  ImsUserProfile* p = SizeRuled(0);
  p->mMss = 1000;
  BaseMsgCreator creator(p);
  std::string lo = "lo";
  // A large INVITE moves INVITE to TCP; a small one then stays there unless forced.
  resip::SipMessage big = Request(p, resip::INVITE, 1200);
  creator.SelectTransType(resip::INVITE, lo, &big, false);
  ASSERT_EQ(creator.GetTransType(resip::INVITE), "TCP");
  struct Case {
    resip::MethodTypes method;
    bool force;
    const char* want;
  };
  const Case memory[] = {
      {resip::INVITE, false, "TCP"},   // remembered, not measured
      {resip::INVITE, true, "UDP"},    // measured again, and remembered
      {resip::INVITE, false, "UDP"},   // UDP is not sticky: measured
      {resip::MESSAGE, false, "UDP"},  // other methods have their own memory
  };
  for (const Case& c : memory) {
    SCOPED_TRACE(std::string(resip::getMethodName(c.method).c_str()) + (c.force ? " forced" : ""));
    resip::SipMessage small = Request(p, c.method, 800);
    EXPECT_EQ(creator.SelectTransType(c.method, lo, &small, c.force), 0);
    EXPECT_EQ(ViaTransport(small), c.want);
    EXPECT_EQ(creator.GetTransType(c.method), c.want);
  }

  // The profile's setting in any case wins over size and memory; an unknown name is ignored.
  struct Configured {
    const char* setting;
    long size;
    const char* want;
  };
  const Configured configured[] = {
      {"tcp", 800, "TCP"}, {"Tls", 1200, "TLS"}, {"UDP", 1200, "UDP"}, {"sctp", 1200, "TCP"}};
  for (const Configured& c : configured) {
    SCOPED_TRACE(c.setting);
    p->mTransType = c.setting;
    BaseMsgCreator fresh(p);
    resip::SipMessage msg = Request(p, resip::MESSAGE, c.size);
    EXPECT_EQ(fresh.SelectTransType(resip::MESSAGE, lo, &msg, true), 0);
    EXPECT_EQ(ViaTransport(msg), c.want);
    EXPECT_EQ(Target(msg), std::string("sip:10.0.0.1:5062;transport=") + c.want);
    // Only a size decision is remembered.
    EXPECT_EQ(fresh.GetTransType(resip::MESSAGE), std::string(c.setting) == "sctp" ? "TCP" : "");
    Keep(msg);
  }
}

TEST_F(TransportTest, UnreadableMtuLeavesTheMessageOnUdp) {
  ImsUserProfile* p = SizeRuled(0);
  BaseMsgCreator creator(p);
  std::string missing = "nosuchif0";
  resip::SipMessage msg = Request(p, resip::MESSAGE, 800);
  msg.header(resip::h_Vias).front().transport() = "TCP";
  EXPECT_EQ(creator.SelectTransType(resip::MESSAGE, missing, &msg, false), -29);
  EXPECT_EQ(ViaTransport(msg), "UDP");
  EXPECT_FALSE(msg.hasForceTarget());
  EXPECT_EQ(creator.GetTransType(resip::MESSAGE), "");
  p->mIpType = "ipv6";
  EXPECT_EQ(creator.SelectTransType(resip::MESSAGE, missing, &msg, false), -69);

  // No P-CSCF: the Via still says the transport, the request is routed by its headers.
  p->mIpType = "ipv4";
  p->mMss = 1300;
  resip::SipMessage routed = Request(p, resip::MESSAGE, 800);
  routed.setForceTarget(resip::Uri("sip:10.9.9.9:5060"));
  p->mPcscfAddrList.clear();
  EXPECT_EQ(creator.SelectTransType(resip::MESSAGE, missing, &routed, false), 0);
  EXPECT_EQ(ViaTransport(routed), "UDP");
  EXPECT_FALSE(routed.hasForceTarget());
}

// A response goes where RFC 3261 18.2.2 sends it, by the Via the peer wrote: it is never
// rewritten nor forced to the P-CSCF's protected server port, whatever the size rule says.
TEST_F(TransportTest, ResponsesKeepThePeersViaAndAreNotForced) {
  ImsUserProfile* p = SizeRuled(0);
  p->mMss = 600;
  struct Case {
    resip::TransportType arrival;
    size_t body;
    const char* recorded;
  };
  const Case cases[] = {
      {resip::UDP, 0, "UDP"},
      {resip::UDP, 700, "TCP"},  // too large for UDP: the method moves to TCP
      {resip::TCP, 700, "TCP"},
      {resip::TLS, 0, "TLS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(resip::toData(c.arrival).c_str()) + " " + std::to_string(c.body));
    auto request = Received(
        "MESSAGE sip:user@10.0.0.5:5070 SIP/2.0\n"
        "Via: SIP/2.0/UDP 10.0.0.1:5064;branch=z9hG4bKpeer7;rport=5064;received=10.0.0.1\n"
        "Max-Forwards: 69\n"
        "From: <sip:peer@ims.example.net>;tag=pt\n"
        "To: <sip:user@ims.example.net>\n"
        "Call-ID: msg-1@10.0.0.1\n"
        "CSeq: 3 MESSAGE\n"
        "Content-Length: 0\n\n");
    ASSERT_TRUE(request);
    request->setSource(resip::Tuple("10.0.0.1", 5064, c.arrival));
    SipMessageBuilder b(p, nullptr, request.get());
    b.SetStatus(200, "");
    resip::GenericContents body{resip::Data(std::string(c.body, 'r')),
                                resip::Mime("text", "plain")};
    if (c.body) b.SetContents(&body, -1, "", "");
    resip::SipMessage response;
    ASSERT_EQ(b.Build(&response), 0);
    const std::string before = Encode(response);
    BaseMsgCreator creator(p);
    EXPECT_EQ(creator.SelectTransType(resip::MESSAGE, request.get(), &response), 0);
    EXPECT_EQ(creator.GetTransType(resip::MESSAGE), c.recorded);
    EXPECT_EQ(Encode(response), before);
    EXPECT_FALSE(response.hasForceTarget());
    // The outgoing form leaves a response's Via and target alone as well.
    std::string lo = "lo";
    EXPECT_EQ(creator.SelectTransType(resip::MESSAGE, lo, &response, true), 0);
    EXPECT_EQ(Encode(response), before);
    EXPECT_FALSE(response.hasForceTarget());
  }
}

// A request kept to be answered later (an INVITE) outlives the transport it arrived on when
// the user agent's transports are replaced: the choice reads only the request's own source.
TEST_F(TransportTest, KeptRequestIsAnsweredAfterItsTransportIsGone) {
  ImsUserProfile* p = SizeRuled(0);
  auto request = Received(
      "MESSAGE sip:user@10.0.0.5:5070 SIP/2.0\n"
      "Via: SIP/2.0/TCP 10.0.0.1:5064;branch=z9hG4bKpeer8\n"
      "Max-Forwards: 69\n"
      "From: <sip:peer@ims.example.net>;tag=pt\n"
      "To: <sip:user@ims.example.net>\n"
      "Call-ID: msg-2@10.0.0.1\n"
      "CSeq: 4 MESSAGE\n"
      "Content-Length: 0\n\n");
  ASSERT_TRUE(request);
  request->setSource(resip::Tuple("10.0.0.1", 5064, resip::TCP));
  {
    resip::Fifo<resip::TransactionMessage> rx;
    resip::Compression compression;
    resip::UdpTransport gone(rx, 0, resip::V4, resip::StunDisabled, "127.0.0.1", nullptr,
                             compression, 0, 0);
    request->setReceivedTransport(&gone);
  }
  SipMessageBuilder b(p, nullptr, request.get());
  b.SetStatus(200, "");
  resip::SipMessage response;
  ASSERT_EQ(b.Build(&response), 0);
  BaseMsgCreator creator(p);
  EXPECT_EQ(creator.SelectTransType(resip::MESSAGE, request.get(), &response), 0);
  EXPECT_EQ(creator.GetTransType(resip::MESSAGE), "TCP");
}

TEST_F(TransportTest, RcsCarrierWritesTheTransportIntoTheContact) {
  struct Case {
    int mno;
    std::vector<std::string> services;
    bool inContact;
  };
  const Case cases[] = {{52, {"mmtel", "im"}, true}, {52, {"mmtel"}, false}, {7, {"im"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mno);
    ImsUserProfile* p = SizeRuled(c.mno);
    p->mMss = 1300;
    p->mServiceList = c.services;
    resip::SipMessage msg = Request(p, resip::INVITE, 1400);
    BaseMsgCreator creator(p);
    std::string lo = "lo";
    creator.SelectTransType(resip::INVITE, lo, &msg, false);
    const std::string contact = Line(Encode(msg), "Contact");
    EXPECT_EQ(contact.find(";transport=TCP>") != std::string::npos, c.inContact) << contact;
    Keep(msg);
  }
}

}  // namespace
