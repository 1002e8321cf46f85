// Requests inside a messaging session's dialog and the answers to the peer's session INVITEs,
// BYEs and MESSAGEs.
#include <functional>

#include "msgcreator/HeaderReaders.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Helper.h"
#include "resip/stack/SdpContents.h"
#include "sdp/IMSdpCreator.h"
#include "runtime/RequestId.h"
#include "runtime/records/MessagingRecords.h"
#include "tests/msgcreator/ImFixture.h"

namespace {

using namespace imtest;

ReasonHdr Reason(int cause, const std::string& text) {
  ReasonHdr reason(nullptr);
  reason.mCause = cause;
  reason.mText = text;
  return reason;
}

WarningHdr Warning(int code, const std::string& agent, const std::string& text) {
  WarningHdr warning(nullptr);
  warning.mCode = code;
  warning.mAgent = agent;
  warning.mText = text;
  return warning;
}

std::string StartLine(const std::string& wire) { return wire.substr(0, wire.find("\r\n")); }

std::string Attribute(const std::string& sdp, const std::string& name) {
  const size_t at = sdp.find("a=" + name);
  return at == std::string::npos ? std::string() : sdp.substr(at, sdp.find("\r\n", at) - at);
}

class ImDialogTest : public ImTest {
 protected:
  // Our one-to-one chat INVITE, as it went out.
  std::unique_ptr<resip::SipMessage> OurInvite(ImsUserProfile* p) {
    auto* param = new ImSessionParam;
    param->mRecipients = {"sip:peer@ims.example.net"};
    ImStartSessionData data(RequestId::REQUEST_IM_START_SESSION, 1, param,
                            std::make_unique<ImMessage>());
    auto invite = std::make_unique<resip::SipMessage>();
    EXPECT_EQ(p->mIMMsgCreator->MakeInvite(invite.get(), &data), 0);
    Keep(*invite);
    return invite;
  }

