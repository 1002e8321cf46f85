// The library as a host process meets it: loaded with dlopen, nothing linked.
#include <gtest/gtest.h>


#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/Wait.h"
#include "tests/tools/SharedHost.h"
#include "tools/imshost/HostScript.h"
#include "tools/imshost/ImsLibrary.h"
#include "tools/imshost/RequestRecords.h"

#include "runtime/records/XdmRecords.h"

namespace {

using hosttest::RunHost;
using hosttest::SharedHost;

// Where an answer was produced is told by its thread: an id no manager serves is answered on the
// calling thread inside OnRequest, a routed one on another thread. The ids 903, 201 and 901 stand
// for these cases, so a change in routing shows here as a changed thread id as well as a changed
// record.
TEST(ImsHostEndToEnd, RoutedAndUnroutedRequestsAnsweredOnTheirThreads) {
  // The same host object serves several tests, so transaction ids are drawn from NextTrans instead
  // of being written as constants. An answer is looked up by that id, and a reused one could pick
  // up the answer to an earlier request.
  SharedHost& host = SharedHost::Get();
  imshost::ImsLibrary& lib = host.lib;
  ASSERT_TRUE(host.loaded) << lib.Error();
  ZelIms* root = host.root;
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(lib.GetInstance(), root);
  ASSERT_EQ(host.initResult, 0);
  // The host has been initialised by now, as initResult 0 shows, so a further Init on the same
  // instance is refused with -1.
  EXPECT_EQ(lib.Init(root, nullptr), -1);

  // No manager serves 903: answered inside OnRequest, on this thread.
  const unsigned int unroutedTrans = host.NextTrans();
  lib.OnRequest(root, unroutedTrans, lib.NewRequestRecord(903));
  // The wait is zero on purpose: it accepts only an answer already recorded when OnRequest came
  // back. A longer wait would also accept one delivered later from another thread.
  auto unrouted = host.AnswerOf(unroutedTrans, std::chrono::milliseconds(0));
  ASSERT_TRUE(unrouted.has_value()) << "answered before OnRequest returned";
  EXPECT_EQ(unrouted->transId, unroutedTrans);
  EXPECT_EQ(unrouted->id, 903);
  EXPECT_EQ(unrouted->thread, std::this_thread::get_id());
  EXPECT_NE(unrouted->described.find("GeneralRespData value=-1 result=1 reason=1"),
            std::string::npos)
      << unrouted->described;

  // 201 goes to the call manager and comes back from the scheduler thread.
  const unsigned int routedTrans = host.NextTrans();
  lib.OnRequest(root, routedTrans, lib.NewRequestRecord(201));
  auto routed = host.AnswerOf(routedTrans);
  ASSERT_TRUE(routed.has_value());
  // rfind with position 0 can match only at the very start, so the record's type has to open the
  // line. The find calls in this test accept their text anywhere in it.
  EXPECT_EQ(routed->transId, routedTrans);
  EXPECT_EQ(routed->id, 201);
  EXPECT_NE(routed->thread, std::this_thread::get_id());
  // Without its set-up record no call is placed: the call answer says so.
  EXPECT_EQ(routed->described.rfind("CallRespData", 0), 0u) << routed->described;
  EXPECT_NE(routed->described.find("sessionId=-1 result=1"), std::string::npos)
      << routed->described;

  // Both answers came from one scheduler thread: a second routed request uses it again.
  const unsigned int alarmTrans = host.NextTrans();
  // 901 is sent after the answer to 201 has been awaited, and its thread is compared with the one
  // recorded there. Being off the caller's thread is not enough: a new thread for each request
  // would pass the check on 201 but fail this one.
  lib.OnRequest(root, alarmTrans, lib.NewRequestRecord(901));
  auto alarm = host.AnswerOf(alarmTrans);
  ASSERT_TRUE(alarm.has_value());
  EXPECT_EQ(alarm->thread, routed->thread);
  EXPECT_NE(alarm->described.find("result=0"), std::string::npos);
  EXPECT_STREQ(lib.RequestName(207), "REQUEST_SENDDTMF");
  // The lookup works in both directions, and a name it does not know gives -1, which is no request
  // id.
  EXPECT_EQ(lib.RequestIdOf("REQUEST_SILENT_LOG_ENABLED"), 903);
  EXPECT_EQ(lib.RequestIdOf("REQUEST_SENDDTMF"), 207);
  EXPECT_EQ(lib.RequestIdOf("NO_SUCH_REQUEST"), -1);
}

// Call requests for unknown and idle sessions and SIM updates through the built library: each
// gets exactly one answer (a second answer would free a pool slot another request holds).
TEST(ImsHostEndToEnd, CallRequestsGetOneAnswerEach) {
  std::string out;
  EXPECT_EQ(RunHost(CALLS_SCRIPT, &out), 0) << out;
  // The count printed by the tool and the bound of the loop below both follow the script's
  // contents. Adding a request with its expectation to the script means changing both numbers.
  EXPECT_NE(out.find("OK: 14 expectations, 0 missing"), std::string::npos) << out;
  for (int trans = 1; trans <= 14; ++trans) {
    // The blank at the end closes the number: without it "trans=1" would also be found in
    // "trans=10" to "trans=14", and transaction 1 would seem to be answered several times.
    const std::string line = "RESPONSE trans=" + std::to_string(trans) + " ";
    size_t first = out.find(line);
    // If the line is missing, first is npos and first + 1 wraps round to 0. The second search then
    // covers the whole text and finds nothing again, so a missing answer is reported once, as
    // missing, and not also as a duplicate.
    EXPECT_NE(first, std::string::npos) << trans;
    EXPECT_EQ(out.find(line, first + 1), std::string::npos) << "answered twice: " << trans;
  }
}

// Exit code 0 and the summary line say that the whole script was met; the searches after them
// check how requests and answers are printed. The 7 follows the number of expectations in the
// script.
TEST(ImsHostEndToEnd, HostToolRunsTheBundledScript) {
  std::string out;
  EXPECT_EQ(RunHost(SMOKE_SCRIPT, &out), 0) << out;
  EXPECT_NE(out.find("OK: 7 expectations, 0 missing"), std::string::npos) << out;
  EXPECT_NE(out.find("RESPONSE trans=1 REQUEST_MAKE_CALL(201) CallRespData"), std::string::npos)
      << out;
  EXPECT_NE(out.find("RESPONSE trans=2 REQUEST_ALARM_WAKE_UP(901)"), std::string::npos) << out;
  EXPECT_NE(out.find("REQUEST trans=2 REQUEST_ALARM_WAKE_UP(901) AlarmData alarmId=10001"),
            std::string::npos)
      << out;
}

// Each row goes the whole way: the request name is turned into an id, a record is built from text
// fields, its printed line is checked, and the record is sent and its answer awaited. A second
// table then holds field lists that must be refused before any record exists.
TEST(ImsHostEndToEnd, RequestRecordsAreBuiltWithTheirFieldsAndTakenByTheLibrary) {
  SharedHost& host = SharedHost::Get();
  imshost::ImsLibrary& lib = host.lib;
  ASSERT_TRUE(host.loaded) << lib.Error();
  ZelIms* root = host.root;
  ASSERT_EQ(host.initResult, 0);

  using Fields = std::vector<std::pair<std::string, std::string>>;
  // The last two members default to null, so a row can leave them out and their checks are
  // skipped. The parts in shown are searched for one by one, so their order in the row does not
  // matter, but the text inside one part must appear exactly as written, including the order of
  // its fields.
  struct Case {
    const char* request;
    Fields fields;
    std::vector<std::string> shown;  // parts of the record's line
    const char* result = nullptr;    // the answer's result, where it matters
    const char* hidden = nullptr;    // a value the line must not show
  } cases[] = {
      {"REQUEST_UA_CREATION",
       {{"profileId", "3"}, {"impu", "sip:user@ims.example.net"}, {"pdn", "ims"}, {"mno", "12"},
        {"services", "mmtel,smsip"}, {"featureIds", "1,2"}, {"t1", "500"},
        {"media.audioCodec", "AMR-WB,AMR"}, {"media.pTime", "20"}, {"isEmergency", "true"}},
       {"UAProfileData profileId=3 ", "impu=\"sip:user@ims.example.net\"", "pdn=\"ims\"", "mno=12",
        "services=\"mmtel,smsip\"", "featureIds=1,2", "t1=500",
        "media.audioCodec=\"AMR-WB,AMR\"", "media.pTime=20 ", "isEmergency=1"}},
      {"REQUEST_REGISTRATION",
       {{"uaHandle", "1"}, {"pcscf", "10.0.0.1,10.0.0.2"}, {"regiExp", "600000"}},
       {"RegiSetupData uaHandle=1 pcscf=\"10.0.0.1,10.0.0.2\"", "regiExp=600000"}},
      // Blocks are tagged in the order the fields were written, each once.
      {"REQUEST_UPDATE_COMMON_CONFIG",
       {{"screen", "1"}, {"srvcc", "2"}, {"callFlag1", "1"}, {"callFlag2", "1"},
        {"features", "a:1,b:2"}, {"imei", "35000000000000"}},
       {"ConfigData imei=\"35000000000000\"", "srvcc=2 screen=1", "features=\"a:1,b:2\"",
        "updated=6,5,4,8"}},
      {"REQUEST_SENDMSG",
       {{"uaHandle", "1"}, {"smsc", "+123"}, {"pdu", "000102"}, {"length", "3"}},
       {"SendMessageData uaHandle=1 smsc=\"+123\"", "length=3 pdu=\"000102\""}},
      {"REQUEST_UPDATE_AKA_RESPONSE", {{"handle", "4"}, {"receiver", "1"}},
       {"RegiAuth receiver=1 handle=4"}},
      {"REQUEST_UPDATE_RAT", {{"uaHandle", "2"}, {"rat", "14"}}, {"RatData uaHandle=2 rat=14"}},
      {"REQUEST_SIP_DIALOG_SEND_SIP", {{"uaHandle", "1"}, {"message", "OPTIONS x\r\n\"q\""}},
       {"SendSipData uaHandle=1 message=\"OPTIONS x\\r\\n\\\"q\\\"\""}},
      {"REQUEST_ALARM_WAKE_UP", {}, {"AlarmData alarmId=-1 name=\"\" delay="}},
      {"REQUEST_UA_DELETION", {{"value", "-5"}}, {"PrimitiveData<int> value=-5"}},
      {"REQUEST_MAKE_CALL",
       {{"uaHandle", "99"}, {"destination", "sip:bob@ims.example.net"}, {"callType", "1"}},
       {"CallSetupData uaHandle=99 destination=\"sip:bob@ims.example.net\"", "callType=1"}},
      {"REQUEST_PRESENCE_PUBLISH",
       {{"uaHandle", "99"}, {"entity", "sip:user@ims.example.net"}, {"expires", "600"},
        {"basic", "closed"}},
       {"PresencePublishData uaHandle=99 expires=600", "entity=\"sip:user@ims.example.net\"",
        "service=\"org.openmobilealliance:IM-session\"", "basic=\"closed\""}},
      {"REQUEST_PRESENCE_UNPUBLISH", {{"uaHandle", "99"}}, {"PresencePublishData uaHandle=99"}},
      {"REQUEST_PRESENCE_SUBSCRIBE",
       {{"uaHandle", "99"}, {"subscriptionId", "s1"}, {"uris", "sip:a@x,sip:b@x"}},
       {"PresenceSubscribeData uaHandle=99 subscriptionId=\"s1\" uris=\"sip:a@x,sip:b@x\""},
       // No such user agent: refused, but answered.
       "1"},
      {"REQUEST_UPDATE_COMMON_CONFIG", {{"rcsChunkSize", "2048"}},
       {"rcsChunkSize=2048", "updated=7"}},
      // Chat requests for sessions and user agents that do not exist: refused, but answered
      // with their own records. A message body is never printed.
      {"REQUEST_IM_START_SESSION",
       {{"uaHandle", "99"}, {"param.sessionKey", "k1"}, {"param.recipients", "sip:c@x"},
        {"param.subject", "hi"}},
       {"ImStartSessionData uaHandle=99 param.value=0 param.sessionKey=\"k1\"",
        "param.recipients=\"sip:c@x\"", "param.subject=\"hi\""},
       "3"},
      {"REQUEST_ACCEPT_IM_SESSION", {{"sessionId", "99"}, {"userAlias", "Carol"}},
       {"RequestAcceptImSession sessionId=99 userAlias=\"Carol\""}, "3"},
      {"REQUEST_IM_SENDMSG",
       {{"sessionId", "99"}, {"message.messageId", "m1"}, {"message.contentType", "text/plain"},
        {"message.headers[imdn.disposition-notification]", "positive-delivery"},
        {"message.body", "secret words"}},
       {"RequestSendImMessage sessionId=99 ", "message.messageId=\"m1\"",
        "message.contentType=\"text/plain\"", "message.body=\"***\"",
        "message.headers=\"imdn.disposition-notification:positive-delivery\""},
       "3", "secret words"},
      {"REQUEST_IM_SENDMSG", {{"sessionId", "99"}}, {"message.body=\"\""}, "3"},
      {"REQUEST_IM_SEND_NOTI_STATUS",
       {{"uaHandle", "99"}, {"sessionId", "98"}, {"serviceType", "1"}, {"messageId", "m1"},
        {"status", "0"}},
       {"RequestSendImNotiStatus uaHandle=99 ", "serviceType=1", "messageId=\"m1\"",
        "status=0", "sessionId=98"}},
      {"REQUEST_IM_CLOSE_SESSION",
       {{"sessionId", "99"}, {"reasonCause", "200"}, {"reasonText", "Call completed"}},
       {"RequestCloseImSession sessionId=99 reasonCause=200 reasonText=\"Call completed\""}, "3"},
      {"REQUEST_REJECT_IM_SESSION", {}, {"RequestCloseImSession sessionId=-1 reasonCause=-1"}, "4"},
      {"REQUEST_SILENT_LOG_ENABLED", {}, {"ImsData"}},
  };
  for (const Case& c : cases) {
    int reqId = lib.RequestIdOf(c.request);
    std::string error;
    // The record belongs to the test only until OnRequest. The ASSERT after it ends the whole
    // test, not just this row, because the calls that follow use the pointer.
    ImsData* record = lib.NewRequestRecord(reqId, c.fields, &error);
    ASSERT_NE(record, nullptr) << c.request << ": " << error;
    EXPECT_EQ(record->GetId(), reqId) << c.request;
    // The line has to be made before the record is sent: once OnRequest has it, the library may
    // delete it at any moment, so nothing after that call may read the record.
    std::string line = imshost::ImsLibrary::Describe(record);
    for (const std::string& part : c.shown)
      EXPECT_NE(line.find(part), std::string::npos) << c.request << ": " << part << " in " << line;
    // The row with a message body checks both sides: the placeholder "***" must be there and the
    // body's own words must not. The row without a body expects an empty pair of quotes, so the
    // placeholder appears only when there is something to hide.
    if (c.hidden) {
      EXPECT_EQ(line.find(c.hidden), std::string::npos) << line;
    }
    // The library takes the record, answers and deletes it through its own destructor.
    const unsigned int trans = host.NextTrans();
    lib.OnRequest(root, trans, record);
    auto answer = host.AnswerOf(trans);
    ASSERT_TRUE(answer.has_value()) << c.request;
    EXPECT_EQ(answer->id, reqId);
    // Rows that name a result compare it as text, for instance "3" for a chat session that does
    // not exist. For the others it is enough that an answer with the right id arrives.
    if (c.result) {
      EXPECT_EQ(answer->fields["result"], c.result) << c.request;
    }
  }

  // The error is matched as a part of the message, so some rows give the record and field names
  // while others give only the end, such as "bad value yes".
  struct Bad {
    const char* request;
    Fields fields;
    const char* error;
  } bad[] = {
      {"REQUEST_REGISTRATION", {{"nope", "1"}}, "RegiSetupData has no field nope"},
      {"REQUEST_REGISTRATION", {{"uaHandle", "x"}}, "RegiSetupData field uaHandle: bad value x"},
      {"REQUEST_REGISTRATION", {{"uaHandle", "99999999999"}}, "bad value 99999999999"},
      {"REQUEST_UA_CREATION", {{"mno", "-1"}}, "UAProfileData field mno: bad value -1"},
      {"REQUEST_UA_CREATION", {{"isEmergency", "yes"}}, "bad value yes"},
      {"REQUEST_UPDATE_COMMON_CONFIG", {{"features", "novalue"}}, "bad value novalue"},
      {"REQUEST_UA_CREATION", {{"featureIds", "1,x"}}, "bad value 1,x"},
      {"REQUEST_SILENT_LOG_ENABLED", {{"uaHandle", "1"}},
       "carries a plain record: no field uaHandle"},
      {"REQUEST_MAKE_CALL", {{"callType", "x"}}, "CallSetupData field callType: bad value x"},
      {"REQUEST_PRESENCE_UNPUBLISH", {{"basic", "open"}}, "PresencePublishData has no field basic"},
      {"REQUEST_UA_DELETION", {{"value", "x"}}, "PrimitiveData<int> field value: bad value x"},
      {"REQUEST_IM_START_SESSION", {{"uaHandle", "x"}}, "ImStartSessionData field uaHandle"},
      {"REQUEST_IM_SENDMSG", {{"bodyLength", "3"}}, "RequestSendImMessage has no field bodyLength"},
      {"REQUEST_IM_SENDMSG", {{"message.size", "3"}}, "RequestSendImMessage has no field message.size"},
      {"REQUEST_UA_CREATION", {{"media.pTime", "x"}}, "UAProfileData field media.pTime: bad value x"},
      {"REQUEST_UA_CREATION", {{"media", "20"}}, "set field by field"},
      {"REQUEST_UA_CREATION", {{"selfPort[1]", "20"}}, "a plain value has no [1]"},
      {"REQUEST_IM_SEND_NOTI_STATUS", {{"recRoutes[x].display", "a"}}, "name[N].field"},
  };
  // A refused field must give a null record and a message, and nothing is sent. One bad item
  // refuses a whole list: "1,x" is reported as it was written, not just its "x". Limits depend on
  // the field: -5 is accepted as the value of REQUEST_UA_DELETION above, while -1 is refused for
  // mno, and 99999999999 is refused for uaHandle instead of being cut to fit.
  for (const Bad& b : bad) {
    std::string error;
    EXPECT_EQ(lib.NewRequestRecord(lib.RequestIdOf(b.request), b.fields, &error), nullptr)
        << b.request;
    EXPECT_NE(error.find(b.error), std::string::npos) << error;
  }
  EXPECT_STREQ(imshost::RequestRecordType(104), "RegiSetupData");
  EXPECT_STREQ(imshost::RequestRecordType(201), "CallSetupData");
  // A null type marks a request that carries a plain record, which is why a field given for
  // REQUEST_SILENT_LOG_ENABLED is refused in the table above.
  EXPECT_EQ(imshost::RequestRecordType(903), nullptr);
  EXPECT_STREQ(imshost::RequestRecordType(103), "PrimitiveData<int>");
  // The vectors are compared in order, so this fixes the sequence of the fields as well as their
  // names and kinds. It is the same sequence in which the AlarmData line prints them.
  EXPECT_EQ(imshost::RequestRecordFields(901),
            (std::vector<std::pair<std::string, std::string>>{
                {"alarmId", "int"}, {"name", "text"}, {"delay", "int"}}));
}

// The XDM client's AKA answer is built as the library's own XdmAuth with the fields given
// and reaches the manager its receiver names (answered from the scheduler thread, not
// refused by the router on the caller's); the answer itself is never printed.
TEST(ImsHostEndToEnd, XdmAkaAnswerReachesTheManagerItsReceiverNames) {
  SharedHost& host = SharedHost::Get();
  imshost::ImsLibrary& lib = host.lib;
  ASSERT_TRUE(host.loaded) << lib.Error();
  ASSERT_EQ(host.initResult, 0);
  const int reqId = lib.RequestIdOf("REQUEST_XDM_UPDATE_AKA_RESPONSE");
  ASSERT_EQ(reqId, 802);
  EXPECT_STREQ(imshost::RequestRecordType(reqId), "XdmAuth");
  // Every pass builds a new record, since the one from the pass before was handed to the library.
  // The other fields stay the same, so only the receiver differs between the two passes.
  for (const char* receiver : {"0", "1"}) {
    SCOPED_TRACE(receiver);
    std::string error;
    ImsData* record = lib.NewRequestRecord(
        reqId, {{"receiver", receiver}, {"handle", "4"}, {"xdmHandle", "7"},
                {"challenge", "bm9uY2U="}, {"response", "c2VjcmV0"}},
        &error);
    ASSERT_NE(record, nullptr) << error;
    EXPECT_EQ(record->GetId(), 802);
    // static_cast checks nothing at run time; it relies on the record type for this id having been
    // confirmed as XdmAuth above. The reference points into the record, so it must not be used
    // once OnRequest has been called.
    auto& auth = *static_cast<XdmAuth*>(record);
    EXPECT_EQ(static_cast<int>(auth.mRecvManager), std::atoi(receiver));
    EXPECT_EQ(auth.mHandle, 4);
    EXPECT_EQ(auth.mXdmHandle, 7);
    // The response has to be stored unchanged in the record and yet be absent from the printed
    // line below. Checking only the line would also pass if the field had been dropped on the way.
    EXPECT_EQ(auth.mResponse, "c2VjcmV0");
    const std::string line = imshost::ImsLibrary::Describe(record);
    EXPECT_EQ(line.rfind(std::string("XdmAuth receiver=") + receiver + " handle=4 ", 0), 0u) << line;
    EXPECT_NE(line.find("xdmHandle=7"), std::string::npos) << line;
    EXPECT_EQ(line.find("c2VjcmV0"), std::string::npos) << line;
    const unsigned int trans = host.NextTrans();
    lib.OnRequest(host.root, trans, record);
    auto answer = host.AnswerOf(trans);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->id, 802);
    EXPECT_NE(answer->thread, std::this_thread::get_id()) << answer->described;
  }

