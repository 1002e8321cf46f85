/*
 * Each request goes to the engine client held in mClient, either directly or through the kvo
 * helpers, and a negative engine result generally comes back to the caller as a failure code.
 * Initialize starts the engine, gives it a time reference and installs four static callbacks;
 * after that, channels can be created, given a codec and started. Engine events come back through
 * those callbacks, which find the object with GetInstance, copy the raw report into a data object
 * and pass it to a Notify method. The flag mIsInitialized decides whether a call may rely on a
 * running engine or must first set one up.
 */
#include "media/DromoInterface.h"

#include <sys/time.h>

#include <cstdlib>
#include <cstring>

#include "media/AudioEventData.h"
#include "media/KvoChannel.h"
#include "media/MediaLog.h"
#include "runtime/SystemProperty.h"

namespace {

typedef DromoAudioEngineClient Engine;

// Indexed by the pdnType number in a bearer report, so the order matters: type 2 gives "ims".
// Entry 0 also serves for numbers outside 0 to 6.
const char* const kPdnTypes[] = {"unknown", "internet", "ims", "emergency",
                                 "embms",   "xcap",     "epdg"};

// Rates are matched as whole numbers because decimal rates such as 13.2 have no exact float form
// and comparing them directly would be fragile.
struct EvsRate {
  int key;  // kbit/s in hundredths
  int code;
};

// Code 6 is not one the engine takes.
const EvsRate kEvsRates[] = {
    {590, 1},   {720, 2},   {800, 3},   {960, 4},   {1320, 5},   {1640, 7},  {2440, 8},
    {3200, 9},  {4800, 10}, {6400, 11}, {9600, 12}, {12800, 13}, {660, 14},  {885, 15},
    {1265, 16}, {1425, 17}, {1585, 18}, {1825, 19}, {1985, 20},  {2305, 21}, {2385, 22},
};

using kvo::ReadReport;

}  // namespace

DromoInterface::DromoInterface()
    : mClient(GetDromoAudioEngineClient()), mEngineArg(0), mMno(ImsUserProfile::MNO_DEFAULT) {}

DromoInterface::~DromoInterface() = default;

// Once the engine is up, a repeated call changes only the stored operator and ignores engineArg. A
// new engineArg takes effect through InitEngine, or after mIsInitialized has been cleared.
int DromoInterface::Initialize(ImsUserProfile::MNO mno, int engineArg) {
  if (mIsInitialized) {
    mMno = mno;
    return 0;
  }
  mClient->KVO_Init();
  // The second RILD client is optional here: its failure is logged and the start goes on.
  if (mClient->KVO_InitSecondaryRILDClient() != 0)
    IMS_LOG(2, "%s(): RILD Client2 is not initialized", "Initialize");
  if (mClient->KVO_SetEngineInit(1, engineArg) != 0) {
    IMS_LOG(1, "%s(): KVO_SetEngineInit failed", FN_NAME);
    mClient->KVO_Terminate();
    return -1;
  }
  mEngineArg = engineArg;
  mMno = mno;
  // The result is ignored, so a refused time reference does not stop the start. EnableAVSync sends
  // a fresh one later.
  SetTimeRef();
  // The checks short-circuit, so the first refused handler ends the installation and those after
  // it are not tried. The flag is set only once all four are in place.
  if (mClient->KVO_SetDataBearerEventHandler(HandleDedicatedBearerEvent) < 0 ||
      mClient->KVO_SetRRCConnectionEventHandler(HandleRrcConnectionEvent) < 0 ||
      mClient->KVO_SetEventHandler(HandleMediaEvent) < 0 ||
      mClient->KVO_SetVoLTESimInfoEventHandler(HandleVoLTESimInfoEvent) < 0) {
    IMS_LOG(1, "%s(): cannot install the engine callbacks", FN_NAME);
    return -1;
  }
  mIsInitialized = true;
  IMS_LOG(2, "DromoInterface::Initialize success");
  return 0;
}

