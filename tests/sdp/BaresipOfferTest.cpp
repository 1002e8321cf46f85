// An offer sent in an INVITE to baresip, auto-answering on loopback, comes back with an
// audio answer the call could use.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "resip/stack/HeaderFieldValue.h"
#include "tests/sdp/OfferHarness.h"
#include "tests/sdp/PeerUtil.h"
#include "tests/sdp/WireUtil.h"

namespace {

using sdptest::BaresipPeer;
using sdptest::BindUdp;
using sdptest::Receive;

std::string Request(const std::string& method, int peerPort, int ownPort, int cseq,
                    const std::string& body) {
  std::string text = method + " sip:peer@127.0.0.1:" + std::to_string(peerPort) + " SIP/2.0\r\n" +
                     "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(ownPort) +
                     ";rport;branch=z9hG4bK-offer-" + method + std::to_string(cseq) + "\r\n" +
                     "Max-Forwards: 70\r\n"
                     "From: <sip:+15551234567@127.0.0.1>;tag=offer1\r\n"
                     "To: <sip:peer@127.0.0.1>" + (method == "INVITE" ? "" : ";tag=@TO@") + "\r\n" +
                     "Call-ID: offer-baresip@127.0.0.1\r\n"
                     "CSeq: " + std::to_string(cseq) + " " + method + "\r\n" +
                     "Contact: <sip:+15551234567@127.0.0.1:" + std::to_string(ownPort) + ">\r\n";
  if (!body.empty()) text += "Content-Type: application/sdp\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return text;
}

std::string ToTag(const std::string& response) {
  size_t to = response.find("\r\nTo:");
  size_t tag = response.find("tag=", to);
  if (to == std::string::npos || tag == std::string::npos) return "";
  size_t end = response.find_first_of(";\r", tag);
  return response.substr(tag + 4, end - tag - 4);
}

TEST(BaresipOfferTest, OfferIsAnsweredWithUsableAudio) {
  if (!sdptest::HaveTool("baresip")) GTEST_SKIP() << "baresip is not installed";
  int ownPort = 0;
  const int fd = BindUdp(&ownPort);
  ASSERT_GE(fd, 0);
  BaresipPeer peer;
  ASSERT_TRUE(peer.Start(0)) << peer.Log();
  const int peerPort = peer.Port();

  sdptest::OfferSetup s;
  s.address = "127.0.0.1";
  s.media.audioCodec = "AMR-WB,AMR,PCMU,PCMA,DTMFWB,DTMF";
  sdptest::OfferHarness h(s);
  resip::SdpContents offer;
  ASSERT_EQ(h.Offer(SESSION_MODIFY_INITIAL, IMS_CALL_TYPE_VOICE, offer), 0);
  const std::string body = sdptest::Body(offer);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(peerPort));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto send = [&](const std::string& text) {
    ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  };
  send(Request("INVITE", peerPort, ownPort, 1, body));

  std::string final;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (final.empty() && std::chrono::steady_clock::now() < deadline) {
    const std::string response = Receive(fd, 500);
    if (response.compare(0, 8, "SIP/2.0 ") == 0 && response.compare(8, 1, "1") != 0) {
      final = response;
    }
  }
  ASSERT_FALSE(final.empty()) << "no final response from port " << peerPort << " to "
                               << ownPort << "\n"
                               << peer.Log();
  ASSERT_EQ(final.compare(0, 12, "SIP/2.0 200 "), 0) << final;
  const std::string tag = ToTag(final);
  std::string ack = Request("ACK", peerPort, ownPort, 1, "");
  ack.replace(ack.find("@TO@"), 4, tag);
  send(ack);

  const size_t split = final.find("\r\n\r\n");
  ASSERT_NE(split, std::string::npos);
  const std::string answerText = final.substr(split + 4);
  resip::SdpContents answer(
      resip::HeaderFieldValue(answerText.data(), static_cast<unsigned int>(answerText.size())),
      resip::SdpContents::getStaticType());
  const sdptest::Medium* audio = sdptest::Find(answer, "audio");
  ASSERT_NE(audio, nullptr) << answerText;
  EXPECT_NE(audio->port(), 0u);
  EXPECT_EQ(audio->protocol(), "RTP/AVP");
  const std::string direction = sdptest::Direction(*audio);
  EXPECT_TRUE(direction.empty() || direction == "sendrecv") << direction;
  // The peer chose a voice codec of the offer, with the offer's payload number.
  bool common = false;
  for (const auto& theirs : audio->codecs()) {
    for (const auto& ours : offer.session().media().front().codecs()) {
      if (ours.getName() != "telephone-event" &&
          resip::isEqualNoCase(ours.getName(), theirs.getName()) &&
          ours.payloadType() == theirs.payloadType()) {
        common = true;
      }
    }
  }
  EXPECT_TRUE(common) << answerText;

  std::string bye = Request("BYE", peerPort, ownPort, 2, "");
  bye.replace(bye.find("@TO@"), 4, tag);
  send(bye);
  Receive(fd, 2000);
  ::close(fd);
}

}  // namespace
