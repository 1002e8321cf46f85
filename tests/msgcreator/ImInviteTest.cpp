// The INVITEs that start a chat or a file transfer, per chat kind, messaging technology and
// carrier; the recipient list they carry; the User-Agent more-info text.
#include <functional>
#include <map>

#include "resip/stack/GenericContents.h"
#include "resip/stack/PlainContents.h"
#include "runtime/RequestId.h"
#include "runtime/records/MessagingRecords.h"
#include "sdp/FTSdpCreator.h"
#include "tests/msgcreator/ImFixture.h"

namespace {

using namespace imtest;

// Builds INVITEs from hand-made session records through the message creator and checks the encoded
// SIP text, for chats and for file transfers. The table tests share one path: a setup function
// changes the records, the fixture supplies a profile for the carrier and technology, MakeInvite
// fills a resip message, and its text is compared by start line, headers and body. Records and
// profile have to be complete before the builder is called. One test calls the recipient-list
// builder directly, and the last one sets a text on the shared IM manager, which it has to clear
// again.
const std::string kPeer = "sip:peer@ims.example.net";
const std::string kFactory = "sip:conf-factory@ims.example.net";
// The constants that start with "*;" are whole Accept-Contact values, so two of them are joined
// with a comma and a blank, as in kChatAc + ", " + kFthttpAc.
const std::string kChatAc =
    "*;+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.session\"";
const std::string kFtAc =
    "*;+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.filetransfer\"";
const std::string kGeopushAc =
    "*;+g.3gpp.iari-ref=\"urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.geopush\";require;explicit";
const std::string kFthttpAc =
    "*;+g.3gpp.iari-ref=\"urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.fthttp\";require;explicit";
// There is no leading "*;" because carrier 9 adds this reference as one more parameter of the chat
// value. The test therefore appends it to kChatAc after a semicolon, not as a second value after a
// comma.
const std::string kCmcc =
    "+g.3gpp.iari-ref=\"urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.mnc000.mcc460.gpmanage;vs=1\"";

// The content types of the body: one for a single body, the parts' for multipart/mixed.
std::vector<std::string> BodyTypes(const std::string& wire) {
  const std::vector<Part> parts = Parts(wire);
  // No parts means the body is not multipart, so the message's own Content-Type is the single
  // entry: a lone SDP offer gives {"application/sdp"}. For a multipart body the order of the parts
  // is kept, and comparing the result checks that order too.
  if (parts.empty()) return {Line(wire, "Content-Type")};
  std::vector<std::string> types;
  for (const Part& part : parts) types.push_back(PartLine(part.headers, "Content-Type"));
  return types;
}

// One row of the chat table: the carrier, technology and features that go into the profile, the
// change made to the records, and what the INVITE must then show. The loop fills in contribution,
// conversation and reply ids before setup runs, so a row that expects no Conversation-ID proves
// that the builder left out an id it had.
struct ChatCase {
  const char* name;
  int mno;
  std::string tech;
  // These numbers show up as feature tags in Contact, not in Accept-Contact: the row with {24, 30}
  // still expects plain kChatAc there, while its Contact must hold the fthttp and geopush
  // references.
  std::vector<unsigned> features;
  // Runs before the profile is made, so that a change to UaFields, such as another impu, still
  // reaches it.
  std::function<void(ImSessionParam&, ImMessage&, UaFields&)> setup;
  // A header paired with an empty string is one the INVITE must not carry. Headers that a row
  // doesn't name are not checked by that row.
  Expected headers;
  // Fragments of the Contact header, not whole values, so a row can name just the tags it is
  // about.
  std::vector<std::string> contactHas;
  std::vector<std::string> contactLacks;
  std::vector<std::string> body;
};

// Rows without a carrier rule use carrier 0, and the numbered carriers show where a rule departs
// from it. Under SIMPLE the Accept-Contact value becomes "*;+g.oma.sip-im"; the Korean carrier 4
// adds ";require;explicit" to it.
TEST_F(ImTest, ChatInviteByChatKindTechnologyAndCarrier) {
  const std::string icsiSession = "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.session";
  const ChatCase cases[] = {
      {"one-to-one CPM without first message", 0, "CPM", {},
       [](ImSessionParam& p, ImMessage&, UaFields&) { p.mRecipients = {"sip:peer@ims.example.net"}; },
       {{"To", "<" + kPeer + ">"},
        {"P-Preferred-Service", IMMsgCreator::CPM_CHAT_ICSI},
        {"Accept-Contact", kChatAc},
        {"Conversation-ID", "conv-1"},
        {"Contribution-ID", "contrib-1"},
        {"InReplyTo-Contribution-ID", "reply-1"},
        {"Require", ""},
        {"Subject", ""},
        {"Session-Replaces", ""},
        {"P-Associated-From", ""}},
       {icsiSession},
       {"+g.3gpp.iari-ref"},
       {"application/sdp"}},
      {"one-to-one CPM with FT-over-HTTP and geopush features", 0, "CPM", {24, 30},
       [](ImSessionParam& p, ImMessage&, UaFields&) { p.mRecipients = {"sip:peer@ims.example.net"}; },
       {{"Accept-Contact", kChatAc}},
       {icsiSession, "iari.rcs.fthttp", "iari.rcs.geopush"},
       {"iari.rcse.ft"},
       {"application/sdp"}},
      {"one-to-one CPM with a first message", 0, "CPM", {},
       [](ImSessionParam& p, ImMessage& m, UaFields&) {
         p.mRecipients = {"sip:peer@ims.example.net"};
         // The text is what adds the message/cpim part. The loop gives each message the type
         // text/plain, yet the first row, which has no text, expects the SDP offer alone.
         m.mBody = "hello";
       },
       {{"Require", ""}},
       {icsiSession},
       {},
       {"application/sdp", "message/cpim"}},
      {"new CPM group with a first message", 0, "CPM", {21, 22, 23},
       [](ImSessionParam& p, ImMessage& m, UaFields&) {
         // Type 1 with mGroupFlag left alone is a new group: the INVITE goes to the conference
         // factory, and the participants travel in a resource list between the offer and the first
         // message. Require names recipient-list-invite because the factory has to understand that
         // list to set up the group.
         p.mSessionType = 1;
         p.mRecipients = {"sip:a@ims.example.net", "sip:b@ims.example.net"};
         p.mSessionReplaces = "old-session";
         m.mBody = "hello all";
       },
       {{"To", "<" + kFactory + ">"},
        {"P-Preferred-Service", IMMsgCreator::CPM_CHAT_GROUP_ICSI},
        {"Require", "recipient-list-invite"},
        {"Session-Replaces", "old-session"}},
       {icsiSession, "iari.rcse.ft", "iari.rcs.ftthumb", "iari.rcs.ftstandfw"},
       {},
       {"application/sdp", "application/resource-lists+xml", "message/cpim"}},
      {"new CPM group whose session carries FT-over-HTTP", 0, "CPM", {},
       [](ImSessionParam& p, ImMessage&, UaFields&) {
         p.mSessionType = 1;
         p.mRecipients = {"sip:a@ims.example.net", "sip:b@ims.example.net"};
         // Mixed case and a charset parameter are used on purpose: the content type must still be
         // recognised as FT-over-HTTP, which adds kFthttpAc as a second Accept-Contact value.
         p.mStr3 = "Application/VND.gsma.rcs-ft-http+xml;charset=UTF-8";
       },
       {{"Accept-Contact", kChatAc + ", " + kFthttpAc}},
       {},
       {},
       {"application/sdp", "application/resource-lists+xml"}},
      {"rejoined group", 0, "CPM", {},
       [](ImSessionParam& p, ImMessage&, UaFields&) {
         p.mSessionType = 1;
         // With this flag the first recipient is the URI of the running session and becomes the
         // target. The second recipient is then ignored: no resource list is written, and so no
         // Require either.
         p.mGroupFlag = true;
         p.mRecipients = {"sip:chat-ab@conf.example.net", "sip:b@ims.example.net"};
       },
       {{"To", "<sip:chat-ab@conf.example.net>"},
        {"P-Preferred-Service", IMMsgCreator::CPM_CHAT_GROUP_ICSI},
        {"Require", ""}},
       {},
       {},
       {"application/sdp"}},
      {"SIMPLE with a push-location first message", 0, "SIMPLE", {},
       [](ImSessionParam& p, ImMessage& m, UaFields&) {
         p.mRecipients = {"sip:peer@ims.example.net"};
         // The type of the first message, not a feature number, brings in the geopush value here.
         // The service header still names the CPM chat service although the technology is SIMPLE,
         // while Conversation-ID is dropped.
         m.mContentType = "application/vnd.gsma.rcspushlocation+xml";
         m.mBody = "<rcsenvelope/>";
       },
       {{"Accept-Contact", "*;+g.oma.sip-im, " + kGeopushAc},
        {"P-Preferred-Service", IMMsgCreator::CPM_CHAT_ICSI},
        {"Conversation-ID", ""}},
       {},
       {icsiSession},
       {"application/sdp", "message/cpim"}},
      {"SIMPLE on a Korean carrier", 4, "SIMPLE", {},
       [](ImSessionParam& p, ImMessage&, UaFields&) { p.mRecipients = {"sip:peer@ims.example.net"}; },
       {{"Accept-Contact", "*;+g.oma.sip-im;require;explicit"}},
       {},
       {},
       {"application/sdp"}},
      {"enriched call on carrier 54: no service header", 54, "CPM", {},
       [](ImSessionParam& p, ImMessage&, UaFields&) {
         p.mRecipients = {"sip:peer@ims.example.net"};
         p.mEnrichedCallFlag = true;
         // The builder wraps this value: "*;" goes in front and ";require;explicit" behind. The
         // same service replaces the chat session reference in Contact. On carrier 54 the
         // P-Preferred-Service header is left out, unlike in the next row on carrier 0.
         p.mAcceptContact = "+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.gsma.callcomposer\"";
         p.mList1 = {"application/vnd.gsma.encall+xml"};
       },
       {{"P-Preferred-Service", ""},
        {"Accept-Contact",
         "*;+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.gsma.callcomposer\";require;explicit"},
        {"Conversation-ID", ""},
        {"Session-Expires", "1800;refresher=uac"}},
       {"icsi.gsma.callcomposer"},
       {icsiSession},
       {"application/sdp"}},
      {"enriched call with shared map and sketch", 0, "CPM", {},
       [](ImSessionParam& p, ImMessage&, UaFields&) {
         p.mRecipients = {"sip:peer@ims.example.net"};
         p.mEnrichedCallFlag = true;
         // One combined tag stands for two services. P-Preferred-Service and Contact must name
         // sharedsketch and sharedmap separately, while Accept-Contact keeps the combined tag as
         // given.
         p.mAcceptContact = "+g.gsma.sharedmap.sharedsketch";
       },
       {{"P-Preferred-Service",
         "urn:urn-7:3gpp-service.ims.icsi.gsma.sharedsketch, "
         "urn:urn-7:3gpp-service.ims.icsi.gsma.sharedmap"},
        {"Accept-Contact", "*;+g.gsma.sharedmap.sharedsketch;require;explicit"}},
       {"icsi.gsma.sharedmap", "icsi.gsma.sharedsketch"},
       {"callcomposer"},
       {"application/sdp"}},
      {"carrier 1 shows the telephone number", 1, "CPM", {},
       [](ImSessionParam& p, ImMessage&, UaFields& f) {
         p.mRecipients = {"sip:peer@ims.example.net"};
         p.mAlias = "Alias";
         f.impu = "sip:+15551234@ims.example.net";
       },
       {{"P-Preferred-Identity", "\"Alias\"<sip:+15551234@ims.example.net>, <tel:+15551234>"}},
       {},
       {},
       {"application/sdp"}},
      {"carrier 1 with a telephone identity", 1, "CPM", {},
       [](ImSessionParam& p, ImMessage&, UaFields& f) {
         p.mRecipients = {"sip:peer@ims.example.net"};
         // An identity that is already a tel URI has no SIP form to list beside it, so one entry
         // is expected.
         f.impu = "tel:+15551234";
       },
       {{"P-Preferred-Identity", "<tel:+15551234>"}},
       {},
       {},
       {"application/sdp"}},
      {"carrier 2 with an associated identity", 2, "CPM", {},
       [](ImSessionParam& p, ImMessage&, UaFields&) {
         p.mRecipients = {"sip:peer@ims.example.net"};
         // Carrier 2 writes the associated identity as P-Associated-From. The next row gives
         // carrier 7 the same input and expects no such header.
         p.mAssociatedId = "sip:line2@ims.example.net";
       },
       {{"P-Associated-From", "<sip:line2@ims.example.net>"}},
       {},
       {},
       {"application/sdp"}},
      {"carrier 7 ignores the associated identity", 7, "CPM", {},
       [](ImSessionParam& p, ImMessage&, UaFields&) {
         p.mRecipients = {"sip:peer@ims.example.net"};
         p.mAssociatedId = "sip:line2@ims.example.net";
       },
       {{"P-Associated-From", ""}},
       {},
       {},
       {"application/sdp"}},
      {"carrier 9 group management reference", 9, "CPM", {},
       [](ImSessionParam& p, ImMessage&, UaFields&) { p.mRecipients = {"sip:peer@ims.example.net"}; },
       {{"Accept-Contact", kChatAc + ";" + kCmcc}},
       {},
       {},
       {"application/sdp"}},
      {"alias and subject", 0, "CPM", {},
       [](ImSessionParam& p, ImMessage&, UaFields&) {
         p.mRecipients = {"sip:peer@ims.example.net"};
         // The blank in the alias makes the quotes in the expected display name necessary.
         p.mAlias = "Me Myself";
         p.mSubject = "Lunch?";
       },
       {{"Subject", "Lunch?"},
        {"P-Preferred-Identity", "\"Me Myself\"<sip:user@ims.example.net>"}},
       {},
       {},
       {"application/sdp"}},
  };
  for (const ChatCase& c : cases) {
    SCOPED_TRACE(c.name);
    UaFields fields;
    // The test does not delete param: it hands the pointer to the session data below and later
    // reads the alias through data.mParam.
    auto* param = new ImSessionParam;
    param->mContributionId = "contrib-1";
    param->mConversationId = "conv-1";
    param->mInReplyToContributionId = "reply-1";
    auto message = std::make_unique<ImMessage>();
    message->mContentType = "text/plain";
    c.setup(*param, *message, fields);
    ImsUserProfile* p = Profile(fields, c.mno);
    p->mImTech = c.tech;
    p->mFeatureList = c.features;
    // front() needs at least one recipient, so a new row has to set mRecipients even if it is
    // about something else.
    const std::string recipient = param->mRecipients.front();
    // These facts are read from param before it is handed over. A rejoined group has type 1 too,
    // but its flag makes newGroup false, so its first recipient is the expected target and not the
    // factory.
    const bool newGroup = param->mSessionType != 0 && !param->mGroupFlag;
    const bool aliasSet = !param->mAlias.empty();
    ImStartSessionData data(RequestId::REQUEST_IM_START_SESSION, 1, param, std::move(message));
    const std::string wire =
        Made([&](resip::SipMessage* out) { return p->mIMMsgCreator->MakeInvite(out, &data); });
    // ASSERT leaves the whole test, so the rows after a failed one don't run; the checks below
    // would have no text to read.
    ASSERT_FALSE(wire.empty());

    const std::string target = newGroup ? kFactory : recipient;
    EXPECT_EQ(wire.substr(0, wire.find("\r\n")), "INVITE " + target + " SIP/2.0");
    EXPECT_EQ(Line(wire, "Min-SE"), "90");
    EXPECT_EQ(Line(wire, "Accept"), "application/sdp");
    EXPECT_EQ(Line(wire, "Supported"), "timer");
    EXPECT_FALSE(Line(wire, "Session-Expires").empty());
    const std::string from = Line(wire, "From");
    // This has to come before the alias check: the first carrier 1 row also has an alias, but its
    // From must show the bare tel URI without it. The comparison stops at ";tag=" because the tag
    // value is not known in advance. The row whose identity is already a tel URI matches neither
    // branch.
    if (c.mno == 1 && fields.impu.rfind("sip", 0) == 0) {
      EXPECT_EQ(from.rfind("<tel:+15551234>;tag=", 0), 0u) << from;
    } else if (aliasSet) {
      EXPECT_EQ(from.rfind("\"" + data.mParam->mAlias + "\"<" + fields.impu + ">;tag=", 0), 0u)
          << from;
    }
    ExpectHeaders(wire, c.headers);
    ExpectContact(wire, c.contactHas, c.contactLacks);
    EXPECT_EQ(BodyTypes(wire), c.body);
  }
}

// The new group's body: the SDP offer, every participant as "to", the first message in CPIM
// from and to the anonymous URI.
TEST_F(ImTest, NewGroupChatBodyCarriesTheRecipientsAndTheFirstMessage) {
  ImsUserProfile* p = ImProfile();
  auto* param = new ImSessionParam;
  param->mSessionType = 1;
  // The closed group shows up in the offer as the chatroom attribute that ends in
  // "groupchat.closed".
  param->mClosedGroupFlag = true;
  param->mRecipients = {"sip:a@ims.example.net", "tel:+4930123"};
  auto message = std::make_unique<ImMessage>();
  message->mContentType = "text/plain;charset=UTF-8";
  // Five letters but seven bytes in UTF-8, since ü and ß take two bytes each. The CPIM part must
  // therefore announce Content-Length 7; counting characters would give 5.
  message->mBody = "Grüße";
  message->mMessageId = "msg-7";
  message->mDateTime = "2024-05-01T10:00:00Z";
  ImStartSessionData data(RequestId::REQUEST_IM_START_SESSION, 1, param, std::move(message));
  const std::string wire =
      Made([&](resip::SipMessage* out) { return p->mIMMsgCreator->MakeInvite(out, &data); });
  const std::vector<Part> parts = Parts(wire);
  // Stops here on a wrong count, because parts[0] to parts[2] are indexed below.
  ASSERT_EQ(parts.size(), 3u) << wire;

  EXPECT_NE(parts[0].body.find("m=message "), std::string::npos);
  EXPECT_NE(parts[0].body.find("a=setup:active"), std::string::npos);
  EXPECT_NE(parts[0].body.find("a=chatroom:org.openmobilealliance.groupchat.closed"),
            std::string::npos);

  EXPECT_EQ(PartLine(parts[1].headers, "Content-Disposition"), "recipient-list");
  const auto entries = RecipientList(parts[1].body);
  // A tel URI goes into the list unchanged beside a SIP one, and the order of the participants is
  // kept.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"sip:a@ims.example.net", "to"}, {"tel:+4930123", "to"}};
  EXPECT_EQ(entries, expected);

  const std::string& cpim = parts[2].body;
  // The whole envelope is compared, so header order and both blank lines count: the first ends the
  // CPIM headers, the second the headers of the text. The sender's identity must not appear, and
  // unlike a standalone pager message there is no Content-Disposition line.
  EXPECT_EQ(cpim,
            "From: <sip:anonymous@anonymous.invalid>\r\n"
            "To: <sip:anonymous@anonymous.invalid>\r\n"
            "DateTime: 2024-05-01T10:00:00Z\r\n"
            "NS: imdn <urn:ietf:params:imdn>\r\n"
            "imdn.Message-ID: msg-7\r\n"
            "\r\n"
            "Content-type: text/plain;charset=UTF-8\r\n"
            "Content-Length: 7\r\n"
            "\r\n"
            "Grüße");
}

// Checks the builder of the resource list by itself, including entry types outside its range and
// characters that XML reserves.
TEST_F(ImTest, RecipientListCopyControlPerEntryType) {
  ImsUserProfile* p = ImProfile();
  // Types 1, 2 and 3 become to, cc and bcc; a type outside that range, here 7, falls back to to.
  // The last URI contains & < > and a quote, which have to be escaped for the document to stay
  // readable.
  const std::vector<ImParticipant> participants = {{"sip:to@ims.example.net", 1},
                                                   {"sip:cc@ims.example.net", 2},
                                                   {"sip:bcc@ims.example.net", 3},
                                                   {"sip:odd@ims.example.net", 7},
                                                   {"sip:a&b<c>\"@ims.example.net", 1}};
  std::unique_ptr<resip::GenericContents> body =
      p->mIMMsgCreator->CreateRecipientListContents(participants);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->header(resip::h_ContentType).type(), "application");
  EXPECT_EQ(body->header(resip::h_ContentType).subType(), "resource-lists+xml");
  EXPECT_EQ(body->header(resip::h_ContentDisposition).value(), "recipient-list");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"sip:to@ims.example.net", "to"},   {"sip:cc@ims.example.net", "cc"},
      {"sip:bcc@ims.example.net", "bcc"}, {"sip:odd@ims.example.net", "to"},
      {"sip:a&b<c>\"@ims.example.net", "to"}};
  // The list is parsed before it is compared, so the odd URI matches only if escaping and reading
  // back give the original text.
  EXPECT_EQ(RecipientList(body->getBodyData().c_str()), expected);

  // An empty list is no error: the result is a real document with an empty list element, not a
  // null pointer.
  std::unique_ptr<resip::GenericContents> empty = p->mIMMsgCreator->CreateRecipientListContents({});
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(RecipientList(empty->getBodyData().c_str()).empty());
  EXPECT_NE(std::string(empty->getBodyData().c_str()).find("<list/>"), std::string::npos);
}

