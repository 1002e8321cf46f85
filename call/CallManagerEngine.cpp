// Engine and bearer reports at the call manager: each goes to the call that owns the engine
// channel (the conference session first, then sessions 7, 8, 9) and, where the host hears of
// it, into its notification; the de-registration and engine-change events reach the calls of
// the profile.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "call/CallManager.h"
#include "call/CallSession.h"
#include "media/AudioEventData.h"
#include "media/AudioInterface.h"
#include "platform/android/ToneGenerator.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/records/CallRecords.h"
#include "runtime/records/SystemRecords.h"
#include "runtime/records/UAProfileData.h"
#include "ua/ImsUserProfile.h"

namespace {
// Bounds in milliseconds for the length of a played tone: OnDtmfReceive raises a duration of 20 to
// 65 and lowers one of 5000 to 2000.
constexpr int kMinDtmfToneMs = 65;
constexpr int kMaxDtmfToneMs = 2000;

// The result is borrowed and lives no longer than the message. An owned payload is preferred to a
// plain one. An absent payload, or one of another type, gives null, which each handler below takes
// as nothing to do.
template <typename T>
T* PayloadOf(EventMessage& message) {
  Object* payload = message.GetOwnedPayload() ? message.GetOwnedPayload() : message.GetPayload();
  return dynamic_cast<T*>(payload);
}
}  // namespace

// True means that the id has a case here, not that the payload was usable: a message with a
// missing or wrong payload still counts as handled. Only an id without a case gives false.
bool CallManager::HandleEngineEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case EVENT_DEDICATED_BEARER:
      OnDedicatedBearerEvent(PayloadOf<DedicatedBearerData>(message));
      return true;
    case EVENT_RRC_CONNECTION: OnRrcConnectionEvent(PayloadOf<RrcConnectionData>(message)); return true;
    case EVENT_DEREGISTERED: OnDeregistered(PayloadOf<PrimitiveData<int>>(message)); return true;
    case EVENT_UPDATE_AUDIO_INTERFACE:
      DoUpdateAudioInterface(PayloadOf<AudioInterfaceData>(message));
      return true;
    // The three engines share one handler, which gets the event id as well because the switch-off
    // of an orphan channel applies to the DROMO event alone.
    case EVENT_RTP_RTCP_TIMEOUT_DROMO:
    case EVENT_RTP_RTCP_TIMEOUT_KVO:
    case EVENT_RTP_RTCP_TIMEOUT_NURT:
      OnRtpRtcpTimeout(PayloadOf<RtpRtcpTimeoutData>(message), message.GetWhat());
      return true;
    case EVENT_DTMF_RECEIVE_DROMO:
    case EVENT_DTMF_RECEIVE_KVO: OnDtmfReceive(PayloadOf<DtmfData>(message)); return true;
    case EVENT_TEXT_RECEIVE_NURT: OnTextReceive(PayloadOf<TextData>(message)); return true;
    case EVENT_RTP_STATS_NOTI_DROMO:
    case EVENT_RTP_STATS_NOTI_KVO: OnRtpStatsNotify(PayloadOf<RtpStatsData>(message)); return true;
    case EVENT_RTCP_FRAMETIME_NOTI:
      OnRtcpFrametimeNotify(PayloadOf<RtcpFrametimeData>(message), message.GetArg());
      return true;
    case kEventRtpLossRateKvo: OnRtpLossRateNotify(PayloadOf<RtpLossRateData>(message)); return true;
    default: return false;
  }
}

// The pointers are borrowed from the manager. A negative channel is answered with an empty list up
// front, since sessions without a channel would otherwise match it and receive reports that belong
// to nobody.
std::vector<CallSession*> CallManager::SessionsOwningChannel(int channel) {
  std::vector<CallSession*> owners;
  if (channel < 0) return owners;
  if (mConfSession && !mConfSession->isSessionIdle() && mConfSession->GetAudioChannel() == channel)
    owners.push_back(mConfSession);
  for (auto& entry : mCallSessions)
    if (entry.second->GetAudioChannel() == channel) owners.push_back(entry.second);
  return owners;
}

void CallManager::OnDedicatedBearerEvent(DedicatedBearerData* record) {
  if (!record) return;
  IMS_LOG(4, "%s: Received DEDICATED_BEARER", GetName());
  // Every session gets its own copy and decides whether the bearer is its.
  if (mConfSession && !mConfSession->isSessionIdle())
    SendEventMessage(CreateEventMessageUptr(mConfSession, CallSession::EVENT_DEDICATED_BEARER,
                                            std::make_unique<DedicatedBearerData>(*record)));
  // These sessions are posted to whether idle or not, whereas the conference session has to be in
  // use. The record itself stays with the incoming message, which is why it is copied for each
  // receiver.
  for (auto& entry : mCallSessions)
    SendEventMessage(CreateEventMessageUptr(entry.second, CallSession::EVENT_DEDICATED_BEARER,
                                            std::make_unique<DedicatedBearerData>(*record)));
}

