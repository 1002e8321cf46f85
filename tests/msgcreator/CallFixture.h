#pragma once
// What the call creator tests share: a registered profile as the builder tests make it, a call
// dialog as the call legs fill it, an SDP offer, the requests the network sends inside a call,
// and readers of built messages. Every message a test keeps is linted when the test ends.
#include <memory>
#include <string>

#include "call/CallDialog.h"
#include "msgcreator/CallMsgCreator.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/HeaderFieldValue.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "tests/msgcreator/BuilderFixture.h"

namespace calltest {

using namespace buildertest;

inline const char* const kTarget = "sip:+15550001111@ims.example.net;user=phone";

inline std::string Text(const resip::Data& d) { return std::string(d.data(), d.size()); }

inline std::string Body(const std::string& wire) {
  const size_t at = wire.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : wire.substr(at + 4);
}

inline resip::CallID CallIdOf(const char* text) {
  resip::CallID id;
  id.value() = text;
  return id;
}

inline std::string TopBranch(const resip::SipMessage& msg) {
  return Text(msg.header(resip::h_Vias).front().param(resip::p_branch).getTransactionId());
}

class CallTest : public BuilderTest {
 protected:
  ImsUserProfile* CallProfile(int mno, UaFields fields = UaFields()) {
    ImsUserProfile* p = Profile(fields, mno);
    p->mFeatureList = fields.featureIds;
    p->mPrivacyValue = "id";
    return p;
  }

  // An offer of our own, parsed and held apart from its text.
  static std::unique_ptr<resip::SdpContents> Offer() {
    static const std::string text =
        "v=0\r\no=- 1 1 IN IP4 10.0.0.5\r\ns=-\r\nc=IN IP4 10.0.0.5\r\nt=0 0\r\n"
        "m=audio 10000 RTP/AVP 97 101\r\na=rtpmap:97 AMR-WB/16000\r\n"
        "a=rtpmap:101 telephone-event/16000\r\na=sendrecv\r\n";
    resip::SdpContents parsed(
        resip::HeaderFieldValue(text.data(), static_cast<unsigned int>(text.size())),
        resip::SdpContents::getStaticType());
    parsed.session();
    return std::make_unique<resip::SdpContents>(parsed);
  }

  // The dialog of an established call: the peer's tag, Contact and route.
  static std::unique_ptr<CallDialog> Dialog() {
    auto d = std::make_unique<CallDialog>();
    d->SetCallId(CallIdOf("call-1@10.0.0.1"));
    d->SetLocalNameAddr(resip::NameAddr(resip::Uri(resip::Data("sip:user@ims.example.net"))));
    d->SetLocalTag("local-tag");
    d->SetRemoteNameAddr(resip::NameAddr(resip::Uri(resip::Data("sip:peer@ims.example.net"))));
    d->SetRemoteTag("peer-tag");
    BaseDialog::NameAddrs contacts;
    contacts.push_back(resip::NameAddr(resip::Uri(resip::Data("sip:peer@10.0.0.9:5060"))));
    d->SetRemoteContact(contacts);
    BaseDialog::NameAddrs routes;
    resip::Uri route(resip::Data("sip:10.0.0.1:5062"));
    route.param(resip::p_lr);
    routes.push_back(resip::NameAddr(route));
    d->SetRouteSet(routes);
    d->SetLocalCSeq(2);
    return d;
  }

  // A request of the peer inside the call, parsed as the stack hands it over; the top Via
  // carries the parameters the stack adds on receipt.
  static std::unique_ptr<resip::SipMessage> PeerRequest(const std::string& method,
                                                        unsigned cseq = 7,
                                                        const std::string& extra = "",
                                                        const std::string& body = "") {
    std::string text = method + " sip:user@10.0.0.5:5070 SIP/2.0\n"
                       "Via: SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKpeer" + method +
                       ";received=10.0.0.1;rport=5062\n"
                       "Via: SIP/2.0/UDP 10.0.0.77:5060;branch=z9hG4bKfar\n"
                       "Record-Route: <sip:10.0.0.1:5062;lr>\n"
                       "Max-Forwards: 69\n"
                       "From: \"Peer\" <sip:peer@ims.example.net>;tag=peer-tag\n";
    text += method == "INVITE" ? "To: <sip:user@ims.example.net>\n"
                               : "To: <sip:user@ims.example.net>;tag=local-tag\n";
    text += "Call-ID: call-1@10.0.0.1\nCSeq: " + std::to_string(cseq) + " " + method + "\n"
            "Contact: <sip:peer@10.0.0.9:5060>\n" + extra;
    if (!body.empty()) text += "Content-Type: application/sdp\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\n\n";
    std::string wire;
    for (char c : text) {
      if (c == '\n') wire += '\r';
      wire += c;
    }
    wire += body;
    std::unique_ptr<resip::SipMessage> msg(
        resip::SipMessage::make(resip::Data(wire.data(), wire.size()), true));
    if (msg) msg->setSource(resip::Tuple(resip::Data("10.0.0.1"), 5062, resip::UDP));
    return msg;
  }
};

}  // namespace calltest
