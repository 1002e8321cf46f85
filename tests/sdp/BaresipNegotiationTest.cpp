// baresip, auto-answering and calling on loopback, against the SDP a call keeps and sends
// after an exchange: its answer to our offer becomes a negotiated offer with its codec and
// the mirrored directions, and our final answers to its own offer are taken by it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "resip/stack/HeaderFieldValue.h"
#include "tests/sdp/AnswerHarness.h"
#include "tests/sdp/PeerUtil.h"
#include "tests/sdp/WireCheck.h"
#include "tests/sdp/WireUtil.h"
#include "tests/support/Wait.h"

namespace {

using sdptest::AnswerHarness;
using sdptest::BaresipPeer;
using sdptest::Body;
using sdptest::BodyOf;
using sdptest::HeaderLines;
using sdptest::OfferSetup;
using sdptest::Receive;
using sdptest::SendTo;
using sdptest::WireSet;

std::string Request(const std::string& method, int peerPort, int ownPort, int cseq,
                    const std::string& toTag, const std::string& body) {
  std::string text = method + " sip:peer@127.0.0.1:" + std::to_string(peerPort) + " SIP/2.0\r\n" +
                     "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(ownPort) +
                     ";rport;branch=z9hG4bK-neg-" + method + std::to_string(cseq) + "\r\n" +
                     "Max-Forwards: 70\r\n"
                     "From: <sip:+15551234567@127.0.0.1>;tag=neg1\r\n"
                     "To: <sip:peer@127.0.0.1>" + (toTag.empty() ? "" : ";tag=" + toTag) +
                     "\r\n" + "Call-ID: negotiated-" + std::to_string(ownPort) +
                     "@127.0.0.1\r\n" + "CSeq: " + std::to_string(cseq) + " " + method +
                     "\r\n" + "Contact: <sip:+15551234567@127.0.0.1:" +
                     std::to_string(ownPort) + ">\r\n";
  if (!body.empty()) text += "Content-Type: application/sdp\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return text;
}

std::string ToTag(const std::string& message) {
  for (const std::string& line : HeaderLines(message, "To")) {
    const size_t tag = line.find("tag=");
    if (tag == std::string::npos) continue;
    const size_t end = line.find(';', tag);
    return line.substr(tag + 4, end == std::string::npos ? std::string::npos : end - tag - 4);
  }
  return "";
}

// The first request of that method within the deadline; "" when none came.
std::string NextRequest(int fd, const std::string& method, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string message = Receive(fd, 200);
    if (message.compare(0, method.size() + 1, method + " ") == 0) return message;
  }
  return "";
}

std::vector<std::string> Payloads(const sdptest::Medium& medium) {
  std::vector<std::string> out;
  for (const auto& codec : medium.codecs()) {
    out.push_back(std::to_string(codec.payloadType()) + " " + codec.getName().c_str());
  }
  return out;
}

struct OfferCase {
  const char* name;
  SdpDirectionType sent;  // our audio direction in the offer
  std::string answered;   // what baresip is to answer
  std::string kept;       // the direction of the negotiated offer
};

