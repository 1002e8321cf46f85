#pragma once
// The conference session (20) with a profile whose operator a test may change, a participant
// table filled from rows, and the host's conference reports copied into fields.
#include <string>
#include <vector>

#include "tests/call/CallFixture.h"

namespace calltest {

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

inline std::string Row(const ConfParticipant& p) {
  return std::to_string(p.mId) + "|" + p.mUri + "|" + std::to_string(p.mStatus) + "|" +
         std::to_string(p.mSessionId) + "|" + std::to_string(p.mLegId) + "|" +
         std::to_string(p.mReferId) + "|" + p.mNotifiedUri;
}

class ConfFixture : public CallFixture {
 protected:
  void SetUp() override {
    CallFixture::SetUp();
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
