// The group-chat conference, group-list, group-info and presence NOTIFY readers, through the
// subscription's NOTIFY dispatch: what the chat or the host gets, and how the NOTIFY is
// answered.
#include "presence/ZlibUtils.h"
#include "tests/presence/SubscribeFixture.h"

namespace subtest {
namespace {

// The base of the reader tests. A test connects a session of one type, delivers a NOTIFY, and then
// looks at three outcomes: the answer, the record for the chat or host, and whether the
// subscription ended.
class ReaderTest : public SubscribeTest {
 protected:
  std::vector<HostRecord> Records(int id) { return Notified(id); }
  // The end of a subscription reaches its owner manager kTerminatedDelayMs later.
  bool Ended() {
    // Moves the clock just past the delay and then looks without waiting. It counts anything the
    // owner manager has heard and removes it, so it belongs after the other checks of a test.
    Advance(SubscribeSession::kTerminatedDelayMs + 1);
    return mOwnerManager && mOwnerManager->heard.Pop(std::chrono::milliseconds(0)).has_value();
  }
};

// ---- group-chat conference ----

const char* const kGroupChat = R"(<?xml version="1.0" encoding="UTF-8"?>
<conference-info xmlns="urn:ietf:params:xml:ns:conference-info" entity="sip:chat-1@ims.example.net"
    state="full" version="3">
  <conference-description><subject>Trip</subject><maximum-user-count>20</maximum-user-count>
  </conference-description>
  <conference-state><user-count>2</user-count><active>true</active></conference-state>
  <users>
    <user entity="sip:me@ims.example.net" state="full" yourown="true">
      <roles><entry>chairman</entry><entry>participant</entry></roles>
      <endpoint entity="sip:me@10.0.0.1"><status>connected</status><displayname>Me</displayname>
        <joining-info><when>t1</when><reason>invited</reason><by>sip:x@y</by></joining-info>
      </endpoint>
    </user>
    <user entity="sip:you@ims.example.net" state="deleted">
      <endpoint entity="sip:you@10.0.0.2"><status>disconnected</status>
        <disconnection-method>booted</disconnection-method>
        <disconnection-info><when>t2</when><reason>kicked</reason><by>sip:me@y</by></disconnection-info>
      </endpoint>
    </user>
    <user entity="sip:you@ims.example.net" state="full"/>
  </users>
</conference-info>)";

// `corrupt` has an effect only together with `gzip`. When `handed` is false the test stops after
// finding no record, so the last three strings are not compared.
struct GroupChatRow {
  const char* name;
  // The operator number passed to Connect(). The rows use 9, for which the subject, role and
  // display name are read, and 1, for which they stay empty.
  unsigned mno;
  bool gzip;
  bool corrupt;
  bool handed;
  std::string subject, role, displayName;
};

class GroupChatReaderTest : public ReaderTest, public ::testing::WithParamInterface<GroupChatRow> {};

// Passes the same document through plain, compressed and damaged, and for two operators. The
// answer is 200 in every row; what differs is whether a record arrives and which of its texts are
// filled.
TEST_P(GroupChatReaderTest, RecordReachesTheChatAtOnce) {
  const GroupChatRow& row = GetParam();
  Connect(SubscribeSession::TYPE_GROUP_CHAT_CONFERENCE, row.mno);
  std::string body = kGroupChat;
  std::string extra;
  if (row.gzip) {
    body = ZlibUtils::Compress(body);
    // Keeps the ten header bytes, overwrites bytes 10 to 49 with 'x' and puts the rest back, so
    // the length stays the same and the body still begins like gzip. The compressed text must be
    // at least 50 bytes long, or substr(50) would throw.
    if (row.corrupt) body = body.substr(0, 10) + std::string(40, 'x') + body.substr(50);
    extra = "Content-Encoding: gzip\n";
  }
  Deliver(Notify("conference", "active", "application/conference-info+xml", body, extra));
  EXPECT_EQ(Answers(), std::vector<int>{200});
  // A zero wait: the record must already be there when Deliver() returns, which is the "at once"
  // of the test's name.
  auto info = mIm->infos.Pop(std::chrono::milliseconds(0));
  ASSERT_EQ(info.has_value(), row.handed);
  if (!info) return;
  EXPECT_EQ(info->mName, "conference-info");
  EXPECT_EQ(info->mEntity, "sip:chat-1@ims.example.net");
  EXPECT_EQ(info->mState, "full");
  EXPECT_EQ(info->mVersion, 3);
  EXPECT_EQ(info->mConfDesc.mMaxUserCount, 20);
  EXPECT_EQ(info->mConfDesc.mSubject, row.subject);
  EXPECT_EQ(info->mConfState.mUserCount, 2);
  EXPECT_TRUE(info->mConfState.mActive) << "\"true\" is active for a group chat";
  // The document names sip:you twice, first as deleted and then as full. Both entries are kept and
  // neither is merged into the other.
  ASSERT_EQ(info->mUsers.size(), 3u) << "every user, in document order";
  // The fields are entity, state, own user, role, endpoint, status, disconnection method, joining
  // info, disconnection info and display name. The user has two role entries, chairman and
  // participant, and only the first is expected.
  EXPECT_EQ(DescribeUser(info->mUsers[0]), "sip:me@ims.example.net|full|1|" + row.role +
                                               "|sip:me@10.0.0.1|connected||t1,invited,sip:x@y|,,|" +
                                               row.displayName);
  // This user's endpoint has left, so the disconnection method and info are filled while the
  // joining info stays as two bare commas.
  EXPECT_EQ(DescribeUser(info->mUsers[1]),
            "sip:you@ims.example.net|deleted|0||sip:you@10.0.0.2|disconnected|booted|,,|t2,kicked,"
            "sip:me@y|");
  EXPECT_EQ(DescribeUser(info->mUsers[2]), "sip:you@ims.example.net|full|0|||||,,|,,|");
}

// The first two rows differ only in the operator, which ties the subject, role and name to
// operator 9. The last two differ only in the damage to the compressed body, which costs the
// record but not the 200.
INSTANTIATE_TEST_SUITE_P(
    Operators, GroupChatReaderTest,
    ::testing::Values(GroupChatRow{"operator 9 reads subject role and name", 9, false, false, true,
                                   "Trip", "chairman", "Me"},
                      GroupChatRow{"other operators do not", 1, false, false, true, "", "", ""},
                      GroupChatRow{"gzip body", 9, true, false, true, "Trip", "chairman", "Me"},
                      GroupChatRow{"corrupt gzip body is answered and dropped", 9, true, true,
                                   false, "", "", ""}),
    RowName());

// A missing body is no error and gets 200, while a body with another root element gets 400. The
// single look at the end covers both, since neither may leave a record.
TEST_F(ReaderTest, GroupChatBodiesNotRead) {
  Connect(SubscribeSession::TYPE_GROUP_CHAT_CONFERENCE, 9);
  Deliver(Notify("conference", "active", "application/conference-info+xml", ""));
  EXPECT_EQ(Answers(), std::vector<int>{200});
  Deliver(Notify("conference", "active", "application/conference-info+xml", "<reginfo/>"));
  EXPECT_EQ(Answers(), std::vector<int>{400});
  EXPECT_FALSE(mIm->infos.Pop(std::chrono::milliseconds(0)));
}

// A version or count of a group-chat or group-list document that an int cannot hold reads
// as 0, as one that is no number, never wrapped into another.
TEST_F(ReaderTest, GroupNumbersBeyondAnIntReadAsNone) {
  // The large values are picked so that cutting them to 32 bits would give a believable number:
  // 4294967308 is 2^32 + 12 and 18446744073709551628 is 2^64 + 12, so both would turn into 12.
  // 2147483648 and -2147483649 lie one step outside the int range on either side.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"12", "12"}, {"2147483648", "0"}, {"4294967308", "0"}, {"18446744073709551628", "0"},
      {"-2147483649", "0"}};
  Connect(SubscribeSession::TYPE_GROUP_CHAT_CONFERENCE, 9);
  // One connected session takes all the rows. Taking the record out in each round keeps a row from
  // seeing the one before it.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.first);
    // The same number goes into the version, the maximum user count and the user count, so one
    // NOTIFY checks three places where a number is read.
    Deliver(Notify("conference", "active", "application/conference-info+xml",
                   "<conference-info state=\"full\" version=\"" + row.first +
                       "\"><conference-description><maximum-user-count>" + row.first +
                       "</maximum-user-count></conference-description><conference-state>"
                       "<user-count>" + row.first + "</user-count></conference-state>"
                       "</conference-info>"));
    auto info = mIm->infos.Pop(std::chrono::milliseconds(0));
    ASSERT_TRUE(info);
    const int expected = std::stoi(row.second);
    EXPECT_EQ(info->mVersion, expected);
    EXPECT_EQ(info->mConfDesc.mMaxUserCount, expected);
    EXPECT_EQ(info->mConfState.mUserCount, expected);
  }
}

