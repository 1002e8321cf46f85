// Offers of real peers calling on loopback, answered with the candidate answer in a 200 OK:
// baresip takes the answer and starts its media towards it (its RTP reaches the answered
// port with the answered payload type); sipp completes its call on it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/sdp/AnswerHarness.h"
#include "tests/sdp/PeerUtil.h"
#include "tests/sdp/WireUtil.h"

namespace {

using sdptest::AnswerHarness;
using sdptest::BodyOf;
using sdptest::HeaderLines;
using sdptest::OfferSetup;
using sdptest::Receive;
using sdptest::SendTo;

// The first request of that method within the deadline; "" when none came.
std::string NextRequest(int fd, const std::string& method, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string message = Receive(fd, 200);
    if (message.compare(0, method.size() + 1, method + " ") == 0) return message;
  }
  return "";
}

// A response to the request, with our tag and, for 200 to INVITE, a Contact and the body.
std::string Response(const std::string& request, const std::string& status, int ownPort,
                     const std::string& sdp) {
  std::string text = "SIP/2.0 " + status + "\r\n";
  for (const char* name : {"Via", "From", "To", "Call-ID", "CSeq"}) {
    for (std::string line : HeaderLines(request, name)) {
      if (name == std::string("To") && line.find("tag=") == std::string::npos) {
        line += ";tag=answer1";
      }
      text += line + "\r\n";
    }
  }
  text += "Contact: <sip:ims@127.0.0.1:" + std::to_string(ownPort) + ">\r\n";
  if (!sdp.empty()) text += "Content-Type: application/sdp\r\n";
  text += "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
  return text;
}

// RTP version 2 with that payload type (SRTP leaves the header in clear).
bool IsRtp(const std::string& packet, int payloadType) {
  return packet.size() >= 12 && (static_cast<unsigned char>(packet[0]) >> 6) == 2 &&
         (static_cast<unsigned char>(packet[1]) & 0x7f) == payloadType;
}

struct BaresipCase {
  const char* name;
  std::string audioCodecs;  // our catalogue
  std::string mediaenc;     // baresip account media encryption; "" none
  std::string audioProtocol;
  int payloadType;  // of the answered voice codec
  std::string encoder;  // as baresip names it
};

TEST(PeerAnswerTest, BaresipTakesTheAnswerAndSendsMediaToIt) {
  if (!sdptest::HaveTool("baresip")) GTEST_SKIP() << "baresip is not installed";
  const BaresipCase cases[] = {
      {"AMR-WB octet-aligned, VP8 video declined", "AMR-WB,AMR,EVS,DTMFWB,DTMF", "", "RTP/AVP",
       96, "AMR-WB 16000Hz"},
      {"PCMU first in the offer", "AMR-WB,AMR,PCMU,PCMA,DTMFWB,DTMF", "", "RTP/AVP", 0, "PCMU 8000Hz"},
      {"SRTP with keys of our own", "AMR-WB,AMR,EVS,DTMFWB,DTMF", "srtp-mand", "RTP/SAVP", 96,
       "AMR-WB 16000Hz"},
  };
  for (const BaresipCase& c : cases) {
    SCOPED_TRACE(c.name);
    int ownPort = 0;
    const int fd = sdptest::BindUdp(&ownPort);
    ASSERT_GE(fd, 0);
    int mediaPort = 0;
    const int media = sdptest::BindUdp(&mediaPort);
    ASSERT_GE(media, 0);
    sdptest::BaresipPeer peer;
    const std::vector<std::string> extra = {
        "net_interface\t\t127.0.0.1", "module\t\t\tfakevideo.so", "module\t\t\tvp8.so",
        "video_source\t\tfakevideo,nil", "video_display\t\tfakevideo,nil"};
    const std::string account = c.mediaenc.empty() ? "" : ";mediaenc=" + c.mediaenc;
    ASSERT_TRUE(peer.Start(0, extra, account,
                           {"/dial sip:ims@127.0.0.1:" + std::to_string(ownPort)}, {"srtp.so"}))
        << peer.Log();
    const int peerPort = peer.Port();

    const std::string invite = NextRequest(fd, "INVITE", 10000);
    ASSERT_FALSE(invite.empty()) << peer.Log();
    const std::string offerText = BodyOf(invite);

    OfferSetup s;
    s.address = "127.0.0.1";
    s.media.audioCodec = c.audioCodecs;
    s.media.audioPort = static_cast<unsigned>(mediaPort);
    AnswerHarness h(s);
    std::vector<std::string> lines = sdptest::BodyLines(offerText);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    resip::SdpContents answer;
    ASSERT_EQ(h.Answer(lines, answer), 0) << offerText;
    const std::string body = sdptest::Body(answer);
    const std::vector<std::string> mlines = sdptest::MLines(body);
    ASSERT_EQ(mlines.size(), 2u) << body;
    EXPECT_EQ(mlines[0].compare(0, 10 + c.audioProtocol.size(),
                                "m=audio X " + c.audioProtocol),
              0)
        << body;
    EXPECT_EQ(mlines[1].compare(0, 9, "m=video 0"), 0) << body;

    SendTo(fd, peerPort, Response(invite, "200 OK", ownPort, body));
    const std::string ack = NextRequest(fd, "ACK", 5000);
    EXPECT_FALSE(ack.empty()) << peer.Log();

    // Media set-up on the peer's side: its RTP reaches our answered port.
    bool rtp = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!rtp && std::chrono::steady_clock::now() < deadline) {
      rtp = IsRtp(Receive(media, 200), c.payloadType);
    }
    EXPECT_TRUE(rtp) << "no RTP of payload type " << c.payloadType << "\n" << body << peer.Log();
    // Its own account of the call: the answered codec both ways, SRTP keys taken, no video.
    auto logged = [&peer](const std::string& text) {
      return zeltest::WaitUntil([&] { return peer.Log().find(text) != std::string::npos; },
                                std::chrono::milliseconds(3000));
    };
    EXPECT_TRUE(logged("audio: Set audio encoder: " + c.encoder)) << peer.Log();
    EXPECT_TRUE(logged("audio: Set audio decoder: " + c.encoder)) << peer.Log();
    EXPECT_EQ(peer.Log().find("Set video encoder"), std::string::npos) << peer.Log();
    if (!c.mediaenc.empty()) {
      EXPECT_TRUE(logged("audio: SRTP is Enabled (cryptosuite=AES_CM_128_HMAC_SHA1_80)"))
          << peer.Log();
    }

    SendTo(fd, peerPort, sdptest::ByeFor(invite, peerPort, ownPort, "z9hG4bK-answer-bye", "answer1"));
    Receive(fd, 1000);
    ::close(media);
    ::close(fd);
  }
}

