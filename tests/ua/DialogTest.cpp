/*
 * Builds SIP dialogs from stored INVITE and answer texts and checks what each side keeps:
 * counters, tags, route order, contacts, SDP and MSRP addresses. A fixture is loaded and possibly
 * damaged by Edited, parsed, and passed to one of the two ImDialog factories; the getters and the
 * log then show the result. The log ring is shared, so it is cleared in SetUp and again before
 * each damaged case. Two further parts call the SDP reader directly and check that registered
 * handlers are found by the dialog's values and not by its address.
 */
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"
#include "sdp/IMSdpCreator.h"
#include "tests/support/LogLevel.h"
#include "tests/support/TempDir.h"
#include "ua/BaseDialog.h"
#include "ua/ImDialog.h"
#include "ua/OutOfTransManager.h"
#include "runtime/EventMessage.h"
#include "runtime/Handler.h"

namespace {

using resip::Data;
using resip::SipMessage;

// Lowers the log threshold for each test, because many checks look for a log line, and puts the
// old level back afterwards so that other suites are not affected.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be read before the new level is set, or TearDown would restore the test's own level.
    mOldLevel = CurrentLogLevel();
    zeltest::SetTestLogLevel(2);
    platform::logring::Clear();
  }
  void TearDown() override { zeltest::SetTestLogLevel(mOldLevel); }

  static std::string Fixture(const char* name) { return zeltest::ReadTestData(std::string("ua/") + name); }

  // The fixture with every line that starts with `drop` removed and `from` replaced by `to`.
  static std::unique_ptr<SipMessage> Edited(const char* name, const std::string& drop = "",
                                            const std::string& from = "", const std::string& to = "") {
    std::string text = Fixture(name);
    // Matches a prefix after a line break, so the request or status line is never removed. Each
    // pass erases from the break before the line up to the break after it, which leaves the
    // neighbouring lines properly separated. The prefix "C" therefore removes Contact, Call-ID,
    // CSeq and the Content headers together.
    if (!drop.empty()) {
      size_t pos;
      while ((pos = text.find("\r\n" + drop)) != std::string::npos) {
        size_t end = text.find("\r\n", pos + 2);
        text.erase(pos, end - pos);
      }
    }
    if (!from.empty()) {
      size_t pos = text.find(from);
      // Replaces the first match only, and a text that is not found leaves the fixture unchanged
      // without an error. Content-Length is not adjusted, which the truncated multipart case makes
      // use of.
      if (pos != std::string::npos) text.replace(pos, from.size(), to);
    }
    std::unique_ptr<SipMessage> msg(SipMessage::make(Data(text)));
    EXPECT_NE(msg, nullptr) << text;
    return msg;
  }

  static std::string Uri(const resip::NameAddr& nameAddr) { return Data::from(nameAddr.uri()).str(); }

  // Flattens the list to plain URI texts, so that the number, order and content of the entries are
  // compared in one step.
  static std::vector<std::string> Uris(BaseDialog::NameAddrs& list) {
    std::vector<std::string> out;
    for (const resip::NameAddr& n : list) out.push_back(Uri(n));
    return out;
  }

  IMSdpCreator mSdpCreator{nullptr};
  int mOldLevel = 0;
};