// Brings up just enough of the engine to receive SIM reports. It leaves mIsInitialized alone, so a
// later Initialize still runs its full sequence and installs the other handlers.
int DromoInterface::InitializeSim() {
  if (!mIsInitialized) {
    mClient->KVO_Init();
    if (mClient->KVO_InitSecondaryRILDClient() != 0)
      IMS_LOG(2, "%s(): RILD Client2 is not initialized", "InitializeSim");
  }
  return mClient->KVO_SetVoLTESimInfoEventHandler(HandleVoLTESimInfoEvent) < 0 ? -1 : 0;
}

// An engineArg of -1 stands for the value last accepted, which makes -1 itself impossible to pass
// on to the engine. The new value is stored only after the engine takes it, so a failed call does
// not alter what the next -1 means.
int DromoInterface::InitEngine(int enable, int engineArg) {
  if (engineArg == -1) engineArg = mEngineArg;
  // Cleared before the engine call, so that after a shutdown the next Initialize does the full
  // setup instead of returning early.
  if (enable == 0) mIsInitialized = false;
  if (mClient->KVO_SetEngineInit(enable, engineArg) != 0) {
    IMS_LOG(1, "%s(): KVO_SetEngineInit(%d) failed", FN_NAME, enable);
    mClient->KVO_Terminate();
    mIsInitialized = false;
    return -1;
  }
  mEngineArg = engineArg;
  return 0;
}

int DromoInterface::SetPdnInfo(const std::string& ip, const std::string& pdn, bool flag) {
  IMS_LOG(2, "%s: ip: %s, pdn: %s", METHOD_NAME, ip.c_str(), pdn.c_str());
  // The engine is given the PDN name with a prefix and its length without the terminator: "ims"
  // becomes "lte_ims" with length 7. CreateChannel builds the name the same way, and the two must
  // stay alike.
  std::string name = "lte_" + pdn;
  if (mClient->KVO_SetPdnIp(ip.c_str(), flag ? 1 : 0, name.c_str(), static_cast<int>(name.size())) <
      0) {
    IMS_LOG(1, "%s: %s(): Set pdn ip failed.", METHOD_NAME, "SetPdnInfo");
    return -1;
  }
  return 0;
}

std::string DromoInterface::ConvertCodecName(const std::string& codec) {
  return codec == "AMR" ? "AMR-NB" : codec;
}

// The rate is turned into the table's integer key and looked up exactly, with no rounding to a
// neighbour. For example 13.2 has key 1320 and gives code 5, while 13.0 matches no row and gives
// 0, which is logged but not treated as an error.
int DromoInterface::GetEVSBitrate(float kbps) {
  IMS_LOG(2, "rate = %f", static_cast<double>(kbps));
  int key = EvsRateKey(kbps);
  int code = 0;
  for (const auto& rate : kEvsRates) {
    if (rate.key == key) {
      code = rate.code;
      break;
    }
  }
  if (code == 0) IMS_LOG(2, "Unknown EVS Rate : = %f", static_cast<double>(kbps));
  IMS_LOG(2, "%s(): evsBitRate = %d", FN_NAME, code);
  return code;
}

// The match is exact and case-sensitive: "nb-swb" gives 6, while "NB-SWB" or "wb-swb" gives 0.
// Ranges are known only when they start at "nb".
int DromoInterface::GetEVSBw(const std::string& bw) {
  IMS_LOG(2, "%s(): bw = %s", FN_NAME, bw.c_str());
  int code = 0;
  if (bw == "nb")
    code = 1;
  else if (bw == "wb")
    code = 2;
  else if (bw == "swb")
    code = 3;
  else if (bw == "fb")
    code = 4;
  else if (bw == "nb-wb")
    code = 5;
  else if (bw == "nb-swb")
    code = 6;
  else if (bw == "nb-fb")
    code = 7;
  IMS_LOG(2, "%s(): evsBw = %d", FN_NAME, code);
  return code;
}