  std::string out;
  // The argument text is read by a shell: "-" makes the tool take its script from standard input,
  // which the here-document supplies. The quotes around EOF stop the shell from expanding anything
  // inside, which matters for scripts holding "$1.value" and for backslash escapes the tool itself
  // must read.
  EXPECT_EQ(RunHost("- <<'EOF'\n1 REQUEST_XDM_UPDATE_AKA_RESPONSE receiver=1 xdmHandle=3 "
                    "response=c2VjcmV0\nexpect 1 id=802\nEOF",
                    &out),
            0)
      << out;
  EXPECT_NE(out.find("REQUEST trans=1 REQUEST_XDM_UPDATE_AKA_RESPONSE(802) XdmAuth receiver=1 "),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("c2VjcmV0"), std::string::npos) << out;
}

TEST(ImsHostEndToEnd, HostToolPrintsItsUsage) {
  std::string out;
  EXPECT_EQ(RunHost("--help", &out), 0) << out;
  EXPECT_EQ(out.rfind("usage: imshost", 0), 0u) << out;
  EXPECT_NE(out.find("expect TRANS field=value"), std::string::npos) << out;
  out.clear();
  // The redirection brings stderr into the captured text, where the usage would otherwise not be
  // found. The exit code is 2 here but 0 for --help, which prints the usage to standard output.
  EXPECT_EQ(RunHost("a b 2>&1", &out), 2);  // two scripts: the usage, on stderr
  EXPECT_NE(out.find("usage: imshost"), std::string::npos) << out;
}

