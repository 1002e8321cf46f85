// The real-time-text engine adapter against the engine stand-in.
#include <gtest/gtest.h>

#include <functional>

#include "media/NurtInterface.h"
#include "platform/android/log.h"
#include "runtime/Log.h"
#include "tests/media/MediaTestUtil.h"
#include "tests/support/LogLevel.h"

using mediatest::CodecArgs;
using mediatest::Listener;
using Engine = QuelmarTextEngineClient;
using Ops = std::vector<std::string>;

namespace {

// Drives the process-wide text adapter and checks, through the call journal of the engine client,
// which engine functions it reaches, with what arguments, and what it returns when one of them is
// scripted to fail. Adapter and client are shared between tests, so set-up initializes first and
// resets the client afterwards, which leaves each test an empty journal. Events travel the other
// way: the client raises them, the adapter turns them into records, and the scheduler hands those
// to a listener. Reading them back therefore means waiting for the engine first and the scheduler
// second.
class NurtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zeltest::SetTestLogLevel(2);
    platform::logring::Clear();
    client = GetQuelmarTextEngineClient();
    nurt = NurtInterface::GetInstance();
    ASSERT_EQ(nurt->Initialize(static_cast<ImsUserProfile::MNO>(2), 0), 0);
    client->Reset();
  }
  // The client outlives the test, so work still running here could land in the next test's
  // journal.
  void TearDown() override { ASSERT_TRUE(client->WaitIdle()); }

  Engine* client = nullptr;
  NurtInterface* nurt = nullptr;
};

// The fixture has already initialized the shared adapter, so this second call, with another
// operator value, must report success without reaching the engine.
TEST_F(NurtTest, TheEngineStartsOncePerProcess) {
  ASSERT_EQ(nurt->Initialize(static_cast<ImsUserProfile::MNO>(3), 0), 0);
  EXPECT_TRUE(client->Ops().empty());
  EXPECT_TRUE(nurt->IsInitialized());
  EXPECT_TRUE(platform::logring::Contains("NurtInterface::Initialize(): mIsInitialized:1"));
}

TEST_F(NurtTest, CodecRecordWithAndWithoutRedundancy) {
  struct Row {
    int type, rx, redLevel, redPt;
  };
  // The single redundancy payload type goes into both directions of the record: the first row
  // decodes to send 100 with 99, receive 101 with 99, level 2. Without redundancy the same fields
  // are plain zeros.
  const Row rows[] = {{100, 101, 2, 99}, {98, 98, 0, 0}};
  for (const auto& row : rows) {
    client->ClearCalls();
    CodecArgs c;
    c.codec = "t140";
    c.type = row.type;
    c.rx_type = row.rx;
    c.red_level = row.redLevel;
    c.red_pt = row.redPt;
    ASSERT_EQ(mediatest::SetCodec(nurt, 4, c), 0);
    auto call = client->Last("NURT_SetSendCodec");
    EXPECT_EQ(call.Int(0), 4);
    ASSERT_EQ(call.bytes.size(), 36u);
    auto f = Engine::DecodeCodec(call.bytes);
    EXPECT_EQ(std::vector<int>({f.type, f.redPt, f.rxType, f.rxRedPt, f.redLevel}),
              std::vector<int>({row.type, row.redPt, row.rx, row.redPt, row.redLevel}));
    EXPECT_TRUE(f.reservedZero);  // the name is not part of this record
  }
  CodecArgs longName;
  // A 21-character name is refused before the engine is called, even though the name would not
  // have been sent. The default arguments further down pass that check, so their -1 comes from the
  // engine.
  longName.codec = "t140-with-a-long-name";
  client->ClearCalls();
  EXPECT_EQ(mediatest::SetCodec(nurt, 4, longName), -1);
  EXPECT_TRUE(client->Ops().empty());
  client->Script("NURT_SetSendCodec", {-1});
  EXPECT_EQ(mediatest::SetCodec(nurt, 4, CodecArgs{}), -1);
}