// One row of the file-transfer table. Unlike in the chat table the target is written out per row,
// because it can come from the first recipient, the group's session URI or the conference factory.
struct FtCase {
  const char* name;
  int mno;
  std::string tech;
  std::function<void(FtSessionParam&, FtPayload&)> setup;
  std::string target;
  Expected headers;
};

TEST_F(ImTest, FileTransferInviteTargetsAndServiceHeaders) {
  // Expected target of the rows whose first recipient is this address; the loop looks for it in
  // the start line as well as in To.
  const std::string both = "sip:a@ims.example.net";
  const FtCase cases[] = {
      {"one-to-one CPM", 0, "CPM",
       [](FtSessionParam& p, FtPayload&) { p.mRecipients = {"sip:a@ims.example.net"}; },
       both,
       {{"P-Preferred-Service", IMMsgCreator::CPM_FT_ICSI},
        {"Accept-Contact", kFtAc},
        {"Conversation-ID", "conv-1"},
        {"Contribution-ID", "contrib-1"},
        {"InReplyTo-Contribution-ID", "reply-1"},
        {"Supported", "timer"},
        {"Min-SE", ""},
        {"Accept", ""}}},
      {"two recipients on carrier 0 go to the first", 0, "CPM",
       [](FtSessionParam& p, FtPayload&) {
         // On carrier 0 a one-to-one transfer with several recipients uses the first and keeps the
         // one-to-one service, where a new group chat would go to the factory.
         p.mRecipients = {"sip:a@ims.example.net", "sip:b@ims.example.net"};
       },
       both,
       {{"P-Preferred-Service", IMMsgCreator::CPM_FT_ICSI}}},
      {"carrier 9, three recipients, no one-to-many URI", 9, "CPM",
       [](FtSessionParam& p, FtPayload&) {
         // Carrier 9 does not fall back to the first recipient. The loop clears its one-to-many
         // URI, so the factory is what remains.
         p.mRecipients = {"sip:a@ims.example.net", "sip:b@ims.example.net", "sip:c@ims.example.net"};
       },
       kFactory,
       {}},
      {"group with its session URI", 0, "CPM",
       [](FtSessionParam& p, FtPayload&) {
         p.mSessionType = 1;
         // A group transfer takes its target from mStr2, not from mRecipients, which stays empty
         // here. The next row leaves mStr2 empty as well, and the INVITE then goes to the factory.
         p.mStr2 = "sip:chat-ab@conf.example.net";
       },
       "sip:chat-ab@conf.example.net",
       {{"P-Preferred-Service", IMMsgCreator::CPM_FT_GROUP_ICSI}}},
      {"group without session URI", 0, "CPM",
       [](FtSessionParam& p, FtPayload&) { p.mSessionType = 1; },
       kFactory,
       {{"P-Preferred-Service", IMMsgCreator::CPM_FT_GROUP_ICSI}}},
      {"SIMPLE push-location on a Korean carrier", 5, "SIMPLE",
       [](FtSessionParam& p, FtPayload& f) {
         p.mRecipients = {"sip:a@ims.example.net"};
         f.mStr3 = "application/vnd.gsma.rcspushlocation+xml";
       },
       both,
       {{"Accept-Contact", "*;+g.oma.sip-im, " + kGeopushAc}}},
      {"carrier 9 public account and bar cycle", 9, "CPM",
       [](FtSessionParam& p, FtPayload& f) {
         p.mRecipients = {"sip:a@ims.example.net"};
         // Carrier 9 appends both flags to the file-transfer value as further parameters, the
         // public account reference first and barCycle last.
         f.mPublicAccount = true;
         f.mBarCycle = true;
       },
       both,
       {{"Accept-Contact",
         kFtAc + ";+g.3gpp.iari-ref=\"" + IMMsgCreator::PUBLIC_ACCOUNT_MSG_ISCI + "\";barCycle"}}},
      {"carrier 2 associated identity and alias", 2, "CPM",
       [](FtSessionParam& p, FtPayload&) {
         p.mRecipients = {"sip:a@ims.example.net"};
         p.mAssociatedId = "sip:line2@ims.example.net";
         p.mAlias = "Sender";
       },
       both,
       {{"P-Associated-From", "<sip:line2@ims.example.net>"}}},
  };
  for (const FtCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = ImProfile(c.mno, c.tech);
    mConfig.mRcsConfig.mRcsText3.clear();
    auto* param = new FtSessionParam;
    param->mContributionId = "contrib-1";
    param->mConversationId = "conv-1";
    param->mInReplyToContributionId = "reply-1";
    auto payload = std::make_unique<FtPayload>();
    // Set before setup runs, so that a row can replace it, as the push-location row does to get
    // the geopush value.
    payload->mStr3 = "image/jpeg";
    c.setup(*param, *payload);
    FtStartSessionData data(RequestId::REQUEST_FT_START_SESSION, 1, param, std::move(payload),
                            ReportData());
    // The caller supplies the body of a file-transfer INVITE. Arbitrary text is enough here, since
    // the check is that it arrives unchanged.
    resip::PlainContents body(resip::Data("file offer"));
    const std::string wire = Made(
        [&](resip::SipMessage* out) { return p->mIMMsgCreator->MakeInvite(out, &data, &body); });
    ASSERT_FALSE(wire.empty());
    EXPECT_EQ(wire.substr(0, wire.find("\r\n")), "INVITE " + c.target + " SIP/2.0");
    EXPECT_EQ(Line(wire, "To"), "<" + c.target + ">");
    EXPECT_EQ(BodyOf(wire), "file offer");
    if (c.tech == "CPM") {
      EXPECT_NE(Line(wire, "Contact").find("cpm.filetransfer"), std::string::npos);
    }
    // The alias goes into From only. A chat INVITE shows it in P-Preferred-Identity too, so this
    // difference between the two builders is checked on purpose.
    if (!data.mParam->mAlias.empty()) {
      EXPECT_EQ(Line(wire, "From").rfind("\"Sender\"<sip:user@ims.example.net>;tag=", 0), 0u);
      EXPECT_EQ(Line(wire, "P-Preferred-Identity").find("Sender"), std::string::npos);
    }
    ExpectHeaders(wire, c.headers);
  }
}

