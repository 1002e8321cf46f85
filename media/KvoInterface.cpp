/*
 * Adapts the media layer's audio calls to one engine object: each channel operation becomes one or
 * more KVO calls, and a negative engine result becomes either -1 or the engine's last error code.
 * Initialize comes first, since it installs the sound-device callbacks and the event handler.
 * CreateChannel then returns the engine's channel number, which the later calls pass back. Reports
 * travel the other way: the engine calls the static HandleMediaEvent, which finds the singleton
 * and turns the event into a notification.
 */
#include "media/KvoInterface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "media/AudioEventData.h"
#include "media/KvoAudioDevice.h"
#include "media/KvoChannel.h"
#include "media/MediaLog.h"
#include "platform/android/AudioSystem.h"

namespace {

typedef QuelmarAudioEngineLib Engine;

// The key is an integer so that a rate is matched exactly and not by comparing floats: 13.2 kbit/s
// is 1320.
struct EvsRate {
  int key;  // kbit/s in hundredths
  int bps;
};

// The first two rows are the EVS primary rates, the rest the AMR-WB interoperable ones.
// GetEVSBitrate scans linearly, so the order is free, but each key must stay unique and no bps may
// be 0, which means "not found" there.
const EvsRate kEvsRates[] = {
    {590, 5900},   {720, 7200},   {800, 8000},   {960, 9600},   {1320, 13200}, {1640, 16400},
    {2440, 24400}, {3200, 32000}, {4800, 48000}, {6400, 64000}, {9600, 96000}, {12800, 128000},
    {660, 6600},   {885, 8850},   {1265, 12650}, {1425, 14250}, {1585, 15850}, {1825, 18250},
    {1985, 19850}, {2305, 23050}, {2385, 23850},
};

// Operators whose calls mark their packets with the engine's default TOS.
const int kTosDefaultOperators[] = {100, 68, 50, 3, 116, 48, 2, 36};

using kvo::ReadReport;

// Handle 0 addresses the audio system as a whole, not one stream. An absent audio service is only
// logged, so codec setup goes on without this hint.
void SetVowifiCodec(const char* codec) {
  android::sp<android::IAudioFlinger> flinger = android::AudioSystem::get_audio_flinger();
  if (flinger == nullptr) {
    IMS_LOG(1, "%s: audio service not available", "SetVowifiCodec");
    return;
  }
  flinger->setParameters(0, android::String8((std::string("vowifi_codec_type=") + codec).c_str()));
}

}  // namespace

// mIsRoutingRequired is inherited, so it is assigned in the body; a member initializer list can't
// name a base class's member.
KvoInterface::KvoInterface() : mEngine(GetQuelmarAudioEngineLib()) { mIsRoutingRequired = true; }

KvoInterface::~KvoInterface() = default;

// The handlers and the TOS default are set only while mIsInitialized is false, so the TOS choice
// follows the operator of that call. The operating mode is chosen anew on every call. The engine's
// results are not looked at, and the answer is 0 in every case.
int KvoInterface::Initialize(ImsUserProfile::MNO mno, int) {
  int op = static_cast<int>(mno);
  if (!mIsInitialized) {
    mIsInitialized = true;
    mEngine->KVO_Init();
    mEngine->KVO_SetWaveInFormatHandler(KVO_SET_WAVEINFORMAT);
    mEngine->KVO_SetWaveOutFormatHandler(KVO_SET_WAVEOUTFORMAT);
    mEngine->KVO_SetWaveInOpenHandler(KVO_WAVEINOPEN);
    mEngine->KVO_SetWaveOutOpenHandler(KVO_WAVEOUTOPEN);
    mEngine->KVO_SetWaveInHandleClearHandler(KVO_WAVEINHANDLE_CLEAR);
    mEngine->KVO_SetWaveInStartHandler(KVO_WAVEINSTART);
    mEngine->KVO_SetWaveInCloseHandler(KVO_WAVEINCLOSE);
    mEngine->KVO_SetWaveOutCloseHandler(KVO_WAVEOUTCLOSE);
    mEngine->KVO_SetWaveHandleCheckHandler(KVO_WAVEHANDLE_CHECK);
    mEngine->KVO_SetWaveInHandleCheckHandler(KVO_WAVEINHANDLE_CHECK);
    mEngine->KVO_SetWaveOutHandleCheckHandler(KVO_WAVEOUTHANDLE_CHECK);
    mEngine->KVO_SetWaveReadHandler(KVO_WAVEREAD);
    mEngine->KVO_SetWaveWriteHandler(KVO_WAVEWRITE);
    mEngine->KVO_SetRemainChunkHandler(KVO_SOUNDDEVICE_GET_REMAINCHUNK);
    if (std::find(std::begin(kTosDefaultOperators), std::end(kTosDefaultOperators), op) !=
        std::end(kTosDefaultOperators)) {
      IMS_LOG(2, "%s: Need to KVO_SetTOSasDefault", METHOD_NAME);
      mEngine->KVO_SetTOSasDefault(1);
    }
    mEngine->KVO_SetEventHandler(HandleMediaEvent);
  }
  // -1 stands for "no special mode": an operator missing from the switch leaves the engine's mode
  // untouched. Operator 8, for example, selects mode 10.
  int mode = -1;
  switch (op) {
    case 1:
      mode = 6;
      break;
    case 2:
      mode = 7;
      break;
    case 8:
      mode = 10;
      break;
    case 15:
      mode = 9;
      break;
    case 58:
      mode = 11;
      break;
    default:
      break;
  }
  if (mode >= 0) mEngine->KVO_SetOperatingMode(mode);
  return 0;
}

