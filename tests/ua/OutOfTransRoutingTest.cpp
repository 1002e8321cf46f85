// New requests from the P-CSCF of a user agent, posted as the stack posts them: where each one
// goes (the sessions of its dialog, the manager its method, feature tags, asserted service or
// content type picks, and with which event) or what it is answered, and that nothing else is
// delivered or sent.
#include <gtest/gtest.h>

#include <regex>
#include <utility>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Tuple.h"
#include "runtime/RequestId.h"
#include "runtime/RequestPool.h"
#include "tests/support/Wait.h"
#include "tests/ua/BasesFixture.h"
#include "tests/ua/ProfileRecord.h"
#include "ua/BaseDialog.h"
#include "ua/ImsUserProfile.h"
#include "ua/OutOfTransManager.h"
#include "ua/UserAgentManager.h"

namespace {

using namespace zeltest;

// The colons are written as %3A, as they stand inside a feature tag value. One carrier 3 case
// sends the same kind of URN with plain colons and expects the same match, so the escaped form is
// not the only one the router must accept.
const char* const kIcsiSession = "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.session";
const char* const kMmtel = "urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel";
const char* const kImageShare = "urn%3Aurn-7%3A3gpp-application.ims.iari.gsma-is";
// The host's own client registered these (a push-to-talk ICSI and image share).
const char* const kHostIcsi = "urn%3Aurn-7%3A3gpp-service.ims.icsi.mcptt";

// What one Run saw. Both lists keep the order in which things happened, and callers compare
// deliveries as a whole, so an extra or repeated delivery fails a case just as a missing one does.
struct Outcome {
  std::vector<std::string> deliveries;  // "NAME:event" of the service managers
  std::vector<std::string> sent;        // wire texts
};

// The parts of a request that a case may vary. An empty toTag leaves the tag off To, which makes a
// request outside a dialog; Msg{"BYE", "", "", "their-tag"} claims to be inside one. Messages that
// keep the default fromTag and callId share the same Call-ID and From tag, and the second SMS case
// depends on that.
struct Msg {
  explicit Msg(std::string m, std::string h = "", std::string b = "", std::string to = "")
      : method(std::move(m)), headers(std::move(h)), body(std::move(b)), toTag(std::move(to)) {}
  std::string method;
  // These lines are put straight after CSeq, so a missing CRLF would run the last one into
  // whatever follows.
  std::string headers;  // extra header lines, CRLF-terminated
  std::string body;
  std::string toTag;
  std::string fromTag = "peer-tag";
  std::string callId = "route-1@10.0.0.1";
};

// Builds the wire text of a request from the peer to the user. An empty tag drops the whole
// ";tag=" part rather than leaving an empty parameter.
std::string Request(const Msg& m) {
  // Each call gets a new Via branch, so two requests with the same Call-ID and CSeq are still
  // separate transactions and not retransmissions.
  static int branch = 0;
  const std::string head =
      m.method + " sip:user@10.0.0.5:5070 SIP/2.0\r\n"
      "Via: SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKroute" + std::to_string(++branch) + "\r\n"
      "Max-Forwards: 69\r\n"
      "From: <sip:peer@ims.example.net>" + (m.fromTag.empty() ? "" : ";tag=" + m.fromTag) + "\r\n"
      "To: <sip:user@ims.example.net>" + (m.toTag.empty() ? "" : ";tag=" + m.toTag) + "\r\n"
      "Call-ID: " + m.callId + "\r\n"
      "CSeq: 5 " + m.method + "\r\n" + m.headers;
  return Wire(head, m.body);
}

// The params are glued to the "*", so they must begin with a semicolon: ";+g.3gpp.cs-voice" gives
// "Accept-Contact: *;+g.3gpp.cs-voice". Joining two results gives two header lines in that order,
// which the cases about the tag walk rely on.
std::string AcceptContact(const std::string& params) { return "Accept-Contact: *" + params + "\r\n"; }

// An empty type leaves Content-Type out altogether, which is how the case without that header is
// made. Extra headers come before Content-Type and must end in CRLF.
Msg Message(const std::string& type, const std::string& body, const std::string& headers = "") {
  return Msg("MESSAGE", headers + (type.empty() ? "" : "Content-Type: " + type + "\r\n"), body);
}

// A new INVITE starts a call of its own: the requests after it must not share its dialog.
Msg Invite(const std::string& headers) {
  // The counter is static, so Call-IDs run invite-1, invite-2 and so on across the tests of one
  // process and do not start again with a new fixture.
  static int call = 0;
  Msg m{"INVITE", headers};
  m.callId = "invite-" + std::to_string(++call) + "@10.0.0.1";
  return m;
}

// "SIP/2.0 " is eight characters, so the number is read from offset 8: "SIP/2.0 481
// Call/Transaction..." gives 481. A request line does not start that way and gives -1, which
// matches no expected status.
int Status(const std::string& wire) {
  return wire.compare(0, 8, "SIP/2.0 ") == 0 ? std::atoi(wire.c_str() + 8) : -1;
}

// Posts requests straight to the router and judges the result from two records: the event lines in
// the log ring and the texts the stack was asked to send. Run makes one such observation and
// Expect checks a table of them.
class RoutingTest : public BasesFixture {
 protected:
  void SetUp() override {
    BasesFixture::SetUp();
    UaFields fields;
    // The profile is made through the host interface; the answer's "value" is the handle by which
    // it is then looked up, so the result must be 0 before it is used.
    host.Send(90, MakeRecord(fields).release());
    auto answer = host.WaitResponse(90);
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer->Int("result"), 0);
    profile = root->GetUserAgentManager()->GetUserProfile(answer->Int("value"));
    ASSERT_NE(profile, nullptr);
    // Requests come from its P-CSCF's protected port.
    profile->mPcscfAddrList = {"10.0.0.1"};
    // Must equal the port in Pcscf(), and the address list must hold its address. The last test
    // sends from a source that matches neither and gets no answers.
    profile->mSClientPort = 5062;
    // The host keeps the access network current: no modem query here.
    ASSERT_NE(profile->mGlobalConfig, nullptr);
    profile->mGlobalConfig->mScreenOn = 1;
    // The host hears the answer before the library hands its request slot back.
    ASSERT_TRUE(zeltest::WaitUntil([this] { return root->GetRequestPool()->InUseCount() == 0; }));
  }