TEST_F(NurtTest, ChannelSetUpAndUpdate) {
  // Sending goes to the remote address and receiving is bound to the local one. The 0 checked
  // below is the channel number that the create call returned.
  ASSERT_EQ(nurt->CreateChannel("10.0.0.1", 42000, "10.9.9.9", 52000, 7, 8, "ims", true, true), 0);
  EXPECT_EQ(client->Ops(), (Ops{"NURT_CreateChannel", "NURT_SetSendIPnPort", "NURT_SetRecvIPnPort"}));
  EXPECT_EQ(client->Last("NURT_SetSendIPnPort").ints, (std::vector<long long>{0, 52000}));
  EXPECT_EQ(client->Last("NURT_SetSendIPnPort").Text(0), "10.9.9.9");
  EXPECT_EQ(client->Last("NURT_SetRecvIPnPort").Text(0), "10.0.0.1");

  // Either address step can fail, and both creation and update must then end with the channel
  // deleted.
  for (const char* op : {"NURT_SetSendIPnPort", "NURT_SetRecvIPnPort"}) {
    SCOPED_TRACE(op);
    client->Reset();
    client->Script(op, {-1});
    EXPECT_EQ(nurt->CreateChannel("10.0.0.1", 42000, "10.9.9.9", 52000, 0, 0, "ims", false, true), -1);
    EXPECT_EQ(client->Ops().back(), "NURT_DeleteChannel");
    // An address the engine refuses on update deletes the channel too.
    client->ClearCalls();
    client->Script(op, {-1});
    EXPECT_EQ(nurt->UpdateChannel(3, 0, "10.0.0.1", 42000, "10.9.9.9", 52002, 0, 0), -1);
    EXPECT_EQ(client->Ops().back(), "NURT_DeleteChannel");
    // The number must be the one given to the update; creation after a reset yields channel 0, so
    // 3 cannot be left over from it.
    EXPECT_EQ(client->Last("NURT_DeleteChannel").Int(0), 3);
  }
  // A failing reconfigure keeps it.
  client->Reset();
  // Both addresses have been accepted by the time this step fails, and the exact call list shows
  // that no delete follows.
  client->Script("NURT_ReconfigIPPort", {-1});
  EXPECT_EQ(nurt->UpdateChannel(3, 0, "10.0.0.1", 42000, "10.9.9.9", 52002, 0, 0), -1);
  EXPECT_EQ(client->Ops(), (Ops{"NURT_SetSendIPnPort", "NURT_SetRecvIPnPort", "NURT_ReconfigIPPort"}));
  client->Reset();
  client->Script("NURT_CreateChannel", {-1});
  EXPECT_EQ(nurt->CreateChannel("10.0.0.1", 42000, "10.9.9.9", 52000, 0, 0, "ims", false, true), -1);
}

// Each operation runs twice, once succeeding and once with its engine call failing. Sending text
// and setting the RTCP timeout hand back the engine's last error, 21 here, while the other rows
// return a plain -1.
TEST_F(NurtTest, OperationsAndTheirFailures) {
  char text[] = "hello";
  struct Row {
    const char* op;
    std::function<int()> call;
    int fails;  // with last error 21
  };
  const Row rows[] = {
      {"NURT_StartFDSR", [&] { return nurt->StartChannel(1, 3, true); }, -1},
      {"NURT_StopFDSR", [&] { return nurt->StopChannel(1); }, -1},
      {"NURT_DeleteChannel", [&] { return nurt->DeleteChannel(1); }, -1},
      {"NURT_SetVEStatus", [&] { return nurt->ModifyChannel(1, 2); }, -1},
      {"NURT_SetNetId", [&] { return nurt->SetNetId(1, 100); }, -1},
      {"NURT_SendText", [&] { return nurt->SendText(1, text, 5); }, 21},
      {"NURT_SetRtcpOnCall", [&] { return nurt->SetRtcpOnCall(1, -1, 0); }, -1},
      {"NURT_SetRtcpTimeout", [&] { return nurt->SetRtcpTimeout(1, 70000); }, 21},
      {"NURT_SetCallOptions", [&] { return nurt->SetCallOptions(1, true); }, -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.op);
    client->ResetScripts();
    EXPECT_EQ(row.call(), 0);
    EXPECT_EQ(client->Ops(), Ops{row.op});  // a failed start is not followed by a stop
    // Empties the journal of the successful run too, so that the comparison after the failing run
    // sees one call.
    client->ResetScripts();
    client->SetLastError(21);
    client->Script(row.op, {-1});
    EXPECT_EQ(row.call(), row.fails);
    EXPECT_EQ(client->Ops(), Ops{row.op});
  }
  client->ResetScripts();
  nurt->SetRtcpOnCall(1, -1, 0);
  EXPECT_EQ(client->Last("NURT_SetRtcpOnCall").ints, (std::vector<long long>{1, -1, 0}));
  nurt->SetRtcpTimeout(1, 70000);
  // The engine takes the timeout as a short, so 70000 arrives as 70000 - 65536 = 4464.
  EXPECT_EQ(client->Last("NURT_SetRtcpTimeout").Int(1), static_cast<short>(70000));
  // The voice-only operations reach no engine.
  client->ClearCalls();
  unsigned short sizes[4] = {};
  EXPECT_EQ(nurt->SetRtpTimeout(1, 5), 0);
  EXPECT_EQ(nurt->SendDtmf(1, 5), 0);
  EXPECT_EQ(nurt->EnableSRTP(1, 1, 1, text, 5), 0);
  EXPECT_EQ(nurt->SetRtcpXr(1, 1, 1, 1, 1, sizes), 0);
  EXPECT_EQ(nurt->SetTOS(1, 0xb8), 0);
  EXPECT_EQ(nurt->UpdateLoretPcm(1, 1, 1, "x"), 0);
  // These two return nothing, so the empty journal is the one sign that they did no engine work.
  nurt->SendSignalingInfo(1);
  nurt->SetCSTuneAway(1);
  EXPECT_TRUE(client->Ops().empty());
}