// Fills one engine structure, hands it over with KVO_SetSendCodec and then applies it to the call.
// The codec is compared below by the caller's name, not the converted one, so "AMR" must be tested
// for and "AMR-NB" would not match. Either engine step can fail and gives -1; if the second fails,
// the first has already been accepted.
int DromoInterface::SetCodecInfo(int channel, const std::string& codec, int type, int rx_type,
                                 int freq, int bitrate, int ptime, int max_rx_ptime,
                                 bool packetizationMode, int modeset, int nchannel, int dtx,
                                 int red_level, int red_pt, char bDtx, char bDtxRecv, char bHfOnly,
                                 char bEvsModSwitch, char bChSend, char bChRecv, short iChAwareRecv,
                                 short iCmr, std::string eBrSendMin, std::string eBrSendMax,
                                 std::string eBrRecvMin, std::string eBrRecvMax,
                                 std::string eSendBwRange, std::string eRecvBwRange,
                                 std::string eEVSDefaultBr, std::string eEVSDefaultBw) {
  Engine::_stKVO_CodecInfo info;
  if (!kvo::StartCodecInfo(info, FN_NAME, codec, ConvertCodecName(codec))) return -1;
  info.type = type;
  info.freq = freq;
  info.bitrate = bitrate;
  info.ptime = ptime;
  info.dtx = dtx;
  // This value, nchannel, red_level and red_pt are narrowed to one byte, so callers must keep them
  // within 0 to 255.
  info.max_rx_ptime = static_cast<uint8_t>(max_rx_ptime);
  info.nchannel = static_cast<uint8_t>(nchannel);
  info.bfixedRate = 0;
  info.red_level = static_cast<uint8_t>(red_level);
  info.red_pt = static_cast<uint8_t>(red_pt);
  info.modeset = modeset;
  info.rx_type = rx_type;
  IMS_LOG(2,
          "%s(): type=%d, freq=%d, bitrate=%d, ptime=%d, max_rx_ptime=%d, dtx=%d, nchannel=%d, "
          "bfixedRate=%d, "
          "modeset=%d, rx_type=%d, red_level=%d, red_pt=%d",
          FN_NAME, info.type, info.freq, info.bitrate, info.ptime, info.max_rx_ptime, info.dtx,
          info.nchannel, info.bfixedRate, info.modeset, info.rx_type, info.red_level, info.red_pt);
  // The EVS arguments are copied for this codec only; for others they are ignored whatever the
  // caller passes.
  if (codec == "EVS") {
    info.bDtx = static_cast<uint8_t>(bDtx);
    info.bDtxRecv = static_cast<uint8_t>(bDtxRecv);
    info.bHfOnly = static_cast<uint8_t>(bHfOnly);
    info.bEvsModSwitch = static_cast<uint8_t>(bEvsModSwitch);
    info.bChSend = static_cast<uint8_t>(bChSend);
    info.bChRecv = static_cast<uint8_t>(bChRecv);
    info.iChAwareRecv = iChAwareRecv;
    info.iCmr = iCmr;
    // strtof reads the leading number and gives 0 for text without one, so a missing rate raises
    // no error. Given "24.4", the lookup yields code 8.
    info.eBrSendMin = GetEVSBitrate(std::strtof(eBrSendMin.c_str(), nullptr));
    info.eBrSendMax = GetEVSBitrate(std::strtof(eBrSendMax.c_str(), nullptr));
    info.eBrRecvMin = GetEVSBitrate(std::strtof(eBrRecvMin.c_str(), nullptr));
    info.eBrRecvMax = GetEVSBitrate(std::strtof(eBrRecvMax.c_str(), nullptr));
    info.eEVSDefaultBr = GetEVSBitrate(std::strtof(eEVSDefaultBr.c_str(), nullptr));
    info.eSendBwRange = GetEVSBw(eSendBwRange);
    info.eRecvBwRange = GetEVSBw(eRecvBwRange);
    info.eEVSDefaultBw = GetEVSBw(eEVSDefaultBw);
  }
  // The two short values go through uint16_t before widening, so a negative one prints as four hex
  // digits: -1 shows as ffff, not ffffffff.
  IMS_LOG(2,
          "%s(): bDtx = %x, bDtxRecv = %x, bHfOnly = %x, bEvsModSwitch = %x, bChSend = %x, bChRecv "
          "= %x,"
          "iChAwareRecv = %x, iCmr = %x, eBrSendMin = %x, eBrSendMax = %x, eBrRecvMin = %x, "
          "eBrRecvMax = %x,"
          "eSendBwRange = %x, eRecvBwRange = %x, eEVSDefaultBr = %x, eEVSDefaultBw = %x",
          FN_NAME, info.bDtx, info.bDtxRecv, info.bHfOnly, info.bEvsModSwitch, info.bChSend,
          info.bChRecv, static_cast<unsigned>(static_cast<uint16_t>(info.iChAwareRecv)),
          static_cast<unsigned>(static_cast<uint16_t>(info.iCmr)), info.eBrSendMin, info.eBrSendMax,
          info.eBrRecvMin, info.eBrRecvMax, info.eSendBwRange, info.eRecvBwRange,
          info.eEVSDefaultBr, info.eEVSDefaultBw);
  IMS_LOG(2, "%s(): KVO_SetPacketizationMode", FN_NAME);
  if (codec == "AMR" || codec == "AMR-WB") {
    IMS_LOG(2, "%s(): KVO_SetPacketizationMode(%d) ", FN_NAME, packetizationMode ? 1 : 0);
    info.packetizationMode = packetizationMode ? 1 : 0;
  } else if (codec == "EVS") {
    // For EVS the packetizationMode argument is not used; the mode follows from bHfOnly, 1 when it
    // equals 1 and 2 otherwise. For codecs other than AMR, AMR-WB and EVS this function does not
    // set the field.
    info.packetizationMode = info.bHfOnly == 1 ? 1 : 2;
  }
  if (mClient->KVO_SetSendCodec(channel, &info) < 0) {
    IMS_LOG(1, "%s(): KVO_SetSendCodec() failed", FN_NAME);
    return -1;
  }
  if (mClient->KVO_SetCodecInCallOptions(channel) < 0) {
    IMS_LOG(1, "%s(): KVO_SetCodecInCallOptions() failed", FN_NAME);
    return -1;
  }
  return 0;
}