  // The default source of Run, paired with the profile values set in SetUp.
  static resip::Tuple Pcscf() { return resip::Tuple("10.0.0.1", 5062, resip::UDP); }

  // Everything posted before has been handled, and what it posted in turn: a share INVITE
  // goes from the router to its manager and then to the new session, one hop a round.
  void Drain() {
    // A marker only proves that what was queued ahead of it is done. A message posted while
    // handling that work lands behind the marker, so one round is not enough for a chain of hops
    // and the marker is sent again.
    for (int i = 0; i < 4; ++i) {
      SendEventMessage(CreateEventMessage(&manager, 777));
      ASSERT_TRUE(manager.events.PopMatching([](const Seen& s) { return s.what == 777; }).has_value());
    }
  }

  // answers: how many messages the request is known to make the library send; they are waited
  // for, as a session a manager made may answer one hop after the drain.
  Outcome Run(const std::string& wire, const resip::Tuple& source = Pcscf(), size_t answers = 0) {
    // An unparsable wire text fails the test and returns an empty outcome, so callers that index
    // into sent have to check its size first.
    Outcome out;
    auto msg = Parse(wire, true);
    EXPECT_TRUE(msg) << wire;
    if (!msg) return out;
    // A parsed text has no network origin, so the source is set by hand. It decides whether the
    // request counts as coming from the profile's P-CSCF.
    msg->setSource(source);
    // The log is emptied just before posting, because every event line found later is taken as
    // caused by this request.
    platform::logring::Clear();
    // Messages from earlier cases stay in the stack's list. Counting from here keeps them out:
    // with 3 sent before and 4 after, only index 3 is copied to the outcome.
    const size_t before = stack->SentCount();
    const int slotsBefore = root->GetRequestPool()->InUseCount();
    // As the stack thread hands a new request over.
    root->GetOutOfTransManager()->post(msg.release());
    Drain();
    if (answers > 0) {
      // This waits for at least that many messages and says nothing of a surplus. The exact number
      // is left to the caller, who checks the size of sent.
      EXPECT_TRUE(zeltest::WaitUntil([&] { return stack->SentCount() >= before + answers; },
                                     std::chrono::milliseconds(5000)))
          << "an answer was never sent";
      // Drained once more so that whatever followed the answer is also recorded before the log and
      // the sent list are read.
      Drain();
    }
    // Routing or answering a request holds no host request slot.
    EXPECT_EQ(root->GetRequestPool()->InUseCount(), slotsBefore);
    // The pattern is anchored at both ends: "CALL-MGR: evt(100)" yields the name CALL-MGR and the
    // number 100, kept as "CALL-MGR:100". A log line with other text before or after does not
    // count as a delivery.
    static const std::regex kEvt("^([A-Z-]+): evt\\((\\d+)\\)$");
    for (const auto& line : platform::logring::Snapshot()) {
      std::smatch m;
      if (!std::regex_search(line.text, m, kEvt)) continue;
      const std::string name = m[1].str();
      // Lines under these names are not service manager deliveries. What reaches a test session is
      // checked through its own event queue instead.
      if (name == "TEST-MGR" || name == "KA-MGR" || name == "OUT-MGR" || name == "TEST-SESSION") continue;
      // A share session's release report comes from a worker thread, whenever it is done.
      if ((name == "ISH-MGR" || name == "VSH-MGR") && m[2].str() == "301") continue;
      out.deliveries.push_back(name + ":" + m[2].str());
    }
    // Copies the texts out, so later sends cannot change an outcome already taken.
    for (size_t i = before; i < stack->SentCount(); ++i) out.sent.push_back(stack->SentText(i));
    return out;
  }

