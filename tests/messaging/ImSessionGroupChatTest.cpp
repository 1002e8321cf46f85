// Group-chat updates of a chat as REFERs to the focus: the Refer-To of each update type, the
// participant list, the answers of each class, the alias kept on success, carrier 9's wait
// and retry after 491, updates that cannot be referred, and the pending updates answered
// when the session is lost.
#include <memory>
#include <string>
#include <vector>

#include "ChatFixture.h"
#include "resip/stack/Helper.h"
#include "runtime/Request.h"
#include "tests/support/Wait.h"

using fttest::OnScheduler;

namespace {

using namespace std::chrono_literals;

const char* const kFocus = "Contact: <sip:conf@127.0.0.3:5060>;isfocus\n";

std::string HeaderValue(const std::string& text, const std::string& name) {
  size_t at = text.find("\n" + name + ": ");
  if (at == std::string::npos) return "";
  at += name.size() + 3;
  return text.substr(at, text.find_first_of("\r\n", at) - at);
}

class ImSessionGroupChatTest : public chattest::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    OnScheduler([&] { mSavedMno = Profile()->mMno; });
    static bool added = false;
    if (!added) {
      added = true;
      zelhost::HarnessHost::Instance().AddCopier([](ImsData& record, zelhost::HostRecord& out) {
        auto* r = dynamic_cast<UpdateParticipantsResponse*>(&record);
        if (r == nullptr) return false;
        out.fields["session"] = std::to_string(r->mSessionId);
        out.fields["text"] = r->mText;
        out.fields["errorType"] = std::to_string(r->mError.mType);
        out.fields["errorCode"] = std::to_string(r->mError.mCode);
        return true;
      });
    }
  }
  void TearDown() override {
    OnScheduler([&] {
      Profile()->mMno = mSavedMno;
      for (Request* r : mRequests) {
        if (Root()->GetRequestPool()->IsInUse(r)) Root()->GetRequestPool()->FreeRequest(r);
      }
    });
    mRequests.clear();
    ChatFixture::TearDown();
  }

  // A host update request as the manager lends it.
  Request* Update(int type, std::vector<std::string> participants, const std::string& subject = "",
                  const std::string& alias = "") {
    auto* record = new RequestUpdateParticipants(RequestId::REQUEST_GC_UPDATE_PARTICIPANTS, mId,
                                                 "ref-" + std::to_string(++mRef));
    record->mType = type;
    record->mParticipants = std::move(participants);
    record->mSubject = subject;
    record->mAlias = alias;
    Request* request = nullptr;
    OnScheduler([&] {
      request = Root()->GetRequestPool()->AllocateRequest(
          ++mTrans, RequestId::REQUEST_GC_UPDATE_PARTICIPANTS, record);
    });
    mRequests.push_back(request);
    return request;
  }

  std::vector<std::string> Refers() {
    std::vector<std::string> out;
    for (const std::string& text : Sent()) {
      if (text.rfind("REFER ", 0) == 0) out.push_back(text);
    }
    return out;
  }

  void Answer(IMSession* s, const std::string& refer, int status) {
    auto request = fttest::ParseSip(refer);
    ASSERT_TRUE(request);
    auto response = std::make_unique<resip::SipMessage>();
    resip::Helper::makeResponse(*response, *request, status);
    OnScheduler([&] { s->HandleReferResponse(std::move(response)); });
  }

  std::vector<zelhost::HostRecord> UpdateAnswers() {
    std::vector<zelhost::HostRecord> out;
    for (auto& r : host.Responses()) {
      if (r.id == RequestId::REQUEST_GC_UPDATE_PARTICIPANTS) out.push_back(r);
    }
    return out;
  }

  IMSession* GroupChat() {
    IMSession* s = Offer(kFocus, &mId);
    ForgetSent();
    host.Clear();
    return s;
  }

  int mId = -1;
  int mRef = 0;
  std::vector<Request*> mRequests;
  ImsUserProfile::MNO mSavedMno{};
};

TEST_F(ImSessionGroupChatTest, EachUpdateTypeRefersAsItsKindAndIsAnsweredOnce) {
  struct Case {
    const char* name;
    int type;
    std::vector<std::string> participants;
    std::string subject;
    std::string alias;
    std::string referToHas;  // in the Refer-To header, or the body when it lists several
    bool listBody;
    int status;
    int result;
  } cases[] = {
      {"add one", 0, {"sip:a@ims.example.net"}, "", "", "sip:a@ims.example.net;method=INVITE",
       false, 202, 0},
      {"add three", 0, {"sip:a@x.net", "sip:b@x.net", "sip:c@x.net"}, "", "", "sip:c@x.net", true,
       200, 0},
      {"remove one", 1, {"sip:b@ims.example.net"}, "", "", "sip:b@ims.example.net;method=BYE",
       false, 403, 5},
      {"leader", 2, {"sip:lead@ims.example.net"}, "", "", "sip:peer@ims.example.net", false, 202,
       0},
      {"subject", 4, {}, "New topic", "", "sip:peer@ims.example.net;method=SUBJECT", false, 486,
       5},
      {"alias", 3, {}, "", "Nick", "sip:chatter@ims.example.net", false, 603, 5},
  };
  for (const Case& c : cases) {
    IMSession* s = GroupChat();
    ASSERT_NE(s, nullptr) << c.name;
    Request* request = Update(c.type, c.participants, c.subject, c.alias);
    OnScheduler([&] { s->HandleUpdateParticipants(request); });
    auto refers = Refers();
    ASSERT_EQ(refers.size(), 1u) << c.name;
    if (c.listBody) {
      EXPECT_NE(refers[0].find("resource-lists"), std::string::npos) << c.name;
      for (const std::string& p : c.participants) {
        EXPECT_NE(refers[0].find(p), std::string::npos) << c.name << " " << p;
      }
    } else {
      EXPECT_NE(HeaderValue(refers[0], "Refer-To").find(c.referToHas), std::string::npos)
          << c.name << "\n" << refers[0];
    }
    if (!c.subject.empty()) {
      EXPECT_EQ(HeaderValue(refers[0], "Subject"), c.subject) << c.name;
    }
    EXPECT_TRUE(UpdateAnswers().empty()) << c.name;
    // A provisional answer waits for the final one.
    Answer(s, refers[0], 100);
    EXPECT_TRUE(UpdateAnswers().empty()) << c.name;
    Answer(s, refers[0], c.status);
    auto answers = UpdateAnswers();
    ASSERT_EQ(answers.size(), 1u) << c.name;
    EXPECT_EQ(answers[0].Int("errorType"), c.result) << c.name;
    EXPECT_EQ(answers[0].Text("text"), "ref-" + std::to_string(mRef)) << c.name;
    // Answered twice: the second changes nothing.
    Answer(s, refers[0], c.status);
    EXPECT_EQ(UpdateAnswers().size(), 1u) << c.name;
    size_t pending = 1;
    OnScheduler([&] { pending = s->PendingReferCount(); });
    EXPECT_EQ(pending, 0u) << c.name;
  }
}

