// NOTIFY requests whose headers do not parse, for every kind of subscription: each gets its
// final answer, the subscription stays where it was, and nothing leaves the reader.
#include "tests/presence/SubscribeFixture.h"

namespace subtest {
namespace {

const char* const kPidf =
    "<?xml version=\"1.0\"?><presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
    "entity=\"sip:friend@ims.example.net\"><tuple id=\"t1\"><status><basic>open</basic>"
    "</status></tuple></presence>";
const char* const kGroupList =
    "<?xml version=\"1.0\"?><conference-info entity=\"sip:me@ims.example.net\" state=\"full\"/>";
const char* const kConference =
    "<?xml version=\"1.0\"?><conference-info entity=\"sip:focus@conf.example.net\" "
    "state=\"full\" version=\"1\"/>";
const char* const kListBody =
    "--b1\r\nContent-Type: application\r\nContent-ID: <p1>\r\n\r\n<presence/>\r\n--b1--\r\n";

struct HeaderRow {
  const char* name;
  int type;
  const char* event;    // "" puts no Event header; the header lines below may carry one
  const char* headers;  // raw header lines, each ending in "\n"
  const char* body;
  int answer;
  int hostRecord;  // notification expected (0: none of the reader's)
};

const HeaderRow kRows[] = {
    {"PresenceTypeWithoutSubtype", SubscribeSession::TYPE_PRESENCE, "presence",
     "Content-Type: application\n", kPidf, 400, 0},
    {"PresenceCompactEmptyType", SubscribeSession::TYPE_PRESENCE, "presence", "c: \n", kPidf, 400,
     0},
    {"PresenceListPartTypeWithoutSubtype", SubscribeSession::TYPE_PRESENCE, "presence",
     "Content-Type: multipart/related;boundary=b1\n", kListBody, 400, 0},
    {"PresenceUnreadableSubscriptionState", SubscribeSession::TYPE_PRESENCE, "presence",
     "Subscription-State: ;expires=soon\nContent-Type: application/pidf+xml\n", kPidf, 200,
     NewPresenceInfo::ID},
    {"PresenceSubscriptionStateParamWithoutValue", SubscribeSession::TYPE_PRESENCE, "presence",
     "Subscription-State: active;expires\nContent-Type: application/pidf+xml\n", kPidf, 200,
     NewPresenceInfo::ID},
    // An Event that does not parse names no other package: the NOTIFY is the subscription's.
    {"PresenceEventParamWithoutValue", SubscribeSession::TYPE_PRESENCE, "",
     "Event: presence;id\nContent-Type: application/pidf+xml\n", kPidf, 200,
     NewPresenceInfo::ID},
    {"PresenceSaidCompressedButNot", SubscribeSession::TYPE_PRESENCE, "presence",
     "Content-Type: application/pidf+xml\nContent-Encoding: gzip\n", kPidf, 200, 0},
    {"GroupListTypeWithoutSubtype", SubscribeSession::TYPE_GROUP_LIST, "grouplist",
     "Content-Type: application\n", kGroupList, 400, 0},
    {"GroupInfoCompactEmptyType", SubscribeSession::TYPE_GROUP_INFO, "groupinfo", "c: \n",
     kGroupList, 400, 0},
    {"RegTypeWithoutSubtype", SubscribeSession::TYPE_REG, "reg", "Content-Type: application\n",
     "", 200, 0},
    {"DialogTypeWithoutSubtype", SubscribeSession::TYPE_DIALOG, "dialog",
     "Content-Type: application\n", "<dialog-info/>", 200, 20005},
    {"ConferenceCompactEmptyType", SubscribeSession::TYPE_GROUP_CHAT_CONFERENCE, "conference",
     "c: \n", kConference, 200, 0},
};

class MalformedNotifyHeaderTest : public SubscribeTest,
                                  public ::testing::WithParamInterface<HeaderRow> {};

TEST_P(MalformedNotifyHeaderTest, AnsweredAndTheSubscriptionKept) {
  const HeaderRow& row = GetParam();
  Connect(row.type);
  // A row's own Subscription-State stands alone.
  const bool ownState = std::string(row.headers).find("Subscription-State:") != std::string::npos;
  Deliver(Notify(row.event, ownState ? "" : "active;expires=3600", "", row.body, row.headers));
  EXPECT_EQ(Answers(), std::vector<int>{row.answer});
  EXPECT_EQ(StateKey(), SubscribeSession::STATE_CONNECTED);
  if (row.hostRecord != 0) {
    EXPECT_EQ(Notified(row.hostRecord).size(), 1u);
  }
  if (row.type == SubscribeSession::TYPE_PRESENCE && row.hostRecord == 0) {
    EXPECT_TRUE(Notified(NewPresenceInfo::ID).empty());
  }
  // The session still takes the next NOTIFY.
  Deliver(Notify("message-summary", "active", "", ""));
  EXPECT_EQ(Answers(), std::vector<int>{200});
}

INSTANTIATE_TEST_SUITE_P(Header, MalformedNotifyHeaderTest, ::testing::ValuesIn(kRows), RowName());

}  // namespace
}  // namespace subtest
