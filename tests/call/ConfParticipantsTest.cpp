// The conference's participant table on the conference session: first-match lookups, setters
// that never add a participant, the leg-id binding, the dump, the log names, the lookups by
// address (notified URI, anonymous parties, the Korean rule for short numbers, containment,
// national numbers, empty and malformed addresses), the stored conference-info users, and the
// conference report to the host by status.
#include <string>
#include <vector>

#include "tests/call/ConfFixture.h"

namespace calltest {
namespace {

class ConfParticipantsTest : public ConfFixture {};

// Two participants share a status here, so the result of a lookup also shows the order in which
// the table is searched.
TEST_F(ConfParticipantsTest, LookupsTakeTheFirstMatchInIdOrder) {
  OnScheduler([&] {
    CallSession* c = Conf();
    // With an empty table the lookups give -1 or an empty string, even where the id sought is
    // itself -1 and could be mistaken for a match.
    Fill({});
    EXPECT_EQ(c->GetParticipantIdFromList(PARTICIPANT_INVITING), -1);
    EXPECT_EQ(c->GetSessionIdByStatus(PARTICIPANT_INVITING), -1);
    EXPECT_EQ(c->GetParticipantIdFromReferId(-1), -1);
    EXPECT_EQ(c->GetParticipantIdByLegId(-1), -1);
    EXPECT_EQ(c->GetParticipantIdBySessionId(7), -1);
    EXPECT_EQ(c->GetParticipantUriFromList(PARTICIPANT_INVITING), "");

    // Participants 0 and 2 are both inviting (1), while 1 is active (2). Only 1 has a leg, and
    // only 1 and 2 carry refer ids, 5 and 6.
    Fill({P(0, "sip:a@x", 1, 7), P(1, "sip:b@x", 2, 8, 3, 5), P(2, "sip:c@x", 1, -1, -1, 6)});
    EXPECT_EQ(c->GetParticipantIdFromList(PARTICIPANT_INVITING), 0);
    EXPECT_EQ(c->GetParticipantUriFromList(PARTICIPANT_INVITING), "sip:a@x");
    // Once 0 is active, 2 becomes the first inviting participant, and 0 comes before 1 as the
    // first active one, although 1 was active earlier.
    c->SetParticipantStatus(0, PARTICIPANT_ACTIVE);
    EXPECT_EQ(c->GetParticipantIdFromList(PARTICIPANT_INVITING), 2);
    EXPECT_EQ(c->GetParticipantIdFromList(PARTICIPANT_ACTIVE), 0);
    // Found, but an ad hoc list participant has no call of its own.
    EXPECT_EQ(c->GetSessionIdByStatus(PARTICIPANT_INVITING), -1);
    EXPECT_EQ(c->GetSessionIdByStatus(PARTICIPANT_ACTIVE), 7);
    EXPECT_EQ(c->GetParticipantIdFromReferId(6), 2);
    EXPECT_EQ(c->GetParticipantIdFromReferId(-1), 0);  // the first without a REFER
    EXPECT_EQ(c->GetParticipantIdByLegId(3), 1);
    EXPECT_EQ(c->GetParticipantIdByLegId(9), -1);
    EXPECT_EQ(c->GetParticipantIdBySessionId(8), 1);
    EXPECT_EQ(c->GetParticipantIdBySessionId(9), -1);
    EXPECT_EQ(c->GetParticipantStatusFromId(1), PARTICIPANT_ACTIVE);
    // An unknown id reads as status 0, the same value that is logged as
    // PARTICIPANT_STATUS_UNKNOWN, so a caller can't tell the two apart by the status alone.
    EXPECT_EQ(c->GetParticipantStatusFromId(42), 0);
    c->SetReferId(2, 11);
    EXPECT_EQ(c->GetParticipantIdFromReferId(11), 2);
  });
  EXPECT_TRUE(Logged("Found a confParticipant(2) with referid(11) "));
  EXPECT_TRUE(Logged("setting referId(11), pid(2)"));
}

// Ids that are not in the table (-1 from a failed lookup, unknown ones) are never indexed:
// nothing is changed and no blank participant appears, not even in the host's report.
TEST_F(ConfParticipantsTest, AbsentIdsChangeNothingAndAddNobody) {
  OnScheduler([&] {
    CallSession* c = Conf();
    c->mFullInfoReceived = true;
    // These are raw operator values. The table is refilled for each, so a blank participant added
    // under one operator can't be carried over into the checks of the next.
    for (int mno : {7, 4, 34, 9, 60}) {
      SCOPED_TRACE(mno);
      SetMno(mno);
      Fill({P(0, "sip:+15550100@x", 2, 7)});
      c->SetParticipantStatus(-1, PARTICIPANT_ACTIVE);
      c->SetParticipantStatus(42, PARTICIPANT_REMOVING);
      c->SetReferId(-1, 5);
      c->SetReferId(42, 5);
      EXPECT_EQ(c->GetParticipantStatusFromId(42), 0);
      for (int id : {-1, 42}) {
        for (int cmd : {0, 1, 2}) {
          c->mUpdateConfCmd = cmd;
          const resip::Uri add = c->getAdhocConfAddReferTo(id, CallSessionType(0));
          // An address without host and user is the sign that there was no participant to refer
          // to.
          EXPECT_TRUE(add.host().empty() && add.user().empty());
          const resip::Uri removal = c->getAdhocConfRemoveReferTo(id, CallSessionType(0));
          EXPECT_TRUE(removal.host().empty() && removal.user().empty());
          // There is no message to write to, so these calls have to give up on the absent id
          // without using the pointer.
          c->generateAdhocListReferTo(nullptr, id);
          c->generateAdhocMergeRemoveReferTo(nullptr, id, CallSessionType(0));
        }
      }
      c->UpdateParticipantLegId("sip:nobody@x", 4);
      // Indexing the table with a missing id would insert a blank participant, which would show up
      // here as key -1 or 42. The keys are compared before the table is indexed below for the same
      // reason.
      EXPECT_EQ(Keys(), std::vector<int>{0});
      EXPECT_EQ(c->mConfParticipants[0].mStatus, PARTICIPANT_ACTIVE);
      EXPECT_EQ(c->mConfParticipants[0].mReferId, -1);
    }
    c->mUpdateConfCmd = -1;
    // Status 0 asks for the whole table, so a blank participant with an unknown status would be
    // listed as well.
    c->NotifyConfCallEvent(PARTICIPANT_UPDATED, static_cast<ConfParticipantStatus>(0));
  });
  auto reports = NotificationsOf(10006);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Text("participants"), "0|sip:+15550100@x|2|7|-1|-1|;");
}

// The leg is bound by the user part of the address: scheme and host may differ, as
// "sip:+15550100@focus" and "tel:+15550100" show.
TEST_F(ConfParticipantsTest, LegIdIsBoundOnceToTheFirstUnboundMatch) {
  OnScheduler([&] {
    CallSession* c = Conf();
    // 0 and 1 have the same number, but 0 already holds leg 3. Leg 7 therefore goes to 1, and 0
    // keeps what it has.
    Fill({P(0, "sip:+15550100@x", 2, 7, 3), P(1, "tel:+15550100", 2, 8), P(2, "sip:bob@x", 2, 9)});
    c->UpdateParticipantLegId("sip:+15550100@focus", 7);
    EXPECT_EQ(c->mConfParticipants[0].mLegId, 3);
    EXPECT_EQ(c->mConfParticipants[1].mLegId, 7);
    // Leg 7 is taken; -1 is no leg; an address nobody has binds nothing.
    c->mConfParticipants[1].mLegId = -1;
    // The leg is now held by 2, whose address doesn't match. The binding must still be refused, so
    // a leg in use has to be looked for in the whole table and not just among the matches.
    c->mConfParticipants[2].mLegId = 7;
    c->UpdateParticipantLegId("sip:+15550100@focus", 7);
    EXPECT_EQ(c->mConfParticipants[1].mLegId, -1);
    c->mConfParticipants[2].mLegId = -1;
    c->UpdateParticipantLegId("sip:+15550100@focus", -1);
    c->UpdateParticipantLegId("sip:carol@focus", 8);
    c->UpdateParticipantLegId("not a uri", 8);
    for (const auto& entry : c->mConfParticipants)
      EXPECT_EQ(entry.second.mLegId, entry.first == 0 ? 3 : -1) << entry.first;
    // Every match bound already: nothing.
    c->mConfParticipants[1].mLegId = 5;
    // Both holders of the number have a leg by now, 3 and 5. Leg 8 replaces neither of them, and
    // the lookup below finds nobody for it.
    c->UpdateParticipantLegId("sip:+15550100@focus", 8);
    EXPECT_EQ(c->GetParticipantIdByLegId(8), -1);
  });
  EXPECT_TRUE(Logged("Update 1's legid to 7"));
}

// The dump returned by the method shows addresses in the clear. Masking is expected only of the
// text that reaches the log, so this string must not be logged as it is.
TEST_F(ConfParticipantsTest, DumpAndLogNames) {
  OnScheduler([&] {
    CallSession* c = Conf();
    Fill({});
    EXPECT_EQ(c->DumpConfParticipants(), "");
    Fill({P(0, "sip:a", 1, -1)});
    EXPECT_EQ(c->DumpConfParticipants(),
              "<PID: 0, URI: sip:a, Legid: -1, Session-id: -1, Status: PARTICIPANT_INVITING, "
              "Notified URI: >\n");
    // Status 0 and status 6 stand at the two ends of the named range, and the gap between ids 0
    // and 3 leaves no line in the dump.
    Fill({P(0, "sip:a", 0, 7, 2, 9, "sip:n"), P(3, "tel:+1", 6, 8)});
    EXPECT_EQ(c->DumpConfParticipants(),
              "<PID: 0, URI: sip:a, Legid: 2, Session-id: 7, Status: PARTICIPANT_STATUS_UNKNOWN, "
              "Notified URI: sip:n>\n"
              "<PID: 3, URI: tel:+1, Legid: -1, Session-id: 8, Status: PARTICIPANT_ON_HOLD, "
              "Notified URI: >\n");
  });
  // 7 lies beyond the last named status and falls back to the name of 0, so a stray value still
  // gives a readable log line.
  const std::vector<std::pair<int, std::string>> statuses = {
      {0, "PARTICIPANT_STATUS_UNKNOWN"}, {1, "PARTICIPANT_INVITING"},
      {2, "PARTICIPANT_ACTIVE"},         {3, "PARTICIPANT_REMOVING"},
      {4, "PARTICIPANT_NON_ACTIVE"},     {5, "PARTICIPANT_ALERTING"},
      {6, "PARTICIPANT_ON_HOLD"},        {7, "PARTICIPANT_STATUS_UNKNOWN"}};
  for (const auto& s : statuses)
    EXPECT_EQ(CallSession::GetConfParticipantStatus(static_cast<ConfParticipantStatus>(s.first)),
              s.second);
  // 3 and -1 lie on either side of the three known events, and both get the fallback name.
  const std::vector<std::pair<int, std::string>> events = {{0, "PARTICIPANT_ADDED"},
                                                           {1, "PARTICIPANT_REMOVED"},
                                                           {2, "PARTICIPANT_UPDATED"},
                                                           {3, "PARTICIPANT_UNKNOWN"},
                                                           {-1, "PARTICIPANT_UNKNOWN"}};
  for (const auto& e : events)
    EXPECT_EQ(CallSession::GetConfCallEventType(static_cast<ConfCallEvent>(e.first)), e.second);
}

// Every log line that shows the table keeps its layout, one participant a line, with each
// address masked and an absent one left empty.
TEST_F(ConfParticipantsTest, EveryLoggedDumpKeepsItsLayoutAndMasksEachAddress) {
  // The dumps are compared as one exact list further down, so lines left by earlier tests have to
  // go first.
  platform::logring::Clear();
  OnScheduler([&] {
    CallSession* c = Conf();
    SetMno(7);
    c->mConfType = 1;
    // One participant is inviting and one is removing, so that the added handler and the deleted
    // handler each find the one they act on. The notified URI of 0 differs from its own URI, which
    // puts two addresses to be masked on one line.
    Fill({P(0, "sip:+15550101@peer.example.net", 1, 7, -1, -1, "sip:+15550101@focus.example.net"),
          P(1, "tel:+15550102", 3, 8, 4)});
    c->OnConfParticipantAdded();    // 0 becomes active
    c->OnConfParticipantDeleted();  // 1 goes
    c->NotifyConfCallEvent(PARTICIPANT_UPDATED, static_cast<ConfParticipantStatus>(0));
  });
  Drain();
  const std::string both =
      "<PID: 0, URI: xxxxx, Legid: -1, Session-id: 7, Status: PARTICIPANT_ACTIVE, "
      "Notified URI: xxxxx>\n"
      "<PID: 1, URI: xxxxx, Legid: 4, Session-id: 8, Status: PARTICIPANT_REMOVING, "
      "Notified URI: >\n";
  const std::string afterRemoval =
      "<PID: 0, URI: xxxxx, Legid: -1, Session-id: 7, Status: PARTICIPANT_ACTIVE, "
      "Notified URI: xxxxx>\n";
  // While the removal is being reported, participant 1 is still in the table, already marked as
  // non-active. It is erased only after that report, so this state appears in a single dump.
  const std::string removing =
      "<PID: 0, URI: xxxxx, Legid: -1, Session-id: 7, Status: PARTICIPANT_ACTIVE, "
      "Notified URI: xxxxx>\n"
      "<PID: 1, URI: xxxxx, Legid: 4, Session-id: 8, Status: PARTICIPANT_NON_ACTIVE, "
      "Notified URI: >\n";
  std::vector<std::string> dumps;
  for (const auto& line : platform::logring::Snapshot()) {
    // Both numbers in the table contain these digits. The search covers the other log lines too,
    // not just the dumps.
    EXPECT_EQ(line.text.find("1555010"), std::string::npos) << line.text;
    if (line.text.find("<PID: ") != std::string::npos) dumps.push_back(line.text);
  }
  const std::string notify = "CallSession::NotifyConfCallEvent(): :(20) ";
  // The order matters: in both handlers the report to the host comes first and the handler's own
  // dump follows. The last entry belongs to the direct call, made when only participant 0 was
  // left.
  EXPECT_EQ(dumps, (std::vector<std::string>{
                       notify + both, "CallSession::OnConfParticipantAdded(): :(20) " + both,
                       notify + removing,
                       "CallSession::OnConfParticipantDeleted(): :(20) " + afterRemoval,
                       notify + afterRemoval}));
}

TEST_F(ConfParticipantsTest, AddressOfRecordAndUriOfRecord) {
  struct Case {
    std::string uri;
    std::string aor;  // the user part cut at ";"
    std::string uriOfRecord;
  };
  // In the first case the phone-context stands before the "@" and so belongs to the user part: it
  // is cut from the address of record but kept in the URI. In the tel case it is a parameter of
  // the URI and is dropped from both.
  const std::vector<Case> cases = {
      {"sip:+15550101;phone-context=ims.example.net@ims.example.net;user=phone",
       "+15550101", "sip:+15550101;phone-context=ims.example.net@ims.example.net"},
      {"tel:+15550101;phone-context=ims", "+15550101", "tel:+15550101"},
      {"sip:Alice@Example.COM:5070;transport=tcp?Subject=x", "Alice", "sip:Alice@example.com:5070"},
      {"sip:ims.example.net", "", "sip:ims.example.net"},
      {"", "", ""},
      {"not a uri", "", ""},
      {"sip:alice@[::1", "", ""},
  };
  OnScheduler([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.uri);
      EXPECT_EQ(Conf()->GetParticipantAoRFromUri(c.uri), c.aor);
      EXPECT_EQ(Conf()->GetParticipantUri(c.uri), c.uriOfRecord);
    }
  });
}

