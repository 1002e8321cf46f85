// RTP supervision of a call: the engines' inactivity, recovery and first-packet
// reports, the network-or-local hold tone, the end of a call whose expected
// streams all went quiet, and the lip-sync steps of a video call.
#include <memory>

#include "call/CallEndReasons.h"
#include "call/CallManager.h"
#include "call/CallSession.h"
#include "call/CallUacSession.h"
#include "media/AudioEventData.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "ua/ImsUserProfile.h"

namespace {

// Delay in milliseconds between two lip-sync steps; SyncAudioVideo arms its own timer with it.
constexpr int kLipSyncDelayMs = 2000;

// The Reason of the BYE that ends a call on an inactivity report; null: no
// Reason.
std::unique_ptr<CallEndData::Reason> TimeoutReason(const ImsUserProfile& profile, int code,
                                                   int sessionId) {
  using namespace CallEndReasons;
  const int mno = static_cast<int>(profile.mMno);
  // The operator is looked at before the event code, so for these operators the Reason does not
  // depend on which stream went quiet.
  switch (mno) {
    case 3:
    case 15:
    case 16:
    case 54:
    case 74:
      IMS_LOG(2, "%s: :(%d) DIZ/RJIL/USC/CTC Set Reason RTP-RTCP Timeout", METHOD_NAME, sessionId);
      return Make(kRtpRtcpTimeout);
    default: break;
  }
  if (profile.IsKoreaOperator()) return Make(kRtpTimeoutKorea);
  if (mno == 12) {
    IMS_LOG(2, "%s:  BMC Set Reason RTP-RTCP Timeout", METHOD_NAME);
    return Make(kRtpRtcpTimeout);
  }
  if (mno == 2) {
    IMS_LOG(2, "%s: :(%d) T-Mobile US Set Reason cause=408; text=RTP Timeout", METHOD_NAME,
            sessionId);
    return Make(kRtpTimeout408);
  }
  // Here the Reason names the stream that stopped: code 28 gives the RTP text, 61 the RTCP text.
  // Any other code leaves with null inside this block and never reaches the general mapping below.
  if (mno == 34) {
    if (code == 28) {
      IMS_LOG(2, "%s: :(%d) KDDi Set Reason  text=RTP Timeout", METHOD_NAME, sessionId);
      return Make(kRtpTimeout);
    }
    if (code == 61) {
      IMS_LOG(2, "%s: :(%d) KDDi Set Reason  text=RTCP Timeout", METHOD_NAME, sessionId);
      return Make(kRtcpTimeout);
    }
    // Text or video inactivity: the call still ends with a BYE, without a
    // Reason.
    return nullptr;
  }
  // General mapping: 20 and 28 count as RTP, 21 and 61 as RTCP. A code outside these four, such as
  // 2, gives null, which SendBye accepts.
  if (code == 20 || code == 28) return Make(kRtpTimeout);
  if (code == 21 || code == 61) return Make(kRtcpTimeout);
  return nullptr;
}

}  // namespace

