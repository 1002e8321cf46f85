// A chat message in its CPIM envelope and the IMDN that answers it, sent between two of our
// MSRP sessions on loopback: each side reads the other's envelope back, and tshark's MSRP
// dissector decodes every frame with no malformed packet and no expert warning.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "messaging/CpimWrapper.h"
#include "msrp/MsrpSession.h"
#include "runtime/records/MessagingRecords.h"
#include "tests/msrp/MsrpSessionSupport.h"
#include "tests/msrp/MsrpTestSupport.h"
#include "tests/msrp/MsrpTshark.h"
#include "tests/support/TempDir.h"

using namespace msrp;
using namespace msrptest;

TEST(CpimMsrpTshark, ChatMessageAndItsNotificationDecodeCleanly) {
  if (!HaveTool("tshark")) GTEST_SKIP() << "tshark not installed";
  zeltest::TempDir dir;
  const std::string pcap = dir.path() + "/cpim.pcapng";
  const int portA = FreePort();
  const int portB = FreePort();
  PortCapture capture(dir, pcap, portB);
  if (!capture.Started()) GTEST_SKIP() << "no loopback capture here: " << capture.Output();

  const std::string pathA = "msrp://127.0.0.1:" + std::to_string(portA) + "/cpa1;tcp";
  const std::string pathB = "msrp://127.0.0.1:" + std::to_string(portB) + "/cpb2;tcp";
  SessionOwner ownerA;
  SessionOwner ownerB;
  auto a = std::make_unique<MsrpSession>("MSRP-A", MsrpAddress{"127.0.0.1", portA, pathA},
                                         MsrpAddress{"127.0.0.1", portB, pathB}, true, 4096,
                                         &ownerA, "", 0, "");
  auto b = std::make_unique<MsrpSession>("MSRP-B", MsrpAddress{"127.0.0.1", portB, pathB},
                                         MsrpAddress{"127.0.0.1", portA, pathA}, false, 4096,
                                         &ownerB, "", 0, "");
  MsrpSocketConfig config;
  config.mSendTimeout = 10;
  config.mTcpNoDelay = true;
  b->Open(config);
  ASSERT_TRUE(zeltest::WaitUntil([&] { return zeltest::TcpPortListening(portB); }));
  a->Open(config);
  ASSERT_TRUE(ownerA.NextOf(EVENT_MSRP_CONNECTED));
  // The connecting side opens the session with a bodiless SEND, as its owners do; only then is
  // the listening side connected.
  const std::string opening = a->SendBodiless();
  ASSERT_FALSE(opening.empty());
  ASSERT_FALSE(ownerA.Until(EVENT_MSRP_SEND_COMPLETE, opening).empty());
  ASSERT_TRUE(ownerB.NextOf(EVENT_MSRP_CONNECTED));

  ImMessage chat;
  chat.mFromDisplayName = "Alice";
  chat.mBody = "hello over MSRP";
  chat.mContentType = "text/plain;charset=UTF-8";
  chat.mMessageId = "msg-0001";
  chat.mDateTime = "2024-05-01T10:00:00.000Z";
  chat.mHeaders["imdn.disposition-notification"] = "positive-delivery, display";
  const std::string chatText = CpimWrapper(&chat, "sip:a@x", "sip:b@x").EncodeContents().str();

  // One frame at a time: the dissector reads the first MSRP frame of a segment only.
  size_t bytes = 0;
  auto cross = [&](MsrpSession& from, SessionOwner& fromOwner, SessionOwner& toOwner,
                   const std::string& text) -> std::string {
    const std::string mid = from.SendMessage("message/cpim", text);
    EXPECT_FALSE(mid.empty());
    auto done = fromOwner.NextOf(EVENT_MSRP_SEND_COMPLETE);
    EXPECT_TRUE(done && done->status == 200);
    auto arrived = toOwner.NextOf(EVENT_MSRP_RECEIVE_COMPLETE);
    EXPECT_TRUE(arrived);
    bytes += text.size() * 2;
    return arrived ? arrived->content : std::string();
  };

  CpimWrapper received{resip::Data(cross(*a, ownerA, ownerB, chatText))};
  EXPECT_EQ(received.GetBody().str(), chat.mBody);
  EXPECT_EQ(received.Header("imdn.Message-ID"), chat.mMessageId);
  EXPECT_EQ(received.GetNotifications(),
            (std::set<cpmim::ImNotificationStatus>{cpmim::POSITIVE_DELIVERY, cpmim::DISPLAY}));

  RequestSendImNotiStatus noti(1, 1);
  noti.mMessageId = received.Header("imdn.Message-ID");
  noti.mDateTime = "2024-05-01T10:00:01.000Z";
  noti.mStatus = cpmim::POSITIVE_DELIVERY;
  const std::string notiText =
      CpimWrapper(&noti, "sip:anonymous@anonymous.invalid", "sip:a@x").EncodeContents().str();
  CpimWrapper answer{resip::Data(cross(*b, ownerB, ownerA, notiText))};
  auto decoded = answer.DecodeImdnPayload();
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded.front().mMessageId, chat.mMessageId);
  EXPECT_EQ(decoded.front().mStatuses,
            std::set<cpmim::ImNotificationStatus>{cpmim::POSITIVE_DELIVERY});

  a->Close();
  b->Close();
  a.reset();
  b.reset();
  const std::string decode = capture.Finish(bytes);
  auto lines = [&](const std::string& field) {
    return Lines(Shell(decode + "-Y " + field + " -T fields -e " + field + " 2>/dev/null"));
  };
  // The opening SEND, the chat message and the notification, each answered.
  EXPECT_EQ(lines("msrp.request.line").size(), 3u) << Shell(decode + "2>/dev/null");
  EXPECT_EQ(lines("msrp.response.line").size(), 3u) << Shell(decode + "2>/dev/null");
  const auto types = lines("msrp.content.type");
  EXPECT_EQ(types.size(), 2u);
  for (const std::string& t : types) EXPECT_EQ(t, "message/cpim");
  const std::string bad = Warnings(decode);
  EXPECT_TRUE(bad.empty()) << bad;
}