TEST(ImsHostEndToEnd, HostToolReportsWhatDidNotArrive) {
  std::string out;
  EXPECT_EQ(RunHost("--timeout 300 - <<'EOF'\n1 REQUEST_MAKE_CALL\nexpect 1 result=0\nEOF", &out), 1)
      << out;
  EXPECT_NE(out.find("MISSING line 2: trans=1 result=0"), std::string::npos) << out;
  out.clear();
  EXPECT_EQ(RunHost("- <<'EOF'\n1 NOT_A_REQUEST\nEOF", &out), 2);
}

// A later request takes the handle the first answer carried, is held until the expectations
// above its "wait" were met, and a notification is expected by its fields; a wait that times
// out sends nothing after it, and a password is never printed.
TEST(ImsHostEndToEnd, HostToolWaitsSubstitutesAnswersAndExpectsNotifications) {
  std::string out;
  EXPECT_EQ(RunHost("--timeout 5000 - <<'EOF'\n"
                    "1 REQUEST_UA_CREATION profileId=1 interface=lo networkId=7 pdn=ims "
                    "impu=sip:w@ims.example.net password=hush-hush-77 mno=12 t1=500 timerF=32000\n"
                    "expect 1 id=102 result=0\n"
                    "wait\n"
                    "2 REQUEST_REGISTRATION uaHandle=$1.value pcscf=127.0.0.1 pcscfPort=9 regiExp=600\n"
                    "expect 2 id=104 result=0\n"
                    "expect notify id=10003 direction=0\n"
                    "expect notify id=10003 message~=\"REGISTER sip:*\\r\\nCSeq: 1 REGISTER\\r\\n*\"\n"
                    "EOF",
                    &out),
            0)
      << out;
  const std::string answered = "REQUEST_UA_CREATION(102) GeneralRespData value=";
  const size_t value = out.find(answered);
  // The handle is chosen by the library, so it is read from the output instead of being assumed.
  // The text after "value=" is taken up to the next blank: in "value=3 result=0" that is one
  // character, "3".
  ASSERT_NE(value, std::string::npos) << out;
  const size_t from = value + answered.size();
  const std::string handle = out.substr(from, out.find(' ', from) - from);
  // The closing blank makes the number match as a whole; a handle of 1 would otherwise also be
  // found in 12.
  EXPECT_NE(out.find("RegiSetupData uaHandle=" + handle + " "), std::string::npos) << out;
  EXPECT_LT(out.find("RESPONSE trans=1"), out.find("REQUEST trans=2")) << out;
  EXPECT_EQ(out.find("hush-hush-77"), std::string::npos) << out;
  // The placeholder must be present as well as the password absent, which shows that the field did
  // reach the record.
  EXPECT_NE(out.find("password=\"***\""), std::string::npos) << out;

  out.clear();
  EXPECT_EQ(RunHost("--timeout 300 - <<'EOF'\n1 REQUEST_MAKE_CALL\nexpect 1 result=0\nwait\n"
                    "2 REQUEST_MAKE_CALL\nexpect notify id=10001 count=2\nEOF",
                    &out),
            1)
      << out;
  EXPECT_EQ(out.find("REQUEST trans=2"), std::string::npos) << out;
  EXPECT_NE(out.find("MISSING line 5: notify count=2 id=10001"), std::string::npos) << out;

  // A pattern covers the whole field: a text that only starts or ends like it is not met.
  for (const char* pattern : {"REGISTER sip:", "*CSeq: 1 REGISTER", "INVITE *"}) {
    out.clear();
    EXPECT_EQ(RunHost(std::string("--timeout 1000 - <<'EOF'\n"
                                  "1 REQUEST_UA_CREATION profileId=1 interface=lo networkId=7 "
                                  "pdn=ims impu=sip:w@ims.example.net mno=12 t1=500 timerF=32000\n"
                                  "expect 1 id=102 result=0\nwait\n"
                                  "2 REQUEST_REGISTRATION uaHandle=$1.value pcscf=127.0.0.1 "
                                  "pcscfPort=9 regiExp=600\n"
                                  "expect notify id=10003 message~=\"") +
                          pattern + "\"\nEOF",
                      &out),
              1)
        << pattern << "\n" << out;
    // An expectation written without a count is printed with count=1. The text stops at
    // "message~=" so that one check fits every pattern.
    EXPECT_NE(out.find("MISSING line 5: notify count=1 id=10003 message~="), std::string::npos)
        << out;
  }
}