// Works as a chain of filters: early media, then a pending hold tone, then the cases in which a
// report is dropped. A report that passes them all clears its stream's bit in mRcvingMedia, and
// the call ends when no bit is left or an operator rule demands it. The order counts, because the
// first two branches use up the report and return.
void CallSession::OnRtpRtcpTimeout(int type) {
  ImsUserProfile* profile = GetUserProfile();
  if (mState == IDLE || !profile) {
    IMS_LOG(1, "%s: :(%d) Call Session is not Active ignore RtpRtcpTimeout Event", METHOD_NAME,
            mSessionId);
    return;
  }
  IMS_LOG(2, "%s: :(%d) event : %d", METHOD_NAME, mSessionId, type);
  const int mno = static_cast<int>(profile->mMno);
  const bool korea = profile->IsKoreaOperator();

  // RTP stopped while the INVITE is still unanswered: the call is kept, audio goes inactive and
  // status 4 is reported. Korean operators need mRingingReceived for this; it is cleared below, so
  // for them a second report does not come this way unless ringing is noted again.
  if ((!korea || mRingingReceived) && mState == WAIT_UAC_SESSION && type == 28 &&
      mEarlyMediaDialog) {
    IMS_LOG(2, "%s: :(%d) RTP timeout during early media start local ringback tone", METHOD_NAME,
            mSessionId);
    mAudioSession.SetDirection(SDP_DIRECTION_INACTIVE);
    mAudioSession.Modify();
    mRingingReceived = false;
    for (CallUacSession* leg : mUacList) {
      leg->mRingingNotified = true;
      leg->mEarlyMedia = false;
    }
    NotifyStatusChanged(4, 0, "", nullptr, "", 0);
    return;
  }

  // A hold-tone event still queued means that the hold was followed by silence, the opposite of
  // what OnFirstRtpRxReceived handles. The event is removed so that HandlePlayHoldToneByNetwork
  // cannot later overwrite the direction and the flag set here.
  if (hasDelayedEventMessages(this, EVENT_PLAY_HOLD_TONE_BY_NETWORK) > 0) {
    IMS_LOG(2, "%s: :(%d) Remove HoldTone Event", METHOD_NAME, mSessionId);
    mAudioSession.Modify(SDP_DIRECTION_INACTIVE);
    RemoveEventMessage(this, EVENT_PLAY_HOLD_TONE_BY_NETWORK);
    if (mno == 60) {
      IMS_LOG(2, "%s: :(%d) Do not play local hold tone", METHOD_NAME, mSessionId);
      mPlayHoldTone = false;
    } else {
      mPlayHoldTone = true;
    }
    // Status 10 reaches the host even if it is already the current status, because
    // NotifyStatusChanged treats it as repeatable; the record carries the new mPlayHoldTone.
    NotifyStatusChanged(10, 0, "", nullptr, "", 0);
    return;
  }

  if (mState == CONNECTED && mIgnoreRtpTimeout) {
    IMS_LOG(2, "%s: :(%d) Ignore RtpRtcpTimeout", METHOD_NAME, mSessionId);
    return;
  }
  if (!CallManager::isConfCall(mSessionId) && mParticipantAddToConfStatus == PREMATURE_END) {
    IMS_LOG(2, "%s: :(%d)Ignore RtpRtcpTimeout due to PARTICIPANT_ADD_PREMATURE_END", METHOD_NAME,
            mSessionId);
    return;
  }
  const int current = mAudioSession.GetChannelDirection();
  IMS_LOG(2, "%s: :(%d) Current Direction : %d, Event : %d", METHOD_NAME, mSessionId, current,
          type);
  // Silence is expected while the audio channel does not receive, so codes 28 and 2 count only in
  // recvonly or sendrecv. Clearing the mask here does not end the call, since the method returns
  // before the test for zero.
  if ((type == 28 || type == 2) && current != SDP_DIRECTION_RECVONLY &&
      current != SDP_DIRECTION_SENDRECV) {
    IMS_LOG(2, "%s: :(%d) Ignore RTP Timeout in not RECV Status", METHOD_NAME, mSessionId);
    mRcvingMedia = 0;
    return;
  }
  if (type == 61 && current != SDP_DIRECTION_SENDRECV &&
      profile->mMediaConfig.ignoreRtcpTimeoutOnHoldCall) {
    IMS_LOG(2, "%s: :(%d) Ignore RTCP Timeout in not local & both hold Status", METHOD_NAME,
            mSessionId);
    return;
  }
  if (type == 61 && korea) {
    IMS_LOG(2, "%s: :(%d) Ignore RTCP Timeout in KOREA", METHOD_NAME, mSessionId);
    return;
  }
  IMS_LOG(2, "%s: :(%d) %s() mRcvingMedia %d", METHOD_NAME, mSessionId, METHOD_NAME, mRcvingMedia);
  // Past this point the call may be ended, so only a call being answered, connected or being
  // modified goes on. In other states the mask keeps its value.
  if (mState != WAIT_UAS_SESSION && mState != CONNECTED && mState != WAIT_UAC_MODIFY &&
      mState != WAIT_UAS_MODIFY)
    return;

  // One bit per supervised stream. With a mask of 0x03, code 28 leaves 0x02 and the call stays up;
  // a following 61 that passes the filters leaves 0 and ends it. Codes 28 and 61 also set a flag,
  // without which OnRtpRtcpTimeoutClear would not give their bit back.
  switch (type) {
    case 20: mRcvingMedia &= static_cast<unsigned char>(~0x04); break;
    case 21: mRcvingMedia &= static_cast<unsigned char>(~0x08); break;
    case 28:
      mRcvingMedia &= static_cast<unsigned char>(~0x01);
      mRtpTimeoutReported = true;
      break;
    case 61:
      mRcvingMedia &= static_cast<unsigned char>(~0x02);
      mRtcpTimeoutReported = true;
      break;
    case 2: mRcvingMedia &= static_cast<unsigned char>(~0x20); break;
    default: break;
  }

  // The mask is tested, not the change, so a report whose bit was already clear also ends the call
  // when the mask is zero.
  bool end = mRcvingMedia == 0;
  // Operator exceptions, for code 28 only: 74 ends the call even with other bits still set, while
  // 34 keeps a conference of type 1 up, even at zero, as long as a participant is alerting.
  if (type == 28) {
    if (mno == 74) {
      IMS_LOG(2, "%s: Send BYE for OPS when RTP TIMEOUT", METHOD_NAME);
      end = true;
    } else if (mno == 34 && CallManager::isConfCall(mSessionId) && mConfType == 1 &&
               GetParticipantIdFromList(PARTICIPANT_ALERTING) >= 0) {
      end = false;
    }
  }
  IMS_LOG(2, "%s: :(%d) mRcvingMedia[%d], SendBye[%d]", METHOD_NAME, mSessionId, mRcvingMedia, end);
  if (!end) return;

  // The Reason stays owned here and is only lent to SendBye. A BYE held back for suspended
  // transports keeps its own copy, so this one can be freed straight after the call.
  std::unique_ptr<CallEndData::Reason> reason = TimeoutReason(*profile, type, mSessionId);
  SendBye(reason.get());
  reason.reset();

  mRcvingMedia = 0;
  const char* stream = type == 28 ? "RTP" : "RTCP";
  IMS_LOG(2, "%s: :(%d) Call End By %s Timeout", METHOD_NAME, mSessionId, stream);
  IMS_LOG(2, "%s: :(%d) stop media sessions on %s timeout", METHOD_NAME, mSessionId, stream);
  if (IsVideoCallType(mCallType) && mVideoSession.GetDirection() != -1) StopVideo();
  StopAudio();
  if (IsTTyCallType(mCallType) || IsRttCallType(mCallType)) StopText();
  mEndReasonText = "RTP Timeout";
  NotifyStatusChanged(11, 0, mEndReasonText, nullptr, "", 0);
  SetState(TERMINATING);
}

