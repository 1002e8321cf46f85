/*
 * Stands in for a media engine: a call made through the interface becomes an EngineCall holding a
 * name, integers, texts and bytes, and the inherited Record stores it and supplies the result. The
 * overrides differ in how they pack their arguments, since tests read them back by position from
 * those lists. Int gives the plain operations a default result of 0, while CreateChannel offers a
 * running channel number instead. Reset has to run between tests that share one object, or calls,
 * scripts and channel numbers carry over.
 */
#pragma once
// A voice or text engine adapter that journals every call the media sessions make, with
// results a test scripts per operation (FakeEngine's handle).
#include <string>
#include <vector>

#include "media/AudioInterface.h"
#include "platform/engines/FakeEngine.h"

namespace mediatest {

using platform::engines::EngineCall;

class FakeAudioInterface : public AudioInterface, public platform::engines::FakeEngine {
 public:
  FakeAudioInterface() = default;

  // What GetLastPlayedVoiceTime reports.
  unsigned int playedRtp = 0;
  unsigned long long playedNtp = 0;
  // Channels handed out by CreateChannel, from this one on.
  int nextChannel = 3;

  // Reset does not assign this inherited flag, so a test that needs the other value sets it again.
  void SetRoutingRequired(bool required) { mIsRoutingRequired = required; }
  // Forgets calls and scripts; channels count from 3 again.
  void Reset() {
    ResetScripts();
    nextChannel = 3;
    playedRtp = 0;
    playedNtp = 0;
  }

