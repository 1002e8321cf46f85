// Group chat management by REFER to the focus, and the session-timer refreshes of a chat with
// the answers to the peer's.
#include <cstdlib>
#include <functional>
#include <regex>
#include <set>

#include "msgcreator/HeaderReaders.h"
#include "runtime/RequestId.h"
#include "runtime/records/MessagingRecords.h"
#include "sdp/IMSdpCreator.h"
#include "tests/msgcreator/ImFixture.h"

namespace {

using namespace imtest;

const std::string kChatIcsi =
    "+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.session\"";
const std::string kGroupManagement =
    "+g.3gpp.iari-ref=\"urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.mnc000.mcc460.gpmanage;vs=1\"";

std::string StartLine(const std::string& wire) { return wire.substr(0, wire.find("\r\n")); }

class GroupChatTest : public ImTest {
 protected:
  // The chat with the focus, as this side accepted it: the focus's Contact is the target.
  std::unique_ptr<ImDialog> FocusDialog(ImsUserProfile* p) {
    mInvite = Received(PeerInvite(PeerOffer(), "Accept-Contact: *;isfocus\n"));
    auto dialog = IncomingDialog(p, mInvite.get());
    SdpContentsPtr sdp = p->mIMMsgCreator->GetIMSdpHelper()->CreateSdp(
        true, false, false, false, {}, {}, nullptr, SDP_DIRECTION_SENDRECV);
    dialog->SetLocalSdp(sdp.get());
    return dialog;
  }