// A group's session URI is the focus's own text: escapes in it stay as the focus wrote them,
// where a peer's URI is written in the canonical form. (Not linted: the lint's read-back
// compares canonical forms.)
TEST_F(ImTest, GroupSessionUriKeepsItsEscapes) {
  // %3D is an escaped equals sign. SIP allows that character unescaped in the user part, so the
  // canonical form would turn chat%3Dab into chat=ab, and the focus might not know its own URI
  // again.
  const std::string uri = "sip:chat%3Dab@conf.example.net";
  ImsUserProfile* p = ImProfile();
  auto* param = new ImSessionParam;
  param->mSessionType = 1;
  param->mGroupFlag = true;
  param->mRecipients = {uri};
  ImStartSessionData chat(RequestId::REQUEST_IM_START_SESSION, 1, param,
                          std::make_unique<ImMessage>());
  resip::SipMessage out;
  ASSERT_EQ(p->mIMMsgCreator->MakeInvite(&out, &chat), 0);
  std::string wire = buildertest::Encode(out);
  EXPECT_EQ(wire.substr(0, wire.find("\r\n")), "INVITE " + uri + " SIP/2.0");
  EXPECT_EQ(Line(wire, "To"), "<" + uri + ">");

  auto* ftParam = new FtSessionParam;
  ftParam->mSessionType = 1;
  // The same URI by the file-transfer route, where the group's session is named in mStr2 and no
  // recipients are needed.
  ftParam->mStr2 = uri;
  FtStartSessionData ft(RequestId::REQUEST_FT_START_SESSION, 1, ftParam,
                        std::make_unique<FtPayload>(), ReportData());
  resip::PlainContents body(resip::Data("offer"));
  resip::SipMessage ftOut;
  ASSERT_EQ(p->mIMMsgCreator->MakeInvite(&ftOut, &ft, &body), 0);
  wire = buildertest::Encode(ftOut);
  EXPECT_EQ(wire.substr(0, wire.find("\r\n")), "INVITE " + uri + " SIP/2.0");

  // A one-to-one peer is written canonically.
  auto* peer = new ImSessionParam;
  // With neither group type nor flag the same text counts as a peer's address, and the start line
  // is expected to hold chat=ab.
  peer->mRecipients = {uri};
  ImStartSessionData one(RequestId::REQUEST_IM_START_SESSION, 1, peer,
                         std::make_unique<ImMessage>());
  resip::SipMessage oneOut;
  ASSERT_EQ(p->mIMMsgCreator->MakeInvite(&oneOut, &one), 0);
  wire = buildertest::Encode(oneOut);
  EXPECT_EQ(wire.substr(0, wire.find("\r\n")), "INVITE sip:chat=ab@conf.example.net SIP/2.0");
}