// Steps are printed as they are reached and summed up at the end, one line each; a request
// field takes a notification's field, and an expected value an answer's.
TEST(ImsHostEndToEnd, HostToolNamesStepsAndTakesNotificationFields) {
  std::string out;
  // An expectation belongs to the step above it, even across a wait: "register it" has three, the
  // last of them after its second wait. With one in the first step and one in the last that makes
  // the 5 of the final line, and the single unmet one turns the exit code to 1. Request 3 is given
  // by number, yet is printed with its name.
  EXPECT_EQ(RunHost("--timeout 3000 - <<'EOF'\n"
                    "step create a user agent\n"
                    "1 REQUEST_UA_CREATION profileId=1 interface=lo networkId=7 pdn=ims "
                    "impu=sip:s@ims.example.net mno=12 t1=500 timerF=32000\n"
                    "expect 1 id=102 result=0\n"
                    "wait\n"
                    "step register it\n"
                    "2 REQUEST_REGISTRATION uaHandle=$1.value pcscf=127.0.0.1 pcscfPort=9 regiExp=600\n"
                    "expect 2 id=104 result=0 value=$1.value\n"
                    "expect notify id=20001\n"
                    "wait\n"
                    "3 901 alarmId=$notify20001.first\n"
                    "expect 3 id=901 result=0\n"
                    "step never answered\n"
                    "expect notify id=4242\n"
                    "EOF",
                    &out),
            1)
      << out;
  // The order of positions in the output stands for the order of events. The second step comes
  // after the wait, so its line must follow the answer to transaction 1 and precede the request it
  // introduces.
  EXPECT_LT(out.find("STEP create a user agent\n"), out.find("REQUEST trans=1 "));
  EXPECT_LT(out.find("RESPONSE trans=1 "), out.find("STEP register it\n"));
  EXPECT_LT(out.find("STEP register it\n"), out.find("REQUEST trans=2 "));
  EXPECT_NE(out.find("SUMMARY OK   create a user agent (1 expectations, 0 missing)"),
            std::string::npos) << out;
  EXPECT_NE(out.find("SUMMARY OK   register it (3 expectations, 0 missing)"), std::string::npos)
      << out;
  EXPECT_NE(out.find("SUMMARY FAIL never answered (1 expectations, 1 missing)"),
            std::string::npos) << out;
  // The alarm the request named is one the library asked for.
  const std::string sent = "REQUEST trans=3 REQUEST_ALARM_WAKE_UP(901) AlarmData alarmId=";
  const size_t at = out.find(sent);
  ASSERT_NE(at, std::string::npos) << out;
  const std::string alarm =
      out.substr(at + sent.size(), out.find(' ', at + sent.size()) - at - sent.size());
  // Zero is ruled out because a field that was never filled in could read the same in the request
  // and in the notification, and the comparison after this would then prove nothing.
  EXPECT_NE(alarm, "0");
  EXPECT_NE(out.find("IMS_NOTIFY_ALARM_WAKE_UP(20001) PairData<int, int> first=" + alarm + " "),
            std::string::npos) << out;
  EXPECT_NE(out.find("FAIL: 5 expectations, 1 missing"), std::string::npos) << out;

  // A notification that never came stops the script there.
  out.clear();
  EXPECT_EQ(RunHost("--timeout 300 - <<'EOF'\n1 901 alarmId=$notify4242.first\n"
                    "expect 1 result=0\nEOF",
                    &out),
            1)
      << out;
  EXPECT_NE(out.find("STOPPED line 1: no notification field for $notify4242.first"),
            std::string::npos) << out;
}