  std::unique_ptr<resip::SipMessage> mInvite;
};

ImReferData Refer(int kind, const std::string& referTo, std::vector<std::string> participants,
                  const std::string& alias = "", const std::string& leader = "",
                  const std::string& subject = "", const std::string& conversation = "conv-1") {
  const resip::NameAddr self(resip::Uri("sip:user@ims.example.net"));
  const resip::NameAddr focus(resip::Uri("sip:peer@ims.example.net"));
  return ImReferData(0, focus, self, referTo, self, false, "", "contrib-1", conversation,
                     conversation.empty() ? "" : "reply-1", participants, subject, alias, leader,
                     kind);
}

struct ReferCase {
  const char* name;
  int mno;
  std::string tech;
  ImReferData data;
  std::string referTo;  // with ID standing for the list's content identifier
  Expected headers;
  std::vector<std::string> listed;  // the body's entries; empty: no body
};

TEST_F(GroupChatTest, ReferPerRequestKindParticipantsAndCarrier) {
  const std::vector<std::string> two = {"sip:a@ims.example.net", "tel:+4930123"};
  const ReferCase cases[] = {
      {"add two participants", 0, "CPM", Refer(1, "", two), "<cid:ID>",
       {{"Require", "multiple-refer,norefersub"},
        {"Refer-Sub", "false"},
        {"Content-ID", "<ID>"},
        {"Content-Type", "application/resource-lists+xml"},
        {"Content-Disposition", "recipient-list"},
        {"P-Preferred-Service", IMMsgCreator::CPM_CHAT_GROUP_ICSI},
        {"Accept-Contact", ""},
        {"Conversation-ID", "conv-1"},
        {"InReplyTo-Contribution-ID", "reply-1"}},
       two},
      {"add one participant", 0, "CPM", Refer(1, "sip:new@ims.example.net", {"sip:new@ims.example.net"}),
       "<sip:new@ims.example.net>",
       {{"Require", "norefersub"}, {"Content-ID", ""}, {"Content-Type", ""}},
       {}},
      {"remove one without conversation identifiers", 0, "CPM",
       Refer(2, "sip:old@ims.example.net;method=BYE", {"sip:old@ims.example.net"}, "", "", "", ""),
       "<sip:old@ims.example.net;method=BYE>",
       {{"Conversation-ID", ""}, {"InReplyTo-Contribution-ID", ""}, {"Contribution-ID", "contrib-1"}},
       {}},
      {"subject change", 0, "CPM", Refer(8, "sip:peer@ims.example.net", {}, "", "", "New topic"),
       "<sip:peer@ims.example.net>", {{"Subject", "New topic"}, {"Require", "norefersub"}}, {}},
      {"carrier 9 adds two", 9, "CPM", Refer(1, "", two), "<cid:ID;method=INVITE>",
       {{"Accept-Contact", "*;" + kChatIcsi + ";" + kGroupManagement},
        {"To", "<sip:peer@10.0.0.9:5060>;tag=peer-tag"},
        {"Content-ID", "<ID>"}},
       two},
      {"carrier 9 removes two", 9, "CPM", Refer(2, "", two), "<cid:ID;method=BYE>",
       {{"To", "<sip:peer@10.0.0.9:5060>;tag=peer-tag"}}, two},
      {"carrier 9 changes the alias to nothing", 9, "CPM", Refer(16, "sip:user@ims.example.net", {}),
       "<sip:user@ims.example.net>;method=MUNN;nn", {}, {}},
      {"carrier 9 changes the alias", 9, "CPM",
       Refer(16, "sip:user@ims.example.net", {}, "Chief"),
       "<sip:user@ims.example.net>;method=MUNN;nn=Chief", {}, {}},
      {"carrier 9 hands over the leader", 9, "CPM",
       Refer(4, "sip:b@ims.example.net", {"sip:b@ims.example.net"}, "", "sip:b@ims.example.net"),
       "<sip:b@ims.example.net>;method=SETPLC;plccmd=gaccede;plcvalue=sip:b@ims.example.net", {}, {}},
      {"SIMPLE on a Korean carrier", 4, "SIMPLE", Refer(1, "sip:new@ims.example.net", {}),
       "<sip:new@ims.example.net>",
       {{"Accept-Contact", "*;+g.oma.sip-im;require;explicit"}, {"P-Preferred-Service", ""}},
       {}},
  };
  for (const ReferCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = ImProfile(c.mno, c.tech);
    auto dialog = FocusDialog(p);
    ImReferData data = c.data;
    const std::string wire = Made(
        [&](resip::SipMessage* out) { return p->mIMMsgCreator->MakeRefer(out, dialog.get(), &data); });
    ASSERT_FALSE(wire.empty());
    EXPECT_EQ(StartLine(wire), "REFER sip:peer@10.0.0.9:5060 SIP/2.0");
    EXPECT_EQ(Line(wire, "Referred-By"), "<sip:user@ims.example.net>");
    EXPECT_EQ(Line(wire, "Refer-Sub"), "false");
    EXPECT_EQ(Line(wire, "Call-ID"), "chat-1@10.0.0.9");
    if (c.mno != 9) {
      EXPECT_EQ(Line(wire, "To"), "\"Peer\"<sip:peer@ims.example.net>;tag=peer-tag");
    }

    // The content identifier: 5 to 10 letters and digits at the home domain.
    std::string id;
    const std::string contentId = Line(wire, "Content-ID");
    if (!contentId.empty()) {
      std::smatch match;
      ASSERT_TRUE(std::regex_match(contentId, match,
                                   std::regex("<([A-Za-z0-9]{5,10}@ims\\.example\\.net)>")))
          << contentId;
      id = match[1];
    }
    std::string referTo = c.referTo;
    if (referTo.find("ID") != std::string::npos) referTo.replace(referTo.find("ID"), 2, id);
    EXPECT_EQ(Line(wire, "Refer-To"), referTo);
    Expected headers = c.headers;
    const auto cid = headers.find("Content-ID");
    if (cid != headers.end() && !cid->second.empty()) cid->second = "<" + id + ">";
    ExpectHeaders(wire, headers);

    if (c.listed.empty()) {
      EXPECT_TRUE(BodyOf(wire).empty());
      continue;
    }
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& uri : c.listed) expected.emplace_back(uri, "to");
    EXPECT_EQ(RecipientList(BodyOf(wire)), expected);
  }
}

// The list's identifier comes from the crypto source: a reseeded C generator, as another part
// of the process may do, repeats nothing.
TEST_F(GroupChatTest, ReferListIdentifiersAreUnguessable) {
  ImsUserProfile* p = ImProfile();
  auto dialog = FocusDialog(p);
  std::set<std::string> ids;
  for (int i = 0; i < 8; ++i) {
    std::srand(1);
    ImReferData data = Refer(1, "", {"sip:a@ims.example.net", "sip:b@ims.example.net"});
    resip::SipMessage out;
    ASSERT_EQ(p->mIMMsgCreator->MakeRefer(&out, dialog.get(), &data), 0);
    ids.insert(Line(buildertest::Encode(out), "Content-ID"));
  }
  EXPECT_EQ(ids.size(), 8u);
}