// Returns the engine's channel number, which may be 0, or -1. The PDN address is set before the
// channel is created, and the channel is then configured step by step. From the moment it exists,
// each failure that ends the call deletes it first, so that no half-configured channel is left in
// the engine; a new step that can fail must do the same.
int DromoInterface::CreateChannel(const std::string& localIp, int localPort,
                                  const std::string& remoteIp, int remotePort, int localRtcpPort,
                                  int remoteRtcpPort, const std::string& pdn, bool callQuality,
                                  bool streamType) {
  IMS_LOG(2, "%s()", FN_NAME);
  mLocalIp = localIp;
  std::string pdnName = "lte_" + pdn;
  int pdnLength = static_cast<int>(pdnName.size());
  if (mClient->KVO_SetPdnIp(mLocalIp.c_str(), 1, pdnName.c_str(), pdnLength) < 0) {
    IMS_LOG(1, "%s(): Set pdn ip failed.", FN_NAME);
    return -1;
  }
  int channel = mClient->KVO_CreateChannel();
  if (channel < 0) {
    IMS_LOG(1, "%s(): Create channel failed. Try EngineInit.", FN_NAME);
    // The flag has to be cleared first, since Initialize would otherwise return early without
    // restarting anything. The PDN address is then set again before the second and last attempt to
    // create the channel.
    mIsInitialized = false;
    Initialize(ImsUserProfile::MNO_DEFAULT, mEngineArg);
    if (mClient->KVO_SetPdnIp(mLocalIp.c_str(), 1, pdnName.c_str(), pdnLength) < 0) {
      IMS_LOG(1, "%s(): Set pdn ip failed at 2nd try.", FN_NAME);
      return -1;
    }
    channel = mClient->KVO_CreateChannel();
    if (channel < 0) {
      IMS_LOG(1, "%s(): Create channel failed at 2nd try.", FN_NAME);
      return -1;
    }
  }
  if (mClient->KVO_SetCIQ(channel, callQuality ? 1 : 0) < 0) {
    // The engine's last error is read before the channel is deleted, as another engine call could
    // replace it.
    IMS_LOG(1, "%s(): SetXq Failed %d", FN_NAME, mClient->KVO_GetLastError());
    mClient->KVO_DeleteChannel(channel);
    return -1;
  }
  if (kvo::SetAddresses(mClient, FN_NAME, channel, localIp, localPort, remoteIp, remotePort,
                        localRtcpPort, remoteRtcpPort) != 0) {
    mClient->KVO_DeleteChannel(channel);
    return -1;
  }
  // The new addresses and stream type are in place before KVO_ReconfigIPPort is called on the
  // channel. The result of this call is not checked.
  mClient->KVO_SetStreamType(channel, streamType ? 2 : 1);
  if (mClient->KVO_ReconfigIPPort(channel) < 0) {
    IMS_LOG(1, "%s(): Reconfig ip and port failed.", FN_NAME);
    mClient->KVO_DeleteChannel(channel);
    return -1;
  }
  return channel;
}