// Only the parser is used here: no library is loaded and no tool is run. Comment lines and blank
// lines give neither requests nor expectations, but they do count in the line numbers of errors.
TEST(HostScriptTest, ParsesRequestsAndExpectationsAndNamesBadLines) {
  imshost::Script script;
  std::string error;
  ASSERT_TRUE(imshost::ParseScript("# c\n\n7 REQUEST_MAKE_CALL a=1\nexpect 7 id=201 result=1\n",
                                   &script, &error));
  ASSERT_EQ(script.requests.size(), 1u);
  EXPECT_EQ(script.requests[0].transId, 7u);
  EXPECT_EQ(script.requests[0].request, "REQUEST_MAKE_CALL");
  EXPECT_EQ(script.requests[0].fields.at("a"), "1");
  ASSERT_EQ(script.expects.size(), 1u);
  EXPECT_EQ(script.expects[0].fields.at("result"), "1");

  // Each text breaks one rule: a transaction id without sign or letters, a request after it,
  // name=value fields with a name, closed quotes, known escapes, nothing after wait, and a count
  // of at least 1. 4000000000 would fit into 32 unsigned bits, which reach 4294967295, and is
  // still refused, so the accepted range ends below it.
  const char* bad[] = {"x REQUEST_MAKE_CALL\n", "1\n", "-1 201\n", "99999999999 201\n", "4000000000 201\n",
                       "1 201 novalue\n", "expect\n", "expect 1 =3\n",
                       "1 201 text=\"open\n", "1 201 text=\"a\\qb\"\n", "wait 1\n",
                       "expect notify count=0\n", "expect notify count=x\n"};
  // Quoted values keep their blanks and take escapes; fields keep the order written.
  imshost::Script quoted;
  ASSERT_TRUE(imshost::ParseScript(
      "1 1200 message=\"OPTIONS sip:a SIP/2.0\\r\\n\\\"x\\\"\\\\\" uaHandle=2 b=\"\"\n", &quoted, &error))
      << error;
  ASSERT_EQ(quoted.requests.size(), 1u);
  // Escapes are undone twice: the C++ literal leaves a backslash and a letter in the script, and
  // the parser turns those into the real character. The value therefore ends in a quoted x
  // followed by a single backslash.
  EXPECT_EQ(quoted.requests[0].fields.at("message"), "OPTIONS sip:a SIP/2.0\r\n\"x\"\\");
  EXPECT_EQ(quoted.requests[0].fields.at("b"), "");
  // The fields are kept twice, by name for lookup and as a list in the order written. Records need
  // the list, since a configuration update tags its blocks in that order.
  ASSERT_EQ(quoted.requests[0].fieldList.size(), 3u);
  EXPECT_EQ(quoted.requests[0].fieldList[0].first, "message");
  EXPECT_EQ(quoted.requests[0].fieldList[1], (std::pair<std::string, std::string>("uaHandle", "2")));

  for (const char* text : bad) {
    imshost::Script s;
    std::string e;
    EXPECT_FALSE(imshost::ParseScript(std::string("# ok\n") + text, &s, &e)) << text;
    EXPECT_EQ(e.rfind("line 2: ", 0), 0u) << e;
  }
}

}  // namespace
