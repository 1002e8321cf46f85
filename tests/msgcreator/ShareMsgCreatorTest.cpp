// Image share and video share: the INVITE that marks the service, its ACK and CANCEL inside
// the INVITE's transaction, the BYE, the answers to the peer's INVITE and (image share) BYE.
#include <functional>
#include <memory>
#include <string>

#include "msgcreator/IshMsgCreator.h"
#include "msgcreator/VshMsgCreator.h"
#include "resip/stack/SdpContents.h"
#include "runtime/RequestId.h"
#include "runtime/records/ShareRecords.h"
#include "sdp/IMSdpCreator.h"
#include "tests/msgcreator/ImFixture.h"

namespace {

using namespace imtest;

const std::string kRemote = "sip:+15551230001@ims.example.net";
const std::string kVoice = "+g.3gpp.cs-voice";
const std::string kIshIari = "+g.3gpp.iari-ref=\"urn%3Aurn-7%3A3gpp-application.ims.iari.gsma-is\"";

// The operations both creators share, whatever the dialog type each takes.
struct ShareOps {
  std::function<int(resip::SipMessage*, resip::Contents*)> invite;
  std::function<int(resip::SipMessage*, ImDialog*, resip::SipMessage*)> ack;
  std::function<int(resip::SipMessage*, resip::SipMessage*)> cancel;
  std::function<int(resip::SipMessage*, ImDialog*)> bye;
  std::function<int(resip::SipMessage*, ImDialog*, resip::SipMessage*, int, resip::Contents*)>
      answer;
};

struct ShareKind {
  const char* name;
  bool image;
  Expected inviteHeaders;
  std::string acceptContact;  // of the INVITE and of its answer alike
  bool contactVoice;          // the answer's Contact advertises the voice service
};

const ShareKind kKinds[] = {
    {"image share", true,
     {{"Accept", ""}, {"P-Preferred-Service", ""}},
     "*;" + kVoice + ";" + kIshIari, false},
    {"video share", false,
     {{"Accept", "application/sdp"},
      {"P-Preferred-Service", "urn:urn-7:3gpp-service.ims.icsi.gsma.videoshare"}},
     "*;" + kVoice, true},
};

class ShareTest : public ImTest {
 protected:
  ShareOps Ops(const ShareKind& kind, ImsUserProfile* p) {
    if (kind.image) {
      return OpsOf(std::make_shared<IshMsgCreator>(p),
                   std::make_shared<StartIshSession>(RequestId::REQUEST_ISH_START_SESSION, 1, kRemote));
    }
    return OpsOf(std::make_shared<VshMsgCreator>(p),
                 std::make_shared<StartVshSession>(RequestId::REQUEST_VSH_START_SESSION, 1, kRemote));
  }

  template <class Creator, class Start>
  static ShareOps OpsOf(std::shared_ptr<Creator> creator, std::shared_ptr<Start> start) {
    ShareOps ops;
    ops.invite = [=](resip::SipMessage* out, resip::Contents* sdp) {
      return creator->MakeInvite(out, start.get(), sdp);
    };
    ops.ack = [=](resip::SipMessage* out, ImDialog* d, resip::SipMessage* r) {
      return creator->MakeInviteAck(out, d, r, true);
    };
    ops.cancel = [=](resip::SipMessage* out, resip::SipMessage* i) {
      return creator->MakeCancel(out, i, false);
    };
    ops.bye = [=](resip::SipMessage* out, ImDialog* d) { return creator->MakeBye(out, d); };
    ops.answer = [=](resip::SipMessage* out, ImDialog* d, resip::SipMessage* i, int s,
                     resip::Contents* sdp) { return creator->MakeInviteResponse(out, d, i, s, sdp); };
    return ops;
  }