  // One row of a table for Expect, allowing at most one delivery and at most one answer.
  struct Case {
    const char* name;
    Msg msg;
    const char* delivered;  // "NAME:event", or "" for none
    int answered;           // status sent, or 0 for none
  };

  // Runs the cases in order on one profile and one router, so a case can depend on what an earlier
  // one left behind. Moving or removing rows may change later results.
  void Expect(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // An expected answer is waited for, while an expected silence is judged after the drain
      // alone, so such a case does not cost the full time-out.
      const Outcome out = Run(Request(c.msg), Pcscf(), c.answered == 0 ? 0 : 1);
      const std::vector<std::string> delivered =
          *c.delivered ? std::vector<std::string>{c.delivered} : std::vector<std::string>{};
      EXPECT_EQ(out.deliveries, delivered);
      if (c.answered == 0) {
        // The streamed text is evaluated only when the expectation fails, and then the list is not
        // empty, so front() has an element.
        EXPECT_TRUE(out.sent.empty()) << out.sent.front();
      } else {
        // ASSERT rather than EXPECT, since front() on the next line needs an element. A failure
        // here also ends the table, so the cases after it do not run.
        ASSERT_EQ(out.sent.size(), 1u);
        EXPECT_EQ(Status(out.sent.front()), c.answered) << out.sent.front();
      }
    }
  }

  ImsUserProfile* profile = nullptr;
};