int CallManager::OnRrcConnectionEvent(RrcConnectionData* record) {
  if (!record) return 0;
  // Only the states 1 and 2 pass through; any other value is reported as 0, so the cast below sees
  // nothing but 0, 1 or 2.
  const int state = record->mState == 1 || record->mState == 2 ? record->mState : 0;
  RrcConnectionEvent event(10017, static_cast<RrcConnectionEvent::RrcEvent>(state));
  OnNotify(&event);
  return 0;
}

void CallManager::OnDeregistered(PrimitiveData<int>* data) {
  if (!data) return;
  const int handle = data->GetValue();
  IMS_LOG(2, "%s: handle %d", METHOD_NAME, handle);
  // The handle alone selects the sessions: several calls of one profile each get the event, and a
  // session bound to another profile gets none.
  for (auto& entry : mCallSessions)
    if (entry.second->GetHandle() == handle)
      SendEventMessage(CreateEventMessage(entry.second, CallSession::EVENT_DEREGISTERED));
  if (mConfSession && mConfSession->GetHandle() == handle)
    SendEventMessage(CreateEventMessage(mConfSession, CallSession::EVENT_DEREGISTERED));
}

void CallManager::DoUpdateAudioInterface(AudioInterfaceData* data) {
  if (!data) {
    IMS_LOG(1, "%s: data is null", METHOD_NAME);
    return;
  }
  IMS_LOG(1, "%s: handle %d", METHOD_NAME, data->mHandle);
  IMS_LOG(2, "%s: handle %d mode %s", METHOD_NAME, data->mHandle, data->mMode.c_str());
  // The engine name is kept even when no session matches the handle, so it follows the last update
  // received.
  mAudioEngineName = data->mMode;
  // Each receiver gets a record of its own, because the message takes ownership of its payload and
  // one object could not go into two messages.
  auto post = [&](CallSession* session) {
    SendEventMessage(CreateEventMessageUptr(
        session, CallSession::EVENT_UPDATE_AUDIO_INTERFACE,
        std::make_unique<AudioInterfaceData>(data->GetId(), data->mHandle, data->mMode)));
  };
  if (mConfSession && !mConfSession->isSessionIdle() && mConfSession->GetHandle() == data->mHandle)
    post(mConfSession);
  for (auto& entry : mCallSessions)
    if (entry.second->GetHandle() == data->mHandle) post(entry.second);
}

void CallManager::OnRtpRtcpTimeout(RtpRtcpTimeoutData* record, int event) {
  if (!record) return;
  IMS_LOG(2, "%s: Target Channel : %d", METHOD_NAME, record->mChannel);
  // The owners get the timeout as an event argument. The rest of the method deals with a channel
  // that no session claims.
  const std::vector<CallSession*> owners = SessionsOwningChannel(record->mChannel);
  for (CallSession* session : owners)
    SendEventMessage(CreateEventMessage(session, CallSession::EVENT_RTP_RTCP, nullptr,
                                        record->mEventType));
  // The engine is left alone while a session owns the channel or a call is still active, because
  // InitEngine is called for the engine as a whole and not for the one channel.
  if (!owners.empty() || GetActiveCallCount(-1) != 0) return;
  IMS_LOG(1, "%s: %d was already disconnected channel trigger delete channel", METHOD_NAME,
          record->mChannel);
  // The modem engine keeps an orphan channel running until it is switched off.
  if (event == EVENT_RTP_RTCP_TIMEOUT_DROMO && mDromoInterface) mDromoInterface->InitEngine(0, -1);
}

void CallManager::OnRtcpFrametimeNotify(RtcpFrametimeData* record, int arg) {
  if (!record) return;
  IMS_LOG(2, "%s: channel : %d, rtp:%u, ntp:%llu", METHOD_NAME, record->mChannel,
          record->mRtpTimestamp, static_cast<unsigned long long>(record->mNtpMs));
  for (CallSession* session : SessionsOwningChannel(record->mChannel))
    SendEventMessage(CreateEventMessageUptr(session, CallSession::EVENT_RTCP_FRAMETIME,
                                            std::make_unique<RtcpFrametimeData>(*record), arg));
}