TEST_F(ReaderTest, GroupListVersionBeyondAnIntReadsAsNone) {
  // The same limits for the group list, whose version reaches the host as text. It is therefore
  // compared as "0" or "12" without a conversion.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"12", "12"}, {"2147483648", "0"}, {"4294967308", "0"}, {"18446744073709551628", "0"}};
  Connect(SubscribeSession::TYPE_GROUP_LIST);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.first);
    // The host keeps its records, so without this the second row would find two and fail the count
    // below.
    host.Clear();
    Deliver(Notify("grouplist", "active", "application/conference-info+xml",
                   "<conference-info><conference-list><grouplist-ver version=\"" + row.first +
                       "\"/></conference-list></conference-info>"));
    auto records = Records(ImGroupListSubscribeInfo::ID);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Text("version"), row.second);
  }
}

// ---- group list and group info ----

const char* const kGroupList = R"(<?xml version="1.0" encoding="UTF-8"?>
<conference-info entity="sip:me@ims.example.net" state="partial">
  <conference-list>
    <grouplist-ver version="12"/>
    <grouplist increase="true">
      <group-info method="add" entity="sip:g1@ims.example.net">
        <conversationid>c-1</conversationid><name>Family</name></group-info>
      <group-info method="delete" entity="sip:g2@ims.example.net"/>
    </grouplist>
  </conference-list>
