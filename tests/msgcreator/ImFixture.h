#pragma once
// Messaging profiles and what the messaging creators' tests read back: the parts of a
// multipart body, a CPIM envelope, the XML documents through libxml2 and an MSRP dialog made
// from messages as the network sends them.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "messaging/IMManager.h"
#include "msgcreator/IMMsgCreator.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Contents.h"
#include "resip/stack/Helper.h"
#include "resip/stack/MultipartMixedContents.h"
#include "runtime/ZelIms.h"
#include "tests/msgcreator/BuilderFixture.h"
#include "ua/ImDialog.h"

namespace imtest {

using buildertest::Has;
using buildertest::Line;
using buildertest::UaFields;

// One body part as it travels: its own headers and its text.
struct Part {
  std::string headers;
  std::string body;
};

// The parts of a multipart body on the wire, in order; empty when the message is not
// multipart.
inline std::vector<Part> Parts(const std::string& wire) {
  std::vector<Part> parts;
  const std::string type = Line(wire, "Content-Type");
  const size_t at = type.find("boundary=");
  if (at == std::string::npos) return parts;
  std::string boundary = type.substr(at + 9);
  boundary = boundary.substr(0, boundary.find(';'));
  if (!boundary.empty() && boundary.front() == '"') boundary = boundary.substr(1, boundary.size() - 2);
  const std::string body = wire.substr(wire.find("\r\n\r\n") + 4);
  const std::string delimiter = "--" + boundary;
  size_t start = body.find(delimiter);
  while (start != std::string::npos) {
    start += delimiter.size();
    if (body.compare(start, 2, "--") == 0) break;
    start += 2;  // CRLF
    size_t next = body.find("\r\n" + delimiter, start);
    if (next == std::string::npos) break;
    const std::string part = body.substr(start, next - start);
    const size_t split = part.find("\r\n\r\n");
    parts.push_back(Part{part.substr(0, split), part.substr(split + 4)});
    start = next + 2;
  }
  return parts;
}

// The body of a message on the wire.
inline std::string BodyOf(const std::string& wire) {
  const size_t at = wire.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : wire.substr(at + 4);
}

// The value of a header in a part's or a CPIM block's lines.
inline std::string PartLine(const std::string& headers, const std::string& name) {
  return Line("\r\n" + headers + "\r\n\r\n", name);
}

// A parsed XML document, freed with the holder.
struct Xml {
  explicit Xml(const std::string& text)
      : doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "body.xml", nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)) {}
  ~Xml() {
    if (doc) xmlFreeDoc(doc);
  }
  Xml(const Xml&) = delete;
  Xml& operator=(const Xml&) = delete;
  xmlNodePtr Root() const { return doc ? xmlDocGetRootElement(doc) : nullptr; }
  xmlDocPtr doc;
};

inline std::string Name(xmlNodePtr node) {
  return node ? reinterpret_cast<const char*>(node->name) : "";
}
inline std::string NsOf(xmlNodePtr node) {
  return node && node->ns && node->ns->href ? reinterpret_cast<const char*>(node->ns->href) : "";
}
inline std::string Text(xmlNodePtr node) {
  xmlChar* text = xmlNodeGetContent(node);
  std::string out = text ? reinterpret_cast<const char*>(text) : "";
  xmlFree(text);
  return out;
}
inline std::string Attr(xmlNodePtr node, const char* name, const char* ns = nullptr) {
  xmlChar* value = ns ? xmlGetNsProp(node, reinterpret_cast<const xmlChar*>(name),
                                     reinterpret_cast<const xmlChar*>(ns))
                      : xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string out = value ? reinterpret_cast<const char*>(value) : "<none>";
  xmlFree(value);
  return out;
}
inline std::vector<xmlNodePtr> Elements(xmlNodePtr parent) {
  std::vector<xmlNodePtr> out;
  for (xmlNodePtr n = parent ? parent->children : nullptr; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE) out.push_back(n);
  }
  return out;
}

inline const char* const kResourceListsNs = "urn:ietf:params:xml:ns:resource-lists";
inline const char* const kCopyControlNs = "urn:ietf:params:xml:ns:copycontrol";

// Each entry of a resource-lists recipient list as uri -> copyControl, in order; a document
// that is not one gives no entries and a failure.
inline std::vector<std::pair<std::string, std::string>> RecipientList(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> entries;
  Xml xml(text);
  xmlNodePtr root = xml.Root();
  EXPECT_EQ(Name(root), "resource-lists") << text;
  EXPECT_EQ(NsOf(root), kResourceListsNs) << text;
  const std::vector<xmlNodePtr> lists = Elements(root);
  EXPECT_EQ(lists.size(), 1u) << text;
  if (lists.size() != 1) return entries;
  EXPECT_EQ(Name(lists[0]), "list");
  for (xmlNodePtr entry : Elements(lists[0])) {
    EXPECT_EQ(Name(entry), "entry");
    EXPECT_EQ(NsOf(entry), kResourceListsNs);
    entries.emplace_back(Attr(entry, "uri"), Attr(entry, "copyControl", kCopyControlNs));
  }
  return entries;
}

// Headers of a case: the exact value, or "" for a header that must be absent.
using Expected = std::map<std::string, std::string>;

