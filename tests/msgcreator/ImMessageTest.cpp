// Requests outside any dialog: delivery notifications, revocations and standalone messages in
// pager and large-message mode, to one recipient or several.
#include <functional>

#include "resip/stack/CpimContents.h"
#include "runtime/RequestId.h"
#include "runtime/records/MessagingRecords.h"
#include "tests/msgcreator/ImFixture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace imtest;

// Checks the requests that start without a dialog: MESSAGEs for delivery notifications,
// revocations and small standalone messages, and the INVITEs that announce large ones.
// Notifications and revocations fill one request record, build it and compare start line, headers
// and body. The standalone tests share a fixture that fills a text request and a file request with
// matching data and picks the builder by kind, so one table can run over the four kinds. Changes
// for a single case have to follow the common filling, which would overwrite them.
const std::string kRemote = "sip:peer@ims.example.net";
const std::string kFactory = "sip:conf-factory@ims.example.net";
// A whole Accept-Contact value. One expected text below cuts off its first two characters with
// substr(2) to put other parameters in between, so the value has to go on starting with "*;".
const std::string kPagerAc =
    "*;+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.msg\"";
// Kept without "*;" because carrier 9 may put barCycle and a public account reference between the
// star and this parameter.
const std::string kLargeIcsi =
    "+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.largemsg\"";
const std::string kFthttpAc =
    "*;+g.3gpp.iari-ref=\"urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.fthttp\";require;explicit";
const std::string kRevokeAc = "*;+g.gsma.rcs.msgrevoke;require;explicit";
// Carrier 2 adds this to the sender's URI inside the angle brackets of the CPIM From line. The
// escapes are needed there: a bare > would close the bracket early.
const std::string kDecoration =
    "?Accept-Contact=+sip.instance%3D%22%3Curn:gsma:imei:1%3E%22%3Brequire%3Bexplicit";

// The text up to the first line end, or the whole text if there is none, since substr then runs to
// the end.
std::string StartLine(const std::string& wire) { return wire.substr(0, wire.find("\r\n")); }

// A CPIM envelope's lines up to the blank line that ends its MIME header block.
std::string CpimHeaders(const std::string& cpim) {
  // An envelope has two header blocks, each ended by a blank line. The second search starts four
  // characters on, past the blank line already found, and the result keeps the final one. If the
  // second is missing, npos + 4 wraps round to 3 and three characters come back, so a comparison
  // with the full envelope fails.
  const size_t first = cpim.find("\r\n\r\n");
  const size_t second = cpim.find("\r\n\r\n", first + 4);
  return cpim.substr(0, second + 4);
}

// One row of the notification table. setup also gets the profile, because GRUU support and the RCS
// profile version affect the request as well as the notification's own fields.
struct NotiCase {
  const char* name;
  int mno;
  std::string tech;
  std::function<void(RequestSendImNotiStatus&, ImsUserProfile&)> setup;
  std::string target;
  Expected headers;
};