</conference-info>)";

// The user-count of 9 disagrees with the two users listed on purpose of the check: the record's
// "count" is expected to be 2, the number of user elements. The second user has only an entity,
// which shows how absent parts read.
const char* const kGroupInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<conference-info entity="sip:g1@ims.example.net" state="full">
  <conference-description><subject>Family</subject><maximum-user-count>10</maximum-user-count>
  </conference-description>
  <conference-state><user-count>9</user-count></conference-state>
  <users>
    <user entity="sip:me@ims.example.net" state="full" yourown="true">
      <roles><entry>chairman</entry></roles>
      <endpoint entity="sip:me@10.0.0.1"><status>connected</status><displayname>Me</displayname>
      </endpoint>
    </user>
    <user entity="sip:mum@ims.example.net"/>
  </users>
</conference-info>)";

// One NOTIFY for a group list or group info subscription and what must follow from it. `fields`
// names only the values worth checking, so a record may hold others that are not compared.
struct GroupRow {
  const char* name;
  int type;
  std::string state;
  std::string body;
  int gzip;  // 0 plain, 1 compressed, 2 said to be compressed but not
  int answer;
  std::map<std::string, std::string> fields;  // of the one host record; none expected when empty
  // Whether the owner manager hears of the end. It is separate from `state`, because a
  // "terminated" NOTIFY whose body cannot be used does not end the subscription.
  bool ended;
};

class GroupReaderTest : public ReaderTest, public ::testing::WithParamInterface<GroupRow> {};

