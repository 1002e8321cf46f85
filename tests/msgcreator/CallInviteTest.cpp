// The initial INVITE of an outgoing call by call type, carrier and identity code; emergency
// calls on their own P-CSCFs; the call message of the Korean carriers; USSD bodies; location;
// the INVITE dispatch; and the shared text helpers. Every INVITE built is linted.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "resip/stack/MultipartMixedContents.h"
#include "tests/msgcreator/CallFixture.h"

namespace {

using namespace calltest;

// Builds initial INVITEs from small sets of setup values and compares the resulting headers and
// bodies with tables by carrier and call type. A test changes a few SetupFields, MakeSetup turns
// them into a CallSetupData, and the Invite helper passes that with an SDP offer to the profile's
// creator and returns the linted text. Profile settings such as access network, location or P-CSCF
// list must be in place before Invite runs, since the creator reads them while building. Emergency
// calls also change the profile, so RestorePcscfList has to follow them before later requests use
// the registration's server again.
struct SetupFields {
  std::string target = kTarget;
  std::string orig;
  std::string display;
  std::string dial = "15550001111";
  std::string cli;
  int type = 1;
  std::string emergencyInfo;
  std::string photo;
  std::map<std::string, std::string> extraHeaders;
  std::string alert;
};

// Ownership of the extra contents moves into the setup, and a null pointer means a call without
// them. The creator later gets only a raw pointer to the setup, so a test can send the same setup
// again as a retry.
std::unique_ptr<CallSetupData> MakeSetup(const SetupFields& f,
                                     std::unique_ptr<AdditionalContents> extra = nullptr) {
  return std::make_unique<CallSetupData>(201, 1, f.target, f.orig, f.display, f.dial, "", f.type,
                                         0, 0, 0, std::move(extra), f.cli, f.emergencyInfo,
                                         f.extraHeaders, f.alert, f.photo, false);
}

// The From line without its tag, which is new every time.
std::string FromOf(const std::string& wire) {
  const std::string from = Line(wire, "From");
  // Without a tag, find returns npos and substr keeps the whole line, so the helper also works for
  // a From that has none.
  return from.substr(0, from.find(";tag="));
}

class CallInviteTest : public CallTest {
 protected:
  // Built and linted; "" when the creator refused.
  std::string Invite(ImsUserProfile* p, CallSetupData* setup, resip::SipMessage* out = nullptr) {
    resip::SipMessage local;
    // Tests that need more than the text, such as the forced target, pass their own message.
    // Otherwise the local one is used and dropped on return.
    resip::SipMessage& msg = out ? *out : local;
    auto sdp = Offer();
    // A refusal gives an empty string and skips Keep, so a message that was never built is not
    // linted. Callers must check for the empty string before reading headers.
    if (p->mCallMsgCreator->MakeInvite(SESSION_MODIFY_INITIAL, &msg, nullptr, setup, sdp.get(),
                                       nullptr) != 0) {
      return "";
    }
    return Keep(msg);
  }
};

// The colons of the service name are percent-encoded because it is a feature tag value here. The
// P-Preferred-Service header below uses the same name in its plain form.
const char* const kIcsi = "*;+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel\"";
const char* const kMmtel = "urn:urn-7:3gpp-service.ims.icsi.mmtel";

// The rows show three separate decisions: which identity goes into From, which into
// P-Preferred-Identity, and what Privacy says. A withheld number does not always change the From:
// carrier 46 sends Privacy id but still names the caller.
TEST_F(CallInviteTest, InitialInviteHeadersByCallTypeCarrierAndIdentityCode) {
  struct Case {
    const char* name;
    int mno;
    SetupFields setup;
    // Header name and its whole value; "" for a header that must be absent. "From" is
    // compared without its tag.
    std::vector<std::pair<const char*, std::string>> expect;
  };
  // Differs from the profile's own sip:user identity, so the expected values reveal which of the
  // two the creator chose for each header.
  const std::string orig = "sip:+15552223333@ims.example.net";
  // The fields are taken by value, so every row starts from an unchanged voice setup and the
  // changes of one row do not reach the next.
  auto with = [](SetupFields f, auto change) {
    change(f);
    return f;
  };
  const SetupFields voice;
  // Dialled prefixes can matter as much as the identity code. On carrier 74, #31# with a number
  // starting 1832 leaves the From alone and sends Privacy none, while the same code without that
  // prefix gives the anonymous From and Privacy id. On carrier 34 the prefix 184 gives Privacy id
  // with no code at all.
  const Case cases[] = {
      {"voice", 7, voice,
       {{"From", "\"Display\"<sip:user@ims.example.net>"},
        {"To", "<sip:+15550001111@ims.example.net;user=phone>"},
        {"P-Preferred-Identity", "<sip:user@ims.example.net>"},
        {"P-Preferred-Service", kMmtel},
        {"P-Early-Media", "supported"},
        {"Accept", "application/sdp, application/3gpp-ims+xml"},
        {"Accept-Contact", kIcsi},
        {"Supported", "timer, 100rel, precondition, gruu, histinfo"},
        {"Session-Expires", "1800;refresher=uac"},
        {"Privacy", ""},
        {"Recv-Info", ""}}},
      {"video", 7, with(voice, [](SetupFields& f) { f.type = 2; }),
       {{"Accept-Contact", std::string(kIcsi) + ";video"}}},
      {"real-time text", 7, with(voice, [](SetupFields& f) { f.type = 14; }),
       {{"Accept-Contact", kIcsi}}},
      {"conference factory URI", 7,
       with(voice, [](SetupFields& f) { f.target = "sip:conf-factory@ims.example.net"; }),
       {{"To", "<sip:conf-factory@ims.example.net>"}}},
      {"display name and own identity", 7,
       with(voice, [&](SetupFields& f) { f.orig = orig; f.display = "Alice"; }),
       {{"From", "\"Alice\"<" + orig + ">"}, {"P-Preferred-Identity", "<" + orig + ">"}}},
      {"*67 withholds on any carrier", 7, with(voice, [](SetupFields& f) { f.cli = "*67"; }),
       {{"From", "<sip:anonymous@anonymous.invalid>"}, {"Privacy", "id"}}},
      {"#31# withholds with the profile's value", 7,
       with(voice, [&](SetupFields& f) { f.cli = "#31#"; f.orig = orig; }),
       {{"From", "<sip:anonymous@anonymous.invalid>"},
        {"Privacy", "id"},
        {"P-Preferred-Identity", "<" + orig + ">"}}},
      {"#31# on carrier 46 keeps the From", 46,
       with(voice, [&](SetupFields& f) { f.cli = "#31#"; f.orig = orig; }),
       {{"From", "<" + orig + ">"}, {"Privacy", "id"}}},
      {"#31# on carrier 74 with 1832 only adds none", 74,
       with(voice, [](SetupFields& f) { f.cli = "#31#"; f.dial = "183215550001111"; }),
       {{"From", "\"Display\"<sip:user@ims.example.net>"}, {"Privacy", "none"}}},
      {"#31# on carrier 74 without the prefix", 74,
       with(voice, [](SetupFields& f) { f.cli = "#31#"; }),
       {{"From", "<sip:anonymous@anonymous.invalid>"}, {"Privacy", "id"}}},
      {"#31# on carrier 33", 33, with(voice, [](SetupFields& f) { f.cli = "#31#"; }),
       {{"From", "\"Anonymous\"<sip:anonymous@anonymous.invalid>"},
        {"Privacy", "id"},
        {"Session-Expires", ""}}},
      {"#31# on carrier 4", 4, with(voice, [](SetupFields& f) { f.cli = "#31#"; }),
       {{"From", "<sip:anonymous@ims.example.net>"}, {"Privacy", "id"}, {"Accept", ""}}},
      {"*31# on carrier 4", 4, with(voice, [](SetupFields& f) { f.cli = "*31#"; }),
       {{"Privacy", "none"}, {"P-SKT-CNIR", "false"}}},
      {"*82 shows the identity", 7, with(voice, [](SetupFields& f) { f.cli = "*82"; }),
       {{"Privacy", "none"}, {"P-SKT-CNIR", ""}}},
      {"184 on carrier 34 without a code", 34,
       with(voice, [](SetupFields& f) { f.dial = "18415550001111"; }),
       {{"Privacy", "id"}, {"Supported", "timer, 100rel, 199, precondition, gruu, histinfo"}}},
      {"carrier 2 names the other identity", 2, with(voice, [&](SetupFields& f) { f.orig = orig; }),
       {{"P-Associated-From", "<" + orig + ">"}, {"P-Preferred-Service", ""}}},
      {"carrier 5 prefers the other identity", 5,
       with(voice, [&](SetupFields& f) { f.orig = orig; }),
       {{"P-Preferred-Identity", "<" + orig + ">"},
        {"From", "\"Display\"<sip:user@ims.example.net>"},
        {"P-Preferred-Service", ""}}},
      {"carrier 9 keeps its own identity", 9, with(voice, [&](SetupFields& f) { f.orig = orig; }),
       {{"From", "<sip:user@ims.example.net>"},
        {"P-Preferred-Identity", "<sip:user@ims.example.net>"}}},
      {"USSD without contents", 7, with(voice, [](SetupFields& f) { f.type = 12; }),
       {{"Recv-Info", "g.3gpp.ussd"}, {"Accept", "application/sdp, application/3gpp-ims+xml"}}},
      {"alert info", 7, with(voice, [](SetupFields& f) { f.alert = "<urn:alert:service:normal>"; }),
       {{"Alert-Info", "<urn:alert:service:normal>"}}},
      {"carrier 5 emergency video asks for audio and video", 5,
       with(voice, [](SetupFields& f) { f.type = 8; }),
       {{"Accept-Contact", "*;audio;video"}, {"P-Preferred-Service", ""}}},
      {"carrier 3 leaves out the early-media and service headers", 3, voice,
       {{"P-Early-Media", ""}, {"P-Preferred-Service", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = CallProfile(c.mno);
    auto setup = MakeSetup(c.setup);
    const std::string wire = Invite(p, setup.get());
    ASSERT_FALSE(wire.empty());
    EXPECT_EQ(wire.rfind("INVITE " + c.setup.target + " SIP/2.0\r\n", 0), 0u) << wire;
    for (const auto& [name, value] : c.expect) {
      // The name is a C string, so it is wrapped in std::string to compare the characters and not
      // the pointers. From takes its own reader because its tag changes with every INVITE.
      const std::string seen = std::string(name) == "From" ? FromOf(wire) : Line(wire, name);
      EXPECT_EQ(seen, value) << name << "\n" << wire;
    }
    // Holds for the whole table, the USSD row included: without extra contents or a location the
    // SDP stays the only body and no multipart is made.
    EXPECT_EQ(Line(wire, "Content-Type"), "application/sdp") << wire;
  }
}

// The limit counts display units and not bytes: an ASCII letter takes one and a Hangul syllable
// two. A character that would cross sixteen is dropped whole, so the text never ends inside a
// UTF-8 sequence.
TEST_F(CallInviteTest, KoreanCarriersCarryTheCallMessageCutToSixteenUnits) {
  const std::string syllable = "\xea\xb0\x80";  // one Hangul syllable, 3 bytes
  std::string nine;
  // Nine syllables are 27 bytes and 18 units. Eight of them fill the sixteen units exactly, which
  // is why the expected text is the first 24 bytes.
  for (int i = 0; i < 9; ++i) nine += syllable;
  struct Case {
    const char* name;
    int mno;
    std::string display;
    std::string photo;
    std::vector<std::pair<const char*, std::string>> expect;
  };
  // Fifteen letters and a syllable would need 17 units, so only the letters stay. For carrier 5
  // either a name or a picture is enough for the CNAP2 service, and having both must not list it
  // twice.
  const Case cases[] = {
      {"twenty ASCII letters keep sixteen", 6, "ABCDEFGHIJKLMNOPQRST", "",
       {{"P-MMTEL-info", "call_message; text=\"ABCDEFGHIJKLMNOP\""}}},
      {"nine syllables keep eight", 6, nine, "",
       {{"P-MMTEL-info", "call_message; text=\"" + nine.substr(0, 24) + "\""}}},
      {"fifteen letters and a syllable keep the letters", 6, "ABCDEFGHIJKLMNO" + syllable, "",
       {{"P-MMTEL-info", "call_message; text=\"ABCDEFGHIJKLMNO\""}}},
      {"quotes in the text stay inside the quoted string", 6, "say \"hi\"", "",
       {{"P-MMTEL-info", "call_message; text=\"say \\\"hi\\\"\""}}},
      {"carrier 5 with a name", 5, "Bob", "",
       {{"P-LGUPLUS-MMTEL-info", "call_message; text=\"Bob\""},
        {"P-LGUPLUS-Svc-Id", "30;CNAP2"},
        {"P-MMTEL-info", ""}}},
      {"carrier 5 with a picture only", 5, "", "photo-1",
       {{"P-LGUPLUS-MMTEL-info", ""}, {"P-LGUPLUS-Svc-Id", "30;CNAP2"}}},
      {"carrier 5 with both sets the service once", 5, "Bob", "photo-1",
       {{"P-LGUPLUS-Svc-Id", "30;CNAP2"}}},
      {"carrier 4 sends no call message", 4, "Bob", "", {{"P-MMTEL-info", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UaFields fields;
    // This feature has to be in the profile for the P-TTA-VoLTE-Info and Accept-Contact checks at
    // the end of the loop, which apply to all rows, carrier 4 included.
    fields.featureIds = {9};
    ImsUserProfile* p = CallProfile(c.mno, fields);
    SetupFields f;
    f.display = c.display;
    f.photo = c.photo;
    auto setup = MakeSetup(f);
    const std::string wire = Invite(p, setup.get());
    ASSERT_FALSE(wire.empty());
    for (const auto& [name, value] : c.expect) {
      EXPECT_EQ(Line(wire, name), value) << name << "\n" << wire;
    }
    // LTE with the MMTel feature: the video-change capability, and the Korean Accept-Contact.
    EXPECT_EQ(Line(wire, "P-TTA-VoLTE-Info"), "avchange") << wire;
    EXPECT_EQ(Line(wire, "Accept-Contact"), std::string(kIcsi) + ";require;explicit") << wire;
    EXPECT_FALSE(Has(wire, "Accept")) << wire;
  }
}

TEST_F(CallInviteTest, CarrierFourDisplayNameIsEscapedOnceAndTheSetupKept) {
  ImsUserProfile* p = CallProfile(4);
  SetupFields f;
  f.display = "A \"q\" \\ b";
  auto setup = MakeSetup(f);
  const std::string first = Invite(p, setup.get());
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(FromOf(first), "\"A \\\"q\\\" \\\\ b\"<sip:user@ims.example.net>") << first;
  // The setup must keep the unescaped name. If the creator wrote the escaped form back, the retry
  // below would escape it a second time and double the backslashes.
  EXPECT_EQ(setup->mOrigDisplayName, f.display);
  // A retry of the same setup writes the same name.
  const std::string retry = Invite(p, setup.get());
  EXPECT_EQ(FromOf(retry), FromOf(first));
  // Read back, the peer sees the name as dialled.
  std::unique_ptr<resip::SipMessage> parsed(
      resip::SipMessage::make(resip::Data(first.data(), first.size()), true));
  ASSERT_TRUE(parsed);
  // displayName() returns the text between the quotes with its backslashes still in place, so the
  // expected value is the escaped form and not the name held in the setup.
  EXPECT_EQ(Text(parsed->header(resip::h_From).displayName()), "A \\\"q\\\" \\\\ b");
}

// The INVITE copies the setup's P-CSCF list and port into the profile and marks this with
// mUseCallPcscfList. The second half checks the way back, because later requests read their target
// from the same profile fields.
TEST_F(CallInviteTest, EmergencyCallUsesItsOwnPcscfsForThatCallOnly) {
  struct Case {
    const char* name;
    int mno;
    bool gcf;
    bool trimmed;  // security agreement on, the option headers taken off
    const char* from;
    const char* ppi;
  };
  const Case cases[] = {
      {"outside the T-Mobile group", 7, false, false,
       "\"Anonymous\"<sip:anonymous@anonymous.invalid>", "<sip:356938035643809@10.0.0.5>"},
      {"T-Mobile group shows the identity", 52, false, false, "<sip:user@ims.example.net>",
       "<sip:user@ims.example.net>"},
      {"conformance test trims the option headers", 7, true, true,
       "\"Anonymous\"<sip:anonymous@anonymous.invalid>", "<sip:356938035643809@10.0.0.5>"},
      {"a China operator trims them too", 9, false, true,
       "\"Anonymous\"<sip:anonymous@anonymous.invalid>", "<sip:356938035643809@10.0.0.5>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UaFields fields;
    fields.isEmergency = true;
    // With the security agreement off there would be no option headers to remove, so the trimmed
    // rows turn it on to give the later absence checks a meaning.
    fields.ipsec = c.trimmed;
    fields.gcfMode = c.gcf;
    ImsUserProfile* p = CallProfile(c.mno, fields);
    mConfig.mImei = "356938035643809";
    SetupFields f;
    f.type = 7;
    f.target = "tel:911";
    auto setup = MakeSetup(f);
    setup->mPcscfList = {"10.9.9.1", "10.9.9.2"};
    setup->mPcscfPort = 5090;
    resip::SipMessage msg;
    const std::string wire = Invite(p, setup.get(), &msg);
    ASSERT_FALSE(wire.empty());
    // Set by MakeInvite itself as a lasting change to the profile and not just to this message.
    EXPECT_TRUE(p->mUseCallPcscfList);
    EXPECT_EQ(FromOf(wire), c.from) << wire;
    EXPECT_EQ(Line(wire, "P-Preferred-Identity"), c.ppi) << wire;
    // Voice and video feature tags whatever the profile registered.
    const std::string contact = Line(wire, "Contact");
    EXPECT_NE(contact.find("+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel\""),
              std::string::npos)
        << contact;
    EXPECT_NE(contact.find(";video"), std::string::npos) << contact;
    // Forced to the call's first P-CSCF at its port.
    ASSERT_TRUE(msg.hasForceTarget());
    EXPECT_EQ(Text(msg.getForceTarget().host()), "10.9.9.1");
    EXPECT_EQ(msg.getForceTarget().port(), 5090);
    if (c.trimmed) {
      EXPECT_FALSE(Has(wire, "Require")) << wire;
      EXPECT_FALSE(Has(wire, "Proxy-Require")) << wire;
      EXPECT_EQ(Line(wire, "Supported").find("sec-agree"), std::string::npos) << wire;
    }

    // The call ends: later requests go to the registration's P-CSCF again.
    p->mCallMsgCreator->RestorePcscfList();
    EXPECT_EQ(p->mPcscfAddrList, std::list<std::string>{"10.0.0.1"});
    EXPECT_EQ(p->mSServerPort, 5062u);
    auto dialog = Dialog();
    resip::SipMessage bye;
    ASSERT_EQ(p->mCallMsgCreator->MakeBye(&bye, dialog.get(), nullptr), 0);
    Keep(bye);
    EXPECT_EQ(Text(bye.getForceTarget().host()), "10.0.0.1");
    EXPECT_EQ(bye.getForceTarget().port(), 5062);
  }
}

// Restoring is conditional: the saved list returns only if the profile still holds the one the
// call put there. A list written in between by a new registration is newer than the saved one and
// must win.
TEST_F(CallInviteTest, RestoreKeepsAListWrittenSinceAndNormalCallsChangeNothing) {
  UaFields fields;
  fields.isEmergency = true;
  ImsUserProfile* p = CallProfile(7, fields);
  SetupFields f;
  f.type = 7;
  auto setup = MakeSetup(f);
  setup->mPcscfList = {"10.9.9.1"};
  setup->mPcscfPort = 5090;
  ASSERT_FALSE(Invite(p, setup.get()).empty());
  // A redial of the same call keeps the registration's list as the one to restore.
  ASSERT_FALSE(Invite(p, setup.get()).empty());
  // A new registration wrote its own list meanwhile: that one stays.
  p->mPcscfAddrList = {"10.0.0.2"};
  p->mCallMsgCreator->RestorePcscfList();
  EXPECT_EQ(p->mPcscfAddrList, std::list<std::string>{"10.0.0.2"});

  // A normal profile ignores a P-CSCF list in the setup.
  ImsUserProfile* normal = CallProfile(7);
  auto other = MakeSetup(SetupFields());
  // The setup carries a list although the profile is not an emergency one. The list in the profile
  // has to stay unchanged even before any restore.
  other->mPcscfList = {"10.9.9.1"};
  ASSERT_FALSE(Invite(normal, other.get()).empty());
  EXPECT_FALSE(normal->mUseCallPcscfList);
  EXPECT_EQ(normal->mPcscfAddrList, std::list<std::string>{"10.0.0.1"});
  // Nothing was saved for this profile, so the call has to leave the list as it is and not replace
  // it with an empty one.
  normal->mCallMsgCreator->RestorePcscfList();
  EXPECT_EQ(normal->mPcscfAddrList, std::list<std::string>{"10.0.0.1"});
}

// With contents present the body becomes multipart/mixed, and Accept grows by both the USSD type
// and multipart/mixed. Without contents the same call type keeps the plain SDP body.
TEST_F(CallInviteTest, UssdContentsMakeAMultipartBody) {
  ImsUserProfile* p = CallProfile(7);
  SetupFields f;
  f.type = 12;
  const std::string ussd =
      "<?xml version=\"1.0\"?><ussd-data><ussd-string>*100#</ussd-string></ussd-data>";
  auto setup =
      MakeSetup(f, std::make_unique<AdditionalContents>("application/vnd.3gpp.ussd+xml", ussd));
  resip::SipMessage msg;
  const std::string wire = Invite(p, setup.get(), &msg);
  ASSERT_FALSE(wire.empty());
  EXPECT_EQ(Line(wire, "Accept"),
            "application/sdp, application/3gpp-ims+xml, application/vnd.3gpp.ussd+xml, "
            "multipart/mixed")
      << wire;
  EXPECT_EQ(Line(wire, "Recv-Info"), "g.3gpp.ussd");
  // Only the start is compared, because the boundary that follows is generated and has no fixed
  // value.
  EXPECT_EQ(Line(wire, "Content-Type").rfind("multipart/mixed;boundary=", 0), 0u) << wire;
  std::unique_ptr<resip::SipMessage> parsed(
      resip::SipMessage::make(resip::Data(wire.data(), wire.size()), true));
  ASSERT_TRUE(parsed);
  // The parsed message owns the body, so the pointer is valid only while parsed exists. The cast
  // gives null if the content was read as another type, hence the ASSERT before its parts are
  // used.
  auto* body = dynamic_cast<resip::MultipartMixedContents*>(parsed->getContents());
  ASSERT_NE(body, nullptr);
  ASSERT_EQ(body->parts().size(), 2u);
  // The order of the parts is fixed: the SDP comes first and the USSD document second.
  EXPECT_EQ(Text(body->parts()[0]->header(resip::h_ContentType).subType()), "sdp");
  EXPECT_EQ(Text(body->parts()[1]->header(resip::h_ContentType).subType()), "vnd.3gpp.ussd+xml");
  EXPECT_NE(Text(body->parts()[1]->getBodyData()).find("*100#"), std::string::npos);

  // A content type without a subtype makes no INVITE and leaves the message alone.
  auto bad = MakeSetup(f, std::make_unique<AdditionalContents>("application", ussd));
  resip::SipMessage untouched;
  auto sdp = Offer();
  // Calls the creator directly because the Invite helper reduces a failure to an empty string, and
  // here the return code and the untouched message both matter.
  EXPECT_EQ(p->mCallMsgCreator->MakeInvite(SESSION_MODIFY_INITIAL, &untouched, nullptr, bad.get(),
                                           sdp.get(), nullptr),
            -1);
  EXPECT_FALSE(untouched.isRequest());
}

// The phone-context parameter is dropped from To for carrier 3, while the Request-URI keeps it for
// both carriers. Carrier 7 serves as the comparison in which both places hold the full number.
TEST_F(CallInviteTest, CarrierThreeSendsTheTelNumberAloneInTo) {
  const std::string tel = "tel:+15550001111;phone-context=ims.example.net";
  for (int mno : {3, 7}) {
    SCOPED_TRACE(mno);
    ImsUserProfile* p = CallProfile(mno);
    SetupFields f;
    f.target = tel;
    auto setup = MakeSetup(f);
    const std::string wire = Invite(p, setup.get());
    ASSERT_FALSE(wire.empty());
    EXPECT_EQ(wire.rfind("INVITE " + tel + " SIP/2.0", 0), 0u) << wire;
    EXPECT_EQ(Line(wire, "To"), mno == 3 ? "<tel:+15550001111>" : "<" + tel + ">") << wire;
  }
}

// Several conditions must hold together: a phase of at least 2, a Wi-Fi access network, and a call
// type the carrier allows. The rows fail one condition at a time, so a missing check shows by
// name.
TEST_F(CallInviteTest, LocationGoesWithCallsOverWifiFromPhaseTwo) {
  struct Case {
    const char* name;
    int mno;
    int phase;
    // The access network text stored in the profile. Its beginning tells Wi-Fi (IEEE-802.11) from
    // LTE (3GPP-E-UTRAN-FDD).
    std::string pani;
    int type;
    bool located;
  };
  const Case cases[] = {
      {"phase 2 on Wi-Fi", 7, 2, "IEEE-802.11;i-wlan-node-id=ffffffffffff", 1, true},
      {"phase 1 never", 7, 1, "IEEE-802.11;i-wlan-node-id=ffffffffffff", 7, false},
      {"phase 2 on LTE", 7, 2, "3GPP-E-UTRAN-FDD;utran-cell-id-3gpp=0010100010019B01", 1, false},
      {"carrier 58 voice", 58, 2, "IEEE-802.11;i-wlan-node-id=ffffffffffff", 1, false},
      {"carrier 58 emergency", 58, 2, "IEEE-802.11;i-wlan-node-id=ffffffffffff", 7, true},
      {"USSD never", 7, 3, "IEEE-802.11;i-wlan-node-id=ffffffffffff", 12, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = CallProfile(c.mno);
    p->mSupportedGeolocationPhase = c.phase;
    p->mCurPani = c.pani;
    // The last argument is the time of the fix in seconds. The current time keeps it fresh, so its
    // age cannot be what withholds the location.
    p->UpdateGeolocation("37.5", "127.0", "", "10", "GPS", "", "", "", "", "", "US", "", "", "",
                         "", "", std::to_string(time(nullptr)));
    SetupFields f;
    f.type = c.type;
    auto setup = MakeSetup(f);
    const std::string wire = Invite(p, setup.get());
    ASSERT_FALSE(wire.empty());
    EXPECT_EQ(Has(wire, "Geolocation"), c.located) << wire;
    // The remaining checks describe a body and headers that exist only when a location was added.
    if (!c.located) continue;
    EXPECT_EQ(Line(wire, "Geolocation"), "<cid:user@ims.example.net>");
    EXPECT_EQ(Line(wire, "Geolocation-Routing"), "yes");
    EXPECT_NE(Line(wire, "Supported").find("geolocation"), std::string::npos);
    EXPECT_EQ(Line(wire, "Content-Type").rfind("multipart/mixed", 0), 0u) << wire;
    EXPECT_NE(Body(wire).find("Content-Id: <user@ims.example.net>"), std::string::npos) << wire;
    EXPECT_NE(Body(wire).find("application/pidf+xml"), std::string::npos) << wire;
  }
}

TEST_F(CallInviteTest, EmergencyInformationWithAnOldFixNeedsACountry) {
  struct Case {
    const char* name;
    // Age of the fix in seconds when the INVITE is built. The old rows use 31 * 60 = 1860, the
    // fresh one 60.
    long age;
    std::string country;
    bool located;
  };
  const Case cases[] = {
      {"fresh fix", 60, "", true},
      {"31 minutes old with a country", 31 * 60, "US", true},
      {"31 minutes old without a country", 31 * 60, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = CallProfile(1);
    p->mSupportedGeolocationPhase = 2;
    p->mIsSoftphoneEnabled = true;
    // The age is subtracted from the current time, so the fix lies 60 or 1860 seconds in the past
    // whenever the test runs.
    p->UpdateGeolocation("37.5", "127.0", "", "10", "GPS", "", "", "", "", "", c.country, "", "",
                         "", "", "", std::to_string(time(nullptr) - c.age));
    // The country the network names stands in for a missing one: none here.
    p->mGeoCountry = c.country;
    SetupFields f;
    f.emergencyInfo = "E911Pani";
    auto setup = MakeSetup(f);
    const std::string wire = Invite(p, setup.get());
    ASSERT_FALSE(wire.empty());
    EXPECT_EQ(Has(wire, "Geolocation"), c.located) << wire;
    // A soft phone of carrier 1 names the emergency information.
    EXPECT_EQ(Line(wire, "P-Emergency-Info"), "E911Pani") << wire;
  }
}

// Each refusal has to return -1 and leave the message without a start line, so a caller can drop
// it without cleaning up.
TEST_F(CallInviteTest, DispatchRefusesWhatItCannotMake) {
  ImsUserProfile* p = CallProfile(7);
  auto setup = MakeSetup(SetupFields());
  auto sdp = Offer();
  auto dialog = Dialog();
  struct Case {
    const char* name;
    int type;
    bool withSdp;
    bool withSetup;
    // Defaults to true, so only the re-INVITE row has to say that its dialog is missing and the
    // other rows fail for the reason they name.
    bool withDialog = true;
  };
  const Case cases[] = {
      {"no SDP", 1, false, true},          {"no setup", 1, true, false},
      {"no reason", 0, true, true},        {"answer offer kinds", 14, true, true},
      {"above the kinds", 18, true, true}, {"re-INVITE without a dialog", 3, true, true, false},
      {"call pull without its data", 17, true, true},
  };
  SetupFields broken;
  // The line break would end the Request-URI early and turn the rest into a header line of its
  // own, so the creator has to refuse the whole target.
  broken.target = "sip:callee@ims.example.net\r\nX-Injected: 1";
  auto bad = MakeSetup(broken);
  resip::SipMessage out;
  EXPECT_EQ(p->mCallMsgCreator->MakeInvite(SESSION_MODIFY_INITIAL, &out, nullptr, bad.get(),
                                           sdp.get(), nullptr),
            -1);
  EXPECT_FALSE(out.isRequest());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resip::SipMessage out;
    // The type is kept as an int and cast here, which lets the table hold values the dispatch does
    // not build an INVITE for, such as 0 and 18.
    EXPECT_EQ(p->mCallMsgCreator->MakeInvite(static_cast<SESSION_MODIFY_TYPE>(c.type), &out,
                                             c.withDialog ? dialog.get() : nullptr,
                                             c.withSetup ? setup.get() : nullptr,
                                             c.withSdp ? sdp.get() : nullptr, nullptr),
              -1);
    EXPECT_FALSE(out.isRequest() || out.isResponse());
  }
}

TEST(CallTextHelpers, EscapeAndUtf8Lengths) {
  // The creator gets no profile, since the helpers under test work from their arguments alone. A
  // helper that began to read the profile would break here.
  CallMsgCreator creator(nullptr);
  // A quote and a backslash each gain one backslash in front, in a single pass. The two characters
  // \" therefore become four, \\\", and no added backslash is escaped again.
  const std::pair<std::string, std::string> escapes[] = {
      {"plain", "plain"},
      {"a\"b", "a\\\"b"},
      {"a\\b", "a\\\\b"},
      {"\\\"", "\\\\\\\""},
      {"", ""},
  };
  for (auto [in, out] : escapes) EXPECT_EQ(creator.MakeEscapeString(in), out) << in;
  // The length follows from the lead byte alone: 0xE0 to 0xEF give 3, as for a Hangul syllable.
  // Continuation bytes (0x80 to 0xBF) and the values 0xFE and 0xFF give 1 and not 0, so a scan
  // over malformed text still moves forward.
  const std::pair<unsigned, unsigned> lengths[] = {
      {0x41, 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC3, 2}, {0xDF, 2}, {0xE0, 3}, {0xEF, 3},
      {0xF0, 4}, {0xF7, 4}, {0xF8, 5}, {0xFB, 5}, {0xFC, 6}, {0xFD, 6}, {0xFE, 1}, {0xFF, 1},
  };
  for (auto [byte, length] : lengths) {
    EXPECT_EQ(CallMsgCreator::nextCharOffsetForUtf8(static_cast<unsigned char>(byte)), length)
        << byte;
  }
}

}  // namespace
