#include "call/CallManager.h"

#include "platform/android/AudioSystem.h"
#include "runtime/EventMessage.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/records/UAProfileData.h"
#include "runtime/UnservedRequest.h"
#include "runtime/ZelIms.h"
#include "runtime/records/CallRecords.h"

namespace {
constexpr float kDtmfToneVolume = 85.0f;
}  // namespace

CallManager::CallManager(ZelIms* root) : BaseManager(root) {}

CallManager::~CallManager() {
  delete mDtmfToneGenerator;
  if (mRingBackToneGenerator) mRingBackToneGenerator->stopTone();
  delete mRingBackToneGenerator;
}

int CallManager::Finalize() {
  DeinitToneGenerator(AUDIO_STREAM_DTMF);
  DoStopLocalRingBackTone(nullptr);
  return BaseManager::Finalize();
}

bool CallManager::HandleEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case EVENT_START_LOCAL_RING_BACK_TONE:
      DoStartLocalRingBackTone(dynamic_cast<Request*>(message.GetPayload()));
      return true;
    case EVENT_STOP_LOCAL_RING_BACK_TONE:
      DoStopLocalRingBackTone(dynamic_cast<Request*>(message.GetPayload()));
      return true;
    case EVENT_UPDATE_AUDIO_INTERFACE:
      DoUpdateAudioInterface(dynamic_cast<AudioInterfaceData*>(message.GetPayload()));
      return true;
    default:
      return IgnoreUnknownEvent(mRoot, GetName(), message);
  }
}

int CallManager::GetActiveCallCount(int /*handle*/) { return 0; }

bool CallManager::isEmergencyCallOngoing(int /*handle*/) { return false; }

bool CallManager::isNormalCallOngoing(int /*handle*/) { return false; }

void CallManager::DoUpdateAudioInterface(AudioInterfaceData* data) {
  if (!data) {
    IMS_LOG(1, "%s: no audio interface record", METHOD_NAME);
    return;
  }
  IMS_LOG(2, "%s: handle %d mode %s, no calls to move", METHOD_NAME, data->mHandle,
          data->mMode.c_str());
}

int CallManager::RegisterForCallEndEvent(Handler* handler, int event) {
  return mCallEndRegistrant.Register(handler, event);
}

void CallManager::UnRegisterForCallEndEvent(Handler* handler) {
  mCallEndRegistrant.Unregister(handler);
}

void CallManager::InitToneGenerator(audio_stream_type_t stream, int volume) {
  if (android::AudioSystem::checkAudioFlinger() != android::NO_ERROR) {
    IMS_LOG(1, "%s: AudioFlinger was not ready!!", METHOD_NAME);
    return;
  }
  IMS_LOG(2, "%s: Stream Type : %d, Volume : %d", METHOD_NAME, stream, volume);
  if (stream == AUDIO_STREAM_DTMF) {
    if (!mDtmfToneGenerator)
      mDtmfToneGenerator = new android::ToneGenerator(AUDIO_STREAM_DTMF, kDtmfToneVolume, false);
    return;
  }
  if (mRingBackToneGenerator) {
    mRingBackToneGenerator->stopTone();
    delete mRingBackToneGenerator;
  }
  mRingBackToneGenerator = new android::ToneGenerator(stream, static_cast<float>(volume), false);
}

void CallManager::DeinitToneGenerator(audio_stream_type_t stream) {
  if (stream == AUDIO_STREAM_DTMF) {
    delete mDtmfToneGenerator;
    mDtmfToneGenerator = nullptr;
    return;
  }
  if (mRingBackToneGenerator) {
    mRingBackToneGenerator->stopTone();
    delete mRingBackToneGenerator;
    mRingBackToneGenerator = nullptr;
  }
}

int CallManager::DoStartLocalRingBackTone(Request* request) {
  IMS_LOG(2, "%s()", METHOD_NAME);
  auto* data = request ? dynamic_cast<LocalRingBackToneData*>(request->GetData()) : nullptr;
  if (!data) {
    IMS_LOG(1, "%s: Ring Back Tone Data was empty!", METHOD_NAME);
    if (mRoot && request)
      mRoot->OnResponse(request, static_cast<unsigned int>(-1), GeneralRespData::FAILURE,
                        GeneralRespData::REASON_REQUEST_FAILED);
    return -1;
  }
  if (mRingBackToneData) {
    IMS_LOG(2, "%s: Already active local ring back tone, stop first", METHOD_NAME);
    DoStopLocalRingBackTone(nullptr);
  }
  mRingBackToneData = std::make_unique<LocalRingBackToneData>(data);
  IMS_LOG(2, "%s: Stream Type %d, Volume %d, ToneType %d", METHOD_NAME, data->mStreamType,
          data->mVolume, data->mToneType);
  InitToneGenerator(data->mStreamType, data->mVolume);
  unsigned int sessionId = static_cast<unsigned int>(data->mSessionId);
  if (mRingBackToneGenerator) {
    mRingBackToneGenerator->startTone(
        static_cast<android::ToneGenerator::tone_type>(data->mToneType), -1);
    if (mRoot)
      mRoot->OnResponse(request, sessionId, GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE);
    return 0;
  }
  IMS_LOG(1, "%s: Tone Generator Initialize fail!", METHOD_NAME);
  if (mRoot)
    mRoot->OnResponse(request, sessionId, GeneralRespData::FAILURE,
                      GeneralRespData::REASON_REQUEST_FAILED);
  return -1;
}

int CallManager::DoStopLocalRingBackTone(Request* request) {
  IMS_LOG(2, "%s()", METHOD_NAME);
  if (mRingBackToneData) {
    audio_stream_type_t stream = mRingBackToneData->mStreamType;
    IMS_LOG(2, "%s: Stop Local Ring Back Tone Stream(%d)", METHOD_NAME, stream);
    // A tone asked for on the DTMF stream never got a ring-back player of its own; releasing
    // "its" player would take the running call's DTMF player away.
    if (stream != AUDIO_STREAM_DTMF) DeinitToneGenerator(stream);
    mRingBackToneData.reset();
  }
  if (!request || !mRoot) return 0;
  auto* data = dynamic_cast<LocalRingBackToneData*>(request->GetData());
  if (data)
    mRoot->OnResponse(request, static_cast<unsigned int>(data->mSessionId),
                      GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE);
  else  // still answered, so that the request's slot comes back
    mRoot->OnResponse(request, static_cast<unsigned int>(-1), GeneralRespData::FAILURE,
                      GeneralRespData::REASON_REQUEST_FAILED);
  return 0;
}

int CallManager::SetMuteLocalRingBackTone() {
  if (!mRingBackToneGenerator) return 0;
  mRingBackToneGenerator->setVolume(0.0f);
  return 1;
}