  // An SDP body the session would hand over.
  std::unique_ptr<resip::SdpContents> Sdp(ImsUserProfile* p) {
    auto sdp = p->mIMMsgCreator->GetIMSdpHelper()->CreateSlmSdpOffer(10);
    return std::unique_ptr<resip::SdpContents>(static_cast<resip::SdpContents*>(sdp->clone()));
  }
};

std::string StartLine(const std::string& wire) { return wire.substr(0, wire.find("\r\n")); }

std::string TopBranch(const resip::SipMessage& msg) {
  return msg.header(resip::h_Vias).front().param(resip::p_branch).getTransactionId().c_str();
}

TEST_F(ShareTest, InviteMarksTheServiceAndCarriesTheOffer) {
  for (const ShareKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    ImsUserProfile* p = ImProfile();
    ShareOps ops = Ops(kind, p);
    auto offer = Sdp(p);
    const std::string wire =
        Made([&](resip::SipMessage* out) { return ops.invite(out, offer.get()); });
    EXPECT_EQ(StartLine(wire), "INVITE " + kRemote + " SIP/2.0");
    EXPECT_EQ(Line(wire, "To"), "<" + kRemote + ">");
    EXPECT_EQ(Line(wire, "Accept-Contact"), kind.acceptContact);
    ExpectHeaders(wire, kind.inviteHeaders);
    EXPECT_EQ(Line(wire, "Content-Type"), "application/sdp");
    EXPECT_EQ(BodyOf(wire), std::string(offer->getBodyData().c_str()));
    // The chat creator's User-Agent text is not the share's.
    EXPECT_EQ(Line(wire, "User-Agent").find("more-info"), std::string::npos);
  }
}

// A share INVITE of ours, answered 486 or 200 by the peer: the ACK of the error stays in the
// INVITE's transaction, that of the 200 is a request of its own; the CANCEL repeats the Via.
TEST_F(ShareTest, AckAndCancelFollowTheInviteTransaction) {
  for (const ShareKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    ImsUserProfile* p = ImProfile();
    ShareOps ops = Ops(kind, p);
    auto offer = Sdp(p);
    resip::SipMessage invite;
    ASSERT_EQ(ops.invite(&invite, offer.get()), 0);
    const std::string inviteWire = Keep(invite);

    for (int code : {486, 200}) {
      SCOPED_TRACE(code);
      auto response = PeerAnswer(invite, code);
      ASSERT_NE(response, nullptr);
      std::unique_ptr<ImDialog> dialog;
      if (code == 200) {
        dialog.reset(ImDialog::CreateOutgoingDialog(p->mIMMsgCreator->GetIMSdpHelper(), &invite,
                                                    response.get()));
      }
      resip::SipMessage ack;
      ASSERT_EQ(ops.ack(&ack, dialog.get(), response.get()), 0);
      const std::string wire = Keep(ack);
      EXPECT_EQ(Line(wire, "CSeq"), "1 ACK");
      EXPECT_EQ(Line(wire, "To"), Line(inviteWire, "To") + ";tag=peer-tag");
      if (code == 200) {
        EXPECT_EQ(StartLine(wire), "ACK sip:peer@10.0.0.9:5060 SIP/2.0");
        EXPECT_NE(TopBranch(ack), TopBranch(invite));
      } else {
        EXPECT_EQ(StartLine(wire), "ACK " + kRemote + " SIP/2.0");
        EXPECT_EQ(Line(wire, "Via"), Line(inviteWire, "Via"));
      }
    }

    const std::string cancel =
        Made([&](resip::SipMessage* out) { return ops.cancel(out, &invite); });
    EXPECT_EQ(StartLine(cancel), "CANCEL " + kRemote + " SIP/2.0");
    for (const char* name : {"Via", "From", "To", "Call-ID"}) {
      EXPECT_EQ(Line(cancel, name), Line(inviteWire, name)) << name;
    }
    EXPECT_EQ(Line(cancel, "CSeq"), "1 CANCEL");
  }
}

// The peer's share INVITE: a 200 with our answer, a 486 without a body; the service stays
// marked in both, and the BYE of the session follows the dialog.
TEST_F(ShareTest, AnswerAndByeOfThePeersShare) {
  struct Answer {
    int status;
    bool withSdp;
  } answers[] = {{200, true}, {486, false}};
  for (const ShareKind& kind : kKinds) {
    for (const Answer& a : answers) {
      SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(a.status));
      ImsUserProfile* p = ImProfile();
      ShareOps ops = Ops(kind, p);
      auto invite = Received(PeerInvite(PeerOffer()));
      auto dialog = IncomingDialog(p, invite.get());
      auto sdp = Sdp(p);
      const std::string wire = Made([&](resip::SipMessage* out) {
        return ops.answer(out, dialog.get(), invite.get(), a.status, a.withSdp ? sdp.get() : nullptr);
      });
      EXPECT_EQ(wire.substr(0, 11), "SIP/2.0 " + std::to_string(a.status));
      EXPECT_EQ(Line(wire, "Accept-Contact"), kind.acceptContact);
      EXPECT_EQ(Line(wire, "CSeq"), "11 INVITE");
      EXPECT_EQ(BodyOf(wire), a.withSdp ? std::string(sdp->getBodyData().c_str()) : "");
      EXPECT_EQ(Has(wire, "Content-Type"), a.withSdp);
      if (a.status == 200) {
        EXPECT_EQ(Line(wire, "Contact").find(kVoice) != std::string::npos, kind.contactVoice)
            << Line(wire, "Contact");
        const std::string bye =
            Made([&](resip::SipMessage* out) { return ops.bye(out, dialog.get()); });
        EXPECT_EQ(StartLine(bye), "BYE sip:peer@10.0.0.9:5060 SIP/2.0");
        EXPECT_EQ(Line(bye, "Call-ID"), "chat-1@10.0.0.9");
        EXPECT_EQ(Line(bye, "Route"), "<sip:10.0.0.1:5062;lr>");
      }
    }
  }
}