// The service type selects the service: 1 is chat, 2 file transfer, 0 the standalone pager
// service. An unknown type such as 5 is still sent, without P-Preferred-Service and with an
// icsi-ref tag that has no value.
TEST_F(ImTest, NotificationByServiceRouteAndCarrier) {
  const NotiCase cases[] = {
      {"chat notification under CPM", 0, "CPM",
       [](RequestSendImNotiStatus& n, ImsUserProfile& p) {
         n.mServiceType = 1;
         // GRUU support decides the Supported header: "path" without it, "path, gruu" with it, as
         // the next row shows.
         p.mSupportGruu = false;
       },
       kRemote,
       {{"P-Preferred-Service", IMMsgCreator::CPM_CHAT_ICSI},
        {"Accept-Contact",
         "*;+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.session\""},
        {"Conversation-ID", "conv-1"},
        {"Contribution-ID", "contrib-1"},
        {"Request-Disposition", "no-fork"},
        {"Supported", "path"},
        {"Contact", ""},
        {"P-Associated-From", ""}}},
      {"file-transfer notification with GRUU", 0, "CPM",
       [](RequestSendImNotiStatus& n, ImsUserProfile& p) {
         n.mServiceType = 2;
         p.mSupportGruu = true;
       },
       kRemote,
       {{"P-Preferred-Service", IMMsgCreator::CPM_FT_ICSI},
        {"Accept-Contact",
         "*;+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.filetransfer\""},
        {"Supported", "path, gruu"}}},
      {"standalone notification follows the first record route", 0, "CPM",
       [](RequestSendImNotiStatus& n, ImsUserProfile& p) {
         n.mServiceType = 0;
         p.mRcsProfileVersion = "UP_2.0";
         n.mRecRoutes = {{"", "<sip:rr1@relay.example.net:5070;transport=tcp;lr>"},
                         {"Second ", "<sip:rr2@relay.example.net>"}};
       },
       "sip:rr1@relay.example.net:5070",
       {{"P-Preferred-Service", IMMsgCreator::SLM_PAGER_ICSI}, {"Accept-Contact", kPagerAc}}},
      {"record route under UP_1.0 is not followed", 0, "CPM",
       [](RequestSendImNotiStatus& n, ImsUserProfile& p) {
         // The profile version alone turns route following off: a route is present, but the
         // request goes to the peer.
         p.mRcsProfileVersion = "UP_1.0";
         n.mRecRoutes = {{"", "<sip:rr1@relay.example.net>"}};
       },
       kRemote, {}},
      {"unknown service type", 0, "CPM",
       [](RequestSendImNotiStatus& n, ImsUserProfile&) { n.mServiceType = 5; },
       kRemote,
       {{"P-Preferred-Service", ""}, {"Accept-Contact", "*;+g.3gpp.icsi-ref"}}},
      {"associated identity on any carrier", 7, "CPM",
       [](RequestSendImNotiStatus& n, ImsUserProfile&) {
         n.mServiceType = 1;
         // Carrier 7 ignores an associated identity in a chat INVITE but must write it in a
         // notification.
         n.mAssociatedId = "sip:line2@ims.example.net";
       },
       kRemote, {{"P-Associated-From", "<sip:line2@ims.example.net>"}}},
      {"SIMPLE on a Korean carrier", 5, "SIMPLE",
       [](RequestSendImNotiStatus& n, ImsUserProfile&) { n.mServiceType = 1; },
       kRemote,
       {{"Accept-Contact", "*;+g.oma.sip-im;require;explicit"},
        {"P-Preferred-Service", ""},
        {"Conversation-ID", ""},
        {"Request-Disposition", "no-fork"}}},
  };
  for (const NotiCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = ImProfile(c.mno, c.tech);
    RequestSendImNotiStatus noti(RequestId::REQUEST_IM_SEND_NOTI_STATUS, 1);
    noti.mRemoteUri = kRemote;
    noti.mConversationId = "conv-1";
    noti.mContributionId = "contrib-1";
    // Runs after the defaults and after the profile exists, so a row can override either.
    c.setup(noti, *p);
    // A complete small envelope. The builder must send it as it is, which the comparison with
    // BodyOf below confirms.
    resip::CpimContents body(resip::Data("From: <sip:anonymous@anonymous.invalid>\r\n\r\n"
                                         "Content-type: message/imdn+xml\r\n\r\n<imdn/>"));
    const std::string wire = Made([&](resip::SipMessage* out) {
      return p->mIMMsgCreator->MakeMessage(out, &noti, &body);
    });
    ASSERT_FALSE(wire.empty());
    EXPECT_EQ(StartLine(wire), "MESSAGE " + c.target + " SIP/2.0");
    EXPECT_EQ(Line(wire, "To"), "<" + c.target + ">");
    EXPECT_EQ(Line(wire, "Content-Type"), "message/cpim");
    EXPECT_EQ(BodyOf(wire), body.getBodyData().c_str());
    ExpectHeaders(wire, c.headers);
  }
}

TEST_F(ImTest, NotificationWithAnUnreadableRecordRouteIsRefused) {
  ImsUserProfile* p = ImProfile();
  // Needed for the route to matter at all, since under UP_1.0 it would not be followed.
  p->mRcsProfileVersion = "UP_2.0";
  RequestSendImNotiStatus noti(RequestId::REQUEST_IM_SEND_NOTI_STATUS, 1);
  noti.mRemoteUri = kRemote;
  // The IPv6 bracket is not closed, so the URI cannot be parsed. The request must be refused, not
  // sent to mRemoteUri instead, although that address is usable.
  noti.mRecRoutes = {{"", "<sip:[::1>"}};
  resip::CpimContents body(resip::Data("x"));
  resip::SipMessage out;
  int result = 0;
  // The parser's exception must not get out of the builder; the caller learns of the failure from
  // -1 and an untouched message.
  EXPECT_NO_THROW(result = p->mIMMsgCreator->MakeMessage(&out, &noti, &body));
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(out.isRequest());
}