// The text is the user's and comes without a terminating zero: the engine gets exactly its
// bytes, and the log gets only their count.
TEST_F(NurtTest, SentTextReachesTheEngineAndNotTheLog) {
  // Eight bytes are present but a length of seven is passed: the exclamation mark must not reach
  // the engine, which shows that the length decides and not the end of the array.
  char text[] = {'p', 'r', 'i', 'v', 'a', 't', 'e', '!'};
  ASSERT_EQ(nurt->SendText(2, text, 7), 0);
  EXPECT_EQ(client->Last("NURT_SendText").Text(0), "private");
  EXPECT_EQ(client->Last("NURT_SendText").Int(1), 7);
  EXPECT_TRUE(platform::logring::Contains("length=7"));
  // Searches for a shortened form of the word, so a log line holding a cut-off copy of the text is
  // caught as well.
  for (const auto& line : platform::logring::Snapshot()) EXPECT_EQ(line.text.find("privat"), std::string::npos);
}

// Five events are raised and three records come out. An empty text is still delivered, with length
// 0, whereas an unknown event and a text event without its report produce nothing.
TEST_F(NurtTest, ReceivedTextAndTimeoutsAreTranslatedOtherEventsDropped) {
  mediatest::StartScheduler();
  Listener l;
  // 304 and 305 are the message codes the adapter must put on its posts; they reappear at the
  // front of the expected lines.
  nurt->RegisterForTextReceive(&l, 304);
  nurt->RegisterForRtpRtcpTimeout(&l, 305);
  ASSERT_TRUE(client->RaiseText(6, "hi there"));
  ASSERT_TRUE(client->RaiseText(6, ""));
  ASSERT_TRUE(client->RaiseEvent(6, 2, {}));
  ASSERT_TRUE(client->RaiseEvent(6, 3, {}));
  ASSERT_TRUE(client->RaiseEvent(6, 1, {}));  // text event without its report
  // The order matters: once the engine is idle its callbacks have posted their messages, and the
  // fence, posted after them, then proves that the listener has handled them. Draining earlier
  // could miss a record.
  ASSERT_TRUE(client->WaitIdle());
  ASSERT_TRUE(l.Fence());
  auto got = l.Drain();
  std::vector<std::string> lines;
  for (const auto& s : got) lines.push_back(std::to_string(s.what) + " " + s.record);
  EXPECT_EQ(lines, (std::vector<std::string>{"304 text ch=6 len=8 'hi there'", "304 text ch=6 len=0 ''",
                                             "305 timeout ch=6 ev=2"}));
  EXPECT_TRUE(platform::logring::Contains("HandleTextMediaEvent(): do not handle channel=6, event=3"));
}

TEST(TextDataTest, KeepsACopyWithRoomForTheTerminator) {
  char text[] = {'a', 'b', 'c'};
  TextData d(1, text, 3);
  // Changing the source after construction shows that the record does not point into the caller's
  // buffer.
  text[0] = 'z';
  // Three bytes of text plus one spare, so that writing a terminator at index mLength, which is 3,
  // stays inside the buffer.
  ASSERT_EQ(d.mText.size(), 4u);
  EXPECT_EQ(std::string(d.GetText()), "abc");
  d.GetText()[d.mLength] = '\0';  // what the call manager does
  // A null pointer with length 0 is valid input and must still give a readable empty string.
  TextData none(1, nullptr, 0);
  EXPECT_EQ(std::string(none.GetText()), "");
}

}  // namespace