TEST_F(ShareTest, ImageShareByeAnswerHasNoContact) {
  ImsUserProfile* p = ImProfile();
  IshMsgCreator creator(p);
  auto bye = Received(
      "BYE sip:user@10.0.0.5:5070 SIP/2.0\n"
      "Via: SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKishbye\n"
      "Max-Forwards: 69\n"
      "From: <sip:peer@ims.example.net>;tag=peer-tag\n"
      "To: <sip:user@ims.example.net>;tag=mine\n"
      "Call-ID: share-1@10.0.0.9\n"
      "CSeq: 3 BYE\n"
      "Content-Length: 0\n\n");
  const std::string wire =
      Made([&](resip::SipMessage* out) { return creator.MakeByeResponse(out, bye.get()); });
  EXPECT_EQ(StartLine(wire), "SIP/2.0 200 OK");
  EXPECT_FALSE(Has(wire, "Contact"));
  EXPECT_EQ(Line(wire, "Via"), "SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKishbye");
  EXPECT_EQ(Line(wire, "CSeq"), "3 BYE");
}

// Input that makes no message: -1 and nothing to send.
TEST_F(ShareTest, MissingInputsBuildNothing) {
  ImsUserProfile* p = ImProfile();
  IshMsgCreator ish(p);
  VshMsgCreator vsh(p);
  auto invite = Received(PeerInvite(PeerOffer()));
  resip::SipMessage provisional;
  resip::Helper::makeResponse(provisional, *invite, 180, resip::Data());
  resip::SipMessage out;
  EXPECT_EQ(ish.MakeInvite(&out, nullptr, nullptr), -1);
  EXPECT_EQ(vsh.MakeInvite(&out, nullptr, nullptr), -1);
  EXPECT_EQ(ish.MakeInviteAck(&out, nullptr, &provisional, true), -1);
  EXPECT_EQ(vsh.MakeInviteAck(&out, nullptr, nullptr, true), -1);
  EXPECT_EQ(ish.MakeCancel(&out, &provisional, false), -1);
  EXPECT_EQ(vsh.MakeBye(&out, nullptr), -1);
  EXPECT_EQ(ish.MakeByeResponse(&out, nullptr), -1);
  EXPECT_EQ(vsh.MakeInviteResponse(&out, nullptr, nullptr, 200, nullptr), -1);
  EXPECT_FALSE(out.isRequest() || out.isResponse());
}

}  // namespace
