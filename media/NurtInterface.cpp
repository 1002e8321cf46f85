/*
 * Drives the text engine through its client and turns the client's negative results into the error
 * values that callers of the audio interface expect, with the engine's last error logged in most
 * cases. Initialize registers the event callback; after that a channel is created, given its
 * codec, started, stopped and deleted under the id the engine hands out. The object keeps no list
 * of channels, so the caller holds on to that id. Events travel the other way: the static callback
 * finds the singleton and passes them on as newly allocated data objects.
 */
#include "media/NurtInterface.h"

#include <cstring>

#include "media/AudioEventData.h"
#include "media/MediaLog.h"

namespace {

typedef QuelmarTextEngineClient Engine;

// 0 when the engine call succeeded; else -1, logged as "<method>(): <step> <last error>".
int Checked(Engine* client, int result, const char* method, const char* step) {
  // Positive results are folded into 0 as well, so callers cannot read anything more than success
  // from them.
  if (result >= 0) return 0;
  // The engine call was evaluated as an argument, before this function began, so the last error
  // read here is that call's.
  IMS_LOG(1, "%s(): %s %d", method, step, client->NURT_GetLastError());
  return -1;
}

// The channel's remote and local address; false, logged, when the engine refuses either.
bool SetAddresses(Engine* client, const char* method, int channel, const std::string& localIp,
                  int localPort, const std::string& remoteIp, int remotePort) {
  // The || stops at the first refusal: the local address is not tried once the remote one has
  // failed, and the error logged below belongs to the call that failed. The engine takes 16-bit
  // ports, so callers must pass 0 to 65535.
  if (client->NURT_SetSendIPnPort(channel, remoteIp.c_str(),
                                  static_cast<unsigned short>(remotePort)) < 0 ||
      client->NURT_SetRecvIPnPort(channel, localIp.c_str(),
                                  static_cast<unsigned short>(localPort)) < 0) {
    IMS_LOG(1, "%s(): NURT_SetSendIP %d", method, client->NURT_GetLastError());
    return false;
  }
  return true;
}

}  // namespace

NurtInterface::NurtInterface()
    : mClient(GetQuelmarTextEngineClient()), mMno(ImsUserProfile::MNO_DEFAULT) {
  IMS_LOG(2, "%s: NurtInterface constructore: %0x", METHOD_NAME, mIsInitialized ? 1u : 0u);
}

NurtInterface::~NurtInterface() = default;

int NurtInterface::Initialize(ImsUserProfile::MNO mno, int) {
  IMS_LOG(2, "%s: mIsInitialized:%d, %0x", METHOD_NAME, mIsInitialized ? 1 : 0,
          static_cast<unsigned>(mno));
  // TextSession::Create calls this for each session, so a repeat has to be cheap: it returns
  // success without touching the engine, and the `mno` of the earlier successful call stays in
  // force.
  if (mIsInitialized) return 0;
  IMS_LOG(2, "%s: NURT_Init Callled..%0x", METHOD_NAME, static_cast<unsigned>(mno));
  mClient->NURT_Init();
  mMno = mno;
  if (mClient->NURT_SetEventHandler(HandleTextMediaEvent) < 0) {
    IMS_LOG(1, "%s: NURT_SetEventHandler failed", METHOD_NAME);
    return -1;
  }
  // Set only once the handler is registered. After a failed registration the flag stays false, and
  // the next call runs the whole set-up again.
  mIsInitialized = true;
  IMS_LOG(2, "%s: Initialize success", METHOD_NAME);
  return 0;
}

int NurtInterface::SetCodecInfo(int channel, const std::string& codec, int type, int rx_type, int,
                                int, int, int, bool, int, int, int, int red_level, int red_pt, char,
                                char, char, char, char, char, short, short, std::string,
                                std::string, std::string, std::string, std::string, std::string,
                                std::string, std::string) {
  // The name is checked for length but not passed on: 17 characters are accepted, 18 are refused
  // before the engine is called. What the engine learns of the codec is its payload types and the
  // redundancy values below.
  if (codec.size() > 17) {
    IMS_LOG(1, "%s: codec name too long (%zu)", METHOD_NAME, codec.size());
    return -1;
  }
  Engine::_stNURT_CodecInfo info;
  // Clears the fields that are not assigned below, which would otherwise hold whatever was on the
  // stack.
  std::memset(&info, 0, sizeof info);
  info.type = type;
  info.red_pt = red_pt;
  info.rx_type = rx_type;
  // One redundancy payload type serves both directions, while the primary payload type may differ
  // between `type` and `rx_type`.
  info.rx_red_pt = red_pt;
  info.red_level = red_level;
  IMS_LOG(2, "%s: rx_type =%d,  rx_redtype=%d, red_level=%d", METHOD_NAME, type, red_pt, red_level);
  if (mClient->NURT_SetSendCodec(channel, &info) < 0) {
    IMS_LOG(1, "%s(): NURT_SetSendCodec() failed", FN_NAME);
    return -1;
  }
  return 0;
}

int NurtInterface::CreateChannel(const std::string& localIp, int localPort,
                                 const std::string& remoteIp, int remotePort, int, int,
                                 const std::string&, bool, bool) {
  IMS_LOG(2, "%s: ..", METHOD_NAME);
  int channel = mClient->NURT_CreateChannel();
  if (channel < 0) {
    IMS_LOG(1, "%s(): Create channel failed.", FN_NAME);
    return -1;
  }
  if (!SetAddresses(mClient, FN_NAME, channel, localIp, localPort, remoteIp, remotePort)) {
    // The caller sees just -1 and has no id to delete by, so the channel must be given back here.
    mClient->NURT_DeleteChannel(channel);
    return -1;
  }
  return channel;
}

