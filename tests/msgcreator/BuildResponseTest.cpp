// Build on responses: what is copied from the request, the To tag, and which status codes
// get Contact, Record-Route, User-Agent, Server and the access network.
#include "tests/msgcreator/BuilderFixture.h"

namespace {

using namespace buildertest;

// Every row answers the same INVITE, whose To has no tag, so the tag in the response must come
// from the dialog or be newly made.
TEST_F(BuilderTest, ResponseHeadersByStatusAndProfile) {
  struct Case {
    const char* name;
    int code;
    // Also set on the 100 row, where Server must still be absent: the flag does not override the
    // bare form of a 100.
    bool serverFlag;
    // Says only that a dialog is passed to the builder. Whether that dialog has a tag is decided
    // by the status code below.
    bool dialogTag;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"100 is bare", 100, true, false,
       {"Via", "From", "To", "Call-ID", "CSeq"},
       {"Contact", "Record-Route", "Max-Forwards", "User-Agent", "Server",
        "P-Access-Network-Info"}},
      {"180 gets the rest", 180, false, false,
       {"Contact", "Record-Route", "Max-Forwards", "User-Agent", "P-Access-Network-Info"},
       {"Server"}},
      {"200 with the Server flag", 200, true, true, {"Server", "User-Agent", "Contact"}, {}},
      {"486 is answered with a Contact too", 486, false, false, {"Contact"}, {"Server"}},
      {"a dialog without local tag yet still gives a tag", 183, false, true, {"Contact"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UaFields f;
    f.useUaAsServer = c.serverFlag;
    ImsUserProfile* p = Profile(f);
    auto invite = Received(kInvite);
    ASSERT_NE(invite, nullptr);
    BaseDialog dialog;
    // The 183 row leaves its dialog without a local tag, to reach the case where a dialog exists
    // but has no tag to offer.
    if (c.code != 183) dialog.SetLocalTag("dialog-local");
    SipMessageBuilder b(p, c.dialogTag ? &dialog : nullptr, invite.get());
    b.SetStatus(c.code, "");
    resip::SipMessage msg;
    const std::string wire = Built(b, &msg);
    for (const auto& name : c.present) EXPECT_TRUE(Has(wire, name)) << name << "\n" << wire;
    for (const auto& name : c.absent) EXPECT_FALSE(Has(wire, name)) << name << "\n" << wire;
    EXPECT_EQ(Line(wire, "Via"), "SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKpeer1");
    // The space after "Peer" is the one from the received text. A header built anew is written
    // without it, so this shows the From was copied as it came.
    EXPECT_EQ(Line(wire, "From"), "\"Peer\" <sip:peer@ims.example.net>;tag=peer-tag");
    EXPECT_EQ(Line(wire, "Call-ID"), "call-1@10.0.0.1");
    EXPECT_EQ(Line(wire, "CSeq"), "7 INVITE");
    const resip::NameAddr& to = msg.header(resip::h_To);
    EXPECT_EQ(to.uri().toString(), "sip:user@ims.example.net");
    // Three outcomes: 100 has no tag, the 200 row takes "dialog-local", and 180, 486 and 183 get a
    // generated one, known only by its length of 8.
    if (c.code == 100) {
      EXPECT_FALSE(to.exists(resip::p_tag));
    } else if (c.dialogTag && c.code != 183) {
      EXPECT_EQ(to.param(resip::p_tag), "dialog-local");
    } else {
      EXPECT_EQ(to.param(resip::p_tag).size(), 8u);
    }
    // Guarded because not every row has the header; the present and absent lists decide where it
    // belongs, and this checks just the value.
    if (Has(wire, "Server")) {
      EXPECT_EQ(Line(wire, "Server"), "Zel-UA/1.0");
    }
    if (Has(wire, "Record-Route")) {
      EXPECT_EQ(Line(wire, "Record-Route"), "<sip:10.0.0.1:5062;lr>");
    }
  }
}

// The BYE arrives with our tag already in its To. It must come back unchanged, since a fresh tag
// would no longer match the peer's dialog.
TEST_F(BuilderTest, ResponseKeepsTheRequestsToTagAndTheStandardReasonPhrase) {
  ImsUserProfile* p = Profile();
  auto bye = Received(
      "BYE sip:user@10.0.0.5:5070 SIP/2.0\n"
      "Via: SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKbye1\n"
      "From: <sip:peer@ims.example.net>;tag=peer-tag\n"
      "To: <sip:user@ims.example.net>;tag=ours\n"
      "Call-ID: call-1@10.0.0.1\n"
      "CSeq: 8 BYE\n"
      "Content-Length: 0\n\n");
  ASSERT_NE(bye, nullptr);
  SipMessageBuilder b(p, nullptr, bye.get());
  // An empty phrase asks for the standard one, here "OK"; a given phrase such as "Fine" further
  // down is used as it is.
  b.SetStatus(200, "");
  const std::string wire = Built(b);
  EXPECT_EQ(wire.substr(0, wire.find("\r\n")), "SIP/2.0 200 OK");
  EXPECT_EQ(Line(wire, "To"), "<sip:user@ims.example.net>;tag=ours");

  // A 200 to OPTIONS is a capability answer: the Contact carries no profile feature tags.
  p->mFeatureList = {4, 9};
  auto options = Received(
      "OPTIONS sip:user@10.0.0.5:5070 SIP/2.0\n"
      "Via: SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKopt1\n"
      "From: <sip:peer@ims.example.net>;tag=peer-tag\n"
      "To: <sip:user@ims.example.net>\n"
      "Call-ID: opt-1@10.0.0.1\n"
      "CSeq: 1 OPTIONS\n"
      "Content-Length: 0\n\n");
  SipMessageBuilder capex(p, nullptr, options.get());
  capex.SetStatus(200, "Fine");
  const std::string answer = Built(capex);
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "SIP/2.0 200 Fine");
  // Compared as a whole, so a feature tag added for the entries 4 and 9 would fail here. Only the
  // instance id remains, next to the user's identity at the local address and port.
  EXPECT_EQ(Line(answer, "Contact"), "\"Display\"<sip:user@10.0.0.5:5070>;+sip.instance=\"<urn:gsma:imei:1>\"");
}

}  // namespace