// For a received INVITE the local side is the To header and the remote side is the From header,
// the opposite of the outgoing test.
TEST_F(DialogTest, IncomingInviteGivesTheCalleeSideOfTheDialog) {
  std::unique_ptr<ImDialog> dialog;
  {
    // The dialog keeps copies: the INVITE is gone before anything is read.
    auto invite = Edited("chat_invite.sip");
    dialog.reset(ImDialog::CreateIncomingDialog(&mSdpCreator, invite.get()));
  }
  ASSERT_NE(dialog, nullptr);
  // The local counter starts from the INVITE's own number, 314, so the first request sent in this
  // dialog would be 315.
  EXPECT_EQ(dialog->GetLocalCSeq(), 314u);
  EXPECT_EQ(dialog->GetRemoteCSeq(), 314u);
  EXPECT_EQ(dialog->GetRSeq(), 1u);
  EXPECT_EQ(Uri(dialog->GetLocalNameAddr()), "sip:ue@example.net");
  // The INVITE has no tag for our side yet, so the dialog makes one of 8 characters itself.
  EXPECT_EQ(dialog->GetLocalTag().size(), 8u);
  EXPECT_EQ(Uri(dialog->GetRemoteNameAddr()), "sip:peer@example.org");
  EXPECT_EQ(dialog->GetRemoteTag(), Data("peer-tag-1"));
  EXPECT_EQ(dialog->GetCallId().value(), Data("chat-in-1@198.51.100.7"));
  // RFC 3261 12.1.1: the callee keeps the Record-Route order.
  EXPECT_EQ(Uris(dialog->GetRouteSet()),
            (std::vector<std::string>{"sip:pcscf.example.net;lr", "sip:scscf.example.net;lr"}));
  // The remote target is the caller's Contact.
  EXPECT_EQ(Uris(dialog->GetRemoteContact()),
            (std::vector<std::string>{"sip:peer@198.51.100.7:5070;transport=tcp"}));
  // The INVITE names only the caller's Contact; ours is not known from it and stays empty.
  EXPECT_TRUE(dialog->GetLocalContact().empty());

  ASSERT_NE(dialog->GetRemoteSdp(), nullptr);
  // Only the offer exists at this point, since no answer has been made.
  EXPECT_EQ(dialog->GetLocalSdp(), nullptr);
  EXPECT_EQ(dialog->GetRemoteMsrpAddress().mHost, "198.51.100.7");
  EXPECT_EQ(dialog->GetRemoteMsrpAddress().mPort, 7394);
  EXPECT_EQ(dialog->GetRemoteMsrpAddress().mPath, "msrp://198.51.100.7:7394/peerSess1;tcp");
  EXPECT_FALSE(dialog->IsMsrpClient());  // the peer connects
  EXPECT_TRUE(dialog->IsForkedInvite());
  EXPECT_TRUE(platform::logring::Contains("mIsMsrpClient = false"));
  EXPECT_TRUE(platform::logring::Contains("Forked INVITE: true"));

  // Each new local request steps the CSeq; each reliable provisional steps the RSeq.
  dialog->IncreaseLocalCSeq();
  dialog->IncreaseLocalCSeq();
  dialog->IncreaseRSeq();
  // Two steps from 314 give 316, and one step from 1 gives RSeq 2; the two counters move
  // independently.
  EXPECT_EQ(dialog->GetLocalCSeq(), 316u);
  EXPECT_EQ(dialog->GetRSeq(), 2u);

  std::unique_ptr<ImDialog> other(
      ImDialog::CreateIncomingDialog(&mSdpCreator, Edited("chat_invite.sip").get()));
  // Building a second dialog from the same INVITE must give another tag, so the tag cannot be
  // derived from the message text.
  EXPECT_NE(other->GetLocalTag(), dialog->GetLocalTag());
}