TEST_P(GroupReaderTest, HostRecordAndEnd) {
  const GroupRow& row = GetParam();
  Connect(row.type);
  // The type picks both the event package in the NOTIFY and the record the host should get, so one
  // test body serves both readers.
  const bool list = row.type == SubscribeSession::TYPE_GROUP_LIST;
  const int id = list ? ImGroupListSubscribeInfo::ID : ImGroupInfoSubscribeInfo::ID;
  // Value 2 sends the gzip header over a body left as it is, which makes the decompression fail.
  Deliver(Notify(list ? "grouplist" : "groupinfo", row.state, "application/conference-info+xml",
                 row.gzip == 1 ? ZlibUtils::Compress(row.body) : row.body,
                 row.gzip != 0 ? "Content-Encoding: gzip\n" : ""));
  EXPECT_EQ(Answers(), std::vector<int>{row.answer});
  auto records = Records(id);
  // This must stop the test on a mismatch, because the next line reads records[0].
  ASSERT_EQ(records.size(), row.fields.empty() ? 0u : 1u);
  for (const auto& field : row.fields) EXPECT_EQ(records[0].Text(field.first), field.second) << field.first;
  // Comes last because Ended() moves the clock forward.
  EXPECT_EQ(Ended(), row.ended);
}

// The rows fix how body and state work together. A readable body is delivered first and then
// "terminated" ends the subscription; with no body it ends at once. A wrong root is answered 400
// and a failed decompression 200, and in both cases the subscription stays. Absent elements read
// as 0 or empty text, and `increase` accepts "true" but not "1".
INSTANTIATE_TEST_SUITE_P(
    Documents, GroupReaderTest,
    ::testing::Values(
        GroupRow{"group list",
                 SubscribeSession::TYPE_GROUP_LIST,
                 "active",
                 kGroupList,
                 0,
                 200,
                 {{"name", "conference-info"},
                  {"entity", "sip:me@ims.example.net"},
                  {"state", "partial"},
                  {"version", "12"},
                  {"increase", "1"},
                  {"count", "2"},
                  {"g0", "add|sip:g1@ims.example.net|c-1|Family"},
                  {"g1", "delete|sip:g2@ims.example.net||"}},
                 false},
        GroupRow{"group list without its list",
                 SubscribeSession::TYPE_GROUP_LIST,
                 "active",
                 "<conference-info entity=\"e\"/>",
                 0,
                 200,
                 {{"version", "0"}, {"increase", "0"}, {"count", "0"}, {"state", ""}},
                 false},
        GroupRow{"increase 1 is not true",
                 SubscribeSession::TYPE_GROUP_LIST,
                 "active",
                 "<conference-info><conference-list><grouplist increase=\"1\"/></conference-list>"
                 "</conference-info>",
                 0,
                 200,
                 {{"increase", "0"}, {"count", "0"}},
                 false},
        GroupRow{"group info of a gzip body",
                 SubscribeSession::TYPE_GROUP_INFO,
                 "active",
                 kGroupInfo,
                 1,
                 200,
                 {{"entity", "sip:g1@ims.example.net"},
                  {"state", "full"},
                  {"subject", "Family"},
                  {"max", "10"},
                  {"count", "2"},
                  {"u0", "sip:me@ims.example.net|full|1|chairman|sip:me@10.0.0.1|connected||,,|,,|Me"},
                  {"u1", "sip:mum@ims.example.net||0|||||,,|,,|"}},
                 false},
        GroupRow{"group info without description",
                 SubscribeSession::TYPE_GROUP_INFO,
                 "active",
                 "<conference-info entity=\"g\"/>",
                 0,
                 200,
                 {{"subject", ""}, {"max", "0"}, {"count", "0"}},
                 false},
        GroupRow{"terminated with a body delivers then ends",
                 SubscribeSession::TYPE_GROUP_LIST,
                 "terminated;reason=timeout",
                 kGroupList,
                 0,
                 200,
                 {{"count", "2"}},
                 true},
        GroupRow{"terminated without body ends", SubscribeSession::TYPE_GROUP_INFO,
                 "terminated", "", 0, 200, {}, true},
        GroupRow{"other root is refused and does not end", SubscribeSession::TYPE_GROUP_LIST,
                 "terminated", "<presence/>", 0, 400, {}, false},
        GroupRow{"corrupt gzip is answered and does not end", SubscribeSession::TYPE_GROUP_INFO,
                 "terminated", "not gzip", 2, 200, {}, false}),
    RowName());

