#pragma once
// Voice and video calls.
#include <memory>

#include "platform/android/ToneGenerator.h"
#include "platform/android/audio_types.h"
#include "runtime/Registrant.h"
#include "ua/BaseManager.h"

class AudioInterfaceData;
class EventMessage;
class LocalRingBackToneData;
class Request;
class ZelIms;

class CallManager : public BaseManager {
 public:
  static constexpr int EVENT_MAKE_CALL = 101;
  static constexpr int EVENT_CALL_HOLD = 102;
  static constexpr int EVENT_CALL_RESUME = 103;
  static constexpr int EVENT_MAKE_CONF_CALL = 106;
  static constexpr int EVENT_ACCEPT_CALL = 109;
  static constexpr int EVENT_END_CALL = 110;
  static constexpr int EVENT_TRANSFER_CALL = 111;
  static constexpr int EVENT_ACCEPT_TRANSFER_CALL = 112;
  static constexpr int EVENT_REJECT_CALL = 114;
  static constexpr int EVENT_SEND_DTMF = 115;
  static constexpr int EVENT_UPDATE_CONF_CALL = 116;
  // Payload AudioInterfaceData: the voice engine mode for the calls of a handle.
  static constexpr int EVENT_UPDATE_AUDIO_INTERFACE = 117;
  static constexpr int EVENT_MODIFY_CALL_TYPE = 118;
  static constexpr int EVENT_UPDATE_CALL = 120;
  static constexpr int EVENT_REPLY_MODIFY_CALL_TYPE = 121;
  static constexpr int EVENT_PROGRESS_INCOMING_CALL = 122;
  static constexpr int EVENT_VIDEO_HOLD = 123;
  static constexpr int EVENT_VIDEO_RESUME = 124;
  static constexpr int EVENT_REJECT_MODIFY_CALL_TYPE = 125;
  static constexpr int EVENT_EXTEND_TO_CONFERENCE = 126;
  static constexpr int EVENT_START_CAMERA = 128;
  static constexpr int EVENT_PULLING_CALL = 129;
  static constexpr int EVENT_STOP_CAMERA = 130;
  static constexpr int EVENT_CANCEL_TRANSFER_CALL = 131;
  static constexpr int EVENT_SEND_INFO = 132;
  static constexpr int EVENT_START_LOCAL_RING_BACK_TONE = 133;
  static constexpr int EVENT_STOP_LOCAL_RING_BACK_TONE = 134;
  static constexpr int EVENT_MODIFY_VIDEO_QUALITY = 135;
  static constexpr int EVENT_SEND_TEXT = 136;
  static constexpr int EVENT_START_VIDEO_EARLYMEDIA = 137;
  static constexpr int EVENT_UPDATE_LORET_PCM = 138;
  static constexpr int EVENT_UPDATE_SIM_INFO = 139;
  static constexpr int EVENT_PUBLISH_DIALOG = 400;

  explicit CallManager(ZelIms* root);
  ~CallManager() override;

  // Releases the local tone players.
  int Finalize() override;
  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "CALL-MGR"; }

  // Local tones. The DTMF player lives on the DTMF stream (8) from a call's audio start to its
  // stop; the ring-back player plays the tone the host asks for while a call alerts.
  void InitToneGenerator(audio_stream_type_t stream, int volume);
  void DeinitToneGenerator(audio_stream_type_t stream);
  int DoStartLocalRingBackTone(Request* request);
  // A null request stops the tone without answering.
  int DoStopLocalRingBackTone(Request* request);
  // 1 when a ring-back player exists and was muted, else 0.
  int SetMuteLocalRingBackTone();

  // The handler hears `event` when a call ends; 0, or -1 for a null handler.
  int RegisterForCallEndEvent(Handler* handler, int event);
  void UnRegisterForCallEndEvent(Handler* handler);

  // Call sessions of the handle that are not idle; -1 counts every handle. No call sessions
  // exist yet, so none is active.
  int GetActiveCallCount(int handle);
  // A call session of the handle that is not idle is an emergency call; the conference session
  // or any call session of the handle is not idle. None exists yet: false.
  bool isEmergencyCallOngoing(int handle);
  bool isNormalCallOngoing(int handle);
  // Moves the calls of the record's handle to its engine mode.
  void DoUpdateAudioInterface(AudioInterfaceData* data);

 private:
  android::ToneGenerator* mDtmfToneGenerator = nullptr;
  android::ToneGenerator* mRingBackToneGenerator = nullptr;
  std::unique_ptr<LocalRingBackToneData> mRingBackToneData;
  Registrant mCallEndRegistrant;
};