// Needs both messages: the INVITE supplies our tag, Contact and SDP, and the 200 supplies the
// peer's tag, Contact, SDP and the routes.
TEST_F(DialogTest, OutgoingInviteAndItsAnswerGiveTheCallerSide) {
  std::unique_ptr<ImDialog> dialog;
  {
    auto invite = Edited("chat_out_invite.sip");
    auto ok = Edited("chat_out_200.sip");
    dialog.reset(ImDialog::CreateOutgoingDialog(&mSdpCreator, invite.get(), ok.get()));
  }
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->GetLocalCSeq(), 20u);
  // The peer has sent no request in this dialog yet, so there is no number to remember.
  EXPECT_EQ(dialog->GetRemoteCSeq(), 0u);
  EXPECT_EQ(Uri(dialog->GetLocalNameAddr()), "sip:ue@example.net");
  // Taken from the INVITE's From header, not generated. A new tag would no longer match what the
  // peer has already seen.
  EXPECT_EQ(dialog->GetLocalTag(), Data("ue-tag-9"));
  EXPECT_EQ(Uri(dialog->GetRemoteNameAddr()), "sip:peer@example.org");
  EXPECT_EQ(dialog->GetRemoteTag(), Data("peer-tag-9"));
  EXPECT_EQ(dialog->GetCallId().value(), Data("chat-out-1@192.0.2.10"));
  // RFC 3261 12.1.2: the caller reverses the Record-Route list.
  EXPECT_EQ(Uris(dialog->GetRouteSet()),
            (std::vector<std::string>{"sip:pcscf.example.net;lr", "sip:mid-proxy.example.org;lr",
                                      "sip:far-proxy.example.org;lr"}));
  EXPECT_EQ(Uris(dialog->GetLocalContact()), (std::vector<std::string>{"sip:ue@192.0.2.10:5060"}));
  EXPECT_EQ(Uris(dialog->GetRemoteContact()),
            (std::vector<std::string>{"sip:peer@198.51.100.7:5070;transport=tcp"}));

  ASSERT_NE(dialog->GetLocalSdp(), nullptr);
  ASSERT_NE(dialog->GetRemoteSdp(), nullptr);
  EXPECT_EQ(dialog->GetLocalMsrpAddress().mHost, "192.0.2.10");
  EXPECT_EQ(dialog->GetLocalMsrpAddress().mPort, 9000);
  EXPECT_EQ(dialog->GetLocalMsrpAddress().mPath, "msrp://192.0.2.10:9000/ourSess77;tcp");
  EXPECT_EQ(dialog->GetRemoteMsrpAddress().mPort, 7400);
  EXPECT_TRUE(dialog->IsMsrpClient());  // the peer answered passive: we connect
  EXPECT_FALSE(dialog->IsForkedInvite());

  dialog->IncreaseLocalCSeq();
  EXPECT_EQ(dialog->GetLocalCSeq(), 21u);
}

// The SDP is one part of a multipart body here. The port 7394 shows that the part was found and
// read, and the log lines show which path was taken.
TEST_F(DialogTest, MultipartInviteGivesTheSdpPart) {
  std::unique_ptr<ImDialog> dialog(
      ImDialog::CreateIncomingDialog(&mSdpCreator, Edited("chat_invite_multipart.sip").get()));
  ASSERT_NE(dialog, nullptr);
  ASSERT_NE(dialog->GetRemoteSdp(), nullptr);
  EXPECT_EQ(dialog->GetRemoteMsrpAddress().mPort, 7394);
  EXPECT_TRUE(dialog->IsForkedInvite());  // "OUT" in another case
  EXPECT_TRUE(platform::logring::Contains("Extract sdp from MultipartMixedContents"));
  EXPECT_TRUE(platform::logring::Contains("Found sdp."));
  // An INVITE without Record-Route gives an empty route set, not an error.
  EXPECT_TRUE(dialog->GetRouteSet().empty());
}