TEST_F(ConfParticipantsTest, ParticipantByAddressOfRecord) {
  // 0 has no user part; 2 has no URI; 3 was notified as anonymous; 4 was notified under
  // another number.
  const std::vector<ConfParticipant> table = {
      P(0, "sip:ims.example.net", 2, 7),
      P(1, "sip:+821012345678@ims.example.net", 2, 7),
      P(2, "", 2, 8, -1, -1, "sip:+15550103@x"),
      P(3, "tel:+15550104", 2, 8, -1, -1, "sip:anonymous@anonymous.invalid"),
      P(4, "sip:+15550105@x;user=phone", 2, 9, -1, -1, "sip:+15550199@focus"),
      P(5, "tel:+15550102", 2, 9),
      P(6, "sip:garbage@[", 2, 9),
  };
  struct Case {
    const char* name;
    std::string aor;
    int mno;
    int id;
  };
  // "1012345678" is part of "+821012345678", which is enough for operator 7. Operator 5 wants
  // equality for ten characters or fewer, so it finds nobody. "01012345678" has eleven characters,
  // and without its leading 0 it is contained in the same number.
  const std::vector<Case> cases = {
      {"international number, equal", "+821012345678", 7, 1},
      {"without country code: containment", "1012345678", 7, 1},
      {"Korea, ten characters or fewer: only equality", "1012345678", 5, -1},
      {"Korea, equal", "+821012345678", 5, 1},
      {"national number with its 0", "01012345678", 7, 1},
      {"Korea, eleven characters: the national number counts", "01012345678", 5, 1},
      {"number contained in a longer one", "15550102", 7, 5},
      {"longer one containing the participant's", "+1555010299", 7, 5},
      {"a participant without URI is never found", "+15550103", 7, -1},
      {"notified as anonymous: skipped", "+15550104", 7, -1},
      {"the anonymous notified address itself", "anonymous", 7, 3},
      {"the notified number", "+15550199", 7, 4},
      {"own number when notified under another", "+15550105", 7, 4},
      {"empty address matches nobody", "", 7, -1},
      {"unknown number", "+4930123", 7, -1},
  };
  OnScheduler([&] {
    // Participant 0 comes first and has an empty user part. An empty string is contained in every
    // other string, so unless it is skipped, 0 would win each lookup by containment.
    Fill(table);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      SetMno(c.mno);
      EXPECT_EQ(Conf()->GetParticipantIdByAor(c.aor), c.id);
    }
  });
}