  int Initialize(ImsUserProfile::MNO mno, int engineArg) override {
    // The operator enum is stored as its number, so a test compares it with a plain integer.
    return Int({"Initialize", {static_cast<int>(mno), engineArg}, {}, {}});
  }
  int SetCodecInfo(int channel, const std::string& codec, int type, int rx_type, int freq,
                   int bitrate, int ptime, int max_rx_ptime, bool packetizationMode, int modeset,
                   int nchannel, int dtx, int red_level, int red_pt, char bDtx, char bDtxRecv,
                   char bHfOnly, char bEvsModSwitch, char bChSend, char bChRecv, short iChAwareRecv,
                   short iCmr, std::string eBrSendMin, std::string eBrSendMax,
                   std::string eBrRecvMin, std::string eBrRecvMax, std::string eSendBwRange,
                   std::string eRecvBwRange, std::string eEVSDefaultBr,
                   std::string eEVSDefaultBw) override {
    // The codec name leaves its place in the parameter order and becomes text 0, with the EVS
    // strings as texts 1 to 8. The integers close up behind the channel: type is 1, freq 3,
    // packetizationMode 7 and iCmr 20. Inserting a value in the middle shifts each later index
    // that tests use.
    return Int({"SetCodecInfo",
                {channel, type, rx_type, freq, bitrate, ptime, max_rx_ptime, packetizationMode,
                 modeset, nchannel, dtx, red_level, red_pt, bDtx, bDtxRecv, bHfOnly, bEvsModSwitch,
                 bChSend, bChRecv, iChAwareRecv, iCmr},
                {codec, eBrSendMin, eBrSendMax, eBrRecvMin, eBrRecvMax, eSendBwRange, eRecvBwRange,
                 eEVSDefaultBr, eEVSDefaultBw},
                {}});
  }
  int CreateChannel(const std::string& localIp, int localPort, const std::string& remoteIp,
                    int remotePort, int localRtcpPort, int remoteRtcpPort, const std::string& pdn,
                    bool callQuality, bool streamType) override {
    int channel = nextChannel;
    // The next number is only the default result; a scripted one replaces it.
    int r = static_cast<int>(Record({"CreateChannel",
                                     {localPort, remotePort, localRtcpPort, remoteRtcpPort,
                                      callQuality, streamType},
                                     {localIp, remoteIp, pdn},
                                     {}},
                                    channel));
    // The counter moves on only when the offered number was really handed out. With nextChannel at
    // 3 and a scripted -1, the caller gets -1 and the following create is offered 3 again.
    if (r == channel) ++nextChannel;
    return r;
  }
  int StartChannel(int channel, int direction, bool flag) override {
    return Int({"StartChannel", {channel, direction, flag}, {}, {}});
  }
  int StopChannel(int channel) override { return Int({"StopChannel", {channel}, {}, {}}); }
  int DeleteChannel(int channel) override { return Int({"DeleteChannel", {channel}, {}, {}}); }
  int UpdateChannel(int channel, int direction, const std::string& localIp, int localPort,
                    const std::string& remoteIp, int remotePort, int localRtcpPort,
                    int remoteRtcpPort) override {
    return Int({"UpdateChannel",
                {channel, direction, localPort, remotePort, localRtcpPort, remoteRtcpPort},
                {localIp, remoteIp},
                {}});
  }
  int ModifyChannel(int channel, int status) override {
    return Int({"ModifyChannel", {channel, status}, {}, {}});
  }
  int SendDtmf(int channel, int code) override { return Int({"SendDtmf", {channel, code}, {}, {}}); }
  int UpdateLoretPcm(int channel, int mode, int enable, const std::string& path) override {
    return Int({"UpdateLoretPcm", {channel, mode, enable}, {path}, {}});
  }
  // Returns 0 without a record, so a test cannot see this call in the journal.
  int SendNotiInfo(char*, int) override { return 0; }
  int SendACBInfo(int) override { return 0; }
  int SetDtmfCodecInfo(int channel, int sndPayload, int rcvPayload, int bitrate) override {
    return Int({"SetDtmfCodecInfo", {channel, sndPayload, rcvPayload, bitrate}, {}, {}});
  }
  int EnableSRTP(int channel, int keyDirection, int suite, char* key, int keyLength) override {
    std::vector<uint8_t> bytes;
    // A null key or a length of zero or less leaves the byte list empty, while the length is still
    // journaled as it was given.
    if (key && keyLength > 0) bytes.assign(key, key + keyLength);
    return Int({"EnableSRTP", {channel, keyDirection, suite, keyLength}, {}, bytes});
  }
  int SetRtcpOnCall(int channel, int rr, int rs) override {
    return Int({"SetRtcpOnCall", {channel, rr, rs}, {}, {}});
  }
  int SetRtpTimeout(int channel, long seconds) override {
    return Int({"SetRtpTimeout", {channel, seconds}, {}, {}});
  }
  int SetRtcpTimeout(int channel, long seconds) override {
    return Int({"SetRtcpTimeout", {channel, seconds}, {}, {}});
  }
  int SetRtcpXr(int channel, int flag, int blocks, int statFlags, int rttMode,
                unsigned short* maxSizes) override {
    // The caller must pass at least four sizes; they are read without a check and become integers
    // 5 to 8.
    return Int({"SetRtcpXr",
                {channel, flag, blocks, statFlags, rttMode, maxSizes[0], maxSizes[1], maxSizes[2],
                 maxSizes[3]},
                {},
                {}});
  }
  int SetCallOptions(int channel, bool flag) override {
    return Int({"SetCallOptions", {channel, flag}, {}, {}});
  }
  int EnableAVSync(int channel, bool enable) override {
    return Int({"EnableAVSync", {channel, enable}, {}, {}});
  }
  int GetLastPlayedVoiceTime(int channel, unsigned int* rtpTimestamp,
                             unsigned long long* ntpMs) override {
    *rtpTimestamp = playedRtp;
    *ntpMs = playedNtp;
    // Both outputs are filled before the result is looked up, so they are written even when a
    // script makes the call fail.
    return Int({"GetLastPlayedVoiceTime", {channel}, {}, {}});
  }
  int SetLoretMetrics(int) override { return 0; }
  int SetVoicePlayDelay(int channel, int delay) override {
    return Int({"SetVoicePlayDelay", {channel, delay}, {}, {}});
  }
  int SetNetId(int channel, int netId) override {
    return Int({"SetNetId", {channel, netId}, {}, {}});
  }
  int SetTOS(int channel, int tos) override { return Int({"SetTOS", {channel, tos}, {}, {}}); }
  int SendText(int channel, char* text, unsigned int length) override {
    // The text is copied by length, so it needs no terminator, and the journal does not depend on
    // the caller's buffer afterwards.
    return Int({"SendText", {channel, length}, {std::string(text, length)}, {}});
  }

 private:
  // Zero is the answer when no script has set another one for the operation.
  int Int(EngineCall call) { return static_cast<int>(Record(std::move(call), 0)); }
};

}  // namespace mediatest