// Counterpart of OnRtpRtcpTimeout: 22, 23, 31 and 62 set the bits that 20, 21, 28 and 61 clear. It
// touches only the mask and the flags, so it does not bring back a call that is already ending.
void CallSession::OnRtpRtcpTimeoutClear(int type) {
  IMS_LOG(2, "%s: :(%d) > event %d, mRcvingMedia %d", METHOD_NAME, mSessionId, type, mRcvingMedia);
  switch (type) {
    case 22: mRcvingMedia |= 0x04; break;
    case 23: mRcvingMedia |= 0x08; break;
    // The bit returns only if the matching timeout was recorded. If a filter dropped the 28 and
    // the flag was not set before, a later 31 changes nothing, whereas 22 and 23 set their bits
    // unconditionally.
    case 31:
      if (mRtpTimeoutReported) {
        mRcvingMedia |= 0x01;
        mRtpTimeoutReported = false;
      }
      break;
    case 62:
      if (mRtcpTimeoutReported) {
        mRcvingMedia |= 0x02;
        mRtcpTimeoutReported = false;
      }
      break;
    default: break;
  }
  IMS_LOG(2, "%s: :(%d) < event %d, mRcvingMedia %d", METHOD_NAME, mSessionId, type, mRcvingMedia);
}

void CallSession::OnFirstRtpRxReceived(int type) {
  IMS_LOG(2, "%s: :(%d) event %d, mCallStatus %d", METHOD_NAME, mSessionId, type, mCallStatus);
  // Media right after the peer's hold: the network plays the hold tone.
  if (hasDelayedEventMessages(this, EVENT_PLAY_HOLD_TONE_BY_NETWORK) <= 0) return;
  IMS_LOG(2, "%s: : (%d) Remove HoldTone Event", METHOD_NAME, mSessionId);
  // Removed first, or the delayed event would later apply its own direction and report status 10 a
  // second time.
  RemoveEventMessage(this, EVENT_PLAY_HOLD_TONE_BY_NETWORK);
  mAudioSession.SetRtpTimeout(0);
  mAudioSession.SetCallOptions();
  mAudioSession.Modify(SDP_DIRECTION_RECVONLY);
  // The flag travels in the status record, so it has to be set before the notification.
  mPlayHoldTone = false;
  NotifyStatusChanged(10, 0, "", nullptr, "", 0);
}

