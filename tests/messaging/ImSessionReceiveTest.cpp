// Complete MSRP messages from the peer of a chat and what the host is told of them: chat
// messages of each content kind, delivery and display notifications, composing states, the
// group sender from the CPIM envelope, enriched calling's bare content and carrier 9's fields.
#include <memory>
#include <string>
#include <vector>

#include "ChatFixture.h"
#include "MessagingTestUtil.h"
#include "msrp/MsrpIncomingSendRequest.h"
#include "platform/android/log.h"
#include "resip/stack/Mime.h"
#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/PlainContents.h"
#include "runtime/Log.h"
#include "tests/support/LogLevel.h"

using fttest::OnScheduler;
using msgtest::Crlf;

namespace {

const char* const kOneToOne = "Contact: <sip:peer@127.0.0.3:5060>\n";
const char* const kFocus = "Contact: <sip:conf@127.0.0.3:5060>;isfocus\n";

std::string Cpim(const std::string& from, const std::string& extraHeaders, const std::string& inner,
                 const std::string& body) {
  return Crlf("From: " + from + "\n"
              "To: <sip:chatter@ims.example.net>\n"
              "DateTime: 2026-12-28T10:00:00Z\n"
              "NS: imdn <urn:ietf:params:imdn>\n"
              "imdn.Message-ID: msg-1\n" + extraHeaders + "\n" + inner + "\n\n") + body;
}

std::string Imdn(const std::string& id, const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<imdn xmlns=\"urn:ietf:params:xml:ns:imdn\"><message-id>" + id + "</message-id>"
         "<datetime>2026-12-28T10:00:00Z</datetime>" + inner + "</imdn>";
}
const char* const kDelivered =
    "<delivery-notification><status><delivered/></status></delivery-notification>";

std::string Composing(const std::string& state) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<isComposing xmlns=\"urn:ietf:params:xml:ns:im-iscomposing\"><state>" + state +
         "</state><contenttype>text/plain</contenttype><refresh>60</refresh></isComposing>";
}

class ImSessionReceiveTest : public chattest::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    AddReceiveCopier();
    OnScheduler([&] { mSavedMno = Profile()->mMno; });
  }
  void TearDown() override {
    OnScheduler([&] { Profile()->mMno = mSavedMno; });
    ChatFixture::TearDown();
  }
  ImsUserProfile* Profile() { return Root()->GetUserAgentManager()->GetUserProfile(sChatHandle); }

  static void AddReceiveCopier() {
    static bool added = false;
    if (added) return;
    added = true;
    zelhost::HarnessHost::Instance().AddCopier([](ImsData& record, zelhost::HostRecord& out) {
      if (auto* r = dynamic_cast<NotifyImMessageReceived*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        if (!r->mMessage) return true;
        const ImMessage& m = *r->mMessage;
        out.fields["sender"] = m.mFrom;
        out.fields["name"] = m.mFromDisplayName;
        out.fields["body"] = m.mBody;
        out.fields["type"] = m.mContentType;
        out.fields["messageId"] = m.mMessageId;
        out.fields["dateTime"] = m.mDateTime;
        auto d = m.mHeaders.find("imdn.disposition-notification");
        out.fields["dispositions"] = d == m.mHeaders.end() ? "" : d->second;
        out.fields["receiver"] = m.mTo;
        out.fields["silence"] = m.mSilenceSupported ? "1" : "0";
        return true;
      }
      if (auto* r = dynamic_cast<NotifyImNotificationReceived*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        out.fields["sender"] = r->mSender;
        out.fields["messageId"] = r->mImdn.mMessageId;
        return true;
      }
      if (auto* r = dynamic_cast<NotifyImComposingStatusReceived*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        out.fields["sender"] = r->mSender;
        out.fields["active"] = r->mStatus.mActive ? "1" : "0";
        out.fields["name"] = r->mDisplayName;
        return true;
      }
      return false;
    });
  }

  // A chat offered by the peer; featureParam marks an enriched-calling session.
  IMSession* Chat(bool group, const std::string& featureParam = "") {
    IMSession* s = nullptr;
    if (featureParam.empty()) return Offer(group ? kFocus : kOneToOne, &mId);
    OnScheduler([&] { s = Manager()->AllocateIMSession(sChatHandle, "", featureParam); });
    if (s == nullptr) return nullptr;
    mId = s->GetSessionHandle();
    // The set-up is not what is tested: the received content only needs the peer's URI.
    OnScheduler([&] { mId = s->GetSessionHandle(); });
    return s;
  }

  std::vector<zelhost::HostRecord> Receive(IMSession* s, const std::string& type,
                                           const std::string& content) {
    host.Clear();
    OnScheduler([&] {
      msrp::MsrpIncomingSendRequest request("mid-1", content, content.size(), type);
      s->HandleIncomingMsrpSendrequest(&request);
    });
    return host.Notifications();
  }

  int mId = -1;
  ImsUserProfile::MNO mSavedMno{};
};