inline void ExpectHeaders(const std::string& wire, const Expected& expected) {
  for (const auto& [name, value] : expected) {
    if (value.empty()) {
      EXPECT_FALSE(Has(wire, name)) << name << " in\n" << wire;
    } else {
      EXPECT_EQ(Line(wire, name), value) << name << " in\n" << wire;
    }
  }
}

inline void ExpectContact(const std::string& wire, const std::vector<std::string>& has,
                   const std::vector<std::string>& lacks) {
  const std::string contact = Line(wire, "Contact");
  for (const auto& text : has) EXPECT_NE(contact.find(text), std::string::npos) << text << " in " << contact;
  for (const auto& text : lacks) EXPECT_EQ(contact.find(text), std::string::npos) << text << " in " << contact;
}

class ImTest : public buildertest::BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    mConfig.mRcsConfig.mRcsText1 = "sip:conf-factory@ims.example.net";
    mConfig.mRcsConfig.mRcsText3 = "";
    ZelIms::GetInstance()->GetIMManager()->SetMoreInfoToSipUA("");
  }

  // A registered messaging profile of that carrier and messaging technology.
  ImsUserProfile* ImProfile(int mno = 0, const std::string& tech = "CPM",
                            std::vector<unsigned> features = {}) {
    ImsUserProfile* p = Profile(buildertest::UaFields(), mno);
    p->mImTech = tech;
    p->mFeatureList = std::move(features);
    return p;
  }

  // Builds with op, expects 0 and keeps the wire form for the lint.
  template <class Op>
  std::string Made(Op op) {
    resip::SipMessage out;
    const int result = op(&out);
    EXPECT_EQ(result, 0);
    return result == 0 ? Keep(out) : std::string();
  }

  // The dialog of a chat this side answers, from the peer's INVITE.
  std::unique_ptr<ImDialog> IncomingDialog(ImsUserProfile* p, resip::SipMessage* invite) {
    return std::unique_ptr<ImDialog>(
        ImDialog::CreateIncomingDialog(p->mIMMsgCreator->GetIMSdpHelper(), invite));
  }
};

// A chat offer as a peer writes it.
inline std::string PeerOffer(const std::string& direction = "sendrecv") {
  return "v=0\n"
         "o=peer 1 1 IN IP4 10.0.0.9\n"
         "s=-\n"
         "c=IN IP4 10.0.0.9\n"
         "t=0 0\n"
         "m=message 9000 TCP/MSRP *\n"
         "a=accept-types:message/cpim application/im-iscomposing+xml\n"
         "a=accept-wrapped-types:text/plain message/imdn+xml\n"
         "a=path:msrp://10.0.0.9:9000/peer0session;tcp\n"
         "a=setup:active\n"
         "a=" + direction + "\n";
}

// A chat INVITE from the network, with the offer as its body (or none).
inline std::string PeerInvite(const std::string& sdp, const std::string& extra = "",
                              const std::string& toTag = "") {
  std::string body;
  for (char c : sdp) body += c;
  std::string text =
      "INVITE sip:user@10.0.0.5:5070 SIP/2.0\n"
      "Via: SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKpeerinv1\n"
      "Record-Route: <sip:10.0.0.1:5062;lr>\n"
      "Max-Forwards: 69\n"
      "From: \"Peer\" <sip:peer@ims.example.net>;tag=peer-tag\n"
      "To: <sip:user@ims.example.net>" + (toTag.empty() ? "" : ";tag=" + toTag) + "\n"
      "Call-ID: chat-1@10.0.0.9\n"
      "CSeq: 11 INVITE\n"
      "Contact: <sip:peer@10.0.0.9:5060>\n"
      "Contribution-ID: contrib-1\n"
      "Conversation-ID: conv-1\n"
      "InReplyTo-Contribution-ID: reply-1\n" + extra;
  if (!sdp.empty()) {
    std::string crlf;
    for (char c : body) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    text += "Content-Type: application/sdp\nContent-Length: " + std::to_string(crlf.size()) +
            "\n\n" + body;
  } else {
    text += "Content-Length: 0\n\n";
  }
  return text;
}

// The peer's final answer to an INVITE of ours as it arrives; a 2xx names the peer's target,
// the proxy's Record-Route and the peer's SDP.
inline std::unique_ptr<resip::SipMessage> PeerAnswer(const resip::SipMessage& invite, int code) {
  resip::SipMessage response;
  resip::Helper::makeResponse(response, invite, code, resip::Data());
  response.header(resip::h_To).param(resip::p_tag) = "peer-tag";
  response.remove(resip::h_Contacts);
  if (code / 100 == 2) {
    response.header(resip::h_Contacts).push_back(resip::NameAddr(resip::Uri("sip:peer@10.0.0.9:5060")));
    response.header(resip::h_RecordRoutes).push_back(resip::NameAddr(resip::Uri("sip:10.0.0.1:5062;lr")));
  }
  std::string wire = buildertest::Encode(response);
  if (code / 100 == 2) {
    std::string sdp;
    for (char c : PeerOffer("sendrecv")) {
      if (c == '\n') sdp += '\r';
      sdp += c;
    }
    const size_t length = wire.find("Content-Length: 0\r\n");
    wire.replace(length, std::string("Content-Length: 0\r\n").size(),
                 "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
                     "\r\n");
    wire += sdp;
  }
  return std::unique_ptr<resip::SipMessage>(
      resip::SipMessage::make(resip::Data(wire.data(), wire.size()), true));
}

}  // namespace imtest