// ---- presence ----

const char* const kTwoTuples = R"(<?xml version="1.0" encoding="UTF-8"?>
<presence xmlns="urn:ietf:params:xml:ns:pidf" xmlns:caps="urn:ietf:params:xml:ns:pidf:caps"
    xmlns:op="urn:oma:xml:prs:pidf:oma-pres" entity="pres:friend@ims.example.net">
  <tuple id="a1">
    <status><basic>open</basic></status>
    <op:service-description><op:service-id>org.3gpp.urn:urn-7:3gpp-service.ims.icsi.mmtel</op:service-id>
      <op:version>1.0</op:version></op:service-description>
    <caps:servcaps><caps:audio>true</caps:audio><caps:video>true</caps:video></caps:servcaps>
    <contact>sip:friend@10.0.0.7</contact>
  </tuple>
  <tuple id="a2">
    <status><basic>closed</basic></status>
    <caps:servcaps><caps:duplex><caps:supported><caps:full/></caps:supported></caps:duplex>
    </caps:servcaps>
    <contact>tel:+15550100</contact>
  </tuple>
</presence>)";

// Holds capabilities that must not be reported: audio is false and duplex is supported only as
// half, so the expected list is empty. It has no entity and no contact either, so the URI stays
// empty. The row for operator 3 compares this exact text with the record's document.
const char* const kNoCaps = R"(<presence xmlns="urn:ietf:params:xml:ns:pidf"
    xmlns:caps="urn:ietf:params:xml:ns:pidf:caps">
  <tuple id="n1"><caps:servcaps><caps:audio>false</caps:audio>
    <caps:duplex><caps:supported><caps:half/></caps:supported></caps:duplex></caps:servcaps>
  </tuple></presence>)";

// Three resources but only two contacts: carol has no instance and is left out. The state, reason
// and cid come from the instance, so dave is "pending" for "awaiting". The cids are written
// without angle brackets, unlike those in the part headers.
const char* const kRlmi = R"(<?xml version="1.0" encoding="UTF-8"?>
<list xmlns="urn:ietf:params:xml:ns:rlmi" uri="sip:buddies@ims.example.net" version="1"
    fullState="true">
  <resource uri="sip:bob@ims.example.net">
    <instance id="i1" state="active" cid="bob-cid@ims.example.net"/></resource>
  <resource uri="sip:carol@ims.example.net"><name>Carol</name></resource>
  <resource uri="sip:dave@ims.example.net">
    <instance id="i2" state="pending" reason="awaiting" cid="dave-cid@ims.example.net"/></resource>
</list>)";

const char* const kBob = R"(<presence xmlns="urn:ietf:params:xml:ns:pidf"
    xmlns:caps="urn:ietf:params:xml:ns:pidf:caps" entity="pres:bob@ims.example.net">
  <tuple id="b1"><status><basic>open</basic></status>
    <caps:servcaps><caps:audio>true</caps:audio></caps:servcaps><contact>sip:bob@10.0.0.5</contact>
  </tuple></presence>)";

const char* const kDave = R"(<pidf-full xmlns="urn:ietf:params:xml:ns:pidf-diff"
    xmlns:caps="urn:ietf:params:xml:ns:pidf:caps" entity="pres:dave@ims.example.net" version="1">
  <tuple id="d1"><status><basic>closed</basic></status></tuple>
  <tuple id="d2"><caps:servcaps><caps:video>true</caps:video></caps:servcaps></tuple>
</pidf-full>)";

// One body part for Multipart(). Parts are written in the order given, and the rows depend on that
// order.
struct Part {
  std::string type;
  std::string cid;  // without brackets; none when empty
  std::string body;
};

// The boundary must stay the same as the "b-42" written in Multipart(). It is quoted here, so the
// quotes have to be removed before it is looked for in the body.
const char* const kRelated = "multipart/related;type=\"application/rlmi+xml\";boundary=\"b-42\"";