TEST_F(ConfParticipantsTest, ParticipantListByUri) {
  const std::vector<ConfParticipant> table = {
      P(0, "sip:ims.example.net", 2, 7),
      P(1, "sip:+15550102@ims.example.net", 2, 7),
      P(2, "tel:+15550102", 2, 8, -1, -1, "sip:+15550999@x"),
      P(3, "sip:anonymous@anonymous.invalid", 2, 8),
      P(4, "", 2, 9),
      P(5, "sip:5550102@x", 2, 9),
      P(6, "sip:anonymous-3@anonymous.invalid", 2, 9),
  };
  struct Case {
    const char* name;
    std::string uri;
    std::vector<int> ids;
  };
  // Containment counts in both directions: "+15550102" contains the "5550102" of participant 5,
  // and "5550102" is contained in the numbers of 1 and 2. Participant 2 is found by its own number
  // although it was notified under another.
  const std::vector<Case> cases = {
      {"every participant containing or contained", "sip:+15550102@focus", {1, 2, 5}},
      {"shorter number", "tel:5550102", {1, 2, 5}},
      {"any anonymous caller of the anonymous host", "sip:anonymous-7@anonymous.invalid", {3, 6}},
      {"an anonymous user elsewhere is taken as it is", "sip:anonymous-7@x", {3}},
      {"no user part matches nobody", "sip:focus.example.net", {}},
      {"malformed", "sip:+15550102@[", {}},
      {"empty", "", {}},
  };
  // At the anonymous host "anonymous-7" is reduced to "anonymous", which is contained in the users
  // of both 3 and 6. Elsewhere it stays whole: it still contains "anonymous" but has nothing in
  // common with "anonymous-3", so only 3 is left.
  OnScheduler([&] {
    Fill(table);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // The lists are compared as they are, so the ids must come in table order, and no match
      // means an empty list. Participants 0 and 4, without a user part or a URI, appear in none of
      // them.
      EXPECT_EQ(Conf()->GetParticipantIdListByAor(c.uri), c.ids);
    }
  });
}

