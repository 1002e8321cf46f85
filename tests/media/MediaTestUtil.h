#pragma once
// Observing what the engine adapters publish: a handler on the scheduler that describes every
// record it receives in one line, with the thread it ran on and the record's reference count
// at that moment; and the argument list of SetCodecInfo as one value.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "media/AudioEventData.h"
#include "media/AudioInterface.h"
#include "media/VideoInterface.h"
#include "platform/android/log.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/Handler.h"
#include "tests/support/Wait.h"

namespace mediatest {

inline std::string Describe(Object* o) {
  char line[512];
  if (!o) return "null";
  if (auto* r = dynamic_cast<RtpRtcpTimeoutData*>(o)) {
    std::snprintf(line, sizeof line, "timeout ch=%d ev=%d", r->mChannel, r->mEventType);
  } else if (auto* r = dynamic_cast<RtpStatsData*>(o)) {
    std::snprintf(line, sizeof line, "stats ch=%d %u %u %u", r->mChannel, r->mStats1, r->mStats2,
                  r->mStats3);
  } else if (auto* r = dynamic_cast<DtmfData*>(o)) {
    std::snprintf(line, sizeof line, "dtmf ch=%d 0x%x %u", r->mChannel, r->mDtmf, r->mExtra);
  } else if (auto* r = dynamic_cast<RtcpFrametimeData*>(o)) {
    std::snprintf(line, sizeof line, "frametime ch=%d rtp=%u ntp=%llu", r->mChannel,
                  r->mRtpTimestamp, static_cast<unsigned long long>(r->mNtpMs));
  } else if (auto* r = dynamic_cast<RtpLossRateData*>(o)) {
    std::snprintf(line, sizeof line, "loss ch=%d %d %.2f %.2f %d", r->mChannel, r->mValue1,
                  static_cast<double>(r->mValue2), static_cast<double>(r->mValue3), r->mValue4);
  } else if (auto* r = dynamic_cast<TextData*>(o)) {
    std::snprintf(line, sizeof line, "text ch=%d len=%u '%s'", r->mChannel, r->mLength,
                  std::string(r->mText.data(), r->mLength).c_str());
  } else if (auto* r = dynamic_cast<RrcConnectionData*>(o)) {
    std::snprintf(line, sizeof line, "rrc %d", r->mState);
  } else if (auto* r = dynamic_cast<VoLTESimInfoData*>(o)) {
    std::snprintf(line, sizeof line, "sim %d", r->mValue);
  } else if (auto* r = dynamic_cast<DedicatedBearerData*>(o)) {
    std::string filters;
    for (const auto& f : r->mFilters) {
      char one[64];
      std::snprintf(one, sizeof one, "%s%d:%d-%d/%d-%d", filters.empty() ? "" : ",", f.mDirection,
                    f.mLocalPortStart, f.mLocalPortEnd, f.mRemotePortStart, f.mRemotePortEnd);
      filters += one;
    }
    std::snprintf(line, sizeof line,
                  "bearer id=%d pdn=%s qci=%d state=%d count=%d dl=%d ul=%d [%s]", r->mBearerId,
                  r->mPdnType.c_str(), r->mQci, r->mState, r->mFilterCount, r->mMaxBitRateDl,
                  r->mMaxBitRateUl, filters.c_str());
  } else if (auto* r = dynamic_cast<VideoData*>(o)) {
    std::snprintf(line, sizeof line, "video s=%d ev=%d %d %d id=%d", r->mSessionId, r->mEvent,
                  r->mValue1, r->mValue2, r->GetId());
  } else {
    std::snprintf(line, sizeof line, "other");
  }
  return line;
}

struct Seen {
  int what;
  int arg;
  std::string record;
  int refCount;  // when this handler got it
  std::thread::id thread;
};

class Listener : public Handler {
 public:
  explicit Listener(const char* name = "LISTENER") : mName(name) {
    GetEventScheduler()->AddHandler(this);
  }
  ~Listener() override { GetEventScheduler()->RemoveHandler(this); }

  bool HandleEvent(EventMessage& m) override {
    Object* p = m.GetPayload();
    if (onEvent) onEvent(m);
    seen.Push(Seen{m.GetWhat(), m.GetArg(), Describe(p), p ? p->GetRefCount() : 0,
                   std::this_thread::get_id()});
    return true;
  }
  const char* GetName() override { return mName; }

