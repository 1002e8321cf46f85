// The re-INVITE of an established call, the call-pull INVITE and the conference INVITE with its
// recipient list: carrier headers, preconditions, session timer, Reason, location and bodies.
// Every message built is linted.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "resip/stack/MultipartMixedContents.h"
#include "sdp/SdpCreator.h"
#include "tests/msgcreator/CallFixture.h"
#include "tests/sdp/CreatorHarness.h"

namespace {

using namespace calltest;

// Audio and video, both with precondition lines.
std::unique_ptr<resip::SdpContents> PrecondOffer() {
  // The text is static because the parser below is given only a pointer and a length. Both media
  // carry the same four qos lines, so a test can tell which medium lost them.
  static const std::string text =
      "v=0\r\no=- 1 2 IN IP4 10.0.0.5\r\ns=-\r\nc=IN IP4 10.0.0.5\r\nt=0 0\r\n"
      "m=audio 10000 RTP/AVP 97\r\na=rtpmap:97 AMR-WB/16000\r\n"
      "a=curr:qos local none\r\na=curr:qos remote none\r\n"
      "a=des:qos mandatory local sendrecv\r\na=des:qos optional remote sendrecv\r\n"
      "a=sendrecv\r\n"
      "m=video 10002 RTP/AVP 112\r\na=rtpmap:112 H264/90000\r\n"
      "a=curr:qos local none\r\na=curr:qos remote none\r\n"
      "a=des:qos mandatory local sendrecv\r\na=des:qos optional remote sendrecv\r\n"
      "a=sendrecv\r\n";
  resip::SdpContents parsed(
      resip::HeaderFieldValue(text.data(), static_cast<unsigned int>(text.size())),
      resip::SdpContents::getStaticType());
  // Parsing is lazy in this library. Asking for the session forces it here, so the copy returned
  // carries a parsed session that MakeInvite can edit.
  parsed.session();
  return std::make_unique<resip::SdpContents>(parsed);
}

// Looks at one media section only: from its own "m=" line up to the next one, or to the end of the
// body for the last medium. The search for the next section starts two characters on, or it would
// find the same "m=" again. One curr or des line is enough for true; a medium that is not in the
// body gives false.
bool MediumHasPrecond(const std::string& body, const std::string& medium) {
  const size_t start = body.find("m=" + medium);
  if (start == std::string::npos) return false;
  const size_t end = body.find("m=", start + 2);
  const std::string part = body.substr(start, end == std::string::npos ? std::string::npos
                                                                       : end - start);
  return part.find("a=curr:qos") != std::string::npos || part.find("a=des:qos") != std::string::npos;
}

// A cause of 0 also leaves the text empty, which is the case where no Reason header is expected.
// With 487 the text becomes "handover" and the header reads SIP;cause=487;text="handover".
std::unique_ptr<CallSetupData> MakeSetup(int callType, int reasonCause = 0,
                                     const std::string& alertInfo = "") {
  auto setup = std::make_unique<CallSetupData>(
      201, 1, kTarget, "", "", "15550001111", "", callType, 0, 0, 0, nullptr, "", "",
      std::map<std::string, std::string>(), alertInfo, "", false);
  setup->mValue4 = reasonCause;
  setup->mText1 = reasonCause ? "handover" : "";
  return setup;
}

// Shared steps for the tests below: one helper sends a modify request inside an existing dialog,
// the other prepares a profile that can generate its own SDP.
class CallModifyTest : public CallTest {
 protected:
  std::string ReInvite(ImsUserProfile* p, int kind, CallSetupData* setup, CallDialog* dialog,
                       resip::SdpContents* sdp) {
    resip::SipMessage out;
    // The kind arrives as a plain number so that the case tables can list it, and is cast here.
    // The last argument is the call-pull data, which a re-INVITE does not have. The result is
    // checked with EXPECT because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(p->mCallMsgCreator->MakeInvite(static_cast<SESSION_MODIFY_TYPE>(kind), &out,
                                             dialog, setup, sdp, nullptr),
              0);
    return Keep(out);
  }

  // A profile whose SDP creator can make a voice or video offer.
  ImsUserProfile* OfferProfile(int mno) {
    ImsUserProfile* p = CallProfile(mno);
    p->mMediaConfig = sdptest::BaseMedia();
    // The profile holds its creator by raw pointer, so the old one is deleted before the pointer
    // is overwritten. The new one is built from the profile after the media config has been set.
    delete p->mSdpCreator;
    p->mSdpCreator = new SdpCreator(p);
    return p;
  }
};