TEST(BaresipNegotiationTest, AnswerToOurOfferGivesTheNegotiatedOffer) {
  if (!sdptest::HaveTool("baresip")) GTEST_SKIP() << "baresip is not installed";
  const OfferCase cases[] = {
      {"sendrecv both ways", SDP_DIRECTION_SENDRECV, "sendrecv", "sendrecv"},
      {"our hold answered recvonly", SDP_DIRECTION_SENDONLY, "recvonly", "sendonly"},
  };
  WireSet wire;
  for (const OfferCase& c : cases) {
    SCOPED_TRACE(c.name);
    int ownPort = 0;
    const int fd = sdptest::BindUdp(&ownPort);
    ASSERT_GE(fd, 0);
    BaresipPeer peer;
    ASSERT_TRUE(peer.Start(0)) << peer.Log();
    const int peerPort = peer.Port();

    OfferSetup s;
    s.address = "127.0.0.1";
    // baresip answers every voice codec it shares: the one it put first is kept.
    s.media.audioCodec = "AMR-WB,PCMA,PCMU,DTMFWB,DTMF";
    sdptest::OfferHarness h(s);
    resip::SdpContents offer;
    ASSERT_EQ(h.Offer(SESSION_MODIFY_INITIAL, IMS_CALL_TYPE_VOICE, offer), 0);
    h.creator().MediumAddAttributeDirection(offer.session().media().front(), c.sent);
    h.dialog().SetLocalSdp(&offer);

    SendTo(fd, peerPort, Request("INVITE", peerPort, ownPort, 1, "", Body(offer)));
    std::string final;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (final.empty() && std::chrono::steady_clock::now() < deadline) {
      const std::string response = Receive(fd, 500);
      if (response.compare(0, 8, "SIP/2.0 ") == 0 && response.compare(8, 1, "1") != 0) {
        final = response;
      }
    }
    ASSERT_EQ(final.compare(0, 12, "SIP/2.0 200 "), 0) << final << peer.Log();
    const std::string tag = ToTag(final);
    SendTo(fd, peerPort, Request("ACK", peerPort, ownPort, 1, tag, ""));

    const std::string answerText = BodyOf(final);
    sdptest::ReceivedSdp answer(sdptest::BodyLines(answerText));
    const sdptest::Medium* theirs = sdptest::Find(*answer.get(), "audio");
    ASSERT_NE(theirs, nullptr) << answerText;
    EXPECT_EQ(sdptest::Direction(*theirs), c.answered) << answerText;

    resip::SdpContents out(h.creator().GetBaseSdp());
    ASSERT_EQ(h.creator().CreateNegotiatedSdpOffer(out, &h.dialog(), answer.get(), false, false),
              0)
        << answerText;
    const sdptest::Medium* ours = sdptest::Find(out, "audio");
    ASSERT_NE(ours, nullptr);
    // Our port, the peer's codecs with the peer's payload numbers, its voice codec first.
    EXPECT_EQ(ours->port(), offer.session().media().front().port());
    ASSERT_FALSE(theirs->codecs().empty());
    ASSERT_FALSE(ours->codecs().empty()) << Body(out);
    EXPECT_EQ(Payloads(*ours).front(), Payloads(*theirs).front()) << Body(out) << answerText;
    for (const std::string& codec : Payloads(*ours)) {
      const std::vector<std::string> answered = Payloads(*theirs);
      EXPECT_NE(std::find(answered.begin(), answered.end(), codec), answered.end())
          << codec << " was not answered\n"
          << answerText;
    }
    EXPECT_EQ(sdptest::Direction(*ours), c.kept) << Body(out);
    wire.Add(c.name, out);

    SendTo(fd, peerPort, Request("BYE", peerPort, ownPort, 2, tag, ""));
    Receive(fd, 1000);
    ::close(fd);
  }
  EXPECT_TRUE(wire.Clean());
}

// A 200 OK to the peer's INVITE with our tag and the body.
std::string Response(const std::string& request, int ownPort, const std::string& sdp) {
  std::string text = "SIP/2.0 200 OK\r\n";
  for (const char* name : {"Via", "From", "To", "Call-ID", "CSeq"}) {
    for (std::string line : HeaderLines(request, name)) {
      if (name == std::string("To") && line.find("tag=") == std::string::npos) {
        line += ";tag=final1";
      }
      text += line + "\r\n";
    }
  }
  text += "Contact: <sip:ims@127.0.0.1:" + std::to_string(ownPort) + ">\r\n" +
          "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
          "\r\n\r\n" + sdp;
  return text;
}

bool IsRtp(const std::string& packet, int payloadType) {
  return packet.size() >= 12 && (static_cast<unsigned char>(packet[0]) >> 6) == 2 &&
         (static_cast<unsigned char>(packet[1]) & 0x7f) == payloadType;
}

struct AnswerCase {
  const char* name;
  bool candidate;        // the stored candidate completed, else the answer to the offer
  std::string mediaenc;  // baresip's media encryption; "" none
  std::string protocol;
};

