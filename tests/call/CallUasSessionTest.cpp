// The incoming call leg on its own, inside the real library: what it takes from the INVITE
// (dialog, offer, option tags, Session-ID, route set) or from the established dialog, the
// responses it builds by code, carrier and reliability with the kept copies resent unchanged,
// one final response per INVITE, the SDP that cannot be built, the routes of the host's
// progress and the host's decisions in every leg state. Every response is parsed back and
// linted with tshark.
#include <functional>
#include <regex>

#include "call/CallDialog.h"
#include "call/CallUasSession.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ExtensionHeader.h"
#include "tests/call/UasLegFixture.h"
#include "tests/msgcreator/SipLint.h"
#include "tests/support/Wait.h"
#include "rutil/Random.h"

namespace calltest {
namespace {

class CallUasSessionTest : public UasLegFixture {
 protected:
  // A video INVITE the host accepts as voice: the downgrade UPDATE it sends, if one went.
  std::string AcceptVideoAsVoice() {
    if (Ua(1, [](ImsUserProfile& p) {
          p.mSupportPrecondition = false;
          p.mFeatureList.push_back(6);
        }) <= 0)
      return "";
    Leg(Request("INVITE", 1, "", true));
    OnScheduler([&] {
      ASSERT_EQ(L().OnProgressIncomingCall(), 0);
      S()->mCallType = IMS_CALL_TYPE_VIDEO;
      L().GetDialog()->SetLocalSdp(L().GetDialog()->GetCandidateSdp());
    });
    Drain();
    ForgetSent();
    host.Clear();
    OnScheduler([&] { EXPECT_EQ(L().OnAcceptCall(1), 0); });
    Drain();
    auto sent = Checked();
    ForgetSent();
    if (sent.size() != 1 || StartLine(sent[0]).rfind("UPDATE ", 0) != 0) return "";
    return sent[0];
  }
  // The answer to request with code and reason, its transaction's headers copied.
  static std::string AnswerTo(const std::string& request, int code, const std::string& reason) {
    std::string response = "SIP/2.0 " + std::to_string(code) + " " + reason + "\r\n";
    for (const char* name : {"Via", "From", "To", "Call-ID", "CSeq"})
      response += std::string(name) + ": " + HeaderOf(request, name) + "\r\n";
    return response + "Content-Length: 0\r\n\r\n";
  }
};

TEST_F(CallUasSessionTest, StateNames) {
  EXPECT_EQ(CallUasSession::GetStateName(UAS_IDLE), "UAS_IDLE");
  EXPECT_EQ(CallUasSession::GetStateName(UAS_WAIT_ACTIVATION_INVITE_REQ),
            "UAS_WAIT_ACTIVATION_INVITE_REQ");
  EXPECT_EQ(CallUasSession::GetStateName(UAS_FAILED), "UAS_FAILED");
  EXPECT_EQ(CallUasSession::GetStateName(static_cast<CALL_UAS_STATE>(13)), "UAS_Unknown");
  EXPECT_EQ(CallUasSession::GetStateName(static_cast<CALL_UAS_STATE>(-1)), "UAS_Unknown");
}

// What a new leg takes from the INVITE, by body, option tags, Session-ID, routes and carrier.
TEST_F(CallUasSessionTest, ConstructionFromTheInvite) {
  struct Row {
    const char* name;
    unsigned mno;
    std::string headers;
    bool sdp;
    bool noOffer;
    bool remotePrecond;
    bool prackRequired;
    std::string localSessionId;
    std::string remoteSessionId;
    std::string routes;  // hosts of the route set, in order
    const char* logged;  // a line the leg logs, "" for none
  };
  const std::string rr =
      "Record-Route: <sip:p1.example.net;lr>\nRecord-Route: <sip:p2.example.net;lr>\n";
  const Row rows[] = {
      {"offer, no tags", 12, "", true, false, false, false, "", "", "", ""},
      {"no offer", 12, "", false, true, false, false, "", "", "", ""},
      {"Supported precondition", 12, "Supported: precondition, 100rel\n", true, false, true,
       false, "", "", "", ""},
      {"Require precondition", 12, "Require: precondition\n", true, false, true, false, "", "",
       "", ""},
      {"Require 100rel, operator 1", 1, "Require: 100rel\n", true, false, false, true, "", "",
       "", ""},
      {"Require 100rel, operator 33", 33, "Require: 100rel\n", true, false, false, true, "", "",
       "", ""},
      {"Require 100rel, operator 34", 34, "Require: 100rel\n", true, false, false, true, "", "",
       "", ""},
      {"Require 100rel, operator 12", 12, "Require: 100rel\n", true, false, false, false, "", "",
       "", ""},
      {"Session-ID taken whole as ours", 12, "Session-ID: abc123;remote=77\n", true, false,
       false, false, "abc123;remote=77", "", "", ""},
      {"operator 15, remote of zeros", 15,
       "Session-ID: abc123;remote=00000000000000000000000000000000\n", true, false, false,
       false, "", "abc123", "", "peer support RFC7989 session-ID"},
      {"operator 15, other parameter", 15, "Session-ID: abc123;x=1\n", true, false, false, false,
       "", "abc123", "", ""},
      {"operator 15, wrong remote", 15, "Session-ID: abc123;remote=99\n", true, false, false,
       false, "", "abc123", "", "peer has wrong session-ID"},
      {"operator 15, no parameter", 15, "Session-ID: abc123\n", true, false, false, false, "",
       "abc123", "", ""},
      {"Record-Route in received order", 12, rr, true, false, false, false, "", "",
       "p1.example.net,p2.example.net", ""},
      // The Route headers only led the INVITE here: they make no route set.
      {"Route without Record-Route", 12, "Route: <sip:us.example.net;lr>\n", true, false, false,
       false, "", "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    platform::logring::Clear();
    ASSERT_GT(Ua(row.mno), 0);
    OnScheduler([&] {
      S()->SetProfileHandle(mHandle);
      S()->mInviteMsg = ParseSip(Request("INVITE", 1, row.headers, row.sdp));
      S()->CreateUas();
      CallUasSession& leg = L();
      CallDialog* d = leg.GetDialog();
      EXPECT_EQ(leg.GetState(), UAS_IDLE);
      EXPECT_EQ(leg.mNoOfferInInvite, row.noOffer);
      EXPECT_EQ(leg.mAnswerPending, !row.noOffer);
      EXPECT_EQ(d->GetRemoteSdp() != nullptr, row.sdp);
      EXPECT_FALSE(d->IsLocalOfferer());
      EXPECT_EQ(d->mRemotePrecondEnabled, row.remotePrecond);
      EXPECT_EQ(leg.mPrackRequired, row.prackRequired);
      EXPECT_EQ(leg.mSavedAcceptCallType, -1);
      EXPECT_EQ(leg.mFinalCode, 0);
      EXPECT_EQ(std::string(d->GetLocalSessionId().c_str()), row.localSessionId);
      EXPECT_EQ(std::string(d->GetRemoteSessionId().c_str()), row.remoteSessionId);
      std::string routes;
      for (const resip::NameAddr& r : d->GetRouteSet())
        routes += (routes.empty() ? "" : ",") + std::string(r.uri().host().c_str());
      EXPECT_EQ(routes, row.routes);
      EXPECT_EQ(std::string(d->GetRemoteTag().c_str()), "caller1");
      EXPECT_EQ(std::string(d->GetCallId().value().c_str()), "uas-1@127.0.0.21");
      EXPECT_FALSE(d->GetLocalTag().empty());
      ASSERT_EQ(d->GetRemoteContact().size(), 1u);
      EXPECT_EQ(d->GetRemoteContact().front().uri().port(), 5070);
    });
    if (*row.logged) {
      EXPECT_TRUE(Logged(row.logged));
    }
  }
}

// Two legs get two local tags; the leg's dialog reaches the session while it lives.
TEST_F(CallUasSessionTest, LocalTagsAreFreshPerLeg) {
  ASSERT_GT(Ua(12), 0);
  std::string first;
  std::string second;
  OnScheduler([&] {
    S()->SetProfileHandle(mHandle);
    S()->mInviteMsg = ParseSip(Request("INVITE", 1, "", true));
    S()->CreateUas();
    first = L().GetDialog()->GetLocalTag().c_str();
    S()->CreateUas();
    second = L().GetDialog()->GetLocalTag().c_str();
  });
  EXPECT_FALSE(first.empty());
  EXPECT_NE(first, second);
}

// A re-INVITE's leg copies the established dialog: its route set stays, the target moves.
TEST_F(CallUasSessionTest, ReInviteLegCopiesTheEstablishedDialog) {
  ASSERT_GT(Ua(12), 0);
  Leg(Request("INVITE", 1, "Record-Route: <sip:p1.example.net;lr>\n", true));
  ASSERT_EQ(Send(180), 0);
  OnScheduler([&] {
    S()->UpdateSessionDialog(L().GetDialog(), false);
    const std::string tag = S()->GetSessionDialog()->GetLocalTag().c_str();
    S()->mInviteMsg = ParseSip(
        Request("INVITE", 2,
                "Record-Route: <sip:elsewhere.example.net;lr>\n"
                "Contact: <sip:+15550199@127.0.0.21:5080>\n",
                false, tag));
    S()->CreateUas();
    CallUasSession& leg = L();
    CallDialog* d = leg.GetDialog();
    EXPECT_EQ(leg.GetState(), UAS_REINVITE);
    EXPECT_TRUE(d->removeQos);
    EXPECT_EQ(std::string(d->GetLocalTag().c_str()), tag);
    ASSERT_EQ(d->GetRouteSet().size(), 1u);
    EXPECT_EQ(std::string(d->GetRouteSet().front().uri().host().c_str()), "p1.example.net");
    // A later message with its own Record-Route does not move it either.
    leg.UpdateRouteSet(S()->mInviteMsg.get());
    EXPECT_EQ(std::string(d->GetRouteSet().front().uri().host().c_str()), "p1.example.net");
    ASSERT_FALSE(d->GetRemoteContact().empty());
    EXPECT_EQ(d->GetRemoteContact().back().uri().port(), 5080);
  });
}

// An offerless re-INVITE gets our offer in the 200; its kind follows our audio direction,
// the hold state and the carrier.
TEST_F(CallUasSessionTest, OfferlessReInviteOfferFollowsTheHoldStateAndCarrier) {
  struct Row {
    const char* name;
    unsigned mno;
    const char* direction;  // of our audio in the established call
    bool localHold;
    int modifyType;
    bool holdLine;
  };
  const Row rows[] = {
      {"sendonly", 1, "sendonly", false, 16, true},
      {"inactive", 1, "inactive", false, 16, true},
      {"recvonly", 1, "recvonly", false, 15, false},
      {"sendrecv", 1, "sendrecv", false, 15, false},
      {"operator 62 never holds", 62, "sendonly", false, 15, false},
      {"Canadian without our hold", 11, "sendonly", false, 15, false},
      {"Canadian with our hold", 11, "sendonly", true, 16, true},
      {"operator 57 holds with type 9", 57, "sendonly", false, 9, true},
      {"operator 41 holds with type 3", 41, "sendonly", false, 3, true},
      {"operator 52 assumes the peer holds", 52, "recvonly", false, 9, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    platform::logring::Clear();
    ASSERT_GT(Ua(row.mno, [](ImsUserProfile& p) { p.mSupportPrecondition = false; }), 0);
    Leg(Request("INVITE", 1, "", true));
    std::string sdp = kOffer;
    sdp.replace(sdp.find("a=sendrecv"), 10, std::string("a=") + row.direction);
    const std::string wire = "PRACK sip:a@b SIP/2.0\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK-x\n"
                             "From: <sip:a@b>;tag=1\nTo: <sip:c@d>\nCall-ID: x\nCSeq: 1 PRACK\n"
                             "Content-Type: application/sdp\nContent-Length: " +
                             std::to_string(Crlf(sdp).size()) + "\n\n" + sdp;
    auto carrier = ParseSip(wire);
    ASSERT_TRUE(carrier);
    OnScheduler([&] {
      CallDialog* d = L().GetDialog();
      d->SetLocalSdp(S()->GetSdpContents(carrier.get()));
      d->mLocalHold = row.localHold;
      S()->UpdateSessionDialog(d, false);
      S()->mInviteMsg = ParseSip(
          Request("INVITE", 2, "", false, S()->GetSessionDialog()->GetLocalTag().c_str()));
      S()->CreateUas();
      ASSERT_EQ(L().GetState(), UAS_REINVITE);
      L().mNoOfferInInvite = true;
    });
    platform::logring::Clear();
    ASSERT_EQ(Send(200, "", true), 0);
    auto sent = Checked();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(StartLine(sent[0]).rfind("SIP/2.0 200", 0), 0u) << sent[0];
    EXPECT_TRUE(HasSdp(sent[0])) << sent[0];
    EXPECT_EQ(HeaderOf(sent[0], "CSeq"), "2 INVITE");
    EXPECT_TRUE(Logged("modifyType: " + std::to_string(row.modifyType)));
    EXPECT_EQ(Logged("Initial offer being set to sendonly as per current hold state"),
              row.holdLine);
    OnScheduler([&] {
      EXPECT_TRUE(L().GetDialog()->IsLocalOfferer());
      EXPECT_FALSE(L().mAnswerPending);
    });
  }
}

TEST_F(CallUasSessionTest, RouteSetFollowsOnlyANonEmptyRecordRoute) {
  ASSERT_GT(Ua(12), 0);
  Leg(Request("INVITE", 1, "Record-Route: <sip:p1.example.net;lr>\n", true));
  OnScheduler([&] {
    CallDialog* d = L().GetDialog();
    auto plain = ParseSip(Request("PRACK", 2, "", false));
    L().UpdateRouteSet(plain.get());
    ASSERT_EQ(d->GetRouteSet().size(), 1u);
    auto other = ParseSip(Request("PRACK", 3, "Record-Route: <sip:p9.example.net;lr>\n", false));
    L().UpdateRouteSet(other.get());
    ASSERT_EQ(d->GetRouteSet().size(), 1u);
    EXPECT_EQ(std::string(d->GetRouteSet().front().uri().host().c_str()), "p9.example.net");
  });
}

TEST_F(CallUasSessionTest, OptionTagChecks) {
  struct Row {
    std::string headers;
    bool precondSupported, precondRequired, prackSupported, prackRequired;
  };
  const Row rows[] = {
      {"", false, false, false, false},
      {"Supported: 100rel\n", false, false, true, false},
      {"Supported: timer, PRECONDITION\n", true, false, false, false},
      {"Require: 100rel, precondition\n", false, true, false, true},
      // A tag is a token: a longer name is another tag.
      {"Supported: 100relx\nRequire: preconditions\n", false, false, false, false},
  };
  ASSERT_GT(Ua(12), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.headers);
    OnScheduler([&] {
      S()->SetProfileHandle(mHandle);
      S()->mInviteMsg = ParseSip(Request("INVITE", 1, row.headers, true));
      S()->CreateUas();
      resip::SipMessage* m = S()->mInviteMsg.get();
      EXPECT_EQ(L().IsPrecondSupported(m), row.precondSupported);
      EXPECT_EQ(L().IsPrecondRequired(m), row.precondRequired);
      EXPECT_EQ(L().IsPrackSupported(m), row.prackSupported);
      EXPECT_EQ(L().IsPrackRequired(m), row.prackRequired);
    });
  }
}

// Each INVITE response by code, reliability, delayed offer and carrier.
TEST_F(CallUasSessionTest, InviteResponsesByCodeReliabilityOfferAndCarrier) {
  struct Row {
    const char* name;
    unsigned mno;
    std::function<void(ImsUserProfile&)> tweak;
    std::string headers;
    bool sdp;       // the INVITE carries an offer
    int before;     // a response sent first, 0 for none
    int code;
    bool delayed;
    std::string status;  // start line of what went out
    bool withSdp;
    bool reliable;
    bool kept;      // kept by the leg and retransmitted by the session
  };
  const auto flag100rel = [](ImsUserProfile& p) { p.mUseProvisionalResponse100rel = true; };
  const auto no100rel = [](ImsUserProfile& p) { p.mUseProvisionalResponse100rel = false; };
  const auto gcf = [](ImsUserProfile& p) { p.mIsGcfMode = true; };
  const std::string prack = "Supported: 100rel\n";
  const Row rows[] = {
      {"180, caller without 100rel", 12, no100rel, "", true, 0, 180, false, "SIP/2.0 180", false,
       false, false},
      // Our setting alone never sends reliably to a caller that would not PRACK.
      {"180, our setting only", 12, flag100rel, "", true, 0, 180, false, "SIP/2.0 180", false,
       false, false},
      {"180, both take 100rel", 12, flag100rel, prack, true, 0, 180, false, "SIP/2.0 180", false,
       true, true},
      {"180, operator 1 caller requires 100rel", 1, no100rel, "Require: 100rel\n", true, 0, 180,
       false, "SIP/2.0 180", false, true, true},
      {"180 with the delayed offer", 12, no100rel, "", false, 0, 180, true, "SIP/2.0 180", true,
       false, false},
      {"183 answer, unreliable", 12, no100rel, "", true, 0, 183, false, "SIP/2.0 183", true,
       false, false},
      {"183 answer, reliable", 12, no100rel, prack, true, 0, 183, false, "SIP/2.0 183", true,
       true, true},
      {"183, operator 3 not kept", 3, no100rel, prack, true, 0, 183, false, "SIP/2.0 183", true,
       true, false},
      {"183, test mode not kept", 12, gcf, prack, true, 0, 183, false, "SIP/2.0 183", true, true,
       false},
      {"183, operator 34 candidate", 34, no100rel, prack, true, 0, 183, false, "SIP/2.0 183",
       true, true, true},
      {"183 with the delayed offer", 12, no100rel, prack, false, 0, 183, true, "SIP/2.0 183",
       true, true, true},
      {"200 with the answer", 12, no100rel, "", true, 0, 200, false, "SIP/2.0 200", true, false,
       true},
      {"200 after the answer in a reliable 183", 12, no100rel, prack, true, 183, 200, false,
       "SIP/2.0 200", false, false, true},
      {"200 after the offer in a reliable 183", 12, no100rel, prack, false, 183, 200, true,
       "SIP/2.0 200", false, false, true},
      // An unreliable 183 binds nothing: the 200 carries our offer again.
      {"200 after the offer in an unreliable 183", 12, no100rel, "", false, 183, 200, true,
       "SIP/2.0 200", true, false, true},
      {"200 with the delayed offer, no 18x before", 12, no100rel, "", false, 0, 200, true,
       "SIP/2.0 200", true, false, true},
      // Our offer went in an unreliable 183: the 200 carries it again.
      {"200 to an offerless INVITE without delayed offer", 12, no100rel, "", false, 183, 200,
       false, "SIP/2.0 200", true, false, true},
      {"580 without preconditions", 12, no100rel, "", true, 0, 580, false,
       "SIP/2.0 500 Dedicated Bearer Lost", false, false, false},
      {"580 with preconditions and a local SDP", 12, no100rel,
       "Supported: precondition\n", true, 183, 580, false, "SIP/2.0 580", true, false, false},
      {"486 with the host's phrase", 12, no100rel, "", true, 0, 486, false,
       "SIP/2.0 486 Busy Here Now", false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    ASSERT_GT(Ua(row.mno, row.tweak), 0);
    Leg(Request("INVITE", 1, row.headers, row.sdp));
    if (row.before) {
      // An offerless INVITE gets our offer in the first one.
      ASSERT_EQ(Send(row.before, "", !row.sdp), 0);
      ForgetSent();
    }
    if (row.before && !row.sdp) {
      // The caller's answer to our offer, as its PRACK brings it.
      auto prack = ParseSip(Request("PRACK", 2, "RAck: 1 1 INVITE\n", true));
      OnScheduler([&] { L().GetDialog()->SetRemoteSdp(S()->GetSdpContents(prack.get())); });
    }
    ASSERT_EQ(Send(row.code, row.code == 486 ? "Busy Here Now" : "", row.delayed), 0);
    auto sent = Checked();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(StartLine(sent[0]).rfind(row.status, 0), 0u) << sent[0];
    EXPECT_EQ(HasSdp(sent[0]), row.withSdp) << sent[0];
    EXPECT_EQ(HeaderOf(sent[0], "Require").find("100rel") != std::string::npos, row.reliable)
        << sent[0];
    EXPECT_EQ(!HeaderOf(sent[0], "RSeq").empty(), row.reliable) << sent[0];
    EXPECT_NE(HeaderOf(sent[0], "To").find(";tag="), std::string::npos);
    OnScheduler([&] {
      EXPECT_EQ(L().mSentResponses.count(row.code) == 1, row.kept);
      // A 200's retransmission starts only when the leg waits for the ACK.
      if (row.code != 200) {
        EXPECT_EQ(S()->mRetransTimers.count(row.code) == 1, row.kept);
      }
      if (row.delayed) {
        EXPECT_TRUE(L().GetDialog()->IsLocalOfferer());
      }
      if (row.withSdp && row.code != 580) {
        EXPECT_NE(L().GetDialog()->GetLocalSdp(), nullptr);
      }
    });
  }
}

// Reliable provisional responses of a dialog count up their RSeq; the session's timers resend
// the kept copies unchanged, and the 200 after them carries no second answer.
TEST_F(CallUasSessionTest, ReliableResponsesCountUpAndAreResentUnchanged) {
  ASSERT_GT(Ua(12, [](ImsUserProfile& p) { p.mUseProvisionalResponse100rel = true; }), 0);
  Leg(Request("INVITE", 1, "Supported: 100rel\n", true));
  ASSERT_EQ(Send(183), 0);
  ASSERT_EQ(Send(180), 0);
  auto first = Checked();
  ASSERT_EQ(first.size(), 2u);
  const int rseq183 = std::stoi(HeaderOf(first[0], "RSeq"));
  EXPECT_EQ(std::stoi(HeaderOf(first[1], "RSeq")), rseq183 + 1);
  OnScheduler([&] {
    const std::map<int, int> expected = {{rseq183, 183}, {rseq183 + 1, 180}};
    EXPECT_EQ(L().mRseqCodes, expected);
  });
  ForgetSent();
  FireRetransmission(180);
  FireRetransmission(183);
  ASSERT_EQ(Send(180), 0) << "a kept code is only resent";
  auto again = Checked();
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[0], first[1]);
  EXPECT_EQ(again[1], first[0]);
  EXPECT_EQ(again[2], first[1]);
  ForgetSent();
  OnScheduler([&] { L().SetState(UAS_WAIT_ACK); });
  ASSERT_EQ(Send(200), 0);
  auto ok = Checked();
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_FALSE(HasSdp(ok[0])) << "the answer went in the 183";
  ForgetSent();
  OnScheduler([&] {
    L().SetState(UAS_WAIT_ACK);
    EXPECT_EQ(S()->mRetransTimers.count(180), 0u) << "the answer stops the 180's resending";
  });
  FireRetransmission(200);
  auto resent = Checked();
  ASSERT_EQ(resent.size(), 1u);
  EXPECT_EQ(resent[0], ok[0]);
}

// The INVITE gets one final response: a kept 200 is resent, any other final code after a
// final one is not sent; a 491 to another INVITE and the activation INVITE count apart.
TEST_F(CallUasSessionTest, OneFinalResponsePerInvite) {
  struct Row {
    const char* name;
    int first;
    int second;
    bool otherInvite;    // the second answers another INVITE (491) or the activation INVITE
    int result;
    std::string status;  // start line of the second, "" when nothing went out
    bool sameAsFirst;
  };
  const Row rows[] = {
      {"200 then 486", 200, 486, false, -1, "", false},
      {"200 then 200", 200, 200, false, 0, "SIP/2.0 200", true},
      {"486 then 200", 486, 200, false, -1, "", false},
      {"486 then 603", 486, 603, false, -1, "", false},
      {"180 then 486", 180, 486, false, 0, "SIP/2.0 486", false},
      {"200 then 491 to another INVITE", 200, 491, true, 0, "SIP/2.0 491", false},
      {"200 then 200 to the activation INVITE", 200, 200, true, 0, "SIP/2.0 200", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    ASSERT_GT(Ua(12), 0);
    Leg(Request("INVITE", 1, "", true));
    ASSERT_EQ(Send(row.first), 0);
    std::string first = Checked().back();
    ForgetSent();
    std::unique_ptr<resip::SipMessage> other;
    if (row.otherInvite) {
      std::string tag;
      OnScheduler([&] { tag = L().GetDialog()->GetLocalTag().c_str(); });
      other = ParseSip(Request("INVITE", 2, "", true, tag));
      if (row.second == 200) {
        // Taken as the per-state handling takes an activation INVITE with its offer.
        OnScheduler([&] {
          L().SetInvite(*other);
          ASSERT_EQ(S()->HandleSdpOffer(S()->GetSdpContents(other.get()), L().GetDialog()), 0);
          L().mAnswerPending = true;
        });
      }
    }
    EXPECT_EQ(Send(row.second, "", false, row.second == 491 ? other.get() : nullptr),
              row.result);
    auto sent = Checked();
    if (row.status.empty()) {
      EXPECT_TRUE(sent.empty()) << sent.front();
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(StartLine(sent[0]).rfind(row.status, 0), 0u) << sent[0];
    EXPECT_EQ(sent[0] == first, row.sameAsFirst);
    if (row.otherInvite) {
      EXPECT_EQ(HeaderOf(sent[0], "CSeq"), "2 INVITE");
    }
  }
}

// An answer or offer the SDP creator cannot build is never sent: the INVITE is refused and
// the leg fails, a PRACK or UPDATE gets 488, and our UPDATE is not sent.
TEST_F(CallUasSessionTest, SdpThatCannotBeBuiltIsNotSent) {
  struct Row {
    const char* name;
    bool sdp;
    std::string headers;
    std::function<int(CallUasSession&, CallSession&)> act;
    int result;
    std::vector<std::string> sent;  // start lines
    CALL_UAS_STATE after;
  };
  // The candidate answer is what every answer is built from.
  auto noCandidate = [](CallUasSession& l) { l.GetDialog()->SetCandidateSdp(nullptr); };
  const Row rows[] = {
      {"183 without an answer", true, "",
       [&](CallUasSession& l, CallSession&) {
         noCandidate(l);
         return l.SendInviteResp(183, "", 1, false, nullptr);
       },
       -1, {"SIP/2.0 488"}, UAS_FAILED},
      {"200 without an answer", true, "",
       [&](CallUasSession& l, CallSession&) {
         noCandidate(l);
         return l.SendInviteResp(200, "", 1, false, nullptr);
       },
       -1, {"SIP/2.0 488"}, UAS_FAILED},
      {"PRACK offer without an answer", true, "",
       [&](CallUasSession& l, CallSession&) {
         noCandidate(l);
         auto prack = ParseSip(Request("PRACK", 2, "RAck: 1 1 INVITE\n", true,
                                       l.GetDialog()->GetLocalTag().c_str()));
         return l.SendPrackResp(prack.get());
       },
       0, {"SIP/2.0 488"}, UAS_WAIT_PROGRESS},
      {"UPDATE offer without an answer", true, "",
       [&](CallUasSession& l, CallSession&) {
         noCandidate(l);
         auto update =
             ParseSip(Request("UPDATE", 2, "", true, l.GetDialog()->GetLocalTag().c_str()));
         return l.SendUpdateResp(update.get());
       },
       0, {"SIP/2.0 488"}, UAS_WAIT_PROGRESS},
      {"our UPDATE without an offer", true, "",
       [&](CallUasSession& l, CallSession&) { return l.SendUpdate(1); }, -1, {},
       UAS_WAIT_PROGRESS},
      {"progress whose 183 has no answer", true, "Supported: precondition\n",
       [&](CallUasSession& l, CallSession& s) {
         noCandidate(l);
         s.GetUserProfile()->mUse183OnProgressIncoming = true;
         return l.OnProgressIncomingCall();
       },
       7, {"SIP/2.0 488"}, UAS_FAILED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    ASSERT_GT(Ua(12), 0);
    Leg(Request("INVITE", 1, row.headers, row.sdp));
    OnScheduler([&] {
      EXPECT_EQ(row.act(L(), *S()), row.result);
      EXPECT_EQ(L().GetState(), row.after);
    });
    Drain();
    std::vector<std::string> lines;
    for (const std::string& m : Checked()) lines.push_back(StartLine(m).substr(0, 11));
    EXPECT_EQ(lines, row.sent);
  }
}

// The host lets the call progress: the first responses and the state, by rule and carrier.
TEST_F(CallUasSessionTest, ProgressRoutesByRuleAndCarrier) {
  struct Row {
    const char* name;
    unsigned mno;
    std::function<void(ImsUserProfile&)> tweak;
    std::string headers;
    bool sdp;
    std::vector<std::string> sent;  // start lines, code only
    CALL_UAS_STATE after;
    bool ringing;  // reported to the host at once
    bool precondOffer = false;  // the offer carries the caller's unmet preconditions
  };
  const auto none = [](ImsUserProfile&) {};
  const auto precond183 = [](ImsUserProfile& p) { p.mSupport183ForIr92v9Precondition = true; };
  const auto use183 = [](ImsUserProfile& p) { p.mUse183OnProgressIncoming = true; };
  const auto soft = [](ImsUserProfile& p) { p.mIsSoftphoneEnabled = true; };
  const auto noPrecond = [](ImsUserProfile& p) { p.mSupportPrecondition = false; };
  const std::string prack = "Supported: 100rel\n";
  const Row rows[] = {
      {"plain call", 12, none, "", true, {"180"}, UAS_WAIT_USER_ACCEPT, true},
      {"the caller's preconditions unmet", 12, none, "Supported: precondition\n", true,
       {"183"}, UAS_WAIT_QOS, false, true},
      {"local precondition without a bearer", 12, precond183, "", true, {"183"}, UAS_WAIT_QOS,
       false},
      {"local precondition, reliable 183", 12, precond183, prack, true, {"183"},
       UAS_WAIT_PRACK_REQ, false},
      {"offerless INVITE", 12, noPrecond, "", false, {"183", "180"}, UAS_WAIT_USER_ACCEPT, true},
      {"183 by setting", 12, [](ImsUserProfile& p) {
         p.mUse183OnProgressIncoming = true;
         p.mSupportPrecondition = false;
       },
       "", true, {"183", "180"}, UAS_WAIT_USER_ACCEPT, true},
      {"183 by setting, local precondition", 12, use183, "", true, {"183"}, UAS_WAIT_QOS, false},
      {"operator 33 with 100rel", 33, none, prack, true, {"183"}, UAS_WAIT_PRACK_REQ, false},
      {"operator 34 without tags", 34, noPrecond, "", true, {"180"}, UAS_WAIT_USER_ACCEPT, true},
      {"operator 3, the 183 route sends 180", 3, none, "", false, {"180"}, UAS_WAIT_PRACK_REQ,
       false},
      {"operator 1 with 100rel", 1, noPrecond, prack, true, {"183"}, UAS_WAIT_PRACK_REQ, false},
      {"operator 1 soft phone takes the 180", 1, [](ImsUserProfile& p) {
         p.mIsSoftphoneEnabled = true;
         p.mSupportPrecondition = false;
       },
       prack, true, {"180"}, UAS_WAIT_USER_ACCEPT, false},
      {"operator 52, peer without preconditions", 52, noPrecond, "", true, {"183", "180"},
       UAS_WAIT_USER_ACCEPT, true},
      {"soft phone defers the ringing report", 12, soft, "", true, {"180"},
       UAS_WAIT_USER_ACCEPT, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    host.Clear();
    ASSERT_GT(Ua(row.mno, row.tweak), 0);
    Leg(Request("INVITE", 1, row.headers, row.sdp, "",
                row.precondOffer ? kPrecondOffer : std::string(kOffer)));
    int result = -2;
    bool ringTimer = false;
    OnScheduler([&] {
      result = L().OnProgressIncomingCall();
      ringTimer = S()->m18xRingingTimerId != -1;
    });
    Drain();
    EXPECT_EQ(result, 0);
    std::vector<std::string> codes;
    for (const std::string& m : Checked()) codes.push_back(StartLine(m).substr(8, 3));
    EXPECT_EQ(codes, row.sent);
    OnScheduler([&] { EXPECT_EQ(L().GetState(), row.after); });
    bool rang = false;
    for (auto& n : NotificationsOf(10004)) rang = rang || n.Int("status") == 3;
    EXPECT_EQ(rang, row.ringing);
    EXPECT_EQ(ringTimer, row.after == UAS_WAIT_USER_ACCEPT && !row.ringing);
    OnScheduler([&] { EXPECT_EQ(L().OnProgressIncomingCall(), 7) << "only once"; });
  }
}

// The host's decisions in every leg state: result, state after and what went out, each
// within one final response per INVITE.
TEST_F(CallUasSessionTest, HostDecisionsInEveryState) {
  enum Reach { kProgress, kRinging, kAnswered, kRejected, kQos, kActivation, kConf };
  struct Row {
    const char* name;
    unsigned mno;
    Reach reach;
    std::function<int(CallUasSession&)> act;
    int result;
    CALL_UAS_STATE after;
    std::vector<std::string> sent;  // start lines (method or code)
  };
  const auto accept = [](CallUasSession& l) { return l.OnAcceptCall(1); };
  const auto reject = [](CallUasSession& l) { return l.OnRejectCall(486, "Busy Here"); };
  const auto end = [](CallUasSession& l) { return l.OnEndCall(); };
  ReplyModifyCallType reply(0, 7, 2, 1, 1);
  const auto replyModify = [&](CallUasSession& l) { return l.OnReplyModifyCall(&reply); };
  const auto refuseModify = [](CallUasSession& l) { return l.OnRejectModifyCall(1); };
  const Row rows[] = {
      {"accept while ringing", 12, kRinging, accept, 0, UAS_WAIT_ACK, {"200"}},
      {"accept before ringing is kept", 12, kProgress, accept, 0, UAS_WAIT_PROGRESS, {}},
      {"accept after the answer is kept", 12, kAnswered, accept, 0, UAS_WAIT_ACK, {}},
      {"kept accept out of state", 12, kProgress,
       [](CallUasSession& l) { return l.OnAcceptCall(); }, 7, UAS_WAIT_PROGRESS, {}},
      {"reject before progress", 12, kProgress, reject, 0, UAS_FAILED, {"486"}},
      {"reject while ringing", 12, kRinging, reject, 0, UAS_FAILED, {"486"}},
      {"reject after our 200 waits for the BYE", 12, kAnswered, reject, -1, UAS_WAIT_ACK, {}},
      {"reject after a reject", 12, kRejected, reject, 7, UAS_FAILED, {}},
      {"reject while the bearer is awaited", 12, kQos, reject, 7, UAS_WAIT_QOS, {}},
      {"operator 2, 503 before progress", 2, kProgress,
       [](CallUasSession& l) { return l.OnRejectCall(503, "Service Unavailable"); }, 0,
       UAS_FAILED, {"183", "503"}},
      {"reject while the activation INVITE is awaited", 12, kActivation, reject, 0,
       UAS_WAIT_ACTIVATION_INVITE_REQ, {"BYE"}},
      {"end before progress", 12, kProgress, end, 0, UAS_FAILED, {"500"}},
      {"end while ringing", 12, kRinging, end, 0, UAS_FAILED, {"500"}},
      {"end while the bearer is awaited", 12, kQos, end, 0, UAS_FAILED, {"500"}},
      {"end after our 200", 12, kAnswered, end, -1, UAS_WAIT_ACK, {}},
      {"end after a reject", 12, kRejected, end, 0, UAS_FAILED, {}},
      {"end while the activation INVITE is awaited", 12, kActivation, end, -1,
       UAS_WAIT_ACTIVATION_INVITE_REQ, {}},
      {"reply to a modification", 12, kConf, replyModify, 0, UAS_WAIT_ACK, {"200"}},
      {"reply out of state", 12, kRinging, replyModify, -1, UAS_WAIT_USER_ACCEPT, {}},
      {"refuse a modification", 5, kConf, refuseModify, 0, UAS_FAILED, {"603"}},
      {"operator 12 answers a refused modification", 12, kConf, refuseModify, 0, UAS_WAIT_ACK,
       {"200"}},
      {"operator 43 answers a refused modification", 43, kConf, refuseModify, 0, UAS_WAIT_ACK,
       {"200"}},
      {"refuse out of state", 12, kAnswered, refuseModify, -1, UAS_WAIT_ACK, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    ASSERT_GT(Ua(row.mno, [](ImsUserProfile& p) { p.mSupportPrecondition = false; }), 0);
    Leg(Request("INVITE", 1, "", true));
    OnScheduler([&] {
      CallUasSession& l = L();
      switch (row.reach) {
        case kProgress: break;
        case kRinging: ASSERT_EQ(l.OnProgressIncomingCall(), 0); break;
        case kAnswered:
          ASSERT_EQ(l.OnProgressIncomingCall(), 0);
          ASSERT_EQ(l.OnAcceptCall(1), 0);
          break;
        case kRejected: ASSERT_EQ(l.OnRejectCall(480, ""), 0); break;
        case kQos: l.SetState(UAS_WAIT_QOS); break;
        case kActivation:
          ASSERT_EQ(l.OnProgressIncomingCall(), 0);
          ASSERT_EQ(l.OnAcceptCall(1), 0);
          l.SetState(UAS_WAIT_ACTIVATION_INVITE_REQ);
          break;
        case kConf:
          // A re-INVITE on the established call asks for a change the host confirms.
          l.SetState(UAS_WAIT_USER_CONF);
          break;
      }
    });
    Drain();
    ForgetSent();
    OnScheduler([&] {
      EXPECT_EQ(row.act(L()), row.result);
      EXPECT_EQ(L().GetState(), row.after);
    });
    Drain();
    std::vector<std::string> lines;
    for (const std::string& m : Checked()) {
      const std::string start = StartLine(m);
      lines.push_back(start.rfind("SIP/2.0 ", 0) == 0 ? start.substr(8, 3)
                                                      : start.substr(0, start.find(' ')));
    }
    EXPECT_EQ(lines, row.sent);
  }
}

// What the 200 changes beside the wire, by carrier: media now or on the ACK, the routes kept
// for a BYE (Korean operators only from the first 200) and the video conference mark.
TEST_F(CallUasSessionTest, TwoHundredStartsMediaSavesRoutesAndMarksByCarrier) {
  struct Row {
    const char* name;
    unsigned mno;
    bool inactiveOffer;
    bool reInvite;       // the 200 answers a re-INVITE of the established call
    std::string extra;   // INVITE headers
    int callType;
    bool mediaAtOnce;    // the 200 made the dialog the session's (media started)
    std::string saved;   // host of the saved route after the last 200
    std::string mark;    // the video conference mark
  };
  const std::string rr = "Record-Route: <sip:p1.example.net;lr>\n";
  const Row rows[] = {
      {"operator 1 starts media with the 200", 1, false, false, rr, 1, true, "p1.example.net",
       ""},
      {"an inactive offer waits for the activation", 1, true, false, rr, 1, false,
       "p1.example.net", ""},
      {"operator 33 starts media on the ACK", 33, false, false, rr, 1, false, "p1.example.net",
       ""},
      {"operator 12 re-INVITE saves its routes", 12, false, true, rr, 1, true,
       "p2.example.net", ""},
      {"Korean re-INVITE keeps the first routes", 5, false, true, rr, 1, true,
       "p1.example.net", ""},
      {"operator 4 video conference", 4, false, false, rr + "P-SKT-CC-Info: v_cc\n", 2, true,
       "p1.example.net", "1"},
      {"operator 4 without the mark", 4, false, false, rr, 2, true, "p1.example.net", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    ASSERT_GT(Ua(row.mno, [](ImsUserProfile& p) { p.mSupportPrecondition = false; }), 0);
    Leg(Request("INVITE", 1, row.extra, true));
    bool media = false;
    OnScheduler([&] {
      L().mInactiveOffer = row.inactiveOffer;
      EXPECT_EQ(L().SendInviteResp(200, "", row.callType, false, nullptr), 0);
      media = S()->GetSessionDialog() != nullptr;
      if (row.reInvite) {
        S()->UpdateSessionDialog(L().GetDialog(), false);
        S()->mInviteMsg = ParseSip(Request(
            "INVITE", 2, "Record-Route: <sip:p2.example.net;lr>\n", true,
            S()->GetSessionDialog()->GetLocalTag().c_str()));
        S()->CreateUas();
        ASSERT_EQ(S()->HandleSdpOffer(S()->GetSdpContents(S()->mInviteMsg.get()),
                                      L().GetDialog()), 0);
        EXPECT_EQ(L().SendInviteResp(200, "", 1, false, nullptr), 0);
      }
    });
    Drain();
    Checked();
    EXPECT_EQ(media, row.mediaAtOnce);
    OnScheduler([&] {
      ASSERT_FALSE(S()->mSavedRoutes.empty());
      EXPECT_EQ(std::string(S()->mSavedRoutes.front().uri().host().c_str()), row.saved);
      EXPECT_EQ(S()->mVideoConfIndication, row.mark);
    });
    if (row.mno == 33) {
      // The ACK starts them.
      OnScheduler([&] {
        L().SetState(UAS_WAIT_ACK);
        auto ack = ParseSip(Request("ACK", 1, "", false, L().GetDialog()->GetLocalTag().c_str()));
        L().OnSip(ack.get());
        EXPECT_NE(S()->GetSessionDialog(), nullptr);
        EXPECT_EQ(L().GetState(), UAS_ESTABLISHED);
      });
    }
  }
}

// A 183 whose local preconditions are not met starts the bearer wait.
TEST_F(CallUasSessionTest, UnmetLocalPreconditionsStartTheBearerWait) {
  struct Row {
    const char* name;
    bool precondition;  // both sides use preconditions
    bool bearerUp;      // the voice bearer is already there
    bool waits;
  };
  const Row rows[] = {
      {"preconditions, no bearer", true, false, true},
      {"preconditions, bearer up", true, true, false},
      {"no preconditions", false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    ASSERT_GT(Ua(12, [&](ImsUserProfile& p) {
      p.mSupportPrecondition = row.precondition;
      p.mDbrTimer = 20000;
    }), 0);
    Leg(Request("INVITE", 1, row.precondition ? "Supported: precondition\n" : "", true, "",
                row.precondition ? kPrecondOffer : std::string(kOffer)));
    OnScheduler([&] {
      if (row.bearerUp) L().GetDialog()->mVoiceLocalPrecondMet = true;
    });
    ASSERT_EQ(Send(183), 0);
    Checked();
    OnScheduler([&] {
      EXPECT_EQ(L().mVoiceDbrTimerOn, row.waits);
      EXPECT_FALSE(L().mVideoDbrTimerOn) << "a voice call";
      EXPECT_EQ(S()->mDbrTimerId[0] != -1 || S()->mDbrTimerId[1] != -1 ||
                    S()->mDbrTimerId[2] != -1,
                row.waits);
    });
  }
}

// A reply that sends our video turns the local camera on.
TEST_F(CallUasSessionTest, ReplyWithOurVideoTurnsTheCameraOn) {
  for (int type : {1, 2, 3, 6, 8, 9}) {
    SCOPED_TRACE(type);
    ResetCalls();
    ASSERT_GT(Ua(12), 0);
    Leg(Request("INVITE", 1, "", true));
    ReplyModifyCallType reply(0, 7, type, 1, type);
    OnScheduler([&] {
      L().SetState(UAS_WAIT_USER_CONF);
      EXPECT_EQ(L().OnReplyModifyCall(&reply), 0);
      EXPECT_EQ(L().GetDialog()->mLocalCameraOn, type == 2 || type == 3 || type == 6 || type == 8);
    });
    Drain();
    Checked();
  }
}

// An accept that came early is carried out once the leg rings, through the session's event.
TEST_F(CallUasSessionTest, EarlyAcceptRunsWhenTheLegRings) {
  ASSERT_GT(Ua(12, [](ImsUserProfile& p) { p.mSupportPrecondition = false; }), 0);
  Leg(Request("INVITE", 1, "", true));
  OnScheduler([&] {
    EXPECT_EQ(L().OnAcceptCall(1), 0);
    EXPECT_EQ(L().mSavedAcceptCallType, 1);
    EXPECT_EQ(L().OnProgressIncomingCall(), 0);
  });
  Drain();
  std::vector<std::string> codes;
  for (const std::string& m : Checked()) codes.push_back(StartLine(m).substr(8, 3));
  EXPECT_EQ(codes, (std::vector<std::string>{"180", "200"}));
  OnScheduler([&] {
    EXPECT_EQ(L().GetState(), UAS_WAIT_ACK);
    EXPECT_EQ(L().mSavedAcceptCallType, -1);
  });
}

// A video call answered as voice: an UPDATE with the downgrade first where the carrier or the
// preconditions ask for it; the video answer of a profile without video is voice.
TEST_F(CallUasSessionTest, AcceptOfAVideoCallAsVoice) {
  struct Row {
    const char* name;
    unsigned mno;
    int acceptType;
    bool videoFeature;
    std::string sent;
    CALL_UAS_STATE after;
    // Our answer to the INVITE's offer went out before the accept.
    bool answered = true;
  };
  const Row rows[] = {
      {"operator 1 downgrades first", 1, 1, true, "UPDATE", UAS_WAIT_USER_ACCEPT},
      {"operator 5 answers at once", 5, 1, true, "200", UAS_WAIT_ACK},
      {"video without the video feature is voice", 1, 2, false, "UPDATE",
       UAS_WAIT_USER_ACCEPT},
      // No UPDATE can change an offer not yet answered: the 200 answers it as voice.
      {"operator 1 before any answer", 1, 1, true, "200", UAS_WAIT_ACK, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    platform::logring::Clear();
    ASSERT_GT(Ua(row.mno, [&](ImsUserProfile& p) {
      p.mSupportPrecondition = false;
      if (!row.videoFeature) p.mFeatureList.clear();
      else p.mFeatureList.push_back(6);
    }), 0);
    Leg(Request("INVITE", 1, "", true));
    OnScheduler([&] {
      ASSERT_EQ(L().OnProgressIncomingCall(), 0);
      S()->mCallType = IMS_CALL_TYPE_VIDEO;
      // The 180's answer is the local SDP the downgrade offer starts from.
      if (row.answered) L().GetDialog()->SetLocalSdp(L().GetDialog()->GetCandidateSdp());
    });
    Drain();
    ForgetSent();
    OnScheduler([&] {
      EXPECT_EQ(L().OnAcceptCall(row.acceptType), 0);
      EXPECT_EQ(L().GetState(), row.after);
    });
    Drain();
    auto sent = Checked();
    ASSERT_EQ(sent.size(), 1u);
    const std::string start = StartLine(sent[0]);
    EXPECT_EQ(start.rfind("SIP/2.0 ", 0) == 0 ? start.substr(8, 3)
                                              : start.substr(0, start.find(' ')),
              row.sent);
    if (!row.videoFeature) {
      EXPECT_TRUE(Logged("Call Type change Video to Voice for no video feature tag"));
    }
    OnScheduler([&] { S()->mCallType = IMS_CALL_TYPE_VOICE; });
  }
}

// The ringing report names the first audio codec of the answer.
TEST_F(CallUasSessionTest, RingingReportNamesTheAudioCodec) {
  ASSERT_GT(Ua(12, [](ImsUserProfile& p) { p.mSupportPrecondition = false; }), 0);
  Leg(Request("INVITE", 1, "", true));
  OnScheduler([&] { L().NotifyRinging(); });
  Drain();
  auto reports = NotificationsOf(10004);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().Int("status"), 3);
  EXPECT_TRUE(Logged("audioCodecName AMR-WB"));
}

// The 200s to PRACK, UPDATE and CANCEL, and the session-timer rule of operator 33.
TEST_F(CallUasSessionTest, AnswersToPrackUpdateAndCancel) {
  struct Row {
    const char* name;
    unsigned mno;
    std::string method;
    std::string headers;
    bool sdp;
    bool answerSdp;
    bool sessionTimer;  // Session-Expires in the 200
  };
  const Row rows[] = {
      {"PRACK without SDP", 12, "PRACK", "RAck: 1 1 INVITE\n", false, false, false},
      {"PRACK with an offer", 12, "PRACK", "RAck: 1 1 INVITE\n", true, true, false},
      {"UPDATE with an offer", 12, "UPDATE", "Supported: timer\nSession-Expires: 1200\n", true,
       true, true},
      {"operator 33 UPDATE without Session-Expires", 33, "UPDATE", "", true, true, false},
      {"operator 33 UPDATE with Session-Expires", 33, "UPDATE",
       "Supported: timer\nSession-Expires: 1200\n", true, true, true},
      {"CANCEL", 12, "CANCEL", "", false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    ASSERT_GT(Ua(row.mno, [](ImsUserProfile& p) { p.mSupportPrecondition = false; }), 0);
    Leg(Request("INVITE", 1, "", true));
    OnScheduler([&] {
      CallUasSession& l = L();
      const std::string tag = row.method == "CANCEL" ? "" : l.GetDialog()->GetLocalTag().c_str();
      auto request = ParseSip(Request(row.method, row.method == "CANCEL" ? 1 : 2, row.headers,
                                      row.sdp, tag));
      ASSERT_TRUE(request);
      // The session timer the call runs, as the session keeps it in the dialog.
      l.GetDialog()->mSessionExpires = 1800;
      // The offer's candidate answer, as the per-state handling builds it first.
      if (row.sdp) {
        ASSERT_EQ(S()->HandleSdpOffer(S()->GetSdpContents(request.get()), l.GetDialog()), 0);
      }
      int result = -1;
      if (row.method == "PRACK") result = l.SendPrackResp(request.get());
      if (row.method == "UPDATE") result = l.SendUpdateResp(request.get());
      if (row.method == "CANCEL") result = l.SendCancelResp(request.get());
      EXPECT_EQ(result, 0);
    });
    Drain();
    auto sent = Checked();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(StartLine(sent[0]).rfind("SIP/2.0 200", 0), 0u) << sent[0];
    EXPECT_NE(HeaderOf(sent[0], "CSeq").find(row.method), std::string::npos) << sent[0];
    EXPECT_EQ(HasSdp(sent[0]), row.answerSdp) << sent[0];
    if (row.method == "UPDATE") {
      EXPECT_EQ(!HeaderOf(sent[0], "Session-Expires").empty(), row.sessionTimer) << sent[0];
      if (row.sessionTimer) {
        // The interval the UPDATE asked for is the one the dialog now runs and the 200 names.
        EXPECT_EQ(HeaderOf(sent[0], "Session-Expires").rfind("1200", 0), 0u) << sent[0];
        uint32_t running = 0;
        OnScheduler([&] { running = L().GetDialog()->mSessionExpires; });
        EXPECT_EQ(running, 1200u);
      }
    }
  }
}


// The caller's requests per leg state: every request of a row gets exactly one final
// response, and the leg ends in the state of the row.
TEST_F(CallUasSessionTest, PerStateRequestsGetOneFinalResponseEach) {
  // An offer with no codec we take.
  const std::string badOffer =
      "v=0\no=caller 1 2 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
      "m=audio 40000 RTP/AVP 99\na=rtpmap:99 FOO/8000\na=sendrecv\n";
  struct Step {
    std::string method;  // a request of the caller, or "accept", "183", "180" by us
    std::string headers;
    int sdp;             // 0 none, 1 the good offer, 2 the unusable one
    int cseq;
  };
  struct Row {
    const char* name;
    unsigned mno;
    std::string inviteHeaders;
    CALL_UAS_STATE setState;  // forced after the set-up steps, UAS_IDLE for none
    std::vector<Step> setup;
    std::vector<Step> steps;
    std::vector<std::string> responses;  // "code METHOD" of what the steps sent
    CALL_UAS_STATE end;
  };
  const std::string rack = "RAck: 1 1 INVITE\n";
  const Row rows[] = {
      // A CANCEL after our 200 has no effect on the INVITE; the ACK still completes it.
      {"CANCEL in the wait for the ACK", 12, "", UAS_IDLE, {{"accept", "", 0, 0}},
       {{"CANCEL", "", 0, 1}}, {"200 CANCEL"}, UAS_WAIT_ACK},
      {"ACK after a crossing CANCEL", 12, "", UAS_IDLE, {{"accept", "", 0, 0}},
       {{"CANCEL", "", 0, 1}, {"ACK", "", 0, 1}}, {"200 CANCEL"}, UAS_ESTABLISHED},
      {"CANCEL while ringing", 12, "", UAS_IDLE, {{"180", "", 0, 0}},
       {{"CANCEL", "", 0, 1}}, {"200 CANCEL", "487 INVITE"}, UAS_FAILED},
      {"a further INVITE before the ACK", 12, "", UAS_IDLE, {{"accept", "", 0, 0}},
       {{"INVITE", "", 1, 2}}, {"491 INVITE"}, UAS_WAIT_ACK},
      {"PRACK with an unusable offer", 1, "Require: 100rel\n", UAS_WAIT_PRACK_REQ,
       {{"183", "", 0, 0}}, {{"PRACK", rack, 2, 2}}, {"488 PRACK", "488 INVITE"}, UAS_FAILED},
      {"PRACK naming no reliable response", 1, "Require: 100rel\n", UAS_WAIT_PRACK_REQ,
       {{"183", "", 0, 0}}, {{"PRACK", "RAck: 7 1 INVITE\n", 0, 2}}, {"481 PRACK"},
       UAS_WAIT_PRACK_REQ},
      {"PRACK without RAck", 1, "Require: 100rel\n", UAS_WAIT_PRACK_REQ, {{"183", "", 0, 0}},
       {{"PRACK", "", 0, 2}}, {"481 PRACK"}, UAS_WAIT_PRACK_REQ},
      // Operator 12 would wait for its voice bearer first: a carrier without that rule.
      {"PRACK of the 183, then ringing", 2, "Supported: 100rel\n", UAS_WAIT_PRACK_REQ,
       {{"183", "", 0, 0}}, {{"PRACK", rack, 0, 2}}, {"200 PRACK", "180 INVITE"},
       UAS_WAIT_USER_ACCEPT},
      {"operator 1 requiring 100rel: a reliable 180, then its PRACK", 1, "Require: 100rel\n",
       UAS_WAIT_PRACK_REQ, {{"183", "", 0, 0}},
       {{"PRACK", rack, 0, 2}, {"PRACK", "RAck: 2 1 INVITE\n", 0, 3}},
       {"200 PRACK", "180 INVITE", "200 PRACK"}, UAS_WAIT_USER_ACCEPT},
      {"UPDATE with an unusable offer while ringing", 12, "", UAS_IDLE, {{"180", "", 0, 0}},
       {{"UPDATE", "", 2, 2}}, {"488 UPDATE", "488 INVITE"}, UAS_FAILED},
      {"UPDATE with an offer while ringing", 12, "", UAS_IDLE, {{"180", "", 0, 0}},
       {{"UPDATE", "", 1, 2}}, {"200 UPDATE"}, UAS_WAIT_USER_ACCEPT},
      {"UPDATE without SDP while ringing", 12, "", UAS_IDLE, {{"180", "", 0, 0}},
       {{"UPDATE", "", 0, 2}}, {"200 UPDATE"}, UAS_WAIT_USER_ACCEPT},
      {"UPDATE below the remote CSeq", 12, "", UAS_IDLE, {{"180", "", 0, 0}},
       {{"UPDATE", "", 0, 3}, {"UPDATE", "", 1, 2}}, {"200 UPDATE", "500 UPDATE"},
       UAS_WAIT_USER_ACCEPT},
      {"UPDATE with an unusable offer before the ACK", 12, "", UAS_IDLE,
       {{"accept", "", 0, 0}}, {{"UPDATE", "", 2, 2}}, {"488 UPDATE"}, UAS_WAIT_ACK},
      {"CANCEL before any response", 12, "", UAS_IDLE, {}, {{"CANCEL", "", 0, 1}},
       {"200 CANCEL", "487 INVITE"}, UAS_FAILED},
      // A late PRACK is taken only for a reliable response of ours.
      {"late PRACK of the reliable 183 while ringing", 12, "Supported: 100rel\n", UAS_IDLE,
       {{"183", "", 0, 0}, {"180", "", 0, 0}}, {{"PRACK", rack, 0, 2}}, {"200 PRACK"},
       UAS_WAIT_USER_ACCEPT},
      {"late PRACK naming no reliable response while ringing", 12, "Supported: 100rel\n",
       UAS_IDLE, {{"183", "", 0, 0}, {"180", "", 0, 0}}, {{"PRACK", "RAck: 9 1 INVITE\n", 0, 2}},
       {"481 PRACK"}, UAS_WAIT_USER_ACCEPT},
      {"PRACK naming no reliable response before the ACK", 34, "", UAS_IDLE,
       {{"accept", "", 0, 0}}, {{"PRACK", rack, 0, 2}}, {"481 PRACK"}, UAS_WAIT_ACK},
      {"operator 34 PRACK of the reliable 180 before the ACK", 34, "Supported: 100rel\n",
       UAS_IDLE, {{"180", "", 0, 0}, {"accept", "", 0, 0}}, {{"PRACK", rack, 0, 2}},
       {"200 PRACK"}, UAS_WAIT_ACK},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    ASSERT_GT(Ua(row.mno, [](ImsUserProfile& p) { p.mSupportPrecondition = false; }), 0);
    Leg(Request("INVITE", 1, row.inviteHeaders, true));
    auto run = [&](const Step& step) {
      OnScheduler([&] {
        CallUasSession& l = L();
        // Our side as the host drives it: ringing, then the accept.
        if (step.method == "accept") {
          l.SetState(UAS_WAIT_USER_ACCEPT);
          EXPECT_EQ(l.OnAcceptCall(1), 0);
          EXPECT_EQ(l.GetState(), UAS_WAIT_ACK);
          return;
        }
        if (step.method == "183" || step.method == "180") {
          EXPECT_EQ(l.SendInviteResp(std::stoi(step.method), "", 1, false, nullptr), 0);
          if (step.method == "180") l.SetState(UAS_WAIT_USER_ACCEPT);
          return;
        }
        const bool toTagged = step.method != "CANCEL";
        const std::string tag = toTagged ? l.GetDialog()->GetLocalTag().c_str() : "";
        auto request = ParseSip(Request(step.method, step.cseq, step.headers, step.sdp != 0, tag,
                                        step.sdp == 2 ? badOffer : kOffer));
        ASSERT_TRUE(request);
        l.OnSip(request.get());
      });
      Drain();
    };
    for (const Step& step : row.setup) run(step);
    if (row.setState != UAS_IDLE) OnScheduler([&] { L().SetState(row.setState); });
    Drain();
    ForgetSent();
    for (const Step& step : row.steps) run(step);
    std::vector<std::string> got;
    for (const std::string& wire : Checked()) {
      if (wire.rfind("SIP/2.0 ", 0) != 0) continue;
      std::string cseq = HeaderOf(wire, "CSeq");
      got.push_back(wire.substr(8, 3) + " " + cseq.substr(cseq.find(' ') + 1));
    }
    EXPECT_EQ(got, row.responses);
    OnScheduler([&] {
      ASSERT_NE(S()->mUas, nullptr);
      EXPECT_EQ(L().GetState(), row.end);
    });
  }
}


// An UPDATE that comes while the video bearer is awaited is kept, a newer one replaces it
// (the older answered 500 with Retry-After), and the kept one is answered once: when the
// bearers come up, when the video wait ends, or by its own timer before the caller's Timer F.
TEST_F(CallUasSessionTest, KeptUpdateIsAnsweredOnce) {
  struct Row {
    const char* name;
    std::function<void(CallUasSession&)> trigger;
  };
  const Row rows[] = {
      {"bearers up", [](CallUasSession& l) { l.OnLocalPrecondMet(static_cast<CallType>(2)); }},
      {"video wait ended",
       [](CallUasSession& l) { EXPECT_FALSE(l.onDbrTimeout(static_cast<CallType>(2))); }},
      {"own timer, the bearer still awaited", [](CallUasSession& l) { l.OnKeptUpdateTimeout(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    ASSERT_GT(Ua(12, [](ImsUserProfile& p) { p.mSupportPrecondition = false; }), 0);
    Leg(Request("INVITE", 1, "", true));
    ASSERT_EQ(Send(183), 0);
    auto update = [&](int cseq) {
      OnScheduler([&] {
        const std::string tag = L().GetDialog()->GetLocalTag().c_str();
        auto request = ParseSip(Request("UPDATE", cseq, "", true, tag));
        ASSERT_TRUE(request);
        L().OnSip(request.get());
      });
      Drain();
    };
    OnScheduler([&] {
      L().SetState(UAS_WAIT_UPDATE_REQ);
      L().mVideoDbrTimerOn = true;
    });
    ForgetSent();
    update(2);
    OnScheduler([&] {
      EXPECT_NE(L().mPendingUpdate, nullptr);
      EXPECT_GE(L().mKeptUpdateTimerId, 0);
    });
    EXPECT_TRUE(Checked().empty());
    update(3);
    auto sent = Checked();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(StartLine(sent[0]).rfind("SIP/2.0 500", 0), 0u) << sent[0];
    EXPECT_EQ(HeaderOf(sent[0], "CSeq"), "2 UPDATE");
    EXPECT_FALSE(HeaderOf(sent[0], "Retry-After").empty()) << sent[0];
    ForgetSent();
    OnScheduler([&] { row.trigger(L()); });
    Drain();
    sent = Checked();
    std::vector<std::string> updates;
    for (const std::string& wire : sent)
      if (HeaderOf(wire, "CSeq").find("UPDATE") != std::string::npos)
        updates.push_back(StartLine(wire).substr(8, 3) + " " + HeaderOf(wire, "CSeq"));
    EXPECT_EQ(updates, std::vector<std::string>{"200 3 UPDATE"});
    OnScheduler([&] {
      EXPECT_EQ(L().mPendingUpdate, nullptr);
      EXPECT_EQ(L().mKeptUpdateTimerId, -1);
      // The timer that ran out answers nothing more.
      L().OnKeptUpdateTimeout();
    });
    Drain();
    EXPECT_EQ(Checked().size(), sent.size());
  }
}


// A 491 to the downgrade UPDATE of an accept repeats that accept, with its call type, once
// the glare interval has passed.
TEST_F(CallUasSessionTest, DowngradeUpdateRetriedAfter491WithTheAcceptsCallType) {
  ASSERT_GT(Ua(1, [](ImsUserProfile& p) {
    p.mSupportPrecondition = false;
    p.mFeatureList.push_back(6);
  }), 0);
  Leg(Request("INVITE", 1, "", true));
  OnScheduler([&] {
    ASSERT_EQ(L().OnProgressIncomingCall(), 0);
    S()->mCallType = IMS_CALL_TYPE_VIDEO;
    L().GetDialog()->SetLocalSdp(L().GetDialog()->GetCandidateSdp());
    // The shortest glare interval.
    CallSession::sGlareRandom = [] { return 0; };
  });
  Drain();
  ForgetSent();
  OnScheduler([&] { EXPECT_EQ(L().OnAcceptCall(1), 0); });
  Drain();
  auto sent = Checked();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(StartLine(sent[0]).rfind("UPDATE ", 0), 0u) << sent[0];
  std::string response = "SIP/2.0 491 Request Pending\r\n";
  for (const char* name : {"Via", "From", "To", "Call-ID", "CSeq"})
    response += std::string(name) + ": " + HeaderOf(sent[0], name) + "\r\n";
  response += "Content-Length: 0\r\n\r\n";
  OnScheduler([&] {
    auto msg = ParseSip(response);
    ASSERT_TRUE(msg);
    L().OnSip(msg.get());
    EXPECT_EQ(L().GetState(), UAS_WAIT_USER_ACCEPT);
  });
  std::vector<std::string> again;
  EXPECT_TRUE(zeltest::WaitUntil([&] {
    Drain();
    again = Sent();
    return again.size() >= 2;
  }));
  ASSERT_GE(again.size(), 2u);
  EXPECT_EQ(StartLine(again[1]).rfind("UPDATE ", 0), 0u) << again[1];
  // The same voice offer as the first one.
  EXPECT_EQ(again[1].substr(again[1].find("\r\n\r\n")).find("m=video 0") != std::string::npos,
            sent[0].substr(sent[0].find("\r\n\r\n")).find("m=video 0") != std::string::npos);
  OnScheduler([&] {
    EXPECT_EQ(L().mDowngradeAcceptCallType, 1);
    CallSession::sGlareRandom = &resip::Random::getRandom;
    S()->mCallType = IMS_CALL_TYPE_VOICE;
  });
  Checked();
}

// Any other final answer to the downgrade UPDATE of an accept, the stack's own codes included,
// ends the call: the 200 the accept waits for can never follow. The INVITE gets 488 and the
// host hears the end with the UPDATE's code; a provisional answer changes nothing.
TEST_F(CallUasSessionTest, DowngradeUpdateThatFailsEndsTheCall) {
  struct Row {
    int code;
    const char* reason;
    bool ends;
  } rows[] = {
      {100, "Trying", false},     {408, "Request Timeout", true},
      {481, "Call Does Not Exist", true}, {500, "Server Internal Error", true},
      {503, "Service Unavailable", true}, {703, "No DNS results", true},
      {708, "TimerF Timeout", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    ResetCalls();
    const std::string update = AcceptVideoAsVoice();
    ASSERT_FALSE(update.empty());
    const std::string response = AnswerTo(update, row.code, row.reason);
    OnScheduler([&] {
      auto msg = ParseSip(response);
      ASSERT_TRUE(msg);
      S()->OnSip(std::move(msg));
    });
    Drain();
    auto answers = Checked();
    auto ends = NotificationsOf(10004);
    if (!row.ends) {
      EXPECT_TRUE(answers.empty());
      EXPECT_TRUE(ends.empty());
      OnScheduler([&] { EXPECT_EQ(L().GetState(), UAS_WAIT_USER_ACCEPT); });
    } else {
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_EQ(StartLine(answers[0]).rfind("SIP/2.0 488", 0), 0u) << answers[0];
      ASSERT_EQ(ends.size(), 1u);
      EXPECT_EQ(ends[0].Int("status"), 11);
      EXPECT_EQ(ends[0].Int("code"), row.code);
      OnScheduler([&] { EXPECT_EQ(S()->mUas, nullptr); });
    }
    OnScheduler([&] { S()->mCallType = IMS_CALL_TYPE_VOICE; });
  }
}

// While our downgrade UPDATE awaits its answer, the peer's UPDATE offer gets 491 and changes
// nothing; once ours has its final response (here a 491), the peer's next offer is answered.
TEST_F(CallUasSessionTest, PeerUpdateOfferWhileOursIsOpenGets491) {
  const std::string ours = AcceptVideoAsVoice();
  ASSERT_FALSE(ours.empty());
  auto peerUpdate = [&](int cseq) {
    std::string code;
    ForgetSent();
    OnScheduler([&] {
      auto update = ParseSip(Request("UPDATE", cseq, "", true,
                                     L().GetDialog()->GetLocalTag().c_str()));
      ASSERT_TRUE(update);
      L().OnSip(update.get());
      EXPECT_EQ(L().GetState(), UAS_WAIT_USER_ACCEPT);
    });
    Drain();
    auto answers = Checked();
    EXPECT_EQ(answers.size(), 1u);
    if (!answers.empty()) code = StartLine(answers.back()).substr(8, 3);
    return code;
  };
  EXPECT_EQ(peerUpdate(2), "491");
  const std::string response = AnswerTo(ours, 491, "Request Pending");
  OnScheduler([&] {
    // The retry waits far longer than this test.
    CallSession::sGlareRandom = [] { return 1000000; };
    auto msg = ParseSip(response);
    ASSERT_TRUE(msg);
    L().OnSip(msg.get());
  });
  Drain();
  EXPECT_EQ(peerUpdate(3), "200");
  OnScheduler([&] {
    CallSession::sGlareRandom = &resip::Random::getRandom;
    S()->mCallType = IMS_CALL_TYPE_VOICE;
  });
}

// A session refresh by UPDATE without an offer while the call rings: its 200 carries the
// interval the UPDATE asked for, with the caller still the refresher (RFC 4028).
TEST_F(CallUasSessionTest, RefreshUpdateWhileRingingGetsItsSessionTimer) {
  ASSERT_GT(Ua(12, [](ImsUserProfile& p) { p.mSupportPrecondition = false; }), 0);
  Leg(Request("INVITE", 1, "", true));
  OnScheduler([&] {
    EXPECT_EQ(L().SendInviteResp(180, "", 1, false, nullptr), 0);
    L().SetState(UAS_WAIT_USER_ACCEPT);
  });
  Drain();
  ForgetSent();
  OnScheduler([&] {
    auto update = ParseSip(Request("UPDATE", 2,
                                   "Supported: timer\nSession-Expires: 1200;refresher=uac\n",
                                   false, L().GetDialog()->GetLocalTag().c_str()));
    ASSERT_TRUE(update);
    L().OnSip(update.get());
    EXPECT_EQ(L().GetState(), UAS_WAIT_USER_ACCEPT);
  });
  Drain();
  auto sent = Checked();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(StartLine(sent[0]).rfind("SIP/2.0 200", 0), 0u) << sent[0];
  EXPECT_EQ(HeaderOf(sent[0], "Session-Expires"), "1200;refresher=uac") << sent[0];
  EXPECT_FALSE(HasSdp(sent[0])) << sent[0];
}

}  // namespace
}  // namespace calltest
