/*
 * Sends an emergency INVITE with a location body through a real UDP socket on loopback and has
 * tshark decode the bytes that arrive. MakeGeoMsg supplies the location document, Invite wraps it
 * in a multipart SIP request, and two LoopbackUdp sockets carry it. PcapOf then rebuilds packet
 * headers around the received payload so that tshark can read it from a file. The kernel picks the
 * ports, so the same numbers have to reach the request, the capture and the tshark command.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/clock.h"
#include "tests/support/TempDir.h"
#include "tests/xml/XmlTestUtil.h"
#include "xml/GeoMsgCreator.h"

namespace {

// A UDP socket on 127.0.0.1 with a port the kernel picks.
class LoopbackUdp {
 public:
  // A failure in any step leaves mPort at 0, so checking port() is enough before the socket is
  // used.
  LoopbackUdp() {
    mFd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    // sin_port is still 0 here, which asks bind for a free port; getsockname reveals the number
    // chosen.
    if (mFd >= 0 && ::bind(mFd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        ::getsockname(mFd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      mPort = ntohs(addr.sin_port);
    }
  }
  ~LoopbackUdp() {
    if (mFd >= 0) ::close(mFd);
  }
  int fd() const { return mFd; }
  uint16_t port() const { return mPort; }

 private:
  int mFd = -1;
  uint16_t mPort = 0;
};

void Put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v & 0xff);
}

// Low byte first: 101 becomes 65 00 00 00.
void PutLe32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// One datagram as a raw-IPv4 capture file: the IP and UDP headers are rebuilt around the
// payload the receiving socket got, with the addresses and ports it saw.
std::string PcapOf(const std::string& payload, uint16_t fromPort, uint16_t toPort) {
  std::string ip;
  // The 16-bit total holds for payloads up to 65507 bytes, the most a UDP datagram over IPv4 can
  // carry.
  const uint16_t total = static_cast<uint16_t>(20 + 8 + payload.size());
  ip += '\x45';
  ip += '\0';
  Put16(ip, total);
  Put16(ip, 1);
  Put16(ip, 0x4000);  // don't fragment
  ip += '\x40';
  ip += '\x11';  // UDP
  // The checksum field must be zero while the header is summed; bytes 10 and 11 are filled in
  // afterwards.
  Put16(ip, 0);
  // The explicit length is needed because the literal holds zero bytes, at which a plain C string
  // would end.
  ip += std::string("\x7f\x00\x00\x01\x7f\x00\x00\x01", 8);
  // One's complement sum over the 20 header bytes, which are all that ip holds so far. With an
  // empty payload the sum is 0x1c330, the carry folds it to 0xc331, and its complement 0x3cce is
  // stored.
  uint32_t sum = 0;
  for (size_t i = 0; i < ip.size(); i += 2) {
    sum += (static_cast<uint8_t>(ip[i]) << 8) | static_cast<uint8_t>(ip[i + 1]);
  }
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  const uint16_t check = static_cast<uint16_t>(~sum);
  ip[10] = static_cast<char>(check >> 8);
  ip[11] = static_cast<char>(check & 0xff);
  Put16(ip, fromPort);
  Put16(ip, toPort);
  Put16(ip, static_cast<uint16_t>(8 + payload.size()));
  Put16(ip, 0);  // no UDP checksum
  ip += payload;

  std::string file;
  // A reader learns the file's byte order from this magic number, so the fields after it must use
  // the same order.
  PutLe32(file, 0xa1b2c3d4);
  file += std::string("\x02\x00\x04\x00", 4);
  PutLe32(file, 0);
  PutLe32(file, 0);
  PutLe32(file, 65535);
  PutLe32(file, 101);  // LINKTYPE_RAW
  PutLe32(file, 1767582245);
  PutLe32(file, 0);
  PutLe32(file, static_cast<uint32_t>(ip.size()));
  PutLe32(file, static_cast<uint32_t>(ip.size()));
  return file + ip;
}

std::string Invite(const std::string& pidf, uint16_t fromPort, uint16_t toPort) {
  const std::string sdp =
      "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
      "m=audio 49152 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
  // The Content-ID has to match the cid in the Geolocation header below, which points at this
  // part.
  const std::string body = "--loc-boundary\r\nContent-Type: application/sdp\r\n\r\n" + sdp +
                           "\r\n--loc-boundary\r\nContent-Type: application/pidf+xml\r\n"
                           "Content-ID: <loc1@ims.example.net>\r\n\r\n" +
                           pidf + "\r\n--loc-boundary--\r\n";
  const std::string from = "127.0.0.1:" + std::to_string(fromPort);
  const std::string to = "127.0.0.1:" + std::to_string(toPort);
  return "INVITE urn:service:sos SIP/2.0\r\n"
         "Via: SIP/2.0/UDP " + from + ";branch=z9hG4bK-loc-1\r\n"
         "Max-Forwards: 70\r\n"
         "From: <sip:+15551234567@ims.example.net>;tag=f1\r\n"
         "To: <urn:service:sos>\r\n"
         "Call-ID: loc-1@127.0.0.1\r\n"
         "CSeq: 1 INVITE\r\n"
         "Contact: <sip:+15551234567@" + from + ">\r\n"
         "Route: <sip:" + to + ";lr>\r\n"
         "Geolocation: <cid:loc1@ims.example.net>\r\n"
         "Geolocation-Routing: yes\r\n"
         "Content-Type: multipart/mixed;boundary=loc-boundary\r\n"
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(LocationWireTest, EmergencyInviteBodyDecodesInTshark) {
  if (!zeltest::HaveTool("tshark")) GTEST_SKIP() << "tshark is not installed";
  // The clock is fixed just around MakeGeoMsg and released before the first assertion, so a
  // failure cannot leave it set.
  platform::clock::SetTestWallClockSeconds(1767582245);
  zeltest::ProfileHolder profile(5);
  profile.SetGeo(zeltest::FullGeo());
  const std::string pidf =
      profile.get()->mGeoMsgCreator->MakeGeoMsg(7, "sip:+15551234567@ims.example.net", "911");
  platform::clock::ClearTestWallClock();
  ASSERT_FALSE(pidf.empty());

  LoopbackUdp sender;
  LoopbackUdp receiver;
  ASSERT_TRUE(sender.port() != 0 && receiver.port() != 0);
  const std::string invite = Invite(pidf, sender.port(), receiver.port());
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(receiver.port());
  ASSERT_EQ(::sendto(sender.fd(), invite.data(), invite.size(), 0,
                     reinterpret_cast<sockaddr*>(&to), sizeof(to)),
            static_cast<ssize_t>(invite.size()));
  // Bounds the wait to five seconds; recvfrom alone would block if nothing came.
  pollfd pfd{receiver.fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&pfd, 1, 5000), 1) << "the datagram did not arrive";
  std::string got(65535, '\0');
  sockaddr_in peer{};
  socklen_t peerLen = sizeof(peer);
  const ssize_t n = ::recvfrom(receiver.fd(), &got[0], got.size(), 0,
                               reinterpret_cast<sockaddr*>(&peer), &peerLen);
  ASSERT_EQ(n, static_cast<ssize_t>(invite.size()));
  got.resize(static_cast<size_t>(n));

  zeltest::TempDir dir;
  const std::string capture =
      dir.Write("invite.pcap", PcapOf(got, ntohs(peer.sin_port), receiver.port()));
  int status = 0;
  // The port is not a standard SIP port, so -d has to tell tshark to decode it as SIP.
  const std::string decoded = zeltest::RunCommand(
      "timeout 60 tshark -n -r '" + capture + "' -d udp.port==" +
          std::to_string(receiver.port()) + ",sip -V",
      &status);
  ASSERT_EQ(status, 0) << decoded;
  EXPECT_NE(decoded.find("Session Initiation Protocol (INVITE)"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("eXtensible Markup Language"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("<gml:pos>"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("<cl:civicAddress>"), std::string::npos) << decoded;
  EXPECT_EQ(decoded.find("Expert Info (Warning"), std::string::npos) << decoded;
  EXPECT_EQ(decoded.find("Expert Info (Error"), std::string::npos) << decoded;
  EXPECT_EQ(decoded.find("Malformed"), std::string::npos) << decoded;
}

}  // namespace