int DromoInterface::StartChannel(int channel, int direction, bool flag) {
  return kvo::StartChannel(mClient, FN_NAME, channel, direction, flag);
}

int DromoInterface::StopChannel(int channel) { return kvo::StopChannel(mClient, FN_NAME, channel); }

int DromoInterface::DeleteChannel(int channel) {
  return kvo::DeleteChannel(mClient, FN_NAME, channel);
}

int DromoInterface::UpdateChannel(int channel, int, const std::string& localIp, int localPort,
                                  const std::string& remoteIp, int remotePort, int localRtcpPort,
                                  int remoteRtcpPort) {
  IMS_LOG(2, "%s()", FN_NAME);
  return kvo::UpdateChannel(mClient, FN_NAME, channel, localIp, localPort, remoteIp, remotePort,
                            localRtcpPort, remoteRtcpPort);
}

int DromoInterface::ModifyChannel(int channel, int status) {
  return kvo::ModifyChannel(mClient, FN_NAME, channel, status);
}

int DromoInterface::SendDtmf(int channel, int code) {
  return kvo::SendDtmf(mClient, FN_NAME, channel, code);
}

int DromoInterface::UpdateLoretPcm(int, int, int, const std::string&) { return 0; }

// Rejects a null buffer or a length of zero or less before the engine sees it. The engine call
// itself is not checked, so 0 means only that the data was handed over.
int DromoInterface::SendNotiInfo(char* data, int length) {
  if (!data || length <= 0) return -1;
  mClient->KVO_NotiInfo(data, length);
  return 0;
}

void DromoInterface::SendSignalingInfo(unsigned char value) {
  IMS_LOG(2, "%s()", FN_NAME);
  mClient->KVO_SignalingInfo(value);
}

int DromoInterface::SendSimInfo(int value) {
  IMS_LOG(2, "%s()", FN_NAME);
  mClient->KVO_SimInfo(value);
  return 0;
}

int DromoInterface::SendACBInfo(int value) {
  mClient->KVO_SIPInfoForACB(value);
  return 0;
}

int DromoInterface::SetDtmfCodecInfo(int channel, int sndPayload, int rcvPayload, int bitrate) {
  if (mClient->KVO_SetDTMFOptions(channel, sndPayload, rcvPayload, 0,
                                  static_cast<unsigned short>(bitrate)) < 0) {
    IMS_LOG(1, "%s: %s(): KVO_SetDTMFOptions", METHOD_NAME, "SetDtmfCodecInfo");
    return -1;
  }
  return 0;
}

int DromoInterface::EnableSRTP(int channel, int keyDirection, int suite, char* key, int keyLength) {
  return kvo::EnableSRTP(mClient, FN_NAME, channel, keyDirection, suite, key, keyLength);
}

// Enables RTCP first, and a failure there ends the call. The Echolocate setting that follows is
// optional: if the engine refuses it, the error is logged and the call still returns 0.
int DromoInterface::SetRtcpOnCall(int channel, int rr, int rs) {
  // The audio session supervises RTCP whenever it is on.
  if (kvo::EnableRtcpOnCall(mClient, METHOD_NAME, channel, rr, rs) != 0) return -1;
  IMS_LOG(2, "%s(): mMno %d", FN_NAME, static_cast<int>(mMno));
  std::string board = SystemProperty::GetInstance()->ReadProperty("ril.modem.board", "qcom");
  // The first seven characters of the board name are compared, so any name beginning with
  // "VESPRAN" turns the feature off whatever follows. Otherwise it is on only when the stored
  // operator has the numeric value 2, so renumbering that enum would change this choice.
  bool echolocate = board.compare(0, 7, "VESPRAN") != 0 && static_cast<int>(mMno) == 2;
  IMS_LOG(2, "%s() KVO_EnableEcholocate", FN_NAME);
  if (mClient->KVO_EnableEcholocate(channel, echolocate) < 0)
    IMS_LOG(1, "%s: error %d, but go on", METHOD_NAME, mClient->KVO_GetLastError());
  return 0;
}

