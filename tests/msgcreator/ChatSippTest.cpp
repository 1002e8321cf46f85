// A one-to-one chat against sipp on loopback (scenario in tests/peers): our chat INVITE is
// answered 200 and acknowledged, sipp's refresh re-INVITE gets a 200 carrying the dialog's
// own SDP, and our BYE closes the session. sipp ends with success only when each step came
// as its scenario expects.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "msgcreator/HeaderReaders.h"
#include "resip/stack/SdpContents.h"
#include "runtime/RequestId.h"
#include "runtime/records/MessagingRecords.h"
#include "tests/msgcreator/ImFixture.h"
#include "tests/sdp/PeerUtil.h"
#include "tests/sdp/WireUtil.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

namespace {

using namespace imtest;

// True while something holds that loopback UDP port.
bool PortTaken(int port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0;
  ::close(fd);
  return taken;
}

// The next message whose start line begins with prefix, within the deadline; sipp's
// retransmissions of what came before are passed over.
std::unique_ptr<resip::SipMessage> Next(int fd, const std::string& prefix, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string wire = sdptest::Receive(fd, 200);
    if (wire.compare(0, prefix.size(), prefix) == 0) {
      return std::unique_ptr<resip::SipMessage>(
          resip::SipMessage::make(resip::Data(wire.data(), wire.size()), true));
    }
  }
  return nullptr;
}

WarningHdr NoWarning() {
  WarningHdr warning(nullptr);
  warning.mCode = -1;
  return warning;
}

class ChatSippTest : public ImTest {};

TEST_F(ChatSippTest, ChatIsAnsweredRefreshedAndClosed) {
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
        "cd '" + dir.path() + "' && timeout 60 sipp -sf '" + std::string(ZEL_TEST_DATA) +
            "/../peers/sipp-chat-answerer.xml' -i 127.0.0.1 -p " + std::to_string(sippPort) +
            " -mp " + std::to_string(sippMedia) +
            " -m 1 -timeout 40 -timeout_error -nostdin -trace_err >/dev/null; echo rc=$?;"
            " cat *_errors.log 2>/dev/null",
        &status);
  });
  const bool listening = zeltest::WaitUntil([&] { return PortTaken(sippPort); },
                                            std::chrono::milliseconds(10000));

  ImsUserProfile* p = ImProfile();
  // In a function of its own so that a failed step still joins sipp below.
  auto exchange = [&] {
    auto* param = new ImSessionParam;
    param->mRecipients = {"sip:peer@ims.example.net"};
    ImStartSessionData data(RequestId::REQUEST_IM_START_SESSION, 1, param,
                            std::make_unique<ImMessage>());
    resip::SipMessage invite;
    ASSERT_EQ(p->mIMMsgCreator->MakeInvite(&invite, &data), 0);
    // Sent again as timer A would: sipp may take its port a moment before it reads it.
    const std::string wireInvite = Keep(invite);
    std::unique_ptr<resip::SipMessage> answer;
    for (int wait = 500; !answer && wait <= 4000; wait *= 2) {
      sdptest::SendTo(fd, sippPort, wireInvite);
      answer = Next(fd, "SIP/2.0 200", wait);
    }
    ASSERT_NE(answer, nullptr);
    std::unique_ptr<ImDialog> dialog(
        ImDialog::CreateOutgoingDialog(p->mIMMsgCreator->GetIMSdpHelper(), &invite, answer.get()));
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->GetLocalSdp(), nullptr);
    const std::string local = dialog->GetLocalSdp()->getBodyData().c_str();
    resip::SipMessage ack;
    ASSERT_EQ(p->mIMMsgCreator->MakeInviteAck(&ack, dialog.get(), answer.get(), true), 0);
    sdptest::SendTo(fd, sippPort, Keep(ack));

    auto reinvite = Next(fd, "INVITE ", 5000);
    ASSERT_NE(reinvite, nullptr);
    dialog->SetSessionInterval(1800);
    dialog->SetRefresher(false);
    resip::SipMessage refreshed;
    ASSERT_EQ(p->mIMMsgCreator->MakeImInviteResponse(&refreshed, dialog.get(), reinvite.get(), 200,
                                                     "", NoWarning(), nullptr),
              0);
    const std::string wire = Keep(refreshed);
    EXPECT_EQ(BodyOf(wire), local);
    EXPECT_EQ(Line(wire, "Session-Expires"), "1800;refresher=uac");
    sdptest::SendTo(fd, sippPort, wire);
    EXPECT_NE(Next(fd, "ACK ", 5000), nullptr);

    resip::SipMessage bye;
    ReasonHdr reason(nullptr);
    reason.mCause = -1;
    ASSERT_EQ(p->mIMMsgCreator->MakeBye(&bye, dialog.get(), reason), 0);
    sdptest::SendTo(fd, sippPort, Keep(bye));
    EXPECT_NE(Next(fd, "SIP/2.0 200", 5000), nullptr);
  };
  if (listening) exchange();
  sipp.join();
  ::close(fd);
  ASSERT_TRUE(listening) << output;
  EXPECT_NE(output.find("rc=0"), std::string::npos) << output;
}

}  // namespace