// The match is exact and case-sensitive; any other name, "AMR-WB" and "EVS" included, goes through
// unchanged.
std::string KvoInterface::ConvertCodecName(const std::string& codec) {
  if (codec == "AMR") return "AMR-NB";
  if (codec == "t140") return "TTY";
  return codec;
}

// With send 13.2 and recv 24.4 the larger, 24.4, is looked up as key 2440 and gives 24400. A rate
// that is not in the table is not rounded to a neighbour; it gives 0.
int KvoInterface::GetEVSBitrate(float send, float recv) {
  float rate = std::max(send, recv);
  IMS_LOG(2, "%s(): send=%f, recv=%f, rate = %f", FN_NAME, static_cast<double>(send),
          static_cast<double>(recv), static_cast<double>(rate));
  int key = EvsRateKey(rate);
  int bps = 0;
  for (const auto& r : kEvsRates) {
    if (r.key == key) {
      bps = r.bps;
      break;
    }
  }
  if (bps == 0) IMS_LOG(2, "Unknown EVS Rate : = %f", static_cast<double>(rate));
  IMS_LOG(2, "%s(): KVO evsBitRate = %d", FN_NAME, bps);
  return bps;
}

// Only the upper end of a range counts, and the tests run from the widest band down, so the first
// hit is the widest of both sides: send "nb-swb" with recv "wb" gives 2. Names are compared whole,
// so any other spelling counts as none.
int KvoInterface::GetEVSBw(const std::string& send, const std::string& recv) {
  IMS_LOG(2, "%s(): send = %s, recv=%s", FN_NAME, send.c_str(), recv.c_str());
  auto either = [&](const char* a, const char* b) {
    return send == a || send == b || recv == a || recv == b;
  };
  int band = -1;
  if (either("nb-fb", "fb"))
    band = 3;
  else if (either("nb-swb", "swb"))
    band = 2;
  else if (either("nb-wb", "wb"))
    band = 1;
  else if (send == "nb" || recv == "nb")
    band = 0;
  IMS_LOG(2, "%s(): KVO evsBw = %d", FN_NAME, band);
  return band;
}