// A peer's INVITE that lacks or garbles what a dialog is made of still gives a dialog: the
// missing fields keep their initial values and nothing crashes.
TEST_F(DialogTest, DamagedIncomingInvites) {
  // The fields drop, from and to go to Edited; the others say how many contacts and routes remain,
  // which of tag, SDP and fork mark are present, and which log line must appear.
  struct Case {
    const char* what;
    const char* fixture;
    std::string drop, from, to;
    size_t contacts, routes;
    bool remoteTag, sdp, forked;
    const char* log;
  };
  // Each row damages one thing and expects the rest to survive. A single unreadable Record-Route
  // empties the whole set, so 0 routes and not 1 remain. A Contact with port 99999, above the
  // limit of 65535, counts as none. The last row drops all headers starting with "C", so the
  // contact and the SDP are lost as well.
  const std::vector<Case> cases = {
      {"no Contact", "chat_invite.sip", "Contact:", "", "", 0, 2, true, true, true,
       "INVITE without Contact"},
      {"no From tag", "chat_invite.sip", "", ";tag=peer-tag-1", "", 1, 2, false, true, true,
       "INVITE without From tag"},
      {"no Direction", "chat_invite.sip", "Direction:", "", "", 1, 2, true, true, false,
       "Forked INVITE: false"},
      {"other Direction", "chat_invite.sip", "", "Direction: out", "Direction: outward", 1, 2, true,
       true, false, "Forked INVITE: false"},
      {"no body type", "chat_invite.sip", "Content-Type:", "", "", 1, 2, true, false, true,
       "No remote sdp contents"},
      {"text body", "chat_invite.sip", "", "Content-Type: application/sdp",
       "Content-Type: text/plain", 1, 2, true, false, true, "No remote sdp contents"},
      {"multipart without sdp", "chat_invite_multipart.sip", "",
       "Content-Type: application/sdp", "Content-Type: application/xyz", 1, 0, true, false, true,
       "No remote sdp contents"},
      // The body grows past Content-Length, so the closing delimiter is cut off.
      {"truncated multipart", "chat_invite_multipart.sip", "", "hello", "hello there", 1, 0, true,
       false, true, "body missing or unreadable"},
      {"garbled Record-Route", "chat_invite.sip", "", "Record-Route: <sip:pcscf.example.net;lr>",
       "Record-Route: <sip:[::1>", 1, 0, true, true, true, "Record-Route"},
      {"garbled Contact", "chat_invite.sip", "", "Contact: <sip:peer@198.51.100.7:5070;transport=tcp>",
       "Contact: <sip:peer@198.51.100.7:99999>", 0, 2, true, true, true, "Contact"},
      {"no Call-ID or CSeq", "chat_invite.sip", "C", "", "", 0, 2, true, false, true,
       "Call-ID missing"},
  };
  for (const Case& c : cases) {
    // Several rows expect the same line, so a line left over from the previous row could otherwise
    // satisfy this one.
    platform::logring::Clear();
    auto invite = Edited(c.fixture, c.drop, c.from, c.to);
    ASSERT_NE(invite, nullptr) << c.what;
    std::unique_ptr<ImDialog> dialog(ImDialog::CreateIncomingDialog(&mSdpCreator, invite.get()));
    ASSERT_NE(dialog, nullptr) << c.what;
    EXPECT_EQ(dialog->GetRemoteContact().size(), c.contacts) << c.what;
    EXPECT_EQ(dialog->GetRouteSet().size(), c.routes) << c.what;
    EXPECT_EQ(!dialog->GetRemoteTag().empty(), c.remoteTag) << c.what;
    EXPECT_EQ(dialog->GetRemoteSdp() != nullptr, c.sdp) << c.what;
    EXPECT_EQ(dialog->IsForkedInvite(), c.forked) << c.what;
    // Our own tag does not depend on the peer's message, so it must exist however damaged the
    // INVITE is.
    EXPECT_FALSE(dialog->GetLocalTag().empty()) << c.what;
    EXPECT_TRUE(platform::logring::Contains(c.log)) << c.what;
  }
}