// Reached when the delayed event comes due without a timeout report or a first packet having
// removed it. The event's argument is the direction to apply, where OnFirstRtpRxReceived uses a
// fixed recvonly.
void CallSession::HandlePlayHoldToneByNetwork(const EventMessage& event) {
  const int target = event.GetArg();
  IMS_LOG(2, "%s: :(%d) targetDir : %d", METHOD_NAME, mSessionId, target);
  mAudioSession.SetRtpTimeout(0);
  mAudioSession.SetCallOptions();
  mAudioSession.Modify(target);
  mPlayHoldTone = false;
  NotifyStatusChanged(10, 0, "", nullptr, "", 0);
}

void CallSession::HandleRtcpFrametimeNoti(const EventMessage& event) {
  // The record may come as an owned or a plain payload, and the owned one wins. With no payload,
  // or one of another type, the cast gives null and the report is dropped.
  Object* payload = event.GetOwnedPayload() ? event.GetOwnedPayload() : event.GetPayload();
  auto* record = dynamic_cast<RtcpFrametimeData*>(payload);
  IMS_LOG(2, "%s: :(%d) media : %d", METHOD_NAME, mSessionId, event.GetArg());
  if (!record) return;
  IMS_LOG(2, "%s: :rtp : %u , ntp : %llu", METHOD_NAME, record->mRtpTimestamp,
          static_cast<unsigned long long>(record->mNtpMs));
  // Every frame-time report is the audio stream's, whatever the media argument
  // says.
  mSyncHandler.setRtcpTsAudio(record->mRtpTimestamp, record->mNtpMs);
}

// Repeats itself: each run posts the event that OnLipSyncTimerEvent turns into the next run. The
// chain stops once the call is not CONNECTED or no longer a video call, and then needs a new call
// of this method to start again.
int CallSession::SyncAudioVideo() {
  if (mState != CONNECTED || !IsVideoCallType(mCallType)) return 0;
  mSyncHandler.makeSync();
  SendDelayedEventMessage(CreateEventMessage(this, EVENT_LIP_SYNC_TIMER, nullptr, 1),
                          kLipSyncDelayMs);
  return 0;
}

// Rows are written with operator[], so a handler already entered for the same event is replaced.
void CallSession::AddEarlyMediaEventRows(std::map<int, EventHandler>& table) {
  table[EVENT_START_VIDEO_EARLYMEDIA] = &CallSession::OnStartVideoEarlymediaEvent;
  table[EVENT_PLAY_HOLD_TONE_BY_NETWORK] = &CallSession::OnPlayHoldToneByNetworkEvent;
  table[EVENT_RTCP_FRAMETIME] = &CallSession::OnRtcpFrametimeEvent;
  table[EVENT_LIP_SYNC_TIMER] = &CallSession::OnLipSyncTimerEvent;
  table[EVENT_SEND_DTMF] = &CallSession::OnSendDtmfEvent;
  table[EVENT_SEND_TEXT] = &CallSession::OnSendTextEvent;
  table[EVENT_UPDATE_LORET_PCM] = &CallSession::OnUpdateLoretPcmEvent;
}

// This wrapper and the two after it fit the handlers to the table's signature and return true
// whatever the handler did.
bool CallSession::OnPlayHoldToneByNetworkEvent(EventMessage& message) {
  HandlePlayHoldToneByNetwork(message);
  return true;
}

bool CallSession::OnRtcpFrametimeEvent(EventMessage& message) {
  HandleRtcpFrametimeNoti(message);
  return true;
}

bool CallSession::OnLipSyncTimerEvent(EventMessage&) {
  SyncAudioVideo();
  return true;
}