int NurtInterface::StartChannel(int channel, int direction, bool flag) {
  IMS_LOG(2, "%s: ..", METHOD_NAME);
  // TextSession passes its IPv6 flag as `flag`; the engine takes it as 1 or 0.
  return Checked(mClient, mClient->NURT_StartFDSR(channel, direction, flag ? 1 : 0), FN_NAME,
                 "NURT_StartFDSR");
}

int NurtInterface::StopChannel(int channel) {
  IMS_LOG(2, "%s: ..", METHOD_NAME);
  return Checked(mClient, mClient->NURT_StopFDSR(channel), FN_NAME, "NURT_StopFDSR");
}

int NurtInterface::DeleteChannel(int channel) {
  IMS_LOG(2, "%s: ..", METHOD_NAME);
  return Checked(mClient, mClient->NURT_DeleteChannel(channel), FN_NAME, "NURT_DeleteChannel");
}

int NurtInterface::UpdateChannel(int channel, int, const std::string& localIp, int localPort,
                                 const std::string& remoteIp, int remotePort, int, int) {
  IMS_LOG(2, "%s: ..", METHOD_NAME);
  if (!SetAddresses(mClient, FN_NAME, channel, localIp, localPort, remoteIp, remotePort)) {
    // After a refused address the channel is gone and its id is no longer valid. A failed
    // reconfiguration further down returns -1 too, but leaves the channel in place.
    mClient->NURT_DeleteChannel(channel);
    return -1;
  }
  // Comes after both addresses are set, since this call carries just the channel id and no
  // addresses of its own.
  if (mClient->NURT_ReconfigIPPort(channel) < 0) {
    IMS_LOG(1, "%s(): Reconfig ip and port failed.", FN_NAME);
    return -1;
  }
  return 0;
}

int NurtInterface::ModifyChannel(int channel, int status) {
  IMS_LOG(2, "%s: ..", METHOD_NAME);
  // `status` goes through unchanged. TextSession::Modify passes a direction here, either
  // send-receive or inactive.
  return Checked(mClient, mClient->NURT_SetVEStatus(channel, status), FN_NAME, "ModifyChannel");
}

int NurtInterface::SetNetId(int channel, int netId) {
  IMS_LOG(2, "%s: ..", METHOD_NAME);
  return Checked(mClient, mClient->NURT_SetNetId(channel, netId), FN_NAME, "SetNetId Failed");
}

int NurtInterface::SendText(int channel, char* text, unsigned int length) {
  IMS_LOG(2, "%s: ..., length=%u", METHOD_NAME, length);
  if (mClient->NURT_SendText(channel, text, length) < 0) {
    // Read once, so that the logged and the returned value are the same. Success is 0; a caller
    // should compare with that and not count on a failure being negative.
    int error = mClient->NURT_GetLastError();
    IMS_LOG(1, "%s(): error %d", FN_NAME, error);
    return error;
  }
  return 0;
}

int NurtInterface::SetRtcpOnCall(int channel, int rr, int rs) {
  IMS_LOG(2, "%s: ..", METHOD_NAME);
  if (mClient->NURT_SetRtcpOnCall(channel, rr, rs) < 0) {
    IMS_LOG(1, "%s: error %d", METHOD_NAME, mClient->NURT_GetLastError());
    return -1;
  }
  return 0;
}

int NurtInterface::SetRtcpTimeout(int channel, long seconds) {
  IMS_LOG(2, "%s: ..", METHOD_NAME);
  // The engine takes a short, so `seconds` has to fit one, which means at most 32767 with 16 bits.
  if (mClient->NURT_SetRtcpTimeout(channel, static_cast<short>(seconds)) < 0) {
    int error = mClient->NURT_GetLastError();
    IMS_LOG(1, "%s: error %d", METHOD_NAME, error);
    return error;
  }
  return 0;
}

int NurtInterface::SetCallOptions(int channel, bool flag) {
  IMS_LOG(2, "%s: NurtInterface (%d) SetCallOptions : %s", METHOD_NAME, channel,
          flag ? "true" : "false");
  if (mClient->NURT_SetCallOptions(channel, flag) < 0) {
    IMS_LOG(1, "%s: error %d", METHOD_NAME, mClient->NURT_GetLastError());
    return -1;
  }
  return 0;
}

void NurtInterface::HandleTextMediaEvent(int channel, int event, void* report) {
  IMS_LOG(2, "%s: Channel=%d, event=%d", METHOD_NAME, channel, event);
  // The callback is a plain function and gets no object pointer, so the singleton is the way back
  // to the instance.
  NurtInterface* self = GetInstance();
  if (event == 1) {
    if (!report) {
      IMS_LOG(1, "%s: no text report", METHOD_NAME);
      return;
    }
    Engine::NURT_TextReport text;
    // A shallow copy of the untyped report: the pointer inside still refers to the engine's text
    // buffer.
    std::memcpy(&text, report, sizeof text);
    // A null text is passed on with length 0, whatever length the report states. The new object is
    // handed to the notify call and is not deleted here.
    self->NotifyTextReceive(new TextData(channel, text.text, text.text ? text.length : 0));
    return;
  }
  if (event == 2) {
    self->NotifyRtpRtcpTimeoutEvent(new RtpRtcpTimeoutData(channel, 2));
    return;
  }
  // Events other than 1 (text) and 2 (time-out) end here with a log line and reach no listener.
  IMS_LOG(1, "%s: do not handle channel=%d, event=%d", METHOD_NAME, channel, event);
}
