// The Refer-To of the conference REFERs, by operator: adding a party (SIP-only rules, carrier
// forms, user=phone, method and the embedded Replaces of the party's own call), the ad hoc list
// form, the removal forms (focus URIs of the conference-info, notified URIs, number rewrites,
// phone-context) and the merge removal by command; the number predicates; and every Refer-To
// built here framed in a REFER by our builder, parsed back and read by tshark.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "call/CallDialog.h"
#include "msgcreator/ReferMsgCreator.h"
#include "resip/stack/CallID.h"
#include "resip/stack/NameAddr.h"
#include "resip/stack/ValueHeaders.h"
#include "tests/call/ConfFixture.h"
#include "tests/msgcreator/SipLint.h"

namespace calltest {
namespace {

std::string Text(const resip::Data& d) { return std::string(d.data(), d.size()); }

// Both parts have to be missing. A tel URI keeps its number in the user part and has no host, so
// testing the host alone would take "tel:+15550102;method=BYE" for empty.
bool IsEmpty(const resip::Uri& uri) { return uri.host().empty() && uri.user().empty(); }

// The URI as text without its embedded headers; "" for an empty URI.
std::string Base(const resip::Uri& uri) {
  // The tables below write a refused Refer-To as "", so an empty URI is mapped to that before it
  // is turned into text.
  if (IsEmpty(uri)) return "";
  // removeEmbedded changes the object it is called on. Working on a copy leaves the caller's URI
  // with its Replaces, which the tests still inspect after comparing the base text.
  resip::Uri copy(uri);
  copy.removeEmbedded();
  return Text(copy.toString());
}

// Puts the conference and its calls into a known state before each test. The numbers differ by
// source (0107 the peer in the dialog, 0177 the asserted identity, 0155 the focus's user, 0100 the
// conference's own identity), so the expected text shows which source a Refer-To was taken from.
class ConfReferToTest : public ConfFixture {
 protected:
  void SetUp() override {
    ConfFixture::SetUp();
    // State is set and builders are called inside OnScheduler throughout. The tests read locals
    // captured by reference right after it returns, so they depend on the lambda having finished
    // by then.
    OnScheduler([this] {
      // Call 7: an incoming call with an asserted identity; call 8: the active call; call 9
      // has no dialog.
      Session(7)->mSessionDialog =
          MakeDialog("call-7@10.0.0.9", "sip:me@ims.example.net", "local7",
                     "sip:+15550107@peer.example.net;cpc=ordinary;user=phone", "remote7")
              .release();
      // Deliberately not the number of the dialog's peer: a result with +15550177 can have come
      // from this header and not from the dialog.
      Session(7)->mInviteHeaders = {"sip:+15550177@pai.example.net"};
      // release() makes the smart pointer give up the dialog, so the session keeps a valid raw
      // pointer after the lambda ends.
      Session(8)->mSessionDialog = MakeDialog("call-8@10.0.0.9", "sip:me@ims.example.net",
                                              "local8", "sip:+15550108@peer.example.net",
                                              "remote8")
                                       .release();
      // Carrier 4 rows name session 9, which has no dialog, and still expect a Replaces; it comes
      // from this connected call.
      Session(8)->mState = CONNECTED;
      // Both ends of this dialog show up in results: the local identity is the Refer-To of the
      // list form, and the remote URI conf-1 is the one the merge removal by command 2 sends BYE
      // to.
      Conf()->mSessionDialog = MakeDialog("conf-1@10.0.0.5", "sip:+15550100@ims.example.net",
                                          "conf-local", "sip:conf-1@focus.example.net",
                                          "conf-remote")
                                   .release();
      confUser focusUser;
      focusUser.mEntity = "sip:+15550155@focus.example.net";
      focusUser.mEndpoint.mLegId = 5;
      // The map is keyed by the user's entity. Removal rows reach this user in two ways: by leg id
      // 5, or by number, where 15550155 without the plus sign has to match +15550155.
      Conf()->mConfSubscribeInfo.mUsers[focusUser.mEntity] = focusUser;
      Conf()->mFullInfoReceived = true;
    });
  }
};

// Checks the Replaces embedded in a Refer-To. The presence checks are ASSERTs so that nothing
// absent is read afterwards; a failing one leaves this helper and the calling test goes on.
void ExpectReplaces(const resip::Uri& uri, const std::string& callId, const std::string& toTag,
                    const std::string& fromTag) {
  ASSERT_TRUE(uri.hasEmbedded());
  const resip::SipMessage& embedded = uri.embedded();
  ASSERT_TRUE(embedded.exists(resip::h_Replaces));
  // The stack models Replaces as a Call-ID with parameters, hence the value for the id and two
  // parameters for the tags.
  const resip::CallID& replaces = embedded.header(resip::h_Replaces);
  EXPECT_EQ(Text(replaces.value()), callId);
  EXPECT_EQ(Text(replaces.param(resip::p_toTag)), toTag);
  EXPECT_EQ(Text(replaces.param(resip::p_fromTag)), fromTag);
}

// Builds the Refer-To that adds participant 0 and compares it in two steps: the URI text without
// embedded headers, then the Replaces that names the call to be taken over.
TEST_F(ConfReferToTest, AddReferToByCarrierAndSetUp) {
  struct Case {
    const char* name;
    int mno;
    // 0 selects the SIP-only rules whatever the carrier; the carrier rows and the peer-of-the-call
    // rows use 1.
    int telUriAllowed;
    int type;  // 1 an incoming participant call
    bool byAssertedId;
    std::string uri;
    // Selects the fixture's call: 7 and 8 have dialogs, 9 has none and 12 does not exist.
    int sessionId;
    std::string referTo;  // without the Replaces; "" an empty URI
  };
  const std::string home = "@ims.example.net;user=phone;method=INVITE";
  const std::vector<Case> cases = {
      {"sip only: the user at the home domain", 7, 0, 0, false, "tel:+15550102", 7,
       "sip:+15550102" + home},
      {"sip only, incoming call: its asserted identity", 7, 0, 1, true, "tel:+15550102", 7,
       "sip:+15550177@pai.example.net;user=phone;method=INVITE"},
      {"sip only, outgoing call: no asserted identity", 7, 0, 0, true, "tel:+15550102", 7,
       "sip:+15550102" + home},
      {"sip only, incoming call without the flag", 7, 0, 1, false, "tel:+15550102", 7,
       "sip:+15550102" + home},
      {"sip only, carrier 73, anonymous: the URI itself, no user=phone", 73, 0, 0, false,
       "sip:anonymous@anonymous.invalid", 7, "sip:anonymous@anonymous.invalid;method=INVITE"},
      {"sip only, carrier 9, tel with phone-context", 9, 0, 0, false,
       "tel:5550102;phone-context=ims.example.net", 7,
       "sip:5550102;phone-context=ims.example.net@ims.example.net;user=phone;method=INVITE"},
      {"sip only, carrier 17, sip with phone-context: user part only", 17, 0, 0, false,
       "sip:5550102;phone-context=x@y", 7, "sip:5550102" + home},
      {"carrier 4: +82 becomes 0, the active call's dialog", 4, 1, 0, false,
       "sip:+821012345678@x", 9, "sip:01012345678" + home},
      {"carrier 4: +82 later in the user stays", 4, 1, 0, false, "tel:0108212345", 9,
       "sip:0108212345" + home},
      {"carrier 76: the user at the home domain", 76, 1, 0, false, "sip:+15550102@other.net", 7,
       "sip:+15550102" + home},
      {"carrier 1: tel converted to sip", 1, 1, 0, false, "tel:+15550102", 7,
       "sip:+15550102" + home},
      {"carrier 1: sip address of record", 1, 1, 0, false,
       "sip:+15550102@other.net;transport=tcp", 7,
       "sip:+15550102@other.net;user=phone;method=INVITE"},
      {"carrier 81: tel to sip", 81, 1, 0, false, "tel:+15550102", 7, "sip:+15550102" + home},
      {"carrier 81: sip address of record", 81, 1, 0, false, "sip:bob@other.net:5070", 7,
       "sip:bob@other.net:5070;user=phone;method=INVITE"},
      {"carrier 45: never user=phone", 45, 1, 0, false, "sip:+15550102@other.net", 7,
       "sip:+15550102@other.net;method=INVITE"},
      {"carrier 45, tel", 45, 1, 0, false, "tel:+15550102", 7,
       "sip:+15550102@ims.example.net;method=INVITE"},
      {"other carrier: the call's peer without cpc and user, then user=phone", 7, 1, 0, false,
       "sip:whatever@x", 7, "sip:+15550107@peer.example.net;user=phone;method=INVITE"},
      {"other carrier, outgoing call", 12, 1, 0, false, "sip:whatever@x", 8,
       "sip:+15550108@peer.example.net;user=phone;method=INVITE"},
      {"no such call session", 7, 1, 0, false, "sip:a@x", 12, ""},
      {"call without dialog", 7, 1, 0, false, "sip:a@x", 9, ""},
      {"sip only, malformed participant URI", 7, 0, 0, false, "sip:+1@[", 7, ""},
      {"sip only, no user part", 7, 0, 0, false, "sip:ims.example.net", 7, ""},
      {"carrier 76, empty participant URI", 76, 1, 0, false, "", 7, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resip::Uri built;
    OnScheduler([&] {
      SetMno(c.mno);
      Fill({P(0, c.uri, 1, c.sessionId)});
      // The same conference object serves all rows, so each setting a row depends on is written
      // anew; otherwise a row would inherit it from the one before.
      Conf()->mTelUriAllowed = c.telUriAllowed;
      Conf()->mReferToByAssertedId = c.byAssertedId;
      Conf()->mUpdateConfCmd = 0;
      built = Conf()->getAdhocConfAddReferTo(0, static_cast<CallSessionType>(c.type));
      // Building must leave the participant list alone: no entry added by a lookup and none
      // removed.
      EXPECT_EQ(Keys(), std::vector<int>{0});
    });
    EXPECT_EQ(Base(built), c.referTo);
    if (c.referTo.empty()) continue;
    const int call = c.mno == 4 ? 8 : c.sessionId;
    // The to-tag is the remote tag of our dialog and the from-tag the local one. Swapping them
    // would name a dialog the peer does not know.
    ExpectReplaces(built, "call-" + std::to_string(call) + "@10.0.0.9",
                   "remote" + std::to_string(call), "local" + std::to_string(call));
  }
  // Checked after the loop against the log of all rows together, so these lines do not say which
  // row wrote them.
  EXPECT_TRUE(Logged("No active call session for conference 12"));
  EXPECT_TRUE(Logged("Do not add user=phone"));
}

// Base() drops the embedded header, so the table test cannot see how it is written out. This one
// compares the complete text.
TEST_F(ConfReferToTest, ReplacesIsEscapedInsideTheUri) {
  resip::Uri built;
  OnScheduler([&] {
    Fill({P(0, "sip:x@y", 1, 8)});
    built = Conf()->getAdhocConfAddReferTo(0, static_cast<CallSessionType>(0));
  });
  // Inside the URI, "@" becomes %40, ";" becomes %3B and "=" becomes %3D. Unescaped, the tags
  // could be taken for something other than part of the Replaces value.
  EXPECT_EQ(Text(built.toString()),
            "sip:+15550108@peer.example.net;user=phone;method=INVITE"
            "?Replaces=call-8%4010.0.0.9%3Bto-tag%3Dremote8%3Bfrom-tag%3Dlocal8");
}

// Builds the Refer-To that removes participant 0. Depending on the carrier the address comes from
// the focus's user, the notified URI, a kept asserted identity or the participant's own URI.
TEST_F(ConfReferToTest, RemoveReferToByCarrier) {
  struct Case {
    const char* name;
    int mno;
    std::string uri;
    // 5 is the leg of the fixture's focus user; -1 and 2 match no leg there.
    int legId;
    std::string notified;
    // Drives two settings at once: the flag to prefer asserted identities and the identity stored
    // for participant 0.
    std::string assertedId;  // "" none
    std::string referTo;     // "" an empty URI
  };
  const std::string bye = ";user=phone;method=BYE";
  const std::vector<Case> cases = {
      {"carrier 9: the focus's user of the leg", 9, "tel:+15550102", 5, "", "",
       "sip:+15550155@focus.example.net" + bye},
      {"carrier 9: anonymous party not reported", 9, "sip:anonymous123@anonymous.invalid", -1,
       "", "", "sip:anonymous123@anonymous.invalid;method=BYE"},
      {"carrier 3: the kept asserted identity", 3, "tel:+15550102", -1, "",
       "sip:+15550188@pai.example.net", "sip:+15550188@pai.example.net" + bye},
      {"carrier 11: the user at the home domain", 11, "tel:+15550102", 2, "", "",
       "sip:+15550102@ims.example.net" + bye},
      {"carrier 106, anonymous user elsewhere", 106, "sip:anonymous@other.net", -1, "", "",
       "sip:anonymous@ims.example.net;method=BYE"},
      {"carrier 1: the focus's user of the leg", 1, "sip:+15550102@x", 5, "", "",
       "sip:+15550155@focus.example.net" + bye},
      {"carrier 1: tel converted to sip", 1, "tel:+15550102", -1, "", "",
       "sip:+15550102@ims.example.net" + bye},
      {"carrier 8: the matching conference-info user", 8, "sip:15550155@x", -1, "", "",
       "sip:+15550155@focus.example.net" + bye},
      {"carrier 79: unmatched, the address of record", 79, "sip:bob@other.net;transport=tcp", -1,
       "", "", "sip:bob@other.net" + bye},
      {"carrier 60: international number in the home domain", 60, "sip:15550155@x", -1, "", "",
       "sip:+15550155@ims.example.net" + bye},
      {"carrier 60: not reported by the focus", 60, "sip:bob@x", -1, "", "", ""},
      {"carrier 30: the notified address", 30, "tel:+15550102", -1,
       "sip:+15550199@focus.example.net;user=phone", "", "sip:+15550199@focus.example.net" + bye},
      {"carrier 30 without notified address: tel to sip", 30, "tel:+15550102", -1, "", "",
       "sip:+15550102@ims.example.net" + bye},
      {"carrier 85: escaped # gives way to +51", 85, "sip:%23123@ims.example.net", -1, "", "",
       "sip:+51123@ims.example.net" + bye},
      {"carrier 76: tel with the home phone-context", 76, "tel:+15550102", -1, "", "",
       "sip:+15550102;phone-context=ims.example.net@ims.example.net" + bye},
      {"carrier 52: the notified address", 52, "sip:bob@x", -1, "sip:bob-focus@f;x=y", "",
       "sip:bob-focus@f" + bye},
      {"carrier 51 without notified address", 51, "sip:bob@x", -1, "", "", "sip:bob@x" + bye},
      {"carrier 73: neither phone-context nor home domain", 73, "sip:bob@other.net", -1, "", "",
       "sip:bob@other.net;method=BYE"},
      {"carrier 73: home domain", 73, "sip:bob@ims.example.net", -1, "", "",
       "sip:bob@ims.example.net" + bye},
      {"carrier 45: never user=phone", 45, "sip:bob@x", -1, "", "", "sip:bob@x;method=BYE"},
      {"carrier 7: unmatched tel stays tel", 7, "tel:+15550102", -1, "", "",
       "tel:+15550102;method=BYE"},
      {"other carrier: the address of record", 12, "sip:bob@x:5070;transport=tcp", -1, "", "",
       "sip:bob@x:5070" + bye},
      {"other carrier: malformed", 12, "sip:+1@[", -1, "", "", ""},
      {"carrier 9: no user part", 9, "sip:ims.example.net", -1, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resip::Uri built;
    OnScheduler([&] {
      SetMno(c.mno);
      Fill({P(0, c.uri, 3, 7, c.legId, -1, c.notified)});
      // The map outlives a row. Without clearing it, the identity stored for the carrier 3 row
      // would still be there for the rows after it.
      Conf()->mParticipantAssertedIds.clear();
      Conf()->mReferToByAssertedId = !c.assertedId.empty();
      if (!c.assertedId.empty()) Conf()->mParticipantAssertedIds[0] = c.assertedId;
      built = Conf()->getAdhocConfRemoveReferTo(0, static_cast<CallSessionType>(0));
    });
    EXPECT_EQ(Base(built), c.referTo);
    // Each participant here sits on call 7, which has a dialog, so this proves that a removal does
    // not pick up a Replaces from it.
    EXPECT_FALSE(built.hasEmbedded());
  }
}

// Covers two builders steered by mUpdateConfCmd: the merge removal, where the command chooses the
// address, and the list form, where it chooses the method.
TEST_F(ConfReferToTest, MergeRemovalByCommandAndListForms) {
  struct Merge {
    int cmd;
    std::string referTo;
  };
  // Command 2 addresses the conference itself through its dialog's remote URI, without user=phone;
  // command 1 addresses the participant. Other values give an empty URI.
  const std::vector<Merge> merges = {
      {2, "sip:conf-1@focus.example.net;method=BYE"},  // not reached from host requests yet
      {1, "sip:bob@x;user=phone;method=BYE"},
      {0, ""},
      {-1, ""},
  };
  for (const auto& m : merges) {
    SCOPED_TRACE(m.cmd);
    resip::Uri built;
    OnScheduler([&] {
      Fill({P(0, "sip:bob@x", 3, 7)});
      Conf()->mUpdateConfCmd = m.cmd;
      built = Conf()->generateAdhocMergeRemoveReferTo(nullptr, 0, static_cast<CallSessionType>(0));
    });
    EXPECT_EQ(Base(built), m.referTo);
  }

  struct List {
    const char* name;
    int mno;
    int cmd;
    int id;
    std::string referTo;
  };
  // In the list form command 0 gives INVITE, 1 gives BYE and -1 no method parameter. Example for
  // carrier 4 and id 1: in +821012345678 the leading +82 becomes 0, giving 01012345678, and the
  // host x is replaced by ims.example.net.
  const std::vector<List> lists = {
      {"own identity, adding", 7, 0, 0, "sip:+15550100@ims.example.net;method=INVITE"},
      {"own identity, removing", 7, 1, 0, "sip:+15550100@ims.example.net;method=BYE"},
      {"own identity, no command", 7, -1, 0, "sip:+15550100@ims.example.net"},
      {"own identity whatever the id", 7, 0, 42, "sip:+15550100@ims.example.net;method=INVITE"},
      {"carrier 34: the participant at the home domain", 34, 0, 0,
       "sip:+15550102@ims.example.net;method=INVITE"},
      {"carrier 4: +82 becomes 0", 4, 1, 1, "sip:01012345678@ims.example.net;method=BYE"},
      {"carrier 4: no such participant", 4, 0, 42, ""},
      {"carrier 34: participant without user part", 34, 0, 2, ""},
  };
  for (const auto& l : lists) {
    SCOPED_TRACE(l.name);
    resip::Uri built;
    OnScheduler([&] {
      SetMno(l.mno);
      Fill({P(0, "tel:+15550102", 1, -1), P(1, "sip:+821012345678@x", 3, -1),
            P(2, "sip:ims.example.net", 1, -1)});
      Conf()->mUpdateConfCmd = l.cmd;
      built = Conf()->generateAdhocListReferTo(nullptr, l.id);
      // Matters most for the rows with id 42: looking up an unknown participant must not create
      // one.
      EXPECT_EQ(Keys(), (std::vector<int>{0, 1, 2}));
    });
    EXPECT_EQ(Base(built), l.referTo);
  }
}

TEST_F(ConfReferToTest, NumberPredicates) {
  // Stops at 126 because a signed 8-bit char cannot go past 127; a loop up to and including 127
  // would not end.
  for (char c = 0; c < 127; ++c) EXPECT_EQ(CallSession::isTwoToNine(c), c >= '2' && c <= '9') << c;
  struct Case {
    std::string number;
    // Ten digits whose first and fourth are 2 to 9. 2125550123 passes; 2120550123 fails on its
    // fourth digit, 0.
    bool nanp;
    // A leading 1 followed by a number the first predicate accepts, eleven digits in all.
    // 11125550123 fails because the rest starts with 1.
    bool oneNanp;
  };
  const std::vector<Case> cases = {
      {"2125550123", true, false},   {"9995550123", true, false},
      {"0125550123", false, false},  {"1125550123", false, false},
      {"2120550123", false, false},  {"2121550123", false, false},
      {"212555012", false, false},   {"21255501234", false, false},
      {"212555012a", false, false},  {"+212555012", false, false},
      {"", false, false},            {"12125550123", false, true},
      {"22125550123", false, false}, {"1", false, false},
      {"11125550123", false, false}, {"1212555012x", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(CallSession::isNanp(c.number), c.nanp);
    EXPECT_EQ(CallSession::isOneNanp(c.number), c.oneNanp);
  }
}

// Every Refer-To form goes out in a REFER of our builder: it parses back whole (the embedded
// Replaces with its tags included) and tshark's SIP dissector reads it without a warning.
TEST_F(ConfReferToTest, EveryReferToFramesParsesBackAndDissects) {
  struct Form {
    int mno;
    int telUriAllowed;
    std::string uri;
    int sessionId;
    bool add;
  };
  const std::vector<Form> forms = {
      {7, 0, "tel:+15550102", 7, true},
      {73, 0, "sip:anonymous@anonymous.invalid", 7, true},
      {9, 0, "tel:5550102;phone-context=ims.example.net", 7, true},
      {4, 1, "sip:+821012345678@x", 9, true},
      {1, 1, "tel:+15550102", 7, true},
      {45, 1, "sip:+15550102@other.net", 7, true},
      {7, 1, "sip:whatever@x", 7, true},
      {9, 1, "tel:+15550102", 7, false},
      {85, 1, "sip:%23123@ims.example.net", 7, false},
      {76, 1, "tel:+15550102", 7, false},
      {7, 1, "tel:+15550102", 7, false},
      {106, 1, "sip:anonymous@other.net", 7, false},
  };
  // Ends up with 15 URIs: twelve from the forms, two list forms and one merge removal.
  std::vector<resip::Uri> built;
  std::vector<std::string> wires;
  OnScheduler([&] {
    for (const Form& f : forms) {
      SetMno(f.mno);
      // Leg 5 is the focus user's, so the carrier 9 removal takes its address from the
      // conference-info.
      Fill({P(0, f.uri, 1, f.sessionId, 5)});
      Conf()->mTelUriAllowed = f.telUriAllowed;
      const resip::Uri uri = f.add ? Conf()->getAdhocConfAddReferTo(0, CallSessionType(0))
                                   : Conf()->getAdhocConfRemoveReferTo(0, CallSessionType(0));
      built.push_back(uri);
    }
    // These run with the carrier and the participant left by the last form, as neither is set
    // again.
    for (int cmd : {0, 1}) {
      Conf()->mUpdateConfCmd = cmd;
      built.push_back(Conf()->generateAdhocListReferTo(nullptr, 0));
    }
    Conf()->mUpdateConfCmd = 2;
    built.push_back(Conf()->generateAdhocMergeRemoveReferTo(nullptr, 0, CallSessionType(0)));
    // All URIs are built by now, so changing the carrier affects just the framing, which is then
    // the same for each REFER.
    SetMno(7);
    ImsUserProfile* profile = Profile(mHandle);
    ASSERT_NE(profile->mReferMsgCreator, nullptr);
    // A registered profile: the builder needs the P-CSCF and the public identity.
    profile->mPrefId = profile->mImpu;
    if (profile->mPcscfAddrList.empty()) profile->mPcscfAddrList = {"10.0.0.1"};
    for (const resip::Uri& uri : built) {
      // An empty URI would leave nothing to frame, so a form that stops producing an address fails
      // here with a clear cause.
      ASSERT_FALSE(IsEmpty(uri)) << Text(uri.toString());
      CallReferData refer(0, resip::NameAddr(), resip::NameAddr(), uri,
                          "sip:+15550100@ims.example.net", "", false, "", "", 0, "", "",
                          static_cast<CallType>(1));
      resip::SipMessage out;
      // The REFER is sent within the conference's dialog, not the participant's; 0 is the success
      // result.
      ASSERT_EQ(profile->mReferMsgCreator->MakeRefer(&out, Conf()->mSessionDialog, &refer), 0);
      std::ostringstream wire;
      out.encode(wire);
      wires.push_back(wire.str());
    }
  });
  // A failed ASSERT inside the lambda leaves the lambda, not the test. This check stops the test
  // then, instead of letting the loop below run over fewer messages or none.
  ASSERT_EQ(wires.size(), built.size());
  for (size_t i = 0; i < wires.size(); ++i) {
    SCOPED_TRACE(wires[i]);
    siplint::ExpectParsesBack(wires[i]);
    std::unique_ptr<resip::SipMessage> back(
        resip::SipMessage::make(resip::Data(wires[i].data(), wires[i].size()), true));
    ASSERT_NE(back, nullptr);
    // By SIP's rules, parameters after a URI without angle brackets belong to the header. If the
    // framing lost the brackets, method and user would drop out of this URI and the comparison
    // below would fail.
    const resip::Uri& referTo = back->header(resip::h_ReferTo).uri();
    EXPECT_EQ(Base(referTo), Base(built[i]));
    // Checked in both directions: a Replaces must not get lost on the wire, and a form without one
    // must not gain it.
    EXPECT_EQ(referTo.hasEmbedded(), built[i].hasEmbedded());
    if (built[i].hasEmbedded()) {
      // Expected values come from the URI that was sent, not from constants, since the forms embed
      // different calls.
      const resip::CallID& sent = built[i].embedded().header(resip::h_Replaces);
      ExpectReplaces(referTo, Text(sent.value()), Text(sent.param(resip::p_toTag)),
                     Text(sent.param(resip::p_fromTag)));
    }
  }
  // Runs once over all messages, after the per-message checks.
  siplint::ExpectTsharkClean(wires);
}

}  // namespace
}  // namespace calltest