// The table for a carrier that does not hand services to the host's own client. Methods the router
// serves no manager for get 481 when no dialog matches, with or without a To tag; ACK gets
// nothing, as SIP has no response to an ACK.
TEST_F(RoutingTest, NewRequestsReachTheirManagerOrAreAnswered) {
  profile->mMno = static_cast<ImsUserProfile::MNO>(7);
  // The length is given because the third byte is zero; built from the literal alone, the string
  // would stop after two bytes.
  const std::string sms = std::string("\x01\x02\x00\x03", 4);
  // An expected 0 means that nothing was sent by the time the drain ended, not that the call is
  // finished: a plain INVITE is delivered to CALL-MGR and left open there.
  Expect({
      // The capability manager answers at once for the profile of the P-CSCF.
      {"OPTIONS", Msg{"OPTIONS"}, "OPTIONS-MGR:100", 200},
      {"INVITE without feature tags", Invite(""), "CALL-MGR:100", 0},
      {"re-INVITE of an unknown dialog", Msg{"INVITE", "", "", "their-tag"}, "", 481},
      {"ACK", Msg{"ACK", "", "", "their-tag"}, "", 0},
      {"BYE", Msg{"BYE", "", "", "their-tag"}, "", 481},
      {"INFO", Msg{"INFO"}, "", 481},
      {"UPDATE", Msg{"UPDATE"}, "", 481},
      {"NOTIFY", Msg{"NOTIFY", "Event: reg\r\nSubscription-State: active\r\n"}, "", 481},
      {"SUBSCRIBE", Msg{"SUBSCRIBE", "Event: presence\r\n"}, "", 481},
      {"REFER", Msg{"REFER", "Refer-To: <sip:x@ims.example.net>\r\n"}, "", 481},
      {"chat ICSI", Invite(AcceptContact(std::string(";+g.3gpp.icsi-ref=\"") + kIcsiSession + "\"")),
       "IM-MGR:100", 503},
      {"chat ICSI in upper case",
       Invite(AcceptContact(";+g.3gpp.icsi-ref=\"URN%3AURN-7%3A3GPP-SERVICE.IMS.ICSI.OMA.CPM.SESSION\"")),
       "IM-MGR:100", 503},
      {"chat ICSI after an unrelated one",
       Invite(AcceptContact(std::string(";+g.3gpp.icsi-ref=\"") + kMmtel + ", " + kIcsiSession + "\"")),
       "IM-MGR:100", 503},
      {"GSMA service ICSI",
       Invite(AcceptContact(";+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.gsma.callcomposer\"")),
       "IM-MGR:100", 503},
      {"MMTel ICSI ends the walk before a video share tag",
       Invite(AcceptContact(std::string(";+g.3gpp.icsi-ref=\"") + kMmtel + "\"") +
              AcceptContact(";+g.3gpp.cs-voice")),
       "CALL-MGR:100", 0},
      // The share managers hand the INVITE to a new session: an image share without file
      // attributes is refused, a video share rings.
      {"image share", Invite(AcceptContact(std::string(";+g.3gpp.iari-ref=\"") + kImageShare + "\"")),
       "ISH-MGR:100", 488},
      {"another application, then video share",
       Invite(AcceptContact(";+g.3gpp.iari-ref=\"urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.ft\"") +
              AcceptContact(";+g.3gpp.cs-voice")),
       "VSH-MGR:100", 180},
      {"video share", Invite(AcceptContact(";+g.3gpp.cs-voice")), "VSH-MGR:100", 180},
      {"asserted service of another carrier",
       Invite("P-Asserted-Service: urn:urn-7:3gpp-service.ims.icsi.mcptt\r\n"), "CALL-MGR:100", 0},
      {"confirmation request",
       Message("application/end-user-confirmation-request+xml", "<x/>", AcceptContact(";+g.oma.sip-im")),
       "EUC-MGR:100", 400},
      {"confirmation notification",
       Message("application/end-user-notification-request+xml", "<x/>", AcceptContact(";+g.oma.sip-im")),
       "EUC-MGR:100", 200},
      {"system request",
       Message("application/system-request+xml", "<x/>", AcceptContact(";+g.oma.sip-im")), "EUC-MGR:100", 200},
      {"confirmation ack",
       Message("application/end-user-confirmation-ack+xml", "<x/>", AcceptContact(";+g.oma.sip-im")),
       "EUC-MGR:100", 200},
      {"messaging tag with text", Message("text/plain", "hi", AcceptContact(";+g.oma.sip-im")),
       "IM-MGR:100", 415},
      {"SMS", Message("application/vnd.3gpp.sms", sms), "IMSSMS-MGR:1000", 0},
      // Same Call-ID as the SMS before, which still waits for the host's answer.
      {"3GPP2 SMS", Message("application/vnd.3gpp2.sms", sms), "IMSSMS-MGR:1000", 606},
      // The called-party MESSAGE: the call side answers it.
      {"SMS type without body", Message("application/vnd.3gpp.sms", ""), "CALL-MGR:100", 200},
      {"CPIM", Message("message/cpim", "From: <sip:a@b>\r\n\r\nContent-Type: text/plain\r\n\r\nhi"),
       "IM-MGR:100", 415},
  });
}