int DromoInterface::SetRtpTimeout(int channel, long seconds) {
  return kvo::Checked(mClient, METHOD_NAME, mClient->KVO_SetRTPTimeout(channel, seconds));
}

int DromoInterface::SetRtcpTimeout(int channel, long seconds) {
  return kvo::Checked(mClient, METHOD_NAME, mClient->KVO_SetRTCPTimeout(channel, seconds));
}

int DromoInterface::SetRtcpXr(int channel, int flag, int blocks, int statFlags, int rttMode,
                              unsigned short* maxSizes) {
  return kvo::Checked(mClient, METHOD_NAME,
                      mClient->KVO_EnableXR(channel, flag, blocks, statFlags, rttMode, maxSizes));
}

// The bool is ignored; the call applies the channel's in-call options whatever its value.
int DromoInterface::SetCallOptions(int channel, bool) {
  return kvo::Checked(mClient, METHOD_NAME, mClient->KVO_SetInCallOptions(channel));
}

// The sync setting is made first and then applied with KVO_SetInCallOptions. A fresh time
// reference follows on success, for disabling as well as enabling, and its own failure does not
// change the result.
int DromoInterface::EnableAVSync(int channel, bool enable) {
  if (mClient->KVO_EnableAVSyncOnCall(channel, enable ? 1 : 0) < 0) {
    IMS_LOG(1, "%s(): KVO_EnableAVSyncOnCall(%d) failed", FN_NAME, channel);
    return -1;
  }
  if (mClient->KVO_SetInCallOptions(channel) < 0) {
    IMS_LOG(1, "%s(): KVO_SetInCallOptions() failed", FN_NAME);
    return -1;
  }
  SetTimeRef();
  return 0;
}

// Either output pointer may be null when the caller needs only the other value. On failure both
// outputs keep their old contents.
int DromoInterface::GetLastPlayedVoiceTime(int channel, unsigned int* rtpTimestamp,
                                           unsigned long long* ntpMs) {
  Engine::_KVO_RTCPReport report;
  std::memset(&report, 0, sizeof report);
  if (mClient->KVO_GetLastFrameTime(channel, &report) < 0) {
    IMS_LOG(1, "%s(): GetLastPlayedVoiceTime Failed.", FN_NAME);
    return -1;
  }
  if (rtpTimestamp) *rtpTimestamp = report.rtpTimestamp;
  if (ntpMs) *ntpMs = report.ntpMs;
  return 0;
}

int DromoInterface::SetLoretMetrics(int value) {
  mClient->KVO_SetLoretLogMetric(value);
  return 0;
}

int DromoInterface::SetVoicePlayDelay(int channel, int delay) {
  Engine::_KVO_TimeStamp time{static_cast<int64_t>(delay)};
  if (mClient->KVO_SetFrameDelay(channel, &time) < 0) {
    IMS_LOG(1, "%s(): SetFrameDelay Failed.", FN_NAME);
    return -1;
  }
  return 0;
}

// Works before Initialize too: without a running engine it opens a short session, passes the
// setting and terminates again. With a running engine it must not do so, because KVO_Terminate
// would end the session that live channels use.
void DromoInterface::SetCSTuneAway(unsigned char enable) {
  IMS_LOG(2, "%s(): isEnabled=%d", FN_NAME, enable);
  if (mIsInitialized) {
    mClient->KVO_SetCSTuneAway(enable);
    return;
  }
  mClient->KVO_Init();
  if (mClient->KVO_InitSecondaryRILDClient() != 0)
    IMS_LOG(2, "%s(): RILD Client2 is not initialized", "SetCSTuneAway");
  mClient->KVO_SetCSTuneAway(enable);
  mClient->KVO_Terminate();
}