// Fills one zeroed record, first with the fields common to all codecs, then with the AMR or EVS
// specifics, and hands it to the engine. Unnamed parameters are ignored. The answer is the
// engine's own result, or -1 when the codec name is too long or the packetization mode is refused.
int KvoInterface::SetCodecInfo(int channel, const std::string& codec, int type, int rx_type,
                               int freq, int bitrate, int ptime, int max_rx_ptime,
                               bool packetizationMode, int modeset, int nchannel, int dtx,
                               int red_level, int red_pt, char bDtx, char, char bHfOnly,
                               char bEvsModSwitch, char, char, short iChAwareRecv, short iCmr,
                               std::string, std::string eBrSendMax, std::string,
                               std::string eBrRecvMax, std::string eSendBwRange,
                               std::string eRecvBwRange, std::string, std::string) {
  Engine::_stKVO_CodecInfo info;
  if (!kvo::StartCodecInfo(info, FN_NAME, codec, ConvertCodecName(codec))) return -1;
  info.type = type;
  info.rx_type = rx_type;
  info.freq = freq;
  info.bitrate = bitrate;
  info.ptime = ptime;
  info.dtxEnable = dtx;
  info.max_rx_ptime = max_rx_ptime;
  info.nchannel = static_cast<uint8_t>(nchannel);
  info.modeset = modeset;
  info.redPt = static_cast<uint8_t>(red_pt);
  info.redLevel = static_cast<uint8_t>(red_level);
  info.field126 = 30;
  if (codec == "AMR" || codec == "AMR-WB") {
    int mode = packetizationMode ? 1 : 0;
    // The packetization mode is not part of the record; it is set by its own call under the
    // engine's codec name ("AMR-NB" for "AMR"). If that fails, the codec is not set at all.
    if (mEngine->KVO_SetPacketizationMode(channel, info.name, mode) < 0) {
      IMS_LOG(1, "%s(): KVO_SetPacketizationMode(%d) err:%d", FN_NAME, mode,
              mEngine->KVO_GetLastError());
      return -1;
    }
    SetVowifiCodec("AMR");
  } else if (codec == "EVS") {
    // For EVS this replaces the dtx argument stored above; bitrate and, for a known band, freq are
    // replaced further down too.
    info.dtxEnable = bDtx;
    info.evsModeSwitch = bEvsModSwitch;
    info.hfOnly = bHfOnly;
    info.evsFlag1 = 1;
    info.evsFlag2 = 1;
    // Three outcomes: 2, 3, 5 or 7 turns the flag on with that value as offset; 0 turns it on with
    // offset -1; anything else, such as -1 or 4, turns it off.
    switch (iChAwareRecv) {
      case 2:
      case 3:
      case 5:
      case 7:
        info.chAwareRecv = iChAwareRecv;
        info.chAwareOffset = iChAwareRecv;
        info.chAwareFlag = 1;
        break;
      case 0:
        info.chAwareRecv = 0;
        info.chAwareOffset = -1;
        info.chAwareFlag = 1;
        break;
      default:
        info.chAwareRecv = 0;
        info.chAwareOffset = -1;
        info.chAwareFlag = 0;
        break;
    }
    info.cmr = iCmr;
    // strtof gives 0 for empty or non-numeric text, so a missing maximum loses to the other side:
    // "13.2" and "" yield 13200.
    info.bitrate = GetEVSBitrate(std::strtof(eBrSendMax.c_str(), nullptr),
                                 std::strtof(eBrRecvMax.c_str(), nullptr));
    info.maxBand = GetEVSBw(eSendBwRange, eRecvBwRange);
    info.reserved1 = 0;
    info.evsField100 = 8;
    info.evsField108 = 1;
    // The sampling rate follows the widest band, so band 2 means 32000 whatever freq was passed.
    // With band -1 the caller's freq stays.
    switch (info.maxBand) {
      case 0:
        info.freq = 8000;
        break;
      case 1:
        info.freq = 16000;
        break;
      case 2:
        info.freq = 32000;
        break;
      case 3:
        info.freq = 48000;
        break;
      default:
        break;
    }
    // Unlike maxBand, this looks at the send side only and keeps single bands (0 to 3) apart from
    // ranges (4 to 6). A name not listed leaves the 0 from the zeroed record, the same value as
    // "nb".
    if (eSendBwRange == "nb")
      info.sendBwRange = 0;
    else if (eSendBwRange == "wb")
      info.sendBwRange = 1;
    else if (eSendBwRange == "swb")
      info.sendBwRange = 2;
    else if (eSendBwRange == "fb")
      info.sendBwRange = 3;
    else if (eSendBwRange == "nb-wb")
      info.sendBwRange = 4;
    else if (eSendBwRange == "nb-swb")
      info.sendBwRange = 5;
    else if (eSendBwRange == "nb-fb")
      info.sendBwRange = 6;
    IMS_LOG(2, "%s(): vowifi_codec_type=EVS", FN_NAME);
    SetVowifiCodec("EVS");
  }
  IMS_LOG(2,
          "%s(): DTXEnable=%d, hf_only=%d, evs_mode_switch=%d, ch_aw_recv=%d, offset=%d, cmr=%d, "
          "bitrate=%d, "
          "max_band=%d, t140R_PT=%d, t140R_level=%d, freq=%d",
          FN_NAME, info.dtxEnable, info.hfOnly, info.evsModeSwitch, info.chAwareRecv,
          info.chAwareOffset, info.cmr, info.bitrate, info.maxBand, info.redPt, info.redLevel,
          info.freq);
  return mEngine->KVO_SetSendCodec(channel, &info);
}