// Here the router itself answers, with no manager involved. The status alone would not prove that:
// text with a messaging tag is also answered 415 in the table above, but only after delivery to
// IM-MGR.
TEST_F(RoutingTest, UnsupportedMessageTypesAreAnswered415WithAccept) {
  struct Row {
    const char* name;
    Msg msg;
  } rows[] = {
      {"text/plain", Message("text/plain", "hello")},
      {"no Content-Type", Message("", "hello")},
      {"unknown type", Message("application/xml", "<a/>")},
      {"3GPP2 SMS without body", Message("application/vnd.3gpp2.sms", "")},
      {"feature tag nobody serves", Message("text/plain", "hello", AcceptContact(";+g.3gpp.smsip"))},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string wire = Request(r.msg);
    // No answer count is passed, because the router replies while handling the request and the
    // drain already covers that.
    const Outcome out = Run(wire);
    EXPECT_TRUE(out.deliveries.empty());
    ASSERT_EQ(out.sent.size(), 1u);
    const std::string& answer = out.sent.front();
    // rfind with position 0 can match only at the very start, so this is a "starts with" test on
    // the status line.
    EXPECT_EQ(answer.rfind("SIP/2.0 415 Unsupported Media Type\r\n", 0), 0u) << answer;
    // The line breaks on both sides pin the complete header: a further type in the list, or a
    // different order, would fail.
    EXPECT_NE(answer.find("\r\nAccept: application/vnd.3gpp.sms, application/vnd.3gpp2.sms, "
                          "message/cpim\r\n"),
              std::string::npos)
        << answer;
    const auto request = Parse(wire);
    const auto response = Parse(answer);
    ASSERT_TRUE(request && response);
    // The peer pairs a response with its request by the top Via branch, so it has to come back
    // unchanged.
    EXPECT_EQ(response->header(resip::h_Vias).front().param(resip::p_branch),
              request->header(resip::h_Vias).front().param(resip::p_branch));
    EXPECT_EQ(response->header(resip::h_CallID).value(), "route-1@10.0.0.1");
    EXPECT_EQ(response->header(resip::h_CSeq).method(), resip::MESSAGE);
    // The request carried no To tag; whoever answers it has to add one.
    EXPECT_TRUE(response->header(resip::h_To).exists(resip::p_tag));
  }
}

// For carrier 3, a service whose tag stands in mThirdPartyFeatureTags goes to DIZSIPDIALOG-MGR,
// ahead of the built-in managers. The image share shows the difference: ISH-MGR took it for
// carrier 7, and here the host client claims it. Services not in the list still follow the usual
// route.
TEST_F(RoutingTest, HostClientCarrierClaimsTheServicesItsClientRegistered) {
  profile->mMno = static_cast<ImsUserProfile::MNO>(3);
  profile->mThirdPartyFeatureTags = {std::string("+g.3gpp.icsi-ref=\"") + kHostIcsi + "\"",
                                     std::string("+g.3gpp.iari-ref=\"") + kImageShare + "\""};
  // A CPIM body has three parts divided by blank lines: message headers, the MIME headers of the
  // content, then the content "hi".
  const std::string cpim = "From: <sip:a@b>\r\n\r\nContent-Type: text/plain\r\n\r\nhi";
  // The chat service must still be absent from the registered tags here, as both the chat ICSI
  // case and the CPIM case expect IM-MGR.
  Expect({
      {"registered ICSI as the network writes it",
       Invite(AcceptContact(std::string(";+g.3gpp.icsi-ref=\"") + kHostIcsi + "\"")),
       "DIZSIPDIALOG-MGR:100", 480},
      {"registered ICSI unescaped",
       Invite(AcceptContact(";+g.3gpp.icsi-ref=\"urn:urn-7:3gpp-service.ims.icsi.mcptt\"")),
       "DIZSIPDIALOG-MGR:100", 480},
      {"chat ICSI it did not register",
       Invite(AcceptContact(std::string(";+g.3gpp.icsi-ref=\"") + kIcsiSession + "\"")), "IM-MGR:100", 503},
      {"image share it registered",
       Invite(AcceptContact(std::string(";+g.3gpp.iari-ref=\"") + kImageShare + "\"")),
       "DIZSIPDIALOG-MGR:100", 480},
      {"asserted service of an INVITE",
       Invite("P-Asserted-Service: urn:urn-7:3gpp-service.ims.icsi.mcptt\r\n"), "DIZSIPDIALOG-MGR:100", 480},
      {"asserted service of a MESSAGE",
       Message("text/plain", "hi", "P-Asserted-Service: urn:urn-7:3gpp-service.ims.icsi.mcptt\r\n"),
       "DIZSIPDIALOG-MGR:100", 480},
      {"asserted service it did not register",
       Invite("P-Asserted-Service: urn:urn-7:3gpp-service.ims.icsi.mmtel\r\n"), "CALL-MGR:100", 0},
      {"CPIM without a messaging service registered", Message("message/cpim", cpim), "IM-MGR:100", 415},
  });
  // Adding the chat tag to the live profile is enough to turn the very same CPIM message from
  // IM-MGR to DIZSIPDIALOG-MGR, so the router has to go by the current list for each request and
  // not by an earlier copy.
  profile->mThirdPartyFeatureTags.push_back(std::string("+g.3gpp.icsi-ref=\"") + kIcsiSession + "\"");
  Expect({{"CPIM with the chat service registered", Message("message/cpim", cpim),
           "DIZSIPDIALOG-MGR:100", 480}});
}