TEST_F(ImSessionReceiveTest, ContentKindsReachTheHostAsTheirRecords) {
  const std::string peer = "<sip:peer@ims.example.net>";
  struct Case {
    const char* name;
    bool group;
    std::string msrpType;
    std::string content;
    int notifyId;  // -1: nothing reaches the host
    std::string body;
    std::string sender;
  } cases[] = {
      {"text with charset, in capitals", false, "message/cpim",
       Cpim(peer, "", "Content-Type: TEXT/PLAIN;charset=UTF-8", "hello"), 11005, "hello",
       "sip:peer@ims.example.net"},
      {"cpim type in capitals", false, "Message/CPIM",
       Cpim(peer, "", "Content-Type: text/plain", "hi"), 11005, "hi", "sip:peer@ims.example.net"},
      {"push location after other text", false, "message/cpim",
       Cpim(peer, "", "Content-Type: x-app; application/vnd.gsma.rcspushlocation+xml", "<loc/>"),
       11005, "<loc/>", "sip:peer@ims.example.net"},
      {"file over http", false, "message/cpim",
       Cpim(peer, "", "Content-Type: application/vnd.gsma.rcs-ft-http+xml", "<file/>"), 11005,
       "<file/>", "sip:peer@ims.example.net"},
      {"sticker", false, "message/cpim",
       Cpim(peer, "", "Content-Type: application/vnd.gsma.rcs-sticker+xml", "<s/>"), 11005, "<s/>",
       "sip:peer@ims.example.net"},
      {"base64 body decoded", false, "message/cpim",
       Cpim(peer, "", "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64",
            resip::Data("decoded").base64encode().str()),
       11005, "decoded", "sip:peer@ims.example.net"},
      {"group sender from the envelope", true, "message/cpim",
       Cpim("\"Ann\" <sip:ann@ims.example.net>", "", "Content-Type: text/plain", "to all"), 11005,
       "to all", "sip:ann@ims.example.net"},
      {"group sender with an instance header", true, "message/cpim",
       Cpim("<sip:bob@ims.example.net?Accept-Contact=+sip.instance%3D%22%3Curn:gsma:imei:1%3E%22>",
            "", "Content-Type: text/plain", "x"),
       11005, "x", "sip:bob@ims.example.net"},
      {"group sender unreadable stays the peer", true, "message/cpim",
       Cpim("<<<not an address", "", "Content-Type: text/plain", "y"), 11005, "y", ""},
      {"composing, bare", false, "application/im-iscomposing+xml", Composing("active"), 11007, "",
       "sip:peer@ims.example.net"},
      {"composing, wrapped", false, "message/cpim",
       Cpim(peer, "", "Content-Type: application/im-iscomposing+xml", Composing("idle")), 11007, "",
       "sip:peer@ims.example.net"},
      {"wrapped type not handled", false, "message/cpim",
       Cpim(peer, "", "Content-Type: image/png", "png"), -1, "", ""},
      {"bare type not handled", false, "text/plain", "plain", -1, "", ""},
  };
  for (const Case& c : cases) {
    IMSession* s = Chat(c.group);
    ASSERT_NE(s, nullptr) << c.name;
    std::string remote;
    OnScheduler([&] { remote = s->GetRemoteUri(); });
    auto records = Receive(s, c.msrpType, c.content);
    if (c.notifyId < 0) {
      EXPECT_TRUE(records.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(records.size(), 1u) << c.name;
    EXPECT_EQ(records[0].id, c.notifyId) << c.name;
    EXPECT_EQ(records[0].Int("session"), mId) << c.name;
    EXPECT_EQ(records[0].Text("sender"), c.sender.empty() ? remote : c.sender) << c.name;
    if (c.notifyId == 11005) {
      EXPECT_EQ(records[0].Text("body"), c.body) << c.name;
      EXPECT_EQ(records[0].Text("messageId"), "msg-1") << c.name;
      EXPECT_EQ(records[0].Text("dateTime"), "2026-12-28T10:00:00Z") << c.name;
      EXPECT_EQ(records[0].Text("receiver"), "sip:chatter@ims.example.net") << c.name;
    }
  }
  // The group chat's display name comes with its sender; a one-to-one chat has none.
  IMSession* group = Chat(true);
  auto named = Receive(group, "message/cpim",
                       Cpim("\"Ann\" <sip:ann@ims.example.net>", "", "Content-Type: text/plain", "a"));
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].Text("name"), "Ann");
  IMSession* single = Chat(false);
  auto unnamed = Receive(single, "message/cpim",
                         Cpim("\"Peer\" <sip:peer@ims.example.net>", "", "Content-Type: text/plain", "a"));
  ASSERT_EQ(unnamed.size(), 1u);
  EXPECT_EQ(unnamed[0].Text("name"), "");
}