  std::unique_ptr<ImDialog> OutgoingDialog(ImsUserProfile* p, resip::SipMessage* invite,
                                           resip::SipMessage* response) {
    return std::unique_ptr<ImDialog>(ImDialog::CreateOutgoingDialog(
        p->mIMMsgCreator->GetIMSdpHelper(), invite, response));
  }
};

TEST_F(ImDialogTest, ByeFollowsTheDialogAndCarriesAReasonOnlyWhenGiven) {
  struct Case {
    const char* name;
    ReasonHdr reason;
    std::string expected;
  } cases[] = {
      {"no reason", Reason(-1, ""), ""},
      {"cause and text", Reason(200, "Call completed"), "SIP;cause=200;text=\"Call completed\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = ImProfile();
    auto invite = Received(PeerInvite(PeerOffer()));
    auto dialog = IncomingDialog(p, invite.get());
    const std::string wire = Made(
        [&](resip::SipMessage* out) { return p->mIMMsgCreator->MakeBye(out, dialog.get(), c.reason); });
    EXPECT_EQ(StartLine(wire), "BYE sip:peer@10.0.0.9:5060 SIP/2.0");
    EXPECT_EQ(Line(wire, "To"), "\"Peer\"<sip:peer@ims.example.net>;tag=peer-tag");
    EXPECT_EQ(Line(wire, "From"),
              "<sip:user@ims.example.net>;tag=" + std::string(dialog->GetLocalTag().c_str()));
    EXPECT_EQ(Line(wire, "Call-ID"), "chat-1@10.0.0.9");
    EXPECT_EQ(Line(wire, "Route"), "<sip:10.0.0.1:5062;lr>");
    EXPECT_FALSE(Has(wire, "Contact"));
    EXPECT_EQ(Line(wire, "Reason"), c.expected);
  }
}

TEST_F(ImDialogTest, ByeAnswerHasNoContact) {
  ImsUserProfile* p = ImProfile();
  auto bye = Received(
      "BYE sip:user@10.0.0.5:5070 SIP/2.0\n"
      "Via: SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKbye1\n"
      "Max-Forwards: 69\n"
      "From: <sip:peer@ims.example.net>;tag=peer-tag\n"
      "To: <sip:user@ims.example.net>;tag=mine\n"
      "Call-ID: chat-1@10.0.0.9\n"
      "CSeq: 12 BYE\n"
      "Content-Length: 0\n\n");
  const std::string wire =
      Made([&](resip::SipMessage* out) { return p->mIMMsgCreator->MakeByeResponse(out, bye.get(), 200); });
  EXPECT_EQ(StartLine(wire), "SIP/2.0 200 OK");
  EXPECT_FALSE(Has(wire, "Contact"));
  EXPECT_EQ(Line(wire, "Via"), "SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKbye1");
  EXPECT_EQ(Line(wire, "CSeq"), "12 BYE");
  EXPECT_EQ(Line(wire, "To"), "<sip:user@ims.example.net>;tag=mine");
}

// A 2xx is acknowledged by a request of its own; any other final answer within the INVITE's
// transaction, on the INVITE's Via. The callers' flag says "new branch" in every case and
// must not move the ACK of an error out of that transaction.
TEST_F(ImDialogTest, AckOfAnErrorCarriesTheInviteViaWhateverTheFlag) {
  struct Case {
    const char* name;
    int code;
    bool flag;
    bool withDialog;
  } cases[] = {
      {"200, flag set", 200, true, true},      {"200, flag clear", 200, false, true},
      {"486, flag set", 486, true, true},      {"486, flag clear", 486, false, true},
      {"603 without dialog", 603, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = ImProfile();
    auto invite = OurInvite(p);
    auto response = PeerAnswer(*invite, c.code);
    auto dialog = c.withDialog ? OutgoingDialog(p, invite.get(), response.get()) : nullptr;
    const std::string wire = Made([&](resip::SipMessage* out) {
      return p->mIMMsgCreator->MakeInviteAck(out, dialog.get(), response.get(), c.flag);
    });
    const std::string inviteWire = buildertest::Encode(*invite);
    EXPECT_EQ(Line(wire, "CSeq"), "1 ACK");
    EXPECT_EQ(Line(wire, "Call-ID"), Line(inviteWire, "Call-ID"));
    EXPECT_EQ(Line(wire, "From"), Line(inviteWire, "From"));
    EXPECT_EQ(Line(wire, "To"), Line(inviteWire, "To") + ";tag=peer-tag");
    EXPECT_FALSE(Has(wire, "Contact"));
    const std::string inviteBranch = invite->header(resip::h_Vias).front().param(resip::p_branch).getTransactionId().c_str();
    std::unique_ptr<resip::SipMessage> ack(resip::SipMessage::make(resip::Data(wire), true));
    ASSERT_NE(ack, nullptr);
    EXPECT_EQ(ack->header(resip::h_Vias).size(), 1u);
    const std::string ackBranch = ack->header(resip::h_Vias).front().param(resip::p_branch).getTransactionId().c_str();
    if (c.code == 200) {
      EXPECT_EQ(StartLine(wire), "ACK sip:peer@10.0.0.9:5060 SIP/2.0");
      EXPECT_NE(ackBranch, inviteBranch);
    } else {
      EXPECT_EQ(StartLine(wire), StartLine(inviteWire).replace(0, 6, "ACK"));
      EXPECT_EQ(Line(wire, "Via"), Line(inviteWire, "Via"));
      EXPECT_EQ(ackBranch, inviteBranch);
    }
  }
}

// RFC 3261 9.1: the CANCEL repeats the INVITE's Request-URI, Via, From, To, Call-ID, CSeq
// number and Route, or the proxy cannot find what it cancels.
TEST_F(ImDialogTest, CancelRepeatsTheInviteWhateverTheFlag) {
  struct Case {
    const char* name;
    bool flag;
    ReasonHdr reason;
    std::string expected;
  } cases[] = {
      {"flag set, no reason", true, Reason(-1, ""), ""},
      {"flag clear, with reason", false, Reason(487, "Cancelled by user"),
       "SIP;cause=487;text=\"Cancelled by user\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = ImProfile();
    auto invite = OurInvite(p);
    const std::string wire = Made([&](resip::SipMessage* out) {
      return p->mIMMsgCreator->MakeCancel(out, invite.get(), c.reason, c.flag);
    });
    const std::string inviteWire = buildertest::Encode(*invite);
    EXPECT_EQ(StartLine(wire), StartLine(inviteWire).replace(0, 6, "CANCEL"));
    for (const char* name : {"Via", "From", "To", "Call-ID", "Route"}) {
      EXPECT_EQ(Line(wire, name), Line(inviteWire, name)) << name;
    }
    EXPECT_EQ(Line(wire, "CSeq"), "1 CANCEL");
    EXPECT_EQ(Line(wire, "Reason"), c.expected);
  }
}

TEST_F(ImDialogTest, AckAndCancelWithoutTheirMessageAreRefused) {
  ImsUserProfile* p = ImProfile();
  auto invite = OurInvite(p);
  resip::SipMessage provisional;
  resip::Helper::makeResponse(provisional, *invite, 180, resip::Data());
  resip::SipMessage out;
  EXPECT_EQ(p->mIMMsgCreator->MakeInviteAck(&out, nullptr, nullptr, true), -1);
  EXPECT_EQ(p->mIMMsgCreator->MakeInviteAck(&out, nullptr, &provisional, true), -1);
  EXPECT_EQ(p->mIMMsgCreator->MakeCancel(&out, nullptr, Reason(-1, ""), false), -1);
  EXPECT_EQ(p->mIMMsgCreator->MakeCancel(&out, &provisional, Reason(-1, ""), false), -1);
  EXPECT_FALSE(out.isRequest() || out.isResponse());
}

struct AnswerCase {
  const char* name;
  int mno;
  std::string tech;
  std::vector<unsigned> features;
  int status;
  std::string invite;           // the INVITE's text
  bool withDialog;
  std::function<void(ImDialog&)> dialogState;
  std::string serviceTag;
  WarningHdr warning;
  std::string alias;            // of the acceptance, "" for none
  Expected headers;
  std::vector<std::string> contactHas;
  std::string answerDirection;  // "" for no body
  std::string answerSetup;
};

TEST_F(ImDialogTest, ChatInviteAnswerPerStatusOfferAndSessionTimer) {
  const std::string focusInvite =
      PeerInvite(PeerOffer(), "Accept-Contact: *;+g.3gpp.icsi-ref=\"x\";isfocus\n");
  const std::string session = "icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.session\"";
  const AnswerCase cases[] = {
      {"486 with a warning", 0, "CPM", {}, 486, PeerInvite(PeerOffer()), true, nullptr, "",
       Warning(399, "ims.example.net", "Busy here"), "",
       {{"Warning", "399 ims.example.net \"Busy here\""},
        {"Contribution-ID", ""},
        {"Session-Expires", ""},
        {"Content-Type", ""}},
       {session}, "", ""},
      {"200 to a sendonly offer", 0, "CPM", {}, 200, PeerInvite(PeerOffer("sendonly")), true,
       nullptr, "", Warning(-1, "", ""), "",
       {{"Contribution-ID", "contrib-1"},
        {"Conversation-ID", "conv-1"},
        {"InReplyTo-Contribution-ID", "reply-1"},
        {"Supported", "timer"},
        {"Require", ""},
        {"Session-Expires", ""},
        {"Warning", ""}},
       {session}, "a=recvonly", "a=setup:passive"},
      {"200 to a recvonly offer", 0, "CPM", {}, 200, PeerInvite(PeerOffer("recvonly")), true,
       nullptr, "", Warning(-1, "", ""), "", {}, {}, "a=sendonly", "a=setup:passive"},
      {"200 to an INVITE without SDP", 0, "CPM", {}, 200, PeerInvite(""), true, nullptr, "",
       Warning(-1, "", ""), "", {}, {}, "a=sendrecv", "a=setup:active"},
      {"200 with a session timer this side refreshes", 0, "CPM", {}, 200,
       PeerInvite(PeerOffer()), true,
       [](ImDialog& d) {
         d.SetSessionInterval(1800);
         d.SetTimerRequired(true);
       },
       "", Warning(-1, "", ""), "",
       {{"Require", "timer"}, {"Session-Expires", "1800;refresher=uas"}}, {}, "a=sendrecv",
       "a=setup:passive"},
      {"200 with a session timer the peer refreshes, timer not supported", 0, "CPM", {}, 200,
       PeerInvite(PeerOffer()), true,
       [](ImDialog& d) {
         d.SetSessionInterval(1800);
         d.SetRefresher(false);
         d.SetTimerSupported(false);
       },
       "", Warning(-1, "", ""), "",
       {{"Require", ""}, {"Supported", ""}, {"Session-Expires", "1800;refresher=uac"}}, {},
       "a=sendrecv", "a=setup:passive"},
      {"200 with the user's alias", 0, "CPM", {}, 200, PeerInvite(PeerOffer()), true, nullptr,
       "", Warning(-1, "", ""), "Alice", {}, {}, "a=sendrecv", "a=setup:passive"},
      {"503 without dialog", 0, "CPM", {}, 503, PeerInvite(PeerOffer()), false, nullptr, "",
       Warning(399, "ims.example.net", "No resources"), "",
       {{"Warning", "399 ims.example.net \"No resources\""}, {"Content-Type", ""}}, {session},
       "", ""},
      {"200 to a group focus", 0, "CPM", {21, 24}, 200, focusInvite, true, nullptr, "",
       Warning(-1, "", ""), "", {},
       {session, "iari.rcse.ft", "iari.rcs.fthttp"}, "a=sendrecv", "a=setup:passive"},
      {"200 to a group focus of carrier 9", 9, "CPM", {}, 200, focusInvite, true, nullptr, "",
       Warning(-1, "", ""), "", {}, {"gpmanage"}, "a=sendrecv", "a=setup:passive"},
      {"SIMPLE on a Korean carrier", 6, "SIMPLE", {}, 200, PeerInvite(PeerOffer()), true,
       nullptr, "", Warning(-1, "", ""), "",
       {{"Accept-Contact", "*;+g.oma.sip-im;require;explicit"}}, {}, "a=sendrecv",
       "a=setup:passive"},
      {"SIMPLE enriched call answers with its service tag", 0, "SIMPLE", {}, 486,
       PeerInvite(PeerOffer()), true, nullptr, "+g.gsma.callcomposer", Warning(-1, "", ""), "",
       {{"Accept-Contact", "*;+g.gsma.callcomposer"}}, {}, "", ""},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = ImProfile(c.mno, c.tech, c.features);
    auto invite = Received(c.invite);
    ASSERT_NE(invite, nullptr);
    auto dialog = c.withDialog ? IncomingDialog(p, invite.get()) : nullptr;
    if (dialog && c.dialogState) c.dialogState(*dialog);
    RequestAcceptImSession accept(RequestId::REQUEST_ACCEPT_IM_SESSION, 1, c.alias);
    const std::string wire = Made([&](resip::SipMessage* out) {
      return p->mIMMsgCreator->MakeImInviteResponse(out, dialog.get(), invite.get(), c.status,
                                                    c.serviceTag, c.warning,
                                                    c.alias.empty() ? nullptr : &accept);
    });
    ASSERT_FALSE(wire.empty());
    EXPECT_EQ(StartLine(wire).substr(0, 11), "SIP/2.0 " + std::to_string(c.status));
    EXPECT_EQ(Line(wire, "Allow"),
              "INVITE, ACK, OPTIONS, CANCEL, BYE, UPDATE, INFO, REFER, NOTIFY, MESSAGE, PRACK");
    ExpectHeaders(wire, c.headers);
    ExpectContact(wire, c.contactHas, {});
    const std::string body = BodyOf(wire);
    if (c.answerDirection.empty()) {
      EXPECT_TRUE(body.empty()) << body;
      continue;
    }
    EXPECT_EQ(Line(wire, "Content-Type"), "application/sdp");
    EXPECT_NE(body.find("\r\n" + c.answerDirection + "\r\n"), std::string::npos) << body;
    EXPECT_EQ(Attribute(body, "setup"), c.answerSetup);
    ASSERT_NE(dialog->GetLocalSdp(), nullptr);
    EXPECT_EQ(std::string(dialog->GetLocalSdp()->getBodyData().c_str()), body);
    if (!c.alias.empty()) {
      EXPECT_EQ(Line(wire, "To"), "\"" + c.alias + "\"<sip:user@ims.example.net>;tag=" +
                                      std::string(dialog->GetLocalTag().c_str()));
    }
  }
}

// The peer refreshing a running chat by re-INVITE gets the session's own SDP back: a new
// answer would move the MSRP session to another path and port.
TEST_F(ImDialogTest, RefreshReInviteIsAnsweredWithTheDialogSdp) {
  ImsUserProfile* p = ImProfile();
  auto invite = Received(PeerInvite(PeerOffer()));
  auto dialog = IncomingDialog(p, invite.get());
  const std::string first = Made([&](resip::SipMessage* out) {
    return p->mIMMsgCreator->MakeImInviteResponse(out, dialog.get(), invite.get(), 200, "",
                                                  Warning(-1, "", ""), nullptr);
  });
  const std::string tag = dialog->GetLocalTag().c_str();
  auto reinvite = Received(PeerInvite(PeerOffer(), "Session-Expires: 1800;refresher=uac\n", tag));
  dialog->SetSessionInterval(1800);
  dialog->SetRefresher(false);
  const std::string refresh = Made([&](resip::SipMessage* out) {
    return p->mIMMsgCreator->MakeImInviteResponse(out, dialog.get(), reinvite.get(), 200, "",
                                                  Warning(-1, "", ""), nullptr);
  });
  ASSERT_FALSE(BodyOf(first).empty());
  EXPECT_EQ(BodyOf(refresh), BodyOf(first));
  EXPECT_EQ(Line(refresh, "Session-Expires"), "1800;refresher=uac");
  EXPECT_EQ(Line(refresh, "To"), Line(first, "To"));
}

TEST_F(ImDialogTest, FileTransferAnswerTakesTheSdpTheSessionStored) {
  struct Case {
    const char* name;
    std::string tech;
    std::vector<unsigned> features;
    int status;
    bool storeAnswer;
    std::vector<std::string> contactHas;
  } cases[] = {
      {"CPM 200 with the stored answer", "CPM", {}, 200, true, {"cpm.filetransfer"}},
      {"CPM 200 before an answer was stored", "CPM", {}, 200, false, {"cpm.filetransfer"}},
      {"SIMPLE 480 with a warning", "SIMPLE", {22, 24}, 480, false,
       {"iari.rcse.ft", "iari.rcs.ftthumb", "iari.rcs.fthttp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = ImProfile(0, c.tech, c.features);
    auto invite = Received(PeerInvite(PeerOffer()));
    auto dialog = IncomingDialog(p, invite.get());
    std::string stored;
    if (c.storeAnswer) {
      auto answer = p->mIMMsgCreator->GetIMSdpHelper()->CreateSlmSdpOffer(10);
      dialog->SetLocalSdp(answer.get());
      stored = answer->getBodyData().c_str();
    }
    const std::string wire = Made([&](resip::SipMessage* out) {
      return p->mIMMsgCreator->MakeFtInviteResponse(out, dialog.get(), invite.get(), c.status,
                                                    Warning(399, "ft.example.net", "No space"));
    });
    EXPECT_EQ(BodyOf(wire), stored);
    EXPECT_EQ(Line(wire, "Contribution-ID"), c.status == 200 ? "contrib-1" : "");
    EXPECT_EQ(Line(wire, "Warning"), c.status == 200 ? "" : "399 ft.example.net \"No space\"");
    EXPECT_EQ(Line(wire, "Supported"), c.status == 200 ? "timer" : "");
    ExpectContact(wire, c.contactHas, {});
  }
}

TEST_F(ImDialogTest, LargeMessageAnswerReceivesTheAnnouncedSize) {
  ImsUserProfile* p = ImProfile();
  const std::string offer =
      "v=0\no=peer 1 1 IN IP4 10.0.0.9\ns=-\nc=IN IP4 10.0.0.9\nt=0 0\n"
      "m=message 9000 TCP/MSRP *\na=accept-types:message/cpim\na=accept-wrapped-types:*\n"
      "a=path:msrp://10.0.0.9:9000/lm0session;tcp\na=setup:active\n"
      "a=file-selector:size:4321\na=sendonly\n";
  auto invite = Received(PeerInvite(offer));
  auto dialog = IncomingDialog(p, invite.get());

  const std::string busy = Made([&](resip::SipMessage* out) {
    return p->mIMMsgCreator->MakeSlmInviteResponse(out, dialog.get(), invite.get(), 486);
  });
  EXPECT_EQ(StartLine(busy), "SIP/2.0 486 Busy Here");
  EXPECT_TRUE(BodyOf(busy).empty());
  EXPECT_FALSE(Has(busy, "Contribution-ID"));
  EXPECT_TRUE(Has(busy, "Allow"));

  const std::string ok = Made([&](resip::SipMessage* out) {
    return p->mIMMsgCreator->MakeSlmInviteResponse(out, dialog.get(), invite.get(), 200);
  });
  const std::string body = BodyOf(ok);
  EXPECT_EQ(Attribute(body, "file-selector"), "a=file-selector:size:4321");
  EXPECT_EQ(Attribute(body, "setup"), "a=setup:passive");
  EXPECT_NE(body.find("\r\na=recvonly\r\n"), std::string::npos);
  EXPECT_EQ(Line(ok, "Conversation-ID"), "conv-1");
  ASSERT_NE(dialog->GetLocalSdp(), nullptr);
  EXPECT_EQ(std::string(dialog->GetLocalSdp()->getBodyData().c_str()), body);

  resip::SipMessage out;
  EXPECT_EQ(p->mIMMsgCreator->MakeSlmInviteResponse(&out, nullptr, invite.get(), 200), -1);
}

TEST_F(ImDialogTest, MessageAnswerIsTheBareStatus) {
  ImsUserProfile* p = ImProfile();
  auto message = Received(
      "MESSAGE sip:user@10.0.0.5:5070 SIP/2.0\n"
      "Via: SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKmsg1\n"
      "Max-Forwards: 69\n"
      "From: <sip:peer@ims.example.net>;tag=peer-tag\n"
      "To: <sip:user@ims.example.net>\n"
      "Call-ID: msg-1@10.0.0.9\n"
      "CSeq: 3 MESSAGE\n"
      "Content-Type: message/cpim\n"
      "Content-Length: 0\n\n");
  const std::string wire = Made([&](resip::SipMessage* out) {
    return p->mIMMsgCreator->MakeMessageResponse(out, message.get(), 202);
  });
  EXPECT_EQ(StartLine(wire), "SIP/2.0 202 Accepted");
  EXPECT_EQ(Line(wire, "Via"), "SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKmsg1");
  EXPECT_EQ(Line(wire, "CSeq"), "3 MESSAGE");
  EXPECT_EQ(Line(wire, "Call-ID"), "msg-1@10.0.0.9");
  EXPECT_EQ(Line(wire, "To").rfind("<sip:user@ims.example.net>;tag=", 0), 0u);
  EXPECT_TRUE(BodyOf(wire).empty());
}

}  // namespace