TEST(BaresipNegotiationTest, FinalAnswerToItsOfferIsTaken) {
  if (!sdptest::HaveTool("baresip")) GTEST_SKIP() << "baresip is not installed";
  const AnswerCase cases[] = {
      {"candidate completed for voice", true, "", "RTP/AVP"},
      {"candidate completed for voice, SRTP", true, "srtp-mand", "RTP/SAVP"},
      {"answer to the offer", false, "", "RTP/AVP"},
      {"answer to the offer, SRTP keys of our own", false, "srtp-mand", "RTP/SAVP"},
  };
  WireSet wire;
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    int ownPort = 0;
    const int fd = sdptest::BindUdp(&ownPort);
    ASSERT_GE(fd, 0);
    int mediaPort = 0;
    const int media = sdptest::BindUdp(&mediaPort);
    ASSERT_GE(media, 0);

    BaresipPeer peer;
    const std::string account = c.mediaenc.empty() ? "" : ";mediaenc=" + c.mediaenc;
    ASSERT_TRUE(peer.Start(0, {"net_interface\t\t127.0.0.1"}, account,
                           {"/dial sip:ims@127.0.0.1:" + std::to_string(ownPort)}, {"srtp.so"}))
        << peer.Log();
    const int peerPort = peer.Port();
    const std::string invite = NextRequest(fd, "INVITE", 10000);
    ASSERT_FALSE(invite.empty()) << peer.Log();
    const std::string offerText = BodyOf(invite);
    std::vector<std::string> lines = sdptest::BodyLines(offerText);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();

    OfferSetup s;
    s.address = "127.0.0.1";
    s.srtp = !c.mediaenc.empty();
    s.media.audioCodec = "AMR-WB,AMR,PCMU,PCMA,DTMFWB,DTMF";
    s.media.audioPort = static_cast<unsigned>(mediaPort);
    AnswerHarness h(s);
    resip::SdpContents answer(h.creator().GetBaseSdp());
    if (c.candidate) {
      resip::SdpContents candidate;
      ASSERT_EQ(h.Answer(lines, candidate), 0) << offerText;
      ASSERT_EQ(h.creator().CreateSdpAnswer(answer, &h.dialog(), IMS_CALL_TYPE_VOICE), 0);
    } else {
      sdptest::ReceivedSdp offer(lines);
      ASSERT_EQ(
          h.creator().CreateSdpAnswer(answer, &h.dialog(), offer.get(), IMS_CALL_TYPE_VOICE), 0)
          << offerText;
    }
    const std::string body = Body(answer);
    const sdptest::Medium* audio = sdptest::Find(answer, "audio");
    ASSERT_NE(audio, nullptr) << body;
    ASSERT_EQ(audio->port(), static_cast<unsigned>(mediaPort)) << body;
    EXPECT_EQ(audio->protocol(), c.protocol.c_str()) << body;
    ASSERT_FALSE(audio->codecs().empty()) << body;
    const int payloadType = audio->codecs().front().payloadType();
    wire.Add(c.name, answer);

    SendTo(fd, peerPort, Response(invite, ownPort, body));
    EXPECT_FALSE(NextRequest(fd, "ACK", 5000).empty()) << peer.Log();
    // The peer took the answer: its RTP comes to our port with our first codec.
    bool rtp = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!rtp && std::chrono::steady_clock::now() < deadline) {
      rtp = IsRtp(Receive(media, 200), payloadType);
    }
    EXPECT_TRUE(rtp) << "no RTP of payload type " << payloadType << "\n" << body << peer.Log();
    if (!c.mediaenc.empty()) {
      EXPECT_TRUE(zeltest::WaitUntil(
          [&peer] { return peer.Log().find("audio: SRTP is Enabled") != std::string::npos; },
          std::chrono::milliseconds(3000)))
          << peer.Log();
    }

    SendTo(fd, peerPort, sdptest::ByeFor(invite, peerPort, ownPort, "z9hG4bK-final-bye", "final1"));
    Receive(fd, 1000);
    ::close(media);
    ::close(fd);
  }
  EXPECT_TRUE(wire.Clean());
}

}  // namespace
