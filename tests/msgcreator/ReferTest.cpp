// The REFER of a call: Accept-Contact per call type, carrier headers, the soft-phone From, the
// participant list, Target-Dialog, the route set with a strict first router, and the INFO that
// withdraws a REFER. Every message built is linted.
#include <libxml/parser.h>

#include <memory>
#include <string>
#include <vector>

#include "msgcreator/ReferMsgCreator.h"
#include "resip/stack/GenericContents.h"
#include "tests/msgcreator/CallFixture.h"

namespace {

using namespace calltest;

// REFER data with a fixed Refer-To, so that a case states only what it varies. In these tests kind
// -1 is a transfer, 1 carries a participant list and 0 is another REFER; call type 1 is voice and
// 2 is video.
std::unique_ptr<CallReferData> Refer(int kind, int callType, const std::string& participants = "",
                                     const std::string& requestTarget = "",
                                     const std::string& targetDialog = "",
                                     const std::string& associatedFrom = "") {
  return std::make_unique<CallReferData>(
      0, resip::NameAddr(), resip::NameAddr(), resip::Uri(resip::Data("sip:carol@ims.example.net")),
      "<sip:user@ims.example.net>", associatedFrom, false, "", targetDialog, kind, participants,
      requestTarget, static_cast<CallType>(callType));
}

// The uri of every entry in a resource list, in document order. It goes from the root to its first
// child element, the list, and then over that list's children. XML that does not parse gives no
// uris, so a comparison with expected entries fails.
std::vector<std::string> EntryUris(const resip::Data& xml) {
  std::vector<std::string> uris;
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, 0);
  if (!doc) return uris;
  xmlNodePtr list = xmlDocGetRootElement(doc)->children;
  while (list && list->type != XML_ELEMENT_NODE) list = list->next;
  for (xmlNodePtr e = list ? list->children : nullptr; e; e = e->next) {
    // White space between elements shows up as text nodes, which have no attributes to read.
    if (e->type != XML_ELEMENT_NODE) continue;
    xmlChar* uri = xmlGetProp(e, reinterpret_cast<const xmlChar*>("uri"));
    // The attribute belongs to the copycontrol namespace, so it is looked up by namespace and not
    // by whatever prefix the document uses.
    xmlChar* cc = xmlGetNsProp(e, reinterpret_cast<const xmlChar*>("copyControl"),
                               reinterpret_cast<const xmlChar*>("urn:ietf:params:xml:ns:copycontrol"));
    EXPECT_STREQ(reinterpret_cast<const char*>(cc), "to");
    uris.emplace_back(reinterpret_cast<const char*>(uri));
    // Both values are copies owned by the caller, so they are freed for every entry.
    xmlFree(uri);
    xmlFree(cc);
  }
  xmlFreeDoc(doc);
  return uris;
}

class ReferTest : public CallTest {
 protected:
  ReferMsgCreator& Creator(ImsUserProfile* p) { return *p->mReferMsgCreator; }
};