// Returns the engine's channel number, or -1. Once the channel exists, each failing step must
// delete it before returning, because the caller gets no number to delete it with.
int KvoInterface::CreateChannel(const std::string& localIp, int localPort,
                                const std::string& remoteIp, int remotePort, int localRtcpPort,
                                int remoteRtcpPort, const std::string&, bool callQuality, bool) {
  IMS_LOG(2, "%s()", FN_NAME);
  int channel = mEngine->KVO_CreateChannel();
  if (channel < 0) {
    IMS_LOG(1, "%s(): Create channel failed.", FN_NAME);
    return -1;
  }
  if (kvo::SetAddresses(mEngine, FN_NAME, channel, localIp, localPort, remoteIp, remotePort,
                        localRtcpPort, remoteRtcpPort) != 0) {
    // SetAddresses leaves the channel alone on failure, since UpdateChannel shares it and keeps
    // its channel; the cleanup therefore belongs here.
    mEngine->KVO_DeleteChannel(channel);
    return -1;
  }
  if (mEngine->KVO_EnableCIQ(channel, callQuality ? 1 : 0) < 0) {
    IMS_LOG(1, "%s(): KVO_EnableCIQ %d", FN_NAME, mEngine->KVO_GetLastError());
    mEngine->KVO_DeleteChannel(channel);
    return -1;
  }
  return channel;
}

// FN_NAME is expanded here so that the log names this class and not the shared template. It points
// into a temporary string that lives until the end of the full expression: fine to pass down, not
// to store.
int KvoInterface::StartChannel(int channel, int direction, bool flag) {
  return kvo::StartChannel(mEngine, FN_NAME, channel, direction, flag);
}

int KvoInterface::StopChannel(int channel) { return kvo::StopChannel(mEngine, FN_NAME, channel); }

int KvoInterface::DeleteChannel(int channel) {
  return kvo::DeleteChannel(mEngine, FN_NAME, channel);
}

// The addresses are set one by one and then applied by KVO_ReconfigIPPort. A failure midway
// returns -1 without restoring those already set.
int KvoInterface::UpdateChannel(int channel, int, const std::string& localIp, int localPort,
                                const std::string& remoteIp, int remotePort, int localRtcpPort,
                                int remoteRtcpPort) {
  return kvo::UpdateChannel(mEngine, FN_NAME, channel, localIp, localPort, remoteIp, remotePort,
                            localRtcpPort, remoteRtcpPort);
}

int KvoInterface::ModifyChannel(int channel, int status) {
  return kvo::ModifyChannel(mEngine, FN_NAME, channel, status);
}

// Failure gives the engine's last error and not -1, so callers should compare with 0.
int KvoInterface::SendDtmf(int channel, int code) {
  return kvo::SendDtmf(mEngine, FN_NAME, channel, code);
}

// Mode 1 records the channel to the file, mode 0 plays the file in place of the microphone; enable
// chooses start or stop. Any other mode makes no engine call and returns 0.
int KvoInterface::UpdateLoretPcm(int channel, int mode, int enable, const std::string& path) {
  int result = 0;
  // KVO_PlayPCMAsMicrophone is given a writable char pointer, which the const path can't supply.
  // The copy lives only until this method returns.
  std::string file = path;
  if (mode == 1)
    result = enable ? mEngine->KVO_StartRecording(channel, 0, file.c_str(), 0)
                    : mEngine->KVO_StopRecording(channel, 0);
  else if (mode == 0)
    result = enable ? mEngine->KVO_PlayPCMAsMicrophone(channel, &file[0], 0, 0)
                    : mEngine->KVO_StopPlayingFileAsMicrophone(channel);
  if (result < 0) {
    int error = mEngine->KVO_GetLastError();
    IMS_LOG(1, "%s(): error %d", FN_NAME, error);
    return error;
  }
  return 0;
}

// Only the send payload type reaches the engine; its result is ignored and 0 is returned.
int KvoInterface::SetDtmfCodecInfo(int channel, int sndPayload, int, int) {
  mEngine->KVO_SetDTMFPayloadType(channel, sndPayload);
  return 0;
}

