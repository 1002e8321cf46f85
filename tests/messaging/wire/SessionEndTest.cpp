// A pager MESSAGE to a peer that never answers: the stack times the transaction out (Timer F),
// hands the session its 408, and ends the transaction while the scheduler thread ends and
// frees the session. The end of the transaction is held on the stack thread, between the
// check that the session is still a user of the stack and the use of it, until the session
// is gone or a deadline passes: the session must not leave the stack, let alone be freed,
// while the stack thread is using it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <atomic>
#include <chrono>

#include "resip/stack/TuSelector.h"
#include "tests/messaging/wire/SippFixture.h"

namespace {

using namespace std::chrono_literals;
using namespace sipptest;

class SessionEndTest : public MessagingSippFixture {};

// What the stack thread saw while it held the end of the MESSAGE's transaction.
std::atomic<bool> gArmed{false};
std::atomic<int> gHeld{0};
std::atomic<bool> gLeftWhileInUse{false};

void HoldTheEnd(const resip::TuSelector& selector, const resip::TransactionUser* tu) {
  if (!gArmed.exchange(false)) return;
  const auto deadline = std::chrono::steady_clock::now() + 1500ms;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!selector.isTransactionUserStillRegistered(tu)) {
      gLeftWhileInUse = true;
      break;
    }
    std::this_thread::yield();
  }
  ++gHeld;
}

TEST_F(SessionEndTest, PagerSessionEndingAsItsTimerFFiresStaysWhileTheStackUsesIt) {
  // The peer: a socket that takes every datagram and answers none.
  const int silent = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<uint16_t>(sippPort));
  ASSERT_EQ(inet_pton(AF_INET, peerIp.c_str(), &at.sin_addr), 1);
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);

  const int handle = PagerUserAgent(1000);
  ASSERT_GT(handle, 0);
  OnScheduler([&] {
    ImsUserProfile* p = ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(handle);
    if (!p) return;
    p->mTimer1 = 100;
    p->mTimerE = 100;
    p->mTimerF = 800;
  });
  host.Clear();
  gLeftWhileInUse = false;
  gHeld = 0;
  resip::TuSelector::setUseHook(&HoldTheEnd);
  gArmed = true;

  auto* r = new RequestSendImSlmMessage(RequestId::REQUEST_SLM_SEND_MSG, handle);
  r->mMessage.mBody = "to nobody";
  r->mMessage.mContentType = "text/plain";
  r->mMessage.mMessageId = "slm-unanswered";
  r->mRecipients = {{"sip:receiver@ims.example.net", 1}};
  const unsigned int trans = ++transCount;
  host.Send(trans, r);
  auto answer = host.WaitResponse(trans, 20000ms);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Text("messageId"), "slm-unanswered");
  EXPECT_NE(answer->Int("errorType"), 0) << "an unanswered MESSAGE was reported as sent";
  EXPECT_TRUE(zeltest::WaitUntil([] { return gHeld.load() == 1; }, 10000ms))
      << "the MESSAGE's transaction never ended";
  resip::TuSelector::setUseHook(nullptr);
  EXPECT_FALSE(gLeftWhileInUse) << "the session left the stack while the stack thread used it";
  EXPECT_TRUE(NoImSessionsLeft()) << "the session was not released";
  EXPECT_EQ(host.ResponseCount(trans), 1u);
  close(silent);
}

}  // namespace