TEST_F(GroupChatTest, ReferAskingForTheSubscriptionRequiresNoNorefersub) {
  ImsUserProfile* p = ImProfile();
  auto dialog = FocusDialog(p);
  ImReferData data = Refer(1, "sip:a@ims.example.net", {});
  data.mFlag = true;
  const std::string wire =
      Made([&](resip::SipMessage* out) { return p->mIMMsgCreator->MakeRefer(out, dialog.get(), &data); });
  EXPECT_EQ(Line(wire, "Refer-Sub"), "true");
  EXPECT_FALSE(Has(wire, "Require"));
}

TEST_F(GroupChatTest, ReferToTextThatWouldBreakItsLineIsRefused) {
  ImsUserProfile* p = ImProfile();
  auto dialog = FocusDialog(p);
  ImReferData data = Refer(1, "sip:a@ims.example.net", {});
  data.mReferTo = "sip:a@b\r\nX-Evil: 1";
  resip::SipMessage out;
  int result = 0;
  EXPECT_NO_THROW(result = p->mIMMsgCreator->MakeRefer(&out, dialog.get(), &data));
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(out.isRequest());
}

// Fewer than two participants and no refer target leave the REFER without its one Refer-To.
TEST_F(GroupChatTest, ReferWithNothingToReferIsRefused) {
  struct Case {
    const char* name;
    int mno;
    ImReferData data;
  } cases[] = {
      {"carrier 9 alias change", 9, Refer(16, "", {}, "Chief")},
      {"add without participants", 0, Refer(1, "", {})},
      {"remove one listed participant only", 0, Refer(2, "", {"sip:old@ims.example.net"})},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = ImProfile(c.mno);
    auto dialog = FocusDialog(p);
    resip::SipMessage out;
    EXPECT_EQ(p->mIMMsgCreator->MakeRefer(&out, dialog.get(), &c.data), -1);
    EXPECT_FALSE(out.isRequest());
  }
}

struct RefreshCase {
  const char* name;
  int interval;
  int minSE;
  bool localRefresher;
  Expected headers;
};

TEST_F(GroupChatTest, UpdateAndReInviteRefreshTheSessionTimer) {
  const RefreshCase cases[] = {
      {"this side refreshes, default Min-SE", 1800, 90, true,
       {{"Session-Expires", "1800;refresher=uac"}, {"Min-SE", ""}, {"Supported", "timer"}}},
      {"the peer refreshes, larger Min-SE", 1800, 120, false,
       {{"Session-Expires", "1800;refresher=uas"}, {"Min-SE", "120"}, {"Supported", "timer"}}},
      {"no session timer", 0, 90, true, {{"Session-Expires", ""}, {"Min-SE", ""}}},
  };
  for (const RefreshCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = ImProfile();
    ZelIms::GetInstance()->GetIMManager()->SetMoreInfoToSipUA("RCS-client/2");
    auto dialog = FocusDialog(p);
    dialog->SetSessionInterval(c.interval);
    dialog->SetMinSE(c.minSE);
    dialog->SetRefresher(c.localRefresher);

    const std::string update =
        Made([&](resip::SipMessage* out) { return p->mIMMsgCreator->MakeUpdate(out, dialog.get()); });
    EXPECT_EQ(StartLine(update), "UPDATE sip:peer@10.0.0.9:5060 SIP/2.0");
    EXPECT_EQ(Line(update, "Supported"), "timer");
    EXPECT_TRUE(BodyOf(update).empty());
    EXPECT_EQ(Line(update, "User-Agent"), "Zel-UA/1.0 RCS-client/2");
    ExpectHeaders(update, c.headers);

    const std::string reinvite = Made(
        [&](resip::SipMessage* out) { return p->mIMMsgCreator->MakeReInvite(out, dialog.get()); });
    EXPECT_EQ(StartLine(reinvite), "INVITE sip:peer@10.0.0.9:5060 SIP/2.0");
    EXPECT_EQ(BodyOf(reinvite), std::string(dialog->GetLocalSdp()->getBodyData().c_str()));
    EXPECT_EQ(Line(reinvite, "Content-Type"), "application/sdp");
    EXPECT_EQ(Line(reinvite, "User-Agent"), "Zel-UA/1.0");
    EXPECT_EQ(Line(reinvite, "Accept"), c.interval ? "application/sdp" : "");
    EXPECT_EQ(Line(reinvite, "Supported"), c.interval ? "timer" : "");
    Expected timer = c.headers;
    timer.erase("Supported");
    ExpectHeaders(reinvite, timer);
  }
  ZelIms::GetInstance()->GetIMManager()->SetMoreInfoToSipUA("");
}