// Same carrier and a registered service, but requests whose tag or asserted service has no value.
// If an empty value counted as a match for a registered one, all four would land at
// DIZSIPDIALOG-MGR instead of the managers expected here.
TEST_F(RoutingTest, EmptyFeatureTagValueNeverClaimsForTheHostClient) {
  profile->mMno = static_cast<ImsUserProfile::MNO>(3);
  profile->mThirdPartyFeatureTags = {std::string("+g.3gpp.icsi-ref=\"") + kHostIcsi + "\""};
  // The messaging and video share tags carry no value.
  Expect({
      {"confirmation request",
       Message("application/end-user-confirmation-request+xml", "<x/>", AcceptContact(";+g.oma.sip-im")),
       "EUC-MGR:100", 400},
      {"messaging tag with text", Message("text/plain", "hi", AcceptContact(";+g.oma.sip-im")),
       "IM-MGR:100", 415},
      {"video share", Invite(AcceptContact(";+g.3gpp.cs-voice")), "VSH-MGR:100", 180},
      {"empty asserted service", Invite("P-Asserted-Service: \r\n"), "CALL-MGR:100", 0},
  });
}

// Follows one dialog through its life: requests and responses that match it, two sessions sharing
// it, and finally no session left. It needs no carrier setting, since a dialog match is made
// before any service is looked at.
TEST_F(RoutingTest, InDialogRequestsReachTheSessionsOfTheirDialog) {
  BaseDialog dialog;
  // Only the Call-ID and the remote tag are filled in, so the matches below rest on these two
  // values. "my-tag" is not known to the dialog.
  dialog.GetCallId().value() = "dlg-1@10.0.0.1";
  dialog.GetRemoteTag() = "peer-tag";
  // A second receiver on the same dialog. It is added to the scheduler now but registered with the
  // router only later, so the rows below have a single session to reach.
  TestSession second{4, &manager, root};
  GetEventScheduler()->AddHandler(&second);
  OutOfTransManager* router = root->GetOutOfTransManager();
  router->RegisterDialogHandler(&session, &dialog);

  // Differs from Case in toSession: a request taken by the dialog shows up in the session's queue
  // and neither in deliveries nor in sent.
  struct Row {
    const char* name;
    Msg msg;
    bool toSession;
    const char* delivered;
    int answered;
  };
  // Builds a request with the dialog's Call-ID and the given tags. NOTIFY gets its event headers
  // here, so the rows differ only in method and tags.
  auto inDialog = [](const std::string& method, const std::string& fromTag, const std::string& toTag) {
    Msg m(method, method == "NOTIFY" ? "Event: dialog\r\nSubscription-State: active\r\n" : "");
    m.fromTag = fromTag;
    m.toTag = toTag;
    m.callId = "dlg-1@10.0.0.1";
    return m;
  };
  // The dialog's tag normally arrives in From. For NOTIFY and BYE it is also accepted in To, but
  // not for INFO, which gets 481. A BYE with no From tag fails even though its To tag would fit,
  // and OPTIONS goes to its manager although both tags and the Call-ID match.
  const Row rows[] = {
      {"BYE of the peer", inDialog("BYE", "peer-tag", "my-tag"), true, "", 0},
      {"re-INVITE of the peer", inDialog("INVITE", "peer-tag", "my-tag"), true, "", 0},
      {"NOTIFY with the tags swapped", inDialog("NOTIFY", "my-tag", "peer-tag"), true, "", 0},
      {"BYE with the tags swapped", inDialog("BYE", "my-tag", "peer-tag"), true, "", 0},
      {"INFO with the tags swapped", inDialog("INFO", "my-tag", "peer-tag"), false, "", 481},
      {"OPTIONS inside the dialog", inDialog("OPTIONS", "peer-tag", "my-tag"), false, "OPTIONS-MGR:100", 200},
      {"BYE of another Call-ID", [&] {
         // Both tags stay right and only the Call-ID changes, so the 481 shows that tags alone do
         // not select a dialog.
         Msg m = inDialog("BYE", "peer-tag", "my-tag");
         m.callId = "other@10.0.0.1";
         return m;
       }(), false, "", 481},
      {"BYE without From tag", inDialog("BYE", "", "peer-tag"), false, "", 481},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Outcome out = Run(Request(r.msg));
    const std::vector<std::string> delivered =
        *r.delivered ? std::vector<std::string>{r.delivered} : std::vector<std::string>{};
    EXPECT_EQ(out.deliveries, delivered);
    EXPECT_EQ(out.sent.size(), r.answered ? 1u : 0u);
    if (!out.sent.empty()) {
      EXPECT_EQ(Status(out.sent.front()), r.answered);
    }
    // Five seconds is only an upper limit for rows that expect an event. For the others Run has
    // already drained, so zero wait is enough. Popping also empties the queue for the next row.
    auto seen = session.events.Pop(std::chrono::milliseconds(r.toSession ? 5000 : 0));
    EXPECT_EQ(seen.has_value(), r.toSession);
    if (seen) {
      EXPECT_EQ(seen->what, TransactionUserHandler::EVENT_SIP_MESSAGE);
      // The session has to receive a message it owns, as it may keep it after the router is done.
      EXPECT_TRUE(seen->ownsSipMessage);
      EXPECT_EQ(seen->callId, "dlg-1@10.0.0.1");
    }
  }

  // A response of the dialog reaches it too; one of no dialog is dropped unanswered.
  const std::string ok = "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 10.0.0.5:5070;branch=z9hG4bKmine1\r\n"
                         "From: <sip:user@ims.example.net>;tag=peer-tag\r\n"
                         "To: <sip:peer@ims.example.net>;tag=their\r\n";
  // The From tag equals the dialog's stored tag and the Call-ID fits, so the response goes to the
  // session.
  Outcome out = Run(Wire(ok + "Call-ID: dlg-1@10.0.0.1\r\nCSeq: 2 UPDATE\r\n"));
  EXPECT_TRUE(out.deliveries.empty() && out.sent.empty());
  EXPECT_TRUE(session.events.Pop().has_value());
  // Same tags, different Call-ID: no session matches, and a response is not something that can be
  // answered, so nothing may be sent.
  out = Run(Wire(ok + "Call-ID: stray@10.0.0.1\r\nCSeq: 2 UPDATE\r\n"));
  EXPECT_TRUE(out.deliveries.empty() && out.sent.empty());
  EXPECT_FALSE(session.events.Pop(std::chrono::milliseconds(0)).has_value());

  // Two sessions of one dialog each get a copy of their own.
  router->RegisterDialogHandler(&second, &dialog);
  // Registering the same pair again is deliberate; it must not lead to a second copy, which the
  // empty queue below confirms.
  router->RegisterDialogHandler(&second, &dialog);
  out = Run(Request(inDialog("BYE", "peer-tag", "my-tag")));
  auto first = session.events.Pop();
  auto other = second.events.Pop();
  // Both events must exist before they are dereferenced.
  ASSERT_TRUE(first && other);
  EXPECT_TRUE(first->ownsSipMessage && other->ownsSipMessage);
  EXPECT_FALSE(second.events.Pop(std::chrono::milliseconds(0)).has_value()) << "registered twice, one copy";

  // Once both have left the dialog, its BYE is answered here.
  router->UnRegisterDialogHandler(&session, &dialog);
  // One call is enough although this session was registered twice: the BYE that follows finds no
  // handler and gets 481.
  router->UnRegisterDialogHandler(&second, &dialog);
  out = Run(Request(inDialog("BYE", "peer-tag", "my-tag")));
  ASSERT_EQ(out.sent.size(), 1u);
  EXPECT_EQ(Status(out.sent.front()), 481);
  EXPECT_NE(out.sent.front().find("481 Call/Transaction Does Not Exist"), std::string::npos);
  EXPECT_FALSE(session.events.Pop(std::chrono::milliseconds(0)).has_value());
  // The scheduler was given the address of a local object, so it is removed before that object
  // goes out of scope.
  GetEventScheduler()->RemoveHandler(&second);
}