TEST_F(DialogTest, DamagedOutgoingExchanges) {
  struct Case {
    const char* what;
    const char* fixture;  // the one that is damaged
    std::string drop, from, to;
    bool remoteTag, localSdp, remoteSdp;
    size_t remoteContacts;
    const char* log;
  };
  const std::vector<Case> cases = {
      {"answer without To tag", "chat_out_200.sip", "", ";tag=peer-tag-9", "", false, true, true, 1,
       "answer without To tag"},
      {"answer without Contact", "chat_out_200.sip", "Contact:", "", "", true, true, true, 0,
       "answer without Contact"},
      {"answer without body", "chat_out_200.sip", "Content-Type:", "", "", true, true, false, 1,
       ""},
      {"request without sdp", "chat_out_invite.sip", "Content-Type:", "", "", true, false, false, 1,
       "local sdp content not found!"},
  };
  for (const Case& c : cases) {
    platform::logring::Clear();
    // The fixture's name decides which of the two messages is edited; the other is loaded intact,
    // so a result can be traced to a single side.
    const bool damageRequest = std::string(c.fixture) == "chat_out_invite.sip";
    auto invite = damageRequest ? Edited(c.fixture, c.drop, c.from, c.to) : Edited("chat_out_invite.sip");
    auto ok = damageRequest ? Edited("chat_out_200.sip") : Edited(c.fixture, c.drop, c.from, c.to);
    std::unique_ptr<ImDialog> dialog(
        ImDialog::CreateOutgoingDialog(&mSdpCreator, invite.get(), ok.get()));
    ASSERT_NE(dialog, nullptr) << c.what;
    EXPECT_EQ(!dialog->GetRemoteTag().empty(), c.remoteTag) << c.what;
    EXPECT_EQ(dialog->GetLocalSdp() != nullptr, c.localSdp) << c.what;
    EXPECT_EQ(dialog->GetRemoteSdp() != nullptr, c.remoteSdp) << c.what;
    EXPECT_EQ(dialog->GetRemoteContact().size(), c.remoteContacts) << c.what;
    // No row touches Record-Route, so all three routes must remain whatever else is missing.
    EXPECT_EQ(dialog->GetRouteSet().size(), 3u) << c.what;
    EXPECT_TRUE(platform::logring::Contains(c.log)) << c.what;
  }

  // With no message at all there is nothing to build from, and the result is null. An outgoing
  // dialog also needs the answer: the INVITE alone is not enough.
  EXPECT_EQ(ImDialog::CreateIncomingDialog(&mSdpCreator, nullptr), nullptr);
  auto invite = Edited("chat_out_invite.sip");
  EXPECT_EQ(ImDialog::CreateOutgoingDialog(&mSdpCreator, invite.get(), nullptr), nullptr);
  // Without an SDP reader the dialog is still built; the MSRP addresses stay empty.
  auto ok = Edited("chat_out_200.sip");
  std::unique_ptr<ImDialog> bare(ImDialog::CreateOutgoingDialog(nullptr, invite.get(), ok.get()));
  ASSERT_NE(bare, nullptr);
  // The dialog copies the SDP without help from the reader, which is needed only to work out the
  // MSRP addresses.
  EXPECT_NE(bare->GetLocalSdp(), nullptr);
  EXPECT_EQ(bare->GetLocalMsrpAddress().mPort, 0);
}

// Separates what a reset clears from what it keeps. Values are stored first, so that an untouched
// field cannot pass for a cleared one.
TEST_F(DialogTest, ResetReturnsToTheInitialState) {
  std::unique_ptr<ImDialog> dialog(
      ImDialog::CreateIncomingDialog(&mSdpCreator, Edited("chat_invite.sip").get()));
  dialog->SetLocalSessionId("abc");
  dialog->SetRemoteSessionId("def");
  dialog->SetSessionInterval(1800);
  dialog->Reset();
  // Returns to the initial 1 and not to the 314 taken from the INVITE.
  EXPECT_EQ(dialog->GetLocalCSeq(), 1u);
  EXPECT_EQ(dialog->GetRSeq(), 1u);
  EXPECT_EQ(dialog->GetRemoteCSeq(), 0u);
  EXPECT_TRUE(dialog->GetCallId().value().empty());
  EXPECT_TRUE(dialog->GetLocalTag().empty());
  EXPECT_TRUE(dialog->GetRemoteTag().empty());
  EXPECT_TRUE(dialog->GetLocalSessionId().empty());
  EXPECT_TRUE(dialog->GetRemoteSessionId().empty());
  EXPECT_TRUE(dialog->GetRemoteContact().empty());
  EXPECT_TRUE(dialog->GetRouteSet().empty());
  EXPECT_EQ(dialog->GetRemoteSdp(), nullptr);
  // Addresses, role and session-timer state are kept.
  EXPECT_EQ(dialog->GetRemoteMsrpAddress().mPort, 7394);
  EXPECT_FALSE(dialog->IsMsrpClient());
  // The 1800 set above survives. The minimum of 90 and the flags after it were never changed here
  // and show their initial values.
  EXPECT_EQ(dialog->GetSessionInterval(), 1800);
  EXPECT_EQ(dialog->GetMinSE(), 90);
  EXPECT_TRUE(dialog->IsRefresher());
  EXPECT_TRUE(dialog->IsTimerSupported());
  EXPECT_FALSE(dialog->IsTimerRequired());
  EXPECT_EQ(dialog->GetRefreshMethod(), int(resip::UPDATE));
}