  // Everything posted to this handler before the call has been handled.
  bool Fence() {
    if (SendEventMessage(CreateEventMessage(this, kFence)) != 0) return false;
    return seen.PopMatching([](const Seen& s) { return s.what == kFence; }).has_value();
  }
  // All that arrived so far, in order (the fence excluded).
  std::vector<Seen> Drain() {
    std::vector<Seen> out;
    while (auto s = seen.Pop(std::chrono::milliseconds(0))) out.push_back(*s);
    return out;
  }

  static constexpr int kFence = 99999;
  zeltest::WaitQueue<Seen> seen;
  std::function<void(EventMessage&)> onEvent;

 private:
  const char* mName;
};

// A channel create whose step fails (the engine's last error set to `error`): the create
// fails, the channel is deleted right after the step, and the line is logged.
template <typename Engine, typename Create>
void ExpectFailedStepDeletesTheChannel(Engine& engine, const char* step, int error,
                                       const std::string& line, Create create) {
  engine.Reset();
  platform::logring::Clear();
  engine.SetLastError(error);
  engine.Script(step, {-1});
  EXPECT_EQ(create(), -1);
  std::vector<std::string> ops = engine.Ops();
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(ops[ops.size() - 2], step);
  EXPECT_EQ(ops.back(), "KVO_DeleteChannel");
  EXPECT_TRUE(platform::logring::Contains(line));
}

// A channel update whose step fails: the update fails at that step and the channel is kept.
template <typename Engine, typename Update>
void ExpectFailedStepKeepsTheChannel(Engine& engine, const char* step, Update update) {
  engine.ClearCalls();
  engine.Script(step, {-1});
  EXPECT_EQ(update(), -1);
  EXPECT_EQ(engine.Ops().back(), step);
  EXPECT_TRUE(engine.CallsOf("KVO_DeleteChannel").empty());
}

inline void StartScheduler() { GetEventScheduler()->Start(); }

// SetCodecInfo's arguments after the channel, with a voice call's usual values.
struct CodecArgs {
  std::string codec = "AMR-WB";
  int type = 97, rx_type = 98, freq = 16000, bitrate = 23850, ptime = 20, max_rx_ptime = 240;
  bool packetizationMode = true;
  int modeset = 7, nchannel = 1, dtx = 0, red_level = 0, red_pt = 0;
  char bDtx = 0, bDtxRecv = 0, bHfOnly = 0, bEvsModSwitch = 0, bChSend = 0, bChRecv = 0;
  short iChAwareRecv = 0, iCmr = 0;
  std::string brSendMin, brSendMax, brRecvMin, brRecvMax, sendBw, recvBw, defaultBr, defaultBw;
};

inline int SetCodec(AudioInterface* a, int channel, const CodecArgs& c) {
  return a->SetCodecInfo(channel, c.codec, c.type, c.rx_type, c.freq, c.bitrate, c.ptime,
                         c.max_rx_ptime, c.packetizationMode, c.modeset, c.nchannel, c.dtx,
                         c.red_level, c.red_pt, c.bDtx, c.bDtxRecv, c.bHfOnly, c.bEvsModSwitch,
                         c.bChSend, c.bChRecv, c.iChAwareRecv, c.iCmr, c.brSendMin, c.brSendMax,
                         c.brRecvMin, c.brRecvMax, c.sendBw, c.recvBw, c.defaultBr, c.defaultBw);
}

// An EVS call as SDP text gives it.
inline CodecArgs Evs() {
  CodecArgs c;
  c.codec = "EVS";
  c.type = 110;
  c.rx_type = 110;
  c.freq = 16000;
  c.bitrate = 13200;
  c.bDtx = 1;
  c.bDtxRecv = 1;
  c.bHfOnly = 0;
  c.bEvsModSwitch = 0;
  c.bChSend = 0;
  c.bChRecv = 0;
  c.iChAwareRecv = 0;
  c.iCmr = 1;
  c.brSendMin = "5.9";
  c.brSendMax = "24.4";
  c.brRecvMin = "9.6";
  c.brRecvMax = "13.2";
  c.sendBw = "nb-swb";
  c.recvBw = "wb";
  c.defaultBr = "13.2";
  c.defaultBw = "swb";
  return c;
}

}  // namespace mediatest
