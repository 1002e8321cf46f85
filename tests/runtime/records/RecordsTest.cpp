/*
 * Checks plain data records with GoogleTest: what a record holds before anything is set, where
 * constructor arguments end up, and what copying, converting and deleting do. Default checks sit
 * in a table of named lambdas that one parameterised test runs, so a new record needs just a new
 * table entry there. The remaining tests build records with distinct values and read the public
 * members back, because a swapped argument of the same type would still compile. Ownership is
 * exercised by deleting records through ImsData pointers; leaks and double frees there show up
 * under a memory checker, not through expectations.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/records/AccessNetworkRecords.h"
#include "runtime/records/ConfigData.h"
#include "runtime/records/MessagingRecords.h"
#include "runtime/records/RegiRecords.h"
#include "runtime/records/SmsRecords.h"
#include "runtime/records/SsRecords.h"
#include "runtime/records/SystemRecords.h"

namespace {

// Every record starts unshared and carries the identifier it was built with.
void ExpectBase(ImsData& record, int id) {
  // A reference count of -1 marks a record nobody shares yet. The parameter is a base reference,
  // so one helper serves the different record types. EXPECT rather than ASSERT lets the member
  // checks after it still run when a base value is wrong.
  EXPECT_EQ(record.GetRefCount(), -1);
  EXPECT_EQ(record.GetId(), id);
}

// One row of the table: the name labels the generated test, and the function builds the records
// and makes the checks itself, so a row may cover several record types.
struct DefaultCase {
  const char* name;
  std::function<void()> check;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// DefaultCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const DefaultCase& c, std::ostream* os) { *os << c.name; }

// Construction defaults of every record: identifier-only and no-argument constructors.
const DefaultCase kDefaultCases[] = {
    {"ConfigData",
     [] {
       ConfigData r(101);
       ExpectBase(r, 101);
       EXPECT_TRUE(r.mImei.empty());
       EXPECT_TRUE(r.mCFB.empty());
       EXPECT_TRUE(r.mEndUserConfReqId.empty());
       EXPECT_FALSE(r.mCallFlag1 || r.mCallFlag2 || r.mCallFlag3);
       // The default here is -1 while mScreen starts at 0, so a reader cannot use one common value
       // to mean unset.
       EXPECT_EQ(r.mSrvcc, -1);
       EXPECT_EQ(r.mScreen, 0);
       EXPECT_TRUE(r.mFeatures.empty());
       EXPECT_TRUE(r.mUpdated.empty());
     }},
    {"SendMessageData",
     [] {
       // The no-argument constructor leaves the identifier at -1; the one-argument form sets only
       // the identifier and leaves the other members at the defaults checked below.
       SendMessageData d;
       ExpectBase(d, -1);
       SendMessageData r(400);
       ExpectBase(r, 400);
       EXPECT_EQ(r.mUaHandle, 0);
       EXPECT_EQ(r.mLength, 0);
       // The texts are joined with &&, so one filled text fails the whole line and the failure
       // message does not say which one it was.
       EXPECT_TRUE(r.mSmsc.empty() && r.mFrom.empty() && r.mPdu.empty() && r.mInReplyTo.empty());
     }},
    {"SendMessageResponse",
     [] {
       SendMessageResponse d;
       ExpectBase(d, -1);
       SendMessageResponse r(401);
       ExpectBase(r, 401);
       EXPECT_EQ(r.mUaHandle, 0);
       EXPECT_EQ(r.mStatusCode, 0);
       EXPECT_EQ(r.mRetryAfter, 0);
       EXPECT_TRUE(r.mReason.empty() && r.mCallId.empty() && r.mBody.empty());
     }},
    {"SmsReceiveNoti",
     [] {
       SmsReceiveNoti d;
       ExpectBase(d, -1);
       SmsReceiveNoti r(20004);
       ExpectBase(r, 20004);
       EXPECT_TRUE(r.mCallId.empty() && r.mPdu.empty() && r.mContentType.empty() &&
                   r.mContentSubType.empty() && r.mSmsc.empty());
       EXPECT_EQ(r.mLength, 0);
       EXPECT_EQ(r.mUaHandle, 0);
     }},
    {"RpAckNoti",
     [] {
       RpAckNoti r(20003);
       ExpectBase(r, 20003);
       EXPECT_EQ(r.mLength, 0);
       EXPECT_TRUE(r.mCallId.empty() && r.mPdu.empty());
     }},
    {"RpAckResponse and SmsReceiveResponse",
     [] {
       // Two small records share this row; one is built by identifier and the other without
       // arguments, so both base states, 7 and -1, are covered.
       RpAckResponse a(7);
       ExpectBase(a, 7);
       EXPECT_EQ(a.mUaHandle, 0);
       SmsReceiveResponse b;
       ExpectBase(b, -1);
       EXPECT_EQ(b.mUaHandle, 0);
       EXPECT_EQ(b.mStatusCode, 0);
     }},
    {"SipMessageData",
     [] {
       SipMessageData d;
       ExpectBase(d, -1);
       SipMessageData r(10003);
       ExpectBase(r, 10003);
       // Unset is -1 for mValue, but direction and origin start at 0, a value that can also be a
       // real setting.
       EXPECT_EQ(r.mValue, -1);
       EXPECT_EQ(r.mDirection, 0);
       EXPECT_EQ(r.mOrigin, 0);
       EXPECT_TRUE(r.mMessage.empty() && r.mSmsHex.empty());
     }},
    {"AlarmData",
     [] {
       AlarmData r(5);
       ExpectBase(r, 5);
       EXPECT_EQ(r.mAlarmId, -1);
       EXPECT_EQ(r.mDelay, 0);
       // The constructor taking a name and a delay receives no identifier, so both the record
       // identifier and mAlarmId stay at -1 until someone assigns them.
       AlarmData named("Timer_B", 32000);
       ExpectBase(named, -1);
       EXPECT_EQ(named.mAlarmId, -1);
       EXPECT_EQ(named.mName, "Timer_B");
       EXPECT_EQ(named.mDelay, 32000);
     }},
    {"DnsQueryData",
     [] {
       DnsQueryData r(106);
       ExpectBase(r, 106);
       EXPECT_EQ(r.mHandle, -1);
       // The reply target is a raw pointer and starts null, so code that answers a query has to
       // allow for a record built from an identifier alone.
       EXPECT_EQ(r.mReplyTo, nullptr);
       EXPECT_TRUE(r.mDnsServers.empty() && r.mHost.empty());
     }},
    {"DnsResponse",
     [] {
       DnsResponse r(20007);
       ExpectBase(r, 20007);
       EXPECT_EQ(r.mPort, 0);
       EXPECT_EQ(r.mHandle, -1);
       EXPECT_TRUE(r.mAddresses.empty());
     }},
    {"EcholocateData",
     [] {
       EcholocateData r(20009);
       ExpectBase(r, 20009);
       EXPECT_EQ(r.mValue, -1);
       EXPECT_EQ(r.mType, 0);
       // Samples the first text of one nested message and the last text of the other, to show that
       // both nested structs start out empty.
       EXPECT_TRUE(r.mSignal.mStr1.empty() && r.mRtp.mStr7.empty());
     }},
    {"SendSipData and SendSipResponse",
     [] {
       SendSipData a(5);
       ExpectBase(a, 5);
       EXPECT_EQ(a.mUaHandle, -1);
       SendSipResponse b(6);
       ExpectBase(b, 6);
       EXPECT_EQ(b.mUaHandle, -1);
       EXPECT_FALSE(b.mResult);
     }},
    {"XCapMessageData and DumpData",
     [] {
       // The second argument is the direction: XCAP_RESPONSE_RECEIVED must arrive in mDirection as
       // 1, while mValue keeps its default of -1.
       XCapMessageData a(10018, XCapMessageData::XCAP_RESPONSE_RECEIVED);
       ExpectBase(a, 10018);
       EXPECT_EQ(a.mValue, -1);
       EXPECT_EQ(a.mDirection, 1);
       EXPECT_TRUE(a.mMessage.empty());
       DumpData b;
       ExpectBase(b, -1);
       EXPECT_FALSE(b.mFlag);
     }},
    {"XqMessageData",
     [] {
       XqMessageData r;
       ExpectBase(r, -1);
       EXPECT_EQ(r.mValue1, 1);
       EXPECT_EQ(r.mValue2, -1);
       EXPECT_TRUE(r.mContents.empty());
       // A fresh item already has type 4, the type a text item gets, and its unsigned value is -1
       // converted, which is the largest unsigned int.
       XqMessageData::XqContent item;
       EXPECT_EQ(item.mType, 4);
       EXPECT_EQ(item.mValue, static_cast<unsigned int>(-1));
     }},
    {"OptionsData",
     [] {
       OptionsData d;
       ExpectBase(d, -1);
       EXPECT_EQ(d.mUaHandle, -1);
       EXPECT_EQ(d.mValue, -1);
       // The four-argument constructor leaves mValue at 0, whereas the no-argument one gives -1.
       // The two kinds of unset record therefore differ in this member.
       OptionsData r(3, 4, "sip:peer@example.com", {1u, 2u});
       EXPECT_TRUE(r.mRequestKey.empty());
       EXPECT_EQ(r.mValue, 0);
     }},
    {"RegiSetupData",
     [] {
       RegiSetupData d;
       ExpectBase(d, -1);
       EXPECT_EQ(d.mUaHandle, -1);
       RegiSetupData r(104);
       ExpectBase(r, 104);
       EXPECT_EQ(r.mUaHandle, -1);
       EXPECT_EQ(r.mPcscfPort, 0);
       EXPECT_EQ(r.mRegiExp, 0);
       EXPECT_FALSE(r.mFlag);
       EXPECT_TRUE(r.mPcscfList.empty() && r.mServices.empty() && r.mText.empty());
     }},
    {"RegiStatus",
     [] {
       RegiStatus r(10001);
       ExpectBase(r, 10001);
       EXPECT_EQ(r.mUaHandle, -1);
       // A status built from an identifier alone already reads as REGISTERED, so code that fills
       // one in for a failed registration must set the type explicitly.
       EXPECT_EQ(r.mRegiType, RegiStatus::REGISTERED);
       EXPECT_EQ(r.mStatusCode, 0);
       EXPECT_EQ(r.mRetryAfter, 0u);
       EXPECT_EQ(r.mValue, 0u);
     }},
    {"RegiAuth",
     [] {
       RegiAuth d;
       ExpectBase(d, -1);
       EXPECT_EQ(d.mRecvManager, 0);
       EXPECT_EQ(d.mHandle, -1);
       // RECV_SS has the value 1 and replaces the default receiver 0; the handle stays at -1
       // because this constructor does not take one.
       RegiAuth r(105, RegiAuth::RECV_SS);
       ExpectBase(r, 105);
       EXPECT_EQ(r.mRecvManager, 1);
       EXPECT_EQ(r.mHandle, -1);
       EXPECT_TRUE(r.mChallenge.empty() && r.mResponse.empty());
     }},
    {"SubscribeStatus",
     [] {
       SubscribeStatus r;
       ExpectBase(r, -1);
       EXPECT_EQ(r.mValue, -1);
       // Here the status code starts at -1, unlike RegiStatus, where it starts at 0.
       EXPECT_EQ(r.mStatusCode, -1);
       EXPECT_TRUE(r.mText.empty());
     }},
    {"small registration requests",
     [] {
       UpdatePreferredImpu a(1);
       // Built without arguments, so its identifier is -1 while its three neighbours carry the one
       // they were given.
       NetworkSuspended b;
       DeleteTcpClientSocket c(3);
       UpdateEvsSettingEnabled e(4);
       ExpectBase(a, 1);
       ExpectBase(b, -1);
       ExpectBase(c, 3);
       ExpectBase(e, 4);
       EXPECT_EQ(a.mUaHandle, -1);
       EXPECT_EQ(b.mUaHandle, -1);
       EXPECT_EQ(c.mUaHandle, -1);
       EXPECT_EQ(e.mUaHandle, -1);
       EXPECT_FALSE(b.mSuspended);
       EXPECT_FALSE(e.mEnabled);
       EXPECT_TRUE(a.mImpu.empty());
     }},
    {"SS requests",
     [] {
       SSInfo base;
       ExpectBase(base, -1);
       SSGetDivInfo div(1);
       ExpectBase(div, 1);
       EXPECT_EQ(div.mCondition, 0);
       // With only an identifier given, no media type is selected; a caller has to choose one
       // before the request names any media.
       EXPECT_EQ(div.mMedia, SS_MEDIA_NONE);
       SSSetDivInfo set;
       ExpectBase(set, -1);
       EXPECT_FALSE(set.mActivation || set.mDeleteRule);
       EXPECT_EQ(set.mNoReplyTimer, 0);
       EXPECT_TRUE(set.mForwardTo.empty() && set.mText.empty());
       SSSetBarrInfo barr(2);
       EXPECT_FALSE(barr.mActivation || barr.mFlag);
     }},
    {"SS responses report 200",
     [] {
       ResponseSSOIPInfo oip;
       ExpectBase(oip, -1);
       EXPECT_FALSE(oip.mActive);
       // The result starts at 200, so a response reads as successful until a failure code is
       // stored. The other response types below follow the same rule.
       EXPECT_EQ(oip.mResult, 200);
       EXPECT_TRUE(oip.mResultText.empty());
       ResponseSSOIRInfo oir(2);
       EXPECT_EQ(oir.mResult, 200);
       ResponseSSCommWaitInfo cw(3);
       EXPECT_EQ(cw.mResult, 200);
       ResponseSSDivInfo div(4);
       EXPECT_EQ(div.mResult, 200);
       EXPECT_EQ(div.mNoReplyTimer, 0);
       ResponseSSBarrInfo barr(5);
       EXPECT_EQ(barr.mResult, 200);
       ResponseSSSimservDocInfo doc(6);
       ExpectBase(doc, 6);
       EXPECT_EQ(doc.mResult, 200);
       EXPECT_TRUE(doc.mDocument.empty());
     }},
    {"access-network records",
     [] {
       PaniData p;
       ExpectBase(p, -1);
       EXPECT_EQ(p.mUaHandle, 0);
       PaniData pi(600);
       ExpectBase(pi, 600);
       EXPECT_EQ(pi.mUaHandle, 0);
       EXPECT_TRUE(pi.mPani.empty() && pi.mLastPani.empty());
       RatData r;
       ExpectBase(r, -1);
       EXPECT_EQ(r.mUaHandle, 0);
       EXPECT_EQ(r.mRat, 0);
       GeolocationData g;
       ExpectBase(g, -1);
       EXPECT_EQ(g.mUaHandle, 0);
       // Collecting the addresses lets one loop cover the 17 texts. The order matches the
       // constructor arguments used in ArgumentsLandInTheirMembers.
       for (const std::string* s : {&g.mLatitude, &g.mLongitude, &g.mGeoText3, &g.mRadius,
                                    &g.mMethod, &g.mGeoText6, &g.mSrsName, &g.mRadiusUom,
                                    &g.mGeoText9, &g.mGeoText10, &g.mCountry, &g.mA1, &g.mA3,
                                    &g.mA6, &g.mHno, &g.mPc, &g.mGeoText17}) {
         EXPECT_TRUE(s->empty());
       }
     }},
};

// The fixture has no state of its own; it exists to give the tests access to the DefaultCase
// parameter.
class RecordDefaultsTest : public ::testing::TestWithParam<DefaultCase> {};

// Runs once per table row, so a failure in one record's defaults does not stop the checks of the
// others.
TEST_P(RecordDefaultsTest, UnsetMembers) { GetParam().check(); }

// The last argument builds a readable test name from the row name. These names must be unique
// within the suite, so two rows may not differ only in punctuation.
INSTANTIATE_TEST_SUITE_P(Records, RecordDefaultsTest, ::testing::ValuesIn(kDefaultCases),
                         [](const ::testing::TestParamInfo<DefaultCase>& info) {
                           std::string name;
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, so other characters become underscores:
                           // "access-network records" turns into "access_network_records". The
                           // cast is needed because std::isalnum has undefined behaviour for
                           // negative char values.
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// Full constructors put each argument in its member, including those whose argument order
// differs from the member order.
TEST(RecordConstructorTest, ArgumentsLandInTheirMembers) {
  std::string callId = "call-1", pdu = "0a0b", type = "application", sub = "vnd.3gpp.sms",
              smsc = "sip:+15550000@ims";
  // The two integers differ, 4 for the length and 3 for the handle, so exchanging them inside the
  // constructor would fail the checks below.
  SmsReceiveNoti noti(20004, callId, pdu, 4, type, sub, smsc, 3);
  EXPECT_EQ(noti.mCallId, "call-1");
  EXPECT_EQ(noti.mPdu, "0a0b");
  EXPECT_EQ(noti.mLength, 4);
  EXPECT_EQ(noti.mContentType, "application");
  EXPECT_EQ(noti.mContentSubType, "vnd.3gpp.sms");
  EXPECT_EQ(noti.mSmsc, "sip:+15550000@ims");
  EXPECT_EQ(noti.mUaHandle, 3);

  // Activation is true and the delete flag false, so a mix-up of the first and last bool is
  // visible. Likewise 20 must reach the timer and 2 the forwarding type.
  SSSetDivInfo div(9, true, 20, "str", 2, {SS_FORWARD_TARGET, SS_FORWARD_NOTIFY_CALLER},
                   "tel:+1555", SS_MEDIA_VIDEO, "x", false);
  EXPECT_EQ(div.GetId(), 9);
  EXPECT_TRUE(div.mActivation);
  EXPECT_EQ(div.mNoReplyTimer, 20);
  EXPECT_EQ(div.mStr, "str");
  EXPECT_EQ(div.mCfType, 2);
  EXPECT_EQ(div.mForwardTo.size(), 2u);
  EXPECT_EQ(div.mTarget, "tel:+1555");
  EXPECT_EQ(div.mMedia, SS_MEDIA_VIDEO);
  EXPECT_EQ(div.mText, "x");
  EXPECT_FALSE(div.mDeleteRule);

  SSSetBarrInfo barr(8, true, "rule", 3, SS_MEDIA_AUDIO, true, "ids", "text");
  EXPECT_EQ(barr.mStr, "rule");
  EXPECT_EQ(barr.mCondition, 3);
  EXPECT_EQ(barr.mMedia, SS_MEDIA_AUDIO);
  EXPECT_TRUE(barr.mFlag);
  EXPECT_EQ(barr.mStr2, "ids");
  EXPECT_EQ(barr.mText, "text");

  // Takes four lists in a row followed by a result code and its text. The 30, 5 and 404 are
  // distinct, so each number can be traced to its member.
  ResponseSSDivInfo rdiv(7, true, 30, "s", 5, {true}, {SS_FORWARD_TARGET}, {"r1"},
                         {SS_MEDIA_AUDIO}, 404, "fail");
  EXPECT_TRUE(rdiv.mActive);
  EXPECT_EQ(rdiv.mNoReplyTimer, 30);
  EXPECT_EQ(rdiv.mValue, 5);
  EXPECT_EQ(rdiv.mRuleIds.front(), "r1");
  EXPECT_EQ(rdiv.mResult, 404);
  EXPECT_EQ(rdiv.mResultText, "fail");
  // No argument feeds mText; the text "fail" belongs to mResultText and must not land here.
  EXPECT_TRUE(rdiv.mText.empty());

  // Holds several numbers: identifier 401, handle 2, status 202 and, after the call identifier, a
  // retry delay of 30. A shift by one position would show in the status or the delay.
  SendMessageResponse resp(401, 2, 202, "Accepted", "cid", 30, "body", "text", "plain");
  EXPECT_EQ(resp.mStatusCode, 202);
  EXPECT_EQ(resp.mReason, "Accepted");
  EXPECT_EQ(resp.mCallId, "cid");
  EXPECT_EQ(resp.mRetryAfter, 30);
  EXPECT_EQ(resp.mBody, "body");
  EXPECT_EQ(resp.mContentSubType, "plain");

  RegiStatus status(10001, 3, {"sip:a@b"}, RegiStatus::NOT_REGISTERED, 403, "Forbidden", 60, 1);
  EXPECT_EQ(status.mUaHandle, 3);
  EXPECT_EQ(status.mImpuList.size(), 1u);
  EXPECT_EQ(status.mRegiType, RegiStatus::NOT_REGISTERED);
  // The constructor receives one list, which goes to mImpuList; mList has no argument and stays
  // empty.
  EXPECT_TRUE(status.mList.empty());
  EXPECT_EQ(status.mStatusCode, 403);
  EXPECT_EQ(status.mRetryAfter, 60u);
  EXPECT_EQ(status.mValue, 1u);

  // Five texts follow each other with the same type, so the compiler cannot notice a wrong order;
  // the separate checks below do.
  DnsQueryData query(106, 12, "rmnet0", "ims.example.com", "NAPTR", "UDP", "svc", nullptr);
  EXPECT_EQ(query.mHandle, 12);
  EXPECT_EQ(query.mInterface, "rmnet0");
  EXPECT_EQ(query.mHost, "ims.example.com");
  EXPECT_EQ(query.mQueryType, "NAPTR");
  EXPECT_EQ(query.mTransport, "UDP");
  EXPECT_EQ(query.mService, "svc");

  std::vector<std::string> recipients{"sip:a@b"};
  // After the identifier and the handle, each text is its own position among the texts, from "1"
  // to "17", which makes the expected value computable in the loop.
  GeolocationData geo(601, 2, "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13",
                      "14", "15", "16", "17");
  // The order must follow the constructor arguments, not the class layout. Entry 2 is mGeoText3
  // and must hold "3"; entry 16 is mGeoText17 and must hold "17".
  const std::string* texts[] = {&geo.mLatitude, &geo.mLongitude, &geo.mGeoText3, &geo.mRadius,
                                &geo.mMethod,   &geo.mGeoText6,  &geo.mSrsName,  &geo.mRadiusUom,
                                &geo.mGeoText9, &geo.mGeoText10, &geo.mCountry,  &geo.mA1,
                                &geo.mA3,       &geo.mA6,        &geo.mHno,      &geo.mPc,
                                &geo.mGeoText17};
  for (int i = 0; i < 17; ++i) EXPECT_EQ(*texts[i], std::to_string(i + 1));

  // The value needs 37 bits, so a 32-bit member or parameter on the way would cut it to 0x34567890
  // and fail the check.
  TimeInPlaniData plani(603, 4, 0x1234567890ULL);
  EXPECT_EQ(plani.mTimeInPlani, 0x1234567890ULL);
}

// Three constructors differ in which texts they accept. The two with eight arguments are told
// apart by where the length stands: seventh place means a sender was given, sixth place means a
// reply reference comes last.
TEST(RecordConstructorTest, SendMessageNarrowConstructorsLeaveMissingTextsEmpty) {
  SendMessageData five(400, 1, "sip:smsc", "application", "vnd.3gpp.sms", 3, "010203");
  EXPECT_TRUE(five.mFrom.empty());
  EXPECT_TRUE(five.mInReplyTo.empty());
  EXPECT_EQ(five.mLength, 3);
  EXPECT_EQ(five.mPdu, "010203");

  // The length is stored as given and not worked out from the message text: 3 is passed here
  // together with the two-character "01".
  SendMessageData withFrom(400, 1, "sip:smsc", "sip:me", "application", "vnd.3gpp.sms", 3, "01");
  EXPECT_EQ(withFrom.mFrom, "sip:me");
  EXPECT_EQ(withFrom.mContentType, "application");
  EXPECT_TRUE(withFrom.mInReplyTo.empty());

  SendMessageData withReply(400, 1, "sip:smsc", "application", "vnd.3gpp.sms", 3, "01", "cid");
  EXPECT_TRUE(withReply.mFrom.empty());
  EXPECT_EQ(withReply.mInReplyTo, "cid");
  EXPECT_EQ(withReply.mContentSubType, "vnd.3gpp.sms");
}

// Copies keep the identifier and every member, start unshared, and own their own texts.
TEST(RecordCopyTest, CopyConstructorsKeepIdentifierAndMembers) {
  std::string callId = "c", pdu = "ff", type = "t", sub = "s", smsc = "u";
  SmsReceiveNoti noti(20004, callId, pdu, 1, type, sub, smsc, 6);
  // Gives the original a count other than the default, so a copy constructor that copied the count
  // would yield 3 instead of -1.
  noti.SetRefCount(3);
  SmsReceiveNoti notiCopy(noti);
  EXPECT_EQ(notiCopy.GetId(), 20004);
  EXPECT_EQ(notiCopy.GetRefCount(), -1);
  EXPECT_EQ(notiCopy.mPdu, "ff");
  EXPECT_EQ(notiCopy.mLength, 1);
  EXPECT_EQ(notiCopy.mUaHandle, 6);

  // Held by pointer so that the original can be destroyed before the copy is examined.
  auto source = std::make_unique<SendMessageData>(400, 1, "smsc", "from", "ct", "cst", 2, "ab",
                                                  "re");
  SendMessageData sendCopy(*source);
  // From here on the original's texts are gone. A copy that only pointed at them would read freed
  // memory in the next checks.
  source.reset();
  EXPECT_EQ(sendCopy.GetId(), 400);
  EXPECT_EQ(sendCopy.mFrom, "from");
  EXPECT_EQ(sendCopy.mInReplyTo, "re");

  RpAckNoti ack(20003, callId, pdu, 1, "t", "s");
  RpAckNoti ackCopy(ack);
  EXPECT_EQ(ackCopy.mCallId, "c");
  EXPECT_EQ(ackCopy.mContentSubType, "s");
  SmsReceiveResponse answer(5, 1, "c", 200);
  SmsReceiveResponse answerCopy(answer);
  EXPECT_EQ(answerCopy.mStatusCode, 200);
  RpAckResponse rp(6, 2, "c");
  RpAckResponse rpCopy(rp);
  EXPECT_EQ(rpCopy.GetId(), 6);
  EXPECT_EQ(rpCopy.mCallId, "c");

  // Both flags are true here, unlike the default false, so a copy that left either of them out
  // would be noticed.
  SSSetDivInfo div(9, true, 20, "str", 2, {SS_FORWARD_NOTIFY_CALLER}, "t", SS_MEDIA_AUDIO, "x",
                   true);
  SSSetDivInfo divCopy(div);
  EXPECT_EQ(divCopy.GetId(), 9);
  EXPECT_EQ(divCopy.mText, "x");
  EXPECT_TRUE(divCopy.mActivation);
  EXPECT_TRUE(divCopy.mDeleteRule);
  // Stops the test if the list is empty, because calling front() on an empty container is
  // undefined.
  ASSERT_EQ(divCopy.mForwardTo.size(), 1u);
  EXPECT_EQ(divCopy.mForwardTo.front(), SS_FORWARD_NOTIFY_CALLER);

  ResponseSSBarrInfo barr(7, true, "s", 1, {true, false}, {SS_MEDIA_AUDIO}, {false}, "s2", 500,
                          "err");
  ResponseSSBarrInfo barrCopy(barr);
  // Compares whole containers with the original, covering length, order and values in one check.
  EXPECT_EQ(barrCopy.mRuleActive, barr.mRuleActive);
  EXPECT_EQ(barrCopy.mRuleFlags, barr.mRuleFlags);
  EXPECT_EQ(barrCopy.mResult, 500);
  EXPECT_EQ(barrCopy.mResultText, "err");

  ResponseSSSimservDocInfo doc(8, 200, "<simservs/>");
  ResponseSSSimservDocInfo docCopy(doc);
  EXPECT_EQ(docCopy.mDocument, "<simservs/>");

  SSInfo info(3, "t");
  SSInfo infoCopy(info);
  EXPECT_EQ(infoCopy.GetId(), 3);
  EXPECT_EQ(infoCopy.mText, "t");
}

TEST(RegContactTest, CopiesSurviveInAVector) {
  RegContact contact(4, "sip:a@1.2.3.4", "A", RegContact::ACTIVE, RegContact::REFRESHED);
  // mText is not a constructor argument, so it is set afterwards; the copy must include it as well
  // as the members the constructor fills.
  contact.mText = "extra";
  RegContact copy(contact);
  EXPECT_EQ(copy.GetId(), 4);
  EXPECT_EQ(copy.mUri, "sip:a@1.2.3.4");
  EXPECT_EQ(copy.mDisplayName, "A");
  EXPECT_EQ(copy.mState, RegContact::ACTIVE);
  EXPECT_EQ(copy.mEvent, RegContact::REFRESHED);
  EXPECT_EQ(copy.mText, "extra");

  // Erasing from the middle shifts the later contacts by assignment; none may lose its data.
  std::vector<RegContact> contacts;
  for (int i = 0; i < 3; ++i)
    contacts.emplace_back(i, "sip:" + std::to_string(i), "", RegContact::ACTIVE,
                          RegContact::REGISTERED);
  // Contact 1 is assigned into slot 0 and contact 2 into slot 1, then the last slot is destroyed.
  // The identifier has to travel with the assignment, or slot 0 would still report 0.
  contacts.erase(contacts.begin());
  // The indexing below is valid only if two contacts remain, so a wrong size ends the test here.
  ASSERT_EQ(contacts.size(), 2u);
  EXPECT_EQ(contacts[0].GetId(), 1);
  EXPECT_EQ(contacts[0].mUri, "sip:1");
  EXPECT_EQ(contacts[1].GetId(), 2);
}

// Matching is case-sensitive and without trimming. Text that is not recognised falls back to
// TERMINATED for states and to 5, the value of "deactivated", for events, so callers cannot tell
// unknown text from those real values.
TEST(RegContactTest, ConvertersCompareExactly) {
  struct {
    const char* text;
    RegContact::State state;
  } states[] = {{"active", RegContact::ACTIVE},
                {"terminated", RegContact::TERMINATED},
                {"Active", RegContact::TERMINATED},
                {"", RegContact::TERMINATED}};
  // Streaming the text into the expectation shows which row failed, as the loop uses a single
  // source line.
  for (const auto& c : states) EXPECT_EQ(RegContact::ConvertToRegState(c.text), c.state) << c.text;

  // Events are compared as plain numbers, which also pins the numeric values of the enum;
  // reordering it would fail here. "registered " with a trailing space gives 5, not 0.
  struct {
    const char* text;
    int event;
  } events[] = {{"registered", 0},   {"created", 1},      {"refreshed", 2},  {"shortened", 3},
                {"expired", 4},      {"deactivated", 5},  {"probation", 6},  {"unregistered", 7},
                {"rejected", 8},     {"", 5},             {"Registered", 5}, {"registered ", 5},
                {"unknown", 5}};
  for (const auto& c : events) EXPECT_EQ(RegContact::ConvertToRegEvent(c.text), c.event) << c.text;
}

// Setters other than SetRegiConfig add a tag to mUpdated per call, so the list records which
// groups were set and in what order.
TEST(ConfigDataTest, SettersAppendTagsInOrder) {
  ConfigData config(101);
  // Stores its values without adding a tag, which is why the list is still empty on the next line.
  config.SetRegiConfig("356938035643809", "t2", "t3");
  EXPECT_TRUE(config.mUpdated.empty());
  EXPECT_EQ(config.mImei, "356938035643809");
  EXPECT_EQ(config.mRegiText3, "t3");

  config.SetScreenConfig(1);
  // Each value reveals its position, and member numbers count per type: the fifth argument is an
  // int, so mXdmStr5 receives the sixth one, "a6".
  config.SetXDMConfig("a1", "a2", "a3", "a4", 5, "a6", 7, "a8", 9, "a10", "a11", true);
  config.SetCallConfig(true, false, true);
  config.SetSrvccConfig(2);
  // These settings are passed as a struct filled by name, so fields left alone keep their defaults
  // and their order does not matter at the call.
  ConfigData::RcsConfig rcs;
  rcs.mRcsInt1 = 1024;
  rcs.mRcsText3 = "sip:one-to-many@example.com";
  rcs.mEndUserConfReqId = "sip:euc@example.com";
  rcs.mRcsText4 = "last";
  config.SetRcsConfig(rcs);
  config.SetFeatureConfig({{"feature", "on"}});
  // The flag numbers skip the two integers: four flags, then 11 and 12, then mSsFlag5 onwards.
  // Rules come from a map by key; the key "OTHER" must not disturb the known ones.
  config.SetSSConfig(true, false, false, true, 11, 12, true, false, true, false, true,
                     {{"CFU", "rule-cfu"}, {"ACR", "rule-acr"}, {"OTHER", "x"}});
  // A repeated call overwrites the earlier value 1 with 0 and still adds its tag again, so
  // duplicates in the list are expected.
  config.SetScreenConfig(0);

  // Read from left to right: screen 6, XDM 1, call 4, SRVCC 5, RCS 7, features 8, SS 3, then
  // screen 6 a second time.
  EXPECT_EQ(config.mUpdated, (std::vector<int>{6, 1, 4, 5, 7, 8, 3, 6}));
  EXPECT_EQ(config.mScreen, 0);
  EXPECT_EQ(config.mXdmValue0, 0);
  EXPECT_EQ(config.mXdmStr4, "a4");
  EXPECT_EQ(config.mXdmInt1, 5);
  EXPECT_EQ(config.mXdmStr5, "a6");
  EXPECT_EQ(config.mXdmInt2, 7);
  EXPECT_EQ(config.mXdmStr6, "a8");
  EXPECT_EQ(config.mXdmInt3, 9);
  EXPECT_EQ(config.mXdmStr8, "a11");
  EXPECT_TRUE(config.mXdmFlag);
  EXPECT_TRUE(config.mCallFlag1);
  EXPECT_FALSE(config.mCallFlag2);
  EXPECT_EQ(config.mSrvcc, 2);
  EXPECT_EQ(config.mRcsInt1, 1024);
  EXPECT_EQ(config.mRcsText3, "sip:one-to-many@example.com");
  EXPECT_EQ(config.mEndUserConfReqId, "sip:euc@example.com");
  EXPECT_EQ(config.mRcsText4, "last");
  // at() throws when the key is missing, which GoogleTest reports as a failure, whereas operator[]
  // would quietly insert an empty entry.
  EXPECT_EQ(config.mFeatures.at("feature"), "on");
  EXPECT_EQ(config.mSsInt1, 11);
  EXPECT_EQ(config.mSsInt2, 12);
  EXPECT_TRUE(config.mSsFlag4);
  EXPECT_TRUE(config.mSsFlag5);
  EXPECT_TRUE(config.mSsFlag7);
  EXPECT_TRUE(config.mSsFlag9);
  EXPECT_EQ(config.mCFU, "rule-cfu");
  EXPECT_EQ(config.mACR, "rule-acr");
  // The map had no "CFB" key, and a missing key gives an empty rule.
  EXPECT_TRUE(config.mCFB.empty());
}

TEST(ConfigDataTest, EmptyRuleMapGivesTwelveEmptyRules) {
  ConfigData config(101);
  config.SetSSConfig(false, false, false, false, 0, 0, false, false, false, false, false, {});
  for (const std::string* rule :
       {&config.mCFB, &config.mCFNRy, &config.mCFNoReplyTimer, &config.mCFNL, &config.mCFNRc,
        &config.mCFU, &config.mBAOC, &config.mBOIC, &config.mBOICexHC, &config.mBAIC,
        &config.mBICROAM, &config.mACR}) {
    EXPECT_TRUE(rule->empty());
  }
  // The tag is added even though the call stored nothing but defaults. The braces make a vector
  // with the single element 3, not one of length 3.
  EXPECT_EQ(config.mUpdated, std::vector<int>{3});

  // Each key lands in its own rule.
  const char* keys[] = {"CFB",  "CFNRy", "CFNoReplyTimer", "CFNL", "CFNRc",   "CFU",
                        "BAOC", "BOIC",  "BOICexHC",       "BAIC", "BICROAM", "ACR"};
  std::map<std::string, std::string> rules;
  for (const char* key : keys) rules[key] = std::string("id-") + key;
  // Called on the same object, so this also shows that a later call replaces the empty rules left
  // by the first.
  config.SetSSConfig(false, false, false, false, 0, 0, false, false, false, false, false, rules);
  // Must stay in the same order as keys, because the loop pairs the two arrays by index. A new
  // rule means extending both arrays and the bound of 12.
  const std::string* fields[] = {&config.mCFB,   &config.mCFNRy,   &config.mCFNoReplyTimer,
                                 &config.mCFNL,  &config.mCFNRc,   &config.mCFU,
                                 &config.mBAOC,  &config.mBOIC,    &config.mBOICexHC,
                                 &config.mBAIC,  &config.mBICROAM, &config.mACR};
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(*fields[i], std::string("id-") + keys[i]);
}

// Two ownership rules meet here: start requests take over the parameter object they are given,
// while an incoming notification only refers to the caller's.
TEST(MessagingRecordsTest, OwnedParametersGoWithTheRecordBorrowedOnesStay) {
  auto* owned = new ImSessionParam;
  owned->mSessionKey = "key";
  auto message = std::make_unique<ImMessage>();
  message->mBody = "hello";
  // The raw pointer and the unique_ptr both become the record's to free, so the test must not
  // delete owned itself. Holding the record as ImsData* makes the later delete depend on a virtual
  // destructor.
  ImsData* request = new ImStartSessionData(200, 1, owned, std::move(message));
  // Checked before the message is read through the record, to show that ownership really moved.
  EXPECT_EQ(message, nullptr);
  EXPECT_EQ(static_cast<ImStartSessionData*>(request)->mMessage->mBody, "hello");
  delete request;  // frees the parameters and the message (checked by the sanitizer build)

  ImSessionParam borrowed;
  borrowed.mSubject = "subject";
  {
    // Points at an object on the stack and is destroyed at the end of this block; if it deleted
    // its parameter, the program would free memory that never came from new.
    IncomingImChatNotification noti(3, &borrowed, nullptr, "msrp://1.2.3.4:5/s;tcp", true,
                                    false);
    // No identifier is passed to the constructor; the class supplies 11004 itself. The 3 is the
    // session.
    EXPECT_EQ(noti.GetId(), 11004);
    EXPECT_EQ(noti.mSessionId, 3);
    EXPECT_EQ(noti.mParam, &borrowed);
    EXPECT_TRUE(noti.mFlag1);
    EXPECT_FALSE(noti.mFlag2);
  }
  EXPECT_EQ(borrowed.mSubject, "subject");

  ReportData report{"a", "b", "c"};
  auto payload = std::make_unique<FtPayload>();
  payload->mInt7 = 9;
  // Same ownership rule for file transfer: session parameters and payload go with the record,
  // while the report is a named local passed without a move.
  ImsData* ft = new FtStartSessionData(201, 2, new FtSessionParam, std::move(payload), report);
  EXPECT_EQ(static_cast<FtStartSessionData*>(ft)->mReport.mStr3, "c");
  EXPECT_EQ(static_cast<FtStartSessionData*>(ft)->mPayload->mInt7, 9);
  delete ft;

  NotifySlmLMMIncomingSession lmm(5, "a", "b", "c");
  EXPECT_EQ(lmm.GetId(), 18004);
  EXPECT_EQ(lmm.mStr3, "c");
  RequestAcceptImSession accept(202, 5, "alias");
  EXPECT_EQ(accept.mSessionId, 5);
  EXPECT_EQ(accept.mUserAlias, "alias");
}

// An empty input gives an empty result; otherwise there is one participant per address, in input
// order, and each gets type 1.
TEST(MessagingRecordsTest, ParticipantsTranslateInOrderWithTypeOne) {
  EXPECT_TRUE(ImParticipant::Translate({}).empty());
  auto list = ImParticipant::Translate({"sip:a@x", "sip:b@x", "tel:+1"});
  // Guards the indexing of elements 0 and 2 below.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].mUri, "sip:a@x");
  EXPECT_EQ(list[2].mUri, "tel:+1");
  for (const auto& p : list) EXPECT_EQ(p.mType, 1);
}

// The argument's static type selects the item type, so the casts matter: unsigned char gives 1,
// unsigned short 2, unsigned int 3 and a string 4.
TEST(SystemRecordsTest, XqItemsKeepTheirOrderAndTypes) {
  XqMessageData data(20011);
  data.addContent(static_cast<unsigned char>(0xAB));
  data.addContent(std::string("text"));
  data.addContent(static_cast<unsigned short>(0xBEEF));
  data.addContent(0xDEADBEEFu);
  ASSERT_EQ(data.mContents.size(), 4u);
  auto it = data.mContents.begin();
  EXPECT_EQ(it->mType, 1);
  EXPECT_EQ(it->mValue, 0xABu);
  ++it;
  EXPECT_EQ(it->mType, 4);
  // A text item leaves the number at its default, -1 converted to unsigned; numeric items in turn
  // leave the text empty.
  EXPECT_EQ(it->mValue, static_cast<unsigned int>(-1));
  EXPECT_EQ(it->mText, "text");
  ++it;
  EXPECT_EQ(it->mType, 2);
  EXPECT_EQ(it->mValue, 0xBEEFu);
  EXPECT_TRUE(it->mText.empty());
  ++it;
  EXPECT_EQ(it->mType, 3);
  EXPECT_EQ(it->mValue, 0xDEADBEEFu);
}

TEST(SystemRecordsTest, RecordsCopyWhatTheyAreGiven) {
  std::list<std::string> addresses{"10.0.0.1", "10.0.0.2"};
  DnsResponse response(20007, 4, "pcscf.example.com", addresses, 5060);
  // Changes the caller's list after construction, by appending and by overwriting its first
  // element, so a record that kept a reference would show either change.
  addresses.push_back("10.0.0.3");
  addresses.front() = "changed";
  EXPECT_EQ(response.mAddresses, (std::list<std::string>{"10.0.0.1", "10.0.0.2"}));
  EXPECT_EQ(response.mHost, "pcscf.example.com");
  EXPECT_EQ(response.mPort, 5060);
  EXPECT_EQ(response.mHandle, 4);

  EcholocateData::EchoSignalMsg signal{"1", "2", "3", "4", "5", "6", "7"};
  EcholocateData::EchoRtpMsg rtp{"a", "DL", "c", "d", "e", "f", "WFC2"};
  // Both messages are passed and both are kept, whatever the type says, so a reader should look at
  // mType to know which one is meant.
  EcholocateData echo(20009, 1, EcholocateData::ECHO_RTP, signal, rtp);
  EXPECT_EQ(echo.mValue, 1);
  EXPECT_EQ(echo.mType, EcholocateData::ECHO_RTP);
  EXPECT_EQ(echo.mSignal.mStr7, "7");
  EXPECT_EQ(echo.mRtp.mStr2, "DL");
  EXPECT_EQ(echo.mRtp.mStr7, "WFC2");

  // Received and external are both 1. The constructor takes no SMS text, so mSmsHex stays empty.
  SipMessageData log(10003, -1, SipMessageData::SIP_RECEIVED, SipMessageData::SIP_ORIGIN_EXTERNAL,
                     "OPTIONS sip:a SIP/2.0\r\n\r\n");
  EXPECT_EQ(log.mDirection, 1);
  EXPECT_EQ(log.mOrigin, 1);
  EXPECT_TRUE(log.mSmsHex.empty());

  OptionsData options(7, 2, "sip:peer", {5u}, "key", 3);
  EXPECT_EQ(options.mRequestKey, "key");
  EXPECT_EQ(options.mCapabilities, std::vector<unsigned int>{5u});
  EXPECT_EQ(options.mValue, 3);
}

// The texts are read through the class without creating a record, so they belong to the type and
// not to an instance.
TEST(SmsRecordsTest, ConfirmationTypeTexts) {
  EXPECT_EQ(NotifyEucrPersistentReceived::TYPE, "Persistent");
  EXPECT_EQ(NotifyEucrVolatileReceived::TYPE, "Volatile");
}

// Has no expectations: it passes if the deletes complete, and a leaked list or text would be seen
// only by a memory checker. That relies on the base destructor being virtual.
TEST(RecordBaseTest, DeletingThroughTheBaseFreesOwnedMembers) {
  std::vector<ImsData*> records{
      new SSGetDns(1, {"8.8.8.8"}, "wlan0", {"x"}, 100),
      new RegiSetupData(104, 1, {"10.0.0.1"}, 5060, {"mmtel"}, 3600, {"sip:a@b"}, {1u}, true,
                        {"l"}, "t"),
      new XqMessageData(20011),
      new PaniData(600, 1, "3GPP-E-UTRAN-FDD; utran-cell-id-3gpp=001010001", "last"),
  };
  // The cast is unchecked, so index 2 must remain the XqMessageData entry when the list above is
  // edited. The added text gives the destructor something to free.
  static_cast<XqMessageData*>(records[2])->addContent(std::string("held"));
  for (ImsData* record : records) {
    // Exercises the identifier setter on each record, for example 104 becomes 105, before it is
    // deleted. Afterwards the vector holds dangling pointers, so nothing after the loop may use
    // them.
    record->SetId(record->GetId() + 1);
    delete record;
  }
}

}  // namespace
