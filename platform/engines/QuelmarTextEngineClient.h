#pragma once
// Stand-in for the real-time-text engine's client library: journals its latest calls, answers
// with scripted results and raises the engine's events on a thread of its own.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/engines/FakeEngine.h"

class QuelmarTextEngineClient : public platform::engines::FakeEngine {
 public:
  typedef void (*NURT_EventCallback)(int, int, void*);

  struct _stNURT_CodecInfo {
    uint8_t reserved[16];
    int32_t type;
    int32_t red_pt;
    int32_t rx_type;
    int32_t rx_red_pt;
    int32_t red_level;
  };

  // The report of received text (event 1): the text and its length in bytes.
  struct NURT_TextReport {
    char* text;
    uint32_t length;
  };

  int NURT_Init();
  int NURT_SetEventHandler(NURT_EventCallback callback);
  int NURT_SetSendCodec(int channel, _stNURT_CodecInfo* codec);
  int NURT_CreateChannel();
  int NURT_SetSendIPnPort(int channel, const char* remoteIp, unsigned short remotePort);
  int NURT_SetRecvIPnPort(int channel, const char* localIp, unsigned short localPort);
  int NURT_ReconfigIPPort(int channel);
  int NURT_DeleteChannel(int channel);
  int NURT_StartFDSR(int channel, int direction, int flag);
  int NURT_StopFDSR(int channel);
  int NURT_SetVEStatus(int channel, int status);
  int NURT_SetNetId(int channel, int netId);
  int NURT_SendText(int channel, char* text, unsigned int length);
  int NURT_SetRtcpOnCall(int channel, int rr, int rs);
  int NURT_SetRtcpTimeout(int channel, short seconds);
  int NURT_SetCallOptions(int channel, bool flag);
  int NURT_GetLastError();

  // Test handle: the event callback runs on the engine's thread; false when none is installed.
  bool RaiseEvent(int channel, int event, std::vector<uint8_t> report);
  // Event 1 with a report pointing at a copy of `text` (no terminating zero after it).
  bool RaiseText(int channel, const std::string& text);
  void Reset();

  struct CodecFields {
    int type, redPt, rxType, rxRedPt, redLevel;
    bool reservedZero;  // bytes 0..15
  };
  static CodecFields DecodeCodec(const std::vector<uint8_t>& bytes);

 private:
  friend QuelmarTextEngineClient* GetQuelmarTextEngineClient();
  QuelmarTextEngineClient() = default;
  NURT_EventCallback Callback();

  std::mutex mStateLock;
  NURT_EventCallback mHandler = nullptr;
};

static_assert(sizeof(QuelmarTextEngineClient::_stNURT_CodecInfo) == 36, "codec record");
static_assert(offsetof(QuelmarTextEngineClient::_stNURT_CodecInfo, type) == 16, "codec record");
static_assert(offsetof(QuelmarTextEngineClient::_stNURT_CodecInfo, red_level) == 32,
              "codec record");

QuelmarTextEngineClient* GetQuelmarTextEngineClient();
