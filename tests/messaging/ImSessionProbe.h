#pragma once
#include <string>

#include "messaging/IMSession.h"
#include "runtime/StateMachine.h"

namespace msrp {
class MsrpSession;
}

// Reaches into a chat to put it in a state or read what it keeps.
struct ImSessionProbe {
  static void SetState(IMSession* s, int key) { s->mStateMachine.SetInitialState(key); }
  static void Enter(IMSession* s, int key) { s->mStateMachine.GetState(key)->Enter(); }
  static ImDialog* Dialog(IMSession* s) { return s->mDialog; }
  static msrp::MsrpSession* Msrp(IMSession* s) { return s->mMsrpSession; }
  static void SetMsrpSession(IMSession* s, msrp::MsrpSession* m) { s->mMsrpSession = m; }
  static void SetConference(IMSession* s, bool on) { s->mIsConferenceSession = on; }
  static void SetFeatureParam(IMSession* s, const std::string& tag) { s->mFeatureParam = tag; }
  static void SetUserAlias(IMSession* s, const std::string& alias) { s->mUserAlias = alias; }
  static size_t PendingSends(IMSession* s) { return s->mPendingSends.size(); }
  static size_t ReportWaits(IMSession* s) { return s->mReportWaits.size(); }
  static std::string PendingSendId(IMSession* s) {
    return s->mPendingSends.empty() ? "" : s->mPendingSends.begin()->first;
  }
  static bool ReportTimeoutMade(IMSession* s) {
    for (auto& w : s->mReportWaits)
      if (w.second.mTimeout) return true;
    return false;
  }
  static std::string ReportImdnId(IMSession* s) {
    return s->mReportWaits.empty() ? "" : s->mReportWaits.begin()->second.mImdnId;
  }
  static std::string RemoteFingerprint(IMSession* s) { return s->RemoteFingerprint(); }
  static msrp::MsrpSession* MsrpSession(IMSession* s) { return s->mMsrpSession; }
  // Where the chat reports its release.
  static void SetManager(IMSession* s, IMManager* manager) { s->mManager = manager; }
  // Entries of the tables that send our INVITE answers again until the ACK.
  static size_t Retransmissions(IMSession* s) {
    return s->mRetransmissionTimers.size() + s->mRetransmissionLimits.size() +
           s->mSentResponses.size();
  }
  static bool HoldsClosedNotify(IMSession* s) { return s->mClosedNotify != nullptr; }
  // Whether opening the MSRP connection made an MSRP session.
  static bool OpensMsrp(IMSession* s) {
    s->OpenMsrpSession();
    return s->mMsrpSession != nullptr;
  }
};