TEST_F(GroupChatTest, ReInviteWithoutLocalSdpIsNotBuilt) {
  ImsUserProfile* p = ImProfile();
  auto invite = Received(PeerInvite(""));
  auto dialog = IncomingDialog(p, invite.get());
  resip::SipMessage out;
  EXPECT_EQ(p->mIMMsgCreator->MakeReInvite(&out, dialog.get()), -1);
  EXPECT_FALSE(out.isRequest());
}

// The peer's refresh: RFC 4028 roles from the answering side; a re-INVITE is answered with
// the session's own SDP (RFC 3261 13.3.1), an UPDATE without body.
TEST_F(GroupChatTest, RefreshAnswerPerMethodStatusAndTimerState) {
  struct Case {
    const char* name;
    std::string method;
    int status;
    int interval;
    bool peerTimer;
    bool localRefresher;
    Expected headers;
    bool sdp;
  } cases[] = {
      {"200 to an UPDATE, this side refreshes", "UPDATE", 200, 1800, true, true,
       {{"Require", "timer"}, {"Session-Expires", "1800;refresher=uas"}, {"Supported", "timer"}},
       false},
      {"200 to an UPDATE, the peer refreshes", "UPDATE", 200, 1800, false, false,
       {{"Require", ""}, {"Session-Expires", "1800;refresher=uac"}}, false},
      {"200 to an UPDATE without session timer", "UPDATE", 200, 0, false, true,
       {{"Session-Expires", ""}, {"Supported", "timer"}}, false},
      {"422 to an UPDATE", "UPDATE", 422, 1800, true, true,
       {{"Require", ""}, {"Session-Expires", ""}, {"Min-SE", ""}, {"Allow", ""},
        {"Supported", "timer"}},
       false},
      {"200 to a re-INVITE", "INVITE", 200, 1800, true, false,
       {{"Session-Expires", "1800;refresher=uac"}, {"Content-Type", "application/sdp"}}, true},
      {"488 to a re-INVITE", "INVITE", 488, 1800, true, true,
       {{"Session-Expires", ""}, {"Content-Type", ""}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = ImProfile();
    auto dialog = FocusDialog(p);
    dialog->SetSessionInterval(c.interval);
    dialog->SetTimerRequired(c.peerTimer);
    dialog->SetRefresher(c.localRefresher);
    std::string text = PeerInvite(c.method == "INVITE" ? PeerOffer() : "",
                                  "Session-Expires: 1800\nSupported: timer\n",
                                  dialog->GetLocalTag().c_str());
    text.replace(0, 6, c.method);
    text.replace(text.find("11 INVITE"), 9, "12 " + c.method);
    auto request = Received(text);
    ASSERT_NE(request, nullptr);
    const std::string wire = Made([&](resip::SipMessage* out) {
      return p->mIMMsgCreator->MakeSessionRefreshResponse(out, dialog.get(), request.get(),
                                                          c.status);
    });
    EXPECT_EQ(wire.substr(0, 11), "SIP/2.0 " + std::to_string(c.status));
    EXPECT_EQ(Line(wire, "CSeq"), "12 " + c.method);
    EXPECT_EQ(Line(wire, "To"), "<sip:user@ims.example.net>;tag=" +
                                    std::string(dialog->GetLocalTag().c_str()));
    EXPECT_EQ(Line(wire, "Allow").empty(), c.status != 200);
    ExpectHeaders(wire, c.headers);
    EXPECT_EQ(BodyOf(wire),
              c.sdp ? std::string(dialog->GetLocalSdp()->getBodyData().c_str()) : std::string());
  }
}

TEST_F(GroupChatTest, RefreshReInviteWithoutLocalSdpIsNotAnswered) {
  ImsUserProfile* p = ImProfile();
  auto invite = Received(PeerInvite(""));
  auto dialog = IncomingDialog(p, invite.get());
  auto reinvite = Received(PeerInvite(PeerOffer(), "", dialog->GetLocalTag().c_str()));
  resip::SipMessage out;
  EXPECT_EQ(p->mIMMsgCreator->MakeSessionRefreshResponse(&out, dialog.get(), reinvite.get(), 200),
            -1);
  EXPECT_FALSE(out.isResponse());
}

}  // namespace