// Checks both sides of the rule: a broken request gets 400 if it has a usable Via to carry the
// response back. ACK and responses get nothing, since SIP answers neither, and with an unreadable
// Via there is no path for an answer.
TEST_F(RoutingTest, MalformedRequestsAreAnswered400WhereTheAnswerCanTravel) {
  // Shared by all rows but the one with the broken Via. Its branch is a fixed text so that it can
  // be looked for in the answer.
  const std::string via = "Via: SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKbad1\r\n";
  const std::string from = "From: <sip:peer@ims.example.net>;tag=peer-tag\r\n";
  const std::string to = "To: <sip:user@ims.example.net>\r\n";
  const std::string callId = "Call-ID: bad-1@10.0.0.1\r\n";
  struct Row {
    const char* name;
    std::string wire;
    bool answered;
  } rows[] = {
      {"INVITE with a From that does not parse",
       Wire("INVITE sip:user@10.0.0.5 SIP/2.0\r\n" + via + "From: @@@;tag=1\r\n" + to + callId +
            "CSeq: 1 INVITE\r\n"),
       true},
      {"MESSAGE with a To that does not parse",
       Wire("MESSAGE sip:user@10.0.0.5 SIP/2.0\r\n" + via + from + "To: @@@\r\n" + callId +
            "CSeq: 1 MESSAGE\r\nContent-Type: text/plain\r\n", "hi"),
       true},
      {"OPTIONS with an empty Call-ID",
       Wire("OPTIONS sip:user@10.0.0.5 SIP/2.0\r\n" + via + from + to + "Call-ID: \r\nCSeq: 1 OPTIONS\r\n"),
       true},
      {"INVITE with an Accept-Contact that does not parse",
       Wire("INVITE sip:user@10.0.0.5 SIP/2.0\r\n" + via + from + to + callId + "CSeq: 1 INVITE\r\n"
            "Accept-Contact: @@@\r\n"),
       true},
      {"ACK with a From that does not parse",
       Wire("ACK sip:user@10.0.0.5 SIP/2.0\r\n" + via + "From: @@@;tag=1\r\n" + to + callId +
            "CSeq: 1 ACK\r\n"),
       false},
      {"request whose Via does not parse either",
       Wire("BYE sip:user@10.0.0.5 SIP/2.0\r\nVia: @@@\r\nFrom: @@@;tag=1\r\n" + to + callId +
            "CSeq: 1 BYE\r\n"),
       false},
      {"response with a From that does not parse",
       Wire("SIP/2.0 200 OK\r\n" + via + "From: @@@;tag=1\r\n" + to + callId + "CSeq: 1 BYE\r\n"),
       false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Outcome out = Run(r.wire);
    // A message with a broken header must stop at the router, even where its method alone would
    // pick a manager, as with OPTIONS or INVITE.
    EXPECT_TRUE(out.deliveries.empty());
    ASSERT_EQ(out.sent.size(), r.answered ? 1u : 0u);
    if (!r.answered) continue;
    const std::string& answer = out.sent.front();
    EXPECT_EQ(answer.rfind("SIP/2.0 400 Bad Request\r\n", 0), 0u) << answer;
    // The 400 has to echo the branch of the request, or the peer could not tell which transaction
    // it ends.
    EXPECT_NE(answer.find("branch=z9hG4bKbad1"), std::string::npos) << answer;
  }
}

// The same BYE and text MESSAGE get 481 and 415 when they come from the P-CSCF; from another
// source they stay silent. The INVITE is still delivered to CALL-MGR, so the source check concerns
// answering and not routing.
TEST_F(RoutingTest, RequestsFromAStrangerAreRoutedButNeverAnswered) {
  profile->mMno = static_cast<ImsUserProfile::MNO>(7);
  const resip::Tuple stranger("192.0.2.9", 5060, resip::UDP);
  struct Row {
    const char* name;
    Msg msg;
    const char* delivered;
  } rows[] = {
      {"BYE of an unknown dialog", Msg{"BYE", "", "", "their-tag"}, ""},
      {"text MESSAGE", Message("text/plain", "hi"), ""},
      {"INVITE", Invite(""), "CALL-MGR:100"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Silence is judged when the drain ends, as no answer is awaited here.
    const Outcome out = Run(Request(r.msg), stranger);
    const std::vector<std::string> delivered =
        *r.delivered ? std::vector<std::string>{r.delivered} : std::vector<std::string>{};
    EXPECT_EQ(out.deliveries, delivered);
    EXPECT_TRUE(out.sent.empty());
  }
}

}  // namespace