TEST_F(CallModifyTest, ReInvitePreconditionRulesPerCarrierAndModifyType) {
  // The three flags are the expected result. The Supported tag and the SDP lines are listed apart
  // because they are checked in different places of the message.
  struct Case {
    const char* name;
    int mno;
    int kind;
    int callType;
    bool supportedPrecond;
    bool audioPrecond;
    bool videoPrecond;
  };
  // In these rows the precondition tag stays in Supported only when both media keep their lines;
  // losing them in one medium is enough to drop it. The call type matters too: carrier 1 with kind
  // 3 strips video for call type 2 but strips nothing for call type 1, while kind 6 strips video
  // even with call type 1.
  const Case cases[] = {
      {"carrier 1 video re-offer drops video preconditions", 1, 6, 1, false, true, false},
      {"carrier 1 video call hold", 1, 3, 2, false, true, false},
      {"carrier 1 voice hold keeps them", 1, 3, 1, true, true, true},
      {"carrier 32 hold drops audio preconditions", 32, 3, 1, false, false, true},
      {"carrier 32 resume", 32, 4, 1, false, false, true},
      {"carrier 32 re-offer keeps them", 32, 2, 1, true, true, true},
      {"China carrier 9 on kind 5 drops both", 9, 5, 1, false, false, false},
      {"carrier 7 keeps everything", 7, 6, 1, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = CallProfile(c.mno);
    // Setup, dialog and offer are built anew for each row, because the call works on them through
    // pointers and a change made in one row must not reach the next.
    auto setup = MakeSetup(c.callType);
    auto dialog = Dialog();
    auto sdp = PrecondOffer();
    const std::string wire = ReInvite(p, c.kind, setup.get(), dialog.get(), sdp.get());
    // rfind with position 0 can match only at the very start, so this is a prefix test on the
    // request line. The target is the peer's address from the dialog, not the dialled one.
    EXPECT_EQ(wire.rfind("INVITE sip:peer@10.0.0.9:5060 SIP/2.0\r\n", 0), 0u) << wire;
    EXPECT_EQ(Line(wire, "Supported").find("precondition") != std::string::npos,
              c.supportedPrecond) << Line(wire, "Supported");
    const std::string body = Body(wire);
    EXPECT_EQ(MediumHasPrecond(body, "audio"), c.audioPrecond) << body;
    EXPECT_EQ(MediumHasPrecond(body, "video"), c.videoPrecond) << body;
    // The timer tag must survive in every row, so removing the precondition tag may not take its
    // neighbours with it.
    EXPECT_NE(Line(wire, "Supported").find("timer"), std::string::npos);
  }
}

TEST_F(CallModifyTest, ReInviteSessionTimerReasonAndCarrierHeaders) {
  struct Case {
    const char* name;
    int mno;
    int kind;
    int callType;
    unsigned interval;
    unsigned minSe;
    bool localRefresher;
    int reasonCause;
    std::string alert;
    std::map<std::string, std::string> expect;  // header -> value ("" must be absent)
  };
  // Session-Expires and Min-SE are decided separately: interval 0 removes the first, yet a minimum
  // of 120 is still written, while a minimum of 90 is left out even with an interval of 1800. The
  // refresher is named from the sender's side, so a local refresher gives uac and a peer refresher
  // uas. For carrier 4 the alert text "<x:y>" does not reach the wire; the header carries the
  // call-waiting URN instead.
  const std::vector<Case> cases = {
      {"local refresher, Min-SE 90 left out", 7, 2, 1, 1800, 90, true, 0, "",
       {{"Session-Expires", "1800;refresher=uac"}, {"Min-SE", ""}, {"Reason", ""},
        {"Accept-Contact", ""}}},
      {"peer refresher with Min-SE 120 and a Reason", 7, 2, 1, 1800, 120, false, 487, "",
       {{"Session-Expires", "1800;refresher=uas"}, {"Min-SE", "120"},
        {"Reason", "SIP;cause=487;text=\"handover\""}}},
      {"no interval: no timer", 7, 2, 1, 0, 120, true, 0, "",
       {{"Session-Expires", ""}, {"Min-SE", "120"}}},
      {"carrier 9 USSD: histinfo without Accept", 9, 2, 12, 0, 90, true, 0, "",
       {{"Accept", ""},
        {"Accept-Contact",
         "*;+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel\""}}},
      {"carrier 17 video: Accept values and video", 17, 2, 2, 0, 90, true, 0, "",
       {{"Accept", "application/sdp, application/3gpp-ims+xml"},
        {"Accept-Contact",
         "*;+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel\";video"}}},
      {"Korean carrier 4 video hold with call waiting", 4, 3, 2, 0, 90, true, 0, "<x:y>",
       {{"P-TTA-VoLTE-Info", "avchange"},
        {"P-Preferred-Service", "urn:urn-7:3gpp-service.ims.icsi.mmtel"},
        {"P-SKT-CC-Info", "v_cc"},
        {"Alert-Info", "<urn:alert:service:call-waiting>"},
        {"Accept-Contact",
         "*;+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel\";video;require;"
         "explicit"}}},
      {"Korean carrier 6 resume: no Alert-Info", 6, 4, 1, 0, 90, true, 0, "<x:y>",
       {{"Alert-Info", ""}, {"P-SKT-CC-Info", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = CallProfile(c.mno);
    auto setup = MakeSetup(c.callType, c.reasonCause, c.alert);
    auto dialog = Dialog();
    // The timer values are read from the dialog, not from the setup, so they have to be set before
    // the request is built.
    dialog->mSessionExpires = c.interval;
    dialog->mMinSE = c.minSe;
    dialog->mRefresher = c.localRefresher;
    auto sdp = Offer();
    const std::string wire = ReInvite(p, c.kind, setup.get(), dialog.get(), sdp.get());
    for (const auto& [header, value] : c.expect) {
      // An empty value asks for the header to be missing altogether. Other values are compared
      // with the whole line, so an extra parameter fails the row.
      if (value.empty()) {
        EXPECT_FALSE(Has(wire, header)) << header << "\n" << wire;
      } else {
        EXPECT_EQ(Line(wire, header), value) << header;
      }
    }
    // Checked outside the table because Supported lists several tags, and the table can only
    // compare complete values.
    if (c.mno == 9 || c.mno == 17) {
      EXPECT_NE(Line(wire, "Supported").find("histinfo"), std::string::npos);
    }
  }
}

// A null setup must be accepted. Carrier 17 is used because it writes Accept in the table above
// when a setup is given, so its absence here comes from the missing setup. CSeq and Call-ID must
// still be written, as they do not depend on the setup.
TEST_F(CallModifyTest, ReInviteWithoutSetupSkipsEverySetupStep) {
  ImsUserProfile* p = CallProfile(17);
  auto dialog = Dialog();
  auto sdp = Offer();
  const std::string wire = ReInvite(p, 3, nullptr, dialog.get(), sdp.get());
  EXPECT_FALSE(Has(wire, "Reason"));
  EXPECT_FALSE(Has(wire, "Accept"));
  EXPECT_EQ(Line(wire, "CSeq"), "2 INVITE");
  EXPECT_EQ(Line(wire, "Call-ID"), "call-1@10.0.0.1");
}

TEST_F(CallModifyTest, CallPullReplacesTheDialogItTakesOver) {
  struct Case {
    const char* name;
    int mno;
    bool softphone;
    std::string from;
    std::string toDisplay;
  };
  const Case cases[] = {
      {"own identity", 7, false, "", "Desk"},
      {"soft phone with a given identity", 1, true, "sip:+15550009999@ims.example.net", ""},
      {"carrier 18 writes the To display name", 18, false, "", "Desk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UaFields fields;
    ImsUserProfile* p = CallProfile(c.mno, fields);
    // The flag is set on the finished profile, before MakeInvite, which has to read it when it
    // builds the message.
    p->mIsSoftphoneEnabled = c.softphone;
    CallPullingData pull;
    pull.mTargetUri = "sip:pull@ims.example.net";
    pull.mToUri = "sip:user@ims.example.net";
    pull.mFromUri = c.from;
    pull.mCallId = "dialog-7@10.0.0.8";
    pull.mFromTag = "ft";
    pull.mToTag = "tt";
    pull.mToDisplayName = c.toDisplay;
    auto sdp = Offer();
    resip::SipMessage out;
    // A call pull starts a new dialog, so both dialog and setup are null and the addresses come
    // from the pull data.
    ASSERT_EQ(p->mCallMsgCreator->MakeInvite(SESSION_MODIFY_CALL_PULL, &out, nullptr, nullptr,
                                             sdp.get(), &pull),
              0);
    const std::string wire = Keep(out);
    EXPECT_EQ(wire.rfind("INVITE sip:pull@ims.example.net SIP/2.0\r\n", 0), 0u) << wire;
    // The two tags have different values so that swapping them would show.
    EXPECT_EQ(Line(wire, "Replaces"), "dialog-7@10.0.0.8;to-tag=tt;from-tag=ft");
    EXPECT_NE(Line(wire, "Supported").find("replaces"), std::string::npos);
    EXPECT_EQ(Line(wire, "P-Preferred-Service"), "urn:urn-7:3gpp-service.ims.icsi.mmtel");
    EXPECT_EQ(Line(wire, "Accept-Contact"),
              "*;+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel\"");
    EXPECT_EQ(Has(wire, "X-ATT-Client"), c.softphone);
    if (c.softphone) {
      EXPECT_EQ(Line(wire, "X-ATT-Client"), "VoLTE; DS");
    }
    // The first row passes the same display name with carrier 7 and expects it to be left out, so
    // the carrier decides and not the presence of a name.
    const std::string to = Line(wire, "To");
    EXPECT_EQ(to.find("Desk") != std::string::npos, c.mno == 18) << to;
    // Without a given identity the profile's own one is used. The same choice must appear in both
    // From and P-Preferred-Identity.
    const std::string expectedFrom = c.from.empty() ? p->mImpu : c.from;
    EXPECT_NE(Line(wire, "From").find(expectedFrom), std::string::npos);
    EXPECT_NE(Line(wire, "P-Preferred-Identity").find(expectedFrom), std::string::npos)
        << Line(wire, "P-Preferred-Identity");
    EXPECT_FALSE(Has(wire, "Geolocation"));
  }
}

// The uri and copyControl of each entry of a recipient list, parsed back.
std::vector<std::pair<std::string, std::string>> ListEntries(const std::string& xml) {
  std::vector<std::pair<std::string, std::string>> entries;
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, 0);
  // Text that does not parse gives an empty result, which cannot equal the non-empty lists
  // expected by the rows that have a list.
  if (!doc) return entries;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "resource-lists");
  EXPECT_STREQ(reinterpret_cast<const char*>(root->ns->href),
               "urn:ietf:params:xml:ns:resource-lists");
  for (xmlNodePtr list = root->children; list; list = list->next) {
    // Whitespace between tags is parsed as text nodes, so anything that is not an element is
    // skipped on both levels.
    if (list->type != XML_ELEMENT_NODE) continue;
    for (xmlNodePtr e = list->children; e; e = e->next) {
      if (e->type != XML_ELEMENT_NODE) continue;
      xmlChar* uri = xmlGetProp(e, reinterpret_cast<const xmlChar*>("uri"));
      // The attribute is looked up by namespace, so the prefix chosen by the writer does not
      // matter. Both lookups return allocated strings, or null when the attribute is missing.
      xmlChar* cc = xmlGetNsProp(e, reinterpret_cast<const xmlChar*>("copyControl"),
                                 reinterpret_cast<const xmlChar*>(
                                     "urn:ietf:params:xml:ns:copycontrol"));
      // A missing attribute becomes an empty string, so the entry still counts and shows up in the
      // comparison. The text is copied here, before the originals are freed.
      entries.emplace_back(uri ? reinterpret_cast<const char*>(uri) : "",
                           cc ? reinterpret_cast<const char*>(cc) : "");
      xmlFree(uri);
      xmlFree(cc);
    }
  }
  xmlFreeDoc(doc);
  return entries;
}

TEST_F(CallModifyTest, ConferenceInviteBodyAndListPerConferenceTypeAndCarrier) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    int mno;
    int confType;
    int callType;
    bool list;
    bool requireList;
    Entries entries;
  };
  const std::vector<std::string> participants = {"sip:+1555000111@ims.example.net:5070;user=phone",
                                                 "tel:+1555000222"};
  // The first participant loses its scheme, the port 5070 and the user parameter; the second loses
  // only "tel:". Order is kept.
  const Entries reduced = {{"+1555000111@ims.example.net", "to"}, {"+1555000222", "to"}};
  // The list depends on conference type and carrier together: carrier 7 sends it for the list type
  // but not for the merge type, and carrier 4 not even for the list type. Only the carrier 3 list
  // row expects the Require tag.
  const std::vector<Case> cases = {
      {"carrier 3 list: Require and the list", 3, CONF_TYPE_ADHOC_LIST, 1, true, true, reduced},
      {"carrier 7 list", 7, CONF_TYPE_ADHOC_LIST, 1, true, false, reduced},
      {"carrier 4 list: SDP only", 4, CONF_TYPE_ADHOC_LIST, 1, false, false, {}},
      {"carrier 34 merge keeps participant texts", 34, CONF_TYPE_ADHOC_MERGE, 1, true, false,
       {{participants[0], "to"}, {participants[1], "to"}}},
      {"carrier 7 merge: SDP only", 7, CONF_TYPE_ADHOC_MERGE, 1, false, false, {}},
      {"predefined: SDP only", 3, CONF_TYPE_PREDEF, 1, false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // MakeConfInvite is given no SDP, so the offer has to come from the profile's own creator.
    ImsUserProfile* p = OfferProfile(c.mno);
    ConfCallSetupData conf(209, 1, "sip:conf-factory@ims.example.net", c.callType, c.confType,
                           "", "", "", "", "", "", {}, participants, {});
    resip::SipMessage out;
    ASSERT_EQ(p->mCallMsgCreator->MakeConfInvite(&out, &conf), 0);
    const std::string wire = Keep(out);
    EXPECT_EQ(wire.rfind("INVITE sip:conf-factory@ims.example.net SIP/2.0\r\n", 0), 0u);
    EXPECT_NE(Line(wire, "To").find("conf-factory"), std::string::npos);
    EXPECT_EQ(Line(wire, "Require").find("recipient-list-invite") != std::string::npos,
              c.requireList);
    // The cast gives null when the body is not multipart, which is how the rows with SDP alone are
    // told apart. The message keeps ownership of the body.
    auto* multipart = dynamic_cast<resip::MultipartMixedContents*>(out.getContents());
    if (!c.list) {
      EXPECT_EQ(multipart, nullptr);
      EXPECT_NE(dynamic_cast<resip::SdpContents*>(out.getContents()), nullptr);
      continue;
    }
    // These two stop the test on failure, because the lines after them dereference the pointer and
    // step through both parts.
    ASSERT_NE(multipart, nullptr);
    ASSERT_EQ(multipart->parts().size(), 2u);
    auto part = multipart->parts().begin();
    EXPECT_EQ(Text((*part)->header(resip::h_ContentType).subType()), "sdp");
    ++part;
    EXPECT_EQ(Text((*part)->header(resip::h_ContentType).subType()), "resource-lists+xml");
    EXPECT_EQ(Text((*part)->header(resip::h_ContentDisposition).value()), "recipient-list");
    const resip::Data xml = (*part)->getBodyData();
    EXPECT_EQ(ListEntries(std::string(xml.data(), xml.size())), c.entries);
    if (c.mno == 34) {
      EXPECT_EQ(Line(wire, "P-Preferred-Service"), "urn:urn-7:3gpp-service.ims.icsi.mmtel");
      EXPECT_NE(Line(wire, "Supported").find("histinfo"), std::string::npos);
      EXPECT_NE(Line(wire, "Supported").find("gruu"), std::string::npos);
    }
  }
}

TEST_F(CallModifyTest, VideoConferenceOfCarrier4AndEmptyListsRefused) {
  ImsUserProfile* p = OfferProfile(4);
  // No participants are given here either, but a predefined conference sends no list, so the call
  // succeeds.
  ConfCallSetupData video(209, 1, "sip:conf@ims.example.net", 2, CONF_TYPE_PREDEF, "", "", "",
                          "", "", "", {}, {}, {});
  resip::SipMessage out;
  ASSERT_EQ(p->mCallMsgCreator->MakeConfInvite(&out, &video), 0);
  const std::string wire = Keep(out);
  EXPECT_EQ(Line(wire, "P-SKT-CC-Info"), "v_cc");
  EXPECT_NE(Line(wire, "Supported").find("replaces"), std::string::npos);
  EXPECT_NE(Line(wire, "Supported").find("histinfo"), std::string::npos);
  EXPECT_NE(Line(wire, "Accept-Contact").find(";video"), std::string::npos);

  ImsUserProfile* q = OfferProfile(7);
  ConfCallSetupData empty(209, 1, "sip:conf@ims.example.net", 1, CONF_TYPE_ADHOC_LIST, "", "",
                          "", "", "", "", {}, {}, {});
  // A fresh message is needed, since the one above already has a CSeq. Its absence afterwards
  // shows that the empty list was refused before that header was written.
  resip::SipMessage untouched;
  EXPECT_EQ(q->mCallMsgCreator->MakeConfInvite(&untouched, &empty), -1);
  EXPECT_FALSE(untouched.exists(resip::h_CSeq));
}

}  // namespace
