// Session-ID of the two carrier forms, extension headers set and switched off by creators,
// the host's extra headers merged into the message, and compact header names per profile.
#include <cctype>
#include <memory>

#include "resip/stack/PlainContents.h"
#include "tests/msgcreator/BuilderFixture.h"

namespace {

using namespace buildertest;

// Accepts exactly 40 characters from 0-9 and a-f; upper case fails. The 32-digit identifiers used
// elsewhere in these tests fail on length, so this check also tells a generated identifier from a
// configured or received one.
bool IsSessionId(const std::string& text) {
  if (text.size() != 40) return false;
  for (char c : text) {
    // isdigit is undefined for negative values other than EOF, and char may be signed, hence the
    // cast.
    if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return false;
  }
  return true;
}

BaseDialog::NameAddrs PeerContact() {
  BaseDialog::NameAddrs remote;
  remote.push_back(resip::NameAddr(resip::Data("<sip:peer@10.0.0.9>")));
  return remote;
}

TEST_F(BuilderTest, OwnSessionIdIsMadeOnceAndKeptByTheDialog) {
  ImsUserProfile* p = Profile(UaFields(), 35);
  BaseDialog dialog;
  dialog.SetRemoteContact(PeerContact());
  dialog.SetRemoteNameAddr(resip::NameAddr(resip::Data("<sip:peer@ims.example.net>")));
  dialog.SetLocalNameAddr(resip::NameAddr(resip::Data("<sip:user@ims.example.net>")));
  dialog.SetLocalTag("lt");
  SipMessageBuilder b(p, &dialog, nullptr);
  b.SetRequest(resip::INVITE, "", "", true);
  const std::string id = Line(Built(b), "Session-ID");
  EXPECT_TRUE(IsSessionId(id)) << id;
  // Building has a side effect here: the identifier put in the message is also stored in the
  // dialog.
  EXPECT_EQ(dialog.GetLocalSessionId(), resip::Data(id));

  // The second builder shares only the profile and the dialog with the first, so the same
  // identifier under another method shows that it was reused and not generated again.
  SipMessageBuilder next(p, &dialog, nullptr);
  next.SetRequest(resip::UPDATE, "", "", true);
  EXPECT_EQ(Line(Built(next), "Session-ID"), id);

  // A response to a request that has one answers with it; a new request gets a new one.
  auto invite = Received(
      "INVITE sip:user@10.0.0.5:5070 SIP/2.0\n"
      "Via: SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKs1\n"
      "From: <sip:peer@ims.example.net>;tag=p1\n"
      "To: <sip:user@ims.example.net>\n"
      "Call-ID: s-1@10.0.0.1\n"
      "CSeq: 1 INVITE\n"
      "Session-ID: 0123456789abcdef0123456789abcdef\n"
      "Content-Length: 0\n\n");
  SipMessageBuilder answer(p, nullptr, invite.get());
  // With no dialog given, the received request is the source. Its 32 digits come back unchanged,
  // not a 40-digit value made here.
  answer.SetStatus(180, "");
  EXPECT_EQ(Line(Built(answer), "Session-ID"), "0123456789abcdef0123456789abcdef");
  // Neither a dialog nor a received request is given, so there is no identifier to reuse.
  SipMessageBuilder fresh(p, nullptr, nullptr);
  fresh.SetRequest(resip::MESSAGE, "sip:peer@ims.example.net", "", true);
  const std::string other = Line(Built(fresh), "Session-ID");
  EXPECT_TRUE(IsSessionId(other));
  EXPECT_NE(other, id);
}

TEST_F(BuilderTest, SessionIdByCarrierAndMethod) {
  struct Case {
    const char* name;
    int mno;
    resip::MethodTypes method;
    const char* remote;  // the dialog's remote identifier, "" for none
    const char* expected;  // "own" for a generated identifier, "" for no header
  } cases[] = {
      {"carrier 35 REGISTER", 35, resip::REGISTER, "", ""},
      {"carrier 35 SUBSCRIBE", 35, resip::SUBSCRIBE, "", ""},
      {"carrier 35 OPTIONS", 35, resip::OPTIONS, "", "own"},
      {"other carriers", 0, resip::INVITE, "", ""},
      {"carrier 15 REGISTER: the fixed identifier alone", 15, resip::REGISTER, "",
       "aaaabbbbccccddddeeeeffff00001111"},
      {"carrier 15 SUBSCRIBE", 15, resip::SUBSCRIBE, "", "aaaabbbbccccddddeeeeffff00001111"},
      {"carrier 15 NOTIFY", 15, resip::NOTIFY, "", "aaaabbbbccccddddeeeeffff00001111"},
      {"carrier 15 PUBLISH", 15, resip::PUBLISH, "", "aaaabbbbccccddddeeeeffff00001111"},
      {"carrier 15 INVITE before the peer's identifier",
       15, resip::INVITE, "", "aaaabbbbccccddddeeeeffff00001111;remote=00000000000000000000000000000000"},
      {"carrier 15 UPDATE with the peer's identifier", 15, resip::UPDATE,
       "abcdefabcdefabcdefabcdefabcdefab", "aaaabbbbccccddddeeeeffff00001111;remote=abcdefabcdefabcdefabcdefabcdefab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = Profile(UaFields(), c.mno);
    // Set for each carrier, so the rows also show where it is ignored: carrier 35 OPTIONS must
    // give 40 generated digits although these 32 are available, and carrier 0 must write nothing.
    p->mLocalSessionId = "aaaabbbbccccddddeeeeffff00001111";
    BaseDialog dialog;
    dialog.SetRemoteContact(PeerContact());
    dialog.SetRemoteNameAddr(resip::NameAddr(resip::Data("<sip:peer@ims.example.net>")));
    dialog.SetLocalNameAddr(resip::NameAddr(resip::Data("<sip:user@ims.example.net>")));
    dialog.SetLocalTag("lt");
    // For carrier 15 the remote part depends on the method as well as on this value. REGISTER,
    // SUBSCRIBE, NOTIFY and PUBLISH expect the local identifier alone; INVITE with none set
    // expects ;remote= followed by 32 zeros, and UPDATE expects the stored value there.
    dialog.SetRemoteSessionId(c.remote);
    SipMessageBuilder b(p, &dialog, nullptr);
    b.SetRequest(c.method, "sip:peer@ims.example.net", "", true);
    // SIP event notification makes the Event header mandatory in these two methods.
    if (c.method == resip::SUBSCRIBE || c.method == resip::NOTIFY) b.SetEvent("reg");
    const std::string id = Line(Built(b), "Session-ID");
    // A generated identifier differs from run to run, so only its form can be checked; the others
    // are compared exactly.
    if (std::string(c.expected) == "own") {
      EXPECT_TRUE(IsSessionId(id)) << id;
    } else {
      EXPECT_EQ(id, c.expected);
    }
  }

  // A Session-ID a creator wrote stays, whatever the carrier.
  for (int mno : {15, 35}) {
    ImsUserProfile* p = Profile(UaFields(), mno);
    p->mLocalSessionId = "aaaabbbbccccddddeeeeffff00001111";
    SipMessageBuilder b(p, nullptr, nullptr);
    b.SetRequest(resip::INVITE, "sip:peer@ims.example.net", "", true);
    // INVITE is a request for which both carriers would otherwise write a value of their own. The
    // exact match shows that this one is neither replaced nor extended with ;remote=.
    b.SetExtensionHeader("Session-ID", "11111111111111111111111111111111");
    EXPECT_EQ(Line(Built(b), "Session-ID"), "11111111111111111111111111111111") << mno;
  }
}

TEST_F(BuilderTest, SessionIdentifiersAreFortyLowerCaseHexDigitsAndUnpredictable) {
  ImsUserProfile* p = Profile();
  SipMessageBuilder b(p, nullptr, nullptr);
  // Same input twice: if the identifier depended on the Call-ID alone, both calls would return the
  // same digits.
  const std::string one = b.GenerateSessionID("same-call-id@10.0.0.5");
  const std::string two = b.GenerateSessionID("same-call-id@10.0.0.5");
  EXPECT_TRUE(IsSessionId(one)) << one;
  EXPECT_TRUE(IsSessionId(two)) << two;
  EXPECT_NE(one, two) << "a new key for every identifier";
}

TEST_F(BuilderTest, DisabledExtensionHeadersAreRemovedUnlessEnabledAgain) {
  ImsUserProfile* p = Profile();
  // This message supplies the starting headers through SetBody. P-Preferred-Service and X-Kept are
  // in it, P-Access-Network-Info is not.
  auto earlier = Received(
      "MESSAGE sip:peer@ims.example.net SIP/2.0\n"
      "Via: SIP/2.0/UDP 10.0.0.5:5070;branch=z9hG4bKm1\n"
      "From: <sip:user@ims.example.net>;tag=f1\n"
      "To: <sip:peer@ims.example.net>\n"
      "Call-ID: m-1@10.0.0.5\n"
      "CSeq: 1 MESSAGE\n"
      "P-Preferred-Service: urn:urn-7:3gpp-service.ims.icsi.oma.cpm.msg\n"
      "X-Kept: 1\n"
      "Content-Length: 0\n\n");
  SipMessageBuilder b(p, nullptr, nullptr);
  // The last call for a name decides: X-Kept is disabled, then enabled, and survives. Enabling a
  // name that was never disabled must not disturb the rest.
  b.SetBody(earlier.get())
      .DisableExtensionHeader("P-Preferred-Service")
      .DisableExtensionHeader("P-Access-Network-Info")
      .DisableExtensionHeader("X-Kept")
      .EnableExtensionHeader("X-Kept")
      .EnableExtensionHeader("Never-Disabled");
  const std::string wire = Built(b);
  EXPECT_FALSE(Has(wire, "P-Preferred-Service"));
  EXPECT_FALSE(Has(wire, "P-Access-Network-Info")) << "also the one Build writes";
  EXPECT_EQ(Line(wire, "X-Kept"), "1");
}

TEST_F(BuilderTest, HostExtraHeadersMergeIntoPresentHeadersOrAreAdded) {
  struct Case {
    const char* name;
    const char* header;
    const char* value;
    // Empty for Via and Contact, where the loop compares only the ending of the line.
    const char* expected;
  } cases[] = {
      {"Via gets a parameter", "Via", "x-via=1", ""},
      {"Contact gets a parameter", "Contact", "+g.app", ""},
      {"Require gets an option tag", "Require", "x-tag", "100rel, x-tag"},
      {"Supported gets an option tag", "Supported", "gruu", "timer, gruu"},
      {"Allow gets a method", "Allow", "SUBSCRIBE",
       "INVITE, ACK, OPTIONS, CANCEL, BYE, UPDATE, INFO, REFER, NOTIFY, MESSAGE, PRACK, SUBSCRIBE"},
      {"To gets a parameter", "To", "x=1", "<sip:peer@ims.example.net>;x=1"},
      {"From takes a URI, keeping name and tag", "From", "sip:alias@ims.example.net",
       "\"Me\"<sip:alias@ims.example.net>;tag=f1"},
      {"From gets a parameter text", "From", "x=1", "\"Me\"<sip:me@ims.example.net>;tag=f1;x=1"},
      {"an existing parameter is not doubled", "From", "tag=other",
       "\"Me\"<sip:me@ims.example.net>;tag=f1"},
      {"P-Preferred-Identity gets an address", "P-Preferred-Identity", "<tel:+15551234>",
       "<sip:user@ims.example.net>, <tel:+15551234>"},
      {"Referred-By gets a parameter", "Referred-By", "cid=c1",
       "<sip:me@ims.example.net>;cid=c1"},
      {"a known header the message lacks is added", "Subject", "hello", "hello"},
      {"an unknown header is added", "X-Host", "v1", "v1"},
      {"other present headers are left alone", "Expires", "99", "600"},
  };
  // How a value merges depends on the header and on the value's form. List headers gain an
  // element: timer plus gruu gives "timer, gruu". In From, a URI replaces the address but keeps
  // "Me" and tag f1, while x=1 is appended as a parameter; tag=other is dropped because a tag is
  // already there. Expires is present but not merged, so 600 stays.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = Profile();
    SipMessageBuilder b(p, nullptr, nullptr);
    b.SetRequest(resip::INVITE, "sip:peer@ims.example.net", "", true);
    // Require, Supported, Referred-By and Expires are preset so that their rows meet a header
    // already present. Subject and X-Host are not set, so their rows test adding.
    b.SetTo("sip:peer@ims.example.net", "", "", true)
        .SetFrom("sip:me@ims.example.net", "f1", "Me")
        .AddRequire("100rel")
        .AddSupported("timer")
        .SetReferredBy("sip:me@ims.example.net")
        .SetExpires(600)
        .SetThirdPartyExtraHeaders({{c.header, c.value}});
    const std::string wire = Built(b);
    if (std::string(c.header) == "Via") {
      const std::string via = Line(wire, "Via");
      // 14 is the length of ";rport;x-via=1", and 7 below that of ";+g.app"; the merged parameter
      // has to come last.
      EXPECT_EQ(via.substr(via.size() - 14), ";rport;x-via=1") << via;
    } else if (std::string(c.header) == "Contact") {
      const std::string contact = Line(wire, "Contact");
      EXPECT_EQ(contact.substr(contact.size() - 7), ";+g.app") << contact;
    } else {
      EXPECT_EQ(Line(wire, c.header), c.expected);
    }
  }
}

TEST_F(BuilderTest, CompactNamesOnlyForTheProfileThatAsksForThem) {
  UaFields f;
  f.compact = true;
  ImsUserProfile* compact = Profile(f);
  ImsUserProfile* full = Profile();
  struct Name {
    const char* full;
    const char* compact;
  } names[] = {{"Via", "v"},          {"From", "f"},         {"To", "t"},
               {"Call-ID", "i"},      {"Contact", "m"},      {"Supported", "k"},
               {"Content-Type", "c"}, {"Subject", "s"},      {"Refer-To", "r"},
               {"Referred-By", "b"},  {"Session-Expires", "x"}, {"Event", "o"},
               {"Content-Encoding", "e"}, {"Content-Length", "l"}};
  // Both profiles are in use here, so the first must stay valid after the second Profile call.
  for (ImsUserProfile* p : {compact, full}) {
    SipMessageBuilder b(p, nullptr, nullptr);
    // Each name in the table needs its header in the message, or the presence check fails for both
    // profiles. The setters below supply the optional ones; Via, Call-ID, Contact and
    // Content-Length have no setter here and come from the build.
    b.SetRequest(resip::REFER, "sip:peer@ims.example.net", "", true);
    resip::PlainContents text(resip::Data("x"));
    b.SetContents(&text, -1, "", "")
        .SetContentEncoding("identity")
        .AddSupported("timer")
        .SetSubject("s")
        .SetReferTo("sip:target@ims.example.net")
        .SetReferredBy("sip:user@ims.example.net")
        .SetSessionExpires(1800, "")
        .SetEvent("refer");
    resip::SipMessage msg;
    const std::string wire = Built(b, &msg);
    for (const Name& n : names) {
      const bool small = p == compact;
      // Both forms are checked, so a header written twice, once as Via and once as v, fails just
      // as one in the wrong form does.
      EXPECT_TRUE(Has(wire, small ? n.compact : n.full)) << n.full << "\n" << wire;
      EXPECT_FALSE(Has(wire, small ? n.full : n.compact)) << n.full << "\n" << wire;
    }
    // The copy the stack sends keeps the form.
    std::unique_ptr<resip::SipMessage> copy(msg.clone());
    // The form is a flag on the message object, so it is read from the clone and not from the text
    // checked above.
    EXPECT_EQ(copy->getCompactHeaders(), p == compact);
  }
}

}  // namespace