// sipp's own caller scenario: INVITE with its offer, our 200 with the answer, its ACK and
// BYE; sipp ends with success only when every step came as its scenario expects.
TEST(PeerAnswerTest, SippCallerCompletesOnTheAnswer) {
  if (!sdptest::HaveTool("sipp")) GTEST_SKIP() << "sipp is not installed";
  int ownPort = 0;
  const int fd = sdptest::BindUdp(&ownPort);
  ASSERT_GE(fd, 0);
  const int sippPort = sdptest::FreeUdpPort();
  const int sippMedia = sdptest::FreeUdpPort();
  zeltest::TempDir dir;
  int status = -1;
  std::string output;
  std::thread sipp([&] {
    output = sdptest::RunCommand(
        "cd '" + dir.path() + "' && timeout 60 sipp -sn uac -i 127.0.0.1 -p " +
            std::to_string(sippPort) + " -mp " + std::to_string(sippMedia) +
            " -m 1 -timeout 40 -timeout_error -nostdin 127.0.0.1:" +
            std::to_string(ownPort) + " >/dev/null; echo rc=$?",
        &status);
  });

  const std::string invite = NextRequest(fd, "INVITE", 10000);
  if (!invite.empty()) {
    OfferSetup s;
    s.address = "127.0.0.1";
    s.media.audioCodec = "AMR-WB,AMR,PCMU,PCMA,DTMFWB,DTMF";
    AnswerHarness h(s);
    std::vector<std::string> lines = sdptest::BodyLines(BodyOf(invite));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    resip::SdpContents answer;
    ASSERT_EQ(h.Answer(lines, answer), 0) << invite;
    const std::string body = sdptest::Body(answer);
    EXPECT_EQ(sdptest::MLines(body), std::vector<std::string>{"m=audio X RTP/AVP 0"}) << body;
    SendTo(fd, sippPort, Response(invite, "200 OK", ownPort, body));
    EXPECT_FALSE(NextRequest(fd, "ACK", 5000).empty());
    const std::string bye = NextRequest(fd, "BYE", 10000);
    EXPECT_FALSE(bye.empty());
    if (!bye.empty()) SendTo(fd, sippPort, Response(bye, "200 OK", ownPort, ""));
  }
  sipp.join();
  ::close(fd);
  ASSERT_FALSE(invite.empty()) << output;
  EXPECT_NE(output.find("rc=0"), std::string::npos) << output;
}

}  // namespace