// A revocation is a MESSAGE with an XML document that names the message to take back. The test
// compares the headers for CPM and SIMPLE, then parses the document and checks its elements.
TEST_F(ImTest, RevokeNamesTheMessageInItsDocument) {
  struct Case {
    const char* name;
    std::string tech;
    std::string associated;
    Expected headers;
  } cases[] = {
      {"CPM chat message", "CPM", "",
       {{"P-Preferred-Service", IMMsgCreator::CPM_CHAT_ICSI},
        {"Accept-Contact",
         "*;+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.session\", " +
             kRevokeAc},
        {"Conversation-ID", "conv-1"},
        {"Contribution-ID", "contrib-1"},
        {"P-Associated-From", ""}}},
      {"SIMPLE, with an associated identity", "SIMPLE", "sip:line2@ims.example.net",
       {{"P-Preferred-Service", ""},
        {"Accept-Contact", "*;+g.oma.sip-im, " + kRevokeAc},
        {"Conversation-ID", ""},
        {"Contribution-ID", "contrib-1"},
        {"P-Associated-From", "<sip:line2@ims.example.net>"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Carrier 4 gets no ";require;explicit" after "+g.oma.sip-im" here, although its chat INVITE
    // has it; only the revoke value carries these two.
    ImsUserProfile* p = ImProfile(4, c.tech);
    RequestSendMsgRevokeRequest revoke(RequestId::REQUEST_SEND_MSG_REVOKE_REQUEST, 1);
    revoke.mRemoteUri = kRemote;
    // The id holds characters that XML reserves. It is read back through the parser below, so it
    // matches only if it was escaped when written.
    revoke.mMessageId = "msg-<1>&2";
    revoke.mServiceType = 1;
    revoke.mConversationId = "conv-1";
    revoke.mContributionId = "contrib-1";
    revoke.mAssociatedId = c.associated;
    const std::string wire =
        Made([&](resip::SipMessage* out) { return p->mIMMsgCreator->MakeMessage(out, &revoke); });
    ASSERT_FALSE(wire.empty());
    EXPECT_EQ(StartLine(wire), "MESSAGE " + kRemote + " SIP/2.0");
    // Notifications carry both of these headers. A revocation must have neither.
    EXPECT_FALSE(Has(wire, "Request-Disposition"));
    EXPECT_FALSE(Has(wire, "Supported"));
    EXPECT_EQ(Line(wire, "Content-Type"), "application/vnd.gsma.rcsrevoke+xml");
    ExpectHeaders(wire, c.headers);

    Xml xml(BodyOf(wire));
    xmlNodePtr root = xml.Root();
    ASSERT_NE(root, nullptr) << wire;
    EXPECT_EQ(Name(root), "imRevoke");
    EXPECT_EQ(NsOf(root), "urn:gsma:params:xml:ns:rcs:rcs:rcsrevoke");
    const std::vector<xmlNodePtr> children = Elements(root);
    // Exactly three children in a fixed order are expected, and the count is settled before they
    // are indexed.
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(Name(children[0]), "Message-ID");
    EXPECT_EQ(Text(children[0]), "msg-<1>&2");
    EXPECT_EQ(Name(children[1]), "From");
    // From stays the user's own identity in both rows, even when an associated identity is set;
    // that one appears in the P-Associated-From header only.
    EXPECT_EQ(Text(children[1]), "sip:user@ims.example.net");
    EXPECT_EQ(Name(children[2]), "To");
    EXPECT_EQ(Text(children[2]), kRemote);
  }
}

// ---- standalone messages ----

enum class Kind { PagerText, PagerFile, LargeText, LargeFile };

// Names a kind for the trace of a failed check. LargeFile is handled by default, so a new kind
// would be reported as "large file" until it gets its own case.
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::PagerText:
      return "pager text";
    case Kind::PagerFile:
      return "pager file";
    case Kind::LargeText:
      return "large text";
    default:
      return "large file";
  }
}

// Fixture for the standalone messages. It provides a real file on disk, fills both request records
// alike and calls the builder that fits a kind, so a test can change the kind without other
// changes.
class StandaloneTest : public ImTest {
 protected:
  void SetUp() override {
    // The base set-up has to be called explicitly, because overriding SetUp replaces it.
    ImTest::SetUp();
    // Nine bytes, the size that Fill announces. If this text changes, mFileSize and the expected
    // lengths have to follow.
    mFile = mDir.Write("photo.jpg", "JPEGBYTES");
  }

  // Fills both records, whichever kind is built later. Tests change single fields after this call,
  // since it would overwrite earlier changes.
  void Fill(RequestSendImSlmMessage& text, RequestSlmSendFile& file,
            const std::vector<ImParticipant>& recipients) {
    // Both requests get the same ids, so the header checks need no distinction between text and
    // file.
    for (FtSessionParam* param : {&text.mParam, &file.mParam}) {
      param->mContributionId = "contrib-1";
      param->mConversationId = "conv-1";
      param->mInReplyToContributionId = "reply-1";
    }
    // Seven bytes in UTF-8 for five letters; the expected lengths and the announced size of 7 come
    // from this.
    text.mMessage.mBody = "Grüße";
    text.mMessage.mContentType = "text/plain";
    text.mMessage.mMessageId = "msg-1";
    text.mMessage.mDateTime = "2024-05-01T10:00:00Z";
    text.mRecipients = recipients;
    file.mPayload.mStr1 = "photo.jpg";
    file.mPayload.mStr2 = mFile;
    file.mPayload.mStr3 = "image/jpeg";
    file.mFileSize = 9;
    // Differs from the text's msg-1, so an envelope shows which of the two requests it was built
    // from.
    file.mMessageId = "msg-2";
    file.mRecipients = recipients;
  }

  // The kind selects both the method and the overload: MakeMessage for pager mode and MakeInvite
  // for large messages, with the text or the file record. LargeFile is the default branch, so a
  // new kind without its own case would be built as one.
  int Make(Kind kind, ImsUserProfile* p, RequestSendImSlmMessage& text, RequestSlmSendFile& file,
           resip::SipMessage* out) {
    switch (kind) {
      case Kind::PagerText:
        return p->mIMMsgCreator->MakeMessage(out, &text);
      case Kind::PagerFile:
        return p->mIMMsgCreator->MakeMessage(out, &file);
      case Kind::LargeText:
        return p->mIMMsgCreator->MakeInvite(out, &text);
      default:
        return p->mIMMsgCreator->MakeInvite(out, &file);
    }
  }

  zeltest::TempDir mDir;
  std::string mFile;
};

// The tables that loop over kinds take them from here, so a kind missing from this list is not
// covered by them.
const Kind kKinds[] = {Kind::PagerText, Kind::PagerFile, Kind::LargeText, Kind::LargeFile};

// Runs five recipient set-ups against four kinds, 20 requests in all. One recipient is addressed
// directly; two or more go to the factory, or to the one-to-many URI if carrier 9 has one, and
// bring a recipient list in the body.
TEST_F(StandaloneTest, TargetServiceAndGroupBodyPerRecipientCount) {
  struct Case {
    const char* name;
    int mno;
    std::string oneToMany;
    std::vector<ImParticipant> recipients;
    std::string target;
  } cases[] = {
      {"one recipient", 0, "", {{"sip:a@ims.example.net", 1}}, "sip:a@ims.example.net"},
      {"two recipients", 0, "", {{"sip:a@ims.example.net", 1}, {"sip:b@ims.example.net", 2}}, kFactory},
      {"carrier 9 with a one-to-many URI", 9, "sip:one-to-many@ims.example.net",
       {{"sip:a@ims.example.net", 1}, {"sip:b@ims.example.net", 3}}, "sip:one-to-many@ims.example.net"},
      {"carrier 9 without one", 9, "", {{"sip:a@ims.example.net", 1}, {"sip:b@ims.example.net", 1}},
       kFactory},
      {"another carrier ignores the one-to-many URI", 0, "sip:one-to-many@ims.example.net",
       {{"sip:a@ims.example.net", 1}, {"sip:b@ims.example.net", 1}}, kFactory},
  };
  for (const Case& c : cases) {
    for (Kind kind : kKinds) {
      SCOPED_TRACE(std::string(c.name) + ", " + KindName(kind));
      ImsUserProfile* p = ImProfile(c.mno);
      // Set for each row, the empty string included, so a URI from an earlier row cannot decide a
      // later one.
      mConfig.mRcsConfig.mRcsText3 = c.oneToMany;
      RequestSendImSlmMessage text(RequestId::REQUEST_SLM_SEND_MSG, 1);
      RequestSlmSendFile file(RequestId::REQUEST_SLM_SEND_FILE, 1);
      Fill(text, file, c.recipients);
      const std::string wire =
          Made([&](resip::SipMessage* out) { return Make(kind, p, text, file, out); });
      ASSERT_FALSE(wire.empty());
      const bool pager = kind == Kind::PagerText || kind == Kind::PagerFile;
      // Two recipients are enough to switch to the group services, whichever target the carrier
      // then uses.
      const bool group = c.recipients.size() >= 2;
      EXPECT_EQ(StartLine(wire), std::string(pager ? "MESSAGE " : "INVITE ") + c.target + " SIP/2.0");
      EXPECT_EQ(Line(wire, "To"), "<" + c.target + ">");
      const std::string& service =
          pager ? (group ? IMMsgCreator::SLM_PAGER_GROUP_ICSI : IMMsgCreator::SLM_PAGER_ICSI)
                : (group ? IMMsgCreator::SLM_LMM_GROUP_ICSI : IMMsgCreator::SLM_LMM_ICSI);
      EXPECT_EQ(Line(wire, "P-Preferred-Service"), service);
      EXPECT_EQ(Line(wire, "Contribution-ID"), "contrib-1");
      EXPECT_EQ(Line(wire, "Conversation-ID"), "conv-1");
      EXPECT_EQ(Line(wire, "InReplyTo-Contribution-ID"), "reply-1");
      // The option name depends on the method that carries the list: recipient-list-message in a
      // MESSAGE, recipient-list-invite in an INVITE. Without a list there is no Require.
      EXPECT_EQ(Line(wire, "Require"),
                group ? (pager ? "recipient-list-message" : "recipient-list-invite") : "");
      // A pager message opens no session, so it has no Contact and no session timer, while a large
      // one offers SDP and needs both.
      if (pager) {
        EXPECT_FALSE(Has(wire, "Contact"));
        EXPECT_FALSE(Has(wire, "Min-SE"));
        // Compares the start of the value only, since a multipart type goes on with its boundary
        // parameter.
        EXPECT_EQ(Line(wire, "Content-Type").find(group ? "multipart/mixed" : "message/cpim"), 0u);
      } else {
        EXPECT_NE(Line(wire, "Contact").find("cpm.msg,urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.largemsg"),
                  std::string::npos);
        EXPECT_EQ(Line(wire, "Min-SE"), "90");
        EXPECT_EQ(Line(wire, "Accept"), "application/sdp");
        EXPECT_FALSE(Line(wire, "Session-Expires").empty());
      }
      const std::vector<Part> parts = Parts(wire);
      // Carrier 9's large text also carries the CPIM headers of its message.
      const bool cpimHeaders = kind == Kind::LargeText && c.mno == 9;
      // A lone recipient leaves a single body with nothing to take apart. The exception would be
      // carrier 9's large text, which is multipart even then.
      if (!group && !cpimHeaders) {
        EXPECT_TRUE(parts.empty());
        continue;
      }
      std::vector<std::string> types;
      for (const Part& part : parts) types.push_back(PartLine(part.headers, "Content-Type"));
      // The expected order is the main body, then carrier 9's CPIM headers, then the recipient
      // list. A large text to two recipients on carrier 9 therefore has three parts.
      std::vector<std::string> expectedTypes = {pager ? "message/cpim" : "application/sdp"};
      if (cpimHeaders) expectedTypes.push_back("message/cpim");
      if (group) expectedTypes.push_back("application/resource-lists+xml");
      EXPECT_EQ(types, expectedTypes);
      if (!group) continue;
      EXPECT_EQ(PartLine(parts.back().headers, "Content-Disposition"), "recipient-list");
      std::vector<std::pair<std::string, std::string>> expected;
      for (const ImParticipant& r : c.recipients) {
        // The same mapping as in the test of the list builder: 2 is cc, 3 is bcc, anything else is
        // to. Copy recipients are listed like the others.
        expected.emplace_back(r.mUri, r.mType == 2 ? "cc" : r.mType == 3 ? "bcc" : "to");
      }
      EXPECT_EQ(RecipientList(parts.back().body), expected);
    }
  }
}

// Compares the complete header, so the order of parameters counts. The bar cycle and public
// account flags change the value on carrier 9 only, and not for a pager file. There a card or
// sticker reference takes the place of the pager service, and the FT-over-HTTP value is not added,
// as it is on carrier 0.
TEST_F(StandaloneTest, AcceptContactPerCarrierFlagsAndContentType) {
  struct Case {
    const char* name;
    Kind kind;
    int mno;
    std::string type;
    bool barCycle;
    bool publicAccount;
    std::string expected;
  } cases[] = {
      {"plain text", Kind::PagerText, 0, "text/plain", false, false, kPagerAc},
      {"FT-over-HTTP in any case, with parameters", Kind::PagerText, 0,
       "Application/VND.GSMA.rcs-ft-http+xml;charset=UTF-8", false, false,
       kPagerAc + ", " + kFthttpAc},
      {"FT-over-HTTP on carrier 9", Kind::PagerText, 9, "application/vnd.gsma.rcs-ft-http+xml",
       false, false, kPagerAc},
      {"carrier 9 card for a public account", Kind::PagerText, 9, "application/card+xml", false,
       true, "*;+g.3gpp.iari-ref=\"" + IMMsgCreator::CARD_MSG_IARI + "\""},
      {"carrier 9 sticker with bar cycle", Kind::PagerText, 9, "application/vemoticon+xml", true,
       false, "*;barCycle;+g.3gpp.iari-ref=\"" + IMMsgCreator::VEMOTICON_IARI + "\""},
      {"carrier 9 bar cycle and public account", Kind::PagerText, 9, "text/plain", true, true,
       "*;barCycle;+g.3gpp.iari-ref=\"" + IMMsgCreator::PUBLIC_ACCOUNT_MSG_ISCI + "\";" +
           kPagerAc.substr(2)},
      {"pager file has the pager service alone", Kind::PagerFile, 9, "", true, true, kPagerAc},
      {"large text on carrier 9", Kind::LargeText, 9, "text/plain", true, true,
       "*;barCycle;+g.3gpp.iari-ref=\"" + IMMsgCreator::PUBLIC_ACCOUNT_MSG_ISCI + "\";" +
           kLargeIcsi},
      {"large text elsewhere", Kind::LargeText, 0, "application/vnd.gsma.rcs-ft-http+xml", true,
       true, "*;" + kLargeIcsi},
      {"large file with bar cycle on carrier 9", Kind::LargeFile, 9, "", true, false,
       "*;barCycle;" + kLargeIcsi},
      {"large file elsewhere", Kind::LargeFile, 0, "", true, false, "*;" + kLargeIcsi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = ImProfile(c.mno);
    RequestSendImSlmMessage text(RequestId::REQUEST_SLM_SEND_MSG, 1);
    RequestSlmSendFile file(RequestId::REQUEST_SLM_SEND_FILE, 1);
    Fill(text, file, {{"sip:a@ims.example.net", 1}});
    // Follows Fill, which has just set text/plain. The file keeps its own type, so the empty type
    // in the file rows has no effect on what they build.
    text.mMessage.mContentType = c.type;
    text.mBarCycle = c.barCycle;
    // The flags sit in different places: the text has bar cycle on the request and the public
    // account on the message, the file has both in its payload. Setting all of them lets a row
    // work for either kind.
    text.mMessage.mIsPublicMsg = c.publicAccount;
    file.mPayload.mBarCycle = c.barCycle;
    file.mPayload.mPublicAccount = c.publicAccount;
    const std::string wire =
        Made([&](resip::SipMessage* out) { return Make(c.kind, p, text, file, out); });
    EXPECT_EQ(Line(wire, "Accept-Contact"), c.expected);
  }
}

// A complete spam report becomes a text part ahead of the message, which turns even a request to
// one recipient into a multipart one.
TEST_F(StandaloneTest, PagerTextCarriesItsCpimEnvelopeAndTheSpamReportFirst) {
  struct Case {
    const char* name;
    // Reported sender, reported recipient and time, in that order. All three are needed: the
    // second row lacks the recipient, and the message goes out without a report instead of being
    // refused.
    ReportData report;
    bool group;
    std::vector<std::string> parts;  // content types; empty: the CPIM body alone
  } cases[] = {
      {"no report, one recipient", {"", "", ""}, false, {}},
      {"incomplete report", {"sip:spammer@x.net", "", "2024-05-01T10:00:00Z"}, false, {}},
      {"report, one recipient", {"sip:spammer@x.net", "sip:user@ims.example.net", "2024-05-01"},
       false, {"text/plain;charset=UTF-8", "message/cpim"}},
      {"report, two recipients", {"sip:spammer@x.net", "sip:user@ims.example.net", "2024-05-01"},
       true, {"text/plain;charset=UTF-8", "message/cpim", "application/resource-lists+xml"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = ImProfile();
    RequestSendImSlmMessage text(RequestId::REQUEST_SLM_SEND_MSG, 1);
    RequestSlmSendFile file(RequestId::REQUEST_SLM_SEND_FILE, 1);
    Fill(text, file,
         c.group ? std::vector<ImParticipant>{{"sip:a@ims.example.net", 1}, {"sip:b@ims.example.net", 1}}
                 : std::vector<ImParticipant>{{"sip:a@ims.example.net", 1}});
    text.mSpamReport = c.report;
    const std::string wire = Made([&](resip::SipMessage* out) { return p->mIMMsgCreator->MakeMessage(out, &text); });
    const std::vector<Part> parts = Parts(wire);
    std::vector<std::string> types;
    for (const Part& part : parts) types.push_back(PartLine(part.headers, "Content-Type"));
    EXPECT_EQ(types, c.parts);
    // With a single body the envelope is the whole body; with a report it is the second part, so
    // the same comparison below serves both forms.
    std::string cpim = BodyOf(wire);
    if (!parts.empty()) {
      // No blank follows the colons, and the last line ends with a line break too. For the reports
      // used here the lines take 29, 34 and 21 bytes, which makes Content-Length 84.
      const std::string spam = "Spam-From:" + c.report.mStr1 + "\r\nSpam-To:" + c.report.mStr2 +
                               "\r\nDateTime:" + c.report.mStr3 + "\r\n";
      EXPECT_EQ(parts[0].body, spam);
      EXPECT_EQ(PartLine(parts[0].headers, "Content-Length"), std::to_string(spam.size()));
      cpim = parts[1].body;
    }
    // The envelope names the target of the request, so for two recipients its To is the factory
    // and not one of them.
    const std::string to = c.group ? kFactory : "sip:a@ims.example.net";
    // Unlike the first message of a chat, a standalone message shows the user's identity in its
    // envelope and marks the text as inline.
    EXPECT_EQ(cpim,
              "From: <sip:user@ims.example.net>\r\n"
              "To: <" + to + ">\r\n"
              "DateTime: 2024-05-01T10:00:00Z\r\n"
              "NS: imdn <urn:ietf:params:imdn>\r\n"
              "imdn.Message-ID: msg-1\r\n"
              "\r\n"
              "Content-type: text/plain\r\n"
              "Content-Disposition: inline\r\n"
              "Content-Length: 7\r\n"
              "\r\n"
              "Grüße");
  }
}

// Carrier 1 replaces a SIP identity by its telephone number in From, P-Preferred-Identity and the
// envelope; unlike in its chat INVITE, the SIP form is not listed beside it. Carrier 2 decorates
// the envelope's sender and repeats a given sender in P-Associated-From. Carrier 7 uses the given
// sender in the envelope only, without decoration.
TEST_F(StandaloneTest, IdentityRulesOfCarriers1And2) {
  struct Case {
    const char* name;
    Kind kind;
    int mno;
    std::string impu;
    std::string sender;
    std::string cpimFrom;  // "" where no CPIM envelope is checked
    Expected headers;
  } cases[] = {
      {"carrier 1 telephone identity", Kind::PagerText, 1, "sip:+15551234@ims.example.net", "",
       "From: <tel:+15551234>\r\n",
       {{"P-Preferred-Identity", "<tel:+15551234>"}, {"Supported", ""}}},
      {"carrier 1 large file adds the timer", Kind::LargeFile, 1, "sip:+15551234@ims.example.net",
       "", "", {{"Supported", "timer"}}},
      {"carrier 1 keeps a telephone identity", Kind::PagerText, 1, "tel:+15551234", "",
       "From: <tel:+15551234>\r\n", {{"P-Preferred-Identity", "<tel:+15551234>"}}},
      {"carrier 2 sender", Kind::PagerText, 2, "sip:user@ims.example.net",
       "sip:sender@ims.example.net", "From: <sip:sender@ims.example.net" + kDecoration + ">\r\n",
       {{"P-Associated-From", "<sip:sender@ims.example.net>"}}},
      {"carrier 2 without sender", Kind::PagerFile, 2, "sip:user@ims.example.net", "",
       "From: <sip:user@ims.example.net" + kDecoration + ">\r\n", {{"P-Associated-From", ""}}},
      {"carrier 7 sender", Kind::PagerText, 7, "sip:user@ims.example.net",
       "sip:sender@ims.example.net", "From: <sip:sender@ims.example.net>\r\n",
       {{"P-Associated-From", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UaFields fields;
    // The identity has to be in the fields before the profile is made from them.
    fields.impu = c.impu;
    ImsUserProfile* p = Profile(fields, c.mno);
    p->mImTech = "CPM";
    RequestSendImSlmMessage text(RequestId::REQUEST_SLM_SEND_MSG, 1);
    RequestSlmSendFile file(RequestId::REQUEST_SLM_SEND_FILE, 1);
    Fill(text, file, {{"sip:a@ims.example.net", 1}});
    // The sender goes into both records, because a row may build either one.
    text.mParam.mAssociatedId = c.sender;
    file.mParam.mAssociatedId = c.sender;
    const std::string wire =
        Made([&](resip::SipMessage* out) { return Make(c.kind, p, text, file, out); });
    ASSERT_FALSE(wire.empty());
    // Checked only where a SIP identity had to be turned into a number. The tag behind it is not
    // known in advance, so the comparison ends at ";tag=".
    if (c.mno == 1 && c.impu.rfind("sip", 0) == 0) {
      EXPECT_EQ(Line(wire, "From").rfind("<tel:+15551234>;tag=", 0), 0u) << Line(wire, "From");
    }
    if (!c.cpimFrom.empty()) {
      // A match at position 0 makes the sender the first line of the envelope.
      EXPECT_EQ(BodyOf(wire).rfind(c.cpimFrom, 0), 0u) << BodyOf(wire);
    }
    ExpectHeaders(wire, c.headers);
  }
}

TEST_F(StandaloneTest, PagerFileCarriesTheFileAndRefusesOneItCannotRead) {
  ImsUserProfile* p = ImProfile();
  RequestSendImSlmMessage text(RequestId::REQUEST_SLM_SEND_MSG, 1);
  RequestSlmSendFile file(RequestId::REQUEST_SLM_SEND_FILE, 1);
  Fill(text, file, {{"sip:a@ims.example.net", 1}});
  const std::string wire =
      Made([&](resip::SipMessage* out) { return p->mIMMsgCreator->MakeMessage(out, &file); });
  // The file's bytes follow the headers unchanged, marked as an attachment. No DateTime line is
  // expected, as Fill gives a date to the text only.
  EXPECT_EQ(BodyOf(wire),
            "From: <sip:user@ims.example.net>\r\n"
            "To: <sip:a@ims.example.net>\r\n"
            "NS: imdn <urn:ietf:params:imdn>\r\n"
            "imdn.Message-ID: msg-2\r\n"
            "\r\n"
            "Content-type: image/jpeg\r\n"
            "Content-Disposition: attachment\r\n"
            "Content-Length: 9\r\n"
            "\r\n"
            "JPEGBYTES");

  // One thing is wrong in each row: the path, with the right size of 9; a size one byte above the
  // file's nine; or a size of 2 to the 50th bytes, which must end in a refusal and not in an
  // attempt to hold that much.
  struct Case {
    const char* name;
    std::string path;
    int64_t size;
  } refused[] = {
      {"missing file", mDir.path() + "/none.jpg", 9},
      {"file shorter than announced", mFile, 10},
      {"absurd size", mFile, int64_t{1} << 50},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    // The record from the successful request is used again, so each refusal comes from the two
    // fields set here. Both are set for each row, which keeps one from affecting the next.
    file.mPayload.mStr2 = c.path;
    file.mFileSize = c.size;
    resip::SipMessage out;
    EXPECT_EQ(p->mIMMsgCreator->MakeMessage(&out, &file), -1);
    // The file has to be read before the message becomes a request, or a failed read would leave
    // one without its content.
    EXPECT_FALSE(out.isRequest());
  }
}

// The offer of a large message states how much will follow over MSRP. For a text this is its
// length in UTF-8 bytes, 7 for Grüße, and for a file the size given in the request.
TEST_F(StandaloneTest, LargeMessageOfferAnnouncesTheSizeInBytes) {
  struct Case {
    const char* name;
    Kind kind;
    int mno;
    std::string messageId;
    std::vector<std::string> parts;
    std::string size;
  } cases[] = {
      {"text: UTF-8 bytes of the text", Kind::LargeText, 0, "msg-1", {}, "7"},
      {"text of carrier 9 with a message id: CPIM headers beside the offer", Kind::LargeText, 9,
       "msg-1", {"application/sdp", "message/cpim"}, "7"},
      {"text of carrier 9 without message id", Kind::LargeText, 9, "", {}, "7"},
      {"file: its size", Kind::LargeFile, 9, "msg-2", {}, "9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = ImProfile(c.mno);
    RequestSendImSlmMessage text(RequestId::REQUEST_SLM_SEND_MSG, 1);
    RequestSlmSendFile file(RequestId::REQUEST_SLM_SEND_FILE, 1);
    Fill(text, file, {{"sip:a@ims.example.net", 1}});
    // Replaces the id from Fill. An empty one makes carrier 9 leave out the CPIM part, so its
    // offer is the whole body again.
    text.mMessage.mMessageId = c.messageId;
    const std::string wire =
        Made([&](resip::SipMessage* out) { return Make(c.kind, p, text, file, out); });
    const std::vector<Part> parts = Parts(wire);
    std::vector<std::string> types;
    for (const Part& part : parts) types.push_back(PartLine(part.headers, "Content-Type"));
    EXPECT_EQ(types, c.parts);
    const std::string sdp = parts.empty() ? BodyOf(wire) : parts[0].body;
    // The line break belongs to the search text: without it, a size of 7 would also be found in
    // 70.
    EXPECT_NE(sdp.find("a=file-selector:size:" + c.size + "\r\n"), std::string::npos) << sdp;
    EXPECT_NE(sdp.find("a=sendonly\r\n"), std::string::npos) << sdp;
    // True for the carrier 9 text with a message id only; the other rows have a single body.
    if (parts.size() == 2) {
      // Headers only: the text itself goes over MSRP.
      EXPECT_EQ(parts[1].body, CpimHeaders(parts[1].body));
      EXPECT_EQ(parts[1].body.rfind("From: <sip:user@ims.example.net>\r\n", 0), 0u);
      // The length still announces the seven bytes of the text, although they are not in this
      // part.
      EXPECT_NE(parts[1].body.find("Content-Length: 7\r\n\r\n"), std::string::npos);
    }
  }
}

// Runs four bad set-ups against the four kinds. Refusal means -1, no exception and a message that
// is not a request. Having a factory does not help when there are no recipients, and several
// recipients cannot be served without one.
TEST_F(StandaloneTest, RequestsWithoutUsableRecipientsOrReportAreRefused) {
  struct Case {
    const char* name;
    std::vector<ImParticipant> recipients;
    std::string factory;
    ReportData report;
  } cases[] = {
      {"no recipient", {}, "sip:conf-factory@ims.example.net", {"", "", ""}},
      {"several recipients, no conference factory",
       {{"sip:a@ims.example.net", 1}, {"sip:b@ims.example.net", 1}}, "", {"", "", ""}},
      {"recipient URI that does not parse", {{"sip:a@[::1", 1}}, "sip:conf-factory@ims.example.net",
       {"", "", ""}},
      {"spam report with a line break", {{"sip:a@ims.example.net", 1}},
       "sip:conf-factory@ims.example.net", {"sip:x@y\r\nSpam-To:forged", "sip:u@v", "now"}},
  };
  for (const Case& c : cases) {
    for (Kind kind : kKinds) {
      SCOPED_TRACE(std::string(c.name) + ", " + KindName(kind));
      ImsUserProfile* p = ImProfile();
      // The conference factory's URI; the empty one in the second row leaves a group message
      // without a target.
      mConfig.mRcsConfig.mRcsText1 = c.factory;
      RequestSendImSlmMessage text(RequestId::REQUEST_SLM_SEND_MSG, 1);
      RequestSlmSendFile file(RequestId::REQUEST_SLM_SEND_FILE, 1);
      Fill(text, file, c.recipients);
      text.mSpamReport = c.report;
      // A spam report belongs to the text request, so a bad one cannot stop a file. For the last
      // row this gives -1 for the two text kinds and 0 for the two file kinds; the other rows have
      // no report and are refused for each kind.
      const bool refusedHere = !(c.report.mStr1.size() && (kind == Kind::PagerFile || kind == Kind::LargeFile));
      resip::SipMessage out;
      int result = 0;
      // An exception would leave result at 0, which the accepted kinds expect, so the check for
      // exceptions is needed besides the comparison.
      EXPECT_NO_THROW(result = Make(kind, p, text, file, &out));
      EXPECT_EQ(result, refusedHere ? -1 : 0);
      EXPECT_EQ(out.isRequest(), !refusedHere);
      // Only a message that was really built is passed on; a refused one has no request line.
      if (!refusedHere) Keep(out);
    }
  }
}

}  // namespace
