/*
 * Pins what the call and messaging records hold after construction, copying and deletion. A
 * parameterized suite checks the values of unset members, and constructor tests pass distinct
 * arguments to see which member receives which one. Copy tests then show what SetData and
 * assignment carry over and what stays with the target, such as its identifier. Further tests
 * cover the derived modify types, the masking of addresses in the log, and the freeing of owned
 * bodies through the base class. The expected values are spelled out as literals, so a changed
 * default or argument order fails here.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "resip/stack/NameAddr.h"
#include "resip/stack/ParserContainer.h"
#include "resip/stack/Uri.h"
#include "runtime/Log.h"
#include "runtime/records/CallRecords.h"
#include "runtime/records/MessagingRecords.h"

namespace {

// A newly built record has a reference count of -1 whatever its constructor; the identifier is the
// one passed in, or -1 where the constructor takes none.
void ExpectBase(ImsData& record, int id) {
  EXPECT_EQ(record.GetRefCount(), -1);
  EXPECT_EQ(record.GetId(), id);
}

std::unique_ptr<AdditionalContents> Body(const std::string& type, const std::string& text) {
  return std::make_unique<AdditionalContents>(type, text);
}

// Builds a setup record whose neighbouring arguments differ (11, 12, 13), so that two swapped ones
// are noticed. The body is moved into the record; null makes a record without one.
CallSetupData MakeSetup(int id, std::unique_ptr<AdditionalContents> body) {
  return CallSetupData(id, 3, "tel:+15551230000", "sip:me@ims", "Me", "18325551230",
                       "sip:referrer@ims", IMS_CALL_TYPE_VIDEO, 11, 12, 13, std::move(body),
                       "#31#", "E911Pani", {{"X-One", "1"}, {"X-Two", "2"}}, "<urn:alert>",
                       "text2", true);
}

// One row of the defaults suite. The name serves both as the printed parameter and, with some
// characters replaced, as the end of the test's name.
struct DefaultCase {
  const char* name;
  std::function<void()> check;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DefaultCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const DefaultCase& c, std::ostream* os) { *os << c.name; }

// Records built from the identifier alone (or the least the record offers).
const DefaultCase kDefaultCases[] = {
    {"AdditionalContents",
     [] {
       AdditionalContents r("application/dialog-info+xml", "<dialog-info/>");
       ExpectBase(r, -1);
       EXPECT_EQ(r.mContentType, "application/dialog-info+xml");
       EXPECT_EQ(r.mContent, "<dialog-info/>");
     }},
    {"CallSetupData members the host fills",
     [] {
       // Looks at members the constructor has no argument for, plus the null body; the other
       // arguments are followed in SetupArgumentsLandInTheirMembers.
       CallSetupData r = MakeSetup(200, nullptr);
       ExpectBase(r, 200);
       EXPECT_TRUE(r.mPcscfList.empty());
       EXPECT_EQ(r.mPcscfPort, -1);
       EXPECT_EQ(r.mValue4, 0);
       EXPECT_EQ(r.mText1, "");
       EXPECT_EQ(r.mAdditionalContents, nullptr);
     }},
    {"CallSessionId",
     [] {
       // The second argument is the session, and the extra headers start out empty.
       CallSessionId r(203, 8);
       ExpectBase(r, 203);
       EXPECT_EQ(r.getSessionId(), 8);
       EXPECT_TRUE(r.getExtraHeader().empty());
     }},
    {"small session requests",
     [] {
       CallAcceptData accept(204, 7, 2);
       ExpectBase(accept, 204);
       EXPECT_EQ(accept.mSessionId, 7);
       EXPECT_EQ(accept.getCallType(), 2);
       CallHold hold(205, 8);
       CallResume resume(206, 9);
       VideoHold vhold(207, 7);
       VideoResume vresume(208, 20);
       ExpectBase(hold, 205);
       ExpectBase(resume, 206);
       ExpectBase(vhold, 207);
       ExpectBase(vresume, 208);
       EXPECT_EQ(hold.getSessionId(), 8);
       EXPECT_EQ(resume.getSessionId(), 9);
       EXPECT_EQ(vhold.getSessionId(), 7);
       EXPECT_EQ(vresume.getSessionId(), 20);
       // Built from the identifier alone, unlike the requests above, so its session stays at -1.
       StopCamera stop(209);
       ExpectBase(stop, 209);
       EXPECT_EQ(stop.mSessionId, -1);
     }},
    {"LocalRingBackToneData from null",
     [] {
       // A null source is accepted and leaves the identifier and the members at -1.
       LocalRingBackToneData r(nullptr);
       ExpectBase(r, -1);
       EXPECT_EQ(r.mSessionId, -1);
       EXPECT_EQ(r.mStreamType, -1);
       EXPECT_EQ(r.mVolume, -1);
       EXPECT_EQ(r.mToneType, -1);
     }},
    {"ConfCallSetupData",
     [] {
       // The two short constructors disagree on the call type: 1 without arguments, 0 with an
       // identifier. Code that relies on the default has to know which one built the record.
       ConfCallSetupData d;
       ExpectBase(d, -1);
       EXPECT_EQ(d.mUaHandle, 0);
       EXPECT_EQ(d.mCallType, 1);
       EXPECT_EQ(d.mConfType, -1);
       ConfCallSetupData r(209);
       ExpectBase(r, 209);
       EXPECT_EQ(r.mUaHandle, 0);
       EXPECT_EQ(r.mCallType, 0);
       EXPECT_EQ(r.mConfType, -1);
       // Walks pointers to the members so that the strings are checked in place, without copies.
       for (const std::string* s : {&r.mConfUri, &r.mStr1, &r.mStr2, &r.mOrigUri, &r.mStr4,
                                    &r.mStr5, &r.mStr6})
         EXPECT_TRUE(s->empty());
       EXPECT_TRUE(r.mSessionIds.empty() && r.mParticipants.empty() && r.mExtraHeaders.empty());
     }},
    {"ConfCallUpdateSession",
     [] {
       ConfCallUpdateSession r(210);
       ExpectBase(r, 210);
       EXPECT_EQ(r.mSessionId, -1);
       EXPECT_EQ(r.mAction, -1);
       EXPECT_EQ(r.mValue, -1);
       EXPECT_TRUE(r.mParticipant.empty());
     }},
    {"CallStatus",
     [] {
       CallStatus r(10004);
       ExpectBase(r, 10004);
       // The plain integers share the unset value -1; mVideoEarlyMedia, checked below, is the
       // exception with 0.
       for (int v : {r.mUaHandle, r.mSessionId, r.mCallType, r.mCallStatus, r.mStatusCode,
                     r.mRequestedCallType, r.mPreviousCallType, r.mValue1, r.mValue2,
                     r.mValue3, r.mValue4, r.mExtra})
         EXPECT_EQ(v, -1);
       EXPECT_EQ(r.mVideoEarlyMedia, 0);
       EXPECT_FALSE(r.mRemoteVideoCapa || r.mRemoteMmtelCapa || r.mIsConfParticipant ||
                    r.mHoldTone || r.mFlag);
       for (const std::string* s :
            {&r.mReasonText, &r.mPeerInfo, &r.mStr1, &r.mStr2, &r.mStr3, &r.mStr4})
         EXPECT_TRUE(s->empty());
       EXPECT_EQ(r.mAdditionalContents, nullptr);
     }},
    {"IncomingCall",
     [] {
       IncomingCall r(10005);
       ExpectBase(r, 10005);
       EXPECT_EQ(r.mUaHandle, -1);
       EXPECT_EQ(r.mSessionId, -1);
       // Unlike the handle and the session, an unset call type is 0 here, so it can't be tested
       // for with -1.
       EXPECT_EQ(r.mCallType, 0);
       for (const std::string* s :
            {&r.mPeerUri, &r.mDisplayName, &r.mReferredBy, &r.mCallId, &r.mAssociatedTo,
             &r.mCalledPartySubId, &r.mInvite, &r.mReplacesCallId, &r.mAlertInfo, &r.mSvcId,
             &r.mHistoryInfo})
         EXPECT_TRUE(s->empty());
       EXPECT_FALSE(r.mCvoEnabled);
     }},
    {"ConfCallStatus",
     [] {
       ConfCallStatus r(10006);
       ExpectBase(r, 10006);
       EXPECT_EQ(r.mSessionId, -1);
       EXPECT_EQ(r.mEvent, -1);
       EXPECT_TRUE(r.mParticipants.empty());
       // A default participant mixes two unset values: 0 for its identifier, status and session,
       // but -1 for the leg and the refer.
       ConfParticipant p;
       EXPECT_EQ(p.mId, 0);
       EXPECT_EQ(p.mStatus, 0);
       EXPECT_EQ(p.mSessionId, 0);
       EXPECT_EQ(p.mLegId, -1);
       EXPECT_EQ(p.mReferId, -1);
     }},
    {"CallRespData",
     [] {
       CallRespData r(200);
       ExpectBase(r, 200);
       EXPECT_EQ(r.mUaHandle, -1);
       EXPECT_EQ(r.mSessionId, -1);
       EXPECT_EQ(r.mResult, -1);
       EXPECT_EQ(r.mReason, -1);
       EXPECT_TRUE(r.mCallId.empty());
     }},
    {"DedicatedBearerEvent",
     [] {
       DedicatedBearerEvent r(10016);
       ExpectBase(r, 10016);
       EXPECT_EQ(r.mUaHandle, -1);
       EXPECT_EQ(r.mSessionId, -1);
       EXPECT_EQ(r.mBearerId, -1);
       // The unset event is 3, not the -1 of the members around it.
       EXPECT_EQ(r.mBearerEvent, 3);
     }},
    {"engine notifications",
     [] {
       RrcConnectionEvent rrc(10017);
       ExpectBase(rrc, 10017);
       // Zero is the starting value here and for the SIM information below, whereas the members of
       // the DTMF record start at -1.
       EXPECT_EQ(rrc.mEvent, 0);
       VoLTESimInfoNoti sim(10026);
       ExpectBase(sim, 10026);
       EXPECT_EQ(sim.mSimInfo, 0);
       DTMFDataEvent dtmf(10021);
       ExpectBase(dtmf, 10021);
       EXPECT_EQ(dtmf.mTone, -1);
       EXPECT_EQ(dtmf.mValue, -1);
       EXPECT_EQ(dtmf.mDuration, -1);
       EXPECT_EQ(dtmf.mFlag, -1);
       RtpLossRateNoti loss(10022);
       ExpectBase(loss, 10022);
       EXPECT_EQ(loss.mChannel, -1);
       EXPECT_EQ(loss.mRate1, 0.0f);
       EXPECT_EQ(loss.mRate2, 0.0f);
       EXPECT_EQ(loss.mValue, 0);
     }},
    {"CallReferData",
     [] {
       CallReferData r(0);
       ExpectBase(r, 0);
       // The refer kind starts at -1 here but at 0 in ImReferData, so the two records need
       // different tests for an unset kind.
       EXPECT_EQ(r.mReferKind, -1);
       EXPECT_EQ(r.mCallType, 0);
       EXPECT_FALSE(r.mFlag);
       // The addresses are default-constructed, which shows as an empty host.
       EXPECT_TRUE(r.mTo.uri().host().empty());
       EXPECT_TRUE(r.mFrom.uri().host().empty());
       EXPECT_TRUE(r.mReferTo.host().empty());
       for (const std::string* s : {&r.mReferredBy, &r.mAssociatedFrom, &r.mTargetDialog,
                                    &r.mReplacesToTag, &r.mParticipants, &r.mRequestTarget})
         EXPECT_TRUE(s->empty());
     }},
    {"ImReferData",
     [] {
       ImReferData r(0);
       ExpectBase(r, 0);
       EXPECT_FALSE(r.mFlag);
       EXPECT_EQ(r.mReferKind, 0);
       EXPECT_TRUE(r.mReferTo.empty() && r.mSubject.empty() && r.mParticipants.empty());
     }},
    {"ImConferenceSubscribeData",
     [] {
       ImConferenceSubscribeData r(0);
       ExpectBase(r, 0);
       for (const std::string* s :
            {&r.mStr1, &r.mStr2, &r.mStr3, &r.mRemoteUri, &r.mRemoteContact})
         EXPECT_TRUE(s->empty());
     }},
};

// Carries no state of its own: a case builds its records inside its check, so the cases can run in
// any order.
class CallRecordDefaultsTest : public ::testing::TestWithParam<DefaultCase> {};

// The expectations sit in the row's function, so a failure is reported at the line inside the
// table.
TEST_P(CallRecordDefaultsTest, UnsetMembers) { GetParam().check(); }

INSTANTIATE_TEST_SUITE_P(CallRecords, CallRecordDefaultsTest, ::testing::ValuesIn(kDefaultCases),
                         [](const ::testing::TestParamInfo<DefaultCase>& info) {
                           // GoogleTest accepts just letters, digits and underscores in a
                           // parameter's name and needs the names to be unique.
                           // "LocalRingBackToneData from null" becomes
                           // "LocalRingBackToneData_from_null"; two rows that differ in
                           // punctuation alone would collide.
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST(CallRecordConstructorTest, SetupArgumentsLandInTheirMembers) {
  // Uses a real body, so the move through MakeSetup into the record is checked along with the
  // plain arguments.
  CallSetupData r = MakeSetup(200, Body("application/vnd.3gpp.ussd+xml", "<ussd/>"));
  EXPECT_EQ(r.mUaHandle, 3);
  EXPECT_EQ(r.mDestination, "tel:+15551230000");
  EXPECT_EQ(r.mOrigUri, "sip:me@ims");
  EXPECT_EQ(r.mOrigDisplayName, "Me");
  EXPECT_EQ(r.mDialNumber, "18325551230");
  EXPECT_EQ(r.mReferredBy, "sip:referrer@ims");
  // Thirteenth argument, seventh member.
  EXPECT_EQ(r.mCli, "#31#");
  EXPECT_EQ(r.mCallType, IMS_CALL_TYPE_VIDEO);
  EXPECT_EQ(r.mValue1, 11);
  EXPECT_EQ(r.mValue2, 12);
  EXPECT_EQ(r.mValue3, 13);
  // Stops the test on a null body, which the next line would otherwise dereference.
  ASSERT_NE(r.mAdditionalContents, nullptr);
  EXPECT_EQ(r.mAdditionalContents->mContent, "<ussd/>");
  EXPECT_EQ(r.mEmergencyInfo, "E911Pani");
  EXPECT_EQ(r.mExtraHeaders.size(), 2u);
  EXPECT_EQ(r.mAlertInfo, "<urn:alert>");
  EXPECT_EQ(r.mText2, "text2");
  EXPECT_TRUE(r.mFlag);
}

TEST(CallRecordConstructorTest, ArgumentsOutOfMemberOrderLandInTheirMembers) {
  // After the identifier comes the session, then the camera. The early media record below takes
  // its value first and the session last, so the two argument lists are not interchangeable.
  StartCamera camera(210, 8, 1);
  EXPECT_EQ(camera.mCamera, 1);
  EXPECT_EQ(camera.mSessionId, 8);

  CallStartVideoEarlymedia early(211, 5, 9);
  EXPECT_EQ(early.mValue, 5);
  EXPECT_EQ(early.mSessionId, 9);

  // The session is the third argument, between the two plain values.
  CallSendInfo info(212, 1, 7, IMS_CALL_TYPE_USSD, 2, Body("application/vnd.3gpp.ussd+xml", "u"));
  EXPECT_EQ(info.mValue1, 1);
  EXPECT_EQ(info.mSessionId, 7);
  // Written as a number on purpose of the check: it pins IMS_CALL_TYPE_USSD to 12, which comparing
  // with the constant could not do.
  EXPECT_EQ(info.mCallType, 12);
  EXPECT_EQ(info.mValue2, 2);
  ASSERT_NE(info.mAdditionalContents, nullptr);
  EXPECT_EQ(info.mAdditionalContents->mContent, "u");

  // Many neighbouring arguments share a type, so a swapped pair would still compile; the distinct
  // values are what catches it. The body sits between the peer text and the requested call type,
  // and the final 6 goes to mVideoEarlyMedia, away from the other integers.
  CallStatus status(10004, 1, 8, 2, 5, 486, "Busy Here", true, false, "peer",
                    Body("application/vnd.3gpp.ussd+xml", "b"), 3, 4, "s1", true, 21, 22, 23,
                    24, "s2", 99, true, "s3", false, "s4", 6);
  EXPECT_EQ(status.mUaHandle, 1);
  EXPECT_EQ(status.mSessionId, 8);
  EXPECT_EQ(status.mCallType, 2);
  EXPECT_EQ(status.mCallStatus, 5);
  EXPECT_EQ(status.mStatusCode, 486);
  EXPECT_EQ(status.mReasonText, "Busy Here");
  EXPECT_TRUE(status.mRemoteVideoCapa);
  EXPECT_FALSE(status.mRemoteMmtelCapa);
  EXPECT_EQ(status.mPeerInfo, "peer");
  EXPECT_EQ(status.mRequestedCallType, 3);
  EXPECT_EQ(status.mPreviousCallType, 4);
  EXPECT_EQ(status.mStr1, "s1");
  EXPECT_TRUE(status.mIsConfParticipant);
  EXPECT_EQ(status.mValue1, 21);
  EXPECT_EQ(status.mValue2, 22);
  EXPECT_EQ(status.mValue3, 23);
  EXPECT_EQ(status.mValue4, 24);
  EXPECT_EQ(status.mStr2, "s2");
  EXPECT_EQ(status.mExtra, 99);
  EXPECT_TRUE(status.mHoldTone);
  EXPECT_EQ(status.mStr3, "s3");
  EXPECT_FALSE(status.mFlag);
  EXPECT_EQ(status.mStr4, "s4");
  EXPECT_EQ(status.mVideoEarlyMedia, 6);
  ASSERT_NE(status.mAdditionalContents, nullptr);
  EXPECT_EQ(status.mAdditionalContents->mContent, "b");
  // The body is the last member.
  EXPECT_GT(reinterpret_cast<const char*>(&status.mAdditionalContents),
            reinterpret_cast<const char*>(&status.mVideoEarlyMedia));

  // The quoted display name and the URI are parsed apart, so the checks below can read "Bob" and
  // "bob" separately.
  resip::NameAddr to(resip::Data("\"Bob\" <sip:bob@example.com>"));
  resip::NameAddr from(resip::Data("<sip:alice@example.com>"));
  resip::Uri target(resip::Data("sip:carol@example.com"));
  // Four of the strings are easy to mix up: "to-tag" lands in mReplacesToTag, "call-id-1" in
  // mTargetDialog, "from-tag" in mParticipants and "str" in mRequestTarget.
  CallReferData refer(0, to, from, target, "sip:alice@example.com", "sip:assoc@example.com",
                      true, "to-tag", "call-id-1", 1, "from-tag", "str", IMS_CALL_TYPE_VIDEO);
  EXPECT_EQ(refer.mTo.uri().user(), "bob");
  EXPECT_EQ(refer.mTo.displayName(), "Bob");
  EXPECT_EQ(refer.mFrom.uri().user(), "alice");
  EXPECT_EQ(refer.mReferTo.user(), "carol");
  EXPECT_EQ(refer.mReferredBy, "sip:alice@example.com");
  EXPECT_EQ(refer.mAssociatedFrom, "sip:assoc@example.com");
  EXPECT_TRUE(refer.mFlag);
  EXPECT_EQ(refer.mReplacesToTag, "to-tag");
  EXPECT_EQ(refer.mTargetDialog, "call-id-1");
  EXPECT_EQ(refer.mReferKind, 1);
  EXPECT_EQ(refer.mParticipants, "from-tag");
  EXPECT_EQ(refer.mRequestTarget, "str");
  EXPECT_EQ(refer.mCallType, IMS_CALL_TYPE_VIDEO);
  // The target dialog lies before the flag, the to-tag after it.
  EXPECT_LT(reinterpret_cast<const char*>(&refer.mTargetDialog),
            reinterpret_cast<const char*>(&refer.mFlag));
  EXPECT_GT(reinterpret_cast<const char*>(&refer.mReplacesToTag),
            reinterpret_cast<const char*>(&refer.mFlag));

  // The originating URI is the third of six strings in a row, between "b" and "d", and the call
  // type comes before the conference type.
  ConfCallSetupData conf(209, 2, "sip:conf@factory", 2, 1, "a", "b", "sip:me@ims", "d", "e", "f",
                         {7, 8}, {"sip:p1@x", "sip:p2@x"}, {{"X-H", "v"}});
  EXPECT_EQ(conf.mUaHandle, 2);
  EXPECT_EQ(conf.mConfUri, "sip:conf@factory");
  EXPECT_EQ(conf.mCallType, 2);
  EXPECT_EQ(conf.mConfType, 1);
  EXPECT_EQ(conf.mStr1, "a");
  EXPECT_EQ(conf.mStr2, "b");
  EXPECT_EQ(conf.mOrigUri, "sip:me@ims");
  EXPECT_EQ(conf.mStr4, "d");
  EXPECT_EQ(conf.mStr5, "e");
  EXPECT_EQ(conf.mStr6, "f");
  // The three containers come last, in the order sessions, participants, headers.
  EXPECT_EQ(conf.mSessionIds, (std::vector<int>{7, 8}));
  EXPECT_EQ(conf.mParticipants.size(), 2u);
  EXPECT_EQ(conf.mExtraHeaders.at("X-H"), "v");

  ConfParticipant p;
  p.mUri = "sip:p1@x";
  p.mStatus = PARTICIPANT_ACTIVE;
  // This constructor takes no session, so mSessionId keeps its unset value of -1.
  ConfCallStatus confStatus(10006, PARTICIPANT_UPDATED, {p});
  EXPECT_EQ(confStatus.mSessionId, -1);
  EXPECT_EQ(confStatus.mEvent, PARTICIPANT_UPDATED);
  ASSERT_EQ(confStatus.mParticipants.size(), 1u);
  EXPECT_EQ(confStatus.mParticipants[0].mStatus, PARTICIPANT_ACTIVE);

  // The two integers after the session are the action and then the value, 1 and 2 here.
  ConfCallUpdateSession update(210, 20, 1, 2, "sip:p3@x");
  EXPECT_EQ(update.mSessionId, 20);
  EXPECT_EQ(update.mAction, 1);
  EXPECT_EQ(update.mValue, 2);
  EXPECT_EQ(update.mParticipant, "sip:p3@x");

  // Takes handle, session, bearer and event in that order; the 2 replaces the unset event of 3.
  DedicatedBearerEvent bearer(10016, 1, 7, 5, 2);
  EXPECT_EQ(bearer.mBearerId, 5);
  EXPECT_EQ(bearer.mBearerEvent, 2);
  RrcConnectionEvent rrc(10017, RrcConnectionEvent::RrcEvent{2});
  EXPECT_EQ(rrc.mEvent, 2);
  DTMFDataEvent dtmf(10021, 0x31, 2, 160, 1);
  EXPECT_EQ(dtmf.mTone, 0x31);
  EXPECT_EQ(dtmf.mDuration, 160);
  EXPECT_EQ(dtmf.mFlag, 1);
  // 0.5 and 0.25 have exact binary forms, so comparing the floats for equality is sound.
  RtpLossRateNoti loss(10022, 3, 0.5f, 0.25f, 4);
  EXPECT_EQ(loss.mChannel, 3);
  EXPECT_EQ(loss.mRate1, 0.5f);
  EXPECT_EQ(loss.mRate2, 0.25f);
  EXPECT_EQ(loss.mValue, 4);
  // The length is an argument of its own, here 2 for the two characters of "hi".
  TextDataEvent text(10024, "hi", 2);
  EXPECT_EQ(text.GetId(), 10024);
  EXPECT_EQ(text.mText, "hi");
  EXPECT_EQ(text.mLength, 2);
  DialogSubscribeStatus sub(20008, 1, 489, "Bad Event");
  EXPECT_EQ(sub.mStatusCode, 489);
  EXPECT_EQ(sub.mReasonText, "Bad Event");
}

TEST(CallRecordConstructorTest, SessionIdExtraHeadersAreReplacedAndCopiedOut) {
  CallSessionId r(203, 7);
  r.setExtraHeader({{"X-A", "1"}});
  auto copy = r.getExtraHeader();
  // The getter hands out a copy, so the new entry does not reach the record, which still has one
  // header. Changes have to go back through setExtraHeader.
  copy["X-B"] = "2";
  EXPECT_EQ(r.getExtraHeader().size(), 1u);
  // Setting replaces the whole map instead of merging into it, so an empty map clears the headers.
  r.setExtraHeader({});
  EXPECT_TRUE(r.mExtraHeaders.empty());
}

TEST(ModifyTypeTest, CallTypeChangeSelectsTheReOffer) {
  // Direction counts: 1 to 2 gives 5 and 2 to 1 gives 6. A change to or from 9 gives 7 either way,
  // also from 14. Equal types give 0, and so do some real changes, such as 3 to 4 and 5 to 6, so 0
  // does not prove that the types are the same.
  struct {
    int from, to, type;
  } cases[] = {
      {1, 1, 0},   {1, 9, 7},   {14, 16, 8}, {16, 16, 0}, {14, 15, 5}, {15, 14, 6},
      {3, 2, 5},   {3, 1, 6},   {3, 4, 0},   {1, 2, 5},   {1, 3, 5},   {1, 4, 5},
      {2, 1, 6},   {2, 3, 6},   {2, 4, 6},   {4, 2, 5},   {4, 1, 6},   {9, 1, 7},
      {9, 9, 0},   {14, 14, 0}, {19, 1, 8},  {1, 17, 8},  {2, 2, 0},   {5, 6, 0},
      {14, 9, 7},  {3, 9, 7},
  };
  for (const auto& c : cases) {
    ModifyCallTypeData r(213, 7, c.from, c.to);
    EXPECT_EQ(r.mModifyType, c.type) << c.from << " -> " << c.to;
    // The constructor has stored the derived value already; calling the method again must agree
    // with it.
    EXPECT_EQ(r.DetermineModifyType(), c.type);
    EXPECT_EQ(r.mSessionId, 7);
    EXPECT_EQ(r.mOldCallType, c.from);
    EXPECT_EQ(r.mNewCallType, c.to);
  }

  // Just a move to a lower number counts: 2 to 1 gives 13, while 1 to 2 gives 0 like no change at
  // all.
  struct {
    int from, to, type;
  } qualities[] = {{2, 1, 13}, {1, 1, 0}, {1, 2, 0}};
  for (const auto& c : qualities) {
    ModifyVideoQualityData r(214, 8, c.from, c.to);
    EXPECT_EQ(r.mModifyType, c.type) << c.from << " -> " << c.to;
    EXPECT_EQ(r.mOldQuality, c.from);
    EXPECT_EQ(r.mNewQuality, c.to);
    // The method reads the members as they are now, not as constructed. With 9 as the old quality
    // the new one is lower in all three rows, so 13 comes back even where the constructor stored
    // 0. mModifyType is not looked at again after this.
    r.mOldQuality = 9;
    EXPECT_EQ(r.DetermineModifyQuality(), c.to < 9 ? 13 : 0);
  }
}

TEST(CallRecordCopyTest, SetupCopyIsDeepAndKeepsTheTargetIdentifier) {
  // Held on the heap so that it can be destroyed before the target is examined; a shallow copy
  // would then be left with a dangling body.
  std::unique_ptr<CallSetupData> source(new CallSetupData(MakeSetup(200, Body("type/a", "body-a"))));
  // These members have no constructor argument, so they are filled by hand to show that the copy
  // includes them.
  source->mPcscfList = {"10.0.0.1", "10.0.0.2"};
  source->mPcscfPort = 5064;
  source->mValue4 = 4;
  source->mText1 = "t1";

  CallSetupData target(-1, 0, "", "", "", "", "", 1, 0, 0, 0, nullptr, "", "", {}, "", "", false);
  // A count other than the initial -1, so that resetting it or copying the source's would both be
  // noticed.
  target.SetRefCount(2);
  target.SetData(source.get());
  // Kept just to compare addresses and not dereferenced. The target's body was made while this one
  // was still alive, so a deep copy must have a different address.
  const AdditionalContents* sourceBody = source->mAdditionalContents.get();
  source.reset();

  // The identifier and the reference count belong to the target object and are not part of the
  // copied data.
  EXPECT_EQ(target.GetId(), -1);
  EXPECT_EQ(target.GetRefCount(), 2);
  EXPECT_EQ(target.mUaHandle, 3);
  EXPECT_EQ(target.mDestination, "tel:+15551230000");
  EXPECT_EQ(target.mCli, "#31#");
  EXPECT_EQ(target.mCallType, IMS_CALL_TYPE_VIDEO);
  EXPECT_EQ(target.mValue3, 13);
  EXPECT_EQ(target.mPcscfList, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  EXPECT_EQ(target.mPcscfPort, 5064);
  EXPECT_EQ(target.mValue4, 4);
  EXPECT_EQ(target.mText1, "t1");
  EXPECT_EQ(target.mEmergencyInfo, "E911Pani");
  EXPECT_EQ(target.mExtraHeaders.at("X-Two"), "2");
  EXPECT_EQ(target.mAlertInfo, "<urn:alert>");
  EXPECT_EQ(target.mText2, "text2");
  EXPECT_TRUE(target.mFlag);
  ASSERT_NE(target.mAdditionalContents, nullptr);
  EXPECT_NE(target.mAdditionalContents.get(), sourceBody);
  EXPECT_EQ(target.mAdditionalContents->mContentType, "type/a");
  EXPECT_EQ(target.mAdditionalContents->mContent, "body-a");
}

TEST(CallRecordCopyTest, SetupFromSourceWithoutBodyDropsTheStaleBody) {
  CallSetupData target = MakeSetup(200, Body("type/old", "old"));
  CallSetupData bodiless = MakeSetup(201, nullptr);
  bodiless.mDestination = "sip:new@ims";
  // A null body in the source is copied as well: keeping the old one would pair the new
  // destination with a body from another call.
  target.SetData(&bodiless);
  EXPECT_EQ(target.mDestination, "sip:new@ims");
  EXPECT_EQ(target.mAdditionalContents, nullptr);

  CallSetupData assigned = MakeSetup(202, Body("type/old", "old"));
  assigned = bodiless;
  // Assignment follows the same rules as SetData: 202 stays although the source has 201, and the
  // old body goes.
  EXPECT_EQ(assigned.GetId(), 202);
  EXPECT_EQ(assigned.mAdditionalContents, nullptr);
}

TEST(CallRecordCopyTest, SetupNullOrSelfSourceChangesNothing) {
  CallSetupData r = MakeSetup(200, Body("type/a", "a"));
  r.SetData(nullptr);
  // A self copy that released the old body before reading the source would lose it; the body check
  // at the end guards against that.
  r.SetData(&r);
  // Assigning through a reference avoids the warning some compilers give for a plain
  // self-assignment.
  CallSetupData& self = r;
  r = self;
  EXPECT_EQ(r.mDestination, "tel:+15551230000");
  ASSERT_NE(r.mAdditionalContents, nullptr);
  EXPECT_EQ(r.mAdditionalContents->mContent, "a");
}

TEST(CallRecordCopyTest, ConfSetupCopyLeavesIdentifierAndExtraHeaders) {
  ConfCallSetupData source(209, 2, "sip:conf@factory", 2, 1, "a", "b", "sip:me@ims", "d", "e",
                           "f", {7, 8}, {"sip:p1@x"}, {{"X-Source", "s"}});
  ConfCallSetupData target(300);
  // Source and target carry different headers, so copying, merging and clearing can be told apart.
  target.mExtraHeaders["X-Target"] = "t";
  target.SetData(&source);
  EXPECT_EQ(target.GetId(), 300);
  EXPECT_EQ(target.mUaHandle, 2);
  EXPECT_EQ(target.mConfUri, "sip:conf@factory");
  EXPECT_EQ(target.mCallType, 2);
  EXPECT_EQ(target.mConfType, 1);
  EXPECT_EQ(target.mStr1, "a");
  EXPECT_EQ(target.mOrigUri, "sip:me@ims");
  EXPECT_EQ(target.mStr6, "f");
  EXPECT_EQ(target.mSessionIds, (std::vector<int>{7, 8}));
  EXPECT_EQ(target.mParticipants, (std::vector<std::string>{"sip:p1@x"}));
  // The target's headers are neither replaced nor extended: X-Target stays and X-Source does not
  // arrive. A caller that wants the headers has to copy them itself.
  EXPECT_EQ(target.mExtraHeaders, (std::map<std::string, std::string>{{"X-Target", "t"}}));

  ConfCallSetupData assigned;
  // Assignment leaves the headers and the identifier out too, so this record still has -1 and an
  // empty map.
  assigned = source;
  EXPECT_EQ(assigned.GetId(), -1);
  EXPECT_EQ(assigned.mStr5, "e");
  EXPECT_TRUE(assigned.mExtraHeaders.empty());

  // A null source changes nothing, so the values from the first copy remain.
  target.SetData(nullptr);
  EXPECT_EQ(target.mConfUri, "sip:conf@factory");
}

TEST(CallRecordCopyTest, RingBackToneCopiesIdentifierAndMembers) {
  // Passing null gives an unset record, which is then filled member by member to serve as the
  // source.
  LocalRingBackToneData unset(nullptr);
  unset.SetId(215);
  unset.mSessionId = 8;
  unset.mStreamType = 0;
  unset.mVolume = 5;
  unset.mToneType = 2;
  unset.SetRefCount(1);
  LocalRingBackToneData copy(&unset);
  // Unlike SetData on the setup records, this copy takes the identifier along. The reference count
  // is still its own: it starts at -1 although the source has 1.
  EXPECT_EQ(copy.GetId(), 215);
  EXPECT_EQ(copy.GetRefCount(), -1);
  EXPECT_EQ(copy.mSessionId, 8);
  EXPECT_EQ(copy.mStreamType, 0);
  EXPECT_EQ(copy.mVolume, 5);
  EXPECT_EQ(copy.mToneType, 2);
}

TEST(MessagingReferTest, ArgumentsLandInTheirMembers) {
  resip::NameAddr target(resip::Data("<sip:focus@example.com>"));
  resip::NameAddr second(resip::Data("<sip:me@example.com>"));
  resip::NameAddr third(resip::Data("\"Leader\" <sip:leader@example.com>"));
  // The third address comes after the refer-to text, not next to the other two. The different
  // users and the display name show that none of the three is swapped.
  ImReferData r(0, target, second, "sip:refer@example.com", third, false, "s1", "contrib",
                "conv", "reply", {"sip:a@x", "sip:b@x"}, "subject", "p1", "p2", 8);
  EXPECT_EQ(r.mTarget.uri().user(), "focus");
  EXPECT_EQ(r.mNameAddr2.uri().user(), "me");
  EXPECT_EQ(r.mReferTo, "sip:refer@example.com");
  EXPECT_EQ(r.mNameAddr3.displayName(), "Leader");
  EXPECT_FALSE(r.mFlag);
  EXPECT_EQ(r.mStr1, "s1");
  EXPECT_EQ(r.mContributionId, "contrib");
  EXPECT_EQ(r.mConversationId, "conv");
  EXPECT_EQ(r.mInReplyToContributionId, "reply");
  EXPECT_EQ(r.mParticipants, (std::vector<std::string>{"sip:a@x", "sip:b@x"}));
  EXPECT_EQ(r.mSubject, "subject");
  // The two texts after the subject go to the refer-to parameters, and the kind, 8, is the last
  // argument.
  EXPECT_EQ(r.mReferToParam1, "p1");
  EXPECT_EQ(r.mReferToParam2, "p2");
  EXPECT_EQ(r.mReferKind, 8);
}

class ConferenceSubscribeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogLevel(2);
    // Clears the ring before each test, so that a match, or the absence of one, comes from this
    // test's own record.
    platform::logring::Clear();
  }
};

TEST_F(ConferenceSubscribeTest, KeepsFocusAndFirstContactAsTextAndMasksThemInTheLog) {
  resip::NameAddr remote(resip::Data("\"Chat\" <sip:focus@conf.example.com;transport=tcp>"));
  resip::ParserContainer<resip::NameAddr> contacts;
  // The isfocus parameter stands outside the angle brackets and belongs to the header, not to the
  // URI, so it is missing from the stored text.
  contacts.push_back(resip::NameAddr(resip::Data("<sip:first@10.0.0.1:5060>;isfocus")));
  contacts.push_back(resip::NameAddr(resip::Data("<sip:second@10.0.0.2>")));
  ImConferenceSubscribeData r(0, remote, contacts, "a", "b", "c");
  ExpectBase(r, 0);
  EXPECT_EQ(r.mStr1, "a");
  EXPECT_EQ(r.mStr2, "b");
  EXPECT_EQ(r.mStr3, "c");
  // The URI alone is kept: the display name and the brackets go, while a parameter inside the
  // brackets, such as transport=tcp, stays.
  EXPECT_EQ(r.mRemoteUri, "sip:focus@conf.example.com;transport=tcp");
  // Just the first contact is used; the second leaves no mark on the record.
  EXPECT_EQ(r.mRemoteContact, "sip:first@10.0.0.1:5060");
  EXPECT_TRUE(platform::logring::Contains("ImConferenceSubscribeData mRemoteUri = xxxxx : "));
  EXPECT_TRUE(platform::logring::Contains("ImConferenceSubscribeData mRemoteContact = xxxxx : "));
  // The masked lines above prove that something was logged; this proves that the address did not
  // slip in beside them.
  EXPECT_FALSE(platform::logring::Contains("focus@conf.example.com"));
}

TEST_F(ConferenceSubscribeTest, NoContactLeavesTheContactEmpty) {
  resip::NameAddr remote(resip::Data("<sip:focus@conf.example.com>"));
  // An empty contact list is valid input, so the record must not read a first element without
  // checking for one.
  ImConferenceSubscribeData r(0, remote, resip::ParserContainer<resip::NameAddr>(), "", "", "");
  EXPECT_EQ(r.mRemoteUri, "sip:focus@conf.example.com");
  EXPECT_TRUE(r.mRemoteContact.empty());
}

// Owned bodies go with the record, borrowed dialogs stay; the sanitizer build checks the frees.
TEST(CallRecordOwnershipTest, DeletingThroughTheBaseFreesOwnedMembers) {
  // A made-up address that stands for a borrowed dialog. If the record tried to delete it, the
  // test would crash instead of passing.
  CallDialog* dialog = reinterpret_cast<CallDialog*>(0x1000);  // never dereferenced
  // Makes a new body per call, because a body has a single owner and can't be shared between the
  // records. The argument is ignored.
  auto with_body = [](int) { return Body("application/dialog-info+xml", "<d/>"); };
  std::vector<ImsData*> records{
      new CallSetupData(MakeSetup(200, with_body(0))),
      new CallSendInfo(212, 0, 7, 12, 0, with_body(0)),
      new CallStatus(10004, 1, 7, 1, 2, 200, "OK", false, false, "", with_body(0), -1, -1, "",
                     false, 0, 0, 0, 0, "", 0, false, "", false, "", 0),
      new DialogEventData(20005, 1, with_body(0)),
      new CallReferData(0, resip::NameAddr(resip::Data("<sip:a@x>")),
                        resip::NameAddr(resip::Data("<sip:b@x>")), resip::Uri(resip::Data("sip:c@x")),
                        "", "", false, "", "", -1, "", "", IMS_CALL_TYPE_VOICE),
      new ConfSubscribeData(dialog, resip::NameAddr(resip::Data("*")), true, "",
                            CALL_DIRECTION{1}),
      new ConfCallSetupData(209, 1, "sip:conf@x", 1, 0, "", "", "", "", "", "", {7}, {"sip:p@x"},
                            {{"X", "y"}}),
      new ConfCallStatus(10006, PARTICIPANT_ADDED, {ConfParticipant{}}),
      new ImReferData(0, resip::NameAddr(resip::Data("<sip:f@x>")), resip::NameAddr(),
                      "sip:r@x", resip::NameAddr(), false, "", "", "", "", {"sip:p@x"}, "", "",
                      "", 1),
      new AdditionalContents("text/plain", "x"),
  };
  // Index 5 is the ConfSubscribeData in the list above, counted from 0. The cast is unchecked, so
  // a record inserted before it means changing this index.
  auto* subscribe = static_cast<ConfSubscribeData*>(records[5]);
  // Its constructor takes no identifier; the first argument is the dialog.
  EXPECT_EQ(subscribe->GetId(), -1);
  EXPECT_EQ(subscribe->mDialog, dialog);
  EXPECT_TRUE(subscribe->mInDialog);
  EXPECT_EQ(subscribe->mDirection, 1);
  // A bare "*" is parsed as the wildcard contact, not as a URI.
  EXPECT_TRUE(subscribe->mTarget.isAllContacts());
  // Deletes through ImsData pointers, which relies on a virtual destructor in the base to reach
  // the members of the derived records.
  for (ImsData* record : records) delete record;
}

}  // namespace