TEST_F(ConfParticipantsTest, UsersOfTheStoredConferenceInfo) {
  auto user = [](const std::string& entity, const std::string& disp, int legId) {
    confUser u;
    u.mEntity = entity;
    u.mDispText = disp;
    u.mEndpoint.mLegId = legId;
    return u;
  };
  OnScheduler([&] {
    CallSession* c = Conf();
    ConfSubscribeInfo& info = c->mConfSubscribeInfo;
    // The map keys are mere labels here: the lookups go by leg id or by address. The user under
    // "b" has only a display text and the one under "d" has neither text nor entity.
    info.mUsers["a"] = user("sip:+15550101@focus.example.net", "", 3);
    info.mUsers["b"] = user("", "sip:+15550102@x", 4);
    info.mUsers["c"] = user("tel:+15550103", "", 5);
    info.mUsers["d"] = user("", "", 6);
    info.mUsers["e"] = user("sip:focus.example.net", "", 7);
    // Nothing before the first full document.
    c->mFullInfoReceived = false;
    EXPECT_EQ(c->GetParticipantUriFromSubscribeInfo(3), "");
    EXPECT_EQ(c->GetParticipantUriFromSubscribeInfo(std::string("sip:+15550101@x")), "");
    // The stored users stay the same and only this flag changes, so the empty answers above come
    // from the flag and not from missing data.
    c->mFullInfoReceived = true;
    // Leg 4 does belong to a user, but that user has no entity. The answer is empty, and the
    // display text is not given in its place.
    const std::vector<std::pair<int, std::string>> byLeg = {
        {3, "sip:+15550101@focus.example.net"}, {5, "tel:+15550103"}, {4, ""}, {-1, ""}, {9, ""}};
    for (const auto& row : byLeg)
      EXPECT_EQ(c->GetParticipantUriFromSubscribeInfo(row.first), row.second) << row.first;
    // "05550103" without its leading 0 is "5550103", which is part of "+15550103". The address
    // without a user part must not match the user under "e", which has none either, or two empty
    // strings would count as equal.
    const std::vector<std::pair<std::string, std::string>> byUri = {
        {"sip:+15550101@ims.example.net", "sip:+15550101@focus.example.net"},
        {"tel:15550103", "tel:+15550103"},
        {"sip:05550103@x", "tel:+15550103"},  // national number
        {"sip:+15550102@ims", ""},           // matched by display text; no entity to give
        {"sip:ims.example.net", ""},
        {"", ""},
        {"sip:+1@[", ""},
    };
    for (const auto& row : byUri)
      EXPECT_EQ(c->GetParticipantUriFromSubscribeInfo(row.first), row.second) << row.first;
  });
  EXPECT_TRUE(Logged("found parti with local number in Subscribe Info"));
}