int DromoInterface::SetNetId(int, int) { return 0; }

int DromoInterface::SetTOS(int, int) { return 0; }

int DromoInterface::SendText(int, char*, unsigned int) { return 0; }

// The outputs are written only on success. When uati is not null it must have room for the whole
// uati field of the report, since that field is copied at full size and not as a terminated
// string.
int DromoInterface::GetNetworkInfo(int request, int& plmn, int& plmn_len, int& act, int& tac,
                                   int& lac, int& cellid, char* uati) {
  Engine::_KVO_NetworkInfoReport report;
  std::memset(&report, 0, sizeof report);
  report.request = request;
  if (mClient->KVO_GetNetworkInfo(&report) < 0) {
    IMS_LOG(2, "%s(): GetNetworkInfo Failed.", FN_NAME);
    return -1;
  }
  plmn = report.plmn;
  plmn_len = report.plmn_len;
  act = report.act;
  tac = report.tac;
  lac = report.lac;
  cellid = report.cellid;
  if (uati) std::memcpy(uati, report.uati, sizeof report.uati);
  return 0;
}

int DromoInterface::SetRefreshPani() {
  if (mClient->KVO_SetRefreshPani() < 0) {
    IMS_LOG(2, "%s(): SetRefreshPani Failed.", FN_NAME);
    return -1;
  }
  return 0;
}

// Sends a single byte of value 1 and returns the engine's answer unchanged, so a negative result
// can reach the caller here.
int DromoInterface::IsCpImsRegiAvailable() {
  IMS_LOG(2, "%s()", FN_NAME);
  char data[1] = {1};
  return mClient->KVO_SendIPC(data, 1);
}

int DromoInterface::SetTimeRef() {
  struct timeval now {};
  gettimeofday(&now, nullptr);
  // The time is wall-clock milliseconds since the epoch. The seconds are widened to 64 bits before
  // the multiplication, which would overflow 32 bits: 5 s and 250000 µs give 5250.
  Engine::_KVO_TimeStamp time{static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000};
  if (mClient->KVO_SetTimeRef(0, &time) < 0) return -1;
  Engine::_KVO_RTCPReport report;
  std::memset(&report, 0, sizeof report);
  // The modem time is read back but its value is dropped; only success counts. The result is
  // therefore -1 also when the reference was accepted and this read fails.
  return mClient->KVO_GetLastModemTime(&report) < 0 ? -1 : 0;
}

// Runs on an engine thread. Events that carry data need a report; when it is null, the case breaks
// out to the final log line and nothing is published. Report fields are read at fixed byte
// offsets, which must match the engine's layout.
void DromoInterface::HandleMediaEvent(int channel, int event, void* report) {
  IMS_LOG(2, "%s: Channel=%d, event=%d", METHOD_NAME, channel, event);
  DromoInterface* self = GetInstance();
  switch (event) {
    case 28:
    case 29:
    case 31:
    case 61:
    case 62:
      self->NotifyRtpRtcpTimeoutEvent(new RtpRtcpTimeoutData(channel, event));
      return;
    case 32:
      if (!report) break;
      self->NotifyRtpStatsNoti(kvo::ReadRtpStats(channel, report));
      return;
    case 72:
      if (!report) break;
      self->NotifyDtmfReceive(
          new DtmfData(channel, ReadReport<uint32_t>(report, 0), ReadReport<uint16_t>(report, 4)));
      return;
    case 100: {
      if (!report) break;
      // The report holds an NTP time: whole seconds, then a fraction in units of 1/2^32 second.
      // Both are widened to 64 bits so that multiplying by 1000 cannot overflow. With 10 seconds
      // and a fraction of 0x80000000, the result is 10000 + 500 = 10500 ms.
      uint64_t seconds = ReadReport<uint32_t>(report, 48);
      uint64_t fraction = ReadReport<uint32_t>(report, 52);
      uint32_t rtp = ReadReport<uint32_t>(report, 56);
      uint64_t ntpMs = seconds * 1000 + ((fraction * 1000) >> 32);
      IMS_LOG(2, "%s() - rtp : %u, ntp : %llu", FN_NAME, rtp,
              static_cast<unsigned long long>(ntpMs));
      self->NotifyRtcpFrametimeNoti(new RtcpFrametimeData(channel, rtp, ntpMs));
      return;
    }
    default:
      break;
  }
  IMS_LOG(2, "DromoInterface::%s: do not handle channel=%d, event=%d", "HandleMediaEvent", channel,
          event);
}