// Passes each getter's result back to its setter. If a setter cleared its field before copying, a
// reference to that same field would be empty by then and the value lost.
TEST_F(DialogTest, BaseDialogSettersCopyAndSelfAssignmentKeepsValues) {
  BaseDialog dialog;
  EXPECT_EQ(dialog.GetRefCount(), -1);
  EXPECT_EQ(dialog.GetLocalCSeq(), 1u);
  dialog.SetLocalCSeq(41);
  dialog.SetRemoteCSeq(7);
  dialog.SetLocalTag("lt");
  dialog.SetLocalTag(dialog.GetLocalTag());
  dialog.SetRemoteTag("rt");
  // Tried first with an empty list and again below with one entry, since only the second call
  // could lose anything.
  dialog.SetRouteSet(dialog.GetRouteSet());
  resip::NameAddr route(resip::Uri("sip:p.example.net;lr"));
  BaseDialog::NameAddrs routes;
  routes.push_back(route);
  dialog.SetRouteSet(routes);
  dialog.SetRouteSet(dialog.GetRouteSet());
  routes.clear();  // the dialog holds its own copy
  EXPECT_EQ(dialog.GetLocalCSeq(), 41u);
  EXPECT_EQ(dialog.GetRemoteCSeq(), 7u);
  EXPECT_EQ(dialog.GetLocalTag(), Data("lt"));
  EXPECT_EQ(dialog.GetRemoteTag(), Data("rt"));
  ASSERT_EQ(dialog.GetRouteSet().size(), 1u);
  EXPECT_EQ(Uri(dialog.GetRouteSet().front()), "sip:p.example.net;lr");
}

// Puts fixed session lines in front of the given medium and parses the result. The address in the
// c= line is the one expected in the MSRP-CEMA case.
std::unique_ptr<resip::SdpContents> Sdp(const std::string& medium) {
  const std::string text = "v=0\r\no=x 1 1 IN IP4 203.0.113.5\r\ns=-\r\nc=IN IP4 203.0.113.5\r\nt=0 0\r\n" + medium;
  // Static and a list: the parsed body points into this text after the function has returned, and
  // adding to a list does not move the earlier entries as a growing vector would.
  static std::list<Data> keep;  // bodies borrow their text
  keep.emplace_back(text);
  auto* c = resip::Contents::createContents(resip::Mime("application", "sdp"), keep.back());
  return std::unique_ptr<resip::SdpContents>(dynamic_cast<resip::SdpContents*>(c));
}