TEST_F(ImSessionReceiveTest, RequestedDispositionsReachTheHostWithTheMessage) {
  IMSession* s = Chat(false);
  ASSERT_NE(s, nullptr);
  auto records = Receive(
      s, "message/cpim",
      Cpim("<sip:peer@ims.example.net>", "imdn.Disposition-Notification: positive-delivery, display\n",
           "Content-Type: text/plain", "ask"));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Text("dispositions"), "positive-delivery, display");
}

TEST_F(ImSessionReceiveTest, ImdnGivesOneNotificationPerDocumentInOrder) {
  const std::string one = Imdn("first", kDelivered);
  const std::string multipart = Crlf(
      "--b1\nContent-Type: message/imdn+xml\n\n" + one + "\n--b1\nContent-Type: message/imdn+xml\n\n" +
      Imdn("second", kDelivered) + "\n--b1--\n");
  struct Case {
    const char* name;
    std::string inner;
    std::string content;
    std::vector<std::string> ids;
  } cases[] = {
      {"one", "Content-Type: message/imdn+xml", one, {"first"}},
      {"two", "Content-Type: multipart/mixed;boundary=b1", multipart, {"first", "second"}},
      {"unparsable", "Content-Type: multipart/mixed;boundary=b1", "no delimiter", {}},
  };
  for (const Case& c : cases) {
    IMSession* s = Chat(false);
    ASSERT_NE(s, nullptr);
    auto records = Receive(s, "message/cpim",
                           Cpim("<sip:peer@ims.example.net>", "Content-Disposition: notification\n",
                                c.inner, c.content));
    ASSERT_EQ(records.size(), c.ids.size()) << c.name;
    for (size_t i = 0; i < c.ids.size(); ++i) {
      EXPECT_EQ(records[i].id, NotifyImNotificationReceived::NOTIFY_ID) << c.name;
      EXPECT_EQ(records[i].Text("messageId"), c.ids[i]) << c.name;
    }
  }
}