void DromoInterface::HandleRrcConnectionEvent(int value, int event, void*) {
  IMS_LOG(2, "DromoInterface::%s: event=%d", "HandleRrcConnectionEvent", value);
  // Event 120 gives state 1 and 121 gives state 2. Any other event is still published, with state
  // 0.
  int state = event == 120 ? 1 : event == 121 ? 2 : 0;
  GetInstance()->NotifyRrcConnectionEvent(new RrcConnectionData(state));
}

void DromoInterface::HandleVoLTESimInfoEvent(int, int event, void* report) {
  IMS_LOG(2, "DromoInterface::%s: event=%d ", "HandleVoLTESimInfoEvent", event);
  if (!report) {
    IMS_LOG(1, "DromoInterface::%s: no report", "HandleVoLTESimInfoEvent");
    return;
  }
  GetInstance()->NotifyVoLTESimInfoEvent(new VoLTESimInfoData(ReadReport<int32_t>(report, 0)));
}

void DromoInterface::HandleDedicatedBearerEvent(int channel, int event, void* bearer) {
  IMS_LOG(2, "DromoInterface::%s: channel=%d event=%d", "HandleDedicatedBearerEvent", channel,
          event);
  if (!bearer) {
    IMS_LOG(1, "DromoInterface::%s: no bearer record", "HandleDedicatedBearerEvent");
    return;
  }
  Engine::stKVO_DedicatedBearer in;
  // Copying the record gives the code an aligned structure of its own, independent of the engine's
  // memory.
  std::memcpy(&in, bearer, sizeof in);
  auto* data = new DedicatedBearerData();
  data->mBearerId = in.bearerId;
  data->mQci = in.qci;
  data->mState = in.state;
  data->mMaxBitRateDl = in.maxBitRateDl;
  data->mMaxBitRateUl = in.maxBitRateUl;
  // This keeps the count exactly as reported, while mFilters receives the clamped number of
  // entries below. The two can differ, so loop over mFilters by its own size.
  data->mFilterCount = in.filterCount;
  data->mPdnType = in.pdnType >= 0 && in.pdnType <= 6 ? kPdnTypes[in.pdnType] : kPdnTypes[0];
  // The count comes from the engine and is limited to 0 through kMaxBearerFilters, so the loop
  // stays inside the fixed filters array even for a negative or too large number.
  int count = in.filterCount < 0                           ? 0
              : in.filterCount > Engine::kMaxBearerFilters ? Engine::kMaxBearerFilters
                                                           : in.filterCount;
  for (int i = 0; i < count; ++i) {
    const Engine::stKVO_BearerFilter& f = in.filters[i];
    IMS_LOG(2, "add iptype_filter_dir %d", static_cast<int>(f.direction));
    // Only the low four bits carry the direction. 0x21 gives 1, 0x30 gives 0, and every other low
    // value, such as 3, gives 2.
    unsigned dir = f.direction & 0xF;
    DedicatedBearerData::FilterRecord record;
    record.mDirection = dir == 1 ? 1 : dir == 0 ? 0 : 2;
    record.mLocalPortStart = f.localPortStart;
    record.mLocalPortEnd = f.localPortEnd;
    record.mRemotePortStart = f.remotePortStart;
    record.mRemotePortEnd = f.remotePortEnd;
    IMS_LOG(2, "%s: add filter: local %d %d remote %d %d", METHOD_NAME, record.mLocalPortStart,
            record.mLocalPortEnd, record.mRemotePortStart, record.mRemotePortEnd);
    data->mFilters.push_back(record);
  }
  GetInstance()->NotifyDedicatedBearerEvent(data);
}