std::string Multipart(const std::vector<Part>& parts) {
  std::string out;
  for (const Part& part : parts) {
    out += "--b-42\r\nContent-Type: " + part.type + "\r\n";
    // The brackets are added here so that the rows can use the same bare cid as the RLMI. An empty
    // cid leaves the header out altogether.
    if (!part.cid.empty()) out += "Content-ID: <" + part.cid + ">\r\n";
    out += "\r\n" + part.body + "\r\n";
  }
  // The closing delimiter is written once, after the last part. The row for a body that does not
  // parse leaves it out and is therefore written by hand.
  return out + "--b-42--\r\n";
}

// One presence NOTIFY and its outcome. `type` decides between a single document and a list, and
// `state` also supplies the contact's state and reason when the body is a single document.
struct PresenceRow {
  const char* name;
  unsigned mno;
  std::string type;
  std::string state;
  std::string body;
  int gzip;  // 0 plain, 1 compressed, 2 said to be compressed but not
  int answer;
  std::map<std::string, std::string> fields;  // of the one 13001; none expected when empty
  bool ended;
};

class PresenceReaderTest : public ReaderTest, public ::testing::WithParamInterface<PresenceRow> {};

// Checks a NOTIFY from the answer through the record to the end of the subscription. The body is
// compressed here and not in the table, so a row can share its document with its uncompressed
// neighbour.
TEST_P(PresenceReaderTest, ContactsAndServicesReachTheHost) {
  const PresenceRow& row = GetParam();
  Connect(SubscribeSession::TYPE_PRESENCE, row.mno);
  // As in the group tests, value 2 announces gzip over a plain body.
  Deliver(Notify("presence", row.state, row.type,
                 row.gzip == 1 ? ZlibUtils::Compress(row.body) : row.body,
                 row.gzip != 0 ? "Content-Encoding: gzip\n" : ""));
  EXPECT_EQ(Answers(), std::vector<int>{row.answer});
  auto records = Records(NewPresenceInfo::ID);
  // An empty field map means that no record may reach the host. Otherwise there is exactly one,
  // even when the body is a list with several contacts.
  ASSERT_EQ(records.size(), row.fields.empty() ? 0u : 1u);
  if (!records.empty()) {
    // The handle and id tie the record to its subscription: the host can tell from them which
    // request it belongs to.
    EXPECT_EQ(records[0].Int("handle"), mHandle);
    EXPECT_EQ(records[0].Text("id"), "sub-1");
  }
  for (const auto& field : row.fields) EXPECT_EQ(records[0].Text(field.first), field.second) << field.first;
  EXPECT_EQ(Ended(), row.ended);
}

// One document is one contact, and its tuples become that contact's services. Both tuples carry a
// contact and the URI is that of the later one, tel:+15550100. The second tuple has no service
// description, so its id is empty, and its full duplex shows as "duplex". `c0.document` is empty
// because these rows use operator 1.
const std::map<std::string, std::string> kTwoTupleFields = {
    {"count", "1"},
    {"c0.uri", "tel:+15550100"},
    {"c0.state", "active"},
    {"c0.reason", ""},
    {"c0.document", ""},
    {"c0.services", "2"},
    {"c0.s0.id", "org.3gpp.urn:urn-7:3gpp-service.ims.icsi.mmtel"},
    {"c0.s0.version", "1.0"},
    {"c0.s0.basic", "open"},
    {"c0.s0.caps", "audio,video"},
    {"c0.s1.id", ""},
    {"c0.s1.basic", "closed"},
    {"c0.s1.caps", "duplex"}};

// The contacts stand in the order of the RLMI, bob before dave, even when dave's part arrives
// first. Two rows with opposite part orders share this table to prove it. The reason "awaiting"
// comes from the RLMI and the services from the PIDF parts.
const std::map<std::string, std::string> kListFields = {
    {"count", "2"},
    {"c0.uri", "sip:bob@10.0.0.5"},
    {"c0.state", "active"},
    {"c0.services", "1"},
    {"c0.s0.basic", "open"},
    {"c0.s0.caps", "audio"},
    {"c1.uri", "pres:dave@ims.example.net"},
    {"c1.state", "pending"},
    {"c1.reason", "awaiting"},
    {"c1.services", "2"},
    {"c1.s0.basic", "closed"},
    {"c1.s1.caps", "video"}};