TEST_F(ImSessionGroupChatTest, UpdatesThatCannotBeReferredAnswerFailureAndSendNothing) {
  struct Case {
    const char* name;
    int type;
  } cases[] = {{"add, nobody", 0}, {"remove, nobody", 1}, {"leader, nobody", 2}, {"type 7", 7}};
  for (const Case& c : cases) {
    IMSession* s = GroupChat();
    ASSERT_NE(s, nullptr);
    Request* request = Update(c.type, {});
    OnScheduler([&] { s->HandleUpdateParticipants(request); });
    EXPECT_TRUE(Refers().empty()) << c.name;
    auto answers = UpdateAnswers();
    ASSERT_EQ(answers.size(), 1u) << c.name;
    EXPECT_EQ(answers[0].Int("errorType"), 5) << c.name;
  }
}

TEST_F(ImSessionGroupChatTest, AliasKeptOnlyWhenTheFocusAccepts) {
  for (int status : {202, 403}) {
    IMSession* s = GroupChat();
    ASSERT_NE(s, nullptr);
    std::string before;
    OnScheduler([&] { before = s->GetUserAlias(); });
    Request* request = Update(3, {}, "", "Shown As");
    OnScheduler([&] { s->HandleUpdateParticipants(request); });
    auto refers = Refers();
    ASSERT_EQ(refers.size(), 1u);
    Answer(s, refers[0], status);
    std::string after;
    OnScheduler([&] { after = s->GetUserAlias(); });
    EXPECT_EQ(after, status == 202 ? "Shown As" : before) << status;
  }
}

TEST_F(ImSessionGroupChatTest, CarrierNineRefersAgainAfter491ThenGivesUp) {
  OnScheduler([&] { Profile()->mMno = static_cast<ImsUserProfile::MNO>(9); });
  IMSession* s = GroupChat();
  ASSERT_NE(s, nullptr);
  Request* request = Update(0, {"sip:a@ims.example.net"});
  OnScheduler([&] { s->HandleUpdateParticipants(request); });
  // Three retries each after a glare wait, then the failure other refusals get.
  for (size_t sent = 1; sent <= 4; ++sent) {
    ASSERT_TRUE(zeltest::WaitUntil([&] { return Refers().size() == sent; }, 10s)) << sent;
    EXPECT_TRUE(UpdateAnswers().empty()) << sent;
    Answer(s, Refers().back(), 491);
  }
  auto answers = UpdateAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].Int("errorType"), 5);
  // Other carriers give up at the first 491.
  OnScheduler([&] { Profile()->mMno = static_cast<ImsUserProfile::MNO>(0); });
  IMSession* other = GroupChat();
  ASSERT_NE(other, nullptr);
  Request* second = Update(0, {"sip:a@ims.example.net"});
  OnScheduler([&] { other->HandleUpdateParticipants(second); });
  ASSERT_EQ(Refers().size(), 1u);
  Answer(other, Refers()[0], 491);
  ASSERT_EQ(UpdateAnswers().size(), 1u);
  EXPECT_EQ(Refers().size(), 1u);
}

TEST_F(ImSessionGroupChatTest, PendingUpdatesAreAnsweredWhenTheSessionIsLost) {
  OnScheduler([&] { Profile()->mMno = static_cast<ImsUserProfile::MNO>(9); });
  IMSession* s = GroupChat();
  ASSERT_NE(s, nullptr);
  Request* add = Update(0, {"sip:a@ims.example.net"});
  Request* subject = Update(4, {}, "topic");
  OnScheduler([&] {
    s->HandleUpdateParticipants(add);
    s->HandleUpdateParticipants(subject);
  });
  auto refers = Refers();
  ASSERT_EQ(refers.size(), 2u);
  // One waits out a 491, the other its answer.
  Answer(s, refers[0], 491);
  OnScheduler([&] { s->ReleasePendingRefers(ImError{ImError::TIMEOUT, -1}); });
  auto answers = UpdateAnswers();
  ASSERT_EQ(answers.size(), 2u);
  for (auto& a : answers) EXPECT_EQ(a.Int("errorType"), 5);
  size_t pending = 1;
  OnScheduler([&] { pending = s->PendingReferCount(); });
  EXPECT_EQ(pending, 0u);
  OnScheduler([&] {
    for (Request* r : mRequests) EXPECT_FALSE(Root()->GetRequestPool()->IsInUse(r));
  });
}

}  // namespace