TEST_F(ConfParticipantsTest, ReportListsCopiesChosenByStatus) {
  struct Case {
    const char* name;
    std::vector<ConfParticipant> table;
    ConfCallEvent event;
    int status;
    std::string listed;
  };
  // The statuses are 2, 1, 2 and 0, so a filter on 2 has to skip 1 and still reach 2, and
  // participant 3 really has the status that also serves as the wildcard.
  const std::vector<ConfParticipant> table = {
      P(0, "sip:a@x", 2, 7, 3, 11, "sip:na@f"), P(1, "sip:b@x", 1, 8), P(2, "sip:c@x", 2, -1),
      P(3, "sip:d@x", 0, -1)};
  // Status 0 selects the whole table, not just participant 3 whose status is 0. The other values
  // list exact matches only, in id order.
  const std::vector<Case> cases = {
      {"active ones", table, PARTICIPANT_ADDED, 2,
       "0|sip:a@x|2|7|3|11|sip:na@f;2|sip:c@x|2|-1|-1|-1|;"},
      {"every one for 0", table, PARTICIPANT_UPDATED, 0,
       "0|sip:a@x|2|7|3|11|sip:na@f;1|sip:b@x|1|8|-1|-1|;2|sip:c@x|2|-1|-1|-1|;"
       "3|sip:d@x|0|-1|-1|-1|;"},
      {"nobody on hold", table, PARTICIPANT_UPDATED, 6, ""},
      {"removed one", {P(5, "sip:e@x", 4, 9)}, PARTICIPANT_REMOVED, 4, "5|sip:e@x|4|9|-1|-1|;"},
      {"empty table", {}, PARTICIPANT_ADDED, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reports pile up at the host, so the count of one below holds only if those of the previous
    // case are gone.
    host.Clear();
    OnScheduler([&] {
      Fill(c.table);
      Conf()->NotifyConfCallEvent(c.event, static_cast<ConfParticipantStatus>(c.status));
    });
    auto reports = NotificationsOf(10006);
    // A report is sent even when nobody matches or the table is empty; its list is then empty. The
    // check also guards the access to the first report.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Int("session"), 20);
    EXPECT_EQ(reports[0].Int("event"), static_cast<int>(c.event));
    EXPECT_EQ(reports[0].Text("participants"), c.listed);
  }
  EXPECT_TRUE(Logged("Event: PARTICIPANT_ADDED"));
  // The dump in the log has the addresses masked.
  EXPECT_FALSE(Logged("URI: sip:a@x"));
}

}  // namespace
}  // namespace calltest