TEST_F(ReferTest, ReferHeadersPerCallTypeKindAndCarrier) {
  struct Case {
    const char* name;
    int mno;
    bool softphone;
    int kind;
    int callType;
    std::string associatedFrom;
    std::string acceptContact;
    // Covers two headers that go together: "Refer-Sub: true" and norefersub in Supported.
    bool referSub;
    bool attClient;
  };
  const std::string voice = "*;+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel\"";
  // The two soft phone rows differ only in kind, which shows that X-ATT-Client belongs to the
  // transfer and not to every REFER of a soft phone. Video keeps the voice tag and adds ";video"
  // after it.
  const std::vector<Case> cases = {
      {"voice transfer", 7, false, -1, 1, "", voice, false, false},
      {"video transfer", 7, false, -1, 2, "", voice + ";video", false, false},
      {"carrier 2 with associated identity", 2, false, -1, 1, "sip:assoc@ims.example.net", voice,
       true, false},
      {"soft phone transfer", 1, true, -1, 1, "", voice, false, true},
      {"soft phone other REFER", 1, true, 0, 1, "", voice, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = CallProfile(c.mno);
    p->mIsSoftphoneEnabled = c.softphone;
    auto dialog = Dialog();
    BaseDialog::NameAddrs local;
    local.push_back(resip::NameAddr(resip::Uri(resip::Data("sip:user@10.0.0.5:5070"))));
    // Every case gets a local contact, so its absence from From in the other rows is the creator's
    // choice and not a lack of data.
    dialog->SetLocalContact(local);
    auto refer = Refer(c.kind, c.callType, "", "", "", c.associatedFrom);
    resip::SipMessage out;
    ASSERT_EQ(Creator(p).MakeRefer(&out, dialog.get(), refer.get()), 0);
    const std::string wire = Keep(out);
    EXPECT_EQ(wire.rfind("REFER sip:peer@ims.example.net SIP/2.0\r\n", 0), 0u) << wire;
    EXPECT_EQ(Line(wire, "Refer-To"), "<sip:carol@ims.example.net>");
    EXPECT_EQ(Line(wire, "Event"), "refer");
    EXPECT_EQ(Line(wire, "Accept-Contact"), c.acceptContact);
    EXPECT_EQ(Line(wire, "Refer-Sub") == "true", c.referSub);
    EXPECT_EQ(Line(wire, "Supported").find("norefersub") != std::string::npos, c.referSub);
    EXPECT_EQ(Has(wire, "P-Associated-From"), !c.associatedFrom.empty());
    EXPECT_EQ(Has(wire, "X-ATT-Client"), c.attClient);
    const std::string from = Line(wire, "From");
    // Only the soft phone transfer puts the contact URI into From. The local tag checked next must
    // survive that change, because the peer uses it to match the dialog.
    EXPECT_EQ(from.find("sip:user@10.0.0.5:5070") != std::string::npos, c.attClient) << from;
    EXPECT_NE(from.find("tag=local-tag"), std::string::npos);
    EXPECT_EQ(Line(wire, "Route"), "<sip:10.0.0.1:5062;lr>");
  }
}

TEST_F(ReferTest, ParticipantListReducedToUserAndHost) {
  struct Case {
    const char* name;
    int mno;
    std::string participants;
    std::vector<std::string> uris;  // empty: no body
  };
  const std::vector<Case> cases = {
      {"two, each ended by a comma", 7,
       "sip:+1555000111@ims.example.net;user=phone,sip:bob@10.0.0.7:5080,",
       {"+1555000111@ims.example.net", "bob@10.0.0.7"}},
      {"no comma at all: one entry", 7, "sip:bob@ims.example.net", {"bob@ims.example.net"}},
      {"text after the last comma is not taken", 7, "sip:a@x.net,sip:b@y.net", {"a@x.net"}},
      {"carrier 34: no list", 34, "sip:a@x.net,", {}},
      {"carrier 4: no list, Refer-Sub", 4, "sip:a@x.net,", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = CallProfile(c.mno);
    auto dialog = Dialog();
    auto refer = Refer(1, 1, c.participants);
    resip::SipMessage out;
    ASSERT_EQ(Creator(p).MakeRefer(&out, dialog.get(), refer.get()), 0);
    const std::string wire = Keep(out);
    // Require must be there exactly when there is a list; a carrier that sends none must not ask
    // the peer to support it.
    EXPECT_EQ(Line(wire, "Require") == "recipient-list-invite", !c.uris.empty());
    EXPECT_EQ(Line(wire, "Refer-Sub") == "true", c.mno == 4);
    // For carriers 34 and 4 participants are given, yet the REFER is still built with 0 and simply
    // has no body.
    if (c.uris.empty()) {
      EXPECT_EQ(out.getContents(), nullptr);
      continue;
    }
    ASSERT_NE(out.getContents(), nullptr);
    EXPECT_EQ(Line(wire, "Content-Type"), "application/resource-lists+xml");
    EXPECT_EQ(Line(wire, "Content-Disposition"), "recipient-list");
    EXPECT_EQ(EntryUris(out.getContents()->getBodyData()), c.uris);
  }

  // The list consumes what it takes from the caller's text.
  ImsUserProfile* p = CallProfile(7);
  std::string text = "sip:a@x.net,sip:b@y.net";
  // The text is changed through the reference: the first entry and its comma are taken, and the
  // rest stays. A caller that still needs the whole list has to keep a copy.
  std::unique_ptr<resip::Contents> body(Creator(p).MakeReferList(text));
  EXPECT_EQ(text, "sip:b@y.net");
}

TEST_F(ReferTest, RequestUriFromTargetAndRouteSet) {
  struct Case {
    const char* name;
    std::string firstRoute;  // empty: no route set
    std::string target;
    std::string requestLine;
    std::string routes;
  };
  // With a loose router, marked by lr, the target is the request URI and the route stays in Route.
  // A strict router has no lr: its own URI becomes the request URI and the target moves into the
  // Route header, so that it is not lost.
  const std::vector<Case> cases = {
      {"empty target: the remote party", "sip:10.0.0.1:5062;lr", "", "sip:peer@ims.example.net",
       "<sip:10.0.0.1:5062;lr>"},
      {"loose router: the target", "sip:10.0.0.1:5062;lr", "sip:focus@conf.example.net",
       "sip:focus@conf.example.net", "<sip:10.0.0.1:5062;lr>"},
      {"no route set: the target", "", "sip:focus@conf.example.net",
       "sip:focus@conf.example.net", ""},
      {"strict router takes the request", "sip:10.0.0.1:5062", "sip:focus@conf.example.net",
       "sip:10.0.0.1:5062", "<sip:focus@conf.example.net>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = CallProfile(7);
    auto dialog = Dialog();
    BaseDialog::NameAddrs routes;
    // The angle brackets keep lr a parameter of the URI; without them it would be read as a
    // parameter of the header.
    if (!c.firstRoute.empty()) routes.push_back(resip::NameAddr(resip::Data("<" + c.firstRoute + ">")));
    // Also called with an empty list, since the dialog from the fixture already has a route that
    // would otherwise be used.
    dialog->SetRouteSet(routes);
    auto refer = Refer(-1, 1, "", c.target, "call-1@10.0.0.1;local-tag=local-tag;remote-tag=peer-tag");
    resip::SipMessage out;
    ASSERT_EQ(Creator(p).MakeRefer(&out, dialog.get(), refer.get()), 0);
    const std::string wire = Keep(out);
    EXPECT_EQ(wire.rfind("REFER " + c.requestLine + " SIP/2.0\r\n", 0), 0u) << wire;
    EXPECT_EQ(Line(wire, "Route"), c.routes);
    EXPECT_EQ(Line(wire, "Target-Dialog"),
              "call-1@10.0.0.1;local-tag=local-tag;remote-tag=peer-tag");
  }
}

TEST_F(ReferTest, RefusalsAndTheWithdrawal) {
  ImsUserProfile* p = CallProfile(7);
  auto dialog = Dialog();
  resip::SipMessage out;
  // Without REFER data there is nothing to refer to, so the call is refused.
  EXPECT_EQ(Creator(p).MakeRefer(&out, dialog.get()), -1);
  // Kind 1 needs participants; with none the REFER is refused rather than sent without its list.
  auto empty = Refer(1, 1, "");
  EXPECT_EQ(Creator(p).MakeRefer(&out, dialog.get(), empty.get()), -1);
  // Not a soft phone: no withdrawal is composed, so nothing is sent.
  EXPECT_EQ(Creator(p).MakeReferCancel(&out, dialog.get(), nullptr), -1);
  // One message object went through all three refusals, so this shows that none of them left a
  // started request behind.
  EXPECT_FALSE(out.exists(resip::h_CSeq));

  ImsUserProfile* soft = CallProfile(1);
  soft->mIsSoftphoneEnabled = true;
  BaseDialog::NameAddrs local;
  local.push_back(resip::NameAddr(resip::Uri(resip::Data("sip:user@10.0.0.5:5070"))));
  // The withdrawal takes its From from the local contact, as the soft phone transfer does, so the
  // contact must be set first.
  dialog->SetLocalContact(local);
  ASSERT_EQ(Creator(soft).MakeReferCancel(&out, dialog.get(), nullptr), 0);
  const std::string wire = Keep(out);
  EXPECT_EQ(wire.rfind("INFO sip:peer@ims.example.net SIP/2.0\r\n", 0), 0u) << wire;
  EXPECT_EQ(Line(wire, "Content-Type"), "application/text");
  // "REFER Cancel" is 5 + 1 + 6 = 12 bytes, with no line end after it.
  EXPECT_EQ(Line(wire, "Content-Length"), "12");
  EXPECT_EQ(Body(wire), "REFER Cancel");
  EXPECT_NE(Line(wire, "From").find("sip:user@10.0.0.5:5070"), std::string::npos);
}

}  // namespace
