// The host's in-call media requests: a DTMF digit, real-time text and the
// call-quality PCM capture, each passed to the call's media session and
// answered once.
#include <vector>

#include "call/CallSession.h"
#include "platform/android/utf8.h"
#include "runtime/EventMessage.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/ZelIms.h"
#include "runtime/records/CallRecords.h"

namespace {

// A result that sends nothing: no engine channel to send on.
constexpr int kNoChannel = -2;

template <typename Record>
Record* RecordOf(const EventMessage& event) {
  auto* request = dynamic_cast<Request*>(event.GetPayload());
  return request ? dynamic_cast<Record*>(request->GetData()) : nullptr;
}

}  // namespace

void CallSession::AnswerMediaRequest(const EventMessage& event, int result) {
  auto* request = dynamic_cast<Request*>(event.GetPayload());
  if (!request || !mRoot) return;
  if (result == 0)
    mRoot->OnResponse(request, 0, GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE);
  else
    mRoot->OnResponse(request, static_cast<unsigned int>(mHandle), GeneralRespData::FAILURE,
                      GeneralRespData::REASON_NOT_AVAILABLE);
}

void CallSession::DoSendDtmf(const EventMessage& event) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  auto* data = RecordOf<CallSendDtmf>(event);
  int result = -1;
  if (data) {
    // A session without a channel would answer success with nothing sent.
    result = mAudioSession.GetChannelId() < 0 ? kNoChannel : mAudioSession.SendDtmf(data->mCode);
    IMS_LOG(2, "%s: :(%d) result %d, data->mCode %d", METHOD_NAME, mSessionId, result, data->mCode);
  }
  if (result != 0)
    IMS_LOG(2, "%s: :(%d) send dtmf failed errorcode %d", METHOD_NAME, mSessionId, result);
  AnswerMediaRequest(event, result);
}

void CallSession::DoSendText(const EventMessage& event) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  auto* data = RecordOf<CallSendText>(event);
  int result = -1;
  if (data) {
    const ssize_t length = utf8_length(data->mText.c_str());
    IMS_LOG(2, "%s: :(%d)  utf8len = %d", METHOD_NAME, mSessionId, static_cast<int>(length));
    if (length < 0) {
      // Not UTF-8: the count is no length to hand the engine.
      IMS_LOG(1, "%s: :(%d) text is not UTF-8", METHOD_NAME, mSessionId);
    } else if (mTextSession.GetChannelId() < 0) {
      result = kNoChannel;
    } else {
      std::vector<char> text(data->mText.c_str(), data->mText.c_str() + data->mText.size() + 1);
      result = mTextSession.SendText(text.data(), static_cast<unsigned int>(length));
    }
    IMS_LOG(2, "%s: :(%d) result %d, data->mCode %s len : %d", METHOD_NAME, mSessionId, result,
            data->mText.c_str(), static_cast<int>(length));
  }
  if (result != 0)
    IMS_LOG(2, "%s: :(%d) send text failed errorcode %d", METHOD_NAME, mSessionId, result);
  AnswerMediaRequest(event, result);
}

void CallSession::DoUpdateLoretPcm(const EventMessage& event) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  auto* data = RecordOf<CallUpdateLoretPcm>(event);
  int result = -1;
  if (data) {
    // The path goes to the engine as the host gave it: the host names its own
    // capture file.
    result = mAudioSession.GetChannelId() < 0
                 ? kNoChannel
                 : mAudioSession.UpdateLoretPcm(data->mMode, data->mEnable, data->mPath);
    IMS_LOG(2, "%s: :(%d) result %d, data->mMode %d data->mMode %d data->mPath %s", METHOD_NAME,
            mSessionId, result, data->mMode, data->mEnable, data->mPath.c_str());
  }
  if (result != 0)
    IMS_LOG(2, "%s: :(%d) Update Loret Pcm failed errorcode %d", METHOD_NAME, mSessionId, result);
  AnswerMediaRequest(event, result);
}

bool CallSession::OnSendDtmfEvent(EventMessage& message) {
  DoSendDtmf(message);
  return true;
}

bool CallSession::OnSendTextEvent(EventMessage& message) {
  DoSendText(message);
  return true;
}

bool CallSession::OnUpdateLoretPcmEvent(EventMessage& message) {
  DoUpdateLoretPcm(message);
  return true;
}