TEST_F(ImSessionReceiveTest, EnrichedCallingAndCarrierNineFields) {
  const std::string wrapped =
      Cpim("\"P\" <sip:sender@ims.example.net>", "NS: CMCCfeature <http://www.cmcc.example/features>\nCMCCfeature.silenceSupported:  true \n",
           "Content-Type: text/plain", "quiet");
  struct Case {
    const char* name;
    int mno;
    std::string feature;
    std::string msrpType;
    std::string content;
    std::string sender;  // empty: the remote URI
    std::string receiver;
    std::string body;
    const char* silence;
  } cases[] = {
      {"enriched, bare text", 0, "+g.gsma.callcomposer", "text/plain", "raw text", "", "", "raw text",
       "0"},
      {"carrier 9, wrapped", 9, "", "message/cpim", wrapped, "sip:sender@ims.example.net",
       "sip:chatter@ims.example.net", "quiet", "1"},
      {"carrier 9, silence false", 9, "", "message/cpim",
       Cpim("<sip:sender@ims.example.net>", "NS: CMCCfeature <http://www.cmcc.example/features>\nCMCCfeature.silenceSupported: yes\n",
            "Content-Type: text/plain", "q"),
       "sip:sender@ims.example.net", "sip:chatter@ims.example.net", "q", "0"},
      {"carrier 9, enriched", 9, "+g.gsma.callcomposer", "text/plain", "raw", "", "", "raw", "0"},
  };
  for (const Case& c : cases) {
    OnScheduler([&] { Profile()->mMno = static_cast<ImsUserProfile::MNO>(c.mno); });
    IMSession* s = Chat(false, c.feature);
    ASSERT_NE(s, nullptr) << c.name;
    std::string remote;
    OnScheduler([&] { remote = s->GetRemoteUri(); });
    auto records = Receive(s, c.msrpType, c.content);
    ASSERT_EQ(records.size(), 1u) << c.name;
    EXPECT_EQ(records[0].id, NotifyImMessageReceived::NOTIFY_ID) << c.name;
    EXPECT_EQ(records[0].Text("sender"), c.sender.empty() ? remote : c.sender) << c.name;
    EXPECT_EQ(records[0].Text("receiver"), c.receiver) << c.name;
    EXPECT_EQ(records[0].Text("body"), c.body) << c.name;
    EXPECT_EQ(records[0].Text("silence"), c.silence) << c.name;
    if (!c.feature.empty()) {
      EXPECT_EQ(records[0].Text("type"), "text/plain") << c.name;
      EXPECT_EQ(records[0].Text("messageId"), "") << c.name;
    }
  }
}

TEST(ImSessionContentsTest, ContainsIgnoreCaseAndMultipartLookup) {
  EXPECT_EQ(ContainsIgnoreCase("Message/CPIM;x", "message/cpim"), 1);
  EXPECT_EQ(ContainsIgnoreCase("text/plain", "cpim"), 0);
  EXPECT_EQ(ContainsIgnoreCase("anything", ""), 1);
  EXPECT_EQ(IMSession::GetContents(resip::Mime("text", "plain"), nullptr), nullptr);
  resip::MultipartMixedContents mixed;
  mixed.parts().push_back(new resip::PlainContents(resip::Data("one")));
  EXPECT_NE(IMSession::GetContents(resip::Mime("text", "plain"), &mixed), nullptr);
  EXPECT_EQ(IMSession::GetContents(resip::Mime("application", "sdp"), &mixed), nullptr);
}

}  // namespace

// A received text and its group sender are personal data: they reach the log only in builds
// that are not shipped.
TEST_F(ImSessionReceiveTest, TextsAndGroupSendersReachTheLogOnlyOutsideShippedBuilds) {
  const int level = CurrentLogLevel();
  zeltest::SetTestLogLevel(4);
  for (const bool ship : {true, false}) {
    SCOPED_TRACE(ship ? "shipped" : "not shipped");
    SetShipBuildForTest(ship);
    platform::logring::Clear();
    IMSession* s = Chat(true);
    ASSERT_NE(s, nullptr);
    auto records = Receive(
        s, "message/cpim",
        Cpim("<sip:ann-private@ims.example.net?Accept-Contact=+sip.instance%3D%22%3Curn:gsma:imei:1%3E%22>",
             "", "Content-Type: text/plain", "private words"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Text("sender"), "sip:ann-private@ims.example.net");
    EXPECT_EQ(platform::logring::Contains("private words"), !ship);
    EXPECT_EQ(platform::logring::Contains("ann-private"), !ship);
  }
  SetShipBuildForTest(true);
  zeltest::SetTestLogLevel(level);
}