TEST_F(ImTest, FileTransferToSeveralRecipientsOfCarrier9TakesItsOneToManyUri) {
  ImsUserProfile* p = ImProfile(9);
  // With this URI configured, carrier 9 sends a transfer to several recipients there. The table
  // above clears it and expects the factory for the same kind of request.
  mConfig.mRcsConfig.mRcsText3 = "sip:one-to-many@ims.example.net";
  auto* param = new FtSessionParam;
  param->mRecipients = {"sip:a@ims.example.net", "sip:b@ims.example.net"};
  FtStartSessionData data(RequestId::REQUEST_FT_START_SESSION, 1, param,
                          std::make_unique<FtPayload>(), ReportData());
  resip::PlainContents body(resip::Data("offer"));
  const std::string wire = Made(
      [&](resip::SipMessage* out) { return p->mIMMsgCreator->MakeInvite(out, &data, &body); });
  EXPECT_EQ(wire.substr(0, wire.find("\r\n")), "INVITE sip:one-to-many@ims.example.net SIP/2.0");
}

// Participants the session could not supply, or could not write, make no INVITE.
TEST_F(ImTest, SessionInvitesWithoutUsableParticipantsAreRefused) {
  // The rows fail for two reasons: there is nobody to invite, or the address cannot be written.
  // "sip:[::1" lacks its closing bracket, and a line break inside a URI would end the header line
  // and begin another.
  struct Case {
    const char* name;
    int type;
    bool rejoin;
    std::vector<std::string> recipients;
  } cases[] = {
      {"one-to-one without participant", 0, false, {}},
      {"rejoin without session URI", 1, true, {}},
      {"new group without participants", 1, false, {}},
      {"peer URI that does not parse", 0, false, {"sip:[::1"}},
      {"peer URI with a line break", 0, false, {"sip:a@b\r\nX-Evil: 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = ImProfile();
    auto* param = new ImSessionParam;
    param->mSessionType = c.type;
    param->mGroupFlag = c.rejoin;
    param->mRecipients = c.recipients;
    ImStartSessionData chat(RequestId::REQUEST_IM_START_SESSION, 1, param,
                            std::make_unique<ImMessage>());
    resip::SipMessage out;
    int result = 0;
    // The resip parser reports bad text by throwing, so the builder has to turn that into -1.
    // Starting from 0 makes a result that was not set fail the next check as well.
    EXPECT_NO_THROW(result = p->mIMMsgCreator->MakeInvite(&out, &chat));
    EXPECT_EQ(result, -1);
    // A refused INVITE must not leave a request line in the caller's message, or it could be taken
    // for one that is ready to send.
    EXPECT_FALSE(out.isRequest());

    // Group rows end here: a group transfer without session URI goes to the factory, so missing
    // participants are no reason to refuse it.
    if (c.type != 0) continue;
    auto* ftParam = new FtSessionParam;
    ftParam->mRecipients = c.recipients;
    FtStartSessionData ft(RequestId::REQUEST_FT_START_SESSION, 1, ftParam,
                          std::make_unique<FtPayload>(), ReportData());
    resip::PlainContents body(resip::Data("offer"));
    EXPECT_NO_THROW(result = p->mIMMsgCreator->MakeInvite(&out, &ft, &body));
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(out.isRequest());
  }
}

// The more-info text is joined to the configured User-Agent with one blank. Without a User-Agent
// no header is made from the text alone, and a text with a line break is dropped as a whole, not
// cut at the break.
TEST_F(ImTest, MoreInfoTextExtendsTheUserAgent) {
  struct Case {
    const char* name;
    std::string info;
    bool withUserAgent;
    std::string expected;  // "" for no User-Agent
  } cases[] = {
      {"text appended after a blank", "RCS/2.1 client", true, "Zel-UA/1.0 RCS/2.1 client"},
      {"empty text", "", true, "Zel-UA/1.0"},
      {"no User-Agent to extend", "RCS/2.1", false, ""},
      {"text with a line break is left out", "RCS\r\nX-Evil: 1", true, "Zel-UA/1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UaFields fields;
    // Cleared before the profile is made from these fields.
    if (!c.withUserAgent) fields.userAgent.clear();
    ImsUserProfile* p = Profile(fields);
    p->mImTech = "CPM";
    // This manager is reached through a singleton, so the text outlives the row and the test. Each
    // row overwrites it.
    ZelIms::GetInstance()->GetIMManager()->SetMoreInfoToSipUA(c.info);
    auto* param = new ImSessionParam;
    param->mRecipients = {kPeer};
    ImStartSessionData data(RequestId::REQUEST_IM_START_SESSION, 1, param,
                            std::make_unique<ImMessage>());
    const std::string wire =
        Made([&](resip::SipMessage* out) { return p->mIMMsgCreator->MakeInvite(out, &data); });
    EXPECT_EQ(Line(wire, "User-Agent"), c.expected);
  }
  // Puts the shared text back to empty for the tests that follow. The loop above uses EXPECT and
  // not ASSERT, so this line is also reached after a failed check.
  ZelIms::GetInstance()->GetIMManager()->SetMoreInfoToSipUA("");
}

}  // namespace