TEST_F(DialogTest, MsrpReadersOfAReceivedSdp) {
  IMSdpCreator reader(nullptr);
  struct Case {
    const char* what;
    std::string medium;
    std::string host;
    int port;
    std::string path;
    bool active;
  };
  // The path normally supplies host and port, so 7001 wins over the 7000 of the m= line, and an
  // IPv6 host loses its brackets. With msrp-cema the m= port 7100 wins over the path's 9, while
  // the path text is kept. A garbled path also keeps its text but gives no host and port 0. Only
  // "active" counts as active; actpass does not.
  const std::vector<Case> cases = {
      {"path and active", "m=message 7000 TCP/MSRP *\r\na=path:msrp://198.51.100.1:7001/s1;tcp\r\na=setup:active\r\n",
       "198.51.100.1", 7001, "msrp://198.51.100.1:7001/s1;tcp", true},
      {"IPv6 path, passive",
       "m=message 7000 TCP/MSRP *\r\na=path:msrps://[2001:db8::5]:7002/s2;tcp\r\na=setup:passive\r\n",
       "2001:db8::5", 7002, "msrps://[2001:db8::5]:7002/s2;tcp", false},
      {"MSRP-CEMA uses c= and m=",
       "m=message 7100 TCP/MSRP *\r\na=path:msrp://relay.example:9/s3;tcp\r\na=msrp-cema\r\na=setup:actpass\r\n",
       "203.0.113.5", 7100, "msrp://relay.example:9/s3;tcp", false},
      {"no path, no setup", "m=message 7000 TCP/MSRP *\r\n", "", 0, "", false},
      {"garbled path", "m=message 7000 TCP/MSRP *\r\na=path:msrp://[::1\r\n", "", 0, "msrp://[::1", false},
      {"no message medium", "m=audio 4000 RTP/AVP 0\r\na=setup:active\r\n", "", 0, "", false},
  };
  for (const Case& c : cases) {
    auto sdp = Sdp(c.medium);
    ASSERT_NE(sdp, nullptr) << c.what;
    const msrp::MsrpAddress address = reader.GetMsrpAddress(sdp.get());
    EXPECT_EQ(address.mHost, c.host) << c.what;
    EXPECT_EQ(address.mPort, c.port) << c.what;
    EXPECT_EQ(address.mPath, c.path) << c.what;
    EXPECT_EQ(reader.IsMsrpSetupActive(sdp.get()), c.active) << c.what;
  }
  platform::logring::Clear();
  // A missing SDP is treated like one without a setup attribute: not active, and with port 0 for
  // the address.
  EXPECT_FALSE(reader.IsMsrpSetupActive(nullptr));
  EXPECT_TRUE(platform::logring::Contains("IsMsrpSetupActive(): no setup attribute"));
  EXPECT_EQ(reader.GetMsrpAddress(nullptr).mPort, 0);
}

}  // namespace

namespace {

// Serves only as an identity to register; no event is sent to it in this test.
class NullHandler : public Handler {
 public:
  bool HandleEvent(EventMessage&) override { return true; }
  const char* GetName() override { return "NULL"; }
};

}  // namespace

TEST(DialogRegistry, DialogsWithTheSameCallIdAndRemoteTagShareTheirHandlers) {
  OutOfTransManager manager(nullptr);
  NullHandler session;
  // Three separate objects: the first two get equal values, and the third differs only in its
  // remote tag.
  BaseDialog first, sameDialog, other;
  first.GetCallId().value() = "call-1";
  first.GetRemoteTag() = "tag-a";
  sameDialog.GetCallId().value() = "call-1";
  sameDialog.GetRemoteTag() = "tag-a";
  other.GetCallId().value() = "call-1";
  other.GetRemoteTag() = "tag-b";  // another fork of the same call

  manager.RegisterDialogHandler(&session, &first);
  // This dialog was never registered itself; it is found because its Call-ID and remote tag equal
  // those of the first.
  EXPECT_TRUE(manager.HasDialogHandler(&session, &sameDialog));
  EXPECT_FALSE(manager.HasDialogHandler(&session, &other));

  platform::logring::Clear();
  // Removing an unknown dialog only logs a line and must leave the registered one in place.
  manager.UnRegisterDialogHandler(&session, &other);
  EXPECT_TRUE(platform::logring::Contains("Dialog not reigsetered"));
  manager.UnRegisterDialogHandler(&session, &sameDialog);
  // The entry made with the first dialog is gone, although it was removed through its equal twin.
  EXPECT_FALSE(manager.HasDialogHandler(&session, &first));
  // Even a message without any headers is accepted.
  EXPECT_TRUE(manager.isForMe(resip::SipMessage()));
}
