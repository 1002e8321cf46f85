// The PUBLISH of presence and of a call's dialog state with refresh and removal, and the
// capability OPTIONS with its 200 OK: carrier removals, entity tags, the PIDF parsed back,
// Accept-Contact from feature ids and the SDP of the share media. Every message is linted.
#include <libxml/parser.h>

#include <memory>
#include <string>
#include <vector>

#include "msgcreator/OptionsMsgCreator.h"
#include "msgcreator/PublishMsgCreator.h"
#include "presence/PublishDialog.h"
#include "runtime/records/PresenceRecords.h"
#include "runtime/records/Presentity.h"
#include "tests/msgcreator/CallFixture.h"

namespace {

using namespace calltest;

// A presentity with one open service tuple and no persons, devices or notes. The entity is the one
// thing that varies, and the tests expect it again in the request URI and in the PIDF root.
std::unique_ptr<Presentity> OpenPresentity(const std::string& entity) {
  std::vector<PersonTuple*> persons;
  std::vector<ServiceTuple*> services;
  std::vector<DeviceTuple*> devices;
  std::vector<Element*> notes;
  std::vector<Element*> none1, none2, none3, none4;
  ServiceTuple::Status open("open");
  services.push_back(new ServiceTuple("org.openmobilealliance:IM-session", "t1", "1.0", "",
                                      open, none1, none2, none3, none4, ""));
  return std::make_unique<Presentity>(entity, persons, services, devices, notes, "");
}

class PublishOptionsTest : public CallTest {
 protected:
  PublishMsgCreator& Publisher(ImsUserProfile* p) { return *p->mPublishMsgCreator; }
  OptionsMsgCreator& Options(ImsUserProfile* p) { return *p->mOptionsMsgCreator; }
};

// Runs publish, refresh and removal in that order on one dialog for each carrier. The refresh and
// the removal get nothing but the dialog, so they depend on what the publish and the test left in
// it.
TEST_F(PublishOptionsTest, PresencePublishRefreshAndRemovalPerCarrier) {
  struct Case {
    const char* name;
    int mno;
    std::string rcsVersion;
    std::string entity;
    // Whether ";user=phone" is added to the request URI. Carrier 7 adds it to a sip entity but not
    // to a tel one, and carrier 5 does not add it to a sip entity either.
    bool userPhone;
    // Whether the publish and its refresh carry Expires; the removal carries it in every case.
    bool expires;
    bool stripped;  // Allow, Supported, User-Agent and P-Preferred-Identity removed
  };
  // The last row differs from the first in the profile version alone: Expires goes but the other
  // headers stay. Carrier 1 loses both, so the two removals are independent of each other.
  const std::vector<Case> cases = {
      {"SIP target", 7, "", "sip:+15550001@ims.example.net", true, true, false},
      {"tel target", 7, "", "tel:+15550001", false, true, false},
      {"Korean carrier", 5, "", "sip:+15550001@ims.example.net", false, true, false},
      {"carrier 1", 1, "", "sip:+15550001@ims.example.net", true, false, true},
      {"UP 1.0", 7, "UP_1.0", "sip:+15550001@ims.example.net", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UaFields fields;
    fields.featureIds = {9};
    ImsUserProfile* p = CallProfile(c.mno, fields);
    p->mRcsProfileVersion = c.rcsVersion;
    PublishDialog dialog;
    dialog.mExpires = 3600;
    dialog.SetLocalCSeq(5);
    auto presentity = OpenPresentity(c.entity);
    PresencePublishData data(presentity.get(), 3600, "etag-1");
    resip::SipMessage out;
    ASSERT_EQ(Publisher(p).MakePublish(&out, &dialog, PUBLISH_TYPE_PRESENCE, &data, nullptr), 0);
    EXPECT_EQ(dialog.mTargetUri, c.entity);
    std::string wire = Keep(out);
    const std::string uri = c.entity + (c.userPhone ? ";user=phone" : "");
    EXPECT_EQ(wire.rfind("PUBLISH " + uri + " SIP/2.0\r\n", 0), 0u) << wire;
    EXPECT_EQ(Line(wire, "Event"), "presence");
    EXPECT_EQ(Line(wire, "CSeq"), "5 PUBLISH");
    // The dialog has not been given a tag at this point, so etag-1 comes from the presence data.
    EXPECT_EQ(Line(wire, "SIP-If-Match"), "etag-1");
    EXPECT_EQ(Line(wire, "Content-Type"), "application/pidf+xml");
    EXPECT_EQ(Has(wire, "Expires"), c.expires);
    for (const char* h : {"Allow", "User-Agent", "P-Preferred-Identity"}) {
      EXPECT_EQ(Has(wire, h), !c.stripped) << h;
    }
    // Expected to be absent for every carrier, unlike the three headers above, so it does not
    // depend on the row.
    EXPECT_FALSE(Has(wire, "Supported"));
    if (c.mno == 1) {
      EXPECT_EQ(Line(wire, "Contact").find("+g.3gpp"), std::string::npos);
    }
    const std::string body = Body(wire);
    // Parsing shows that the body is well-formed XML. Its entity must equal the presentity's own,
    // without the parameter added for the request URI.
    xmlDocPtr doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr, 0);
    ASSERT_NE(doc, nullptr) << body;
    xmlChar* entity = xmlGetProp(xmlDocGetRootElement(doc), reinterpret_cast<const xmlChar*>("entity"));
    EXPECT_STREQ(reinterpret_cast<const char*>(entity), c.entity.c_str());
    // xmlGetProp returns a copy that belongs to the caller, so it is freed apart from the
    // document.
    xmlFree(entity);
    xmlFreeDoc(doc);

    // Stands for the tag a server returns in its 2xx. Both requests below must carry this one and
    // no longer etag-1.
    dialog.mSipETag = "etag-2";
    ASSERT_EQ(Publisher(p).MakeRepublish(&out, &dialog), 0);
    wire = Keep(out);
    EXPECT_EQ(Line(wire, "SIP-If-Match"), "etag-2");
    // The same message object is used again, so this also shows that the PIDF of the publish is
    // not left in it.
    EXPECT_EQ(out.getContents(), nullptr);
    EXPECT_EQ(Has(wire, "Expires"), c.expires);
    EXPECT_EQ(Has(wire, "User-Agent"), !c.stripped);

    ASSERT_EQ(Publisher(p).MakeUnpublish(&out, &dialog), 0);
    wire = Keep(out);
    EXPECT_EQ(Line(wire, "SIP-If-Match"), "etag-2");
    // A removal is told apart by its zero expiry, so it is sent even for the carriers whose
    // publish leaves Expires out.
    EXPECT_EQ(Line(wire, "Expires"), "0");
    EXPECT_EQ(out.getContents(), nullptr);
  }
}

TEST_F(PublishOptionsTest, DialogStatePublishAndRefusals) {
  ImsUserProfile* p = CallProfile(5);
  PublishDialog dialog;
  dialog.SetLocalCSeq(2);
  // Set before both rounds, so the test can tell a tag that is left out on purpose from one that
  // was never there.
  dialog.mSipETag = "etag-9";
  const std::string info =
      "<?xml version=\"1.0\"?><dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" "
      "version=\"0\" state=\"full\" entity=\"sip:u@x.net\"/>";
  // 3600 publishes the state and 0 withdraws it. Both go through MakePublish, with the expiry
  // taken from the call data.
  for (int expires : {3600, 0}) {
    SCOPED_TRACE(expires);
    CallPublishData call("sip:+15550001@ims.example.net", "Me", info, expires);
    resip::SipMessage out;
    ASSERT_EQ(Publisher(p).MakePublish(&out, &dialog, PUBLISH_TYPE_DIALOG, nullptr, &call), 0);
    const std::string wire = Keep(out);
    EXPECT_EQ(wire.rfind("PUBLISH sip:+15550001@ims.example.net;user=phone SIP/2.0\r\n", 0), 0u);
    EXPECT_EQ(Line(wire, "Event"), "dialog");
    EXPECT_EQ(Line(wire, "Content-Type"), "application/dialog-info+xml");
    EXPECT_EQ(Line(wire, "Expires"), std::to_string(expires));
    // With 3600 the tag is left out although the dialog holds one; with 0 it must name the
    // publication to remove, here etag-9.
    EXPECT_EQ(Line(wire, "SIP-If-Match"), expires == 0 ? "etag-9" : "");
    EXPECT_NE(Line(wire, "From").find("\"Me\""), std::string::npos);
    EXPECT_EQ(Body(wire), info);
  }
  resip::SipMessage out;
  // Presence data without a presentity is refused with -1.
  PresencePublishData none(nullptr, 0, "");
  EXPECT_EQ(Publisher(p).MakePublish(&out, &dialog, PUBLISH_TYPE_PRESENCE, &none, nullptr), -1);
  // A type that is neither presence nor dialog returns 0 yet builds nothing, as the missing CSeq
  // shows. A result of 0 therefore does not by itself prove that there is a message to send.
  EXPECT_EQ(Publisher(p).MakePublish(&out, &dialog, static_cast<PublishType>(7), nullptr, nullptr),
            0);
  EXPECT_FALSE(out.exists(resip::h_CSeq));
}

TEST_F(PublishOptionsTest, OptionsAcceptContactFromFeatureIds) {
  // The colons of the URNs are written as %3A inside the feature tag values, so the expected texts
  // must be escaped the same way.
  const std::string mmtel = "urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel";
  const std::string cpm = "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.session";
  const std::string is = "urn%3Aurn-7%3A3gpp-application.ims.iari.gsma-is";
  const std::string im = "urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.im";
  struct Case {
    const char* name;
    int mno;
    std::vector<unsigned> ids;
    // Feature ids of the profile, which count when the caller's list is empty, as in the last row.
    std::vector<unsigned> profileIds;
    std::string acceptContact;
  };
  // Read together, the rows show what each id adds: 5 gives audio, 9 the MMTel ICSI, 11 the CPM
  // ICSI, 17 the image share IARI, and 19 both +g.oma.sip-im and the chat IARI. Plain parameters
  // come first, then one quoted ICSI list, then one quoted IARI list. The order asked for does not
  // decide the order inside a list: {19, 17} still puts image share first.
  const std::vector<Case> cases = {
      {"audio, MMTel and chat", 7, {5, 9, 19}, {},
       "*;audio;+g.oma.sip-im;+g.3gpp.icsi-ref=\"" + mmtel + "\";+g.3gpp.iari-ref=\"" + im + "\""},
      {"ICSI values only", 7, {9, 11}, {},
       "*;+g.3gpp.icsi-ref=\"" + mmtel + "," + cpm + "\""},
      {"image share goes first among IARIs", 7, {19, 17}, {},
       "*;+g.oma.sip-im;+g.3gpp.iari-ref=\"" + is + "," + im + "\""},
      {"empty list: the profile's", 7, {}, {5, 9},
       "*;audio;+g.3gpp.icsi-ref=\"" + mmtel + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UaFields fields;
    fields.featureIds = c.profileIds;
    ImsUserProfile* p = CallProfile(c.mno, fields);
    resip::SipMessage out;
    ASSERT_EQ(Options(p).MakeOptions(&out, "sip:+15550001@ims.example.net", c.ids), 0);
    const std::string wire = Keep(out);
    EXPECT_EQ(wire.rfind("OPTIONS sip:+15550001@ims.example.net SIP/2.0\r\n", 0), 0u) << wire;
    EXPECT_EQ(Line(wire, "Accept"), "application/sdp");
    EXPECT_EQ(Line(wire, "Accept-Contact"), c.acceptContact);
    // Searching for an empty text always succeeds, so this checks something only in the row
    // without ids, where the Contact must carry the profile's MMTel tag.
    EXPECT_NE(Line(wire, "Contact").find(c.ids.empty() ? mmtel : ""), std::string::npos);
  }
  // Id 33 is a plain parameter for carrier 9 only.
  for (int mno : {9, 7}) {
    ImsUserProfile* p = CallProfile(mno);
    resip::SipMessage out;
    ASSERT_EQ(Options(p).MakeOptions(&out, "sip:x@ims.example.net", {33}), 0);
    const std::string ac = Line(Keep(out), "Accept-Contact");
    // Both sides are booleans, so one line covers both carriers: no iari-ref for 9, and an
    // iari-ref for 7.
    EXPECT_EQ(ac.find("iari-ref") == std::string::npos, mno == 9) << ac;
  }
}

TEST_F(PublishOptionsTest, OptionsAnswerFeaturesAndShareMedia) {
  struct Case {
    const char* name;
    int mno;
    std::vector<unsigned> profileIds;
    std::vector<int> asked;
    int version;  // -2: the unversioned form
    bool sdp;
    bool accept;
  };
  // The unversioned form answers with what is both asked for and in the profile: the first row
  // asks for 3, which the profile lacks, so there is no SDP. The versioned form does not look at
  // the profile: it is empty in the third row, yet 3 still brings the video media.
  const std::vector<Case> cases = {
      {"voice only: no body", 7, {5, 9}, {5, 9, 3}, -2, false, true},
      {"video and image share", 7, {3, 17, 9}, {3, 17}, -2, true, true},
      {"versioned: exactly the given ids", 7, {}, {40, 3}, 5, true, false},
      {"carriers 63 and 64 take identity", 63, {9}, {9}, -2, false, true},
  };
  auto options = Received(
      "OPTIONS sip:user@10.0.0.5:5070 SIP/2.0\n"
      "Via: SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKopt1\n"
      "Max-Forwards: 69\nFrom: <sip:peer@ims.example.net>;tag=pt\n"
      "To: <sip:user@ims.example.net>\nCall-ID: opt-1@10.0.0.1\nCSeq: 11 OPTIONS\n"
      "Contact: <sip:peer@10.0.0.9:5060>\nContent-Length: 0\n\n");
  ASSERT_TRUE(options);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UaFields fields;
    fields.featureIds = c.profileIds;
    ImsUserProfile* p = CallProfile(c.mno, fields);
    resip::SipMessage out;
    // -2 is a marker of this table alone. It picks the overload without a version and is not
    // passed to the creator.
    ASSERT_EQ(c.version == -2 ? Options(p).Make200Ok(&out, options.get(), c.asked)
                              : Options(p).Make200Ok(&out, options.get(), c.asked, c.version),
              0);
    const std::string wire = Keep(out);
    EXPECT_EQ(wire.rfind("SIP/2.0 200 OK\r\n", 0), 0u);
    EXPECT_EQ(Line(wire, "Accept") == "application/sdp", c.accept || c.mno == 63);
    EXPECT_EQ(Line(wire, "Accept-Encoding") == "identity", c.mno == 63);
    const std::string contact = Line(wire, "Contact");
    if (c.version == -2) {
      // Asked for video share, but the profile lacks it.
      EXPECT_EQ(contact.find("+g.3gpp.cs-voice") != std::string::npos,
                c.profileIds.front() == 3) << contact;
    } else {
      // The version given, 5, ends up as the suffix of this tag.
      EXPECT_NE(contact.find("lastseenactive.5"), std::string::npos) << contact;
    }
    const std::string body = Body(wire);
    EXPECT_EQ(!body.empty(), c.sdp) << body;
    if (!c.sdp) continue;
    EXPECT_NE(body.find("o=QUELMAR-IMS-UE "), std::string::npos) << body;
    EXPECT_NE(body.find("s=DX VOIP"), std::string::npos);
    EXPECT_NE(body.find("c=IN IP4 10.0.0.5"), std::string::npos);
    const size_t video = body.find("m=video");
    const size_t image = body.find("m=message");
    EXPECT_NE(video, std::string::npos) << body;
    // Three profile ids mark the row with both shares. Its image media must follow the video; the
    // versioned row offers video and is not checked for an image line.
    if (c.profileIds.size() == 3) {
      EXPECT_NE(image, std::string::npos) << body;
      EXPECT_LT(video, image);
    }
  }
}

}  // namespace