void CallManager::OnDtmfReceive(DtmfData* record) {
  if (!record) return;
  IMS_LOG(2, "%s: Target Channel : %d", METHOD_NAME, record->mChannel);
  if (!mDtmfToneGenerator) {
    IMS_LOG(1, "%s: Tone Generator in not initialize yet..", METHOD_NAME);
    return;
  }
  // One word packs three values: 0x00A00A05 gives code 5 from the low byte, value 10 from the next
  // byte and a duration of 160 from the upper half.
  const int code = static_cast<int>(record->mDtmf & 0xff);
  const int value = static_cast<int>((record->mDtmf >> 8) & 0xff);
  int duration = static_cast<int>(record->mDtmf >> 16);
  // Built before the duration is clamped, so the host is told the engine's own figure while the
  // tone uses the bounded one.
  DTMFDataEvent event(10021, code, value, duration, record->mExtra & 0xff);
  CallSession* owner = nullptr;
  for (CallSession* session : SessionsOwningChannel(record->mChannel)) {
    // A handle of -1 means that the session has no profile yet. The first owner with a handle
    // decides, and later ones are not looked at.
    if (session->GetHandle() == -1) continue;
    owner = session;
    break;
  }
  // Without an owner no new tone starts and a running one is stopped, but the host still hears of
  // the digit.
  if (!owner) {
    mDtmfToneGenerator->stopTone();
    OnNotify(&event);
    return;
  }
  IMS_LOG(2, "%s: Start Tone %d, Duration %d", METHOD_NAME, code, duration);
  int tone = code;
  // The DTMF tones of the Android ToneGenerator are numbered 0 to 15. For three operators a higher
  // code ends here with neither tone nor notification; for the others, or without a profile, tone
  // 0 is played while the event keeps the received code.
  if (code >= 16) {
    ImsUserProfile* profile = owner->GetUserProfile();
    const int mno = profile ? static_cast<int>(profile->mMno) : -1;
    if (mno == 122 || mno == 149 || mno == 132) {
      IMS_LOG(2, "%s: Skip abnormal DTMF tone", METHOD_NAME);
      return;
    }
    tone = 0;
  }
  if (duration < kMinDtmfToneMs) duration = kMinDtmfToneMs;
  if (duration > kMaxDtmfToneMs) duration = kMaxDtmfToneMs;
  mDtmfToneGenerator->startTone(static_cast<android::ToneGenerator::tone_type>(tone), duration);
  OnNotify(&event);
}

void CallManager::OnTextReceive(TextData* record) {
  if (!record) return;
  IMS_LOG(2, "%s: Target Channel : %d", METHOD_NAME, record->mChannel);
  // The engine's length bounds the text, whatever the buffer holds after it.
  const size_t length = std::min<size_t>(record->mLength, record->mText.size());
  // The terminator is written only where the buffer has room behind the text. A text that fills
  // the buffer stays as it is, and the string below takes an explicit length, so it does not
  // depend on the terminator.
  if (length < record->mText.size()) record->mText[length] = '\0';
  TextDataEvent event(10024, std::string(record->mText.data(), length),
                      static_cast<int>(record->mLength));
  OnNotify(&event);
}

void CallManager::OnRtpLossRateNotify(RtpLossRateData* record) {
  if (!record) return;
  IMS_LOG(4, "%s()", METHOD_NAME);
  RtpLossRateNoti event(10022, record->mValue1, record->mValue2, record->mValue3, record->mValue4);
  OnNotify(&event);
}

void CallManager::OnRtpStatsNotify(RtpStatsData* record) {
  if (!record) return;
  IMS_LOG(4, "%s(): channel: %d", METHOD_NAME, record->mChannel);
  // The message is text throughout. With no owning session the first field stays empty and the
  // report still goes out.
  EcholocateData::EchoRtpMsg rtp;
  for (CallSession* session : SessionsOwningChannel(record->mChannel))
    rtp.mStr1 += std::to_string(session->GetSessionId());
  const bool uplink = record->mStats3 != 0;
  rtp.mStr2 = uplink ? "UL" : "DL";
  // For downlink the two low bytes are joined by a dot, so 0x00640203 gives "2.3" here and "100"
  // from its upper half below. For uplink this field stays empty.
  if (!uplink)
    rtp.mStr3 = std::to_string((record->mStats1 >> 8) & 0xff) + "." +
                std::to_string(record->mStats1 & 0xff);
  rtp.mStr4 = std::to_string(record->mStats1 >> 16);
  // The second word splits into halves: 0x00050020 gives "32" here and "5" in the next field.
  rtp.mStr5 = std::to_string(record->mStats2 & 0xffff);
  rtp.mStr6 = std::to_string(record->mStats2 >> 16);
  rtp.mStr7 = "WFC2";
  EcholocateData event(20009, -1, EcholocateData::ECHO_RTP, EcholocateData::EchoSignalMsg(), rtp);
  OnNotify(&event);
}