int KvoInterface::EnableSRTP(int channel, int keyDirection, int suite, char* key, int keyLength) {
  return kvo::EnableSRTP(mEngine, FN_NAME, channel, keyDirection, suite, key, keyLength);
}

// METHOD_NAME is passed where the helper's log format is "%s: ...", as it already carries the
// parentheses; FN_NAME goes with "%s(): ...".
int KvoInterface::SetRtcpOnCall(int channel, int rr, int rs) {
  return kvo::EnableRtcpOnCall(mEngine, METHOD_NAME, channel, rr, rs);
}

int KvoInterface::SetRtpTimeout(int channel, long seconds) {
  // The engine call is an argument, so it has finished before ErrorOf asks for the last error.
  return kvo::ErrorOf(mEngine, METHOD_NAME, mEngine->KVO_SetRTPTimeout(channel, seconds));
}

int KvoInterface::SetRtcpTimeout(int channel, long seconds) {
  return kvo::ErrorOf(mEngine, METHOD_NAME, mEngine->KVO_SetRTCPTimeout(channel, seconds));
}

int KvoInterface::SetRtcpXr(int channel, int flag, int blocks, int statFlags, int rttMode,
                            unsigned short* maxSizes) {
  return kvo::Checked(mEngine, METHOD_NAME,
                      mEngine->KVO_EnableRTCPXR(channel, flag, blocks, statFlags, rttMode, maxSizes));
}

int KvoInterface::GetLastPlayedVoiceTime(int channel, unsigned int* rtpTimestamp,
                                         unsigned long long* ntpMs) {
  // The time goes into a local first, so *ntpMs is left untouched on failure and ntpMs may be
  // null. rtpTimestamp goes straight to the engine.
  unsigned long long time = 0;
  if (mEngine->KVO_GetRXVoiceTime(channel, rtpTimestamp, &time) < 0) {
    int error = mEngine->KVO_GetLastError();
    IMS_LOG(1, "%s(): error %d", FN_NAME, error);
    return error;
  }
  if (ntpMs) *ntpMs = time;
  return 0;
}

int KvoInterface::SetVoicePlayDelay(int channel, int delay) {
  if (mEngine->KVO_SetPlayOutOffset(channel, delay) < 0) {
    int error = mEngine->KVO_GetLastError();
    IMS_LOG(1, "%s(): error %d", FN_NAME, error);
    return error;
  }
  return 0;
}

int KvoInterface::SetNetId(int channel, int netId) {
  IMS_LOG(2, "%s(): Ch = %d, SetNetId = %d", FN_NAME, channel, netId);
  return kvo::Checked(mEngine, METHOD_NAME, mEngine->KVO_SetNetID(channel, netId));
}

int KvoInterface::SetTOS(int channel, int tos) {
  IMS_LOG(2, "%s(): Ch = %d, SetTOS = %d", FN_NAME, channel, tos);
  return kvo::Checked(mEngine, METHOD_NAME, mEngine->KVO_SetTOS(channel, tos));
}

// Runs on an engine thread. Handled events return from the switch; unknown ones, and 32 or 78
// without a report, break out to the final log line. Report fields are copied into a new data
// object, so the notification does not depend on the engine's buffer.
void KvoInterface::HandleMediaEvent(int channel, int event, void* report) {
  IMS_LOG(2, "%s: Channel=%d, event=%d", METHOD_NAME, channel, event);
  // The callback is static and carries no user pointer, so the adapter is reached through its
  // singleton.
  KvoInterface* self = GetInstance();
  switch (event) {
    case 28:
    case 29:
    case 31:
    case 61:
      self->NotifyRtpRtcpTimeoutEvent(new RtpRtcpTimeoutData(channel, event));
      return;
    case 32:
      if (!report) break;
      self->NotifyRtpStatsNoti(kvo::ReadRtpStats(channel, report));
      return;
    case 78:
      if (!report) break;
      // The loss report is read as four 4-byte fields at offsets 0, 4, 8 and 12: an integer, two
      // floats and an integer, so it must hold at least 16 bytes.
      self->NotifyRtpLossRateNoti(
          new RtpLossRateData(channel, ReadReport<int32_t>(report, 0), ReadReport<float>(report, 4),
                              ReadReport<float>(report, 8), ReadReport<int32_t>(report, 12)));
      return;
    default:
      break;
  }
  IMS_LOG(2, "%s: do not handle channel=%d, event=%d", METHOD_NAME, channel, event);
}
