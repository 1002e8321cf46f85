#include "platform/engines/QuelmarTextEngineClient.h"

#include <memory>

using platform::engines::BufferText;
using platform::engines::BytesOf;
using platform::engines::ReadAt;
using platform::engines::TextOf;

QuelmarTextEngineClient* GetQuelmarTextEngineClient() {
  static QuelmarTextEngineClient& client = *new QuelmarTextEngineClient();
  return &client;
}

int QuelmarTextEngineClient::NURT_Init() {
  return static_cast<int>(Record({"NURT_Init", {}, {}, {}}, 0));
}

int QuelmarTextEngineClient::NURT_SetEventHandler(NURT_EventCallback callback) {
  int r = static_cast<int>(Record({"NURT_SetEventHandler", {callback != nullptr}, {}, {}}, 0));
  if (r >= 0) {
    std::lock_guard<std::mutex> g(mStateLock);
    mHandler = callback;
  }
  return r;
}

int QuelmarTextEngineClient::NURT_SetSendCodec(int channel, _stNURT_CodecInfo* codec) {
  return static_cast<int>(Record({"NURT_SetSendCodec", {channel}, {}, BytesOf(codec)}, 0));
}

int QuelmarTextEngineClient::NURT_CreateChannel() { return RecordNewChannel("NURT_CreateChannel"); }

int QuelmarTextEngineClient::NURT_SetSendIPnPort(int channel, const char* remoteIp,
                                                 unsigned short remotePort) {
  return static_cast<int>(
      Record({"NURT_SetSendIPnPort", {channel, remotePort}, {TextOf(remoteIp)}, {}}, 0));
}

int QuelmarTextEngineClient::NURT_SetRecvIPnPort(int channel, const char* localIp,
                                                 unsigned short localPort) {
  return static_cast<int>(
      Record({"NURT_SetRecvIPnPort", {channel, localPort}, {TextOf(localIp)}, {}}, 0));
}

int QuelmarTextEngineClient::NURT_ReconfigIPPort(int channel) {
  return static_cast<int>(Record({"NURT_ReconfigIPPort", {channel}, {}, {}}, 0));
}

int QuelmarTextEngineClient::NURT_DeleteChannel(int channel) {
  return static_cast<int>(Record({"NURT_DeleteChannel", {channel}, {}, {}}, 0));
}

int QuelmarTextEngineClient::NURT_StartFDSR(int channel, int direction, int flag) {
  return static_cast<int>(Record({"NURT_StartFDSR", {channel, direction, flag}, {}, {}}, 0));
}

int QuelmarTextEngineClient::NURT_StopFDSR(int channel) {
  return static_cast<int>(Record({"NURT_StopFDSR", {channel}, {}, {}}, 0));
}

int QuelmarTextEngineClient::NURT_SetVEStatus(int channel, int status) {
  return static_cast<int>(Record({"NURT_SetVEStatus", {channel, status}, {}, {}}, 0));
}

int QuelmarTextEngineClient::NURT_SetNetId(int channel, int netId) {
  return static_cast<int>(Record({"NURT_SetNetId", {channel, netId}, {}, {}}, 0));
}

int QuelmarTextEngineClient::NURT_SendText(int channel, char* text, unsigned int length) {
  return static_cast<int>(
      Record({"NURT_SendText", {channel, length}, {BufferText(text, length)}, {}}, 0));
}

int QuelmarTextEngineClient::NURT_SetRtcpOnCall(int channel, int rr, int rs) {
  return static_cast<int>(Record({"NURT_SetRtcpOnCall", {channel, rr, rs}, {}, {}}, 0));
}

int QuelmarTextEngineClient::NURT_SetRtcpTimeout(int channel, short seconds) {
  return static_cast<int>(Record({"NURT_SetRtcpTimeout", {channel, seconds}, {}, {}}, 0));
}

int QuelmarTextEngineClient::NURT_SetCallOptions(int channel, bool flag) {
  return static_cast<int>(Record({"NURT_SetCallOptions", {channel, flag}, {}, {}}, 0));
}

int QuelmarTextEngineClient::NURT_GetLastError() { return LastError(); }

QuelmarTextEngineClient::NURT_EventCallback QuelmarTextEngineClient::Callback() {
  std::lock_guard<std::mutex> g(mStateLock);
  return mHandler;
}

bool QuelmarTextEngineClient::RaiseEvent(int channel, int event, std::vector<uint8_t> report) {
  return RaiseReport(Callback(), channel, event, std::move(report));
}

bool QuelmarTextEngineClient::RaiseText(int channel, const std::string& text) {
  NURT_EventCallback callback = Callback();
  if (!callback) return false;
  // Exactly the text's bytes, so that a reader past the length runs off the buffer.
  auto kept = std::make_shared<std::vector<char>>(text.begin(), text.end());
  Raise([callback, channel, kept] {
    NURT_TextReport report{kept->empty() ? nullptr : kept->data(),
                           static_cast<uint32_t>(kept->size())};
    callback(channel, 1, &report);
  });
  return true;
}

void QuelmarTextEngineClient::Reset() {
  WaitIdle();
  ResetScripts();
  ResetChannels();
}

QuelmarTextEngineClient::CodecFields QuelmarTextEngineClient::DecodeCodec(
    const std::vector<uint8_t>& b) {
  CodecFields f{};
  f.type = ReadAt<int32_t>(b, 16);
  f.redPt = ReadAt<int32_t>(b, 20);
  f.rxType = ReadAt<int32_t>(b, 24);
  f.rxRedPt = ReadAt<int32_t>(b, 28);
  f.redLevel = ReadAt<int32_t>(b, 32);
  bool zero = b.size() == 36;
  for (size_t i = 0; zero && i < 16; ++i) zero = b[i] == 0;
  f.reservedZero = zero;
  return f;
}
