/*
 * Sets the ground for tests of the conference participant table: dialogs and participants are made
 * from plain values, and a participant can be turned back into one line of text. A test fills the
 * table on the scheduler, drives session 20 there, then checks the table itself or the report the
 * host received. Both ways describe the same participants, since the report's text is built from
 * the same row format.
 */
#pragma once
// The conference session (20) with a profile whose operator a test may change, a participant
// table filled from rows, and the host's conference reports copied into fields.
#include <string>
#include <vector>

#include "call/CallDialog.h"
#include "tests/call/CallFixture.h"

namespace calltest {

// A dialog with the focus (or a participant's call), its Contacts and a loose route.
inline std::unique_ptr<CallDialog> MakeDialog(const std::string& callId, const std::string& local,
                                       const std::string& localTag, const std::string& remote,
                                       const std::string& remoteTag) {
  auto d = std::make_unique<CallDialog>();
  resip::CallID id;
  id.value() = resip::Data(callId);
  d->SetCallId(id);
  d->SetLocalNameAddr(resip::NameAddr(resip::Uri(resip::Data(local))));
  d->SetLocalTag(resip::Data(localTag));
  d->SetRemoteNameAddr(resip::NameAddr(resip::Uri(resip::Data(remote))));
  d->SetRemoteTag(resip::Data(remoteTag));
  BaseDialog::NameAddrs contacts;
  contacts.push_back(resip::NameAddr(resip::Uri(resip::Data("sip:focus@10.0.0.9:5060"))));
  d->SetRemoteContact(contacts);
  d->SetLocalContact(contacts);
  BaseDialog::NameAddrs routes;
  resip::Uri route(resip::Data("sip:10.0.0.1:5062"));
  // The lr parameter marks a loose router, so the request line keeps the Contact and this hop goes
  // into a Route header.
  route.param(resip::p_lr);
  routes.push_back(resip::NameAddr(route));
  d->SetRouteSet(routes);
  d->SetLocalCSeq(3);
  return d;
}

// Leg and refer ids default to -1, meaning none. The status is a plain int so that tests can use
// raw values.
inline ConfParticipant P(int id, const std::string& uri, int status, int sessionId, int legId = -1,
                         int referId = -1, const std::string& notified = "") {
  ConfParticipant p;
  p.mId = id;
  p.mUri = uri;
  p.mStatus = static_cast<ConfParticipantStatus>(status);
  p.mSessionId = sessionId;
  p.mLegId = legId;
  p.mReferId = referId;
  p.mNotifiedUri = notified;
  return p;
}

// For example "0|sip:a@x|2|7|3|11|sip:na@f" is participant 0, active, in session 7 with leg 3 and
// refer id 11.
inline std::string Row(const ConfParticipant& p) {
  return std::to_string(p.mId) + "|" + p.mUri + "|" + std::to_string(p.mStatus) + "|" +
         std::to_string(p.mSessionId) + "|" + std::to_string(p.mLegId) + "|" +
         std::to_string(p.mReferId) + "|" + p.mNotifiedUri;
}

class ConfFixture : public CallFixture {
 protected:
  void SetUp() override {
    CallFixture::SetUp();
    // The flag outlives the fixture object, so the copier is added once however many tests run.
    static bool added = false;
    if (!added) {
      added = true;
      host.AddCopier([](ImsData& record, HostRecord& out) {
        auto* r = dynamic_cast<ConfCallStatus*>(&record);
        if (!r) return false;
        out.fields["session"] = std::to_string(r->mSessionId);
        out.fields["event"] = std::to_string(r->mEvent);
        std::string rows;
        for (const ConfParticipant& p : r->mParticipants) rows += Row(p) + ";";
        out.fields["participants"] = rows;
        return true;
      });
    }
    mHandle = CreateUa(7);
    ASSERT_GT(mHandle, 0);
    OnScheduler([this] { Conf()->SetProfileHandle(mHandle); });
  }

  CallSession* Conf() { return Session(20); }
  void SetMno(int mno) { Profile(mHandle)->mMno = static_cast<ImsUserProfile::MNO>(mno); }
  void Fill(const std::vector<ConfParticipant>& participants) {
    // Clearing first keeps participants of an earlier case out of the next one.
    Conf()->mConfParticipants.clear();
    for (const ConfParticipant& p : participants) Conf()->mConfParticipants[p.mId] = p;
  }
  std::vector<int> Keys() {
    std::vector<int> keys;
    for (const auto& entry : Conf()->mConfParticipants) keys.push_back(entry.first);
    return keys;
  }

  int mHandle = -1;
};

}  // namespace calltest