// List parts are tied to contacts by cid, and the RLMI has to come first: a PIDF before it leaves
// bob with his list address and no services. A cid the RLMI does not name goes to the first
// contact. One PIDF that is not well formed refuses the whole list with 400. Types that are not
// read get 200 and no record, while a failed decompression gets 200 and does not end the
// subscription even when the state is "terminated".
INSTANTIATE_TEST_SUITE_P(
    Bodies, PresenceReaderTest,
    ::testing::Values(
        PresenceRow{"single document with two tuples", 1, "application/pidf+xml", "active",
                    kTwoTuples, 0, 200, kTwoTupleFields, false},
        PresenceRow{"single document gzip", 1, "application/pidf+xml", "active", kTwoTuples, 1,
                    200, kTwoTupleFields, false},
        PresenceRow{"single document without entity or contact",
                    1,
                    "application/pidf+xml",
                    "pending;reason=probation",
                    kNoCaps,
                    0,
                    200,
                    {{"c0.uri", ""}, {"c0.state", "pending"}, {"c0.reason", "probation"},
                     {"c0.services", "1"}, {"c0.s0.caps", ""}},
                    false},
        PresenceRow{"operator 3 keeps the document", 3, "application/pidf+xml", "active", kNoCaps,
                    0, 200, {{"c0.document", kNoCaps}}, false},
        PresenceRow{"list with cids in other order than the parts", 1, kRelated, "active",
                    Multipart({{"application/rlmi+xml", "rlmi@x", kRlmi},
                               {"application/pidf-diff+xml", "dave-cid@ims.example.net", kDave},
                               {"text/plain", "", "skipped"},
                               {"application/pidf+xml;charset=\"UTF-8\"", "bob-cid@ims.example.net",
                                kBob}}),
                    0, 200, kListFields, false},
        PresenceRow{"list gzip, terminated after the record", 1, kRelated, "terminated;reason=timeout",
                    Multipart({{"application/rlmi+xml", "", kRlmi},
                               {"application/pidf+xml", "bob-cid@ims.example.net", kBob},
                               {"application/pidf-diff+xml", "dave-cid@ims.example.net", kDave}}),
                    1, 200, kListFields, true},
        PresenceRow{"pidf before the rlmi is not tied to a contact",
                    1,
                    kRelated,
                    "active",
                    Multipart({{"application/pidf+xml", "bob-cid@ims.example.net", kBob},
                               {"application/rlmi+xml", "", kRlmi}}),
                    0,
                    200,
                    {{"count", "2"}, {"c0.uri", "sip:bob@ims.example.net"}, {"c0.services", "0"}},
                    false},
        PresenceRow{"unannounced cid goes to the first contact",
                    1,
                    kRelated,
                    "active",
                    Multipart({{"application/rlmi+xml", "", kRlmi},
                               {"application/pidf+xml", "stranger@x", kBob}}),
                    0,
                    200,
                    {{"count", "2"}, {"c0.uri", "sip:bob@10.0.0.5"}, {"c1.services", "0"}},
                    false},
        PresenceRow{"pidf that is not well formed is refused", 1, "application/pidf+xml",
                    "terminated", "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\"><tuple>", 0,
                    400, {}, false},
        PresenceRow{"list part not well formed is refused", 1, kRelated, "active",
                    Multipart({{"application/rlmi+xml", "", kRlmi},
                               {"application/pidf+xml", "bob-cid@ims.example.net", "<presence"}}),
                    0, 400, {}, false},
        PresenceRow{"multipart that does not parse is refused", 1, kRelated, "active",
                    "--b-42\r\nContent-Type: application/rlmi+xml\r\n\r\nno closing delimiter", 0,
                    400, {}, false},
        // A readable document that inflates past the bound counts as a failed decompression.
        PresenceRow{"gzip past the bound is answered and dropped", 1, "application/pidf+xml",
                    "terminated", std::string(kTwoTuples) + std::string(1024 * 1024, ' '), 1, 200,
                    {}, false},
        PresenceRow{"corrupt gzip is answered and does not end", 1, "application/pidf+xml",
                    "terminated", "not gzip", 2, 200, {}, false},
        PresenceRow{"no contact sends nothing", 1, kRelated, "active",
                    Multipart({{"text/plain", "", "x"}}), 0, 200, {}, false},
        PresenceRow{"terminated without body ends", 1, "application/pidf+xml", "terminated", "",
                    0, 200, {}, true},
        PresenceRow{"other type is not read", 1, "application/xml", "active", kBob, 0, 200, {},
                    false}),
    RowName());

// ---- what reaches the log ----

struct LogRow {
  // Becomes part of the test's name, followed by the kind of build.
  const char* name;
  int type;
  const char* event;
  const char* contentType;
  // Must contain "secret-party", which is the text the test searches for, in a document the reader
  // accepts with 200.
  std::string body;
};

// The parameter pairs a reader's row with the build kind, true for a ship build, so every reader
// is tried both ways.
class ReaderLogTest : public ReaderTest,
                      public ::testing::WithParamInterface<std::tuple<LogRow, bool>> {
 protected:
  void TearDown() override {
    // Puts the setting back to ship after either case, even when an assertion has failed, so a
    // development run does not carry over into the tests after it.
    SetShipBuildForTest(true);
    ReaderTest::TearDown();
  }
};

// Bodies name the parties: a delivered build logs none of them, a development build does.
TEST_P(ReaderLogTest, PartiesReachTheLogOnlyOutsideShipBuilds) {
  const LogRow& row = std::get<0>(GetParam());
  const bool ship = std::get<1>(GetParam());
  // Set before the session is connected, so the whole exchange runs under the chosen kind of
  // build.
  SetShipBuildForTest(ship);
  Connect(row.type, 9);
  // Cleared after Connect(), so the snapshot below holds what the NOTIFY caused and not the setup.
  platform::logring::Clear();
  Deliver(Notify(row.event, "active", row.contentType, row.body));
  EXPECT_EQ(Answers(), std::vector<int>{200});
  bool seen = false;
  for (const auto& line : platform::logring::Snapshot()) {
    if (line.text.find("secret-party") != std::string::npos) seen = true;
  }
  // Checks both directions. The development run must show the party, which proves that the reader
  // does log it and that its absence in a ship build means something.
  EXPECT_EQ(seen, !ship);
}

// Four readers times two kinds of build give eight tests.
INSTANTIATE_TEST_SUITE_P(
    Readers, ReaderLogTest,
    ::testing::Combine(
        ::testing::Values(
            LogRow{"group chat", SubscribeSession::TYPE_GROUP_CHAT_CONFERENCE, "conference",
                   "application/conference-info+xml",
                   "<conference-info><users><user entity=\"sip:secret-party@x\"/></users>"
                   "</conference-info>"},
            LogRow{"group info", SubscribeSession::TYPE_GROUP_INFO, "groupinfo",
                   "application/conference-info+xml",
                   "<conference-info><users><user entity=\"sip:secret-party@x\"/></users>"
                   "</conference-info>"},
            LogRow{"group list", SubscribeSession::TYPE_GROUP_LIST, "grouplist",
                   "application/conference-info+xml",
                   "<conference-info><conference-list><grouplist><group-info "
                   "entity=\"sip:secret-party@x\"/></grouplist></conference-list></conference-info>"},
            LogRow{"presence", SubscribeSession::TYPE_PRESENCE, "presence", "application/pidf+xml",
                   "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"pres:secret-party@x\">"
                   "<tuple id=\"t\"><contact>sip:secret-party@y</contact></tuple></presence>"}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<LogRow, bool>>& info) {
      // The suffix keeps the two runs of a reader apart, for example "group chat ship" and "group
      // chat development".
      return zeltest::ParamName(std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? " ship" : " development"),
                                info.index);
    });

}  // namespace
}  // namespace subtest
